/*
 * Keeps an in-memory copy of the links between authors and publications and answers role,
 * co-author and publication queries from it. Each link is filed in two maps, by author and by
 * publication, which are filled from one SQL join on first use and changed together afterwards, so
 * they hold the same entries. Queries first make sure the maps exist, then copy what they need
 * under the index lock, and sort or load objects after releasing it. The lock is not recursive, so
 * code that holds it must not call a method that takes it. The rest sets author flags, deletes
 * authors and refreshes their publications through the database and notifications.
 */
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"

#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <algorithm>

namespace {

// Runs during static initialization, so the class is registered before any code asks a coordinator
// for it by name. The class name is an inline static defined in the included header, and so is
// constructed before this initializer reads it.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRAuthorsController>(
    ZRAuthorsController::controllerClassName);

// Only links whose author exists, and of several rows for one author,
// publication and role only the one with the greatest uuid (a role 0 is
// stored as no value or as 0: both are the same role).
const QString indexQuery = QStringLiteral(
    "SELECT OrderedAuthor.* FROM OrderedAuthor INNER JOIN Author ON Author.uuid = OrderedAuthor.author_id WHERE "
    "OrderedAuthor.uuid in (SELECT max(UUID) from OrderedAuthor GROUP BY author_id,object_id,IFNULL(type,0));");

void sortIntoLinkOrder(ZRAuthorsController::LinkList& links)
{
    // Every link must be non-null, and compare must give a strict ordering, or std::sort has
    // undefined behaviour.
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
}

} // namespace

std::shared_ptr<ZRAuthorsController> ZRAuthorsController::sharedAuthorsController()
{
    // The result is null without a default coordinator, and also when the controller it answers
    // with is missing or of another class, so callers have to test it.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRAuthorsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRAuthorsController::ZRAuthorsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRAuthor::staticClass(), registerForNotifications, true)
{
    // Reading the constant counts as a use of it, which keeps the compiler from warning about an
    // unused variable.
    static_cast<void>(registered);
}

ZRAuthorsController::AuthorList ZRAuthorsController::allAuthors()
{
    AuthorList authors;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(criteriumForAllObjects())) {
        if (auto author = std::dynamic_pointer_cast<ZRAuthor>(object))
            authors.append(std::move(author));
    }
    return authors;
}

void ZRAuthorsController::resetObjectContext()
{
    ZRManagedObjectsController::resetObjectContext();
    // Taken only after the base reset has returned, so no base class code runs while the index
    // lock is held.
    const std::lock_guard lock(m_indexLock);
    m_indexes.reset();
}

std::shared_ptr<ZRNameVariantsController> ZRAuthorsController::nameVariants() const
{
    // The variants live in the same library as the authors they name.
    return std::dynamic_pointer_cast<ZRNameVariantsController>(
        controllerOfClass(ZRNameVariantsController::controllerClassName));
}

std::shared_ptr<ZRPublication> ZRAuthorsController::publicationWithUUID(const QString& uuid) const
{
    return zr::model::objectWithUUID<ZRPublication>(persistentStoreCoordinator(), uuid);
}

// --- The indexes

ZRAuthorsController::LinksByOwner* ZRAuthorsController::findRole(RolesOfOwner& roles, quint32 role)
{
    for (auto& [held, links] : roles) {
        if (held == role)
            return &links;
    }
    return nullptr;
}

// Adding a role can move the vector's storage, so use the returned reference at once and do not
// keep it across a second call for the same owner.
ZRAuthorsController::LinksByOwner& ZRAuthorsController::linksOfRole(RolesOfOwner& roles, quint32 role)
{
    if (LinksByOwner* links = findRole(roles, role))
        return *links;
    return roles.emplace_back(role, LinksByOwner()).second;
}

// A link of author A to publication P in role 1 goes to byAuthor[A], role 1, key P, and to
// byPublication[P], role 1, key A. Missing owners and roles are created on the way. Both maps are
// always changed in the same call, so they agree on which link stands for a given author,
// publication and role. The caller holds the index lock or owns the indexes alone.
void ZRAuthorsController::fileLink(Indexes& indexes, const std::shared_ptr<ZROrderedAuthor>& link)
{
    const auto role = quint32(link->type());
    const QString authorID = link->author_id();
    const QString objectID = link->object_id();
    // A set keeps the first of equal members.
    linksOfRole(indexes.byAuthor[authorID], role).emplace(objectID, link);
    linksOfRole(indexes.byPublication[objectID], role).emplace(authorID, link);
}

