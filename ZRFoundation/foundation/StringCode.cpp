/*
 * Writes a name as a string of numbered components and reads such a string back. The numbers are
 * one-based positions in nameComponentKeys(), used in both directions, so reordering that list
 * changes the meaning of codes already stored. The reader moves a single position forward through
 * the text and stops at the first fault, which it logs.
 */
#include "ZRFoundation/foundation/StringCode.h"

#include "ZRFoundation/foundation/StringExtensions.h"
#include "platform/core/ZRLog.h"

namespace zr {

QString stringCodeWithName(const QVariantMap& name)
{
    return stringCodeWithName(nameValueLookup(name));
}

QString stringCodeWithName(const NameValueLookup& name)
{
    QString code;
    const QStringList& keys = nameComponentKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QVariant value = name(keys[i]);
        // A skipped component still uses up its number: with only the first and third filled, the
        // code reads "[1] A [3] C ".
        if (!hasContent(value))
            continue;
        code += QLatin1Char('[');
        code += QString::number(i + 1);
        code += QLatin1String("] ");
        code += value.toString();
        // This blank is what lets the reader recognise the next bracket as the start of a
        // component.
        code += QLatin1Char(' ');
    }
    return code;
}

namespace {

// Reports the first fault of a code, then the code itself, as two log lines.
void logCodeError(const QString& fault, const QString& code)
{
    ZRLogError(QStringLiteral("Error parsing name string code: ") + fault);
    ZRLogError(QStringLiteral("Error parsing name string code:\n%1").arg(code));
}

} // namespace

// On a fault the components read so far are returned, so a map with content does not prove that
// the whole code was well formed.
QVariantMap parsedNameFromStringCode(const QString& code)
{
    QVariantMap name;
    if (code.isEmpty())
        return name;

    const QStringList& keys = nameComponentKeys();
    const qsizetype length = code.size();
    qsizetype pos = 0;
    while (pos < length) {
        const qsizetype bracket = code.indexOf(QLatin1Char('['), pos);
        // Can be true on the first pass only, since later passes start right at a bracket. Text
        // before the first bracket is skipped.
        if (bracket < 0) {
            logCodeError(QStringLiteral("no opening bracket"), code);
            return name;
        }
        pos = bracket + 1;

        // An optionally signed decimal integer, as a scanner reads one.
        const qsizetype numberStart = pos;
        if (pos < length && (code[pos] == QLatin1Char('-') || code[pos] == QLatin1Char('+')))
            ++pos;
        const qsizetype digitsStart = pos;
        // isDigit also accepts digits of other scripts; the limit of 128 keeps this to ASCII.
        while (pos < length && code[pos].isDigit() && code[pos].unicode() < 128)
            ++pos;
        if (pos == digitsStart) {
            logCodeError(QStringLiteral("no integer after bracket"), code);
            return name;
        }
        bool fits = false;
        qint64 index = code.mid(numberStart, pos - numberStart).toLongLong(&fits);
        // The replacement value lies outside the valid range on the side of the sign, so the
        // bounds check below reports it.
        if (!fits) // too many digits: certainly out of bounds
            index = code[numberStart] == QLatin1Char('-') ? -1 : keys.size() + 1;

        if (pos >= length || code[pos] != QLatin1Char(']')) {
            logCodeError(QStringLiteral("no closing bracket"), code);
            return name;
        }
        ++pos;

        // Must come before the lookup, which uses index - 1 as a list position.
        if (index < 1 || index > keys.size()) {
            logCodeError(QStringLiteral("component index %1 out of bounds").arg(index), code);
            return name;
        }
        const QString& key = keys[index - 1];
        if (name.contains(key)) {
            logCodeError(QStringLiteral("more than one component %1 = '%2'").arg(index).arg(key), code);
            return name;
        }
        if (pos >= length || code[pos] != QLatin1Char(' ')) {
            logCodeError(QStringLiteral("no space after component %1 = '%2'").arg(index).arg(key), code);
            return name;
        }
        ++pos;

        // The next component starts at a bracket after a blank, as codes
        // are written; a bracket inside a value ("L[eslie]", as BibTeX
        // files abbreviate given names) is the value's own.
        qsizetype end = code.indexOf(QLatin1Char('['), pos);
        // In "[1] L[eslie] [2] B" the bracket after "L" is passed over and the one after the blank
        // ends the value. A bracket right at pos is accepted at once, so "[1] [2] B" yields an
        // empty value and is reported below. A failed search gives -1, which also ends the loop.
        while (end > pos && code[end - 1] != QLatin1Char(' '))
            end = code.indexOf(QLatin1Char('['), end + 1);
        if (end < 0)
            end = length;
        QString value = code.mid(pos, end - pos);
        // Removes just the one separating blank; further blanks at the end belong to the value.
        if (value.endsWith(QLatin1Char(' ')))
            value.chop(1);
        pos = end;
        if (value.isEmpty()) {
            logCodeError(QStringLiteral("no content for component %1 = '%2'").arg(index).arg(key), code);
            return name;
        }
        name.insert(key, value);
    }
    return name;
}

} // namespace zr
