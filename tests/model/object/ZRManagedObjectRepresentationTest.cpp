/*
 * Tests how a managed object turns into a dictionary and takes values back from one. Two ways in
 * are covered: plain assignment, which converts and stores the acceptable columns, and merging,
 * where a policy decides for each value and the keys taken are reported. They differ on numeric
 * text that does not parse: assignment empties the column, merging leaves it as it was. The
 * fixture registers the test entities once per suite and makes a new coordinator for each test.
 * The later tests cover temporary copies and the key lists of the classes.
 */
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "platform/plist/GzippedPropertyLists.h"
#include "tests/model/object/ObjectTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::storage;
using namespace zr::test::object;

namespace {

const QString titleKey = QStringLiteral("title");
const QString countKey = QStringLiteral("count");

class Representation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestEntities(); }
    void SetUp() override { coordinator = coordinatorWithTestTables(); }

    // The object is already saved when a test gets it, so it starts clean, and a dirty flag seen
    // later comes from the call under test.
    std::shared_ptr<ZRManagedObject> record(const QVariantMap& values = {})
    {
        return savedObject(ZRRecord::staticClass(), coordinator, values);
    }

    std::shared_ptr<TestStoreCoordinator> coordinator;
};

TEST_F(Representation, HoldsTheColumnsWithValuesOnly)
{
    auto object = record({{countKey, 4}, {QStringLiteral("settings"), QVariantMap{{QStringLiteral("a"), 1}}}});
    // The column is then present in properties() but has no value, and the representation goes by
    // the value, so tags must be left out.
    object->setColumnValue(QVariant(), QStringLiteral("tags")); // an explicit empty value
    ASSERT_TRUE(object->properties().contains(QStringLiteral("tags")));
    const QVariantMap representation = object->dictionaryRepresentation();
    EXPECT_FALSE(representation.contains(titleKey));
    EXPECT_FALSE(representation.contains(QStringLiteral("tags")));
    EXPECT_FALSE(representation.contains(QStringLiteral("ROWID")));
    EXPECT_EQ(representation.value(countKey).toInt(), 4);
    EXPECT_EQ(representation.value(QStringLiteral("uuid")).toString(), object->uuid());
    EXPECT_TRUE(representation.value(QStringLiteral("created_at")).toDateTime().isValid());
    EXPECT_EQ(representation.value(QStringLiteral("settings")).toMap().value(QStringLiteral("a")).toInt(), 1);

    // ROWID is missing from the default representation but is given when asked for by name. The
    // title has no value, so it is dropped even though it was requested.
    EXPECT_EQ(object->dictionaryRepresentationForKeys({QStringLiteral("ROWID"), countKey, titleKey}),
        (QVariantMap{{QStringLiteral("ROWID"), *object->rowUID()}, {countKey, 4}}));
}

TEST_F(Representation, ClassOfAPolymorphicTableRepresentsItsOwnColumns)
{
    auto circle = ZRManagedObject::newObject(ZRCircle::staticClass(), coordinator);
    circle->setValue(qint64(1), QStringLiteral("type"));
    circle->setValue(2.5, QStringLiteral("radius"));
    // The object accepts a value for side, yet the representation follows the columns of its class
    // and leaves it out.
    circle->setValue(9.0, QStringLiteral("side"));
    ASSERT_TRUE(circle->save());
    const QVariantMap representation = circle->dictionaryRepresentation();
    EXPECT_FALSE(representation.contains(QStringLiteral("ROWID")));
    EXPECT_FALSE(representation.contains(QStringLiteral("side"))) << "not a column of the circle class";
    EXPECT_EQ(representation.value(QStringLiteral("radius")).toDouble(), 2.5);
}

TEST_F(Representation, AssignmentTakesTheAcceptableColumnsConverted)
{
    auto object = record({{titleKey, QStringLiteral("Old")}});
    const QString uuid = object->uuid();
    const QVariantMap settings{{QStringLiteral("zoom"), 2}};
    // A refused key does not stop the others: uuid keeps its value and no_column is not stored,
    // while title and settings arrive. The settings come in as compressed bytes and must read back
    // as a map.
    object->setValuesFromDictionaryRepresentation({{QStringLiteral("uuid"), QStringLiteral("NEW-UUID")},
        {titleKey, QStringLiteral("A")}, {QStringLiteral("no_column"), 1}, {QStringLiteral("read_status"), QVariant()},
        {QStringLiteral("settings"), zr::gzippedDictionary(settings)}});
    EXPECT_EQ(object->uuid(), uuid);
    EXPECT_EQ(object->value(titleKey).toString(), QStringLiteral("A"));
    EXPECT_EQ(object->value(QStringLiteral("settings")).toMap(), settings) << "raw bytes are a stored dictionary";
    EXPECT_FALSE(object->properties().contains(QStringLiteral("no_column")));
    EXPECT_TRUE(object->dirty());
}

