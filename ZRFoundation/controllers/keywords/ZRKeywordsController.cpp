/*
 * Finds or makes keyword records by canonical name and keeps an index of which publication carries
 * which keyword. There is one index for tags and one for repository keywords, each loaded from the
 * KeywordItem rows at first use, kept current by registerKeywordItem and deleteKeywordItems, and
 * guarded by m_indexLock. Creation by name runs under m_creationLock, so that looking up and
 * making are one step; lookUpNamesForBlock can prepare answers for it, guarded by
 * m_blockKeywordsLock. Where both of those locks are needed, the creation lock is taken first.
 * Deletions and merged changes update the index before the publications rebuild their keyword
 * strings.
 */
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/ObjectLists.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCollator>

#include <algorithm>

namespace {

// Initialising this constant registers the class under its name, which is how
// sharedKeywordsController gets its instance from the coordinator.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRKeywordsController>(
    ZRKeywordsController::controllerClassName);

template <class T> QList<std::shared_ptr<T>> objectsOf(const QList<std::shared_ptr<ZRManagedObject>>& objects)
{
    return zr::model::objectsOfClass<T>(objects);
}

bool indexedType(qint64 type)
{
    // Only these two types have an index. indexLocked answers null for others, so methods that
    // dereference its result either test the type with this first or are called with one of the
    // two constants.
    return type == ZRKeywordsController::tagItemType || type == ZRKeywordsController::repositoryItemType;
}

// Both without a subsection, or the wanted one given and equal.
bool fitsSubsection(const ZRKeyword& keyword, const QString& wanted)
{
    // A null and an empty wanted string mean the same here: just keywords without a subsection
    // fit, not keywords of whatever subsection.
    const QString own = keyword.subsection();
    return wanted.isEmpty() ? own.isEmpty() : own == wanted;
}

