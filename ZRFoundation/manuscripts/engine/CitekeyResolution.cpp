// What a manuscript cites that the library cannot answer at once: the
// publications its citation XML names that the library lacks (kept as search
// results until imported) and the cite keys that find no publication or
// several; the bindings and ignored keys the user chose, kept in the record.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"

namespace {

template <class Controller>
std::shared_ptr<Controller> resolutionControllerOn(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& className)
{
    return coordinator ? std::dynamic_pointer_cast<Controller>(coordinator->controllerOfClass(className)) : nullptr;
}

// A key that can stand for a publication: one that begins with a letter (or
// a mark) or holds the ":" of a universal key. Anything else (a number, a
// stray bracket) is no key at all.
bool couldBeCitekey(const QString& citekey)
{
    if (citekey.contains(u':'))
        return true;
    const QChar first = citekey.at(0);
    return first.isLetter() || first.isMark();
}

} // namespace

std::shared_ptr<ZRPublicationsController> ZRAppHandler::libraryPublicationsController() const
{
    return resolutionControllerOn<ZRPublicationsController>(
        persistentLibraryStoreCoordinator(), ZRPublicationsController::controllerClassName);
}

std::shared_ptr<ZRPDFsController> ZRAppHandler::libraryFilesController() const
{
    return resolutionControllerOn<ZRPDFsController>(
        persistentLibraryStoreCoordinator(), ZRPDFsController::controllerClassName);
}

std::shared_ptr<ZRPublicationsController> ZRAppHandler::nonResidentPublicationsController() const
{
    return resolutionControllerOn<ZRPublicationsController>(
        nonResistentPersistentLibraryStoreCoordinator(), ZRPublicationsController::controllerClassName);
}

std::shared_ptr<ZRCitationsController> ZRAppHandler::libraryCitationsController() const
{
    return resolutionControllerOn<ZRCitationsController>(
        persistentLibraryStoreCoordinator(), ZRCitationsController::controllerClassName);
}

// --- The handler's collections

ZRAppHandler::PublicationList ZRAppHandler::missingPublications() const
{
    return zr::lockedValue(m_mutex, m_missingPublications);
}

void ZRAppHandler::setMissingPublications(PublicationList publications)
{
    zr::setLockedValue(m_mutex, m_missingPublications, std::move(publications));
}

QStringList ZRAppHandler::unresolvedCitekeys() const
{
    return zr::lockedValue(m_mutex, m_unresolvedCitekeys);
}

void ZRAppHandler::setUnresolvedCitekeys(QStringList citekeys)
{
    zr::setLockedValue(m_mutex, m_unresolvedCitekeys, std::move(citekeys));
}

QHash<QString, ZRCiteRange> ZRAppHandler::unresolvedCitekeyPositions() const
{
    return zr::lockedValue(m_mutex, m_unresolvedCitekeyPositions);
}

void ZRAppHandler::setUnresolvedCitekeyPositions(QHash<QString, ZRCiteRange> positions)
{
    zr::setLockedValue(m_mutex, m_unresolvedCitekeyPositions, std::move(positions));
}

QVariantMap ZRAppHandler::resolvedCitekeysDictionary() const
{
    const auto record = manuscript();
    return record ? zr::citationxml::manuscriptCitekeys(*record) : QVariantMap();
}

QStringList ZRAppHandler::ignoredCitekeys() const
{
    const auto record = manuscript();
    return record ? zr::citationxml::manuscriptIgnoredCitekeys(*record) : QStringList();
}

QStringList ZRAppHandler::handledCitekeys() const
{
    const QStringList unresolved = unresolvedCitekeys();
    const QStringList ignored = ignoredCitekeys();
    const QVariantMap bound = resolvedCitekeysDictionary();
    QStringList remaining = unresolved;
    remaining.removeIf([&](const QString& key) { return ignored.contains(key) || bound.contains(key); });
    QStringList handled;
    for (const QString& key : unresolved)
        if (!remaining.contains(key))
            handled.append(key);
    return handled;
}

ZRAppHandler::PublicationList ZRAppHandler::resolvedPublications() const
{
    PublicationList resolved;
    for (const auto& publication : missingPublications())
        if (publication && !publication->searchresult())
            resolved.append(publication);
    return resolved;
}

// --- Look-ups while reading

std::shared_ptr<ZRPublication> ZRAppHandler::publicationWithPartialXMLRepresentation(const ZRXMLElement& element)
{
    if (!element || element.name() != QStringLiteral("publication"))
        return nullptr;
    const auto library = libraryPublicationsController();
    if (!library)
        return nullptr;
    const PublicationList matches = zr::citationxml::publicationsMatchingPartialXMLRepresentation(element, *library);
    for (const auto& match : matches)
        if (match && !match->searchresult())
            return match;
    std::shared_ptr<ZRPublication> found;
    const auto nonResident = nonResidentPublicationsController();
    if (!matches.isEmpty()) {
        found = matches.first();
    } else if (nonResident) {
        // A publication cited twice is rebuilt once: the second element
        // finds the search result the first one made.
        const PublicationList missing = missingPublications();
        for (const auto& candidate :
            zr::citationxml::publicationsMatchingPartialXMLRepresentation(element, *nonResident)) {
            if (missing.contains(candidate)) {
                found = candidate;
                break;
            }
        }
        if (!found)
            found = zr::citationxml::searchresultPublicationWithPartialXMLRepresentation(element, *nonResident);
    }
    if (!found)
        return nullptr;
    const std::lock_guard lock(m_mutex);
    if (!m_missingPublications.contains(found)) {
        PublicationList grown = m_missingPublications;
        grown.append(found);
        m_missingPublications = std::move(grown);
    }
    return found;
}

