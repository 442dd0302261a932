#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

class ZRKeywordsController;
class ZRPersistentStoreCoordinator;

// Tags publications with the keywords of their library part (links of type
// 99) and untags them; several tags per pick. It works on the store of the
// publications it edits.
class ZRKeywordsPicker : public ZRRelatedObjectsPicker {
    Q_OBJECT
public:
    static constexpr qint64 tagType = 99;
    // The properties an edited publication's update notification names.
    static const QStringList& updatedPropertyKeys();

    using ZRRelatedObjectsPicker::ZRRelatedObjectsPicker;
    static ZRKeywordsPicker* sharedKeywordsPicker();

    // The title is "Keyword:".
    void pickKeywordsForPublications(const ZRRelatableObjectList& publications, QWidget* view, unsigned position,
        PickHandler pickHandler, CompletionHandler completionHandler);

    // The keywords controller of the first publication's store, else the
    // default library's.
    std::shared_ptr<ZRKeywordsController> currentKeywordsController();
    QString keywordNameFromUserInput() const;

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_store; }
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        m_store = store;
    }

    qint64 relatableObjectsHierarchy() override { return 0; }
    ZRRelatableObjectList allRelatableObjects() override;
    Comparator relatableObjectComparator() override;
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object) override;
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override;
    void addRelatedObjects(const ZRRelatableObjectList& candidates) override;
    void removeRelatedObjects(const ZRRelatableObjectList& candidates) override;
    ZRRelatableObjectList makeNewRelatableObjectsFromUserInput() override;
    // NO for a name a tag bears (canonical forms compared) and for text that
    // cleans to nothing.
    bool validateUserInputForMakingNewRelatableObjects() override;

private:
    std::shared_ptr<ZRPersistentStoreCoordinator> m_store;
};