// The oldest stored keyword of the type for each of the canonical names, in
// the subsection (none: keywords without one, that is without a subsection
// sync event), keyed by canonical name. Looked up in slices so that a record
// naming thousands stays within SQLite's bound on arguments.
QHash<QString, std::shared_ptr<ZRKeyword>> storedKeywordsWithCanonicalNames(
    ZRManagedObjectsController& controller, const QStringList& canonicals, qint64 type, const QString& subsection)
{
    // With the four other arguments a full slice binds 504 values. A call with 1200 names runs
    // three queries, of 500, 500 and 200 names.
    constexpr qsizetype namesPerQuery = 500;
    QHash<QString, std::shared_ptr<ZRKeyword>> found;
    for (qsizetype from = 0; from < canonicals.size(); from += namesPerQuery) {
        const QStringList slice = canonicals.mid(from, namesPerQuery);
        // The order follows the question marks in the statement: the two of the join, the keyword
        // type, the names, and the subsection last.
        QVariantList arguments{qint64(ZRSyncEventSubtypeSubsection), ZRKeyword::staticClass().modelType(), type};
        for (const QString& canonical : slice)
            arguments.append(canonical);
        // A null subsection is bound as NULL, and "is" compares NULL as a value where "=" would
        // match no row. As the join is a LEFT JOIN, a keyword without a subsection event has NULL
        // there and is found.
        arguments.append(subsection.isNull() ? QVariant() : QVariant(subsection));
        // The subtype and type conditions sit in the join and not in WHERE. Moved to WHERE they
        // would discard the keywords that have no event. For a slice of three names the list
        // placeholder becomes "?,?,?".
        const QString sql = QStringLiteral(
            "SELECT DISTINCT Keyword.* FROM Keyword LEFT JOIN SyncEvent ON Keyword.uuid = SyncEvent.device_id AND "
            "SyncEvent.subtype = ? AND SyncEvent.type = ? WHERE Keyword.type = ? AND Keyword.canonical_name IN (%1) "
            "AND SyncEvent.remote_id is ? ORDER BY Keyword.ROWID")
                                .arg(QStringList(slice.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        for (std::shared_ptr<ZRKeyword>& keyword : objectsOf<ZRKeyword>(controller.objectsForSQL(sql, arguments))) {
            const QString canonical = keyword->canonical_name();
            // Rows arrive in ROWID order, so the first of several keywords sharing a canonical
            // name is kept and the later ones are passed over.
            if (!found.contains(canonical))
                found.insert(canonical, std::move(keyword));
        }
    }
    return found;
}

std::shared_ptr<ZRKeyword> firstFitting(const QList<std::shared_ptr<ZRKeyword>>& candidates, const QString& subsection)
{
    for (const std::shared_ptr<ZRKeyword>& candidate : candidates) {
        if (fitsSubsection(*candidate, subsection))
            return candidate;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<ZRKeywordsController> ZRKeywordsController::sharedKeywordsController()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    // Null without a default coordinator, and also when the controller registered under the name
    // is of another class.
    return coordinator ? std::dynamic_pointer_cast<ZRKeywordsController>(coordinator->controllerOfClass(controllerClassName))
                       : nullptr;
}

ZRKeywordsController::ZRKeywordsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRKeyword::staticClass(), registerForNotifications, true)
{
    static_cast<void>(registered);
}

// --- Creation

std::shared_ptr<ZRKeyword> ZRKeywordsController::newKeywordOfType(qint64 type, bool temporary, const QString& uuid)
{
    // A null name leaves the keyword's name unset, which madeKeyword tells apart from an empty
    // one.
    return newKeywordWithName(QString(), type, temporary, uuid);
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::newKeywordWithName(
    const QString& name, qint64 type, bool temporary, const QString& uuid)
{
    // The new keyword may bear a name that the block's look-up recorded as absent. If that answer
    // stayed, keywordsWithNames would trust it and make a second keyword. Temporary keywords are
    // not in the library and change no answer.
    if (!temporary)
        forgetBlockKeywords();
    return madeKeyword(name, type, temporary, uuid);
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::madeKeyword(
    const QString& name, qint64 type, bool temporary, const QString& uuid)
{
    // Leaves the block's answers alone, unlike newKeywordWithName, because keywordsWithNames makes
    // its keywords here and enters them in those answers itself.
    auto keyword = temporary ? ZRManagedObject::newObject<ZRKeyword>()
                             : ZRManagedObject::newObject<ZRKeyword>(persistentStoreCoordinator(), sharedController(), uuid);
    if (!keyword)
        return nullptr;
    // Named before its first save: one row written, and its announcement
    // carries the name.
    keyword->setType(type);
    if (!name.isNull())
        keyword->setName(name);
    keyword->setDirty(true);
    if (!temporary) {
        keyword->save();
        registerNewObjectWithContext(keyword);
    }
    return keyword;
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::newTagWithName(const QString& name, bool temporary)
{
    // A stored tag has already been saved once, without a name, when this returns. The save
    // further down is therefore what brings the name and the is_mine flag into the row.
    const std::shared_ptr<ZRKeyword> keyword = newKeywordOfType(0, temporary);
    if (keyword) {
        keyword->setName(name);
        keyword->setIs_mine(true);
        keyword->setDirty(true);
        if (!temporary)
            keyword->save();
    }
    return keyword;
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::existingKeywordWithName(
    const QString& name, qint64 type, const QString& subsection)
{
    // Looks only and makes nothing. Null stands for a null name, for a name without canonical
    // form, and for no match.
    if (name.isNull())
        return nullptr;
    const QString canonical = zr::canonicalStringValue(name);
    if (canonical.isNull()) {
        ZRLogError(QStringLiteral("Failed to create a canonical name from string %1").arg(name));
        return nullptr;
    }
    return storedKeywordsWithCanonicalNames(*this, {canonical}, type, subsection).value(canonical);
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::keywordWithName(
    const QString& name, qint64 type, const QString& subsection, const QString& uuid)
{
    // The list form does the work for a single name. A null name gives null, and an empty uuid
    // leaves the choice of uuid to the creation of the object.
    return keywordsWithNames({name}, type, subsection, {uuid}).value(0);
}

ZRKeywordsController::KeywordList ZRKeywordsController::keywordsWithNames(
    const QStringList& names, qint64 type, const QString& subsection, const QStringList& uuids)
{
    // The result runs parallel to the names, and its entries start as null. For three names, of
    // which the first two share a canonical form and the third is null, it holds the same keyword
    // twice and then null. If that keyword had to be made, it bears the first name's spelling and
    // uuid.
    KeywordList keywords(names.size());
    QStringList canonicals(names.size());
    QStringList wanted;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).isNull())
            continue;
        canonicals[i] = zr::canonicalStringValue(names.at(i));
        if (canonicals.at(i).isNull())
            ZRLogError(QStringLiteral("Failed to create a canonical name from string %1").arg(names.at(i)));
        else if (!wanted.contains(canonicals.at(i)))
            wanted.append(canonicals.at(i));
    }
    // Held from the lookup to the last creation. Otherwise two threads asking for the same new
    // name could both find it absent and each make a keyword.
    const std::lock_guard lock(m_creationLock);
    // What the block looked up ahead answers while its keywords are still
    // the library's and still fit.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Serial 0 means that no block is running; prepared answers are then ignored and each name
    // goes to the store.
    const quint64 block = coordinator ? coordinator->currentBlockSerial() : 0;
    QHash<QString, std::shared_ptr<ZRKeyword>> found;
    bool answering = false;
    QStringList asked;
    {
        const std::lock_guard blockLock(m_blockKeywordsLock);
        // Answers count just for the block, type and subsection they were looked up for. Null and
        // empty strings compare as equal in Qt, but the query binds NULL for one and an empty text
        // for the other, so nullness is compared separately.
        answering = block && m_blockKeywords.block == block && m_blockKeywords.type == type
            && m_blockKeywords.subsection == subsection && m_blockKeywords.subsection.isNull() == subsection.isNull();
        for (const QString& canonical : std::as_const(wanted)) {
            const auto answer
                = answering ? m_blockKeywords.answers.constFind(canonical) : m_blockKeywords.answers.constEnd();
            // There are three outcomes. A name without an answer is asked of the store; one
            // answered with a keyword is checked and used; one answered with null is known to be
            // absent and enters neither list, so it is made below without a query.
            if (answer == m_blockKeywords.answers.constEnd()) {
                asked.append(canonical);
            } else if (const std::shared_ptr<ZRKeyword>& keyword = answer.value()) {
                // The keyword may have been deleted, renamed or moved to another subsection since
                // the look-up. It is used only if the identity map still holds this very object
                // under its uuid and type, name and subsection still match; otherwise the store is
                // asked again.
                if (objectMap().objectWithUUID(keyword->uuid()) == keyword && keyword->type() == type
                    && keyword->canonical_name() == canonical && fitsSubsection(*keyword, subsection))
                    found.insert(canonical, keyword);
                else
                    asked.append(canonical);
            }
        }
    }
    if (!asked.isEmpty())
        found.insert(storedKeywordsWithCanonicalNames(*this, asked, type, subsection));
    // Makes the keyword for one position of the list. A uuid list shorter than the names is fine,
    // since value() gives an empty uuid past its end.
    const auto make = [&](qsizetype i) {
        std::shared_ptr<ZRKeyword> made = madeKeyword(names.at(i), type, false, uuids.value(i));
        if (made && !subsection.isNull())
            made->setSubsection(subsection);
        // The new keyword replaces the null answer, so later calls in the same block find it
        // without a query. The serial is tested again under the lock because forgetBlockKeywords
        // takes this lock alone and can have dropped the answers in the meantime.
        if (made && answering) {
            const std::lock_guard blockLock(m_blockKeywordsLock);
            if (m_blockKeywords.block == block)
                m_blockKeywords.answers.insert(canonicals.at(i), made);
        }
        return made;
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).isNull())
            continue;
        const QString& canonical = canonicals.at(i);
        // A name without a canonical form matches nothing, so each such name
        // gets a keyword of its own.
        if (canonical.isNull()) {
            keywords[i] = make(i);
            continue;
        }
        // The reference points at the slot in the hash, so a keyword made here is stored back and
        // the next name with the same canonical form gets it too. If making failed, the slot stays
        // null and the next such name tries once more.
        std::shared_ptr<ZRKeyword>& keyword = found[canonical];
        if (!keyword)
            keyword = make(i);
        keywords[i] = keyword;
    }
    return keywords;
}

void ZRKeywordsController::lookUpNamesForBlock(const QStringList& names, qint64 type, const QString& subsection)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const quint64 block = coordinator ? coordinator->currentBlockSerial() : 0;
    // Outside a block there is nothing to tie the answers to, so no look-up is made.
    if (!block)
        return;
    QStringList wanted;
    // Set and list go together: the set tests for repeats quickly, and the list keeps the order in
    // which the names came.
    QSet<QString> seen;
    for (const QString& name : names) {
        const QString canonical = name.isNull() ? QString() : zr::canonicalStringValue(name);
        if (!canonical.isNull() && !seen.contains(canonical)) {
            seen.insert(canonical);
            wanted.append(canonical);
        }
    }
    // Covers the query and the storing of its result. A keyword made by keywordsWithNames in
    // between would otherwise be recorded as absent.
    const std::lock_guard lock(m_creationLock);
    const QHash<QString, std::shared_ptr<ZRKeyword>> found
        = storedKeywordsWithCanonicalNames(*this, wanted, type, subsection);
    BlockKeywords looked{block, type, subsection, {}};
    // Names without a stored keyword are entered with a null pointer, which differs from having no
    // entry. If one of three names is stored, keywordsWithNames can use that keyword and make the
    // other two without another query.
    for (const QString& canonical : std::as_const(wanted))
        looked.answers.insert(canonical, found.value(canonical));
    // Taken inside the creation lock, in the same order as in keywordsWithNames; the opposite
    // order could let the two methods block each other. The earlier answers are replaced as a
    // whole, so one look-up is remembered at a time.
    const std::lock_guard blockLock(m_blockKeywordsLock);
    m_blockKeywords = std::move(looked);
}

void ZRKeywordsController::forgetBlockKeywords()
{
    const std::lock_guard lock(m_blockKeywordsLock);
    // Called on the ways a stored keyword comes about without keywordsWithNames. It costs no more
    // than a few extra queries for the rest of the block.
    m_blockKeywords = {};
}

std::shared_ptr<ZRManagedObject> ZRKeywordsController::createPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, ZRError* error)
{
    // The copy can be a keyword whose name was noted as absent, so the answers go before it is
    // made.
    forgetBlockKeywords();
    return ZRManagedObjectsController::createPersistentCopy(object, uuid, error);
}

