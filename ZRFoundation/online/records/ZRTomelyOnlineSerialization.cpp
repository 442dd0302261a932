/*
 * Turns publications into JSON records for the online service and back, and compares, cleans and
 * diffs such records. On the way out, a publication's fields, people, keywords and identifiers are
 * gathered into one object and sanitized; two records can then be diffed into a patch that opens
 * with a test of the record version. On the way in, a record is checked for depth, sanitized,
 * converted and loaded into a temporary publication, whose values can be merged into a stored one
 * and saved. Sanitizing and diffing recurse and stop at `maximumRecordDepth`, while equality and
 * the depth check keep their own stacks and so take nesting of any depth.
 */
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/records/InkwrightJSON.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QScopeGuard>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Holds the record version, in records and as the path of a patch's test entry. The diff passes
// over it, so a changed version does not appear among the edits.
const QString kOnlineVersionKey = QStringLiteral("_version");

// Whole numbers up to 2^53 are exact in a double; a version beyond that
// could not travel unchanged through every JSON reader on the way.
constexpr qint64 kOnlineLargestExactInteger = qint64(1) << 53;

// QJsonValue reports whole and fractional numbers alike as Double; the CBOR form keeps the two
// kinds apart.
bool onlineRecordIsInteger(const QJsonValue& value)
{
    return QCborValue::fromJsonValue(value).isInteger();
}

// Two numbers of the CBOR form (Integer or Double) by value.
bool onlineRecordNumbersEqual(const QCborValue& a, const QCborValue& b)
{
    // Same kinds compare directly. A mixed pair such as 3 and 3.0 is equal by value, while 3 and
    // 3.5 fail the whole-number test below.
    const bool aInteger = a.isInteger();
    const bool bInteger = b.isInteger();
    if (aInteger && bInteger)
        return a.toInteger() == b.toInteger();
    if (!aInteger && !bInteger)
        return a.toDouble() == b.toDouble();
    // Example: 9007199254740993 beside 9007199254740992.0. Turned into a double, the integer would
    // round to the same value and seem equal; compared as integers they differ. The range test
    // comes before the cast because casting a double outside qint64 is undefined. Its lower bound,
    // -2^63, is itself a valid qint64, but 2^63 is one past the largest, hence `<` below and `>=`
    // above.
    const qint64 integer = aInteger ? a.toInteger() : b.toInteger();
    const double real = aInteger ? b.toDouble() : a.toDouble();
    // Compare in integers: a double next to a large integer must not round
    // onto it.
    if (!std::isfinite(real) || std::trunc(real) != real || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
        return false;
    return static_cast<qint64>(real) == integer;
}

// One array or object pair being compared, and the next position in it.
struct OnlineRecordEqualityFrame {
    // Just one pair is filled, the arrays or the maps, as `map` says. The frame holds its own
    // handles to the containers, so it does not depend on the values it was made from.
    QCborArray leftArray, rightArray;
    QCborMap leftMap, rightMap;
    // Position of the pair to compare next; the frame is done when it reaches `size`. Both sides
    // have that size, which is checked before the frame is pushed.
    qsizetype next = 0;
    qsizetype size = 0;
    bool map = false;
    // Set at the first position where the keys of two objects differ, and kept for the rest of
    // that frame.
    bool byKey = false;
};

// Decides whether `QCborValue::compare` may be used on the whole container: with no container
// inside, that call cannot recurse further.
bool onlineRecordHoldsOnlyScalars(const QCborArray& array)
{
    for (const QCborValueConstRef element : array)
        if (element.isArray() || element.isMap())
            return false;
    return true;
}

// The same test for objects; it looks at the values alone.
bool onlineRecordHoldsOnlyScalars(const QCborMap& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.value().isArray() || it.value().isMap())
            return false;
    return true;
}

