/*
 * Answers small questions about texts and variants and converts between text forms, mostly in free
 * functions that keep nothing between calls. The two case-insensitive searches and the folding
 * function share foldedCase, so a text folded ahead by a caller matches as the searches would
 * match it. Version ordering rests on numericCompare, which walks both texts side by side. Several
 * functions tell a null text from an empty one, and callers can rely on that difference.
 */
#include "ZRFoundation/foundation/StringExtensions.h"

#include "ZRFoundation/foundation/ZRCharacterSet.h"

#include <QAssociativeIterable>
#include <QRegularExpression>
#include <QSequentialIterable>
#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace zr {

bool hasContent(const QString& text)
{
    return !text.isEmpty();
}

bool hasContent(const QByteArray& data)
{
    return !data.isEmpty();
}

namespace {

// The value a variant holds, without a copy; the caller has checked the type.
template <typename T> const T& stored(const QVariant& value)
{
    return *static_cast<const T*>(value.constData());
}

} // namespace

// The common types are read in place through stored(), which is valid only because each case has
// just matched the exact type id. Anything else is tried as a list-like, then a map-like
// container.
bool hasContent(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        return !stored<QString>(value).isEmpty();
    case QMetaType::QByteArray:
        return !stored<QByteArray>(value).isEmpty();
    case QMetaType::QStringList:
        return !stored<QStringList>(value).isEmpty();
    case QMetaType::QVariantList:
        return !stored<QVariantList>(value).isEmpty();
    case QMetaType::QVariantMap:
        return !stored<QVariantMap>(value).isEmpty();
    case QMetaType::QVariantHash:
        return !stored<QVariantHash>(value).isEmpty();
    default:
        break;
    }
    // Other containers (sets, lists of other types) answer by their count.
    if (value.canConvert<QSequentialIterable>())
        return value.value<QSequentialIterable>().size() > 0;
    if (value.canConvert<QAssociativeIterable>())
        return value.value<QAssociativeIterable>().size() > 0;
    // Reached by plain values, so 0 and false have content too.
    return true;
}

bool isNumber(const QString& text)
{
    if (text.isNull())
        return false;
    // Signs, decimal points and inner blanks end the loop with false. A blank text trims to
    // nothing, so the loop never runs and the answer is true.
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

QString searchKitQueryString(const QString& text)
{
    QString query = text.trimmed();
    // A lone quote, or a quote and one more character, is too short for a phrase and is treated as
    // a word.
    if (query.size() > 2 && query.startsWith(QLatin1Char('"'))) {
        if (!query.endsWith(QLatin1Char('"')))
            query.append(QLatin1Char('"'));
        return query;
    }
    // Each gap must be exactly one space before the next step, since every space becomes "* AND "
    // and a doubled one would leave a "*" without a word.
    query.replace(QLatin1Char('\t'), QLatin1Char(' '));
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    query.replace(spaces, QStringLiteral(" "));
    query.replace(QLatin1Char(' '), QStringLiteral("* AND "));
    query.append(QLatin1Char('*'));
    // The steps above treat typed operators and brackets as words, and the order of the repairs
    // matters. "(lung OR cancer)" has become "(lung* AND OR* AND cancer)*"; this line makes it
    // "(lung* OR cancer)*" and the ")*" step "(lung* OR cancer*)". The last two mend brackets
    // typed with spaces inside: "( lung )" ends as "( lung* )", and needs ")*" already turned into
    // "*)".
    query.replace(QStringLiteral("AND OR* AND"), QStringLiteral("OR"));
    query.replace(QStringLiteral("AND AND* AND"), QStringLiteral("AND"));
    query.replace(QStringLiteral(")*"), QStringLiteral("*)"));
    query.replace(QStringLiteral(" AND *)"), QStringLiteral(" )"));
    query.replace(QStringLiteral("(* AND "), QStringLiteral("( "));
    return query;
}

QString lowercaseCodeWithInteger(qint64 number)
{
    QString code;
    while (number > 0) {
        // Letters stand for 1 to 26 with no zero, hence the step down before each division. 28
        // becomes 27, which gives "b" and leaves 1; that becomes 0, which gives "a", so the code
        // is "ab".
        --number;
        code.prepend(QChar(u'a' + int(number % 26)));
        number /= 26;
    }
    return code;
}

QStringList piecesSplitByCharacters(const QString& text, const ZRCharacterSet& set)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one past the last character, so the end of the text closes the last piece just as a
    // separator would.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !set.characterIsMember(text.at(i).unicode()))
            continue;
        const QString piece = text.mid(start, i - start).trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
        start = i + 1;
    }
    return pieces;
}

