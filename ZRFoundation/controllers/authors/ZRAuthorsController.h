#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRLibraryOwnerSource.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/records/ZRAuthorsControllerInterface.h"
#include "platform/core/ZRError.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class ZRAuthor;
class ZRNameVariantsController;
class ZROrderedAuthor;
class ZRPublication;
struct ZRContactCard;

// Posted by the remote-library manager around a sync with a shared library.
inline const QString ZRRemoteLibraryManagerSyncStarted = QStringLiteral("ZRRemoteLibraryManagerSyncStarted");
inline const QString ZRRemoteLibraryManagerSyncFinished = QStringLiteral("ZRRemoteLibraryManagerSyncFinished");

// The error domain of the authors controller and its codes.
inline const QString ZRAuthorsControllerErrorDomain = QStringLiteral("ZRAuthorsControllerErrorDomain");
enum ZRAuthorsControllerError : qint64 {
    ZRAuthorsControllerErrorNoRowID = 1,
    ZRAuthorsControllerErrorNotOrphaned = 2,
};

// The entity controller of "Author" rows and the keeper of the "OrderedAuthor"
// links between publications and the persons that made them (role 0 author,
// 1 editor, 2 photographer, 3 translator; 999 in a role argument means any).
//
// It holds every link in memory twice, by publication and by author, each
// keyed by role; both indexes are built from one join the first time they are
// needed and are then kept current by the links' saves and deletions and by the
// replay of a sync. Role queries and co-author lists never touch the database
// once the indexes exist. Two links are one entry when they give the same
// author the same role in the same publication: the one filed first stays.
//
// Finding an author for a description (authorForTemporaryDictionary) runs its
// look-up and creation in one write transaction of the coordinator, and the
// new author's name variant is written in that transaction too, so importers
// on several threads describing one person end with one author.
//
// Threads: every operation may be called from any thread. The indexes are
// guarded by one lock, the sync fields by another (taken outside the first);
// neither is held while the database is read.
class ZRAuthorsController : public ZRManagedObjectsController,
                            public ZRAuthorsControllerInterface,
                            public ZRLibraryOwnerSource,
                            public ZRManagedObjectObserver {
public:
    using AuthorList = QList<std::shared_ptr<ZRAuthor>>;
    using LinkList = QList<std::shared_ptr<ZROrderedAuthor>>;
    // Role to the links of that role (one per author, or per publication).
    using RoleLinks = QHash<quint32, LinkList>;
    using ProgressHandler = std::function<void(float fraction)>;

    static inline const QString controllerClassName = QStringLiteral("ZRAuthorsController");
    // Any role, in role arguments.
    static constexpr quint32 anyRole = 999;

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRAuthorsController> sharedAuthorsController();

    ZRAuthorsController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    // Authors of a type below 100; a type 0 is stored as no value.
    QString criteriumForAllObjects() const override { return QStringLiteral("IFNULL(type, 0) < 100"); }
    AuthorList allAuthors();
    // The base reset, then both indexes go (rebuilt on next use).
    void resetObjectContext() override;

    // --- Links and roles

    // In link order: role, then priority, then uuid.
    LinkList orderedAuthorsOfType(quint32 role, const std::shared_ptr<ZRManagedObject>& publication);
    AuthorList authorsOfType(quint32 role, const std::shared_ptr<ZRManagedObject>& publication);
    LinkList allOrderedAuthorsForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // Each author once, at its first position.
    AuthorList allAuthorsForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // Unordered.
    LinkList allOrderedAuthorsForAuthor(const std::shared_ptr<ZRAuthor>& author);
    // The uuids of the publications the author's links name in a role up to
    // `highestRole`, each once, as the link index files them.
    QSet<QString> publicationsLinkedToAuthor(const std::shared_ptr<ZRAuthor>& author, quint32 highestRole);
    // From the database, not the index.
    bool authorIsOfType(const std::shared_ptr<ZRAuthor>& author, quint32 role);
    AuthorList coauthorsForAuthor(const std::shared_ptr<ZRAuthor>& author);

    void registerOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) override;
    void unregisterOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) override;
    // Snapshots of the two indexes (built when missing).
    QHash<QString, RoleLinks> orderedAuthorsByPublication();
    QHash<QString, RoleLinks> orderedAuthorsByAuthor();
    // Whether the indexes are built.
    bool hasOrderedAuthorIndexes() const;

    // --- Changes of one author (saved and announced for the one property)

    void flagAuthor(const std::shared_ptr<ZRAuthor>& author);
    void unflagAuthor(const std::shared_ptr<ZRAuthor>& author);
    void markAuthorAsPerson(const std::shared_ptr<ZRAuthor>& author);
    void markAuthorAsInstitutional(const std::shared_ptr<ZRAuthor>& author);

    // Deferred while the coordinator is suspended; else, in one transaction,
    // the author's name variants and then its row (the base deletion). The
    // author's links are the caller's to move or remove first.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;
    // The author's live publications in the role: their author strings are
    // recomputed (not saved) and the author announced as reloaded.
    QList<std::shared_ptr<ZRPublication>> refreshPublicationsForAuthor(
        const std::shared_ptr<ZRAuthor>& author, quint32 role);

    // --- Merging

    // The author that should survive a merge: the user's own record, then one
    // with an e-mail address, the longest full name, the most publications,
    // the oldest. Null for an empty list.
    static std::shared_ptr<ZRAuthor> preferredAuthorForMerge(const AuthorList& authors);
    std::shared_ptr<ZRAuthor> mergeAuthors(const AuthorList& authors);
    // Moves the links, name variants and sync events of the others to the
    // target (an event of a subtype and source the target has already stays
    // and goes with its author, except subtype 200), keeps the user's mark,
    // recounts the target's distinct live publications and deletes the others.
    std::shared_ptr<ZRAuthor> mergeAuthors(const AuthorList& authors, const std::shared_ptr<ZRAuthor>& target);

    // --- Counts, sync replay and clean-ups

    void registerForNotifications() override;
    void didAddManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void didDeleteManagedObject(const ZRNotification& notification) override;
    void replayUpdateToAuthorNameString(const std::shared_ptr<ZRAuthor>& author);
    // The number of distinct publications the author has a link to in a role up
    // to 98 that are not trashed, archived or manuscripts (a link whose
    // publication is not found counts); stored when it differs (written with
    // the author's next save). Answers whether the stored count was right.
    bool verifyAuthorPublicationCount(const std::shared_ptr<ZRAuthor>& author) override;
    // The same for authors checked together: `counts` remembers, by uuid,
    // whether each publication already looked at counts, so a publication
    // shared by the authors is looked up once.
    bool verifyAuthorPublicationCount(const std::shared_ptr<ZRAuthor>& author, QHash<QString, bool>& counts);
    qsizetype verifyAuthorPublicationCountsForAuthors(const AuthorList& authors, const ProgressHandler& progress = {});
    qsizetype verifyAuthorPublicationCounts(const ProgressHandler& progress = {});

    void didBeginSync(const ZRNotification& notification);
    void didEndSync(const ZRNotification& notification);
    void ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& linkObject) override;
    void ensureMappingRecordUUIDNotCached(const QString& uuid) override;
    void ensureOrderedAuthorCached(const std::shared_ptr<ZROrderedAuthor>& link);
    void handleAuthorOrderedAuthorChange(const std::shared_ptr<ZRAuthor>& author);
    void handlePublicationOrderedAuthorChange(const std::shared_ptr<ZRPublication>& publication);
    // Whether a sync is being replayed (between its start and finish).
    bool isReplayingSync() const;

    static QString orphanedAuthorsSQLQuery();
    qint64 countOfOrphanedAuthors();
    bool countOfOrphanedAuthorsIsGreaterThan(quint64 limit);
    AuthorList orphanedAuthors();
    bool deleteOrphanedAuthor(const std::shared_ptr<ZRAuthor>& author, ZRError* error = nullptr);
    // Deletes every link row that is not the greatest-uuid row of its author,
    // publication and role, in batches of at most `batchSize` rows, each in its
    // own transaction run only while the coordinator is idle, with `pause`
    // after each batch. Answers the sizes of the batches run.
    QList<qsizetype> deleteRedundantOrderedAuthorRows(
        qsizetype batchSize = 1024, std::chrono::milliseconds pause = std::chrono::seconds(2));

    // --- The user's own author record

    // My Publications lists this author's publications.
    std::shared_ptr<ZRAuthor> me() override;
    std::shared_ptr<ZRAuthor> meIfSet();
    // From the account's full name (the login name without one).
    std::shared_ptr<ZRAuthor> createMe();
    void setMeAuthor(const std::shared_ptr<ZRAuthor>& author);
    void ensureNoDoppelganger();
    // A stored author (a further copy of the one found or made for the card's
    // name) with the card's titles and affiliation.
    std::shared_ptr<ZRAuthor> newAuthorFromContactCard(const ZRContactCard& card);

    // --- Finding and creating

    std::shared_ptr<ZRAuthor> authorForTemporaryDictionary(const QVariantMap& description);
    // authorForTemporaryDictionary for each description, in order (null
    // where none is found or made), in one write transaction and with one
    // look-up of all their names: a description finds an author made for an
    // earlier one as it would one by one. `prepareNew`, when given, sees
    // each author made here before its row is written.
    using NewAuthorHook = std::function<void(const std::shared_ptr<ZRAuthor>&)>;
    AuthorList authorsForTemporaryDictionaries(
        const QList<QVariantMap>& descriptions, const NewAuthorHook& prepareNew = {});
    // Looks up the names of all the descriptions at once for the rest of the
    // outermost transaction block the caller's thread runs (nothing outside
    // one): the block's later authorsForTemporaryDictionaries answer those
    // names from it without asking the library again, a name that found
    // nobody included, which an author the block makes through them then
    // answers. An author made in the block any other way, or a found one
    // whose names change, ends that.
    void lookUpNamesForBlock(const QList<QVariantMap>& descriptions);
    AuthorList authorsForNames(const QString& names);
    // Authors whose name variant equals the canonical standard name, oldest
    // first; empty for a last name shorter than 2 characters.
    AuthorList authorsWithNameComponents(const QVariantMap& name);
    // Authors with a name variant beginning with the text's canonical form;
    // empty for a text shorter than 2 characters.
    AuthorList authorsWithNamePrefix(const QString& prefix);
    std::shared_ptr<ZRAuthor> newAuthorOfType(qint64 type, bool temporary);
    std::shared_ptr<ZRAuthor> newAuthorWithNameComponents(const QVariantMap& name, qint64 type, bool temporary);
    std::shared_ptr<ZRAuthor> newTemporaryAuthor() { return newAuthorOfType(0, true); }
    // The base copy, then the temporary identifier lists become sync events.
    std::shared_ptr<ZRManagedObject> createPersistentCopy(
        const std::shared_ptr<ZRManagedObject>& object, const QString& uuid = {}, ZRError* error = nullptr) override;
    // A new author starts with six empty name parts, which the copied columns
    // do not reach: the copy takes the source's parts and the names made of
    // them before its row is written.
    void prepareCopyForSaving(
        const std::shared_ptr<ZRManagedObject>& copy, const std::shared_ptr<ZRManagedObject>& source) override;
    // An author of another controller is matched by identifier and name.
    std::shared_ptr<ZRManagedObject> findOrCreateEquivalent(
        const std::shared_ptr<ZRManagedObject>& object, const QString& subsection = {}) override;

