#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/library/ZRLibraryImportStore.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/import/ImportTestSupport.h"

#include <QFile>

namespace {

using namespace zr::test::importing;
using PublicationList = QList<std::shared_ptr<ZRPublication>>;

// xampl.bib of Debian's texlive-base: BibTeX's own sample of every entry type.
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

class LibraryImportTest : public ImportFixture {
protected:
    std::shared_ptr<ZRImporterBibTeX> bibtex() const
    {
        return importer<ZRImporterBibTeX>(ZRImporterBibTeX::importerIdentifier);
    }

    std::shared_ptr<ZRPublicationsController> publications() const
    {
        return std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
    }

    // The records read by the BibTeX importer, stored as the import
    // controller stores a batch: through the library's store, in one
    // transaction.
    PublicationList importXampl()
    {
        const PublicationList records = importFile(bibtex(), xamplPath);
        const auto store = ZRImportPublicationStore::storeForCoordinator(library());
        PublicationList stored;
        EXPECT_TRUE(library()->transaction([&] {
            for (const auto& record : records) {
                if (auto publication = store->addPublicationToLibrary(record))
                    stored.append(publication);
            }
            return true;
        }));
        EXPECT_EQ(stored.size(), records.size());
        return stored;
    }

    static std::shared_ptr<ZRPublication> withCitekey(const PublicationList& list, const QString& key)
    {
        for (const auto& publication : list) {
            if (publication->citekey() == key)
                return publication;
        }
        return nullptr;
    }
};

TEST_F(LibraryImportTest, TheLibraryStoreIsThePublicationsController)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRLibraryImportStore>(ZRImportPublicationStore::storeForCoordinator(library())));
}

TEST_F(LibraryImportTest, MergingARealDuplicateFollowsThePolicyTable)
{
    if (!QFile::exists(xamplPath))
        GTEST_SKIP() << "xampl.bib (texlive-base) is not installed";
    const PublicationList stored = importXampl();
    // The full form of xampl's article, in capitals and with a DOI the
    // library's copies lack.
    const PublicationList parsed = controller->importedPublicationsFromString(
        QStringLiteral("@ARTICLE{article-full, author = {L[eslie] A. Aamport}, title = {THE GNATS AND GNUS DOCUMENT "
                       "PREPARATION SYSTEM}, journal = {\\mbox{G-Animal's} Journal}, year = 1986, volume = 41, "
                       "number = 7, pages = \"73+\", month = jul, doi = {10.1000/gnats.1986}}"),
        bibtex(), nullptr);
    ASSERT_EQ(parsed.size(), 1);
    const auto record = parsed.first();

    struct Case {
        const char* citekey;
        ZRMergePolicy policy;
        bool titleInCapitals;
        bool doiTaken;
        bool volumeTaken;
    };
    // article-minimal has author, title, journal and year; article-crossref
    // has the volume of the journal it cross-references, 41, which it keeps.
    const QList<Case> cases{
        {"article-minimal", ZRMergePolicyFillEmpty, false, true, true},
        {"article-crossref", ZRMergePolicyReplaceExisting, true, false, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.citekey);
        const auto target = withCitekey(stored, QLatin1String(entry.citekey));
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->doi().isEmpty());
        EXPECT_TRUE(publications()->mergePublication(target, record, entry.policy, true, QStringLiteral("xampl")));
        EXPECT_EQ(target->title() == QStringLiteral("THE GNATS AND GNUS DOCUMENT PREPARATION SYSTEM"),
            entry.titleInCapitals);
        EXPECT_EQ(target->doi() == QStringLiteral("10.1000/gnats.1986"), entry.doiTaken);
        EXPECT_EQ(target->value(QStringLiteral("volume")).toString() == QStringLiteral("41"), entry.volumeTaken);
        // The record's key is a value like any other: it fills or replaces as the policy says.
        EXPECT_EQ(target->citekey(),
            entry.policy == ZRMergePolicyFillEmpty ? QLatin1String(entry.citekey) : QLatin1String("article-full"));
        EXPECT_TRUE(target->matched());
    }
}

TEST_F(LibraryImportTest, RecordsAreConsolidatedByTheServiceBeforeTheyAreStored)
{
    // Without the hook installed the record would keep its repeated keyword.
    auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    record->setTempKeywordArray({QVariantMap{{QStringLiteral("name"), QStringLiteral("gnats")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("gnus")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("gnats")}}});
    ZRImportPublicationStore::consolidate(record);
    EXPECT_EQ(keywordNames(*record), (QStringList{QStringLiteral("gnats"), QStringLiteral("gnus")}));
}

