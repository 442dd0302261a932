/*
 * Lets the user add, remove and reorder the people of one role on one or more publications. The
 * base picker asks the overrides for candidates, matches and titles, and m_type decides which role
 * they all read and write, so it has to be set before a pick begins. Adding and removing go
 * through changeEachPublication, which works store by store. Every reordering, whether from a
 * list, a drop or Alt with an arrow key, is reduced to a wanted order per publication and handed
 * to applyOrder, which writes the moves. Dragged authors travel as a keyed archive of uuids that
 * the decoding side turns back into records.
 */
#include "ZRFoundation/views/pickers/ZRAuthorsPicker.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QTreeView>

#include <array>

namespace {

namespace keyed = zr::proxies::keyed;

// One row of names per role: the four property keys that notifications and lookups use, then the
// singular and plural titles, which are for display and are not property keys.
struct AuthorRoleKeys {
    const char* relation;
    const char* shortString;
    const char* fullString;
    const char* ordered;
    const char* title;
    const char* titles;
};

// A role's number is its row here, so the order of the rows is part of the contract with callers
// that pass 0 to 3. Inserting a row in the middle would renumber the roles after it.
constexpr std::array<AuthorRoleKeys, 4> authorRoles{{
    {"authors", "author_string", "full_author_string", "orderedAuthors", "Author", "Authors"},
    {"editors", "editor_string", "full_editor_string", "orderedEditors", "Editor", "Editors"},
    {"photographers", "photographer_string", "full_photographer_string", "orderedPhotographers", "Photographer",
        "Photographers"},
    {"translators", "translator_string", "full_translator_string", "orderedTranslators", "Translator", "Translators"},
}};

const AuthorRoleKeys* roleKeys(qint64 type)
{
    // The check is made on the signed 64-bit value before the cast to size_t; a negative type
    // would otherwise become a huge index. Callers get null for an unknown role and answer with an
    // empty result.
    return type >= 0 && type < qint64(authorRoles.size()) ? &authorRoles[size_t(type)] : nullptr;
}

// Null for an empty pointer as well as for a record of another class, so callers can filter mixed
// lists with one test.
std::shared_ptr<ZRAuthor> authorOf(const ZRRelatableObject& object)
{
    return std::dynamic_pointer_cast<ZRAuthor>(object);
}

// Authors are the same person in the same store when their uuids agree; the
// identity map usually makes them the same object as well.
bool sameAuthor(const ZRManagedObject* a, const ZRManagedObject* b)
{
    // Two records without a uuid are different people unless they are the same object; without the
    // isEmpty test all unsaved or incomplete authors would count as one.
    return a == b || (a && b && !a->uuid().isEmpty() && a->uuid() == b->uuid());
}

qsizetype indexOfAuthor(const ZRRelatableObjectList& list, const ZRManagedObject* author)
{
    // Linear search by sameAuthor rather than by pointer, so a second object for the same uuid is
    // found too. A null author matches only a null entry.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (sameAuthor(list.at(i).get(), author))
            return i;
    return -1;
}

QString standardNameOf(const ZRRelatableObject& object)
{
    // Text for matching, sorting and titles alike; an object that is no author yields an empty
    // string instead of failing.
    const auto author = authorOf(object);
    return author ? author->standard_name() : QString();
}

std::shared_ptr<ZRAuthorsController> authorsControllerOf(const ZRRelatableObject& publication)
{
    // Each publication leads to the authors controller of its own library, which is why the edited
    // publications may come from different stores.
    const auto controller = publication ? publication->controller() : nullptr;
    return controller ? std::dynamic_pointer_cast<ZRAuthorsController>(controller->authorsController()) : nullptr;
}

// The edited publications grouped by the store they belong to, each group in
// the order of the list, the groups in the order their first member comes.
QList<std::pair<std::shared_ptr<ZRPersistentStoreCoordinator>, ZRRelatableObjectList>> byStore(
    const ZRRelatableObjectList& publications)
{
    // A list of pairs rather than a hash, because the order of the groups matters; the search
    // through it is linear, with one entry per store.
    QList<std::pair<std::shared_ptr<ZRPersistentStoreCoordinator>, ZRRelatableObjectList>> groups;
    for (const ZRRelatableObject& object : publications) {
        const auto store = zr::pickers::storeOf(object);
        // Objects without a store or that are no publications are dropped here, so
        // changeEachPublication can use both for every member of a group without testing again.
        if (!store || !zr::pickers::publicationOf(object))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& each) { return each.first == store; });
        if (group == groups.end())
            groups.append({store, {object}});
        else
            group->second.append(object);
    }
    return groups;
}

} // namespace

