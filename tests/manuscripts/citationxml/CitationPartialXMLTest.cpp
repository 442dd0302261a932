/*
 * Checks the XML form of publications and citations in both directions against a real library.
 * Records are made through the library's controllers, written with partialXMLRepresentation and
 * inspected as elements, as compact text or through xmllint. In the other direction, hand-written
 * XML goes through parseElement and then to the readers, which fill dictionaries, cite groups and
 * records, or look up what the library already holds. The last tests cover the settings kept in a
 * manuscript record's extensible properties.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/foundation/ZRAttributedString.h"

#include <QFile>
#include <QProcess>

namespace zr::test::manuscripts {
namespace {

namespace cx = zr::citationxml;

// Keeps the order of the children, so a comparison with a list checks the sequence and the absence
// of further elements as well as the names.
QStringList childNames(const ZRXMLElement& element)
{
    QStringList names;
    for (const ZRXMLElement& child : element.childElements())
        names.append(child.name());
    return names;
}

// The base fixture supplies the library the tests write to, and a second one, nonResident, that
// shows which store a result ends up in.
class CitationPartialXMLTest : public ManuscriptLibrary {
protected:
    // The cast gives null for a controller of another class, and the tests dereference the result
    // directly, so the class name and the cast type must stay in step.
    std::shared_ptr<ZRPublicationsController> publications()
    {
        return std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
    }
    // Makes a record through the controller, applies the values and saves it, so later lookups can
    // find it. Note that setValue takes the value first and the key second.
    std::shared_ptr<ZRPublication> storedPublication(qint64 type, qint64 subtype, const QVariantMap& values)
    {
        auto made = publications()->newPublicationOfType(type, subtype, false);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            made->setValue(it.value(), it.key());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_TRUE(made->save());
        return made;
    }
};

TEST_F(CitationPartialXMLTest, APublicationWritesTheKeysOfItsKindAndItsContainer)
{
    // Both records get the same values, so a difference in the XML can come only from their kind.
    // The volume is left out for the journal and written for the article.
    const QVariantMap values{{"doi", "10.1/x"}, {"volume", "12"}, {"startpage", "3"}, {"publisher", "Acme"}};
    const auto journal = storedPublication(-100, -100, values);
    const auto article = storedPublication(400, 400, values);
    // The article must belong to the journal before it is written, since this link is what
    // produces its "bundle" element.
    publications()->addPublicationToBundle(article, journal);

    const ZRXMLElement alone = cx::partialXMLRepresentation(*journal, publications().get());
    EXPECT_EQ(alone.name(), "publication");
    EXPECT_TRUE(alone.elementsForName("volume").isEmpty());
    EXPECT_EQ(alone.elementForName("publisher").stringValue(), "Acme");
    EXPECT_EQ(alone.elementForName("type").stringValue(), "-100");
    EXPECT_TRUE(alone.elementsForName("bundle").isEmpty());

    const ZRXMLElement element = cx::partialXMLRepresentation(*article, publications().get());
    EXPECT_EQ(element.elementForName("volume").stringValue(), "12");
    EXPECT_EQ(element.elementForName("uuid").stringValue(), article->uuid());
    const QList<ZRXMLElement> bundles = element.elementsForName("bundle");
    ASSERT_EQ(bundles.size(), 1);
    ASSERT_EQ(childNames(bundles[0]), QStringList{"publication"});
    const ZRXMLElement container = bundles[0].elementForName("publication");
    EXPECT_EQ(container.elementForName("uuid").stringValue(), journal->uuid());
    // The container is written in a reduced form: each of its children must be one of
    // containerKeys, whatever else the journal record holds.
    for (const ZRXMLElement& key : container.childElements())
        EXPECT_TRUE(cx::containerKeys().contains(key.name())) << key.name().toStdString();
    // The keys come first, then the container.
    EXPECT_EQ(childNames(element).constLast(), "bundle");
}

TEST_F(CitationPartialXMLTest, AnUnsavedPublicationWritesItsTemporaryContainerAndPeople)
{
    auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    // Only the title has content. The empty publisher and the empty list must leave no element
    // behind, so "bundle" ends up with a single child. The same holds for the empty first name of
    // the first author below.
    draft->setTempBundleDict({{"title", "Journal of Tests"}, {"publisher", ""}, {"issn", QVariantList{}}});
    draft->setTempAuthorArray({QVariantMap{{"lastName", zr::test::u("Müller")}, {"firstName", ""}},
                               QVariantMap{{"lastName", "Ng"}, {"firstName", "Ann"}}});
    // Editors are set while other roles stay unset, so the check on the order below also shows
    // that a role without people writes no element.
    draft->setTempEditorArray({QVariantMap{{"lastName", "Ed"}}});

    const ZRXMLElement element = cx::partialXMLRepresentation(*draft, publications().get());
    EXPECT_EQ(childNames(element.elementForName("bundle")), QStringList{"title"});
    EXPECT_EQ(element.elementForName("bundle").elementForName("title").stringValue(), "Journal of Tests");
    const QList<ZRXMLElement> authors = element.elementForName("authors").childElements();
    ASSERT_EQ(authors.size(), 2);
    EXPECT_EQ(childNames(authors[0]), QStringList{"lastName"});
    EXPECT_EQ(authors[0].elementForName("lastName").stringValue(), zr::test::u("Müller"));
    EXPECT_EQ(authors[1].elementForName("firstName").stringValue(), "Ann");
    // Roles in their order after the container, those without people left out.
    const QStringList names = childNames(element);
    EXPECT_EQ(names.mid(names.indexOf("bundle")), (QStringList{"bundle", "authors", "editors"}));

    // A draft with no temporary container writes no "bundle" at all, not an empty one.
    const auto plain = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    EXPECT_TRUE(cx::partialXMLRepresentation(*plain, publications().get()).elementsForName("bundle").isEmpty());
}

// Cites are matched to publications by position, so they can be written only while there are as
// many of one as of the other. The test first writes a citation that pairs, then one without
// details, and finally breaks the pairing by deleting a publication.
TEST_F(CitationPartialXMLTest, ACitationWritesItsPublicationsAndCitesOnlyWhenTheyPair)
{
    const auto manuscriptRecord = storedPublication(400, 410, {{"manuscript", true}});
    const auto first = storedPublication(400, 400, {{"doi", "10.1/a"}});
    const auto second = storedPublication(400, 400, {{"doi", "10.1/b"}});
    const auto citations = std::dynamic_pointer_cast<ZRCitationsController>(
        library->controllerOfClass(ZRCitationsController::controllerClassName));
    ASSERT_TRUE(citations);

    const auto paired = citations->newCitationOfPublications({first, second}, manuscriptRecord, false);
    ASSERT_TRUE(paired);
    auto items = paired->citationItems();
    ASSERT_EQ(items.size(), 2);
    // The first item keeps the default locator type, so its locator is written as "page". The
    // second gets type 3, and its locator "4" must not appear as a page.
    items[0]->setPrefix("see");
    items[0]->setLocator("12");
    items[1]->setLocator("4");
    items[1]->setLocator_type(3);
    items[1]->setSuppressAuthor(true);
    items[1]->setSuppressYear(true);
    // The details are set on the item objects, and each item needs its own save.
    for (const auto& item : items)
        ASSERT_TRUE(item->save());

    const ZRXMLElement element = cx::partialXMLRepresentation(*paired, publications().get());
    EXPECT_EQ(element.name(), "citation");
    EXPECT_EQ(element.elementForName("uuid").stringValue(), paired->uuid());
    EXPECT_EQ(element.elementForName("publications").childElements().size(), 2);
    const QList<ZRXMLElement> cites = element.elementForName("cites").childElements();
    ASSERT_EQ(cites.size(), 2);
    EXPECT_EQ(cites[0].elementForName("prefix").stringValue(), "see");
    EXPECT_EQ(cites[0].elementForName("page").stringValue(), "12");
    // Another kind of locator is no page.
    EXPECT_TRUE(cites[1].elementsForName("page").isEmpty());
    // Both flags share one element, one letter each: "A" for the author, then "Y" for the year. An
    // item that suppressed only the year would read back from "Y", as a later test does.
    EXPECT_EQ(cites[1].elementForName("suppress").stringValue(), "AY");

    // Items without details: an empty "cites".
    const auto bare = citations->newCitationOfPublications({second}, manuscriptRecord, false);
    const ZRXMLElement empty = cx::partialXMLRepresentation(*bare, publications().get());
    // An empty "cites" differs from a missing one: here one item pairs with one publication but
    // has nothing to say, while the end of this test expects no "cites" element.
    ASSERT_EQ(empty.elementsForName("cites").size(), 1);
    EXPECT_TRUE(empty.elementForName("cites").childElements().isEmpty());

    // The publications in the items' order, as the library answers for the
    // citation; one the library no longer holds is left out, and its cites
    // with it, since they no longer pair.
    const auto uuidsIn = [](const ZRXMLElement& written) {
        QStringList uuids;
        for (const ZRXMLElement& publication : written.elementForName("publications").childElements())
            uuids.append(publication.elementForName("uuid").stringValue());
        return uuids;
    };
    QStringList answered;
    for (const auto& publication : publications()->publicationsForCitation(paired))
        answered.append(publication->uuid());
    EXPECT_EQ(uuidsIn(element), answered);
    // The check against the known records keeps the one before it from passing on two lists that
    // are equally wrong, such as two empty ones.
    EXPECT_EQ(answered, (QStringList{first->uuid(), second->uuid()}));
    // Two items now face a single publication. Writing the cites anyway would attach the first
    // item's "see" and page 12 to the second publication.
    ASSERT_TRUE(publications()->deletePublication(first));
    const ZRXMLElement without = cx::partialXMLRepresentation(*paired, publications().get());
    EXPECT_EQ(uuidsIn(without), QStringList{second->uuid()});
    EXPECT_TRUE(without.elementsForName("cites").isEmpty());
}

TEST_F(CitationPartialXMLTest, TheStoredTextIsCompactAndParsesBack)
{
    // The DOI holds the characters that XML reserves, so it comes back unchanged only if writing
    // escapes them and parsing undoes it.
    auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    draft->setDoi("10.1/<&>");
    draft->setTempAuthorArray({QVariantMap{{"lastName", zr::test::u("Müller")}}});
    const QString text = cx::compactText(cx::partialXMLRepresentation(*draft, publications().get()));
    EXPECT_TRUE(text.startsWith("<publication>")) << text.toStdString();
    // No line breaks and no blanks between tags: the text is one unindented run that starts
    // directly with the root element, without an XML declaration.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_FALSE(text.contains("> <"));
    const auto parsed = cx::parseElement(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->elementForName("doi").stringValue(), "10.1/<&>");
}

// Uses an outside parser as the judge, so a mistake shared by this program's writer and reader
// cannot hide. The values mix umlauts, angle brackets, ampersands and quotes. The test needs
// xmllint on the search path.
TEST_F(CitationPartialXMLTest, EveryElementWrittenParsesWithXmllint)
{
    auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    draft->setAttributedTitle(ZRAttributedString(zr::test::u("Über <Tests> & \"Quotes\"")));
    draft->setTempBundleDict({{"title", zr::test::u("Zeitschrift für Tests")}});
    draft->setTempAuthorArray({QVariantMap{{"lastName", zr::test::u("Müller")}, {"firstName", "A & B"}}});
    const auto manuscriptRecord = storedPublication(400, 410, {{"manuscript", true}});
    const auto cited = storedPublication(400, 400, {{"doi", "10.1/<x>"}});
    const auto citations = std::dynamic_pointer_cast<ZRCitationsController>(
        library->controllerOfClass(ZRCitationsController::controllerClassName));
    const auto citation = citations->newCitationOfPublications({cited}, manuscriptRecord, false);
    ASSERT_TRUE(citation);
    const QStringList texts{cx::compactText(cx::partialXMLRepresentation(*draft, publications().get())),
                            cx::compactText(cx::partialXMLRepresentation(*citation, publications().get()))};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString path = zr::test::homePath("element.xml");
        QFile file(path);
        // Both texts use the same path, so Truncate is needed to keep the end of a longer first
        // text from remaining behind a shorter second one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        // Closing flushes the buffered bytes to disk before the other process reads the file.
        file.close();
        QProcess xmllint;
        xmllint.start("xmllint", {"--noout", path});
        // This also fails when xmllint could not be started, which keeps a missing program from
        // passing as exit code 0.
        ASSERT_TRUE(xmllint.waitForFinished(30000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
}

// Covers the shapes a citation may take in its "cites": present but empty, with partial details,
// and absent.
TEST_F(CitationPartialXMLTest, HandWrittenCitationsReadBackToTheirValues)
{
    const auto empty = cx::parseElement("<citation><priority>2</priority><uuid>U-1</uuid><publications>"
                                        "<publication><doi>10.1/a</doi></publication></publications><cites/></citation>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(cx::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*empty)->size(), 1);
    // The cite keys come from the caller, not from the XML. An empty "cites" still gives one cite
    // for the one key, only without a prefix or other details.
    const ZRCiteGroup plain = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
        empty->elementForName("cites"), {"Smith2020"}, ZRCiteRange());
    ASSERT_EQ(plain.cites().size(), 1);
    EXPECT_EQ(plain.cites()[0].citekey(), "Smith2020");
    EXPECT_TRUE(plain.cites()[0].prefix().isEmpty());

    // A cite without a page: its other details only.
    const auto detailed = cx::parseElement("<citation><uuid>U-2</uuid><publications><publication/></publications>"
                                           "<cites><cite><suppress>Y</suppress><prefix>see</prefix></cite></cites></citation>");
    ASSERT_TRUE(detailed.has_value());
    // The counterpart of the "AY" written above: "Y" alone sets the year flag and leaves the
    // author flag off. With no "page" element the locator stays empty.
    const ZRCiteGroup group = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
        detailed->elementForName("cites"), {"Doe1999"}, ZRCiteRange());
    ASSERT_EQ(group.cites().size(), 1);
    EXPECT_EQ(group.cites()[0].prefix(), "see");
    EXPECT_TRUE(group.cites()[0].suppressYear());
    EXPECT_FALSE(group.cites()[0].suppressAuthor());
    EXPECT_TRUE(group.cites()[0].locator().isEmpty());

    // Two publications and no cites.
    const auto two = cx::parseElement("<citation><uuid>U-3</uuid><publications><publication><title>A</title>"
                                      "</publication><publication><title>B</title></publication></publications></citation>");
    ASSERT_TRUE(two.has_value());
    const auto elements = cx::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*two);
    ASSERT_EQ(elements->size(), 2);
    // The second element must give "B", which shows that the list follows the order of the
    // document.
    EXPECT_EQ(cx::temporaryDictionaryWithPartialXMLRepresentation((*elements)[1])->value("title"), "B");
    EXPECT_TRUE(two->elementsForName("cites").isEmpty());
}

// parseElement has a limit on depth and one on size, and refuses document types and malformed
// text. Each refusal gives an empty result and exactly one log line that names the reason.
TEST_F(CitationPartialXMLTest, HostileTextGivesNoElementAndALogLine)
{
    // One level more than the limit allows. With a limit of 3 this would be four nested elements,
    // and the text built next would be three.
    QString deep;
    for (int i = 0; i < cx::maximumDepth + 1; ++i)
        deep += "<a>";
    for (int i = 0; i < cx::maximumDepth + 1; ++i)
        deep += "</a>";
    // The deepest text that is still accepted. Together with the one above it pins the limit to
    // the exact level, so an off-by-one change in either direction fails.
    QString fits;
    for (int i = 0; i < cx::maximumDepth; ++i)
        fits += "<a>";
    for (int i = 0; i < cx::maximumDepth; ++i)
        fits += "</a>";
    // The text that is too large fills the limit with its content alone, and the two tags add 21
    // characters. Each case is malformed in its own way and expects its own message, so a refusal
    // for the wrong reason does not pass.
    const struct {
        const char* name;
        QString text;
        const char* logged;
    } cases[] = {
        {"too deep", deep, "nests deeper than"},
        {"too large", "<citation>" + QString(cx::maximumTextSize, 'x') + "</citation>", "is larger than"},
        {"an entity", "<!DOCTYPE c [<!ENTITY e \"x\">]><citation>&e;</citation>", "declares a document type"},
        {"not XML", "<citation><uuid>", "does not parse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the messages of earlier cases out of the count.
        const zr::test::LogCapture log;
        EXPECT_FALSE(cx::parseElement(c.text).has_value());
        EXPECT_EQ(log.count(QString::fromUtf8(c.logged)), 1);
    }
    EXPECT_TRUE(cx::parseElement(fits).has_value());
}

// Two rules for the readers: when an element is repeated the last one counts, and an element with
// another root name is refused as a whole instead of being read in part.
TEST_F(CitationPartialXMLTest, ReadersTakeTheLastElementAndRefuseOtherElements)
{
    const auto author = cx::parseElement("<author><lastName>Old</lastName><firstName>Ann</firstName>"
                                         "<lastName>New</lastName><other>x</other></author>");
    ASSERT_TRUE(author.has_value());
    // "New" replaces "Old", and the unknown "other" leaves no entry in the dictionary.
    EXPECT_EQ(cx::authorTemporaryDictionaryWithPartialXMLRepresentation(*author), (QVariantMap{{"lastName", "New"}, {"firstName", "Ann"}}));
    const auto publication = cx::parseElement("<publication><uuid>FORGED</uuid><doi>10.1/a</doi><doi>10.1/b</doi></publication>");
    ASSERT_TRUE(publication.has_value());
    EXPECT_FALSE(cx::authorTemporaryDictionaryWithPartialXMLRepresentation(*publication).has_value());
    EXPECT_FALSE(cx::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*publication).has_value());

    const auto record = storedPublication(400, 400, {});
    const QString uuid = record->uuid();
    // The expected root name is passed in, so an author element cannot fill a publication record
    // even though the element itself is well formed.
    EXPECT_FALSE(cx::setValuesFromPartialXMLRepresentation(*record, *author, "publication", cx::publicationKeys()));
    EXPECT_TRUE(cx::setValuesFromPartialXMLRepresentation(*record, *publication, "publication", cx::publicationKeys()));
    // The uuid in the element is not taken over. A record keeps its own identity, while the DOI is
    // set from the last of the two elements.
    EXPECT_EQ(record->uuid(), uuid);
    EXPECT_EQ(record->doi(), "10.1/b");

    // The last rule applies to whole lists too: the first "publications" is passed over and the
    // two children of the second are returned.
    const auto citation = cx::parseElement("<citation><publications><x/></publications>"
                                           "<publications><publication/><publication/></publications></citation>");
    ASSERT_TRUE(citation.has_value());
    EXPECT_EQ(cx::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*citation)->size(), 2);
}

// The keys are tried in a fixed order, and a key that finds nothing passes the search on to the
// next. Each stored record can be reached by a different key, so the record found tells which step
// matched.
TEST_F(CitationPartialXMLTest, AnElementIsMatchedByUuidThenDoiThenServiceIdThenUrlThenTitle)
{
    const auto byUuid = storedPublication(400, 400, {{"doi", "10.1/shared"}});
    const auto byDoi = storedPublication(400, 400, {{"doi", "10.1/doi"}});
    const auto byService = storedPublication(400, 400, {});
    byService->setQorvaID("Q-42");
    ASSERT_TRUE(byService->save());
    const auto byUrl = storedPublication(400, 400, {});
    byUrl->setExternalURL("https://example.org/paper", "org.example.source");
    auto byTitle = publications()->newPublicationOfType(400, 400, false);
    // Title, volume and start page are all set, because the cases below vary the volume and page,
    // or the type, and expect the title alone not to be enough.
    byTitle->setAttributedTitle(ZRAttributedString(QStringLiteral("Optics of Small Tests")));
    byTitle->setValue("7", "volume");
    byTitle->setValue("11", "startpage");
    ASSERT_TRUE(byTitle->save());

    // The first case names the uuid of one record and the DOI of another, so it passes only if the
    // uuid goes first. With the unknown uuid "NONE" the same DOI finds its record. The last case
    // has a valid uuid but the wrong root, and matches nothing.
    const struct {
        const char* name;
        const char* element;
        QList<std::shared_ptr<ZRPublication>> expected;
    } cases[] = {
        {"uuid first", "<publication><uuid>%1</uuid><doi>10.1/doi</doi></publication>", {byUuid}},
        {"an unknown uuid, then the DOI", "<publication><uuid>NONE</uuid><doi>10.1/doi</doi></publication>", {byDoi}},
        {"the service id", "<publication><doi>10.1/none</doi><qorvaID>Q-42</qorvaID></publication>", {byService}},
        {"the URL", "<publication><url>https://example.org/paper</url></publication>", {byUrl}},
        {"the title", "<publication><type>400</type><title>Optics of Small Tests</title><volume>7</volume>"
                      "<startpage>11</startpage></publication>", {byTitle}},
        {"the title of another work", "<publication><type>400</type><title>Optics of Small Tests</title>"
                                      "<volume>99</volume><startpage>500</startpage></publication>", {}},
        {"a chapter of that title", "<publication><type>-1000</type><title>Optics of Small Tests</title><volume>7</volume>"
                                    "<startpage>11</startpage></publication>", {}},
        {"nothing", "<publication><doi>10.1/none</doi><title>Unheard Of</title></publication>", {}},
        {"an author element", "<author><uuid>%1</uuid></author>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.element);
        // The uuid exists only at run time, so it is filled in here. Calling arg on a text without
        // a place marker would make Qt print a warning.
        const auto element = cx::parseElement(text.contains("%1") ? text.arg(byUuid->uuid()) : text);
        ASSERT_TRUE(element.has_value());
        QStringList found, expected;
        for (const auto& publication : cx::publicationsMatchingPartialXMLRepresentation(*element, *publications()))
            found.append(publication->uuid());
        for (const auto& publication : c.expected)
            expected.append(publication->uuid());
        // Comparing lists of uuids also catches extra matches, and a failure prints the
        // identifiers instead of pointer values.
        EXPECT_EQ(found, expected);
    }
}

// Turns a search result into a saved publication in the store of the controller that was passed
// in, here the non-resident one. The record gets a uuid of its own, and the main library must not
// come to hold it.
TEST_F(CitationPartialXMLTest, ASearchResultIsSavedInTheGivenStoreWithItsContainerAndPeople)
{
    const auto outside = std::dynamic_pointer_cast<ZRPublicationsController>(
        nonResident->controllerOfClass(ZRPublicationsController::controllerClassName));
    ASSERT_TRUE(outside);
    // The element mixes usable and misleading parts: a uuid to disregard, a bundle title beside
    // the nested publication, a repeated last name, a child of "authors" that is no author, and an
    // empty "editors".
    const auto element = cx::parseElement(
        "<publication><uuid>FORGED-UUID</uuid><type>400</type><title>Far Away</title><doi>10.9/far</doi>"
        "<bundle><title>Ignored</title><publication><type>-100</type><title>Journal of Far</title></publication></bundle>"
        "<authors><author><lastName>Old</lastName><lastName>Ng</lastName><firstName>Ann</firstName></author>"
        "<note>not a person</note></authors><editors/></publication>");
    ASSERT_TRUE(element.has_value());
    const auto result = cx::searchresultPublicationWithPartialXMLRepresentation(*element, *outside);
    ASSERT_TRUE(result);
    EXPECT_NE(result->uuid(), "FORGED-UUID");
    EXPECT_FALSE(result->temporary());
    EXPECT_EQ(result->doi(), "10.9/far");
    EXPECT_EQ(result->title(), "Far Away");
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRPublication>(outside->objectWithUUID(result->uuid())));
    EXPECT_FALSE(publications()->objectWithUUID(result->uuid()));
    // Its people and container as the element gave them; a child that is no
    // author is no person.
    QStringList people;
    for (const auto& person : result->authors())
        people.append(person->lastName() + ", " + person->firstName());
    for (const QVariant& person : result->tempAuthorArray())
        people.append(person.toMap().value("lastName").toString() + ", " + person.toMap().value("firstName").toString());
    EXPECT_EQ(people, QStringList{"Ng, Ann"});
    const QString containerTitle = result->tempBundleDict().value("title").toString();
    // The container may likewise be a temporary dictionary or already part of the bundle text. In
    // either form its title must come from the nested publication, not from the "Ignored" title
    // beside it.
    EXPECT_TRUE(containerTitle == "Journal of Far" || result->bundle_string().contains("Journal of Far"))
        << containerTitle.toStdString() << " / " << result->bundle_string().toStdString();
    EXPECT_FALSE(cx::searchresultPublicationWithPartialXMLRepresentation(*cx::parseElement("<author/>"), *outside));

    const auto container = cx::temporaryDictionaryWithPartialXMLRepresentation(element->elementForName("bundle").elementForName("publication"));
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(container->value("title"), "Journal of Far");
    EXPECT_EQ(container->value("type").toLongLong(), -100);
    EXPECT_FALSE(container->contains("uuid"));
    // The dictionary reader expects a publication as its root, so the surrounding "bundle" element
    // is refused and callers must pass the publication inside it.
    EXPECT_FALSE(cx::temporaryDictionaryWithPartialXMLRepresentation(*cx::parseElement("<bundle/>")).has_value());
}

// Writes a stored citation, parses the text and looks it up again, so the uuid must survive the
// whole round trip.
TEST_F(CitationPartialXMLTest, AnExistingCitationIsFoundByItsUuid)
{
    const auto citations = std::dynamic_pointer_cast<ZRCitationsController>(
        library->controllerOfClass(ZRCitationsController::controllerClassName));
    const auto manuscriptRecord = storedPublication(400, 410, {{"manuscript", true}});
    const auto citation = citations->newCitationOfPublications({storedPublication(400, 400, {})}, manuscriptRecord, false);
    ASSERT_TRUE(citation);
    const auto text = cx::compactText(cx::partialXMLRepresentation(*citation, publications().get()));
    const auto found = cx::existingCitationWithPartialXMLRepresentation(*cx::parseElement(text), citations.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), citation->uuid());
    // An unknown uuid, a missing uuid and an empty element each give null, so callers must check
    // the result before using it.
    EXPECT_FALSE(cx::existingCitationWithPartialXMLRepresentation(*cx::parseElement("<citation><uuid>NONE</uuid></citation>"), citations.get()));
    EXPECT_FALSE(cx::existingCitationWithPartialXMLRepresentation(*cx::parseElement("<citation/>"), citations.get()));
    EXPECT_FALSE(cx::existingCitationWithPartialXMLRepresentation(ZRXMLElement(), citations.get()));
}

// Reading the lists must not create them: on a new manuscript record both are empty, no property
// appears, and the record is not left with unsaved changes.
TEST_F(CitationPartialXMLTest, ResolvedAndIgnoredCiteKeysAreStoredOnlyWhenSet)
{
    const auto record = storedPublication(400, 410, {{"manuscript", true}});
    EXPECT_TRUE(cx::manuscriptCitekeys(*record).isEmpty());
    EXPECT_TRUE(cx::manuscriptIgnoredCitekeys(*record).isEmpty());
    EXPECT_FALSE(record->extensible_properties().contains("manuscriptCitekeys"));
    EXPECT_FALSE(record->extensible_properties().contains("manuscriptIgnoredCitekeys"));
    EXPECT_FALSE(record->dirty());

    cx::setManuscriptCitekeys(record, {{"Smith2020", "UUID-1"}});
    cx::setManuscriptIgnoredCitekeys(record, {"Doe1999", "Roe2001"});
    // The setters leave no pending change on the record either, so a caller has nothing left to
    // save after them.
    EXPECT_FALSE(record->dirty());
    EXPECT_EQ(cx::manuscriptCitekeys(*record), (QVariantMap{{"Smith2020", "UUID-1"}}));
    EXPECT_EQ(cx::manuscriptIgnoredCitekeys(*record), (QStringList{"Doe1999", "Roe2001"}));

    // Setting an empty map removes the property instead of storing an empty value, which brings
    // the record back to its state before the first set.
    cx::setManuscriptCitekeys(record, {});
    EXPECT_FALSE(record->extensible_properties().contains("manuscriptCitekeys"));
}

// The first call for a manuscript replaces the old "citationOption" with a numeric "citekeyFormat"
// and leaves the record saved. Later calls must give the same number from what is stored.
TEST_F(CitationPartialXMLTest, TheLegacyCitationOptionIsTranslatedOnceAndSaved)
{
    const struct {
        const char* option;
        quint32 format;
    } cases[] = {{"ZRTomely2TagOption", 0}, {"ZRBibtexTagOption", 200}, {"ZRTomely2FieldOption", 1}, {"Other", 9999}, {nullptr, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "none");
        const auto record = storedPublication(400, 410, {{"manuscript", true}});
        // Saved beforehand, so that a record without pending changes after the call shows that the
        // call did its own saving.
        if (c.option) {
            record->setExtensiblePropertyValue(QString::fromUtf8(c.option), "citationOption");
            ASSERT_TRUE(record->save());
        }
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), c.format);
        EXPECT_FALSE(record->dirty());
        EXPECT_FALSE(record->extensible_properties().contains("citationOption"));
        EXPECT_EQ(record->extensiblePropertyForKey("citekeyFormat").toUInt(), c.format);
        // The second call finds no "citationOption" any more. For "ZRBibtexTagOption" it must
        // still answer 200 and not fall back to the 1 of a record without an option.
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), c.format);
    }
}

} // namespace
} // namespace zr::test::manuscripts
