#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRAngles.h"
#include "ZRFoundation/model/records/ZRBookmark.h"
#include "ZRFoundation/model/records/ZRCollaborativeProperty.h"
#include "ZRFoundation/model/records/ZRNameVariant.h"
#include "tests/model/EntityTestSupport.h"

#include <limits>

using zr::test::model::TestCoordinator;

namespace {

// The record of the same row read by a fresh load.
template <class T>
std::shared_ptr<T> reloaded(const std::shared_ptr<TestCoordinator>& coordinator, const std::shared_ptr<T>& record)
{
    const auto rows = coordinator->selectManagedObjectsForEntity(T::staticClass().entityName(), &T::staticClass(),
        QStringLiteral("uuid = ?"), {record->uuid()}, {}, {}, {}, {});
    if (!rows || rows->size() != 1)
        return nullptr;
    auto fresh = std::dynamic_pointer_cast<T>(rows->first());
    // The identity map may answer the live object; make it read the row again.
    if (fresh == record)
        fresh->dehydrateAndSaveIfDirty(false);
    return fresh;
}

} // namespace

TEST(ZRBookmark, NewBookmarkDefaultsAndAnchorRoundTrip)
{
    auto bookmark = ZRManagedObject::newObject<ZRBookmark>();
    EXPECT_EQ(bookmark->zoomfactor(), 1.0);
    EXPECT_EQ(bookmark->page_nr(), 0);
    EXPECT_EQ(bookmark->type(), 0);
    EXPECT_EQ(bookmark->anchorPoint(), QPointF(0, 0));
    EXPECT_EQ(bookmark->entityDisplayName(), QStringLiteral("Bookmark"));
    EXPECT_EQ(bookmark->modelType(), ZRModelTypeBookmark);

    for (const QPointF point : {QPointF(12.5, 700), QPointF(0.1, -3.0e-7), QPointF(1.0 / 3.0, 1e300)}) {
        bookmark->setAnchorPoint(point);
        EXPECT_EQ(bookmark->anchorPoint(), point) << bookmark->position().toStdString();
    }
    EXPECT_EQ(ZRBookmark::stringFromPoint(QPointF(12.5, 700)), QStringLiteral("{12.5, 700}"));
}

TEST(ZRBookmark, MalformedPositionsReadAsTheZeroPoint)
{
    for (const QString& text : {QStringLiteral(""), QStringLiteral("{12.5}"), QStringLiteral("12.5, 700"),
             QStringLiteral("{a, b}"), QStringLiteral("{1, 2, 3}"), QStringLiteral("{nan, 4}"),
             QStringLiteral("{inf, 4}")}) {
        EXPECT_FALSE(ZRBookmark::pointFromString(text)) << text.toStdString();
        auto bookmark = ZRManagedObject::newObject<ZRBookmark>();
        bookmark->setPosition(text);
        EXPECT_EQ(bookmark->anchorPoint(), QPointF()) << text.toStdString();
    }
}

TEST(ZRBookmark, FieldSettersLeaveTheRecordCleanAndKeyedWritesMarkIt)
{
    auto coordinator = TestCoordinator::library();
    auto bookmark = ZRManagedObject::newObject<ZRBookmark>(coordinator);
    ASSERT_TRUE(bookmark->save());
    ASSERT_FALSE(bookmark->dirty());

    bookmark->setTitle(QStringLiteral("Method"));
    EXPECT_FALSE(bookmark->dirty());
    bookmark->setAnchorPoint(QPointF(3, 4));
    EXPECT_TRUE(bookmark->dirty());
    ASSERT_TRUE(bookmark->save());
    EXPECT_FALSE(bookmark->dirty());
}

TEST(ZRBookmark, SavedFieldsReadBackAndDehydrationKeepsOnlyNumbers)
{
    auto coordinator = TestCoordinator::library();
    auto bookmark = ZRManagedObject::newObject<ZRBookmark>(coordinator);
    bookmark->setType(3);
    bookmark->setTitle(QStringLiteral("Results ' ; DROP TABLE Bookmark"));
    bookmark->setPage_nr(41);
    bookmark->setZoomfactor(1.75);
    bookmark->setPdf_id(QStringLiteral("PDF-1"));
    bookmark->setAnchorPoint(QPointF(72.25, 512));
    ASSERT_TRUE(bookmark->save());

    // Dropping the loaded row forgets the texts and keeps the numbers...
    bookmark->dehydrateAndSaveIfDirty(false);
    EXPECT_TRUE(bookmark->ZRBookmark::title().isNull());
    EXPECT_TRUE(bookmark->pdf_id().isNull());
    EXPECT_EQ(bookmark->page_nr(), 41);
    EXPECT_EQ(bookmark->zoomfactor(), 1.75);
    // ...and a read by key loads the row again.
    EXPECT_EQ(bookmark->anchorPoint(), QPointF(72.25, 512));
    EXPECT_EQ(bookmark->title(), QStringLiteral("Results ' ; DROP TABLE Bookmark"));

    const auto fresh = reloaded(coordinator, bookmark);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->value(QStringLiteral("type")).toInt(), 3);
    EXPECT_EQ(fresh->value(QStringLiteral("page_nr")).toLongLong(), 41);
    EXPECT_EQ(fresh->value(QStringLiteral("zoomfactor")).toDouble(), 1.75);
    EXPECT_EQ(fresh->value(QStringLiteral("pdf_id")).toString(), QStringLiteral("PDF-1"));
    EXPECT_EQ(fresh->anchorPoint(), QPointF(72.25, 512));
}

