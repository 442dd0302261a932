#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <compare>
#include <memory>
#include <mutex>
#include <optional>

class ZRPublicationProtocol;

// One keyword text (table "Keyword"), shared by every publication that carries
// it as a repository keyword or a user tag through keyword items. Its
// canonical form is the key it is matched and sorted by.
class ZRKeyword : public ZRManagedObject {
public:
    ZRKeyword();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // How importers and the record forms hold a keyword or tag of a publication
    // that is not stored yet: {"name": text, "type": type as unsigned 32 bits}.
    static QVariantMap tempKeywordDictionaryWithName(const QString& name, qint64 keywordType);

    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    QString name() const;
    // A different text is stored with its canonical form; the same text
    // changes nothing.
    void setName(const QString& name);
    QString canonical_name() const;
    qint64 type() const;
    void setType(qint64 type);
    QString created_by() const;
    void setCreated_by(const QString& creator);
    qint64 publication_count() const;
    void setPublication_count(qint64 count);
    bool is_mine() const;
    void setIs_mine(bool mine);
    QString parent() const;
    void setParent(const QString& parentUUID);

    // The publications that carry the keyword as a tag; asked of the keywords
    // controller once and cached.
    QList<std::shared_ptr<ZRPublicationProtocol>> publications();
    // The keyword named by `parent`, looked up once; a missing parent is
    // remembered until the caches are cleared.
    std::shared_ptr<ZRKeyword> parentKeyword();

    // By canonical name, plain comparison.
    std::weak_ordering compare(const ZRKeyword& other) const;

    void clearPublicationsCache();
    void clearParentCache();

protected:
    // A new keyword: type 0, not mine, no publications.
    void awakeFromInsert() override;
    void _clearCaches() override;

private:
    std::mutex m_cacheLock;
    std::optional<QList<std::shared_ptr<ZRPublicationProtocol>>> m_cachedPublications;
    // Unset: not looked up; a null pointer: looked up and missing.
    std::optional<std::shared_ptr<ZRKeyword>> m_cachedParentKeyword;
};
