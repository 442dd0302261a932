/*
 * Turns author, publication and citation records into nested XML and reads such XML back as
 * dictionaries, temporary publications or library records. Writing goes top down through one text
 * writer: a citation opens its element, its publications write themselves inside it, and they in
 * turn write their container and people. Text from a manuscript enters through parseElement, and
 * the element it returns is what the reading functions work on. Both directions share the key
 * lists and the role table, so a change there alters what is written and what is understood. The
 * functions at the end are separate and keep two properties on the manuscript record.
 */
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"

#include "ZRFoundation/citations/citekeys/ZRCite.h"
#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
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
#include "platform/xml/ZRXMLTextWriter.h"

#include <algorithm>

namespace zr::citationxml {

namespace {

const QString uuidKey = QStringLiteral("uuid");

// A value worth writing: not null, and not an empty text, list or dictionary.
bool hasContent(const QVariant& value)
{
    // In Qt 6 a variant holding an empty or null QString does not count as null, so this test
    // alone would let it through; the switch below catches it.
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
    // toList() converts a string list too, so both list types share one test.
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    default:
        // Numbers and booleans count as content whatever their value: 0 and false are written,
        // while "" is not.
        return true;
    }
}

void addEntries(ZRXMLTextWriter& writer, const QVariantMap& dictionary)
{
    // A QVariantMap is walked in ascending key order, so the elements come out sorted, however the
    // dictionary was filled.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (hasContent(it.value()))
            writer.addObjectElement(it.value(), it.key());
    }
}

bool isContainer(const ZRPublication& publication)
{
    // Both ends belong to the range: -999 and -1 are containers, while -1000 (a chapter) and 400
    // (the starting type of a temporary publication) are not.
    return publication.type() >= -999 && publication.type() <= -1;
}

// Opens the object's element and writes the keys' values into it, as
// ZRManagedObjectXML::xmlRepresentationForKeys makes it.
void startWithKeys(ZRXMLTextWriter& writer, const ZRManagedObject& object, const QStringList& keys)
{
    // The element is left open so that the caller can add children; each call therefore needs its
    // own endElement() later.
    writer.startElement(ZRManagedObjectXML::xmlName(object.objectClass()));
    const QVariantMap representation = object.dictionaryRepresentationForKeys(keys);
    // The representation is a map, so the elements follow the alphabet and not the order of
    // `keys`, which decides only what is included.
    for (auto it = representation.constBegin(); it != representation.constEnd(); ++it)
        writer.addObjectElement(it.value(), it.key());
}

void writeAuthor(ZRXMLTextWriter& writer, const ZRAuthor& author)
{
    // The element's name comes from the record's class here, but is the literal "author" for
    // temporary people and in the reader. The two must agree, or stored authors would not be read
    // back.
    startWithKeys(writer, author, authorKeys());
    writer.endElement();
}

// For each role the stored people come first, and the temporary list is read only when the stored
// list is empty. The two sources are never mixed within a role.
void writePeople(ZRXMLTextWriter& writer, ZRPublication& publication)
{
    for (const Role& role : roles()) {
        const auto stored = publication.peopleForType(role.type);
        if (!stored.isEmpty()) {
            // Checked before the element is opened, because a role without people gets no element.
            // A stored list of nothing but null pointers ends the role here, without a look at the
            // temporary list.
            const bool anyone = std::any_of(stored.cbegin(), stored.cend(), [](const auto& person) { return person != nullptr; });
            if (!anyone)
                continue;
            writer.startElement(role.elementName);
            for (const auto& person : stored) {
                if (person)
                    writeAuthor(writer, *person);
            }
            writer.endElement();
            continue;
        }
        const QVariantList temporary = publication.extensiblePropertyForKey(role.temporaryKey).toList();
        if (temporary.isEmpty())
            continue;
        writer.startElement(role.elementName);
        for (const QVariant& entry : temporary) {
            writer.startElement(QStringLiteral("author"));
            // All entries with content are written, not just those in authorKeys(); the reader
            // picks out the keys it knows. An entry that is no dictionary converts to an empty map
            // and leaves an empty "author".
            addEntries(writer, entry.toMap());
            writer.endElement();
        }
        writer.endElement();
    }
}