TEST(ZRNameVariant, NewVariantDefaultsAndMatchingKey)
{
    auto variant = ZRManagedObject::newObject<ZRNameVariant>();
    EXPECT_EQ(variant->type(), ZRNameVariantTypeAuthor);
    EXPECT_FALSE(variant->preferred());
    EXPECT_EQ(variant->priority(), 0);
    EXPECT_EQ(variant->modelType(), ZRModelTypeNameVariant);

    variant->setName(QStringLiteral("Ångström-ÉCOLE"));
    EXPECT_EQ(variant->name(), QStringLiteral("Ångström-ÉCOLE"));
    EXPECT_EQ(variant->canonical_name(), zr::canonicalStringValue(QStringLiteral("Ångström-ÉCOLE")));
    EXPECT_EQ(variant->canonical_name(), variant->canonical_name().toLower());
    EXPECT_FALSE(variant->canonical_name().contains(QChar(0x00C5)));

    variant->setName(QString());
    EXPECT_TRUE(variant->canonical_name().isNull());
}

TEST(ZRNameVariant, AKeyedWriteOfTheNameDerivesTheKeyAndARowKeepsItsOwn)
{
    auto coordinator = TestCoordinator::library();
    auto variant = ZRManagedObject::newObject<ZRNameVariant>(coordinator);
    variant->setValue(QStringLiteral("Müller"), QStringLiteral("name"));
    EXPECT_EQ(variant->canonical_name(), zr::canonicalStringValue(QStringLiteral("Müller")));
    variant->setObject_id(QStringLiteral("AUTHOR-7"));
    variant->setPreferred(true);
    variant->setPriority(2);
    ASSERT_TRUE(variant->save());

    const auto fresh = reloaded(coordinator, variant);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->value(QStringLiteral("name")).toString(), QStringLiteral("Müller"));
    EXPECT_EQ(fresh->canonical_name(), variant->canonical_name());
    EXPECT_TRUE(fresh->value(QStringLiteral("preferred")).toBool());
    EXPECT_EQ(fresh->priority(), 2);
    EXPECT_EQ(fresh->object_id(), QStringLiteral("AUTHOR-7"));
}

TEST(ZRNameVariant, OwnerKindsMapToEntitiesAndTables)
{
    const struct {
        qint64 type;
        const char* entity;
        const char* table;
    } cases[] = {
        {0, "ZRPublication", "Publication"},
        {1, "ZRAuthor", "Author"},
        {2, "ZRCollection", "Collection"},
        {3, "ZRKeyword", "Keyword"},
        {4, "ZRPublication", "Publication"},
        {-1, "ZRPublication", "Publication"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZRNameVariant::entityForNameVariantType(c.type), QLatin1String(c.entity)) << c.type;
        EXPECT_EQ(ZRNameVariant::tableForNameVariantType(c.type), QLatin1String(c.table)) << c.type;
    }
}

TEST(ZRNameVariant, CompareOrdersByTheMatchingKeyCaseSensitively)
{
    auto a = ZRManagedObject::newObject<ZRNameVariant>();
    auto b = ZRManagedObject::newObject<ZRNameVariant>();
    a->setName(QStringLiteral("Éluard"));
    b->setName(QStringLiteral("eluard"));
    EXPECT_EQ(a->compare(*b), std::strong_ordering::equal);
    b->setCanonical_name(QStringLiteral("Eluard"));
    // Upper-case letters sort before lower-case ones in a plain comparison.
    EXPECT_EQ(a->compare(*b), std::strong_ordering::greater);
    EXPECT_EQ(b->compare(*a), std::strong_ordering::less);
}

TEST(ZRCollaborativeProperty, DefaultsAndEveryFieldRoundTrips)
{
    auto coordinator = TestCoordinator::library();
    auto property = ZRManagedObject::newObject<ZRCollaborativeProperty>(coordinator);
    EXPECT_EQ(property->weight(), 1.0);
    EXPECT_EQ(property->counter(), 0u);
    EXPECT_EQ(property->entityDisplayName(), QStringLiteral("Property"));
    EXPECT_EQ(property->entityDisplayPluralName(), QStringLiteral("Properties"));
    EXPECT_EQ(ZRCollaborativeProperty::staticClass().modelType(), ZRModelTypeCollaborativeProperty);

    property->setType(4);
    property->setDisplay_value(QStringLiteral("Shown"));
    property->setProperty_key(QStringLiteral("key"));
    property->setProperty_name(QStringLiteral("name"));
    property->setPropertyValue(QStringLiteral("value"));
    property->setCounter(std::numeric_limits<qint64>::max());
    property->setWeight(0.125);
    property->setObject_id(QStringLiteral("PUB-9"));
    property->setDirty(true);
    ASSERT_TRUE(property->save());

    const auto fresh = reloaded(coordinator, property);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->type(), 4);
    EXPECT_EQ(fresh->display_value(), QStringLiteral("Shown"));
    EXPECT_EQ(fresh->property_key(), QStringLiteral("key"));
    EXPECT_EQ(fresh->property_name(), QStringLiteral("name"));
    EXPECT_EQ(fresh->propertyValue(), QStringLiteral("value"));
    EXPECT_EQ(fresh->counter(), quint64(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(fresh->weight(), 0.125);
    EXPECT_EQ(fresh->object_id(), QStringLiteral("PUB-9"));
}

TEST(ZRAngles, DegreesAndRadiansConvertExactly)
{
    EXPECT_EQ(zrDeg2Rad(180), 3.141592653589793);
    EXPECT_EQ(zrRad2Deg(3.141592653589793), 180.0);
    EXPECT_EQ(zrDeg2Rad(0), 0.0);
}
