/*
 * Reads RTF bytes into plain text plus format runs and, for each character, the byte range it came
 * from, then uses those ranges to splice replacements into the original bytes. The static
 * factories check size and readability, store the source and hand it to a one-shot parser that
 * walks the bytes with a stack of group states. The parser fills the text object directly, so a
 * failed parse is discarded whole. Splicing works from the recorded spans rather than writing the
 * document anew, so markup between characters survives an edit.
 */
#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"

#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSizeF>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

// Ten digits keep the value at or below 9,999,999,999, which fits a qint64 with room for the sign,
// so the accumulation in parse cannot overflow.
constexpr int maximumNumberDigits = 10;
// Groups of a font-table entry and "\ucN" beyond this are nonsense; a larger
// fallback count would only swallow the text after an escape.
constexpr qint64 maximumFallbackCount = 255;

ZRError rtfError(qint64 code, const QString& description)
{
    return ZRError(ZRRTFText::errorDomain, code, description);
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Tries several ICU names for a code page in order and returns the first that opens, or null when
// none does. For 1251 the names are windows-1251, cp1251 and ibm-1251; the Macintosh page has no
// number-based name, so it is mapped by hand.
Converter openConverter(int codePage)
{
    QList<QByteArray> names;
    if (codePage == 10000)
        names = {"macintosh"};
    else if (codePage == 437 || codePage == 850)
        names = {"ibm-" + QByteArray::number(codePage)};
    else
        names = {"windows-" + QByteArray::number(codePage), "cp" + QByteArray::number(codePage),
            "ibm-" + QByteArray::number(codePage)};
    for (const QByteArray& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        // The handle is owned before the status is checked, so it is closed on the failure path as
        // well.
        Converter converter(ucnv_open(name.constData(), &status));
        if (U_SUCCESS(status) && converter)
            return converter;
    }
    return nullptr;
}

// The Windows code page of an "\fcharsetN"; 0 for the document's own.
int codePageOfCharset(qint64 charset)
{
    // A charset that is not listed yields 0, which codePage() treats as "use the document's page",
    // so an unfamiliar number never blocks decoding.
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

enum class Word {
    Unknown,
    SkipDestination,
    FontTable,
    Rtf,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    Font,
    FontCharset,
    FontCodePage,
    FontSize,
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Super,
    Sub,
    NoSuperSub,
    SmallCaps,
    Unicode,
    UnicodeSkip,
    Binary,
    Character,
    PaperWidth,
    PaperHeight,
    MarginLeft,
    MarginRight,
    MarginTop,
    MarginBottom,
};

// The character is used by Word::Character entries alone; for other words it stays 0.
struct WordEntry {
    Word word;
    char16_t character = 0;
};

// Maps control word names to what the parser does with them. The table is built once, on first
// use, and its string_view keys point at string literals, which live as long as the program.
// Lookup is case-sensitive. A word that is not listed is ignored while the text after it is still
// read, so a destination whose content is not body text has to be listed here.
const std::unordered_map<std::string_view, WordEntry>& wordTable()
{
    static const std::unordered_map<std::string_view, WordEntry> table = [] {
        std::unordered_map<std::string_view, WordEntry> words;
        // These words open groups whose content must not reach the text. A field's instruction is
        // listed but its result is not, so the visible result of a field is read as ordinary text.
        for (const char* name :
            {"colortbl", "stylesheet", "info", "pict", "object", "listtable", "listoverridetable", "rsidtbl",
                "revtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "datastore", "latentstyles",
                "pgdsctbl", "fldinst", "bkmkstart", "bkmkend", "header", "headerl", "headerr", "headerf", "footer",
                "footerl", "footerr", "footerf", "filetbl", "private", "userprops", "docvar", "nonshppict",
                "shpinst", "falt", "panose", "fname", "atnauthor", "atnid", "annotation", "xe", "tc", "template",
                "pn", "pntext", "pntxta", "pntxtb", "listtext", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc",
                "aftncn", "title", "subject", "author", "operator", "keywords", "comment", "doccomm",
                "mmathPr", "wgrffmtfilter", "passwordhash", "protusertbl", "fchars", "lchars", "formfield",
                "datafield", "objdata", "blipuid", "picprop", "sp", "sn", "sv", "shptxt"})
            words.emplace(name, WordEntry{Word::SkipDestination});
        words.emplace("fonttbl", WordEntry{Word::FontTable});
        words.emplace("rtf", WordEntry{Word::Rtf});
        words.emplace("ansi", WordEntry{Word::Ansi});
        words.emplace("mac", WordEntry{Word::Mac});
        words.emplace("pc", WordEntry{Word::Pc});
        words.emplace("pca", WordEntry{Word::Pca});
        words.emplace("ansicpg", WordEntry{Word::AnsiCodePage});
        words.emplace("deff", WordEntry{Word::DefaultFont});
        words.emplace("f", WordEntry{Word::Font});
        words.emplace("fcharset", WordEntry{Word::FontCharset});
        words.emplace("cpg", WordEntry{Word::FontCodePage});
        words.emplace("fs", WordEntry{Word::FontSize});
        words.emplace("plain", WordEntry{Word::Plain});
        words.emplace("b", WordEntry{Word::Bold});
        words.emplace("i", WordEntry{Word::Italic});
        for (const char* name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
                 "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            words.emplace(name, WordEntry{Word::Underline});
        words.emplace("ulnone", WordEntry{Word::UnderlineNone});
        words.emplace("strike", WordEntry{Word::Strike});
        words.emplace("striked", WordEntry{Word::Strike});
        words.emplace("super", WordEntry{Word::Super});
        words.emplace("sub", WordEntry{Word::Sub});
        words.emplace("nosupersub", WordEntry{Word::NoSuperSub});
        words.emplace("scaps", WordEntry{Word::SmallCaps});
        words.emplace("u", WordEntry{Word::Unicode});
        words.emplace("uc", WordEntry{Word::UnicodeSkip});
        words.emplace("bin", WordEntry{Word::Binary});
        words.emplace("paperw", WordEntry{Word::PaperWidth});
        words.emplace("paperh", WordEntry{Word::PaperHeight});
        words.emplace("margl", WordEntry{Word::MarginLeft});
        words.emplace("margr", WordEntry{Word::MarginRight});
        words.emplace("margt", WordEntry{Word::MarginTop});
        words.emplace("margb", WordEntry{Word::MarginBottom});
        // Paragraph, line, section, page and row ends all become a newline, and cells end in a
        // tab, so "a\cell b\cell\row" reads as a, tab, b, tab, newline.
        const std::pair<const char*, char16_t> characters[] = {{"par", u'\n'}, {"line", u'\n'}, {"sect", u'\n'},
            {"page", u'\n'}, {"row", u'\n'}, {"tab", u'\t'}, {"cell", u'\t'}, {"emdash", u'\u2014'},
            {"endash", u'\u2013'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'}, {"qmspace", u'\u2005'},
            {"bullet", u'\u2022'}, {"lquote", u'\u2018'}, {"rquote", u'\u2019'}, {"ldblquote", u'\u201C'},
            {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'}, {"zwnj", u'\u200C'}, {"ltrmark", u'\u200E'},
            {"rtlmark", u'\u200F'}};
        for (const auto& [name, character] : characters)
            words.emplace(name, WordEntry{Word::Character, character});
        return words;
    }();
    return table;
}

// Where characters of a group go: the text, or the names of the font table. Content to be dropped
// is marked by GroupState::skip instead.
enum class Destination : quint8 { Text, FontTable };

// The character format as parsing keeps it; names are looked up at the end.
struct RawFormat {
    // -1 means no "\fN" has applied: bytes then decode with the document's code page and the font
    // name comes out empty.
    int font = -1;
    // Sizes are counted in half points, as "\fs" gives them, so 24 is 12 points.
    int halfPoints = 24;
    quint8 flags = 0;
    bool operator==(const RawFormat&) const = default;
};
enum FormatFlag : quint8 {
    FlagBold = 1,
    FlagItalic = 2,
    FlagUnderline = 4,
    FlagStrike = 8,
    FlagSuper = 16,
    FlagSub = 32,
    FlagSmallCaps = 64,
};

// Everything whose effect ends with the enclosing brace. An opening brace copies the parent's
// state and a closing one pops it, so a field added here is inherited by nested groups and
// restored afterwards without further code.
struct GroupState {
    RawFormat format;
    qint64 unicodeSkip = 1;
    // The font number whose entry is being read, or -1 while the font table has not yet named one.
    int fontEntry = -1;
    Destination destination = Destination::Text;
    bool skip = false;
    // Whether the next token is the group's first (for "\*").
    bool atStart = true;
};

struct FontEntry {
    QByteArray name;
    int codePage = 0;
    // Set at the ';' that ends the name. Later bytes of the entry, or a second entry with the same
    // number, then leave the name alone.
    bool nameDone = false;
};

} // namespace

class ZRRTFParser {
public:
    // The parser borrows the text's source bytes, so m_source must be set before construction and
    // stay unchanged until parse returns.
    ZRRTFParser(ZRRTFText& text)
        : m_text(text)
        , m_data(text.m_source)
        , m_bytes(text.m_source.constData())
        , m_size(text.m_source.size())
    {
    }

    bool parse(ZRError* error);

private:
    bool fail(ZRError* error, qint64 code, const QString& description)
    {
        if (error)
            *error = rtfError(code, description);
        return false;
    }

    GroupState& state() { return m_stack.back(); }

    // Appends one UTF-16 unit together with its source span and, when the format differs from the
    // last run's, opens a new run. The string and both span vectors must keep equal length, since
    // sourceSpanAtOffset indexes them by string offset. Needs a non-empty group stack, because the
    // format is read from the top group.
    void put(char16_t character, qint64 begin, qint64 end)
    {
        const qsizetype location = m_text.m_string.size();
        m_text.m_string.append(QChar(character));
        // Offsets are narrowed to 32 bits, which relies on maximumFileSize staying below 4 GiB.
        m_text.m_spanBegins.push_back(quint32(begin));
        m_text.m_spanEnds.push_back(quint32(end));
        const RawFormat& format = state().format;
        if (m_runs.empty() || !(m_runs.back().second == format))
            m_runs.emplace_back(location, format);
        m_lastCharacter = qint64(m_text.m_spanEnds.size()) - 1;
    }

    // The page for bytes in the current format: the font's own if the font table gave it one,
    // otherwise the document's. Because bytes are decoded while parsing, a font's charset has to
    // be known before text that uses the font.
    int codePage()
    {
        const int font = state().format.font;
        if (font >= 0) {
            const auto found = m_fonts.constFind(font);
            if (found != m_fonts.constEnd() && found->codePage != 0)
                return found->codePage;
        }
        return m_documentCodePage;
    }

    // Opens a converter at most once per page. When the page is unknown to ICU, the 1252 converter
    // is stored under that page's number, and even a null result is kept, so the names are not
    // tried again for each batch. The pointer stays owned by the map.
    UConverter* converter(int page)
    {
        auto found = m_converters.find(page);
        if (found == m_converters.end()) {
            Converter made = openConverter(page);
            if (!made)
                made = openConverter(1252);
            found = m_converters.emplace(page, std::move(made)).first;
        }
        return found->second.get();
    }

    // Bytes outside ASCII wait here, with their spans, so a double-byte code
    // page sees both bytes of a character together.
    void addPendingByte(char byte, qint64 begin, qint64 end)
    {
        const int page = codePage();
        // Bytes of two pages must not share a batch, so what waits is decoded under its own page
        // before the new byte is added.
        if (!m_pendingBytes.isEmpty() && page != m_pendingCodePage)
            flushPending();
        m_pendingCodePage = page;
        m_pendingBytes.append(byte);
        m_pendingSpans.emplace_back(begin, end);
    }

    // Decodes the waiting bytes and puts the resulting characters, taking the format from the top
    // group. It therefore has to run before anything that changes the format, pops the group or
    // puts a later character; otherwise text would get the wrong format or order. With nothing
    // waiting it returns at once, so callers need not check.
    void flushPending()
    {
        if (m_pendingBytes.isEmpty())
            return;
        UConverter* const convert = converter(m_pendingCodePage);
        const qsizetype count = m_pendingBytes.size();
        if (!convert) {
            // With no converter at all, each byte value becomes the code point of the same number,
            // so no byte loses its character or span.
            for (qsizetype i = 0; i < count; ++i)
                put(char16_t(uchar(m_pendingBytes.at(i))), m_pendingSpans[i].first, m_pendingSpans[i].second);
        } else {
            std::vector<UChar> output(size_t(count) * 2 + 2);
            std::vector<int32_t> offsets(output.size());
            UChar* target = output.data();
            const char* source = m_pendingBytes.constData();
            UErrorCode status = U_ZERO_ERROR;
            // Converters are shared between batches, so state left from an earlier one is cleared
            // first. The flush argument below marks the end of input, so a lead byte without its
            // partner is dealt with now and not held for the next batch.
            ucnv_resetToUnicode(convert);
            ucnv_toUnicode(convert, &target, output.data() + output.size(), &source, source + count,
                offsets.data(), true, &status);
            const qsizetype produced = target - output.data();
            for (qsizetype k = 0; k < produced; ++k) {
                // ICU reports for each output unit the index of the source byte it came from;
                // clamping keeps that index usable for m_pendingSpans.
                const int32_t first = std::clamp<int32_t>(offsets[k], 0, int32_t(count - 1));
                int32_t last = first;
                // The character's bytes run to the next character's first.
                qsizetype next = k + 1;
                // Units with the same offset, such as the two halves of a surrogate pair, come
                // from the same bytes and get the same span. For four bytes that form two
                // double-byte characters the offsets are 0 and 2: the first covers bytes 0 to 1,
                // the second bytes 2 to 3.
                while (next < produced && offsets[next] == offsets[k])
                    ++next;
                if (next < produced && offsets[next] > first)
                    last = std::min<int32_t>(offsets[next] - 1, int32_t(count - 1));
                else if (next >= produced)
                    last = int32_t(count - 1);
                put(char16_t(output[k]), m_pendingSpans[first].first, m_pendingSpans[last].second);
            }
        }
        m_pendingBytes.clear();
        m_pendingSpans.clear();
    }

    // Consumes one fallback token of "\uN" when one is due.
    bool takeFallback(qint64 end)
    {
        if (m_fallbackLeft <= 0)
            return false;
        --m_fallbackLeft;
        if (m_lastCharacter >= 0)
            m_text.m_spanEnds[size_t(m_lastCharacter)] = quint32(end);
        return true;
    }

    void controlWord(std::string_view name, bool hasParameter, qint64 parameter, qint64 begin, qint64 end);
    void applyUnicode(qint64 parameter, qint64 begin, qint64 end);

    ZRRTFText& m_text;
    const QByteArray& m_data;
    const char* const m_bytes;
    const qint64 m_size;
    // Open groups, innermost last; it becomes empty when the document's outermost group closes.
    std::vector<GroupState> m_stack;
    QHash<int, FontEntry> m_fonts;
    std::unordered_map<int, Converter> m_converters;
    // Start offset and raw format of each run; a run ends where the next begins. An entry is made
    // only along with a character, so no run is empty.
    std::vector<std::pair<qsizetype, RawFormat>> m_runs;
    QByteArray m_pendingBytes;
    std::vector<std::pair<qint64, qint64>> m_pendingSpans;
    int m_pendingCodePage = 1252;
    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    qint64 m_fallbackLeft = 0;
    // The character whose span the fallback of "\\uN" extends.
    qint64 m_lastCharacter = -1;

    friend class ZRRTFText;
};

void ZRRTFParser::applyUnicode(qint64 parameter, qint64 begin, qint64 end)
{
    // Bytes that came earlier in the source must be put first to keep the text in order.
    flushPending();
    char16_t character = u'\uFFFD';
    if (parameter < 0 && parameter >= -32768)
        character = char16_t(parameter + 65536);
    else if (parameter >= 0 && parameter <= 65535)
        character = char16_t(parameter);
    // A zero writes no character, but its fallback is still swallowed. Clearing m_lastCharacter
    // keeps that fallback from widening the span of the character before it.
    if (character != 0)
        put(character, begin, end);
    else
        m_lastCharacter = -1;
    m_fallbackLeft = state().unicodeSkip;
}

// Applies one known control word to the top group or to document-wide settings. The parameter
// counts only if hasParameter is set, since an absent one arrives as 0. begin and end cover the
// word with its delimiting space and become the span of any character it produces.
void ZRRTFParser::controlWord(std::string_view name, bool hasParameter, qint64 parameter, qint64 begin, qint64 end)
{
    const auto& table = wordTable();
    const auto found = table.find(name);
    if (found == table.end())
        return;
    // Bytes waiting for their code page take the format before the word.
    flushPending();
    GroupState& group = state();
    // A toggle is on without a number and off with 0: "\b" and "\b1" switch bold on, "\b0"
    // switches it off.
    const bool on = !hasParameter || parameter != 0;
    const auto setFlag = [&](quint8 flag, bool value) {
        if (value)
            group.format.flags |= flag;
        else
            group.format.flags &= quint8(~flag);
    };
    switch (found->second.word) {
    case Word::SkipDestination:
        // Nested groups copy the flag, so everything down to the matching brace is dropped.
        group.skip = true;
        break;
    case Word::FontTable:
        group.destination = Destination::FontTable;
        break;
    // These set the page outright, so of "\ansi" and "\ansicpgN" the later one wins.
    case Word::Ansi: m_documentCodePage = 1252; break;
    case Word::Mac: m_documentCodePage = 10000; break;
    case Word::Pc: m_documentCodePage = 437; break;
    case Word::Pca: m_documentCodePage = 850; break;
    case Word::AnsiCodePage:
        if (hasParameter && parameter > 0 && parameter < 100000)
            m_documentCodePage = int(parameter);
        break;
    case Word::DefaultFont:
        // The upper bound keeps the conversion to int exact.
        if (hasParameter && parameter >= 0 && parameter < (1 << 24))
            m_defaultFont = int(parameter);
        break;
    case Word::Font:
        if (!hasParameter || parameter < 0 || parameter >= (1 << 24))
            break;
        // The same word has two meanings: inside the font table it starts an entry, elsewhere it
        // selects a font. The bare index expression creates the entry if it is missing.
        if (group.destination == Destination::FontTable) {
            group.fontEntry = int(parameter);
            m_fonts[group.fontEntry];
        } else {
            flushPending();
            group.format.font = int(parameter);
        }
        break;
    case Word::FontCharset:
        // Without a current entry there is no font to attach the charset to, and the word is
        // ignored.
        if (group.destination == Destination::FontTable && group.fontEntry >= 0 && hasParameter)
            m_fonts[group.fontEntry].codePage = codePageOfCharset(parameter);
        break;
    case Word::FontCodePage:
        if (group.destination == Destination::FontTable && group.fontEntry >= 0 && hasParameter && parameter > 0
            && parameter < 100000)
            m_fonts[group.fontEntry].codePage = int(parameter);
        break;
    case Word::FontSize:
        if (hasParameter && parameter > 0 && parameter <= 3276)
            group.format.halfPoints = int(parameter);
        break;
    case Word::Plain:
        flushPending();
        // Goes back to the default font at 12 points with no flags, not to the format of the
        // enclosing group.
        group.format = RawFormat{m_defaultFont, 24, 0};
        break;
    case Word::Bold: setFlag(FlagBold, on); break;
    case Word::Italic: setFlag(FlagItalic, on); break;
    case Word::Underline: setFlag(FlagUnderline, on); break;
    case Word::UnderlineNone: setFlag(FlagUnderline, false); break;
    case Word::Strike: setFlag(FlagStrike, on); break;
    case Word::Super:
        // Superscript and subscript exclude each other: switching either one clears the other.
        setFlag(FlagSuper, on);
        setFlag(FlagSub, false);
        break;
    case Word::Sub:
        setFlag(FlagSub, on);
        setFlag(FlagSuper, false);
        break;
    case Word::NoSuperSub:
        setFlag(FlagSuper, false);
        setFlag(FlagSub, false);
        break;
    case Word::SmallCaps: setFlag(FlagSmallCaps, on); break;
    case Word::Unicode:
        if (group.destination == Destination::Text && hasParameter)
            applyUnicode(parameter, begin, end);
        else
            m_fallbackLeft = group.unicodeSkip;
        break;
    case Word::UnicodeSkip:
        // A negative count becomes 0 and a missing one means 1.
        group.unicodeSkip = std::clamp<qint64>(hasParameter ? parameter : 1, 0, maximumFallbackCount);
        break;
    case Word::Character:
        if (group.destination == Destination::Text) {
            flushPending();
            put(found->second.character, begin, end);
        }
        break;
    case Word::PaperWidth:
    case Word::PaperHeight:
    case Word::MarginLeft:
    case Word::MarginRight:
    case Word::MarginTop:
    case Word::MarginBottom: {
        // Page measures count only directly in the outermost group, so a word in a nested group
        // cannot change the document's attributes.
        if (!hasParameter || m_stack.size() != 1)
            break;
        static const QHash<Word, QString> keys = {{Word::PaperWidth, QStringLiteral("PaperWidth")},
            {Word::PaperHeight, QStringLiteral("PaperHeight")}, {Word::MarginLeft, QStringLiteral("LeftMargin")},
            {Word::MarginRight, QStringLiteral("RightMargin")}, {Word::MarginTop, QStringLiteral("TopMargin")},
            {Word::MarginBottom, QStringLiteral("BottomMargin")}};
        // RTF measures in twips, twenty to a point: "\paperw12240" is stored as 612.
        m_text.m_attributes.insert(keys.value(found->second.word), double(parameter) / 20.0);
        break;
    }
    case Word::Rtf:
    case Word::Binary:
    case Word::Unknown:
        break;
    }
}

// Walks the source once, one token per turn, then turns the raw formats into runs with font names.
// Braces are handled first because they shape the stack even in skipped groups. On failure the
// text object is left half filled, so the caller must discard it. A document that ends before its
// last brace is accepted as far as it goes.
bool ZRRTFParser::parse(ZRError* error)
{
    static constexpr std::string_view magic = "{\\rtf";
    // The signature has to start at byte 0, which also means the first turn of the loop opens the
    // outermost group.
    if (m_size < qint64(magic.size()) || std::string_view(m_bytes, magic.size()) != magic)
        return fail(error, ZRRTFText::ErrorNotRTF, QStringLiteral("The file is not an RTF document."));
    // Stands for a source whose outermost group never closes; otherwise the position of the
    // closing brace replaces it.
    m_text.m_endOfText = m_size;
    m_text.m_string.reserve(qsizetype(m_size / 8));
    m_text.m_spanBegins.reserve(size_t(m_size / 8));
    m_text.m_spanEnds.reserve(size_t(m_size / 8));

    qint64 position = 0;
    while (position < m_size) {
        const char byte = m_bytes[position];
        if (byte == '{') {
            // Done while the group that held the bytes is still on top of the stack.
            flushPending();
            m_fallbackLeft = 0;
            if (m_stack.size() >= size_t(ZRRTFText::maximumGroupDepth))
                return fail(error, ZRRTFText::ErrorTooDeep,
                    QStringLiteral("The RTF document nests groups deeper than %1.").arg(ZRRTFText::maximumGroupDepth));
            if (m_stack.empty())
                m_stack.emplace_back();
            else
                m_stack.push_back(m_stack.back());
            state().atStart = true;
            ++position;
            continue;
        }
        if (byte == '}') {
            flushPending();
            m_fallbackLeft = 0;
            m_stack.pop_back();
            if (m_stack.empty()) {
                // The offset of the brace itself, so text inserted at the end lands inside the
                // document. Whatever follows the outermost group is ignored.
                m_text.m_endOfText = position;
                break;
            }
            ++position;
            continue;
        }
        if (m_stack.empty()) {
            ++position;
            continue;
        }
        // The reference is good for this turn only: pushing a group may move the vector's
        // elements.
        GroupState& group = state();
        const bool atStart = group.atStart;
        group.atStart = false;

        if (group.skip) {
            // Only nesting, escapes and binary data matter in a skipped group.
            if (byte != '\\') {
                // Jumps to the nearest '{', '}' or '\'. The current byte is none of these, so the
                // position always advances. The later searches stop at the nearest mark found so
                // far, which avoids scanning past it.
                const char* next = static_cast<const char*>(
                    std::memchr(m_bytes + position, '{', size_t(m_size - position)));
                qint64 stop = next ? next - m_bytes : m_size;
                for (const char* mark : {"}", "\\"}) {
                    const char* other = static_cast<const char*>(
                        std::memchr(m_bytes + position, mark[0], size_t(stop - position)));
                    if (other)
                        stop = std::min<qint64>(stop, other - m_bytes);
                }
                position = stop;
                continue;
            }
        }

        if (byte == '\\') {
            const qint64 begin = position;
            ++position;
            if (position >= m_size)
                break;
            const char next = m_bytes[position];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qint64 nameStart = position;
                while (position < m_size
                    && ((m_bytes[position] >= 'a' && m_bytes[position] <= 'z')
                        || (m_bytes[position] >= 'A' && m_bytes[position] <= 'Z')))
                    ++position;
                const std::string_view name(m_bytes + nameStart, size_t(position - nameStart));
                bool hasParameter = false;
                bool negative = false;
                qint64 parameter = 0;
                // A hyphen is a sign only when a digit follows; otherwise it ends the word and is
                // read as the next token.
                if (position + 1 < m_size && m_bytes[position] == '-' && m_bytes[position + 1] >= '0'
                    && m_bytes[position + 1] <= '9') {
                    negative = true;
                    ++position;
                }
                int digits = 0;
                while (position < m_size && m_bytes[position] >= '0' && m_bytes[position] <= '9') {
                    if (++digits > maximumNumberDigits)
                        return fail(error, ZRRTFText::ErrorBadNumber,
                            QStringLiteral("The RTF control word at byte %1 carries a number longer than %2 digits.")
                                .arg(begin)
                                .arg(maximumNumberDigits));
                    parameter = parameter * 10 + (m_bytes[position] - '0');
                    hasParameter = true;
                    ++position;
                }
                if (negative)
                    parameter = -parameter;
                // One space after a control word delimits it and is no text; a second space would
                // be.
                if (position < m_size && m_bytes[position] == ' ')
                    ++position;
                // Handled before the skip test because raw data may contain braces and backslashes
                // in any group, and reading them as tokens would upset the nesting. Comparing the
                // length with what is left avoids a sum that could run past the end. The whole
                // block counts as one fallback token.
                if (name == "bin") {
                    const qint64 length = hasParameter ? parameter : 0;
                    if (length < 0 || length > m_size - position)
                        return fail(error, ZRRTFText::ErrorBadBinary,
                            QStringLiteral("The RTF binary data at byte %1 claims %2 bytes; the file has %3 left.")
                                .arg(begin)
                                .arg(length)
                                .arg(m_size - position));
                    position += length;
                    if (!group.skip)
                        takeFallback(position);
                    continue;
                }
                if (group.skip)
                    continue;
                // A whole control word counts as one fallback token and then has no effect.
                if (takeFallback(position))
                    continue;
                controlWord(name, hasParameter, parameter, begin, position);
                continue;
            }
            // Control symbols.
            ++position;
            if (next == '\'') {
                int value = 0;
                int digits = 0;
                // Takes up to two hex digits and stops at the first other byte: "\'e9" gives 233,
                // while "\'4g" gives 4 and leaves the g as text.
                while (digits < 2 && position < m_size) {
                    const char hex = m_bytes[position];
                    int nibble = -1;
                    if (hex >= '0' && hex <= '9')
                        nibble = hex - '0';
                    else if (hex >= 'a' && hex <= 'f')
                        nibble = hex - 'a' + 10;
                    else if (hex >= 'A' && hex <= 'F')
                        nibble = hex - 'A' + 10;
                    if (nibble < 0)
                        break;
                    value = value * 16 + nibble;
                    ++digits;
                    ++position;
                }
                if (group.skip || digits == 0 || takeFallback(position))
                    continue;
                if (group.destination == Destination::FontTable) {
                    if (group.fontEntry >= 0 && !m_fonts[group.fontEntry].nameDone)
                        m_fonts[group.fontEntry].name.append(char(value));
                    continue;
                }
                // Every hex escape in the text waits here, even one below 0x80, since it may be
                // the second byte of a double-byte character.
                addPendingByte(char(value), begin, position);
                continue;
            }
            if (group.skip)
                continue;
            // As the first token of a group "\*" marks a destination that may be ignored, and here
            // the whole group is; elsewhere it has no effect.
            if (next == '*') {
                if (atStart)
                    group.skip = true;
                continue;
            }
            if (takeFallback(position))
                continue;
            if (group.destination != Destination::Text) {
                if (group.destination == Destination::FontTable && group.fontEntry >= 0
                    && (next == '\\' || next == '{' || next == '}') && !m_fonts[group.fontEntry].nameDone)
                    m_fonts[group.fontEntry].name.append(next);
                continue;
            }
            char16_t character = 0;
            switch (next) {
            case '\\':
            case '{':
            case '}': character = char16_t(next); break;
            case '~': character = u'\u00A0'; break;
            case '_': character = u'\u2011'; break;
            // A backslash before a line break means a paragraph end, unlike a bare line break,
            // which is layout of the source.
            case '\n':
            case '\r': character = u'\n'; break;
            default: break;
            }
            // Symbols without a character of their own, such as the optional hyphen "\-", write
            // nothing.
            if (character) {
                flushPending();
                put(character, begin, position);
            }
            continue;
        }

        // A literal byte.
        const qint64 begin = position++;
        // Tested before the fallback, so a line break in the source does not use up a fallback
        // token.
        if (byte == '\r' || byte == '\n')
            continue;
        if (takeFallback(position))
            continue;
        if (group.destination == Destination::FontTable) {
            if (group.fontEntry >= 0) {
                FontEntry& entry = m_fonts[group.fontEntry];
                if (byte == ';')
                    entry.nameDone = true;
                else if (!entry.nameDone)
                    entry.name.append(byte);
            }
            continue;
        }
        if (uchar(byte) >= 0x80) {
            addPendingByte(byte, begin, position);
            continue;
        }
        if (uchar(byte) < 0x20 && byte != '\t')
            continue;
        // Earlier bytes must be decoded before this character is put, or the text would be out of
        // order.
        flushPending();
        put(char16_t(byte), begin, position);
    }
    // Matters when the source ends inside a group; after a closing brace nothing is waiting.
    flushPending();

    // Formats with the fonts' names.
    QHash<int, QString> fontNames;
    // Names are resolved here because runs store only font numbers. A number without an entry
    // yields an empty name.
    for (auto it = m_fonts.cbegin(); it != m_fonts.cend(); ++it)
        fontNames.insert(it.key(), QString::fromLatin1(it->name).trimmed());
    const qsizetype length = m_text.m_string.size();
    m_text.m_runs.reserve(qsizetype(m_runs.size()));
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const auto& [location, raw] = m_runs[i];
        // With runs starting at 0 and 5 in a text of 12 characters, the lengths are 5 and 7.
        const qsizetype end = i + 1 < m_runs.size() ? m_runs[i + 1].first : length;
        ZRRTFText::CharacterFormat format;
        format.fontName = fontNames.value(raw.font);
        format.fontSize = raw.halfPoints / 2.0;
        format.bold = raw.flags & FlagBold;
        format.italic = raw.flags & FlagItalic;
        format.underline = raw.flags & FlagUnderline;
        format.strikeThrough = raw.flags & FlagStrike;
        format.superscript = raw.flags & FlagSuper;
        format.subscript = raw.flags & FlagSub;
        format.smallCaps = raw.flags & FlagSmallCaps;
        // Formats that differed by font number can be equal once resolved, for instance two
        // entries with the same name, so neighbours are merged again.
        if (!m_text.m_runs.isEmpty() && m_text.m_runs.last().format == format)
            m_text.m_runs.last().length += end - location;
        else
            m_text.m_runs.append({location, end - location, format});
    }
    return true;
}

std::optional<ZRRTFText> ZRRTFText::fromData(const QByteArray& data, ZRError* error)
{
    // Checked before any parsing, as the spans depend on this limit.
    if (data.size() > maximumFileSize) {
        if (error)
            *error = rtfError(ErrorTooLarge,
                QStringLiteral("The RTF document is larger than %1 MiB.").arg(maximumFileSize >> 20));
        return std::nullopt;
    }
    ZRRTFText text;
    text.m_source = data;
    ZRRTFParser parser(text);
    if (!parser.parse(error))
        return std::nullopt;
    return text;
}

std::optional<ZRRTFText> ZRRTFText::fromFile(const QString& path, ZRError* error)
{
    QFile file(path);
    const QFileInfo info(path);
    // An oversized file is refused by its reported size, without reading it.
    if (info.isFile() && info.size() > maximumFileSize) {
        if (error)
            *error = rtfError(ErrorTooLarge,
                QStringLiteral("The RTF document %1 is larger than %2 MiB.").arg(path).arg(maximumFileSize >> 20));
        return std::nullopt;
    }
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = rtfError(ErrorUnreadable, QStringLiteral("The RTF document %1 cannot be read.").arg(path));
        return std::nullopt;
    }
    // Read one byte past the limit, so a file that grew since is refused too.
    const QByteArray data = file.read(maximumFileSize + 1);
    return fromData(data, error);
}

// An RTFD package is a folder whose text lies in TXT.rtf; reading that file and its errors are
// left to fromFile.
std::optional<ZRRTFText> ZRRTFText::fromPackage(const QString& path, ZRError* error)
{
    if (!QFileInfo(path).isDir()) {
        if (error)
            *error = rtfError(ErrorUnreadable, QStringLiteral("The RTFD package %1 is no folder.").arg(path));
        return std::nullopt;
    }
    return fromFile(QDir(path).filePath(QStringLiteral("TXT.rtf")), error);
}

ZRRTFText::SourceSpan ZRRTFText::sourceSpanAtOffset(qsizetype offset) const
{
    // An offset outside the text, including the one just past the last character, gives an empty
    // span at the end of the text. That is what lets splicedData append.
    if (offset < 0 || offset >= m_string.size())
        return {m_endOfText, m_endOfText};
    return {qint64(m_spanBegins[size_t(offset)]), qint64(m_spanEnds[size_t(offset)])};
}

ZRRTFText::CharacterFormat ZRRTFText::formatAtOffset(qsizetype offset) const
{
    // Finds the first run that starts after the offset; the one before it holds the offset. With
    // runs at 0 and 5, offset 4 gives the first and offset 5 the second. An offset past the end
    // gives the last run's format, while a negative one or an empty text gives the default.
    const auto run = std::upper_bound(m_runs.cbegin(), m_runs.cend(), offset,
        [](qsizetype value, const FormatRun& candidate) { return value < candidate.location; });
    if (run == m_runs.cbegin())
        return {};
    return std::prev(run)->format;
}

namespace {

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the output so far ends in a control word with no delimiter, which a
// letter, digit, hyphen or space written next would run into.
bool endsInOpenControlWord(const QByteArray& out)
{
    qsizetype i = out.size();
    while (i > 0 && (isLetterOrDigit(out.at(i - 1)) || out.at(i - 1) == '-'))
        --i;
    // Without trailing letters, digits or hyphens, or without a backslash before them, no word is
    // open.
    if (i == out.size() || i == 0 || out.at(i - 1) != '\\')
        return false;
    // "\\" before it escapes the backslash itself.
    qsizetype slashes = 0;
    for (qsizetype j = i - 1; j >= 0 && out.at(j) == '\\'; --j)
        ++slashes;
    // An odd number of backslashes means the last one starts a control, while an even number is
    // escaped text. The comparison accepts letters and rejects digits and hyphens, which sort
    // below 'A': "\b1" is open, "\\b" and "\-" are not.
    return slashes % 2 == 1 && out.at(i) >= 'A';
}

// Writes the styled text as one braced group per run. The braces keep its formatting from reaching
// the text that follows, and empty text gives "{}".
QByteArray replacementGroup(const ZRMutableStyledString& text)
{
    QByteArray group;
    const QString& string = text.string();
    for (const ZRMutableStyledString::Run& run : text.runs()) {
        // The group inherits the format at the insertion point, so these words switch it off
        // before the run's own styles apply. Font and size are not reset by them. The space after
        // the last word delimits it from the text.
        group += "{\\b0\\i0\\ulnone\\strike0\\nosupersub\\scaps0\\uc1" + zr::referencelist::rtfStyleControlWords(run.styles)
            + ' ';
        const QStringList lines = string.mid(run.location, run.length).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                group += "\\par ";
            // The space written with "\par " keeps the first letter of this line from running into
            // the word.
            zr::referencelist::appendRTFText(group, lines.at(i));
        }
        group += '}';
    }
    return group.isEmpty() ? QByteArray("{}") : group;
}

} // namespace

