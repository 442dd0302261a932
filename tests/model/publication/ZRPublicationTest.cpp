/*
 * Checks how a publication record answers and changes: reading states, privacy, record URL,
 * temporary lists, caches and the texts derived from its columns. Tests of plain behaviour use a
 * temporary publication and need no coordinator of their own. Those on the ZRPublicationStored
 * fixture save records and then often change rows by direct SQL, so that the object and its row
 * disagree. The disagreement shows whether an answer came from a cache or from the database, and
 * which call makes the object look again.
 */
#include "tests/model/publication/PublicationTestSupport.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "platform/core/ZRExceptions.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <QUrlQuery>

using namespace zr::test::publication;

namespace {

TEST(ZRPublication, ANewRecordIsGeneralWithEveryCounterAtZeroAndNoZerosKept)
{
    const auto publication = ZRPublication::temporaryPublication();
    EXPECT_EQ(publication->type(), 999);
    EXPECT_EQ(publication->subtype(), 999);
    // Only the two classifying values are held. The counters and flags asked for below answer zero
    // or false without being stored as properties.
    EXPECT_EQ(publication->properties().keys(), (QStringList{QStringLiteral("subtype"), QStringLiteral("type")}));
    EXPECT_FALSE(publication->flagged());
    EXPECT_FALSE(publication->read());
    EXPECT_EQ(publication->times_cited(), 0);
    EXPECT_EQ(publication->privacy_level(), 0);
    EXPECT_EQ(publication->entityDisplayName(), QStringLiteral("General"));
    EXPECT_EQ(publication->categoryDisplayName(), QStringLiteral("Publication"));
    EXPECT_EQ(publication->objectClass().sharedSyncQueue().label(), QStringLiteral("com.halvorsek.zrpublication.sync"));
}

TEST(ZRPublication, TheLoaderMakesPublicationsForThePublicationTable)
{
    const ZRManagedObjectClass* loaded = ZRManagedObject::classForEntity(QStringLiteral("Publication"));
    ASSERT_NE(loaded, nullptr);
    // Compares addresses: the loader must hand out the one static class object, not an equal
    // second one.
    EXPECT_EQ(loaded, &ZRPublication::staticClass());
    EXPECT_TRUE(zr::model::publicationInterfaces(*ZRPublication::temporaryPublication()));
}

// --- Reading states

enum class Action { ReadNo, ArchiveNo, PinNo, IncrementRead, ReadYes, ForceUnread };

// One row of the state table: the starting status and history, the action applied, and the status
// and read() answer that must follow. Across the cases read() is false for status 0 alone, and
// true for 1, 2, 3 and 16.
struct StateCase {
    const char* label;
    quint64 status;
    // Becomes a times_read of 4 and a reading date three days back; when false the count is 0 and
    // no date is set.
    bool everRead;
    Action action;
    quint64 expectedStatus;
    bool expectedRead;
};

class ZRPublicationReadingStates : public ::testing::TestWithParam<StateCase> { };

// The starting state goes in through the plain column setters, then a single action runs. What is
// special to an action is checked in its branch, the status and read() after the switch for all of
// them.
TEST_P(ZRPublicationReadingStates, ActionGivesTheStatus)
{
    const StateCase& c = GetParam();
    const auto publication = ZRPublication::temporaryPublication();
    publication->setRead_status(c.status);
    publication->setTimes_read(c.everRead ? 4 : 0);
    if (c.everRead)
        publication->setLastread_date(QDateTime::currentDateTimeUtc().addDays(-3));
    switch (c.action) {
    // Marking as unread wipes the date and the count even when the status stays: an archived
    // record keeps 3 and so still answers read() with true.
    case Action::ReadNo:
        publication->setRead(false);
        EXPECT_FALSE(publication->lastread_date().isValid());
        EXPECT_EQ(publication->times_read(), 0);
        break;
    // Leaving the archive falls back on the history: 3 becomes 2 if the record was ever read,
    // otherwise 1.
    case Action::ArchiveNo:
        publication->setArchived(false);
        break;
    // Unpinning uses the history too, but 16 falls to 0 when the record was never read, not to 1
    // as after unarchiving.
    case Action::PinNo:
        publication->setPinned(false);
        break;
    // Counts an opening. It lifts status 0 to 1, but leaves a pinned record at 16 while the count
    // still goes from 4 to 5.
    case Action::IncrementRead:
        publication->incrementTimesRead();
        EXPECT_EQ(publication->times_read(), c.everRead ? 5 : 1);
        break;
    case Action::ReadYes:
        publication->setRead(true);
        // A minute of tolerance, since the stamp is taken from the clock a little earlier than
        // this comparison.
        EXPECT_GE(publication->lastread_date(), QDateTime::currentDateTimeUtc().addSecs(-60));
        break;
    case Action::ForceUnread:
        publication->setForceUnread(true);
        EXPECT_TRUE(publication->forceUnread());
        break;
    }
    EXPECT_EQ(publication->read_status(), c.expectedStatus);
    EXPECT_EQ(publication->read(), c.expectedRead);
}

// The last argument names each test after its label, so labels must be unique and contain only
// letters and digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ZRPublicationReadingStates,
    ::testing::Values(StateCase{"unarchiveNeverRead", 3, false, Action::ArchiveNo, 1, true},
        StateCase{"unarchiveRead", 3, true, Action::ArchiveNo, 2, true},
        StateCase{"unpinNeverRead", 16, false, Action::PinNo, 0, false},
        StateCase{"unpinRead", 16, true, Action::PinNo, 2, true},
        StateCase{"unreadKeepsArchive", 3, true, Action::ReadNo, 3, true},
        StateCase{"unreadClearsRead", 2, true, Action::ReadNo, 0, false},
        StateCase{"firstOpening", 0, false, Action::IncrementRead, 1, true},
        StateCase{"pinnedStaysPinned", 16, true, Action::IncrementRead, 16, true},
        StateCase{"readAgain", 0, false, Action::ReadYes, 2, true},
        StateCase{"overrideClearsRead", 2, true, Action::ForceUnread, 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ZRPublication, ReadingSwitchesTheUnreadOverrideOff)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setRead(true);
    // The override wins over the reading state just set, so read() turns false.
    publication->setForceUnread(true);
    EXPECT_FALSE(publication->read());
    // The second call must do more than set the status: it also has to lift the override, or
    // read() would stay false.
    publication->setRead(true);
    EXPECT_FALSE(publication->forceUnread());
    EXPECT_TRUE(publication->read());
    EXPECT_EQ(publication->read_status(), 2u);
}

// Tests both sides of the border: 98 is still public, 99 is already private.
TEST(ZRPublication, PrivacyStartsAt99)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setPrivacy_level(98);
    EXPECT_TRUE(publication->isPublic());
    publication->setPrivacy_level(99);
    EXPECT_TRUE(publication->isPrivate());
    EXPECT_FALSE(publication->isPublic());
}

