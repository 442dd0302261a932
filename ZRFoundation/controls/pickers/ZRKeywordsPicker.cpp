/*
 * Lists the tags open to the first picked publication and links them to, or unlinks them from, all
 * picked ones. Adding runs a separate transaction on each publication's own store and notifies
 * inside it. Removing runs a single transaction on the store of the current keywords controller
 * and notifies once that has returned. In both, a publication whose tags were not touched gets no
 * notification. A new tag is made and saved on its own; linking it is left to addRelatedObjects.
 */
#include "ZRFoundation/controls/pickers/ZRKeywordsPicker.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/ui/ZRTexts.h"

namespace {

std::shared_ptr<ZRKeyword> keywordOf(const ZRRelatableObject& object)
{
    return std::dynamic_pointer_cast<ZRKeyword>(object);
}

bool carriesTag(const ZRPublication& publication, const ZRKeyword& keyword)
{
    // The uuid is compared as well as the pointer because one tag can be loaded as two objects.
    // Names play no part: two tags called "Optics" with different uuids are different tags.
    for (const auto& tag : publication.tags())
        if (tag && (tag.get() == &keyword || tag->uuid() == keyword.uuid()))
            return true;
    return false;
}

} // namespace

const QStringList& ZRKeywordsPicker::updatedPropertyKeys()
{
    static const QStringList keys{QStringLiteral("tags"), QStringLiteral("tag_string"), QStringLiteral("keywords"),
        QStringLiteral("keyword_string")};
    return keys;
}

ZRKeywordsPicker* ZRKeywordsPicker::sharedKeywordsPicker()
{
    static ZRKeywordsPicker* const shared = zr::pickers::makeSharedPicker<ZRKeywordsPicker>();
    return shared;
}

void ZRKeywordsPicker::pickKeywordsForPublications(const ZRRelatableObjectList& publications, QWidget* view,
    unsigned position, PickHandler pickHandler, CompletionHandler completionHandler)
{
    pickObjectsRelatedToObjects(publications, view, position, zr::ui::localized("Keyword:"), std::move(pickHandler),
        std::move(completionHandler));
}

std::shared_ptr<ZRKeywordsController> ZRKeywordsPicker::currentKeywordsController()
{
    // The first object alone decides, so with publications from several libraries the list shows
    // the tags of the first one's library. Any gap on the way, be it no objects, no controller or
    // no keywords controller, leads to the shared controller.
    const auto first = objects().isEmpty() ? nullptr : objects().first();
    const auto controller = first ? first->controller() : nullptr;
    if (auto keywords = controller ? std::dynamic_pointer_cast<ZRKeywordsController>(controller->keywordsController()) : nullptr)
        return keywords;
    return ZRKeywordsController::sharedKeywordsController();
}

QString ZRKeywordsPicker::keywordNameFromUserInput() const
{
    return zr::pickers::nameFromUserInput(userInput());
}

ZRRelatableObjectList ZRKeywordsPicker::allRelatableObjects()
{
    const auto publication = objects().isEmpty() ? nullptr : zr::pickers::publicationOf(objects().first());
    const auto keywords = currentKeywordsController();
    // Needs a publication as well as a controller: with nothing picked the list stays empty,
    // although currentKeywordsController still falls back to the shared one.
    if (!publication || !keywords)
        return {};
    ZRRelatableObjectList tags;
    for (const auto& tag : keywords->allAvailableTagsForPublication(publication))
        if (tag)
            tags.append(tag);
    return tags;
}

ZRRelatedObjectsPicker::Comparator ZRKeywordsPicker::relatableObjectComparator()
{
    return zr::pickers::comparatorByName([](const ZRRelatableObject& object) {
        const auto keyword = keywordOf(object);
        return keyword ? keyword->name() : QString();
    });
}

bool ZRKeywordsPicker::relatableObjectMatchesUserInput(const ZRRelatableObject& candidate)
{
    const auto keyword = keywordOf(candidate);
    return keyword && zr::zr_localizedCaseInsensitiveContainsString(keyword->name(), userInput());
}

bool ZRKeywordsPicker::relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate)
{
    const auto keyword = keywordOf(candidate);
    // isEqualIgnoringCase takes two empty texts as equal, so a tag without a name is an exact
    // match while nothing is typed.
    return keyword && zr::pickers::isEqualIgnoringCase(keyword->name(), userInput());
}