std::shared_ptr<ZRPublication> ZRAppHandler::publicationWithUniversalCitekey(const QString& citekey)
{
    if (citekey.isEmpty())
        return nullptr;
    const auto record = manuscript();
    const QVariantMap bound = record ? zr::citationxml::manuscriptCitekeys(*record) : QVariantMap();
    if (const QString uuid = bound.value(citekey).toString(); !uuid.isEmpty()) {
        const bool nonResidentUUID = [&] {
            const auto store = nonResistentPersistentLibraryStoreCoordinator();
            return store && !store->UUIDPrefix().isEmpty() && uuid.startsWith(store->UUIDPrefix());
        }();
        const auto owner = nonResidentUUID ? nonResidentPublicationsController() : libraryPublicationsController();
        if (owner) {
            if (auto object = std::dynamic_pointer_cast<ZRPublication>(owner->objectWithUUID(uuid)))
                return object;
        }
    }
    const auto library = libraryPublicationsController();
    quint64 primary = 0;
    const PublicationList hits
        = library ? library->publicationsWithUniversalCitekey(citekey, &primary).value_or(PublicationList())
                  : PublicationList();
    primary = std::min<quint64>(primary, quint64(hits.size()));
    if (primary >= 2) {
        bool allSame = true;
        for (quint64 i = 1; i < primary; ++i) {
            if (!hits.at(qsizetype(i))->matchesPublication(*hits.first())) {
                allSame = false;
                break;
            }
        }
        if (allSame)
            primary = 1;
    }
    if (primary == 1) {
        const auto hit = hits.first();
        if (record) {
            QVariantMap grown = zr::citationxml::manuscriptCitekeys(*record);
            grown.insert(citekey, hit->uuid());
            zr::citationxml::setManuscriptCitekeys(record, grown);
        }
        return hit;
    }
    if (ignoredCitekeys().contains(citekey))
        return nullptr;
    if (!couldBeCitekey(citekey)) {
        ignoreCitekey(citekey);
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    if (!m_unresolvedCitekeys.contains(citekey)) {
        QStringList titles;
        for (const auto& hit : hits)
            titles.append(hit ? hit->canonical_title() : QString());
        ZRLogSystem(QStringLiteral("The citekey '%1' cannot be properly resolved: primaryHitCount = %2, publications = (%3)")
                       .arg(citekey)
                       .arg(primary)
                       .arg(titles.join(QStringLiteral(", "))));
        QStringList grown = m_unresolvedCitekeys;
        grown.append(citekey);
        m_unresolvedCitekeys = std::move(grown);
    }
    return nullptr;
}

// --- The user's decisions

void ZRAppHandler::resolvePublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    PublicationList list = missingPublications();
    qsizetype position = list.indexOf(publication);
    if (position < 0) {
        list.append(publication);
        position = list.size() - 1;
    }
    const auto library = libraryPublicationsController();
    const auto imported = library ? library->importSearchResultPublication(publication, false, false) : nullptr;
    if (!imported)
        return;
    list[position] = imported;
    setMissingPublications(list);
    notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, imported->uuid());
}

void ZRAppHandler::resolveAllMissingPublications()
{
    if (!supportsInsertionOfMetadata())
        return;
    const auto library = libraryPublicationsController();
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!library || !coordinator)
        return;
    PublicationList replaced = missingPublications();
    QStringList added;
    coordinator->immediateWriteTransaction([&] {
        for (qsizetype i = 0; i < missingPublications().size() && i < replaced.size(); ++i) {
            const auto imported = library->importSearchResultPublication(missingPublications().at(i), false, false);
            if (!imported)
                continue;
            added.append(imported->uuid());
            replaced[i] = imported;
        }
        return true;
    });
    setMissingPublications(replaced);
    if (added.isEmpty())
        return;
    const std::weak_ptr<ZRAppHandler> weak = weak_from_this();
    clock()->after(std::chrono::milliseconds(500), ZRDispatchQueue::main(), [weak, added] {
        const auto handler = weak.lock();
        if (!handler)
            return;
        for (const QString& uuid : added)
            handler->notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, uuid);
    });
}

void ZRAppHandler::resolveCitekey(const QString& citekey, const std::shared_ptr<ZRPublication>& publication)
{
    const auto record = manuscript();
    if (citekey.isEmpty() || !publication || !record)
        return;
    QVariantMap grown = zr::citationxml::manuscriptCitekeys(*record);
    grown.insert(citekey, publication->uuid());
    zr::citationxml::setManuscriptCitekeys(record, grown);
}

void ZRAppHandler::ignoreCitekey(const QString& citekey)
{
    const auto record = manuscript();
    if (citekey.isNull() || !record)
        return;
    QStringList ignored = zr::citationxml::manuscriptIgnoredCitekeys(*record);
    if (ignored.contains(citekey))
        return;
    ignored.append(citekey);
    zr::citationxml::setManuscriptIgnoredCitekeys(record, ignored);
}

void ZRAppHandler::showCitekey(const QString& citekey)
{
    const QHash<QString, ZRCiteRange> positions = unresolvedCitekeyPositions();
    findAndSelectText(citekey, positions.value(citekey, ZRCiteRange{}));
}
