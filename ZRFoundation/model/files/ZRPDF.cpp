/*
 * Keeps the record of one attached file: its columns, its kind, its place on disk, its checksums
 * and its owner. Plain columns go straight through the shared column helpers, while the MIME type
 * and the checksums are filled in when first read, so several const getters change the record.
 * Disk paths come from the shared locator, and a checksum read computes at once or hands the work
 * to a background queue, depending on the calling thread. The list of missing files lives in the
 * user defaults and is shared by all records, so its changes are made under one lock.
 */
#include "ZRFoundation/model/files/ZRPDF.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/object/ColumnStorage.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace zr::model;

namespace {

const QString kType = QStringLiteral("type");
const QString kCaption = QStringLiteral("caption");
const QString kMimeType = QStringLiteral("mime_type");
const QString kRotation = QStringLiteral("rotation");
const QString kPages = QStringLiteral("pages");
const QString kFingerprint = QStringLiteral("fingerprint");
const QString kMD5 = QStringLiteral("md5");
const QString kOriginalPath = QStringLiteral("original_path");
const QString kPath = QStringLiteral("path");
const QString kMissing = QStringLiteral("missing");
const QString kIsAlias = QStringLiteral("is_alias");
const QString kIsPrimary = QStringLiteral("is_primary");
const QString kNeedsOCR = QStringLiteral("needs_ocr");
const QString kPrivacyLevel = QStringLiteral("privacy_level");
const QString kViewSettings = QStringLiteral("view_settings");
const QString kObjectID = QStringLiteral("object_id");

const QString kPDFMimeType = QStringLiteral("application/pdf");
// What early libraries stored for PDFs.
const QString kLegacyPDFMarker = QStringLiteral("mime_pdf");

// Three days: how long a file that never arrived may still be on its way.
constexpr qint64 arrivalWindowSeconds = 259200;

// Runs during static initialisation and stands below the key constants on purpose: within one
// source file such objects are initialised in order of definition, so the column names already
// exist if registering builds the class description.
[[maybe_unused]] const bool registered = registerEntityClass<ZRPDF>();

// The one lock of the shared missing-files list: records mark themselves
// from several threads, and each change is a read, a change and a write.
std::mutex& missingListLock()
{
    static std::mutex lock;
    return lock;
}

// Guards the provider below. Readers copy the provider out under this lock and call the copy after
// releasing it.
std::mutex providerLock;
ZRPDF::SupportedFileTypesProvider& supportedFileTypesProvider()
{
    static ZRPDF::SupportedFileTypesProvider provider;
    return provider;
}

struct DisplayNames {
    const char* singular;
    const char* plural;
};

// Gives untranslated keys; QT_TRANSLATE_NOOP only marks them for the translation tools. The lookup
// happens in translated() on each call, so the name follows the translators installed at that
// moment. A type without a case here is shown as "File".
DisplayNames displayNamesForType(qint64 type)
{
    switch (type) {
    case ZRPDFTypePDF:
        return {QT_TRANSLATE_NOOP("ZRPDF", "PDF"), QT_TRANSLATE_NOOP("ZRPDF", "PDFs")};
    case ZRPDFTypePreprint:
        return {QT_TRANSLATE_NOOP("ZRPDF", "Preprint"), QT_TRANSLATE_NOOP("ZRPDF", "Preprints")};
    case ZRPDFTypeDraft:
        return {QT_TRANSLATE_NOOP("ZRPDF", "Draft"), QT_TRANSLATE_NOOP("ZRPDF", "Drafts")};
    case ZRPDFTypeSupplementalData:
        return {
            QT_TRANSLATE_NOOP("ZRPDF", "Supplemental Data"), QT_TRANSLATE_NOOP("ZRPDF", "Supplemental Data")};
    default:
        return {QT_TRANSLATE_NOOP("ZRPDF", "File"), QT_TRANSLATE_NOOP("ZRPDF", "Files")};
    }
}

QString translated(const char* key)
{
    return QCoreApplication::translate("ZRPDF", key);
}

} // namespace

ZRPDF::ZRPDF() = default;
ZRPDF::~ZRPDF() = default;

