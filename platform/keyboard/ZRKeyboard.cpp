#include "platform/keyboard/ZRKeyboard.h"

namespace {

// The Linux input code of the key at each virtual key code's place on the
// keyboard (0 where the PC keyboard has no such key). The codes are positions,
// not characters: 0 is the key right of Caps Lock whatever the layout types there.
constexpr std::array<quint16, 128> positionTable = {
    30,  31,  32,  33,  35,  34,  44,  45,  46,  47,  // 0 A S D F H G Z X C V
    86,  48,  16,  17,  18,  19,  21,  20,  2,   3,   // 10 ISO section, B Q W E R Y T 1 2
    4,   5,   7,   6,   13,  10,  8,   12,  9,   11,  // 20 3 4 6 5 = 9 7 - 8 0
    27,  24,  22,  26,  23,  25,  28,  38,  36,  40,  // 30 ] O U [ I P Return L J '
    37,  39,  43,  51,  53,  49,  50,  52,  15,  57,  // 40 K ; \ , / N M . Tab Space
    41,  14,  0,   1,   126, 125, 42,  58,  56,  29,  // 50 ` Backspace - Escape RCommand Command Shift Caps Option Control
    54,  100, 97,  0,   187, 83,  0,   55,  0,   78,  // 60 RShift ROption RControl Fn F17 KP. - KP* - KP+
    0,   69,  115, 114, 113, 98,  96,  0,   74,  188, // 70 - Clear VolUp VolDown Mute KP/ KPEnter - KP- F18
    189, 117, 82,  79,  80,  81,  75,  76,  77,  71,  // 80 F19 KP= KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7
    190, 72,  73,  124, 89,  95,  63,  64,  65,  61,  // 90 F20 KP8 KP9 Yen Ro KPComma F5 F6 F7 F3
    66,  67,  123, 87,  122, 183, 186, 184, 0,   68,  // 100 F8 F9 Eisu F11 Kana F13 F16 F14 - F10
    127, 88,  0,   185, 110, 102, 104, 111, 62,  107, // 110 Menu F12 - F15 Help/Insert Home PageUp Delete F4 End
    60,  109, 59,  105, 106, 108, 103, 0,             // 120 F2 PageDown F1 Left Right Down Up -
};

// The US layout's letter keys, 'a' to 'z'.
constexpr std::array<quint16, 26> usLetters = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                               45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};

} // namespace

namespace zr::keys {

std::optional<quint16> evdevCodeForKeyCode(quint16 keyCode)
{
    if (keyCode >= positionTable.size() || positionTable[keyCode] == 0)
        return std::nullopt;
    return positionTable[keyCode];
}

std::optional<quint16> usKeyCodeForLetter(char16_t letter)
{
    if (letter >= u'A' && letter <= u'Z')
        letter = char16_t(letter - u'A' + u'a');
    if (letter < u'a' || letter > u'z')
        return std::nullopt;
    return usLetters[letter - u'a'];
}

} // namespace zr::keys

ZRKeyboardLayoutSource::~ZRKeyboardLayoutSource() = default;
ZRKeyPoster::~ZRKeyPoster() = default;

ZRKeyCodeTable::ZRKeyCodeTable(std::shared_ptr<ZRKeyboardLayoutSource> source) : m_source(std::move(source))
{
    m_codes.fill(zr::keys::noKey);
}

bool ZRKeyCodeTable::isBuilt() const
{
    const std::lock_guard lock(m_mutex);
    return m_built;
}

quint16 ZRKeyCodeTable::keyCodeForCharacter(char16_t character)
{
    if (character == 0)
        return zr::keys::noKey;
    // Handlers ask from several worker threads at once: one builds, the
    // others wait for its table.
    const std::lock_guard lock(m_mutex);
    if (!m_built) {
        const auto characters = m_source ? m_source->read() : std::nullopt;
        if (!characters)
            return zr::keys::noKey;
        // Ascending, so a later key typing the same character wins: the
        // keypad digits over the top row's.
        for (quint16 code = 0; code < characters->size(); ++code) {
            if ((*characters)[code] != 0)
                m_codes[(*characters)[code]] = code;
        }
        m_built = true;
    }
    return m_codes[character];
}

ZRKeyCodeTable& ZRKeyCodeTable::shared()
{
    static ZRKeyCodeTable table(ZRKeyboardLayoutSource::x11());
    return table;
}

quint16 keyCodeForCharacter(char16_t character)
{
    return ZRKeyCodeTable::shared().keyCodeForCharacter(character);
}