std::shared_ptr<ZRKeyword> ZRKeywordsController::keywordForForm(const QVariantMap& form, bool tag)
{
    const QString name = form.value(QStringLiteral("name")).toString();
    const QString subsection = form.value(QStringLiteral("subsection")).toString();
    // The first match of the wanted kind that fits the subsection is returned as it is; a keyword
    // is made just when none fits.
    if (std::shared_ptr<ZRKeyword> found
        = firstFitting(tag ? tagsWithName(name) : repositoryKeywordsWithName(name), subsection))
        return found;
    const std::shared_ptr<ZRKeyword> made = tag ? newTagWithName(name, false) : newKeywordWithName(name, 0, false);
    if (made && !subsection.isEmpty()) {
        // The new keyword was saved before it had a subsection, so it is saved again once that is
        // set.
        made->setSubsection(subsection);
        made->save();
    }
    return made;
}

std::shared_ptr<ZRManagedObject> ZRKeywordsController::findOrCreateEquivalent(
    const std::shared_ptr<ZRManagedObject>& object, const QString& subsection)
{
    const auto keyword = std::dynamic_pointer_cast<ZRKeyword>(object);
    if (!keyword)
        return ZRManagedObjectsController::findOrCreateEquivalent(object, subsection);
    // An object already in this store and compatible with the subsection is its own equivalent,
    // and nothing is searched or made.
    if (keyword->persistentLibraryStoreCoordinator() == persistentStoreCoordinator()
        && keyword->isCompatibleSubsection(subsection))
        return keyword;
    const QString canonical = keyword->canonical_name();
    // Tags are preferred to repository keywords of the same name, and if neither fits a new tag is
    // made, even when the given keyword came from a repository.
    if (std::shared_ptr<ZRKeyword> tag = firstFitting(tagsWithName(canonical), subsection))
        return tag;
    if (std::shared_ptr<ZRKeyword> found = firstFitting(repositoryKeywordsWithName(canonical), subsection))
        return found;
    const std::shared_ptr<ZRKeyword> made = newTagWithName(canonical, false);
    if (made && !subsection.isEmpty())
        made->setSubsection(subsection);
    return made;
}

