#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

namespace {

// The tags written for each style, in the order in which tags opened at the
// same place nest (first is outermost).
struct StyleTag {
    const QString* style;
    QLatin1String open;
    QLatin1String close;
};

const std::array<StyleTag, 8>& styleTags()
{
    static const std::array<StyleTag, 8> tags = {{
        {&ZRItalicStyleName, QLatin1String("<i>"), QLatin1String("</i>")},
        {&ZRBoldStyleName, QLatin1String("<b>"), QLatin1String("</b>")},
        {&ZRSubscriptStyleName, QLatin1String("<sub>"), QLatin1String("</sub>")},
        {&ZRSuperscriptStyleName, QLatin1String("<sup>"), QLatin1String("</sup>")},
        {&ZRUnderlineStyleName, QLatin1String("<u>"), QLatin1String("</u>")},
        {&ZRStrikeThroughStyleName, QLatin1String("<s>"), QLatin1String("</s>")},
        {&ZRSmallCapsStyleName, QLatin1String("<span style=\"font-variant:small-caps\">"), QLatin1String("</span>")},
        {&ZRNocaseStyleName, QLatin1String("<span class=\"nocase\">"), QLatin1String("</span>")},
    }};
    return tags;
}

// The style of a tag that has no attributes that matter.
const QString* styleOfSimpleTag(const QString& lowerName)
{
    static const QHash<QString, const QString*> styles = {
        {QStringLiteral("i"), &ZRItalicStyleName},
        {QStringLiteral("b"), &ZRBoldStyleName},
        {QStringLiteral("sub"), &ZRSubscriptStyleName},
        {QStringLiteral("sup"), &ZRSuperscriptStyleName},
        {QStringLiteral("u"), &ZRUnderlineStyleName},
        {QStringLiteral("s"), &ZRStrikeThroughStyleName},
        {QStringLiteral("strike"), &ZRStrikeThroughStyleName},
    };
    return styles.value(lowerName, nullptr);
}

// The styles a <span> stands for, from its class and style attributes.
QStringList stylesOfSpan(const QString& attributes, ZRMutableStyledString::Markup markup)
{
    static const QRegularExpression attribute(
        QStringLiteral("([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>/]+))"));
    QStringList styles;
    for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).toLower();
        QString value;
        for (int group = 2; group <= 4; ++group) {
            if (match.hasCaptured(group))
                value = match.captured(group);
        }
        if (name == QLatin1String("class")) {
            const QStringList classes = value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (classes.contains(QStringLiteral("nocase"), Qt::CaseInsensitive) && !styles.contains(ZRNocaseStyleName))
                styles.append(ZRNocaseStyleName);
            if (markup == ZRMutableStyledString::Markup::CitationValue
                && classes.contains(QStringLiteral("nodecor"), Qt::CaseInsensitive)
                && !styles.contains(ZRNodecorStyleName))
                styles.append(ZRNodecorStyleName);
        } else if (name == QLatin1String("style")) {
            QString declarations = value.toLower();
            declarations.remove(QRegularExpression(QStringLiteral("\\s+")));
            if (declarations.split(QLatin1Char(';')).contains(QStringLiteral("font-variant:small-caps"))
                && !styles.contains(ZRSmallCapsStyleName))
                styles.append(ZRSmallCapsStyleName);
        }
    }
    return styles;
}

// The character a reference stands for (the text between "&" and ";"), or a
// null text when it is not one this reader knows.
QString decodedReference(const QString& name)
{
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        const QString digits = name.mid(hex ? 2 : 1);
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,6}$"));
        static const QRegularExpression decimalDigits(QStringLiteral("^[0-9]{1,7}$"));
        if (!(hex ? hexDigits : decimalDigits).match(digits).hasMatch())
            return {};
        const uint codePoint = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return {};
        const char32_t character = codePoint;
        return QString::fromUcs4(&character, 1);
    }
    static const QHash<QString, char16_t> named = {
        {QStringLiteral("amp"), u'&'},
        {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''},
        {QStringLiteral("nbsp"), u'\u00A0'},
        {QStringLiteral("ndash"), u'\u2013'},
        {QStringLiteral("mdash"), u'\u2014'},
        {QStringLiteral("hellip"), u'\u2026'},
        {QStringLiteral("lsquo"), u'\u2018'},
        {QStringLiteral("rsquo"), u'\u2019'},
        {QStringLiteral("ldquo"), u'\u201C'},
        {QStringLiteral("rdquo"), u'\u201D'},
        {QStringLiteral("laquo"), u'\u00AB'},
        {QStringLiteral("raquo"), u'\u00BB'},
        {QStringLiteral("copy"), u'\u00A9'},
        {QStringLiteral("reg"), u'\u00AE'},
        {QStringLiteral("trade"), u'\u2122'},
        {QStringLiteral("deg"), u'\u00B0'},
        {QStringLiteral("times"), u'\u00D7'},
        {QStringLiteral("middot"), u'\u00B7'},
    };
    const auto it = named.constFind(name);
    return it == named.constEnd() ? QString() : QString(QChar(*it));
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Reads the HTML subset into styled text, one pass over the characters.
class HTMLReader {
public:
    HTMLReader(const QString& html, ZRMutableStyledString::Markup markup)
        : m_html(html)
        , m_markup(markup)
    { }

