// The manuscript record of a handler: finding it for the front document,
// making it temporary, placeholder or permanent, its style and citekey
// format, and the refresh of its thumbnail.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString citekeyFormatKey = QStringLiteral("citekeyFormat");
// Records that still carry this older property are translated by citekeyFormatOfPublication on
// their first read, which then empties it.
const QString legacyCitationOptionKey = QStringLiteral("citationOption");
const QString publicationStyleKey = QStringLiteral("publicationStyle");

template <class Controller>
std::shared_ptr<Controller> controllerOn(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& className)
{
    // The result is null both when there is no store and when the controller is of another class,
    // so callers have one test to make.
    return coordinator ? std::dynamic_pointer_cast<Controller>(coordinator->controllerOfClass(className)) : nullptr;
}

// A manuscript record is in one of three states, told apart by two flags: temporary is held in
// memory and not saved, a placeholder is stored but marked as a search result, and a permanent one
// has neither flag. A null record is in none of them.
bool isPermanent(const std::shared_ptr<ZRPublication>& record)
{
    return record && !record->temporary() && !record->searchresult();
}

bool isPlaceholder(const std::shared_ptr<ZRPublication>& record)
{
    return record && !record->temporary() && record->searchresult();
}

void saveUnlessTemporary(const std::shared_ptr<ZRPublication>& record)
{
    // Property setters call this after each change, so the same code serves unsaved drafts and
    // stored records.
    if (record && !record->temporary())
        record->save();
}

QString titleOfDocument(const QString& path)
{
    // Only the last suffix is cut off, so "thesis.v2.docx" gives the title "thesis.v2".
    return QFileInfo(path).completeBaseName();
}

bool isNoteFormat(quint32 format)
{
    return format == 22 || format == 23;
}

} // namespace

std::shared_ptr<ZRPublication> ZRAppHandler::manuscript() const
{
    // The record is read by the main thread and the worker alike, so it is copied out under the
    // mutex. Callers should keep that copy for a whole step, since a second call may return
    // another record.
    return zr::lockedValue(m_mutex, m_manuscript);
}

void ZRAppHandler::setManuscript(std::shared_ptr<ZRPublication> manuscript)
{
    zr::setLockedValue(m_mutex, m_manuscript, std::move(manuscript));
}

bool ZRAppHandler::manuscriptURLIsValid(const QUrl& url)
{
    // The file must exist at this moment, so a document that was never saved, or was moved away
    // since, counts as having no valid URL.
    return url.isValid() && url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

std::shared_ptr<ZRPublication> ZRAppHandler::manuscriptForPDFs(const QList<std::shared_ptr<ZRPDF>>& files) const
{
    for (const std::shared_ptr<ZRPDF>& file : files) {
        if (!file)
            continue;
        // Several file records may share a path. The first whose owner is a live manuscript record
        // wins; owners that are ordinary publications, search results or marked as deleted are
        // passed over.
        const auto owner = std::dynamic_pointer_cast<ZRPublication>(file->publication());
        if (owner && owner->manuscript() && !owner->searchresult() && !owner->marked_deleted())
            return owner;
    }
    return nullptr;
}

void ZRAppHandler::setExistingManuscriptFromURL()
{
    const QUrl url = manuscriptURL();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !manuscriptURLIsValid(url)) {
        setManuscript(nullptr);
        return;
    }
    const auto current = manuscript();
    // A placeholder is not in the library, so the lookup below would not find it and would replace
    // it by null. Keeping it also keeps the citations made for it reachable.
    if (current && current->searchresult())
        return;
    // The path is made absolute and stripped of detours before the lookup, so "/a/b/../c.docx" is
    // sought as "/a/c.docx".
    const QString standardPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto files
        = controllerOn<ZRPDFsController>(persistentLibraryStoreCoordinator(), ZRPDFsController::controllerClassName);
    std::shared_ptr<ZRPublication> found;
    if (files) {
        found = manuscriptForPDFs(files->pdfsWithOriginalPath(standardPath));
        if (!found) {
            // The alias lookup is the second choice, for a document that has moved. A hit stores
            // the new path in the primary file, so the next reading succeeds with the direct
            // lookup above.
            found = manuscriptForPDFs(files->pdfsWithAliasToOriginalPath(standardPath));
            if (found) {
                if (const auto primary = std::dynamic_pointer_cast<ZRPDF>(found->pdf())) {
                    primary->setOriginal_path(standardPath);
                    primary->save();
                }
            }
        }
    }
    setFormattedVersion(false);
    if (found && files) {
        // The primary file stands for the manuscript itself. If the front document matches one of
        // the other attached files instead, it is a formatted copy, and refreshManuscriptInfo will
        // not scan it.
        const auto primary = found->pdf();
        // A formatted copy that is a package (an RTFD folder) has no full
        // path of an attached file; its record names it as its original.
        for (const std::shared_ptr<ZRPDF>& file : files->allPDFsForPublication(found)) {
            if (file && file != primary
                && (QDir::cleanPath(file->full_path()) == standardPath
                    || (file->full_path().isEmpty() && !file->original_path().isEmpty()
                        && QDir::cleanPath(file->original_path()) == standardPath))) {
                setFormattedVersion(true);
                break;
            }
        }
    }
    setManuscript(found);
}

