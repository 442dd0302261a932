#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDateTime>
#include <QSet>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// The temporary lists a stored publication's relations are made from, which
// storing it clears.
const QStringList& relationLists()
{
    static const QStringList keys{ZRTempBundleDictKey, ZRTempAuthorArrayKey, ZRTempEditorArrayKey,
        ZRTempPhotographerArrayKey, ZRTempTranslatorArrayKey, ZRTempKeywordArrayKey, ZRTempAnnotationArrayKey};
    return keys;
}

constexpr qint64 tagType = 99;
constexpr qint64 keywordType = 0;

const QString kRotation = QStringLiteral("rotation");
const QString kIsBook = QStringLiteral("is_book");
const QString kQorvaID = QStringLiteral("qorva_id");
const QString kName = QStringLiteral("name");
const QString kUUID = QStringLiteral("uuid");
// The resolver whose addresses carry a DOI after the host name.
const QString doiResolverPath = QStringLiteral("doi.org/");

// The uuids of the objects a controller holds in memory.
QSet<QString> cachedUUIDs(const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    QSet<QString> uuids;
    if (controller) {
        for (const std::shared_ptr<ZRManagedObject>& object : controller->objectMap().allObjects())
            uuids.insert(object->uuid());
    }
    return uuids;
}

// Drops from the controller's memory the objects it took in since `before`
// was noted whose rows a rollback took away, so that no later lookup answers
// a record the library does not hold. Answers their uuids.
QStringList forgetRolledBack(const std::shared_ptr<ZRManagedObjectsController>& controller, const QSet<QString>& before,
    ZRPersistentStoreCoordinator& coordinator)
{
    QStringList forgotten;
    if (!controller)
        return forgotten;
    for (const std::shared_ptr<ZRManagedObject>& object : controller->objectMap().allObjects()) {
        if (before.contains(object->uuid()))
            continue;
        if (coordinator.countForEntity(controller->entityName(), QStringLiteral("uuid = ?"), {object->uuid()})
                .value_or(1)
            == 0) {
            controller->objectMap().removeObject(object);
            forgotten.append(object->uuid());
        }
    }
    return forgotten;
}

// Takes the people links of the owners (by publication or by author) out of
// the authors controller's index.
void unfileLinks(
    ZRAuthorsController& people, const QHash<QString, ZRAuthorsController::RoleLinks>& index, const QStringList& owners)
{
    for (const QString& owner : owners) {
        for (const ZRAuthorsController::LinkList& links : index.value(owner))
            for (const std::shared_ptr<ZROrderedAuthor>& link : links)
                people.unregisterOrderedAuthor(link);
    }
}

// File settings and record flags of tempPropertyDict; every other key is the
// source of an external identifier.
const QStringList& fixedPropertyKeys()
{
    static const QStringList keys{kRotation, kIsBook, QStringLiteral("booktitle"), QStringLiteral("embargo_date"),
        QStringLiteral("path"), QStringLiteral("entry_type"), ZRTreatKeywordsAsTagsKey};
    return keys;
}

struct FetchHook {
    std::mutex lock;
    ZRPublicationsController::FetchHandler handler;
};

FetchHook& fetchHook()
{
    static FetchHook hook;
    return hook;
}

void handToFetchService(const std::shared_ptr<ZRPublication>& publication, const QStringList& ignoredFetcherIDs)
{
    ZRPublicationsController::FetchHandler handler;
    {
        const std::lock_guard lock(fetchHook().lock);
        handler = fetchHook().handler;
    }
    if (handler && publication)
        handler(publication, ignoredFetcherIDs);
}

// The DOI an address of the resolver carries; null for any other address.
QString doiOfResolverURL(const QString& url)
{
    const qsizetype at = url.indexOf(doiResolverPath, 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : zr::doiValue(url.mid(at + doiResolverPath.size()));
}

} // namespace

void ZRPublicationsController::setFetchHandler(FetchHandler handler)
{
    const std::lock_guard lock(fetchHook().lock);
    fetchHook().handler = std::move(handler);
}

void ZRPublicationsController::handPublicationToFetchService(
    const std::shared_ptr<ZRPublication>& publication, const QStringList& ignoredFetcherIDs)
{
    handToFetchService(publication, ignoredFetcherIDs);
}

