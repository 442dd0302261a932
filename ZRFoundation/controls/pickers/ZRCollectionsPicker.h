#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include <functional>

class ZRCollectionsController;
class ZRError;
class ZRLibraryStoreCoordinator;

// Puts publications into, or takes them out of, the user's manual
// collections: the tree under the collections divider, sorted by name at
// every level; several collections per pick. The caller sets the store
// before the first pick.
class ZRCollectionsPicker : public ZRRelatedObjectsPicker {
    Q_OBJECT
public:
    using ErrorPresenter = std::function<void(const ZRError&)>;

    static const QStringList& updatedPropertyKeys();

    using ZRRelatedObjectsPicker::ZRRelatedObjectsPicker;
    static ZRCollectionsPicker* sharedCollectionsPicker();

    // The title is "Collection:".
    void pickManualCollectionsForPublications(const ZRRelatableObjectList& publications, QWidget* view,
        unsigned position, PickHandler pickHandler, CompletionHandler completionHandler);
    QString collectionNameFromUserInput() const;

    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_store; }
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRLibraryStoreCoordinator>& store) { m_store = store; }
    // How an error of the online service reaches the user (on the main
    // thread); an error alert unless set.
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

    qint64 relatableObjectsHierarchy() override { return 1; }
    ZRRelatableObjectList allChildrenOfRelatableObject(const ZRRelatableObject& item) override;
    Comparator relatableObjectComparator() override;
    // The collection's name or that of any collection below it holds the text.
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object) override;
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override;
    void addRelatedObjects(const ZRRelatableObjectList& candidates) override;
    void removeRelatedObjects(const ZRRelatableObjectList& candidates) override;
    ZRRelatableObjectList makeNewRelatableObjectsFromUserInput() override;
    // NO when a top-level collection bears the name (ignoring case) and for
    // text that cleans to nothing.
    bool validateUserInputForMakingNewRelatableObjects() override;

private:
    std::shared_ptr<ZRCollectionsController> collectionsController() const;
    void presentError(const ZRError& error);
    bool anyBelowMatches(const ZRRelatableObject& candidate, const std::function<bool(const QString&)>& test);

    std::shared_ptr<ZRLibraryStoreCoordinator> m_store;
    ErrorPresenter m_errorPresenter;
};
