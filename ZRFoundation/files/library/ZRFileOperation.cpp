/*
 * Carries out one queued file job for a library record, with performOperation as the path through
 * it. loadPDF resolves the record and its source path and may change the job's type, a destination
 * is then worked out, and copyIntoLibrary, aliasItemAtPath or organize does the disk work. Files
 * are placed on disk before the record is touched, so the record takes a new path once a file is
 * there; saveRecord then writes it and clears the operated-on mark. The type, record and paths are
 * guarded by m_lock, and the controller is held weakly, so a job that outlives its controller does
 * nothing.
 */
#include "ZRFoundation/files/library/ZRFileOperation.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRAliasFile.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

// Whether the item at the path exists, a dangling link included.
bool itemExists(const QString& path)
{
    // QFileInfo::exists() follows a link to its target and is false when the target is gone, so
    // isSymLink() is needed to see the link itself.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The folders files may be removed from: the library folders and the
// download folder whose files are copied into the library.
bool isRemovable(const QString& path, const QString& library)
{
    // The library argument is the folder the controller uses now; the shared and local database
    // directories are tested as well, so a file in either of them can be removed whichever one is
    // in use.
    return zr::pathIsInsideFolder(path, library)
        || zr::pathIsInsideFolder(path, ZRLibraryLocations::sharedLibraryDBDirectory())
        || zr::pathIsInsideFolder(path, ZRLibraryLocations::localLibraryDBDirectoryPath())
        || zr::pathIsInsideFolder(path, ZRLibraryLocations::downloadDirectory());
}

} // namespace

ZRFileOperation::ZRFileOperation(const QString& queueEventID, const std::weak_ptr<ZRFileController>& controller,
    const std::weak_ptr<ZRFileOperationObserver>& observer, const QString& objectUUID, qint32 type)
    : ZROperation(queueEventID, std::weak_ptr<ZROperationDelegate>(controller.lock()),
        std::weak_ptr<ZROperationObserver>(observer.lock()), false)
    , m_controller(controller)
    , m_fileObserver(observer)
    , m_objectUUID(objectUUID)
    , m_type(type)
{ }

qint32 ZRFileOperation::type() const
{
    const std::lock_guard lock(m_lock);
    return m_type;
}

QString ZRFileOperation::objectUUID() const
{
    // No lock is needed here: m_objectUUID is const and set by the constructor.
    return m_objectUUID;
}

std::shared_ptr<ZRPDF> ZRFileOperation::pdf() const
{
    const std::lock_guard lock(m_lock);
    // The caller gets its own shared pointer, so the record stays alive even if loadPDF replaces
    // m_pdf afterwards.
    return m_pdf;
}

QString ZRFileOperation::sourcePath() const
{
    const std::lock_guard lock(m_lock);
    return m_sourcePath;
}

void ZRFileOperation::setSourcePath(const QString& path)
{
    const std::lock_guard lock(m_lock);
    m_sourcePath = path;
}

QString ZRFileOperation::destinationPath() const
{
    const std::lock_guard lock(m_lock);
    return m_destinationPath;
}

void ZRFileOperation::setDestinationPath(const QString& path)
{
    const std::lock_guard lock(m_lock);
    m_destinationPath = path;
}

std::shared_ptr<ZRFileOperationObserver> ZRFileOperation::fileOperationObserver() const
{
    return m_fileObserver.lock();
}

std::shared_ptr<ZRFileController> ZRFileOperation::controller() const
{
    return m_controller.lock();
}

// Works everything out in local variables and stores the three results together under the lock. If
// the controller, its record list or the record is missing, m_pdf becomes null and the source path
// empty, which makes performOperation stop early.
void ZRFileOperation::loadPDF()
{
    const std::shared_ptr<ZRFileController> files = controller();
    const std::shared_ptr<ZRPDFsController> records = files ? files->pdfsController() : nullptr;
    const auto record = records ? std::dynamic_pointer_cast<ZRPDF>(records->objectWithUUID(m_objectUUID)) : nullptr;
    QString source = record ? files->pathForPDF(record.get()) : QString();
    // type() takes m_lock, which is not recursive, so it has to be called before the lock below is
    // taken.
    qint32 type = this->type();
    if (record && record->is_alias()) {
        // A record that is already an alias is aliased again instead of copied, so a Copy job does
        // not turn it into a full file in the library.
        if (type == ZRFileController::Copy)
            type = ZRFileController::Alias;
        else if (type == ZRFileController::Organize)
            source = files->aliasPathForPDF(record.get());
    }
    const std::lock_guard lock(m_lock);
    m_pdf = record;
    m_sourcePath = source;
    m_type = type;
}

