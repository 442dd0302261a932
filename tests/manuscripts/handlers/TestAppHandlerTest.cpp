/*
 * Checks ZRTestAppHandler, whose manuscript is a publication record in the library and not a
 * document in some application. Its citations are pairs of a visible string and a metadata string,
 * kept as a property list in one extensible property of that record. The fixture gives each
 * handler the same library, notification centre and manual clock, so a second handler can show
 * what was really stored. Tests change the items through the handler and read them back through
 * its accessors, the raw property or outside programs. Citing and formatting finish later on the
 * main loop, so those tests run the loop until the handler is idle before they look at results.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/manuscripts/handlers/ZRTestAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/plist/ZRPropertyList.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QJsonObject>
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace zr::test::manuscripts {
namespace {

using namespace std::chrono_literals;

// Plain text without styles, which is enough here because the tests compare only the visible
// string.
ZRMutableStyledString fakeStyled(const QString& text)
{
    ZRMutableStyledString styled;
    styled.appendString(text);
    return styled;
}

// What an outside program prints for the input; none when it fails.
std::optional<QString> outsideProgramOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(20000))
        return std::nullopt;
    process.write(input);
    // Closing the channel tells the program that its input has ended. One that reads standard
    // input to the end, as jq does, would otherwise run into the timeout.
    process.closeWriteChannel();
    // A program that succeeds but prints nothing still gives a value, an empty string. The
    // plistutil call below counts on that, as its result goes to a file.
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

class TestAppHandlerTest : public ManuscriptLibrary {
protected:
    // The base class comes first and the clock before the handler, because makeFakeHandler passes
    // on the library, the centre and the clock as they are at that moment.
    void SetUp() override
    {
        ManuscriptLibrary::SetUp();
        fakeClock = std::make_shared<ZRManualClock>();
        fake = makeFakeHandler();
    }
    // Each call makes a separate handler on the same library and clock. Whatever a second handler
    // finds must therefore have come through the library, not from the memory of the first.
    std::shared_ptr<ZRTestAppHandler> makeFakeHandler()
    {
        auto made = std::make_shared<ZRTestAppHandler>();
        made->setPsc(library);
        made->setNotificationCenter(center.get());
        made->setClock(fakeClock);
        return made;
    }
    std::shared_ptr<ZRPublicationsController> publications()
    {
        return std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
    }
    // Joins both strings of an item with a bar, so that one comparison covers the texts, their
    // metadata and the order of the items.
    QStringList visibleTexts(ZRTestAppHandler& handler)
    {
        QStringList texts;
        for (const auto& item : handler.metadataItems())
            texts.append(handler.visibleStringForItem(item) + "|" + handler.metadataStringForItem(item));
        return texts;
    }

    std::shared_ptr<ZRManualClock> fakeClock;
    std::shared_ptr<ZRTestAppHandler> fake;
};

TEST_F(TestAppHandlerTest, TheFakeManuscriptIsMadeOnceAndFoundByItsCiteKey)
{
    const auto record = fake->manuscript();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->temporary());
    EXPECT_EQ(record->citekey(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(record->title(), "Fake Xcode Manuscript");
    EXPECT_EQ(record->type(), 400);
    EXPECT_EQ(record->subtype(), 410);
    EXPECT_TRUE(record->manuscript());
    EXPECT_EQ(record->privacy_level(), 99);
    EXPECT_EQ(fake->testManuscript(), record);
    // Waits for the announcement before reading the lines, so one that arrives late is not
    // overlooked. The count at the end of the test shows that later look-ups, even by another
    // handler, announce nothing more.
    ASSERT_TRUE(announcements->waitFor(1));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidAddPublication %1").arg(record->uuid())});

    // Another handler, or the next look-up, finds the same record.
    EXPECT_EQ(makeFakeHandler()->manuscript()->uuid(), record->uuid());
    EXPECT_EQ(fake->manuscript()->uuid(), record->uuid());
    EXPECT_EQ(publications()->publicationsWithCitekey("ABCDEFGHIJKLMNOP").size(), 1);
    EXPECT_EQ(announcements->lines().size(), 1);
}

TEST_F(TestAppHandlerTest, CitationsAreKeptInTheRecordAsAPropertyList)
{
    ASSERT_TRUE(fake->manuscript());
    // An empty visible text is refused even though metadata is given. The size of 2 checked below
    // shows that the refused call left no item behind.
    EXPECT_FALSE(fake->insertText(ZRMutableStyledString(), "<citation/>"));
    EXPECT_TRUE(fake->insertText(fakeStyled(zr::test::u("(Müller 2020)")), "<citation><uuid>1</uuid></citation>"));
    EXPECT_TRUE(fake->appendText(fakeStyled("(Ng 2021)"), "<citation><uuid>2</uuid></citation>"));

    // Reads the raw property under its literal key and parses it here, so the stored form is
    // checked without relying on the handler's own reading.
    const QString stored = fake->manuscript()->extensiblePropertyForKey("FakeManuscriptMetadataItems").toString();
    EXPECT_TRUE(stored.startsWith("<?xml")) << stored.toStdString();
    const QVariantList parsed = ZRPropertyList::read(stored.toUtf8()).toList();
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[1].toMap().value("VisibleString"), "(Ng 2021)");

    const auto other = makeFakeHandler();
    ASSERT_TRUE(other->manuscript());
    EXPECT_EQ(visibleTexts(*other), (QStringList{zr::test::u("(Müller 2020)|<citation><uuid>1</uuid></citation>"),
                                                 "(Ng 2021)|<citation><uuid>2</uuid></citation>"}));
}

TEST_F(TestAppHandlerTest, DeletingRemovesEveryEqualCopy)
{
    ASSERT_TRUE(fake->manuscript());
    const QVariantMap twice{{"VisibleString", "(A)"}, {"MetadataString", "<a/>"}};
    const QVariantMap once{{"VisibleString", "(B)"}, {"MetadataString", "<b/>"}};
    ASSERT_TRUE(fake->setMetadataItemsInDatabase({twice, once, twice}));
    // The item is built anew from an equal map, so matching goes by content and not by object
    // identity. Both copies go, at positions 0 and 2, and the different one between them stays.
    EXPECT_TRUE(fake->deleteMetadataItem(std::make_shared<ZRTestAppHandlerItem>(twice)));
    EXPECT_EQ(fake->metadataItemsFromDatabase(), QVariantList{once});
    // With nothing left to match, the answer is false and the list is unchanged.
    EXPECT_FALSE(fake->deleteMetadataItem(std::make_shared<ZRTestAppHandlerItem>(twice)));
    EXPECT_EQ(fake->metadataItemsFromDatabase(), QVariantList{once});
}

TEST_F(TestAppHandlerTest, AListGrownBeyondTenItemsIsEmptiedAtTheNextLookUp)
{
    const struct {
        // Ten is the last size that is kept. One more item empties the list completely; it is not
        // cut back to ten.
        int stored;
        qsizetype kept;
    } cases[] = {{10, 10}, {11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(fake->manuscript());
        QVariantList items;
        for (int i = 0; i < c.stored; ++i)
            items.append(QVariantMap{{"VisibleString", QString::number(i)}, {"MetadataString", "<m/>"}});
        // Storing eleven items succeeds, since the limit is not applied here. The look-up on the
        // next line is what empties the list.
        ASSERT_TRUE(fake->setMetadataItemsInDatabase(items));
        ASSERT_TRUE(fake->manuscript());
        EXPECT_EQ(fake->metadataItemsFromDatabase().size(), c.kept);
    }
}

TEST_F(TestAppHandlerTest, PausesMoveAManualClockOnWithinTheirBounds)
{
    ASSERT_TRUE(fake->manuscript());
    // The rows run in this order for a reason: the first one stores the single item whose pause
    // the last one measures. The bounds are ranges, so no exact length is expected within them.
    const struct {
        const char* name;
        std::function<void()> run;
        std::chrono::milliseconds low, high;
    } cases[] = {
        {"insert", [&] { fake->insertText(fakeStyled("(A)"), "<a/>"); }, 500ms, 1000ms},
        {"set text", [&] { fake->setTextForItem(fakeStyled("(B)"), nullptr); }, 300ms, 400ms},
        {"set metadata", [&] { fake->setMetadataStringForItem("<b/>", nullptr); }, 100ms, 150ms},
        // One item stored: its pause when listed.
        {"list", [&] { fake->metadataItems(); }, 10ms, 30ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing in this test advances the clock, so the difference in elapsed time is the pause
        // that the handler itself added. The test does not have to wait that long in real time.
        const auto before = fakeClock->elapsed();
        c.run();
        const auto paused = fakeClock->elapsed() - before;
        EXPECT_GE(paused, c.low);
        EXPECT_LE(paused, c.high);
    }
}

TEST_F(TestAppHandlerTest, WithoutALibraryThereIsNoManuscript)
{
    const zr::test::LogCapture log;
    auto lonely = std::make_shared<ZRTestAppHandler>();
    lonely->setPersistentLibraryStoreCoordinator(nullptr);
    EXPECT_FALSE(lonely->manuscript());
    EXPECT_TRUE(lonely->metadataItems().isEmpty());
    // The two calls above together leave a single line in the log.
    EXPECT_EQ(log.count("The test handler has no library to keep its manuscript in"), 1);
}

TEST_F(TestAppHandlerTest, AListThatIsNoPropertyListIsNotStored)
{
    const zr::test::LogCapture log;
    ASSERT_TRUE(fake->manuscript());
    ASSERT_TRUE(fake->setMetadataItemsInDatabase({QVariantMap{{"VisibleString", "(A)"}}}));
    // A QPointF has no property list form, so the whole write is refused. The list stored just
    // before must survive it, which the size of 1 confirms.
    EXPECT_FALSE(fake->setMetadataItemsInDatabase({QVariant::fromValue(QPointF(1, 2))}));
    EXPECT_EQ(log.count("error creating plist: "), 1);
    EXPECT_EQ(fake->metadataItemsFromDatabase().size(), 1);
}


TEST_F(TestAppHandlerTest, InsertingDescribesTheCitedPublicationsOnThePasteboard)
{
    // The ampersand and the angle brackets are there to show that titles are escaped in the
    // description.
    auto full = article(QStringLiteral("Rivers & <Deltas>"), QStringLiteral("10.1000/rivers"));
    full->setVolume(QStringLiteral("12"));
    // Month and day are given with one digit and are expected back padded, as "03" and "07".
    full->setComposedPublicationDate(ZRComposedDate::composedDateWithYear(
        QStringLiteral("2019"), QStringLiteral("3"), QStringLiteral("7")));
    publications()->setAuthorsFromNames(QStringLiteral("Smith, John and van Berg, Anna"), 0, full);
    ASSERT_TRUE(full->save());
    auto yearOnly = article(QStringLiteral("Lakes"));
    // The month is left out but a day is given. Date parts stop at the first gap, so just the year
    // 2001 may appear and the day must not move into the month's place.
    yearOnly->setComposedPublicationDate(ZRComposedDate::composedDateWithYear(
        QStringLiteral("2001"), QString(), QStringLiteral("5")));
    ASSERT_TRUE(yearOnly->save());
    auto undated = article(QStringLiteral("Seas"));
    // The date is cleared explicitly because article() gives its records one: the last test reads
    // the year 2010 from a record whose date it never sets.
    undated->setComposedPublicationDate(std::nullopt);
    ASSERT_TRUE(undated->save());

    auto general = std::make_shared<ZRMemoryPasteboard>();
    ZRAppHandlerDesktop tools;
    tools.generalPasteboard = general;
    fake->setDesktop(tools);
    fake->setPersistentLibraryStoreCoordinator(library);
    fake->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    fake->setStyleSource(styles);
    fake->insertCitationForPublications({full, yearOnly, undated});
    // The insertion goes on after the call returns, so the pasteboard may be read only once the
    // handler has stopped modifying the manuscript.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !fake->isModifyingManuscript(); }));

    const QStringList types = general->types();
    // The same bytes are offered under both types, and the order of the types is part of what is
    // checked.
    EXPECT_EQ(types, (QStringList{ZRTestAppHandler::plainStringType, ZRPasteboard::plainTextType}));
    const QByteArray json = general->dataForType(ZRPasteboard::plainTextType).value_or(QByteArray());
    EXPECT_EQ(general->dataForType(ZRTestAppHandler::plainStringType), json);
    QJsonParseError error;
    const QJsonArray items = QJsonDocument::fromJson(json, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    ASSERT_EQ(items.size(), 3) << json.toStdString();

    const QJsonObject first = items.at(0).toObject();
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Rivers &amp; &lt;Deltas&gt;"));
    EXPECT_EQ(first.value("DOI").toString(), QStringLiteral("10.1000/rivers"));
    EXPECT_EQ(first.value("volume").toString(), QStringLiteral("12"));
    // Fields without a value are left out altogether; they do not appear as empty strings.
    EXPECT_FALSE(first.contains("issue"));
    EXPECT_FALSE(first.contains("abstract"));
    EXPECT_EQ(first.value("issued").toObject().value("date-parts").toArray(),
              (QJsonArray{QJsonArray{"2019", "03", "07"}}));
    const QJsonArray authors = first.value("author").toArray();
    ASSERT_EQ(authors.size(), 2) << json.toStdString();
    EXPECT_EQ(authors.at(0).toObject(), (QJsonObject{{"family", "Smith"}, {"given", "John"}}));
    // The lower-case "van" is split off as a particle, so the family name is just "Berg". "Smith,
    // John" has none, and its object lacks that key.
    EXPECT_EQ(authors.at(1).toObject(),
              (QJsonObject{{"family", "Berg"}, {"given", "Anna"}, {"non-dropping-particle", "van"}}));
    // A DOI gives the URL variable too.
    EXPECT_EQ(first.value("URL").toString(), QStringLiteral("https://doi.org/10.1000/rivers"));

    // The date parts end at the first missing one.
    EXPECT_EQ(items.at(1).toObject().value("issued").toObject().value("date-parts").toArray(),
              (QJsonArray{QJsonArray{"2001"}}));
    EXPECT_FALSE(items.at(1).toObject().contains("author"));
    EXPECT_FALSE(items.at(2).toObject().contains("issued"));
    EXPECT_EQ(items.at(2).toObject().value("title").toString(), QStringLiteral("Seas"));

    // The engine's insertion ran first: the citation is in the fake manuscript.
    EXPECT_EQ(fake->metadataItemsFromDatabase().size(), 1);
}

// The fake's field writes only pause and answer YES, so what formatting shows
// of it is the bibliography it appends, the marks on the record and the note
// switch's format.
TEST_F(TestAppHandlerTest, FormattingAppendsTheBibliographyOnceAndTheSwitchChangesTheFormat)
{
    // Citations show titles in brackets and each bibliography entry is "- " followed by the title,
    // so the expected bibliography below can be read straight from this style.
    useStyle(QStringLiteral("titles"), 0,
        "<citation><layout prefix=\"[\" suffix=\"]\" delimiter=\"; \"><text variable=\"title\"/></layout></citation>"
        "<bibliography><layout prefix=\"- \"><text variable=\"title\"/></layout></bibliography>");
    ZRAppHandlerDesktop tools;
    tools.generalPasteboard = std::make_shared<ZRMemoryPasteboard>();
    fake->setDesktop(tools);
    fake->setPersistentLibraryStoreCoordinator(library);
    fake->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    fake->setStyleSource(styles);
    fake->setManuscriptStyle(styles->all.last());
    const auto record = fake->manuscript();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    // Both flags must be down, because an operation may still be querying the manuscript when it
    // is not modifying it. Each step is waited for before the next one starts.
    const auto wait = [&] {
        return zr::test::runMainLoopUntil([&] { return !fake->isModifyingManuscript() && !fake->isQueryingManuscript(); });
    };
    ASSERT_TRUE(fake->insertCitationForPublications({article(QStringLiteral("Alpha"))}));
    ASSERT_TRUE(wait());
    ASSERT_TRUE(fake->insertCitationForPublications({article(QStringLiteral("Beta"))}));
    ASSERT_TRUE(wait());
    // Tells the bibliography from the citations by its metadata, which equals the marker.
    // Collecting all such items lets a second bibliography show up as an extra entry.
    const auto bibliographies = [&] {
        QStringList texts;
        for (const auto& item : fake->metadataItems())
            if (fake->metadataStringForItem(item) == ZRAppHandler::bibliographyMarker)
                texts.append(fake->visibleStringForItem(item));
        return texts;
    };

    // The second round is the real test: formatting again must replace the bibliography and not
    // add another. Two citations and one bibliography make 3 items after either round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(fake->formatManuscript());
        ASSERT_TRUE(wait());
        EXPECT_EQ(bibliographies(), QStringList{QStringLiteral("- Alpha\n- Beta")});
        EXPECT_EQ(fake->metadataItems().size(), 3);
        EXPECT_TRUE(record->isFormatted());
    }
    ASSERT_TRUE(fake->unformatManuscript());
    ASSERT_TRUE(wait());
    EXPECT_FALSE(record->isFormatted());

    // Starting from 22, the first switch gives 23 and the second returns to 22, so switching twice
    // restores the format.
    ZRAppHandler::setCitekeyFormatOfPublication(record, 22);
    ASSERT_TRUE(fake->toggleCitenotes());
    ASSERT_TRUE(wait());
    EXPECT_EQ(fake->manuscriptCitekeyFormat(), 23u);
    ASSERT_TRUE(fake->toggleCitenotes());
    ASSERT_TRUE(wait());
    EXPECT_EQ(fake->manuscriptCitekeyFormat(), 22u);
}

TEST_F(TestAppHandlerTest, NoPublicationsAreDescribedAsAnEmptyList)
{
    EXPECT_EQ(ZRTestAppHandler::citationItemsJSON({}), QByteArray("[]"));
    // A null publication is skipped, so the result is an empty array and not one that holds a
    // null.
    EXPECT_EQ(ZRTestAppHandler::citationItemsJSON({nullptr}), QByteArray("[]"));
}

TEST_F(TestAppHandlerTest, OutsideToolsReadTheStoredItemsAndTheDescription)
{
    if (QStandardPaths::findExecutable(QStringLiteral("plistutil")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
        GTEST_SKIP() << "plistutil or jq is not installed";
    const auto record = fake->manuscript();
    ASSERT_TRUE(record);
    // Angle brackets, an ampersand, quotes and an umlaut all have to survive the XML form and the
    // conversion by the outside tool.
    ASSERT_TRUE(fake->insertText(fakeStyled(zr::test::u("Müller <2020>")), QStringLiteral("<citation uuid=\"A\"/>")));
    ASSERT_TRUE(fake->insertText(fakeStyled(QStringLiteral("Lee & Kim")), QStringLiteral("<citation uuid=\"B\"/>")));
    const QString stored = fake->manuscript()->extensiblePropertyForKey(ZRTestAppHandler::itemsKey).toString();
    const QString xml = zr::test::homePath(QStringLiteral("items.plist"));
    const QString binary = zr::test::homePath(QStringLiteral("items.bplist"));
    QFile file(xml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stored.toUtf8());
    // Closing writes out what is still buffered; plistutil opens the file by name and would
    // otherwise find it incomplete.
    file.close();
    // plistutil turns our property list into its binary form; read back,
    // that is the list the handler keeps.
    ASSERT_TRUE(outsideProgramOutput(QStringLiteral("plistutil"),
                                     {QStringLiteral("-i"), xml, QStringLiteral("-o"), binary, QStringLiteral("-f"),
                                      QStringLiteral("bin")}));
    QFile converted(binary);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    // Starts as XML, so that the Binary expected below can only have been set by the read.
    ZRPropertyList::Format format = ZRPropertyList::Format::XML;
    EXPECT_EQ(ZRPropertyList::read(converted.readAll(), nullptr, &format), QVariant(fake->metadataItemsFromDatabase()));
    EXPECT_EQ(format, ZRPropertyList::Format::Binary);
    EXPECT_EQ(fake->metadataItemsFromDatabase().at(0).toMap().value(ZRTestAppHandler::visibleStringKey).toString(),
              zr::test::u("Müller <2020>"));

    auto paper = article(QStringLiteral("Rivers"), QStringLiteral("10.1000/r"));
    publications()->setAuthorsFromNames(QStringLiteral("van Berg, Anna"), 0, paper);
    ASSERT_TRUE(paper->save());
    // The second record has a title but no authors set here, and the filter below reads its title
    // alone. With -r jq prints each result bare on its own line: the particle, the year, the
    // second title and the number of items, 2.
    const QByteArray json = ZRTestAppHandler::citationItemsJSON({paper, article(QStringLiteral("Lakes"))});
    EXPECT_EQ(outsideProgramOutput(QStringLiteral("jq"),
                                   {QStringLiteral("-r"), QStringLiteral(".[0].author[0][\"non-dropping-particle\"], "
                                                                         ".[0].issued[\"date-parts\"][0][0], .[1].title, "
                                                                         "length")},
                                   json),
              std::optional(QStringLiteral("van\n2010\nLakes\n2\n")));
}

} // namespace
} // namespace zr::test::manuscripts