// --- Indexes

bool ZRKeywordsController::isValidKeywordItem(const ZRKeywordItem& item)
{
    // Both identifiers are keys of the index. An item lacking one could not be reached from that
    // side, so it is logged and kept out.
    if (!item.keyword_id().isEmpty() && !item.object_id().isEmpty())
        return true;
    if (item.keyword_id().isEmpty())
        ZRLogError(QStringLiteral("Invalid ZRKeywordItem %1 (missing keyword ID) for publication: \"%2\"")
                .arg(item.uuid(), item.object_id()));
    else
        ZRLogError(QStringLiteral("Invalid ZRKeywordItem %1 (missing publication ID) for keyword \"%2\"")
                .arg(item.uuid(), item.keyword_id()));
    return false;
}

ZRKeywordsController::ItemList ZRKeywordsController::storedItemsOfType(qint64 type)
{
    // Only tags are ordered by priority. The order matters because items are filed as they arrive:
    // it decides the order of a keyword's list and, for two items linking the same pair, which one
    // stays.
    return objectsOf<ZRKeywordItem>(objectsForSQL(type == tagItemType
            ? QStringLiteral("SELECT * FROM KeywordItem WHERE KeywordItem.type = ? ORDER BY priority ASC")
            : QStringLiteral("SELECT * FROM KeywordItem WHERE KeywordItem.type = ?"),
        {type}));
}

void ZRKeywordsController::fileLocked(Index& index, const std::shared_ptr<ZRKeywordItem>& item)
{
    // The caller holds m_indexLock, as for the other methods ending in Locked. The first item for
    // a pair of publication and keyword wins. A second is entered in neither map, which keeps the
    // two maps holding the same items.
    std::shared_ptr<ZRKeywordItem>& filed = index.byPublication[item->object_id()][item->keyword_id()];
    if (filed)
        return;
    filed = item;
    index.byKeyword[item->keyword_id()].append(item);
}

void ZRKeywordsController::takeLocked(Index& index, const QString& keyword, const QSet<QString>& publications)
{
    // The filed items leave the keyword's list by identity, whichever copy of
    // them the caller was given; they are held until then.
    ItemList taken;
    // The set holds plain pointers for the comparison further down, and the list beside it owns
    // the items, so that none is freed while its address is still being compared.
    QSet<const ZRKeywordItem*> filed;
    for (const QString& publication : publications) {
        const auto linked = index.byPublication.find(publication);
        if (linked == index.byPublication.end())
            continue;
        // Taking a keyword that the publication does not have yields null and is passed over, so a
        // link that has already gone does no harm.
        if (std::shared_ptr<ZRKeywordItem> item = linked->take(keyword)) {
            filed.insert(item.get());
            taken.append(std::move(item));
        }
        // A publication without links loses its entry, so that the index does not gather empty
        // ones. The iterator is not used after this.
        if (linked->isEmpty())
            index.byPublication.erase(linked);
    }
    if (filed.isEmpty())
        return;
    const auto list = index.byKeyword.find(keyword);
    if (list == index.byKeyword.end())
        return;
    // The list is walked once for the whole set. With keyword K on P1, P2 and P3 and the set {P1,
    // P3}, P2's item remains; if nothing remains, the entry for K goes too.
    list->removeIf([&](const auto& held) { return filed.contains(held.get()); });
    if (list->isEmpty())
        index.byKeyword.erase(list);
}

