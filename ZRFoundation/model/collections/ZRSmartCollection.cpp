/*
 * Computes the members of a rule-based collection and decides when a change to publications makes
 * them stale. A reload turns the rules in configuration() into SQL statements, combines the
 * answered uuids as sets according to the rule condition, loads the surviving publications,
 * applies the optional limit and caches the result. Between these steps it checks whether it has
 * been overtaken and then stops without publishing. Notices to the main thread are queued through
 * weak pointers, so the reload neither waits for them nor keeps the collection alive. The same
 * settings are also exported as a JSON-ready record.
 */
#include "ZRFoundation/model/collections/ZRSmartCollection.h"

#include "ZRFoundation/model/collections/ZRCollectionClasses.h"
#include "ZRFoundation/model/collections/ZRCollectionReclassing.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/InkwrightJSON.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>

#include <QSet>

#include <algorithm>

namespace {

// The trigger list is a small resource; a larger file is cut off (and so
// fails to read) rather than read whole.
constexpr qint64 maximumTriggerFileSize = 1 << 20;

// Only the initializer matters: it registers the class during static initialization, and the
// variable itself is never read.
[[maybe_unused]] const bool smartCollectionRegistered = zr::model::registerEntityClass<ZRSmartCollection>();

// Sorting of limited collections: the keys that decide which publications
// stay, largest first for a descending key.
struct LimitMethod {
    qint64 method;
    const char* name;
    const char* firstKey;
    bool firstDescending;
    const char* secondKey;
};

// Numbers without a row, such as 1 or 4, make limitMethod answer null. limitedMembers treats that
// like row 0, which has no keys: the set is cut in whatever order it is iterated.
constexpr LimitMethod limitMethods[] = {
    {0, "random", nullptr, false, nullptr},
    {2, "higest rating", "rating", true, "publication_date"},
    {3, "lowest rating", "rating", false, "publication_date"},
    {5, "most recently read", "lastread_date", true, "publication_date"},
    {6, "least recently read", "lastread_date", false, "publication_date"},
    {8, "most recently published", "publication_date", true, "imported_date"},
    {9, "least recently published", "publication_date", false, "imported_date"},
    {11, "most recently imported", "imported_date", true, "publication_date"},
    {12, "least recently imported", "imported_date", false, "publication_date"},
};

const LimitMethod* limitMethod(qint64 method)
{
    for (const LimitMethod& row : limitMethods) {
        if (row.method == method)
            return &row;
    }
    return nullptr;
}

// Sort order of two values of one column: no value first, numbers and dates
// by value, texts by their characters.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool aEmpty = !a.isValid() || a.isNull();
    const bool bEmpty = !b.isValid() || b.isNull();
    // One missing value gives -1 or 1, two give 0. An ascending first key therefore puts
    // publications without a value at the front, so "least recently read" keeps those with no
    // lastread_date first, while a descending key puts them last.
    if (aEmpty || bEmpty)
        return int(bEmpty) - int(aEmpty);
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() < b.toDateTime() ? -1 : (b.toDateTime() < a.toDateTime() ? 1 : 0);
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    // Texts that look like numbers are kept out of this branch, so the strings "10" and "9"
    // compare as characters, not as 10 and 9.
    if (aNumber && bNumber && a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString)
        return x < y ? -1 : (y < x ? 1 : 0);
    return a.toString().compare(b.toString());
}

// The same publication seen twice: `record` is its managed object form, which can be asked for a
// column by name. It is null when the object isn't a managed object, and both sort keys then count
// as missing.
struct Member {
    QString uuid;
    std::shared_ptr<ZRPublicationProtocol> publication;
    std::shared_ptr<ZRManagedObject> record;
};