// Compares two values of the same kind at once, or, for two arrays or two
// objects of one size, leaves their contents for later on the frames. Two
// arrays or objects of scalars that are alike in the CBOR form (the same
// kinds of numbers, the same entries in the same order) are equal at once;
// Qt compares them in place, and only one level deep.
bool onlineRecordCompareOrEnter(
    const QCborValue& left, const QCborValue& right, std::vector<OnlineRecordEqualityFrame>& frames)
{
    const QCborValue::Type leftType = left.type();
    const QCborValue::Type rightType = right.type();
    const bool leftNumber = leftType == QCborValue::Integer || leftType == QCborValue::Double;
    const bool rightNumber = rightType == QCborValue::Integer || rightType == QCborValue::Double;
    // Numbers come before the test of kinds, since 1 and 1.0 have different CBOR types and would
    // be turned away there. A number beside anything else is unequal.
    if (leftNumber || rightNumber)
        return leftNumber && rightNumber && onlineRecordNumbersEqual(left, right);
    if (leftType != rightType)
        return false;
    switch (leftType) {
    case QCborValue::Array: {
        OnlineRecordEqualityFrame frame;
        frame.leftArray = left.toArray();
        frame.rightArray = right.toArray();
        frame.size = frame.leftArray.size();
        if (frame.size != frame.rightArray.size())
            return false;
        // A non-zero result here does not yet mean unequal: [1, 2] and [1, 2.5] differ, but so do
        // the forms of two arrays that hold one number once as Integer and once as Double. Such
        // pairs go to the frames, where numbers are compared by value.
        if (frame.size == 0 || (onlineRecordHoldsOnlyScalars(frame.leftArray) && left.compare(right) == 0))
            return true;
        frames.push_back(std::move(frame));
        // True means "no difference so far" here. The contents are still to be compared by the
        // loop in `jsonValuesEqual`, which owns the frames.
        return true;
    }
    case QCborValue::Map: {
        OnlineRecordEqualityFrame frame;
        frame.leftMap = left.toMap();
        frame.rightMap = right.toMap();
        frame.size = frame.leftMap.size();
        frame.map = true;
        if (frame.size != frame.rightMap.size())
            return false;
        if (frame.size == 0 || (onlineRecordHoldsOnlyScalars(frame.leftMap) && left.compare(right) == 0))
            return true;
        frames.push_back(std::move(frame));
        return true;
    }
    // For these kinds the type is the whole value, and the types were found equal above.
    case QCborValue::True:
    case QCborValue::False:
    case QCborValue::Null:
    case QCborValue::Undefined:
        return true;
    default:
        // Texts compare where they lie, without a copy.
        return left == right;
    }
}

QJsonObject onlineRecordSanitizedObject(const QJsonObject& dictionary, int depth);

// Copies the array without nulls, without entries marked as subsections and without containers
// below the depth limit. Dropped elements leave no gap, so later ones move up. A container that
// loses all its contents stays as an empty one: [null, [null], 1] becomes [[], 1].
QJsonArray onlineRecordSanitizedArray(const QJsonArray& array, int depth)
{
    QJsonArray sanitized;
    for (const QJsonValue& element : array) {
        if (element.isArray()) {
            if (depth < ZRTomelyOnlineSerialization::maximumRecordDepth)
                sanitized.append(onlineRecordSanitizedArray(element.toArray(), depth + 1));
        } else if (element.isObject()) {
            const QJsonObject entry = element.toObject();
            const QJsonValue source = entry.value(QStringLiteral("source_id"));
            // An entry without `source_id`, or with one that is not a text, is kept.
            if (source.isString() && source.toString() == QLatin1String("subsection"))
                continue;
            // The outermost container has depth 0, so containers at depth `maximumRecordDepth` are
            // still kept and those one level further down are dropped without an error. Callers
            // that must not lose data silently check with `depthIsWithin` first, as `deserialize`
            // does.
            if (depth < ZRTomelyOnlineSerialization::maximumRecordDepth)
                sanitized.append(onlineRecordSanitizedObject(entry, depth + 1));
        } else if (!element.isNull() && !element.isUndefined()) {
            sanitized.append(element);
        }
    }
    return sanitized;
}

// Works with `onlineRecordSanitizedArray` by mutual recursion, so the key rules hold inside nested
// objects too, not just at the top of the record.
QJsonObject onlineRecordSanitizedObject(const QJsonObject& dictionary, int depth)
{
    QJsonObject sanitized;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QString key = it.key();
        // Patch paths join nested keys with a dot, so a key with a dot of its own could not be
        // told from a path into an object. The other three keys are dropped by exact name.
        if (key.contains(QLatin1Char('.')) || key == QLatin1String("uuid") || key == QLatin1String("subsection")
            || key == QLatin1String("searchresult"))
            continue;
        const QJsonValue value = it.value();
        if (value.isArray()) {
            if (depth < ZRTomelyOnlineSerialization::maximumRecordDepth)
                sanitized.insert(key, onlineRecordSanitizedArray(value.toArray(), depth + 1));
        } else if (value.isObject()) {
            if (depth < ZRTomelyOnlineSerialization::maximumRecordDepth)
                sanitized.insert(key, onlineRecordSanitizedObject(value.toObject(), depth + 1));
        } else if (!value.isNull() && !value.isUndefined()) {
            sanitized.insert(key, value);
        }
    }
    return sanitized;
}