TEST(ZRPublication, PrintedAndImportedStampTheirDates)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setPrinted(true);
    EXPECT_TRUE(publication->printed());
    publication->setPrinted(false);
    EXPECT_FALSE(publication->printed());
    // Unlike printed, which follows its argument both ways, imported() answers true even after
    // being given false.
    publication->setImported(false);
    EXPECT_TRUE(publication->imported());
    publication->incrementTimesCited();
    publication->incrementTimesCited();
    EXPECT_EQ(publication->times_cited(), 2);
}

// --- Record URL

TEST(ZRPublication, TheOnlineIdentifierWinsOverTheDOI)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setDoi(QStringLiteral("10.1038/nature12373"));
    EXPECT_EQ(
        publication->managedObjectURL().toString(), QStringLiteral("tomely3://publication/doi/10.1038/nature12373"));
    // The DOI is still set at this point, so the changed URL shows precedence and not just a
    // fallback.
    publication->setQorvaID(QStringLiteral("Publication.8842"));
    EXPECT_TRUE(publication->managedObjectURL().toString().startsWith(QLatin1String("tomely3://publication/qorva/id/")))
        << publication->managedObjectURL().toString().toStdString();
}

// The uuid is the last resort, used when neither a DOI nor an online identifier is set.
TEST(ZRPublication, WithoutIdentifiersTheURLNamesTheUuid)
{
    const auto publication = ZRPublication::temporaryPublication();
    EXPECT_EQ(publication->managedObjectURL().toString(),
        QStringLiteral("tomely3://publication/uuid/") + publication->uuid());
}