// The first `count` members by the method's keys.
ZRPublicationSet limitedMembers(const ZRPublicationSet& running, qint64 method, qint64 count)
{
    const LimitMethod* sorting = limitMethod(method);
    QList<Member> members;
    members.reserve(running.size());
    for (auto it = running.cbegin(); it != running.cend(); ++it)
        members.append({it.key(), it.value(), std::dynamic_pointer_cast<ZRManagedObject>(it.value())});
    if (sorting && sorting->firstKey) {
        const QString first = QLatin1String(sorting->firstKey);
        const QString second = QLatin1String(sorting->secondKey);
        // The keys are read once before sorting. The comparator then sees the same values
        // throughout, which std::stable_sort needs for a consistent order even if a record changes
        // meanwhile.
        QHash<QString, std::pair<QVariant, QVariant>> keys;
        for (const Member& member : members) {
            keys.insert(member.uuid,
                member.record ? std::pair{member.record->value(first), member.record->value(second)}
                              : std::pair<QVariant, QVariant>{});
        }
        // With method 2, a count of 2 and ratings 5, 3 and 5, both fives stay; a third five would
        // make the later publication_date decide.
        std::stable_sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
            const auto& [a1, a2] = keys[a.uuid];
            const auto& [b1, b2] = keys[b.uuid];
            const int byFirst = compareValues(a1, b1);
            if (byFirst != 0)
                return sorting->firstDescending ? byFirst > 0 : byFirst < 0;
            // The second key always puts the largest first.
            return compareValues(a2, b2) > 0;
        });
    }
    // Compared as an unsigned number, so a negative count keeps everyone.
    if (quint64(count) < quint64(members.size()))
        members.resize(qsizetype(count));
    // The result is keyed by uuid again: the sort only served to choose who stays.
    ZRPublicationSet kept;
    kept.reserve(members.size());
    for (const Member& member : members)
        kept.insert(member.uuid, member.publication);
    return kept;
}

// Maps a rule's author role to the publication property that changes with it. Other numbers give
// an empty string, which the stale test skips.
QString authorRoleProperty(qint64 role)
{
    switch (role) {
    case 0:
        return QStringLiteral("authors");
    case 1:
        return QStringLiteral("editors");
    case 2:
        return QStringLiteral("photographers");
    case 3:
        return QStringLiteral("translators");
    default:
        return {};
    }
}

} // namespace

const ZRManagedObjectClass& ZRSmartCollection::staticClass()
{
    static const ZRManagedObjectClass smartClass(zr::collections::collectionClassDescription<ZRSmartCollection>(
        QStringLiteral("ZRSmartCollection"), ZRCollection::staticClass()));
    return smartClass;
}

const ZRManagedObjectClass& ZRSmartCollection::objectClass() const
{
    return staticClass();
}

void ZRSmartCollection::awakeFromInsert()
{
    // The base runs first so that the type and the editable flag set below have the last word.
    ZRCollection::awakeFromInsert();
    setType(ZRCollectionTypeSmart);
    setEditable(true);
}

std::shared_ptr<ZRCollection> ZRSmartCollection::correctClassForCollection(
    const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return nullptr;
    // A collection that already has the right class is answered as the same object, so the call
    // can be repeated without making another one.
    if (auto smart = std::dynamic_pointer_cast<ZRSmartCollection>(collection))
        return smart;
    auto smart = std::static_pointer_cast<ZRSmartCollection>(
        zr::collections::reclassedCollection(staticClass(), collection));
    // When reclassing fails the original object comes back, so callers can't assume that the
    // answer is a ZRSmartCollection.
    if (!smart)
        return collection;
    smart->awakeFromFetch();
    return smart;
}

// --- Stale test

const QHash<QString, QStringList>& ZRSmartCollection::updateTriggerDictionary()
{
    // Read once per process, on first use. A failed read leaves the table empty from then on: each
    // Bundle or Publication rule is then logged as unhandled and triggers no update.
    static const QHash<QString, QStringList> triggers = [] {
        QHash<QString, QStringList> table;
        const auto bundle = ZRBundle::resourcesBundle();
        const QString path = bundle ? bundle->pathForResource(QStringLiteral("SmartCollectionUpdateTriggers"),
                                          QStringLiteral("plist"), QStringLiteral("Configuration"))
                                    : QString();
        QFile file(path);
        ZRError error;
        const QVariant list = !path.isEmpty() && file.open(QIODevice::ReadOnly)
            ? ZRPropertyList::read(file.read(maximumTriggerFileSize), &error)
            : QVariant();
        if (list.typeId() != QMetaType::QVariantMap)
            ZRLogError(QStringLiteral("ERROR! The smart collection update triggers could not be read: %1")
                           .arg(error.debugDescription()));
        const QVariantMap map = list.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            table.insert(it.key(), it.value().toStringList());
        return table;
    }();
    return triggers;
}