// --- Storing a temporary publication

std::shared_ptr<ZRPublication> ZRPublicationsController::addPublicationToLibrary(
    const std::shared_ptr<ZRPublication>& given, bool preservingUUIDs, bool linksNone)
{
    return storeInLibrary(given, preservingUUIDs, linksNone, nullptr);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::addPreparedPublicationToLibrary(
    const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared)
{
    return storeInLibrary(temporary, false, false, temporary && temporary->temporary() ? prepared : nullptr);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::preparedCopyOfTemporaryPublication(
    const std::shared_ptr<ZRPublication>& temporary)
{
    if (!temporary || !temporary->temporary())
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublication>(preparedPersistentCopy(temporary));
}

void ZRPublicationsController::prepareToStorePublications(const PublicationList& temporaries)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Only the caller's own transaction keeps what is looked up now.
    if (!coordinator || !coordinator->currentBlockSerial())
        return;
    const auto people = std::dynamic_pointer_cast<ZRAuthorsController>(authorsController());
    const auto keywords = std::dynamic_pointer_cast<ZRKeywordsController>(keywordsController());
    // The people as convertTemporaryAuthorsToPermanent describes them, and
    // the keywords of the records in the first one's subsection, as
    // storeTemporaryKeywords names them.
    QList<QVariantMap> descriptions;
    QStringList names;
    std::optional<QString> subsection;
    for (const std::shared_ptr<ZRPublication>& temporary : temporaries) {
        if (!temporary || !temporary->temporary())
            continue;
        for (quint32 role = 0; role < 4; ++role) {
            for (const QVariant& entry : temporary->temporaryAuthorArrayForType(role)) {
                QVariantMap description = entry.toMap();
                description.remove(kUUID);
                descriptions.append(std::move(description));
            }
        }
        if (!subsection)
            subsection = temporary->subsection();
        if (temporary->subsection() != *subsection)
            continue;
        for (const QVariantList& entries : {temporary->tempTagArray(), temporary->tempKeywordArray()}) {
            for (const QVariant& entry : entries) {
                const QString name = entry.toMap().value(kName).toString();
                if (!name.isEmpty())
                    names.append(name);
            }
        }
    }
    // In a write transaction of its own inside the caller's: the block's
    // look-ups hold only while it writes.
    coordinator->immediateWriteTransaction([&] {
        if (people && !descriptions.isEmpty())
            people->lookUpNamesForBlock(descriptions);
        if (keywords && !names.isEmpty())
            keywords->lookUpNamesForBlock(
                names, ZRKeywordsController::repositoryItemType, subsection.value_or(QString()));
        return true;
    });
}

std::shared_ptr<ZRPublication> ZRPublicationsController::storeInLibrary(const std::shared_ptr<ZRPublication>& given,
    bool preservingUUIDs, bool linksNone, const std::shared_ptr<ZRPublication>& prepared)
{
    if (!given)
        return nullptr;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    std::shared_ptr<ZRPublication> publication = given;
    bool stored = false;
    coordinator->immediateWriteTransaction([&] {
        stored = storeTemporaryRelations(publication, preservingUUIDs, linksNone, prepared);
        // A publication that could not be written leaves nothing behind: the
        // whole transaction (and an enclosing batch) rolls back.
        return stored;
    });
    if (!stored) {
        forgetUnstoredCopy(publication, given);
        return nullptr;
    }
    if (publicationAlreadyPresentInLibrary(publication)) {
        publication->setMarked_duplicate(true);
        publication->setDirty(true);
        publication->save();
    }
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
    return publication;
}

void ZRPublicationsController::forgetUnstoredCopy(
    const std::shared_ptr<ZRPublication>& copy, const std::shared_ptr<ZRPublication>& given)
{
    if (!copy || copy == given)
        return;
    objectMap().removeObject(copy);
}

bool ZRPublicationsController::storeTemporaryRelations(std::shared_ptr<ZRPublication>& publication,
    bool preservingUUIDs, bool linksNone, const std::shared_ptr<ZRPublication>& prepared)
{
    const bool isTemporary = publication->temporary();
    const bool fresh = isTemporary || linksNone;
    if (!publication->rowUID() || isTemporary) {
        if (const auto bundle = std::dynamic_pointer_cast<ZRPublication>(publication->bundlePublication())) {
            bundle->setPublication_count(bundle->publication_count() + 1);
            bundle->setDirty(true);
            bundle->clearPublicationsCache();
            bundle->save();
        }
    }
    // A temporary publication's copy gets its row only at the end, once its
    // relations are made and the lists they were made from cleared: one
    // insert of the finished row instead of an insert and an update of half
    // its columns. Its people, keywords and identifiers name it by uuid, and
    // the enclosing transaction takes them back with it should it fail.
    if (isTemporary) {
        publication = std::dynamic_pointer_cast<ZRPublication>(unsavedPersistentCopy(publication, prepared));
        if (!publication)
            return false;
        publication->cacheHavingNoFiles();
    }

    const QVariantMap bundleDescription = publication->tempBundleDict();
    if (!bundleDescription.isEmpty()) {
        if (const auto bundle = bundleForTemporaryDictionary(bundleDescription, preservingUUIDs)) {
            for (const QString& key :
                {QStringLiteral("place"), QStringLiteral("publisher"), QStringLiteral("language")})
                bundle->mergeValue(publication->value(key), key, ZRMergePolicyFillEmpty);
            // Saved once, with the rest, at the end.
            fileInBundle(publication, bundle, false);
            bundle->clearPublicationsCache();
        }
    }

    // The copy's people strings wait for its people (see unsavedPersistentCopy).
    if (!convertTemporaryAuthorsToPermanent(publication, preservingUUIDs, fresh) && isTemporary)
        publication->refreshAuthorStrings();
    convertTemporaryAnnotationsToPermanent(publication);
    storeTemporaryKeywords(publication, fresh, preservingUUIDs);

    for (const QString& key : relationLists())
        publication->setExtensiblePropertyValue(QVariant(), key);

    storeTemporaryIdentifiers(publication);

    if (!publication->imported_date().isValid())
        publication->setImported_date(QDateTime::currentDateTimeUtc());
    const bool saved = isTemporary ? saveUnsavedPersistentCopy(publication) : publication->save();
    if (saved && isTemporary && bundleDescription.isEmpty())
        takeChaptersOfContainerWithTitleOfBook(publication);
    return saved;
}

void ZRPublicationsController::storeTemporaryKeywords(
    const std::shared_ptr<ZRPublication>& publication, bool fresh, bool preservingUUIDs)
{
    const QVariantList tags = publication->tempTagArray();
    const QVariantList keywords = publication->tempKeywordArray();
    if (tags.isEmpty() && keywords.isEmpty())
        return;
    const auto controller = std::dynamic_pointer_cast<ZRKeywordsController>(keywordsController());
    if (!controller)
        return;
    const bool keywordsAreTags = publication->tempPropertyDict().value(ZRTreatKeywordsAsTagsKey).toBool();
    QStringList names;
    QStringList uuids;
    QList<qint64> types;
    const auto collect = [&](const QVariantList& entries, qint64 type) {
        for (const QVariant& entry : entries) {
            const QVariantMap keyword = entry.toMap();
            const QString name = keyword.value(kName).toString();
            if (name.isEmpty())
                continue;
            names.append(name);
            uuids.append(preservingUUIDs ? keyword.value(kUUID).toString() : QString());
            types.append(type);
        }
    };
    collect(tags, tagType);
    collect(keywords, keywordsAreTags ? tagType : keywordType);
    if (names.isEmpty())
        return;
    const ZRKeywordsController::KeywordList found = controller->keywordsWithNames(
        names, ZRKeywordsController::repositoryItemType, publication->subsection(), uuids);
    // A new publication has no links yet; one stored before may have some,
    // and the new ones follow them.
    const qint64 position = fresh ? 0 : qint64(publication->allKeywords().size());
    QHash<qint64, KeywordList> made;
    if (linkKeywords(found, types, publication, fresh, position, &made)) {
        // What a new publication carries now is exactly what was linked.
        if (fresh)
            publication->cacheNewlyLinkedKeywords(made.value(keywordType), made.value(tagType));
        else
            publication->clearKeywordsCache();
        publication->refreshKeywordString();
    }
}

void ZRPublicationsController::storeTemporaryIdentifiers(const std::shared_ptr<ZRPublication>& publication)
{
    // The file is looked up only when a setting needs it: a fresh copy has
    // none yet, and a looked-up "none" would stay cached after the import
    // attaches its file.
    const auto primaryFile = [&] { return std::dynamic_pointer_cast<ZRPDF>(publication->pdf()); };
    if (publication->extensiblePropertyForKey(ZRTempPropertyDictKey).isValid()) {
        QVariantMap properties = publication->tempPropertyDict();
        const auto file = properties.contains(kRotation) || properties.contains(kIsBook) ? primaryFile() : nullptr;
        if (file) {
            if (properties.contains(kRotation))
                file->setRotation(properties.value(kRotation).toLongLong());
            if (properties.contains(kIsBook))
                file->setViewSettingPropertyValue(properties.value(kIsBook), kIsBook);
            file->save();
        }
        for (const QString& key : fixedPropertyKeys())
            properties.remove(key);
        const QString qorvaID = properties.take(kQorvaID).toString();
        // The temporary dictionary goes before the identifiers are written:
        // a stored publication with one would keep answering from it.
        publication->setTempPropertyDict({});
        if (!qorvaID.isEmpty()) {
            const QString prefix = publication->entityName() + QLatin1Char('.');
            publication->setQorvaID(qorvaID.startsWith(prefix) ? qorvaID.mid(prefix.size()) : qorvaID);
        }
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            publication->setExternalID(it.value().toString(), it.key());
        publication->setExtensiblePropertyValue(QVariant(), ZRTempPropertyDictKey);
    }
    if (publication->extensiblePropertyForKey(ZRTempRepositoryDictKey).isValid()) {
        const QVariantMap repositories = publication->tempRepositoryDict();
        publication->setExtensiblePropertyValue(QVariant(), ZRTempRepositoryDictKey);
        for (auto it = repositories.cbegin(); it != repositories.cend(); ++it)
            publication->setRepositoryID(it.value().toString(), it.key());
    }
    if (publication->extensiblePropertyForKey(ZRTempURLDictKey).isValid()) {
        const QVariantMap urls = publication->tempURLDict();
        publication->setExtensiblePropertyValue(QVariant(), ZRTempURLDictKey);
        const QString download = urls.value(ZRExternalURLSourceDownload).toString();
        const auto file = download.isEmpty() ? nullptr : primaryFile();
        if (file && file->url().isEmpty()) {
            file->setUrl(download);
            file->save();
        }
        for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
            const QString url = it.value().toString();
            if (publication->doi().isEmpty()) {
                const QString doi = doiOfResolverURL(url);
                if (!doi.isEmpty())
                    publication->setDoi(doi);
            }
            publication->setExternalURL(url, it.key());
        }
    }
}

