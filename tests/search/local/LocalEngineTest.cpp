/*
 * Runs local library searches against a small stored library and checks which publications come
 * back, which SQL was run and which values were bound to it. The fixture builds the store, a fake
 * word index and the engine; the tests then use its three publications, two containers and four
 * authors as known answers. A query goes from run() into an operation that is performed directly,
 * and titles() follows its result copies back to the library's publications. Some tests also
 * replay the recorded statements outside the engine and compare the rows. Expected answers rest on
 * the exact values stored in SetUp, so changing one there can shift many cases.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/search/local/ZRLocalSearchIndexes.h"
#include "ZRFoundation/search/local/ZRSearchEngineLocal.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "platform/ui/ZRImageStore.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/search/local/SqliteShellSupport.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <sqlite3.h>
#include <QSet>

#include <algorithm>

namespace zr::test::search::local {
namespace {

using zr::test::u;

// An index that answers the objects whose text holds every canonical word of
// the query, and records the queries it was asked.
class WordIndexes : public ZRLocalSearchIndexes {
public:
    // Words are kept as a set in canonical form, so order and repeats are lost. performQuery
    // splits its text in the same way, and the two must stay alike or stored and asked words would
    // no longer meet. The fixture uses type 0 for publications and containers, 1 for files and 2
    // for authors.
    void add(qint64 type, const std::shared_ptr<ZRManagedObject>& object, const QString& text)
    {
        const QStringList words = zr::canonicalStringValue(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        m_entries[type].append({object, QSet<QString>(words.cbegin(), words.cend())});
    }
    QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString& text, qint64 indexType) override
    {
        // Recorded before the early return below, so even a text without words leaves an entry. An
        // empty list therefore means that the engine did not ask at all, which the stop-word test
        // relies on.
        asked.append({indexType, text});
        QList<std::shared_ptr<ZRManagedObject>> hits;
        const QStringList words = zr::canonicalStringValue(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // std::all_of is true for an empty range, so without this return a query with no words
        // would answer every object of the type.
        if (words.isEmpty())
            return hits;
        // value() answers an empty list for a type nothing was added to, and leaves the hash
        // unchanged.
        for (const auto& entry : m_entries.value(indexType)) {
            // Whole words are compared, so "protein" does not match an entry that holds only
            // "proteins". Neither order nor adjacency is checked: a phrase reaches this fake as
            // loose words, so phrase handling has to be tested through the recorded text instead.
            if (std::all_of(words.cbegin(), words.cend(), [&](const QString& w) { return entry.second.contains(w); }))
                hits.append(entry.first);
        }
        return hits;
    }
    // Index type and text of each call, in call order and exactly as passed in. The list keeps
    // growing over several runs until a test clears it.
    QList<std::pair<qint64, QString>> asked;

private:
    QHash<qint64, QList<std::pair<std::shared_ptr<ZRManagedObject>, QSet<QString>>>> m_entries;
};

// GoogleTest makes a new fixture object and calls SetUp for each test, and for each query case
// too, so the members below are assigned afresh every time.
class LocalLibrary : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        // Must come first: the store and controller used below are inherited from the base
        // fixture.
        PublicationsLibrary::SetUp();
        // The entities the fixture stores directly.
        static_cast<void>(ZRReview::staticClass());
        static_cast<void>(ZRPDF::staticClass());
        // The indexes have to exist before the first work() or pdf() call, because those helpers
        // add to them. The engine gets this same object, so entries added after this point are
        // found as well, and tests can read what the engine asked.
        indexes = std::make_shared<WordIndexes>();
        engine = ZRPlugin::create<ZRSearchEngineLocal>({});
        engine->setLibraryStore(store);
        engine->setSearchIndexes(indexes);

        smith = person(u("Ann Smith"));
        jones = person(u("Bo Jones"));
        brown = person(u("Cy Brown"));
        who = person(u("World Health Organization"));
        who->setInstitutional(true);
        // The institutional mark is set after person() has made the author, so it needs a save of
        // its own. It is what sets corp:world, which finds the study, apart from corp:smith, which
        // finds nothing although Smith is an author of it.
        ASSERT_TRUE(who->save());

        // The two containers differ in type as well as title. so: reaches both, while conf:
        // reaches only the one of type -200: conf:cells answers the folding paper, but
        // conf:proteins answers nothing although the journal's title has the word.
        journal = container(-100, {{u("title"), u("Journal of Proteins")}});
        indexes->add(0, journal, u("Journal of Proteins"));
        proceedings = container(-200, {{u("title"), u("Congress on Cells")}});
        indexes->add(0, proceedings, u("Congress on Cells"));

        // Several values are near misses of those of the next work. Notes of "50% yield" against
        // "5000 yield" show whether a typed % acts as a wildcard. Pages 100 to 110 against 1100 to
        // 1200 share the text "100", so pg:100 finds both works while pg:100 110 finds only this
        // one.
        deep = work(u("Deep learning of proteins"),
            {{u("publication_date"), dated(u("2010"), u("1"))}, {u("rating"), 4}, {u("notes"), u("50% yield")},
                {u("volume"), u("12")}, {u("number"), u("3")}, {u("startpage"), u("100")}, {u("endpage"), u("110")},
                {u("doi"), u("10.1000/abc")}, {u("language"), u("English")}, {u("place"), u("Berlin")},
                {u("citekey"), u("smith2010")}, {u("open_access"), 1}, {u("publisher"), u("Springer")},
                {u("summary"), u("Networks fold chains")}, {u("institution"), u("Lab A")}, {u("kind"), u("Letter")},
                {u("document_number"), u("US123")}});
        folding = work(u("Protein folding in cells"),
            {{u("publication_date"), dated(u("2001"), u("1"))}, {u("rating"), 2}, {u("notes"), u("5000 yield")},
                {u("startpage"), u("1100")}, {u("endpage"), u("1200")}, {u("open_access"), 0},
                {u("publisher"), u("Elsevier")}});
        // Has no language, volume or open_access value, so it stands for rows with unset columns:
        // open:no must include it, and rt:>=4 NOT vol:12 must keep it. The underscore in the title
        // tests that a typed _ is taken literally.
        study = work(u("A study_of things"), {{u("publication_date"), dated(u("2011"), u("3"))}, {u("rating"), 5}});

        // The order of these calls counts. Among role 0 authors the first and last added decide
        // 1au: and lau:, so Smith is first on this work and last on the folding paper, and Jones
        // the reverse. The second argument is the role: 1 is found by ed:, 2 by ph: and 3 by tr:.
        ASSERT_TRUE(controller->addAuthor(smith, 0, deep));
        ASSERT_TRUE(controller->addAuthor(jones, 0, deep));
        ASSERT_TRUE(controller->addAuthor(jones, 0, folding));
        ASSERT_TRUE(controller->addAuthor(smith, 0, folding));
        ASSERT_TRUE(controller->addAuthor(brown, 1, folding));
        ASSERT_TRUE(controller->addAuthor(brown, 2, study));
        ASSERT_TRUE(controller->addAuthor(smith, 3, study));
        ASSERT_TRUE(controller->addAuthor(who, 0, study));
        // With these links a hit on a container in the index can be turned into the publications
        // inside it. so:cells matches the title "Congress on Cells" and has to answer the folding
        // paper, not the container.
        controller->addPublicationToBundle(deep, journal);
        controller->addPublicationToBundle(folding, proceedings);

        // Keywords, identifiers, a review, files and an annotation.
        const auto neural = zr::test::controllers::storedObject(
            store, u("Keyword"), {{u("name"), u("Neural")}, {u("canonical_name"), u("neural")}});
        // The type of the item, not the keyword, decides which code finds it: type 99 answers to
        // kw: and type 0 to mh:. That is why mh:cells finds the folding paper and kw:cells finds
        // nothing.
        zr::test::controllers::storedObject(store, u("KeywordItem"),
            {{u("object_id"), deep->uuid()}, {u("keyword_id"), neural->uuid()}, {u("type"), 99}});
        const auto mesh = zr::test::controllers::storedObject(
            store, u("Keyword"), {{u("name"), u("Cells")}, {u("canonical_name"), u("cells")}});
        zr::test::controllers::storedObject(store, u("KeywordItem"),
            {{u("object_id"), folding->uuid()}, {u("keyword_id"), mesh->uuid()}, {u("type"), 0}});
        // Both numbers begin with 12345 but have different sources. id:12345 finds both works,
        // pmid: and isbn: one each, and id:2345 none, since matching starts at the beginning of
        // the number.
        identifier(deep, u("12345678"), ZRRepositoryIDSourcePUBMED);
        identifier(folding, u("12345999"), ZRExternalIDSourceISBN);
        zr::test::controllers::storedObject(
            store, u("Review"), {{u("object_id"), folding->uuid()}, {u("type"), 0}, {u("content"), u("Superb work")}});
        // "gradient" is in both files, and only this one is primary. A plain search for the word
        // must therefore answer this work alone, while mode 9 must answer the folding paper.
        const auto primary = pdf(deep, true, u("gradient descent on proteins"));
        pdf(folding, false, u("supplementary gradient tables"));
        // The annotation belongs to the file, not to the publication, so nt:remarkable has to go
        // from annotation to PDF to publication to find the deep learning paper.
        ASSERT_TRUE(store->executeSQL(u("INSERT INTO Annotation (uuid, object_id, text) VALUES (?, ?, ?)"),
            {u("annotation-1"), primary->uuid(), u("remarkable figure")}));
        // Author entries use their own index type. Looking up "Smith" there gives one author
        // record, which the author search returns as it is and au: turns into publications.
        indexes->add(2, smith, u("Smith Ann"));
        indexes->add(2, jones, u("Jones Bo"));
        indexes->add(2, brown, u("Brown Cy"));
        indexes->add(2, who, u("World Health Organization"));
    }

    std::shared_ptr<ZRAuthor> person(const QString& name) { return author(name); }

    // The stored code of the first day of the month.
    static QString dated(const QString& year, const QString& month)
    {
        // The day is fixed, so dates differ only by year and month. Lookups match from the front:
        // dp:201 finds the works of 2010 and 2011, and dp:"2011 03" only the study, which was made
        // with month "3".
        return ZRComposedDate::composedDateWithYear(year, month, u("1")).stringCode();
    }

    std::shared_ptr<ZRPublication> work(const QString& title, QVariantMap values)
    {
        // The map is taken by value, so adding the title leaves the caller's map alone. Only the
        // title goes into the word index; a word that stands just in the notes or summary is out
        // of reach of a plain search and needs a field code or a search mode.
        values.insert(u("title"), title);
        auto made = publication(values);
        indexes->add(0, made, title);
        return made;
    }

    void identifier(const std::shared_ptr<ZRPublication>& of, const QString& remote, const QString& source)
    {
        // Identifiers are kept as SyncEvent rows whose device_id holds the publication's uuid,
        // with the source telling the kinds of number apart.
        zr::test::controllers::storedObject(store, u("SyncEvent"),
            {{u("device_id"), of->uuid()}, {u("remote_id"), remote}, {u("source_id"), source}});
    }

    std::shared_ptr<ZRManagedObject> pdf(const std::shared_ptr<ZRPublication>& of, bool isPrimary, const QString& text)
    {
        auto file = std::dynamic_pointer_cast<ZRPDF>(
            zr::test::controllers::storedObject(store, u("PDF"), {{u("object_id"), of->uuid()}}));
        // GoogleTest's fatal ASSERT macros work only in functions that return void, so a failed
        // cast is reported here and null is handed back.
        EXPECT_TRUE(file);
        if (!file)
            return file;
        file->setIs_primary(isPrimary);
        EXPECT_TRUE(file->save());
        // The text goes only into the fake index under type 1; the stored row itself holds no
        // words of the file.
        indexes->add(1, file, text);
        return file;
    }

    std::shared_ptr<ZRSearchEngineOperationLocal> run(const QString& query, const QVariantMap& settings = {})
    {
        // The operation is performed right here rather than put on the engine's queue, with an
        // empty delegate and observer, so results can be read on return. Each call makes a new
        // operation, so its executedStatements() cover this one query.
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(
            query, settings, std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(),
            engine->sources());
        operation->performOperation();
        return operation;
    }

    // The library titles the results were copied from, sorted; each result
    // must be a copy that names its library publication.
    QStringList titles(const QString& query, const QVariantMap& settings = {})
    {
        QStringList found;
        for (const auto& copy : run(query, settings)->results()) {
            // A copy carries the uuid of its original in imported_uuid, which is the only way back
            // to the library from a result.
            const auto own = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(copy->imported_uuid()));
            EXPECT_TRUE(own) << query.toStdString();
            if (!own)
                continue;
            // Compares addresses: a result that was the library's own object would pass the uuid
            // look-up but fail here.
            EXPECT_NE(own.get(), copy.get());
            found.append(own->title());
        }
        found.sort();
        return found;
    }

    // Whether a column of the publication's row holds the text as it stands.
    bool holdsLiterally(const std::shared_ptr<ZRPublication>& publication, const QString& text)
    {
        const auto rows = store->executeQuery(u("SELECT * FROM Publication WHERE uuid = ?"), {publication->uuid()});
        if (!rows || rows->isEmpty())
            return false;
        // Looks through all columns of the row, ignoring case, since the caller does not know
        // which column a field code read. Text held in other tables, such as reviews or keywords,
        // does not count.
        for (const QVariant& value : rows->first()) {
            if (value.toString().contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    // Containers are rows of the same table, so the count after SetUp is 5: three works and two
    // containers.
    qint64 publicationRows() { return number(u("SELECT COUNT(*) FROM Publication")); }

    std::shared_ptr<WordIndexes> indexes;
    std::shared_ptr<ZRSearchEngineLocal> engine;
    std::shared_ptr<ZRAuthor> smith, jones, brown, who;
    // The first two are the containers and the other three the publications. The containers must
    // not turn up in answers, not even for a query like NOT ti:deep, which answers the two
    // remaining works.
    std::shared_ptr<ZRPublication> journal, proceedings, deep, folding, study;
};

// These repeat the titles stored in SetUp, because the tests compare answers as text; the two
// places have to change together.
const QString deepT = QStringLiteral("Deep learning of proteins");
const QString foldT = QStringLiteral("Protein folding in cells");
const QString studyT = QStringLiteral("A study_of things");

TEST_F(LocalLibrary, TheEngineDescribesTheLibraryAndRunsTwoAtATime)
{
    EXPECT_EQ(engine->identifier(), ZRRepositoryIDSourceLOCAL);
    EXPECT_EQ(engine->name(), u("Tomely Library"));
    EXPECT_EQ(engine->dialogName(), u("Tomely Library"));
    EXPECT_EQ(engine->shortName(), u("Library"));
    EXPECT_EQ(engine->website(), u("Search your library"));
    EXPECT_DOUBLE_EQ(engine->importance(), 1.5);
    EXPECT_FALSE(engine->requiresInternetConnection());
    EXPECT_EQ(engine->pluginOperationClass(), u("ZRSearchEngineOperationLocal"));
    EXPECT_EQ(engine->operationQueue()->maxConcurrentOperationCount(), 2);
    // Its own picture, not the initials of its name.
    const QImage icon = engine->icon();
    ASSERT_FALSE(icon.isNull());
    // The first check is on the size in device-independent units and the next on pixels, which
    // also covers the scale of the image.
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(28, 28));
    EXPECT_EQ(icon.size(), zr::ui::namedImage(u("searchengine_local")).size());
}

// One row of the table below. The expected titles may stand in any order, as the test sorts them
// before comparing.
struct QueryCase {
    const char* query;
    int mode; // -1: no search-mode setting
    QStringList expected;
};

class LocalQueries : public LocalLibrary, public ::testing::WithParamInterface<QueryCase> { };

TEST_P(LocalQueries, AnswerTheLibraryPublicationsThatMatch)
{
    const QueryCase& c = GetParam();
    QVariantMap settings;
    // With mode -1 the settings stay empty, so the key is missing altogether rather than set to
    // some neutral number.
    if (c.mode >= 0)
        settings.insert(ZRSearchEngineSettingSearchModeKey, c.mode);
    QStringList expected = c.expected;
    expected.sort();
    EXPECT_EQ(titles(QString::fromUtf8(c.query), settings), expected) << c.query << " mode " << c.mode;
}

// Chains group to the right. ti:deep AND ti:protein OR ti:study is read as deep AND (protein OR
// study): the bracket gives all three works and the AND leaves only deep, whereas working from the
// left would give deep and study. A leading NOT takes its operand away from the library's
// publications, so NOT (ti:deep OR ti:study) leaves folding. Cases with an empty list matter just
// as much, since they show that a code or mode does not look in the wrong place; "chains fold" in
// mode 3 fails on word order alone.
INSTANTIATE_TEST_SUITE_P(FieldCodesAndAlgebra, LocalQueries,
    ::testing::Values(
        // Set algebra, evaluated from the end of the chain.
        QueryCase{"ti:protein", -1, {deepT, foldT}},
        QueryCase{"ti:protein AND ti:deep", -1, {deepT}},
        QueryCase{"ti:deep OR ti:study", -1, {deepT, studyT}},
        QueryCase{"ti:protein NOT ti:deep", -1, {foldT}},
        QueryCase{"ti:deep AND ti:protein OR ti:study", -1, {deepT}},
        QueryCase{"NOT ti:deep", -1, {foldT, studyT}},
        QueryCase{"NOT (ti:deep OR ti:study)", -1, {foldT}},
        // Statements combined with sets found in the indexes, either side.
        QueryCase{"au:smith AND dp:2010", -1, {deepT}},
        QueryCase{"dp:20 NOT au:jones", -1, {studyT}},
        QueryCase{"deep learning OR ti:study", -1, {deepT, studyT}},
        QueryCase{"ti:protein AND (au:brown OR rt:5)", -1, {foldT}},
        QueryCase{"(ti:protein OR ti:study) NOT (dp:2001 OR 1au:smith)", -1, {studyT}},
        QueryCase{"NOT (dp:2010 OR au:brown)", -1, {}},
        QueryCase{"NOT (dp:2010 OR ti:study)", -1, {foldT}},
        // Search modes give operands without code their default code.
        QueryCase{"smith", 4, {deepT, foldT, studyT}},
        QueryCase{"smith", 2, {}},
        QueryCase{"proteins", 2, {deepT}},
        QueryCase{"superb", 7, {foldT}},
        QueryCase{"neural", 10, {deepT}},
        QueryCase{"4", 11, {deepT}},
        QueryCase{"yield", 6, {deepT, foldT}},
        QueryCase{"gradient", 8, {deepT}},
        QueryCase{"gradient", 9, {foldT}},
        QueryCase{"springer", 5, {}},
        QueryCase{"fold chains", 3, {deepT}},
        QueryCase{"chains fold", 3, {}},
        QueryCase{"networks", 3, {deepT}},
        QueryCase{"superb", 1, {}},
        QueryCase{"superb", 99, {}},
        // Authors and roles.
        QueryCase{"au:smith", -1, {deepT, foldT, studyT}},
        QueryCase{"1au:smith", -1, {deepT}},
        QueryCase{"lau:smith", -1, {foldT}},
        QueryCase{"lastau:jones", -1, {deepT}},
        QueryCase{"corp:world", -1, {studyT}},
        QueryCase{"corp:smith", -1, {}},
        QueryCase{"ed:brown", -1, {foldT}},
        QueryCase{"ph:brown", -1, {studyT}},
        QueryCase{"tr:smith", -1, {studyT}},
        // Index look-ups with container expansion.
        QueryCase{"so:proteins", -1, {deepT}},
        QueryCase{"so:cells", -1, {foldT}},
        QueryCase{"conf:cells", -1, {foldT}},
        QueryCase{"conf:proteins", -1, {}},
        // Column lookups.
        QueryCase{"dp:2010", -1, {deepT}},
        QueryCase{"dp:20", -1, {deepT, foldT, studyT}},
        QueryCase{"dp:201", -1, {deepT, studyT}},
        QueryCase{"dp:\"2011 03\"", -1, {studyT}},
        QueryCase{"dp:201101", -1, {}},
        QueryCase{"dp:1", -1, {}},
        QueryCase{"vol:12", -1, {deepT}},
        QueryCase{"nr:3", -1, {deepT}},
        QueryCase{"pg:100 110", -1, {deepT}},
        QueryCase{"pg:100", -1, {deepT, foldT}},
        QueryCase{"pg:1100 1200", -1, {foldT}},
        QueryCase{"ad:lab", -1, {deepT}},
        QueryCase{"pt:letter", -1, {deepT}},
        QueryCase{"pb:elsev", -1, {foldT}},
        QueryCase{"doi:10.1000", -1, {deepT}},
        QueryCase{"la:en", -1, {deepT}},
        QueryCase{"loc:berl", -1, {deepT}},
        QueryCase{"ck:smith", -1, {deepT}},
        QueryCase{"pn:US1", -1, {deepT}},
        QueryCase{"open:yes", -1, {deepT}},
        QueryCase{"open:no", -1, {foldT, studyT}},
        QueryCase{"kw:neur", -1, {deepT}},
        QueryCase{"mh:cells", -1, {foldT}},
        QueryCase{"kw:cells", -1, {}},
        QueryCase{"id:12345", -1, {deepT, foldT}},
        QueryCase{"pmid:12345", -1, {deepT}},
        QueryCase{"isbn:12345", -1, {foldT}},
        QueryCase{"ut:12345", -1, {}},
        QueryCase{"id:2345", -1, {}},
        QueryCase{"rv:superb", -1, {foldT}},
        QueryCase{"nt:remarkable", -1, {deepT}},
        QueryCase{"nt:5000", -1, {foldT}},
        // Ratings.
        QueryCase{"rt:>=4", -1, {deepT, studyT}},
        QueryCase{"rt:<4", -1, {foldT}},
        QueryCase{"rt:***", -1, {}},
        QueryCase{"rt:*****", -1, {studyT}},
        QueryCase{"rt:2", -1, {foldT}},
        // A typed "%" or "_" is the character itself.
        QueryCase{"nt:50%", -1, {deepT}},
        QueryCase{"ti:study_of", -1, {studyT}},
        QueryCase{"ti:y_o", -1, {studyT}},
        QueryCase{"nt:5_", -1, {}},
        // Full-text search: the publication index and primary PDFs.
        QueryCase{"deep learning", -1, {deepT}},
        QueryCase{"gradient", -1, {deepT}},
        QueryCase{"\"folding in\"", -1, {foldT}}));

TEST_F(LocalLibrary, FullTextAndFileLookupsDropStopWordsOutsidePhrases)
{
    // The indexes hold no stop words: a kept one would be a word beginning
    // that only longer words match. A phrase goes in quotes, as a phrase.
    struct Case {
        // The expected calls are listed in order, index type first. A plain search asks the
        // publication index and then the files, pdf: asks the files alone, and an operand made up
        // of nothing but stop words leads to no call.
        const char* query;
        QList<std::pair<qint64, QString>> asked;
    };
    for (const Case& c : {Case{"the folding of cells", {{0, u("folding cells")}, {1, u("folding cells")}}},
             Case{"\"the folding\"", {{0, u("\"the folding\"")}, {1, u("\"the folding\"")}}},
             Case{"pdf:the folding of cells", {{1, u("folding cells")}}},
             Case{"pdf:\"the folding\"", {{1, u("\"the folding\"")}}},
             Case{"suppl:the", {}},
             Case{"pdf:of the", {}}}) {
        // SetUp and the cases share one index object, so calls recorded for the previous case have
        // to go first.
        indexes->asked.clear();
        run(QString::fromUtf8(c.query));
        EXPECT_EQ(indexes->asked, c.asked) << c.query;
    }
}

TEST_F(LocalLibrary, NotesLookupsKeepContainersOut)
{
    // A container whose notes match is no publication, nor is one holding an
    // annotated file.
    journal->setValue(u("remarkable yield"), u("notes"));
    // The change has to reach the database, since the notes are looked up by SQL.
    ASSERT_TRUE(journal->save());
    const auto file
        = zr::test::controllers::storedObject(store, u("PDF"), {{u("object_id"), proceedings->uuid()}});
    // Here the words go into the contents column, while the annotation in SetUp uses text.
    ASSERT_TRUE(store->executeSQL(u("INSERT INTO Annotation (uuid, object_id, contents) VALUES (?, ?, ?)"),
        {u("annotation-2"), file->uuid(), u("remarkable yield")}));
    // Shows that the container's row really would match on its notes. Without it, the checks below
    // could pass simply because nothing had been saved.
    ASSERT_EQ(number(u("SELECT COUNT(*) FROM Publication WHERE notes LIKE '%remarkable%'")), 1);
    // Only the deep learning paper is left, found through the annotation on its PDF. In the next
    // check "yield" stands in the notes of both works themselves.
    EXPECT_EQ(titles(u("nt:remarkable")), QStringList{deepT});
    EXPECT_EQ(titles(u("nt:yield")), (QStringList{deepT, foldT}));
}

TEST_F(LocalLibrary, RatingsBindAnIntegerAndTextThatIsNoNumberMatchesNothing)
{
    // Each text begins like a rating or looks like a number but is not a whole number with one
    // operator. It must be refused as a whole: taking the leading ">=4" of the first one would
    // find two works.
    for (const char* typed : {">=4 OR 1=1", "1 OR rating > 0", ">x", "abc", "<=1; DROP TABLE Publication", "4.5"}) {
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString(), QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), engine->sources());
        // Calls the lookup directly with its code, passing by the query parser, which might split
        // such text at the spaces or at OR.
        EXPECT_TRUE(operation->publicationsForQuery(QString::fromUtf8(typed), u("RT")).isEmpty()) << typed;
        for (const auto& statement : operation->executedStatements())
            EXPECT_FALSE(statement.first.contains(u("DROP")) || statement.first.contains(u("1=1"))) << typed;
    }
    const auto rated = run(u("rt:>=4"));
    ASSERT_EQ(rated->executedStatements().size(), 1);
    // The operator is part of the statement text while the number is bound, so the SQL ends in a
    // placeholder and the 4 appears as an integer, last among the values.
    EXPECT_TRUE(rated->executedStatements().first().first.endsWith(u("rating >= ?")));
    EXPECT_EQ(rated->executedStatements().first().second.last(), QVariant(qint64(4)));
    EXPECT_EQ(publicationRows(), 5);
}

TEST_F(LocalLibrary, ResultsAreTemporaryCopiesAndObserversGetTheLibraryOwn)
{
    const auto observer = std::make_shared<zr::test::search::RecordingSearchObserver>();
    QList<std::shared_ptr<ZRPublication>> direct;
    {
        // The guard lasts for this block only. The results are read straight after performQuery
        // without waiting, so the search has to be complete when the call returns.
        ZRPlugin::SynchronousRun synchronous(*engine);
        const auto operation = engine->performQuery(u("ti:protein"), {}, observer);
        direct = operation->results();
        EXPECT_EQ(operation->totalResultCount(), 2);
        EXPECT_FALSE(operation->canFetchMoreResults());
    }
    ASSERT_EQ(direct.size(), 2);
    ASSERT_EQ(observer->finished.size(), 1u);
    const ZRSearchEngineOperation& batch = observer->finished.front();
    EXPECT_EQ(batch.totalResultCount, 2);
    EXPECT_FALSE(batch.canFetchMoreResults);
    QSet<QString> copied;
    for (const auto& copy : direct) {
        // A copy may have no uuid yet, but it must not share the one of its original, or the two
        // could no longer be told apart.
        EXPECT_TRUE(copy->uuid().isEmpty() || copy->uuid() != copy->imported_uuid());
        copied.insert(copy->imported_uuid());
    }
    QSet<QString> observed;
    for (const auto& own : batch.results) {
        // Compares pointers, not uuids: the observer must get the very object the controller holds
        // for that uuid.
        EXPECT_EQ(own, controller->objectWithUUID(own->uuid())) << "not the library's own object";
        observed.insert(own->uuid());
    }
    EXPECT_EQ(copied, (QSet<QString>{deep->uuid(), folding->uuid()}));
    EXPECT_EQ(observed, copied);
    // The copies were not saved; the table still has the rows from SetUp.
    EXPECT_EQ(publicationRows(), 5);
}

TEST_F(LocalLibrary, AnAuthorSearchAnswersTheAuthorRecords)
{
    const auto observer = std::make_shared<zr::test::search::RecordingSearchObserver>();
    // Declared outside the block because the checks below need the operation after the synchronous
    // guard has gone.
    std::shared_ptr<ZRSearchEnginePluginOperation> operation;
    {
        ZRPlugin::SynchronousRun synchronous(*engine);
        operation = engine->performAuthorQuery(u("Smith"), {}, observer);
    }
    const auto local = std::dynamic_pointer_cast<ZRSearchEngineOperationLocal>(operation);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->authorSearch());
    ASSERT_EQ(local->authorResults().size(), 1);
    // Authors come back as the library's own objects, not as copies as publications do. They count
    // towards totalResultCount(), while results() stays empty since it holds publications.
    EXPECT_EQ(local->authorResults().first(), smith);
    EXPECT_EQ(local->totalResultCount(), 1);
    EXPECT_TRUE(local->results().isEmpty());
}

TEST_F(LocalLibrary, NoQueryAnswersNothing)
{
    // A null query must end as a finished, empty search and not as one that matches the whole
    // library.
    const auto operation = run(QString());
    EXPECT_TRUE(operation->results().isEmpty());
    EXPECT_EQ(operation->totalResultCount(), 0);
}

TEST_F(LocalLibrary, HostileOperandsMatchOnlyThemselvesAndNeverEnterAStatement)
{
    const QString drop = u("'; DROP TABLE Publication; --");
    // One work really holds the first text in its notes, so there is a right answer to find: with
    // code NT that text must give this work and no other.
    const auto holder = work(u("Hostile holder"), {{u("notes"), drop}});
    // Covers quotes, LIKE wildcards, a comment marker, a zero character inside the text, a word of
    // 102,400 characters and a backslash before a wildcard.
    const QStringList hostile{drop, u("\"\"''\"'"), u("%"), u("_"), u("%_%"), u("--"), u("a") + QChar(0) + u("b"),
        QString(100 * 1024, QLatin1Char('w')), u("x\\%y")};
    const QStringList codes{u("TI"), u("AB"), u("AD"), u("SO"), u("AU"), u("1AU"), u("LAU"), u("VOL"), u("NR"),
        u("PG"), u("DP"), u("PT"), u("NT"), u("LA"), u("PB"), u("DOI"), u("KW"), u("MH"), u("ID"), u("PMID"),
        u("ISBN"), u("CAS"), u("CODEN"), u("BIB"), u("MR"), u("UT"), u("PDF"), u("SUPPL"), u("RV"), u("RT"), u("GN"),
        u("CORP"), u("ED"), u("PH"), u("TR"), u("CONF"), u("LOC"), u("CK"), u("ALL")};
    // Counted after the extra work was stored, so it is compared with itself and not with the 5
    // rows of SetUp.
    const qint64 rows = publicationRows();
    qsizetype statements = 0;
    for (const QString& value : hostile) {
        for (const QString& code : codes) {
            auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString(), QVariantMap(),
                std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(),
                engine->sources());
            const auto found = operation->publicationsForQuery(value, code);
            // Being found is allowed as long as the row holds the text itself. "%" may find the
            // paper with "50% yield" in its notes, but as a wildcard it would also bring in works
            // without the character, and those fail here.
            for (const auto& publication : found)
                EXPECT_TRUE(holdsLiterally(publication, value))
                    << code.toStdString() << " " << value.left(40).toStdString() << " found "
                    << publication->title().toStdString();
            if (code == u("NT") && value == drop) {
                // The result is keyed by uuid, so comparing the keys checks both the match and
                // that nothing else was found.
                EXPECT_EQ(found.keys(), QStringList{holder->uuid()});
            }
            for (const auto& statement : operation->executedStatements()) {
                ++statements;
                // Texts of one or two characters are left out, because an underscore, for example,
                // can be part of a column name and says nothing about where the operand went.
                if (value.size() > 2) {
                    EXPECT_FALSE(statement.first.contains(value)) << code.toStdString();
                }
            }
        }
    }
    // Nine texts times 39 codes make 351 lookups. The bound makes sure that a good number of them
    // reached the database; with no statements recorded, the loop above would check nothing and
    // still pass.
    EXPECT_GT(statements, 100);
    EXPECT_EQ(publicationRows(), rows);
}

// The uuids a statement answers on a second connection to the library file
// that reads double-quoted words as names only; null when it does not prepare.
std::optional<QSet<QString>> strictlyQuotedUUIDs(const QString& path, const QString& sql, const QVariantList& values)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection object even when opening fails, and it has to be
        // closed too; closing null does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    // By default SQLite may read a double-quoted name it does not know as a string, so a misspelt
    // column would quietly compare against plain text. With the setting off such a statement fails
    // to prepare.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    std::optional<QSet<QString>> uuids;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) == SQLITE_OK) {
        // Filled as soon as the statement prepares, which keeps "no rows" (an empty set) apart
        // from "did not prepare" (no value).
        uuids.emplace();
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& value = values.at(i);
            if (value.typeId() == QMetaType::QString) {
                const QByteArray bytes = value.toString().toUtf8();
                // Parameters are numbered from 1, while the list starts at 0. SQLITE_TRANSIENT
                // makes SQLite take its own copy, needed because the byte array is gone at the end
                // of this block, before the statement is stepped.
                sqlite3_bind_text(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            } else {
                // Whatever is not a string is bound as a 64-bit integer, the type the rating
                // lookup uses for its number.
                sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            }
        }
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The column is found by its name, so the statement is free to select other
                // columns as well and in any order.
                if (qstrcmp(sqlite3_column_name(statement, c), "uuid") == 0)
                    uuids->insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
            }
        }
    }
    // Runs after a failed prepare too, when the statement is null and the call does nothing. It
    // has to come before the close, because SQLite will not close a connection that still has
    // statements open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return uuids;
}

TEST_F(LocalLibrary, EveryStatementPreparesWithStrictQuotingAndAnswersWhatTheEngineFound)
{
    struct Case {
        const char* code;
        const char* text;
        qsizetype found;
    };
    for (const Case& c : {Case{"TI", "protein", 2}, Case{"TIAB", "networks", 1}, Case{"AD", "lab", 1},
             Case{"VOL", "12", 1}, Case{"NR", "3", 1}, Case{"PG", "100 110", 1}, Case{"PG", "100", 2},
             Case{"DP", "2010", 1}, Case{"PT", "letter", 1}, Case{"NT", "yield", 2}, Case{"NT", "remarkable", 1},
             Case{"LA", "en", 1}, Case{"PB", "springer", 1}, Case{"DOI", "10.1000", 1}, Case{"KW", "neural", 1},
             Case{"MH", "cells", 1}, Case{"ID", "12345", 2}, Case{"PMID", "12345", 1}, Case{"ISBN", "1234", 1},
             Case{"RV", "superb", 1}, Case{"RT", ">=4", 2}, Case{"GN", "US", 1}, Case{"LOC", "berlin", 1},
             Case{"CK", "smith", 1}, Case{"OPEN", "yes", 1}}) {
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString(), QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), engine->sources());
        const auto found = operation->publicationsForQuery(QString::fromUtf8(c.text), QString::fromUtf8(c.code));
        EXPECT_EQ(found.size(), c.found) << c.code;
        const auto statements = operation->executedStatements();
        // The comparison holds only if one statement accounts for the whole answer; with two, the
        // rows of the first could rightly differ from what was found.
        ASSERT_EQ(statements.size(), 1) << c.code;
        const auto strict = strictlyQuotedUUIDs(store->databasePath(), statements.first().first, statements.first().second);
        ASSERT_TRUE(strict) << c.code << ": " << statements.first().first.toStdString();
        const QStringList keys = found.keys();
        // Compares uuids rather than counts, so the same number of wrong rows would not pass.
        EXPECT_EQ(*strict, QSet<QString>(keys.cbegin(), keys.cend())) << c.code;
    }
}

TEST_F(LocalLibrary, TheControllerRunsTheBuiltInEngineAndASavedSearchLinksTheLibraryOwnPublications)
{
    const auto engines
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    const auto local = std::dynamic_pointer_cast<ZRSearchEngineLocal>(engines->localSearchEngine());
    ASSERT_TRUE(local);
    // The engine used here is the one the controller returns, not the fixture's, so it has to be
    // given the store and indexes before it can search.
    local->setLibraryStore(store);
    local->setSearchIndexes(indexes);

    const auto observer = std::make_shared<zr::test::search::RecordingSearchObserver>();
    // ti:protein gives the deep learning and folding papers; Jones is first author of the folding
    // paper only, so the deep learning paper is left.
    const auto results = engines->performSynchronousLocalQuery(u("ti:protein NOT 1au:jones"), {}, observer);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first()->temporary());
    EXPECT_EQ(results.first()->imported_uuid(), deep->uuid());
    EXPECT_EQ(results.first()->title(), deepT);
    ASSERT_EQ(observer->finished.size(), 1u);
    // Taken as a copy, since the same batch is merged into the saved search further down.
    const ZRSearchEngineOperation batch = observer->finished.front();
    ASSERT_EQ(batch.results.size(), 1);
    // The observer's batch has the library's own object, while the result returned above is a
    // temporary copy. Merging the batch can therefore link to a publication that is already
    // stored.
    EXPECT_EQ(batch.results.first(), deep);

    // The saved search links the library's publication and stores no copy.
    const qint64 rows = publicationRows();
    auto search = ZRManagedObject::newObject<ZRSearchCollection>(store);
    search->setName(u("proteins"));
    search->setQuery(u("ti:protein NOT 1au:jones"));
    ASSERT_TRUE(search->save());
    const auto collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        store, ZRCollectionsController::controllerClassName);
    ASSERT_TRUE(collections);
    collections->objectForFetchedObject(search);
    ASSERT_TRUE(search->mergeResultsOfOperation(batch));
    QStringList linked;
    // A link without a publication is listed as "none", so it shows up as a failed comparison
    // instead of a null being used.
    for (const auto& link : collections->collectionItemsForCollection(search))
        linked.append(link->publication() ? link->publication()->uuid() : u("none"));
    EXPECT_EQ(linked, QStringList{deep->uuid()});
    EXPECT_EQ(publicationRows(), rows);
}

TEST_F(LocalLibrary, RatingRulesPickTheOperatorAndTheValue)
{
    // Ratings: deep 4, folding 2, study 5.
    struct Case {
        const char* typed;
        const char* op;
        qint64 value;
        QStringList titles;
    };
    // An operator may stand in front, as in ">=4", or a sign behind: "4+" means at least 4 and
    // "4-" at most 4. Stars are counted and compared for equality, so "***" asks for exactly 3 and
    // finds nothing, as the ratings are 4, 2 and 5.
    for (const Case& c : {Case{">=4", ">=", 4, {deepT, studyT}}, Case{"<=4", "<=", 4, {deepT, foldT}},
             Case{">2", ">", 2, {deepT, studyT}}, Case{"<5", "<", 5, {deepT, foldT}}, Case{"4+", ">=", 4, {deepT, studyT}},
             Case{"4-", "<=", 4, {deepT, foldT}}, Case{"***", "=", 3, {}}, Case{"*****", "=", 5, {studyT}},
             Case{"**", "=", 2, {foldT}}, Case{"4", "=", 4, {deepT}}}) {
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString(), QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), engine->sources());
        QStringList found;
        for (const auto& publication : operation->publicationsForQuery(QString::fromUtf8(c.typed), u("RT")))
            found.append(publication->title());
        found.sort();
        QStringList expected = c.titles;
        expected.sort();
        EXPECT_EQ(found, expected) << c.typed;
        const auto statements = operation->executedStatements();
        ASSERT_EQ(statements.size(), 1) << c.typed;
        // The word "rating" and the space belong to the check: with them, an expected "=" is not
        // satisfied by a statement that ends in ">= ?" or "<= ?".
        EXPECT_TRUE(statements.first().first.endsWith(u("rating ") + QString::fromUtf8(c.op) + u(" ?"))) << c.typed;
        EXPECT_EQ(statements.first().second.last(), QVariant(c.value)) << c.typed;
    }
}

TEST_F(LocalLibrary, TheSqliteShellAnswersTheSameRowsForEveryStatementTheEngineRan)
{
    // The shell is a separate program that may be missing, so the test is skipped then rather than
    // failed.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    const QStringList operands{u("ti:protein"), u("tiab:networks"), u("ad:lab"), u("vol:12"), u("nr:3"),
        u("pg:100 110"), u("pg:100"), u("dp:2010"), u("pt:letter"), u("nt:yield"), u("nt:50%"), u("la:en"),
        u("pb:springer"), u("doi:10.1000"), u("kw:neural"), u("mh:cells"), u("id:12345"), u("pmid:12345"),
        u("isbn:1234"), u("rv:superb"), u("rt:>=4"), u("gn:US"), u("loc:berlin"), u("ck:smith"), u("open:yes"),
        u("rt:2")};
    for (const QString& query : operands) {
        // Goes through the query parser and the full operation, unlike the strict-quoting test,
        // which calls the lookup directly. The uuids compared below are thus those of the final
        // results.
        const auto operation = run(query);
        const auto statements = operation->executedStatements();
        ASSERT_EQ(statements.size(), 1) << query.toStdString();
        const auto shell = shellUUIDs(store->databasePath(), statements.first().first, statements.first().second);
        ASSERT_TRUE(shell) << query.toStdString() << ": " << statements.first().first.toStdString();
        QSet<QString> answered;
        for (const auto& copy : operation->results())
            answered.insert(copy->imported_uuid());
        // Two empty sets would agree without proving anything, so the operands are picked to find
        // at least one work.
        EXPECT_FALSE(shell->isEmpty()) << query.toStdString();
        EXPECT_EQ(*shell, answered) << query.toStdString();
    }
}

TEST_F(LocalLibrary, ACompoundQueryLoadsOnlyItsResultInOneStatementTheShellAgreesWith)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    // With every operand a condition on the publication's own row the one
    // statement reads the table once; otherwise it is a compound.
    struct Case {
        const char* query;
        QStringList titles;
        bool ownRow;
    };
    // The last cases guard against a property of SQL: comparing NULL gives NULL and not false, and
    // NOT NULL is NULL again. A plain NOT around a condition on an unset language would lose the
    // folding paper, which ti:protein NOT la:en has to keep.
    for (const Case& c : {Case{"ti:protein NOT dp:2010", {foldT}, true},
             Case{"kw:neural OR id:12345", {deepT, foldT}, false}, Case{"rt:>=4 NOT dp:2001", {deepT, studyT}, true},
             Case{"ti:protein AND dp:2010 OR rt:2", {deepT, foldT}, true},
             Case{"(ti:deep OR ti:study) AND rt:>=4", {deepT, studyT}, true},
             Case{"au:smith AND ti:protein", {deepT, foldT}, false}, Case{"rv:superb OR gradient", {deepT, foldT}, false},
             Case{"kw:neural OR ti:study AND rt:5", {deepT, studyT}, false},
             // Rows whose column is empty: in neither set, so NOT keeps them.
             Case{"ti:protein NOT la:en", {foldT}, true}, Case{"rt:>=4 NOT vol:12", {studyT}, true},
             Case{"la:en OR rt:5", {deepT, studyT}, true}}) {
        SCOPED_TRACE(c.query);
        const auto operation = run(QString::fromUtf8(c.query));
        QStringList found;
        QSet<QString> answered;
        for (const auto& copy : operation->results()) {
            answered.insert(copy->imported_uuid());
            found.append(std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(copy->imported_uuid()))->title());
        }
        found.sort();
        QStringList expected = c.titles;
        expected.sort();
        EXPECT_EQ(found, expected);
        // The operands' sets are combined by the database: the one statement
        // run loads the result, and the shell answers the same rows for it.
        const auto statements = operation->executedStatements();
        // Holds for operands looked up in the word indexes as well, such as au:smith: their hits
        // have to go into this one statement instead of causing a second read.
        ASSERT_EQ(statements.size(), 1);
        const QString& sql = statements.first().first;
        const bool compound = sql.contains(u("INTERSECT")) || sql.contains(u("UNION")) || sql.contains(u("EXCEPT"));
        // Checked in both directions: own-row queries must not use set operators, and the others
        // must.
        EXPECT_EQ(compound, !c.ownRow) << sql.toStdString();
        if (c.ownRow) {
            // A single SELECT also rules out a subquery, which the check for set operators would
            // not notice.
            EXPECT_EQ(sql.count(u("SELECT")), 1) << sql.toStdString();
        }
        const auto shell = shellUUIDs(store->databasePath(), statements.first().first, statements.first().second);
        ASSERT_TRUE(shell) << statements.first().first.toStdString();
        EXPECT_EQ(*shell, answered);
    }
}

TEST_F(LocalLibrary, LongChainsAreCombinedPastTheDepthOneStatementCanHold)
{
    // Chains far longer than one compound statement may nest: the set so far
    // is read as uuids and the combining goes on.
    struct Case {
        QString link;
        QString last;
        QStringList titles;
    };
    // Grouping to the right decides these answers. In the NOT chain, nothing NOT ti:deep is empty,
    // so dp:20 NOT that gives all three works, and this repeats up the chain. Worked from the
    // left, the final ti:deep would be taken away and only two works would remain.
    for (const Case& c : {Case{u("ti:nothing%1 OR "), u("ti:study"), {studyT}},
             Case{u("ti:protein AND dp:20%1 AND "), u("ti:protein"), {}},
             Case{u("ti:protein AND dp:2%1 OR "), u("ti:deep"), {deepT, foldT}},
             Case{u("dp:20 NOT ti:nothing%1 NOT "), u("ti:deep"), {deepT, foldT, studyT}},
             Case{u("ti:protein NOT rt:%14 NOT "), u("rt:2"), {deepT, foldT}},
             // The operand with the deepest statement of its own.
             Case{u("nt:yield AND nt:yi%1eld AND "), u("ti:protein"), {}},
             Case{u("nt:yield AND nt:yi%1eld OR "), u("nt:remarkable"), {deepT, foldT}}}) {
        QString query;
        for (int link = 0; link < 200; ++link)
            query += c.link.arg(link % 2 ? QString() : u("9"));
        query += c.last;
        SCOPED_TRACE(c.link.toStdString());
        QStringList expected = c.titles;
        expected.sort();
        EXPECT_EQ(titles(query), expected);
        // The chain went through more than one statement.
        EXPECT_GT(run(query)->executedStatements().size(), 2);
    }
}

TEST_F(LocalLibrary, AHandBuiltTreeOfDeepGroupsIsEvaluatedOnlyToTheLanguageDepth)
{
    // A caller may hand over a tree the parser would never make: groups
    // 100,000 deep around one word.
    auto tree = ZRQueryTerm::create(u("ti:protein"));
    for (int level = 0; level < 100000; ++level)
        tree = ZRQueryTerm::create(tree);
    auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString(), QVariantMap(),
        std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), engine->sources());
    // Beyond the allowed depth the answer is an empty set, and the next check adds that the word
    // inside was not looked up either.
    EXPECT_TRUE(operation->resultSetForTerm(tree).isEmpty());
    EXPECT_TRUE(operation->executedStatements().isEmpty());

    // Within the depth the query language allows, the group is searched.
    auto shallow = ZRQueryTerm::create(u("ti:protein"));
    for (int level = 0; level < 10; ++level)
        shallow = ZRQueryTerm::create(shallow);
    // The same operation is used again, so giving up on the deep tree must not spoil later
    // evaluations. The two hits are the deep learning and folding papers.
    EXPECT_EQ(operation->resultSetForTerm(shallow).size(), 2);
}

} // namespace
} // namespace zr::test::search::local
