#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/object/ZRMergePolicy.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRAuthor;
class ZRCitation;
class ZRCitationItem;
class ZRCollection;
class ZRCollectionItem;
class ZRCollectionsController;
class ZRCrossRefMatchClient;
class ZRFetchingArray;
class ZRKeyword;
class ZRKeywordItem;
class ZROrderedAuthor;
class ZRPDF;
class ZRPublication;
class ZRPublicationStyle;
class ZRReview;

// The sort keys of publication lists.
enum ZRPublicationSortKey : quint64 {
    ZRPublicationSortKeyTitle = 100,
    ZRPublicationSortKeyAuthor = 200,
    ZRPublicationSortKeySource = 300,
    ZRPublicationSortKeyRanking = 400,
    ZRPublicationSortKeyFlagged = 500,
    ZRPublicationSortKeyPublished = 600,
    ZRPublicationSortKeyLastRead = 700,
    ZRPublicationSortKeyImported = 800,
};

// The entity controller of "Publication" rows: publications and chapters, and
// the containers that hold them (bundles of types -999 to -1; a book, type 0,
// holds its chapters). It creates publications, changes their status, looks
// them up, filters and sorts lists of them, keeps containers and their counts,
// orders the people of a publication and deletes a publication with every row
// that hangs on it.
//
// Every change of several rows runs in one immediate write transaction of the
// coordinator; nested operations (a chapter's deletion inside its book's, an
// emptied container's inside a move) join the outer transaction.
//
// Threads: operations run on the caller's thread; the coordinator serialises
// statements and transactions.
class ZRPublicationsController : public ZRManagedObjectsController,
                                 public ZRPublicationsControllerInterface,
                                 public ZRManagedObjectObserver,
                                 public ZRCollectionContentsSource,
                                 public ZRCollectionMembersEditor,
                                 public ZRSearchResultsStore {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    using AuthorList = QList<std::shared_ptr<ZRAuthor>>;

    static inline const QString controllerClassName = QStringLiteral("ZRPublicationsController");
    // The batch size of the database lists.
    static constexpr quint64 listBatchSize = 200;

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRPublicationsController> sharedPublicationsController();

    ZRPublicationsController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);
    ~ZRPublicationsController() override;

    QString className() const override { return controllerClassName; }
    // Publications and chapters; never bundles.
    QString criteriumForAllObjects() const override { return QStringLiteral("(type > -1 OR type < -999)"); }

    // --- Start-up and observers

    // What runs on a background queue once the core services have started
    // (ZRTomelyDidStartCoreServicesNotification): the processing of the
    // publications marked newly added, installed by the code that owns it.
    using NewlyAddedPublicationsCheck = std::function<void(const std::shared_ptr<ZRPublicationsController>&)>;
    static void setNewlyAddedPublicationsCheck(NewlyAddedPublicationsCheck check);

    // The base registrations, then deletions of publications by uuid and
    // imports of files.
    void registerForNotifications() override;
    // A file was imported: its publication drops its cached files.
    void didImportManagedObject(const ZRNotification& notification) override;
    // A publication was deleted elsewhere by uuid: the live one goes too.
    void didDelete_UuidManagedObject(const ZRNotification& notification) override;

    // --- Creation (the caller owns the answer)

    // A temporary publication (no database) with the type, the subtype and the
    // subtype's default privacy level, marked dirty.
    static std::shared_ptr<ZRPublication> newTemporaryPublicationOfType(qint64 type, qint64 subtype);
    // Type and subtype 999 (general).
    static std::shared_ptr<ZRPublication> newTemporaryPublication();
    // A temporary publication (the uuid is not used), or the stored copy of one
    // under the uuid (a new one when empty).
    std::shared_ptr<ZRPublication> newPublicationOfType(
        qint64 type, qint64 subtype, bool temporary, const QString& uuid = {});

    // --- Status (each saved and announced)

    void flagPublication(const std::shared_ptr<ZRPublication>& publication);
    void unflagPublication(const std::shared_ptr<ZRPublication>& publication);
    // Counts a reading; a pinned search result stays pinned.
    void markPublicationAsRead(const std::shared_ptr<ZRPublication>& publication);
    void markPublicationAsUnread(const std::shared_ptr<ZRPublication>& publication);
    // Privacy level 99 / 0, carried over to the user's own review.
    void markPublicationAsPrivate(const std::shared_ptr<ZRPublication>& publication);
    void markPublicationAsPublic(const std::shared_ptr<ZRPublication>& publication);

    // --- What the model objects ask of the controller

    std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString& uuid) override;
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForAuthor(
        const std::shared_ptr<ZRAuthor>& author, qint64 type) override;
    void resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>& author) override;

    // --- Lookups (null or empty for an empty key, without a query)

    std::shared_ptr<ZRPublication> publicationWithCitekey(const QString& citekey);
    PublicationList publicationsWithCitekey(const QString& citekey);
    // By canonical title only.
    std::shared_ptr<ZRPublication> publicationWithTitle(const QString& title);
    // By canonical title, or the stored title equal to the text; `excluding`:
    // the uuid of a publication left out of the answer.
    PublicationList publicationsWithTitle(const QString& title, const QString& excluding = {});
    // In or out of any subsection.
    std::shared_ptr<ZRPublication> publicationWithDOI(const QString& doi);
    PublicationList publicationsWithDOI(const QString& doi, const QString& excluding = {});
    // Only in the subsection; without one, publicationWithDOI.
    std::shared_ptr<ZRPublication> publicationWithDOI(const QString& doi, const QString& subsection);
    // Only publications outside every subsection.
    std::shared_ptr<ZRPublication> publicationWithURL(const QString& url);
    // Only in the subsection; without one, publicationWithURL.
    std::shared_ptr<ZRPublication> publicationWithURL(const QString& url, const QString& subsection);
    PublicationList publicationsWithURL(const QString& url);
    std::shared_ptr<ZRPublication> publicationWithMD5(const QString& md5);
    PublicationList publicationsWithMD5(const QString& md5);
    std::shared_ptr<ZRPublication> publicationWithFingerPrint(const QString& fingerprint);
    PublicationList publicationsWithFingerPrint(const QString& fingerprint);
    // The publications sharing the publication's DOI or URL (possibly itself).
    PublicationList publicationsMatchingPublication(const std::shared_ptr<ZRPublication>& publication);
    // The library publications (no search results, nothing in the trash) a
    // universal citation key names, primary hits first; `primaryHitCount`
    // gets their number. Null for a malformed key.
    std::optional<PublicationList> publicationsWithUniversalCitekey(
        const QString& key, quint64* primaryHitCount = nullptr);
    // The first primary hit; null without one.
    std::shared_ptr<ZRPublication> publicationWithUniversalCitekey(const QString& key);

    // --- Filtering and sorting

    // The eight text columns a filter word is looked for in.
    static const QStringList& filterKeys();
    // Split at whitespace, line breaks and ","; empty words stay.
    static QStringList filterStringComponents(const QString& filter);
    // Whether every word occurs, ignoring case and diacritics, in at least one
    // filter column of the publication; null for an empty filter.
    using PublicationPredicate = std::function<bool(const ZRPublication&)>;
    static PublicationPredicate predicateForFilterString(const QString& filter);
    // The SQL form: every word in one of the filter columns, the words bound
    // as LIKE patterns with "\" escaping "%", "_" and "\" (a word holding a
    // NUL character, which ends a pattern, is looked for with instr), each
    // word once. Null for an empty filter.
    struct SQLCondition {
        QString sql;
        QVariantList values;
    };
    static std::optional<SQLCondition> filterConditionForFilterString(const QString& filter);
    // Sort key to label ("by title", ...) and to column.
    static const QHash<quint64, QString>& sortLabels();
    static const QHash<quint64, QString>& sortDescriptors();
    // "<column> ASC|DESC"; null for a key not in the table.
    static QString sortCommandForSortDescriptor(quint64 sortKey, bool ascending);

    // In memory: the collection's publications, ordered by `lessThan` (kept
    // as they are without one), then narrowed by the filter.
    using PublicationOrder = std::function<bool(const ZRPublication&, const ZRPublication&)>;
    PublicationList orderedPublicationsInCollection(
        const std::shared_ptr<ZRCollection>& collection, const QString& filter, const PublicationOrder& lessThan);
    // In the database: the uuids of the collection's publications, filtered
    // and ordered by the sort key, in a list that loads them 200 at a time.
    // Null when the collection has no publications.
    std::unique_ptr<ZRFetchingArray> orderedPublicationsInCollection(
        const std::shared_ptr<ZRCollection>& collection, const QString& filter, bool ascending, quint64 sortKey);
    // The same over the publications with those uuids (any number of them).
    std::unique_ptr<ZRFetchingArray> orderedPublicationsWithUUIDs(
        const QStringList& uuids, const QString& filter, bool ascending, quint64 sortKey);
    // The same over the rows a condition on "Publication" selects (its values
    // bound in order). A failing statement gives an empty list.
    std::unique_ptr<ZRFetchingArray> orderedPublicationsForCriterium(
        const QString& criterium, const QVariantList& values, const QString& filter, bool ascending, quint64 sortKey);
    // The ordered uuids behind orderedPublicationsForCriterium.
    QStringList orderedPublicationUUIDsForCriterium(
        const QString& criterium, const QVariantList& values, const QString& filter, bool ascending, quint64 sortKey);

    // --- Containers and chapters

    std::shared_ptr<ZRPublication> bundleForPublication(const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> bundleForTemporaryDictionary(const QVariantMap& dictionary)
    {
        return bundleForTemporaryDictionary(dictionary, false);
    }
    // The container the dictionary describes, found or made (then stored);
    // null when the one found belongs to another subsection.
    std::shared_ptr<ZRPublication> bundleForTemporaryDictionary(const QVariantMap& dictionary, bool preservingUUID);
    // Containers by name variant, oldest first; one entry per matching variant.
    PublicationList bundlesWithName(const QString& name, const QString& abbreviation);
    // Empty for fewer than two characters.
    PublicationList bundlesWithNamePrefix(const QString& prefix);
    void addPublicationToBundle(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle);
    void removePublicationFromBundle(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle) override;
    // Neither manuscripts nor archived; empty for an unsaved or empty container.
    PublicationList publicationsForBundle(const std::shared_ptr<ZRPublication>& bundle);
    // Types -998 to -1 (containers whose kind is still open are left out).
    PublicationList allBundles();
    std::optional<qint64> bundleCount();
    void resetBundleStrings();
    // By number, then title, then creation date.
    PublicationList chaptersForPublication(const std::shared_ptr<ZRPublication>& book);
    std::shared_ptr<ZRPublication> newChapterForPublication(const std::shared_ptr<ZRPublication>& book);
    void addChapterToPublication(
        const std::shared_ptr<ZRPublication>& chapter, const std::shared_ptr<ZRPublication>& book);
    // Takes the chapter out and deletes it.
    void removeChapterFromPublication(
        const std::shared_ptr<ZRPublication>& chapter, const std::shared_ptr<ZRPublication>& book);
    void changePublicationToSubtype(const std::shared_ptr<ZRPublication>& publication, qint64 subtype);

    // --- People of a publication (role 0 author, 1 editor, 2 photographer,
    // 3 translator; 999 any)

    // Every role, trash and manuscripts left out; one entry per link.
    PublicationList allPublicationsForAuthor(const std::shared_ptr<ZRAuthor>& author);
    // Archived publications left out as well.
    PublicationList publicationsOfAuthor(const std::shared_ptr<ZRAuthor>& author, quint32 role);
    // Null (and a log line) when the author already has the role.
    std::shared_ptr<ZROrderedAuthor> addAuthor(
        const std::shared_ptr<ZRAuthor>& author, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZROrderedAuthor> addAuthor(const std::shared_ptr<ZRAuthor>& author, quint32 role,
        const std::shared_ptr<ZRPublication>& publication, quint64 index);
    // Fills an empty role: positions from 0, nobody tested for presence.
    void addAuthors(const AuthorList& authors, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    void setAuthors(const AuthorList& authors, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    void setAuthorsFromNames(const QString& names, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    void removeAuthor(
        const std::shared_ptr<ZRAuthor>& author, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    void removeAuthorAtIndex(quint64 index, quint32 role, const std::shared_ptr<ZRPublication>& publication);
    // Puts the author's link at the target index; NO (nothing changed) when the
    // author has no link in the role or the index lies outside the list.
    bool moveAuthor(const std::shared_ptr<ZRAuthor>& author, quint32 role,
        const std::shared_ptr<ZRPublication>& publication, quint64 fromIndex, quint64 toIndex);
    void removeAllAuthorsFromPublication(const std::shared_ptr<ZRPublication>& publication);
    void removeAllAuthorsOfType(quint32 role, const std::shared_ptr<ZRPublication>& publication);
    void resetAuthorStrings();
    void resetAuthorStringsForAuthors(const AuthorList& authors);

    // --- Deletion

    // Deferred while the coordinator is suspended. Otherwise, in one
    // transaction: a book's chapters (every one of them, archived and
    // manuscripts included), the container's count, the collection items,
    // people links, keyword items, reviews, a manuscript's citations, files and
    // name variants, then the row; an emptied bundle and the authors left
    // without publications follow. Answers the row deletion's result.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;

protected:
    // The copy takes the source's type and subtype before its first save.
    void prepareCopyForSaving(
        const std::shared_ptr<ZRManagedObject>& copy, const std::shared_ptr<ZRManagedObject>& source) override;

private:
    // The stored copy of a temporary publication, with its type and subtype.
    std::shared_ptr<ZRPublication> storedCopy(const std::shared_ptr<ZRPublication>& draft, const QString& uuid);
    // Runs the step in one immediate write transaction (asking to commit).
    void writeTransaction(const std::function<void()>& step) const;
    // The step in one deferred transaction (asking to commit).
    void deferredTransaction(const std::function<void()>& step) const;
    static PublicationList publications(const ObjectList& objects);
    std::shared_ptr<ZRPublication> first(const ObjectList& objects) const;
    std::shared_ptr<ZRPublication> firstForCriterium(const QString& criterium, const QVariantList& values);
    PublicationList forCriterium(const QString& criterium, const QVariantList& values);
    // Without the publication of the uuid (none left out for an empty one):
    // the query leaves its row out rather than reading it back.
    PublicationList forCriteriumExcluding(const QString& criterium, QVariantList values, const QString& excluding);
    PublicationList forSQL(const QString& sql, const QVariantList& values);
    QStringList uuidsForSQL(const QString& sql, const QVariantList& values, bool* failed = nullptr) const;
    // The ordered uuids of the rows the criterium selects that hold every
    // one of these words (no more than one statement takes).
    QStringList orderedUUIDsForWords(const QString& criterium, const QVariantList& values, const QStringList& words,
        bool ascending, quint64 sortKey);
    void setPrivacy(const std::shared_ptr<ZRPublication>& publication, qint64 level);
    void setFlag(const std::shared_ptr<ZRPublication>& publication, bool flagged);
    void postUpdate(const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties) const;
    // Lowers the container's count after a publication left it and saves it,
    // or deletes it when it is now empty and the publication no chapter.
    void releaseBundle(const std::shared_ptr<ZRPublication>& bundle, const ZRPublication& leaving);
    std::shared_ptr<ZRPublication> acceptedCandidate(const std::shared_ptr<ZRManagedObject>& candidate,
        const std::optional<qint64>& type, const QString& subsection) const;
    // `booktitle` is the description's book title as text (markup decoded).
    std::shared_ptr<ZRPublication> findBundleForDictionary(
        const QVariantMap& dictionary, const QString& webAddress, const QString& booktitle);
    // The author-side and publication-side bookkeeping of the people lists.
    // countAuthorLink writes the author with its new count (at the commit,
    // inside a transaction); noteAuthorLink only changes it in memory, for an
    // author whose row is yet to be written.
    static void countAuthorLink(const std::shared_ptr<ZRAuthor>& author, qint64 change);
    static void noteAuthorLink(ZRAuthor& author, qint64 change);
    static void refreshPublicationPeople(const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZROrderedAuthor> insertLink(const std::shared_ptr<ZRAuthor>& author, quint32 role,
        const std::shared_ptr<ZRPublication>& publication, quint64 index);
    // Links each author of the list in the role at its position in the list
    // (a null entry is skipped and keeps its position) and counts the link on
    // the author's side; the publication's people strings are the caller's.
    // Answers whether any was linked; the new links are added to `made`. An
    // author of `counted` was written with its first link already counted:
    // that link takes it out of the list instead of counting again.
    bool linkAuthors(const AuthorList& authors, quint32 role, const std::shared_ptr<ZRPublication>& publication,
        QList<std::shared_ptr<ZROrderedAuthor>>* made = nullptr, AuthorList* counted = nullptr);
    // Gives each link of the list from `from` on the priority of its index plus
    // `shift`, saving it.
    static void renumber(const QList<std::shared_ptr<ZROrderedAuthor>>& links, qsizetype from, qint64 shift);
    void deleteDependents(const std::shared_ptr<ZRPublication>& publication, AuthorList& formerAuthors);
    void clearAuthorStringColumns(const QString& condition, const QVariantList& values) const;

    // --- duplicates, merging and import
public:
    // The first library publication (no search result, not in the trash) in
    // the subsection (none: outside every subsection) with the DOI (9 or more
    // characters; else the URL, 11 or more) or, unless it is a chapter, with
    // one of its temporary repository identifiers; null for none.
    std::shared_ptr<ZRPublication> searchResultAlreadyPresentInLibrary(
        const std::shared_ptr<ZRPublication>& publication, const QString& subsection = {});
    // Flagged already, or another library publication (no container) shares
    // its online-service id, DOI, file fingerprint, URL or (chapters
    // excepted) an identifier naming one work, a repository identifier, or
    // its title with matching metadata. A book's ISBN is decided by the first
    // book with it alone: equal canonical titles or not present.
    bool publicationAlreadyPresentInLibrary(const std::shared_ptr<ZRPublication>& publication);
    // Every stored work (no container, not in the trash) sharing an identifier
    // or the title and metadata with it. Verifying clears the flag of a
    // flagged publication without duplicates and flags every duplicate of a
    // flagged one.
    PublicationList duplicatesForPublication(
        const std::shared_ptr<ZRPublication>& publication, bool verifyDuplicateMark = false);
    // The containers (no works, no chapters) sharing an identifier or the
    // name and abbreviation with it.
    PublicationList duplicatesForBundle(const std::shared_ptr<ZRPublication>& bundle);
    PublicationList duplicatePublications();
    // Each publication replaced by its first duplicate, when it has one.
    PublicationList deduplicatedPublications(const PublicationList& publications);

    // Merging another record (the source) into a publication under a merge
    // policy: 0 fills what the target lacks, 1 overwrites with what the
    // source has (a container or people of a role the source lacks are taken
    // out, keywords stay), 2 replaces only what the target has, 3 resets the
    // target first (keywords the source lacks go too); 99, and any other
    // number, merges nothing. Tags are always united; a citation key survives
    // a source without one. A stored target (imported and not temporary)
    // takes the relations as rows, a temporary one into its temporary lists.
    //
    // In one write transaction: the merge, the matched state (when asked and
    // not yet matched), the parsed quality and source (policies 1 and 3), the
    // save, a log line and the update announcement of the changed names.
    // Nothing is saved or announced when nothing changed.
    bool mergePublication(const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& parsed,
        ZRMergePolicy policy, bool updateMatchedStatus, const QString& source);
    // The names of what changed are added to `changedProperties` (columns,
    // and "bundle", "external_ids", "repository_ids", "external_urls",
    // "authors", "editors", "photographers", "translators", "keywords",
    // "tags"); the cached strings they call for are rebuilt.
    bool applyMergedValuesToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy, QStringList* changedProperties = nullptr);
    bool mergeBundleToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    // Per source; YES when a record was written, equal or not.
    bool mergeExternalIDsToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    bool mergeRepositoryIDsToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    bool mergeExternalURLsToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    bool mergeAuthorsOfType(quint32 role, const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    bool mergeKeywordsOfType(qint64 type, const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);
    // Null stands for a missing dictionary or list.
    static std::optional<QVariantMap> mergeValuesToDictionary(
        const std::optional<QVariantMap>& target, const std::optional<QVariantMap>& source, ZRMergePolicy policy);
    static std::optional<QVariantList> mergeValuesToArray(
        const std::optional<QVariantList>& target, const std::optional<QVariantList>& source, ZRMergePolicy policy);

    // Storing temporary publications (imports, search results). Each is
    // stored in one write transaction: its stored copy, its container (found
    // or made; place, publisher and language filled in), its people by role,
    // annotations, keywords and tags, file settings, online-service id,
    // external and repository identifiers and addresses (a resolver address
    // gives a missing DOI); then, after the transaction, it is flagged when
    // it duplicates a library publication and announced as reloaded. A
    // publication that cannot be written rolls the transaction back (with the
    // enclosing batch) and gives null. The given UUIDs of people, keywords and
    // the container are kept only when preserving. `linksNone`: a stored
    // publication the caller made just now, which has no people or keywords
    // yet (a temporary one never has).
    std::shared_ptr<ZRPublication> addPublicationToLibrary(
        const std::shared_ptr<ZRPublication>& publication, bool preservingUUIDs = false, bool linksNone = false);
    // As above for a temporary publication whose stored copy was made ahead,
    // by preparedCopyOfTemporaryPublication (on any thread); a null copy is
    // made here.
    std::shared_ptr<ZRPublication> addPreparedPublicationToLibrary(
        const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared);
    std::shared_ptr<ZRPublication> preparedCopyOfTemporaryPublication(const std::shared_ptr<ZRPublication>& temporary);
    // For a caller about to store the temporary publications one by one in
    // the write transaction it runs: their people and keywords are looked up
    // together now, so that storing each asks the library for none of them
    // again (see ZRAuthorsController::lookUpNamesForBlock). Nothing outside a
    // transaction.
    void prepareToStorePublications(const PublicationList& temporaries);
    // A search result becomes an unread library copy (the result is stamped
    // imported with the copy's uuid) announced as imported; a publication that
    // is no search result is answered as it is.
    std::shared_ptr<ZRPublication> _importPublication(const std::shared_ptr<ZRPublication>& result);
    // All in one write transaction: one failure rolls back the whole batch and
    // answers an empty list.
    PublicationList _importPublications(const PublicationList& results);
    // Fetching hands the copy to the fetch service; opening posts
    // ZRTomelyShouldOpenPublicationNotification at once, or after the fetch
    // service's first finish notification for it when fetching too.
    std::shared_ptr<ZRPublication> importSearchResultPublication(
        const std::shared_ptr<ZRPublication>& result, bool fetchData, bool openPublication);
    // Fetches always, skipping those fetchers.
    std::shared_ptr<ZRPublication> importSearchResultPublication(
        const std::shared_ptr<ZRPublication>& result, const QStringList& ignoredFetcherIDs);
    PublicationList importSearchResultPublications(const PublicationList& results, bool fetchData);
    PublicationList importSearchResultPublications(
        const PublicationList& results, const QStringList& ignoredFetcherIDs);
    // The people of the temporary lists found or made and linked in role
    // order; the publication's people strings are refreshed for the caller
    // to save. `fresh`: the publication was stored just now and has no people
    // yet, so the links made are its people without reading them back.
    // Answers whether anyone was linked (and the strings refreshed).
    bool convertTemporaryAuthorsToPermanent(
        const std::shared_ptr<ZRPublication>& publication, bool preservingUUIDs = false, bool fresh = false);
    // Onto the primary file; nothing without one.
    void convertTemporaryAnnotationsToPermanent(const std::shared_ptr<ZRPublication>& publication);
    // The object itself when it is this library's; a container found or made
    // from its description; else the library copy of the publication in the
    // subsection, found or made.
    std::shared_ptr<ZRManagedObject> findOrCreateEquivalent(
        const std::shared_ptr<ZRManagedObject>& object, const QString& subsection = {}) override;

    // The fetch service completing the metadata and files of imported
    // publications, installed by the code that owns it; none: nothing is
    // fetched. It posts ZRTomelyFetchServiceDidFinishNotification with the
    // publication as object when done.
    using FetchHandler
        = std::function<void(const std::shared_ptr<ZRPublication>&, const QStringList& ignoredFetcherIDs)>;
    static void setFetchHandler(FetchHandler handler);
    // Hands a stored publication to the installed fetch service; nothing
    // without one.
    static void handPublicationToFetchService(
        const std::shared_ptr<ZRPublication>& publication, const QStringList& ignoredFetcherIDs = {});

    // The online-service client that takes online copies off the service and
    // adds publications to online collections. None is installed unless a
    // signed-in client exists (never in this system): trashing an online
    // copy then moves it to the trash like any other publication.
    class TomelyOnlineCopiesClient {
    public:
        using PerPublicationHandler = std::function<void(const ZRError& error,
            const std::shared_ptr<ZRPublication>& given, const std::shared_ptr<ZRPublication>& copy)>;
        using CompletionHandler = std::function<void(const ZRError& error, const PublicationList& copies)>;
        virtual ~TomelyOnlineCopiesClient() = default;
        virtual void deletePublication(
            const std::shared_ptr<ZRPublication>& copy, const std::function<void(const ZRError&)>& callback)
            = 0;
        virtual void addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
            const PerPublicationHandler& perPublication, const CompletionHandler& completion)
            = 0;
    };
    static void setTomelyOnlineCopiesClient(const std::shared_ptr<TomelyOnlineCopiesClient>& client);
    static std::shared_ptr<TomelyOnlineCopiesClient> tomelyOnlineCopiesClient();
    // Forwards to the installed client; without one the callback gets
    // nothing (and is not called).
    void removePublicationFromTomelyOnlineCollection(
        const std::shared_ptr<ZRPublication>& copy, const std::function<void(const ZRError&)>& callback);
    void addPublicationsToTomelyOnlineCollection(const PublicationList& publications,
        const std::shared_ptr<ZRCollection>& collection, const TomelyOnlineCopiesClient::PerPublicationHandler& perPublication,
        const TomelyOnlineCopiesClient::CompletionHandler& completion);
    static inline const QString ZRTomelyFetchServiceDidFinishNotification
        = QStringLiteral("ZR_Tomely_FetchServiceDidFinish_Notification");
    static inline const QString ZRTomelyShouldOpenPublicationNotification
        = QStringLiteral("ZRTomelyShouldOpenPublicationNotification");

    // The serial queue that finds or makes publications for outside records
    // (a lookup and a creation in one block); "com.halvorsek.publication.import".
    ZRDispatchQueue importQueue() const { return m_importQueue; }

private:
    const ZRDispatchQueue m_importQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.publication.import"));
    // The containers found or made for container descriptions inside one
    // outermost transaction block (by its serial number): the records of an
    // import batch name the same few journals again and again.
    struct MemorizedContainer {
        QVariantMap description;
        bool preservingUUID = false;
        std::weak_ptr<ZRPublication> container;
    };
    struct ContainerMemo {
        quint64 block = 0;
        // By title, then compared whole: equal descriptions only.
        QHash<QString, QList<MemorizedContainer>> byTitle;
    };
    // The block's entry for an equal description; the memo's lock is held.
    MemorizedContainer* memorizedEntry(quint64 block, const QVariantMap& description, bool preservingUUID);
    std::shared_ptr<ZRPublication> memorizedContainer(
        quint64 block, const QVariantMap& description, bool preservingUUID);
    void memorizeContainer(quint64 block, const QVariantMap& description, bool preservingUUID,
        const std::shared_ptr<ZRPublication>& container);
    std::mutex m_containerMemoLock;
    ContainerMemo m_containerMemo;
    // Links the keywords the temporary tag and keyword lists name (tags
    // first) to the publication being stored, as addKeywordWithName would one
    // by one: each name found or made by one look-up for all, each keyword
    // linked once per kind, positions after the links it has (none when
    // `fresh`). Its keyword strings are refreshed for the caller's save.
    void storeTemporaryKeywords(const std::shared_ptr<ZRPublication>& publication, bool fresh, bool preservingUUIDs);
    static std::shared_ptr<ZRPublication> firstAcceptable(
        const ObjectList& candidates, const std::function<bool(const std::shared_ptr<ZRPublication>&)>& accept);
    static ObjectList asObjects(const PublicationList& publications);
    template <class Candidates>
    void addServiceAndDOICandidates(const ZRPublication& publication, Candidates& candidates);
    enum class IdentifierKind { External, Repository, URL };
    bool mergeIdentifierRecords(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy, IdentifierKind kind);
    void mergeTemporaryRelations(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, bool sourceStored, ZRMergePolicy policy);
    bool uniteTags(const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& source);
    void removeRelationsBeforeReset(const std::shared_ptr<ZRPublication>& target, QStringList& changed);
    // The steps of addPublicationToLibrary inside its transaction; NO when
    // the publication could not be written.
    bool storeTemporaryRelations(std::shared_ptr<ZRPublication>& publication, bool preservingUUIDs, bool linksNone,
        const std::shared_ptr<ZRPublication>& prepared);
    std::shared_ptr<ZRPublication> storeInLibrary(const std::shared_ptr<ZRPublication>& given, bool preservingUUIDs,
        bool linksNone, const std::shared_ptr<ZRPublication>& prepared);
    void storeTemporaryIdentifiers(const std::shared_ptr<ZRPublication>& publication);
    // Files the publication in the container; the publication itself is
    // saved only when `savesPublication` (a caller that saves it next need not).
    void fileInBundle(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle,
        bool savesPublication);
    // A chapter finds its book by the book's title only once the book is
    // stored; a chapter stored before its book made a book of that title
    // for it instead (marked as made so). A book stored after such a one
    // takes its chapters and the values it gathered from them (where the
    // book has none), and the made one goes: a book holds its chapters
    // whichever of them came first.
    void takeChaptersOfContainerWithTitleOfBook(const std::shared_ptr<ZRPublication>& book);
    // A copy whose rows were rolled back leaves the identity map.
    void forgetUnstoredCopy(const std::shared_ptr<ZRPublication>& copy, const std::shared_ptr<ZRPublication>& given);
    void fetchPublicationFinished(const std::shared_ptr<ZRPublication>& publication, quint64 registration);
    // --- collections and trash
public:
    // The condition on "Publication" that selects the publications of a
    // built-in collection, its values (in placeholder order) through
    // `arguments`; a null text and no values for a type without one. Flags
    // and states a row keeps as no value count as 0.
    QString publicationCriteriaStringForCollection(
        const std::shared_ptr<ZRCollection>& collection, QVariantList* arguments) const;
    // The rows the criterion selects; else by type: empty for smart, help,
    // authors, search, online roots, dividers, saved searches and the cloud
    // drive, and for the reading list while the online service is signed
    // out; the tag's, author's or source's publications; the collection's
    // items for the rest.
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(
        const std::shared_ptr<ZRCollection>& collection) override;
    PublicationList allPublications();
    // Neither book manuscripts (subtype 40), archived nor in the trash.
    PublicationList syncablePublications();
    // Statements over "Publication" for the publications filed in at least
    // one user collection (one row per item) / in none.
    static QString filedPublicationsQueryIncludingArchive(bool includeArchive);
    static QString unfiledPublicationsQueryIncludingArchive(bool includeArchive);
    PublicationList unfiledPublications();

    // Files the publication in the collection and announces the new item;
    // null for a missing publication or collection, a smart collection, or a
    // publication already in it.
    std::shared_ptr<ZRCollectionItem> addPublication(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection);
    QList<std::shared_ptr<ZRCollectionItem>> addPublications(
        const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection);
    std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override
    {
        return addPublication(publication, collection);
    }
    // Takes the publication out of the collection and, when it was in it,
    // out of every subcollection below.
    void removePublication(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection);
    void removePublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection);
    bool deletePublication(const std::shared_ptr<ZRPublication>& publication) override;
    // Fills the cached sort key of the role (0 author, 1 editor, 2
    // photographer, 3 translator) of every publication in memory with one
    // query; nothing when the last author is the sort key.
    void loadAuthorSortStringsOfType(quint32 role);

    // Trash and archive take a publication out of all its collections,
    // remember them ("previous_collections") and mark it; coming back files it
    // again in those that are still manual or online collections. The plural
    // forms run their singular form for each publication in one transaction.
    // The trash or archive collection reloads once, on the main queue, after
    // the moves of one turn.
    void trashPublications(const PublicationList& publications);
    void trashPublication(const std::shared_ptr<ZRPublication>& publication);
    void untrashPublications(const PublicationList& publications);
    void untrashPublication(const std::shared_ptr<ZRPublication>& publication);
    void archivePublications(const PublicationList& publications);
    void archivePublication(const std::shared_ptr<ZRPublication>& publication);
    void unarchivePublications(const PublicationList& publications);
    void unarchivePublication(const std::shared_ptr<ZRPublication>& publication);

    // What emptying the trash did: the publications deleted and those kept
    // because their batch failed (rolled back whole, so they stay in the trash
    // with everything that hangs on them).
    struct EmptyTrashResult {
        quint64 deleted = 0;
        quint64 kept = 0;
    };
    using EmptyTrashHandler = std::function<void(const EmptyTrashResult&)>;
    static constexpr qsizetype emptyTrashBatchSize = 20;
    // Returns at once. On a background queue the trashed publications are
    // deleted, each with its dependents, in transactions of 20; then the trash
    // collection reloads on the main queue, and after that the handler runs on
    // a background queue.
    void emptyTrash() { emptyTrashWithCompletionHandler({}); }
    void emptyTrashWithCompletionHandler(EmptyTrashHandler handler);

    // The built-in My Publications collection.
    void addPublicationsToMyPublications(const PublicationList& publications);
    void addPublicationToMyPublications(const std::shared_ptr<ZRPublication>& publication);
    void removePublicationsFromMyPublications(const PublicationList& publications);
    void removePublicationFromMyPublications(const std::shared_ptr<ZRPublication>& publication);
    // Pinned search results outside the trash, no manuscripts, newest first.
    PublicationList pinnedSearchResults();

private:
    std::shared_ptr<ZRCollectionsController> collections() const;
    void removeFromTree(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRCollection>& collection, QSet<QString>& visited);
    void forEachInTransaction(const PublicationList& publications,
        void (ZRPublicationsController::*step)(const std::shared_ptr<ZRPublication>&));
    enum class StatusReload { Trash, Archive };
    // Takes the publication out of its collections, remembering them, marks
    // it and announces the property.
    void setAside(const std::shared_ptr<ZRPublication>& publication, const QString& property,
        const std::function<void()>& mark, StatusReload reload);
    // Marks it and files it again in the remembered collections that are
    // still manual or online collections.
    void bringBack(const std::shared_ptr<ZRPublication>& publication, const QString& property,
        const std::function<void()>& mark, StatusReload reload);
    void scheduleStatusReload(StatusReload which);
    bool emptyTrashBatch(const PublicationList& batch);
    std::atomic<bool> m_trashReloadPending{false};
    std::atomic<bool> m_archiveReloadPending{false};
    // --- keywords, files, citations and reviews
public:
    using KeywordList = QList<std::shared_ptr<ZRKeyword>>;
    using KeywordItemList = QList<std::shared_ptr<ZRKeywordItem>>;

    // Keyword type 0 (the record's keywords) or 99 (the user's tags). Items in
    // the keywords controller's order: keyword name ignoring case, priority,
    // uuid.
    KeywordList keywordsOfType(qint64 type, const std::shared_ptr<ZRPublication>& publication);
    KeywordItemList keywordItemsOfType(qint64 type, const std::shared_ptr<ZRPublication>& publication);
    // The new item at the position (the items from there on move up one);
    // null, with a log line, when the list already holds the keyword.
    std::shared_ptr<ZRKeywordItem> addKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type,
        const std::shared_ptr<ZRPublication>& publication, qint64 index);
    // At the number of all the publication's keywords and tags together.
    std::shared_ptr<ZRKeywordItem> addKeyword(
        const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const std::shared_ptr<ZRPublication>& publication);
    // The keyword of the name in the publication's subsection, found or made
    // (under the uuid when given), then appended.
    std::shared_ptr<ZRKeywordItem> addKeywordWithName(
        const QString& name, qint64 type, const QString& uuid, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRKeywordItem> addKeywordWithName(
        const QString& name, qint64 type, const std::shared_ptr<ZRPublication>& publication);
    // Appends every keyword the list does not hold yet, each at priority 0.
    void addKeywords(const KeywordList& keywords, qint64 type, const std::shared_ptr<ZRPublication>& publication);
    // The singular forms for each element, in one transaction.
    void addKeywordWithName(const QString& name, qint64 type, const PublicationList& publications);
    void addKeywordsWithNames(const QStringList& names, qint64 type, const std::shared_ptr<ZRPublication>& publication);
    void addKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const PublicationList& publications);
    // The items behind it close the gap; a keyword no publication carries any
    // more is deleted. Nothing for a keyword not in the list.
    void removeKeyword(
        const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const std::shared_ptr<ZRPublication>& publication);
    void removeKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type, const PublicationList& publications);
    // Puts the keyword's item at the target position and renumbers the list;
    // nothing for a keyword not in the list or a target outside it. The
    // keyword names the item, so the from-index is not consulted.
    void moveKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type,
        const std::shared_ptr<ZRPublication>& publication, qint64 fromIndex, qint64 toIndex);
    // The entries of the type leave the temporary keyword list; a stored
    // publication's items of the type are deleted (their keywords stay).
    void removeAllKeywordsOfType(qint64 type, const std::shared_ptr<ZRPublication>& publication);
    // Replaces the list, in one immediate write transaction.
    void setKeywords(const KeywordList& keywords, qint64 type, const std::shared_ptr<ZRPublication>& publication);

    // The file linked (the stored copy of a temporary one), a book's file
    // marked as a book; null without file or publication. A temporary primary
    // file whose fingerprint another publication outside the trash has
    // marks the publication a duplicate.
    std::shared_ptr<ZRPDF> addPDF(
        const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication);
    QList<std::shared_ptr<ZRPDF>> addPDFs(
        const QList<std::shared_ptr<ZRPDF>>& files, const std::shared_ptr<ZRPublication>& publication);
    // Deletes the file record with its bookmarks and annotations.
    void removePDF(const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication);

    // A new item citing the publication, last in the citation.
    std::shared_ptr<ZRCitationItem> addCitation(
        const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRPublication>& publication);
    QList<std::shared_ptr<ZRCitationItem>> addCitations(
        const QList<std::shared_ptr<ZRCitation>>& citations, const std::shared_ptr<ZRPublication>& publication);
    // The citation's items citing the publication go; the others keep their
    // priorities.
    void removeCitation(const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRPublication>& publication);
    // The cited publications in item order; empty for an unsaved citation.
    PublicationList publicationsForCitation(const std::shared_ptr<ZRCitation>& citation);
    // Each publication's times_cited goes up by one; anything else is logged
    // and skipped.
    void incrementTimesCitedForPublications(const ObjectList& objects);

    // The review joins the publication; both take the higher of their two
    // ratings, and an unread publication counts as read now.
    void addReview(const std::shared_ptr<ZRReview>& review, const std::shared_ptr<ZRPublication>& publication);
    void addReviews(const QList<std::shared_ptr<ZRReview>>& reviews, const std::shared_ptr<ZRPublication>& publication);
    // The review row stays, detached.
    void removeReview(const std::shared_ptr<ZRReview>& review, const std::shared_ptr<ZRPublication>& publication);

    // The style's bibliography of the publications (its citation when it has
    // no bibliography) in Helvetica 12; empty when nothing comes back.
    static ZRAttributedString attributedReferenceStringForPublications(
        const PublicationList& publications, const std::shared_ptr<ZRPublicationStyle>& style);
    // In the default style; empty, with a log line, without one.
    static ZRAttributedString attributedReferenceStringForPublications(const PublicationList& publications);
    static QString referenceStringForPublications(const PublicationList& publications);

    // Null unless it is a manuscript. Else, in one transaction: no longer a
    // manuscript, dated today when undated, the manuscript's own extensible
    // properties dropped (the others kept), a primary file that is no PDF
    // made supplementary, its citations deleted; then announced as added.
    std::shared_ptr<ZRPublication> convertManuscriptToNormalPublication(
        const std::shared_ptr<ZRPublication>& publication);

private:
    // A saved item at the priority, announced as added.
    std::shared_ptr<ZRKeywordItem> newKeywordItem(
        const ZRKeyword& keyword, qint64 type, const ZRPublication& publication, qint64 priority);
    // Links each keyword in the kind at the same position of `types`, unless
    // the publication carries it in that kind already or it came earlier in
    // the list (a `fresh` publication carries none, so nothing is looked up).
    // The new links take the positions from `firstPosition` on, or all
    // priority 0 without one. The publication's keyword lists and strings are
    // the caller's. Answers whether any was linked; each keyword linked is
    // added, in order, to the list of its kind in `made`.
    bool linkKeywords(const KeywordList& keywords, const QList<qint64>& types,
        const std::shared_ptr<ZRPublication>& publication, bool fresh, std::optional<qint64> firstPosition,
        QHash<qint64, KeywordList>* made = nullptr);
    void markDuplicateOfFingerprint(const std::shared_ptr<ZRPublication>& publication, const QString& fingerprint);

    // --- consolidation, journals and matching
public:
    // Hands the temporary publication to the consolidation service, which runs
    // every step on the process-wide queue.
    static void consolidatePublication(const std::shared_ptr<ZRPublication>& publication);
    // The single steps, each run on publicQueue (at once when the caller
    // already runs there). They change the publication in memory only. The
    // type step tells book from booklet by the publisher and the ISSN alone;
    // the property step counts a title or subtitle only when it has content.
    void consolidateTypeForPublication(const std::shared_ptr<ZRPublication>& publication);
    void consolidateBundleForPublication(const std::shared_ptr<ZRPublication>& publication);
    void consolidateAuthorsForPublication(const std::shared_ptr<ZRPublication>& publication);
    void consolidateKeywordsForPublication(const std::shared_ptr<ZRPublication>& publication);
    void consolidatePropertiesForPublication(const std::shared_ptr<ZRPublication>& publication);

    // Receives the fraction of containers already examined before each one.
    using CountProgressHandler = std::function<void(float)>;
    // Every container of the library; answers the number examined.
    quint64 verifyBundlePublicationCountsWithProgressUpdateHandler(const CountProgressHandler& progress);
    quint64 verifyBundlePublicationCountsForBundles(
        const PublicationList& bundles, const CountProgressHandler& progress);
    // YES when the stored count (works neither manuscripts nor archived) was
    // right; otherwise it is corrected, saved, and the answer is NO.
    bool verifyBundlePublicationCount(const std::shared_ptr<ZRPublication>& bundle);

    // The journal table ("Data/Journals.plist", "journal_name_by_issn"): ISSN
    // without "-" and in upper case to title, read once; empty when the
    // resource is missing. Its reverse is keyed by the canonical title.
    static const QHash<QString, QString>& bundleTitlesByISSN();
    static const QHash<QString, QString>& issnByBundleTitle();
    // Null for an unknown ISSN (in any form) or title.
    static QString standardBundleTitleForISSN(const QString& issn);
    static QString standardISSNForBundleTitle(const QString& title);
    // The bundle with the best metadata: each later bundle replaces the
    // choice at the first of nine tests that holds (picture, reliable
    // metadata, publisher, address, quality, edited, count, earlier creation,
    // primary file). Null for an empty list.
    static std::shared_ptr<ZRPublication> preferredBundleForMerge(const PublicationList& bundles);

    // --- matching
public:
    // The CrossRef client of the batch matching (process-wide; none until the
    // CrossRef service installs one).
    static void setCrossRefMatchClient(std::shared_ptr<ZRCrossRefMatchClient> client);
    static std::shared_ptr<ZRCrossRefMatchClient> crossRefMatchClient();
    // Names the search engine that stands behind a manually matched record
    // (the engine of the highest quality among its repository identifiers);
    // without one, or when it answers nothing, the web source is named.
    using MatchSourceProvider = std::function<QString(const ZRPublication&)>;
    static void setMatchSourceProvider(MatchSourceProvider provider);

    // Called before each publication with its index; setting the flag stops
    // the batch before that publication.
    using MatchProgressHandler = std::function<void(const std::shared_ptr<ZRPublication>&, quint64, bool*)>;
    // For each publication in order: a DOI found by a CrossRef search on its
    // reference string when it has none (exactly one match counts), then the
    // CrossRef record of its DOI merged into it under the policy. Publications
    // left unmatched, or not processed after a stop, go to `unmatched`.
    // Answers whether at least one was matched. Blocks on every request.
    bool autoMatchPublicationsUsingCrossRef(const PublicationList& publications, PublicationList* unmatched,
        ZRMergePolicy policy, const MatchProgressHandler& progress = {});
    // The record's values replace the target's (policy 3), a DOI the record
    // lacks survives; the target is marked matched, its matches cleared, saved
    // and its update announced. Answers whether anything changed.
    bool matchPublication(const std::shared_ptr<ZRPublication>& target, const std::shared_ptr<ZRPublication>& record,
        QStringList* changedProperties = nullptr);

    // --- bundle merging and clean-ups
public:
    // The first bundle survives: it takes the preferred bundle's address and
    // abbreviation, the highest rating, label and open access when it has
    // none, the latest dates and every bundle's notes; then the keywords,
    // tags, collections, files, citations, review, name variants, identifier
    // records and, last, the publications of the others, which are deleted
    // once everything is moved. One write transaction.
    void mergeBundles(const PublicationList& bundles);

    // Receives the number of publications still to delete, first the total.
    using CleanupProgressHandler = std::function<void(quint64)>;
    // Deletes, each through the deletion with everything that hangs on it, the
    // stored search results that are no online-service copies.
    void cleanupSearchPublicationsWithProgressHandler(const CleanupProgressHandler& progress = {});
    bool hasSearchPublicationsToCleanup();
    // Deletes the online-service copies that belong to no collection.
    void cleanupTomelyOnlinePublicationsWithCallback(const CleanupProgressHandler& progress = {});

    // New file records on the target for the source's primary file (when the
    // target has no primary file) and for each supplemental file whose MD5 the
    // target's supplemental files lack; the files themselves are not copied.
    void copyPDFsFromPublication(
        const std::shared_ptr<ZRPublication>& source, const std::shared_ptr<ZRPublication>& target);

    // Property names by kind, for scrambling publications.
    static const QStringList& scrambledStrings();
    static const QStringList& scrambledComposedDates();
    static const QStringList& scrambledBooleans();

    // Copies each annotation of the source's primary file onto the target's
    // primary file (stored copies). NO, copying nothing, for policy 99 (or any number that merges nothing) or when
    // either publication has no primary file.
    bool mergeAnnotationsToPublication(const std::shared_ptr<ZRPublication>& target,
        const std::shared_ptr<ZRPublication>& source, ZRMergePolicy policy);

private:
    void takePreferredValues(const std::shared_ptr<ZRPublication>& survivor, const PublicationList& bundles);
    void moveBundleContents(
        const std::shared_ptr<ZRPublication>& bundle, const std::shared_ptr<ZRPublication>& survivor);
    // Reports the count, then deletes the publications in one transaction,
    // reporting what is left after each.
    void deletePublicationsReportingProgress(
        const PublicationList& doomed, const CleanupProgressHandler& progress, bool announceOnMainQueue);

    // --- batch deletion
public:
    // Deletes the publications as deleteObject deletes each (a book's
    // chapters, every row hanging on them, a container left empty, people
    // left without publications, the identifiers of every deleted owner, the
    // counts of the containers that stay), in one immediate write transaction
    // with a few statements per table; the deleted objects leave memory and
    // are announced in one batch notification (ZRBatchDeletionNotification.h).
    // Answers whether the transaction committed; nothing changes otherwise.
    // While the coordinator is suspended each deletion is deferred.
    bool deletePublicationsInBatch(const PublicationList& publications);

private:
    struct BatchDeletion;
    // Notes the publication, after a book's chapters and before a container
    // its deletion empties, lowering the container's count in memory.
    void collectForBatchDeletion(const std::shared_ptr<ZRPublication>& publication, BatchDeletion& doomed);

    // --- search results store
public:
    // What the merge of a search collection asks: the library copy of a
    // result, a stored copy of a temporary one, and its collection items.
    using ZRManagedObjectsController::createPersistentCopy;
    // The controller's own merge, so that a reset takes the relations away
    // through their controllers and the source's people and keywords come in.
    QStringList applyMergedValuesToPublication(
        const std::shared_ptr<ZRPublication>& target, const ZRPublication& source, ZRMergePolicy policy) override;
    std::shared_ptr<ZRPublication> searchResultAlreadyPresentInLibrary(const ZRPublication& result) override;
    std::shared_ptr<ZRPublication> createPersistentCopy(const std::shared_ptr<ZRPublication>& result) override;
    bool removePublicationFromCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override;
    std::shared_ptr<ZRCollectionItem> collectionItemForCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication) override;
};