ZRAuthorsPicker::ZRAuthorsPicker(QObject* delegate, const QString& nibName)
    : ZRRelatedObjectsPicker(delegate, nibName)
{
    // Key presses arrive at the view and mouse events at its viewport, so the filter has to sit on
    // both. Without an outline view there is nothing to drag in and the setup is skipped.
    if (QTreeView* view = outlineView()) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        pasteboardHandler().setUpPasteboardHandling();
    }
}

ZRAuthorsPicker* ZRAuthorsPicker::sharedAuthorsPicker()
{
    // Made on the first call and kept in a function-local static, so later calls return the same
    // picker along with whatever type and store were last set on it.
    static ZRAuthorsPicker* const shared = zr::pickers::makeSharedPicker<ZRAuthorsPicker>();
    return shared;
}

QStringList ZRAuthorsPicker::allPropertyKeysForOrderedAuthorType(qint64 type)
{
    const AuthorRoleKeys* keys = roleKeys(type);
    if (!keys)
        return {};
    // propertyKeys passes these four on to the update notifications, and
    // orderedAuthorTypeForPropertyKey searches them, so a key left out here is neither announced
    // nor recognised.
    return {QString::fromLatin1(keys->relation), QString::fromLatin1(keys->shortString),
        QString::fromLatin1(keys->fullString), QString::fromLatin1(keys->ordered)};
}

QString ZRAuthorsPicker::authorsPropertyKeyForOrderedAuthorType(qint64 type)
{
    const AuthorRoleKeys* keys = roleKeys(type);
    return keys ? QString::fromLatin1(keys->relation) : QString();
}

QString ZRAuthorsPicker::fullAuthorStringPropertyKeyForOrderedAuthorType(qint64 type)
{
    const AuthorRoleKeys* keys = roleKeys(type);
    return keys ? QString::fromLatin1(keys->fullString) : QString();
}

QString ZRAuthorsPicker::humanReadableAuthorTypeTitleForOrderedAuthorType(qint64 type, bool plural)
{
    const AuthorRoleKeys* keys = roleKeys(type);
    return keys ? QString::fromLatin1(plural ? keys->titles : keys->title) : QString();
}

qint32 ZRAuthorsPicker::orderedAuthorTypeForPropertyKey(const QString& key)
{
    // Tries the roles in order: "full_editor_string" is not among the keys of role 0 but is among
    // those of role 1, so 1 is returned. The display titles are not searched.
    for (qint32 type = 0; type < qint32(authorRoles.size()); ++type)
        if (allPropertyKeysForOrderedAuthorType(type).contains(key))
            return type;
    // The same number as the author role, so a caller cannot tell an unknown key from an author
    // key by the result alone.
    return 0;
}

