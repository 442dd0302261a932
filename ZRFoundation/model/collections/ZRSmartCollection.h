#pragma once

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "platform/core/ZRError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Keys of a smart collection's configuration.
inline const QString ZRSmartCollectionRulesKey = QStringLiteral("rules");
inline const QString ZRSmartCollectionRuleConditionKey = QStringLiteral("rule_condition");
inline const QString ZRSmartCollectionIncludeArchiveKey = QStringLiteral("include_archive");
inline const QString ZRSmartCollectionLimitKey = QStringLiteral("limit");
inline const QString ZRSmartCollectionLimitMethodKey = QStringLiteral("limit_method");
inline const QString ZRSmartCollectionLimitNumberKey = QStringLiteral("limit_number");

// How the answers of a smart collection's statements combine.
enum ZRSmartRuleCondition : qint64 {
    ZRSmartRuleConditionAll = 0,
    ZRSmartRuleConditionAny = 1,
    ZRSmartRuleConditionNone = 2,
};

// One SQL text with "?" for every value that came from a rule, and those
// values in order. Rules travel in synced rows and archives, so nothing of a
// rule is ever written into the text: values are bound, LIKE patterns are
// escaped with "\", and a property or table name is used only when the
// library's entity model has it. A rule that cannot be translated safely (an
// unknown operator or property, an unreadable date) leaves `error` set and
// the text empty: the statement it belongs to answers nothing.
struct ZRSmartCollectionQuery {
    QString sql;
    QVariantList arguments;
    ZRError error;

    bool isValid() const { return error.isNull(); }
};

// The collection of type 5 whose members are computed from rules: the rules
// become a few SELECT statements over the library, their answers are combined
// by the rule condition (all, any, none), optionally cut to a number of
// publications by an order, and kept as the collection's members.
//
// The reload runs in the background (started by publications()) and never
// waits for the main thread: it stores the members and queues its
// announcement there. A setNeedsReload while it runs makes it stop before the
// next statement without storing or announcing anything.
class ZRSmartCollection : public ZRCollection {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The collection (a row of type 5 just read) as a smart collection with the
    // same values, woken up again as a fetched row.
    static std::shared_ptr<ZRCollection> correctClassForCollection(const std::shared_ptr<ZRCollection>& collection);

    // Rule property -> the publication columns whose change can alter a rule
    // on it ("SmartCollectionUpdateTriggers.plist" in the resources'
    // "Configuration" folder), read once.
    static const QHash<QString, QStringList>& updateTriggerDictionary();

    // Whether a change of these publication columns can change the members.
    bool needsUpdateForChangedProperties(const QStringList& properties) const override;
    // Computes the members; see the class comment.
    void reloadCollection() override;

    // The record for archives and the JSON form: the dictionary form without
    // "extensible_properties", the rule settings with the names of the
    // condition and the limit method, dates as seconds since 1970.
    QVariantMap inkwrightRepresentation() const;

    // --- Rules to SQL

    // The statements of the rules under the collection's condition and archive
    // setting.
    QList<ZRSmartCollectionQuery> preprocessRules(const QVariantList& rules) const;
    // The same with the condition and archive setting given.
    static QList<ZRSmartCollectionQuery> queriesForRules(
        const QVariantList& rules, qint64 condition, bool includeArchive);

    // The group a rule's clause joins: "Publication", "Review", "Keyword",
    // "PDF", "SyncEvent", "CollectionItem", "Bundle", "BundleSyncEvent",
    // "OrderedAuthor", "Author", or any other entity's own name.
    static QString tableForRule(const QVariantMap& rule);
    // Adds the rule's clause to its group (a keyword rule with several values
    // adds one clause per value; with an empty list, nothing). A clause whose
    // values hold "%%" goes last, any other first.
    static void addQueryForRule(const QVariantMap& rule, QList<ZRSmartCollectionQuery>& group);
    // The bare condition of the rule.
    static ZRSmartCollectionQuery expressionForRule(const QVariantMap& rule);
    // The kind conditions put before a rule's clause.
    static QString publicationTypeQueryForRule(const QVariantMap& rule);
    static QString bundleTypeQueryForRule(const QVariantMap& rule);
    static QString keywordTypeQueryForRule(const QVariantMap& rule);

    // The statements of the publications that are (not) filed in a collection
    // below the root types; the publications controller answers the same.
    static QString filedPublicationsQueryIncludingArchive(bool includeArchive);
    static QString unfiledPublicationsQueryIncludingArchive(bool includeArchive);

    // The name of a limit method in the record form; empty for a method that
    // does not sort.
    static QString limitMethodName(qint64 method);

protected:
    void awakeFromInsert() override;

private:
    // Stops an overtaken reload: nothing is stored or announced, and the next
    // publications() may start a new one.
    bool overtaken();
    void finishInBackground();
};
