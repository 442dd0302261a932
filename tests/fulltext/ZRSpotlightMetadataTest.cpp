/*
 * Exercises the metadata files ZRSpotlightMetadata keeps for publications: which keys they hold,
 * which records get none, and how files and their folder are removed. The fixture takes two
 * controllers from one store and aims a single metadata object at a folder under the test home.
 * Each test first calls createMetadataDirectory, then builds records and calls
 * generateMetadataFileForManagedObject. Results are judged from disk, by parsing the written file
 * or listing the folder, and from the paths the metadata object returns.
 */
#include "ZRFoundation/fulltext/ZRSpotlightMetadata.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zr::test::publications {
namespace {

class SpotlightMetadataFiles : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because both lookups below use store, which this
        // class does not create itself.
        PublicationsLibrary::SetUp();
        files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        keywords = zr::test::controllers::controllerOf<ZRKeywordsController>(
            store, ZRKeywordsController::controllerClassName);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use both
        // pointers without checking them again.
        ASSERT_TRUE(files && keywords);
    }

    // The property list written for the publication; empty without a file.
    QVariantMap writtenFileOf(const std::shared_ptr<ZRPublication>& work)
    {
        // The name is built by hand from the uuid and extension instead of being asked from
        // metadata, so the name on disk is tested too.
        QFile file(QDir(folder).filePath(work->uuid() + QStringLiteral(".tomelypub")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Starts as Binary so that the XML expectation below holds only if the reader really sets
        // the format.
        ZRPropertyList::Format format = ZRPropertyList::Format::Binary;
        const QVariantMap read = ZRPropertyList::read(file.readAll(), nullptr, &format).toMap();
        EXPECT_EQ(format, ZRPropertyList::Format::XML);
        return read;
    }

    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRKeywordsController> keywords;
    const QString folder = zr::test::homePath(QStringLiteral(".cache/Metadata/Tomely3/LIB-1"));
    const QString libraryPath = zr::test::homePath(QStringLiteral("Shared/Library.tomely3"));
    // Must stay declared after folder and libraryPath: members are initialised in declaration
    // order, and this initialiser reads both.
    const ZRSpotlightMetadata metadata{folder, libraryPath};
};

TEST_F(SpotlightMetadataFiles, PublicationFileHoldsNamesPagesAndLibraryButNoOtherKeys)
{
    metadata.createMetadataDirectory();
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("On Rivers")},
        {QStringLiteral("notes"), QStringLiteral("private notes")}, {QStringLiteral("copyright"), QStringLiteral("CC")}});
    // The middle argument selects the role. Two people are added with 0 and one with 1, which
    // gives the two authors and one editor expected below.
    ASSERT_TRUE(controller->addAuthor(author(QStringLiteral("Ann Alpha")), 0, work));
    ASSERT_TRUE(controller->addAuthor(author(QStringLiteral("Ben Beta")), 0, work));
    ASSERT_TRUE(controller->addAuthor(author(QStringLiteral("Cy Gamma")), 1, work));
    ASSERT_TRUE(controller->addKeyword(keywords->keywordWithName(QStringLiteral("water")),
        ZRKeywordsController::tagItemType, work));
    auto file = files->newPDFWithOriginalPath(QStringLiteral("/papers/rivers.pdf"), false);
    // The PDF is tied to the publication by carrying its uuid, and it is saved before generation.
    // Its 12 pages are the number_of_pages expected later.
    file->setObject_id(work->uuid());
    file->setIs_primary(true);
    file->setPages(12);
    file->setDirty(true);
    ASSERT_TRUE(file->save());

    metadata.generateMetadataFileForManagedObject(*work);
    const QVariantMap written = writtenFileOf(work);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value(QStringLiteral("title")).toString(), QStringLiteral("On Rivers"));
    EXPECT_EQ(written.value(QStringLiteral("uuid")).toString(), work->uuid());
    EXPECT_EQ(written.value(QStringLiteral("copyright")).toString(), QStringLiteral("CC"));
    EXPECT_EQ(written.value(QStringLiteral("authors")).toStringList().size(), 2);
    EXPECT_TRUE(written.value(QStringLiteral("authors")).toStringList().join(QLatin1Char(' ')).contains(
        QStringLiteral("Alpha")));
    EXPECT_EQ(written.value(QStringLiteral("editors")).toStringList().size(), 1);
    EXPECT_EQ(written.value(QStringLiteral("tags")).toStringList(), QStringList{QStringLiteral("water")});
    EXPECT_EQ(written.value(QStringLiteral("number_of_pages")).toLongLong(), 12);
    // The path is written only when the file can be found in the library.
    EXPECT_EQ(written.contains(QStringLiteral("pdf_path")), !file->full_path().isEmpty());
    // Holds in both cases: for an absent key, value() gives an invalid QVariant whose string is
    // empty, matching an empty full_path.
    EXPECT_EQ(written.value(QStringLiteral("pdf_path")).toString(), file->full_path());
    EXPECT_EQ(written.value(QStringLiteral("library_path")).toString(), libraryPath);
    EXPECT_FALSE(written.contains(QStringLiteral("notes")));
    const QSet<QString>& allowed = ZRSpotlightMetadata::propertiesIncludedInMetadataDictionary();
    // Pins the exact size, so adding or dropping an allowed property means changing this number as
    // well.
    EXPECT_EQ(allowed.size(), 36);
    // Walks the keys actually written, so an unexpected one fails by name. library_path is
    // accepted even if the set does not list it.
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        EXPECT_TRUE(allowed.contains(it.key()) || it.key() == QStringLiteral("library_path")) << it.key().toStdString();
}