// Runs the checks in a fixed order: removal, loading the record, cancellation, availability, then
// the choice of a destination. Each early return leaves the disk as it is at that point, and the
// type is read again at the switch because loadPDF may have changed it from Copy to Alias.
void ZRFileOperation::performOperation()
{
    const std::shared_ptr<ZRFileController> files = controller();
    if (error() || !files)
        return;
    // A removal works on the path given through setSourcePath, and it must come before loadPDF,
    // which overwrites that path with the record's own. Afterwards the method goes on, so that a
    // record whose file is now gone is marked unavailable below.
    if (type() == ZRFileController::Remove) {
        const QString source = sourcePath();
        if (source.isEmpty() || !itemExists(source))
            return;
        if (isRemovable(source, files->libraryFolderPath()))
            removeItemAtPath(source);
        else
            ZRLogSystem(QStringLiteral("Not removing %1: it lies outside the library").arg(source));
    }
    // Without an object UUID nothing is loaded, m_pdf stays null and the method ends at the next
    // check.
    if (!m_objectUUID.isEmpty())
        loadPDF();
    const std::shared_ptr<ZRPDF> file = pdf();
    const QString source = sourcePath();
    if (!file || source.isEmpty())
        return;
    if (isCancelled()) {
        file->setIsOperatedOn(false);
        return;
    }
    // This test follows links, so an alias whose target has disappeared counts as a missing file
    // too.
    if (!QFileInfo::exists(source)) {
        files->updateAvailabilityOfPDF(*file, false);
        return;
    }
    if (QFileInfo(source).isSymLink())
        return;

    ZRError refusal;
    // Called with the three flags set, this gives a path relative to the library folder, and an
    // empty answer means refusal with the reason in the last argument. organize calls it with the
    // flags off and compares that answer with the full source path.
    const QString relative = files->proposedPathForPDF(file.get(), true, true, true, &refusal);
    if (relative.isEmpty()) {
        // No place in a library folder: the file stays where it is and the
        // record keeps its path; the failed event is tried again later.
        file->setIsOperatedOn(false);
        setError(refusal);
        return;
    }
    file->setIsOperatedOn(true);
    // The relative path is kept as the destination; the branches that find nothing to do reset it
    // to empty.
    setDestinationPath(relative);
    const QString library = files->libraryPathForPDF(file.get());
    // For a library "/data/Lib" and a relative path "Smith/a.pdf" this is "/data/Lib/Smith/a.pdf".
    // Disk actions use this form, while the record stores the relative one.
    const QString absolute = library + QLatin1Char('/') + relative;

    switch (type()) {
    case ZRFileController::Copy:
        if (zr::pathIsInsideFolder(source, library)) {
            ZRLogInfo(QStringLiteral("File is already inside the library, copying isn't necessary"));
            setDestinationPath({});
            return;
        }
        if (absolute == source) {
            ZRLogInfo(QStringLiteral("File is already at this location, copying isn't necessary"));
            setDestinationPath({});
            return;
        }
        copyIntoLibrary(library, relative, absolute);
        break;
    case ZRFileController::Alias:
        // The record is changed after a successful alias; on failure aliasItemAtPath has already
        // set the operation's error.
        if (aliasItemAtPath(source, absolute)) {
            saveRecord([&](ZRPDF& record) {
                record.setIs_alias(true);
                record.setPath(relative);
            });
        }
        break;
    case ZRFileController::Organize:
        organize(library, relative, absolute);
        break;
    default:
        break;
    }
}

