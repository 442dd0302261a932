#pragma once

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRAuthor;
class ZRCitation;
class ZRManagedObject;
class ZRPublication;
class ZRPublicationsController;

// The compact XML a citation carries beside its visible text in manuscripts
// that keep hidden metadata: the citation record, the publications it cites
// with their containers and people, and each reference's cite details.
// Elements have no attributes and no namespaces; a key element holds its
// value as text (numbers in decimal, a dictionary as one child per entry),
// keys without a value get no element, and readers take the last element of
// a name.
namespace zr::citationxml {

// The name components of an "author" element.
const QStringList& authorKeys();
// The keys of a container's element, and of any other publication's.
const QStringList& containerKeys();
const QStringList& publicationKeys();
// The role elements in their order ("authors", "editors", "translators",
// "photographers") with the role's type and its temporary list's key.
struct Role {
    QString elementName;
    qint64 type;
    QString temporaryKey;
};
const QList<Role>& roles();

// "author" with one element per name component that has a value.
ZRXMLElement authorElement(const ZRAuthor& author);
// "publication": its keys (the container keys alone for a container), then
// "bundle" (the container's own element when the controller knows one,
// else the temporary container dictionary's entries that have content),
// then the role elements that have people (stored, else the temporary list).
ZRXMLElement publicationElement(ZRPublication& publication, ZRPublicationsController* publications);
// "citation": "uuid" and "priority", "publications" (the cited publications
// in item order, always written) and "cites" (one "cite" per item, written
// only when the items are as many as the publications and at least one).
ZRXMLElement citationElement(ZRCitation& citation, ZRPublicationsController* publications);

// The element as stored: no declaration, no white space between elements.
QString compactText(const ZRXMLElement& element);
// The most a stored citation text may hold, and the deepest its elements go.
inline constexpr qsizetype maximumTextSize = 1 << 20;
inline constexpr int maximumDepth = 32;
// The text parsed back as one element; none (logged) for text that does not
// parse, is larger than maximumTextSize or nests deeper than maximumDepth.
std::optional<ZRXMLElement> parseElement(const QString& text);

// The name components of an "author" element; none for another element.
std::optional<QVariantMap> authorTemporaryDictionary(const ZRXMLElement& element);
// Sets each of the keys but "uuid" from the element's children of that name,
// in document order (the last one wins); false for an element not named
// `expectedName`.
bool setValuesFromPartialXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element,
                                           const QString& expectedName, const QStringList& keys);
// The children of the citation element's last "publications" child; none for
// an element that is no "citation".
std::optional<QList<ZRXMLElement>> publicationElementsOfCitation(const ZRXMLElement& element);

} // namespace zr::citationxml