void writePublication(ZRXMLTextWriter& writer, ZRPublication& publication, ZRPublicationsController* publications)
{
    startWithKeys(writer, publication, isContainer(publication) ? containerKeys() : publicationKeys());
    std::shared_ptr<ZRPublication> container;
    // Temporary publications are not looked up. For the others shared_from_this() requires that a
    // shared pointer already owns the publication; one built on the stack would make it throw.
    if (publications && !publication.temporary())
        container = publications->bundleForPublication(
            std::static_pointer_cast<ZRPublication>(publication.shared_from_this()));
    if (container) {
        writer.startElement(QStringLiteral("bundle"));
        // The container is written with startWithKeys and not with writePublication, so the
        // nesting stops at one level: a container's own container is not followed.
        startWithKeys(writer, *container, containerKeys());
        writePeople(writer, *container);
        writer.endElement();
        // Two elements are open at this point: the first end closes the container's own element,
        // the second closes "bundle".
        writer.endElement();
    } else {
        const QVariantMap temporary = publication.tempBundleDict();
        if (!temporary.isEmpty()) {
            writer.startElement(QStringLiteral("bundle"));
            // These entries stand directly inside "bundle", with no publication element around
            // them as in the branch above.
            addEntries(writer, temporary);
            writer.endElement();
        }
    }
    writePeople(writer, publication);
    writer.endElement();
}

// The publications the items name, in the items' order, those the library
// no longer holds left out: what publicationsForCitation answers, found
// through the controller's live objects before its rows are read.
ZRPublicationsController::PublicationList citedPublications(ZRCitation& citation,
    const QList<std::shared_ptr<ZRCitationItem>>& items, ZRPublicationsController* publications)
{
    ZRPublicationsController::PublicationList cited;
    // A citation without a row id or a uuid cites nothing here; its "publications" element is then
    // written empty.
    if (!publications || !citation.rowUID() || citation.uuid().isEmpty())
        return cited;
    for (const auto& item : items) {
        // A null item, an unknown uuid and an object of another kind are all skipped, so the
        // result can be shorter than `items`. writeCitation compares the sizes to notice this.
        if (auto found = item ? std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(item->object_id()))
                              : nullptr)
            cited.append(std::move(found));
    }
    return cited;
}

void writeCitation(ZRXMLTextWriter& writer, ZRCitation& citation, ZRPublicationsController* publications)
{
    startWithKeys(writer, citation, {uuidKey, QStringLiteral("priority")});
    const auto items = citation.citationItems();
    const auto cited = citedPublications(citation, items, publications);
    writer.startElement(QStringLiteral("publications"));
    for (const auto& publication : cited) {
        if (publication)
            writePublication(writer, *publication, publications);
    }
    writer.endElement();
    // Cites and publications belong together by position alone. With three items of which two were
    // found, nobody could tell which cite goes with which publication, so no cites are written at
    // all.
    if (!items.isEmpty() && items.size() == cited.size()) {
        QList<ZRCite> cites;
        for (const auto& item : items) {
            // Only a page locator is carried; other kinds are left out.
            const QString page = item->locator_type() == ZRCite::PageLocatorType ? item->locator() : QString();
            cites.append(ZRCite::citeWithPrefix(item->prefix(), item->suffix(), page, item->suppressAuthor(),
                                                item->suppressYear()));
        }
        ZRCiteGroup::citeGroupWithCites(cites, ZRCiteRange(), 0).writePartialXML(writer);
    }
    writer.endElement();
}

// The element the writer wrote, as a tree.
ZRXMLElement elementOf(const ZRXMLTextWriter& writer)
{
    // The tree is made by parsing the written text, which leaves a single writing path: the
    // element and compactCitationText both come from writeCitation.
    return ZRXMLDocument::fromString(writer.text()).rootElement();
}

// The element itself counts as 1, so a root with a child and a grandchild gives 3. The result is
// exact up to `limit`; beyond it, it says only that the limit is passed.
int depthOf(const ZRXMLElement& element, int limit)
{
    int deepest = 1;
    for (const ZRXMLElement& child : element.childElements()) {
        deepest = std::max(deepest, 1 + depthOf(child, limit - 1));
        // One branch that is too deep settles the answer, so the remaining siblings are not
        // measured.
        if (deepest > limit)
            break;
    }
    return deepest;
}

} // namespace

const QStringList& authorKeys()
{
    // These names serve twice: as record keys when an author is written and as element names when
    // one is read.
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
    // Built on containerKeys(), so a key added there is carried by all publications, containers or
    // not.
    static const QStringList keys = containerKeys()
        + QStringList{QStringLiteral("volume"),          QStringLiteral("startpage"),       QStringLiteral("endpage"),
                      QStringLiteral("number"),          QStringLiteral("publication_date"), QStringLiteral("submission_date"),
                      QStringLiteral("revision_date"),   QStringLiteral("accepted_date"),   QStringLiteral("place"),
                      QStringLiteral("location"),        QStringLiteral("version"),         QStringLiteral("institution")};
    return keys;
}

