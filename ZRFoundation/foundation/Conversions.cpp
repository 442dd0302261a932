#include "ZRFoundation/foundation/Conversions.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace zr {

namespace {

const icu::Normalizer2& normalizer(const char* name, UNormalization2Mode mode)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getInstance(nullptr, name, mode, status);
    if (U_FAILURE(status) || !instance)
        qFatal("ICU normalization data \"%s\" is missing", name);
    return *instance;
}

// The instances are process-wide, immutable and safe from any thread.
const icu::Normalizer2& nfkd()
{
    static const icu::Normalizer2& instance = normalizer("nfkc", UNORM2_DECOMPOSE);
    return instance;
}
const icu::Normalizer2& nfd()
{
    static const icu::Normalizer2& instance = normalizer("nfc", UNORM2_DECOMPOSE);
    return instance;
}
const icu::Normalizer2& nfc()
{
    static const icu::Normalizer2& instance = normalizer("nfc", UNORM2_COMPOSE);
    return instance;
}
const icu::Normalizer2& nfkcCaseFold()
{
    static const icu::Normalizer2& instance = normalizer("nfkc_cf", UNORM2_COMPOSE);
    return instance;
}

// Letters whose stroke or bar is part of the letter in Unicode (no
// decomposition), mapped to the letter without it.
UChar32 withoutStroke(UChar32 c)
{
    switch (c) {
    case 0x00D8:
        return u'O'; // Ø
    case 0x00F8:
        return u'o'; // ø
    case 0x0141:
        return u'L'; // Ł
    case 0x0142:
        return u'l'; // ł
    case 0x0110:
        return u'D'; // Đ
    case 0x0111:
        return u'd'; // đ
    case 0x0126:
        return u'H'; // Ħ
    case 0x0127:
        return u'h'; // ħ
    case 0x0166:
        return u'T'; // Ŧ
    case 0x0167:
        return u't'; // ŧ
    case 0x0243:
        return u'B'; // Ƀ
    case 0x0180:
        return u'b'; // ƀ
    case 0x0197:
        return u'I'; // Ɨ
    case 0x0268:
        return u'i'; // ɨ
    default:
        return c;
    }
}

bool isExcluded(UChar32 c, int8_t category)
{
    switch (c) {
    case u'\'':
    case u'"':
    case u'`':
    case 0x02BC: // modifier letter apostrophe
    case 0x201A: // low quotation marks are classed as opening punctuation
    case 0x201E:
        return true;
    default:
        break;
    }
    return category == U_INITIAL_PUNCTUATION || category == U_FINAL_PUNCTUATION || category == U_FORMAT_CHAR
        || category == U_CONTROL_CHAR;
}

bool isReplacedByBlank(int8_t category)
{
    switch (category) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

// What the key does with a character of the decomposed text.
enum class KeyAction : std::uint8_t { Keep, Drop, Blank, And };

KeyAction actionFor(UChar32 c)
{
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK)
        return KeyAction::Drop;
    if (c == u'&')
        return KeyAction::And;
    if (u_isUWhiteSpace(c) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR
        || category == U_SPACE_SEPARATOR)
        return KeyAction::Blank;
    // In this order: quote marks are punctuation too, and are dropped.
    if (isExcluded(c, category))
        return KeyAction::Drop;
    if (isReplacedByBlank(category))
        return KeyAction::Blank;
    return KeyAction::Keep;
}

// The actions for ASCII, asked of ICU once: keys are mostly ASCII, and every
// character of every key is classified.
struct AsciiActions {
    KeyAction action[0x80];
};

const AsciiActions& asciiActions()
{
    static const AsciiActions actions = [] {
        AsciiActions made{};
        for (UChar32 c = 0; c < 0x80; ++c)
            made.action[c] = actionFor(c);
        return made;
    }();
    return actions;
}

KeyAction cachedActionFor(UChar32 c)
{
    return c < 0x80 ? asciiActions().action[c] : actionFor(c);
}

// Takes one character into the key: `kept` is what a kept one writes. A blank
// is only written before the next character kept, so none leads or trails.
template <typename Append> void applyAction(KeyAction action, UChar32 kept, const Append& append, bool& pendingBlank)
{
    switch (action) {
    case KeyAction::Keep:
        append(kept);
        break;
    case KeyAction::Drop:
        break;
    case KeyAction::Blank:
        pendingBlank = true;
        break;
    case KeyAction::And:
        // "&" is written "and", as a word of its own.
        pendingBlank = true;
        append(u'a');
        append(u'n');
        append(u'd');
        pendingBlank = true;
        break;
    }
}

