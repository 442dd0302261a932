#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class ZRCharacterSet;

// Small everyday questions and conversions on texts and values.
namespace zr {

// Whether a value is there and not empty: texts and data by length,
// containers by count. A number (or any other value that is there) always has
// content; a missing (invalid or null) value has none.
bool hasContent(const QString& text);
bool hasContent(const QByteArray& data);
bool hasContent(const QVariant& value);
template <typename T> bool hasContent(const QList<T>& list)
{
    return !list.isEmpty();
}
template <typename T> bool hasContent(const QSet<T>& set)
{
    return !set.isEmpty();
}
template <typename K, typename V> bool hasContent(const QMap<K, V>& map)
{
    return !map.isEmpty();
}
template <typename K, typename V> bool hasContent(const QHash<K, V>& hash)
{
    return !hash.isEmpty();
}

// The negation of hasContent.
inline bool isBlank(const QString& text)
{
    return !hasContent(text);
}
inline bool isBlank(const QVariant& value)
{
    return !hasContent(value);
}

// Whether the text, trimmed of white space, holds nothing but decimal digits.
// An empty or all-blank text answers true; a null (missing) text false.
bool isNumber(const QString& text);

// The bijective base-26 letter code of a number: 1 to 26 give "a" to "z", 27
// "aa", 28 "ab", 52 "az", 53 "ba", 702 "zz", 703 "aaa". 0 and negative numbers
// give the empty text.
QString lowercaseCodeWithInteger(qint64 number);

// The user's search text as a query of the full-text index: trimmed; a text
// of more than two characters that begins with a double quote is a phrase
// (closed when open); otherwise every word becomes a prefix and the words are
// joined by AND, so "lung cancer" asks for "lung* AND cancer*" (operators,
// parentheses and doubled operators the user typed are mended back).
QString searchKitQueryString(const QString& text);

// The part of `text` after the first occurrence of `other`; `text` itself when
// `other` does not occur; a null text when the occurrence ends `text` or
// `other` is null.
QString substringFromString(const QString& text, const QString& other);

// The non-empty pieces of `text` between characters of `set`, each trimmed of
// white space: "12 - 15, 20" cut at the page-range separators gives "12", "15"
// and "20".
QStringList piecesSplitByCharacters(const QString& text, const ZRCharacterSet& set);

// Whether `version` orders after `otherVersion` when runs of digits compare by
// their numeric value and everything else character by character ("1.10" is
// newer than "1.9", "2.0.1" than "2.0").
bool isNewerVersionThan(const QString& version, const QString& otherVersion);

// UTF-8 bytes of a text, and the text of UTF-8 bytes. Bytes that are not valid
// UTF-8 give a null text rather than a text with replacement characters.
QByteArray UTF8EncodedData(const QString& text);
QString stringWithUTF8EncodedData(const QByteArray& data);

// Whether `text` contains `other`, ignoring case by the rules of `locale`
// (full case folding, so "STRASSE" contains "straße"; the dotted and dotless i
// of Turkish and Azerbaijani). A null `text` and an empty `other` answer false.
bool zr_caseInsensitiveContainsString(const QString& text, const QString& other, const QLocale& locale);
// The same in the current locale.
bool zr_localizedCaseInsensitiveContainsString(const QString& text, const QString& other);
// The text case-folded as those comparisons fold it, for a caller that tests
// one text against many words: zr_caseInsensitiveContainsString(text, other,
// locale) is the folded text containing the folded other (for a text that is
// not null and an other that is not empty).
QString zr_caseFoldedString(const QString& text, const QLocale& locale);

// The text between double quotes, as it stands.
QString quotedString(const QString& text);
// The text without one pair of enclosing double quotes; unchanged when it is
// not enclosed in them.
QString unquotedString(const QString& text);
// The text between round brackets, as it stands.
QString parenthesizedString(const QString& text);

} // namespace zr
