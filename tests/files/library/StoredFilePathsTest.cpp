/*
 * Checks how a file record's stored path becomes a path on disk, and what a lookup writes back to
 * the record. The tests attach a record, arrange files that match its path or miss it, ask the
 * controller, and then compare the answer as well as the record's path, missing mark and dirty
 * state. A lookup is therefore not a plain read: it can store a repaired path, set or clear the
 * mark, log a warning and post notifications. The last test takes the same route from the record's
 * side, through the shared controller.
 */
#include "tests/files/library/LibraryFilesTestSupport.h"

#include "ZRFoundation/files/library/ZRAliasFile.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/dispatch/ZRDispatchDrain.h"

using namespace zr::test::files;
using zr::test::storage::CapturedLog;
using zr::test::storage::NotificationCounter;

namespace {

using StoredFilePaths = LibraryFilesTest;

TEST_F(StoredFilePaths, AStoredRelativePathResolvesInTheLibraryAndClearsTheMissingMark)
{
    // Nothing is written at the original path, so the stored path alone can lead to the file.
    const auto file = attach(nullptr, outside(QStringLiteral("gone.pdf")));
    file->setPath(QStringLiteral("Files/AB/AB12.pdf"));
    file->setIs_missing(true);
    writeFile(inLibrary(QStringLiteral("Files/AB/AB12.pdf")));
    // Made after the record is prepared and before the lookup, so that the one update it waits for
    // is that of the cleared mark.
    NotificationCounter updated(zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("update")));
    EXPECT_EQ(controller->pathForPDF(file.get()), inLibrary(QStringLiteral("Files/AB/AB12.pdf")));
    EXPECT_FALSE(file->is_missing());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return updated.count() == 1; }));
    EXPECT_EQ(controller->pathForPDF(nullptr), QString());
}

TEST_F(StoredFilePaths, AnEmptyPathFindsTheFileAtItsFixedStructurePlace)
{
    const auto file = attach(nullptr, outside(QStringLiteral("gone.pdf")));
    // The place follows from the uuid: one beginning with ab12 gives the folder Files/AB and a
    // file name beginning with AB12, since both parts are upper-cased.
    const QString relative = QStringLiteral("Files/%1/%2.pdf").arg(file->uuid().left(2).toUpper(), file->uuid().toUpper());
    writeFile(inLibrary(relative));
    EXPECT_EQ(controller->pathForPDF(file.get()), inLibrary(relative));
    EXPECT_EQ(file->path(), relative);
    EXPECT_FALSE(file->dirty()) << "the repair is saved";
    EXPECT_FALSE(file->is_missing());
    EXPECT_EQ(controller->pathForPDFWithoutUI(file.get()), inLibrary(relative));
}

// One row of the repair table: `original` is the path the record is attached with, `existing` the
// files made before the lookup, `stored` the path the record holds afterwards. An empty `expected`
// also means that the record must be marked missing, and an empty `stored` that no repair was
// written.
struct RepairCase {
    const char* description;
    QString original;
    QStringList existing;
    QString expected;
    QString stored;
};

TEST_F(StoredFilePaths, AnEmptyPathIsRepairedFromTheOriginalPath)
{
    const QString home = zr::test::testHomePath();
    const QString downloads = ZRLibraryLocations::downloadDirectory();
    // For b.pdf a file exists both at the old place and in the current library, and the current
    // one has to win. Repairs inside the library are stored relative to it, such as
    // Articles/b.pdf, while the one in the downloads folder is stored absolute.
    const QList<RepairCase> cases{
        {"inside this library", inLibrary(QStringLiteral("Articles/a.pdf")), {inLibrary(QStringLiteral("Articles/a.pdf"))},
            inLibrary(QStringLiteral("Articles/a.pdf")), QStringLiteral("Articles/a.pdf")},
        {"in the previous version's library", home + QStringLiteral("/old/Tomely2/Articles/b.pdf"),
            {home + QStringLiteral("/old/Tomely2/Articles/b.pdf"), inLibrary(QStringLiteral("Articles/b.pdf"))},
            inLibrary(QStringLiteral("Articles/b.pdf")), QStringLiteral("Articles/b.pdf")},
        {"in the previous version's downloads", home + QStringLiteral("/old/Library.tomely2/Downloads/c.pdf"),
            {home + QStringLiteral("/old/Library.tomely2/Downloads/c.pdf"), downloads + QStringLiteral("/c.pdf")},
            downloads + QStringLiteral("/c.pdf"), downloads + QStringLiteral("/c.pdf")},
        {"anywhere else: the original, unstored", home + QStringLiteral("/elsewhere/d.pdf"),
            {home + QStringLiteral("/elsewhere/d.pdf")}, home + QStringLiteral("/elsewhere/d.pdf"), QString()},
        {"nothing there", home + QStringLiteral("/elsewhere/e.pdf"), {}, QString(), QString()},
    };
    // The rows share one library and leave their files behind, so each row uses a file name of its
    // own, a.pdf to e.pdf.
    for (const RepairCase& item : cases) {
        SCOPED_TRACE(item.description);
        for (const QString& path : item.existing)
            writeFile(path);
        const auto file = attach(nullptr, item.original);
        EXPECT_EQ(controller->pathForPDF(file.get()), item.expected);
        EXPECT_EQ(file->path(), item.stored);
        // The mark depends on whether a file was found and not on whether a path was stored: d.pdf
        // is found with nothing stored and stays unmarked.
        EXPECT_EQ(file->is_missing(), item.expected.isEmpty());
        if (!item.stored.isEmpty()) {
            EXPECT_EQ(controller->pathForPDF(file.get()), item.expected) << "the stored repair leads back";
        }
    }
}