const QList<Role>& roles()
{
    // The list order is the order of the elements, and the type numbers do not follow it:
    // translators (3) stand before photographers (2). A role added here also needs a case in
    // setTemporaryPeople, or its people are dropped on reading.
    static const QList<Role> list{{QStringLiteral("authors"), 0, ZRTempAuthorArrayKey},
                                  {QStringLiteral("editors"), 1, ZRTempEditorArrayKey},
                                  {QStringLiteral("translators"), 3, ZRTempTranslatorArrayKey},
                                  {QStringLiteral("photographers"), 2, ZRTempPhotographerArrayKey}};
    return list;
}

ZRXMLElement partialXMLRepresentation(const ZRAuthor& author)
{
    ZRXMLTextWriter writer;
    writeAuthor(writer, author);
    return elementOf(writer);
}

ZRXMLElement partialXMLRepresentation(ZRPublication& publication, ZRPublicationsController* publications)
{
    ZRXMLTextWriter writer;
    writePublication(writer, publication, publications);
    return elementOf(writer);
}

ZRXMLElement partialXMLRepresentation(ZRCitation& citation, ZRPublicationsController* publications)
{
    ZRXMLTextWriter writer;
    writeCitation(writer, citation, publications);
    return elementOf(writer);
}

QString compactCitationText(ZRCitation& citation, ZRPublicationsController* publications)
{
    ZRXMLTextWriter writer;
    writeCitation(writer, citation, publications);
    return writer.text();
}

QString compactText(const ZRXMLElement& element)
{
    return element.xmlString();
}

std::optional<ZRXMLElement> parseElement(const QString& text)
{
    // Measured before any parsing, in UTF-16 units: a text of exactly 1048576 still passes, one
    // more is refused.
    if (text.size() > maximumTextSize) {
        ZRLogWarning(QStringLiteral("A citation's metadata of %1 characters is larger than %2 and is ignored")
                         .arg(text.size())
                         .arg(maximumTextSize));
        return std::nullopt;
    }
    // One plain element: a document type (and with it any entity) has no
    // place in it. Both begin "<!", which most metadata lacks: one quick
    // search spares the two slower ones that ignore case.
    if (text.contains(u"<!")
        && (text.contains(QStringLiteral("<!DOCTYPE"), Qt::CaseInsensitive)
            || text.contains(QStringLiteral("<!ENTITY"), Qt::CaseInsensitive))) {
        // The search looks at the raw text, so these words refuse it even inside a comment or a
        // CDATA section. Ordinary content is not affected, since a "<" there is written as an
        // entity.
        ZRLogWarning(QStringLiteral("A citation's metadata declares a document type and is ignored"));
        return std::nullopt;
    }
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromString(text, ZRXMLDocument::NoParseOptions, &error);
    // A failed parse and a document without a root both end as a null element, so one test below
    // covers them.
    const ZRXMLElement root = document ? document.rootElement() : ZRXMLElement();
    if (!root) {
        ZRLogWarning(QStringLiteral("A citation's metadata does not parse: %1").arg(error.localizedDescription()));
        return std::nullopt;
    }
    // The root counts as the first level: 32 nested elements pass, 33 do not.
    if (depthOf(root, maximumDepth) > maximumDepth) {
        ZRLogWarning(QStringLiteral("A citation's metadata nests deeper than %1 elements and is ignored").arg(maximumDepth));
        return std::nullopt;
    }
    return root;
}

std::optional<QVariantMap> authorTemporaryDictionaryWithPartialXMLRepresentation(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("author"))
        return std::nullopt;
    QVariantMap dictionary;
    for (const QString& key : authorKeys()) {
        const QList<ZRXMLElement> found = element.elementsForName(key);
        // The text is kept as it stands, without the trimming that lastText does. A component that
        // has no element gets no entry.
        if (!found.isEmpty())
            dictionary.insert(key, found.last().stringValue());
    }
    // An "author" with no known component still gives a dictionary, an empty one, so callers count
    // it as a person.
    return dictionary;
}

bool setValuesFromPartialXMLRepresentation(ZRManagedObject& object, const ZRXMLElement& element,
                                           const QString& expectedName, const QStringList& keys)
{
    if (!element || element.name() != expectedName)
        return false;
    // A copy, because `keys` is usually one of the shared static lists, which must keep its uuid
    // for writing.
    QStringList settable = keys;
    // The record keeps its own identity whatever the text claims.
    settable.removeAll(uuidKey);
    ZRManagedObjectXML::setValuesFromXMLRepresentation(object, element, settable);
    // True says that the element had the expected name, not that any value was found in it.
    return true;
}

