/*
 * Turns managed objects into XML elements and reads column values back out of such elements. Two
 * forms are written: a plain one with a child per dictionary entry, and the online-service form,
 * where qorvaXMLRepresentation picks a builder by the kind of object. The publication builder
 * assembles its parts through the class's own static methods, and the bundle part calls
 * qorvaXMLRepresentation again for the container, so writing is recursive. A per-thread list of
 * the publications in progress ends that recursion when a container chain loops. Part builders
 * return a childless element when they have nothing to write, and the publication builder leaves
 * those out. Reading goes column by column and converts each text by the column's declared type.
 */
#include "ZRFoundation/model/records/ZRManagedObjectXML.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRAttachedFileRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"

#include <QLocale>
#include <QMap>
#include <QTimeZone>

#include <cmath>

namespace {

using zr::model::PublicationInterfaces;
using zr::model::publicationInterfaces;

const QString kQorvaID = QStringLiteral("qorva_id");
const QString kSource = QStringLiteral("source");

// Tests only for a variant without a type or one holding nullptr. A null QString wrapped in a
// QVariant still counts as a value here, which is why texts first go through
// managedObjectXMLTextVariant.
bool managedObjectXMLIsNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// DOUBLE is left out on purpose: it is the declared type of date columns, and a missing date must
// stay missing rather than become 0.
bool isNumericType(const QString& declaredType)
{
    return declaredType == QLatin1String("INTEGER") || declaredType == QLatin1String("REAL")
        || declaredType == QLatin1String("FLOAT");
}

// A null text becomes an invalid variant, while an empty but non-null text stays a text.
// appendValue drops both, the first by the null check and the second by its check for empty texts.
QVariant managedObjectXMLTextVariant(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The online-service forms write a key only when it has a value that is not
// an empty text.
void appendValue(ZRXMLElement& element, const QString& key, const QVariant& value)
{
    if (managedObjectXMLIsNullValue(value))
        return;
    // Only texts are dropped for being empty. A number 0 or a false is a real value and is still
    // written.
    if (value.metaType().id() == QMetaType::QString && value.toString().isEmpty())
        return;
    element.addChild(ZRXMLElement::elementForObject(value, key));
}

// A column's value as the record's accessor answers it: numeric columns read
// 0 when they hold no value.
QVariant columnValue(const ZRManagedObject& object, const QString& key, const QMap<QString, QString>& types)
{
    // Example: an INTEGER column without a value gives 0, so its element is written with 0; a
    // DOUBLE or text column without a value stays null, and appendValue then writes no element for
    // it.
    const QVariant value = object.value(key);
    if (managedObjectXMLIsNullValue(value) && isNumericType(types.value(key)))
        return QVariant(qint64(0));
    return value;
}

// The children come out in the order of the keys. The type map is fetched once for the whole list,
// since columnValue needs it for each key.
void appendColumns(ZRXMLElement& element, const ZRManagedObject& object, const QStringList& keys)
{
    const QMap<QString, QString> types = object.valueTypes();
    for (const QString& key : keys)
        appendValue(element, key, columnValue(object, key, types));
}

// An object without an identifier gets no attribute at all, rather than an empty one.
void setQorvaIDAttribute(ZRXMLElement& element, const ZRManagedObject& object)
{
    const QString identifier = object.qorvaID();
    if (!identifier.isEmpty())
        element.setAttribute(kQorvaID, identifier);
}

// Counts elements only, so an element that holds nothing but text or attributes answers false. The
// writing side uses this to drop empty parts, the reading side to recognise a dictionary column
// that has entries.
bool hasChildElements(const ZRXMLElement& element)
{
    return !element.childElements().isEmpty();
}

// XML elements cannot be renamed: the same attributes and children under
// another name.
ZRXMLElement renamedElement(const ZRXMLElement& element, const QString& name)
{
    ZRXMLElement renamed = ZRXMLElement::elementWithName(name);
    for (const ZRXMLNode& attribute : element.attributes())
        renamed.setAttribute(attribute.name(), attribute.stringValue());
    // Takes the nodes of children(), not just childElements(), so that text directly inside the
    // element is carried over too.
    const QList<ZRXMLNode> children = element.children();
    for (const ZRXMLNode& child : children)
        renamed.addChild(child);
    return renamed;
}

// The keys under which a publication holds authors that have no links yet. Role 0 and any number
// outside 1 to 3 share the author list.
QString temporaryAuthorKey(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("tempEditorArray");
    case 2:
        return QStringLiteral("tempPhotographerArray");
    case 3:
        return QStringLiteral("tempTranslatorArray");
    default:
        return QStringLiteral("tempAuthorArray");
    }
}

ZRXMLElement authorElement(ZRAuthor& author)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("author"));
    // The map is only a lookup by key; the order of the children comes from authorQorvaXMLKeys. A
    // key added to that list needs an entry here as well, because a key missing from the map
    // yields an invalid variant and appendValue skips it without notice.
    const QMap<QString, QVariant> values{
        {QStringLiteral("name_string"), managedObjectXMLTextVariant(author.name_string())},
        {QStringLiteral("fullname"), managedObjectXMLTextVariant(author.fullname())},
        {QStringLiteral("canonical_fullname"), managedObjectXMLTextVariant(author.canonical_fullname())},
        {QStringLiteral("location"), managedObjectXMLTextVariant(author.location())},
        {QStringLiteral("nickname"), managedObjectXMLTextVariant(author.nickname())},
        {QStringLiteral("pre_title"), managedObjectXMLTextVariant(author.pre_title())},
        {QStringLiteral("post_title"), managedObjectXMLTextVariant(author.post_title())},
        {QStringLiteral("affiliation"), managedObjectXMLTextVariant(author.affiliation())},
        {QStringLiteral("email"), managedObjectXMLTextVariant(author.email())},
        {QStringLiteral("institutional"), author.institutional()},
        {QStringLiteral("is_me"), author.is_me()},
        {QStringLiteral("label"), author.label()},
        {QStringLiteral("flagged"), author.flagged()},
    };
    for (const QString& key : ZRManagedObjectXML::authorQorvaXMLKeys())
        appendValue(element, key, values.value(key));
    // These two are not part of authorQorvaXMLKeys, so code that uses that list does not see them;
    // they always follow the listed keys.
    appendValue(element, QStringLiteral("url"), managedObjectXMLTextVariant(author.url()));
    appendValue(element, QStringLiteral("rss"), managedObjectXMLTextVariant(author.rss()));
    setQorvaIDAttribute(element, author);
    return element;
}