TEST_F(LibraryImportTest, ImportingXamplTwiceFlagsEveryRecognisableRecordAndAddsNoPeopleKeywordsOrContainers)
{
    if (!QFile::exists(xamplPath))
        GTEST_SKIP() << "xampl.bib (texlive-base) is not installed";
    const PublicationList first = importXampl();
    ASSERT_GT(first.size(), 30);
    const QString authorsQuery = QStringLiteral("SELECT COUNT(*) FROM Author");
    const QString keywordsQuery = QStringLiteral("SELECT COUNT(*) FROM Keyword");
    const QString containersQuery = QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type < 0 AND type > -1000");
    const qint64 authors = countOf(authorsQuery);
    const qint64 keywords = countOf(keywordsQuery);
    const qint64 containers = countOf(containersQuery);
    EXPECT_GT(authors, 10);
    EXPECT_GT(containers, 0);
    // TeX markup is gone from the containers' names.
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type < 0 AND instr(title, char(92)) > 0")), 0);
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM Author WHERE IFNULL(surname, '') = ''")), 0);

    const PublicationList second = importXampl();
    ASSERT_EQ(second.size(), first.size());
    // A stored copy is found by its DOI or address (xampl has none), or, but
    // for a chapter, by a title of more than 10 characters and enough else in
    // common (a container, a year): a record with a title alone, or without
    // one, is not recognised.
    const QStringList flagged{QStringLiteral("article-crossref"), QStringLiteral("article-full"),
        QStringLiteral("article-minimal"), QStringLiteral("book-crossref"), QStringLiteral("book-full"),
        QStringLiteral("book-minimal"), QStringLiteral("booklet-full"), QStringLiteral("inproceedings-crossref"),
        QStringLiteral("inproceedings-full"), QStringLiteral("inproceedings-minimal"), QStringLiteral("manual-full"),
        QStringLiteral("mastersthesis-full"), QStringLiteral("mastersthesis-minimal"), QStringLiteral("misc-full"),
        QStringLiteral("phdthesis-full"), QStringLiteral("phdthesis-minimal"), QStringLiteral("proceedings-full"),
        QStringLiteral("proceedings-minimal"), QStringLiteral("techreport-full"), QStringLiteral("techreport-minimal"),
        QStringLiteral("unpublished-full"), QStringLiteral("whole-collection"), QStringLiteral("whole-proceedings"),
        QStringLiteral("whole-set")};
    const QStringList unflagged{QStringLiteral("booklet-minimal"), QStringLiteral("inbook-crossref"),
        QStringLiteral("inbook-full"), QStringLiteral("inbook-minimal"), QStringLiteral("incollection-crossref"),
        QStringLiteral("incollection-full"), QStringLiteral("incollection-minimal"), QStringLiteral("manual-minimal"),
        QStringLiteral("misc-minimal"), QStringLiteral("random-note-crossref"), QStringLiteral("unpublished-minimal"),
        QStringLiteral("whole-journal")};
    QStringList marked;
    QStringList unmarked;
    for (const auto& publication : second)
        (publication->value(QStringLiteral("marked_duplicate")).toInt() == 1 ? marked : unmarked)
            .append(publication->citekey());
    marked.sort();
    unmarked.sort();
    EXPECT_EQ(marked, flagged);
    EXPECT_EQ(unmarked, unflagged);
    EXPECT_EQ(countOf(authorsQuery), authors);
    EXPECT_EQ(countOf(keywordsQuery), keywords);
    EXPECT_EQ(countOf(containersQuery), containers);
}

// A book and two of its chapters (one naming the book by crossref, one by
// its title), stored in every order, each into a library of its own: the
// book's record holds both chapters, and no other book of that title is
// left, whichever came first.
struct ChapterOrder {
    const char* name;
    std::vector<int> order; // 0 the book, 1 the chapter by title, 2 by crossref
};

class ChaptersAndTheirBook : public LibraryImportTest, public ::testing::WithParamInterface<ChapterOrder> { };

TEST_P(ChaptersAndTheirBook, TheBookHoldsItsChaptersWhicheverIsStoredFirst)
{
    const QString entries[] = {
        QStringLiteral("@book{whole, title = {High Speed Computer Organization}, editor = {David J. Lipcoll}, "
                       "publisher = {Academic Press}, year = 1977}\n"),
        QStringLiteral("@incollection{by-title, author = {Daniel D. Lincoll}, title = {Semigroups}, "
                       "booktitle = {High Speed Computer Organization}, pages = {179--183}, "
                       "publisher = {Academic Press}, year = 1977}\n"),
        QStringLiteral("@incollection{by-crossref, author = {Ann Other}, title = {Recurrences}, crossref = {whole}, "
                       "pages = {184--190}}\n"),
    };
    QString text;
    for (const int index : GetParam().order)
        text += entries[index];
    const PublicationList records = controller->importedPublicationsFromString(text, bibtex(), nullptr);
    ASSERT_EQ(records.size(), 3);
    const auto store = ZRImportPublicationStore::storeForCoordinator(library());
    PublicationList stored;
    ASSERT_TRUE(library()->transaction([&] {
        for (const auto& record : records) {
            if (auto publication = store->addPublicationToLibrary(record))
                stored.append(publication);
        }
        return true;
    }));
    ASSERT_EQ(stored.size(), 3);
    const auto whole = withCitekey(stored, QStringLiteral("whole"));
    ASSERT_TRUE(whole);
    for (const char* chapter : {"by-title", "by-crossref"}) {
        const auto found = withCitekey(stored, QLatin1String(chapter));
        ASSERT_TRUE(found) << chapter;
        EXPECT_EQ(found->bundle(), whole->uuid()) << chapter;
    }
    EXPECT_EQ(countOf(QStringLiteral("SELECT publication_count FROM Publication WHERE citekey = 'whole'")), 2);
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE bundle = (SELECT uuid FROM Publication "
                                     "WHERE citekey = 'whole')")),
        2);
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM Publication")), 3) << "no book made for the chapters is left";
    // The values the book lacked come from its chapters, as when it came first.
    EXPECT_EQ(whole->publisher(), QStringLiteral("Academic Press"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ChaptersAndTheirBook,
    ::testing::Values(ChapterOrder{"BookFirst", {0, 1, 2}}, ChapterOrder{"ChaptersFirst", {1, 2, 0}},
        ChapterOrder{"BookBetween", {1, 0, 2}}, ChapterOrder{"CrossrefFirst", {2, 1, 0}}),
    [](const ::testing::TestParamInfo<ChapterOrder>& info) { return std::string(info.param.name); });

} // namespace
