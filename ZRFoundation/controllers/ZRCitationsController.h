#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ZRCitation;
class ZRCitationItem;

// The entity controller of "Citation" rows (a citation inserted in a
// manuscript, a publication of the library) that also reads and writes their
// "CitationItem" rows (the publications each citation cites, in order).
//
// Citations live in the identity map; items never do: each item read is a new
// object, and items are neither registered nor announced. Nothing here
// reports an error: failing statements answer empty lists or null, and
// citations or manuscripts without a row id get empty answers without a query.
class ZRCitationsController : public ZRManagedObjectsController {
public:
    using CitationList = QList<std::shared_ptr<ZRCitation>>;
    using ItemList = QList<std::shared_ptr<ZRCitationItem>>;
    using PublicationList = QList<std::shared_ptr<ZRManagedObject>>;

    static inline const QString controllerClassName = QStringLiteral("ZRCitationsController");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRCitationsController> sharedCitationsController();

    ZRCitationsController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // A citation of the type: a temporary one (no store, uuid "temp--...") is
    // neither saved nor registered; otherwise it is saved, registered and
    // announced as added.
    std::shared_ptr<ZRCitation> newCitationOfType(qint64 type, bool temporary);
    // In one transaction: a citation of type 0 in the manuscript with one item
    // per publication (positions 0, 1, 2...); a stored citation is announced
    // again once its manuscript and items are in place. The items of a
    // temporary citation are not stored. `prepare`, when given, sets values
    // of a stored citation before its row is first written, `prepareItem`
    // those of each item (with its position) before its row is; with it, the
    // items made are the citation's cached items, read from no row.
    std::shared_ptr<ZRCitation> newCitationOfPublications(const PublicationList& publications,
        const std::shared_ptr<ZRManagedObject>& manuscript, bool temporary,
        const std::function<void(ZRCitation&)>& prepare = {},
        const std::function<void(ZRCitationItem&, qint64)>& prepareItem = {});

    // Deferred while the coordinator is suspended; otherwise, in one
    // transaction, the citation's items and then the citation as the base
    // deletes it.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;

    // The manuscript's citations by position, each with its items cached (two
    // queries in all) when asked.
    CitationList citationsForManuscript(
        const std::shared_ptr<ZRManagedObject>& manuscript, bool prepareCitationItems = true);
    std::shared_ptr<ZRManagedObject> manuscriptForCitation(const std::shared_ptr<ZRCitation>& citation);
    // The items of all the manuscript's citations, by citation and item position.
    ItemList citationItemsForManuscript(const std::shared_ptr<ZRManagedObject>& manuscript);
    ItemList citationItemsForCitation(const std::shared_ptr<ZRCitation>& citation);
    ItemList citationItemsForCitedPublication(const std::shared_ptr<ZRManagedObject>& publication);
    std::shared_ptr<ZRCitationItem> citationItemForCitation(
        const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRManagedObject>& publication);

    // Drops items equal to an earlier one (same publication, locator, prefix
    // and suffix) and renumbers the rest, in one transaction; writes nothing
    // when there is no duplicate.
    void deDuplicateCitationItemsForCitation(const std::shared_ptr<ZRCitation>& citation);
    void deDuplicateCitationItemsForManuscript(const std::shared_ptr<ZRManagedObject>& manuscript);
    // Deletes the rows of the citations and their items in one transaction
    // (without announcements); a cited search-result publication goes too,
    // through its own controller.
    void deleteCitations(const CitationList& citations);
    void deleteCitationsForPublication(const std::shared_ptr<ZRManagedObject>& manuscript);
    // Replaces the citation's items with one per publication, in order.
    void setPublicationsForCitation(const PublicationList& publications, const std::shared_ptr<ZRCitation>& citation);

private:
    ItemList itemsForSQL(const QString& sql, const QVariantList& arguments);
    // A new saved item of the citation for the publication at the position.
    std::shared_ptr<ZRCitationItem> newItem(const ZRCitation& citation, const ZRManagedObject& publication,
        qint64 priority, const std::function<void(ZRCitationItem&, qint64)>& prepare = {});
};