const ZRManagedObjectClass& ZRPDF::staticClass()
{
    // Built once, on first use, by the lambda; initialisation of a local static is thread-safe. A
    // new column needs its key in this list as well as its accessors, and in isScalarColumn() if
    // it holds a number or a flag.
    static const ZRManagedObjectClass pdfClass([] {
        ZRManagedObjectClass::Description description = entityClassDescription<ZRPDF>(QStringLiteral("PDF"),
            ZRModelTypePDF, QStringLiteral("ZRPDFsController"),
            {kType, kCaption, kMimeType, kRotation, kPages, kFingerprint, kMD5, kOriginalPath, kPath, kMissing,
                kIsAlias, kIsPrimary, kNeedsOCR, kPrivacyLevel, kViewSettings, kObjectID},
            ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::ExtensiblePropertyQueue
                | ZRManagedObjectClass::NotificationQueue);
        description.updatesChangedFields = true;
        description.unacceptableArchiveKeys = {QStringLiteral("marked_duplicate"), QStringLiteral("update_count"),
            QStringLiteral("publication_count"), QStringLiteral("newly_added"), kViewSettings};
        return description;
    }());
    return pdfClass;
}

const ZRManagedObjectClass& ZRPDF::objectClass() const
{
    return staticClass();
}

QString ZRPDF::entityDisplayName() const
{
    return translated(displayNamesForType(type()).singular);
}

QString ZRPDF::entityDisplayPluralName() const
{
    return translated(displayNamesForType(type()).plural);
}

void ZRPDF::awakeFromInsert()
{
    ZRManagedObject::awakeFromInsert();
    // Zero numbers are never kept: writing them clears whatever a reused
    // object held.
    setType(ZRPDFTypePDF);
    setRotation(0);
    setPages(0);
    setIs_alias(false);
    setIs_primary(false);
    setNeeds_ocr(false);
    setPrivacy_level(0);
}

void ZRPDF::willDelete()
{
    // After this the default locator can no longer reach a file outside the record's own `path`:
    // without is_alias it answers the link itself instead of its target, and without original_path
    // a record that has no `path` resolves to nothing.
    ZRManagedObject::willDelete();
    setIs_alias(false);
    setOriginal_path(QString());
}

bool ZRPDF::isScalarColumn(const QString& key) const
{
    // Must stay in step with the accessors: these are exactly the columns read through
    // int64Column() or boolColumn(). The others hold text or, for the view settings, an object.
    static const QStringList scalars{kType, kRotation, kPages, kMissing, kIsAlias, kIsPrimary, kNeedsOCR, kPrivacyLevel};
    return scalars.contains(key);
}

// --- Columns

qint64 ZRPDF::type() const
{
    return int64Column(*this, kType);
}

void ZRPDF::setType(qint64 type)
{
    setInt64Column(*this, kType, type);
}

QString ZRPDF::caption() const
{
    return textColumn(*this, kCaption);
}

void ZRPDF::setCaption(const QString& caption)
{
    setTextColumn(*this, kCaption, caption);
}

qint64 ZRPDF::rotation() const
{
    return int64Column(*this, kRotation);
}

void ZRPDF::setRotation(qint64 rotation)
{
    setInt64Column(*this, kRotation, rotation);
}

qint64 ZRPDF::pages() const
{
    return int64Column(*this, kPages);
}

void ZRPDF::setPages(qint64 pages)
{
    setInt64Column(*this, kPages, pages);
}

QString ZRPDF::original_path() const
{
    return textColumn(*this, kOriginalPath);
}

void ZRPDF::setOriginal_path(const QString& path)
{
    setTextColumn(*this, kOriginalPath, path);
}

QString ZRPDF::path() const
{
    return textColumn(*this, kPath);
}

void ZRPDF::setPath(const QString& path)
{
    setTextColumn(*this, kPath, path);
}

bool ZRPDF::missing() const
{
    return boolColumn(*this, kMissing);
}

void ZRPDF::setMissing(bool missing)
{
    setBoolColumn(*this, kMissing, missing);
}

bool ZRPDF::is_alias() const
{
    return boolColumn(*this, kIsAlias);
}