// The key of an ASCII text, which needs no normalisation: the steps of the
// general path below, straight from the text's own characters. Keys are made
// for every name, keyword and title an import stores or looks up.
QString asciiCanonicalString(const QString& text, bool lowerCase)
{
    const AsciiActions& actions = asciiActions();
    // A character writes at most four units: " and" for "&", a blank and
    // itself for any other.
    QVarLengthArray<char16_t, 256> out(text.size() * 4);
    char16_t* const begin = out.data();
    char16_t* at = begin;
    bool pendingBlank = false;
    const auto append = [&](UChar32 c) {
        if (pendingBlank && at != begin)
            *at++ = u' ';
        pendingBlank = false;
        *at++ = char16_t(c);
    };
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        const char16_t kept = lowerCase && c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        applyAction(actions.action[c], kept, append, pendingBlank);
    }
    return QString(reinterpret_cast<const QChar*>(begin), at - begin);
}

} // namespace

QString canonicalStringValueLowerCase(const QString& text, bool lowerCase)
{
    if (text.isNull())
        return {};
    if (text.isEmpty())
        return QLatin1String("");

    // Most keys are ASCII, which is its own decomposition and whose case
    // folding only lowers A-Z: the normalisers (three passes with texts of
    // their own) are left out.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return asciiCanonicalString(text, lowerCase);

    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString decomposed;
    if (lowerCase) {
        // NFKC_Casefold folds case and width in one pass (and drops default
        // ignorables); decomposing afterwards exposes the diacritics.
        const icu::UnicodeString folded = nfkcCaseFold().normalize(source, status);
        decomposed = nfd().normalize(folded, status);
    } else {
        decomposed = nfkd().normalize(source, status);
    }
    if (U_FAILURE(status))
        decomposed = source;

    const UChar* buffer = decomposed.getBuffer();
    const int32_t length = decomposed.length();
    // Each unit read writes at most four: a pending blank and "and" for "&",
    // or a blank and a surrogate pair.
    QVarLengthArray<char16_t, 256> out(qsizetype(length) * 4 + 4);
    char16_t* const begin = out.data();
    char16_t* at = begin;
    bool pendingBlank = false;
    bool needsComposition = false;
    const auto append = [&](UChar32 c) {
        if (pendingBlank && at != begin)
            *at++ = u' ';
        pendingBlank = false;
        if (U_IS_BMP(c)) {
            *at++ = char16_t(c);
        } else {
            *at++ = char16_t(U16_LEAD(c));
            *at++ = char16_t(U16_TRAIL(c));
        }
        if (c >= 0x0300)
            needsComposition = true;
    };

    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(buffer, i, length, c);
        applyAction(cachedActionFor(c), withoutStroke(c), append, pendingBlank);
    }

    const qsizetype written = at - begin;
    if (needsComposition) {
        const icu::UnicodeString composed = nfc().normalize(icu::UnicodeString(false, begin, int32_t(written)), status);
        if (U_SUCCESS(status))
            return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
    }
    return QString(reinterpret_cast<const QChar*>(begin), written);
}

QString canonicalStringValue(const QString& text)
{
    return canonicalStringValueLowerCase(text, true);
}

QString asciiString(const QString& text)
{
    if (text.isNull())
        return {};
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() > 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    // Making a transliterator compiles its rules (milliseconds); one is kept
    // and used by one caller at a time, as transliterating is not safe from
    // several threads at once.
    static std::mutex lock;
    static std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!transliterator)
        return text;
    icu::UnicodeString buffer(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    {
        const std::lock_guard guard(lock);
        transliterator->transliterate(buffer);
    }
    return QString(reinterpret_cast<const QChar*>(buffer.getBuffer()), buffer.length());
}

QString sqlEscapedString(const QString& text)
{
    QString escaped = text;
    escaped.replace(QStringLiteral("'"), QStringLiteral("\\'"));
    escaped.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    escaped.replace(QStringLiteral(";"), QStringLiteral(" "));
    return escaped;
}

QString sqlUnescapedString(const QString& text)
{
    QString unescaped = text;
    unescaped.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    unescaped.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return unescaped;
}

} // namespace zr