// Appends the edits that lead from the old object to the new one, with dotted paths. Example:
// {"a": 1, "b": {"c": 1, "d": 2}} to {"a": 1, "b": {"c": 3}} gives a replace of "b.c" with 3 and a
// remove of "b.d"; "a" yields nothing. Arrays are not diffed by element: a changed array is
// replaced whole.
void onlineRecordAppendPatch(QJsonArray& patch, const QJsonObject& oldDictionary, const QJsonObject& newDictionary,
    const QString& prefix, int depth)
{
    // `prefix` carries no trailing dot, and an empty one means the top of the record.
    const auto pathOf = [&prefix](const QString& key) {
        return prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
    };
    for (auto it = newDictionary.constBegin(); it != newDictionary.constEnd(); ++it) {
        const QString key = it.key();
        if (key == kOnlineVersionKey)
            continue;
        const QJsonValue newValue = it.value();
        const auto old = oldDictionary.constFind(key);
        if (old == oldDictionary.constEnd()) {
            patch.append(QJsonObject {{QStringLiteral("op"), QStringLiteral("add")}, {QStringLiteral("path"), pathOf(key)},
                {QStringLiteral("value"), newValue}});
        } else if (ZRTomelyOnlineSerialization::jsonValuesEqual(old.value(), newValue)) {
            // Equality goes by value, so a number that merely changed from 4 to 4.0 makes no edit.
            continue;
        } else if (old.value().isObject() && newValue.isObject()
            && depth < ZRTomelyOnlineSerialization::maximumRecordDepth) {
            // Two objects are entered so that just their differing keys are sent. At the depth
            // limit the recursion ends and the new object replaces the old one whole, which gives
            // the same result with a larger patch.
            onlineRecordAppendPatch(patch, old.value().toObject(), newValue.toObject(), pathOf(key), depth + 1);
        } else {
            patch.append(QJsonObject {{QStringLiteral("op"), QStringLiteral("replace")},
                {QStringLiteral("path"), pathOf(key)}, {QStringLiteral("value"), newValue}});
        }
    }
    // The loop above sees just the keys of the new object; keys that vanished need this second
    // pass over the old one.
    for (auto it = oldDictionary.constBegin(); it != oldDictionary.constEnd(); ++it) {
        if (!newDictionary.contains(it.key()))
            patch.append(QJsonObject {{QStringLiteral("op"), QStringLiteral("remove")},
                {QStringLiteral("path"), pathOf(it.key())}});
    }
}

QJsonValue onlineRecordJSON(const QVariant& value)
{
    return QJsonValue::fromVariant(value);
}

// People and keywords: each stored record in its archive-level online form.
template <class Record> QJsonArray onlineRecordArchiveList(const QList<std::shared_ptr<Record>>& records)
{
    QJsonArray list;
    for (const auto& record : records) {
        if (record)
            list.append(QJsonObject::fromVariantMap(ZRInkwrightRepresentation::archiveTomelyOnlineInkwrightRepresentation(*record)));
    }
    return list;
}

// With `mergeSupplements`, sources that start with the hosted supplement source are cut back to
// it, which undoes the numbering that `deserialize` gives them. The loop takes each entry by
// value, so the caller's list keeps its numbered sources.
QJsonArray onlineRecordIdentifierList(const QList<QVariantMap>& entries, bool mergeSupplements)
{
    QJsonArray list;
    for (QVariantMap entry : entries) {
        if (mergeSupplements
            && entry.value(QStringLiteral("source_id")).toString().startsWith(ZRTomelyOnlineHostedSupplementSource))
            entry.insert(QStringLiteral("source_id"), ZRTomelyOnlineHostedSupplementSource);
        list.append(QJsonObject::fromVariantMap(entry));
    }
    return list;
}