struct NumericText {
    const char* name;
    const char* text;
    QVariant expected; // invalid: no value
};

class NumericTextAssignment : public Representation, public ::testing::WithParamInterface<NumericText> { };

TEST_P(NumericTextAssignment, TextInANumericColumnIsParsed)
{
    // Starting from 99 shows that text which does not parse empties the column: after "abc" or ""
    // the value is invalid, not 99. Padding is allowed, so " 7 " gives 7.
    auto object = record({{countKey, 99}});
    object->setValuesFromDictionaryRepresentation({{countKey, QString::fromLatin1(GetParam().text)}});
    const QVariant value = object->value(countKey);
    EXPECT_EQ(value.isValid(), GetParam().expected.isValid());
    if (GetParam().expected.isValid()) {
        EXPECT_TRUE(ZRManagedObject::valuesEqual(value, GetParam().expected)) << value.toString().toStdString();
        // The column must hold a number. Text such as "12" is refused here even if the comparison
        // above were to take it as equal.
        EXPECT_NE(value.metaType().id(), QMetaType::QString);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, NumericTextAssignment,
    ::testing::Values(NumericText{"integer", "12", qint64(12)}, NumericText{"decimal", "2.5", 2.5},
        NumericText{"padded", " 7 ", qint64(7)}, NumericText{"word", "abc", QVariant()},
        NumericText{"empty", "", QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the numeric cases: the type of the column decides on conversion, not the look
// of the text.
TEST_F(Representation, TextInATextColumnStaysText)
{
    auto object = record();
    object->setValuesFromDictionaryRepresentation({{titleKey, QStringLiteral("12")}});
    EXPECT_EQ(object->value(titleKey), QVariant(QStringLiteral("12")));
}

// --- Merge policies

struct MergeCase {
    const char* name;
    QVariant current; // the receiver's title; invalid: none
    // Held as a plain number so that the cases can also carry values outside the known policies,
    // such as 7 and -1.
    qint64 policy;
    // Stands for three expectations at once: the return value, whether the title is listed as
    // changed, and whether the object becomes dirty.
    bool taken;
    QVariant resulting;
};

class MergePolicies : public Representation, public ::testing::WithParamInterface<MergeCase> { };

TEST_P(MergePolicies, OneValueUnderEachPolicy)
{
    const MergeCase& c = GetParam();
    auto object = record(c.current.isValid() ? QVariantMap{{titleKey, c.current}} : QVariantMap());
    QStringList changed;
    EXPECT_EQ(object->mergeValuesFromDictionaryRepresentation(
                  {{titleKey, QStringLiteral("B")}}, ZRMergePolicy(c.policy), &changed),
        c.taken);
    EXPECT_EQ(changed, c.taken ? QStringList{titleKey} : QStringList());
    EXPECT_EQ(object->value(titleKey), c.resulting);
    EXPECT_EQ(object->dirty(), c.taken);
    // Merges the same value again, now against the resulting title. Fill-empty took "B" into an
    // empty title the first time, so it refuses now; overwrite takes "B" again although nothing
    // differs. Policies outside 0 to 3 refuse both times.
    EXPECT_EQ(object->mergeValue(QStringLiteral("B"), titleKey, ZRMergePolicy(c.policy)),
        c.policy >= 0 && c.policy <= 3 && (c.policy != ZRMergePolicyFillEmpty || !c.resulting.isValid())
            && (c.policy != ZRMergePolicyReplaceExisting || c.resulting.isValid()))
        << "an equal value is taken like a new one";
}

// A default QVariant is invalid, which the merge cases read as no title.
const QVariant none;
const QVariant a = QStringLiteral("A");
const QVariant b = QStringLiteral("B");

INSTANTIATE_TEST_SUITE_P(Values, MergePolicies,
    ::testing::Values(MergeCase{"fillEmptyKeepsAValue", a, 0, false, a},
        MergeCase{"fillEmptyFillsAnEmptyTitle", none, 0, true, b}, MergeCase{"overwrite", a, 1, true, b},
        MergeCase{"overwriteEmpty", none, 1, true, b}, MergeCase{"replaceExisting", a, 2, true, b},
        MergeCase{"replaceExistingLeavesEmpty", none, 2, false, none}, MergeCase{"resetAndOverwrite", a, 3, true, b},
        MergeCase{"unknownPolicy", a, 7, false, a}, MergeCase{"negativePolicy", none, -1, false, none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Representation, MergeSkipsUnmergableKeysUnlessIncluded)
{
    auto object = record();
    const QString uuid = object->uuid();
    const QDateTime created = object->created_at();
    const QDateTime other = created.addDays(-10);
    ASSERT_TRUE(created.isValid());
    // Four keys that a merge passes over by default, even under the overwrite policy. The date
    // lies ten days before the object's own, so taking it over would show.
    const QVariantMap incoming{{QStringLiteral("uuid"), QStringLiteral("X")}, {QStringLiteral("created_at"), other},
        {QStringLiteral("not_a_column"), 1}, {QStringLiteral("extensible_properties"), QVariantMap{{titleKey, 1}}}};
    QStringList changed;
    EXPECT_FALSE(object->mergeValuesFromDictionaryRepresentation(incoming, ZRMergePolicyOverwrite, &changed));
    EXPECT_EQ(object->uuid(), uuid);
    EXPECT_FALSE(object->hasExtensibleProperties());
    EXPECT_TRUE(changed.isEmpty());

    const QStringList include{QStringLiteral("created_at")};
    // Naming created_at in the include list lifts the exclusion for that key alone. The merge then
    // returns true and lists it although the date stays as it was: the result tells which keys
    // were taken, not which values now differ.
    EXPECT_TRUE(object->mergeValuesFromDictionaryRepresentation(incoming, ZRMergePolicyOverwrite, &include, &changed));
    EXPECT_EQ(changed, include);
    EXPECT_EQ(object->created_at(), created) << "a creation date, once set, is kept";
    EXPECT_FALSE(object->properties().contains(QStringLiteral("not_a_column")));

    // With nothing to merge, the answer is false under the overwrite policy too.
    EXPECT_FALSE(object->mergeValuesFromDictionaryRepresentation({}, ZRMergePolicyOverwrite, &changed));
}

TEST_F(Representation, MergeSkipsNumbersThatDoNotParse)
{
    auto object = record({{countKey, 5}});
    QStringList changed;
    // Unlike assignment, a merge treats text that does not parse as no offer at all, so the 5
    // survives. The text "6" parses and replaces it.
    EXPECT_FALSE(object->mergeValuesFromDictionaryRepresentation(
        {{countKey, QStringLiteral("abc")}}, ZRMergePolicyOverwrite, &changed));
    EXPECT_EQ(object->value(countKey).toInt(), 5);
    EXPECT_TRUE(object->mergeValuesFromDictionaryRepresentation(
        {{countKey, QStringLiteral("6")}}, ZRMergePolicyOverwrite, &changed));
    EXPECT_EQ(object->value(countKey).toInt(), 6);
}

TEST_F(Representation, MergedContainersAreNotShared)
{
    auto source = record({{QStringLiteral("tags"), QVariantList{QStringLiteral("x")}}});
    auto receiver = record();
    ASSERT_TRUE(receiver->mergeValuesFromManagedObject(*source, ZRMergePolicyOverwrite, nullptr));
    // The list is taken from the receiver, extended and written back. The source must still hold
    // its single entry, or the merge would have tied the two objects together.
    QVariantList tags = receiver->value(QStringLiteral("tags")).toList();
    tags.append(QStringLiteral("y"));
    receiver->setValue(tags, QStringLiteral("tags"));
    EXPECT_EQ(source->value(QStringLiteral("tags")).toList(), QVariantList{QStringLiteral("x")});
}

TEST_F(Representation, ResetAndOverwriteFromAnObjectEmptiesWhatTheOtherLacks)
{
    auto source = record({{titleKey, QStringLiteral("Theirs")}});
    auto receiver = record({{titleKey, QStringLiteral("Mine")}, {countKey, 3}});
    auto filled = record({{titleKey, QStringLiteral("Mine")}, {countKey, 3}});
    const QString uuid = receiver->uuid();

    QStringList changed;
    // The source has no count, so the receiver's 3 is emptied instead of kept. The uuid is outside
    // the reset: the receiver remains the same record with other contents.
    EXPECT_TRUE(receiver->mergeValuesFromManagedObject(*source, ZRMergePolicyResetAndOverwrite, &changed));
    EXPECT_EQ(receiver->value(titleKey).toString(), QStringLiteral("Theirs"));
    EXPECT_FALSE(receiver->value(countKey).isValid());
    EXPECT_EQ(receiver->uuid(), uuid);
    EXPECT_TRUE(changed.contains(titleKey));

    // Nothing is taken here: the title is already filled and the source has no count to offer. The
    // answer is therefore false and the 3 stays.
    EXPECT_FALSE(filled->mergeValuesFromManagedObject(*source, ZRMergePolicyFillEmpty, nullptr));
    EXPECT_EQ(filled->value(countKey).toInt(), 3);
}

TEST_F(Representation, TemporaryCopyHasTheSameValuesAndExtensibleProperties)
{
    // The empty pointer is typed, so it selects the form of newObject that takes a database, and
    // the source is made without one.
    auto source = ZRManagedObject::newObject(ZRRecord::staticClass(), std::shared_ptr<ZRSQLiteDatabase>());
    source->setValue(QStringLiteral("Imported"), titleKey);
    source->setValue(qint64(8), countKey);
    const QVariantList authors{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")}}};
    source->setExtensiblePropertyValue(authors, QStringLiteral("tempAuthorArray"));
    source->setExternalURL(QStringLiteral("https://example.org/a"), QStringLiteral("com.halvorsek.tomely2.publisher"));

    const auto copy = source->createTemporaryCopy();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->temporary());
    // The copy gets a uuid of its own, marked by the "temp--" prefix, so it can't pass for the
    // source.
    EXPECT_NE(copy->uuid(), source->uuid());
    EXPECT_TRUE(copy->uuid().startsWith(QLatin1String("temp--")));
    EXPECT_EQ(copy->value(titleKey).toString(), QStringLiteral("Imported"));
    EXPECT_EQ(copy->value(countKey).toLongLong(), 8);
    EXPECT_EQ(copy->extensiblePropertyForKey(QStringLiteral("tempAuthorArray")).toList(), authors);
    EXPECT_EQ(copy->externalURLForSource(QStringLiteral("com.halvorsek.tomely2.publisher")),
        QStringLiteral("https://example.org/a"));
    // A temporary object refuses to be saved, so the copy serves for holding values and not for
    // adding a record.
    EXPECT_FALSE(copy->save());
}

TEST(RepresentationKeys, ListsOfTheBaseAndTheirExtensions)
{
    static const ZRManagedObjectClass archived([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZRArchived");
        d.superclass = &ZRRecord::staticClass();
        // The key searchresult is also in the base list. It appears once in the result, at the
        // base's position, and path is added at the end: three base keys and one new one make
        // four.
        d.unacceptableArchiveKeys = {QStringLiteral("path"), QStringLiteral("searchresult")};
        return d;
    }());
    EXPECT_EQ(archived.unacceptableDictionaryKeysForArchiveRepresentation(),
        (QStringList{QStringLiteral("searchresult"), QStringLiteral("temporary"), QStringLiteral("update_count"),
            QStringLiteral("path")}));
    EXPECT_EQ(archived.unacceptableDictionaryKeysForPublicRepresentation(),
        archived.unacceptableDictionaryKeysForArchiveRepresentation());
    // The base class keeps its three keys; what a subclass adds must not reach it.
    EXPECT_EQ(ZRRecord::staticClass().unacceptableDictionaryKeysForPublicRepresentation().size(), 3);

    const QSet<QString>& ignored = ZRManagedObject::propertiesIgnoredForSearchIndexUpdates();
    // The exact size makes any addition to the set or removal from it show up here, even for
    // properties not named below.
    EXPECT_EQ(ignored.size(), 27);
    EXPECT_TRUE(ignored.contains(QStringLiteral("times_cited")));
    EXPECT_FALSE(ignored.contains(titleKey));
}

} // namespace
