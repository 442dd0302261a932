/*
 * Works out which publications a collection shows, files and unfiles publications, and fills the
 * cached people sort keys. A table keyed by collection type supplies an SQL condition with its
 * bound values; other types get an empty list, a source of their own, or the answer of the
 * collections controller. Filing saves an item that joins a publication and a collection by uuid,
 * and removal deletes such items down the tree of child collections. Both run in write
 * transactions and clear the cached lists that the change makes stale. The batch methods wrap the
 * single ones in an outer transaction.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionDividers.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QHash>

namespace {

// The conditions of the built-in lists. Every bound is exclusive; a flag or
// state a row keeps as no value counts as 0 (a row written by a merge or an
// older version may lack them, and would otherwise fall out of every list).
const char* const criterionLibrary
    = "((Publication.type > ? OR Publication.type < ?) AND IFNULL(Publication.marked_deleted, 0) = ? AND "
      "IFNULL(Publication.manuscript, 0) = ? AND IFNULL(Publication.read_status, 0) != 3)";
// The values in builtInLists follow the order of the question marks. Articles bind 399, 499, 0, 0:
// types 400 to 498, not deleted, not a manuscript, and read_status other than 3.
const char* const criterionRange
    = "(Publication.type > ? AND Publication.type < ? AND IFNULL(Publication.marked_deleted, 0) = ? AND "
      "IFNULL(Publication.manuscript, 0) = ? AND IFNULL(Publication.read_status, 0) != 3)";
// Takes three type bounds before the two flags. Books bind -1, 299, -999, which gives types 0 to
// 298 together with everything below -999.
const char* const criterionRangeOrBelow
    = "(((Publication.type > ? AND Publication.type < ?) OR Publication.type < ?) AND "
      "IFNULL(Publication.marked_deleted, 0) = ? AND IFNULL(Publication.manuscript, 0) = ? AND "
      "IFNULL(Publication.read_status, 0) != 3)";
// The only condition here that asks for read_status 3. It has no manuscript test, so it takes
// three values and lists manuscripts beside other publications.
const char* const criterionArchive
    = "((Publication.type > ? OR Publication.type < ?) AND IFNULL(Publication.marked_deleted, 0) = ? AND "
      "IFNULL(Publication.read_status, 0) = 3)";
// Neither read_status nor manuscript is tested, so a deleted publication shows up here whatever
// those hold. Trash binds marked_deleted to 1 while the other lists bind 0, which keeps a deleted
// row out of them.
const char* const criterionTrash
    = "((Publication.type > ? OR Publication.type < ?) AND IFNULL(Publication.marked_deleted, 0) = ?)";
// The flag is bound first, ahead of the type bounds. A row with no flag value counts as 0 and so
// belongs to the unflagged list.
const char* const criterionFlag
    = "(IFNULL(Publication.flagged, 0) = ? AND (Publication.type > ? OR Publication.type < ?) AND "
      "IFNULL(Publication.marked_deleted, 0) = ? AND IFNULL(Publication.manuscript, 0) = ? AND "
      "IFNULL(Publication.read_status, 0) != 3)";
const char* const criterionLabel
    = "(IFNULL(Publication.label, 0) = ? AND (Publication.type > ? OR Publication.type < ?) AND "
      "IFNULL(Publication.marked_deleted, 0) = ? AND IFNULL(Publication.manuscript, 0) = ? AND "
      "IFNULL(Publication.read_status, 0) != 3)";
const char* const criterionRating
    = "(IFNULL(Publication.rating, 0) = ? AND (Publication.type > ? OR Publication.type < ?) AND "
      "IFNULL(Publication.marked_deleted, 0) = ? AND IFNULL(Publication.manuscript, 0) = ? AND "
      "IFNULL(Publication.read_status, 0) != 3)";
const char* const criterionType = "(Publication.type = ? AND IFNULL(Publication.marked_deleted, 0) = ? AND "
                                  "IFNULL(Publication.manuscript, 0) = ? AND IFNULL(Publication.read_status, 0) != 3)";

// The values are bound by position, so their number and order must fit the question marks of the
// criterion. The label and rating entries are the exception: they hold four values for five marks
// until publicationCriteriaStringForCollection adds the first.
struct BuiltInList {
    const char* criterion;
    QVariantList values;
};

// The fixed lists by collection type; the flag, label and rating lists put
// the collection's own value first.
const QHash<qint64, BuiltInList>& builtInLists()
{
    // With -1 and -999 as bounds, types from -999 to -1 stay out of the library. Neighbouring
    // ranges share no type: -101 passes for conferences (-201 to -100) but not for periodicals
    // (-101 to 0), and -100 the other way round. The last value of the manuscript entries is 1,
    // which is all that sets them apart from the library entry.
    static const QHash<qint64, BuiltInList> lists{
        {ZRCollectionTypeLibrary, {criterionLibrary, {-1, -999, 0, 0}}},
        {ZRCollectionTypeLastRead, {criterionLibrary, {-1, -999, 0, 0}}},
        {ZRCollectionTypeLastImport, {criterionLibrary, {-1, -999, 0, 0}}},
        {ZRCollectionTypeManuscripts, {criterionLibrary, {-1, -999, 0, 1}}},
        {ZRCollectionTypeMyManuscripts, {criterionLibrary, {-1, -999, 0, 1}}},
        {ZRCollectionTypeArticles, {criterionRange, {399, 499, 0, 0}}},
        {ZRCollectionTypeBooks, {criterionRangeOrBelow, {-1, 299, -999, 0, 0}}},
        {ZRCollectionTypeMedia, {criterionRange, {299, 399, 0, 0}}},
        {ZRCollectionTypePatents, {criterionRange, {499, 699, 0, 0}}},
        {ZRCollectionTypeReports, {criterionRange, {699, 799, 0, 0}}},
        {ZRCollectionTypeConferences, {criterionRange, {-201, -100, 0, 0}}},
        {ZRCollectionTypePeriodicals, {criterionRange, {-101, 0, 0, 0}}},
        {ZRCollectionTypeWebsites, {criterionType, {-300, 0, 0}}},
        {ZRCollectionTypeArchive, {criterionArchive, {-1, -999, 0}}},
        {ZRCollectionTypeTrash, {criterionTrash, {-1, -999, 1}}},
        {ZRCollectionTypeFlagged, {criterionFlag, {1, -1, -999, 0, 0}}},
        {ZRCollectionTypeUnflagged, {criterionFlag, {0, -1, -999, 0, 0}}},
        {ZRCollectionTypeColorLabel, {criterionLabel, {-1, -999, 0, 0}}},
        {ZRCollectionTypeRating, {criterionRating, {-1, -999, 0, 0}}},
    };
    return lists;
}

// The kinds whose own objects fill them.
bool listsNothingItself(qint64 type)
{
    // For these types publicationsForCollection returns an empty list without asking the
    // collections controller, so an empty answer does not mean that the collection has no content.
    switch (type) {
    case ZRCollectionTypeSmart:
    case ZRCollectionTypeHelp:
    case 100:
    case ZRCollectionTypeAuthors:
    case ZRCollectionTypeSearch:
    case 201:
    case ZRCollectionTypeQorvaRoot:
    case ZRCollectionTypeDivider:
    case ZRCollectionTypeSearchCollection:
    case ZRCollectionTypeGoogleDrive:
        return true;
    default:
        return false;
    }
}

// Null entries and objects that do not implement ZRPublicationProtocol are dropped, so the result
// can be shorter than the input. The order is kept.
template <class List> QList<std::shared_ptr<ZRPublicationProtocol>> asMembers(const List& list)
{
    QList<std::shared_ptr<ZRPublicationProtocol>> members;
    members.reserve(list.size());
    for (const auto& entry : list) {
        if (auto member = std::dynamic_pointer_cast<ZRPublicationProtocol>(entry))
            members.append(std::move(member));
    }
    return members;
}

// The cached people sort key a role fills: 1 editor, 2 photographer,
// 3 translator, every other value the authors.
qint64 sortSlotOfRole(quint32 role)
{
    return role >= 1 && role <= 3 ? qint64(role) : 0;
}

// The same type rule as the library list, with the numbers written in because this text is pasted
// into queries that bind no values.
const QString filteringCondition = QStringLiteral("(Publication.type > -1 OR Publication.type < -999)");
// Starts with AND, so it can only follow another condition. The queries below put an empty text in
// its place to let archived publications through.
const QString notArchived = QStringLiteral("AND IFNULL(Publication.read_status, 0) != 3");

} // namespace

std::shared_ptr<ZRCollectionsController> ZRPublicationsController::collections() const
{
    // Null when the collections controller is missing or of another class; the methods here that
    // use it test for that.
    return std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController());
}

// --- Lists

QString ZRPublicationsController::publicationCriteriaStringForCollection(
    const std::shared_ptr<ZRCollection>& collection, QVariantList* arguments) const
{
    // Cleared before any early return, so a list that the caller uses again never keeps the values
    // of an earlier collection.
    if (arguments)
        arguments->clear();
    if (!collection)
        return {};
    const auto found = builtInLists().constFind(collection->type());
    if (found == builtInLists().cend())
        return {};
    // A copy, because the collection's own value goes in front and the table is shared by all
    // calls.
    QVariantList values = found->values;
    // A label collection with label 3 turns -1, -999, 0, 0 into 3, -1, -999, 0, 0, which fits the
    // five marks of criterionLabel. The last branch serves a collection that has the label or
    // rating type without being an object of the matching class; it reads the value by property
    // name.
    if (const auto label = std::dynamic_pointer_cast<ZRColorLabelCollection>(collection))
        values.prepend(label->label());
    else if (const auto rating = std::dynamic_pointer_cast<ZRRatingCollection>(collection))
        values.prepend(rating->rating());
    else if (collection->type() == ZRCollectionTypeColorLabel || collection->type() == ZRCollectionTypeRating)
        values.prepend(collection->value(
            collection->type() == ZRCollectionTypeColorLabel ? QStringLiteral("label") : QStringLiteral("rating")));
    if (arguments)
        *arguments = values;
    return QString::fromLatin1(found->criterion);
}

// Tries the sources in a fixed order: the built-in table, then the types that list nothing, then
// types with a source of their own. What is left goes to the collections controller at the end.
QList<std::shared_ptr<ZRPublicationProtocol>> ZRPublicationsController::publicationsForCollection(
    const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return {};
    QVariantList values;
    const QString criterion = publicationCriteriaStringForCollection(collection, &values);
    // A null string means that the type has no entry in the table, which is different from a
    // condition that matches no rows. In the second case the empty result is final.
    if (!criterion.isNull())
        return asMembers(objectsForCriterium(criterion, values));

    const qint64 type = collection->type();
    if (listsNothingItself(type))
        return {};
    switch (type) {
    case ZRCollectionTypeReadingList: {
        // Without a logged-in online service the reading list is empty. Otherwise the case breaks
        // out of the switch and the collections controller supplies the members.
        const std::shared_ptr<ZRTomelyOnlineAPI> online = ZRTomelyOnlineAPI::sharedInstance();
        if (!online || !online->loggedIn())
            return {};
        break;
    }
    case ZRCollectionTypeTag: {
        const auto tag = std::dynamic_pointer_cast<ZRTagCollection>(collection);
        const auto keywords = std::dynamic_pointer_cast<ZRKeywordsController>(keywordsController());
        if (!tag || !tag->keyword() || !keywords)
            return {};
        return keywords->publicationsForKeyword(tag->keyword(), ZRKeywordsController::tagItemType);
    }
    case ZRCollectionTypeMyPublicationsVirtual:
    case ZRCollectionTypeAuthor: {
        const auto person = std::dynamic_pointer_cast<ZRAuthorCollection>(collection);
        return person ? publicationsForAuthor(person->author(), 999) : QList<std::shared_ptr<ZRPublicationProtocol>>();
    }
    case ZRCollectionTypeSource: {
        const auto source = std::dynamic_pointer_cast<ZRSourceCollection>(collection);
        return source
            ? asMembers(publicationsForBundle(std::dynamic_pointer_cast<ZRPublication>(source->publication())))
            : QList<std::shared_ptr<ZRPublicationProtocol>>();
    }
    default:
        break;
    }
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    return owner ? owner->publicationsInCollection(collection, false, false)
                 : QList<std::shared_ptr<ZRPublicationProtocol>>();
}

ZRPublicationsController::PublicationList ZRPublicationsController::allPublications()
{
    // Reads the members of the library collection and not the whole Publication table, so what
    // that collection leaves out is missing here too. Without a collections controller or a
    // library the result is empty.
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    const std::shared_ptr<ZRCollection> library = owner ? owner->libraryCollection() : nullptr;
    if (!library)
        return {};
    PublicationList all;
    for (const std::shared_ptr<ZRPublicationProtocol>& member : library->publications()) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
            all.append(std::move(publication));
    }
    return all;
}

ZRPublicationsController::PublicationList ZRPublicationsController::syncablePublications()
{
    // Deleted and archived publications are left out, but manuscripts are not tested for, unlike
    // in the library list. IFNULL matters for subtype: NULL != 40 is not true in SQL, so a row
    // without a subtype would otherwise be lost.
    return forCriterium(QStringLiteral("%1 AND (IFNULL(Publication.subtype, 0) != %2) AND "
                                       "(IFNULL(Publication.read_status, 0) != 3 AND "
                                       "IFNULL(Publication.marked_deleted, 0) = 0)")
                            .arg(filteringCondition)
                            .arg(40),
        {});
}

QString ZRPublicationsController::filedPublicationsQueryIncludingArchive(bool includeArchive)
{
    // The inner joins yield one row for each filing, so a publication in two matching collections
    // comes back in two rows.
    return QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN CollectionItem ON Publication.uuid = "
                          "CollectionItem.object_id INNER JOIN Collection ON Collection.uuid = "
                          "CollectionItem.collection WHERE ((CollectionItem.%1 IS NOT NULL) AND (%2) AND "
                          "(IFNULL(Publication.marked_deleted, 0) = 0 %3) AND (Collection.type < 10));")
        .arg(QStringLiteral("ROWID"), filteringCondition, includeArchive ? QString() : notArchived);
}

QString ZRPublicationsController::unfiledPublicationsQueryIncludingArchive(bool includeArchive)
{
    // The subquery finds publications with at least one collection of a type below
    // ZRCollectionTypeLibrary, and NOT IN keeps the rest. An item whose collection row is gone
    // joins to a NULL type, which is not below anything, so it does not count as filed.
    const QString inner = QStringLiteral("(Publication.%1 NOT IN (SELECT Publication.%1 FROM Publication LEFT JOIN "
                                         "CollectionItem ON Publication.uuid = CollectionItem.object_id LEFT JOIN "
                                         "Collection ON CollectionItem.collection = Collection.uuid WHERE "
                                         "Collection.type < %2))")
                              .arg(QStringLiteral("ROWID"))
                              .arg(ZRCollectionTypeLibrary);
    // Unfiled means either no collection item at all or only items that the inner condition does
    // not count. A publication whose sole collection has the library type or a higher one is
    // therefore listed.
    return QStringLiteral(
        "SELECT Publication.* FROM Publication WHERE (%1 %2 AND IFNULL(Publication.marked_deleted, 0) "
        "= 0 AND (%3 OR %4));")
        .arg(filteringCondition, includeArchive ? QString() : notArchived,
            QStringLiteral("(Publication.uuid NOT IN (SELECT CollectionItem.object_id FROM CollectionItem))"), inner);
}

ZRPublicationsController::PublicationList ZRPublicationsController::unfiledPublications()
{
    return forSQL(unfiledPublicationsQueryIncludingArchive(false), {});
}

// --- Filing

std::shared_ptr<ZRCollectionItem> ZRPublicationsController::addPublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
{
    // Null comes back for a missing argument or controller, a smart collection, a publication that
    // is filed there already, and an import that failed. Callers cannot tell these apart.
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    if (!publication || !collection || !owner || collection->isSmartCollection())
        return nullptr;
    // Compares uuids, since two objects may stand for the same collection. It takes the
    // publication as a parameter because it runs twice: for the one passed in and, after an
    // import, for the copy.
    const auto filedIn = [&](const std::shared_ptr<ZRPublication>& member) {
        for (const std::shared_ptr<ZRCollection>& holding : owner->collectionsForPublication(member)) {
            if (holding && holding->uuid() == collection->uuid())
                return true;
        }
        return false;
    };
    if (filedIn(publication))
        return nullptr;
    // Declared outside the lambda, so a return inside the transaction leaves it null and the
    // method then returns null.
    std::shared_ptr<ZRCollectionItem> item;
    writeTransaction([&] {
        std::shared_ptr<ZRPublication> member = publication;
        // Manual collections and My Publications hold library publications:
        // a search result joins as its imported copy, a manuscript as a
        // normal publication.
        if (collection->isManualCollection() || collection->isMyPublicationsCollection()) {
            if (member->searchresult()) {
                member = importSearchResultPublication(member, false, false);
                // An import that failed, or a copy filed there already.
                if (!member || filedIn(member))
                    return;
            }
            // Tested on the current member, so an imported copy that is a manuscript is converted
            // as well. If the conversion gives nothing, the manuscript itself is filed, whereas a
            // failed import ends the filing.
            if (member->manuscript()) {
                if (auto converted = convertManuscriptToNormalPublication(member))
                    member = std::move(converted);
            }
        }
        item = ZRManagedObject::newObject<ZRCollectionItem>(persistentStoreCoordinator(), owner);
        // Links the member and not the publication passed in: after an import or conversion these
        // can be different objects, and a caller who needs the filed one must look at the item.
        item->setObject_id(member->uuid());
        item->setCollection(collection->uuid());
        item->save();
        // Comes after the item is saved, so that the next reading of the collection is made with
        // the new item in the store.
        collection->clearPublicationsCache();
        if (collection->isManualCollection() || collection->isQorvaCollection()) {
            // The returned string is discarded because the call is made for its effect: after the
            // clearing, the text is worked out again with the new item in place, and the save
            // follows.
            member->clearCollectionString();
            static_cast<void>(member->collectionString());
            member->save();
        }
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item);
    });
    return item;
}

QList<std::shared_ptr<ZRCollectionItem>> ZRPublicationsController::addPublications(
    const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection)
{
    QList<std::shared_ptr<ZRCollectionItem>> items;
    if (!collection || publications.isEmpty())
        return items;
    // addPublication opens a transaction of its own inside this one, so writeTransaction has to
    // allow nesting. Publications that yield no item are skipped, which can make the result
    // shorter than the list.
    writeTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : publications) {
            if (auto item = addPublication(publication, collection))
                items.append(std::move(item));
        }
    });
    return items;
}

bool ZRPublicationsController::deletePublication(const std::shared_ptr<ZRPublication>& publication)
{
    return deleteObject(publication);
}

void ZRPublicationsController::removeFromTree(const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZRCollection>& collection, QSet<QString>& visited)
{
    // A parent cycle (sync can bring one) is walked once.
    if (!collection || visited.contains(collection->uuid()))
        return;
    // Marked before the children are visited, so that a child that leads back here finds its
    // parent already in the set.
    visited.insert(collection->uuid());
    const std::shared_ptr<ZRCollectionsController> owner = collections();
    const std::shared_ptr<ZRCollectionItem> item
        = owner ? owner->collectionItemForCollection(collection, publication) : nullptr;
    // A branch ends where the publication has no item. Children are visited only below a
    // collection that held the publication itself.
    if (!item)
        return;
    // The item goes first and the two caches after it, so neither can be filled again from the
    // deleted item. Unlike addPublication, this leaves the collection string to be worked out when
    // it is next asked for.
    item->deleteObject();
    collection->clearPublicationsCache();
    publication->clearCollectionString();
    for (const std::shared_ptr<ZRCollection>& child : collection->children())
        removeFromTree(publication, child, visited);
}

void ZRPublicationsController::removePublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
{
    if (!publication || !collection)
        return;
    writeTransaction([&] {
        // The set belongs to one walk for one publication. Shared between publications, it would
        // make the second walk stop at once, as the top collection would already be in it.
        QSet<QString> visited;
        removeFromTree(publication, collection, visited);
    });
}

void ZRPublicationsController::removePublications(
    const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection || publications.isEmpty())
        return;
    writeTransaction([&] {
        // Each call opens a nested transaction and starts with a new visited set. Null entries are
        // passed over by removePublication.
        for (const std::shared_ptr<ZRPublication>& publication : publications)
            removePublication(publication, collection);
    });
}

// --- Sort keys

void ZRPublicationsController::loadAuthorSortStringsOfType(quint32 role)
{
    // With the last author as the key each publication computes its own.
    if (ZRPublicationDisplaySettings::current().authorNumber == 2)
        return;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return;
    // The query binds the role as given, while the cache uses the slot. Role 2 reads type 2 and
    // fills slot 2; role 5 reads type 5 but fills slot 0, as role 0 does.
    const qint64 slot = sortSlotOfRole(role);
    // One query brings the names for the whole role. Only the person at priority 0 counts, so
    // later people of the same role do not affect the key.
    const auto rows = coordinator->executeQuery(
        QStringLiteral("SELECT OrderedAuthor.object_id,Author.name_string FROM OrderedAuthor INNER JOIN Author ON "
                       "Author.uuid = OrderedAuthor.author_id WHERE OrderedAuthor.priority = 0 AND "
                       "OrderedAuthor.type = ? AND OrderedAuthor.object_id IN (SELECT Publication.uuid from "
                       "Publication);"),
        {qint64(role)});
    // A query that gives no result is treated as an empty list, and the work goes on with the
    // cached publications below.
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(
            objectWithUUID(row.value(QStringLiteral("object_id")).toString()));
        if (!publication)
            continue;
        QString name = row.value(QStringLiteral("name_string")).toString();
        // A person without a name still gets a non-null key, the same one that the loop below
        // gives to publications without a person in this role.
        if (name.isNull())
            name = QStringLiteral("");
        publication->setCachedPeopleSortKey(slot, name);
    }
    // Covers cached publications for which the query had no row. If P and Q are cached and only P
    // has a person in this role, P gets the name above and Q gets a blank key here, so Q no longer
    // counts as having none. Keys that are already set stay as they are.
    for (const qint64 rowUID : allCachedRowUIDs()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(cachedObjectWithRowUID(rowUID));
        if (publication && !publication->cachedPeopleSortKey(slot))
            publication->setCachedPeopleSortKey(slot, QStringLiteral(""));
    }
}