    ZRMutableStyledString read()
    {
        const qsizetype size = m_html.size();
        qsizetype i = 0;
        while (i < size) {
            const QChar c = m_html.at(i);
            if (c == QLatin1Char('<'))
                i = readTag(i);
            else if (c == QLatin1Char('&'))
                i = readReference(i);
            else {
                m_pending += c;
                ++i;
            }
        }
        flush();
        return m_result;
    }

private:
    struct OpenSpan {
        QStringList styles; // empty: a span of no style, kept in the text
    };

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        QSet<QString> styles;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
            if (it.value() > 0)
                styles.insert(it.key());
        }
        if (m_markup == ZRMutableStyledString::Markup::CitationValue) {
            // Each level of nesting of the same style flips it.
            static const std::array<std::pair<const QString*, const QString*>, 3> flips
                = {{{&ZRItalicStyleName, &ZRUprightStyleName}, {&ZRBoldStyleName, &ZRNormalWeightStyleName},
                    {&ZRSmallCapsStyleName, &ZRNormalVariantStyleName}}};
            for (const auto& [style, normal] : flips) {
                const int count = m_counts.value(*style);
                if (count > 1 && count % 2 == 0)
                    styles.insert(*normal);
            }
        }
        m_result.appendString(m_pending, styles);
        m_pending.clear();
    }

    void changeStyles(const QStringList& styles, int delta)
    {
        flush();
        for (const QString& style : styles)
            m_counts[style] += delta;
    }

    // At a "<": answers where reading goes on.
    qsizetype readTag(qsizetype start)
    {
        const qsizetype end = m_html.indexOf(QLatin1Char('>'), start + 1);
        const qsizetype nextOpen = m_html.indexOf(QLatin1Char('<'), start + 1);
        if (end < 0 || (nextOpen >= 0 && nextOpen < end)) {
            m_pending += QLatin1Char('<');
            return start + 1;
        }
        const QString whole = m_html.mid(start, end - start + 1);
        QString inner = m_html.mid(start + 1, end - start - 1);
        const bool closing = inner.startsWith(QLatin1Char('/'));
        if (closing)
            inner.remove(0, 1);
        qsizetype nameLength = 0;
        while (nameLength < inner.size()
            && (inner.at(nameLength).isLetterOrNumber() && inner.at(nameLength).unicode() < 128))
            ++nameLength;
        if (nameLength == 0 || !inner.at(0).isLetter()) {
            // "a < b > c": not a tag at all
            m_pending += QLatin1Char('<');
            return start + 1;
        }
        const QString name = inner.left(nameLength).toLower();
        const QString attributes = inner.mid(nameLength);
        if (nameLength < inner.size() && !inner.at(nameLength).isSpace() && inner.at(nameLength) != QLatin1Char('/')) {
            m_pending += whole; // "<i2x>" or "<b-x>": some other tag
            return end + 1;
        }
        const bool selfClosing = attributes.trimmed().endsWith(QLatin1Char('/'));

        const QString* style = styleOfSimpleTag(name);
        if (!style && name == QLatin1String("sc") && m_markup == ZRMutableStyledString::Markup::CitationValue)
            style = &ZRSmallCapsStyleName;
        if (style) {
            if (selfClosing)
                return end + 1;
            if (!closing)
                changeStyles({*style}, +1);
            else if (m_counts.value(*style) > 0)
                changeStyles({*style}, -1);
            else if (m_markup == ZRMutableStyledString::Markup::CitationValue)
                m_pending += whole; // a closing tag of nothing open is text
            return end + 1;
        }
        if (name == QLatin1String("span")) {
            if (closing) {
                if (m_spans.isEmpty()) {
                    m_pending += whole;
                } else {
                    const OpenSpan span = m_spans.takeLast();
                    if (span.styles.isEmpty())
                        m_pending += whole;
                    else
                        changeStyles(span.styles, -1);
                }
                return end + 1;
            }
            const QStringList styles = stylesOfSpan(attributes, m_markup);
            if (styles.isEmpty()) {
                m_pending += whole;
                if (!selfClosing)
                    m_spans.append(OpenSpan{});
            } else if (!selfClosing) {
                m_spans.append(OpenSpan{styles});
                changeStyles(styles, +1);
            }
            return end + 1;
        }
        m_pending += whole;
        return end + 1;
    }

    // At a "&": answers where reading goes on.
    qsizetype readReference(qsizetype start)
    {
        constexpr qsizetype longestName = 10;
        const qsizetype semicolon = m_html.indexOf(QLatin1Char(';'), start + 1);
        if (semicolon > start + 1 && semicolon - start - 1 <= longestName) {
            const QString character = decodedReference(m_html.mid(start + 1, semicolon - start - 1));
            if (!character.isNull()) {
                m_pending += character;
                return semicolon + 1;
            }
        }
        m_pending += QLatin1Char('&');
        return start + 1;
    }

    const QString& m_html;
    const ZRMutableStyledString::Markup m_markup;
    ZRMutableStyledString m_result;
    QString m_pending;
    QHash<QString, int> m_counts;
    QList<OpenSpan> m_spans;
};