// Builds the record in layers: the general representation first, then people, keywords and
// identifiers put over it, and the sanitizing last so that it covers everything inserted. The
// publication must not be null.
QJsonObject onlineRecordOfStoredForm(const std::shared_ptr<ZRPublication>& publication)
{
    QJsonObject record = QJsonObject::fromVariantMap(ZRInkwrightRepresentation::tomelyOnlineInkwrightRepresentation(*publication));

    if (const auto container = std::dynamic_pointer_cast<ZRManagedObject>(publication->bundlePublication()))
        record.insert(QStringLiteral("bundle"),
            QJsonObject::fromVariantMap(ZRInkwrightRepresentation::archiveTomelyOnlineInkwrightRepresentation(*container)));

    // Pairs each record key with the role number that `peopleForType` takes; the numbers do not
    // follow the order of the list. A role without people inserts nothing.
    const std::pair<const char*, qint64> roles[] = {{"authors", 0}, {"photographers", 2}, {"editors", 1}, {"translators", 3}};
    for (const auto& [key, role] : roles) {
        const QJsonArray people = onlineRecordArchiveList(publication->peopleForType(role));
        if (!people.isEmpty())
            record.insert(QLatin1String(key), people);
    }

    const auto controller = publication->controller();
    const auto keywords
        = controller ? std::dynamic_pointer_cast<ZRKeywordsController>(controller->keywordsController()) : nullptr;
    // With a keywords controller both lists are written even when empty, unlike the people above.
    // Without one, neither key is touched.
    if (keywords) {
        record.insert(QStringLiteral("keywords"), onlineRecordArchiveList(keywords->repositoryKeywordsForPublication(publication)));
        record.insert(QStringLiteral("tags"), onlineRecordArchiveList(keywords->tagsForPublication(publication)));
    }
    record.insert(QStringLiteral("repository_ids"), onlineRecordIdentifierList(publication->repositoryIDs(), false));
    const QJsonArray urls = onlineRecordIdentifierList(publication->externalURLs(), true);
    if (!urls.isEmpty())
        record.insert(QStringLiteral("external_urls"), urls);
    const QJsonArray identifiers = onlineRecordIdentifierList(publication->externalIDs(), false);
    if (!identifiers.isEmpty())
        record.insert(QStringLiteral("external_ids"), identifiers);

    record.remove(QStringLiteral("uuid"));
    const QVariant version = publication->extensiblePropertyForKey(ZRTomelyOnlineVersionKey);
    if (version.isValid() && !version.isNull())
        record.insert(kOnlineVersionKey, onlineRecordJSON(version));
    // These four are taken out and three put back just when they differ from zero or false, so a
    // missing key stands for the default. `read_status` is not put back; `deserialize` fills in 0
    // for it.
    record.remove(QStringLiteral("read_status"));
    record.remove(QStringLiteral("label"));
    record.remove(QStringLiteral("rating"));
    record.remove(QStringLiteral("flagged"));
    if (publication->label() != 0)
        record.insert(QStringLiteral("label"), publication->label());
    if (publication->rating() != 0)
        record.insert(QStringLiteral("rating"), publication->rating());
    if (publication->flagged())
        record.insert(QStringLiteral("flagged"), true);
    return ZRTomelyOnlineSerialization::sanitizeDictionary(record);
}

// Gives null when the publication has no controller, when there is no collections controller, or
// when the publication is in no collection.
std::shared_ptr<ZRCollection> onlineRecordFirstCollection(const std::shared_ptr<ZRPublication>& publication)
{
    const auto controller = publication->controller();
    const auto collections
        = controller ? std::dynamic_pointer_cast<ZRCollectionsController>(controller->collectionsController()) : nullptr;
    if (!collections)
        return nullptr;
    const auto list = collections->collectionsForPublication(publication);
    return list.isEmpty() ? nullptr : list.first();
}

// Years are taken in UTC, so the answer does not hang on the date's own time zone: 00:30 on 1
// January 2001 at UTC+2 counts as 2000. An invalid date gives 0, which fails the "at least 2001"
// and "after 1999" tests of the date repair.
int onlineRecordYear(const QDateTime& date)
{
    return date.isValid() ? date.toUTC().date().year() : 0;
}

} // namespace

// Accepts whole numbers from 0 to 2^53, in either number form: 5 and 5.0 both give 5. Texts such
// as "5", negative numbers, fractions and missing values give no version.
std::optional<qint64> ZRTomelyOnlineSerialization::recordVersion(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    if (onlineRecordIsInteger(value)) {
        const qint64 version = value.toInteger();
        if (version < 0 || version > kOnlineLargestExactInteger)
            return std::nullopt;
        return version;
    }
    // The same limits for a number held as a double. They are tested before the cast, which is
    // defined just for values that fit.
    const double real = value.toDouble();
    if (!std::isfinite(real) || std::trunc(real) != real || real < 0 || real > double(kOnlineLargestExactInteger))
        return std::nullopt;
    return static_cast<qint64>(real);
}