// A DOI is outside input: it may hold any character, and must stay the path.
TEST(ZRPublication, AHostileDOIStaysInThePathOfTheRecordURL)
{
    const auto publication = ZRPublication::temporaryPublication();
    // The list covers characters with a meaning in a URL: angle brackets and semicolons, a query
    // and a fragment mark, escapes already present, and a double slash with an at sign that could
    // pass for a new host.
    for (const QString& doi : {QStringLiteral("10.1002/(SICI)1097-4636(199911)47:2<148::AID-JBM4>3.0.CO;2-W"),
             QStringLiteral("10.1000/a?open=evil#top"), QStringLiteral("10.1000/%2Fescaped%20space"),
             QStringLiteral("10.1000/..//@other.host")}) {
        publication->setDoi(doi);
        const QUrl url = publication->managedObjectURL();
        ASSERT_TRUE(url.isValid()) << doi.toStdString();
        // The host is the fixed word of the scheme; nothing from the DOI may move into it.
        EXPECT_EQ(url.host(), QStringLiteral("publication"));
        EXPECT_FALSE(url.hasQuery()) << doi.toStdString();
        EXPECT_FALSE(url.hasFragment()) << doi.toStdString();
        // Both sides are compared decoded. A DOI that already holds escapes is read as the
        // characters they stand for: 10.1000/%2Fescaped%20space is expected as 10.1000//escaped
        // space.
        EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("/doi/") + QUrl::fromPercentEncoding(doi.toUtf8()));
    }
}

// --- Temporary relations

TEST(ZRPublication, PlainKeywordNamesAreReadAsKeywordDictionaries)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setTempKeywordArray({QStringLiteral("Ocean tides"), QStringLiteral("Moon")});
    const QVariantList keywords = publication->tempKeywordArray();
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(keywords.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Ocean tides"));
    // A plain name says nothing about its kind, so it gets type 0 unless the record asks for tags.
    EXPECT_EQ(keywords.at(1).toMap().value(QStringLiteral("type")).toLongLong(), 0);

    // The list was set and read before this flag, and its type still changes to 99. The kind is
    // therefore chosen at each read and not fixed when the names are stored.
    publication->setTempPropertyDict({{ZRTreatKeywordsAsTagsKey, true}});
    EXPECT_EQ(publication->tempKeywordArray().at(0).toMap().value(QStringLiteral("type")).toLongLong(), 99);
}

TEST(ZRPublication, KeywordDictionariesAndUnreadableListsAreAnsweredAsStored)
{
    const auto publication = ZRPublication::temporaryPublication();
    const QVariantList typed{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("Moon")}, {QStringLiteral("type"), 99}}};
    // A list that already holds dictionaries passes through unchanged, including its own type.
    publication->setTempKeywordArray(typed);
    EXPECT_EQ(publication->tempKeywordArray(), typed);
    // A peer's record with numbers in the list: no crash, nothing invented.
    publication->setTempKeywordArray({QVariant(12), QStringLiteral("Moon")});
    // One unreadable entry keeps the whole list as stored: Moon is not converted either, although
    // alone it would be.
    EXPECT_EQ(publication->tempKeywordArray(), (QVariantList{QVariant(12), QStringLiteral("Moon")}));
    // The converter itself throws on a number, while the getter above answers the raw list for the
    // same kind of input. For an empty list the converter returns no value instead of an empty
    // list.
    EXPECT_THROW(ZRPublication::typedTempKeywordArray({QVariant(12)}, false), ZRInvalidArgumentException);
    EXPECT_FALSE(ZRPublication::typedTempKeywordArray({}, false).has_value());
}

