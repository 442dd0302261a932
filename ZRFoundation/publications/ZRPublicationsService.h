#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsService.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QList>

#include <functional>
#include <memory>

class ZRPublication;
class ZRPublicationsController;

// The process-wide service that makes records from importers, search engines,
// metadata fetchers and web parsers consistent before they are shown or
// stored, and spreads trash and archive work over the libraries that own the
// publications.
//
// Threads: `consolidate` serialises every consolidation of the process on one
// queue; a consolidation asked for from code already running on that queue
// runs at once instead of waiting for itself. The single steps and the trash
// and archive operations run on the caller's thread.
class ZRPublicationsService : public ZRManagedObjectsService {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    using ControllerBlock
        = std::function<void(const std::shared_ptr<ZRPublicationsController>&, const PublicationList&)>;

    // The one service of the process, made on first use.
    static std::shared_ptr<ZRPublicationsService> sharedService();
    // "com.halvorsek.publication.serial", made on first use.
    static const ZRDispatchQueue& serialQueue();

    // Type, container description, people, keywords and properties, in that
    // order, as one block on the serial queue. Nothing is saved.
    void consolidate(const std::shared_ptr<ZRPublication>& publication) const;

    // The single steps, on the caller's thread.
    void consolidateType(ZRPublication& publication) const;
    void consolidateBundle(ZRPublication& publication) const;
    void consolidateAuthors(ZRPublication& publication) const;
    void consolidateKeywords(ZRPublication& publication) const;
    void consolidateProperties(ZRPublication& publication) const;

    // Calls the block once per distinct controller of the publications, with
    // that controller's publications in array order (the order of the
    // controllers is not defined); publications without a publications
    // controller are left out. Nothing without a block.
    static void executeControllerBlock(const ControllerBlock& block, const PublicationList& publications);

    // Each owning publications controller trashes, puts back, archives or
    // unarchives its share of the publications, on the caller's thread.
    static void trashPublications(const PublicationList& publications);
    static void untrashPublications(const PublicationList& publications);
    static void archivePublications(const PublicationList& publications);
    static void unarchivePublications(const PublicationList& publications);
    // Empties the trash of every open library in the background; each
    // library's trash collection shows as processing until its trash is empty.
    static void emptyTrash();

    ZRPublicationsService() = default;
};
