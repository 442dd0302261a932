// The tag, author and source dividers of the source list and the collections
// of one tag, author or container they make on request.

#include "ZRFoundation/model/collections/ZRCollectionDividers.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

namespace {

// The name of a collection of one record: the record's text, else the
// fallback key (translated for display).
QString recordName(const QString& text, const char* fallback, bool display)
{
    // With display set the fallback is translated; without it the bare key is answered, which
    // stays the same in every language and so suits comparing and sorting.
    if (!text.isEmpty())
        return text;
    return display ? QCoreApplication::translate("ZRCollection", fallback) : QString::fromLatin1(fallback);
}

// Answers null when the object has no coordinator, so callers test one pointer for both cases.
std::shared_ptr<ZRManagedObjectsController> controllerOf(
    const ZRManagedObject& object, const QString& className)
{
    const auto coordinator = object.persistentLibraryStoreCoordinator();
    return coordinator ? coordinator->controllerOfClass(className) : nullptr;
}

// The changed object of an announcement, unless it is temporary.
std::shared_ptr<ZRManagedObject> countedObject(const ZRNotification& notification)
{
    // A missing object and a temporary one both give null. The dividers then pass the notification
    // on to their base class.
    std::shared_ptr<ZRManagedObject> changed = zr::managedObject(notification);
    return changed && !changed->temporary() ? changed : nullptr;
}

// Only publications whose type lies from -999 to -1 count. The types -100, -200 and -300 that the
// sources divider lists are inside; -1000 and everything from 0 up are not.
bool isContainer(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object || object->modelType() != ZRModelTypePublication)
        return false;
    const qint64 type = object->value(QStringLiteral("type")).toLongLong();
    return type >= -999 && type <= -1;
}

// Makes a collection for one record. The caller names the member for the record and its lock, so
// one template serves tags, authors and sources. The record's coordinator is used when there is a
// record, else the fallback. The cast relies on staticClass of Child making a Child.
template <class Child, class Record>
std::shared_ptr<Child> childOn(const std::shared_ptr<Record>& record,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& fallback, std::shared_ptr<Record> Child::*slot,
    std::mutex Child::*lock)
{
    auto child = std::static_pointer_cast<Child>(ZRManagedObject::newObject(
        Child::staticClass(), record ? record->persistentLibraryStoreCoordinator() : fallback));
    {
        // The record is written under the same lock that its getter takes.
        const std::lock_guard guard((*child).*lock);
        (*child).*slot = record;
    }
    // Comes last, so that making the collection leaves no change waiting to be saved.
    child->setDirty(false);
    return child;
}

} // namespace

// --- Children

std::shared_ptr<ZRTagCollection> ZRTagCollection::newCollectionWithTag(const std::shared_ptr<ZRKeyword>& tag)
{
    // The member pointers are named here, inside the class, where private members are accessible;
    // the template itself needs no access. A tag has no fallback coordinator, so a null tag gives
    // a collection without one.
    return childOn<ZRTagCollection, ZRKeyword>(
        tag, nullptr, &ZRTagCollection::m_keyword, &ZRTagCollection::m_recordLock);
}

std::shared_ptr<ZRKeyword> ZRTagCollection::keyword() const
{
    // The pointer is copied under the lock, so the caller's copy stays valid whatever happens to
    // the member afterwards.
    const std::lock_guard guard(m_recordLock);
    return m_keyword;
}

QString ZRTagCollection::tagName() const
{
    const auto tag = keyword();
    // No tag gives an empty name, which recordName turns into the fallback. A tag with an empty
    // name ends the same way.
    return tag ? tag->name() : QString();
}

QString ZRTagCollection::nameKey() const
{
    return recordName(tagName(), "Unnamed", false);
}

QString ZRTagCollection::name() const
{
    return recordName(tagName(), "Unnamed", true);
}

std::shared_ptr<ZRAuthorCollection> ZRAuthorCollection::newCollectionWithAuthor(
    const std::shared_ptr<ZRAuthor>& author, const std::shared_ptr<ZRPersistentStoreCoordinator>& fallback)
{
    // The fallback matters when the author was not found: the collection still belongs to a
    // library and shows the fallback name.
    return childOn<ZRAuthorCollection, ZRAuthor>(
        author, fallback, &ZRAuthorCollection::m_author, &ZRAuthorCollection::m_recordLock);
}