private:
    // One role's links of an author (by publication uuid) or of a
    // publication (by author uuid). Most hold one to three links, and there
    // are two of them for every publication: a table that allocates nothing
    // for its first bucket keeps them small, where a QHash takes a kilobyte
    // or more for a single entry.
    using LinksByOwner = std::unordered_map<QString, std::shared_ptr<ZROrderedAuthor>>;
    // The roles of one publication or author (authors, editors...), few
    // enough to be looked through in turn.
    using RolesOfOwner = std::vector<std::pair<quint32, LinksByOwner>>;
    struct Indexes {
        // Publication uuid -> role -> author uuid -> link.
        QHash<QString, RolesOfOwner> byPublication;
        // Author uuid -> role -> publication uuid -> link.
        QHash<QString, RolesOfOwner> byAuthor;
    };
    // The role's links, made empty when missing; the role's links or null.
    static LinksByOwner& linksOfRole(RolesOfOwner& roles, quint32 role);
    static LinksByOwner* findRole(RolesOfOwner& roles, quint32 role);
    // Calls `visit` with each role of the author's links in the index, under
    // the index's lock.
    void visitRolesOfAuthor(
        const std::shared_ptr<ZRAuthor>& author, const std::function<void(quint32, const LinksByOwner&)>& visit);
    struct SyncState {
        QHash<QString, std::shared_ptr<ZROrderedAuthor>> linksByUUID;
        QHash<QString, std::shared_ptr<ZRAuthor>> authorsToUpdate;
        QHash<QString, std::shared_ptr<ZRPublication>> publicationsToUpdate;
    };

    // Builds the indexes when missing (reading outside the lock).
    void ensureIndexes();
    std::optional<Indexes> loadIndexes();
    static void fileLink(Indexes& indexes, const std::shared_ptr<ZROrderedAuthor>& link);
    static void unfileLink(Indexes& indexes, const ZROrderedAuthor& link);
    LinkList linksOfPublication(const QString& uuid, std::optional<quint32> role);
    void setAuthorFlag(const std::shared_ptr<ZRAuthor>& author, const QString& key, bool value);
    std::shared_ptr<ZRNameVariantsController> nameVariants() const;
    std::shared_ptr<ZRPublication> publicationWithUUID(const QString& uuid) const;
    // Files the link under its uuid (when asked) and its publication and
    // author for the refresh at the end of the sync; nothing outside a sync.
    void recordSyncChange(const std::shared_ptr<ZROrderedAuthor>& link, bool file);
    void recountAuthorsOfPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // The authors of the publications added since the last recount, each
    // author once, their changed counts written in one transaction.
    void recountAuthorsOfAddedPublications();
    // The authors having a name variant of each matching key, oldest first,
    // for a batch; a key missing is looked up on its own.
    using NameMatches = QHash<QString, AuthorList>;
    NameMatches authorsWithNameKeys(const QStringList& keys);
    // The found authors whose cache strings were refreshed, held while the
    // record is.
    using RefreshedAuthors = QHash<const ZRAuthor*, std::shared_ptr<const ZRAuthor>>;
    // `refreshed`: a found author listed there, whose names the description
    // leaves as they are, keeps its cache strings as they were refreshed.
    std::shared_ptr<ZRAuthor> findOrCreateAuthor(const QVariantMap& description, NameMatches* matches = nullptr,
        RefreshedAuthors* refreshed = nullptr, const NewAuthorHook& prepareNew = {});
    // A new stored author holding the description's values, under the uuid;
    // null when its row cannot be written.
    std::shared_ptr<ZRAuthor> storedAuthorForDescription(
        const QVariantMap& description, const QString& uuid, const NewAuthorHook& prepareNew = {});
    // Turns the author's temporary identifier lists into sync events.
    static void takeTemporaryIdentifierLists(ZRManagedObject& author);
    // `fresh`: the author's row was just inserted under a uuid made for it,
    // so it has no variant yet and none is looked for.
    void registerStandardName(const std::shared_ptr<ZRAuthor>& author, bool fresh = false);
    AuthorList authorsForVariantSQL(const QString& sql, const QString& pattern);
    AuthorList authorsWithMark();

    mutable std::mutex m_indexLock;
    std::optional<Indexes> m_indexes;
    mutable std::mutex m_syncLock;
    std::optional<SyncState> m_sync;
    // Publications added and not yet recounted, by uuid; a recount is queued
    // on the main loop while the list is not empty.
    std::mutex m_addedLock;
    QHash<QString, std::shared_ptr<ZRManagedObject>> m_addedPublications;
    // The name look-ups of the outermost transaction block one thread runs
    // (see ZRPersistentStoreCoordinator::currentBlockSerial), with the
    // authors made in it and the found ones whose cache strings it refreshed:
    // while the block writes, only its thread changes the library, and a
    // found author whose names change empties the matches.
    struct BlockMatches {
        quint64 block = 0;
        NameMatches matches;
        RefreshedAuthors refreshed;
        // Keys looked up ahead for the block whose answer stays current
        // without a look-up of its own, even when it found nobody: the
        // block's authors made for them are added to their matches.
        QSet<QString> settled;
    };
    // The keys looked up ahead stop answering without a look-up.
    void unsettleBlockMatches();
    std::mutex m_blockMatchesLock;
    BlockMatches m_blockMatches;
};