TEST_F(StoredFilePaths, TheVariantWithoutRepairsLeavesAnEmptyPathAlone)
{
    const auto file = attach(nullptr, inLibrary(QStringLiteral("Articles/a.pdf")));
    writeFile(inLibrary(QStringLiteral("Articles/a.pdf")));
    // Files lie at both candidate places. pathForPDF would take the fixed one for an empty path;
    // this variant has to answer the original path instead and write nothing.
    const QString fixed = QStringLiteral("Files/%1/%2.pdf").arg(file->uuid().left(2).toUpper(), file->uuid().toUpper());
    writeFile(inLibrary(fixed));
    EXPECT_EQ(controller->pathForPDFWithoutUI(file.get()), inLibrary(QStringLiteral("Articles/a.pdf")));
    EXPECT_EQ(file->path(), QString());
}

TEST_F(StoredFilePaths, AnEllipsisInTheStoredPathIsRepairedToTheFileOnDisk)
{
    const auto file = attach(nullptr, outside(QStringLiteral("x.pdf")));
    file->setPath(QStringLiteral("Articles/Smith \u2026 2001.pdf"));
    writeFile(inLibrary(QStringLiteral("Articles/Smith 2001.pdf")));
    EXPECT_EQ(controller->pathForPDF(file.get()), inLibrary(QStringLiteral("Articles/Smith 2001.pdf")));
    EXPECT_EQ(file->path(), inLibrary(QStringLiteral("Articles/Smith 2001.pdf"))) << "stored absolute";
    EXPECT_FALSE(file->dirty());
}

TEST_F(StoredFilePaths, AMissingFileIsMarkedOnceWithOneWarningAndOneNotification)
{
    const auto article = publication(QStringLiteral("Lost Paper"));
    const auto file = attach(article, outside(QStringLiteral("x.pdf")));
    file->setPath(QStringLiteral("Articles/missing.pdf"));
    // The record has an owner, and the notification counted is the reload of the publication type,
    // not one of the file type.
    NotificationCounter reloaded(zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("reload")));
    CapturedLog log;
    EXPECT_EQ(controller->pathForPDF(file.get()), QString());
    // This lookup meets a record that is already marked, and must add neither a second warning nor
    // a second notification.
    EXPECT_EQ(controller->pathForPDF(file.get()), QString());
    EXPECT_TRUE(file->is_missing());
    int warnings = 0;
    for (const QString& line : log.lines())
        warnings += line.contains(QStringLiteral("WARNING: Missing file at path \"Articles/missing.pdf\"")) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("publication: \"Lost Paper\"")));
    // Whatever the lookups set going in the background has run, and posted
    // what it would, before the count is taken.
    const ZRDispatchDrainResult drained = zr::drainDispatch(std::chrono::seconds(10));
    ASSERT_TRUE(drained) << drained.description().toStdString();
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(StoredFilePaths, AFileAnOperationIsMovingIsNotMarkedMissing)
{
    const auto file = attach(nullptr, outside(QStringLiteral("x.pdf")));
    file->setPath(QStringLiteral("Articles/moving.pdf"));
    // Nothing lies at the stored path, yet the lookup answers that path while the record is
    // operated on, instead of the empty string and the mark a missing file gets.
    file->setIsOperatedOn(true);
    EXPECT_EQ(controller->pathForPDF(file.get()), inLibrary(QStringLiteral("Articles/moving.pdf")));
    EXPECT_FALSE(file->is_missing());
}