QByteArray ZRAuthorsPicker::archiveAuthorUUIDs(const QStringList& uuids)
{
    // Builds the archive's flat object table. For two uuids it ends as null, array, first uuid,
    // second uuid, class entry: the array refers to entries 2 and 3, its class is entry 4, and the
    // root is entry 1.
    QVariantList objects{keyed::nullObject};
    QVariantList references;
    objects.append(QVariant()); // the array, filled in below
    for (const QString& uuid : uuids) {
        // The reference is taken before the append, while the table's size is still the index that
        // the uuid is about to get.
        references.append(keyed::uid(objects.size()));
        objects.append(uuid);
    }
    const qint64 classIndex = objects.size();
    objects.append(keyed::classEntry(QStringLiteral("NSArray")));
    // Only now are all the references and the index of the class entry known, so the placeholder
    // at index 1 can be replaced by the real array.
    objects[1] = QVariantMap{{QStringLiteral("NS.objects"), references}, {keyed::classKey, keyed::uid(classIndex)}};
    return ZRPropertyList::write(keyed::archive(objects, keyed::uid(1)), ZRPropertyList::Format::Binary);
}

std::optional<QStringList> ZRAuthorsPicker::unarchiveAuthorUUIDs(const QByteArray& data)
{
    // The size is tested before the property list is parsed, so oversized pasteboard data costs no
    // parsing.
    if (data.isEmpty() || data.size() > ZROutlineViewDrop::maximumPasteboardDataSize)
        return std::nullopt;
    const auto table = keyed::objectsAndRoot(ZRPropertyList::read(data));
    if (!table)
        return std::nullopt;
    const auto& [objects, root] = *table;
    const QString className = keyed::className(objects, root);
    // Both array classes are accepted, although archiveAuthorUUIDs writes only the first of them.
    if (className != QLatin1String("NSArray") && className != QLatin1String("NSMutableArray"))
        return std::nullopt;
    const QVariant members = objects.at(root).toMap().value(QStringLiteral("NS.objects"));
    if (!keyed::isList(members))
        return std::nullopt;
    const QVariantList references = members.toList();
    // Limits the number of entries separately from the number of bytes, since many references can
    // point to the same small text.
    if (references.size() > zr::outline::maximumIdentifiers)
        return std::nullopt;
    QStringList uuids;
    for (const QVariant& reference : references) {
        // Each member has to refer to an entry of the table that is a string. One bad member
        // rejects the whole archive rather than giving a shortened list; an archive of an empty
        // array is valid and gives an empty list.
        const auto index = keyed::reference(reference, objects.size());
        if (!index || objects.at(*index).metaType().id() != QMetaType::QString)
            return std::nullopt;
        uuids.append(objects.at(*index).toString());
    }
    return uuids;
}

void ZRAuthorsPicker::pickAuthorsOfType(qint32 type, const ZRRelatableObjectList& publications, QWidget* view,
    unsigned position, const QString& title, PickHandler pickHandler, CompletionHandler completionHandler)
{
    // Set before the pick starts, because the overrides that the base class calls look up related
    // authors through m_type.
    m_type = type;
    pickObjectsRelatedToObjects(publications, view, position, title, std::move(pickHandler), std::move(completionHandler));
}

ZRAuthorsPicker::AuthorList ZRAuthorsPicker::authorsOfCurrentTypeForPublication(const ZRRelatableObject& publication)
{
    // Reads the list from the controller at each call instead of caching it, so a call made after
    // a change sees the controller's current answer. A publication without an authors controller
    // counts as having no authors.
    const auto authors = authorsControllerOf(publication);
    return authors ? authors->authorsOfType(quint32(m_type), publication) : AuthorList();
}

std::shared_ptr<ZRAuthorsController> ZRAuthorsPicker::currentAuthorsContorller()
{
    // New authors are made in the library of the first edited publication; the shared controller
    // steps in when nothing is edited or that publication has no authors controller.
    if (!objects().isEmpty())
        if (auto authors = authorsControllerOf(objects().first()))
            return authors;
    return ZRAuthorsController::sharedAuthorsController();
}

// --- Candidates