// The last frame is worked on first, so a nested pair is finished before its parent goes on. The
// first difference ends the walk.
bool ZRTomelyOnlineSerialization::jsonValuesEqual(const QJsonValue& a, const QJsonValue& b)
{
    // Walked in the CBOR form, which shares the values' data: keys and texts
    // are compared where they lie instead of being copied out. Iterative, so
    // that nesting of any depth compares without deep recursion. Qt keeps
    // the keys of an object sorted, so the entries of two objects of one size
    // are compared position by position as long as their keys agree.
    std::vector<OnlineRecordEqualityFrame> frames;
    if (!onlineRecordCompareOrEnter(QCborValue::fromJsonValue(a), QCborValue::fromJsonValue(b), frames))
        return false;
    while (!frames.empty()) {
        OnlineRecordEqualityFrame& frame = frames.back();
        // All pairs of this container have passed; the parent below it goes on from its own
        // position.
        if (frame.next == frame.size) {
            frames.pop_back();
            continue;
        }
        // The position moves on before the pair is compared, because entering a nested pair may
        // reallocate the vector and leave `frame` dangling.
        const qsizetype index = frame.next++;
        QCborValue left;
        QCborValue right;
        if (frame.map) {
            const QCborMap::ConstIterator leftEntry = frame.leftMap.constBegin() + index;
            const QCborValue key = leftEntry.key();
            left = leftEntry.value();
            if (!frame.byKey) {
                const QCborMap::ConstIterator rightEntry = frame.rightMap.constBegin() + index;
                if (rightEntry.key() == key)
                    right = rightEntry.value();
                else
                    frame.byKey = true;
            }
            // Example: keys a, b on the left and b, a on the right. At position 0 the keys differ,
            // so `byKey` is set and "a" is looked up at once, then "b" on the next round.
            if (frame.byKey) {
                // Keys out of step (an object whose keys were not kept in
                // order): the rest is looked up by key. The keys before
                // agreed in place, so a key found lies among the rest.
                const QCborMap::ConstIterator found = frame.rightMap.constFind(key);
                // Looking up the left keys is enough: both objects have the same size and their
                // keys are unique, so if each left key is found, the right side has no key left
                // over.
                if (found == frame.rightMap.constEnd())
                    return false;
                right = found.value();
            }
        } else {
            left = frame.leftArray.at(index);
            right = frame.rightArray.at(index);
        }
        // May add a frame: `frame` is not used after this.
        if (!onlineRecordCompareOrEnter(left, right, frames))
            return false;
    }
    return true;
}

// The value itself is at depth 0 and scalars do not count. With limit 1, {"a": [1]} passes, its
// array being at depth 1, while {"a": [[1]]} fails on the inner array at depth 2. The pending list
// stands in for recursion, so input nested very deeply cannot exhaust the call stack.
bool ZRTomelyOnlineSerialization::depthIsWithin(const QJsonValue& value, int limit)
{
    std::vector<std::pair<QJsonValue, int>> pending {{value, 0}};
    while (!pending.empty()) {
        // The pair must be taken out before `pop_back` destroys it.
        const auto [current, depth] = std::move(pending.back());
        pending.pop_back();
        if (!current.isArray() && !current.isObject())
            continue;
        if (depth > limit)
            return false;
        if (current.isArray()) {
            for (const QJsonValue& element : current.toArray())
                if (element.isArray() || element.isObject())
                    pending.emplace_back(element, depth + 1);
        } else {
            const QJsonObject object = current.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                if (it.value().isArray() || it.value().isObject())
                    pending.emplace_back(it.value(), depth + 1);
        }
    }
    return true;
}

QJsonObject ZRTomelyOnlineSerialization::sanitizeDictionary(const QJsonObject& dictionary)
{
    return onlineRecordSanitizedObject(dictionary, 0);
}

QJsonArray ZRTomelyOnlineSerialization::sanitizeArray(const QJsonArray& array)
{
    return onlineRecordSanitizedArray(array, 0);
}

// Diffs part of a record: with the prefix "bundle", a change of "title" gets the path
// "bundle.title". No version test is added.
QJsonArray ZRTomelyOnlineSerialization::createPatchBetween(
    const QJsonObject& oldDictionary, const QJsonObject& newDictionary, const QString& prefix)
{
    QJsonArray patch;
    onlineRecordAppendPatch(patch, oldDictionary, newDictionary, prefix, 0);
    return patch;
}

