// The manuscript's text read from its file, the handler's busy state and
// status text, cancelling, adding the manuscript to the library and opening
// the unformatted document behind a formatted copy.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

namespace {

// Manuscripts are bounded like every file from outside.
constexpr qint64 maximumTextFileSize = ZRRTFText::maximumFileSize;

// Removes a copy a reader made, file or package.
void removeCopy(const QString& path)
{
    // Handles an RTFD copy, which is a folder, as well as single files. The link test matters
    // because isDir() follows links: a link to a folder is removed as a link, and the folder it
    // points to keeps its contents.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Returns nothing for a missing path, a folder, an oversized file or one that cannot be opened;
// only the oversized case is logged. An empty file gives an empty array, which callers can tell
// apart from a failure.
std::optional<QByteArray> boundedBytes(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maximumTextFileSize) {
        if (info.isFile())
            ZRLogError(QStringLiteral("The manuscript %1 is larger than %2 MiB and is not read")
                           .arg(path)
                           .arg(maximumTextFileSize >> 20));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than the limit, so a file that grew after the size check above is
    // noticed and refused instead of being cut off silently.
    QByteArray bytes = file.read(maximumTextFileSize + 1);
    if (bytes.size() > maximumTextFileSize)
        return std::nullopt;
    return bytes;
}

// Mac OS Roman (encoding 30) through ICU's "macintosh" converter; every
// byte converts.
std::optional<QString> macRomanText(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* const converter = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // This encoding uses one byte per character and each maps to one UTF-16 unit, so the byte
    // count is also the text length. The extra unit in the capacity is for the closing null that
    // ICU writes.
    QString text(bytes.size(), Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()) + 1,
        bytes.constData(), int32_t(bytes.size()), &status);
    // Closed before the status is checked, so the failing path releases the converter too.
    ucnv_close(converter);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    text.truncate(length);
    return text;
}

// Formats attributes for the log in key order, for example "{a = 1; b = 2}". A value that QVariant
// cannot turn into a string shows as empty.
QString describedAttributes(const QVariantMap& attributes)
{
    QStringList pairs;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        pairs.append(QStringLiteral("%1 = %2").arg(it.key(), it.value().toString()));
    return QStringLiteral("{") + pairs.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

QString ZRAppHandler::temporaryCopiesFolder()
{
    // One folder of this process, made by mkdtemp (mode 0700, a fresh name),
    // so no other user sees or replaces a copy of a manuscript; made again
    // when something removed it.
    // The folder goes with the process (when the readers left it empty).
    struct Folder {
        QString path;
        ~Folder()
        {
            if (!path.isEmpty())
                ::rmdir(QFile::encodeName(path).constData());
        }
    };
    // Serialises the check and the creation. Without it two threads could each make a folder, and
    // the path of the first would be lost and never removed at exit.
    static std::mutex lock;
    static Folder made;
    QString& folder = made.path;
    const std::lock_guard guard(lock);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    // mkdtemp replaces the six X characters inside this buffer, so it must be writable, and the
    // real name is decoded from it only after the call.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tomely-manuscripts-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        ZRLogError(QStringLiteral("Could not make a private folder for manuscript copies in %1 (errno %2)")
                       .arg(QDir::tempPath())
                       .arg(errno));
        // Drops a stale path, so the destructor does not try to remove a folder that is already
        // gone. The next call tries again.
        folder.clear();
        return {};
    }
    folder = QFile::decodeName(pattern);
    return folder;
}

// The extension is passed without its dot: "txt" gives a name ending in "-tmp-quotiva.txt". The
// new UUID keeps simultaneous reads from sharing a file. Empty when there is no folder to write
// to.
QString ZRAppHandler::temporaryCopyPath(const QString& extension)
{
    const QString folder = temporaryCopiesFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-tmp-quotiva.") + extension);
}