ZRRelatableObjectList ZRAuthorsPicker::allRelatableObjects()
{
    // The candidates come from the store set on the picker, not from the edited publications.
    // Without a store, or without an authors controller in it, there are none.
    const auto authors = m_store ? std::dynamic_pointer_cast<ZRAuthorsController>(
                                       m_store->controllerOfClass(ZRAuthorsController::controllerClassName))
                                 : nullptr;
    if (!authors)
        return {};
    ZRRelatableObjectList candidates;
    const AuthorList all = authors->allAuthors();
    candidates.reserve(all.size());
    for (const auto& author : all)
        if (author)
            candidates.append(author);
    return candidates;
}

ZRRelatableObjectList ZRAuthorsPicker::allCurrentlyRelatedObjects()
{
    // The last edited publication sets the order: its authors come first in their own order, and
    // authors found only on the others follow, sorted by name. With lists C, A and then B, A the
    // result is B, A, C.
    const ZRRelatableObjectList edited = objects();
    if (edited.isEmpty())
        return {};
    ZRRelatableObjectList related;
    for (const auto& author : authorsOfCurrentTypeForPublication(edited.last()))
        if (author && indexOfAuthor(related, author.get()) < 0)
            related.append(author);
    ZRRelatableObjectList others;
    // Stops before the last publication, which was handled above. An author is taken once, and
    // only if neither list holds it yet.
    for (qsizetype i = 0; i + 1 < edited.size(); ++i)
        for (const auto& author : authorsOfCurrentTypeForPublication(edited.at(i)))
            if (author && indexOfAuthor(related, author.get()) < 0 && indexOfAuthor(others, author.get()) < 0)
                others.append(author);
    // These authors come from several lists and have no common order, so the name decides; the
    // first part must stay unsorted because its order is the significant one.
    if (others.size() > 1)
        zr::pickers::sortStably(others, relatableObjectComparator());
    return related + others;
}

ZRRelatedObjectsPicker::Comparator ZRAuthorsPicker::relatableObjectComparator()
{
    return zr::pickers::comparatorByName(standardNameOf);
}

ZRRelatableObjectList ZRAuthorsPicker::makeNewRelatableObjectsFromUserInput()
{
    const auto authors = currentAuthorsContorller();
    // Input without a usable name makes nothing, so no author record without a name comes from an
    // empty field.
    if (!authors || zr::pickers::nameFromUserInput(userInput()).isEmpty())
        return {};
    ZRRelatableObjectList made;
    // One input can name several people, so the result is a list. The raw text is passed on, and
    // the controller decides how to divide it.
    for (const auto& author : authors->authorsForNames(userInput()))
        if (author)
            made.append(author);
    return made;
}

bool ZRAuthorsPicker::relatableObjectMatchesUserInput(const ZRRelatableObject& candidate)
{
    // Matching anywhere in the name keeps a candidate in the list; the override below asks for
    // equality with the whole name, apart from case.
    return zr::zr_localizedCaseInsensitiveContainsString(standardNameOf(candidate), userInput());
}

bool ZRAuthorsPicker::relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate)
{
    return zr::pickers::isEqualIgnoringCase(standardNameOf(candidate), userInput());
}

bool ZRAuthorsPicker::relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object)
{
    // Rejects other records before the list is fetched. A null candidate ends here as well, so
    // sameAuthor is never asked about one.
    if (!authorOf(candidate))
        return false;
    for (const auto& author : authorsOfCurrentTypeForPublication(object))
        if (sameAuthor(author.get(), candidate.get()))
            return true;
    return false;
}

QString ZRAuthorsPicker::titleForRelatableObject(const ZRRelatableObject& candidate)
{
    const QString name = standardNameOf(candidate);
    // A name of blanks alone would show as an empty row, so it gets the placeholder; any other
    // name is shown untrimmed.
    return zr::stringByTrimmingWhitespace(name).isEmpty() ? zr::ui::localized("Unnamed author") : name;
}

// --- Changes

