/*
 * Drives draft records through the publications controller's storing and importing calls against a
 * real store, then reads the result back. A test makes a draft, hangs the parts it carries on it
 * as temporary values (people, keywords, bundle, addresses, identifiers), stores it, and compares
 * three views: the rows seen through SQL, the objects and caches held in memory, and the
 * notifications sent. Statement traces, triggers and announcement recorders see only what happens
 * after they are set up, so they come before the call under test. The store and the controllers
 * come from the base fixture.
 */
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <thread>

namespace {

using zr::test::publications::PublicationsLibrary;
using Publication = std::shared_ptr<ZRPublication>;

// Adds helpers but no state of its own. They fall in two groups: those that build input without
// touching the store, and those that work on the store directly, so that a check does not lean on
// the controller whose work it judges.
class ImportingTest : public PublicationsLibrary {
protected:
    // Gives a draft with a title and nothing else; it stays outside the library until a test
    // passes it to a storing call. The title is parsed as HTML, so a title holding markup
    // characters would not come through as typed.
    static Publication record(const QString& title)
    {
        auto made = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        made->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        return made;
    }

    // Builds one entry for a draft's temporary keyword or tag list. The uuid key is left out when
    // none is given, so the entry carries no identifier at all rather than an empty one.
    static QVariantMap named(const QString& name, const QString& uuid = {})
    {
        QVariantMap entry{{QStringLiteral("name"), name}};
        if (!uuid.isEmpty())
            entry.insert(QStringLiteral("uuid"), uuid);
        return entry;
    }

    // The table and the condition become part of the SQL text, while values are bound to the
    // question marks in the condition. The default condition, 1, is true for any row and so counts
    // the whole table. Both texts go in with a single arg call, so a percent sign inside the
    // condition is not taken for a placeholder.
    qint64 count(const QString& table, const QString& condition = QStringLiteral("1"), const QVariantList& values = {})
    {
        return number(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition), values);
    }

    // Reads the names through the link table, so a name appears only when both the keyword and its
    // link to this publication have rows. In these tests type 0 holds keywords and type 99 holds
    // tags. The order is alphabetical, not the order of linking; a test that cares about positions
    // has to read the priority column itself.
    QStringList keywordNames(const Publication& work, qint64 type)
    {
        QStringList names;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT Keyword.name FROM Keyword JOIN KeywordItem ON KeywordItem.keyword_id = Keyword.uuid "
                           "WHERE KeywordItem.object_id = ? AND KeywordItem.type = ? ORDER BY Keyword.name"),
            {work->uuid(), type});
        // A query that failed gives an empty list here, the same answer as a publication without
        // keywords.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            names.append(row.value(QStringLiteral("name")).toString());
        return names;
    }

    // Links a file by writing its row directly, without the controller's own attaching call, so
    // tests can see whether a publication notices a file that was never announced to it. The
    // publication must already have the uuid it is stored under. The save is checked with EXPECT
    // because an ASSERT returns without a value and cannot be used in a function that returns one.
    std::shared_ptr<ZRPDF> attachFile(const Publication& work, const QString& url)
    {
        auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/nowhere/file.pdf"), false);
        file->setValue(work->uuid(), QStringLiteral("object_id"));
        file->setValue(1, QStringLiteral("is_primary"));
        if (!url.isEmpty())
            file->setUrl(url);
        EXPECT_TRUE(file->save());
        // The row was written without the publication taking part, so whatever it remembers about
        // its files is dropped before a test asks it again.
        work->clearPDFCache();
        return file;
    }
};

// Follows one draft that fills nearly all the temporary slots, and checks where each value ends
// up: in the publication's own row, in its bundle, in linked people and keywords, or among the
// identifiers it can be found by.
TEST_F(ImportingTest, ARecordBecomesALibraryPublicationWithEverythingItCarries)
{
    auto draft = record(QStringLiteral("Storing records"));
    // The place is set on the draft itself, yet it is expected in the row of the journal made for
    // it further down.
    draft->setValue(QStringLiteral("Springfield"), QStringLiteral("place"));
    draft->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Journal of Tests")},
        {QStringLiteral("type"), ZRPublicationTypePeriodical}, {ZRExternalIDSourceISSN, QStringLiteral("1234-5678")}});
    draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Ada Lovelace")), zr::parsedName(QStringLiteral("Alan Turing"))});
    draft->setTempEditorArray({zr::parsedName(QStringLiteral("Grace Hopper"))});
    draft->setTempKeywordArray({named(QStringLiteral("logic"))});
    draft->setTempTagArray({named(QStringLiteral("to read"))});
    draft->setTempPropertyDict({{ZRExternalIDSourcePII, QStringLiteral("S0001")},
        {QStringLiteral("qorva_id"), QStringLiteral("Q42")}, {QStringLiteral("entry_type"), QStringLiteral("article")}});
    draft->setTempRepositoryDict({{ZRRepositoryIDSourcePUBMED, QStringLiteral("999")}});
    // No DOI is set on this draft. The address alone must supply it: the mixed-case resolver host
    // is recognised, and what follows it, 10.1000/xyz123, is expected in the doi column.
    draft->setTempURLDict({{ZRExternalURLSourceUserDefined, QStringLiteral("https://DOI.org/10.1000/xyz123")}});

    const auto stored = controller->addPublicationToLibrary(draft);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->temporary());
    // Storing makes a new object with a new uuid. The checks below therefore have to use the
    // stored publication; the draft's uuid has no row.
    EXPECT_NE(stored->uuid(), draft->uuid());
    EXPECT_TRUE(column(stored, QStringLiteral("imported_date")).isValid());
    EXPECT_EQ(column(stored, QStringLiteral("marked_duplicate")).toInt(), 0);
    EXPECT_EQ(column(stored, QStringLiteral("doi")).toString(), QStringLiteral("10.1000/xyz123"));

    const auto bundle = controller->bundleForPublication(stored);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->title(), QStringLiteral("Journal of Tests"));
    EXPECT_EQ(column(bundle, QStringLiteral("publication_count")).toInt(), 1);
    EXPECT_EQ(column(bundle, QStringLiteral("place")).toString(), QStringLiteral("Springfield"));

    // An entry reads as family name, at sign, position. Positions restart at 0 for each role, so
    // the only editor is Hopper@0 although two authors come before her.
    EXPECT_EQ(people(stored, 0), (QStringList{QStringLiteral("Lovelace@0"), QStringLiteral("Turing@1")}));
    EXPECT_EQ(people(stored, 1), QStringList{QStringLiteral("Hopper@0")});
    EXPECT_EQ(keywordNames(stored, 0), QStringList{QStringLiteral("logic")});
    EXPECT_EQ(keywordNames(stored, 99), QStringList{QStringLiteral("to read")});

    // The look-ups must answer with the very object that storing returned, not an equal one loaded
    // a second time. value(0) gives a null pointer when nothing is found, so a miss fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(controller->objectsWithExternalID(QStringLiteral("S0001"), ZRExternalIDSourcePII).value(0), stored);
    EXPECT_EQ(controller->objectsWithRepositoryID(QStringLiteral("999"), ZRRepositoryIDSourcePUBMED).value(0), stored);
    EXPECT_EQ(controller->objectsWithQorvaID(QStringLiteral("Q42")).value(0), stored);
    EXPECT_EQ(controller->objectsWithExternalURL(QStringLiteral("https://DOI.org/10.1000/xyz123")).value(0), stored);
    // The property dictionary held three entries. Two of them were identifiers and were found
    // above; entry_type is none, so its value, article, must not have been written as an
    // identifier row for this publication.
    EXPECT_EQ(count(QStringLiteral("SyncEvent"), QStringLiteral("device_id = ? AND remote_id = 'article'"),
                  {stored->uuid()}),
        0);
    // The temporary values have done their work once the relations exist. If they stayed on the
    // stored object, storing it again could apply them a second time.
    for (const QString& key : {ZRTempBundleDictKey, ZRTempAuthorArrayKey, ZRTempKeywordArrayKey, ZRTempPropertyDictKey,
             ZRTempRepositoryDictKey, ZRTempURLDictKey})
        EXPECT_FALSE(stored->extensiblePropertyForKey(key).isValid()) << key.toStdString();
    // Nor does the row: what the record carried is in its relations and
    // identifiers, not kept beside them (only the tags stay as they came).
    bool decoded = false;
    // The column holds a compressed property list. The decoded flag tells a blob that could not be
    // read from one that truly holds little, before the keys are compared.
    const QVariantMap kept = zr::dictionaryWithGzippedData(
        column(stored, QStringLiteral("extensible_properties")).toByteArray(), &decoded);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(kept.keys(), QStringList{ZRTempTagArrayKey});
}