// The entry is found by the link's present author, publication and role, so the link must still
// carry the values it was filed under. Lookups use find, not operator[], so an unknown link adds
// no empty owners. Owners and roles whose last link goes stay behind as empty maps, which queries
// read as having no links.
void ZRAuthorsController::unfileLink(Indexes& indexes, const ZROrderedAuthor& link)
{
    const auto role = quint32(link.type());
    const QString authorID = link.author_id();
    const QString objectID = link.object_id();
    if (const auto author = indexes.byAuthor.find(authorID); author != indexes.byAuthor.end()) {
        if (LinksByOwner* links = findRole(*author, role))
            links->erase(objectID);
    }
    if (const auto publication = indexes.byPublication.find(objectID); publication != indexes.byPublication.end()) {
        if (LinksByOwner* links = findRole(*publication, role))
            links->erase(authorID);
    }
}

// No value means the library could not be read, while an empty Indexes means it holds no usable
// links. ensureIndexes stores only the second, so a call made before the database is open does not
// fix an empty index in place and the next call tries again.
std::optional<ZRAuthorsController::Indexes> ZRAuthorsController::loadIndexes()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator || !coordinator->isDatabaseOpen())
        return std::nullopt;
    const ObjectList rows = objectsForSQL(indexQuery);
    Indexes indexes;
    // The row count is an upper bound for the number of publications, since several links can
    // share one.
    indexes.byPublication.reserve(rows.size());
    for (const std::shared_ptr<ZRManagedObject>& row : rows) {
        const auto link = std::dynamic_pointer_cast<ZROrderedAuthor>(row);
        if (!link)
            continue;
        // Such a link would be filed under the empty uuid, together with every other link lacking
        // a publication. It is logged and left out; its author is fetched only to name it in the
        // message.
        if (link->object_id().isEmpty()) {
            ZRLogInfo(QStringLiteral("WARNING: Encountered ZROrderedAuthor w/o object_id (i.e., there's no related "
                                     "publication UUID): %1")
                          .arg(link->description()));
            const std::shared_ptr<ZRAuthor> author = link->author_id().isEmpty() ? nullptr : link->author();
            ZRLogSystem(QStringLiteral("Invalid ZROrderedAuthor object. Couldn't connect author \"%1\" with its "
                                       "related publication.")
                            .arg(author ? author->standard_name() : QStringLiteral("(null)")));
            continue;
        }
        fileLink(indexes, link);
    }
    return indexes;
}

void ZRAuthorsController::ensureIndexes()
{
    {
        const std::lock_guard lock(m_indexLock);
        if (m_indexes)
            return;
    }
    // Read outside the lock: a writer holding the coordinator may be waiting
    // for the lock to file its link.
    std::optional<Indexes> loaded = loadIndexes();
    // Two threads may both have loaded by now. The first to get here stores its result and the
    // other drops its own, because replacing the stored indexes would lose links filed in them
    // since.
    const std::lock_guard lock(m_indexLock);
    if (!m_indexes && loaded)
        m_indexes = std::move(loaded);
}

bool ZRAuthorsController::hasOrderedAuthorIndexes() const
{
    const std::lock_guard lock(m_indexLock);
    return m_indexes.has_value();
}

// A link without an author is refused, as it would end up under an empty author uuid in both maps.
void ZRAuthorsController::registerOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link)
{
    if (!link)
        return;
    if (link->author_id().isEmpty()) {
        ZRLogError(QStringLiteral("Weird OrderedAuthor with UUID %1 but no author_id").arg(link->uuid()));
        return;
    }
    // Has to come before the lock, which ensureIndexes takes itself. If the link's row is already
    // in the database, a fresh build has filed it, and filing it again below changes nothing.
    ensureIndexes();
    const std::lock_guard lock(m_indexLock);
    // Still unset when the database is not open, or when a reset came in between; the link is then
    // picked up from its row by a later build.
    if (m_indexes)
        fileLink(*m_indexes, link);
}

