/*
 * Checks how ZRPublication keeps column values in memory, tracks changes to them and writes them
 * to SQLite. Most tests save a publication, change one column, look at the properties, the changed
 * fields and the dirty flag, then save and read the raw row back. The central distinction is
 * between a missing key, an explicit empty value and a stored number, since zero and NULL take
 * different paths. Two parameterised suites run the same steps over several number columns. Tests
 * that need no row use a temporary publication instead.
 */
#include "tests/model/publication/PublicationTestSupport.h"

#include "ZRFoundation/model/object/ColumnStorage.h"

using namespace zr::test::publication;

namespace {

class ZRPublicationColumns : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    // The same coordinator must serve savedPublication() and storedRow(), or the row read back
    // would not be the one just written.
    std::shared_ptr<TestCoordinator> coordinator;
};

TEST_F(ZRPublicationColumns, AnEqualValueRegistersNothingAndLeavesTheObjectClean)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Tides")}});
    // The setter answers whether the value changed. savedPublication() has already checked that
    // the object starts clean, so any change seen below comes from this test.
    EXPECT_FALSE(zr::model::setTextColumn(*publication, QStringLiteral("title"), QStringLiteral("Tides")));
    // A number equal by value is equal whatever its width.
    publication->setRating(3);
    // Saving clears the change made by setRating(), so the checks that follow measure the second
    // write of 3 alone.
    ASSERT_TRUE(publication->save());
    EXPECT_FALSE(zr::model::setInt32Column(*publication, QStringLiteral("rating"), 3));
    EXPECT_FALSE(publication->dirty());
    EXPECT_TRUE(publication->changedFields().isEmpty());

    EXPECT_TRUE(zr::model::setTextColumn(*publication, QStringLiteral("title"), QStringLiteral("Currents")));
    EXPECT_TRUE(publication->dirty());
    EXPECT_EQ(publication->changedFields(), QStringList{QStringLiteral("title")});
}

struct ZeroCase {
    const char* column;
    // A QVariant, so that one table can hold int, quint64 and double values.
    QVariant nonZero;
};

// Deriving from the fixture as well as the parameter interface makes SetUp() run for each case, so
// each gets its coordinator.
class ZRPublicationZeroColumns : public ZRPublicationColumns, public ::testing::WithParamInterface<ZeroCase> { };

// A number column written 0 loses its key, counts as changed, reads 0 and is
// stored as 0, not NULL.
TEST_P(ZRPublicationZeroColumns, ZeroIsRemovedRegisteredAndSavedAsZero)
{
    const QString column = QLatin1String(GetParam().column);
    const auto publication = savedPublication(coordinator, {{column, GetParam().nonZero}});
    // The key has to be there first; otherwise its absence after the write of 0 would prove
    // nothing.
    ASSERT_TRUE(publication->properties().contains(column));
    EXPECT_EQ(storedRow(coordinator, publication->uuid()).value(column).toDouble(), GetParam().nonZero.toDouble());

    publication->setValue(QVariant(0), column);
    EXPECT_FALSE(publication->properties().contains(column));
    EXPECT_EQ(publication->changedFields(), QStringList{column});
    EXPECT_TRUE(publication->dirty());
    // The typed reader turns the missing key into 0.0, while the generic read on the next line
    // reports no value at all.
    EXPECT_EQ(zr::model::doubleColumn(*publication, column), 0.0);
    EXPECT_FALSE(publication->valueOfProperty(column).isValid());

    ASSERT_TRUE(publication->save());
    const QVariantMap row = storedRow(coordinator, publication->uuid());
    // storedRow() leaves NULL columns out, so the presence of the key is what tells a stored 0
    // from NULL.
    ASSERT_TRUE(row.contains(column)) << "written as NULL";
    EXPECT_EQ(row.value(column).toDouble(), 0.0);
}

// The factor 0.5 guards against a zero test made on integers, where 0.5 would be cut to 0 and its
// key dropped.
INSTANTIATE_TEST_SUITE_P(NumberColumns, ZRPublicationZeroColumns,
    ::testing::Values(ZeroCase{"rating", 4}, ZeroCase{"flagged", 1}, ZeroCase{"read_status", quint64(16)},
        ZeroCase{"factor", 0.5}, ZeroCase{"privacy_level", 99}));

TEST_F(ZRPublicationColumns, AHalfIsKeptAndZeroPointZeroRemoved)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setFactor(0.5);
    EXPECT_EQ(publication->factor(), 0.5);
    EXPECT_EQ(publication->properties().value(QStringLiteral("factor")).toDouble(), 0.5);
    publication->setFactor(0.0);
    EXPECT_FALSE(publication->properties().contains(QStringLiteral("factor")));
}

TEST_F(ZRPublicationColumns, ZeroWrittenToATextColumnLeavesItAbsent)
{
    const auto publication = ZRPublication::temporaryPublication();
    // The write answers true although it leaves no key behind, so the result does not mean that a
    // value is now held.
    EXPECT_TRUE(publication->setValueOfProperty(QVariant(0), QStringLiteral("volume")));
    EXPECT_FALSE(publication->properties().contains(QStringLiteral("volume")));
    EXPECT_FALSE(publication->valueOfProperty(QStringLiteral("volume")).isValid());
    EXPECT_TRUE(publication->volume().isNull());
}