TEST(ZRPublication, TemporaryListsLiveInTheExtensibleProperties)
{
    const auto publication = ZRPublication::temporaryPublication();
    const QVariantList people{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Okafor")}}};
    publication->setTempEditorArray(people);
    publication->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Nature")}});
    publication->setDuplicates({QStringLiteral("PUB-7")});
    // Read through the general accessor to show that the setter is only a named way to the same
    // storage.
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTempEditorArrayKey).toList(), people);
    EXPECT_EQ(publication->tempBundleDict().value(QStringLiteral("title")).toString(), QStringLiteral("Nature"));
    EXPECT_EQ(publication->duplicates(), QVariantList{QStringLiteral("PUB-7")});
    EXPECT_TRUE(publication->tempAuthorArray().isEmpty());
    // Setting an empty list removes the key altogether instead of storing an empty value.
    publication->setTempEditorArray({});
    EXPECT_FALSE(publication->extensible_properties().contains(ZRTempEditorArrayKey));
}

// Gives each test a coordinator on a library, for the cases that need real rows.
class ZRPublicationStored : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    std::shared_ptr<TestCoordinator> coordinator;
};

// Reading the list never writes: a revert after a read loses nothing, and the
// converted form reaches the row with the next save made for another reason.
TEST_F(ZRPublicationStored, AKeywordListReadIsStoredOnlyByTheNextRealSave)
{
    const auto publication = savedPublication(coordinator);
    // The row as an older writer or a peer leaves it: plain names.
    const QByteArray stored = zr::gzippedDictionary({{ZRTempKeywordArrayKey, QVariantList{QStringLiteral("Moon")}}});
    // Written past the object, so no setter runs and nothing is marked as changed.
    ASSERT_TRUE(
        coordinator->executeSQL(QStringLiteral("UPDATE Publication SET extensible_properties = ? WHERE uuid = ?"),
            {stored, publication->uuid()}));
    // Brings the row just written into the object, which until now held its earlier state.
    publication->update();

    // This read already returns the converted form. The next two checks make sure that it did not
    // mark the record as changed.
    EXPECT_EQ(publication->tempKeywordArray().size(), 1);
    EXPECT_FALSE(publication->dirty());
    EXPECT_TRUE(publication->changedFields().isEmpty());
    publication->revert();
    const QVariantList afterRevert = publication->tempKeywordArray();
    ASSERT_EQ(afterRevert.size(), 1);
    EXPECT_EQ(afterRevert.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Moon"));
    // Looks at the raw property: after two converted reads it still holds a plain string.
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTempKeywordArrayKey).toList().first().metaType().id(),
        QMetaType::QString);

    // Any unrelated change will do; it makes the record dirty, so that save() writes the row.
    publication->setRating(2);
    ASSERT_TRUE(publication->save());
    // Dropping the properties and loading them again makes the check below look at the row, not at
    // what was left in memory.
    publication->dehydrate();
    publication->hydrate();
    // The same raw property is now a dictionary, so the save carried the converted list along.
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTempKeywordArrayKey).toList().first().metaType().id(),
        QMetaType::QVariantMap);
}

// --- Caches