// A book's type is zero, which a new row does not carry over as a value:
// the stored copy has it in its row, which the import writes once, whole.
TEST_F(ImportingTest, ABookStaysABookInItsFirstRow)
{
    auto draft = ZRPublicationsController::newTemporaryPublicationOfType(ZRPublicationTypeBook, ZRPublicationTypeBook);
    draft->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("A book")));
    // The trace starts after the draft is complete, so it holds only what storing runs.
    zr::test::storage::StatementTrace trace(store->db());
    const auto stored = controller->addPublicationToLibrary(draft);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type(), ZRPublicationTypeBook);
    EXPECT_EQ(column(stored, QStringLiteral("type")).toLongLong(), ZRPublicationTypeBook);
    EXPECT_EQ(column(stored, QStringLiteral("subtype")).toLongLong(), ZRPublicationTypeBook);
    // One INSERT and no UPDATE shows that the type was part of the first write. A type of zero
    // patched in afterwards would leave the same row but would fail here.
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Publication")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Publication")), 0) << trace.statements().join(u'\n').toStdString();
}

// A new publication's people and keywords are what the import linked: its
// lists and strings answer without reading the links back, and equal what
// the library holds once they are read from it again.
TEST_F(ImportingTest, ANewPublicationsPeopleAndKeywordsAreTheLinksJustMade)
{
    auto draft = record(QStringLiteral("Remembered links"));
    draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Ada Lovelace")),
        zr::parsedName(QStringLiteral("Alan Turing")), zr::parsedName(QStringLiteral("Charles Babbage"))});
    draft->setTempTranslatorArray({zr::parsedName(QStringLiteral("Mary Somerville"))});
    // Two of these three entries differ only in case and count as one keyword. The store is
    // expected to end with two names, engines and logic, in the spelling that came first.
    draft->setTempKeywordArray(
        {named(QStringLiteral("logic")), named(QStringLiteral("engines")), named(QStringLiteral("Logic"))});
    draft->setTempTagArray({named(QStringLiteral("to read"))});

    zr::test::storage::StatementTrace trace(store->db());
    const auto stored = controller->addPublicationToLibrary(draft);
    ASSERT_TRUE(stored);
    // Reduces a list to its uuids in list order, so comparing two results also compares the order
    // of the entries.
    const auto names = [](const auto& list) {
        QStringList made;
        for (const auto& entry : list)
            made.append(entry->uuid());
        return made;
    };
    // All lists and strings are asked for before the trace is examined, because it is the asking
    // that would make the publication read its links from the store.
    const QList<QStringList> peopleHeld{names(stored->peopleForType(0)), names(stored->peopleForType(1)),
        names(stored->peopleForType(2)), names(stored->peopleForType(3))};
    const QStringList keywordsHeld = names(stored->repositoryKeywords());
    const QStringList tagsHeld = names(stored->tags());
    const QString authorString = stored->author_string();
    const QString keywordString = stored->keyword_string();
    // Looks for a read of either link table by owner, which is how the links would be fetched
    // back. None may have run, although the lists and strings above have already been answered.
    for (const char* table : {"OrderedAuthor", "KeywordItem"})
        EXPECT_EQ(trace.count(QStringLiteral("SELECT * FROM %1 WHERE object_id").arg(QLatin1String(table))), 0)
            << table << "\n"
            << trace.statements().join(u'\n').toStdString();

    // Dropping the caches makes the next answers come from the library. Without this step the
    // comparison would set the remembered lists against themselves.
    stored->clearAuthorsCache();
    stored->clearKeywordsCache();
    for (qint64 role = 0; role < 4; ++role)
        EXPECT_EQ(names(stored->peopleForType(role)), peopleHeld.at(role)) << role;
    EXPECT_EQ(names(stored->repositoryKeywords()), keywordsHeld);
    EXPECT_EQ(names(stored->tags()), tagsHeld);
    EXPECT_EQ(people(stored, 0),
        (QStringList{QStringLiteral("Lovelace@0"), QStringLiteral("Turing@1"), QStringLiteral("Babbage@2")}));
    EXPECT_EQ(people(stored, 3), QStringList{QStringLiteral("Somerville@0")});
    EXPECT_EQ(keywordNames(stored, 0), (QStringList{QStringLiteral("engines"), QStringLiteral("logic")}));
    EXPECT_EQ(tagsHeld.size(), 1);
    // Rebuilds both strings now that the links have been read back. Equal text shows that the
    // strings made during the import were already the final ones.
    stored->refreshAuthorStrings();
    stored->refreshKeywordString();
    EXPECT_EQ(stored->author_string(), authorString);
    EXPECT_EQ(stored->keyword_string(), keywordString);
}