// Prefers a fresh copy saved by the application and falls back to the manuscript's own file. When
// *copy is true the caller owns the returned file and must remove it; when false the path is the
// user's manuscript and must never be removed.
QString ZRAppHandler::fileToRead(const QString& extension, bool* copy)
{
    *copy = false;
    const QString path = manuscriptPath();
    if (path.isEmpty())
        return {};
    const QString copyPath = temporaryCopyPath(extension);
    if (!copyPath.isEmpty() && saveCopyOfDocumentWithURL(QUrl::fromLocalFile(path), QUrl::fromLocalFile(copyPath), true)
        && QFileInfo::exists(copyPath)) {
        *copy = true;
        return copyPath;
    }
    // The application may have written part of a copy before failing.
    if (!copyPath.isEmpty() && QFileInfo::exists(copyPath))
        removeCopy(copyPath);
    return path;
}

std::optional<QString> ZRAppHandler::manuscriptStringFromFile()
{
    if (manuscriptIsPlainText())
        return manuscriptStringFromTextFileWithEncoding(nullptr);
    if (manuscriptIsRTF())
        return manuscriptStringFromRTFFile();
    if (manuscriptIsRTFD())
        return manuscriptStringFromRTFDFile();
    return std::nullopt;
}

// Tries three decodings in turn: detection, Latin-1, then Mac OS Roman. The encoding is reported
// for the first two only; on the last path, or on failure, *encoding keeps its earlier value.
std::optional<QString> ZRAppHandler::manuscriptStringFromTextFileWithEncoding(QString* encoding)
{
    bool copy = false;
    const QString path = fileToRead(QStringLiteral("txt"), &copy);
    if (path.isEmpty())
        return std::nullopt;
    // The bytes are in memory after this, so the copy can go before the result is checked and no
    // early return leaves it behind.
    const std::optional<QByteArray> bytes = boundedBytes(path);
    if (copy)
        removeCopy(path);
    if (!bytes)
        return std::nullopt;
    QString found;
    std::optional<QString> text = zr::text::decodedText(*bytes, &found);
    // The charset detector is not confident of short Latin-1 texts. Latin-1
    // holds no C1 controls (0x80 to 0x9F), while Mac OS Roman writes its
    // accented letters there, so a text without them is read as Latin-1.
    if (!text && std::none_of(bytes->cbegin(), bytes->cend(), [](char byte) {
            return uchar(byte) >= 0x80 && uchar(byte) <= 0x9F;
        })) {
        // An e with acute accent is 0xE9 in Latin-1, so such a text ends here; in Mac OS Roman it
        // is 0x8E, inside the excluded range, so that text goes on to the last step.
        text = QString::fromLatin1(*bytes);
        found = QStringLiteral("ISO-8859-1");
    }
    if (text) {
        if (encoding)
            *encoding = found;
        return text;
    }
    return macRomanText(*bytes);
}

std::optional<ZRRTFText> ZRAppHandler::manuscriptTextFromRTFFileWithDocumentAttributes(QVariantMap* attributes)
{
    return rtfManuscriptText(QStringLiteral("rtf"), &ZRRTFText::fromFile, attributes);
}

std::optional<ZRRTFText> ZRAppHandler::manuscriptTextFromRTFDFileWithDocumentAttributes(QVariantMap* attributes)
{
    return rtfManuscriptText(QStringLiteral("rtfd"), &ZRRTFText::fromPackage, attributes);
}

// RTF and RTFD manuscripts are read alike: from the file itself or a copy of
// its unsaved state, the copy removed once read.
std::optional<ZRRTFText> ZRAppHandler::rtfManuscriptText(
    const QString& extension, std::optional<ZRRTFText> (*read)(const QString&, ZRError*), QVariantMap* attributes)
{
    bool copy = false;
    const QString path = fileToRead(extension, &copy);
    if (path.isEmpty())
        return std::nullopt;
    ZRError error;
    std::optional<ZRRTFText> text = read(path, &error);
    if (copy)
        removeCopy(path);
    if (!text) {
        // Names the manuscript itself, since the path that was read may be a copy that has just
        // been removed.
        ZRLogError(
            QStringLiteral("The manuscript %1 cannot be read: %2").arg(manuscriptPath(), error.debugDescription()));
        return std::nullopt;
    }
    if (attributes)
        *attributes = text->documentAttributes();
    ZRLogInfo(QStringLiteral("documentAttributesLocal = %1").arg(describedAttributes(text->documentAttributes())));
    return text;
}

std::optional<QString> ZRAppHandler::manuscriptStringFromRTFFile()
{
    std::optional<ZRRTFText> text = manuscriptTextFromRTFFileWithDocumentAttributes(nullptr);
    return text ? std::optional<QString>(text->string()) : std::nullopt;
}