void ZRAuthorsPicker::changeEachPublication(const ZRRelatableObjectList& candidates, bool adding)
{
    // Shared path of adding and removing. For each store one transaction covers all its
    // publications, and each publication that really changed is announced once, however many
    // candidates touched it.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const QStringList keys = propertyKeys();
    const auto role = quint32(m_type);
    for (const auto& [store, group] : byStore(objects())) {
        QList<std::shared_ptr<ZRPublication>> changed;
        store->transaction([&] {
            for (const ZRRelatableObject& object : group) {
                const auto publication = zr::pickers::publicationOf(object);
                const auto publications = zr::pickers::publicationsControllerOf(object);
                const auto authors = authorsControllerOf(object);
                // A publication lacking either controller is skipped, and the others in the
                // transaction still get the change.
                if (!publications || !authors)
                    continue;
                bool didChange = false;
                for (const ZRRelatableObject& candidate : candidates) {
                    if (!authorOf(candidate))
                        continue;
                    // An author of another library is first found or made in
                    // the publication's own.
                    const auto own = authorOf(authors->findOrCreateEquivalent(candidate, publication->subsection()));
                    // From here on only the author that belongs to the publication's own library
                    // is used; linking the candidate itself could join records of two stores.
                    if (!own)
                        continue;
                    // Asked again for each candidate, so an author already present is not added
                    // twice, and removing one that is absent neither calls the controller nor
                    // counts as a change.
                    const bool has = relatableObjectIsRelatedToObject(own, object);
                    if (adding && !has) {
                        // The call stands left of the || on purpose: with didChange first,
                        // short-circuiting would skip every add after the first success.
                        didChange = publications->addAuthor(own, role, publication) != nullptr || didChange;
                    } else if (!adding && has) {
                        publications->removeAuthor(own, role, publication);
                        didChange = true;
                    }
                }
                if (didChange) {
                    changed.append(publication);
                    // Posted inside the transaction and after the last candidate, so observers
                    // hear about the finished list of this publication.
                    zr::postNotificationForUpdatingManagedObject(center, publication, keys);
                }
            }
            return true;
        });
    }
}

void ZRAuthorsPicker::addRelatedObjects(const ZRRelatableObjectList& candidates)
{
    changeEachPublication(candidates, true);
}

void ZRAuthorsPicker::removeRelatedObjects(const ZRRelatableObjectList& candidates)
{
    changeEachPublication(candidates, false);
}

bool ZRAuthorsPicker::applyOrder(const ZRRelatableObject& object, const AuthorList& arranged)
{
    const auto publication = zr::pickers::publicationOf(object);
    const auto publications = zr::pickers::publicationsControllerOf(object);
    const auto store = zr::pickers::storeOf(object);
    const AuthorList current = authorsOfCurrentTypeForPublication(object);
    // Compares the pointers in order, so an unchanged order opens no transaction and posts no
    // notification.
    if (!publication || !publications || !store || arranged == current)
        return false;
    // Moving links one by one keeps every link (and what it records) and
    // rewrites only the positions that change.
    store->transaction([&] {
        // A working copy that repeats each move made in the store. Turning A, B, C into C, A, B
        // takes one move, from 2 to 0; after it the copy already matches at places 1 and 2.
        AuthorList order = current;
        for (qsizetype k = 0; k < arranged.size(); ++k) {
            // Places before k are already settled, so the search starts at k, and an author that
            // is in place costs one comparison.
            qsizetype from = k;
            while (from < order.size() && order.at(from) != arranged.at(k))
                ++from;
            // Either the author is in place already or it is not in this publication at all;
            // neither calls for a move.
            if (from == k || from >= order.size())
                continue;
            // Both positions refer to the list as the earlier moves left it. That is why the copy
            // has to be changed right after this call; otherwise the next position would be wrong.
            publications->moveAuthor(arranged.at(k), quint32(m_type), publication, quint64(from), quint64(k));
            order.move(from, k);
        }
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication, propertyKeys());
        return true;
    });
    return true;
}