// The people strings of an imported publication are made once, from the
// people it was linked to (or from none), and written with its first row:
// they equal what refreshing the stored publication makes of them.
TEST_F(ImportingTest, TheFirstRowHoldsThePeopleStringsOfThePeopleLinked)
{
    const QStringList strings{QStringLiteral("author_string"), QStringLiteral("full_author_string"),
        QStringLiteral("editor_string"), QStringLiteral("full_editor_string"), QStringLiteral("author_year_string"),
        QStringLiteral("citekey_base")};
    // The cases differ in who is linked: authors with an editor, an editor alone, and nobody. The
    // last one matters because strings must also be written when there is no person to build them
    // from.
    const struct {
        const char* name;
        QVariantList authors;
        QVariantList editors;
    } cases[] = {
        {"authors and an editor",
            {zr::parsedName(QStringLiteral("Ada Lovelace")), zr::parsedName(QStringLiteral("Alan Turing"))},
            {zr::parsedName(QStringLiteral("Grace Hopper"))}},
        {"an editor only", {}, {zr::parsedName(QStringLiteral("Grace Hopper"))}},
        {"nobody", {}, {}},
    };
    for (const auto& c : cases) {
        auto draft = record(QStringLiteral("People strings: %1").arg(QLatin1String(c.name)));
        // The date gives the author-year string something to hold when no person does, which is
        // why the check for a non-empty string further down applies to all three cases.
        draft->setValue(QStringLiteral("1843"), QStringLiteral("publication_date"));
        draft->setTempAuthorArray(c.authors);
        draft->setTempEditorArray(c.editors);
        const auto stored = controller->addPublicationToLibrary(draft);
        ASSERT_TRUE(stored) << c.name;
        // The columns are read before anything is refreshed. Taken afterwards, they could already
        // hold refreshed text, and the comparison would prove nothing about the first write.
        QVariantMap written;
        for (const QString& name : strings)
            written.insert(name, column(stored, name).toString());
        // The refresh has to start from the linked people in the store, not from those remembered
        // during the import.
        stored->clearAuthorsCache();
        stored->refreshAuthorStrings();
        for (const QString& name : strings)
            EXPECT_EQ(written.value(name).toString(), stored->value(name).toString())
                << c.name << " " << name.toStdString();
        EXPECT_FALSE(written.value(QStringLiteral("author_year_string")).toString().isEmpty()) << c.name;
        if (!c.authors.isEmpty()) {
            EXPECT_TRUE(written.value(QStringLiteral("author_string")).toString().contains(QStringLiteral("Lovelace")));
        }
    }
}

// An importer may make a record's stored copy ahead, on the thread that reads
// its records: making it writes and registers nothing (not even the
// online-service identifier the record carries), and storing the record with
// it gives the row storing the record alone gives.
TEST_F(ImportingTest, ACopyMadeAheadOnAnotherThreadIsStoredAsTheRecordAloneWouldBe)
{
    // Called twice with the same title, this gives two separate drafts with equal content. The
    // identifier is derived from the title's length: "Made ahead" has 10 characters and gives
    // Q-10, while "Never stored" has 12 and gives Q-12, so the draft that is not stored shares no
    // identifier with the others.
    const auto draft = [this](const QString& title) {
        auto made = record(title);
        made->setValue(QStringLiteral("12"), QStringLiteral("volume"));
        made->setValue(QStringLiteral("1843"), QStringLiteral("publication_date"));
        made->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Journal of Tests")},
            {QStringLiteral("type"), ZRPublicationTypePeriodical}});
        made->setTempAuthorArray({zr::parsedName(QStringLiteral("Ada Lovelace"))});
        made->setTempTagArray({named(QStringLiteral("to read"))});
        made->setTempPropertyDict({{QStringLiteral("qorva_id"), QStringLiteral("Q-%1").arg(title.size())}});
        return made;
    };
    const auto alone = controller->addPublicationToLibrary(draft(QStringLiteral("Made ahead")));
    ASSERT_TRUE(alone);

    const auto temporary = draft(QStringLiteral("Made ahead"));
    // Taken after the first record is stored and the second draft is made, so a difference later
    // can only come from preparing the copy. Identifier rows are counted along with publications
    // because the draft carries an identifier that must not be written yet.
    const qint64 rowsBefore = count(QStringLiteral("Publication")) + count(QStringLiteral("SyncEvent"));
    std::shared_ptr<ZRPublication> prepared;
    // The thread is joined at once, so nothing else runs on the store meanwhile. What is tested is
    // that the copy can be made away from the thread that owns the test, not that two threads can
    // work side by side.
    std::thread([&] { prepared = controller->preparedCopyOfTemporaryPublication(temporary); }).join();
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->temporary());
    EXPECT_EQ(count(QStringLiteral("Publication")) + count(QStringLiteral("SyncEvent")), rowsBefore);
    EXPECT_FALSE(controller->objectMap().objectWithUUID(prepared->uuid()));

    // The draft is passed along with its copy, and the prepared object itself must come back, now
    // registered in the object map. A second copy would make the work done ahead pointless.
    const auto stored = controller->addPreparedPublicationToLibrary(temporary, prepared);
    ASSERT_EQ(stored, prepared);
    EXPECT_EQ(controller->objectMap().objectWithUUID(stored->uuid()), stored);
    EXPECT_EQ(stored->qorvaID(), alone->qorvaID());
    EXPECT_FALSE(stored->qorvaID().isEmpty());
    EXPECT_EQ(people(stored, 0), people(alone, 0));
    EXPECT_EQ(controller->bundleForPublication(stored), controller->bundleForPublication(alone));
    // Columns that may differ between two stored copies of equal content, such as the identity,
    // the times and the duplicate mark. The other columns are compared, so a column added to the
    // table is checked too unless it is listed here.
    const QStringList skipped{QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("created_at"),
        QStringLiteral("updated_at"), QStringLiteral("imported_date"), QStringLiteral("marked_duplicate"),
        QStringLiteral("citekey")};
    const auto rowOf = [this](const std::shared_ptr<ZRPublication>& work) {
        return store->executeQuery(QStringLiteral("SELECT * FROM Publication WHERE uuid = ?"), {work->uuid()})
            ->value(0);
    };
    const QVariantMap expected = rowOf(alone);
    const QVariantMap written = rowOf(stored);
    // An empty row would let the loop below finish without comparing anything, so the test stops
    // here in that case.
    ASSERT_FALSE(expected.isEmpty());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!skipped.contains(it.key())) {
            EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
        }
    }

    // A record found to be a duplicate before it is stored leaves its copy
    // unused: nothing of it is in the library.
    const auto unused = controller->preparedCopyOfTemporaryPublication(draft(QStringLiteral("Never stored")));
    ASSERT_TRUE(unused);
    EXPECT_FALSE(exists(unused));
    EXPECT_FALSE(controller->objectMap().objectWithUUID(unused->uuid()));
}