ZRXMLElement keywordElement(const ZRKeyword& keyword)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("keyword"));
    appendValue(element, QStringLiteral("canonical_name"), managedObjectXMLTextVariant(keyword.canonical_name()));
    appendValue(element, QStringLiteral("name"), managedObjectXMLTextVariant(keyword.name()));
    appendValue(element, QStringLiteral("created_by"), managedObjectXMLTextVariant(keyword.created_by()));
    // Keywords carry their online-service identifier as a child, not as an
    // attribute like the other entities.
    appendValue(element, kQorvaID, managedObjectXMLTextVariant(keyword.qorvaID()));
    return element;
}

// Builds the element for a single file, both for a file written on its own and for the pdf part of
// a publication.
ZRXMLElement attachedFileElement(const ZRManagedObject& file)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("pdf"));
    appendColumns(element, file,
        {QStringLiteral("caption"), QStringLiteral("fingerprint"), QStringLiteral("md5"), QStringLiteral("mime_type"),
            QStringLiteral("privacy_level"), QStringLiteral("rotation"), QStringLiteral("pages")});
    // The url and the book flag come from the record interface instead of the columns. An object
    // that lacks the interface gets no url and counts as no book.
    const auto* access = dynamic_cast<const ZRAttachedFileRecordAccess*>(&file);
    appendValue(element, QStringLiteral("url"), managedObjectXMLTextVariant(access ? access->url() : QString()));
    // Added without going through appendValue, so the element has a child even when every column
    // is empty. The publication builder therefore keeps the pdf part whenever there is a file.
    element.addChild(ZRXMLElement::elementWithName(QStringLiteral("is_book"), access && access->isBook()));
    return element;
}

