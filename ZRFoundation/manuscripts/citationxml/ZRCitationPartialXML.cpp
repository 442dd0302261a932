#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"

#include "ZRFoundation/citations/citekeys/ZRCite.h"
#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/model/records/ZRManagedObjectXML.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

namespace zr::citationxml {

namespace {

const QString uuidKey = QStringLiteral("uuid");

// A value worth writing: not null, and not an empty text, list or dictionary.
bool hasContent(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    default:
        return true;
    }
}

void addEntries(ZRXMLElement& element, const QVariantMap& dictionary)
{
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (hasContent(it.value()))
            element.addChild(ZRXMLElement::elementForObject(it.value(), it.key()));
    }
}

bool isContainer(const ZRPublication& publication)
{
    return publication.type() >= -999 && publication.type() <= -1;
}

// The element with the keys of the publication and its people.
ZRXMLElement keysAndPeople(ZRPublication& publication, bool container)
{
    ZRXMLElement element =
        ZRManagedObjectXML::xmlRepresentationForKeys(publication, container ? containerKeys() : publicationKeys());
    return element;
}

void addPeople(ZRXMLElement& element, ZRPublication& publication)
{
    for (const Role& role : roles()) {
        ZRXMLElement people = ZRXMLElement::elementWithName(role.elementName);
        const auto stored = publication.peopleForType(role.type);
        if (!stored.isEmpty()) {
            for (const auto& person : stored) {
                if (person)
                    people.addChild(authorElement(*person));
            }
        } else {
            for (const QVariant& entry : publication.extensiblePropertyForKey(role.temporaryKey).toList()) {
                ZRXMLElement author = ZRXMLElement::elementWithName(QStringLiteral("author"));
                addEntries(author, entry.toMap());
                people.addChild(author);
            }
        }
        if (!people.childElements().isEmpty())
            element.addChild(people);
    }
}

int depthOf(const ZRXMLElement& element, int limit)
{
    int deepest = 1;
    for (const ZRXMLElement& child : element.childElements()) {
        deepest = std::max(deepest, 1 + depthOf(child, limit - 1));
        if (deepest > limit)
            break;
    }
    return deepest;
}

} // namespace

const QStringList& authorKeys()
{
    static const QStringList keys{ZRLastNameKey, ZRNonDroppingParticleKey, ZRDroppingParticleKey,
                                  ZRFirstNameKey, ZRMiddleNamesKey, ZRSuffixKey};
    return keys;
}

const QStringList& containerKeys()
{
    static const QStringList keys{
        QStringLiteral("type"),  QStringLiteral("subtype"), uuidKey,
        QStringLiteral("doi"),   QStringLiteral("qorvaID"), QStringLiteral("citekey"),
        QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("publisher"),
        QStringLiteral("url")};
    return keys;
}

const QStringList& publicationKeys()
{
    static const QStringList keys = containerKeys()
        + QStringList{QStringLiteral("volume"),          QStringLiteral("startpage"),       QStringLiteral("endpage"),
                      QStringLiteral("number"),          QStringLiteral("publication_date"), QStringLiteral("submission_date"),
                      QStringLiteral("revision_date"),   QStringLiteral("accepted_date"),   QStringLiteral("place"),
                      QStringLiteral("location"),        QStringLiteral("version"),         QStringLiteral("institution")};
    return keys;
}

const QList<Role>& roles()
{
    static const QList<Role> list{{QStringLiteral("authors"), 0, ZRTempAuthorArrayKey},
                                  {QStringLiteral("editors"), 1, ZRTempEditorArrayKey},
                                  {QStringLiteral("translators"), 3, ZRTempTranslatorArrayKey},
                                  {QStringLiteral("photographers"), 2, ZRTempPhotographerArrayKey}};
    return list;
}

ZRXMLElement authorElement(const ZRAuthor& author)
{
    return ZRManagedObjectXML::xmlRepresentationForKeys(author, authorKeys());
}

