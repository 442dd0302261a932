#include "ZRFoundation/foundation/RegexParsing.h"

#include "platform/regex/ZRRegex.h"

namespace zr {

namespace {

QString stringByTrimmingUnmatchedClosingBracket(const QString& text)
{
    if (text.endsWith(QLatin1Char(')')) && !text.contains(QLatin1Char('(')))
        return text.chopped(1);
    return text;
}

} // namespace

QString doiValue(const QString& text)
{
    static const ZRRegex doi(QStringLiteral("\\b(10\\.\\d{4,5}(\\.[\\.\\w]+)*/\\S+[\\w\\d\\)>#])"));
    const ZRRegexMatch match = doi.match(text);
    if (!match.hasMatch())
        return {};
    return stringByTrimmingUnmatchedClosingBracket(match.captured(1));
}

} // namespace zr