TEST_F(StoredFilePaths, AnAliasResolvesToItsTargetAndAGoneTargetMarksTheRecordMissing)
{
    const QString target = writeFile(outside(QStringLiteral("kept elsewhere.pdf")));
    const auto file = attach(nullptr, target);
    // The target was written outside the library, so the Files folder does not exist yet when the
    // alias is to be placed in it.
    QDir().mkpath(inLibrary(QStringLiteral("Files")));
    ASSERT_TRUE(zr::aliasItemAtPath(target, inLibrary(QStringLiteral("Files/alias.pdf"))));
    // The alias is an ordinary file and no symbolic link, so the file system does not follow it;
    // the controller has to read it to reach the target.
    EXPECT_FALSE(QFileInfo(inLibrary(QStringLiteral("Files/alias.pdf"))).isSymLink());
    file->setIs_alias(true);
    file->setPath(QStringLiteral("Files/alias.pdf"));
    EXPECT_EQ(controller->pathForPDF(file.get()), target);
    EXPECT_EQ(controller->aliasPathForPDF(file.get()), inLibrary(QStringLiteral("Files/alias.pdf")));

    // Renamed beside itself: found again by its identity.
    const QString renamed = outside(QStringLiteral("renamed.pdf"));
    ASSERT_TRUE(QFile::rename(target, renamed));
    EXPECT_EQ(controller->pathForPDF(file.get()), renamed);

    // The alias file itself is still in place here; it is the lost target that makes the answer
    // empty and marks the record.
    ASSERT_TRUE(QFile::remove(renamed));
    EXPECT_EQ(controller->pathForPDF(file.get()), QString());
    EXPECT_TRUE(file->is_missing());

    ASSERT_TRUE(QFile::remove(inLibrary(QStringLiteral("Files/alias.pdf"))));
    // The mark is cleared by hand, so that the check below shows the alias lookup setting it
    // again.
    file->setIs_missing(false);
    EXPECT_EQ(controller->aliasPathForPDF(file.get()), QString());
    EXPECT_TRUE(file->is_missing());
}

TEST_F(StoredFilePaths, AMalformedAliasFileLeadsNowhere)
{
    // The contents are text that is no JSON, an object without a bookmark, one with another number
    // and an empty bookmark, and 200000 opening braces. Each round overwrites the same file, as
    // opening it for writing truncates it.
    for (const QByteArray& content : {QByteArrayLiteral("not json"), QByteArrayLiteral("{\"tomelyAlias\": 1}"),
             QByteArrayLiteral("{\"tomelyAlias\": 2, \"bookmark\": {}}"), QByteArray(200000, '{')}) {
        const QString alias = writeFile(inLibrary(QStringLiteral("Files/bad.pdf")), content);
        EXPECT_EQ(zr::itemForAliasAtPath(alias), QString()) << content.left(40).toStdString();
    }
}

} // namespace

namespace {

TEST_F(StoredFilePaths, ARecordsOwnFullPathResolvesThroughTheSharedController)
{
    const std::shared_ptr<ZRFileController> shared = ZRFileController::sharedInstance();
    ASSERT_EQ(ZRFileController::sharedInstance(), shared);
    shared->setLibraryStore(store);
    // The shared controller also copies a newly attached file into the
    // library in the background; held here, that copy cannot change the path
    // between the repair and the checks.
    shared->suspendAllOperations();
    const auto file = attach(nullptr, outside(QStringLiteral("x.pdf")));
    file->setPath(QStringLiteral("Articles/Jones \u2026 1999.pdf"));
    writeFile(inLibrary(QStringLiteral("Articles/Jones 1999.pdf")));
    // Kept in a variable because the locator is taken away right after it, before the checks run.
    const QString resolved = file->full_path();
    // Later tests of this process resolve through the record's own rules again.
    ZRAttachedFileLocator::setSharedLocator(nullptr);
    EXPECT_EQ(resolved, inLibrary(QStringLiteral("Articles/Jones 1999.pdf")));
    EXPECT_EQ(file->path(), resolved) << "the repair the controller makes";
    // Cancelled while still suspended, so that resuming does not start the copies that were held.
    shared->cancelAllOperations();
    shared->resumeAllOperations();
}

} // namespace
