#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"

#include "ZRFoundation/foundation/tex/BDSKConverter.h"

#include <array>
#include <vector>

namespace {

// Styles as bits, so that a nesting level costs one byte.
enum StyleBit : quint8 {
    ItalicBit = 1,
    BoldBit = 2,
    SmallCapsBit = 4,
    SuperscriptBit = 8,
    SubscriptBit = 16,
    // Not a style: the group's closing brace is written out, as its opening
    // one was (the argument of a command the decoder leaves as written, or
    // any group when the braces are kept for the name grammar).
    KeptBracesBit = 128,
};

// Commands whose argument only sorts and is never printed.
constexpr std::array<QLatin1StringView, 3> ZRSortOnlyCommands{{
    QLatin1StringView("noopsort"),
    QLatin1StringView("SortNoop"),
    QLatin1StringView("sortnoop"),
}};

// Commands that stand for a character the conversion table does not list.
struct CharacterCommand {
    QLatin1StringView name;
    char16_t character;
};
constexpr std::array<CharacterCommand, 3> ZRCharacterCommands{{
    {QLatin1StringView("ldots"), u'\u2026'},
    {QLatin1StringView("dots"), u'\u2026'},
    {QLatin1StringView("textellipsis"), u'\u2026'},
}};

struct StyleCommand {
    QLatin1StringView name;
    quint8 bit;
};

// The boxes and the upright roman text (no bit) only keep their argument
// together: the argument is read in the style around it.
constexpr std::array<StyleCommand, 10> ZRStyleCommands{{
    {QLatin1StringView("emph"), ItalicBit},
    {QLatin1StringView("textit"), ItalicBit},
    {QLatin1StringView("textbf"), BoldBit},
    {QLatin1StringView("textsc"), SmallCapsBit},
    {QLatin1StringView("textsuperscript"), SuperscriptBit},
    {QLatin1StringView("textsubscript"), SubscriptBit},
    {QLatin1StringView("mbox"), 0},
    {QLatin1StringView("hbox"), 0},
    {QLatin1StringView("textrm"), 0},
    {QLatin1StringView("textnormal"), 0},
}};

QSet<QString> styleNames(quint8 bits)
{
    QSet<QString> names;
    if (bits & ItalicBit)
        names.insert(ZRItalicStyleName);
    if (bits & BoldBit)
        names.insert(ZRBoldStyleName);
    if (bits & SmallCapsBit)
        names.insert(ZRSmallCapsStyleName);
    if (bits & SuperscriptBit)
        names.insert(ZRSuperscriptStyleName);
    if (bits & SubscriptBit)
        names.insert(ZRSubscriptStyleName);
    return names;
}

class PlainSink {
public:
    void append(QStringView text, quint8) { m_text.append(text); }
    void append(QChar c, quint8) { m_text.append(c); }
    QString take() { return std::move(m_text); }

private:
    QString m_text;
};

// Collects text of equal styles before handing it to the styled string.
class StyledSink {
public:
    void append(QStringView text, quint8 bits)
    {
        if (text.isEmpty())
            return;
        if (bits != m_bits)
            flush();
        m_bits = bits;
        m_pending.append(text);
    }
    void append(QChar c, quint8 bits) { append(QStringView(&c, 1), bits); }
    ZRMutableStyledString take()
    {
        flush();
        return std::move(m_styled);
    }

private:
    void flush()
    {
        if (!m_pending.isEmpty())
            m_styled.appendString(m_pending, styleNames(m_bits));
        m_pending.clear();
    }

    ZRMutableStyledString m_styled;
    QString m_pending;
    quint8 m_bits = 0;
};

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isSpecial(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('$')
        || c == QLatin1Char('~') || c == QLatin1Char('`') || c == QLatin1Char('\'');
}

template <typename Sink>
class Decoder {
public:
    Decoder(const BDSKConverter& converter, const QString& text, Sink& sink, bool keepGroups = false)
        : m_converter(converter)
        , m_s(text.constData())
        , m_n(text.size())
        , m_sink(sink)
        , m_keepGroups(keepGroups)
    { }