// Tells whether changes to the given properties could alter the members. The cheap answers come
// first: without settings there is nothing to update, and an empty property list counts as a
// change that may touch anything. After that the limit's sort key and each rule are tested, and
// the first hit decides.
bool ZRSmartCollection::needsUpdateForChangedProperties(const QStringList& properties) const
{
    const QVariantMap settings = configuration();
    if (settings.isEmpty())
        return false;
    if (properties.isEmpty() || ZRCollection::needsUpdateForChangedProperties(properties))
        return true;
    // A limited collection depends on its sort key even if no rule reads it: with method 2 a
    // changed "rating" can swap one member for another.
    if (settings.value(ZRSmartCollectionLimitKey).toBool()) {
        const LimitMethod* sorting = limitMethod(settings.value(ZRSmartCollectionLimitMethodKey).toLongLong());
        if (sorting && sorting->firstKey && properties.contains(QLatin1String(sorting->firstKey)))
            return true;
    }
    const QHash<QString, QStringList>& triggers = updateTriggerDictionary();
    for (const QVariant& entry : settings.value(ZRSmartCollectionRulesKey).toList()) {
        const QVariantMap rule = entry.toMap();
        const QString entity = rule.value(QStringLiteral("entity")).toString();
        if (entity == u"Author") {
            // A rule without "entity_type" reads as role 0 and so watches "authors".
            const QString role = authorRoleProperty(rule.value(QStringLiteral("entity_type")).toLongLong());
            if (!role.isEmpty() && properties.contains(role))
                return true;
        } else if (entity == u"Bundle" || entity == u"Publication") {
            const QString property = rule.value(QStringLiteral("attribute_property")).toString();
            const auto found = triggers.constFind(property);
            if (found == triggers.constEnd()) {
                ZRLogInfo(QStringLiteral("Unhandled rule property: %1").arg(property));
                continue;
            }
            // One rule property can depend on several columns; a change to one of them is enough.
            for (const QString& column : *found) {
                if (properties.contains(column))
                    return true;
            }
        }
    }
    return false;
}

// --- Reload

bool ZRSmartCollection::overtaken()
{
    // When this answers true the caller must return at once. The processing flag has been cleared
    // here, and the rest of the reload, including its final announcement, is skipped.
    if (!updatedResultsAvailable())
        return false;
    setProcessing(false);
    return true;
}

void ZRSmartCollection::finishInBackground()
{
    // The announcement is queued: a reload never waits for the main thread.
    zr::performOnMainThread([weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<ZRSmartCollection>(weak.lock()))
            self->finishReloadingCollection();
    });
}

namespace {

// How many uuids one statement that loads members names.
constexpr int membersPerStatement = 500;

// The uuids a statement answers; none when it fails. Only the uuid column is
// read: the answers are combined by uuid, and only the members end up as
// publication objects.
QSet<QString> uuidsAnswered(ZRPersistentStoreCoordinator& coordinator, const QString& statement,
    const QVariantList& arguments)
{
    // The statement becomes a subquery in parentheses, where a closing semicolon would be a syntax
    // error.
    QString select = statement.trimmed();
    if (select.endsWith(u';'))
        select.chop(1);
    QSet<QString> uuids;
    ZRError error;
    const auto rows = coordinator.executeQuery(
        QStringLiteral("SELECT uuid FROM (%1)").arg(select), arguments, &error);
    // A failure looks like an answer without rows. What that means depends on the rule condition:
    // "any" and "none" go on with their set unchanged, "all" ends up empty.
    if (!rows) {
        ZRLogError(QStringLiteral("ERROR! Smart collection statement failed: %1").arg(error.debugDescription()));
        return uuids;
    }
    uuids.reserve(rows->size());
    for (const QVariantMap& row : *rows)
        uuids.insert(row.value(QStringLiteral("uuid")).toString());
    return uuids;
}

// The publications of the uuids: those already in `known`, the rest loaded
// through the publications controller (live objects answered as they are).
ZRPublicationSet publicationsOf(
    const QSet<QString>& uuids, const ZRPublicationSet& known, ZRManagedObjectsController* controller)
{
    // The answer can be smaller than `uuids`: those whose row is gone, whose object isn't a
    // publication, or which aren't in `known` while there is no controller are left out.
    ZRPublicationSet members;
    members.reserve(uuids.size());
    QVariantList missing;
    const auto load = [&] {
        if (missing.isEmpty() || !controller)
            return;
        // One mark per uuid: three give "?,?,?," and, with the last comma chopped, "?,?,?".
        const QString marks = QStringLiteral("?,").repeated(missing.size()).chopped(1);
        for (const auto& object :
            controller->objectsForSQL(QStringLiteral("SELECT * FROM Publication WHERE uuid IN (%1)").arg(marks), missing)) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublicationProtocol>(object))
                members.insert(publication->uuid(), publication);
        }
        // The next batch has to start empty, or its uuids would be asked for twice.
        missing.clear();
    };
    for (const QString& uuid : uuids) {
        const auto found = known.constFind(uuid);
        if (found != known.constEnd()) {
            members.insert(uuid, *found);
            continue;
        }
        missing.append(uuid);
        // Full batches load at once and the call after the loop takes the rest: 1200 missing uuids
        // run as 500, 500 and 200.
        if (missing.size() == membersPerStatement)
            load();
    }
    load();
    return members;
}

} // namespace