void ZRAppHandler::setTemporaryManuscriptFromURL()
{
    const QUrl url = manuscriptURL();
    if (!manuscriptURLIsValid(url)) {
        setManuscript(nullptr);
        return;
    }
    // The new record replaces whatever was held before and is not saved to a store.
    setManuscript(newManuscriptRecord(url.toLocalFile(), 400, 410));
}

// A temporary record of the document at `path`: new, private, titled by the
// document, without a bibliography, in the default cite-key format.
std::shared_ptr<ZRPublication> ZRAppHandler::newManuscriptRecord(const QString& path, qint64 type, qint64 subtype)
{
    auto record = ZRPublicationsController::newTemporaryPublicationOfType(type, subtype);
    record->setNewly_added(true);
    record->setManuscript(true);
    record->setPrivacy_level(99);
    record->setAttributedTitle(ZRAttributedString(titleOfDocument(path)));
    record->setManuscriptPath(path);
    record->setHasBibliography(false);
    // The record is still temporary, so this sets the property without saving; the value goes
    // along when the record is copied into a store.
    setCitekeyFormatOfPublication(record, defaultCitekeyFormat());
    return record;
}

void ZRAppHandler::setPlaceholderManuscriptFromURL()
{
    const QUrl url = manuscriptURL();
    if (!manuscriptURLIsValid(url)) {
        setManuscript(nullptr);
        return;
    }
    const QString path = url.toLocalFile();
    auto draft = newManuscriptRecord(path, publicationType(), publicationSubtype());
    const std::optional<ZRApplicationInfo> app = appDictionary();
    draft->setManuscriptSourceAppPath(app ? app->path : QString());
    // The draft is copied into the non-resistent store, not the library, so a document that turns
    // out to have no citations leaves no entry there. If the copy cannot be made, the handler ends
    // up without a record.
    const auto publications = controllerOn<ZRPublicationsController>(
        nonResistentPersistentLibraryStoreCoordinator(), ZRPublicationsController::controllerClassName);
    const auto stored = publications ? publications->createPersistentCopy(draft) : nullptr;
    if (!stored)
        ZRLogError(QStringLiteral("Could not store a placeholder manuscript for %1").arg(path));
    setManuscript(stored);
}

