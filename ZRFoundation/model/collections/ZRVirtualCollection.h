#pragma once

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionClasses.h"

#include <algorithm>
#include <type_traits>

#include <QString>
#include <QStringList>

class ZRAuthor;
class ZRKeyword;

// The library setting that holds the configuration of built-in collections:
// collection identifier -> configuration key -> value.
inline const QString ZRVirtualCollectionConfigurationsKey = QStringLiteral("collection_configurations");

// What built-in collections ask of the controller of collections: the one
// collection of each built-in kind, made on first request (newCollectionOfType)
// and kept for the controller's life. Found as the coordinator's controller of
// class "ZRCollectionsController".
class ZRBuiltInCollectionsSource {
public:
    virtual ~ZRBuiltInCollectionsSource() = default;

    // The built-in collection of a type that has one (the library, last
    // import, flagged...); null for other types.
    virtual std::shared_ptr<ZRCollection> virtualCollectionOfType(qint64 type) = 0;
    // The colour-label collection of one label, the rating collection of one
    // rating.
    virtual std::shared_ptr<ZRCollection> colorCollectionForLabel(qint64 label) = 0;
    virtual std::shared_ptr<ZRCollection> ratingCollectionForRating(qint64 rating) = 0;
    // The stored divider of the user's own collections (type 999, priority 100).
    virtual std::shared_ptr<ZRCollection> collectionsDivider() = 0;
};