bool ZRPublicationsController::convertTemporaryAuthorsToPermanent(
    const std::shared_ptr<ZRPublication>& publication, bool preservingUUIDs, bool fresh)
{
    if (!publication)
        return false;
    const auto people = std::dynamic_pointer_cast<ZRAuthorsController>(authorsController());
    if (!people)
        return false;
    // Every role's people are found or made together, in role order, then
    // linked role by role.
    constexpr quint32 roles = 4;
    QList<QVariantMap> descriptions;
    QList<quint32> roleOf;
    for (quint32 role = 0; role < roles; ++role) {
        for (const QVariant& entry : publication->temporaryAuthorArrayForType(role)) {
            QVariantMap description = entry.toMap();
            if (!preservingUUIDs)
                description.remove(kUUID);
            descriptions.append(std::move(description));
            roleOf.append(role);
        }
    }
    if (descriptions.isEmpty())
        return false;
    // An author made here is written with the link it is made for already
    // counted: counting it afterwards would write its row a second time, at
    // the commit.
    AuthorList counted;
    const AuthorList found
        = people->authorsForTemporaryDictionaries(descriptions, [&](const std::shared_ptr<ZRAuthor>& made) {
              noteAuthorLink(*made, 1);
              counted.append(made);
          });
    // A person that could be neither found nor made leaves no gap in its
    // role.
    QList<AuthorList> byRole(roles);
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found.at(i))
            byRole[roleOf.at(i)].append(found.at(i));
    }
    // The people strings are refreshed once for all roles; the caller's save
    // writes them.
    bool linked = false;
    writeTransaction([&] {
        QList<QList<std::shared_ptr<ZROrderedAuthor>>> links(roles);
        for (quint32 role = 0; role < roles; ++role)
            linked = linkAuthors(byRole.at(role), role, publication, &links[role], &counted) || linked;
        if (linked) {
            // A new publication's people are exactly the links just made.
            if (fresh)
                publication->cacheNewlyLinkedPeople(links);
            else
                publication->clearAuthorsCache();
            publication->refreshAuthorStrings();
        }
    });
    return linked;
}

