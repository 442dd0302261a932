/*
 * Prepares search texts for web addresses and picks identifiers or markup out of what a user
 * typed. The functions are independent of each other; the patterns are static, so each is built
 * once, at first use.
 */
#include "ZRFoundation/foundation/WebText.h"

#include "platform/regex/ZRRegex.h"

namespace zr {

QString webQueryString(const QString& text)
{
    QString spaced = text;
    // "+" is exempt from escaping because it already stands for the spaces: "a b.c" gives
    // "a+b%2Ec".
    spaced.replace(QLatin1Char(' '), QLatin1Char('+'));
    // Everything outside the unreserved set and "+" is escaped, which covers
    // the listed reserved characters (".", too, is escaped on request).
    return QString::fromLatin1(spaced.toUtf8().toPercentEncoding(QByteArray("+"), QByteArray(".")));
}

bool URLStringHasAnyHTTPScheme(const QString& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool isHTMLSoup(const QString& text)
{
    // The character required after a tag name keeps "<b" from matching inside "<bold>".
    static const ZRRegex markup(
        QStringLiteral("<!doctype\\s+html|</?(?:html|head|body|title|meta|div|span|p|br|img|a|b|i|table|tr|td|ul|ol|li|"
                       "h[1-6]|script|style|link|form|center|font)(?:[\\s/>])"),
        ZRRegex::CaseInsensitive);
    return markup.match(text).hasMatch();
}

QString pmcidValue(const QString& text)
{
    static const ZRRegex pmcid(QStringLiteral("\\b(PMC\\d+)\\b"), ZRRegex::CaseInsensitive);
    const ZRRegexMatch match = pmcid.match(text);
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

QString pmidValue(const QString& text)
{
    // The closing word boundary refuses a number of ten or more digits instead of cutting it to
    // nine.
    static const ZRRegex labelled(QStringLiteral("\\bPMID:?\\s*(\\d{1,9})\\b"), ZRRegex::CaseInsensitive);
    static const ZRRegex bare(QStringLiteral("\\s*(\\d{1,9})\\s*"));
    const ZRRegexMatch match = labelled.match(text);
    if (match.hasMatch())
        return match.captured(1);
    // Without a label the digits must be the whole text, so a number within a sentence is not
    // taken for an id.
    if (bare.matchesEntirely(text))
        return text.trimmed();
    return {};
}

QString spacedString(const QString& text)
{
    QString spaced;
    spaced.reserve(text.size() * 2);
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (index > 0)
            spaced += QLatin1Char(' ');
        spaced += text.at(index);
    }
    return spaced;
}

} // namespace zr
