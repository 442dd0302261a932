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

bool isAllUpperCase(const QString& text)
{
    bool upper = false;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        upper = upper || c.isUpper();
    }
    return upper;
}

QString stringByMakingTitleCase(const QString& text)
{
    QString result = isAllUpperCase(text) ? text.toLower() : text;
    const auto inWord = [](QChar c) {
        return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == QLatin1Char('\'');
    };
    qsizetype i = 0;
    while (i < result.size()) {
        if (!inWord(result.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        bool hasCapital = false;
        for (; end < result.size() && inWord(result.at(end)); ++end)
            hasCapital = hasCapital || result.at(end).isUpper();
        // A word with a capital of its own ("iPhone", "DNA") is written as it is.
        if (!hasCapital && result.at(i).isLower())
            result[i] = result.at(i).toUpper();
        i = end;
    }
    return result;
}

QString stringByMakingSentenceCase(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A letter outside the basic plane is two UTF-16 units.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

} // namespace zr