void ZRPublicationsController::convertTemporaryAnnotationsToPermanent(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication || publication->tempAnnotationArray().isEmpty())
        return;
    const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
    if (!file)
        return;
    const auto annotations = std::dynamic_pointer_cast<ZRAnnotationsController>(annotationsController());
    if (!annotations)
        return;
    for (const QVariant& entry : publication->tempAnnotationArray()) {
        bool found = false;
        const std::shared_ptr<ZRAnnotation> annotation
            = annotations->annotationForTemporaryDictionary(entry.toMap(), &found);
        if (!annotation)
            continue;
        annotation->setObject_id(file->uuid());
        // One the controller made is not in the file's caches yet.
        if (!found)
            annotations->addAnnotationToPDF(annotation, *file);
        annotation->save();
    }
}

// --- Importing search results

std::shared_ptr<ZRPublication> ZRPublicationsController::_importPublication(
    const std::shared_ptr<ZRPublication>& result)
{
    if (!result || !result->searchresult())
        return result;
    std::shared_ptr<ZRPublication> publication = result;
    if (result->temporary() || result->persistentLibraryStoreCoordinator() != persistentStoreCoordinator()) {
        // A result stored elsewhere (the search results' own store) keeps its
        // people, keywords and container as links of that store, which a
        // copy of its columns leaves behind: they travel as the temporary
        // lists a new result carries.
        const std::shared_ptr<ZRPublication> source = result->temporary() ? result : result->deepTemporaryCopy();
        if (!source)
            return nullptr;
        publication = storedCopy(source, {});
        if (!publication)
            return nullptr;
        result->setImported(true);
        result->setImported_uuid(publication->uuid());
    }
    publication->setRead(false);
    const std::shared_ptr<ZRPublication> stored = addPublicationToLibrary(publication);
    if (!stored) {
        forgetUnstoredCopy(publication, result);
        return nullptr;
    }
    zr::postNotificationForImportingManagedObject(ZRNotificationCenter::defaultCenter(), stored);
    return stored;
}