void ZRAuthorsController::unregisterOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link)
{
    if (!link)
        return;
    // The indexes are not built just to remove a link from them: a later build reads the rows as
    // they are then.
    const std::lock_guard lock(m_indexLock);
    if (m_indexes)
        unfileLink(*m_indexes, *link);
}

namespace {

template <class Links> void appendLinks(ZRAuthorsController::LinkList& list, const Links& links)
{
    for (const auto& [owner, link] : links)
        list.append(link);
}

// Copies the maps and lists but shares the link objects, so a caller can walk the result without
// the lock and does not see later filings. A role whose links have all been removed still appears,
// with an empty list. The caller holds the index lock.
template <class Index> QHash<QString, ZRAuthorsController::RoleLinks> snapshotOf(const Index& index)
{
    QHash<QString, ZRAuthorsController::RoleLinks> snapshot;
    snapshot.reserve(index.size());
    for (auto owner = index.cbegin(); owner != index.cend(); ++owner) {
        ZRAuthorsController::RoleLinks& roles = snapshot[owner.key()];
        for (const auto& [role, links] : *owner)
            appendLinks(roles[role], links);
    }
    return snapshot;
}

} // namespace

QHash<QString, ZRAuthorsController::RoleLinks> ZRAuthorsController::orderedAuthorsByPublication()
{
    ensureIndexes();
    const std::lock_guard lock(m_indexLock);
    return m_indexes ? snapshotOf(m_indexes->byPublication) : QHash<QString, RoleLinks>();
}

QHash<QString, ZRAuthorsController::RoleLinks> ZRAuthorsController::orderedAuthorsByAuthor()
{
    ensureIndexes();
    const std::lock_guard lock(m_indexLock);
    return m_indexes ? snapshotOf(m_indexes->byAuthor) : QHash<QString, RoleLinks>();
}

// --- Role queries

ZRAuthorsController::LinkList ZRAuthorsController::linksOfPublication(const QString& uuid, std::optional<quint32> role)
{
    // Without a role the links of all roles are collected; with one, only the links filed under
    // exactly that number.
    ensureIndexes();
    LinkList links;
    {
        const std::lock_guard lock(m_indexLock);
        if (!m_indexes)
            return links;
        const auto publication = m_indexes->byPublication.constFind(uuid);
        if (publication == m_indexes->byPublication.cend())
            return links;
        for (const auto& [held, roleLinks] : *publication) {
            if (!role || held == *role)
                appendLinks(links, roleLinks);
        }
    }
    // The list is a copy by now, so the comparisons run without holding up other threads on the
    // lock.
    sortIntoLinkOrder(links);
    return links;
}

ZRAuthorsController::LinkList ZRAuthorsController::orderedAuthorsOfType(
    quint32 role, const std::shared_ptr<ZRManagedObject>& publication)
{
    return publication ? linksOfPublication(publication->uuid(), role) : LinkList();
}

ZRAuthorsController::LinkList ZRAuthorsController::allOrderedAuthorsForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    return publication ? linksOfPublication(publication->uuid(), std::nullopt) : LinkList();
}

namespace {

// Links whose author cannot be found are skipped. The order of the links is kept, so with `once`
// an author stays at the place of the first link naming them.
ZRAuthorsController::AuthorList authorsOfLinks(const ZRAuthorsController::LinkList& links, bool once)
{
    ZRAuthorsController::AuthorList authors;
    // Authors are recognised by object address, not by uuid. The plain pointers stay valid because
    // each one inserted belongs to an author that the result list holds.
    QSet<const ZRAuthor*> seen;
    for (const std::shared_ptr<ZROrderedAuthor>& link : links) {
        std::shared_ptr<ZRAuthor> author = link->author();
        if (!author || (once && seen.contains(author.get())))
            continue;
        // Must precede the append, which moves the pointer out and leaves `author` null.
        seen.insert(author.get());
        authors.append(std::move(author));
    }
    return authors;
}

} // namespace

