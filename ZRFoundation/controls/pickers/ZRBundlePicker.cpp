/*
 * Lets the user choose, create or remove the container of publications: a book for chapters, or a
 * bundle for other publications. Each pick method stores the mode and the allowed subtypes before
 * it opens the picker, and the overrides read both to list candidates and to choose the controller
 * call. Candidates are matched by title against the typed text, and text that fits none can become
 * a new container. Links are changed inside store transactions, each followed by an update
 * notification. One shared instance serves successive picks, so this state belongs to the current
 * pick only.
 */
#include "ZRFoundation/controls/pickers/ZRBundlePicker.h"

#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

QString bundleDisplayTitle(const ZRPublication& publication)
{
    const QString title = publication.title();
    const QString abbreviation = publication.abbreviation();
    // A title "Annals" with abbreviation "Ann" gives "Annals (Ann)"; an abbreviation equal to the
    // title is not repeated. Passing both to one arg() call keeps a "%2" inside the title from
    // being replaced.
    if (!abbreviation.isEmpty() && !title.isEmpty() && abbreviation != title)
        return QStringLiteral("%1 (%2)").arg(title, abbreviation);
    // A null title is returned as an empty, non-null string.
    return title.isNull() ? QString(QLatin1String("")) : title;
}

namespace {

bool hasContainer(const ZRPublication& publication, const ZRManagedObject& container)
{
    const auto bundle = std::dynamic_pointer_cast<ZRManagedObject>(publication.bundlePublication());
    // The same container can be present as two objects in memory, so equal uuids count as well as
    // the same pointer. A publication without a container matches nothing.
    return bundle && (bundle.get() == &container || bundle->uuid() == container.uuid());
}

} // namespace

// Adding and removing announce the same two keys, so observers of either one learn of the change.
const QStringList& ZRBundlePicker::updatedPropertyKeys()
{
    static const QStringList keys{QStringLiteral("bundle"), QStringLiteral("bundlePublication")};
    return keys;
}

const QSet<qint64>& ZRBundlePicker::bookSubtypes()
{
    static const QSet<qint64> subtypes{0, 1, 10, 20, 30, 40, 99, 999};
    return subtypes;
}

ZRBundlePicker* ZRBundlePicker::sharedBundlePicker()
{
    // Created on the first call and shared from then on.
    static ZRBundlePicker* const shared = zr::pickers::makeSharedPicker<ZRBundlePicker>();
    return shared;
}

void ZRBundlePicker::pickBookForChapters(
    const ZRRelatableObjectList& chapters, QWidget* view, unsigned position, CompletionHandler completionHandler)
{
    // allRelatableObjects reads both fields, so they must be set before the picker opens.
    m_allowedSubtypes = bookSubtypes();
    m_pickBookForChapters = true;
    pickObjectsRelatedToObjects(chapters, view, position, QStringLiteral("Book:"), {}, std::move(completionHandler));
}

QString ZRBundlePicker::sourceTitleForSubtypes(const std::optional<QList<qint64>>& allowedBundleSubtypes)
{
    // The first allowed subtype alone names the kind, so the order of the caller's list matters:
    // "journal" in first place gives "Choose Journal:".
    if (!allowedBundleSubtypes || allowedBundleSubtypes->isEmpty())
        return QStringLiteral("Choose Source:");
    const QString kind = ZRPublication::bundleDisplayNameForPublicationSubtype(allowedBundleSubtypes->first());
    return QStringLiteral("Choose %1:").arg(zr::stringByMakingTitleCase(kind));
}

void ZRBundlePicker::pickBundleForPublications(const ZRRelatableObjectList& publications,
    const std::optional<QList<qint64>>& allowedBundleSubtypes, QWidget* view, unsigned position,
    CompletionHandler completionHandler)
{
    // No list means no restriction, whereas an empty list becomes an empty set that admits no
    // candidate.
    if (allowedBundleSubtypes)
        m_allowedSubtypes = QSet<qint64>(allowedBundleSubtypes->begin(), allowedBundleSubtypes->end());
    else
        m_allowedSubtypes.reset();
    m_pickBookForChapters = false;
    pickObjectsRelatedToObjects(publications, view, position, sourceTitleForSubtypes(allowedBundleSubtypes), {},
        std::move(completionHandler));
}

std::shared_ptr<ZRPublicationsController> ZRBundlePicker::currentPublicationsController()
{
    // The first picked object decides which controller lists and creates containers for the whole
    // pick; the shared one serves when that object has none.
    const auto first = objects().isEmpty() ? nullptr : objects().first();
    if (auto publications = zr::pickers::publicationsControllerOf(first))
        return publications;
    return ZRPublicationsController::sharedPublicationsController();
}

QString ZRBundlePicker::bundleNameFromUserInput() const
{
    const QString trimmed
        = zr::stringByTrimmingWhitespace(zr::pickers::nameFromUserInput(userInput()));
    // Double spaces are removed last because dropping characters can create them: "Nature 2
    // Reviews" first becomes "Nature  Reviews", then "Nature Reviews". Trimming comes before the
    // filter, so "Nature 2" keeps a space at its end, and callers trim again when testing for an
    // empty name.
    return zr::stringByRemovingDoubleSpaces(zr::stringByFilteringLettersAndWhitespace(trimmed));
}

ZRRelatableObjectList ZRBundlePicker::allRelatableObjects()
{
    const auto publications = currentPublicationsController();
    if (!publications)
        return {};
    // A book is itself a publication, so chapter mode searches all publications and leaves it to
    // the subtypes to narrow them down.
    const auto all = m_pickBookForChapters ? publications->allPublications() : publications->allBundles();
    ZRRelatableObjectList candidates;
    for (const auto& publication : all)
        if (publication && (!m_allowedSubtypes || m_allowedSubtypes->contains(publication->subtype())))
            candidates.append(publication);
    return candidates;
}

