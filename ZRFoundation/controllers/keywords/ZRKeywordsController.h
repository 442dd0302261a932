#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionDividers.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/records/ZRKeywordsControllerInterface.h"
#include "platform/core/ZRError.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ZRKeyword;
class ZRKeywordItem;
class ZRPublicationProtocol;

// The entity controller of "Keyword" rows and of the "KeywordItem" links that
// give a publication a keyword as a tag (item type 99) or as a repository
// keyword (type 0).
//
// It keeps two indexes, one per item type: keyword uuid to the keyword's items
// in load order, then order of arrival, one item per (publication, keyword).
// Each is loaded by one query on first use and kept current by the items'
// saves and deletions; publications' keywords and keywords' publications are
// answered from memory.
//
// Finding or creating a keyword by name runs one caller at a time, so callers
// on several threads asking for one name and subsection get one keyword.
//
// Threads: any thread may call. The indexes are guarded by one lock, held
// while an index is loaded; find-or-create by another.
class ZRKeywordsController : public ZRManagedObjectsController,
                             public ZRKeywordsControllerInterface,
                             public ZRTagListSource,
                             public ZRManagedObjectObserver {
public:
    using KeywordList = QList<std::shared_ptr<ZRKeyword>>;
    using ItemList = QList<std::shared_ptr<ZRKeywordItem>>;
    using PublicationList = QList<std::shared_ptr<ZRPublicationProtocol>>;

    static inline const QString controllerClassName = QStringLiteral("ZRKeywordsController");
    static constexpr qint64 repositoryItemType = 0;
    static constexpr qint64 tagItemType = 99;

    static std::shared_ptr<ZRKeywordsController> sharedKeywordsController();

    ZRKeywordsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // --- Creation

    // A temporary keyword has no database and is not saved; else it is saved
    // and registered (under the uuid given, or a new one).
    std::shared_ptr<ZRKeyword> newKeywordOfType(qint64 type, bool temporary, const QString& uuid = {});
    std::shared_ptr<ZRKeyword> newKeywordWithName(const QString& name, qint64 type, bool temporary, const QString& uuid = {});
    // A keyword of type 0 marked as the user's.
    std::shared_ptr<ZRKeyword> newTagWithName(const QString& name, bool temporary);

    // The stored keyword of the type whose canonical name matches, in the
    // subsection (none: keywords without one); null for none.
    std::shared_ptr<ZRKeyword> existingKeywordWithName(const QString& name, qint64 type, const QString& subsection);
    // The existing keyword, else a new stored one; one caller at a time.
    std::shared_ptr<ZRKeyword> keywordWithName(
        const QString& name, qint64 type = 0, const QString& subsection = {}, const QString& uuid = {});
    // keywordWithName for each name, in order, with one look-up for all of
    // them: the entries answer the names' positions (null for a null name),
    // and names of one canonical form share the keyword found or made for the
    // first. `uuids` name the new keywords by position (missing or empty: a
    // new uuid).
    KeywordList keywordsWithNames(
        const QStringList& names, qint64 type, const QString& subsection, const QStringList& uuids = {});
    // Looks up the names at once for the rest of the outermost transaction
    // block the caller's thread runs (nothing outside one): the block's later
    // keywordsWithNames of the type and subsection answer them without asking
    // the library again, a name that found nothing included, which a keyword
    // they make for it then answers. A keyword made in the block any other
    // way ends that.
    void lookUpNamesForBlock(const QStringList& names, qint64 type, const QString& subsection);
    // The base copy; a keyword so made ends the block's looked-up names.
    std::shared_ptr<ZRManagedObject> createPersistentCopy(
        const std::shared_ptr<ZRManagedObject>& object, const QString& uuid = {}, ZRError* error = nullptr) override;
    // For a temporary keyword's form ("name", optional "subsection"): the first
    // repository keyword (tag) of that name in the subsection, else a new
    // stored keyword (tag).
    std::shared_ptr<ZRKeyword> keywordForTemporaryKeyword(const QVariantMap& form) { return keywordForForm(form, false); }
    std::shared_ptr<ZRKeyword> tagForTemporaryKeyword(const QVariantMap& form) { return keywordForForm(form, true); }
    // The keyword of this store standing for a keyword (of this or another
    // store) in the subsection: itself when it is this store's and fits, else
    // a tag, else a repository keyword of its canonical name that fits, else a
    // new tag named with its canonical name.
    std::shared_ptr<ZRManagedObject> findOrCreateEquivalent(
        const std::shared_ptr<ZRManagedObject>& object, const QString& subsection = {}) override;

    // --- Queries (from the indexes)

    // Keywords with at least one item of the kind, by name; the items stored
    // meanwhile are read into the index first.
    KeywordList allTags() override;
    KeywordList allRepositoryKeywords();
    // Tags and repository keywords, and the keywords without any item (of
    // several such with one name only the first); in no particular order.
    KeywordList allKeywords();
    // The tags whose subsection matches (none: the tags without one).
    KeywordList allTagsForSubsection(const QString& subsection);
    KeywordList allAvailableTagsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication);
    // One entry per item linking a keyword of that canonical name.
    KeywordList tagsWithName(const QString& name);
    KeywordList repositoryKeywordsWithName(const QString& name);
    // Fewer than two characters find nothing; the prefix is compared as given.
    KeywordList tagsWithNamePrefix(const QString& prefix);
    KeywordList tagsContainingString(const QString& text) override;
    // Item order (keyword name, priority, uuid); empty for another type.
    ItemList keywordItemsOfType(qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication);
    KeywordList keywordsOfType(qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication);
    KeywordList tagsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication)
    {
        return keywordsOfType(tagItemType, publication);
    }
    KeywordList repositoryKeywordsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication)
    {
        return keywordsOfType(repositoryItemType, publication);
    }
    // Tags first; a keyword that is both is listed twice.
    KeywordList allKeywordsForPublication(const std::shared_ptr<ZRPublicationProtocol>& publication);
    PublicationList publicationsForKeyword(const std::shared_ptr<ZRKeyword>& keyword, qint64 type) override;

    // --- Keeping the indexes current

    void registerKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) override;
    void deleteKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) override;
    // The same for many items at once (each keyword's list walked once).
    void deleteKeywordItems(const ItemList& items);
    static bool isValidKeywordItem(const ZRKeywordItem& item);
    // In one transaction: each publication's keyword caches and strings are
    // recomputed and saved; then, when asked, each publication's update of
    // "keywords" is announced.
    void refreshKeywordsForPublications(const PublicationList& publications, bool postNotification = false);
    // The keyword's tag publications refreshed with announcements, then the
    // keyword's reload announced; answers those publications.
    PublicationList refreshPublicationsForKeyword(const std::shared_ptr<ZRKeyword>& keyword);
    // Brings the index of the type in line with the publication's stored
    // items: links gone leave it, new ones are appended; the others keep
    // their place.
    void refreshKeywordItemsOfType(qint64 type, const std::shared_ptr<ZRPublicationProtocol>& publication);

    // --- Merged changes (a sync merge replayed into the live objects)

    // Publications' "update" and "delete_uuid".
    void registerForNotifications() override;
    // A merged change (source 1) of a publication's "tag_string" or
    // "keyword_string" refreshes its items of that kind.
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void didDelete_UuidManagedObject(const ZRNotification& notification) override;

    // --- Migration of deprecated keyword rows (type 99)

    // "keyword-migration-backup.json" in the local library root; empty
    // without a root.
    static QString keywordBackupPath();
    // Writes every indexed link as [publication uuid, keyword name, link
    // type] under "publicationKeywords", compact JSON, atomically (a
    // temporary file, flushed to disk, then renamed over the old backup).
    bool writeKeywordInfoToJSONFileWithError(ZRError* error = nullptr);
    // After a backup, each keyword of type 99 is merged into the type-0
    // keyword of its canonical name (its links move, one per publication and
    // role) or, without one, becomes type 0 itself. All of it is one
    // transaction, so an interrupted run leaves the library as it was.
    void migrateDeprecatedKeywordsIfNecessary();

    // Deferred while the coordinator is suspended; else, in one transaction,
    // the keyword's items, the strings of its publications, then its row.
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override;
    void resetObjectContext() override;