ZRAuthorsController::AuthorList ZRAuthorsController::authorsOfType(
    quint32 role, const std::shared_ptr<ZRManagedObject>& publication)
{
    // No filtering is needed: within one role the index has at most one link per author of a
    // publication.
    return authorsOfLinks(orderedAuthorsOfType(role, publication), false);
}

ZRAuthorsController::AuthorList ZRAuthorsController::allAuthorsForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    // Someone who is both author (role 0) and editor (role 1) of the publication has two links
    // here but is listed once, at the role 0 link, which sorts first.
    return authorsOfLinks(allOrderedAuthorsForPublication(publication), true);
}

// The visitor runs with the index lock held, so it must be short and must not call back into a
// method that uses the indexes, which would lock the same mutex again. The map it receives is the
// live one; copy from it and keep no reference. It is not called at all for a null or unknown
// author.
void ZRAuthorsController::visitRolesOfAuthor(
    const std::shared_ptr<ZRAuthor>& author, const std::function<void(quint32, const LinksByOwner&)>& visit)
{
    if (!author)
        return;
    ensureIndexes();
    const std::lock_guard lock(m_indexLock);
    if (!m_indexes)
        return;
    const auto found = m_indexes->byAuthor.constFind(author->uuid());
    if (found == m_indexes->byAuthor.cend())
        return;
    for (const auto& [role, links] : *found)
        visit(role, links);
}

ZRAuthorsController::LinkList ZRAuthorsController::allOrderedAuthorsForAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    LinkList links;
    // A publication the author is linked to in two roles gives two links here.
    visitRolesOfAuthor(author, [&](quint32, const LinksByOwner& role) { appendLinks(links, role); });
    return links;
}

QSet<QString> ZRAuthorsController::publicationsLinkedToAuthor(
    const std::shared_ptr<ZRAuthor>& author, quint32 highestRole)
{
    QSet<QString> publications;
    visitRolesOfAuthor(author, [&](quint32 role, const LinksByOwner& links) {
        // The limit is inclusive: with a highestRole of 1, roles 0 and 1 are taken and role 2 is
        // skipped.
        if (role > highestRole)
            return;
        for (const auto& [publication, link] : links)
            publications.insert(publication);
    });
    return publications;
}

bool ZRAuthorsController::authorIsOfType(const std::shared_ptr<ZRAuthor>& author, quint32 role)
{
    // A role of 0 is stored as no value.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!author || !coordinator)
        return false;
    // A count that fails has no value and is answered as false, the same as no matching link.
    return coordinator
               ->countForEntity(QStringLiteral("OrderedAuthor"),
                   QStringLiteral("(IFNULL(OrderedAuthor.type, 0) = ? AND OrderedAuthor.author_id = ?)"),
                   {qint64(role), author->uuid()})
               .value_or(0)
        > 0;
}

// Collects the author's publications, then every other author uuid linked to them in any role, and
// loads those authors last. If A is author and B editor of the same publication, B is a coauthor
// of A. Both steps use sets, so B appears once however many publications or roles they share, and
// the result has no defined order.
ZRAuthorsController::AuthorList ZRAuthorsController::coauthorsForAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    if (!author)
        return {};
    QSet<QString> publications;
    for (const std::shared_ptr<ZROrderedAuthor>& link : allOrderedAuthorsForAuthor(author)) {
        // A link whose publication is gone contributes nothing.
        if (publicationWithUUID(link->object_id()))
            publications.insert(link->object_id());
    }
    QSet<QString> others;
    {
        // Taken only now because the publication look-ups above may read the database. The indexes
        // were built by the link query, but a reset may have dropped them since; the answer is
        // then empty.
        const std::lock_guard lock(m_indexLock);
        if (!m_indexes)
            return {};
        for (const QString& uuid : std::as_const(publications)) {
            const auto publication = m_indexes->byPublication.constFind(uuid);
            if (publication == m_indexes->byPublication.cend())
                continue;
            for (const auto& [role, links] : *publication) {
                for (const auto& [other, link] : links) {
                    if (other != author->uuid())
                        others.insert(other);
                }
            }
        }
    }
    AuthorList coauthors;
    // Authors are loaded after the lock is released, for the same reason. A uuid that yields no
    // author is left out.
    for (const QString& uuid : std::as_const(others)) {
        if (auto coauthor = std::dynamic_pointer_cast<ZRAuthor>(objectWithUUID(uuid)))
            coauthors.append(std::move(coauthor));
    }
    return coauthors;
}