// Turns the placeholder into a library record in a fixed order: import it, move its citations to
// the new uuid, delete the placeholder, then attach the author and the file. Deleting earlier
// would leave the citations with an owner that is gone.
void ZRAppHandler::setPermanentManuscriptFromURL()
{
    const QUrl url = manuscriptURL();
    if (!manuscriptURLIsValid(url)) {
        setManuscript(nullptr);
        return;
    }
    // This makes repeated calls harmless: a record that is already permanent is neither imported
    // again nor given a second author or file.
    if (isPermanent(manuscript()))
        return;
    const QString path = url.toLocalFile();
    std::shared_ptr<ZRPublication> placeholder = manuscript();
    // A placeholder made for another path must not be imported under this document, so a new one
    // is made from the current URL.
    if (!isPlaceholder(placeholder) || placeholder->manuscriptPath() != path) {
        setPlaceholderManuscriptFromURL();
        placeholder = manuscript();
    }
    const auto library = controllerOn<ZRPublicationsController>(
        persistentLibraryStoreCoordinator(), ZRPublicationsController::controllerClassName);
    if (!placeholder || !library) {
        setManuscript(nullptr);
        return;
    }
    // The import may fail and return null. The placeholder is deleted all the same, and the
    // handler is left without a record.
    const std::shared_ptr<ZRPublication> imported = library->importSearchResultPublication(placeholder, false, false);
    // Citations a reading made for the placeholder belong to the library's
    // record now; left behind, they named a record about to be deleted, and
    // the manuscript read as having no citation.
    if (imported) {
        const QList<std::shared_ptr<ZRCitation>> made = citationsOfManuscript(placeholder);
        if (const auto coordinator = persistentLibraryStoreCoordinator(); coordinator && !made.isEmpty()) {
            coordinator->transaction([&] {
                for (const auto& citation : made) {
                    citation->setObject_id(imported->uuid());
                    citation->setDirty(true);
                    citation->save();
                }
                return true;
            });
            imported->clearCitationsCache();
        }
    }
    // The placeholder lives in a store of its own, so the controller that deletes it comes from
    // that store and not from the library.
    if (const auto own = controllerOn<ZRPublicationsController>(
            placeholder->persistentLibraryStoreCoordinator(), ZRPublicationsController::controllerClassName))
        own->deleteObject(placeholder);
    setManuscript(imported);
    if (!imported)
        return;
    if (const auto authors = controllerOn<ZRAuthorsController>(
            persistentLibraryStoreCoordinator(), ZRAuthorsController::controllerClassName)) {
        if (const auto me = std::dynamic_pointer_cast<ZRAuthor>(authors->me()))
            library->addAuthor(me, 0, imported);
    }
    if (const auto files
        = controllerOn<ZRPDFsController>(persistentLibraryStoreCoordinator(), ZRPDFsController::controllerClassName)) {
        // This file record is what ties the document to its manuscript:
        // setExistingManuscriptFromURL finds the record again by the original path stored here.
        if (const auto file = files->newPDFWithOriginalPath(path, true, true)) {
            file->setIs_primary(true);
            file->setObject_id(imported->uuid());
            library->addPDF(file, imported);
        }
    }
}

QString ZRAppHandler::manuscriptPath() const
{
    const auto record = manuscript();
    if (!record)
        return {};
    // Temporary and placeholder records carry the path themselves, whereas a permanent one takes
    // it from its primary file, whose path is updated when the document moves.
    if (!isPermanent(record))
        return record->manuscriptPath();
    const auto primary = std::dynamic_pointer_cast<ZRPDF>(record->pdf());
    return primary ? primary->original_path() : QString();
}

// --- Style

std::shared_ptr<ZRPublicationStyle> ZRAppHandler::manuscriptStyle()
{
    const auto styles = styleSource();
    const auto record = manuscript();
    if (!record)
        return styles->defaultPublicationStyle();
    // A stored identifier that no longer names a known style is treated like a missing one: the
    // default style is returned and written over it. Reading the style can therefore change the
    // record.
    const QString identifier = record->extensiblePropertyForKey(publicationStyleKey).toString();
    if (!identifier.isEmpty()) {
        if (auto style = styles->publicationStyleForIdentifier(identifier))
            return style;
    }
    auto style = styles->defaultPublicationStyle();
    if (style) {
        record->setExtensiblePropertyValue(style->stylesheet_id(), publicationStyleKey);
        saveUnlessTemporary(record);
    }
    return style;
}

void ZRAppHandler::setManuscriptStyle(const std::shared_ptr<ZRPublicationStyle>& style)
{
    if (!style) {
        ZRLogError(QStringLiteral("The manuscript style cannot be set to nil"));
        return;
    }
    // Choosing a style is a decision worth keeping, so it first makes the record permanent. The
    // record is null afterwards if the URL was invalid or the import failed, and then nothing is
    // set.
    if (!isPermanent(manuscript())) {
        setPermanentManuscriptFromURL();
        if (!manuscript())
            return;
        announceNewManuscript();
    }
    const auto record = manuscript();
    record->setExtensiblePropertyValue(style->stylesheet_id(), publicationStyleKey);
    saveUnlessTemporary(record);
}

