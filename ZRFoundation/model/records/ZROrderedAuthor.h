#pragma once

#include "ZRFoundation/citations/ZRCSLNameSource.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QString>
#include <QVariantMap>

#include <compare>
#include <memory>
#include <mutex>

class ZRAuthor;
class ZRPublicationProtocol;

// The link between a publication and an author (table "OrderedAuthor"): the
// author takes one role (0 author, 1 editor, 2 photographer, 3 translator) in
// the publication, at one position (`priority`, from 0) of that role's list.
//
// For the CSL processor a link is a name: it answers the CSL name parts of its
// author, or, for a link made for a name without a stored author (the
// publisher used as a name), the entries of its temporary name dictionary.
class ZROrderedAuthor : public ZRManagedObject, public ZRCSLNameSource {
public:
    ZROrderedAuthor();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // "authors", "editors", "photographers", "translators"; any other number
    // "authors".
    static QString propertyNameForOrderedAuthorType(qint64 type);

    // A link without database or controller standing for the name dictionary
    // (keyed by CSL name part).
    static std::shared_ptr<ZROrderedAuthor> orderedAuthorWithTemporaryAuthor(const QVariantMap& name);
    // A new, unsaved link on the same database and controller as `other`, with
    // its role, primary flag, author, publication and priority (and a uuid of
    // its own).
    static std::shared_ptr<ZROrderedAuthor> orderedAuthorWithOrderedAuthor(const ZROrderedAuthor& other);

    // Registers the link with the authors controller's index, then saves it.
    bool save(ZRError* error = nullptr) override;
    // Deletes the row, then takes the link out of the authors controller's
    // index.
    bool deleteObject(ZRError* error = nullptr) override;

    qint64 type() const;
    void setType(qint64 type);
    bool is_primary() const;
    void setIs_primary(bool primary);
    qint64 priority() const;
    void setPriority(qint64 priority);
    QString author_id() const;
    // Stores the identifier only when it differs from the held one.
    void setAuthor_id(const QString& authorID);
    QString object_id() const;
    void setObject_id(const QString& objectID);
    QVariantMap temporaryAuthor() const;
    void setTemporaryAuthor(const QVariantMap& name);

    // The author of author_id; null for a temporary link or an identifier that
    // names no stored author.
    std::shared_ptr<ZRAuthor> author() const;
    // The publication of object_id; null when there is none.
    std::shared_ptr<ZRPublicationProtocol> publication() const;

    // Equal: the same role of the same author in the same publication;
    // priority, primary flag and uuid do not count. A link without object_id
    // (or author_id) is equal only to itself.
    bool isEqual(const ZRManagedObject& other) const override;
    size_t hash() const override;
    // Equal links are the same; else by role, then priority, then uuid.
    std::weak_ordering compare(const ZROrderedAuthor& other) const;

    // CSL name parts: family, given, dropping-particle, non-dropping-particle,
    // suffix, institutional and author-number (priority + 1).
    QVariant valueForCSLNameKey(const QString& key) const override;
    // The canonical form of the author's name code; null without a stored
    // author.
    QString nameIdentifier() const override;
    // The same author object (no author on either side included), else the
    // same canonical name code.
    bool isEqualToCSLName(const ZROrderedAuthor& other) const;

private:
    mutable std::mutex m_lock;
    QVariantMap m_temporaryAuthor;
    // The author of m_authorID once looked up: names are asked for their parts
    // many times while a document is formatted.
    mutable std::shared_ptr<ZRAuthor> m_author;
    mutable QString m_authorID;
};