void ZRPDF::setIs_alias(bool alias)
{
    setBoolColumn(*this, kIsAlias, alias);
}

bool ZRPDF::is_primary() const
{
    return boolColumn(*this, kIsPrimary);
}

void ZRPDF::setIs_primary(bool primary)
{
    setBoolColumn(*this, kIsPrimary, primary);
}

bool ZRPDF::needs_ocr() const
{
    return boolColumn(*this, kNeedsOCR);
}

void ZRPDF::setNeeds_ocr(bool needsOCR)
{
    setBoolColumn(*this, kNeedsOCR, needsOCR);
}

qint64 ZRPDF::privacy_level() const
{
    return int64Column(*this, kPrivacyLevel);
}

void ZRPDF::setPrivacy_level(qint64 level)
{
    setInt64Column(*this, kPrivacyLevel, level);
}

QVariant ZRPDF::view_settings() const
{
    // Handed out as the stored variant, without conversion to text or number, because the settings
    // are an object and not a scalar.
    return storedColumn(*this, kViewSettings);
}

void ZRPDF::setView_settings(const QVariant& settings)
{
    setObjectColumn(*this, kViewSettings, settings);
}

// --- MIME type

QString ZRPDF::mime_type() const
{
    // Only a null column is derived; an empty but non-null text counts as stored. The derived type
    // is written back to the record, so reading is not free of side effects, and setPath() does
    // not renew a type that is already stored.
    const QString stored = textColumn(*this, kMimeType);
    if (!stored.isNull())
        return stored;
    const QString derived = mimeTypeBasedOnPathExtension(path_extension());
    const_cast<ZRPDF*>(this)->setMime_type(derived);
    return derived;
}

void ZRPDF::setMime_type(const QString& mimeType)
{
    setTextColumn(*this, kMimeType, mimeType);
}

QString ZRPDF::mimeTypeBasedOnPathExtension(const QString& extension)
{
    // Null and empty differ here: null means there is no extension to ask about and gives null,
    // while an empty extension still goes to the lookup.
    return extension.isNull() ? QString() : zr::mimeTypeForExtension(extension);
}

bool ZRPDF::is_pdf() const
{
    // Lower-cased first, so "Application/PDF" matches as well. The old marker is compared in the
    // same form.
    const QString type = mime_type().toLower();
    if (type == kPDFMimeType)
        return true;
    if (type != kLegacyPDFMarker)
        return false;
    // Corrected in memory only: the record is written with its next save,
    // never from inside a read.
    const_cast<ZRPDF*>(this)->setValue(kPDFMimeType, kMimeType);
    return true;
}