ZRKeywordsController::Index* ZRKeywordsController::indexLocked(qint64 type)
{
    std::optional<Index>& slot = type == tagItemType ? m_tagIndex : m_repositoryIndex;
    if (!indexedType(type))
        return nullptr;
    // The index is built aside and moved in when complete. The pointer returned leads into the
    // member itself, so it may be used only while the caller holds m_indexLock, since a reset
    // destroys what it points to.
    if (!slot) {
        Index index;
        index.byKeyword.reserve(type == tagItemType ? 64 : 256);
        for (const std::shared_ptr<ZRKeywordItem>& item : storedItemsOfType(type)) {
            if (isValidKeywordItem(*item))
                fileLocked(index, item);
        }
        slot = std::move(index);
    }
    return &*slot;
}

void ZRKeywordsController::registerKeywordItem(const std::shared_ptr<ZRKeywordItem>& item)
{
    // Items of other types and items lacking an identifier are turned away before the lock is
    // taken.
    if (!item || !indexedType(item->type()) || !isValidKeywordItem(*item))
        return;
    const std::lock_guard lock(m_indexLock);
    // If this is the first use of the index, loading it may already bring in the stored item.
    // Filing it a second time then changes nothing.
    if (Index* index = indexLocked(item->type()))
        fileLocked(*index, item);
}

void ZRKeywordsController::deleteKeywordItem(const std::shared_ptr<ZRKeywordItem>& item)
{
    deleteKeywordItems({item});
}

void ZRKeywordsController::deleteKeywordItems(const ItemList& items)
{
    // The publications leaving each keyword's list, so that the list is
    // walked once per keyword however many of its items go.
    QHash<qint64, QHash<QString, QSet<QString>>> leaving;
    for (const std::shared_ptr<ZRKeywordItem>& item : items) {
        // Items are grouped by type and keyword first, without the lock. Ten items of one keyword
        // thus cost one walk of its list instead of ten.
        if (item && !item->keyword_id().isEmpty() && indexedType(item->type()))
            leaving[item->type()][item->keyword_id()].insert(item->object_id());
    }
    if (leaving.isEmpty())
        return;
    const std::lock_guard lock(m_indexLock);
    for (auto type = leaving.cbegin(); type != leaving.cend(); ++type) {
        // An index not loaded yet reads the store when it is.
        std::optional<Index>& index = type.key() == tagItemType ? m_tagIndex : m_repositoryIndex;
        if (!index)
            continue;
        for (auto keyword = type.value().cbegin(); keyword != type.value().cend(); ++keyword)
            takeLocked(*index, keyword.key(), keyword.value());
    }
}

void ZRKeywordsController::resetObjectContext()
{
    // The indexes hold objects of the context being reset, so they go as well; the next use reads
    // them from the store again.
    ZRManagedObjectsController::resetObjectContext();
    const std::lock_guard lock(m_indexLock);
    m_tagIndex.reset();
    m_repositoryIndex.reset();
}

// --- Queries

ZRKeywordsController::KeywordList ZRKeywordsController::keywordsWithItems(qint64 type)
{
    // The lists are copied under the lock and resolved to keywords after it, so item->keyword()
    // runs without the lock held. Copying a QList shares its data until one side changes, so this
    // is cheap.
    QList<ItemList> sets;
    {
        const std::lock_guard lock(m_indexLock);
        Index* index = indexLocked(type);
        // Items stored behind the index's back join it; links gone from the
        // store stay until their deletion is told.
        for (const std::shared_ptr<ZRKeywordItem>& item : storedItemsOfType(type)) {
            if (isValidKeywordItem(*item))
                fileLocked(*index, item);
        }
        for (const ItemList& items : std::as_const(index->byKeyword))
            sets.append(items);
    }
    KeywordList keywords;
    QSet<QString> seen;
    for (const ItemList& items : sets) {
        for (const std::shared_ptr<ZRKeywordItem>& item : items) {
            std::shared_ptr<ZRKeyword> keyword = item->keyword();
            // A keyword carried by several publications has an item for each of them, so it is
            // taken at its first appearance. Items whose keyword cannot be found are left out.
            if (keyword && !seen.contains(keyword->uuid())) {
                seen.insert(keyword->uuid());
                keywords.append(std::move(keyword));
            }
        }
    }
    // Each name's sort key is made once: comparing keys is a byte compare,
    // where comparing names collates both sides at every step of the sort.
    // Keys are made from the case-folded names: a collator of the C locale
    // makes keys that keep case apart whatever its case sensitivity.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<std::pair<QCollatorSortKey, std::shared_ptr<ZRKeyword>>> keyed;
    keyed.reserve(keywords.size());
    // Braced initialisers are evaluated from left to right, so the name is read before the pointer
    // is moved away. Turned into an ordinary function call this order would no longer be
    // guaranteed.
    for (std::shared_ptr<ZRKeyword>& keyword : keywords)
        keyed.append({collator.sortKey(keyword->name().toCaseFolded()), std::move(keyword)});
    // A stable sort, so names that differ just in case, and thus have equal keys, keep the order
    // in which they were collected.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    // Moves the keywords back into the list they came from; both have the same length, so each
    // slot is refilled.
    for (qsizetype index = 0; index < keyed.size(); ++index)
        keywords[index] = std::move(keyed[index].second);
    return keywords;
}

