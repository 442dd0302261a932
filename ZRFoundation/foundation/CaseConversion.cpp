#include "ZRFoundation/foundation/CaseConversion.h"

#include "ZRFoundation/foundation/Conversions.h"

namespace zr {

QString capitalizedFirstLetter(const QString& text)
{
    const QString key = canonicalStringValue(text);
    if (key.isEmpty())
        return QStringLiteral("•");
    qsizetype start = 0;
    if (key.size() > 4 && key.startsWith(QLatin1String("the ")))
        start = 4;
    // One code point, so a letter outside the Basic Multilingual Plane is not cut in half.
    const qsizetype width = key[start].isHighSurrogate() && start + 1 < key.size() ? 2 : 1;
    return key.mid(start, width).toUpper();
}

QString stringByEndingWithPeriod(const QString& text)
{
    if (text.endsWith(QLatin1Char('.')))
        return text;
    return text + QLatin1Char('.');
}

} // namespace zr