// Stores the same two uuids twice, first without and then with the request to keep them. The order
// matters: the first round expects no row with these uuids, which would fail if the preserving
// round had already written them.
TEST_F(ImportingTest, KeywordsBecomeTagsWhenTheRecordSaysSoAndUUIDsAreKeptOnlyWhenAsked)
{
    const QString authorUUID = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
    const QString keywordUUID = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000002");
    for (const bool preserving : {false, true}) {
        SCOPED_TRACE(preserving);
        auto draft = record(preserving ? QStringLiteral("Kept") : QStringLiteral("Renewed"));
        // The names differ between the rounds as well. Otherwise the second round could find the
        // person and the keyword made in the first, under other uuids, and would have no reason to
        // write the given ones.
        QVariantMap person = zr::parsedName(preserving ? QStringLiteral("Emmy Noether") : QStringLiteral("Kurt Goedel"));
        person.insert(QStringLiteral("uuid"), authorUUID);
        draft->setTempAuthorArray({person});
        draft->setTempKeywordArray({named(preserving ? QStringLiteral("algebra") : QStringLiteral("sets"), keywordUUID)});
        // With this flag the entries of the keyword list are linked as tags: the record ends with
        // none of type 0 and one of type 99.
        draft->setTempPropertyDict({{ZRTreatKeywordsAsTagsKey, true}});
        const auto stored = controller->addPublicationToLibrary(draft, preserving);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(keywordNames(stored, 0).isEmpty());
        EXPECT_EQ(keywordNames(stored, 99).size(), 1);
        EXPECT_EQ(count(QStringLiteral("Author"), QStringLiteral("uuid = ?"), {authorUUID}), preserving ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("Keyword"), QStringLiteral("uuid = ?"), {keywordUUID}), preserving ? 1 : 0);
    }
}

TEST_F(ImportingTest, AResolverAddressGivesAMissingDOIOnly)
{
    struct Case {
        const char* doi;
        const char* url;
        const char* expected;
    };
    // The first two rows show that the scheme, the dx prefix and the case of the host do not
    // matter. The third keeps the DOI the record brought, although its address names another. In
    // the last the path looks like a DOI, but the host is not a resolver, so the column stays
    // empty.
    const QList<Case> cases{
        {"", "https://doi.org/10.1234/abc.5", "10.1234/abc.5"},
        {"", "http://dx.DOI.org/10.1234/abc.6", "10.1234/abc.6"},
        {"10.9999/kept", "https://doi.org/10.1234/abc.7", "10.9999/kept"},
        {"", "https://example.org/10.1234/abc.8", ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.url);
        auto draft = record(QStringLiteral("Address %1").arg(QLatin1String(entry.url)));
        draft->setDoi(QLatin1String(entry.doi));
        // The address is stored here under a different source from the user-defined one used in
        // the first test; a resolver address is expected to work from either.
        draft->setTempURLDict({{ZRExternalURLSourceAbstract, QLatin1String(entry.url)}});
        const auto stored = controller->addPublicationToLibrary(draft);
        ASSERT_TRUE(stored);
        EXPECT_EQ(column(stored, QStringLiteral("doi")).toString(), QLatin1String(entry.expected));
    }
}

// A new publication's row has a new uuid, which no file names yet: it is
// known to have none, and a file attached afterwards, by the controller or
// by a row written for it, is found all the same.
TEST_F(ImportingTest, AnImportedPublicationHasNoFilesUntilOneIsAttached)
{
    const auto first = controller->addPublicationToLibrary(record(QStringLiteral("Attached by the controller")));
    ASSERT_TRUE(first);
    // Asking before anything is attached matters: the publication has now answered that it has no
    // file, and that answer must not outlive the attaching below.
    EXPECT_FALSE(first->pdf());
    EXPECT_TRUE(first->supplementalFiles().isEmpty());
    auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    const auto linked
        = controller->addPDF(files->newPDFWithOriginalPath(QStringLiteral("/nowhere/a.pdf"), true), first);
    ASSERT_TRUE(linked);
    ASSERT_TRUE(first->pdf());
    EXPECT_EQ(first->pdf()->uuid(), linked->uuid());

    const auto second = controller->addPublicationToLibrary(record(QStringLiteral("Attached by a row")));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->pdf());
    // The empty address makes the helper skip setting one, so the row holds only what is needed to
    // tie the file to the publication.
    const auto written = attachFile(second, {});
    ASSERT_TRUE(second->pdf());
    EXPECT_EQ(second->pdf()->uuid(), written->uuid());
}

// Passing a publication that is already in the library must update it in place. It is in a journal
// and has a file with its own address, so repeated counting or an overwritten address would show.
TEST_F(ImportingTest, AStoredPublicationKeepsItsCountAndItsFileTakesTheSettingsButNotASecondAddress)
{
    auto journal = container(ZRPublicationTypePeriodical, {{QStringLiteral("title"), QStringLiteral("Counted")}});
    auto work = publication({{QStringLiteral("title"), QStringLiteral("Already stored")}});
    controller->addPublicationToBundle(work, journal);
    ASSERT_EQ(column(journal, QStringLiteral("publication_count")).toInt(), 1);
    auto file = attachFile(work, QStringLiteral("https://files.example/first.pdf"));
    // The settings concern the file, not the publication: the rotation of 90 given here is
    // expected on the attached file afterwards.
    work->setExtensiblePropertyValue(QVariantMap{{QStringLiteral("rotation"), 90}, {QStringLiteral("is_book"), true}},
        ZRTempPropertyDictKey);
    work->setExtensiblePropertyValue(
        QVariantMap{{ZRExternalURLSourceDownload, QStringLiteral("https://files.example/second.pdf")}}, ZRTempURLDictKey);

    // The same object comes back, so no copy is made, and the journal's count stays at 1 because
    // the publication was already counted in it.
    EXPECT_EQ(controller->addPublicationToLibrary(work), work);
    EXPECT_EQ(column(journal, QStringLiteral("publication_count")).toInt(), 1);
    EXPECT_EQ(file->rotation(), 90);
    // The file keeps its first address. The second one is not lost; it is found on the publication
    // as its download address.
    EXPECT_EQ(file->url(), QStringLiteral("https://files.example/first.pdf"));
    EXPECT_EQ(work->externalURLForSource(ZRExternalURLSourceDownload), QStringLiteral("https://files.example/second.pdf"));
}