TEST_F(SpotlightMetadataFiles, WithoutPeopleOrPDFThoseKeysAreAbsent)
{
    metadata.createMetadataDirectory();
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Alone")}});
    metadata.generateMetadataFileForManagedObject(*work);
    const QVariantMap written = writtenFileOf(work);
    // Needed before the absence checks: a missing file also reads as an empty map, and every one
    // of them would then pass.
    ASSERT_FALSE(written.isEmpty());
    for (const char* key : {"number_of_pages", "pdf_path", "authors", "editors", "tags"})
        EXPECT_FALSE(written.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(written.value(QStringLiteral("library_path")).toString(), libraryPath);
}

TEST_F(SpotlightMetadataFiles, BundlesManuscriptsAuthorsAndFilesGetNoFile)
{
    metadata.createMetadataDirectory();
    const auto bundle = container(-100, {{QStringLiteral("title"), QStringLiteral("Lab")}});
    ASSERT_TRUE(bundle->isBundle());
    const auto manuscript = publication({{QStringLiteral("title"), QStringLiteral("Draft")}});
    // This value is what sets the record apart from the publications that do get a file; the
    // assertions confirm it was saved and took effect.
    manuscript->setValue(1, QStringLiteral("manuscript"));
    ASSERT_TRUE(manuscript->save());
    ASSERT_TRUE(manuscript->manuscript());
    const auto person = author(QStringLiteral("Di Delta"));
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (const ZRManagedObject* object : {static_cast<const ZRManagedObject*>(bundle.get()),
             static_cast<const ZRManagedObject*>(manuscript.get()), static_cast<const ZRManagedObject*>(person.get())})
        metadata.generateMetadataFileForManagedObject(*object);
    // Lists the whole folder, so a file under an unexpected name would show up too. NoDotAndDotDot
    // keeps the folder's own two entries from counting.
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Each operation type names its own file; other types name none.
    EXPECT_EQ(metadata.metadataFilePathForRecordWithUUID(QStringLiteral("U"), ZRSpotlightMetadata::Author),
        QDir(folder).filePath(QStringLiteral("U.tomelyauthor")));
    EXPECT_EQ(metadata.metadataFilePathForRecordWithUUID(QStringLiteral("U"), ZRSpotlightMetadata::PDF),
        QDir(folder).filePath(QStringLiteral("U.tomelypdf")));
    for (const qint64 type : {2, 3, -1})
        EXPECT_TRUE(metadata.metadataFilePathForRecordWithUUID(QStringLiteral("U"), type).isEmpty()) << type;
    // An empty uuid yields no path even for a type that otherwise has one.
    EXPECT_TRUE(metadata.metadataFilePathForRecordWithUUID(QString(), ZRSpotlightMetadata::Publication).isEmpty());
}

TEST_F(SpotlightMetadataFiles, RemovingDeletesTheFileOnceAndQuietlyAfterwards)
{
    metadata.createMetadataDirectory();
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Gone")}});
    metadata.generateMetadataFileForManagedObject(*work);
    const QString path = metadata.metadataFilePathForRecordWithUUID(work->uuid(), ZRSpotlightMetadata::Publication);
    // Shows that the path lookup and the generator agree on the name; otherwise the later absence
    // check would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(path));
    // A removed file's identifier is its path, which names no metadata file.
    metadata.removeMetadataFileForObjectWithUUID(QStringLiteral("/papers/x.pdf"), ZRSpotlightMetadata::PDF);
    EXPECT_TRUE(QFileInfo::exists(path));
    metadata.removeMetadataFileForObjectWithUUID(work->uuid(), ZRSpotlightMetadata::Publication);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Created after the first removal, so the lines checked belong to the repeated call, which
    // finds no file.
    const LogCapture log;
    metadata.removeMetadataFileForObjectWithUUID(work->uuid(), ZRSpotlightMetadata::Publication);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SpotlightMetadataFiles, FolderIsPrivateAndARemakeEmptiesIt)
{
    metadata.createMetadataDirectory();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The mask keeps three permission bits and expects none set. Mode 0700 leaves nothing, while
    // 0750 would leave ReadGroup and fail.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
        QFileDevice::Permissions());
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Kept")}});
    metadata.generateMetadataFileForManagedObject(*work);
    // Opening for writing creates an empty file that belongs to no record, so the remake must
    // clear more than the files of known publications.
    QFile stray(QDir(folder).filePath(QStringLiteral("stray.tomelypub")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    metadata.recreateMetadataDirectory();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    metadata.removeMetadataDirectory();
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Without a folder nothing is made or written.
    const ZRSpotlightMetadata none{QString(), libraryPath};
    // QDir takes an empty string as the current directory, so an empty folder must give an empty
    // path, not a file name in the working directory.
    none.createMetadataDirectory();
    none.generateMetadataFileForManagedObject(*work);
    EXPECT_TRUE(none.metadataFilePathForRecordWithUUID(work->uuid(), ZRSpotlightMetadata::Publication).isEmpty());
}

} // namespace
} // namespace zr::test::publications