// A new order moves only the authors a publication already has: the places
// they hold in its list are filled with them in the order of the given list.
// Authors it does not have are not added, and authors the list leaves out
// stay where they are, so arranging several publications at once never gives
// one of them another's authors or takes any away.
void ZRAuthorsPicker::setRelatedObjects(const ZRRelatableObjectList& candidates)
{
    for (const ZRRelatableObject& object : objects()) {
        // With current order A, B, C, D and the given list D, X, A, the places held are 0 and 3.
        // They are filled with D and then A, giving D, B, C, A; X is ignored.
        const AuthorList current = authorsOfCurrentTypeForPublication(object);
        QList<qsizetype> places;
        QList<std::pair<qsizetype, std::shared_ptr<ZRAuthor>>> listed;
        for (qsizetype i = 0; i < current.size(); ++i) {
            const qsizetype at = indexOfAuthor(candidates, current.at(i).get());
            if (at < 0)
                continue;
            places.append(i);
            listed.append({at, current.at(i)});
        }
        // Sorts by position in the given list. Being stable, it keeps two entries that match the
        // same candidate in their present order.
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        AuthorList arranged = current;
        for (qsizetype k = 0; k < places.size(); ++k)
            arranged[places.at(k)] = listed.at(k).second;
        applyOrder(object, arranged);
    }
    // Called once, after every publication has been handled, and also when no order changed.
    if (const PickHandler handler = pickHandler())
        handler(objects(), candidates, false);
}

// Dragged authors go before the anchor (to the end without one) in each
// publication that has them; every other author keeps its place relative to
// the rest. In a publication the dragged authors land before the first of
// its remaining authors that the new shown order puts after them.
void ZRAuthorsPicker::moveRelatedAuthors(const ZRRelatableObjectList& dragged, const ZRRelatableObject& anchor)
{
    // Works out what follows the drop point once, from the combined list, and then applies it to
    // each publication. If A, B, C, D is shown and D is dragged before B, the authors that follow
    // are B and C; a publication with A, C, D becomes A, D, C.
    ZRRelatableObjectList shown = allCurrentlyRelatedObjects();
    shown.removeIf([&dragged](const ZRRelatableObject& each) { return indexOfAuthor(dragged, each.get()) >= 0; });
    // The dragged authors are already out of the list here, so an anchor that is itself dragged is
    // not found and counts as no anchor, which means the end.
    const qsizetype at = anchor ? indexOfAuthor(shown, anchor.get()) : -1;
    const ZRRelatableObjectList after = at < 0 ? ZRRelatableObjectList() : shown.mid(at);
    for (const ZRRelatableObject& object : objects()) {
        const AuthorList current = authorsOfCurrentTypeForPublication(object);
        AuthorList moving;
        // The outer loop runs over the dragged list, so the authors land in the order they were
        // dragged, not in the order the publication had them.
        for (const ZRRelatableObject& each : dragged)
            for (const auto& author : current)
                if (sameAuthor(author.get(), each.get()))
                    moving.append(author);
        if (moving.isEmpty())
            continue;
        AuthorList rest = current;
        rest.removeIf([&dragged](const std::shared_ptr<ZRAuthor>& each) { return indexOfAuthor(dragged, each.get()) >= 0; });
        // The end is the default; it holds when none of the remaining authors belongs after the
        // drop point.
        qsizetype position = rest.size();
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (indexOfAuthor(after, rest.at(i).get()) >= 0) {
                position = i;
                break;
            }
        AuthorList arranged = rest.mid(0, position) + moving + rest.mid(position);
        applyOrder(object, arranged);
    }
    if (const PickHandler handler = pickHandler())
        handler(objects(), dragged, false);
}