bool ZRPDF::is_image() const
{
    static const QStringList images{
        QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/tiff")};
    return images.contains(mime_type().toLower());
}

bool ZRPDF::is_movie() const
{
    return mime_type().toLower().startsWith(QLatin1String("video/"));
}

bool ZRPDF::is_microsoft_office_document() const
{
    // Entries must be written in lower case, since the record's type is lower-cased before the
    // comparison; "macroEnabled" with its usual capital would never match.
    static const QStringList officeTypes{
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.ms-word.document.macroenabled.12"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.ms-excel.sheet.macroenabled.12"),
        QStringLiteral("application/vnd.ms-excel.sheet.binary.macroenabled.12"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
        QStringLiteral("application/vnd.ms-powerpoint.presentation.macroenabled.12"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.slideshow"),
        QStringLiteral("application/vnd.ms-powerpoint.slideshow.macroenabled.12"),
    };
    return officeTypes.contains(mime_type().toLower());
}

void ZRPDF::setSupportedFileTypesProvider(SupportedFileTypesProvider provider)
{
    const std::lock_guard lock(providerLock);
    supportedFileTypesProvider() = std::move(provider);
}

QString ZRPDF::fileTypeDescription() const
{
    // Asked first so that PDFs get their fixed description without the provider. The call also
    // replaces an old PDF marker in the record.
    if (is_pdf())
        return QCoreApplication::translate("ZRPDF", "PDF file");
    SupportedFileTypesProvider provider;
    {
        // Copied under the lock and called outside it, so a slow provider blocks nobody and one
        // that installs another provider does not deadlock.
        const std::lock_guard lock(providerLock);
        provider = supportedFileTypesProvider();
    }
    const QString type = mime_type().toLower();
    if (provider) {
        const QVariantMap fileTypes = provider();
        // Entries come in the order of the map's keys, and the first with this MIME type and a
        // non-empty kind wins. Their "mime-type" is compared as it stands, so it has to be in
        // lower case. An entry without a kind is passed over and the search goes on.
        for (const QVariant& entry : fileTypes) {
            const QVariantMap description = entry.toMap();
            if (description.value(QStringLiteral("mime-type")).toString() != type)
                continue;
            const QString kind = description.value(QStringLiteral("kind")).toString();
            if (!kind.isEmpty())
                return kind;
        }
    }
    return QCoreApplication::translate("ZRPDF", "File");
}

// --- Where the file is

QString ZRPDF::full_path() const
{
    return ZRAttachedFileLocator::sharedLocator()->pathForPDF(*this);
}

QString ZRPDF::path_extension() const
{
    // A non-empty `path` decides alone, even when it has no extension. suffix() takes what follows
    // the last dot, so "data.tar.gz" gives "gz".
    const QString stored = path();
    if (!stored.isEmpty())
        return QFileInfo(stored).suffix();
    const QString original = original_path();
    if (!original.isNull())
        return QFileInfo(original).suffix();
    return QStringLiteral("");
}

bool ZRPDF::fileIsMissingOnDisk() const
{
    // A record that names no place at all is not missing, since there is no file to look for.
    // Otherwise a null answer from the locator counts as missing, whatever the cause.
    if (path().isNull() && original_path().isNull())
        return false;
    return full_path().isNull();
}

bool ZRPDF::is_missing() const
{
    // Asks the shared list in the user defaults, not the `missing` column and not the disk; the
    // three can differ.
    const QVariantList listed = ZRUserDefaults::standardUserDefaults()->arrayForKey(ZRMissingPDFsDefaultsKey);
    return listed.contains(QVariant(uuid()));
}

void ZRPDF::setIs_missing(bool missing)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    const QString identifier = uuid();
    // Held from the read to the write. Without it two records marking themselves together could
    // both start from the same list, and the later write would drop the other's entry.
    const std::lock_guard lock(missingListLock());
    const QVariant stored = defaults->objectForKey(ZRMissingPDFsDefaultsKey);
    // With no list stored there is nothing to remove, and none is created.
    if (!missing && !stored.isValid())
        return;
    QVariantList listed;
    // A stored value of another type is treated as an empty list; it is replaced only when this
    // record is added.
    if (stored.metaType().id() == QMetaType::QVariantList || stored.metaType().id() == QMetaType::QStringList)
        listed = stored.toList();
    else
        listed.reserve(50);
    const qsizetype before = listed.size();
    if (missing) {
        if (!listed.contains(QVariant(identifier)))
            listed.append(identifier);
    } else {
        listed.removeAll(QVariant(identifier));
    }
    // The size tells whether anything changed, as one call either appends or removes. With [A, B],
    // marking B again leaves 2 entries and writes nothing; clearing B leaves 1 and writes the
    // list.
    if (listed.size() != before)
        defaults->setArray(listed, ZRMissingPDFsDefaultsKey);
}

bool ZRPDF::missingFileWasPreviouslyPresent() const
{
    // An existing thumbnail is taken as the sign that the file was once on this machine. No
    // thumbnail folder means no such sign.
    const QString thumbnail = ZRAttachedFileLocator::sharedLocator()->expectedThumbnailPathForManagedObject(*this);
    return !thumbnail.isEmpty() && QFileInfo::exists(thumbnail);
}

QDateTime ZRPDF::creationDate() const
{
    // The creation date is no property: load the row first.
    if (!hydrated())
        const_cast<ZRPDF*>(this)->hydrate();
    return created_at();
}

bool ZRPDF::missingFileExpectedToArriveSoon() const
{
    // A file that was here before has been lost rather than delayed, so its age does not matter.
    if (missingFileWasPreviouslyPresent())
        return false;
    const QDateTime created = creationDate();
    // A record with no valid creation date is still waited for. Created two days ago gives 172800
    // seconds, below 259200, so the file is expected; four days give 345600 and it is not. Exactly
    // three days is already too late.
    return !created.isValid() || created.secsTo(QDateTime::currentDateTimeUtc()) < arrivalWindowSeconds;
}

// --- Checksums

void ZRPDF::recalculateChecksums(const QString& knownMD5, const QString& knownPath)
{
    // The caller's path comes first, then the located file, then `original_path` as recorded,
    // without a check that it exists. With none of them the stored checksums stay as they are.
    QString source = knownPath.isEmpty() ? full_path() : knownPath;
    if (source.isEmpty())
        source = original_path();
    if (source.isEmpty())
        return;
    // One pass after the other, so the buffers of the first are gone before
    // the second reads the file again.
    const QString digest = knownMD5.isEmpty() ? zr::md5DigestStringAtPath(source) : knownMD5;
    // A null digest clears the column, so the next read of the checksum tries again. The digest is
    // also passed on to the fingerprint below.
    setValue(digest.isNull() ? QVariant() : QVariant(digest), kMD5);
    const QString print = zr::fingerprintAtPath(source, digest);
    setValue(print.isEmpty() ? QVariant() : QVariant(print), kFingerprint);
}

bool ZRPDF::mayComputeChecksumsHere() const
{
    // Reading a whole file would stall the interface, so the main thread never does it here.
    if (zr::isMainThread())
        return false;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator || coordinator->transactionLevel() == 0)
        return true;
    // A transaction is open somewhere; this thread is inside it when it can
    // take the (recursive) transaction lock without waiting.
    std::recursive_mutex& lock = coordinator->transactionRecursiveLock();
    // A lock that cannot be taken is held by another thread, so the open transaction is not this
    // thread's and the work may go ahead.
    if (!lock.try_lock())
        return true;
    // Read again under the lock, because the transaction seen above may have ended in between; a
    // level of 0 then allows the work.
    const bool inside = coordinator->transactionLevel() > 0;
    lock.unlock();
    return !inside;
}