TEST_F(ZRPublicationColumns, NoValueOverATextIsTheNullMarkerAndSavedAsNull)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("volume"), QStringLiteral("12")}});
    // Unlike a 0, an invalid QVariant written over a text does not remove the key.
    publication->setValue(QVariant(), QStringLiteral("volume"));
    // The key stays, holding the explicit empty value.
    EXPECT_TRUE(publication->properties().contains(QStringLiteral("volume")));
    EXPECT_TRUE(publication->volume().isNull());
    EXPECT_EQ(publication->changedFields(), QStringList{QStringLiteral("volume")});
    ASSERT_TRUE(publication->save());
    EXPECT_FALSE(storedRow(coordinator, publication->uuid()).contains(QStringLiteral("volume")));
    // An empty text is a value of its own.
    publication->setVolume(QString(""));
    // isNull() is needed here: comparing with an empty text would not tell an empty QString from a
    // null one.
    EXPECT_FALSE(publication->volume().isNull());
}

struct NilCase {
    const char* column;
    QVariant before;
    // What the column reads after no value is written to it: 999 for type and subtype, 1 for
    // flagged, 0 for the counters.
    qint64 after;
};

class ZRPublicationNilWrites : public ZRPublicationColumns, public ::testing::WithParamInterface<NilCase> { };

// No value written to a number column, by setValue, by setNilValueForKey or
// by loading a NULL from the row.
TEST_P(ZRPublicationNilWrites, NoValueBecomesTheColumnsNullValue)
{
    const QString column = QLatin1String(GetParam().column);
    const auto publication = savedPublication(coordinator, {{column, GetParam().before}});

    publication->setValue(QVariant(), column);
    EXPECT_EQ(zr::model::int64Column(*publication, column), GetParam().after);
    // A null value of 0 follows the rule for written zeros and removes the key; 999 or 1 stays as
    // a real entry.
    EXPECT_EQ(publication->properties().contains(column), GetParam().after != 0);
    if (GetParam().after != 0) {
        EXPECT_EQ(publication->properties().value(column).toLongLong(), GetParam().after);
    }

    // Restores the first value so that setNilValueForKey() has something to replace. Without it
    // the second route would start from the result of the first.
    publication->setValue(GetParam().before, column);
    publication->setNilValueForKey(column);
    EXPECT_EQ(zr::model::int64Column(*publication, column), GetParam().after);
    ASSERT_TRUE(publication->save());

    // The SQL bypasses the object, which still holds the old value until update() reads the row
    // again.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("UPDATE Publication SET %1 = NULL WHERE uuid = ?").arg(column), {publication->uuid()}));
    publication->update();
    const qint64 loaded = zr::model::int64Column(*publication, column);
    // Flags keep what the object held; a freshly loaded one held nothing.
    EXPECT_EQ(loaded, column == QLatin1String("flagged") ? 0 : GetParam().after);
    // Replacing NULL with 999 while loading must not count as an edit, or opening a record would
    // make it look changed.
    EXPECT_FALSE(publication->dirty());
}

// Flagged shows both rules: writing no value gives 1, but loading NULL gives 0. For type, 400
// becomes 999 by all three routes.
INSTANTIATE_TEST_SUITE_P(NumberColumns, ZRPublicationNilWrites,
    ::testing::Values(NilCase{"type", 400, 999}, NilCase{"subtype", 410, 999}, NilCase{"flagged", 1, 1},
        NilCase{"rating", 5, 0}, NilCase{"times_read", 7, 0}));

TEST_F(ZRPublicationColumns, AManuscriptFlagSurvivesAnImportWithoutIt)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("manuscript"), 1}});
    // Even under the overwrite policy an invalid value for the flag is passed over, while the
    // title in the same dictionary is taken.
    publication->mergeValuesFromDictionaryRepresentation(
        {{QStringLiteral("manuscript"), QVariant()}, {QStringLiteral("title"), QStringLiteral("Draft")}},
        ZRMergePolicyOverwrite, nullptr);
    EXPECT_TRUE(publication->manuscript());
    EXPECT_EQ(publication->title(), QStringLiteral("Draft"));
}

TEST_F(ZRPublicationColumns, AReadOfADehydratedPublicationLoadsItsRow)
{
    const auto publication = savedPublication(coordinator,
        {{QStringLiteral("title"), QStringLiteral("Tides")}, {QStringLiteral("rating"), 4},
            {QStringLiteral("lastread_date"), QDateTime(QDate(2020, 3, 1), QTime(8, 30), Qt::UTC)}});
    publication->dehydrate();
    // Proves that the values are really gone from memory, so the title read below has to fetch the
    // row.
    ASSERT_FALSE(publication->hydrated());
    EXPECT_EQ(publication->title(), QStringLiteral("Tides"));
    EXPECT_EQ(publication->rating(), 4);
    EXPECT_EQ(publication->lastread_date(), QDateTime(QDate(2020, 3, 1), QTime(8, 30), Qt::UTC));
    EXPECT_FALSE(publication->dirty());
}

TEST_F(ZRPublicationColumns, AWideStoredNumberReadsAs32BitsInAFlagColumn)
{
    const auto publication = ZRPublication::temporaryPublication();
    // The number is 4294967297, that is 2 to the power 32 plus 1. Its low 32 bits are 1, which the
    // 32-bit reader returns; the 64-bit reader shows that the stored value was not cut.
    publication->setValueOfProperty(QVariant(qint64(1) << 32 | 1), QStringLiteral("draft"));
    EXPECT_EQ(zr::model::int32Column(*publication, QStringLiteral("draft")), 1);
    EXPECT_EQ(zr::model::int64Column(*publication, QStringLiteral("draft")), (qint64(1) << 32) | 1);
}

} // namespace