// Copies first, and touches the original once the copy has succeeded, so that one complete file
// exists at every moment. The record is saved in both cases: after a failed copy its path and
// alias flag stay as they were, but the operated-on mark is still cleared.
void ZRFileOperation::copyIntoLibrary(const QString& library, const QString& relative, const QString& absolute)
{
    const std::shared_ptr<ZRFileController> files = controller();
    const std::shared_ptr<ZRPDF> file = pdf();
    const QString source = sourcePath();
    const bool copied = copyItemAtPath(source, absolute);
    if (copied) {
        // Cancelling after the copy spares the original, yet the finished copy is still entered in
        // the record.
        if (!isCancelled())
            moveSourceToTrash(library);
        // Files in the download folder are cleaned up even if the user keeps originals or the
        // operation was cancelled, since the library now has its own copy.
        if (zr::pathIsInsideFolder(source, ZRLibraryLocations::downloadDirectory()))
            removeItemAtPath(source);
    }
    saveRecord([&](ZRPDF& record) {
        if (copied) {
            record.setIs_alias(false);
            record.setPath(relative);
        }
    });
    files->updateAvailabilityOfPDF(*file, copied);
}

void ZRFileOperation::moveSourceToTrash(const QString& library)
{
    const std::shared_ptr<ZRFileController> files = controller();
    const std::shared_ptr<ZRPDF> file = pdf();
    const QString source = sourcePath();
    // Paths inside imported records (RIS, BibTeX, archives...) name files the
    // user never handed in; only the files themselves dropped or chosen go.
    const QVariant linked = file->extensiblePropertyForKey(ZRPDFLinkedFromRecordKey);
    // Nothing goes to the Trash unless the controller says originals are to be deleted and the
    // file was handed in directly.
    if (!files->shouldDeleteOriginal() || (linked.isValid() && linked.toBool()))
        return;
    if (zr::pathIsInsideFolder(source, library))
        return;
    // Copying from the shared library into the local one must not take the file out of the shared
    // folder.
    if (zr::pathIsInsideFolder(source, ZRLibraryLocations::sharedLibraryDBDirectory())
        && zr::pathIsInsideFolder(library, ZRLibraryLocations::localLibraryDBDirectoryPath()))
        return;
    // A source that cannot go to the Trash stays where it is: removing it
    // outright would destroy the user's only other copy without a way back.
    // The Trash's folders are made first: when they cannot be, the platform's
    // move would fall back to folders below the working directory.
    const QString trash = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                              .filePath(QStringLiteral("Trash"));
    // mkpath also succeeds for a folder that exists already, so this is false just when one of the
    // two folders cannot be made.
    const bool trashUsable
        = QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info"));
    if (!trashUsable || !QFile::moveToTrash(source))
        ZRLogSystem(QStringLiteral("Could not move %1 to the Trash; the original stays in place").arg(source));
}

// Inside the library this is a move to the proposed name; for a file found outside it, the file is
// copied or aliased in, depending on shouldCopy().
void ZRFileOperation::organize(const QString& library, const QString& relative, const QString& absolute)
{
    const std::shared_ptr<ZRFileController> files = controller();
    const std::shared_ptr<ZRPDF> file = pdf();
    const QString source = sourcePath();
    if (zr::pathIsInsideFolder(source, library)) {
        // The plain path is the name before any number is added to avoid a clash. The last test
        // below also covers the reverse case, where the new proposal is just a numbered form of
        // the place the file already has.
        const QString plain = files->proposedPathForPDF(file.get(), false, false, false);
        // A file at its place, or at a numbered variant of it because the
        // plain name was taken, stays: moving it would only trade one number
        // for another at every organise.
        if (plain == source || zr::isUniqueVariantOfPath(source, plain) || zr::isUniqueVariantOfPath(absolute, source)) {
            setDestinationPath({});
            return;
        }
        if (moveItemAtPath(source, absolute)) {
            saveRecord([&](ZRPDF& record) { record.setPath(relative); });
            files->updateAvailabilityOfPDF(*file, true);
        }
        return;
    }
    ZRLogSystem(
        QStringLiteral("WARNING: The file to be renamed should be located inside the library but was found at: %1")
            .arg(source));
    // Stays false when the copy or alias fails, so the save below then leaves the record's path
    // and alias flag alone.
    bool placed = false;
    bool alias = false;
    if (files->shouldCopy()) {
        placed = copyItemAtPath(source, absolute);
        files->updateAvailabilityOfPDF(*file, placed);
    } else {
        placed = aliasItemAtPath(source, absolute);
        alias = true;
    }
    saveRecord([&](ZRPDF& record) {
        if (placed) {
            record.setIs_alias(alias);
            record.setPath(relative);
        }
    });
}

