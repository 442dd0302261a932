#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ZRCollection;
class ZRPDF;
class ZRPersistentStoreCoordinator;
class ZRPublication;

// What the import asks of the publications controller of a library: storing
// a temporary publication and its file record, filing a publication in a
// collection, and finding one by uuid. The publications controller answers it
// through the provider below; until one is installed, the basic store of
// this folder (ZRImportBasicPublicationStore) answers with plain rows.
class ZRImportPublicationStore {
public:
    virtual ~ZRImportPublicationStore() = default;

    // The stored publication made from the temporary one; null when it could
    // not be stored. A duplicate is stored and marked, never dropped.
    virtual std::shared_ptr<ZRPublication> addPublicationToLibrary(const std::shared_ptr<ZRPublication>& temporary) = 0;
    // The stored copy of a temporary publication, made ahead on any thread
    // (none here), for addPreparedPublicationToLibrary to store; nothing is
    // written until then.
    virtual std::shared_ptr<ZRPublication> preparedCopyOfPublication(const std::shared_ptr<ZRPublication>& temporary)
    {
        static_cast<void>(temporary);
        return nullptr;
    }
    // As addPublicationToLibrary, with the copy made ahead (or none).
    virtual std::shared_ptr<ZRPublication> addPreparedPublicationToLibrary(
        const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared)
    {
        static_cast<void>(prepared);
        return addPublicationToLibrary(temporary);
    }
    // Told, inside the write transaction, of the temporary publications the
    // caller is about to store one by one, so that a store can look up what
    // they share in one go; nothing by default.
    virtual void willStorePublications(const QList<std::shared_ptr<ZRPublication>>& temporaries)
    {
        static_cast<void>(temporaries);
    }
    // Stores the temporary file record as the publication's file.
    virtual std::shared_ptr<ZRPDF> addPDFToPublication(
        const std::shared_ptr<ZRPDF>& pdf, const std::shared_ptr<ZRPublication>& publication)
        = 0;
    // Files the publication in a manual collection it is not yet in; nothing
    // for any other collection.
    virtual void addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
        = 0;
    virtual std::shared_ptr<ZRPublication> publicationWithUUID(const QString& uuid) = 0;

    // The store of a library: the installed provider's, else the basic one.
    using Provider = std::function<std::shared_ptr<ZRImportPublicationStore>(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)>;
    static void setProvider(Provider provider);
    static std::shared_ptr<ZRImportPublicationStore> storeForCoordinator(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    // The consolidation of a temporary publication before it is handed to
    // the controller (type, container, contributors by role, keywords): the
    // publications service installs it; none installed leaves the
    // temporary values as the reader wrote them.
    using Consolidator = std::function<void(const std::shared_ptr<ZRPublication>& publication)>;
    static void setConsolidator(Consolidator consolidator);
    static void consolidate(const std::shared_ptr<ZRPublication>& publication);
};

// Rows only: the publication's columns and its temporary values (authors,
// keywords, container and identifiers stay in its extensible properties, for
// the publications controller's import to turn into rows), the file record
// with the publication as owner, and a collection item per filing.
class ZRImportBasicPublicationStore : public ZRImportPublicationStore {
public:
    explicit ZRImportBasicPublicationStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    std::shared_ptr<ZRPublication> addPublicationToLibrary(const std::shared_ptr<ZRPublication>& temporary) override;
    std::shared_ptr<ZRPDF> addPDFToPublication(
        const std::shared_ptr<ZRPDF>& pdf, const std::shared_ptr<ZRPublication>& publication) override;
    void addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override;
    std::shared_ptr<ZRPublication> publicationWithUUID(const QString& uuid) override;

private:
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
};