// --- Changes of one author

void ZRAuthorsController::setAuthorFlag(const std::shared_ptr<ZRAuthor>& author, const QString& key, bool value)
{
    if (!author)
        return;
    // Flags are written as the integers 1 and 0, not as booleans.
    author->setValue(qint64(value), key);
    // The save comes before the notification, so observers are told about the change only after it
    // has been handed to storage.
    author->save();
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), author, key);
}

void ZRAuthorsController::flagAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    setAuthorFlag(author, QStringLiteral("flagged"), true);
}

void ZRAuthorsController::unflagAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    setAuthorFlag(author, QStringLiteral("flagged"), false);
}

void ZRAuthorsController::markAuthorAsPerson(const std::shared_ptr<ZRAuthor>& author)
{
    // Person and institution are two values of one flag, so marking an author as one unmarks the
    // other.
    setAuthorFlag(author, QStringLiteral("institutional"), false);
}

void ZRAuthorsController::markAuthorAsInstitutional(const std::shared_ptr<ZRAuthor>& author)
{
    setAuthorFlag(author, QStringLiteral("institutional"), true);
}

// --- Deletion and refresh

bool ZRAuthorsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!object || !coordinator)
        return ZRManagedObjectsController::deleteObject(object);
    // True here means the deletion was accepted, not that the row is gone: the object only carries
    // the deferred mark, and its variants are untouched.
    if (coordinator->isSuspended()) {
        object->setDeletionDeferred(true);
        return true;
    }
    bool deleted = false;
    inTransaction([&] {
        // Clears a mark left by an earlier attempt during suspension, since the deletion is now
        // carried out.
        object->setDeletionDeferred(false);
        if (const std::shared_ptr<ZRNameVariantsController> variants = nameVariants())
            variants->deleteVariantsForObject(object);
        // The method answers with this result; the block's own return value below goes to the
        // transaction and says nothing about the row.
        deleted = ZRManagedObjectsController::deleteObject(object);
        return true;
    });
    return deleted;
}

QList<std::shared_ptr<ZRPublication>> ZRAuthorsController::refreshPublicationsForAuthor(
    const std::shared_ptr<ZRAuthor>& author, quint32 role)
{
    QList<std::shared_ptr<ZRPublication>> publications;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!author || !coordinator)
        return publications;
    // DISTINCT is needed because an author with two roles in one publication, such as author and
    // editor, matches two link rows and would otherwise get the publication twice.
    QString sql = QStringLiteral(
        "SELECT DISTINCT Publication.* FROM Publication INNER JOIN OrderedAuthor ON Publication.uuid = "
        "OrderedAuthor.object_id WHERE (OrderedAuthor.author_id = ? AND %1");
    sql = sql.arg(zr::authors::livePublicationCondition);
    QVariantList arguments{author->uuid()};
    // For any role the condition is left out. Otherwise its placeholder comes after the author's,
    // so the role must be appended as the second argument. IFNULL lets role 0 match rows that
    // store no type.
    if (role != anyRole) {
        sql += QStringLiteral(" AND IFNULL(OrderedAuthor.type, 0) = ?");
        arguments.append(qint64(role));
    }
    sql += QStringLiteral(");");
    // A failed query is treated as an empty list. value_or returns a list of its own, which the
    // loop keeps alive until it ends.
    for (const std::shared_ptr<ZRManagedObject>& object :
        coordinator->selectManagedObjectsForSQL(sql, arguments).value_or(ZRManagedObjectList())) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object)) {
            publication->clearAuthorsCache();
            publication->refreshAuthorStrings();
            publications.append(std::move(publication));
        }
    }
    // Posted once after the loop, when all the publications have their new strings, and also when
    // none was found.
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), author);
    return publications;
}