void ZRSmartCollection::reloadCollection()
{
    ZRCollection::reloadCollection();
    const QVariantMap settings = configuration();
    // Without settings the old members are still replaced by an empty set and the end is
    // announced, so readers aren't left with stale ones.
    if (settings.isEmpty()) {
        setCachedPublications({});
        finishInBackground();
        return;
    }
    setProgress(0.1);

    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        coordinator = ZRManagedObject::defaultStoreCoordinator();
    if (!coordinator) {
        setCachedPublications({});
        finishInBackground();
        return;
    }
    const auto controller = std::dynamic_pointer_cast<ZRManagedObjectsController>(
        coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    const qint64 condition = settings.value(ZRSmartCollectionRuleConditionKey).toLongLong();
    const bool includeArchive = settings.value(ZRSmartCollectionIncludeArchiveKey).toBool();
    const QVariantList rules = settings.value(ZRSmartCollectionRulesKey).toList();

    QSet<QString> running;
    running.reserve(10000);
    // "None" works by exclusion: it starts with all eligible publications and each rule takes its
    // matches away. The bound -1 and -999 shut out the types from -999 to -1, so -1000 and 0 both
    // pass. The other conditions start empty.
    if (condition == ZRSmartRuleConditionNone) {
        const QString criterion = includeArchive
            ? QStringLiteral("((type > ? OR type < ?) AND marked_deleted = ? AND manuscript = ? AND searchresult = 0)")
            : QStringLiteral("((type > ? OR type < ?) AND marked_deleted = ? AND manuscript = ? AND searchresult = 0 "
                             "AND read_status != 3)");
        running = uuidsAnswered(*coordinator, QStringLiteral("SELECT * FROM Publication WHERE ") + criterion,
            {-1, -999, false, false});
    }
    if (overtaken())
        return;

    const QList<ZRSmartCollectionQuery> statements = queriesForRules(rules, condition, includeArchive);
    QStringList texts;
    // An invalid statement is logged with its error text in place of SQL.
    for (const ZRSmartCollectionQuery& statement : statements)
        texts.append(statement.isValid() ? statement.sql : statement.error.localizedDescription());
    ZRLogInfo(QStringLiteral("QUERIES %1").arg(texts.join(u'\n')));

    ZRPublicationSet members;
    // The rules share what is left after the initial 0.1: with three rules each step adds 0.3. The
    // test avoids dividing by zero.
    const double step = rules.isEmpty() ? 0 : 0.9 / double(rules.size());
    for (const ZRSmartCollectionQuery& statement : statements) {
        if (overtaken())
            return;
        // Declared inside the loop, so an invalid statement leaves it empty instead of repeating
        // the previous rule's answer.
        QSet<QString> answer;
        if (!statement.isValid())
            ZRLogError(QStringLiteral("ERROR! Collection %1: %2").arg(uuid(), statement.error.debugDescription()));
        else
            answer = uuidsAnswered(*coordinator, statement.sql, statement.arguments);

        if (condition == ZRSmartRuleConditionAny) {
            // The members found so far are passed as known, so each round loads only the
            // publications this rule has added.
            running.unite(answer);
            // Readers see the members grow while the reload runs.
            members = publicationsOf(running, members, controller.get());
            setCachedPublications(members);
        } else if (condition == ZRSmartRuleConditionAll) {
            // An empty set here can only mean the first statement, since an emptied intersection
            // leaves the loop below. Without that break, {a, b} and {c} would give nothing and a
            // third rule's answer would then wrongly refill the set.
            if (running.isEmpty())
                running = std::move(answer);
            else
                running.intersect(answer);
        } else {
            running.subtract(answer);
        }
        // Once empty, "all" and "none" can't gain members again, so the remaining statements are
        // spared. "Any" goes on, because a later rule may still match.
        if (running.isEmpty()) {
            if (condition != ZRSmartRuleConditionAny)
                break;
            continue;
        }
        setProgress(progress() + step);
        zr::performOnMainThread([weak = weak_from_this()] {
            if (const auto self = std::static_pointer_cast<ZRSmartCollection>(weak.lock()))
                self->updateReloadingCollection();
        });
    }
    if (overtaken())
        return;

    // For "all" and "none" this is the first time publication objects are loaded, and only for the
    // uuids that survived all rules. It has to come before the limit, which reads its sort keys
    // from the objects.
    members = publicationsOf(running, members, controller.get());
    if (settings.value(ZRSmartCollectionLimitKey).toBool()) {
        members = limitedMembers(members, settings.value(ZRSmartCollectionLimitMethodKey).toLongLong(),
            settings.value(ZRSmartCollectionLimitNumberKey).toLongLong());
    }
    // Loading and sorting may have taken a while, so this is checked once more before the cache is
    // replaced.
    if (overtaken())
        return;
    setCachedPublications(members);
    finishInBackground();
}

// --- Record form

QString ZRSmartCollection::limitMethodName(qint64 method)
{
    const LimitMethod* row = limitMethod(method);
    return row ? QString::fromLatin1(row->name) : QString();
}

QVariantMap ZRSmartCollection::inkwrightRepresentation() const
{
    QVariantMap record = dictionaryRepresentation();
    // The property bag is dropped, and the settings that are present go in as separate keys
    // instead.
    record.remove(QStringLiteral("extensible_properties"));
    const QVariantMap settings = configuration();
    if (settings.contains(ZRSmartCollectionRulesKey))
        record.insert(ZRSmartCollectionRulesKey, settings.value(ZRSmartCollectionRulesKey));
    if (settings.contains(ZRSmartCollectionRuleConditionKey)) {
        const QVariant condition = settings.value(ZRSmartCollectionRuleConditionKey);
        record.insert(ZRSmartCollectionRuleConditionKey, condition);
        static const char* const names[] = {"all", "any", "none"};
        const qint64 number = condition.toLongLong();
        // The text is indexed by the condition number, so 2 gives "none". A number outside 0 to 2
        // is exported without a text.
        if (number >= 0 && number < 3)
            record.insert(QStringLiteral("rule_condition_str"), QString::fromLatin1(names[number]));
    }
    if (settings.contains(ZRSmartCollectionLimitKey)) {
        const bool limited = settings.value(ZRSmartCollectionLimitKey).toBool();
        record.insert(ZRSmartCollectionLimitKey, settings.value(ZRSmartCollectionLimitKey));
        // Method and number are written only while the limit is on; a switched-off limit exports
        // just its flag.
        if (limited) {
            const QVariant method = settings.value(ZRSmartCollectionLimitMethodKey);
            record.insert(ZRSmartCollectionLimitMethodKey, method);
            record.insert(ZRSmartCollectionLimitNumberKey, settings.value(ZRSmartCollectionLimitNumberKey));
            const QString name = limitMethodName(method.toLongLong());
            if (!name.isEmpty())
                record.insert(QStringLiteral("limit_method_str"), name);
        }
    }
    if (settings.contains(ZRSmartCollectionIncludeArchiveKey))
        record.insert(ZRSmartCollectionIncludeArchiveKey, settings.value(ZRSmartCollectionIncludeArchiveKey));
    // Runs last so that the values inserted above are converted too.
    zr::convertToJSONEncodable(record, zr::jsonSecondsSince1970);
    return record;
}