TEST_F(ImportingTest, StoringAStoredPublicationAgainLinksOnlyTheKeywordsItLacksAfterItsOwn)
{
    auto work = publication({{QStringLiteral("title"), QStringLiteral("Already tagged")}});
    // The order of these two calls fixes the positions expected later: alpha takes 0 and beta
    // takes 1, since tags and keywords share one numbering within a publication.
    ASSERT_TRUE(controller->addKeywordWithName(QStringLiteral("alpha"), 99, work));
    ASSERT_TRUE(controller->addKeywordWithName(QStringLiteral("beta"), 0, work));
    // One name in two spellings, a keyword it carries in the other kind only,
    // and one it carries in the same kind already.
    work->setTempTagArray({named(QStringLiteral("Alpha")), named(QStringLiteral("gamma")), named(QStringLiteral("GAMMA")),
        named(QStringLiteral("beta"))});
    work->setTempKeywordArray({named(QStringLiteral("beta")), named(QStringLiteral("delta"))});

    EXPECT_EQ(controller->addPublicationToLibrary(work), work);
    // Lists name and position in order of position, so a link added in the wrong place shows as
    // well as one that is missing or doubled.
    const auto items = [&](qint64 type) {
        QStringList found;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT Keyword.name || '@' || KeywordItem.priority AS item FROM Keyword JOIN KeywordItem "
                           "ON KeywordItem.keyword_id = Keyword.uuid WHERE KeywordItem.object_id = ? AND "
                           "KeywordItem.type = ? ORDER BY KeywordItem.priority"),
            {work->uuid(), type});
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            found.append(row.value(QStringLiteral("item")).toString());
        return found;
    };
    // Alpha matches the tag already there and adds nothing. Gamma takes the next free position, 2,
    // and GAMMA is the same name again. Beta was linked only as a keyword, so it gains a tag link
    // at 3. In the other list beta is already present, and delta follows at 4.
    EXPECT_EQ(items(99), (QStringList{QStringLiteral("alpha@0"), QStringLiteral("gamma@2"), QStringLiteral("beta@3")}));
    EXPECT_EQ(items(0), (QStringList{QStringLiteral("beta@1"), QStringLiteral("delta@4")}));
    // Beta has two links but one Keyword row, which leaves alpha, beta, gamma and delta.
    EXPECT_EQ(count(QStringLiteral("Keyword")), 4);
    EXPECT_EQ(column(work, QStringLiteral("tag_string")).toString().split(QStringLiteral(", ")).size(), 3);
}

// Two separate drafts with the same title and DOI are stored in turn. Both get a row: the later
// one is marked instead of refused, and the mark of the earlier one stays at 0.
TEST_F(ImportingTest, OnlyTheSecondOfTwoEqualImportsIsFlaggedDuplicate)
{
    QList<Publication> stored;
    for (int i = 0; i < 2; ++i) {
        auto draft = record(QStringLiteral("Same work"));
        draft->setDoi(QStringLiteral("10.5555/same.work"));
        stored.append(controller->addPublicationToLibrary(draft));
        ASSERT_TRUE(stored.last());
    }
    EXPECT_EQ(column(stored.at(0), QStringLiteral("marked_duplicate")).toInt(), 0);
    EXPECT_EQ(column(stored.at(1), QStringLiteral("marked_duplicate")).toInt(), 1);
}

TEST_F(ImportingTest, ASearchResultIsCopiedStampedAndAnnouncedAsImported)
{
    const QString importName = zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("import"));
    // Created before the import, since an announcement sent earlier would not be recorded.
    zr::test::controllers::AnnouncementRecorder recorder({importName});
    auto result = record(QStringLiteral("Found online"));
    result->setRead(true);
    const auto copy = controller->_importPublication(result);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, result);
    // The search result stays as it was apart from its stamp: it is marked as imported and
    // remembers the uuid of its copy. The read state does not travel with it, so the copy starts
    // unread although the result had been read.
    EXPECT_TRUE(result->imported());
    EXPECT_EQ(result->imported_uuid(), copy->uuid());
    EXPECT_FALSE(copy->read());
    EXPECT_EQ(recorder.waitFor(1), QStringList{importName + QLatin1Char(' ') + copy->uuid()});

    // A library publication is no search result: answered as it is.
    auto library = publication({{QStringLiteral("title"), QStringLiteral("Mine")}});
    EXPECT_EQ(controller->_importPublication(library), library);
    EXPECT_TRUE(library->imported_uuid().isEmpty());
}

TEST_F(ImportingTest, ABatchThatFailsMidwayLeavesNothingStored)
{
    // The library refuses one record of the batch.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TRIGGER refuse_poison BEFORE INSERT ON Publication WHEN "
                                                 "NEW.title = 'Poison' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // The refused record stands second, so the first has already written its publication, author
    // and journal when the trigger fires. ABORT undoes only the failing statement and leaves the
    // transaction open, so empty tables afterwards mean the import itself rolled the batch back.
    QList<Publication> batch;
    for (const QString& title : {QStringLiteral("Good one"), QStringLiteral("Poison"), QStringLiteral("Good two")}) {
        auto draft = record(title);
        draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Barbara Liskov"))});
        draft->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Batch Journal")}});
        batch.append(draft);
    }
    EXPECT_TRUE(controller->_importPublications(batch).isEmpty());
    EXPECT_EQ(count(QStringLiteral("Publication")), 0);
    EXPECT_EQ(count(QStringLiteral("Author")), 0);
    EXPECT_EQ(count(QStringLiteral("OrderedAuthor")), 0);
    EXPECT_EQ(count(QStringLiteral("SyncEvent")), 0);

    // The remaining drafts are handed in again as they are. The failed attempt must therefore have
    // left their temporary values in place, or the second one would store records without authors
    // and journal.
    batch.removeAt(1);
    const auto imported = controller->_importPublications(batch);
    ASSERT_EQ(imported.size(), 2);
    // The journal has its row in the same table as the records. The condition on the type leaves
    // it out, so only the two records are counted.
    EXPECT_EQ(count(QStringLiteral("Publication"), QStringLiteral("type >= 0")), 2);
    EXPECT_EQ(column(controller->bundleForPublication(imported.at(0)), QStringLiteral("publication_count")).toInt(), 2);
}