// --- Citekey format

quint32 ZRAppHandler::citekeyFormatOfPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // 9999 is the answer when no format can be told: for a null record here, and below for an old
    // option of unknown name. manuscriptCitekeyFormatter replaces it by the default.
    if (!publication)
        return 9999;
    const QVariant stored = publication->extensiblePropertyForKey(citekeyFormatKey);
    if (stored.isValid() && !stored.isNull())
        return stored.toUInt();
    const QVariant legacy = publication->extensiblePropertyForKey(legacyCitationOptionKey);
    const QString option = legacy.toString();
    // An old "ZRBibtexTagOption" becomes 200, for example, and a record with neither property
    // becomes 1. The result is stored under the new key even if it is 9999, so the translation
    // happens once.
    quint32 format = 9999;
    if (option == QStringLiteral("ZRTomely2TagOption"))
        format = 0;
    else if (option == QStringLiteral("ZRBibtexTagOption"))
        format = 200;
    else if (!legacy.isValid() || legacy.isNull() || option == QStringLiteral("ZRTomely2FieldOption"))
        format = 1;
    publication->setExtensiblePropertyValue(format, citekeyFormatKey);
    publication->setExtensiblePropertyValue(QVariant(), legacyCitationOptionKey);
    // The translation is kept: the next read finds the format itself.
    saveUnlessTemporary(publication);
    return format;
}

void ZRAppHandler::setCitekeyFormatOfPublication(const std::shared_ptr<ZRPublication>& publication, quint32 format)
{
    if (!publication)
        return;
    publication->setExtensiblePropertyValue(format, citekeyFormatKey);
    saveUnlessTemporary(publication);
}

quint32 ZRAppHandler::defaultCitekeyFormat() const
{
    // Where the application can hold metadata in the document, the library's setting does not
    // matter and the format starts as 1.
    if (supportsInsertionOfMetadata())
        return 1;
    const auto settings = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(persistentLibraryStoreCoordinator());
    if (!settings)
        return 0;
    const QString value = settings->metadataValueForKey(ZRQuotivaAppCitekeyFormatKey);
    // With no format stored, the older yes-or-no setting is turned into 200 and saved, so later
    // calls find the number itself.
    if (value.isNull() && settings->metadataBoolValueForKey(ZRQuotivaAppUseBibtexKey)) {
        settings->setMetadataValue(QStringLiteral("200"), ZRQuotivaAppCitekeyFormatKey);
        return 200;
    }
    const qint64 format = settings->metadataIntegerValueForKey(ZRQuotivaAppCitekeyFormatKey);
    static const QList<qint64> accepted = {0, 200, 201, 300, 301, 302, 400, 500};
    // A stored number outside this list falls back to 0; 202, for instance, gives 0.
    return accepted.contains(format) ? quint32(format) : 0;
}

quint32 ZRAppHandler::manuscriptCitekeyFormat() const
{
    const auto record = manuscript();
    return record ? citekeyFormatOfPublication(record) : defaultCitekeyFormat();
}

void ZRAppHandler::setManuscriptCitekeyFormat(quint32 format)
{
    // An application that takes metadata works with these four formats; a request for another is
    // dropped without a change to the record.
    if (supportsInsertionOfMetadata() && format != 1 && format != 21 && format != 22 && format != 23)
        return;
    if (!isPermanent(manuscript())) {
        setPermanentManuscriptFromURL();
        if (!manuscript())
            return;
        announceNewManuscript();
    }
    // The format is stored before the style is fitted. fitStyleToCitekeyFormat may call
    // setManuscriptStyle, which finds the record already permanent and so does not announce it a
    // second time.
    setCitekeyFormatOfPublication(manuscript(), format);
    fitStyleToCitekeyFormat(format);
}