// Diffs whole records and puts the version test ahead of the edits. Two equal records still give
// one entry, the test, so an empty array is not the sign of "no change" here.
QJsonArray ZRTomelyOnlineSerialization::createPatchBetween(
    const QJsonObject& oldRecord, const QJsonObject& newRecord, qint64 version)
{
    QJsonArray patch {QJsonObject {{QStringLiteral("op"), QStringLiteral("test")},
        {QStringLiteral("path"), kOnlineVersionKey}, {QStringLiteral("value"), version}}};
    onlineRecordAppendPatch(patch, oldRecord, newRecord, QString(), 0);
    return patch;
}

// Points an existing patch at another version and leaves its edits as they are. The first version
// test is replaced and the search ends; a patch without one stays unchanged.
void ZRTomelyOnlineSerialization::rewritePatch(QJsonArray& patch, qint64 version)
{
    for (qsizetype i = 0; i < patch.size(); ++i) {
        const QJsonObject entry = patch.at(i).toObject();
        if (entry.value(QStringLiteral("op")).toString() == QLatin1String("test")
            && entry.value(QStringLiteral("path")).toString() == kOnlineVersionKey) {
            patch.replace(i, QJsonObject {{QStringLiteral("op"), QStringLiteral("test")},
                {QStringLiteral("path"), kOnlineVersionKey}, {QStringLiteral("value"), version}});
            return;
        }
    }
}

// Returns an empty object for a null publication, and also when the stored copy of a search result
// cannot be made. Just results whose first collection is a search collection take the way through
// a stored copy; others are written directly.
QJsonObject ZRTomelyOnlineSerialization::serializePublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublicationsController>& library)
{
    if (!publication)
        return {};
    // Only a search result needs its collection, and finding it is a look-up.
    const auto collection = publication->searchresult() ? onlineRecordFirstCollection(publication) : nullptr;
    // The stored copy goes into the library, whatever store the result is of.
    const auto publications = library ? library : ZRPublicationsController::sharedPublicationsController();
    if (publication->searchresult() && collection && collection->type() == ZRCollectionTypeSearchCollection && publications) {
        // A result of a saved search is written through a stored copy, which
        // knows its people and keywords as rows. The copy must not outlive
        // this call whatever happens: the guard removes it, the batch
        // deletion standing in when the plain deletion fails.
        const QString remembered = publication->subsection();
        std::shared_ptr<ZRPublication> stored;
        // The guard must be declared after `stored`, which it reads by reference: locals are
        // destroyed in reverse order, so it runs while `stored` is still alive. It also runs after
        // the return value has been built, so the record is complete before the copy is deleted.
        const auto restore = qScopeGuard([&] {
            publication->setSubsection(remembered);
            if (stored && !publications->deleteObject(stored))
                publications->deletePublicationsInBatch({stored});
        });
        // Set before the copy is made, so that copying sees this subsection; the guard puts the
        // remembered one back on every way out.
        publication->setSubsection(QStringLiteral("searchresult"));
        const auto copy = std::dynamic_pointer_cast<ZRPublication>(publication->createTemporaryCopy());
        if (copy)
            stored = publications->addPublicationToLibrary(copy);
        if (!stored)
            return {};
        return sanitizeDictionary(onlineRecordOfStoredForm(stored));
    }
    return onlineRecordOfStoredForm(publication);
}