QString substringFromString(const QString& text, const QString& other)
{
    if (other.isNull())
        return {};
    // An empty `other` counts as not found, so the whole text comes back.
    const qsizetype found = other.isEmpty() ? -1 : text.indexOf(other);
    if (found < 0)
        return text;
    const qsizetype end = found + other.size();
    if (end >= text.size())
        return {};
    return text.mid(end);
}

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Orders two texts with runs of digits compared by value: negative, 0 or
// positive.
int numericCompare(const QString& a, const QString& b)
{
    // Both positions stand at the start of a digit run or on a single character. For "1.10" and
    // "1.9" the first runs and the dots are equal, then a run of two digits meets one of one
    // digit, and "1.10" is larger.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isAsciiDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isAsciiDigit(b[endB]))
                ++endB;
            // Leading zeros carry no value; then the longer run is the larger
            // number, and runs of one length compare digit by digit.
            qsizetype startA = i, startB = j;
            // The last digit is kept even when it is 0, so "0" and "000" both come down to one
            // digit and compare equal.
            while (startA < endA - 1 && a[startA] == QLatin1Char('0'))
                ++startA;
            while (startB < endB - 1 && b[startB] == QLatin1Char('0'))
                ++startB;
            const qsizetype lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            const int digits = QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            // Equal runs can differ in length through leading zeros, so each side skips its own
            // run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up with no difference found; the one with characters left is the larger, as
    // "2.0.1" is against "2.0".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Full case folding (ß to ss, ligatures spelled out) with the Turkic mapping
// of I and İ where the locale asks for it.
QString foldedCase(const QString& text, const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    const uint32_t options = (language == QLocale::Turkish || language == QLocale::Azerbaijani)
        ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
        : U_FOLD_CASE_DEFAULT;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // Folding can turn one UTF-16 unit into up to three, as the ligature ffi does. The extra unit
    // leaves room for a terminator.
    QString folded(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()), source,
        int32_t(text.size()), options, &status);
    // The fallback is Qt's own folding, which takes no locale.
    if (U_FAILURE(status))
        return text.toCaseFolded();
    folded.truncate(length);
    return folded;
}

} // namespace

bool isNewerVersionThan(const QString& version, const QString& otherVersion)
{
    return numericCompare(version, otherVersion) > 0;
}

QByteArray UTF8EncodedData(const QString& text)
{
    return text.toUtf8();
}

QString stringWithUTF8EncodedData(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the data an error as well.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return {};
    // Empty data is valid, so it must give an empty text; null is kept for bytes that fail to
    // decode.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

bool zr_caseInsensitiveContainsString(const QString& text, const QString& other, const QLocale& locale)
{
    if (text.isNull() || other.isEmpty())
        return false;
    return foldedCase(text, locale).contains(foldedCase(other, locale));
}

bool zr_localizedCaseInsensitiveContainsString(const QString& text, const QString& other)
{
    return zr_caseInsensitiveContainsString(text, other, QLocale());
}

QString zr_caseFoldedString(const QString& text, const QLocale& locale)
{
    return foldedCase(text, locale);
}

QString quotedString(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString unquotedString(const QString& text)
{
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

QString parenthesizedString(const QString& text)
{
    return QLatin1Char('(') + text + QLatin1Char(')');
}

} // namespace zr