std::shared_ptr<ZRAuthor> ZRAuthorCollection::author() const
{
    const std::lock_guard guard(m_recordLock);
    return m_author;
}

void ZRAuthorCollection::setAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    // Takes the lock that author uses, so a reader gets either the old author or the new one.
    const std::lock_guard guard(m_recordLock);
    m_author = author;
}

QString ZRAuthorCollection::authorName() const
{
    const auto person = author();
    return person ? person->standard_name() : QString();
}

QString ZRAuthorCollection::nameKey() const
{
    return recordName(authorName(), "Anonymous", false);
}

QString ZRAuthorCollection::name() const
{
    return recordName(authorName(), "Anonymous", true);
}

std::shared_ptr<ZRAuthor> ZRMyPublicationsCollection::author() const
{
    // An author set explicitly wins. Otherwise the library's owner is asked for on each call and
    // not stored, so a change of owner shows at the next call. Without a suitable controller there
    // is no author.
    if (auto set = ZRAuthorCollection::author())
        return set;
    const auto owner = std::dynamic_pointer_cast<ZRLibraryOwnerSource>(
        controllerOf(*this, QStringLiteral("ZRAuthorsController")));
    return owner ? owner->me() : nullptr;
}

std::shared_ptr<ZRSourceCollection> ZRSourceCollection::newCollectionWithSource(
    const std::shared_ptr<ZRManagedObject>& source, const std::shared_ptr<ZRPersistentStoreCoordinator>& fallback)
{
    return childOn<ZRSourceCollection, ZRManagedObject>(
        source, fallback, &ZRSourceCollection::m_publication, &ZRSourceCollection::m_recordLock);
}

std::shared_ptr<ZRManagedObject> ZRSourceCollection::publication() const
{
    const std::lock_guard guard(m_recordLock);
    return m_publication;
}

QString ZRSourceCollection::sourceName() const
{
    const auto source = publication();
    if (!source)
        return {};
    // The title is read only when the abbreviation is missing or null.
    const QVariant abbreviation = source->value(QStringLiteral("abbreviation"));
    return abbreviation.isValid() && !abbreviation.isNull() ? abbreviation.toString()
                                                            : source->value(QStringLiteral("title")).toString();
}

QString ZRSourceCollection::nameKey() const
{
    return recordName(sourceName(), "Untitled", false);
}

QString ZRSourceCollection::name() const
{
    return recordName(sourceName(), "Untitled", true);
}

// --- Tag divider

QList<std::shared_ptr<ZRKeyword>> ZRTagDividerCollection::tags()
{
    QString filter;
    {
        const std::lock_guard guard(m_listLock);
        if (m_tags)
            return *m_tags;
        filter = m_filterString;
    }
    const auto source = std::dynamic_pointer_cast<ZRTagListSource>(
        controllerOf(*this, QStringLiteral("ZRKeywordsController")));
    QList<std::shared_ptr<ZRKeyword>> list;
    if (source)
        list = filter.isEmpty() ? source->allTags() : source->tagsContainingString(filter);
    const std::lock_guard guard(m_listLock);
    // Kept even when empty, so that a library without matching tags is not asked again on every
    // call.
    m_tags = list;
    return list;
}

// Nothing makes the next call of tags read the list again; an empty list means that there are no
// tags.
void ZRTagDividerCollection::setTags(const std::optional<QList<std::shared_ptr<ZRKeyword>>>& tags)
{
    const std::lock_guard guard(m_listLock);
    m_tags = tags;
}

QString ZRTagDividerCollection::filterString() const
{
    const std::lock_guard guard(m_listLock);
    return m_filterString;
}

void ZRTagDividerCollection::setFilterString(const QString& filter)
{
    {
        // The lock ends with this inner block, before the caches are cleared, because
        // _clearChildrenCache takes the same lock.
        const std::lock_guard guard(m_listLock);
        m_filterString = filter;
    }
    clearChildrenCache();
}

std::shared_ptr<ZRTagCollection> ZRTagDividerCollection::tagCollectionAtIndex(qsizetype index)
{
    // Works on one copy of the list, so the range test and the access see the same tags even if
    // the list is replaced meanwhile. An index below 0 or past the end gives null.
    const QList<std::shared_ptr<ZRKeyword>> list = tags();
    return index >= 0 && index < list.size() ? tagCollectionForTag(list.at(index)) : nullptr;
}