void ZRAppHandler::fitStyleToCitekeyFormat(quint32 format)
{
    const bool note = isNoteFormat(format);
    const auto current = manuscriptStyle();
    // Subtype 1 marks a note style. Note formats 22 and 23 need one and the other formats must not
    // have one, so a style that already agrees is left alone.
    if (current && (current->subtype() == 1) == note)
        return;
    const qint32 wanted = note ? 1 : 0;
    const auto styles = styleSource();
    std::shared_ptr<ZRPublicationStyle> fitting;
    // Candidates are tried from the most to the least expected: the default style, the default
    // list, then all styles. If none has the wanted subtype, the current style stays.
    if (const auto standard = styles->defaultPublicationStyle(); standard && standard->subtype() == wanted)
        fitting = standard;
    const auto firstFitting
        = [&](const ZRManuscriptStyleSource::StyleList& list) -> std::shared_ptr<ZRPublicationStyle> {
        for (const auto& style : list) {
            if (style && style->subtype() == wanted)
                return style;
        }
        return nullptr;
    };
    if (!fitting)
        fitting = firstFitting(styles->defaultStyles());
    if (!fitting)
        fitting = firstFitting(styles->allStyles());
    if (fitting)
        setManuscriptStyle(fitting);
}

const ZRCitekeyFormatter& ZRAppHandler::manuscriptCitekeyFormatter() const
{
    quint32 format = manuscriptCitekeyFormat();
    if (format == 9999)
        format = defaultCitekeyFormat();
    return ZRCitekeyFormatter::formatterWithCitekeyFormat(qint32(format));
}

bool ZRAppHandler::hasBibliography() const
{
    const auto record = manuscript();
    return record && record->hasBibliography();
}

QList<std::shared_ptr<ZRCitation>> ZRAppHandler::citations() const
{
    // Citations are kept in the library whatever store holds the manuscript's
    // record (a placeholder's is the search results' store), where the
    // reading makes them.
    return citationsOfManuscript(manuscript());
}

void ZRAppHandler::announceNewManuscript()
{
    const auto record = manuscript();
    notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, record ? record->uuid() : QString());
}

// --- Thumbnail

void ZRAppHandler::updateManuscriptThumbnailSoon()
{
    // The blocks hold a weak reference, so a pending thumbnail does not keep a closed handler
    // alive.
    const std::weak_ptr<ZRAppHandler> weak = weak_from_this();
    if (!zr::isMainThread()) {
        zr::performAsynchronousBlockInMainQueue([weak] {
            if (const auto handler = weak.lock())
                handler->updateManuscriptThumbnailSoon();
        });
        return;
    }
    // A later request overtakes the pending one: only the last fires.
    const quint64 generation = ++m_thumbnailGeneration;
    clock()->after(std::chrono::seconds(3), ZRDispatchQueue::main(), [weak, generation] {
        const auto handler = weak.lock();
        // Three requests within a second take generations 1, 2 and 3. When their timers fire the
        // counter stands at 3, so the first two do nothing.
        if (handler && handler->m_thumbnailGeneration == generation)
            handler->updateManuscriptThumbnailNow();
    });
}

void ZRAppHandler::updateManuscriptThumbnailNow()
{
    const std::weak_ptr<ZRAppHandler> weak = weak_from_this();
    if (!zr::isMainThread()) {
        zr::performAsynchronousBlockInMainQueue([weak] {
            if (const auto handler = weak.lock())
                handler->updateManuscriptThumbnailNow();
        });
        return;
    }
    // Raising the counter also cancels a delayed request that is still waiting, since its
    // generation no longer matches.
    ++m_thumbnailGeneration;
    const auto record = manuscript();
    if (!record)
        return;
    ThumbnailScheduler scheduler;
    {
        // The scheduler is copied under the lock and called after its release, because it may call
        // back into the handler, whose manuscript() takes the same mutex.
        const std::lock_guard lock(m_mutex);
        scheduler = m_thumbnailScheduler;
    }
    if (scheduler)
        scheduler(record);
    else if (const auto thumbnails = ZRThumbnailController::sharedInstance())
        thumbnails->scheduleThumbnailOperationForManagedObject(record, 0);
}
