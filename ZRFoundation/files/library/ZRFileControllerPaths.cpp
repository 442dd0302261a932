// The stored-path side of the file controller: absolute paths of attached
// files, repairs of stale stored paths, aliases and the missing mark.

#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRAliasFile.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/Paths.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

namespace {

bool fileExists(const QString& path)
{
    // QFileInfo::exists() follows symbolic links, so a link whose target is gone counts as not
    // existing. A folder counts as existing.
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A relative path has no place without a library folder: resolved against
// the empty folder it would name a file below the root of the disk.
QString absolutePath(const QString& path, const QString& library)
{
    // With the library "/Lib", "A/b.pdf" becomes "/Lib/A/b.pdf" and "/x/b.pdf" stays as it is.
    // Callers must handle the empty result.
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return library.isEmpty() ? QString() : library + QLatin1Char('/') + path;
}

std::shared_ptr<ZRManagedObject> shared(ZRManagedObject& object)
{
    // For a record that no shared_ptr owns this gives null, where shared_from_this() would throw.
    return object.weak_from_this().lock();
}

// The stored path without the ellipses that shortened names of an older
// version carried (" …", "… ", "…").
QString withoutEllipses(QString path)
{
    // The spaced forms go first; removing the bare character first would leave its space behind.
    // "Smith ….pdf" becomes "Smith.pdf". Folder names in the path are changed too.
    return path.remove(QStringLiteral(" \u2026")).remove(QStringLiteral("\u2026 ")).remove(QChar(0x2026));
}

const QString downloadsMarker = QStringLiteral("Library.tomely2/Downloads/");
const QString previousLibraryMarker = QStringLiteral("/Tomely2/");

} // namespace

QString ZRFileController::locateMissingPDFByDefaultPath(ZRPDF& file) const
{
    const QString library = libraryPathForPDF(&file);
    if (library.isEmpty())
        return {};
    // The result is relative to the library folder, so it can be stored as it is, and callers put
    // the folder in front. It is empty unless the file exists there.
    const auto existing = [&](bool removePrefix) {
        const QString relative = defaultSubdirectoryPathForPDF(file, removePrefix) + QLatin1Char('/')
            + defaultFilenameForPDF(file, removePrefix);
        return fileExists(library + QLatin1Char('/') + relative) ? relative : QString();
    };
    QString found = existing(true);
    // The names with their prefix kept are tried just for records whose uuid does not have the
    // form of a UUID.
    if (found.isEmpty() && !zr::isUUID(file.uuid()))
        found = existing(false);
    return found;
}

void ZRFileController::updatePDF(ZRPDF& file, const QString& path)
{
    // The disk is not checked here, yet the missing mark is cleared, so callers must pass a path
    // they have found to exist. A temporary record is changed in memory but not saved.
    file.setPath(path);
    file.setDirty(true);
    if (!file.temporary())
        file.save();
    updateAvailabilityOfPDF(file, true);
}

void ZRFileController::updateAvailabilityOfPDF(ZRPDF& file, bool fileExists)
{
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // Only a change of state acts. Reporting the same state again posts and logs nothing, so this
    // can be called at every path lookup.
    if (fileExists && file.is_missing()) {
        file.setIs_missing(false);
        zr::postNotificationForUpdatingManagedObject(center, shared(file));
    } else if (!fileExists && !file.is_missing()) {
        file.setIs_missing(true);
        const std::shared_ptr<ZRPublication> publication = file.hasOwner() ? publicationOf(file) : nullptr;
        ZRLogSystem(QStringLiteral("WARNING: Missing file at path \"%1\" (caption: \"%2\", publication: \"%3\")")
                        .arg(file.path(), file.caption(), publication ? publication->title() : QString()));
        if (publication)
            zr::postNotificationForReloadingManagedObject(center, publication);
    }
}

QString ZRFileController::pathForPDF(ZRPDF* file)
{
    return file ? resolvedPath(*file, true) : QString();
}

QString ZRFileController::pathForPDFWithoutUI(ZRPDF* file)
{
    // Without repairs the default place is not searched and original_path is not turned into a
    // stored path. The missing mark and the removal of ellipses still apply, so the record can
    // change here too.
    return file ? resolvedPath(*file, false) : QString();
}

QString ZRFileController::resolvedPath(ZRPDF& file, bool repairs)
{
    const QString library = libraryPathForPDF(&file);
    const QString stored = file.path();
    QString path = stored;
    if (stored.isEmpty()) {
        const QString original = file.original_path();
        if (repairs) {
            const QString filed = locateMissingPDFByDefaultPath(file);
            if (!filed.isEmpty()) {
                updatePDF(file, filed);
                return library + QLatin1Char('/') + filed;
            }
            // Nothing was ever recorded for this file, so the call ends without setting the
            // missing mark.
            if (original.isEmpty())
                return {};
            if (zr::pathIsInsideFolder(original, library) && fileExists(original)) {
                ZRLogSystem(QStringLiteral("WARNING: PDF path is not set and original_path points at a file inside "
                                           "of the Tomely 3 library: %1")
                                .arg(original));
                const QString relative = zr::pathRelativeToDirectory(original, library);
                // The relative path is tested again in its joined form, because that is how later
                // calls will resolve it.
                if (fileExists(library + QLatin1Char('/') + relative)) {
                    updatePDF(file, relative);
                    return library + QLatin1Char('/') + relative;
                }
            } else if (original.contains(downloadsMarker, Qt::CaseInsensitive) && fileExists(original)) {
                ZRLogSystem(QStringLiteral("WARNING: PDF path is not set and original_path points at a file inside "
                                           "of a Tomely2 library's downloads directory: %1")
                                .arg(original));
                // Relative paths resolve against the library folder, not the
                // download folder beside it: the repair stores the absolute path.
                const QString downloads = ZRLibraryLocations::downloadDirectory();
                const QString found = downloads.isEmpty()
                    ? QString()
                    : downloads + QLatin1Char('/') + zr::substringFromString(original, downloadsMarker);
                // That the original exists is not enough: the file must also be found in the
                // current download folder before its path is stored.
                if (fileExists(found)) {
                    updatePDF(file, found);
                    return found;
                }
            } else if (original.contains(previousLibraryMarker, Qt::CaseInsensitive) && fileExists(original)) {
                ZRLogSystem(QStringLiteral("WARNING: PDF path is not set and original_path points at a file inside "
                                           "of a Tomely2 library: %1")
                                .arg(original));
                // A path can hold both markers, as in "/Tomely2/Library.tomely2/Downloads/a.pdf";
                // the downloads branch is tested first and takes it.
                const QString part = zr::substringFromString(original, previousLibraryMarker);
                // An empty part would test the library folder itself, which exists, and the folder
                // would pass for the file.
                if (!part.isEmpty() && !library.isEmpty() && fileExists(library + QLatin1Char('/') + part)) {
                    updatePDF(file, part);
                    return library + QLatin1Char('/') + part;
                }
            }
        }
        // If no repair applied, the original path serves this call alone and is not stored, so the
        // next call goes through the same steps.
        path = original;
    }
    if (path.isEmpty())
        return {};
    path = absolutePath(path, library);
    if (path.isEmpty())
        return {};

    const bool operatedOn = file.isOperatedOn();
    // The path of an alias names the alias file and has to be followed to its target. A path taken
    // from original_path, with nothing stored, is used directly.
    if (file.is_alias() && !stored.isEmpty()) {
        const QString target = zr::itemForAliasAtPath(path);
        // An alias that leads nowhere or back to itself gives no path, even during an operation;
        // just the missing mark is spared then.
        if (target.isEmpty() || target == path) {
            if (!operatedOn)
                updateAvailabilityOfPDF(file, false);
            return {};
        }
        path = target;
    }

    if (!fileExists(path)) {
        const QString filed = repairs ? locateMissingPDFByDefaultPath(file) : QString();
        if (!filed.isEmpty()) {
            updatePDF(file, filed);
            return library + QLatin1Char('/') + filed;
        }
        const QString repaired = withoutEllipses(path);
        if (repaired != path && fileExists(repaired)) {
            // updatePDF() would clear the missing mark at once. Here the mark is left to the check
            // below, which respects a running operation. The stored path becomes absolute.
            file.setPath(repaired);
            file.setDirty(true);
            if (!file.temporary())
                file.save();
            path = repaired;
        }
    }

    const bool exists = fileExists(path);
    if (!operatedOn)
        updateAvailabilityOfPDF(file, exists);
    // During an operation the expected path is returned although no file is there yet.
    if (!exists && !operatedOn)
        return {};
    return path;
}

QString ZRFileController::aliasPathForPDF(ZRPDF* file)
{
    if (!file || !file->is_alias() || file->path().isEmpty())
        return {};
    const QString path = absolutePath(file->path(), libraryPathForPDF(file));
    if (path.isEmpty())
        return {};
    // An existing alias file does not prove that its target exists, so the missing mark is never
    // cleared here, only set when the alias file itself is gone.
    if (file->isOperatedOn() || fileExists(path))
        return path;
    updateAvailabilityOfPDF(*file, false);
    return {};
}