ZRXMLElement publicationElement(ZRPublication& publication, ZRPublicationsController* publications)
{
    ZRXMLElement element = keysAndPeople(publication, isContainer(publication));
    std::shared_ptr<ZRPublication> container;
    if (publications && !publication.temporary())
        container = publications->bundleForPublication(
            std::static_pointer_cast<ZRPublication>(publication.shared_from_this()));
    if (container) {
        ZRXMLElement bundle = ZRXMLElement::elementWithName(QStringLiteral("bundle"));
        ZRXMLElement own = keysAndPeople(*container, true);
        addPeople(own, *container);
        bundle.addChild(own);
        element.addChild(bundle);
    } else {
        const QVariantMap temporary = publication.tempBundleDict();
        if (!temporary.isEmpty()) {
            ZRXMLElement bundle = ZRXMLElement::elementWithName(QStringLiteral("bundle"));
            addEntries(bundle, temporary);
            element.addChild(bundle);
        }
    }
    addPeople(element, publication);
    return element;
}

ZRXMLElement citationElement(ZRCitation& citation, ZRPublicationsController* publications)
{
    ZRXMLElement element =
        ZRManagedObjectXML::xmlRepresentationForKeys(citation, {uuidKey, QStringLiteral("priority")});
    const auto items = citation.citationItems();
    const auto shared = std::static_pointer_cast<ZRCitation>(citation.shared_from_this());
    const auto cited = publications ? publications->publicationsForCitation(shared)
                                    : ZRPublicationsController::PublicationList();
    ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("publications"));
    for (const auto& publication : cited) {
        if (publication)
            list.addChild(publicationElement(*publication, publications));
    }
    element.addChild(list);
    if (!items.isEmpty() && items.size() == cited.size()) {
        QList<ZRCite> cites;
        for (const auto& item : items) {
            // Only a page locator is carried; other kinds are left out.
            const QString page = item->locator_type() == ZRCite::PageLocatorType ? item->locator() : QString();
            cites.append(ZRCite::citeWithPrefix(item->prefix(), item->suffix(), page, item->suppressAuthor(),
                                                item->suppressYear()));
        }
        element.addChild(ZRCiteGroup::citeGroupWithCites(cites, ZRCiteRange(), 0).partialXMLRepresentation());
    }
    return element;
}

QString compactText(const ZRXMLElement& element)
{
    return element.xmlString();
}

std::optional<ZRXMLElement> parseElement(const QString& text)
{
    if (text.size() > maximumTextSize) {
        ZRLogWarning(QStringLiteral("A citation's metadata of %1 characters is larger than %2 and is ignored")
                         .arg(text.size())
                         .arg(maximumTextSize));
        return std::nullopt;
    }
    // One plain element: a document type (and with it any entity) has no
    // place in it.
    if (text.contains(QStringLiteral("<!DOCTYPE"), Qt::CaseInsensitive)
        || text.contains(QStringLiteral("<!ENTITY"), Qt::CaseInsensitive)) {
        ZRLogWarning(QStringLiteral("A citation's metadata declares a document type and is ignored"));
        return std::nullopt;
    }
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromString(text, ZRXMLDocument::NoParseOptions, &error);
    const ZRXMLElement root = document ? document.rootElement() : ZRXMLElement();
    if (!root) {
        ZRLogWarning(QStringLiteral("A citation's metadata does not parse: %1").arg(error.localizedDescription()));
        return std::nullopt;
    }
    if (depthOf(root, maximumDepth) > maximumDepth) {
        ZRLogWarning(QStringLiteral("A citation's metadata nests deeper than %1 elements and is ignored").arg(maximumDepth));
        return std::nullopt;
    }
    return root;
}

std::optional<QVariantMap> authorTemporaryDictionary(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("author"))
        return std::nullopt;
    QVariantMap dictionary;
    for (const QString& key : authorKeys()) {
        const QList<ZRXMLElement> found = element.elementsForName(key);
        if (!found.isEmpty())
            dictionary.insert(key, found.last().stringValue());
    }
    return dictionary;
}

bool setValuesFromPartialXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element,
                                           const QString& expectedName, const QStringList& keys)
{
    if (!element || element.name() != expectedName)
        return false;
    QStringList settable = keys;
    // The record keeps its own identity whatever the text claims.
    settable.removeAll(uuidKey);
    ZRManagedObjectXML::setValuesFromXMLRepresentation(object, element, settable);
    return true;
}

std::optional<QList<ZRXMLElement>> publicationElementsOfCitation(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("citation"))
        return std::nullopt;
    const QList<ZRXMLElement> lists = element.elementsForName(QStringLiteral("publications"));
    if (lists.isEmpty())
        return QList<ZRXMLElement>{};
    return lists.last().childElements();
}

} // namespace zr::citationxml