ZRXMLElement collectionElement(const ZRManagedObject& collection)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("collection"));
    setQorvaIDAttribute(element, collection);
    appendValue(element, QStringLiteral("name"), collection.value(QStringLiteral("name")));
    appendValue(element, QStringLiteral("description"), collection.value(QStringLiteral("collection_description")));
    // A privacy level of 0 means open. A missing value also converts to 0 and so is written as
    // open.
    const bool open = collection.value(QStringLiteral("privacy_level")).toLongLong() == 0;
    element.addChild(
        ZRXMLElement::elementWithName(QStringLiteral("open"), open ? QStringLiteral("true") : QStringLiteral("false")));
    // A configuration that is missing or is no map converts to an empty map, and the lookup then
    // gives an invalid variant: no keywords element is written. A list that is present but empty
    // still gives an empty keywords element.
    const QVariant keywords
        = collection.value(QStringLiteral("configuration")).toMap().value(QStringLiteral("keywords"));
    if (!managedObjectXMLIsNullValue(keywords)) {
        ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("keywords"));
        for (const QVariant& keyword : keywords.toList()) {
            const QString name = keyword.toString();
            ZRXMLElement entry = ZRXMLElement::elementWithName(QStringLiteral("keyword"));
            entry.addChild(ZRXMLElement::elementWithName(QStringLiteral("name"), name));
            // The canonical form is worked out from the name on the spot, since the configuration
            // holds just the names.
            entry.addChild(
                ZRXMLElement::elementWithName(QStringLiteral("canonical_name"), zr::canonicalStringValue(name)));
            entry.addChild(ZRXMLElement::elementWithName(kSource, QStringLiteral("collection")));
            list.addChild(entry);
        }
        element.addChild(list);
    }
    return element;
}

ZRXMLElement reviewElement(const ZRManagedObject& review)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("review"));
    appendColumns(element, review,
        {QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("comment"), QStringLiteral("status"),
            QStringLiteral("privacy_level"), QStringLiteral("rating")});
    setQorvaIDAttribute(element, review);
    return element;
}

// Shared by the three identifier lists, which differ only in their element names. Each entry is a
// map read for remote_id and source_id; without entries the list element has no children, which
// callers use as the sign that there is nothing to write.
ZRXMLElement identifierList(const QString& listName, const QString& entryName, const QList<QVariantMap>& entries)
{
    ZRXMLElement list = ZRXMLElement::elementWithName(listName);
    for (const QVariantMap& entry : entries) {
        ZRXMLElement child = ZRXMLElement::elementWithName(entryName);
        child.addChild(ZRXMLElement::elementWithName(
            QStringLiteral("value"), entry.value(QStringLiteral("remote_id")).toString()));
        child.addChild(ZRXMLElement::elementWithName(kSource, entry.value(QStringLiteral("source_id")).toString()));
        list.addChild(child);
    }
    return list;
}

// The publications whose elements are being written, innermost last: a
// container chain that comes back to one of them (damaged data) ends there
// instead of recursing for ever.
thread_local QStringList publicationsBeingWritten;

// Keeps the list above in step with the call stack: the uuid is added on construction and the last
// one removed on destruction. This relies on scopes ending in the reverse order of their creation,
// as local variables do. The list is thread_local, so publications written on other threads don't
// count as being in progress here.
class PublicationWriteScope {
public:
    explicit PublicationWriteScope(const QString& uuid) { publicationsBeingWritten.append(uuid); }
    ~PublicationWriteScope() { publicationsBeingWritten.removeLast(); }
    // A copy would remove a second entry when destroyed and take an outer publication off the
    // list, hence no copying.
    PublicationWriteScope(const PublicationWriteScope&) = delete;
    PublicationWriteScope& operator=(const PublicationWriteScope&) = delete;
};