ZRPublicationsController::PublicationList ZRPublicationsController::_importPublications(const PublicationList& results)
{
    if (results.isEmpty())
        return results;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return {};
    PublicationList imported;
    bool complete = true;
    const QSet<QString> authorsBefore = cachedUUIDs(authorsController());
    const QSet<QString> keywordsBefore = cachedUUIDs(keywordsController());
    coordinator->immediateWriteTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& result : results) {
            std::shared_ptr<ZRPublication> publication = _importPublication(result);
            if (result && !publication) {
                complete = false;
                break;
            }
            imported.append(std::move(publication));
        }
        return complete;
    });
    if (!complete) {
        // Nothing of the batch was kept: its copies are no live rows.
        for (qsizetype i = 0; i < imported.size(); ++i)
            forgetUnstoredCopy(imported.at(i), results.at(i));
        const QStringList goneAuthors = forgetRolledBack(authorsController(), authorsBefore, *coordinator);
        forgetRolledBack(keywordsController(), keywordsBefore, *coordinator);
        if (const auto people = std::dynamic_pointer_cast<ZRAuthorsController>(authorsController())) {
            QStringList copies;
            for (const std::shared_ptr<ZRPublication>& copy : imported) {
                if (copy)
                    copies.append(copy->uuid());
            }
            unfileLinks(*people, people->orderedAuthorsByPublication(), copies);
            unfileLinks(*people, people->orderedAuthorsByAuthor(), goneAuthors);
        }
        ZRLogInfo(QStringLiteral("Import of %1 publications rolled back: one could not be stored").arg(results.size()));
        return {};
    }
    return imported;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::importSearchResultPublication(
    const std::shared_ptr<ZRPublication>& result, bool fetchData, bool openPublication)
{
    const std::shared_ptr<ZRPublication> publication = _importPublication(result);
    if (!publication)
        return nullptr;
    if (openPublication && fetchData) {
        const std::weak_ptr<ZRManagedObjectsController> weakSelf = weak_from_this();
        struct Registration {
            std::atomic<quint64> token{0};
            std::atomic<bool> finished{false};
        };
        const auto registration = std::make_shared<Registration>();
        const auto token
            = ZRNotificationCenter::defaultCenter().addObserver(this, ZRTomelyFetchServiceDidFinishNotification, {},
                [weakSelf, publication, registration](const ZRNotification& n) {
                    if (zr::managedObject(n) != publication || registration->finished.exchange(true))
                        return;
                    if (const auto self = std::static_pointer_cast<ZRPublicationsController>(weakSelf.lock()))
                        self->fetchPublicationFinished(publication, registration->token.load());
                });
        registration->token.store(quint64(token));
        // A finish that came before the token was known could not remove it.
        if (registration->finished.load())
            ZRNotificationCenter::defaultCenter().removeObserver(token);
        handToFetchService(publication, {});
    } else if (openPublication) {
        zr::dispatchNotificationName(
            ZRNotificationCenter::defaultCenter(), ZRTomelyShouldOpenPublicationNotification, publication);
    } else if (fetchData) {
        handToFetchService(publication, {});
    }
    return publication;
}