TEST_F(ImportingTest, APersonAndAJournalThatABatchSharesAreCountedOnceForTheBatch)
{
    // Every write of a count is also a change every synced device reads.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TABLE count_writes (entity TEXT)")));
    // The one argument fills three places: the trigger's name, the table it watches and the value
    // it logs. The trigger fires when an UPDATE sets the count column, even to the same value, so
    // a needless write is logged too. Inserts are not logged.
    for (const char* table : {"Author", "Publication"}) {
        ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TRIGGER count_%1 AFTER UPDATE OF publication_count "
                                                     "ON main.%1 BEGIN INSERT INTO count_writes VALUES ('%1'); END")
                                          .arg(QLatin1String(table))));
    }
    const auto writes = [&](const char* table) {
        return number(QStringLiteral("SELECT COUNT(*) FROM count_writes WHERE entity = ?"), {QLatin1String(table)});
    };
    QList<Publication> batch;
    // Five records share one author and one journal. Counting record by record would write each
    // count up to five times; the batch is expected to reach 5 with a single update of each.
    for (int i = 0; i < 5; ++i) {
        auto draft = record(QStringLiteral("Shared record %1").arg(i));
        draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Barbara Liskov"))});
        draft->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Batch Journal")}});
        batch.append(draft);
    }
    const auto imported = controller->_importPublications(batch);
    ASSERT_EQ(imported.size(), 5);
    const auto bundle = controller->bundleForPublication(imported.first());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(column(bundle, QStringLiteral("publication_count")).toInt(), 5);
    // There is no condition because only one author exists; the query relies on the five records
    // having shared a single row.
    EXPECT_EQ(number(QStringLiteral("SELECT publication_count FROM Author")), 5);
    EXPECT_EQ(writes("Author"), 1);
    EXPECT_EQ(writes("Publication"), 1);

    // A record stored on its own writes its counts with it.
    auto single = record(QStringLiteral("A record of its own"));
    single->setTempAuthorArray({zr::parsedName(QStringLiteral("Barbara Liskov"))});
    single->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Batch Journal")}});
    ASSERT_TRUE(controller->addPublicationToLibrary(single));
    // The count goes from 5 to 6 at once, and the log for the author goes from one write to two.
    // Outside a batch nothing is put off.
    EXPECT_EQ(column(bundle, QStringLiteral("publication_count")).toInt(), 6);
    EXPECT_EQ(number(QStringLiteral("SELECT publication_count FROM Author")), 6);
    EXPECT_EQ(writes("Author"), 2);
}

TEST_F(ImportingTest, APersonMadeForARecordIsWrittenOnceWithTheLinksItWasMadeFor)
{
    // This trigger fires on an update of any column of Author, so no later touch of a new person's
    // row goes unnoticed. The inserting statement itself is not logged.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TABLE author_writes (name TEXT)")));
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TRIGGER author_write AFTER UPDATE ON main.Author "
                                                 "BEGIN INSERT INTO author_writes VALUES (new.fullname); END")));
    // Each case has a name of its own, because the checks below select by name. The first person
    // has one link, which the inserted row already counts, so no update follows. The second is
    // author and editor of one record: the row starts with a count of 1, and the editor link
    // brings it to 2 with one update.
    const struct {
        const char* name;
        bool alsoEditor;
        int count;
        int laterWrites;
    } cases[] = {
        {"Frances Allen", false, 1, 0},
        // The second link is counted as any later one is: one write.
        {"Jean Sammet", true, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        auto draft = record(QStringLiteral("A record by ") + name);
        draft->setTempAuthorArray({zr::parsedName(name)});
        if (c.alsoEditor)
            draft->setTempEditorArray({zr::parsedName(name)});
        const auto stored = controller->addPublicationToLibrary(draft);
        ASSERT_TRUE(stored);
        EXPECT_EQ(number(QStringLiteral("SELECT publication_count FROM Author WHERE fullname = ?"), {name}), c.count);
        const auto people = stored->authors();
        // The authors list holds only the author role, so the person who is also the editor still
        // appears in it once.
        ASSERT_EQ(people.size(), 1);
        // The person was made before being linked, so an early and empty list of publications must
        // not have stuck. The entries are cast because the list is not typed as publications.
        const auto listed = people.first()->publications();
        EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(),
            [&](const auto& entry) { return std::dynamic_pointer_cast<ZRPublication>(entry) == stored; }));
        EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor INNER JOIN Author ON Author.uuid = "
                                        "OrderedAuthor.author_id WHERE Author.fullname = ?"),
                      {name}),
            c.count);
        EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM author_writes WHERE name = ?"), {name}), c.laterWrites);
    }
}

TEST_F(ImportingTest, ARolledBackBatchLeavesNoPeopleOrKeywordsInMemory)
{
    // The last record of the batch is refused, so the person and the keyword of the first have
    // already been made when the rollback comes.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TRIGGER refuse_last BEFORE INSERT ON Publication WHEN "
                                                 "NEW.title = 'Refused' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QList<Publication> batch;
    for (const QString& title : {QStringLiteral("Kept for now"), QStringLiteral("Refused")}) {
        auto draft = record(title);
        draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Grace Hopper"))});
        draft->setTempKeywordArray({QVariantMap{{QStringLiteral("name"), QStringLiteral("compilers")}}});
        batch.append(draft);
    }
    // The keywords controller is fetched by name and used through the general managed-objects
    // type, which is enough to reach its object map.
    const auto keywords = zr::test::controllers::controllerOf<ZRManagedObjectsController>(
        store, QStringLiteral("ZRKeywordsController"));
    ASSERT_TRUE(controller->_importPublications(batch).isEmpty());
    ASSERT_EQ(count(QStringLiteral("Author")), 0);
    ASSERT_EQ(count(QStringLiteral("Keyword")), 0);

    // Whatever the controllers still hold must have a row.
    for (const auto& held : {authors->objectMap().allObjects(), keywords->objectMap().allObjects()}) {
        // An object looks for its own row in the table named by its entity. This holds for a
        // person or keyword that belongs there as well, so the check does not require the maps to
        // be empty.
        for (const auto& object : held)
            EXPECT_EQ(count(object->entityName(), QStringLiteral("uuid = ?"), {object->uuid()}), 1)
                << object->entityName().toStdString() << " left in memory without its row";
    }
    // Collects the links left in the two indexes, one keyed by publication and one by author.
    // Nothing had been stored before this batch, so any link found belongs to a record that was
    // rolled back.
    QStringList links;
    for (const auto& index : {authors->orderedAuthorsByPublication(), authors->orderedAuthorsByAuthor()}) {
        for (auto owner = index.cbegin(); owner != index.cend(); ++owner) {
            for (const auto& role : owner.value())
                for (const auto& link : role)
                    links.append(owner.key() + QLatin1Char(' ') + link->uuid());
        }
    }
    EXPECT_TRUE(links.isEmpty()) << "links of a publication that was never stored: "
                                 << links.join(QLatin1Char(',')).toStdString();

    // The next batch makes the person and the keyword again, for real.
    batch.removeLast();
    // Had the person or keyword stayed in memory, this import could have found it there and linked
    // to something without a row. One row of each, and one link owned by the new publication, show
    // that they were written anew.
    const auto imported = controller->_importPublications(batch);
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(count(QStringLiteral("Author")), 1);
    EXPECT_EQ(count(QStringLiteral("OrderedAuthor"), QStringLiteral("object_id = ?"), {imported.first()->uuid()}), 1);
    EXPECT_EQ(count(QStringLiteral("Keyword")), 1);
}

