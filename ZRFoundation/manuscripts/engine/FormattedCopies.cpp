// Formatted copies of manuscripts that keep no metadata: the copy's names
// beside the manuscript, replacing the copy (a copy the user changed, or any
// file of the user's at its name, is kept under a dated backup name), opening
// and placing it, attaching it to the manuscript, and the strategies that
// write it: plain text, RTF files, RTFD packages (a folder holding TXT.rtf
// and its attachments) and the documents of other applications, rewritten
// by the application itself.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStringEncoder>

#include <QDirIterator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>

namespace {

using namespace std::chrono_literals;

QString copiesText(const char* text)
{
    return QCoreApplication::translate("ZRAppHandler", text);
}

// What we wrote as a formatted copy: its modification time and SHA-256,
// kept in an extended attribute of the copy, or in a hidden file beside it
// where the file system keeps no user attributes. A file whose time and
// content still match is ours and unchanged; anything else at the copy's
// name is the user's.
const char* const writtenCopyAttribute = "user.tomely.formatted";
constexpr qsizetype writtenCopyRecordSize = 256;

QString writtenCopySidecarPath(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".tomely-formatted"));
}

// A package's contents, bounded: how deep its folders go, how many entries
// and how many bytes it holds. A copy we wrote stays far inside them.
constexpr int maximumPackageDepth = 8;
constexpr qsizetype maximumPackageEntries = 10000;
constexpr qint64 maximumPackageBytes = qint64(1) << 30;