ZRKeywordsController::KeywordList ZRKeywordsController::allTags()
{
    return keywordsWithItems(tagItemType);
}

ZRKeywordsController::KeywordList ZRKeywordsController::allRepositoryKeywords()
{
    return keywordsWithItems(repositoryItemType);
}

ZRKeywordsController::KeywordList ZRKeywordsController::allKeywords()
{
    KeywordList keywords;
    QSet<QString> uuids;
    QSet<QString> names;
    const auto add = [&](const std::shared_ptr<ZRKeyword>& keyword) {
        // Keywords in use are told apart by uuid, so two of them with the same name both stay.
        if (keyword && !uuids.contains(keyword->uuid())) {
            uuids.insert(keyword->uuid());
            names.insert(keyword->name());
            keywords.append(keyword);
        }
    };
    for (const std::shared_ptr<ZRKeyword>& keyword : allTags() + allRepositoryKeywords())
        add(keyword);
    // The LEFT JOIN leaves NULL in the item's columns for keywords that no item refers to, and the
    // condition selects exactly those.
    for (const std::shared_ptr<ZRKeyword>& unused : objectsOf<ZRKeyword>(objectsForSQL(QStringLiteral(
             "SELECT DISTINCT Keyword.* FROM Keyword LEFT JOIN KeywordItem ON KeywordItem.keyword_id = Keyword.uuid "
             "WHERE KeywordItem.uuid is NULL")))) {
        // An unused keyword is added only if its name is not in the list yet. As add() also
        // records names, the first of two unused keywords called the same is kept and the second
        // dropped.
        if (!names.contains(unused->name()))
            add(unused);
    }
    return keywords;
}

ZRKeywordsController::KeywordList ZRKeywordsController::allTagsForSubsection(const QString& subsection)
{
    KeywordList tags = allTags();
    // An empty subsection keeps the tags that have none; it does not switch the filter off.
    tags.removeIf([&](const auto& tag) { return !fitsSubsection(*tag, subsection); });
    return tags;
}

ZRKeywordsController::KeywordList ZRKeywordsController::allAvailableTagsForPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    const auto stored = std::dynamic_pointer_cast<ZRManagedObject>(publication);
    // A null publication, or one that is not a managed object, is treated as having no subsection.
    return allTagsForSubsection(stored ? stored->subsection() : QString());
}

ZRKeywordsController::KeywordList ZRKeywordsController::keywordsWithName(
    qint64 type, const std::function<bool(const QString& canonicalName)>& matches)
{
    // Goes through filed items and not the Keyword table, so a keyword without an item is not
    // found. One carried by three publications appears three times; callers that need it once
    // remove the repeats themselves.
    ItemList items;
    {
        const std::lock_guard lock(m_indexLock);
        for (const ItemList& listed : std::as_const(indexLocked(type)->byKeyword))
            items.append(listed);
    }
    KeywordList keywords;
    for (const std::shared_ptr<ZRKeywordItem>& item : items) {
        std::shared_ptr<ZRKeyword> keyword = item->keyword();
        if (keyword && matches(keyword->canonical_name()))
            keywords.append(std::move(keyword));
    }
    return keywords;
}

ZRKeywordsController::KeywordList ZRKeywordsController::tagsWithName(const QString& name)
{
    // The name is brought to canonical form once, outside the comparison, so differences that the
    // canonical form removes do not prevent a match.
    const QString canonical = zr::canonicalStringValue(name);
    return keywordsWithName(tagItemType, [&](const QString& candidate) { return candidate == canonical; });
}

ZRKeywordsController::KeywordList ZRKeywordsController::repositoryKeywordsWithName(const QString& name)
{
    const QString canonical = zr::canonicalStringValue(name);
    return keywordsWithName(repositoryItemType, [&](const QString& candidate) { return candidate == canonical; });
}