TEST_F(ImportingTest, OpeningWaitsForTheFirstFinishedFetchWhenFetching)
{
    const QString openName = ZRPublicationsController::ZRTomelyShouldOpenPublicationNotification;
    zr::test::controllers::AnnouncementRecorder recorder({openName});
    QList<Publication> handed;
    std::mutex handedLock;
    // The handler only notes what it is given and finishes nothing, so the test decides when a
    // fetch is done by posting the notification itself. It is kept statically and refers to local
    // variables of this test, which is why it is replaced by an empty one at the end.
    ZRPublicationsController::setFetchHandler([&](const Publication& publication, const QStringList&) {
        const std::lock_guard lock(handedLock);
        handed.append(publication);
    });

    // The two flags ask for fetching and for opening. Without a fetch the opening is announced
    // straight away, and the handler is given nothing.
    const auto opened = controller->importSearchResultPublication(record(QStringLiteral("Open now")), false, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(recorder.waitFor(1), QStringList{openName + QLatin1Char(' ') + opened->uuid()});
    EXPECT_TRUE(handed.isEmpty());

    const auto fetched = controller->importSearchResultPublication(record(QStringLiteral("Open later")), true, true);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first(), fetched);
    const QString finished = ZRPublicationsController::ZRTomelyFetchServiceDidFinishNotification;
    // Another publication's finish opens nothing.
    ZRNotificationCenter::defaultCenter().post(finished, ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(opened)));
    ZRNotificationCenter::defaultCenter().post(finished, ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(fetched)));
    // The finish is posted twice for the same publication. Only the first may open it, so the wait
    // for the opening has to be used up when it is answered.
    ZRNotificationCenter::defaultCenter().post(finished, ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(fetched)));
    const QString openedLater = openName + QLatin1Char(' ') + fetched->uuid();
    // Runs the main loop until the announcement arrives or ten seconds have passed. Running out of
    // time does not fail here; the counts below do that.
    zr::test::runMainLoopUntil([&] { return recorder.events().contains(openedLater); }, std::chrono::seconds(10));
    // A marker opened after the finishes: once it arrives, everything before it has.
    const auto marker = controller->importSearchResultPublication(record(QStringLiteral("Marker")), false, true);
    const QString markerEvent = openName + QLatin1Char(' ') + marker->uuid();
    zr::test::runMainLoopUntil([&] { return recorder.events().contains(markerEvent); }, std::chrono::seconds(10));
    // The three events are the publication opened at once, the one opened after its fetch, and the
    // marker. A fourth would mean that the unrelated finish or the repeated one had opened
    // something.
    EXPECT_EQ(recorder.events().count(openedLater), 1);
    EXPECT_EQ(recorder.events().size(), 3);
    ZRPublicationsController::setFetchHandler({});
}

// Records stored as an import stores a pass (three people, two keywords and
// a file each, in one transaction, the controller told of the pass first)
// write their rows and little else: the people and keywords of the pass are
// looked up once, not once per record. Each statement kind the connection
// ran, with its count per record, is listed when there are more.
TEST_F(ImportingTest, StoringAPassOfImportedRecordsRunsABoundedNumberOfStatementsPerRecord)
{
    // With 30 records the limit at the end is 16 * 30 + 5 = 485. The 16 are one publication, three
    // people, three name variants, three links, two keywords, two keyword links, one file and one
    // look-up. A statement run once per record adds 30 to the total, while one run once for the
    // pass adds 1.
    constexpr int records = 30;
    auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    ASSERT_TRUE(files);
    const auto drafts = [](const QString& prefix, int count) {
        QList<Publication> made;
        for (int i = 0; i < count; ++i) {
            auto draft = record(QStringLiteral("%1 record %2").arg(prefix).arg(i));
            QVariantList people;
            // The names are made to be distinct, so that no person is shared and each needs rows
            // of its own. For prefix Counted, record 2 and person 1 the name is "Counted2x1
            // Writer15", as 2 * 7 + 1 is 15.
            for (int a = 0; a < 3; ++a)
                people.append(
                    zr::parsedName(QStringLiteral("%1%2x%3 Writer%4").arg(prefix).arg(i).arg(a).arg(i * 7 + a)));
            draft->setTempAuthorArray(people);
            draft->setTempKeywordArray({named(QStringLiteral("%1 keyword %2-0").arg(prefix).arg(i)),
                named(QStringLiteral("%1 keyword %2-1").arg(prefix).arg(i))});
            made.append(draft);
        }
        return made;
    };
    // Preparing comes first and inside the transaction, so that the people and keywords of the
    // whole pass are looked up before the first record needs them. The result tells whether all
    // the records and files went in.
    const auto storePass = [&](const QList<Publication>& pass) {
        return store->immediateWriteTransaction([&] {
            controller->prepareToStorePublications(pass);
            for (const auto& draft : pass) {
                const auto stored = controller->addPublicationToLibrary(draft);
                if (!stored)
                    return false;
                // The path contains the stored publication's uuid, so the file can only be made
                // after the record has been stored.
                const auto file
                    = files->newPDFWithOriginalPath(QStringLiteral("/library/files/%1.pdf").arg(stored->uuid()), true);
                file->setValue(1, QStringLiteral("is_primary"));
                if (!controller->addPDF(file, stored))
                    return false;
            }
            return true;
        });
    };
    // A first pass reads what the store reads once (its schema, the indexes).
    ASSERT_TRUE(storePass(drafts(QStringLiteral("Early"), 1)));

    zr::test::storage::StatementTrace trace(store->db());
    ASSERT_TRUE(storePass(drafts(QStringLiteral("Counted"), records)));
    const QStringList statements = trace.statements();
    // The tables also hold the earlier pass of one record, hence the extra one: 93 people links,
    // 62 keyword links and 31 primary files. Without these checks a pass that stored too little
    // would look cheap.
    EXPECT_EQ(count(QStringLiteral("OrderedAuthor")), 3 * (records + 1));
    EXPECT_EQ(count(QStringLiteral("KeywordItem")), 2 * (records + 1));
    EXPECT_EQ(count(QStringLiteral("PDF"), QStringLiteral("object_id IS NOT NULL AND is_primary = 1")), records + 1);

    QMap<QString, int> kinds;
    // Statements that differ only in their values are to count as one kind, so quoted text and
    // free-standing numbers become question marks. Digits that are part of a name stay, because
    // the pattern asks for a word boundary on both sides.
    static const QRegularExpression literals(QStringLiteral("'[^']*'|\\b\\d+(\\.\\d+)?\\b"));
    // The loop works on a copy because replace changes the string in place, and the unchanged
    // statements are searched again below. The first 120 characters serve as the key.
    for (QString statement : statements)
        ++kinds[statement.replace(literals, QStringLiteral("?")).left(120)];
    // Shows the average per record: a kind that ran 30 times is listed as 1.00, and one that ran
    // once for the pass as 0.03.
    QString listing;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        listing += QStringLiteral("%1  %2\n").arg(double(it.value()) / records, 6, 'f', 2).arg(it.key());
    const auto ran = [&](const QString& prefix) {
        return std::count_if(statements.cbegin(), statements.cend(),
            [&](const QString& statement) { return statement.startsWith(prefix); });
    };
    EXPECT_EQ(ran(QStringLiteral("SELECT NameVariant.object_id AS owner")), 1) << listing.toStdString();
    EXPECT_EQ(ran(QStringLiteral("SELECT DISTINCT Keyword.*")), 1) << listing.toStdString();
    // Per record its rows (the publication, three people with a name variant
    // and a link each, two keywords with their items, the file) and the
    // look-up of publications with its title; for the pass its two look-ups,
    // the transaction and the check of the schema.
    EXPECT_LE(statements.size(), 16 * records + 5) << listing.toStdString();
}