std::optional<QList<ZRXMLElement>> publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("citation"))
        return std::nullopt;
    const QList<ZRXMLElement> lists = element.elementsForName(QStringLiteral("publications"));
    if (lists.isEmpty())
        return QList<ZRXMLElement>{};
    // The children are handed on whatever their names; the functions here that take a
    // "publication" element refuse others themselves.
    return lists.last().childElements();
}

namespace {

QString lastText(const ZRXMLElement& element, const QString& name)
{
    // A missing element, an empty one and one of white space all come out as an empty text, so
    // callers need a single isEmpty() test before they search with it.
    const QList<ZRXMLElement> found = element.elementsForName(name);
    return found.isEmpty() ? QString() : found.last().stringValue().trimmed();
}

// A temporary publication holding the element's values.
std::shared_ptr<ZRPublication> temporaryPublicationFrom(const ZRXMLElement& element)
{
    // The type and subtype given here stay in force unless the element carries its own, so one
    // without a "type" is treated as 400.
    auto temporary = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    // The result is not looked at, so callers must have checked the element's name; with another
    // name the publication would stay without values.
    if (temporary)
        setValuesFromPartialXMLRepresentation(*temporary, element, QStringLiteral("publication"), publicationKeys());
    return temporary;
}

void setTemporaryPeople(ZRPublication& publication, qint64 type, const QVariantList& people)
{
    // The numbers are the types listed in roles(); a type without a case is ignored.
    switch (type) {
    case 0:
        publication.setTempAuthorArray(people);
        break;
    case 1:
        publication.setTempEditorArray(people);
        break;
    case 2:
        publication.setTempPhotographerArray(people);
        break;
    case 3:
        publication.setTempTranslatorArray(people);
        break;
    default:
        break;
    }
}

// Both names are the keys under which the values are stored: after a rename, the lists already
// kept on manuscripts would no longer be found.
const QString manuscriptCitekeysKey = QStringLiteral("manuscriptCitekeys");
const QString manuscriptIgnoredCitekeysKey = QStringLiteral("manuscriptIgnoredCitekeys");

void storeProperty(const std::shared_ptr<ZRPublication>& manuscript, const QVariant& value, const QString& key)
{
    if (!manuscript)
        return;
    manuscript->setExtensiblePropertyValue(value, key);
    // A temporary manuscript holds the value in memory, and no save is started for it.
    if (!manuscript->temporary())
        manuscript->save();
}

} // namespace

std::optional<QVariantMap> temporaryDictionaryWithPartialXMLRepresentation(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("publication"))
        return std::nullopt;
    // The values are read back from a publication and not copied from the element's text, so the
    // caller gets them as the record holds them.
    const auto temporary = temporaryPublicationFrom(element);
    QVariantMap dictionary;
    if (!temporary)
        return dictionary;
    for (const QString& key : publicationKeys()) {
        if (key == uuidKey)
            continue;
        const QVariant value = temporary->value(key);
        // Only missing values are dropped; an empty text stays, unlike in hasContent.
        if (value.isValid() && !value.isNull())
            dictionary.insert(key, value);
    }
    return dictionary;
}

QList<std::shared_ptr<ZRPublication>> publicationsMatchingPartialXMLRepresentation(const ZRXMLElement& element,
                                                          ZRPublicationsController& publications)
{
    using List = QList<std::shared_ptr<ZRPublication>>;
    if (!element || element.name() != QStringLiteral("publication"))
        return {};
    // The searches run from the most exact mark to the loosest, and the first that finds something
    // ends the function; results are not merged. If the uuid is unknown here but the DOI finds two
    // publications, both are returned and the URL and title are not tried.
    if (const QString uuid = lastText(element, uuidKey); !uuid.isEmpty()) {
        if (auto found = std::dynamic_pointer_cast<ZRPublication>(publications.objectWithUUID(uuid)))
            return List{found};
    }
    if (const QString doi = lastText(element, QStringLiteral("doi")); !doi.isEmpty()) {
        if (List found = publications.publicationsWithDOI(doi); !found.isEmpty())
            return found;
    }
    if (const QString identifier = lastText(element, QStringLiteral("qorvaID")); !identifier.isEmpty()) {
        List found;
        // The identifier can belong to objects of other kinds. If no publication is among them,
        // the search goes on with the URL.
        for (const auto& object : publications.objectsWithQorvaID(identifier)) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object))
                found.append(publication);
        }
        if (!found.isEmpty())
            return found;
    }
    if (const QString url = lastText(element, QStringLiteral("url")); !url.isEmpty()) {
        if (List found = publications.publicationsWithURL(url); !found.isEmpty())
            return found;
    }
    const auto temporary = temporaryPublicationFrom(element);
    // A chapter is told from its book by more than its title.
    if (!temporary || temporary->type() == -1000 || temporary->title().isEmpty())
        return {};
    // The title merely proposes candidates; matchesPublication then decides with the other values
    // of the temporary publication, so equal titles alone are not enough.
    List matching;
    for (const auto& candidate : publications.publicationsWithTitle(temporary->title())) {
        if (candidate && candidate->matchesPublication(*temporary))
            matching.append(candidate);
    }
    return matching;
}