TEST_F(ZRPublicationStored, TheContainerIsLookedUpOnceAndAgainAfterTheBundleChanges)
{
    // Two containers with different titles and uuids, so a stale answer can be told from a fresh
    // one.
    const auto journal = savedPublication(coordinator,
        {{QStringLiteral("type"), -100}, {QStringLiteral("subtype"), -100},
            {QStringLiteral("title"), QStringLiteral("Nature")}});
    const auto magazine = savedPublication(coordinator,
        {{QStringLiteral("type"), -100}, {QStringLiteral("subtype"), -101},
            {QStringLiteral("title"), QStringLiteral("Wired")}});
    const auto article = savedPublication(coordinator, {{QStringLiteral("bundle"), journal->uuid()}});
    ASSERT_TRUE(article->bundlePublication());
    EXPECT_EQ(article->bundlePublication()->uuid(), journal->uuid());
    // The book title is not a column set on the article; it comes from the title of its container.
    EXPECT_EQ(article->attributedBooktitle().string(), QStringLiteral("Nature"));

    // Changed behind the object's back: the cache answers until cleared.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("UPDATE Publication SET bundle = ? WHERE uuid = ?"), {magazine->uuid(), article->uuid()}));
    // Reading the row again must drop the cached container along with the old values. Otherwise
    // bundle() would name the magazine while bundlePublication() still gave the journal.
    article->update();
    EXPECT_EQ(article->bundle(), magazine->uuid());
    EXPECT_EQ(article->bundlePublication()->uuid(), magazine->uuid()) << "dehydration drops the caches";

    // The setter clears the cached container by itself, without a save or an update.
    article->setBundle(journal->uuid());
    EXPECT_EQ(article->bundlePublication()->uuid(), journal->uuid());
    article->setBundle(QString());
    EXPECT_EQ(article->bundlePublication(), nullptr);
    // The calls to setBundle() were not saved, so the article's row still names the magazine and
    // the journal has nothing to list.
    EXPECT_EQ(journal->publicationsForBundle().size(), 0);
}

TEST_F(ZRPublicationStored, PeopleAreCachedUntilTheAuthorsCacheIsCleared)
{
    const auto article = savedPublication(coordinator);
    // Adds a link row by SQL, so the article is not told about it. The author A-1 is not created
    // here; the test counts links, not people.
    const auto addLink = [&](const QString& uuid, qint64 priority) {
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, author_id, object_id) VALUES (?, 0, ?, "
                           "'A-1', ?)"),
            {uuid, priority, article->uuid()}));
    };
    // The link with the later priority goes in first, so that insertion order and priority order
    // differ.
    addLink(QStringLiteral("L-2"), 1);
    ASSERT_EQ(article->orderedAuthors().size(), 1);
    addLink(QStringLiteral("L-1"), 0);
    // Still one: the first call cached the list, and the new row stays unseen until the cache is
    // cleared.
    EXPECT_EQ(article->orderedAuthors().size(), 1);
    // Editors are a list of their own, and links of type 0 do not appear in it.
    EXPECT_TRUE(article->orderedEditors().isEmpty());
    article->clearAuthorsCache();
    const auto links = article->orderedAuthors();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links.first()->uuid(), QStringLiteral("L-1")) << "ordered by priority";
    // The whole family of caches goes with clearCaches.
    addLink(QStringLiteral("L-3"), 2);
    // The general call has to include the authors cache, so the third link shows up without
    // clearAuthorsCache().
    article->clearCaches();
    EXPECT_EQ(article->orderedAuthors().size(), 3);
}