bool ZRAuthorsPicker::moveSelectedRelatedAuthor(int step)
{
    QTreeView* view = outlineView();
    // Only single steps are supported, because the anchor chosen below fits a distance of exactly
    // one.
    if (!view || (step != -1 && step != 1))
        return false;
    const ZRRelatableObject selected = model().candidateAt(zr::outline::selectedItem(*view));
    if (!selected || !relatableObjectIsRelatedToAnyObject(selected))
        return false;
    const ZRRelatableObjectList related = allCurrentlyRelatedObjects();
    const qsizetype from = indexOfAuthor(related, selected.get());
    // In A, B, C, moving B down gives a target of 2. The anchor would be at 3, past the end, where
    // value() gives a null pointer, so B goes last: A, C, B.
    const qsizetype to = from + step;
    if (from < 0 || to < 0 || to >= related.size())
        return false;
    // Up: before the one above; down: before the one after the next.
    moveRelatedAuthors({selected}, step < 0 ? related.at(to) : related.value(to + 1));
    noteDidArrangeRelatedObjects();
    filteredRelatableObjects();
    // Looked up only after the move, since the author's row has changed; selecting it again lets
    // repeated key presses carry the same author further.
    const QModelIndex row = model().indexOfCandidate(shownRelatableObject(selected.get()));
    if (row.isValid())
        zr::outline::selectItem(*view, row);
    return true;
}

// --- Drag and drop

QStringList ZRAuthorsPicker::supportedPasteboardTypes()
{
    return {authorUUIDArrayPasteboardType};
}

QHash<QString, QByteArray> ZRAuthorsPicker::encodeItemsInSupportedPasteboardTypes(const QModelIndexList& items)
{
    QStringList uuids;
    // Rows whose candidate is no author are left out, and if none remains the result is empty, so
    // no archive of an empty array is written.
    for (const QModelIndex& item : items)
        if (const auto author = authorOf(model().candidateAt(item)))
            uuids.append(author->uuid());
    if (uuids.isEmpty())
        return {};
    return {{authorUUIDArrayPasteboardType, archiveAuthorUUIDs(uuids)}};
}

std::optional<QVariantList> ZRAuthorsPicker::decodeItemsForPasteboardType(const QString& type, const QByteArray& data)
{
    if (type != authorUUIDArrayPasteboardType)
        return std::nullopt;
    // A foreign type or unreadable data gives no value, while a readable archive whose uuids match
    // no author gives an empty list. validateDrop refuses both.
    const auto uuids = unarchiveAuthorUUIDs(data);
    if (!uuids)
        return std::nullopt;
    QVariantList authors;
    for (const QString& uuid : *uuids) {
        const auto found = ZRManagedObjectsController::objectWithUUID(uuid, ZRAuthorsController::controllerClassName);
        if (authorOf(found))
            authors.append(QVariant::fromValue(ZRRelatableObject(found)));
    }
    return authors;
}

bool ZRAuthorsPicker::validateDrop(ZROutlineViewDrop& drop)
{
    // Drops are for arranging only, so data dragged from another view is refused before it is
    // decoded.
    if (!drop.dragSourceIsSameView())
        return false;
    const auto items = drop.itemsForPasteboardType(authorUUIDArrayPasteboardType);
    if (!items || items->isEmpty())
        return false;
    const QModelIndex target = drop.targetItem();
    const qint64 index = drop.dropIndex();
    // A drop on a row is turned into an insertion at that row's index with no target item, so
    // performDrop has just one form to handle. The row must be a related author.
    if (target.isValid() && index == -1) {
        if (!relatableObjectIsRelatedToAnyObject(model().candidateAt(target)))
            return false;
        drop.setDropIndex(target.row());
        drop.setTargetItem(QModelIndex());
    } else if (!target.isValid() && index != -1) {
        // An index equal to the row count is allowed and means below the last row.
        if (index > model().rowCount())
            return false;
        // The row above the gap has to be a related author, which keeps the drop within the
        // related authors or directly below the last of them. At index 0 there is no row above to
        // test.
        if (index >= 1 && !relatableObjectIsRelatedToAnyObject(model().candidateAt(model().index(int(index - 1), 0))))
            return false;
    } else {
        return false;
    }
    drop.setDragOperation(ZRDragOperationMove);
    // performDrop reads these items back, so the data is not decoded a second time.
    drop.setValidatedItems(*items);
    return true;
}