// The package's entries as paths relative to it, sorted, folders before what
// they hold; none when it holds a link or anything but files and folders, or
// passes the bounds.
std::optional<QStringList> packageEntries(const QString& package)
{
    QStringList entries;
    qint64 bytes = 0;
    const QDir root(package);
    QDirIterator it(package, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(info.filePath());
        if (info.isSymLink() || !(info.isFile() || info.isDir()) || relative.count(u'/') >= maximumPackageDepth
            || entries.size() >= maximumPackageEntries)
            return std::nullopt;
        if (info.isFile() && (bytes += info.size()) > maximumPackageBytes)
            return std::nullopt;
        entries.append(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool addFileToHash(QCryptographicHash& hash, const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file);
}

std::optional<QByteArray> writtenCopyFingerprint(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !(info.isFile() || info.isDir()))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (info.isFile()) {
        if (!addFileToHash(hash, path))
            return std::nullopt;
    } else {
        // A package: every entry's name, kind and content, so that a file
        // added, removed, renamed or edited inside it shows.
        const std::optional<QStringList> entries = packageEntries(path);
        if (!entries)
            return std::nullopt;
        const QDir root(path);
        for (const QString& entry : *entries) {
            const QFileInfo entryInfo(root.filePath(entry));
            hash.addData(entry.toUtf8());
            hash.addData(QByteArrayView(entryInfo.isDir() ? "\0d" : "\0f", 2));
            if (entryInfo.isFile()) {
                hash.addData(QByteArray::number(entryInfo.size()) + '\0');
                if (!addFileToHash(hash, entryInfo.filePath()))
                    return std::nullopt;
            }
        }
    }
    return QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' ' + hash.result().toHex();
}

void recordWrittenCopy(const QString& path)
{
    const std::optional<QByteArray> fingerprint = writtenCopyFingerprint(path);
    if (!fingerprint)
        return;
    const QByteArray file = QFile::encodeName(path);
    const QString sidecar = writtenCopySidecarPath(path);
    if (::setxattr(file.constData(), writtenCopyAttribute, fingerprint->constData(), size_t(fingerprint->size()), 0)
        == 0) {
        QFile::remove(sidecar);
        return;
    }
    if (errno != ENOTSUP && errno != EOPNOTSUPP) {
        ZRLogWarning(QStringLiteral("The formatted copy %1 cannot be marked as ours: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    QSaveFile out(sidecar);
    if (!out.open(QIODevice::WriteOnly) || out.write(*fingerprint) != fingerprint->size() || !out.commit())
        ZRLogWarning(QStringLiteral("The formatted copy %1 cannot be marked as ours in %2").arg(path, sidecar));
}

std::optional<QByteArray> writtenCopyRecord(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray value(writtenCopyRecordSize, Qt::Uninitialized);
    const ssize_t size = ::lgetxattr(file.constData(), writtenCopyAttribute, value.data(), size_t(value.size()));
    if (size >= 0) {
        value.truncate(qsizetype(size));
        return value;
    }
    const QFileInfo sidecarInfo(writtenCopySidecarPath(path));
    if (sidecarInfo.isSymLink() || !sidecarInfo.isFile())
        return std::nullopt;
    QFile sidecar(sidecarInfo.filePath());
    if (!sidecar.open(QIODevice::ReadOnly))
        return std::nullopt;
    return sidecar.read(writtenCopyRecordSize);
}

bool isUnchangedWrittenCopy(const QString& path)
{
    const std::optional<QByteArray> record = writtenCopyRecord(path);
    return record && record == writtenCopyFingerprint(path);
}

// Moves a file or folder to a name that must be free: a file that appeared
// at the name meanwhile is never written over.
bool movePathToFreeName(const QString& from, const QString& to, QString* why)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot refuse to replace: checked, then moved.
        QFileInfo targetInfo(to);
        if (targetInfo.exists() || targetInfo.isSymLink())
            errno = EEXIST;
        else
            result = ::rename(source.constData(), target.constData());
    }
    if (result != 0 && why)
        *why = QString::fromLocal8Bit(strerror(errno));
    return result == 0;
}

// Removes a copy we wrote (a file, or a package holding no links).
bool removeWrittenCopy(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Copies the folder's files and folders into the new folder `to`, leaving
// out the entry named `except` at its top; links and other kinds of entry
// are not followed nor copied.
bool copyPackage(const QString& from, const QString& to, const QString& except)
{
    const std::optional<QStringList> entries = packageEntries(from);
    if (!entries || !QDir().mkdir(to))
        return false;
    const QDir source(from);
    const QDir target(to);
    for (const QString& entry : *entries) {
        if (entry == except || entry.startsWith(except + u'/'))
            continue;
        const QFileInfo info(source.filePath(entry));
        const bool copied = info.isDir() ? target.mkdir(entry) : QFile::copy(info.filePath(), target.filePath(entry));
        if (!copied)
            return false;
    }
    return true;
}

ZRError copyError(const QString& description)
{
    return ZRError::errorWithSender(QStringLiteral("ZRAppHandler"), -500, description);
}

QString dateStamp(const QDateTime& now, bool fraction)
{
    QString stamp = now.toString(QStringLiteral("-yyyy-MM-dd-HH.mm.ss"));
    if (fraction)
        stamp += now.toString(QStringLiteral(".zzz")) + u'0';
    return stamp;
}

// The path without its extension (a name's last suffix).
QString withoutExtension(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

} // namespace

QString ZRAppHandler::proposedPathForFormattedManuscript() const
{
    const QString path = manuscriptPath();
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    QString name = info.completeBaseName();
    const QString extension = info.suffix();
    if (info.suffix().isEmpty() || name.isEmpty())
        name = info.fileName();
    if (name.size() > 100)
        name = name.left(100) + QStringLiteral("---");
    return info.dir().filePath(
        QStringLiteral("%1-formatted.%2").arg(name, info.suffix().isEmpty() ? QString() : extension));
}

QString ZRAppHandler::temporaryPathForFormattedManuscript() const
{
    return stampedPathForFormattedManuscript(true);
}

QString ZRAppHandler::backupPathForFormattedManuscript() const
{
    return stampedPathForFormattedManuscript(false);
}

QString ZRAppHandler::stampedPathForFormattedManuscript(bool withFraction) const
{
    const QString proposed = proposedPathForFormattedManuscript();
    if (proposed.isEmpty())
        return {};
    return withoutExtension(proposed) + dateStamp(clock()->now().toLocalTime(), withFraction) + u'.'
        + QFileInfo(manuscriptPath()).suffix();
}

void ZRAppHandler::setFormattedManuscriptWithPath(const QString& path)
{
    const auto record = manuscript();
    const auto files = libraryFilesController();
    if (path.isEmpty() || !record || !files)
        return;
    const ZRPDFsController::FileList supplements = files->supplementalFilesForPublication(record);
    // A package (an RTFD folder) has no full path of an attached file; its
    // record still names it as its original.
    for (const auto& file : supplements)
        if (file && (file->full_path() == path || file->original_path() == path))
            return;
    for (const auto& file : supplements)
        files->deleteObject(file);
    const auto alias = files->newPDFWithOriginalPath(path, true, true);
    const auto publications = libraryPublicationsController();
    if (!alias || !publications)
        return;
    alias->setIs_primary(false);
    // The supplemental files are found by their type, so the record has one.
    alias->setMime_type(QMimeDatabase().mimeTypeForFile(path).name());
    alias->setObject_id(record->uuid());
    publications->addPDF(alias, record);
}

std::optional<QString> ZRAppHandler::openedPathOfFormattedManuscriptUsingFileAtPath(
    const QString& temporaryPath, ZRError* error)
{
    const QString proposed = proposedPathForFormattedManuscript();
    const auto fail = [&](const ZRError& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (proposed.isEmpty() || temporaryPath == proposed) {
        ZRLogError(QStringLiteral("Formatted manuscript should be first saved with temporary path before renaming to "
                                  "final path %1")
                       .arg(proposed));
        return fail(copyError(copiesText("Could not open file for formatted manuscript.")));
    }
    const QFileInfo proposedInfo(proposed);
    const bool writtenPackage = QFileInfo(temporaryPath).isDir();
    // A link at the copy's name is never followed nor replaced, nor a folder
    // where the copy is a file.
    if (proposedInfo.isSymLink() || (proposedInfo.exists() && proposedInfo.isDir() && !writtenPackage)
        || (proposedInfo.exists() && !proposedInfo.isDir() && !proposedInfo.isFile())) {
        removeWrittenCopy(temporaryPath);
        return fail(copyError(copiesText("The name of the formatted manuscript is taken by a folder or a link.")));
    }
    const bool exists = proposedInfo.exists();
    const QUrl manuscriptFile = QUrl::fromLocalFile(manuscriptPath());
    const QUrl proposedFile = QUrl::fromLocalFile(proposed);
    const std::optional<QRectF> manuscriptFrame = frameValueForDocumentWithURL(manuscriptFile);
    std::optional<QRectF> oldFrame;
    if (exists) {
        oldFrame = frameValueForDocumentWithURL(proposedFile);
        saveAndCloseDocumentWithURL(proposedFile);
    }

    if (exists && !isUnchangedWrittenCopy(proposed)) {
        const QString backup = backupPathForFormattedManuscript();
        QString why;
        if (!movePathToFreeName(proposed, backup, &why))
            return fail(copyError(why.isEmpty() ? copiesText("Could not keep the modified version.") : why));
        QFile::remove(writtenCopySidecarPath(proposed));
        setModificationStatusString(copiesText("Saving modified version of formatted manuscript..."));
        clock()->sleepFor(1s);
    } else if (exists) {
        if (!removeWrittenCopy(proposed))
            return fail(copyError(copiesText("Could not remove the previous formatted manuscript.")));
    }

    QString why;
    if (!movePathToFreeName(temporaryPath, proposed, &why))
        return fail(copyError(why));
    recordWrittenCopy(proposed);

    if (!openURL(proposedFile))
        return fail(copyError(copiesText("Could not open file for formatted manuscript.")));
    clock()->sleepFor(300ms);
    setFormattedManuscriptWithPath(proposed);

    if (oldFrame) {
        setFrameValueForDocumentWithURL(*oldFrame, proposedFile);
    } else if (const std::optional<QRectF> frame = frameValueForDocumentWithURL(proposedFile)) {
        const QRectF reference = manuscriptFrame.value_or(QRectF());
        if (*frame == reference) {
            QRectF shifted = *frame;
            shifted.moveLeft(frame->x() > frame->width() ? frame->x() - 30 : frame->x() + 30);
            if (frame->height() > 400) {
                shifted.moveTop(frame->y() + 30);
                shifted.setHeight(frame->height() - 30);
            }
            setFrameValueForDocumentWithURL(shifted, proposedFile);
        }
    }
    return proposed;
}

void ZRAppHandler::showCopyFailure(const QString& text)
{
    setModificationStatusString(text);
    clock()->sleepFor(3s);
}

void ZRAppHandler::openFormattedCopy(const QString& temporaryPath)
{
    ZRError error;
    if (!openedPathOfFormattedManuscriptUsingFileAtPath(temporaryPath, &error)) {
        if (temporaryPath != proposedPathForFormattedManuscript())
            removeWrittenCopy(temporaryPath);
        showCopyFailure(error.localizedDescription().isEmpty() ? copiesText("Error creating the formatted manuscript")
                                                               : error.localizedDescription());
    }
}

void ZRAppHandler::formatManuscriptAsPlainText()
{
    refreshManuscriptInfoBasedOnCitationTags();
    QString encoding;
    std::optional<QString> text = manuscriptStringFromTextFileWithEncoding(&encoding);
    if (!text || text->isEmpty() || citations().isEmpty())
        return;
    const QString bibliographyTag = manuscriptCitekeyFormatter().formattedCitekeyForBibliography();
    if (!text->contains(bibliographyTag, Qt::CaseInsensitive))
        *text += u'\n' + bibliographyTag + u'\n';
    const QList<ZRCitationTagDescription> descriptions = tagDescriptionsForManuscriptString(*text);
    if (descriptions.isEmpty())
        return;
    setModificationStatusString(copiesText("Creating new file with formatted manuscript..."));
    for (auto it = descriptions.crbegin(); it != descriptions.crend(); ++it) {
        const ZRCiteRange range = it->citeGroup.tagRange();
        text->replace(qsizetype(range.location), qsizetype(range.length), it->tagText.string());
    }

    const QString temporary = temporaryPathForFormattedManuscript();
    const auto writeIn = [&](const QByteArray& name) {
        QStringEncoder encoder(name.constData());
        if (!encoder.isValid())
            return false;
        const QByteArray bytes = encoder.encode(*text);
        if (encoder.hasError())
            return false;
        QSaveFile file(temporary);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    if (!(!encoding.isEmpty() && writeIn(encoding.toUtf8())) && !writeIn("UTF-8")) {
        showCopyFailure(copiesText("Error saving the formatted manuscript"));
        return;
    }
    openFormattedCopy(temporary);
}

// The RTF of the formatted copy: the manuscript's RTF with each tag's span
// written anew in the font at its tag, and the bibliography added at the end
// as one insertion there when the text has no bibliography tag. None, with
// nothing shown, when the text holds no tag to format; none with `failed`
// set when the RTF cannot be written.
std::optional<QByteArray> ZRAppHandler::formattedRTFData(const ZRRTFText& rtf, bool* failed)
{
    *failed = false;
    const QString bibliographyTag = manuscriptCitekeyFormatter().formattedCitekeyForBibliography();
    QString text = rtf.string();
    const qsizetype original = text.size();
    if (!text.contains(bibliographyTag, Qt::CaseInsensitive))
        text += u'\n' + bibliographyTag + u'\n';
    const QList<ZRCitationTagDescription> descriptions = tagDescriptionsForManuscriptString(text);
    if (descriptions.isEmpty())
        return std::nullopt;
    setModificationStatusString(copiesText("Creating new file with formatted manuscript..."));
    QList<ZRRTFText::Replacement> replacements;
    for (const ZRCitationTagDescription& description : descriptions) {
        const ZRCiteRange range = description.citeGroup.tagRange();
        if (qsizetype(range.location) >= original) {
            ZRMutableStyledString added;
            added.appendString(QStringLiteral("\n"));
            for (const auto& run : description.tagText.runs())
                added.appendString(description.tagText.string().mid(run.location, run.length), run.styles);
            added.appendString(QStringLiteral("\n"));
            replacements.append({original, 0, added});
        } else {
            replacements.append({qsizetype(range.location), qsizetype(range.length), description.tagText});
        }
    }
    ZRError error;
    std::optional<QByteArray> data = rtf.splicedData(replacements, &error);
    if (!data) {
        *failed = true;
        ZRLogError(QStringLiteral("The formatted copy of %1 cannot be made: %2")
                       .arg(manuscriptPath(), error.debugDescription()));
    }
    return data;
}

namespace {

bool writeNewFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::NewOnly))
        return false;
    if (file.write(data) == data.size() && file.flush())
        return true;
    file.close();
    QFile::remove(path);
    return false;
}

} // namespace

std::optional<QByteArray> ZRAppHandler::formattedRTFOfManuscript(bool package, bool* failed)
{
    *failed = false;
    refreshManuscriptInfoBasedOnCitationTags();
    if (citations().isEmpty())
        return std::nullopt;
    const std::optional<ZRRTFText> rtf = package ? manuscriptTextFromRTFDFileWithDocumentAttributes(nullptr)
                                                 : manuscriptTextFromRTFFileWithDocumentAttributes(nullptr);
    if (!rtf || rtf->string().isEmpty())
        return std::nullopt;
    return formattedRTFData(*rtf, failed);
}

void ZRAppHandler::formatManuscriptAsRTF()
{
    bool failed = false;
    const std::optional<QByteArray> data = formattedRTFOfManuscript(false, &failed);
    if (!data && !failed)
        return;
    const QString temporary = temporaryPathForFormattedManuscript();
    if (!data || temporary.isEmpty() || !writeNewFile(temporary, *data)) {
        showCopyFailure(copiesText("Error saving the formatted manuscript"));
        return;
    }
    openFormattedCopy(temporary);
}

void ZRAppHandler::formatManuscriptAsRTFD()
{
    bool failed = false;
    const std::optional<QByteArray> data = formattedRTFOfManuscript(true, &failed);
    if (!data && !failed)
        return;
    // The copy is a package like the manuscript: its attachments copied as
    // they are, its text the formatted RTF.
    const QString textName = QStringLiteral("TXT.rtf");
    const QString temporary = temporaryPathForFormattedManuscript();
    const bool written = data && !temporary.isEmpty() && !QFileInfo::exists(temporary)
        && copyPackage(manuscriptPath(), temporary, textName)
        && writeNewFile(QDir(temporary).filePath(textName), *data);
    if (!written) {
        if (!temporary.isEmpty() && QFileInfo(temporary).isDir() && !QFileInfo(temporary).isSymLink())
            QDir(temporary).removeRecursively();
        showCopyFailure(copiesText("Error saving the formatted manuscript"));
        return;
    }
    openFormattedCopy(temporary);
}

void ZRAppHandler::formatManuscriptBasedOnCitationTags()
{
    refreshManuscriptInfoBasedOnCitationTags();
    if (citations().isEmpty())
        return;
    const QString source = manuscriptPath();
    const QString temporary = temporaryPathForFormattedManuscript();
    if (source.isEmpty() || temporary.isEmpty()) {
        showCopyFailure(copiesText("Error creating the formatted manuscript"));
        return;
    }
    // The application saves its unsaved changes into the copy; else the
    // file as saved is copied.
    if (!saveCopyOfDocumentWithURL(QUrl::fromLocalFile(source), QUrl::fromLocalFile(temporary), true)
        || !QFileInfo::exists(temporary)) {
        if (QFileInfo::exists(temporary) || QFileInfo(temporary).isSymLink())
            removeWrittenCopy(temporary);
        // Only a file or a package is copied: a link is not followed, and a
        // pipe or device would never end.
        const QFileInfo sourceInfo(source);
        QString why = QStringLiteral("not a file nor a package");
        bool copied = false;
        if (!sourceInfo.isSymLink() && sourceInfo.isDir()) {
            copied = copyPackage(source, temporary, QString());
            why = QStringLiteral("the package cannot be copied");
        } else if (!sourceInfo.isSymLink() && sourceInfo.isFile()) {
            QFile file(source);
            copied = file.copy(temporary);
            why = file.errorString();
        }
        if (!copied) {
            ZRLogError(QStringLiteral("Could not copy file:\n   src path = %1\n   new path = %2\n   error = %3")
                           .arg(source, temporary, why));
            if (QFileInfo(temporary).isDir() && !QFileInfo(temporary).isSymLink())
                QDir(temporary).removeRecursively();
            showCopyFailure(copiesText("Error creating the formatted manuscript"));
            return;
        }
    }
    ZRError error;
    const std::optional<QString> opened = openedPathOfFormattedManuscriptUsingFileAtPath(temporary, &error);
    if (!opened) {
        removeWrittenCopy(temporary);
        showCopyFailure(copiesText("Error creating the formatted manuscript"));
        return;
    }
    if (shouldCancel())
        return;
    std::optional<QString> text = manuscriptString();
    if (!text || text->isEmpty()) {
        showCopyFailure(copiesText("Error formatting the manuscript"));
        return;
    }
    if (shouldCancel())
        return;
    const QString bibliographyTag = manuscriptCitekeyFormatter().formattedCitekeyForBibliography();
    const QString addedBibliography = u'\n' + bibliographyTag + u'\n';
    if (!text->contains(bibliographyTag) && appendPlainText(addedBibliography))
        *text += addedBibliography;
    const QList<ZRCitationTagDescription> descriptions = tagDescriptionsForManuscriptString(*text);
    const qsizetype total = citations().size();
    qsizetype n = 0;
    for (auto it = descriptions.crbegin(); it != descriptions.crend(); ++it) {
        ++n;
        setModificationStatusString(it->tagString == bibliographyTag
                ? copiesText("Inserting bibliography...")
                : copiesText("Inserting citation %1/%2...").arg(n).arg(total));
        if (!replaceCitationTag(it->tagString, it->tagText, it->citeGroup.tagRange()) || shouldCancel())
            break;
    }
    saveFrontDocument();
    // What the application saved is the copy as we made it.
    recordWrittenCopy(*opened);
}