private:
    // The links of one type. `byPublication` holds each publication's item
    // per keyword, one per (publication, keyword), and is what decides
    // whether a link is filed; `byKeyword` lists the same items per keyword in
    // load order, then order of arrival. Only fileLocked and takeLocked change
    // them, always together.
    struct Index {
        QHash<QString, QHash<QString, std::shared_ptr<ZRKeywordItem>>> byPublication;
        QHash<QString, ItemList> byKeyword;
    };

    // The index of the type, loaded when missing; null for another type. The
    // caller holds m_indexLock.
    Index* indexLocked(qint64 type);
    static void fileLocked(Index& index, const std::shared_ptr<ZRKeywordItem>& item);
    // Takes the publications' links to the keyword out of both maps: each
    // publication's item for the keyword leaves `byPublication`, and those
    // items leave the keyword's list, which is walked once however many go.
    static void takeLocked(Index& index, const QString& keyword, const QSet<QString>& publications);
    ItemList storedItemsOfType(qint64 type);
    KeywordList keywordsWithItems(qint64 type);
    std::shared_ptr<ZRKeyword> keywordForForm(const QVariantMap& form, bool tag);
    KeywordList keywordsWithName(qint64 type, const std::function<bool(const QString& canonicalName)>& matches);

    std::recursive_mutex m_indexLock;
    std::optional<Index> m_tagIndex;
    std::optional<Index> m_repositoryIndex;
    std::mutex m_creationLock;

    // newKeywordWithName without ending the block's looked-up names.
    std::shared_ptr<ZRKeyword> madeKeyword(const QString& name, qint64 type, bool temporary, const QString& uuid);
    void forgetBlockKeywords();
    // The keywords of one type and subsection looked up ahead for one block,
    // by canonical name (null: none stored), with those the block's
    // keywordsWithNames made since.
    struct BlockKeywords {
        quint64 block = 0;
        qint64 type = 0;
        QString subsection;
        QHash<QString, std::shared_ptr<ZRKeyword>> answers;
    };
    std::mutex m_blockKeywordsLock;
    BlockKeywords m_blockKeywords;
};