// Applies the change, then marks the record dirty and saves it. The operation must have a record,
// as pdf() is used unchecked. The body refers to local variables, so it has to run before this
// method returns.
void ZRFileOperation::saveRecord(const std::function<void(ZRPDF& file)>& change)
{
    const std::shared_ptr<ZRPDF> file = pdf();
    const std::shared_ptr<ZRPersistentStoreCoordinator> store = file->persistentLibraryStoreCoordinator();
    const auto body = [&] {
        change(*file);
        file->setDirty(true);
        file->setIsOperatedOn(false);
        file->save();
        if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(file->publication())) {
            // Clearing comes first so that the call to pathString() builds the string again from
            // the saved record instead of returning the old one.
            publication->clearPathString();
            publication->pathString();
        }
        return true;
    };
    if (store)
        store->transaction(body);
    else
        body();
}

bool ZRFileOperation::fail(const QString& description)
{
    // An errno of 0 is replaced by 1, so the operation's error carries a non-zero code.
    setError(ZRError(className(), errno ? errno : 1, description));
    return false;
}

bool ZRFileOperation::copyItemAtPath(const QString& from, const QString& to)
{
    setError({});
    ZRLogInfo(QStringLiteral("**Copying item \nfrom: \n%1 \nto: \n%2\n\n**").arg(from, to));
    ZRError error;
    if (zr::copyOrOverwriteItemAtPath(from, to, &error))
        return true;
    ZRLogSystem(QStringLiteral("Error after copying item at path:%1 to path:%2 -> %3").arg(from, to, error.localizedDescription()));
    setError(ZRError(className(), error.code() ? error.code() : 1, error.localizedDescription()));
    return false;
}

bool ZRFileOperation::aliasItemAtPath(const QString& from, const QString& to)
{
    setError({});
    ZRLogInfo(QStringLiteral("Aliasing item \nfrom: \n%1 \nto: \n%2\n\n").arg(from, to));
    ZRError error;
    // The namespace is required: without it the name would resolve to this member function.
    if (zr::aliasItemAtPath(from, to, &error))
        return true;
    ZRLogSystem(QStringLiteral("Error after aliasing item at path:%1 to path:%2 -> %3").arg(from, to, error.localizedDescription()));
    setError(ZRError(className(), error.code(), error.localizedDescription()));
    return false;
}

bool ZRFileOperation::moveItemAtPath(const QString& from, const QString& to)
{
    setError({});
    ZRLogInfo(QStringLiteral("Moving item from %1 to %2").arg(from, to));
    // Cleared first so that a value left by an earlier call is not reported as the reason for this
    // move.
    errno = 0;
    // A move does not overwrite: an occupied destination is a failure with its own reason text.
    if (!QFileInfo::exists(to) && QFile::rename(from, to))
        return true;
    const QString reason = QFileInfo::exists(to) ? QStringLiteral("the destination exists")
                                                 : QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    ZRLogSystem(QStringLiteral("Error after moving item at path:%1 to path:%2 -> %3").arg(from, to, reason));
    return fail(reason);
}

void ZRFileOperation::removeItemAtPath(const QString& path)
{
    setError({});
    ZRLogInfo(QStringLiteral("Removing item from %1").arg(path));
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder is sorted out here and QFile::remove deletes
    // the link alone; removeRecursively is kept for real folders, whose contents go with them. A
    // failure is logged but does not become the operation's error.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        ZRLogSystem(QStringLiteral("Error after removing item at path:%1 -> %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
}