bool isOn(const QVariant& value)
{
    return value.isValid() && value.toInt() != 0;
}

} // namespace

ZRMutableStyledString ZRMutableStyledString::styledStringFromHTML(const QString& html)
{
    return HTMLReader(html, Markup::Stored).read();
}

ZRMutableStyledString ZRMutableStyledString::styledStringFromHTML(const QString& html, Markup markup)
{
    return HTMLReader(html, markup).read();
}

ZRMutableStyledString ZRMutableStyledString::styledStringFromAttributedString(const ZRAttributedString& attributed)
{
    ZRMutableStyledString styled;
    for (const ZRAttributedString::Run& run : attributed.runs()) {
        const QVariantMap& attributes = run.attributes;
        QSet<QString> styles;
        if (attributes.value(ZRBoldAttributeName).toBool())
            styles.insert(ZRBoldStyleName);
        if (attributes.value(ZRItalicAttributeName).toBool())
            styles.insert(ZRItalicStyleName);
        const int baseline = attributes.value(ZRSuperscriptAttributeName).toInt();
        if (baseline > 0)
            styles.insert(ZRSuperscriptStyleName);
        else if (baseline < 0)
            styles.insert(ZRSubscriptStyleName);
        if (isOn(attributes.value(ZRUnderlineAttributeName)))
            styles.insert(ZRUnderlineStyleName);
        if (isOn(attributes.value(ZRStrikethroughAttributeName)))
            styles.insert(ZRStrikeThroughStyleName);
        styled.appendString(run.text, styles);
    }
    return styled;
}

QString ZRMutableStyledString::htmlString() const
{
    QString html;
    html.reserve(m_string.size() + m_string.size() / 4);
    QList<const StyleTag*> open; // innermost last
    for (const Run& run : m_runs) {
        // Keep the outer tags that still apply; close from the first one that
        // does not, since everything inside it must close before it.
        qsizetype keep = 0;
        while (keep < open.size() && run.styles.contains(*open.at(keep)->style))
            ++keep;
        while (open.size() > keep)
            html += open.takeLast()->close;
        for (const StyleTag& tag : styleTags()) {
            if (run.styles.contains(*tag.style) && !open.contains(&tag)) {
                html += tag.open;
                open.append(&tag);
            }
        }
        html += escaped(m_string.mid(run.location, run.length));
    }
    while (!open.isEmpty())
        html += open.takeLast()->close;
    return html;
}

ZRAttributedString ZRMutableStyledString::attributedStringWithDefaultAttributes(
    const QVariantMap& defaultAttributes) const
{
    ZRAttributedString attributed;
    for (const Run& run : m_runs) {
        QVariantMap attributes = defaultAttributes;
        if (run.styles.contains(ZRBoldStyleName))
            attributes.insert(ZRBoldAttributeName, true);
        if (run.styles.contains(ZRItalicStyleName))
            attributes.insert(ZRItalicAttributeName, true);
        if (run.styles.contains(ZRSuperscriptStyleName))
            attributes.insert(ZRSuperscriptAttributeName, 1);
        else if (run.styles.contains(ZRSubscriptStyleName))
            attributes.insert(ZRSuperscriptAttributeName, -1);
        if (run.styles.contains(ZRUnderlineStyleName))
            attributes.insert(ZRUnderlineAttributeName, 1);
        if (run.styles.contains(ZRStrikeThroughStyleName))
            attributes.insert(ZRStrikethroughAttributeName, 1);
        attributed.append(m_string.mid(run.location, run.length), attributes);
    }
    return attributed;
}

void ZRMutableStyledString::appendString(const QString& text, const QSet<QString>& styles)
{
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().styles == styles)
        m_runs.last().length += text.size();
    else
        m_runs.append({m_string.size(), text.size(), styles});
    m_string += text;
}

void ZRMutableStyledString::removeStyle(const QString& style)
{
    QList<Run> merged;
    for (Run run : std::as_const(m_runs)) {
        run.styles.remove(style);
        if (!merged.isEmpty() && merged.last().styles == run.styles)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = merged;
}

QSet<QString> ZRMutableStyledString::stylesAtIndex(qsizetype index) const
{
    for (const Run& run : m_runs) {
        if (index >= run.location && index < run.location + run.length)
            return run.styles;
    }
    return {};
}