    void run()
    {
        qsizetype p = 0;
        while (p < m_n) {
            const QChar c = m_s[p];
            if (c == QLatin1Char('\\')) {
                p = command(p);
            } else if (c == QLatin1Char('{')) {
                p = group(p);
            } else if (c == QLatin1Char('}')) {
                // Grouping braces go; a stray closing brace with them. The
                // braces of a command's argument that stays as written stay.
                if (!m_levels.empty()) {
                    const bool kept = m_levels.back() & KeptBracesBit;
                    m_levels.pop_back();
                    if (kept)
                        putRaw(QStringView(m_s + p, 1));
                }
                ++p;
            } else if (c == QLatin1Char('$')) {
                p = math(p);
            } else if (c == QLatin1Char('~')) {
                put(QStringView(u"\u00A0"));
                ++p;
            } else if ((c == QLatin1Char('`') || c == QLatin1Char('\'')) && p + 1 < m_n && m_s[p + 1] == c) {
                put(QStringView(c == QLatin1Char('`') ? u"\u201C" : u"\u201D"));
                p += 2;
            } else {
                qsizetype end = p + 1;
                while (end < m_n && !isSpecial(m_s[end]))
                    ++end;
                put(QStringView(m_s + p, end - p));
                p = end;
            }
        }
    }

private:
    quint8 styles() const { return m_levels.empty() ? 0 : quint8(m_levels.back() & ~KeptBracesBit); }
    // A command name left as written ends where its group closed: when a
    // letter or blank follows, "{}" keeps the two apart as TeX read them.
    void put(QStringView text)
    {
        if (m_nameOpen && !text.isEmpty() && (isAsciiLetter(text.front()) || text.front().isSpace()))
            m_sink.append(QStringView(u"{}"), styles());
        putRaw(text);
    }
    void put(const QString& text) { put(QStringView(text)); }
    void putRaw(QStringView text)
    {
        m_nameOpen = false;
        m_afterName = false;
        m_sink.append(text, styles());
    }

    // The table's value for the text from `p` to `end`, when it has one.
    QString known(qsizetype p, qsizetype end) const
    {
        if (end - p > m_converter.longestDetexifyKey())
            return {};
        return m_converter.detexifyConversions().value(QString(m_s + p, end - p));
    }
    QString known(const QString& key) const { return m_converter.detexifyConversions().value(key); }

    qsizetype skipBlanks(qsizetype p) const
    {
        while (p < m_n && m_s[p].isSpace())
            ++p;
        return p;
    }

    qsizetype group(qsizetype p)
    {
        // A flat group the table knows ("{\ss}", "{\textendash}").
        const qsizetype limit = std::min(m_n, p + m_converter.longestDetexifyKey());
        for (qsizetype q = p + 1; q < limit; ++q) {
            if (m_s[q] == QLatin1Char('{'))
                break;
            if (m_s[q] == QLatin1Char('}')) {
                const QString value = known(p, q + 1);
                if (!value.isEmpty()) {
                    put(value);
                    return q + 1;
                }
                break;
            }
        }
        if (m_keepGroups && !isSpecialCharacter(p)) {
            putRaw(QStringView(m_s + p, 1));
            m_levels.push_back(styles() | KeptBracesBit);
        } else {
            m_levels.push_back(styles());
        }
        return p + 1;
    }

    // Whether the group at `p` is one character to the name grammar: a short
    // group that begins with a command and holds no blank ("{\"u}", "{\ss}"),
    // no protected word ("{\acro{TUG} Board}"), so that its braces can go.
    bool isSpecialCharacter(qsizetype p) const
    {
        constexpr qsizetype longest = 16;
        if (p + 1 >= m_n || m_s[p + 1] != QLatin1Char('\\'))
            return false;
        int depth = 0;
        for (qsizetype q = p; q < m_n && q < p + longest; ++q) {
            if (m_s[q].isSpace())
                return false;
            if (m_s[q] == QLatin1Char('{'))
                ++depth;
            else if (m_s[q] == QLatin1Char('}') && --depth == 0)
                return true;
        }
        return false;
    }

    qsizetype math(qsizetype p)
    {
        const qsizetype close = mathCloser(p);
        if (close < 0) {
            put(QStringView(m_s + p, 1));
            return p + 1;
        }
        const QString value = known(p, close + 1);
        put(value.isEmpty() ? QStringView(m_s + p, close + 1 - p) : QStringView(value));
        return close + 1;
    }