void ZRPublicationsController::fetchPublicationFinished(
    const std::shared_ptr<ZRPublication>& publication, quint64 registration)
{
    // Only the first finish opens the publication.
    ZRNotificationCenter::defaultCenter().removeObserver(ZRNotificationCenter::Token(registration));
    zr::dispatchNotificationName(
        ZRNotificationCenter::defaultCenter(), ZRTomelyShouldOpenPublicationNotification, publication);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::importSearchResultPublication(
    const std::shared_ptr<ZRPublication>& result, const QStringList& ignoredFetcherIDs)
{
    const std::shared_ptr<ZRPublication> publication = _importPublication(result);
    handToFetchService(publication, ignoredFetcherIDs);
    return publication;
}

ZRPublicationsController::PublicationList ZRPublicationsController::importSearchResultPublications(
    const PublicationList& results, bool fetchData)
{
    const PublicationList imported = _importPublications(results);
    if (fetchData) {
        for (const std::shared_ptr<ZRPublication>& publication : imported)
            handToFetchService(publication, {});
    }
    return imported;
}

ZRPublicationsController::PublicationList ZRPublicationsController::importSearchResultPublications(
    const PublicationList& results, const QStringList& ignoredFetcherIDs)
{
    const PublicationList imported = _importPublications(results);
    for (const std::shared_ptr<ZRPublication>& publication : imported)
        handToFetchService(publication, ignoredFetcherIDs);
    return imported;
}

// --- Equivalents in this library

std::shared_ptr<ZRManagedObject> ZRPublicationsController::findOrCreateEquivalent(
    const std::shared_ptr<ZRManagedObject>& object, const QString& subsection)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
    if (!publication)
        return ZRManagedObjectsController::findOrCreateEquivalent(object, subsection);
    if (publication->persistentLibraryStoreCoordinator() == persistentStoreCoordinator())
        return publication;
    QVariantMap description = publication->dictionaryRepresentation();
    if (subsection.isNull())
        description.remove(QStringLiteral("subsection"));
    else
        description.insert(QStringLiteral("subsection"), subsection);
    if (publication->isBundle())
        return bundleForTemporaryDictionary(description);
    if (auto found = searchResultAlreadyPresentInLibrary(publication, subsection))
        return found;
    auto copy = storedCopy(publication, {});
    if (copy && !subsection.isNull())
        copy->setSubsection(subsection);
    return copy;
}
