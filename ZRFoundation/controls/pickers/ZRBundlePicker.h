#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include <QSet>

#include <optional>

class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationsController;

// The row text of a container: "title (abbreviation)" when it has both and
// they differ, else the title ("" without one).
QString bundleDisplayTitle(const ZRPublication& publication);

// Chooses one container for publications: in book mode the book they are
// chapters of, in source mode their source (journal, proceedings, site…),
// optionally of some subtypes only. A click relates the container and closes
// the pop-over; it works on the store of each publication it edits.
class ZRBundlePicker : public ZRRelatedObjectsPicker {
    Q_OBJECT
public:
    static const QStringList& updatedPropertyKeys();
    // Book, booklet, thesis, eBook, pamphlet, manuscript, new manuscript, general.
    static const QSet<qint64>& bookSubtypes();

    using ZRRelatedObjectsPicker::ZRRelatedObjectsPicker;
    static ZRBundlePicker* sharedBundlePicker();

    // The title is "Book:".
    void pickBookForChapters(const ZRRelatableObjectList& chapters, QWidget* view, unsigned position,
        CompletionHandler completionHandler);
    // The title is "Choose Source:", or "Choose %@:" with the kind of the
    // first allowed subtype; no list allows every container, an empty one none.
    void pickBundleForPublications(const ZRRelatableObjectList& publications,
        const std::optional<QList<qint64>>& allowedBundleSubtypes, QWidget* view, unsigned position,
        CompletionHandler completionHandler);
    static QString sourceTitleForSubtypes(const std::optional<QList<qint64>>& allowedBundleSubtypes);

    std::shared_ptr<ZRPublicationsController> currentPublicationsController();
    // The typed text cleaned and kept to letters, white space and ".,;-".
    QString bundleNameFromUserInput() const;
    bool picksBookForChapters() const { return m_pickBookForChapters; }
    std::optional<QSet<qint64>> allowedBundleSubtypes() const { return m_allowedSubtypes; }

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_store; }
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        m_store = store;
    }

    bool allowMultipleSelection() override { return false; }
    qint64 relatableObjectsHierarchy() override { return 0; }
    ZRRelatableObjectList allRelatableObjects() override;
    Comparator relatableObjectComparator() override;
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object) override;
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override;
    // On (accent colour) when any edited publication has the container, else off.
    void refreshCellViewForRelatableObject(ZRRelatableObjectCellView& cellView, const ZRRelatableObject& candidate) override;
    void addRelatedObjects(const ZRRelatableObjectList& candidates) override;
    void removeRelatedObjects(const ZRRelatableObjectList& candidates) override;
    ZRRelatableObjectList makeNewRelatableObjectsFromUserInput() override;
    // NO for text with nothing left to name a container by.
    bool validateUserInputForMakingNewRelatableObjects() override;

    void popoverDidClose(ZRPopover* popover) override;

private:
    std::optional<QSet<qint64>> m_allowedSubtypes;
    bool m_pickBookForChapters = false;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_store;
};