TEST_F(ZRPublicationStored, AContainerListsItsPublicationsButNotArchivedOrManuscripts)
{
    const auto journal
        = savedPublication(coordinator, {{QStringLiteral("type"), -100}, {QStringLiteral("subtype"), -100}});
    // Of these three only the first may be listed: the second is archived by status 3, the third
    // is marked as a manuscript.
    savedPublication(coordinator, {{QStringLiteral("bundle"), journal->uuid()}});
    savedPublication(coordinator, {{QStringLiteral("bundle"), journal->uuid()}, {QStringLiteral("read_status"), 3}});
    savedPublication(coordinator, {{QStringLiteral("bundle"), journal->uuid()}, {QStringLiteral("manuscript"), 1}});
    EXPECT_EQ(journal->publicationsForBundle().size(), 1);
    savedPublication(coordinator, {{QStringLiteral("bundle"), journal->uuid()}});
    // The count from the first call is cached, so a publication added later does not appear yet.
    EXPECT_EQ(journal->publicationsForBundle().size(), 1);
    journal->clearPublicationsCache();
    // After clearing, the plain publication and the new one are counted; the archived one and the
    // manuscript remain left out.
    EXPECT_EQ(journal->publicationsForBundle().size(), 2);
}

TEST(ZRPublication, BookmarksAreOnlyWhatWasGiven)
{
    const auto publication = ZRPublication::temporaryPublication();
    const auto other = ZRPublication::temporaryPublication();
    // Bookmarks are handed in from outside and not looked up, so clearing leaves an empty list
    // instead of starting a new search.
    publication->setCachedBookmarks({other});
    EXPECT_EQ(publication->cachedBookmarks().size(), 1);
    publication->clearBookmarksCache();
    EXPECT_TRUE(publication->cachedBookmarks().isEmpty());
}

// --- What the record forms read

TEST(ZRPublication, PagesJoinTheStartAndEndPage)
{
    const auto publication = ZRPublication::temporaryPublication();
    // With neither page set the answer is null, not a lone dash.
    EXPECT_TRUE(publication->pages().isNull());
    publication->setEndpage(QStringLiteral("217"));
    // A single page stands without a dash; the dash appears only once both ends are known.
    EXPECT_EQ(publication->pages(), QStringLiteral("217"));
    publication->setStartpage(QStringLiteral("201"));
    EXPECT_EQ(publication->pages(), QStringLiteral("201-217"));
}

TEST(ZRPublication, TheStyledTitleIsReadFromTheHTMLColumnElseThePlainTitle)
{
    const auto publication = ZRPublication::temporaryPublication();
    // The plain title may hold a bare angle bracket, which must come through as text and not be
    // read as markup.
    publication->setTitle(QStringLiteral("Ions < 3 nm"));
    EXPECT_EQ(publication->attributedTitle().string(), QStringLiteral("Ions < 3 nm"));
    publication->setAttributed_title(QStringLiteral("CO<sub>2</sub> uptake"));
    // The HTML column wins although the plain title is still set, and its tags become styling: the
    // text itself is CO2 without markup.
    EXPECT_EQ(publication->attributedTitle().string(), QStringLiteral("CO2 uptake"));
}

TEST(ZRPublication, AddressesComeFromTheirSources)
{
    const auto publication = ZRPublication::temporaryPublication();
    // The second argument names where the address came from and decides which getter returns it.
    publication->setExternalURL(
        QStringLiteral("https://example.org/paper.pdf"), QStringLiteral("com.halvorsek.tomely2.download"));
    EXPECT_EQ(publication->PDFURL(), QStringLiteral("https://example.org/paper.pdf"));
    EXPECT_TRUE(publication->url().isNull()) << "a download address is no web address of the work";
    publication->setExternalURL(
        QStringLiteral("https://example.org/paper"), QStringLiteral("com.halvorsek.tomely2.user"));
    // An address entered by the user does count as the web address, and it is also the citable one
    // as long as no DOI is set.
    EXPECT_EQ(publication->url(), QStringLiteral("https://example.org/paper"));
    EXPECT_EQ(publication->citableURLString(), QStringLiteral("https://example.org/paper"));
    publication->setDoi(QStringLiteral("10.1000/182"));
    // The DOI takes over as the citable address even though the user's address is still there.
    EXPECT_EQ(publication->citableURLString(), QStringLiteral("https://doi.org/10.1000/182"));
}

} // namespace
