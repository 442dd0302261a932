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

// Null both when there is no store and when the store's controller is not of the asked type, so
// the callers have a single case to test.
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
    // The colon is enough by itself: "12:3" passes although it begins with a digit, while "2010"
    // does not.
    if (citekey.contains(u':'))
        return true;
    // Needs a non-empty key, as at(0) has no character to read otherwise;
    // publicationWithUniversalCitekey returns on an empty key before it asks.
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

// Holds the publications rebuilt from citation XML that the library lacks. They live here as
// search results until they are imported.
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
    // The set mirrors the list for quick membership tests. Its bare pointers stay valid because
    // the list owns the publications, so the two must be replaced under one lock and a change to
    // one needs the same change to the other.
    QSet<const ZRPublication*> members;
    for (const auto& publication : publications)
        members.insert(publication.get());
    const std::lock_guard lock(m_mutex);
    m_missingPublications = std::move(publications);
    m_missingPublicationSet = std::move(members);
}

QStringList ZRAppHandler::unresolvedCitekeys() const
{
    return zr::lockedValue(m_mutex, m_unresolvedCitekeys);
}

void ZRAppHandler::setUnresolvedCitekeys(QStringList citekeys)
{
    // Filled before the list is moved away below. The list keeps order and repetitions for
    // display, the set answers whether a key is already noted.
    QSet<QString> members(citekeys.cbegin(), citekeys.cend());
    const std::lock_guard lock(m_mutex);
    m_unresolvedCitekeys = std::move(citekeys);
    m_unresolvedCitekeySet = std::move(members);
}

QHash<QString, ZRCiteRange> ZRAppHandler::unresolvedCitekeyPositions() const
{
    return zr::lockedValue(m_mutex, m_unresolvedCitekeyPositions);
}

void ZRAppHandler::setUnresolvedCitekeyPositions(QHash<QString, ZRCiteRange> positions)
{
    zr::setLockedValue(m_mutex, m_unresolvedCitekeyPositions, std::move(positions));
}

// --- The decisions kept while a scan runs

ZRAppHandler::CitekeyDecisionScope::CitekeyDecisionScope(ZRAppHandler& handler)
    : m_handler(handler)
{
    // While a scope lives, bound and ignored keys are read from and changed in memory, and the
    // record is written when the outermost scope ends. This spares a read of the record for each
    // look-up and a write for each decision.
    const auto record = handler.manuscript();
    const std::lock_guard lock(handler.m_mutex);
    // Scopes may nest. Only the first loads the decisions; an inner one shares them, since loading
    // again would discard what has been decided but not yet written.
    if (handler.m_citekeyDecisionDepth++ > 0)
        return;
    CitekeyDecisions decisions;
    decisions.record = record;
    if (record) {
        decisions.bound = zr::citationxml::manuscriptCitekeys(*record);
        decisions.ignored = zr::citationxml::manuscriptIgnoredCitekeys(*record);
        decisions.ignoredSet = QSet<QString>(decisions.ignored.cbegin(), decisions.ignored.cend());
    }
    handler.m_citekeyDecisions = std::move(decisions);
}

ZRAppHandler::CitekeyDecisionScope::~CitekeyDecisionScope()
{
    std::optional<CitekeyDecisions> decisions;
    {
        const std::lock_guard lock(m_handler.m_mutex);
        // An inner scope ends here and leaves the writing to the outermost one.
        if (--m_handler.m_citekeyDecisionDepth > 0)
            return;
        // Taken out under the lock, written after it is released. From this point look-ups on
        // other paths read the record directly again, and the mutex is not held during the writes.
        decisions.swap(m_handler.m_citekeyDecisions);
    }
    if (!decisions || !decisions->record)
        return;
    // The two maps are written separately, each only if it changed, so a scan that decides nothing
    // leaves the record untouched.
    if (decisions->boundChanged)
        zr::citationxml::setManuscriptCitekeys(decisions->record, decisions->bound);
    if (decisions->ignoredChanged)
        zr::citationxml::setManuscriptIgnoredCitekeys(decisions->record, decisions->ignored);
}

// During a scan the set answers without copying the list. Otherwise the lock is released before
// ignoredCitekeys is called, because that method takes the same mutex.
bool ZRAppHandler::isIgnoredCitekey(const QString& citekey) const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_citekeyDecisions)
            return m_citekeyDecisions->ignoredSet.contains(citekey);
    }
    return ignoredCitekeys().contains(citekey);
}