    // The first "$" after `p` that no backslash escapes; searched once for
    // every opening before it.
    qsizetype mathCloser(qsizetype p)
    {
        if (m_dollar == -1 || (m_dollar >= 0 && m_dollar > p))
            return m_dollar;
        qsizetype q = p + 1;
        for (; q < m_n; ++q) {
            if (m_s[q] == QLatin1Char('$') && m_s[q - 1] != QLatin1Char('\\'))
                break;
        }
        m_dollar = q < m_n ? q : -1;
        return m_dollar;
    }

    qsizetype command(qsizetype p)
    {
        if (p + 1 >= m_n) {
            put(QStringView(m_s + p, 1));
            return p + 1;
        }
        const QChar x = m_s[p + 1];
        if (QStringView(u"&%$#_{}").contains(x)) {
            put(QStringView(m_s + p + 1, 1));
            return p + 2;
        }
        // A control space is a blank, unless it ends a command name left as
        // written: then it stays, so that the name does not swallow it.
        if (x == QLatin1Char(' ') || x == QLatin1Char('\t') || x == QLatin1Char('\n')) {
            if (m_afterName)
                putRaw(QStringView(m_s + p, 2));
            else
                put(QStringView(u" "));
            return p + 2;
        }
        if (!isAsciiLetter(x)) {
            if (const qsizetype end = accent(x, skipBlanks(p + 2)); end > 0)
                return end;
            // TeX's thin space; left as written its comma would part names.
            if (x == QLatin1Char(',')) {
                put(QStringView(u"\u2009"));
                return p + 2;
            }
            put(QStringView(m_s + p, 2));
            return p + 2;
        }
        qsizetype end = p + 1;
        while (end < m_n && isAsciiLetter(m_s[end]))
            ++end;
        const QStringView name(m_s + p + 1, end - p - 1);
        if (name.size() == 1 && end < m_n && (m_s[end] == QLatin1Char('{') || m_s[end].isSpace())) {
            if (const qsizetype accented = accent(x, skipBlanks(end)); accented > 0)
                return accented;
        }
        for (const StyleCommand& style : ZRStyleCommands) {
            if (name == style.name) {
                const qsizetype open = skipBlanks(end);
                if (open < m_n && m_s[open] == QLatin1Char('{')) {
                    m_levels.push_back(styles() | style.bit);
                    return open + 1;
                }
                return end;
            }
        }
        for (const QLatin1StringView sortOnly : ZRSortOnlyCommands) {
            if (name == sortOnly && end < m_n && m_s[end] == QLatin1Char('{'))
                return afterGroup(end);
        }
        const QString nameText = name.toString();
        QString value = known(QLatin1String("{\\") + nameText + QLatin1Char('}'));
        if (value.isEmpty())
            value = known(QLatin1String("$\\") + nameText + QLatin1Char('$'));
        for (const CharacterCommand& command : ZRCharacterCommands) {
            if (value.isEmpty() && name == command.name)
                value = QChar(command.character);
        }
        if (value.isEmpty()) {
            // Left as written, and so is its argument's group, braces and all:
            // "\pkg{name}" never becomes "\pkgname".
            put(QStringView(m_s + p, end - p));
            if (end < m_n && m_s[end] == QLatin1Char('{')) {
                putRaw(QStringView(m_s + end, 1));
                m_levels.push_back(styles() | KeptBracesBit);
                return end + 1;
            }
            m_afterName = true;
            m_nameOpen = end < m_n && m_s[end] == QLatin1Char('}');
            return end;
        }
        put(value);
        // TeX ends a command name at "{}" or at the blank after it.
        if (end + 1 < m_n && m_s[end] == QLatin1Char('{') && m_s[end + 1] == QLatin1Char('}'))
            return end + 2;
        if (end < m_n && m_s[end] == QLatin1Char(' '))
            return end + 1;
        return end;
    }

    // An accent command's argument at `p`: a letter, "\i" or "\j", bare or in
    // braces (a command named by a letter is only called with a blank or a
    // brace after it). Answers where the accented letter ends, or 0 when it is
    // none.
    qsizetype accent(QChar command, qsizetype p)
    {
        const auto mark = m_converter.detexifyAccents().constFind(command);
        if (mark == m_converter.detexifyAccents().cend() || p >= m_n)
            return 0;
        const bool braced = m_s[p] == QLatin1Char('{');
        qsizetype q = braced ? skipBlanks(p + 1) : p;
        if (q >= m_n)
            return 0;
        QChar letter;
        if (m_s[q] == QLatin1Char('\\') && q + 1 < m_n && (m_s[q + 1] == QLatin1Char('i') || m_s[q + 1] == QLatin1Char('j'))
            && (q + 2 >= m_n || !isAsciiLetter(m_s[q + 2]))) {
            letter = m_s[q + 1];
            q += 2;
        } else if (m_s[q].isLetter() && !m_s[q].isSurrogate()) {
            letter = m_s[q];
            q += 1;
        } else {
            return 0;
        }
        if (braced) {
            q = skipBlanks(q);
            if (q >= m_n || m_s[q] != QLatin1Char('}'))
                return 0;
            ++q;
        }
        put((QString(letter) + *mark).normalized(QString::NormalizationForm_C));
        return q;
    }