std::optional<QString> ZRAppHandler::manuscriptStringFromRTFDFile()
{
    std::optional<ZRRTFText> text = manuscriptTextFromRTFDFileWithDocumentAttributes(nullptr);
    return text ? std::optional<QString>(text->string()) : std::nullopt;
}

// --- Busy state and status

bool ZRAppHandler::isActive() const
{
    return m_querying || m_modifying;
}

// Each cancel flag counts only while its own activity runs: a query goes on if only
// m_cancelModifying is set. With neither activity running the answer is true, so work that
// outlives its activity stops as well.
bool ZRAppHandler::shouldCancel() const
{
    const bool querying = m_querying;
    const bool modifying = m_modifying;
    return (modifying && m_cancelModifying) || (querying && m_cancelQuerying) || !(querying || modifying);
}

QString ZRAppHandler::modificationStatusString() const
{
    return zr::lockedValue(m_mutex, m_statusString);
}

void ZRAppHandler::setModificationStatusString(const QString& text)
{
    // Once cancelling has begun, late progress texts from the worker cannot replace the cancelling
    // message.
    const QString shown = m_cancelModifying ? QStringLiteral("Cancelling...") : text;
    {
        // The lock ends with this block, before observers are told, so an observer can read the
        // status text without waiting for a mutex this call holds.
        const std::lock_guard lock(m_mutex);
        m_statusString = shown;
    }
    // The window's progress row follows the text.
    notifyActivityObservers(QStringLiteral("modificationStatusString"));
}

QString ZRAppHandler::modificationSubtaskIdentifier() const
{
    return zr::lockedValue(m_mutex, m_subtaskIdentifier);
}

void ZRAppHandler::setModificationSubtaskIdentifier(const QString& identifier)
{
    zr::setLockedValue(m_mutex, m_subtaskIdentifier, identifier);
}

// Maps the progress of two phases, each from 0 to 1, onto one percentage: 0.5 gives 25 in the
// first phase and 75 in the second. Fractions are cut off.
void ZRAppHandler::setModificationSubtaskProgress(double progress)
{
    const QString phase = modificationSubtaskIdentifier();
    if (phase.isEmpty() || !m_modifying || m_querying)
        return;
    qint64 percent = -1;
    if (phase == QStringLiteral("ScanningManuscript_MetadataItems_ManuscriptString"))
        percent = qint64(progress * 50);
    else if (phase == QStringLiteral("ScanningManuscript_MetadataItems_MetadataItemInfo"))
        percent = qint64(progress * 50 + 50);
    // Also drops phases not named above, for which percent is still -1.
    if (percent < 0 || percent > 100)
        return;
    // The text is translated with its marker in place, because the lookup needs a constant key;
    // the number goes in afterwards.
    const QString key = QStringLiteral("Scanning manuscript #PERCENT_VALUE#% ...");
    QString text = QCoreApplication::translate("ZRAppHandler", key.toUtf8().constData());
    text.replace(QStringLiteral("#PERCENT_VALUE#"), QString::number(quint64(percent)));
    setModificationStatusString(text);
}

void ZRAppHandler::cancel()
{
    ZR_REQUIRE_MAIN_THREAD();
    // Nothing is stopped here: running work has to ask shouldCancel(). Both flags are set
    // whichever activity is running.
    m_cancelModifying = true;
    m_cancelQuerying = true;
    setModificationStatusString(QStringLiteral("Cancelling..."));
}

bool ZRAppHandler::addManuscriptToTomely()
{
    const auto record = manuscript();
    // A record that is neither temporary nor a search result is already in the library, so it is
    // neither added nor announced again.
    if (record && !record->temporary() && !record->searchresult())
        return true;
    setPermanentManuscriptFromURL();
    // The call above gives no result here, so success is judged by whether a manuscript is now
    // present.
    if (!manuscript())
        return false;
    announceNewManuscript();
    return true;
}

bool ZRAppHandler::showUnformattedManuscript()
{
    // Without a formatted copy there is nothing to open, which counts as success.
    if (!isFormattedVersion())
        return true;
    return openURL(QUrl::fromLocalFile(manuscriptPath()));
}