bool ZRAuthorsPicker::performDrop(ZROutlineViewDrop& drop)
{
    ZRRelatableObjectList dragged;
    // An author listed twice is taken once; otherwise moveRelatedAuthors would put it into the new
    // order twice.
    for (const QVariant& item : drop.validatedItems())
        if (const auto author = authorOf(item.value<ZRRelatableObject>()); author && indexOfAuthor(dragged, author.get()) < 0)
            dragged.append(author);
    if (dragged.isEmpty())
        return false;
    ZRRelatableObjectList list = allCurrentlyRelatedObjects();
    // The anchor is the first related author shown at the drop row or below
    // that is not dragged; the dragged authors go before it.
    ZRRelatableObject anchor;
    const int rows = model().rowCount();
    // Begins at row 0 should the index be negative. If the loop runs out of rows the anchor stays
    // null, and the dragged authors go to the end.
    for (int row = int(qMax<qint64>(0, drop.dropIndex())); row < rows && !anchor; ++row) {
        const ZRRelatableObject shown = model().candidateAt(model().index(row, 0));
        if (shown && indexOfAuthor(dragged, shown.get()) < 0 && indexOfAuthor(list, shown.get()) >= 0)
            anchor = shown;
    }
    moveRelatedAuthors(dragged, anchor);
    noteDidArrangeRelatedObjects();
    return true;
}

// --- Keys

// A press on a related author followed by a move past the drag distance
// drags that author (its uuid archived) within the outline.
bool ZRAuthorsPicker::startDragFromViewport(QEvent* event)
{
    QTreeView* view = outlineView();
    if (!view)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // A press only records where a drag might begin; false is returned so that the view still
        // handles selection. Any button other than the left one clears the record.
        m_dragStart = press->button() == Qt::LeftButton ? press->position().toPoint() : QPoint(-1, -1);
        // A persistent index follows its row if the model changes between press and move, and
        // turns invalid if the row goes away.
        m_dragRow = press->button() == Qt::LeftButton ? QPersistentModelIndex(view->indexAt(m_dragStart))
                                                      : QPersistentModelIndex();
        return false;
    }
    if (event->type() != QEvent::MouseMove)
        return false;
    const auto* move = static_cast<QMouseEvent*>(event);
    if (!(move->buttons() & Qt::LeftButton) || !m_dragRow.isValid()
        || (move->position().toPoint() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return false;
    const QModelIndex row = m_dragRow;
    // Cleared before the drag is tried, so one press starts at most one drag and a refused row is
    // not tried again at each further movement. The copy above keeps the row for this call.
    m_dragRow = QPersistentModelIndex();
    if (!relatableObjectIsRelatedToAnyObject(model().candidateAt(row)))
        return false;
    auto* data = new QMimeData;
    if (!pasteboardHandler().writeItemsToPasteboard({row}, *data)) {
        // Until setMimeData hands it to the drag, the data belongs to this function, so the
        // failing path has to delete it.
        delete data;
        return false;
    }
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    // Runs until the drag ends, so the drop has been handled by the time true is returned and the
    // move event is consumed.
    drag->exec(Qt::MoveAction);
    return true;
}

// Alt+Up and Alt+Down move the selected author: the keyboard's way to do
// what dragging does.
bool ZRAuthorsPicker::eventFilter(QObject* watched, QEvent* event)
{
    // A started drag consumes the event. In every other case the mouse event goes on to the base
    // class, which has its own filter.
    if (outlineView() && watched == outlineView()->viewport() && startDragFromViewport(event))
        return true;
    if (event->type() == QEvent::KeyPress && watched == outlineView()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // The result is ignored and the key consumed even if the author cannot move, so at
            // either end of the list the view does not use the key for something else.
            moveSelectedRelatedAuthor(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return ZRRelatedObjectsPicker::eventFilter(watched, event);
}