void ZRAppHandler::bindCitekey(const QString& citekey, const QString& uuid)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_citekeyDecisions) {
            // A key without a binding reads as an empty string and so counts as changed. Binding a
            // key again to the same uuid does not mark the map, which avoids a needless write at
            // the end of the scan.
            if (m_citekeyDecisions->bound.value(citekey).toString() != uuid) {
                m_citekeyDecisions->bound.insert(citekey, uuid);
                m_citekeyDecisions->boundChanged = true;
            }
            return;
        }
    }
    const auto record = manuscript();
    if (!record)
        return;
    QVariantMap grown = zr::citationxml::manuscriptCitekeys(*record);
    grown.insert(citekey, uuid);
    zr::citationxml::setManuscriptCitekeys(record, grown);
}

// Returns a copy. Inside a scope it includes bindings made during the scan that the record does
// not have yet, so reading the record directly at that time would miss them.
QVariantMap ZRAppHandler::resolvedCitekeysDictionary() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_citekeyDecisions)
            return m_citekeyDecisions->bound;
    }
    const auto record = manuscript();
    return record ? zr::citationxml::manuscriptCitekeys(*record) : QVariantMap();
}

QStringList ZRAppHandler::ignoredCitekeys() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_citekeyDecisions)
            return m_citekeyDecisions->ignored;
    }
    const auto record = manuscript();
    return record ? zr::citationxml::manuscriptIgnoredCitekeys(*record) : QStringList();
}

QStringList ZRAppHandler::handledCitekeys() const
{
    // The unresolved keys, in their order and with their repetitions, that
    // are ignored or bound.
    const QStringList unresolved = unresolvedCitekeys();
    const QStringList ignoredList = ignoredCitekeys();
    const QSet<QString> ignored(ignoredList.cbegin(), ignoredList.cend());
    const QVariantMap bound = resolvedCitekeysDictionary();
    QStringList handled;
    for (const QString& key : unresolved)
        if (ignored.contains(key) || bound.contains(key))
            handled.append(key);
    return handled;
}

// An imported publication replaces the search result at its place in the list, so the entries that
// are no longer search results are the resolved ones.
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
    // Three sources are tried in turn: the library's own publications, the search results already
    // noted as missing, and finally a new search result built from the element. What comes from
    // the first is returned at once; the rest is also noted as missing.
    if (!element || element.name() != QStringLiteral("publication"))
        return nullptr;
    const auto library = libraryPublicationsController();
    if (!library)
        return nullptr;
    const PublicationList matches = zr::citationxml::publicationsMatchingPartialXMLRepresentation(element, *library);
    // A full library entry is preferred to a search result even if the search result comes first
    // among the matches.
    for (const auto& match : matches)
        if (match && !match->searchresult())
            return match;
    std::shared_ptr<ZRPublication> found;
    const auto nonResident = nonResidentPublicationsController();
    if (!matches.isEmpty()) {
        // The library matched, but with search results alone. The first is used, and it is listed
        // as missing because it still has to be imported.
        found = matches.first();
    } else if (nonResident) {
        // A publication cited twice is rebuilt once: the second element
        // finds the search result the first one made.
        for (const auto& candidate :
            zr::citationxml::publicationsMatchingPartialXMLRepresentation(element, *nonResident)) {
            const std::lock_guard lock(m_mutex);
            // A match in this store counts only if it is on the current list of missing
            // publications; another one is passed over and a new search result is built.
            if (m_missingPublicationSet.contains(candidate.get())) {
                found = candidate;
                break;
            }
        }
        if (!found)
            found = zr::citationxml::searchresultPublicationWithPartialXMLRepresentation(element, *nonResident);
    }
    if (!found)
        return nullptr;
    // Appended in place: a reader holding the list shares it, so the append
    // copies it and the reader's value stays as it was; with no reader the
    // list just grows, and a long reading does not copy it for every entry.
    const std::lock_guard lock(m_mutex);
    if (!m_missingPublicationSet.contains(found.get())) {
        m_missingPublications.append(found);
        m_missingPublicationSet.insert(found.get());
    }
    return found;
}

