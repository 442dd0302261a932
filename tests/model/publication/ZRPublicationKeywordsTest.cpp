// Keyword and tag strings, the rating, manuscript values, cloud-drive links,
// and the collection and path strings a publication keeps.

#include "tests/model/publication/DisplayTestSupport.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRCollectionNamesAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationCSLExtensions.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace zr::test::publication;

namespace {

// Gives all the names one type and keeps them in the order passed, so sorting seen in a test comes
// from the publication and not from here.
QVariantList keywordDictionaries(const QStringList& names, qint64 type)
{
    QVariantList list;
    for (const QString& name : names)
        list.append(ZRKeyword::tempKeywordDictionaryWithName(name, type));
    return list;
}

// A temporary publication has no database rows behind it, so its strings come from the arrays set
// here. The keywords show the rule: an order by character code would put "DNA" before "biology",
// while the expected string is "biology, DNA, genomics".
TEST(ZRPublicationKeywords, TemporaryKeywordsAndTagsAreSortedWithoutRegardToCase)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setTempTagArray(keywordDictionaries({QStringLiteral("b"), QStringLiteral("A")}, 99));
    publication->setTempKeywordArray(
        keywordDictionaries({QStringLiteral("genomics"), QStringLiteral("DNA"), QStringLiteral("biology")}, 0));
    EXPECT_EQ(publication->tag_string(), QStringLiteral("A, b"));
    EXPECT_EQ(publication->keyword_string(), QStringLiteral("biology, DNA, genomics"));
    // Sorting belongs to the joined string only. The same two tags come back from the array call
    // as "b", "A", the order in which they were set.
    const auto tags = publication->keywordArrayForType(99);
    // The array call answers a variant. Names come back as plain strings here, and as keyword
    // objects for a publication with stored rows, so the alternative is asserted before std::get,
    // which throws on the wrong one.
    ASSERT_TRUE(std::holds_alternative<QStringList>(tags));
    EXPECT_EQ(std::get<QStringList>(tags), (QStringList{QStringLiteral("b"), QStringLiteral("A")}));
    EXPECT_EQ(ZRPublication::temporaryPublication()->keyword_string(), QStringLiteral(""));
}

class StoredKeywords : public ::testing::Test {
protected:
    // Writes the rows with SQL, past the publication's own setters. The item id is built from name
    // and type but not from the publication, so call this once for a given name and type within a
    // test. "zebra" as a tag gives the keyword K-zebra and an item id that starts with I-zebra.
    void tag(const std::shared_ptr<ZRPublication>& publication, const QString& name, qint64 type, qint64 priority)
    {
        const QString keyword = QStringLiteral("K-") + name;
        // The keyword id depends on the name alone, so a name used both as tag and as keyword
        // shares one Keyword row. OR IGNORE lets the second call pass over the row that is already
        // there.
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT OR IGNORE INTO Keyword (uuid, name) VALUES (?, ?)"), {keyword, name}));
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, ?, ?, ?)"),
            {QStringLiteral("I-%1-%2").arg(name).arg(type), type, priority, keyword, publication->uuid()}));
    }

    std::shared_ptr<TestCoordinator> coordinator = TestCoordinator::library();
};

// Tags and keywords follow different rules once they are stored. "zebra" (priority 0) stays ahead
// of "Apple" (1), but "zoology" (0) moves behind "Anatomy" (1), because only keywords are put in
// alphabetical order.
TEST_F(StoredKeywords, TagsKeepTheirOrderAndKeywordsAreSorted)
{
    const auto publication = savedPublication(coordinator);
    tag(publication, QStringLiteral("zebra"), ZRKeywordItemTypeTag, 0);
    tag(publication, QStringLiteral("Apple"), ZRKeywordItemTypeTag, 1);
    tag(publication, QStringLiteral("zoology"), ZRKeywordItemTypeKeyword, 0);
    tag(publication, QStringLiteral("Anatomy"), ZRKeywordItemTypeKeyword, 1);
    // Temporary tags count for nothing on a saved publication that has rows. They are set before
    // the first read, so "ignored" would show in the string below if they were used.
    publication->setTempTagArray(keywordDictionaries({QStringLiteral("ignored")}, 99));
    EXPECT_EQ(publication->tag_string(), QStringLiteral("zebra, Apple"));
    EXPECT_EQ(publication->keyword_string(), QStringLiteral("Anatomy, zoology"));
    EXPECT_EQ(publication->allKeywords().size(), 4);
    const auto tags = publication->keywordArrayForType(99);
    ASSERT_TRUE((std::holds_alternative<QList<std::shared_ptr<ZRKeyword>>>(tags)));
    EXPECT_EQ(std::get<QList<std::shared_ptr<ZRKeyword>>>(tags).size(), 2);
}

