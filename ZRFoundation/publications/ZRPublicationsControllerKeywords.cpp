// The keywords and tags of one publication: adding, removing, moving and
// replacing the items that link keywords to it, keeping their priorities and
// the publication's keyword strings current.
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>

namespace {

using ItemList = QList<std::shared_ptr<ZRKeywordItem>>;

// Null when there is no keywords controller or it is of another class, so callers test the result
// before use.
std::shared_ptr<ZRKeywordsController> keywordsOf(const ZRManagedObjectsController& controller)
{
    return std::dynamic_pointer_cast<ZRKeywordsController>(controller.keywordsController());
}

// Gives each item from `from` on the priority of its position plus `shift`.
void renumberItems(const ItemList& items, qsizetype from, qint64 shift)
{
    // With items A, B, C, from 1 and shift 1, B gets priority 2 and C gets 3, leaving 1 free for a
    // newcomer. Each item is saved separately, which is why callers run this inside a transaction.
    for (qsizetype j = std::max<qsizetype>(from, 0); j < items.size(); ++j) {
        items.at(j)->setPriority(j + shift);
        items.at(j)->setDirty(true);
        items.at(j)->save();
    }
}

// The publication's cached lists and strings follow its items.
void refreshKeywordLists(const std::shared_ptr<ZRPublication>& publication)
{
    // Callers do this last, once the items have been added, deleted or renumbered, so that the
    // string is rebuilt from the final state.
    publication->clearKeywordsCache();
    publication->refreshKeywordString();
    publication->save();
}

// Compares uuids, not pointers, so another instance of the same keyword is found too. Gives -1
// when no item links it.
qsizetype positionOfKeyword(const ItemList& items, const ZRKeyword& keyword)
{
    const QString uuid = keyword.uuid();
    for (qsizetype j = 0; j < items.size(); ++j) {
        if (items.at(j)->keyword_id() == uuid)
            return j;
    }
    return -1;
}

// A dictionary without a type also yields 0, the same as an entry that is no dictionary at all;
// the flag is what tells the two apart.
qint64 entryType(const QVariant& entry, bool* isDictionary)
{
    const int kind = entry.metaType().id();
    *isDictionary = kind == QMetaType::QVariantMap || kind == QMetaType::QVariantHash;
    if (kind == QMetaType::QVariantHash)
        return entry.toHash().value(QStringLiteral("type")).toLongLong();
    return *isDictionary ? entry.toMap().value(QStringLiteral("type")).toLongLong() : 0;
}

} // namespace

ZRPublicationsController::KeywordList ZRPublicationsController::keywordsOfType(
    qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    const auto keywords = keywordsOf(*this);
    // A missing controller or publication gives an empty list, so callers can loop over the result
    // without testing first.
    return keywords && publication ? keywords->keywordsOfType(type, publication) : KeywordList();
}

ZRPublicationsController::KeywordItemList ZRPublicationsController::keywordItemsOfType(
    qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    const auto keywords = keywordsOf(*this);
    return keywords && publication ? keywords->keywordItemsOfType(type, publication) : KeywordItemList();
}

// Links keyword and publication by their uuids and does not look for an existing link: callers
// must rule out duplicates first. It does not refresh the publication's strings or the keyword's
// cache either; that is also left to the caller.
std::shared_ptr<ZRKeywordItem> ZRPublicationsController::newKeywordItem(
    const ZRKeyword& keyword, qint64 type, const ZRPublication& publication, qint64 priority)
{
    auto item = ZRManagedObject::newObject<ZRKeywordItem>(persistentStoreCoordinator(), nullptr);
    item->setObject_id(publication.uuid());
    item->setKeyword_id(keyword.uuid());
    item->setType(type);
    item->setPriority(priority);
    item->setDirty(true);
    item->save();
    // Posted after the save, when every field of the item has been set, so observers do not meet a
    // half-filled item.
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item, {});
    return item;
}