    // Where the group that opens at `p` closes, just after it (the end of the
    // text when it never does); what it holds is dropped.
    qsizetype afterGroup(qsizetype p) const
    {
        int depth = 0;
        for (qsizetype q = p; q < m_n; ++q) {
            if (m_s[q] == QLatin1Char('\\')) {
                ++q;
            } else if (m_s[q] == QLatin1Char('{')) {
                ++depth;
            } else if (m_s[q] == QLatin1Char('}') && --depth == 0) {
                return q + 1;
            }
        }
        return m_n;
    }

    const BDSKConverter& m_converter;
    const QChar* m_s;
    qsizetype m_n;
    Sink& m_sink;
    bool m_keepGroups = false;
    // The last thing read was a command name left as written.
    bool m_afterName = false;
    // ... and its group closed right after it: what follows must not run on.
    bool m_nameOpen = false;
    // The styles of each open group, innermost last.
    std::vector<quint8> m_levels;
    qsizetype m_dollar = -2;
};

} // namespace

const ZRTeXConverter& ZRTeXConverter::sharedConverter()
{
    static const ZRTeXConverter converter(BDSKConverter::sharedConverter());
    return converter;
}

ZRTeXConverter::ZRTeXConverter(const BDSKConverter& converter)
    : m_converter(converter)
{ }

QString ZRTeXConverter::stringByDeTeXifyingString(const QString& text) const
{
    // Text without a command, group or math span comes out as it went in,
    // without a copy (most values of a BibTeX file).
    if (std::none_of(text.cbegin(), text.cend(), isSpecial))
        return text;
    PlainSink sink;
    Decoder<PlainSink>(m_converter, text, sink).run();
    return sink.take();
}

QString ZRTeXConverter::stringByDeTeXifyingNames(const QString& text) const
{
    if (std::none_of(text.cbegin(), text.cend(), isSpecial))
        return text;
    PlainSink sink;
    Decoder<PlainSink>(m_converter, text, sink, true).run();
    return sink.take();
}

ZRMutableStyledString ZRTeXConverter::styledStringByDeTeXifyingString(const QString& text) const
{
    StyledSink sink;
    Decoder<StyledSink>(m_converter, text, sink).run();
    return sink.take();
}

namespace zr {

QString stringByDeTeXifyingString(const QString& text)
{
    return ZRTeXConverter::sharedConverter().stringByDeTeXifyingString(text);
}

QString stringByDeTeXifyingNames(const QString& text)
{
    return ZRTeXConverter::sharedConverter().stringByDeTeXifyingNames(text);
}

QString htmlStringByDeTeXifyingString(const QString& text)
{
    return ZRTeXConverter::sharedConverter().styledStringByDeTeXifyingString(text).htmlString();
}

QString TeXString(const ZRMutableStyledString& styled)
{
    // The markup is ASCII, which the conversion leaves alone, and converting
    // the whole text at once lets a math form inside a superscript lose its
    // own dollars.
    QString tex;
    for (const ZRMutableStyledString::Run& run : styled.runs()) {
        QString text = styled.string().mid(run.location, run.length);
        if (run.styles.contains(ZRSuperscriptStyleName))
            text = QLatin1String("$^{") + text + QLatin1String("}$");
        else if (run.styles.contains(ZRSubscriptStyleName))
            text = QLatin1String("$_{") + text + QLatin1String("}$");
        if (run.styles.contains(ZRBoldStyleName))
            text = QLatin1String("\\textbf{") + text + QLatin1Char('}');
        if (run.styles.contains(ZRItalicStyleName))
            text = QLatin1String("\\emph{") + text + QLatin1Char('}');
        tex.append(text);
    }
    return zr::stringByTeXifyingString(tex);
}

} // namespace zr
