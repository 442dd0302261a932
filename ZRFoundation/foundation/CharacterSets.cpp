/*
 * Provides the character sets used for page ranges, dashes, URL-safe base64 and citekeys. Each set
 * is built at the first call of its function and then shared by reference for the rest of the run.
 */
#include "ZRFoundation/foundation/CharacterSets.h"

#include <QChar>

namespace zr {

namespace {
// Both page range sets are built from this text, so a separator added here reaches both.
const QString pageRangeSeparators = QStringLiteral("-\u2010\u2011\u2012\u2013\u2014,;/+");
}

const ZRCharacterSet& pageRangeSeparatorCharacterSet()
{
    static const ZRCharacterSet set = ZRCharacterSet::characterSetWithCharactersInString(pageRangeSeparators);
    return set;
}

const ZRCharacterSet& pageRangeCharacterSet()
{
    static const ZRCharacterSet set
        = ZRCharacterSet::characterSetWithCharactersInString(QStringLiteral("0123456789") + pageRangeSeparators);
    return set;
}

// Repeats the dashes of pageRangeSeparators in a literal of its own, so a new dash has to be added
// in both places.
const ZRCharacterSet& hyphensAndDashesCharacterSet()
{
    static const ZRCharacterSet set
        = ZRCharacterSet::characterSetWithCharactersInString(QStringLiteral("-\u2010\u2011\u2012\u2013\u2014"));
    return set;
}

const ZRCharacterSet& base64URLSafeCharacterSet()
{
    static const ZRCharacterSet set = ZRCharacterSet::characterSetWithPredicate([](char32_t c) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-'
            || c == U'_';
    });
    return set;
}

// Names what a citekey must not contain; other characters, such as the colon in "smith:2004", are
// allowed.
const ZRCharacterSet& invalidCitekeyCharacterSet()
{
    static const ZRCharacterSet set = ZRCharacterSet::characterSetWithPredicate([](char32_t c) {
        if (QChar::isSpace(c))
            return true;
        const QChar::Category category = QChar::category(c);
        // Catches invisible characters that isSpace() does not, such as the zero-width joiner.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
        switch (c) {
        case U'"':
        case U'#':
        case U'%':
        case U'\'':
        case U'(':
        case U')':
        case U',':
        case U'=':
        case U'@':
        case U'\\':
        case U'`':
        case U'{':
        case U'}':
        case U'~':
            return true;
        default:
            return false;
        }
    });
    return set;
}

} // namespace zr