// Gives a temporary publication that belongs to no library yet, or null with `error` filled when
// the record is nested too deeply. The steps build on each other: the URLs are put in order before
// the conversion, and the fields set one by one follow the merge so that they have the last word.
std::shared_ptr<ZRPublication> ZRTomelyOnlineSerialization::deserialize(
    const QJsonObject& original, const QString& subsection, ZRError* error)
{
    // Checked on the record as received: sanitizing would cut the deep parts off quietly and the
    // limit would never be noticed.
    if (!depthIsWithin(original, maximumRecordDepth)) {
        if (error)
            *error = ZRError(QStringLiteral("com.halvorsek.tomely.online"), 1,
                QStringLiteral("The online record is nested too deeply."));
        return nullptr;
    }
    QJsonObject record = sanitizeDictionary(original);

    const QJsonValue urlsValue = record.value(QStringLiteral("external_urls"));
    const bool hasURL = record.contains(QStringLiteral("url"));
    // A single `url` becomes one more entry of `external_urls`, under the user-defined source. If
    // `external_urls` is not an array, the list starts empty.
    if (hasURL || (urlsValue.isArray() && !urlsValue.toArray().isEmpty())) {
        QJsonArray urls = urlsValue.isArray() ? urlsValue.toArray() : QJsonArray();
        if (hasURL)
            urls.append(QJsonObject {{QStringLiteral("source_id"), ZRExternalURLSourceUserDefined},
                {QStringLiteral("remote_id"), record.value(QStringLiteral("url"))}});
        // The import form keeps URLs by source: each supplement needs one of its own.
        qint64 counter = 0;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            QJsonObject entry = urls.at(i).toObject();
            if (entry.value(QStringLiteral("source_id")).toString().startsWith(ZRTomelyOnlineHostedSupplementSource)) {
                // The counter runs over supplements alone. With S as the supplement source, the
                // sources S, other, S.4 become S.0, other, S.1; a number that was there before is
                // replaced.
                entry.insert(QStringLiteral("source_id"), ZRTomelyOnlineHostedSupplementSource + QStringLiteral(".%1").arg(counter++));
                urls.replace(i, entry);
            }
        }
        record.insert(QStringLiteral("external_urls"), urls);
    } else if (record.contains(QStringLiteral("external_urls")) && !urlsValue.isArray()) {
        // Something other than an array under this key is replaced by an empty array, so that the
        // conversion meets the expected kind.
        record.insert(QStringLiteral("external_urls"), QJsonArray());
    }
    if (!record.contains(QStringLiteral("read_status")))
        record.insert(QStringLiteral("read_status"), 0);

    const QVariantMap converted = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(record.toVariantMap());
    const auto publication = ZRPublicationsController::newTemporaryPublication();
    publication->mergeValuesFromDictionaryRepresentation(converted, ZRMergePolicyOverwrite, nullptr);
    publication->setTemporaryPropertiesUsingDictionaryRepresentation(converted);

    // Anything but a text sets an invalid QVariant, that is, no public UUID; the version below is
    // handled the same way.
    const QJsonValue publicUUID = record.value(ZRTomelyOnlinePublicUUIDKey);
    publication->setExtensiblePropertyValue(publicUUID.isString() ? QVariant(publicUUID.toString()) : QVariant(),
        ZRTomelyOnlinePublicUUIDKey);
    const std::optional<qint64> version = recordVersion(original.value(kOnlineVersionKey));
    publication->setExtensiblePropertyValue(version ? QVariant(*version) : QVariant(), ZRTomelyOnlineVersionKey);

    // The type is tested first because QVariant's conversions do not fail loudly: a value of the
    // wrong kind would come out as an empty text or 0 and overwrite the merged one.
    const QVariant notes = converted.value(QStringLiteral("notes"));
    if (notes.typeId() == QMetaType::QString)
        publication->setNotes(notes.toString());
    // Numbers may arrive in several integer or floating types after the conversion. Booleans and
    // numeric texts are not taken as numbers.
    const auto isNumber = [](const QVariant& value) {
        const int type = value.typeId();
        return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double
            || type == QMetaType::UInt || type == QMetaType::ULongLong;
    };
    const QVariant rating = converted.value(QStringLiteral("rating"));
    if (isNumber(rating))
        publication->setRating(rating.toLongLong());
    const QVariant label = converted.value(QStringLiteral("label"));
    if (isNumber(label))
        publication->setLabel(label.toLongLong());
    // The record form writes the flag as a JSON boolean; a number is read too.
    const QVariant flagged = converted.value(QStringLiteral("flagged"));
    if (isNumber(flagged) || flagged.typeId() == QMetaType::Bool)
        publication->setFlagged(flagged.toDouble() != 0);

    // Has to follow the merge, since the fallbacks read the publication's own imported and updated
    // dates.
    ensureCorrectDatesForPublication(publication, converted);

    // Sanitizing removed any `subsection` the record brought, so the argument decides. The pending
    // keywords, tags, authors and bundle are stamped along with the publication, to keep them in
    // the same subsection.
    if (!subsection.isEmpty()) {
        publication->setSubsection(subsection);
        // Takes the list by value and edits the copy, so the result has to be handed back through
        // the setter. Entries that are not maps pass through unchanged.
        const auto stamped = [&subsection](QVariantList list) {
            for (QVariant& entry : list) {
                if (entry.typeId() == QMetaType::QVariantMap) {
                    QVariantMap map = entry.toMap();
                    map.insert(QStringLiteral("subsection"), subsection);
                    entry = map;
                }
            }
            return list;
        };
        publication->setTempKeywordArray(stamped(publication->tempKeywordArray()));
        publication->setTempTagArray(stamped(publication->tempTagArray()));
        publication->setTempAuthorArray(stamped(publication->tempAuthorArray()));
        QVariantMap container = publication->tempBundleDict();
        if (!container.isEmpty()) {
            container.insert(QStringLiteral("subsection"), subsection);
            publication->setTempBundleDict(container);
        }
    }

    // An invalid type resets the subtype as well, since a subtype without its type says nothing;
    // an invalid subtype alone leaves the type in place.
    if (!ZRPublication::isValidPublicationType(publication->type())) {
        publication->setType(999);
        publication->setSubtype(999);
    }
    if (!ZRPublication::isValidPublicationSubtype(publication->subtype()))
        publication->setSubtype(999);
    return publication;
}