// Keeps one collection per tag uuid, so that repeated requests get the same object and not a new
// one each time. The collection is made without holding the lock.
std::shared_ptr<ZRTagCollection> ZRTagDividerCollection::tagCollectionForTag(const std::shared_ptr<ZRKeyword>& tag)
{
    if (!tag)
        return nullptr;
    {
        const std::lock_guard guard(m_listLock);
        if (const auto cached = m_cachedTagCollections.value(tag->uuid()))
            return cached;
    }
    auto child = ZRTagCollection::newCollectionWithTag(tag);
    const std::lock_guard guard(m_listLock);
    return *m_cachedTagCollections.insert(tag->uuid(), child);
}

void ZRTagDividerCollection::_clearChildrenCache()
{
    const std::lock_guard guard(m_listLock);
    // The list and the collections made from it are dropped together; the next request builds both
    // anew.
    m_tags.reset();
    m_cachedTagCollections.clear();
}

void ZRTagDividerCollection::registerForNotifications()
{
    ZRVirtualCollection::registerForNotifications();
    const auto self = std::static_pointer_cast<ZRTagDividerCollection>(shared_from_this());
    // Adds the tags to what the base class follows. The observer shares ownership with the
    // divider, so both have the same life.
    zr::addBasicObserver(ZRNotificationCenter::defaultCenter(),
        std::shared_ptr<ZRManagedObjectObserver>(self, static_cast<ZRManagedObjectObserver*>(this)),
        ZRModelTypeKeyword);
}

void ZRTagDividerCollection::didAddManagedObject(const ZRNotification& notification)
{
    const auto changed = countedObject(notification);
    if (!changed || changed->modelType() != ZRModelTypeKeyword) {
        ZRVirtualCollection::didAddManagedObject(notification);
        return;
    }
    // A new tag only invalidates the list; collections already made for other tags remain and keep
    // their identity. Everything that is not a tag goes to the base class.
    setTags(std::nullopt);
    setUpdatedResultsAvailable(true);
}

void ZRTagDividerCollection::didUpdateManagedObject(const ZRNotification& notification)
{
    const auto changed = countedObject(notification);
    // A changed tag is handled like a new one: the list is read again, since a new name can change
    // whether the tag matches the filter.
    if (changed && changed->modelType() == ZRModelTypeKeyword)
        didAddManagedObject(notification);
    else
        ZRVirtualCollection::didUpdateManagedObject(notification);
}

void ZRTagDividerCollection::willDeleteManagedObject(const ZRNotification& notification)
{
    const auto changed = countedObject(notification);
    if (!changed || changed->modelType() != ZRModelTypeKeyword) {
        ZRVirtualCollection::willDeleteManagedObject(notification);
        return;
    }
    // The announcement comes before the deletion, so a fresh read could still return the tag. The
    // list is therefore fetched, if it is not there yet, and the tag taken out by hand instead of
    // being read again later.
    QList<std::shared_ptr<ZRKeyword>> list = tags();
    // Compared by uuid, as the announced object need not be the same instance as the one in the
    // list.
    list.removeIf([&](const std::shared_ptr<ZRKeyword>& tag) { return tag && tag->uuid() == changed->uuid(); });
    {
        const std::lock_guard guard(m_listLock);
        m_tags = list;
        // The tag's collection goes with it; otherwise a request for that uuid would still be
        // answered from the cache.
        m_cachedTagCollections.remove(changed->uuid());
    }
    setUpdatedResultsAvailable(true);
}

// --- Row-list dividers

QString ZRRowListDivider::filterString() const
{
    const std::lock_guard guard(m_listLock);
    return m_filterString;
}

void ZRRowListDivider::setFilterString(const QString& filter)
{
    const std::lock_guard guard(m_listLock);
    // Stores only the text. Rows already read stay until _clearChildrenCache drops them, and the
    // next read then uses the new filter.
    m_filterString = filter;
}

