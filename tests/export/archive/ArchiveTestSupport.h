/*
 * Builds library publications with attached files, exports them with an archive operation and
 * unpacks the result for inspection. A test makes its publications first, attaches files to them,
 * then creates an operation and runs it itself, and finally calls unpacked to get the record file
 * as a map. The fixture's destination, delegate and counters are shared by these helpers, so a
 * test can run several exports in a row without mixing their unpacked files.
 */
#pragma once

#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/export/ExportTestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QUuid>

namespace zr::test::exporting {

// The exporter's side of an archive operation: the default library.
class LibraryDelegate : public ZROperationDelegate {
public:
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override
    {
        // The operation gets its library from its delegate, so this must be the same library that
        // the fixture fills.
        return ZRLibraryStoreCoordinator::defaultCoordinator();
    }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
};

// Publications of the default library with files on disk, and the packages
// written of them, unpacked.
class ArchiveFixture : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        destination = homeFile(QStringLiteral("Out/Export.tmly"));
        // Only the parent folder is made; nothing exists at the destination itself until a test or
        // an operation puts it there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(destination).absolutePath()));
    }

    std::shared_ptr<ZRPublication> publication(const QString& title)
    {
        auto publication = ZRManagedObject::newObject<ZRPublication>(library());
        publication->setType(400);
        publication->setSubtype(400);
        publication->setTitle(title);
        // The publication is saved before it is handed out, because attach refers to it by uuid in
        // a database row. EXPECT is used since ASSERT cannot return from a function with a result.
        EXPECT_TRUE(publication->save());
        return publication;
    }

    // A file of the publication written under the library folder; primary or
    // supplemental; `onDisk` false leaves only its record.
    QString attach(const std::shared_ptr<ZRPublication>& publication, const QString& relativePath,
        const QByteArray& content, bool primary, bool onDisk = true)
    {
        const QString path = homeFile(QStringLiteral("Files/") + relativePath);
        if (onDisk) {
            EXPECT_TRUE(writeFile(path, content));
        }
        // The row goes straight into the table, so a record can exist without its file. The
        // creation time grows by one with each call, 1001 then 1002, which gives the files
        // distinct times in the order they were attached.
        EXPECT_TRUE(library()->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path, md5, "
                                                         "mime_type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), publication->uuid(), primary ? 1 : 0, path,
                QStringLiteral("md5-") + relativePath, QStringLiteral("application/pdf"), ++m_created}));
        // The insert bypasses the publication object, so anything it has cached about its files
        // has to be dropped before an export reads it.
        publication->clearCaches();
        return path;
    }

    std::shared_ptr<ZRExportOperationTomelyArchive> operation(const ZRExportPublicationList& list, bool annotations,
        bool supplements, qint32 scope, const ZRExportCollectionList& collections = {}, const QString& to = {})
    {
        return std::make_shared<ZRExportOperationTomelyArchive>(list, collections, annotations, supplements, scope,
            QUrl::fromLocalFile(to.isEmpty() ? destination : to), delegate, std::weak_ptr<ZROperationObserver>());
    }

    // The package unpacked into a new folder; its record file as a map.
    QVariantMap unpacked(const QString& package, QString* folder = nullptr)
    {
        // A fresh folder for each call, Unpacked-1, Unpacked-2 and so on, keeps files of an
        // earlier package from showing up in a later listing.
        const QString into = homeFile(QStringLiteral("Unpacked-%1").arg(++m_unpacks));
        ZRError error;
        EXPECT_TRUE(ZRZIPArchive::decompressFile(package, into, &error)) << error.debugDescription().toStdString();
        if (folder)
            *folder = into;
        QFile file(QDir(into).filePath(ZRTomelyArchiveRecordFileName));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // If the record file is missing or not valid JSON this gives an empty map, so the caller's
        // lookups fail as ordinary expectations.
        return QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    }

    static QStringList filesUnder(const QString& folder)
    {
        // The paths are relative and sorted, so they compare directly with a literal list. Folders
        // are not listed, so an empty one goes unnoticed.
        QStringList files;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    // Held by the fixture so that it stays alive while an operation runs, however the operation
    // refers to it.
    std::shared_ptr<LibraryDelegate> delegate = std::make_shared<LibraryDelegate>();
    QString destination;

private:
    qint64 m_created = 1000;
    int m_unpacks = 0;
};

} // namespace zr::test::exporting
