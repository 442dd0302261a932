/*
 * Sets up a library on disk in the test's home, a store with a database folder beside it, and a
 * file controller that works on both. SetUp points the user defaults and library locations at the
 * home before it opens the store, then hands the store to the controller. TearDown ends the
 * controller's operations before it closes the database. The helpers keep records and disk apart:
 * `attach` stores a record without looking for its file, and `writeFile` makes a file without a
 * record, so a test can let the two agree or differ.
 */
#pragma once

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/citations/styles/StyleTestSupport.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zr::test::files {

// Writes `content` to a new file (and its folders) and answers its path.
inline QString writeFile(const QString& path, const QByteArray& content = QByteArrayLiteral("%PDF-1.4\n"))
{
    // QFile creates no folders, so opening a path such as Files/AB/AB12.pdf would fail in a fresh
    // library without this step.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed open counts against the test but does not end it; the path is still returned, so
    // calls can stand inside expressions.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return path;
}

// An absent or unreadable file gives the same empty array as an empty file, so a caller that must
// tell them apart has to check existence too.
inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library in the test's home ("Documents/Library.tomely3", the shared
// folder of the user defaults) opened as a library store, the file
// controller working on it (not yet following model changes), and stored
// publications and files.
class LibraryFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDir home(zr::test::testHomePath());
        ZRUserDefaults::setStandardUserDefaultsPath(home.filePath(QStringLiteral("defaults.plist")));
        library = home.filePath(QStringLiteral("Documents/Library.tomely3"));
        QDir().mkpath(library);
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
        ZRLibraryLocations::setLocalLibraryRootDirectory(
            QDir(zr::applicationSupportFolder()).filePath(QStringLiteral("Tomely3/Library_Data/local")));
        // Registered before the library is opened, so that a store asking for this controller by
        // name gets the test's class.
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<zr::test::styles::TestPublicationsController>(coordinator, notify);
            });
        store = zr::test::storage::openedLibrary(home.filePath(QStringLiteral("database")));
        // The cast gives null for a controller of another type. The ASSERT then leaves SetUp
        // before a file controller exists, which is why TearDown checks `controller` first.
        records = std::dynamic_pointer_cast<ZRPDFsController>(
            store->controllerOfClass(ZRPDFsController::controllerClassName));
        ASSERT_TRUE(records);
        controller = ZROperationQueueController::create<ZRFileController>();
        controller->setLibraryStore(store);
    }

    void TearDown() override
    {
        // Cancelling comes before resuming: a queue left suspended would keep the wait from
        // ending, and resuming it first could start operations the test was holding back.
        if (controller) {
            controller->cancelAllOperations();
            controller->resumeAllOperations();
            controller->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        if (store)
            store->closeDatabase();
        ZRUserDefaults::setStandardUserDefaultsPath(QString());
    }

    // Settings of the library metadata.
    void set(const QString& key, bool on) { store->setMetadataBoolValue(on, key); }
    void useSyntax(const QStringList& subdirectory, const QStringList& filename)
    {
        store->setMetadataArrayValue(QVariantList(subdirectory.cbegin(), subdirectory.cend()),
            ZRLibrarySubdirectorySyntaxKey);
        store->setMetadataArrayValue(QVariantList(filename.cbegin(), filename.cend()), ZRLibraryFilenameSyntaxKey);
        // Loaded after both values are stored; loading between the two would pair the new folder
        // syntax with the old file name syntax.
        controller->loadNamingSyntax();
    }

    // A stored journal article.
    std::shared_ptr<ZRPublication> publication(const QString& title, const QString& year = QStringLiteral("2001"))
    {
        auto stored = zr::test::styles::storedPublication(store, title);
        if (!year.isEmpty())
            stored->setYear(year);
        EXPECT_TRUE(stored->save());
        return stored;
    }

    // A stored file record of the publication (none: without owner).
    std::shared_ptr<ZRPDF> attach(const std::shared_ptr<ZRPublication>& owner, const QString& originalPath,
        bool primary = true)
    {
        auto file = records->newPDFWithOriginalPath(originalPath, false);
        if (owner)
            file->setObject_id(owner->uuid());
        file->setIs_primary(primary);
        EXPECT_TRUE(file->save());
        // Done after the save, because the owner may have remembered its files from before this
        // record was there.
        if (owner)
            owner->clearCaches();
        return file;
    }

    QString inLibrary(const QString& relative) const { return library + QLatin1Char('/') + relative; }
    QString outside(const QString& name) const
    {
        return QDir(zr::test::testHomePath()).filePath(QStringLiteral("Documents/incoming/") + name);
    }

    QString library;
    std::shared_ptr<zr::test::storage::TestLibraryStore> store;
    std::shared_ptr<ZRPDFsController> records;
    std::shared_ptr<ZRFileController> controller;
};

} // namespace zr::test::files