// A pass looked up together stores what the same records stored one by one
// store: the same people (found, shared within the pass, or made), keywords
// and tags, links and strings.
TEST_F(ImportingTest, APassLookedUpTogetherStoresWhatOneByOneStores)
{
    // Gives new drafts on each call, since the two libraries store them separately. Record 0 has
    // two people who come back later, and record 3 has one who appears nowhere else, so both
    // sharing and making are covered.
    const auto pass = [] {
        QList<Publication> made;
        const QStringList people[] = {{"Ada Lovelace", "Alan Turing"}, {"Alan Turing", "Grace Hopper"},
            {"Grace Hopper", "Ada Lovelace", "Edsger Dijkstra"}, {"Barbara Liskov"}};
        const QStringList keywords[] = {{"logic", "engines"}, {"Logic", "compilers"}, {"compilers"}, {"existing"}};
        for (int i = 0; i < 4; ++i) {
            auto draft = record(QStringLiteral("Pass record %1").arg(i));
            QVariantList names;
            for (const QString& name : people[i])
                names.append(zr::parsedName(name));
            draft->setTempAuthorArray(names);
            // Turing is an author of records 0 and 1 and here an editor, so a person has to be
            // shared across roles as well as across records.
            if (i == 2)
                draft->setTempEditorArray({zr::parsedName(QStringLiteral("Alan Turing"))});
            QVariantList listed;
            for (const QString& keyword : keywords[i])
                listed.append(named(keyword));
            draft->setTempKeywordArray(listed);
            // Even records carry the tag Existing, which differs only in case from the keyword the
            // library already holds; odd ones carry a tag that is new to it.
            draft->setTempTagArray({named(i % 2 ? QStringLiteral("to read") : QStringLiteral("Existing"))});
            made.append(draft);
        }
        return made;
    };
    // Each library already holds one of the people and a keyword.
    const auto dump = [&](bool together) {
        // Each way gets a database of its own, so the second run cannot find what the first one
        // made.
        auto library = zr::test::controllers::libraryCoordinator(
            together ? QStringLiteral("together.db") : QStringLiteral("alone.db"));
        auto publications = zr::test::controllers::controllerOf<ZRPublicationsController>(
            library, ZRPublicationsController::controllerClassName);
        auto people = zr::test::controllers::controllerOf<ZRAuthorsController>(
            library, ZRAuthorsController::controllerClassName);
        EXPECT_TRUE(publications && people);
        // Hopper and the keyword are put in before the transaction, so that the pass meets things
        // that are already stored and not only those it makes itself.
        EXPECT_TRUE(people->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Grace Hopper")), 0, false));
        auto seed = record(QStringLiteral("Seed"));
        seed->setTempKeywordArray({named(QStringLiteral("existing"))});
        EXPECT_TRUE(publications->addPublicationToLibrary(seed));
        // Both ways run in one transaction and store in the same order. The preparing call is the
        // only difference, so a difference in the dump can only come from it.
        EXPECT_TRUE(library->immediateWriteTransaction([&] {
            const auto drafts = pass();
            if (together)
                publications->prepareToStorePublications(drafts);
            for (const auto& draft : drafts) {
                if (!publications->addPublicationToLibrary(draft))
                    return false;
            }
            return true;
        }));
        QStringList lines;
        // Describes the library by names, counts, roles and positions and leaves out uuids, which
        // are new in each library. In record 0 the first author reads "Ada Lovelace:2:0:0": two
        // publications, author role, first position.
        const auto rows = library->executeQuery(QStringLiteral(
            "SELECT p.title, p.author_string, p.editor_string, p.keyword_string, p.tag_string, "
            "(SELECT group_concat(a.fullname || ':' || a.publication_count || ':' || o.type || ':' || o.priority, ';') "
            "FROM OrderedAuthor o JOIN Author a ON a.uuid = o.author_id WHERE o.object_id = p.uuid) AS people, "
            "(SELECT group_concat(k.name || ':' || i.type || ':' || i.priority, ';') FROM KeywordItem i JOIN Keyword k "
            "ON k.uuid = i.keyword_id WHERE i.object_id = p.uuid) AS keywords FROM Publication p ORDER BY p.title"));
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
            QStringList values;
            for (const char* key :
                {"title", "author_string", "editor_string", "keyword_string", "tag_string", "people", "keywords"})
                values.append(row.value(QLatin1String(key)).toString());
            lines.append(values.join(QLatin1Char('|')));
        }
        // The totals catch rows that the listing by publication would miss, such as a person or
        // name variant made twice and linked to nothing.
        for (const char* table : {"Author", "NameVariant", "Keyword", "OrderedAuthor", "KeywordItem"})
            lines.append(
                QStringLiteral("%1 %2")
                    .arg(QLatin1String(table))
                    .arg(library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
                             .value_or(QList<QVariantMap>{})
                             .value(0)
                             .value(QStringLiteral("n"))
                             .toLongLong()));
        return lines;
    };
    const QStringList alone = dump(false);
    // Five publication lines (four records and the seed) and five table totals. The check keeps
    // two equally empty dumps from passing as equal, since a failed query gives no lines.
    ASSERT_EQ(alone.size(), 10);
    // The person the library held is found, not made again.
    EXPECT_TRUE(alone.contains(QStringLiteral("Author 5"))) << alone.join(u'\n').toStdString();
    // Checked last, once the one-by-one result is known to be complete, because that result serves
    // as the expected value for the prepared pass.
    EXPECT_EQ(dump(true), alone);
}

} // namespace
