/*
 * Finds identifiers, years and addresses in free text with regular expressions, and strips markup
 * from it. Each pattern is a function-local static, built on first use and reused by later calls.
 * Most finders return one captured group or a null string, while the tag filter is a hand-written
 * scan.
 */
#include "ZRFoundation/foundation/RegexParsing.h"

#include "platform/regex/ZRRegex.h"

namespace zr {

namespace {

QString stringByTrimmingUnmatchedClosingBracket(const QString& text)
{
    // Looks at the matched text alone: "10.1000/abc)" loses its bracket, while "10.1000/a(b)"
    // keeps it. One bracket at most is removed.
    if (text.endsWith(QLatin1Char(')')) && !text.contains(QLatin1Char('(')))
        return text.chopped(1);
    return text;
}

const ZRRegex& doiPattern()
{
    // The greedy run backs up to the last character allowed at the end, so "10.1000/xyz." gives
    // "10.1000/xyz". Group 1 is the whole DOI, which both callers rely on.
    static const ZRRegex doi(QStringLiteral("\\b(10\\.\\d{4,5}(\\.[\\.\\w]+)*/\\S+[\\w\\d\\)>#])"));
    return doi;
}

// The first match of the pattern's first group; null without one.
QString firstCapture(const ZRRegex& pattern, const QString& text)
{
    const ZRRegexMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString doiValue(const QString& text)
{
    const QString doi = firstCapture(doiPattern(), text);
    return doi.isNull() ? doi : stringByTrimmingUnmatchedClosingBracket(doi);
}

QString bareDOI(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A value already bare skips the pattern, so nothing but surrounding whitespace is cut from
    // it.
    if (trimmed.startsWith(QLatin1String("10.")))
        return trimmed;
    const QString doi = doiValue(trimmed);
    // Without a DOI the caller gets its own text back, untrimmed.
    return doi.isEmpty() ? text : doi;
}

QStringList doiValues(const QString& text)
{
    QStringList values;
    for (const QString& doi : doiPattern().componentsMatched(text, 1))
        values.append(stringByTrimmingUnmatchedClosingBracket(doi));
    return values;
}

QString arXivValue(const QString& text)
{
    static const ZRRegex arXiv(QStringLiteral(
        "\\b(\\d{4}\\.\\d{4,5}(?:v\\d+)?|[a-z]+(?:-[a-z]+)*(?:\\.[A-Z]{2})?/\\d{7}(?:v\\d+)?)\\b"));
    return firstCapture(arXiv, text);
}

QString piiValue(const QString& text)
{
    // The lookahead refuses a match that runs on into further letters, digits or underscores.
    static const ZRRegex pii(QStringLiteral("\\b([SB]\\d{4}-?\\d{3}[\\dX]\\(?\\d{2}\\)?\\d{5}-?[\\dX])(?![\\w])"));
    return firstCapture(pii, text);
}

QString stringByFilteringHTMLTags(const QString& text)
{
    QString filtered;
    filtered.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        // The character after "<" decides, so "p < 0.05" stays text. The size test must come first
        // because it guards the read at i + 1.
        const bool opensTag = c == QLatin1Char('<') && i + 1 < size
            && (text.at(i + 1).isLetter() || text.at(i + 1) == QLatin1Char('/'));
        // -1 stands both for a character that opens no tag and for a tag never closed; either way
        // this one character is copied as text.
        const qsizetype close = opensTag ? text.indexOf(QLatin1Char('>'), i + 1) : -1;
        // The test looks at the output, not the input, so blanks on either side of a removed tag
        // merge too: "a <i> b" gives "a b".
        if (close < 0) {
            // Blanks collapse as they are copied.
            if (c != QLatin1Char(' ') || !filtered.endsWith(QLatin1Char(' ')))
                filtered.append(c);
            ++i;
            continue;
        }
        qsizetype nameStart = i + 1;
        if (text.at(nameStart) == QLatin1Char('/'))
            ++nameStart;
        const QStringView tag = QStringView(text).mid(nameStart, close - nameStart);
        // The third character must end the name, so "br/" and "br class" count as line breaks but
        // a longer name beginning with "br" does not.
        const bool lineBreak = tag.startsWith(QLatin1String("br"), Qt::CaseInsensitive)
            && (tag.size() == 2 || !tag.at(2).isLetterOrNumber());
        if (lineBreak)
            filtered.append(QLatin1Char('\n'));
        i = close + 1;
    }
    return filtered.trimmed();
}

QString yearValue(const QString& text)
{
    // Nothing is required after the four digits, so "20015" gives "2001".
    static const ZRRegex year(QStringLiteral("\\b((14|15|16|17|18|19|20)\\d{2})"));
    return firstCapture(year, text);
}

YearRange yearRangeValue(const QString& text)
{
    // Group 1 is the first year and group 4 the second; groups 2 and 5 are their leading digits.
    // The inner word boundary also has to hold when no joiner follows, so "20015" has no match
    // here, unlike in yearValue.
    static const ZRRegex range(
        QStringLiteral("\\b((14|15|16|17|18|19|20)\\d{2})([-:]*)\\b((14|15|16|17|18|19|20)\\d{2})*"));
    const ZRRegexMatch match = range.match(text);
    if (!match.hasMatch())
        return {};
    const qsizetype first = match.captured(1).toLongLong();
    const QString second = match.captured(4);
    // "2001-2005" gives {2001, 4}. In "2001 - 2005" the blank ends the match, so the result is
    // {2001, 0}.
    return {first, second.isEmpty() ? 0 : second.toLongLong() - first};
}

QString emailValue(const QString& text)
{
    // Each dot in the domain must be followed by a label, so a full stop that ends the sentence
    // stays outside the match.
    static const ZRRegex email(
        QStringLiteral("[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "@(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?\\.)+[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?"));
    const ZRRegexMatch match = email.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

} // namespace zr