ZRKeywordsController::KeywordList ZRKeywordsController::tagsWithNamePrefix(const QString& prefix)
{
    // A prefix of fewer than two characters answers nothing. A longer one is compared as given
    // with the canonical names, so it has to be in that form already.
    if (prefix.size() < 2)
        return {};
    return keywordsWithName(tagItemType, [&](const QString& candidate) { return candidate.startsWith(prefix); });
}

ZRKeywordsController::KeywordList ZRKeywordsController::tagsContainingString(const QString& text)
{
    KeywordList keywords;
    QSet<QString> seen;
    for (std::shared_ptr<ZRKeyword>& keyword : keywordsWithName(tagItemType,
             [&](const QString& candidate) { return candidate.contains(text, Qt::CaseInsensitive); })) {
        // Drops the repeats that keywordsWithName gives for a tag carried by several publications,
        // then sorts what is left by the keywords' own order.
        if (!seen.contains(keyword->uuid())) {
            seen.insert(keyword->uuid());
            keywords.append(std::move(keyword));
        }
    }
    std::sort(keywords.begin(), keywords.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return keywords;
}

ZRKeywordsController::ItemList ZRKeywordsController::keywordItemsOfType(
    qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    if (!publication || !indexedType(type))
        return {};
    const QString uuid = publication->uuid();
    ItemList items;
    {
        const std::lock_guard lock(m_indexLock);
        const Index& index = *indexLocked(type);
        // A constant lookup, so asking for a publication without keywords does not add an empty
        // entry to the index.
        const auto linked = index.byPublication.constFind(uuid);
        if (linked != index.byPublication.cend()) {
            items.reserve(linked->size());
            for (const std::shared_ptr<ZRKeywordItem>& item : *linked)
                items.append(item);
        }
    }
    // The inner map is a hash and has no useful order, so the items' own order is established
    // here, on the copy and outside the lock.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return items;
}

ZRKeywordsController::KeywordList ZRKeywordsController::keywordsOfType(
    qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    KeywordList keywords;
    for (const std::shared_ptr<ZRKeywordItem>& item : keywordItemsOfType(type, publication)) {
        // Keeps the order of the items; an item whose keyword is not found is skipped, so this
        // list can be shorter than that of the items.
        if (std::shared_ptr<ZRKeyword> keyword = item->keyword())
            keywords.append(std::move(keyword));
    }
    return keywords;
}

ZRKeywordsController::KeywordList ZRKeywordsController::allKeywordsForPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    // Tags come first, and repeats are not removed: a keyword reached both ways is listed twice.
    return tagsForPublication(publication) + repositoryKeywordsForPublication(publication);
}

ZRKeywordsController::PublicationList ZRKeywordsController::publicationsForKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, qint64 type)
{
    if (!keyword || !indexedType(type))
        return {};
    ItemList items;
    {
        const std::lock_guard lock(m_indexLock);
        // Copies the list so that the publications are loaded after the lock has been released. An
        // unknown keyword gives an empty list.
        items = indexLocked(type)->byKeyword.value(keyword->uuid());
    }
    PublicationList publications;
    const std::shared_ptr<ZRManagedObjectsController> controller = publicationsController();
    for (const std::shared_ptr<ZRKeywordItem>& item : items) {
        // Items whose publication is not found, or a missing publications controller, simply yield
        // fewer publications.
        if (auto publication
            = controller ? std::dynamic_pointer_cast<ZRPublicationProtocol>(controller->objectWithUUID(item->object_id()))
                         : nullptr)
            publications.append(std::move(publication));
    }
    return publications;
}

// --- Deletion

void ZRKeywordsController::refreshKeywordsForPublications(const PublicationList& publications, bool postNotification)
{
    if (publications.isEmpty())
        return;
    inTransaction([&] {
        for (const std::shared_ptr<ZRPublicationProtocol>& member : publications) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member)) {
                // The cached keywords are cleared before the string is rebuilt, so that it is not
                // made from the old ones. The save follows, and observers are told last, when the
                // new string is already stored.
                publication->clearKeywordsCache();
                publication->refreshKeywordString();
                publication->save();
                if (postNotification)
                    zr::postNotificationForUpdatingManagedObject(
                        ZRNotificationCenter::defaultCenter(), publication, QStringLiteral("keywords"));
            }
        }
        return true;
    });
}

ZRKeywordsController::PublicationList ZRKeywordsController::refreshPublicationsForKeyword(
    const std::shared_ptr<ZRKeyword>& keyword)
{
    if (!keyword)
        return {};
    // Only publications that carry the keyword as a tag are refreshed. The keyword's own reload is
    // announced after them, even when there were none, and the refreshed publications are handed
    // back to the caller.
    const PublicationList publications = publicationsForKeyword(keyword, tagItemType);
    refreshKeywordsForPublications(publications, true);
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), keyword);
    return publications;
}