bool ZRKeywordsPicker::relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object)
{
    const auto keyword = keywordOf(candidate);
    const auto publication = zr::pickers::publicationOf(object);
    return keyword && publication && carriesTag(*publication, *keyword);
}

QString ZRKeywordsPicker::titleForRelatableObject(const ZRRelatableObject& candidate)
{
    const auto keyword = keywordOf(candidate);
    const QString name = keyword ? keyword->name() : QString();
    return name.isEmpty() ? zr::ui::localized("Unnamed") : name;
}

void ZRKeywordsPicker::addRelatedObjects(const ZRRelatableObjectList& candidates)
{
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const ZRRelatableObject& object : objects()) {
        const auto publication = zr::pickers::publicationOf(object);
        const auto publications = zr::pickers::publicationsControllerOf(object);
        const auto store = zr::pickers::storeOf(object);
        // The controller and store are taken anew for each publication, so one pick can span
        // several libraries. A publication lacking either is skipped.
        if (!publication || !publications || !store)
            continue;
        store->transaction([&] {
            bool linked = false;
            for (const ZRRelatableObject& candidate : candidates) {
                const auto keyword = keywordOf(candidate);
                if (!keyword || carriesTag(*publication, *keyword))
                    continue;
                // The call stands before "|| linked" so that it runs for each keyword. The other
                // way round, a first success would short-circuit the rest: with A and B to add, A
                // sets linked and B would never be added. Only the name is handed over, since the
                // candidate may belong to another store than this publication.
                linked = publications->addKeywordWithName(keyword->name(), tagType, publication) != nullptr || linked;
            }
            // Tags the publication already carried were skipped above, so picking nothing but
            // those posts no notification.
            if (linked)
                zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
            return true;
        });
    }
}

void ZRKeywordsPicker::removeRelatedObjects(const ZRRelatableObjectList& candidates)
{
    const auto keywords = currentKeywordsController();
    const auto store = keywords ? keywords->persistentStoreCoordinator() : nullptr;
    if (!store)
        return;
    // Collects the publications that lost a tag, so that their notifications go out after the
    // transaction and observers do not run in the middle of it.
    QList<std::shared_ptr<ZRPublication>> untagged;
    store->transaction([&] {
        for (const ZRRelatableObject& object : objects()) {
            const auto publication = zr::pickers::publicationOf(object);
            const auto publications = zr::pickers::publicationsControllerOf(object);
            if (!publication || !publications)
                continue;
            bool removed = false;
            for (const ZRRelatableObject& candidate : candidates) {
                const auto keyword = keywordOf(candidate);
                // Skipping tags the publication does not carry keeps "removed" truthful: with one
                // tagged and one untagged publication picked, only the tagged one is notified.
                if (!keyword || !carriesTag(*publication, *keyword))
                    continue;
                publications->removeKeyword(keyword, tagType, publication);
                removed = true;
            }
            if (removed)
                untagged.append(publication);
        }
        return true;
    });
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const auto& publication : untagged)
        zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
}

ZRRelatableObjectList ZRKeywordsPicker::makeNewRelatableObjectsFromUserInput()
{
    const QString name = keywordNameFromUserInput();
    const auto current = currentKeywordsController();
    const auto store = current ? current->persistentStoreCoordinator() : nullptr;
    // Text that cleans to nothing would make a tag without a name.
    if (name.isEmpty() || !store)
        return {};
    // Declared outside the block because the block's return value is its bool result; it stays
    // null if the store has no keywords controller or no tag was made.
    std::shared_ptr<ZRKeyword> made;
    store->transaction([&] {
        // Asks the store for its controller by class name again, so the tag is made by the
        // controller registered with the store whose transaction is running.
        const auto keywords = std::dynamic_pointer_cast<ZRKeywordsController>(
            store->controllerOfClass(ZRKeywordsController::controllerClassName));
        made = keywords ? keywords->newKeywordWithName(name, 0, false) : nullptr;
        if (made)
            made->save();
        return true;
    });
    return made ? ZRRelatableObjectList{made} : ZRRelatableObjectList();
}

bool ZRKeywordsPicker::validateUserInputForMakingNewRelatableObjects()
{
    const QString name = keywordNameFromUserInput();
    if (name.isEmpty())
        return false;
    const auto keywords = currentKeywordsController();
    // The cleaned name is looked up, the same text makeNewRelatableObjectsFromUserInput would use.
    // Without a controller no clash can be found and the name passes.
    return !keywords || keywords->tagsWithName(name).isEmpty();
}