ZRXMLElement publicationElement(ZRManagedObject& object, const PublicationInterfaces& interfaces)
{
    // Must come before the bundle part is built, because qorvaXMLBundleRepresentation looks in the
    // list. Example: A has container B and B has container A. Writing A lists A, writing B lists
    // B, and B's container A is then found in the list, so B is written without a bundle.
    const PublicationWriteScope scope(object.uuid());
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("publication"));
    const QMap<QString, QString> types = object.valueTypes();
    for (const QString& key : ZRManagedObjectXML::publicationQorvaXMLKeys()) {
        // Asked of the accessor rather than read as a column value; all other keys go through
        // columnValue, where empty numeric columns become 0.
        if (key == QLatin1String("canonical_abbreviation"))
            appendValue(element, key, managedObjectXMLTextVariant(interfaces.access->canonical_abbreviation()));
        else
            appendValue(element, key, columnValue(object, key, types));
    }

    // The order of this list is the order of the parts in the finished element: bundle, the four
    // author roles, keywords, pdf, external ids and external urls.
    QList<ZRXMLElement> parts{ZRManagedObjectXML::qorvaXMLBundleRepresentation(object)};
    for (qint64 type = 0; type <= 3; ++type)
        parts.append(ZRManagedObjectXML::qorvaXMLAuthorsRepresentationForType(object, type));
    parts.append(ZRManagedObjectXML::qorvaXMLKeywordsRepresentation(object));
    parts.append(ZRManagedObjectXML::qorvaXMLPDFRepresentation(object));
    parts.append(ZRManagedObjectXML::qorvaXMLExternalIDsRepresentation(object));
    parts.append(ZRManagedObjectXML::qorvaXMLExternalURLsRepresentation(object));
    for (const ZRXMLElement& part : std::as_const(parts)) {
        if (hasChildElements(part))
            element.addChild(part);
    }
    // Kept apart from the other parts because its being empty decides whether a source element is
    // written in its place. A bundle without repository identifiers gets neither of the two.
    const ZRXMLElement repositories = ZRManagedObjectXML::qorvaXMLRepositoryIDsRepresentation(object);
    if (hasChildElements(repositories)) {
        element.addChild(repositories);
    } else if (!interfaces.publication->isBundle()) {
        // Without repository identifiers the service learns where the record
        // came from; a record of no known origin was read from its PDF.
        const QString source = interfaces.access->source();
        element.addChild(ZRXMLElement::elementWithName(kSource, source.isEmpty() ? ZRExternalIDSourcePDF : source));
    }
    setQorvaIDAttribute(element, object);
    return element;
}

// Tries a whole number first, so that large integers don't lose digits by passing through a
// double. Failing that, a decimal is cut towards zero: "3.7" gives 3 and "1e3" gives 1000. Text
// that is no number, and infinities or NaN, give 0.
qint64 integerFromText(const QString& text)
{
    bool ok = false;
    const qlonglong integer = QLocale::c().toLongLong(text.trimmed(), &ok);
    if (ok)
        return integer;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(number) ? qint64(number) : 0;
}

// Uses the C locale, so the decimal sign is a point whatever the user's settings are. Empty,
// unreadable or non-finite input gives 0.0.
double doubleFromText(const QString& text)
{
    bool ok = false;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

// The date form elementForObject writes: "yyyy-MM-dd HH:mm:ss +0000".
QDateTime dateFromDescription(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only the zero offset is accepted; a text with another offset or with none gives an invalid
    // date, which the caller takes as no date.
    if (!trimmed.endsWith(QLatin1String(" +0000")))
        return {};
    // Cuts off the six characters of " +0000". For "2001-02-03 04:05:06 +0000" the 19 characters
    // "2001-02-03 04:05:06" are left to parse.
    QDateTime date = QDateTime::fromString(trimmed.left(trimmed.size() - 6), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid())
        return {};
    // Declares the parsed clock reading to be UTC without converting it: 04:05:06 stays 04:05:06.
    // Without this step it would count as local time and shift by the machine's offset.
    date.setTimeZone(QTimeZone::utc());
    return date;
}

} // namespace

