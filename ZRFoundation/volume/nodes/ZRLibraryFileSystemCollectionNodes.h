#pragma once

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"

#include <chrono>
#include <condition_variable>

// The user's collections, the library's sources and its labels as folders of
// the library volume. Every folder holds only the identifier of what it
// stands for and looks the object up again on each listing, so renames and
// deletions show once the service has dropped its caches.

namespace zr::volume {
// How long a listing waits for a smart collection that is still finding its
// publications and has none yet; 10 s unless a test changes it.
std::chrono::milliseconds smartCollectionWaitLimit();
void setSmartCollectionWaitLimit(std::chrono::milliseconds limit);
// Registers the node classes of this file by name (the node configuration
// names them).
void registerCollectionNodeClasses();
} // namespace zr::volume

// --- Collections

// The user's own collections: the manual and smart children of the
// collections divider. No export folder at this level.
class ZRLibraryFileSystemNodeAllCollections : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllCollections"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-MyCollection-N@2x"); }
    bool displaysMetadataFiles() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override { return representedChildObjects(); }
    ZRLibraryFileSystemItemList representedChildObjects() override;

protected:
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override { return {}; }
};

// One collection: a folder per manual or smart sub-collection and the files
// of its publications. Its identifier is the collection's uuid.
class ZRLibraryFileSystemNodeAnyCollection : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAnyCollection"); }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    ZRLibraryFileSystemItemList representedChildObjects() override;
    virtual std::shared_ptr<ZRCollection> collection();
    virtual qint64 type() const { return 0; }

    // A folder of this kind for the collection, named after it; none for no
    // collection.
    template <class Node>
    static NodePointer directoryNodeWithCollection(const std::shared_ptr<ZRCollection>& collection, const NodePointer& parent)
    {
        return directoryNodeOfClass(Node::staticClassName(), collection, parent);
    }
    static NodePointer directoryNodeOfClass(
        const QString& className, const std::shared_ptr<ZRCollection>& collection, const NodePointer& parent);

    // Whether the collection's reload notification has ended a wait.
    void didReloadManagedObject(const std::shared_ptr<ZRManagedObject>& object);

    // A smart collection still finding its publications, with none yet,
    // whose files were not built since the last wait or invalidation.
    bool listingMustWait() override;
    // Waits, outside the tree's lock, until the collection's reload ends (its
    // notification, or its processing flag seen cleared without it) or
    // smartCollectionWaitLimit passes; on time-out the folder lists what the
    // collection has, and says so in the log.
    void waitUntilListable() override;
    // Outside the service's access, a listing waits first (listingMustWait).
    ChildList childNodes() override;
    NodePointer childNodeWithName(const QString& name) override;
    void invalidateChildNodes() override;

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override { return fileNodesForPublications(publications()); }

private:
    std::mutex m_waitLock;
    std::condition_variable m_reloaded;
    bool m_reloadSeen = false;
    bool m_waited = false;
};

class ZRLibraryFileSystemNodeManualCollection : public ZRLibraryFileSystemNodeAnyCollection {
public:
    using ZRLibraryFileSystemNodeAnyCollection::ZRLibraryFileSystemNodeAnyCollection;
    static QString staticClassName() { return QStringLiteral("ZRLibraryFileSystemNodeManualCollection"); }
    QString className() const override { return staticClassName(); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-ManualCollection-N@2x"); }
};

class ZRLibraryFileSystemNodeSmartCollection : public ZRLibraryFileSystemNodeAnyCollection {
public:
    using ZRLibraryFileSystemNodeAnyCollection::ZRLibraryFileSystemNodeAnyCollection;
    static QString staticClassName() { return QStringLiteral("ZRLibraryFileSystemNodeSmartCollection"); }
    QString className() const override { return staticClassName(); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-SmartCollection-N@2x"); }
    qint64 type() const override { return 5; }
};

// The built-in collection of one type; the identifier is taken from it once
// when the configuration gives none, and kept.
class ZRLibraryFileSystemNodeBuiltInCollection : public ZRLibraryFileSystemNodeAnyCollection {
public:
    using ZRLibraryFileSystemNodeAnyCollection::ZRLibraryFileSystemNodeAnyCollection;
    std::shared_ptr<ZRCollection> collection() override;
};

class ZRLibraryFileSystemNodeLastImportCollection : public ZRLibraryFileSystemNodeBuiltInCollection {
public:
    using ZRLibraryFileSystemNodeBuiltInCollection::ZRLibraryFileSystemNodeBuiltInCollection;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeLastImportCollection"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-LastImport-N@2x"); }
    qint64 type() const override { return 60; }
};