// Reads the rows of listQuery once and keeps them. The lock is released for the query, and
// listQuery needs it free because it reads the filter through filterString.
QList<QVariantMap> ZRRowListDivider::rowDictionaries()
{
    {
        const std::lock_guard guard(m_listLock);
        if (m_rows)
            return *m_rows;
    }
    const auto [sql, arguments] = listQuery();
    const auto coordinator = persistentLibraryStoreCoordinator();
    ZRError error;
    const std::optional<QList<QVariantMap>> rows
        = coordinator ? coordinator->executeQuery(sql, arguments, &error) : std::nullopt;
    // An empty result without an error is normal and logged nowhere; a message is written only
    // when the store reported an error.
    if (!rows || rows->isEmpty()) {
        if (error)
            ZRLogError(listErrorFormat().arg(error.localizedDescription()));
    }
    const std::lock_guard guard(m_listLock);
    // A failed query is kept as an empty list, so the rows are not queried again until the cache
    // is cleared.
    m_rows = rows.value_or(QList<QVariantMap>());
    return *m_rows;
}

// Searches only the rows already read and starts no query. Nothing is answered both when no rows
// were read and when none has the uuid.
std::optional<QVariantMap> ZRRowListDivider::rowDictionaryForUUID(const QString& uuid) const
{
    const std::lock_guard guard(m_listLock);
    if (!m_rows)
        return std::nullopt;
    for (const QVariantMap& row : *m_rows) {
        if (row.value(QStringLiteral("uuid")).toString() == uuid)
            return row;
    }
    return std::nullopt;
}

// Answers the kept child or has make build one. make runs without the lock because it may ask a
// controller, and it reports through found whether the record exists. A child that was not kept is
// made anew on the next request, so a record that appears later is picked up.
std::shared_ptr<ZRCollection> ZRRowListDivider::childForUUID(
    const QString& uuid, const std::function<std::shared_ptr<ZRCollection>(const QString&, bool& found)>& make)
{
    {
        const std::lock_guard guard(m_listLock);
        if (const auto cached = m_cachedChildren.value(uuid))
            return cached;
    }
    bool found = false;
    std::shared_ptr<ZRCollection> child = make(uuid, found);
    // A collection without its record is answered but not kept.
    if (found && child) {
        const std::lock_guard guard(m_listLock);
        m_cachedChildren.insert(uuid, child);
    }
    return child;
}

void ZRRowListDivider::_clearChildrenCache()
{
    const std::lock_guard guard(m_listLock);
    m_rows.reset();
    m_cachedChildren.clear();
}

// --- Authors divider

std::pair<QString, QVariantList> ZRAuthorsDividerCollection::listQuery() const
{
    QString condition;
    QVariantList words;
    for (const QString& word : filterString().split(u' ', Qt::SkipEmptyParts)) {
        condition += QStringLiteral(" name_string LIKE '%' || ? || '%' AND");
        words.append(word);
    }
    // The uuid ends the sort order, so authors with equal initial and name keep a fixed order
    // between reads.
    return {QStringLiteral("SELECT Author.uuid, Author.initial FROM Author WHERE %1 Author.is_me = 0 ORDER BY initial "
                           "ASC, name_string ASC, uuid ASC")
                .arg(condition),
        words};
}

std::shared_ptr<ZRAuthorCollection> ZRAuthorsDividerCollection::authorCollectionForAuthorWithUUID(const QString& uuid)
{
    // The cast holds as long as the children kept by this divider are all made here. With no
    // author found, the collection is still made, on the divider's own coordinator, and
    // childForUUID does not keep it.
    return std::static_pointer_cast<ZRAuthorCollection>(childForUUID(uuid, [this](const QString& key, bool& found) {
        const auto authors = controllerOf(*this, QStringLiteral("ZRAuthorsController"));
        const auto author = authors ? std::dynamic_pointer_cast<ZRAuthor>(authors->objectWithUUID(key)) : nullptr;
        found = author != nullptr;
        return ZRAuthorCollection::newCollectionWithAuthor(author, persistentLibraryStoreCoordinator());
    }));
}

void ZRAuthorsDividerCollection::registerForNotifications()
{
    ZRVirtualCollection::registerForNotifications();
    const auto self = std::static_pointer_cast<ZRAuthorsDividerCollection>(shared_from_this());
    zr::addBasicObserver(ZRNotificationCenter::defaultCenter(),
        std::shared_ptr<ZRManagedObjectObserver>(self, static_cast<ZRManagedObjectObserver*>(this)),
        ZRModelTypeAuthor);
}