QString ZRManagedObjectXML::xmlName(const ZRManagedObjectClass& objectClass)
{
    // Drops the two-letter class prefix and lowers the rest: ZRKeyword becomes "keyword". It
    // expects every class name to start with a prefix of exactly that length.
    return objectClass.className().mid(2).toLower();
}

ZRXMLElement ZRManagedObjectXML::xmlRepresentation(const ZRManagedObject& object)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(xmlName(object.objectClass()));
    // QVariantMap is sorted by key, so the children come in key order, not in column order, and
    // the result is the same from run to run for equal contents.
    const QVariantMap representation = object.dictionaryRepresentation();
    for (auto it = representation.constBegin(); it != representation.constEnd(); ++it)
        element.addChild(ZRXMLElement::elementForObject(it.value(), it.key()));
    return element;
}

ZRXMLElement ZRManagedObjectXML::xmlRepresentationForKeys(const ZRManagedObject& object, const QStringList& keys)
{
    ZRXMLElement element = ZRXMLElement::elementWithName(xmlName(object.objectClass()));
    const QVariantMap representation = object.dictionaryRepresentationForKeys(keys);
    for (auto it = representation.constBegin(); it != representation.constEnd(); ++it)
        element.addChild(ZRXMLElement::elementForObject(it.value(), it.key()));
    return element;
}

// Offers all columns of the object except the two removed below; the other overload does the work.
void ZRManagedObjectXML::setValuesFromXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element)
{
    QStringList keys = object.columns();
    keys.removeAll(QStringLiteral("bundle"));
    // Elements come from documents (manuscripts) that anyone can edit: a row
    // id read from one would make the next save overwrite another row.
    keys.removeAll(ZRSQLiteRowID);
    setValuesFromXMLRepresentation(object, element, keys);
}

// Writes exactly the columns named in keys and does no filtering of its own; the exclusion of the
// row id and the bundle happens only in the overload above. Children with other names are ignored,
// and a column without a child keeps its present value. When a name occurs more than once, later
// children are applied over earlier ones.
void ZRManagedObjectXML::setValuesFromXMLRepresentation(
    ZRManagedObject& object, const ZRXMLElement& element, const QStringList& keys)
{
    const QMap<QString, QString> types = object.valueTypes();
    for (const ZRXMLElement& child : element.childElements()) {
        const QString key = child.name();
        if (!keys.contains(key))
            continue;
        const QString type = types.value(key);
        // A dictionary column whose element has no child elements keeps its present value; it is
        // not cleared.
        if (type == QLatin1String("BLOB")) {
            // Dictionary columns are written as one child per entry; their
            // text alone would lose the entries.
            if (hasChildElements(child))
                object.setValue(child.dictionaryRepresentation(), key);
            continue;
        }
        const QString text = child.stringValue();
        // Numeric columns always receive a number: an empty element sets 0, it does not clear the
        // column.
        if (type == QLatin1String("INTEGER")) {
            object.setValue(integerFromText(text), key);
        } else if (type == QLatin1String("REAL") || type == QLatin1String("FLOAT")) {
            object.setValue(doubleFromText(text), key);
        } else if (type == QLatin1String("DOUBLE")) {
            // Date columns: a text that is no date is not written into them.
            if (text.trimmed().isEmpty()) {
                // A blank date element clears the column, whereas text that cannot be read as a
                // date leaves the old date in place.
                object.setValue(QVariant(), key);
            } else {
                const QDateTime date = dateFromDescription(text);
                if (date.isValid())
                    object.setValue(date, key);
            }
        } else {
            // Text columns end up here, as does any column whose declared type is none of those
            // above or is not in the type map.
            object.setValue(text, key);
        }
    }
}