// Copies by way of the record form, so the copy holds what a record can carry: keys dropped by
// sanitizing are lost and the read status starts at 0. A null publication serializes to an empty
// record, which still gives a new temporary publication.
std::shared_ptr<ZRPublication> ZRTomelyOnlineSerialization::deepTemporaryCopyOfPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& subsection)
{
    return deserialize(serializePublication(publication), subsection);
}

// Does nothing unless `created_at` is already a valid QDateTime; a date left as text does not
// count. Created 2010: imported becomes that date. Created 1970 with imported 2000: imported
// stays. Created 1970 with imported 1999 or none: the updated date is taken if it is from 2001 or
// later, else the current time.
void ZRTomelyOnlineSerialization::ensureCorrectDatesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& inkwrightDict)
{
    const QVariant created = inkwrightDict.value(QStringLiteral("created_at"));
    if (!publication || created.typeId() != QMetaType::QDateTime || !created.toDateTime().isValid())
        return;
    const QDateTime createdAt = created.toDateTime();
    // A record created before 2001 is taken for one whose date the service
    // did not know; an imported date of 2000 is kept all the same.
    if (onlineRecordYear(createdAt) >= 2001) {
        publication->setImported_date(createdAt);
        return;
    }
    if (onlineRecordYear(publication->imported_date()) > 1999)
        return;
    const QDateTime updated = publication->updated_at();
    publication->setImported_date(onlineRecordYear(updated) >= 2001 ? updated : QDateTime::currentDateTimeUtc());
}

// Brings a stored publication in line with a record. The record is deserialized and the
// controllers are looked up before anything on the publication changes, so these early failures
// leave it as it was. False with `error` untouched can mean a null publication or one without a
// publications controller.
bool ZRTomelyOnlineSerialization::mergeValuesFromSerializedDictionary(const QJsonObject& record,
    const std::shared_ptr<ZRPublication>& publication, const QString& subsection, QStringList* changedProperties,
    ZRError* error)
{
    if (!publication)
        return false;
    const auto temporary = deserialize(record, subsection, error);
    if (!temporary)
        return false;
    const auto controller = publication->controller();
    const auto publications
        = controller ? std::dynamic_pointer_cast<ZRPublicationsController>(controller->publicationsController()) : nullptr;
    if (!publications)
        return false;

    // The old URL events go first and the cache after them, so that the merge starts without the
    // previous URLs and the record's URLs replace them rather than join them. A failed look-up
    // counts as an empty list.
    if (const auto sync = std::dynamic_pointer_cast<ZRSyncController>(controller->syncController())) {
        const auto urls = sync->syncEventsForObjectOfSubtype(ZRSyncEventSubtypeExternalURL, publication->uuid());
        for (const auto& url : urls.value_or(ZRSyncController::EventList()))
            sync->deleteObject(std::static_pointer_cast<ZRManagedObject>(url));
    }
    publication->clearExternalURLCache();
    publications->applyMergedValuesToPublication(publication, temporary, ZRMergePolicyResetAndOverwrite, changedProperties);
    // Set outright after the merge, so notes or a cite key missing from the record are cleared
    // here too.
    publication->setNotes(temporary->notes());
    publication->setCitekey(temporary->citekey());
    // Follows the merged values so that the stored version belongs to the record just applied; a
    // record without a usable version clears the old one.
    const std::optional<qint64> version = recordVersion(record.value(kOnlineVersionKey));
    publication->setExtensiblePropertyValue(version ? QVariant(*version) : QVariant(), ZRTomelyOnlineVersionKey);
    // A record without tags means that there are none, so the existing keywords of type 99 are
    // removed instead of being left in place.
    if (!temporary->tempTagArray().isEmpty())
        publications->mergeKeywordsOfType(99, publication, temporary, ZRMergePolicyOverwrite);
    else
        publications->removeAllKeywordsOfType(99, publication);
    publication->setSubsection(temporary->subsection());
    // The save comes last to cover all the values set above, and its outcome is the method's
    // answer.
    return publication->save(error);
}