// Values outside the range are moved to its nearest end and not refused: 9 becomes 5 and -2
// becomes 0.
TEST_F(StoredKeywords, RatingsAreClampedToZeroToFive)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("rating"), 2}});
    EXPECT_EQ(publication->myRating(), 2);
    publication->setMyRating(9);
    EXPECT_EQ(publication->rating(), 5);
    publication->setMyRating(-2);
    EXPECT_EQ(publication->rating(), 0);
    // The save clears the dirty flag left by the two changes above. Without it the last check
    // could not tell whether setting 0 over 0 had marked the publication again.
    ASSERT_TRUE(publication->save());
    publication->setMyRating(0);
    EXPECT_FALSE(publication->dirty()) << "the current value changes nothing";
}

// The collections controller, answering fixed names and counting questions.
class FakeCollectionNames : public ZRManagedObjectsController, public ZRCollectionNamesAccess {
public:
    explicit FakeCollectionNames(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
    { }
    // Controllers are registered and removed under this name, so the fake has to answer the real
    // controller's name for the publication to reach it.
    QString className() const override { return QStringLiteral("ZRCollectionsController"); }
    QStringList manualCollectionNamesForPublication(const ZRPublication&) override
    {
        // Counts the calls, which lets a test tell a kept string from one that was asked for
        // again.
        ++asked;
        return names;
    }
    QStringList names;
    int asked = 0;
};

// The steps build on each other: no names, then names from the fake, then a save, then clearing. A
// read may fill the kept strings and mark the publication dirty, but writing the row is left to
// save().
TEST_F(StoredKeywords, CollectionAndPathStringsAreKeptWithTheNextSaveNeverByTheRead)
{
    // The library makes its own collections controller when asked for one, so
    // a controller of that name that answers no names stands for its absence.
    class NoNames : public ZRManagedObjectsController {
    public:
        using ZRManagedObjectsController::ZRManagedObjectsController;
        QString className() const override { return QStringLiteral("ZRCollectionsController"); }
    };
    coordinator->registerController(std::make_shared<NoNames>(coordinator, nullptr, false));
    const auto publication = savedPublication(coordinator);
    // An answer without names is not kept and does not mark the publication dirty. That is why the
    // same publication can pick up the names as soon as the fake is registered below.
    EXPECT_EQ(publication->collectionString(), QStringLiteral("")) << "nothing known without the controller";
    EXPECT_FALSE(publication->dirty());

    auto collections = std::make_shared<FakeCollectionNames>(coordinator);
    collections->names = {QStringLiteral("Reading list"), QStringLiteral("Thesis")};
    coordinator->registerController(collections);
    EXPECT_EQ(publication->collectionString(), QStringLiteral("Reading list, Thesis"));
    EXPECT_EQ(publication->collectionString(), QStringLiteral("Reading list, Thesis"));
    // Two reads, one question: the second read was served from the string kept by the first.
    EXPECT_EQ(collections->asked, 1);
    EXPECT_TRUE(publication->dirty());
    EXPECT_FALSE(storedRow(coordinator, publication->uuid())
                     .value(QStringLiteral("extensible_properties"))
                     .toByteArray()
                     .contains("Reading list"))
        << "the read saved the row";

    // Having no file is an answer that is kept too. This read stores an empty path string, which
    // is why the PDF row inserted further down stays unseen at first.
    EXPECT_TRUE(publication->pathString().isNull());
    EXPECT_EQ(publication->extensible_properties().value(QStringLiteral("column_path_string")), QStringLiteral(""));
    ASSERT_TRUE(publication->save());
    // The kept string does not follow the controller by itself. It has to be cleared before the
    // new list, "Archive", can replace "Reading list, Thesis".
    publication->clearCollectionString();
    collections->names = {QStringLiteral("Archive")};
    EXPECT_EQ(publication->collectionString(), QStringLiteral("Archive"));

    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES ('F-1', ?, 1, 'Files/a.pdf')"),
        {publication->uuid()}));
    EXPECT_TRUE(publication->pathString().isNull()) << "kept until cleared";
    // Clearing the PDF cache also drops the kept path string. The next read gives the path just as
    // the row stores it, relative to the library and not resolved.
    publication->clearPDFCache();
    EXPECT_EQ(publication->pathString(), QStringLiteral("Files/a.pdf"));
    coordinator->removeControllerOfClass(QStringLiteral("ZRCollectionsController"));
}

// The primary file leads and the others follow by created_at: F-old (200) before F-new (300).
// F-new is inserted first, so insertion order would give a different list.
TEST_F(StoredKeywords, SupplementalFilesAreTheOthersOldestFirst)
{
    const auto publication = savedPublication(coordinator);
    // The numbered parameter ?1 stands in all three rows, so the single bound uuid attaches every
    // file to the same publication.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral(
        "INSERT INTO PDF (uuid, object_id, is_primary, created_at) VALUES ('F-new', ?1, 0, 300), ('F-main', ?1, 1, 100), "
        "('F-old', ?1, 0, 200)"),
        {publication->uuid()}));
    ASSERT_TRUE(publication->hasPDF());
    EXPECT_EQ(publication->pdf()->uuid(), QStringLiteral("F-main"));
    QStringList order;
    for (const auto& file : publication->pdfAndSupplementalFiles())
        order.append(file->uuid());
    EXPECT_EQ(order, (QStringList{QStringLiteral("F-main"), QStringLiteral("F-old"), QStringLiteral("F-new")}));
}