QString ZRPDF::checksum(const QString& key) const
{
    const QString stored = textColumn(*this, key);
    // A missing file has nothing to compute from, so null is the answer and no work is queued.
    if (!stored.isNull() || fileIsMissingOnDisk())
        return stored;
    if (mayComputeChecksumsHere()) {
        const_cast<ZRPDF*>(this)->recalculateChecksums();
        // Read from the column and not through md5() or fingerprint(): if the computation failed,
        // those would start it again without end.
        return textColumn(*this, key);
    }
    // The exchange lets only the first reader queue the work; later ones get null until it is
    // done. One flag serves both checksums because a single run fills both columns.
    if (!m_checksumsQueued.exchange(true)) {
        // Weak, so waiting work does not keep the record alive; if the record is gone, the block
        // does nothing. shared_from_this() requires that the record is owned by a shared_ptr.
        const std::weak_ptr<ZRManagedObject> weak = std::const_pointer_cast<ZRManagedObject>(shared_from_this());
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([weak] {
            if (const auto file = std::static_pointer_cast<ZRPDF>(weak.lock())) {
                file->recalculateChecksums();
                // Cleared only after the run, so that a read which still finds null can queue
                // another attempt.
                file->m_checksumsQueued = false;
            }
        });
    }
    return stored;
}

QString ZRPDF::md5() const
{
    return checksum(kMD5);
}

void ZRPDF::setMd5(const QString& md5)
{
    setTextColumn(*this, kMD5, md5);
}

QString ZRPDF::fingerprint() const
{
    return checksum(kFingerprint);
}

void ZRPDF::setFingerprint(const QString& fingerprint)
{
    setTextColumn(*this, kFingerprint, fingerprint);
}

// --- Owner

QString ZRPDF::object_id() const
{
    return textColumn(*this, kObjectID);
}