// Tests the interfaces and classes that have their own form first, then the entity names, and
// falls back to the plain form for everything else. The object is not const because the
// publication and author builders take a mutable one.
ZRXMLElement ZRManagedObjectXML::qorvaXMLRepresentation(ZRManagedObject& object)
{
    if (const PublicationInterfaces interfaces = publicationInterfaces(object))
        return publicationElement(object, interfaces);
    if (auto* author = dynamic_cast<ZRAuthor*>(&object))
        return authorElement(*author);
    if (const auto* keyword = dynamic_cast<const ZRKeyword*>(&object))
        return keywordElement(*keyword);
    const QString entity = object.entityName();
    // Either sign is enough: the entity name, or the record interface on an object of another
    // entity. attachedFileElement copes with an object that lacks the interface.
    if (entity == QLatin1String("PDF") || dynamic_cast<const ZRAttachedFileRecordAccess*>(&object))
        return attachedFileElement(object);
    if (entity == QLatin1String("Collection"))
        return collectionElement(object);
    if (entity == QLatin1String("Review"))
        return reviewElement(object);
    return xmlRepresentation(object);
}

const QStringList& ZRManagedObjectXML::authorQorvaXMLKeys()
{
    // Built once on first use and shared afterwards, so callers get a reference that stays valid.
    // The order here is the order of the children in the author element.
    static const QStringList keys{QStringLiteral("name_string"), QStringLiteral("fullname"),
        QStringLiteral("canonical_fullname"), QStringLiteral("location"), QStringLiteral("nickname"),
        QStringLiteral("pre_title"), QStringLiteral("post_title"), QStringLiteral("affiliation"),
        QStringLiteral("email"), QStringLiteral("institutional"), QStringLiteral("is_me"), QStringLiteral("label"),
        QStringLiteral("flagged")};
    return keys;
}

const QStringList& ZRManagedObjectXML::publicationQorvaXMLKeys()
{
    // Apart from canonical_abbreviation, each name is used both as the column to read and as the
    // name of the child element, so a changed spelling would affect both.
    static const QStringList keys{QStringLiteral("uuid"), QStringLiteral("type"), QStringLiteral("subtype"),
        QStringLiteral("title"), QStringLiteral("abbreviation"), QStringLiteral("canonical_abbreviation"),
        QStringLiteral("flagged"), QStringLiteral("privacy_level"), QStringLiteral("label"), QStringLiteral("rating"),
        QStringLiteral("imported_date"), QStringLiteral("publication_date"), QStringLiteral("subtitle"),
        QStringLiteral("attributed_title"), QStringLiteral("attributed_subtitle"), QStringLiteral("canonical_title"),
        QStringLiteral("institution"), QStringLiteral("publisher"), QStringLiteral("startpage"),
        QStringLiteral("endpage"), QStringLiteral("number"), QStringLiteral("place"), QStringLiteral("location"),
        QStringLiteral("version"), QStringLiteral("volume"), QStringLiteral("summary"), QStringLiteral("factor"),
        QStringLiteral("times_cited"), QStringLiteral("times_read"), QStringLiteral("open_access"),
        QStringLiteral("read_status"), QStringLiteral("lastread_date"), QStringLiteral("printed_date"),
        QStringLiteral("body"), QStringLiteral("citekey"), QStringLiteral("copyright"),
        QStringLiteral("document_number"), QStringLiteral("doi"), QStringLiteral("kind"), QStringLiteral("language"),
        QStringLiteral("status"), QStringLiteral("accepted_date"), QStringLiteral("revision_date"),
        QStringLiteral("submission_date")};
    return keys;
}

