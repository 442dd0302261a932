#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>

class ZRManagedObject;
class ZRManagedObjectClass;

// The XML forms of stored objects.
//
// Plain form: an element named after the class (xmlName) with one child per
// column of the dictionary representation, made by
// ZRXMLElement::elementForObject: texts as text, numbers in decimal, booleans
// "1"/"0", dates as "yyyy-MM-dd HH:mm:ss +0000", dictionaries as one child per
// entry, and arrays as one <item> child per element:
//
//   <keyword><name>Optics</name><tags><item>a</item><item>b</item></tags></keyword>
//
// Reading a plain element sets each child named by one of the given columns
// from its text; numeric columns read the text as a number, date columns as
// the date form above, and dictionary columns read their children back
// (arrays from their <item> children).
//
// Online-service form (qorvaXMLRepresentation): fixed key lists for authors,
// publications, attached files, collections, keywords and reviews, with the
// object's online-service identifier; every other entity writes the plain
// form. A key is written only when it has a value that is not an empty text;
// numeric columns without a value are written as 0, as the record's scalar
// fields read. A publication's sub-elements (container, role lists, keywords,
// attached file, identifier lists) are left out when they come out empty.
//
// A stored object is written as a publication when it also answers
// ZRPublicationProtocol and ZRPublicationRecordAccess, as an attached file's
// element when it answers ZRAttachedFileRecordAccess or is of the entity "PDF".
//
// Elements belong to the calling thread (see ZRXMLNode).
class ZRManagedObjectXML {
public:
    ZRManagedObjectXML() = delete;

    // The class name without its two-letter prefix, lower-cased
    // ("publication", "orderedauthor").
    static QString xmlName(const ZRManagedObjectClass& objectClass);

    // --- Plain form

    static ZRXMLElement xmlRepresentation(const ZRManagedObject& object);
    // One child per given key that has a value (dictionaryRepresentationForKeys).
    static ZRXMLElement xmlRepresentationForKeys(const ZRManagedObject& object, const QStringList& keys);
    // Every column but "bundle" and the row id.
    static void setValuesFromXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element);
    // The element's direct children whose names are among the keys, in
    // document order; other children and the attributes are ignored. Marks the
    // object dirty when it sets anything.
    static void setValuesFromXMLRepresentation(
        ZRManagedObject& object, const ZRXMLElement& element, const QStringList& keys);

    // --- Online-service form

    static ZRXMLElement qorvaXMLRepresentation(ZRManagedObject& object);
    // The child keys of the author and publication elements, in order.
    static const QStringList& authorQorvaXMLKeys();
    static const QStringList& publicationQorvaXMLKeys();

    // The publication's sub-elements; each may come out without children.
    static ZRXMLElement qorvaXMLBundleRepresentation(ZRManagedObject& publication);
    // Named by ZROrderedAuthor::propertyNameForOrderedAuthorType: the stored
    // links of the role, else the temporary author dictionaries of the role,
    // each an "author" element with "order" (and "primary" = "1").
    static ZRXMLElement qorvaXMLAuthorsRepresentationForType(ZRManagedObject& publication, qint64 type);
    static ZRXMLElement qorvaXMLKeywordsRepresentation(ZRManagedObject& publication);
    static ZRXMLElement qorvaXMLPDFRepresentation(ZRManagedObject& publication);
    static ZRXMLElement qorvaXMLExternalIDsRepresentation(ZRManagedObject& publication);
    static ZRXMLElement qorvaXMLRepositoryIDsRepresentation(ZRManagedObject& publication);
    static ZRXMLElement qorvaXMLExternalURLsRepresentation(ZRManagedObject& publication);
};