std::shared_ptr<ZRPublication> searchresultPublicationWithPartialXMLRepresentation(const ZRXMLElement& element,
                                                       ZRPublicationsController& publications)
{
    if (!element || element.name() != QStringLiteral("publication"))
        return nullptr;
    const auto temporary = temporaryPublicationFrom(element);
    if (!temporary)
        return nullptr;
    temporary->setNewly_added(true);
    const QList<ZRXMLElement> bundles = element.elementsForName(QStringLiteral("bundle"));
    if (!bundles.isEmpty()) {
        const QList<ZRXMLElement> children = bundles.last().childElements();
        if (!children.isEmpty()) {
            // Only the container's key values come over: the dictionary has neither its uuid nor
            // its people. A last child that is no "publication" leaves the container unset.
            if (const auto container = temporaryDictionaryWithPartialXMLRepresentation(children.last()))
                temporary->setTempBundleDict(*container);
        }
    }
    for (const Role& role : roles()) {
        const QList<ZRXMLElement> lists = element.elementsForName(role.elementName);
        if (lists.isEmpty())
            continue;
        QVariantList people;
        for (const ZRXMLElement& child : lists.last().childElements()) {
            // Children with another name than "author" give none and are passed over.
            if (const auto person = authorTemporaryDictionaryWithPartialXMLRepresentation(child))
                people.append(*person);
        }
        setTemporaryPeople(*temporary, role.type, people);
    }
    // The derived texts are refreshed after the values, the container and the people are in place,
    // and before the copy is made; any earlier they would lack the container and the people.
    temporary->canonical_title();
    temporary->refreshAuthorStrings();
    temporary->refreshPublicationString();
    temporary->refreshBundleString();
    temporary->refreshKeywordString();
    // The caller gets the saved copy, not the temporary publication filled above.
    return publications.createPersistentCopy(temporary);
}

std::shared_ptr<ZRCitation> existingCitationWithPartialXMLRepresentation(const ZRXMLElement& element, ZRCitationsController* citations)
{
    // The element's name is not checked: any element with a "uuid" child can lead to a citation.
    if (!element)
        return nullptr;
    const QString uuid = lastText(element, uuidKey);
    if (uuid.isEmpty())
        return nullptr;
    // Declared outside the branch so that it keeps the shared controller alive while the raw
    // pointer is used below.
    std::shared_ptr<ZRCitationsController> shared;
    if (!citations) {
        shared = ZRCitationsController::sharedCitationsController();
        citations = shared.get();
    }
    return citations ? std::dynamic_pointer_cast<ZRCitation>(citations->objectWithUUID(uuid)) : nullptr;
}

QVariantMap manuscriptCitekeys(const ZRPublication& manuscript)
{
    return manuscript.extensiblePropertyForKey(manuscriptCitekeysKey).toMap();
}

void setManuscriptCitekeys(const std::shared_ptr<ZRPublication>& manuscript, const QVariantMap& citekeys)
{
    // The map given replaces the stored one whole. To add one cite key, read the map, insert the
    // key and store the result.
    storeProperty(manuscript, citekeys.isEmpty() ? QVariant() : QVariant(citekeys), manuscriptCitekeysKey);
}

QStringList manuscriptIgnoredCitekeys(const ZRPublication& manuscript)
{
    return manuscript.extensiblePropertyForKey(manuscriptIgnoredCitekeysKey).toStringList();
}

void setManuscriptIgnoredCitekeys(const std::shared_ptr<ZRPublication>& manuscript, const QStringList& citekeys)
{
    // As with the resolved keys, the new list takes the place of the old one and is not added to
    // it.
    storeProperty(manuscript, citekeys.isEmpty() ? QVariant() : QVariant(citekeys), manuscriptIgnoredCitekeysKey);
}

} // namespace zr::citationxml