// Looks for the container in two places: first the stored container publication, then the
// temporary dictionary. If neither yields one, the result is an empty bundle element, which the
// publication builder drops.
ZRXMLElement ZRManagedObjectXML::qorvaXMLBundleRepresentation(ZRManagedObject& publication)
{
    const QString bundleName = QStringLiteral("bundle");
    const PublicationInterfaces interfaces = publicationInterfaces(publication);
    if (!interfaces)
        return ZRXMLElement::elementWithName(bundleName);

    // The cast gives null both when there is no container and when the container is no managed
    // object; either way the temporary dictionary is tried next.
    if (const auto container
        = std::dynamic_pointer_cast<ZRManagedObject>(interfaces.publication->bundlePublication())) {
        if (publicationsBeingWritten.contains(container->uuid()))
            return ZRXMLElement::elementWithName(bundleName);
        // The container is written as a full publication, including its own container, and only
        // then renamed from "publication" to "bundle".
        return renamedElement(qorvaXMLRepresentation(*container), bundleName);
    }

    const QVariant temporary = publication.extensiblePropertyForKey(QStringLiteral("tempBundleDict"));
    if (temporary.metaType().id() == QMetaType::QVariantMap) {
        // The dictionary is loaded into a temporary publication so that it takes the same path as
        // a stored container and gives the same kind of element.
        const std::shared_ptr<ZRManagedObject> container = interfaces.access->newTemporaryPublication();
        if (container) {
            container->setValuesFromDictionaryRepresentation(temporary.toMap());
            ZRXMLElement element = renamedElement(qorvaXMLRepresentation(*container), bundleName);
            // The ISSN is taken from the temporary properties of the publication itself, not from
            // the container's dictionary, but is written inside the bundle element.
            const QString issn = publication.tempPropertyDict().value(ZRExternalIDSourceISSN).toString();
            if (!issn.isEmpty()) {
                ZRXMLElement identifiers = ZRXMLElement::elementWithName(QStringLiteral("external_ids"));
                ZRXMLElement identifier = ZRXMLElement::elementWithName(QStringLiteral("external_id"), issn);
                identifier.setAttribute(kSource, ZRExternalIDSourceISSN);
                identifiers.addChild(identifier);
                element.addChild(identifiers);
            }
            return element;
        }
    }
    return ZRXMLElement::elementWithName(bundleName);
}

// Linked authors win over temporary ones: as soon as the role has any link, the temporary list is
// not consulted, even if none of the links leads to an author. Each linked author carries the
// priority of its link as the order attribute.
ZRXMLElement ZRManagedObjectXML::qorvaXMLAuthorsRepresentationForType(ZRManagedObject& publication, qint64 type)
{
    ZRXMLElement list = ZRXMLElement::elementWithName(ZROrderedAuthor::propertyNameForOrderedAuthorType(type));
    const PublicationInterfaces interfaces = publicationInterfaces(publication);
    if (!interfaces)
        return list;

    const QList<std::shared_ptr<ZROrderedAuthor>> links = interfaces.publication->orderedAuthorArrayForType(type);
    if (!links.isEmpty()) {
        for (const std::shared_ptr<ZROrderedAuthor>& link : links) {
            const std::shared_ptr<ZRAuthor> author = link ? link->author() : nullptr;
            if (!author)
                continue;
            ZRXMLElement element = authorElement(*author);
            element.setAttribute(QStringLiteral("order"), QString::number(link->priority()));
            if (link->is_primary())
                element.setAttribute(QStringLiteral("primary"), QStringLiteral("1"));
            list.addChild(element);
        }
        return list;
    }

    const QVariantList temporary = publication.extensiblePropertyForKey(temporaryAuthorKey(type)).toList();
    for (qsizetype index = 0; index < temporary.size(); ++index) {
        const QVariant entry = temporary.at(index);
        // A skipped entry still uses up its place. With a map, a text and a map in the list, the
        // two authors written get the orders 0 and 2.
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap dictionary = entry.toMap();
        // The author object serves only to run the dictionary through authorElement, which gives
        // temporary and linked authors the same form.
        const auto author = ZRManagedObject::newObject<ZRAuthor>();
        author->setValuesFromDictionaryRepresentation(dictionary);
        ZRXMLElement element = authorElement(*author);
        // Temporary authors have no link rows yet: their order is their place
        // in the list.
        element.setAttribute(QStringLiteral("order"), QString::number(index));
        if (dictionary.contains(QStringLiteral("is_primary")))
            element.setAttribute(QStringLiteral("primary"), QStringLiteral("1"));
        list.addChild(element);
    }
    return list;
}

