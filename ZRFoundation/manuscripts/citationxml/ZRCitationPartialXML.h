#pragma once

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRAuthor;
class ZRCitation;
class ZRCitationsController;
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
ZRXMLElement partialXMLRepresentation(const ZRAuthor& author);
// "publication": its keys (the container keys alone for a container), then
// "bundle" (the container's own element when the controller knows one,
// else the temporary container dictionary's entries that have content),
// then the role elements that have people (stored, else the temporary list).
ZRXMLElement partialXMLRepresentation(ZRPublication& publication, ZRPublicationsController* publications);
// "citation": "uuid" and "priority", "publications" (the cited publications
// in item order, always written) and "cites" (one "cite" per item, written
// only when the items are as many as the publications and at least one).
ZRXMLElement partialXMLRepresentation(ZRCitation& citation, ZRPublicationsController* publications);

// The element as stored: no declaration, no white space between elements.
QString compactText(const ZRXMLElement& element);
// compactText(partialXMLRepresentation(citation, publications)), written
// straight as text: the form a manuscript stores.
QString compactCitationText(ZRCitation& citation, ZRPublicationsController* publications);
// The most a stored citation text may hold, and the deepest its elements go.
inline constexpr qsizetype maximumTextSize = 1 << 20;
inline constexpr int maximumDepth = 32;
// The text parsed back as one element; none (logged) for text that does not
// parse, is larger than maximumTextSize or nests deeper than maximumDepth.
std::optional<ZRXMLElement> parseElement(const QString& text);

// The name components of an "author" element; none for another element.
std::optional<QVariantMap> authorTemporaryDictionaryWithPartialXMLRepresentation(const ZRXMLElement& element);
// Sets each of the keys but "uuid" from the element's children of that name,
// in document order (the last one wins); false for an element not named
// `expectedName`.
bool setValuesFromPartialXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element,
                                           const QString& expectedName, const QStringList& keys);
// The children of the citation element's last "publications" child; none for
// an element that is no "citation".
std::optional<QList<ZRXMLElement>> publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(const ZRXMLElement& element);

// The values of a "publication" element as a temporary publication (type and
// subtype 400) made by the controller takes them: its partial keys that have
// a value, the uuid left out. None for another element.
std::optional<QVariantMap> temporaryDictionaryWithPartialXMLRepresentation(const ZRXMLElement& element);
// The library publications the element describes: the first of these that
// finds any answers: the publication of its uuid, those of its DOI, of its
// online-service identifier, of its URL; else those of its canonical title
// that pass the duplicate test against it, none for a chapter (type -1000).
QList<std::shared_ptr<ZRPublication>> publicationsMatchingPartialXMLRepresentation(const ZRXMLElement& element,
                                                          ZRPublicationsController& publications);
// A saved copy, under a new uuid in the controller's store, of a temporary
// publication made from the element: its values (not its uuid), its container
// (the last "bundle" child's last child when that is a "publication") and its
// people, marked newly added. None for an element that is no "publication".
std::shared_ptr<ZRPublication> searchresultPublicationWithPartialXMLRepresentation(const ZRXMLElement& element,
                                                       ZRPublicationsController& publications);
// The citation record of the element's last "uuid" child; none when it has
// none or no such record exists (the shared citations controller's unless
// given).
std::shared_ptr<ZRCitation> existingCitationWithPartialXMLRepresentation(const ZRXMLElement& element, ZRCitationsController* citations = nullptr);

// The manuscript record's cite keys resolved by hand (cite key to the uuid of
// the publication) and ignored; empty (nothing stored) when absent. The
// setters store the value (an empty one removes it) and save a stored record.
QVariantMap manuscriptCitekeys(const ZRPublication& manuscript);
void setManuscriptCitekeys(const std::shared_ptr<ZRPublication>& manuscript, const QVariantMap& citekeys);
QStringList manuscriptIgnoredCitekeys(const ZRPublication& manuscript);
void setManuscriptIgnoredCitekeys(const std::shared_ptr<ZRPublication>& manuscript, const QStringList& citekeys);

} // namespace zr::citationxml