class ZRLibraryFileSystemNodeLastReadCollection : public ZRLibraryFileSystemNodeBuiltInCollection {
public:
    using ZRLibraryFileSystemNodeBuiltInCollection::ZRLibraryFileSystemNodeBuiltInCollection;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeLastReadCollection"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-LastRead-N@2x"); }
    qint64 type() const override { return 50; }
};

// --- Sources

// The fixed folder above the source kinds.
class ZRLibraryFileSystemNodeAllSourceCollections : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllSourceCollections"); }
    QString defaultIconName() const override { return QStringLiteral("TBar-Sources-Template@2x"); }
};

// One built-in source collection: a folder per container of its kind that
// holds a publication with a file. Its export folder exports the containers.
class ZRLibraryFileSystemNodeAnySourceCollection : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAnySourceCollection"); }
    QString defaultIconName() const override { return QStringLiteral("TBar-Sources-Template@2x"); }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    ZRLibraryFileSystemItemList representedChildObjects() override;
    std::shared_ptr<ZRCollection> collection();
    virtual qint64 type() const { return 0; }

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override { return {}; }
};

class ZRLibraryFileSystemNodeConferencesCollection : public ZRLibraryFileSystemNodeAnySourceCollection {
public:
    using ZRLibraryFileSystemNodeAnySourceCollection::ZRLibraryFileSystemNodeAnySourceCollection;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeConferencesCollection"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-Conferences-Template@2x"); }
    qint64 type() const override { return 110; }
};

class ZRLibraryFileSystemNodePeriodicalsCollection : public ZRLibraryFileSystemNodeAnySourceCollection {
public:
    using ZRLibraryFileSystemNodeAnySourceCollection::ZRLibraryFileSystemNodeAnySourceCollection;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodePeriodicalsCollection"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-Periodicals-Template@2x"); }
    qint64 type() const override { return 115; }
};

class ZRLibraryFileSystemNodeWebsitesCollection : public ZRLibraryFileSystemNodeAnySourceCollection {
public:
    using ZRLibraryFileSystemNodeAnySourceCollection::ZRLibraryFileSystemNodeAnySourceCollection;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeWebsitesCollection"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-WebSites-Template@2x"); }
    qint64 type() const override { return 125; }
};

// One container publication (journal, proceedings, website): the files of
// the publications it contains. Its identifier is the container's uuid.
class ZRLibraryFileSystemNodeBundlePublication : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBundlePublication"); }
    QString defaultIconName() const override { return QStringLiteral("TBar-Sources-Template@2x"); }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    std::shared_ptr<ZRPublication> publication() const;
    virtual qint64 type() const { return 0; }

    // The folder of the kind that shows containers of the publication's type
    // (-200, -100, -300), named after its title; none for another type or no
    // publication.
    static NodePointer directoryNodeWithBundlePublication(
        const std::shared_ptr<ZRPublication>& bundle, const NodePointer& parent);

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override { return {}; }
    ChildMap makeFileNodes() override { return fileNodesForPublications(publications()); }
};

class ZRLibraryFileSystemNodeBundlePublicationConference : public ZRLibraryFileSystemNodeBundlePublication {
public:
    using ZRLibraryFileSystemNodeBundlePublication::ZRLibraryFileSystemNodeBundlePublication;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationConference"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-Conferences-Template@2x"); }
    qint64 type() const override { return -200; }
};

class ZRLibraryFileSystemNodeBundlePublicationPeriodical : public ZRLibraryFileSystemNodeBundlePublication {
public:
    using ZRLibraryFileSystemNodeBundlePublication::ZRLibraryFileSystemNodeBundlePublication;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationPeriodical"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-Periodicals-Template@2x"); }
    qint64 type() const override { return -100; }
};

class ZRLibraryFileSystemNodeBundlePublicationWebsite : public ZRLibraryFileSystemNodeBundlePublication {
public:
    using ZRLibraryFileSystemNodeBundlePublication::ZRLibraryFileSystemNodeBundlePublication;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationWebsite"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-WebSites-Template@2x"); }
    qint64 type() const override { return -300; }
};

