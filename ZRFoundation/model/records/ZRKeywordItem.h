#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QString>

#include <compare>
#include <memory>

class ZRKeyword;

enum ZRKeywordItemType : qint64 {
    ZRKeywordItemTypeKeyword = 0, // came with the record from a catalogue or an import
    ZRKeywordItemTypeTag = 99, // set by the user
};

// The link that attaches a keyword to a publication (table "KeywordItem"),
// either as a repository keyword or as a user tag.
class ZRKeywordItem : public ZRManagedObject {
public:
    ZRKeywordItem();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The property under which a publication lists its items of the type:
    // "tags" for 99, "keywords" for every other number.
    static QString propertyNameForKeywordItemType(qint64 type);

    qint64 type() const;
    void setType(qint64 type);
    QString assigned_by() const;
    void setAssigned_by(const QString& assignedBy);
    qint64 privacy_level() const;
    void setPrivacy_level(qint64 level);
    qint64 priority() const;
    void setPriority(qint64 priority);
    QString keyword_id() const;
    void setKeyword_id(const QString& keywordID);
    QString object_id() const;
    void setObject_id(const QString& objectID);

    // The keyword of keyword_id; null when there is none.
    std::shared_ptr<ZRKeyword> keyword() const;

    // Enters the item into the keywords controller's index, then saves it.
    bool save(ZRError* error = nullptr) override;
    // Takes the item out of the keywords controller's index, then deletes it.
    bool deleteObject(ZRError* error = nullptr) override;
    // The item, its keyword or its publication is left out of usage analytics.
    bool ignoredForAnalytics() const override;

    // By keyword name ignoring case, then priority, then uuid.
    std::weak_ordering compare(const ZRKeywordItem& other) const;
    // The same keyword on the same publication; type, priority and uuid do
    // not count, and an unset identifier equals nothing.
    bool isEqual(const ZRManagedObject& other) const override;
    size_t hash() const override;

protected:
    // A new item is a tag at position 0.
    void awakeFromInsert() override;
};
