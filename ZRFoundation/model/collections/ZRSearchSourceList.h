#pragma once

#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"

#include <mutex>

class ZRPublication;

// The entries of the search window's source list: the engine groups, one entry
// per engine, the pinned results and the import sources. They carry no
// publications of their own.

// One engine; named by the engine's own (untranslated) name.
class ZRSearchEngineCollection : public ZRVirtualMember<"ZRSearchEngineCollection", ZRCollectionTypeSearchEngine, ZRSearchEngineCollection> {
public:
    static std::shared_ptr<ZRSearchEngineCollection> newCollectionWithEngine(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const std::shared_ptr<ZRSearchEngine>& engine);
    std::shared_ptr<ZRSearchEngine> engine() const;
    QString name() const override;
    QString nameKey() const override { return name(); }

private:
    mutable std::mutex m_engineLock;
    std::shared_ptr<ZRSearchEngine> m_engine;
};

// A group of engines whose children are built once from the shared engine
// controller's lists and kept until the children cache is cleared; an empty
// list is built again on every call.
template <ZRClassName Name, qint64 Type, class Self>
class ZREngineGroupCollection : public ZRVirtualMember<Name, Type, Self> {
public:
    QList<std::shared_ptr<ZRCollection>> children() override;

protected:
    virtual QList<std::shared_ptr<ZRSearchEngine>> groupEngines(ZRSearchEngineController& controller) const = 0;
    void _clearChildrenCache() override;

private:
    std::mutex m_cacheLock;
    QList<std::shared_ptr<ZRCollection>> m_cachedSearchEnginesCollections;
};

// The favourite engines.
class ZRFavoriteEnginesCollection : public ZREngineGroupCollection<"ZRFavoriteEnginesCollection", ZRCollectionTypeFavoriteEngines, ZRFavoriteEnginesCollection> {
protected:
    QList<std::shared_ptr<ZRSearchEngine>> groupEngines(ZRSearchEngineController& controller) const override;
};

// The enabled engines that are not favourites.
class ZROtherEnginesCollection : public ZREngineGroupCollection<"ZROtherEnginesCollection", ZRCollectionTypeOtherEngines, ZROtherEnginesCollection> {
protected:
    QList<std::shared_ptr<ZRSearchEngine>> groupEngines(ZRSearchEngineController& controller) const override;
};

using ZRDisabledEnginesCollection = ZRVirtualMember<"ZRDisabledEnginesCollection", ZRCollectionTypeDisabledEngines>;

// A result of a saved search the user pinned (read status 16).
class ZRPinnedResultCollection : public ZRVirtualMember<"ZRPinnedResultCollection", ZRCollectionTypePinnedResult, ZRPinnedResultCollection> {
public:
    static std::shared_ptr<ZRPinnedResultCollection> newCollectionWithSearchResult(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const std::shared_ptr<ZRPublication>& result);
    std::shared_ptr<ZRPublication> publication() const;
    // "<publication string> - <authors>", either alone when the other is
    // empty, else the translated "Untitled Pinned Result"; a book chapter shows
    // its own publication string, any other result its full one.
    QString name() const override;
    QString nameKey() const override { return name(); }

private:
    mutable std::mutex m_publicationLock;
    std::shared_ptr<ZRPublication> m_publication;
};

// The places references are imported from.
using ZRPDFFilesCollection = ZRVirtualMember<"ZRPDFFilesCollection", ZRCollectionTypePDFFiles>;
using ZRReferenceFilesCollection = ZRVirtualMember<"ZRReferenceFilesCollection", ZRCollectionTypeReferenceFiles>;
using ZRMendeleyCollection = ZRVirtualMember<"ZRMendeleyCollection", ZRCollectionTypeMendeley>;
using ZRZoteroCollection = ZRVirtualMember<"ZRZoteroCollection", ZRCollectionTypeZotero>;