// --- Labels

class ZRLibraryFileSystemNodeLabels : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeLabels"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Stars-N@2x"); }
};

class ZRLibraryFileSystemNodeAllFlags : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllFlags"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Flag-N@2x"); }
};

class ZRLibraryFileSystemNodeAllColors : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllColors"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Colour-N@2x"); }
};

class ZRLibraryFileSystemNodeAllStarRatings : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllStarRatings"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Stars-N@2x"); }
};

// A folder over one of the collections controller's built-in virtual
// collections (flagged, unflagged, a colour label, a star rating): the files
// of its publications, and its export folder.
class ZRLibraryFileSystemNodeAnyLabel : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    ZRLibraryFileSystemItemList representedObjects() override;
    virtual std::shared_ptr<ZRCollection> collection() const = 0;

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override { return {}; }
    ChildMap makeFileNodes() override { return fileNodesForPublications(publications()); }
};

class ZRLibraryFileSystemNodeAnyFlag : public ZRLibraryFileSystemNodeAnyLabel {
public:
    using ZRLibraryFileSystemNodeAnyLabel::ZRLibraryFileSystemNodeAnyLabel;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAnyFlag"); }
    virtual bool isFlagged() const { return false; }
    std::shared_ptr<ZRCollection> collection() const override;
};

class ZRLibraryFileSystemNodeFlagged : public ZRLibraryFileSystemNodeAnyFlag {
public:
    using ZRLibraryFileSystemNodeAnyFlag::ZRLibraryFileSystemNodeAnyFlag;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeFlagged"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Flag-N@2x"); }
    bool isFlagged() const override { return true; }
};

class ZRLibraryFileSystemNodeUnflagged : public ZRLibraryFileSystemNodeAnyFlag {
public:
    using ZRLibraryFileSystemNodeAnyFlag::ZRLibraryFileSystemNodeAnyFlag;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeUnflagged"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Unflagged-N@2x"); }
};

class ZRLibraryFileSystemNodeAnyColor : public ZRLibraryFileSystemNodeAnyLabel {
public:
    using ZRLibraryFileSystemNodeAnyLabel::ZRLibraryFileSystemNodeAnyLabel;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAnyColor"); }
    virtual qint64 label() const { return 0; }
    std::shared_ptr<ZRCollection> collection() const override;
};

class ZRLibraryFileSystemNodeAnyStarRating : public ZRLibraryFileSystemNodeAnyLabel {
public:
    using ZRLibraryFileSystemNodeAnyLabel::ZRLibraryFileSystemNodeAnyLabel;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAnyStarRating"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Stars-N@2x"); }
    virtual qint64 rating() const { return 0; }
    std::shared_ptr<ZRCollection> collection() const override;
};

namespace zr::volume {
// The class and icon names of the colour-label folder of a label (0 none,
// 1 red ... 7 grey) and of the star-rating folder of a rating (0 to 5).
QString colorNodeClassName(qint64 label);
QString colorNodeIconName(qint64 label);
QString ratingNodeClassName(qint64 rating);
QString ratingNodeIconName(qint64 rating);
} // namespace zr::volume

// The eight colour labels and six star ratings: one class each, as the
// node configuration names them.
template <int Label> class ZRLibraryFileSystemNodeColor : public ZRLibraryFileSystemNodeAnyColor {
public:
    using ZRLibraryFileSystemNodeAnyColor::ZRLibraryFileSystemNodeAnyColor;
    static QString staticClassName() { return zr::volume::colorNodeClassName(Label); }
    QString className() const override { return staticClassName(); }
    QString defaultIconName() const override { return zr::volume::colorNodeIconName(Label); }
    qint64 label() const override { return Label; }
};

template <int Rating> class ZRLibraryFileSystemNodeStarRating : public ZRLibraryFileSystemNodeAnyStarRating {
public:
    using ZRLibraryFileSystemNodeAnyStarRating::ZRLibraryFileSystemNodeAnyStarRating;
    static QString staticClassName() { return zr::volume::ratingNodeClassName(Rating); }
    QString className() const override { return staticClassName(); }
    QString defaultIconName() const override { return zr::volume::ratingNodeIconName(Rating); }
    qint64 rating() const override { return Rating; }
};