// The primary file's path is where the file is: a path stored relative to
// the library folder is resolved against it, and a file that is not there has
// no path (nor a local URL for citations).
TEST_F(StoredKeywords, ThePrimaryFilesFullPathResolvesLibraryRelativePaths)
{
    const QString library = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Library.tomely3"));
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/Files")));
    // This preference is shared state outside the fixture. It must be set before the paths are
    // read, because relative paths are resolved against it.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
    const QString outside = QDir(zr::test::testHomePath()).filePath(QStringLiteral("outside.pdf"));
    // Both files have to exist on disk, since a path is answered only for a file that is there.
    // Files/missing.pdf is deliberately not created.
    for (const QString& path : {library + QStringLiteral("/Files/a.pdf"), outside}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    struct Case {
        QString stored;
        QString expected;
    };
    // "Files/a.pdf" gains the library folder in front, the absolute outside path is answered
    // unchanged, and the missing file gives an empty path and so an empty URL.
    const QList<Case> cases = {
        {QStringLiteral("Files/a.pdf"), library + QStringLiteral("/Files/a.pdf")},
        {outside, outside},
        {QStringLiteral("Files/missing.pdf"), QString()},
    };
    for (const Case& c : cases) {
        const auto publication = savedPublication(coordinator);
        // The file id is derived from the publication's uuid, so each pass of the loop inserts a
        // row of its own.
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES (?, ?, 1, ?)"),
            {QStringLiteral("F-") + publication->uuid(), publication->uuid(), c.stored}));
        EXPECT_EQ(publication->primaryFileFullPath(), c.expected) << c.stored.toStdString();
        EXPECT_EQ(zr::csl_tomely3_primary_file_local_URL(*publication),
            c.expected.isEmpty() ? QString() : QUrl::fromLocalFile(c.expected).toString(QUrl::FullyEncoded))
            << c.stored.toStdString();
    }
    // Takes the shared preference back, so that later tests in the same process do not resolve
    // paths against this folder.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
}

// Any attached file being downloaded makes the publication's content downloading.
TEST_F(StoredKeywords, APublicationDownloadsWhileAnyOfItsFilesDoes)
{
    const auto publication = savedPublication(coordinator);
    EXPECT_FALSE(publication->isDownloadingContent()) << "no files";
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, created_at) VALUES ('F-main', ?1, 1, 100), "
                       "('F-extra', ?1, 0, 200)"),
        {publication->uuid()}));
    // The publication was already asked about its files before these rows existed. Clearing the
    // cache makes the next read look at the table.
    publication->clearPDFCache();
    EXPECT_FALSE(publication->isDownloadingContent());
    const auto files = publication->pdfAndSupplementalFiles();
    ASSERT_EQ(files.size(), 2);
    // The flag is set on the supplemental file, not the primary one, and on the object only, with
    // no save. The publication sees it because it goes on using the file objects it handed out in
    // this list.
    std::dynamic_pointer_cast<ZRPDF>(files.at(1))->setDownloadingContent(true);
    EXPECT_TRUE(publication->isDownloadingContent());
}

TEST(ZRPublicationKeywords, ManuscriptValuesAndCloudDriveLinks)
{
    auto publication = ZRPublication::temporaryPublication();
    // A full application path goes in and the bare name comes out: the folder and the ".app"
    // ending are dropped.
    publication->setManuscriptSourceApp(QStringLiteral("/Applications/Pages.app"));
    EXPECT_EQ(publication->manuscriptSourceApp(), QStringLiteral("Pages"));
    EXPECT_FALSE(publication->hasBibliography());
    publication->setHasBibliography(true);
    publication->setFormatted(true);
    EXPECT_TRUE(publication->hasBibliography() && publication->isFormatted());

    // The drive link is kept as the external URL of the source com.google.docs.src, so both
    // getters must agree. Setting an empty URL below clears it for both.
    publication->setGoogleDriveURL(QUrl(QStringLiteral("https://docs.google.com/d/1")));
    EXPECT_EQ(publication->googleDriveURL(), QUrl(QStringLiteral("https://docs.google.com/d/1")));
    EXPECT_EQ(publication->externalURLForSource(QStringLiteral("com.google.docs.src")),
        QStringLiteral("https://docs.google.com/d/1"));
    publication->setGoogleDriveURL(QUrl());
    EXPECT_TRUE(publication->googleDriveURL().isEmpty());
    EXPECT_TRUE(publication->externalURLForSource(QStringLiteral("com.google.docs.src")).isEmpty());
    publication->setGoogleDriveIdentifier(QStringLiteral("doc-7"));
    EXPECT_TRUE(publication->googleDriveIdentifier().isNull());
    EXPECT_EQ(publication->externalIDForSource(QStringLiteral("com.google.docs.id")), QStringLiteral("doc-7"));

    publication->setGoogleDriveSyncDisabled(true);
    EXPECT_TRUE(publication->googleDriveSyncDisabled());
}

} // namespace
