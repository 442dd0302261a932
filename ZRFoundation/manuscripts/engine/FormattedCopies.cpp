// Formatted copies of manuscripts that keep no metadata: the copy's names
// beside the manuscript, replacing the copy (a copy the user changed, or any
// file of the user's at its name, is kept under a dated backup name), opening
// and placing it, attaching it to the manuscript, and the strategies that
// write it: plain text and RTF files.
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

#include <cerrno>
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

std::optional<QByteArray> writtenCopyFingerprint(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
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
    for (const auto& file : supplements)
        if (file && file->full_path() == path)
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
    // A link or a folder at the copy's name is never followed nor replaced.
    if (proposedInfo.isSymLink() || (proposedInfo.exists() && !proposedInfo.isFile())) {
        QFile::remove(temporaryPath);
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
        QFile file(proposed);
        if (QFileInfo::exists(backup) || !file.rename(backup))
            return fail(copyError(file.errorString().isEmpty() ? copiesText("Could not keep the modified version.")
                                                               : file.errorString()));
        QFile::remove(writtenCopySidecarPath(proposed));
        setModificationStatusString(copiesText("Saving modified version of formatted manuscript..."));
        clock()->sleepFor(1s);
    } else if (exists) {
        QFile file(proposed);
        if (!file.remove())
            return fail(copyError(file.errorString()));
    }

    QFile written(temporaryPath);
    if (!written.rename(proposed))
        return fail(copyError(written.errorString()));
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
        QFile::remove(temporaryPath);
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

void ZRAppHandler::formatManuscriptAsRTF()
{
    refreshManuscriptInfoBasedOnCitationTags();
    if (citations().isEmpty())
        return;
    const std::optional<ZRRTFText> rtf = manuscriptTextFromRTFFileWithDocumentAttributes(nullptr);
    if (!rtf || rtf->string().isEmpty())
        return;
    const QString bibliographyTag = manuscriptCitekeyFormatter().formattedCitekeyForBibliography();
    QString text = rtf->string();
    const qsizetype original = text.size();
    if (!text.contains(bibliographyTag, Qt::CaseInsensitive))
        text += u'\n' + bibliographyTag + u'\n';
    const QList<ZRCitationTagDescription> descriptions = tagDescriptionsForManuscriptString(text);
    if (descriptions.isEmpty())
        return;
    setModificationStatusString(copiesText("Creating new file with formatted manuscript..."));
    // Only the tags' spans are written anew, each in the font at its tag; the
    // bibliography added at the end goes in as one insertion there.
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
    const std::optional<QByteArray> data = rtf->splicedData(replacements, &error);
    const QString temporary = temporaryPathForFormattedManuscript();
    bool written = false;
    bool created = false;
    if (data) {
        QFile file(temporary);
        created = file.open(QIODevice::NewOnly);
        written = created && file.write(*data) == data->size() && file.flush();
    } else {
        ZRLogError(QStringLiteral("The formatted copy of %1 cannot be made: %2")
                       .arg(manuscriptPath(), error.debugDescription()));
    }
    if (!written) {
        if (created)
            QFile::remove(temporary);
        showCopyFailure(copiesText("Error saving the formatted manuscript"));
        return;
    }
    openFormattedCopy(temporary);
}
