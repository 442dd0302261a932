#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class ZROrderedAuthor;
class ZRPublicationProtocol;

// How a publication answers the CSL processor: its CSL variables, names and
// types. Citation items use it for the cited publication; the same rules also
// give a plain CSL item (a QVariantMap of the shape of CSL-JSON) that the
// processor reads through ZRCSLJSONItem exactly like an item read from JSON.
class ZRCSLItemMapping {
public:
    // CSL variable -> the publication key whose value answers it.
    static const QHash<QString, QString>& cslVariableMappings();
    // CSL name variable -> the publication key of its ordered-author links.
    static const QHash<QString, QString>& cslNameVariableMappings();
    // The CSL label of a locator type (0 "page" ... 15 "verse"); empty for
    // any other number.
    static QString locatorLabelForType(qint64 locatorType);
    // Repository source identifier -> English repository name (empty).
    static const QHash<QString, QString>& repositoryEnglishNames();

    // The CSL types a publication of that subtype counts as, general ones
    // first; empty for a subtype without CSL type.
    static QStringList supportedCSLTypesForSubtype(qint64 subtype);
    static bool conformsToCSLPublicationType(const ZRPublicationProtocol& publication, const QString& type);

    // The long value of a variable that needs the publication: texts, styled
    // texts (ZRMutableStyledString), numbers, composed-date codes for dates,
    // and the names of name variables as plain text. `handled` tells whether
    // any rule knew the variable.
    static QVariant valueForCSLVariableKey(
        const ZRPublicationProtocol& publication, const QString& key, bool* handled = nullptr);
    // The short value: the abbreviation of a container's title, else `longValue`.
    static QVariant shortValueForCSLVariableKey(
        const ZRPublicationProtocol& publication, const QString& key, const QVariant& longValue);
    // The names of a name variable ("publisher" gives the publisher as one
    // name without stored author); empty for other variables.
    static QList<std::shared_ptr<ZROrderedAuthor>> namesForCSLVariableKey(
        const ZRPublicationProtocol& publication, const QString& key);

    // Rules on page texts: the range with en dashes ("12–15"), and the number
    // of pages a text of ranges covers ("1-3, 7" gives 4); invalid for none.
    static QString pageRange(const QString& pages);
    static QVariant numberOfPages(const QString& pages);

    // The plain CSL item: "id", "type" (the most specific of the supported
    // types), every variable with a value (dates as "date-parts" with "season"
    // and "circa", styled text in its HTML form, "-short" forms where they
    // differ) and the names of "author", "editor" and "translator".
    static QVariantMap cslItemForPublication(const ZRPublicationProtocol& publication, const QVariant& identifier);
    // A composed-date code as a CSL-JSON date; empty for an invalid code.
    static QVariantMap cslDateForComposedDateCode(const QString& code);
    // A name as a CSL-JSON name: parts without re-parsing, or "literal" for an
    // institution.
    static QVariantMap cslNameForOrderedAuthor(const ZROrderedAuthor& name);
};