// Returns the source with the replacements written in, or nothing if one of them is invalid. It
// checks them all first, then gathers byte cuts, then copies the source around the cuts. Locations
// refer to the parsed text and not to the result, so the caller need not adjust for earlier edits;
// this object is left unchanged.
std::optional<QByteArray> ZRRTFText::splicedData(QList<Replacement> replacements, ZRError* error) const
{
    std::sort(replacements.begin(), replacements.end(),
        [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    qsizetype previousEnd = 0;
    for (const Replacement& replacement : replacements) {
        // After sorting, comparing with the previous end is enough to find an overlap, and its
        // start value of 0 also refuses a negative location. Replacements that merely touch are
        // allowed.
        if (replacement.location < previousEnd || replacement.length < 0
            || replacement.location + replacement.length > m_string.size()) {
            if (error)
                *error = rtfError(ErrorBadSplice,
                    QStringLiteral("The replacement at %1 (length %2) lies outside the text or overlaps another.")
                        .arg(replacement.location)
                        .arg(replacement.length));
            return std::nullopt;
        }
        previousEnd = replacement.location + replacement.length;
    }

    // Byte ranges to drop, each with the text to write in place of its first.
    struct Cut {
        qint64 begin;
        qint64 end;
        QByteArray insert;
    };
    std::vector<Cut> cuts;
    for (const Replacement& replacement : replacements) {
        const QByteArray group = replacementGroup(replacement.text);
        if (replacement.length == 0) {
            // A pure insertion is an empty cut in front of the character's bytes, or before the
            // closing brace at the end of the text.
            cuts.push_back({sourceSpanAtOffset(replacement.location).begin,
                sourceSpanAtOffset(replacement.location).begin, group});
            continue;
        }
        bool first = true;
        for (qsizetype offset = replacement.location; offset < replacement.location + replacement.length; ++offset) {
            const SourceSpan span = sourceSpanAtOffset(offset);
            // Characters whose bytes touch or coincide share a cut; a gap starts a new one, so the
            // control words and braces in it are kept and groups stay balanced. In "a\b b" the two
            // letters give two cuts and "\b " survives. Testing first stops a replacement from
            // merging into the one before it, which would lose its group.
            if (!cuts.empty() && !first && span.begin <= cuts.back().end) {
                cuts.back().end = std::max(cuts.back().end, span.end);
                continue;
            }
            cuts.push_back({span.begin, span.end, first ? group : QByteArray()});
            first = false;
        }
    }

    QByteArray out;
    out.reserve(m_source.size() + 1024);
    qint64 position = 0;
    for (const Cut& cut : cuts) {
        // Two replacements can meet inside a shared span, such as that of a surrogate pair; the
        // maximum keeps the copy length from going negative.
        const qint64 begin = std::max(cut.begin, position);
        out.append(m_source.constData() + position, begin - position);
        out += cut.insert;
        position = std::max(position, cut.end);
        // Dropped bytes must not join a control word to what follows it.
        if (position < m_source.size() && cut.insert.isEmpty() && endsInOpenControlWord(out)) {
            const char next = m_source.at(position);
            if (isLetterOrDigit(next) || next == ' ' || next == '-')
                out += ' ';
        }
    }
    out.append(m_source.constData() + position, m_source.size() - position);
    return out;
}