std::shared_ptr<ZRKeywordItem> ZRPublicationsController::addKeyword(const std::shared_ptr<ZRKeyword>& keyword,
    qint64 type, const std::shared_ptr<ZRPublication>& publication, qint64 index)
{
    if (!keyword || !publication)
        return nullptr;
    // One keyword may be linked once per type; the same keyword under another type does not count
    // as a duplicate here.
    for (const std::shared_ptr<ZRKeyword>& present : keywordsOfType(type, publication)) {
        if (present->uuid() == keyword->uuid()) {
            ZRLogInfo(QStringLiteral("Publication already contains this keyword"));
            return nullptr;
        }
    }
    // A negative index means the front of the list.
    const qint64 position = std::max<qint64>(index, 0);
    std::shared_ptr<ZRKeywordItem> item;
    // The block uses locals by reference and fills in the item returned below, so it must have run
    // by the time deferredTransaction returns.
    deferredTransaction([&] {
        const KeywordItemList items = keywordItemsOfType(type, publication);
        // Followers move up before the new item takes its place: inserting at 1 among three items
        // gives the old second and third priorities 2 and 3. An index at or past the end moves
        // nothing and is stored as given, so 5 in a list of three becomes priority 5.
        if (position < items.size())
            renumberItems(items, qsizetype(position), 1);
        item = newKeywordItem(*keyword, type, *publication, position);
        keyword->clearPublicationsCache();
        refreshKeywordLists(publication);
    });
    return item;
}

std::shared_ptr<ZRKeywordItem> ZRPublicationsController::addKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    if (!keyword || !publication)
        return nullptr;
    // The index is the size of allKeywords(), not of the list for this type. Whenever it is at
    // least as long as that list, no item is renumbered.
    return addKeyword(keyword, type, publication, qint64(publication->allKeywords().size()));
}

std::shared_ptr<ZRKeywordItem> ZRPublicationsController::addKeywordWithName(
    const QString& name, qint64 type, const QString& uuid, const std::shared_ptr<ZRPublication>& publication)
{
    const auto keywords = keywordsOf(*this);
    if (!keywords || !publication)
        return nullptr;
    // The keyword is always looked up under the repository type and the publication's subsection;
    // the type passed in only marks the item that links it.
    const std::shared_ptr<ZRKeyword> keyword
        = keywords->keywordWithName(name, ZRKeywordsController::repositoryItemType, publication->subsection(), uuid);
    return keyword ? addKeyword(keyword, type, publication) : nullptr;
}

std::shared_ptr<ZRKeywordItem> ZRPublicationsController::addKeywordWithName(
    const QString& name, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    return addKeywordWithName(name, type, QString(), publication);
}

// Links many keywords in one pass and tells whether any item was made. The two lists run in
// parallel, so types needs an entry for each keyword. Without firstPosition all items get priority
// 0. The function opens no transaction and leaves the publication's strings alone; addKeywords
// does both around it.
bool ZRPublicationsController::linkKeywords(const KeywordList& keywords, const QList<qint64>& types,
    const std::shared_ptr<ZRPublication>& publication, bool fresh, std::optional<qint64> firstPosition,
    QHash<qint64, KeywordList>* made)
{
    // A second item for one keyword in one kind would be a row the keyword
    // indexes never see: removing the keyword would leave it behind.
    QHash<qint64, QSet<QString>> linked;
    // With fresh set, the caller vouches that the publication has no items of these types yet,
    // which saves the queries. Repeats within the list itself are still caught, since the sets
    // fill up as items are made.
    if (!fresh) {
        // Going through a set queries each type once, however many keywords share it.
        for (const qint64 type : QSet<qint64>(types.cbegin(), types.cend())) {
            for (const std::shared_ptr<ZRKeyword>& present : keywordsOfType(type, publication))
                linked[type].insert(present->uuid());
        }
    }
    qint64 position = firstPosition.value_or(0);
    bool added = false;
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        const std::shared_ptr<ZRKeyword>& keyword = keywords.at(i);
        if (!keyword)
            continue;
        // This reference stays valid because nothing else is inserted into the hash during the
        // pass.
        QSet<QString>& carried = linked[types.at(i)];
        if (carried.contains(keyword->uuid())) {
            ZRLogInfo(QStringLiteral("Publication already contains this keyword"));
            continue;
        }
        carried.insert(keyword->uuid());
        const std::shared_ptr<ZRKeywordItem> item = newKeywordItem(*keyword, types.at(i), *publication, position);
        if (made && item)
            (*made)[types.at(i)].append(keyword);
        // Only items actually made use up a position: A, A, B starting at 4 gives A priority 4 and
        // B priority 5, with no gap for the repeat.
        if (firstPosition)
            ++position;
        keyword->clearPublicationsCache();
        added = true;
    }
    return added;
}

void ZRPublicationsController::addKeywords(
    const KeywordList& keywords, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    if (keywords.isEmpty() || !publication)
        return;
    deferredTransaction([&] {
        // All keywords share one type and get priority 0; existing items keep theirs. The strings
        // are refreshed once after the whole batch, not per keyword.
        linkKeywords(keywords, QList<qint64>(keywords.size(), type), publication, false, std::nullopt);
        refreshKeywordLists(publication);
    });
}

