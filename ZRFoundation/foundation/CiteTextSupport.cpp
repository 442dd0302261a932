#include "ZRFoundation/foundation/CiteTextSupport.h"

namespace zr {

const ZRCharacterSet& bibTeXCiteCommandInvalidCharacterSet()
{
    static const ZRCharacterSet set = ZRCharacterSet::characterSetWithPredicate(
        [](char32_t c) { return !((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'*'); });
    return set;
}

QString substringToString(const QString& text, const QString& other)
{
    if (other.isEmpty())
        return text;
    const qsizetype found = text.indexOf(other, 0, Qt::CaseInsensitive);
    return found < 0 ? text : text.left(found);
}

QString stringByRemovingMultipleSpaces(const QString& text)
{
    // Halving runs of blanks pass after pass ends in one blank per run; doing it
    // in one pass keeps a hostile run of a million blanks linear.
    if (!text.contains(QLatin1String("  ")))
        return text;
    QString result;
    result.reserve(text.size());
    QChar previous;
    for (const QChar c : text) {
        if (c == u' ' && previous == u' ')
            continue;
        result.append(c);
        previous = c;
    }
    return result;
}

} // namespace zr