// A built-in collection of the source list (the library, recent imports,
// flags, colour labels, ratings, keywords, authors, sources...): made in
// memory, never written to the Collection table (isVirtual), its members
// selected by the publications controller by its type.
//
// Configuration lives in the library setting "collection_configurations"
// under the collection's identifier, which is stable: the type and the name
// key, never the translated name, so a change of language keeps it. An entry
// stored under the translated name is moved to the stable identifier when
// first read.
class ZRVirtualCollection : public ZRCollection {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // A new built-in collection of the type on the coordinator (none for a
    // type without a class here, and for the per-value types: see
    // ZRColorLabelCollection and ZRRatingCollection).
    static std::shared_ptr<ZRVirtualCollection> newCollectionOfType(
        qint64 type, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    bool isVirtual() const override { return true; }

    // "ZRVirtualCollection.<type>.<name key>".
    QString identifier() const;
    // The name of the table's localization key, translated.
    QString name() const override;
    // The untranslated localization key.
    virtual QString nameKey() const;
    QString icon_name() const override;
    bool isDivider() const override;
    bool hasDividerAsParent() override;
    // Built-in collections without children of their own have none.
    QList<std::shared_ptr<ZRCollection>> children() override;
    // The publication columns whose change makes the collection reload.
    virtual QStringList updateTriggerPropertiesArray() const;
    bool needsUpdateForChangedProperties(const QStringList& properties) const override;

    QVariant configurationPropertyForKey(const QString& key) const override;
    // Reads, changes and writes back the whole library setting; callers must
    // not write configuration of built-in collections from two threads at once.
    void setConfigurationPropertyValue(const QVariant& value, const QString& key) override;

protected:
    // Type, priority, name and icon of the member table; editable for the
    // tag, author and source collections.
    void applyMemberDescription(qint64 memberType);
    std::shared_ptr<ZRBuiltInCollectionsSource> builtInCollections() const;
    // The controller's built-in collections of these types, in this order.
    QList<std::shared_ptr<ZRCollection>> builtInChildren(std::initializer_list<qint64> types) const;
    template <class T> static std::shared_ptr<T> make(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
    {
        return std::static_pointer_cast<T>(ZRManagedObject::newObject(T::staticClass(), coordinator));
    }

private:
    // The entry of the collection in the library setting, moved from the
    // translated identifier when only that one is there.
    QVariantMap configurationEntry() const;
    QString translatedIdentifier() const;
};

// The name of a built-in collection class, as a template argument.
template <size_t N> struct ZRClassName {
    char text[N];
    constexpr ZRClassName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// One built-in collection class: its name, its type (the row of the member
// table its attributes come from) and, for a class that adds behaviour, the
// class itself (`Self`) so that new objects are made of it.
template <ZRClassName Name, qint64 Type, class Self = void, class Base = ZRVirtualCollection>
class ZRVirtualMember : public Base {
public:
    static constexpr const char* className = Name.text;
    static constexpr qint64 collectionType = Type;
    using Made = std::conditional_t<std::is_void_v<Self>, ZRVirtualMember, Self>;

    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass memberClass(
            zr::collections::collectionClassDescription<Made>(QString::fromLatin1(className), Base::staticClass()));
        return memberClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

protected:
    void awakeFromInsert() override
    {
        Base::awakeFromInsert();
        this->applyMemberDescription(Type);
    }
};

// --- The fixed members

// Each answers the attributes of its row of the member table; the dividers
// ask the controller of collections for their children on every call.
using ZRLibraryCollection = ZRVirtualMember<"ZRLibraryCollection", ZRCollectionTypeLibrary>;

class ZRRecentDividerCollection : public ZRVirtualMember<"ZRRecentDividerCollection", ZRCollectionTypeRecentDivider, ZRRecentDividerCollection> {
public:
    QList<std::shared_ptr<ZRCollection>> children() override;
};

using ZRLastImportCollection = ZRVirtualMember<"ZRLastImportCollection", ZRCollectionTypeLastImport>;

using ZRLastReadCollection = ZRVirtualMember<"ZRLastReadCollection", ZRCollectionTypeLastRead>;

using ZRTomelyOnlineProfileCollection = ZRVirtualMember<"ZRTomelyOnlineProfileCollection", ZRCollectionTypeTomelyOnlineProfile>;

class ZRCollectionsDividerCollection : public ZRVirtualMember<"ZRCollectionsDividerCollection", ZRCollectionTypeCollectionsDivider, ZRCollectionsDividerCollection> {
public:
    // The children of the stored collections divider.
    QList<std::shared_ptr<ZRCollection>> children() override;
};

using ZRRecycleDividerCollection = ZRVirtualMember<"ZRRecycleDividerCollection", ZRCollectionTypeRecycleDivider>;

using ZRArchiveCollection = ZRVirtualMember<"ZRArchiveCollection", ZRCollectionTypeArchive>;

class ZRTrashCollection : public ZRVirtualMember<"ZRTrashCollection", ZRCollectionTypeTrash, ZRTrashCollection> {
public:
    // "L-Source-Trash-Full-N" while a publication in the publications
    // controller's identity map is marked deleted.
    QString icon_name() const override;
};

class ZRFlagDividerCollection : public ZRVirtualMember<"ZRFlagDividerCollection", ZRCollectionTypeFlagDivider, ZRFlagDividerCollection> {
public:
    QList<std::shared_ptr<ZRCollection>> children() override;
};

using ZRFlaggedCollection = ZRVirtualMember<"ZRFlaggedCollection", ZRCollectionTypeFlagged>;

using ZRUnflaggedCollection = ZRVirtualMember<"ZRUnflaggedCollection", ZRCollectionTypeUnflagged>;

class ZRColorDividerCollection : public ZRVirtualMember<"ZRColorDividerCollection", ZRCollectionTypeColorDivider, ZRColorDividerCollection> {
public:
    // Labels 1 to 7, then 0.
    QList<std::shared_ptr<ZRCollection>> children() override;
};

// The publications of one colour label (0 to 7).
class ZRColorLabelCollection : public ZRVirtualMember<"ZRColorLabelCollection", ZRCollectionTypeColorLabel, ZRColorLabelCollection> {
public:
    static std::shared_ptr<ZRColorLabelCollection> newCollectionWithLabel(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, qint64 label);
    qint64 label() const { return m_label.load(); }
    QString nameKey() const override;
    QString icon_name() const override;

private:
    std::atomic<qint64> m_label{0};
};

class ZRRatingDividerCollection : public ZRVirtualMember<"ZRRatingDividerCollection", ZRCollectionTypeRatingDivider, ZRRatingDividerCollection> {
public:
    // Five stars to none.
    QList<std::shared_ptr<ZRCollection>> children() override;
};

// The publications of one star rating (0 to 5); it has no name.
class ZRRatingCollection : public ZRVirtualMember<"ZRRatingCollection", ZRCollectionTypeRating, ZRRatingCollection> {
public:
    static std::shared_ptr<ZRRatingCollection> newCollectionWithRating(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, qint64 rating);
    qint64 rating() const { return m_rating.load(); }
    QString icon_name() const override;

private:
    std::atomic<qint64> m_rating{0};
};

class ZRMeAuthorDividerCollection : public ZRVirtualMember<"ZRMeAuthorDividerCollection", ZRCollectionTypeMeAuthorDivider, ZRMeAuthorDividerCollection> {
public:
    QList<std::shared_ptr<ZRCollection>> children() override;
};

using ZRMyManuscriptsCollection = ZRVirtualMember<"ZRMyManuscriptsCollection", ZRCollectionTypeMyManuscripts>;

namespace zr::collections {

// The row of the member table of a built-in type.
struct VirtualMemberDescription {
    qint64 type;
    const char* name;
    qint64 priority;
    const char* iconName;
    bool isDivider;
    bool underDivider;
    QStringList triggers;
};
// Null for a type without a row.
const VirtualMemberDescription* virtualMemberDescription(qint64 type);

} // namespace zr::collections