void ZRKeywordsController::refreshKeywordItemsOfType(qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    if (!publication || !indexedType(type))
        return;
    const QString uuid = publication->uuid();
    // The stored items are read before the lock is taken and keyed by uuid, the identity by which
    // the two sides are compared below.
    QHash<QString, std::shared_ptr<ZRKeywordItem>> stored;
    for (std::shared_ptr<ZRKeywordItem>& item : objectsOf<ZRKeywordItem>(objectsForSQL(
             QStringLiteral("SELECT * FROM KeywordItem WHERE KeywordItem.type = ? AND KeywordItem.object_id = ?"),
             {type, uuid})))
        stored.insert(item->uuid(), std::move(item));
    const std::lock_guard lock(m_indexLock);
    Index& index = *indexLocked(type);
    QSet<QString> cached;
    // A link gone from the store leaves; the others keep their place.
    QStringList gone;
    // If the index holds items a and b and the store has b and c, then a is taken out, b keeps its
    // place and c is filed.
    for (const std::shared_ptr<ZRKeywordItem>& held : index.byPublication.value(uuid)) {
        cached.insert(held->uuid());
        if (!stored.contains(held->uuid()))
            gone.append(held->keyword_id());
    }
    // Has to come before the filing below. If a link was replaced by an item with a new uuid for
    // the same keyword, fileLocked would ignore the new one as long as the old one held the pair.
    for (const QString& keyword : std::as_const(gone))
        takeLocked(index, keyword, {uuid});
    for (const std::shared_ptr<ZRKeywordItem>& item : std::as_const(stored)) {
        if (!cached.contains(item->uuid()) && !item->keyword_id().isEmpty())
            fileLocked(index, item);
    }
}

// --- Merged changes

void ZRKeywordsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto observer = std::dynamic_pointer_cast<ZRManagedObjectObserver>(sharedController());
    // Updates lead to didUpdateManagedObject, which brings the index in line with merged links;
    // deletions known by uuid lead to didDelete_UuidManagedObject.
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("update"));
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("delete_uuid"));
}

void ZRKeywordsController::didUpdateManagedObject(const ZRNotification& notification)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(zr::managedObject(notification));
    // Only what a sync merge replays into this store.
    if (!publication || publication->temporary() || zr::source(notification) != 1
        || publication->persistentLibraryStoreCoordinator() != persistentStoreCoordinator())
        return;
    for (const QString& property : notification.userInfo().value(ZRTomelyPropertyKey).toStringList()) {
        // Each of the two string properties stands for one index, and other changed properties are
        // passed over. If both are named, both indexes are refreshed in turn.
        const qint64 type = property == QLatin1String("tag_string") ? tagItemType
            : property == QLatin1String("keyword_string")           ? repositoryItemType
                                                                    : -1;
        if (type < 0)
            continue;
        // The index is brought up to date first, then the publication drops its cache and rebuilds
        // its string. No further update is announced, as this already answers one.
        refreshKeywordItemsOfType(type, publication);
        refreshKeywordsForPublications({publication}, false);
    }
}

void ZRKeywordsController::didDelete_UuidManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    const QString uuid = notification.object().toString();
    if (!uuid.isEmpty() && objectWithUUID(uuid))
        deleteObjectWithUUID(uuid);
}

bool ZRKeywordsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!object || !coordinator)
        return false;
    // While the store is suspended the base alone handles the request, and items and publications
    // stay untouched.
    if (coordinator->isSuspended())
        return ZRManagedObjectsController::deleteObject(object);
    const auto keyword = std::dynamic_pointer_cast<ZRKeyword>(object);
    if (!keyword)
        return false;
    // Takes the base's answer out of the transaction, whose block itself returns true.
    bool deleted = false;
    inTransaction([&] {
        keyword->setDeletionDeferred(false);
        keyword->setIgnoredForAnalytics(true);
        PublicationList publications;
        QSet<QString> seen;
        ItemList items;
        // The index is how the publications are found, so they are collected before the items are
        // deleted. A publication that carries the keyword both as a tag and as a repository
        // keyword is listed once and refreshed once.
        for (const qint64 type : {tagItemType, repositoryItemType}) {
            for (std::shared_ptr<ZRPublicationProtocol>& publication : publicationsForKeyword(keyword, type)) {
                if (!seen.contains(publication->uuid())) {
                    seen.insert(publication->uuid());
                    publications.append(std::move(publication));
                }
            }
            // Taken after publicationsForKeyword has returned, as that method takes the same lock
            // itself. Each pass of the loop releases it again.
            const std::lock_guard lock(m_indexLock);
            items.append(indexLocked(type)->byKeyword.value(keyword->uuid()));
        }
        // Walks a copy, with m_indexLock released, so the index can change while the items are
        // deleted.
        for (const std::shared_ptr<ZRKeywordItem>& item : items)
            item->deleteObject();
        // Comes after the items are gone, so that the rebuilt strings can leave the keyword out,
        // and before the keyword itself is deleted.
        refreshKeywordsForPublications(publications, true);
        deleted = ZRManagedObjectsController::deleteObject(keyword);
        return true;
    });
    return deleted;
}