// Combines two groups, told apart by the source child: keywords marked "repository" and the user's
// tags marked "user". The temporary keywords stand in for the first group only when it is empty;
// the tags are added in either case.
ZRXMLElement ZRManagedObjectXML::qorvaXMLKeywordsRepresentation(ZRManagedObject& publication)
{
    ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("keywords"));
    const PublicationInterfaces interfaces = publicationInterfaces(publication);
    if (!interfaces)
        return list;

    // keywordElement writes no source, since that depends on how the keyword is tied to the
    // publication and not on the keyword itself.
    const auto appendKeyword = [&list](const ZRKeyword& keyword, const QString& source) {
        ZRXMLElement element = keywordElement(keyword);
        element.addChild(ZRXMLElement::elementWithName(kSource, source));
        list.addChild(element);
    };

    const QList<std::shared_ptr<ZRKeyword>> repositoryKeywords = interfaces.access->repositoryKeywords();
    if (!repositoryKeywords.isEmpty()) {
        for (const std::shared_ptr<ZRKeyword>& keyword : repositoryKeywords) {
            if (keyword)
                appendKeyword(*keyword, QStringLiteral("repository"));
        }
    } else {
        const QVariantList temporary
            = publication.extensiblePropertyForKey(QStringLiteral("tempKeywordArray")).toList();
        for (const QVariant& entry : temporary) {
            // An entry that is no map converts to an empty one, so its name is empty and it is
            // skipped by the check below.
            const QString name = entry.toMap().value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                continue;
            const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
            keyword->setName(name);
            appendKeyword(*keyword, QStringLiteral("repository"));
        }
    }
    for (const std::shared_ptr<ZRKeyword>& tag : interfaces.access->tags()) {
        if (tag)
            appendKeyword(*tag, QStringLiteral("user"));
    }
    return list;
}

// Without a file, or for an object that is no publication, the element is empty, unlike the
// element of a real file, which always has at least the is_book child.
ZRXMLElement ZRManagedObjectXML::qorvaXMLPDFRepresentation(ZRManagedObject& publication)
{
    const PublicationInterfaces interfaces = publicationInterfaces(publication);
    const std::shared_ptr<ZRManagedObject> file = interfaces ? interfaces.access->pdf() : nullptr;
    if (!file)
        return ZRXMLElement::elementWithName(QStringLiteral("pdf"));
    return attachedFileElement(*file);
}

ZRXMLElement ZRManagedObjectXML::qorvaXMLExternalIDsRepresentation(ZRManagedObject& publication)
{
    return identifierList(QStringLiteral("external_ids"), QStringLiteral("external_id"), publication.externalIDs());
}

// Besides being a part of its own, this list suppresses the source element in publicationElement
// as soon as it holds one identifier.
ZRXMLElement ZRManagedObjectXML::qorvaXMLRepositoryIDsRepresentation(ZRManagedObject& publication)
{
    return identifierList(
        QStringLiteral("repository_ids"), QStringLiteral("repository_id"), publication.repositoryIDs());
}

ZRXMLElement ZRManagedObjectXML::qorvaXMLExternalURLsRepresentation(ZRManagedObject& publication)
{
    return identifierList(QStringLiteral("external_urls"), QStringLiteral("external_url"), publication.externalURLs());
}
