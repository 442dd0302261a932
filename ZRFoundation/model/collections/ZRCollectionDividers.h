#pragma once

#include "ZRFoundation/model/collections/ZRLibraryOwnerSource.h"
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

class ZRAuthor;
class ZRKeyword;

// What the tag divider asks of the controller of keywords, found as the
// coordinator's controller of class "ZRKeywordsController".
class ZRTagListSource {
public:
    virtual ~ZRTagListSource() = default;
    // Every tag (keyword of type 99) that has items, sorted.
    virtual QList<std::shared_ptr<ZRKeyword>> allTags() = 0;
    // Of those, the ones whose canonical name contains the text.
    virtual QList<std::shared_ptr<ZRKeyword>> tagsContainingString(const QString& text) = 0;
};

// --- Children: one collection per record

// The publications carrying one tag.
class ZRTagCollection : public ZRVirtualMember<"ZRTagCollection", ZRCollectionTypeTag, ZRTagCollection> {
public:
    // On the tag's own store coordinator.
    static std::shared_ptr<ZRTagCollection> newCollectionWithTag(const std::shared_ptr<ZRKeyword>& tag);
    std::shared_ptr<ZRKeyword> keyword() const;
    // The tag's name, else the translated "Unnamed".
    QString name() const override;
    QString nameKey() const override;

private:
    QString tagName() const;
    mutable std::mutex m_recordLock;
    std::shared_ptr<ZRKeyword> m_keyword;
};

// The publications of one author in any role.
class ZRAuthorCollection : public ZRVirtualMember<"ZRAuthorCollection", ZRCollectionTypeAuthor, ZRAuthorCollection> {
public:
    // On the author's own store coordinator; without an author, on `fallback`.
    static std::shared_ptr<ZRAuthorCollection> newCollectionWithAuthor(const std::shared_ptr<ZRAuthor>& author,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& fallback = nullptr);
    virtual std::shared_ptr<ZRAuthor> author() const;
    void setAuthor(const std::shared_ptr<ZRAuthor>& author);
    // The author's standard name, else the translated "Anonymous".
    QString name() const override;
    QString nameKey() const override;

private:
    QString authorName() const;
    mutable std::mutex m_recordLock;
    std::shared_ptr<ZRAuthor> m_author;
};

// The author collection of the library's own author, always named "My
// Publications".
class ZRMyPublicationsCollection : public ZRVirtualMember<"ZRMyPublicationsCollection", ZRCollectionTypeMyPublicationsVirtual, ZRMyPublicationsCollection, ZRAuthorCollection> {
public:
    // The authors controller's `me` unless an author was set.
    std::shared_ptr<ZRAuthor> author() const override;
    QString name() const override { return ZRVirtualCollection::name(); }
    QString nameKey() const override { return ZRVirtualCollection::nameKey(); }
};

// The publications of one container (a journal, a conference, a website...).
class ZRSourceCollection : public ZRVirtualMember<"ZRSourceCollection", ZRCollectionTypeSource, ZRSourceCollection> {
public:
    static std::shared_ptr<ZRSourceCollection> newCollectionWithSource(const std::shared_ptr<ZRManagedObject>& source,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& fallback = nullptr);
    std::shared_ptr<ZRManagedObject> publication() const;
    // The container's abbreviation; without one its title; an empty text
    // gives the translated "Untitled".
    QString name() const override;
    QString nameKey() const override;

private:
    QString sourceName() const;
    mutable std::mutex m_recordLock;
    std::shared_ptr<ZRManagedObject> m_publication;
};

// --- Dividers with one child per record

// "Keywords": the tags, narrowed by a filter, each child made on request.
class ZRTagDividerCollection : public ZRVirtualMember<"ZRTagDividerCollection", ZRCollectionTypeTagDivider, ZRTagDividerCollection> {
public:

    // The tags, in the keywords controller's order; asked for once after
    // each reset.
    QList<std::shared_ptr<ZRKeyword>> tags();
    void setTags(const std::optional<QList<std::shared_ptr<ZRKeyword>>>& tags);
    QString filterString() const;
    // Stores the text and resets the lists.
    void setFilterString(const QString& filter);
    qsizetype numberOfTagCollections() { return tags().size(); }
    // Null outside the range.
    std::shared_ptr<ZRTagCollection> tagCollectionAtIndex(qsizetype index);
    std::shared_ptr<ZRTagCollection> tagCollectionForTag(const std::shared_ptr<ZRKeyword>& tag);
    // The source list reaches the tags through the three operations above.
    QList<std::shared_ptr<ZRCollection>> children() override { return {}; }

    void registerForNotifications() override;
    void didAddManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;

protected:
    void _clearChildrenCache() override;

private:
    mutable std::mutex m_listLock;
    std::optional<QList<std::shared_ptr<ZRKeyword>>> m_tags;
    QString m_filterString;
    QHash<QString, std::shared_ptr<ZRTagCollection>> m_cachedTagCollections;
};

// What the authors and sources dividers share: a list of rows of "uuid" and
// "initial" read with one statement, a filter text, and children made on
// request and cached by uuid.
class ZRRowListDivider : public ZRVirtualCollection {
public:
    QString filterString() const;
    // Only stores the text: the caller resets the caches.
    void setFilterString(const QString& filter);
    // No collection objects: the rows stand for the children, and a child is
    // made only for a row that is asked for.
    QList<std::shared_ptr<ZRCollection>> children() override { return {}; }
    // The rows, loaded when there are none.
    QList<QVariantMap> rowDictionaries();
    // The loaded row whose "uuid" is the record's; none when the list is not
    // loaded or has no such row.
    std::optional<QVariantMap> rowDictionaryForUUID(const QString& uuid) const;

protected:
    // The statement and its arguments.
    virtual std::pair<QString, QVariantList> listQuery() const = 0;
    virtual QString listErrorFormat() const = 0;
    // The record's child, null when the record was not found.
    std::shared_ptr<ZRCollection> childForUUID(const QString& uuid,
        const std::function<std::shared_ptr<ZRCollection>(const QString&, bool& found)>& make);
    void _clearChildrenCache() override;

private:
    mutable std::mutex m_listLock;
    QString m_filterString;
    std::optional<QList<QVariantMap>> m_rows;
    QHash<QString, std::shared_ptr<ZRCollection>> m_cachedChildren;
};

// "All Authors": every author but the user, by initial and name.
class ZRAuthorsDividerCollection : public ZRVirtualMember<"ZRAuthorsDividerCollection", ZRCollectionTypeAuthorsDivider, ZRAuthorsDividerCollection, ZRRowListDivider> {
public:

    std::shared_ptr<ZRAuthorCollection> authorCollectionForAuthorWithUUID(const QString& uuid);
    std::optional<QVariantMap> authorDictionaryForAuthor(const ZRManagedObject& author) const
    {
        return rowDictionaryForUUID(author.uuid());
    }

    void registerForNotifications() override;
    void didAddManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;

protected:
    std::pair<QString, QVariantList> listQuery() const override;
    QString listErrorFormat() const override { return QStringLiteral("Error fetching authors: %1"); }
};

// "All Sources": the containers of one kind (sourcesMode), by initial and
// title.
class ZRSourcesDividerCollection : public ZRVirtualMember<"ZRSourcesDividerCollection", ZRCollectionTypeSourcesDivider, ZRSourcesDividerCollection, ZRRowListDivider> {
public:

    // 1 journals, 2 the books that hold chapters, 3 conferences, 4 websites,
    // any other every record with a negative type.
    qint64 sourcesMode() const { return m_sourcesMode.load(); }
    void setSourcesMode(qint64 mode) { m_sourcesMode = mode; }
    std::shared_ptr<ZRSourceCollection> sourceCollectionForSourceWithUUID(const QString& uuid);
    std::optional<QVariantMap> sourceDictionaryForPublication(const ZRManagedObject& publication) const
    {
        return rowDictionaryForUUID(publication.uuid());
    }

    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;

protected:
    std::pair<QString, QVariantList> listQuery() const override;
    QString listErrorFormat() const override { return QStringLiteral("Error fetching sources: %1"); }

private:
    std::atomic<qint64> m_sourcesMode{0};
};