void ZRPDF::setObject_id(const QString& objectID)
{
    // Must be read before the column is overwritten, as observers get the former owner as
    // "oldValue". The key is absent when there was none. The notification goes out on each call,
    // even if the owner stays the same.
    const QString previous = object_id();
    setTextColumn(*this, kObjectID, objectID);
    QVariantMap userInfo;
    if (!previous.isNull())
        userInfo.insert(QStringLiteral("oldValue"), previous);
    const auto self = std::const_pointer_cast<ZRManagedObject>(shared_from_this());
    ZRNotificationCenter::defaultCenter().post(
        ZRPDFPublicationReferenceChangedNotification, ZRObjectReference::variant(self), userInfo);
}

bool ZRPDF::hasOwner() const
{
    // Tells only that an identifier is stored; publication() may still find nothing for it.
    return !object_id().isNull();
}

std::shared_ptr<ZRPublicationProtocol> ZRPDF::publication() const
{
    const QString owner = object_id();
    if (owner.isEmpty())
        return nullptr;
    // A record without a coordinator of its own looks in the default one. Any missing link, be it
    // coordinator, controller or identifier, ends in null.
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        coordinator = ZRManagedObject::defaultStoreCoordinator();
    if (!coordinator)
        return nullptr;
    const auto controller = std::dynamic_pointer_cast<ZRPublicationsControllerInterface>(
        coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    return controller ? controller->publicationWithUUID(owner) : nullptr;
}

bool ZRPDF::tomelyOnline() const
{
    if (ZRManagedObject::tomelyOnline())
        return true;
    // The record's own state wins; otherwise the file takes that of its publication. The cast
    // gives null for an absent publication, which then counts as false.
    const auto owner = std::dynamic_pointer_cast<ZRManagedObject>(publication());
    return owner && owner->tomelyOnline();
}

// --- Outside addresses

QString ZRPDF::url() const
{
    if (externalURLs().isEmpty())
        return QString();
    const QString address = externalURLForSource(ZRExternalURLSourceDownload);
    // An empty address becomes a null string, so callers can test for absence with isNull().
    return address.isEmpty() ? QString() : address;
}

void ZRPDF::setUrl(const QString& url)
{
    setExternalURL(url, ZRExternalURLSourceDownload);
}

QString ZRPDF::googleDriveIdentifier() const
{
    {
        const std::lock_guard lock(m_cacheLock);
        // A set optional wins even when it holds a null string, which then means "no identifier".
        // Only std::nullopt sends the read on to the stored external ID, and that lookup runs
        // outside the lock.
        if (m_cachedGoogleDriveIdentifier)
            return *m_cachedGoogleDriveIdentifier;
    }
    const QString identifier = externalIDForSource(ZRExternalIDSourceGoogleDrive);
    return identifier.isEmpty() ? QString() : identifier;
}

void ZRPDF::setCachedGoogleDriveIdentifier(const std::optional<QString>& identifier)
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedGoogleDriveIdentifier = identifier;
}

QUrl ZRPDF::googleDriveURL() const
{
    std::optional<QString> cached;
    {
        const std::lock_guard lock(m_cacheLock);
        cached = m_cachedGoogleDriveURL;
    }
    const QString text = cached ? *cached : externalURLForSource(ZRExternalURLSourceGoogleDrive);
    return text.isEmpty() ? QUrl() : QUrl(text);
}

void ZRPDF::setGoogleDriveURL(const QUrl& url)
{
    // An empty URL is cached as a null string, not as an unset optional, so googleDriveURL() then
    // answers an empty URL without asking the stored addresses.
    const QString text = url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
    {
        const std::lock_guard lock(m_cacheLock);
        m_cachedGoogleDriveURL = text;
    }
    setExternalURL(text, ZRExternalURLSourceGoogleDrive);
}

std::weak_ordering ZRPDF::compare(const ZRPDF& other) const
{
    // Primary files sort first, then older before newer. A primary file from May comes before a
    // secondary one from March, while of two secondary files March leads. Equal dates make two
    // different files equivalent, hence the weak ordering.
    const bool primary = is_primary();
    if (primary != other.is_primary())
        return primary ? std::weak_ordering::less : std::weak_ordering::greater;
    const QDateTime mine = creationDate();
    const QDateTime theirs = other.creationDate();
    if (mine < theirs)
        return std::weak_ordering::less;
    return theirs < mine ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}