void ZRPublicationsController::addKeywordWithName(
    const QString& name, qint64 type, const PublicationList& publications)
{
    // The outer transaction encloses those the inner calls open, so the whole list is handled as
    // one. Null publications are skipped by the inner call.
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : publications)
            addKeywordWithName(name, type, publication);
    });
}

void ZRPublicationsController::addKeywordsWithNames(
    const QStringList& names, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    deferredTransaction([&] {
        for (const QString& name : names)
            addKeywordWithName(name, type, publication);
    });
}

void ZRPublicationsController::addKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const PublicationList& publications)
{
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : publications)
            addKeyword(keyword, type, publication);
    });
}

void ZRPublicationsController::removeKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    const auto keywords = keywordsOf(*this);
    if (!keywords || !keyword || !publication)
        return;
    KeywordItemList items = keywordItemsOfType(type, publication);
    const qsizetype position = positionOfKeyword(items, *keyword);
    if (position < 0)
        return;
    deferredTransaction([&] {
        // Taking the item out first lets its followers close the gap: removing B from A, B, C
        // leaves C at position 1, and only C is renumbered.
        const std::shared_ptr<ZRKeywordItem> item = items.takeAt(position);
        renumberItems(items, position, 0);
        // Deleting the item and clearing the keyword's cache come before the test below, which
        // must not count this link as a remaining use.
        item->deleteObject();
        keyword->clearPublicationsCache();
        // The keyword goes only when no publication carries it in either list:
        // its own list of publications counts the tags alone.
        if (keywords->publicationsForKeyword(keyword, ZRKeywordsController::tagItemType).isEmpty()
            && keywords->publicationsForKeyword(keyword, ZRKeywordsController::repositoryItemType).isEmpty())
            keywords->deleteObject(keyword);
        refreshKeywordLists(publication);
    });
}

void ZRPublicationsController::removeKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const PublicationList& publications)
{
    if (publications.isEmpty())
        return;
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : publications)
            removeKeyword(keyword, type, publication);
    });
}

void ZRPublicationsController::moveKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type,
    const std::shared_ptr<ZRPublication>& publication, qint64 fromIndex, qint64 toIndex)
{
    // The keyword names the item; the position it is taken from does not.
    static_cast<void>(fromIndex);
    if (!keyword || !publication)
        return;
    KeywordItemList items = keywordItemsOfType(type, publication);
    const qsizetype position = positionOfKeyword(items, *keyword);
    // A target outside the list is ignored, not clamped, and a keyword not linked under this type
    // changes nothing.
    if (position < 0 || toIndex < 0 || toIndex >= items.size())
        return;
    // Moving A from 0 to 2 in A, B, C gives B, C, A; the items between shift by one.
    items.move(position, qsizetype(toIndex));
    deferredTransaction([&] {
        // The whole list is renumbered from 0, which also gives distinct priorities to items that
        // shared one, such as those made by addKeywords.
        renumberItems(items, 0, 0);
        keyword->clearPublicationsCache();
        refreshKeywordLists(publication);
    });
}

void ZRPublicationsController::removeAllKeywordsOfType(qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // Entries in the temporary array are filtered first, for every publication. Those of another
    // type, and those that are no dictionary, are kept in their order.
    const QVariantList entries = publication->tempKeywordArray();
    QVariantList kept;
    for (const QVariant& entry : entries) {
        bool dictionary = false;
        const qint64 entryKind = entryType(entry, &dictionary);
        if (!dictionary || entryKind != type)
            kept.append(entry);
    }
    // The filter only drops entries, so equal sizes mean nothing changed and the setter can be
    // spared.
    if (kept.size() != entries.size())
        publication->setTempKeywordArray(kept);
    // For a temporary publication the array is all that is cleared; no items are touched and
    // nothing is saved here.
    if (publication->temporary())
        return;
    const auto keywords = keywordsOf(*this);
    deferredTransaction([&] {
        if (keywords) {
            // Deletes the links alone; the keyword objects stay, whereas removeKeyword may delete
            // a keyword that nothing carries any more.
            for (const std::shared_ptr<ZRKeywordItem>& item : keywords->keywordItemsOfType(type, publication))
                item->deleteObject();
        }
        refreshKeywordLists(publication);
    });
}

void ZRPublicationsController::setKeywords(
    const KeywordList& keywords, qint64 type, const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // Removal has to come first: otherwise addKeywords would skip keywords already linked, and the
    // removal would then delete their items with the rest. An empty list simply clears the type,
    // as addKeywords then returns at once.
    writeTransaction([&] {
        removeAllKeywordsOfType(type, publication);
        addKeywords(keywords, type, publication);
    });
}