// A binding in the manuscript goes first, then the library is searched. A single result is bound,
// so the next look-up of this key takes the short way; a key without a clear result is either
// ignored or noted as unresolved.
std::shared_ptr<ZRPublication> ZRAppHandler::publicationWithUniversalCitekey(const QString& citekey)
{
    if (citekey.isEmpty())
        return nullptr;
    if (const QString uuid = resolvedCitekeysDictionary().value(citekey).toString(); !uuid.isEmpty()) {
        // The uuid's prefix tells which store holds it. An empty prefix is ruled out first, since
        // any string starts with an empty one and all uuids would be sent to the wrong store.
        const bool nonResidentUUID = [&] {
            const auto store = nonResistentPersistentLibraryStoreCoordinator();
            return store && !store->UUIDPrefix().isEmpty() && uuid.startsWith(store->UUIDPrefix());
        }();
        const auto owner = nonResidentUUID ? nonResidentPublicationsController() : libraryPublicationsController();
        if (owner) {
            // If the bound publication is no longer there, the key is not given up: the search
            // below may find another and bind it anew.
            if (auto object = std::dynamic_pointer_cast<ZRPublication>(owner->objectWithUUID(uuid)))
                return object;
        }
    }
    const auto library = libraryPublicationsController();
    quint64 primary = 0;
    const PublicationList hits
        = library ? library->publicationsWithUniversalCitekey(citekey, &primary).value_or(PublicationList())
                  : PublicationList();
    // Keeps the count within the list, so that the loop below can't index past its end and a count
    // of 1 guarantees that there is a first hit.
    primary = std::min<quint64>(primary, quint64(hits.size()));
    // Several hits may be copies of one publication. If hits 2 and 3 both match hit 1, the count
    // of 3 is lowered to 1 and the first is used; a single one that differs leaves the key
    // ambiguous.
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
        bindCitekey(citekey, hit->uuid());
        return hit;
    }
    // Checked after the search, so an ignored key that now has exactly one publication is still
    // resolved.
    if (isIgnoredCitekey(citekey))
        return nullptr;
    // A stray number such as "2010" in brackets goes straight to the ignored keys and is not put
    // before the user as unresolved.
    if (!couldBeCitekey(citekey)) {
        ignoreCitekey(citekey);
        return nullptr;
    }
    // Locked only now, because bindCitekey, isIgnoredCitekey and ignoreCitekey above take this
    // mutex themselves.
    const std::lock_guard lock(m_mutex);
    // A key is logged and listed the first time it fails; further tags with the same key add
    // nothing.
    if (!m_unresolvedCitekeySet.contains(citekey)) {
        QStringList titles;
        for (const auto& hit : hits)
            titles.append(hit ? hit->canonical_title() : QString());
        ZRLogSystem(QStringLiteral("The citekey '%1' cannot be properly resolved: primaryHitCount = %2, publications = (%3)")
                       .arg(citekey)
                       .arg(primary)
                       .arg(titles.join(QStringLiteral(", "))));
        // In place, as the missing publications above.
        m_unresolvedCitekeys.append(citekey);
        m_unresolvedCitekeySet.insert(citekey);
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
    // A publication not on the list is added to this local copy, which becomes the handler's list
    // only if the import succeeds. A failed import therefore leaves the list as it was.
    if (position < 0) {
        list.append(publication);
        position = list.size() - 1;
    }
    const auto library = libraryPublicationsController();
    const auto imported = library ? library->importSearchResultPublication(publication, false, false) : nullptr;
    if (!imported)
        return;
    // The import may return a different object, so it goes in at the same position and the setter
    // rebuilds the set of pointers along with the list.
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
    // The imports share one write transaction instead of opening one each. A publication that
    // can't be imported keeps its search result in the list and does not stop the others.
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
    // The notifications go out half a second later on the main queue. The weak pointer keeps the
    // delay from prolonging the handler's life: if it is gone by then, nothing is posted.
    const std::weak_ptr<ZRAppHandler> weak = weak_from_this();
    clock()->after(std::chrono::milliseconds(500), ZRDispatchQueue::main(), [weak, added] {
        const auto handler = weak.lock();
        if (!handler)
            return;
        for (const QString& uuid : added)
            handler->notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, uuid);
    });
}

// Adds the binding and leaves the list of unresolved keys alone; handledCitekeys is what then
// reports the key as dealt with.
void ZRAppHandler::resolveCitekey(const QString& citekey, const std::shared_ptr<ZRPublication>& publication)
{
    if (citekey.isEmpty() || !publication || !manuscript())
        return;
    bindCitekey(citekey, publication->uuid());
}

void ZRAppHandler::ignoreCitekey(const QString& citekey)
{
    const auto record = manuscript();
    if (citekey.isNull() || !record)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_citekeyDecisions) {
            // Asking the set first keeps the list free of repetitions and marks a change only when
            // the key is new.
            if (!m_citekeyDecisions->ignoredSet.contains(citekey)) {
                m_citekeyDecisions->ignored.append(citekey);
                m_citekeyDecisions->ignoredSet.insert(citekey);
                m_citekeyDecisions->ignoredChanged = true;
            }
            return;
        }
    }
    QStringList ignored = zr::citationxml::manuscriptIgnoredCitekeys(*record);
    if (ignored.contains(citekey))
        return;
    ignored.append(citekey);
    zr::citationxml::setManuscriptIgnoredCitekeys(record, ignored);
}

void ZRAppHandler::showCitekey(const QString& citekey)
{
    const QHash<QString, ZRCiteRange> positions = unresolvedCitekeyPositions();
    // A key without a noted position is searched for with a default range.
    findAndSelectText(citekey, positions.value(citekey, ZRCiteRange{}));
}