void ZRAuthorsDividerCollection::didAddManagedObject(const ZRNotification& notification)
{
    const auto changed = countedObject(notification);
    // A new author only raises the flag; the rows already read stay until the cache is cleared.
    // Other objects are left to the base class.
    if (changed && changed->modelType() == ZRModelTypeAuthor)
        setUpdatedResultsAvailable(true);
    else
        ZRVirtualCollection::didAddManagedObject(notification);
}

void ZRAuthorsDividerCollection::willDeleteManagedObject(const ZRNotification& notification)
{
    const auto changed = countedObject(notification);
    // Unlike the tag divider, this one does not take the record out of its list; it only reports
    // that newer results are available.
    if (changed && changed->modelType() == ZRModelTypeAuthor)
        setUpdatedResultsAvailable(true);
    else
        ZRVirtualCollection::willDeleteManagedObject(notification);
}

// --- Sources divider

std::pair<QString, QVariantList> ZRSourcesDividerCollection::listQuery() const
{
    // Mode 2 lists the distinct bundles of publications of type -1000 instead of single rows, and
    // the filter text plays no part in it.
    if (sourcesMode() == 2) {
        return {QStringLiteral("SELECT DISTINCT Publication.bundle, Publication.initial FROM Publication WHERE "
                               "Publication.type == -1000 ORDER BY initial ASC, canonical_title ASC, uuid ASC"),
            {}};
    }
    QString condition;
    // Modes 1, 3 and 4 each select one type; any other mode takes every type below 0.
    switch (sourcesMode()) {
    case 1:
        condition = QStringLiteral("Publication.type == -100");
        break;
    case 3:
        condition = QStringLiteral("Publication.type == -200");
        break;
    case 4:
        condition = QStringLiteral("Publication.type == -300");
        break;
    default:
        condition = QStringLiteral("Publication.type < 0");
        break;
    }
    QVariantList arguments;
    const QString filter = filterString();
    // The filter text is bound, never written into the statement.
    if (!filter.isEmpty()) {
        // The parentheses keep the OR together, so that the type test applies to both columns. The
        // text is bound once per placeholder: the filter "nat" gives the arguments nat and nat.
        condition += QStringLiteral(
            " AND (canonical_title LIKE '%' || ? || '%' OR abbreviation LIKE '%' || ? || '%')");
        arguments = {filter, filter};
    }
    return {QStringLiteral("SELECT Publication.uuid, Publication.initial FROM Publication WHERE %1 ORDER BY initial "
                           "ASC, canonical_title ASC, uuid ASC")
                .arg(condition),
        arguments};
}

std::shared_ptr<ZRSourceCollection> ZRSourcesDividerCollection::sourceCollectionForSourceWithUUID(const QString& uuid)
{
    // Works like the authors' version: a missing source still gives a collection on the divider's
    // coordinator, but it is not kept. The cast relies on the kept children all being made here.
    return std::static_pointer_cast<ZRSourceCollection>(childForUUID(uuid, [this](const QString& key, bool& found) {
        const auto publications = controllerOf(*this, QStringLiteral("ZRPublicationsController"));
        const auto source = publications ? publications->objectWithUUID(key) : nullptr;
        found = source != nullptr;
        return ZRSourceCollection::newCollectionWithSource(source, persistentLibraryStoreCoordinator());
    }));
}

void ZRSourcesDividerCollection::didAddManagedObject(const ZRNotification& notification)
{
    // The flag is raised for containers, and the base class is told in any case, since a container
    // is also a publication whose change can matter to the members.
    if (isContainer(countedObject(notification)))
        setUpdatedResultsAvailable(true);
    ZRVirtualCollection::didAddManagedObject(notification);
}

void ZRSourcesDividerCollection::didImportManagedObject(const ZRNotification& notification)
{
    // Imports are tested for containers in the same way as additions, before the base class
    // decides what they mean for the members.
    if (isContainer(countedObject(notification)))
        setUpdatedResultsAvailable(true);
    ZRVirtualCollection::didImportManagedObject(notification);
}

void ZRSourcesDividerCollection::willDeleteManagedObject(const ZRNotification& notification)
{
    // The object can still be examined because the announcement comes before the deletion. The
    // flag is raised first, then the base class follows the change.
    if (isContainer(countedObject(notification)))
        setUpdatedResultsAvailable(true);
    ZRVirtualCollection::willDeleteManagedObject(notification);
}