ZRRelatedObjectsPicker::Comparator ZRBundlePicker::relatableObjectComparator()
{
    return zr::pickers::comparatorByName([](const ZRRelatableObject& object) {
        const auto publication = zr::pickers::publicationOf(object);
        // An object that is not a publication sorts as if its title were empty.
        return publication ? publication->title() : QString();
    });
}

bool ZRBundlePicker::relatableObjectMatchesUserInput(const ZRRelatableObject& candidate)
{
    const auto publication = zr::pickers::publicationOf(candidate);
    // This compares the text as typed, not the filtered name used for creation, so digits and
    // punctuation count in a search.
    return publication && zr::zr_localizedCaseInsensitiveContainsString(publication->title(), userInput());
}

bool ZRBundlePicker::relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate)
{
    const auto publication = zr::pickers::publicationOf(candidate);
    return publication && zr::pickers::isEqualIgnoringCase(publication->title(), userInput());
}

bool ZRBundlePicker::relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object)
{
    const auto publication = zr::pickers::publicationOf(object);
    // The candidate is the container and the object is the publication inside it; swapping them
    // would ask the reverse question.
    return candidate && publication && hasContainer(*publication, *candidate);
}

QString ZRBundlePicker::titleForRelatableObject(const ZRRelatableObject& candidate)
{
    const auto publication = zr::pickers::publicationOf(candidate);
    return publication ? bundleDisplayTitle(*publication) : QString();
}

void ZRBundlePicker::refreshCellViewForRelatableObject(
    ZRRelatableObjectCellView& cellView, const ZRRelatableObject& candidate)
{
    cellView.setText(titleForRelatableObject(candidate));
    // One related object is enough for the check mark, even when the other picked objects have a
    // different container.
    const bool related = relatableObjectIsRelatedToAnyObject(candidate);
    cellView.setTextColor(related ? zr::accentedHighlightColor() : zr::darkGrayTextColor());
    cellView.setCheckMarkState(related ? 1 : 0);
}

void ZRBundlePicker::addRelatedObjects(const ZRRelatableObjectList& candidates)
{
    if (candidates.isEmpty())
        return;
    // Only the first candidate is used, as each publication is linked to a single container.
    const auto candidate = zr::pickers::publicationOf(candidates.first());
    if (!candidate)
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const ZRRelatableObject& object : objects()) {
        const auto publication = zr::pickers::publicationOf(object);
        const auto publications = zr::pickers::publicationsControllerOf(object);
        const auto store = zr::pickers::storeOf(object);
        if (!publication || !publications || !store)
            continue;
        // Each publication gets a transaction in its own store, so one that lacks a controller or
        // store is skipped without holding up the rest.
        store->transaction([&] {
            // The container is looked up for each publication through that publication's
            // controller and subsection, so the object linked need not be the candidate itself. A
            // null result leaves this publication unchanged and unannounced.
            const auto container
                = std::dynamic_pointer_cast<ZRPublication>(publications->findOrCreateEquivalent(candidate, publication->subsection()));
            if (!container)
                return true;
            if (m_pickBookForChapters)
                publications->addChapterToPublication(publication, container);
            else
                publications->addPublicationToBundle(publication, container);
            zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
            return true;
        });
    }
}

void ZRBundlePicker::removeRelatedObjects(const ZRRelatableObjectList& candidates)
{
    if (candidates.isEmpty())
        return;
    const auto candidate = zr::pickers::publicationOf(candidates.first());
    const auto publications = zr::pickers::publicationsControllerOf(candidate);
    const auto store = zr::pickers::storeOf(candidate);
    if (!candidate || !publications || !store)
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // Unlike adding, removal uses the candidate's own controller and store, with one transaction
    // around all publications.
    store->transaction([&] {
        for (const ZRRelatableObject& object : objects()) {
            const auto publication = zr::pickers::publicationOf(object);
            if (!publication)
                continue;
            if (m_pickBookForChapters)
                publications->removeChapterFromPublication(publication, candidate);
            else
                publications->removePublicationFromBundle(publication, candidate);
            zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
        }
        return true;
    });
}

ZRRelatableObjectList ZRBundlePicker::makeNewRelatableObjectsFromUserInput()
{
    const QString name = bundleNameFromUserInput();
    const auto publications = currentPublicationsController();
    // Text without a letter would make a container without a name.
    if (name.trimmed().isEmpty() || !publications)
        return {};
    // The new container is only returned here; addRelatedObjects is what links it to the picked
    // objects.
    std::shared_ptr<ZRPublication> made;
    if (m_pickBookForChapters) {
        made = publications->newPublicationOfType(0, 0, false);
        if (made) {
            made->setAttributedTitle(ZRAttributedString(name));
            made->save();
        }
    } else {
        // Title and abbreviation get the same text, so bundleDisplayTitle shows the name once.
        made = publications->bundleForTemporaryDictionary(
            QVariantMap{{QStringLiteral("title"), name}, {QStringLiteral("abbreviation"), name}});
    }
    return made ? ZRRelatableObjectList{made} : ZRRelatableObjectList();
}

bool ZRBundlePicker::validateUserInputForMakingNewRelatableObjects()
{
    // This is the same test that creation applies, so input such as "123" is refused before
    // anything is made.
    return !bundleNameFromUserInput().trimmed().isEmpty();
}

void ZRBundlePicker::popoverDidClose(ZRPopover* popover)
{
    ZRRelatedObjectsPicker::popoverDidClose(popover);
    // The restriction ends with its pick. The chapter mode flag stays, since both pick methods set
    // it anew.
    m_allowedSubtypes.reset();
}
