// Built-in collections: their classes and types, the order of the dividers'
// children, configuration in the library settings under a stable key, what
// makes them reload, and the trash icon.

#include "tests/model/collections/BuiltInCollectionsFixture.h"

#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QTranslator>

using namespace zr::test::collections;
using zr::test::runMainLoopUntil;

namespace {

QStringList namesOf(const QList<std::shared_ptr<ZRCollection>>& collections)
{
    QStringList names;
    // Name and icon are joined by a slash, so a collection without a name, such as a rating, gives
    // a text that starts with the slash.
    for (const auto& collection : collections)
        names.append(collection->name() + u'/' + collection->icon_name());
    return names;
}

// A translation of the source-list names into German.
class GermanNames : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QLatin1String(context) == u"ZRCollection" && QLatin1String(source) == u"All Publications")
            return QStringLiteral("Alle Publikationen");
        // A null string tells Qt that there is no translation here, and the source text is used.
        return {};
    }
    // A QTranslator without a loaded file calls itself empty by default; this one translates in
    // code and has to say otherwise.
    bool isEmpty() const override { return false; }
};

TEST_F(BuiltInCollectionsFixture, EachBuiltInTypeMakesItsClassAndIsNeverStored)
{
    const auto collectionRows = [&] {
        return store->executeQuery("SELECT COUNT(*) AS n FROM Collection")->first().value("n").toInt();
    };
    // A new library holds its stored root collections.
    const int storedBefore = collectionRows();
    // The shared-collections divider (1102) needs an online client: its own tests.
    const qint64 types[] = {10, 1100, 60, 50, 1104, 1101, 76, 77, 80, 1200, 1201, 1202, 1203, 1205, 1207, 1300,
        1301, 1302, 1303, 1400};
    for (qint64 type : types) {
        SCOPED_TRACE(type);
        const auto collection = ZRVirtualCollection::newCollectionOfType(type, store);
        ASSERT_TRUE(collection);
        EXPECT_EQ(collection->type(), type);
        EXPECT_TRUE(collection->isVirtual());
        EXPECT_TRUE(collection->save());
        EXPECT_FALSE(collection->rowUID().has_value());
    }
    // A manual collection is stored, not built in, so this factory gives null for it.
    EXPECT_FALSE(ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeManual, store));
    // Compared with the count from before the loop, since the library has stored collections of
    // its own; each save() above reported success without adding a row.
    EXPECT_EQ(collectionRows(), storedBefore);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRAuthorCollection>(ZRVirtualCollection::newCollectionOfType(1301, store)));
}

TEST_F(BuiltInCollectionsFixture, DividersListTheirChildrenInOrder)
{
    // The parent of the manual collections below is a stored row. It is saved first because they
    // refer to it by its uuid.
    collections()->divider = ZRManagedObject::newObject<ZRCollection>(store);
    collections()->divider->setType(ZRCollectionTypeDivider);
    ASSERT_TRUE(collections()->divider->save());
    // Made in the order B, A, so that the expected A, B shows sorting by name and not the order of
    // creation.
    for (const char* name : {"B", "A"}) {
        auto mine = ZRManagedObject::newObject<ZRCollection>(store);
        mine->setName(QString::fromLatin1(name));
        mine->setParent(collections()->divider->uuid());
        ASSERT_TRUE(mine->save());
    }
    struct Case {
        qint64 divider;
        QStringList children;
    };
    // The order of the texts is part of the check. Ratings have an icon but no name, and 76 is a
    // divider without children.
    const Case cases[] = {
        {1203,
            {"Red/L-Source-Sub-RedColour-N", "Orange/L-Source-Sub-OrangeColour-N", "Yellow/L-Source-Sub-YellowColour-N",
                "Green/L-Source-Sub-GreenColour-N", "Blue/L-Source-Sub-BlueColour-N",
                "Purple/L-Source-Sub-PurpleColour-N", "Gray/L-Source-Sub-GrayColour-N",
                "No Color/L-Source-Sub-NoColour-N"}},
        {1205,
            {"/L-Source-Sub-5Star-N", "/L-Source-Sub-4Star-N", "/L-Source-Sub-3Star-N", "/L-Source-Sub-2Star-N",
                "/L-Source-Sub-1Star-N", "/L-Source-Sub-NoStar-N"}},
        {1100, {"Last Import/L-Source-LastImport-N", "Last Read/L-Source-LastRead-N"}},
        {1200, {"Flagged/L-Source-Flag-N", "Unflagged/L-Source-Unflagged-N"}},
        {1300, {"My Publications/L-Source-MyPublications-N", "My Manuscripts/L-Source-MyManuscripts-N"}},
        {1101, {"A/L-Source-ManualCollection-N", "B/L-Source-ManualCollection-N"}},
        {76, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.divider);
        const auto divider = builtIn<ZRVirtualCollection>(test.divider);
        EXPECT_TRUE(divider->isDivider());
        EXPECT_EQ(namesOf(divider->children()), test.children);
        for (const auto& child : divider->children())
            EXPECT_TRUE(child->hasDividerAsParent());
    }
    // The per-value collections are made once and keep their priorities.
    EXPECT_EQ(collections()->colorCollectionForLabel(0), collections()->colorCollectionForLabel(0));
    // The check above compares shared pointers, so it holds just when both calls give the same
    // object.
    EXPECT_EQ(collections()->colorCollectionForLabel(0)->priority(), 99);
    EXPECT_EQ(collections()->ratingCollectionForRating(4)->priority(), 6);
}

TEST_F(BuiltInCollectionsFixture, ConfigurationIsKeptInTheLibraryUnderAStableKey)
{
    const auto library = builtIn<ZRVirtualCollection>(ZRCollectionTypeLibrary);
    const auto stored = [&] {
        // Without this the value could come from memory, and the checks would not show that it
        // reached the library. A missing dictionary counts as an empty one.
        store->clearMetadataCache();
        return store->metadataDictionaryValueForKey(ZRVirtualCollectionConfigurationsKey).value_or(QVariantMap());
    };
    library->setConfigurationPropertyValue(QStringLiteral("title"), ZRCollectionSortPropertyKey);
    library->setConfigurationPropertyValue(3, QStringLiteral("columns"));
    // The key joins the class, the type and the untranslated name with dots: ZRVirtualCollection,
    // 10 and All Publications. Both properties end up in the one entry under it.
    EXPECT_EQ(stored(),
        (QVariantMap{{"ZRVirtualCollection.10.All Publications", QVariantMap{{"sort_property", "title"}, {"columns", 3}}}}));
    EXPECT_EQ(library->configurationPropertyForKey(ZRCollectionSortPropertyKey), "title");
    // The values are kept in the library's settings and not in the collection's own configuration.
    EXPECT_TRUE(library->configuration().isEmpty());

    // Rating collections have no name: they share one entry.
    collections()->ratingCollectionForRating(5)->setConfigurationPropertyValue(1, "x");
    // Written through rating 5 and read through rating 2: without a name both have the same key,
    // so a setting of one rating applies to the others.
    EXPECT_EQ(collections()->ratingCollectionForRating(2)->configurationPropertyForKey("x"), 1);

    // Removing the last value removes the entry.
    library->setConfigurationPropertyValue({}, ZRCollectionSortPropertyKey);
    // An invalid value removes a property. After the first removal the entry still holds columns;
    // this one empties it, and the entry itself must go.
    library->setConfigurationPropertyValue({}, QStringLiteral("columns"));
    // Looks for the one key and not for an empty dictionary, because the entry of the ratings is
    // still there.
    EXPECT_FALSE(stored().contains("ZRVirtualCollection.10.All Publications"));

    // Under another language the name changes and the entry stays found; an
    // entry kept under the translated name is moved to the stable key.
    store->setMetadataDictionaryValue(
        QVariantMap{{"ZRVirtualCollection.10.Alle Publikationen", QVariantMap{{"sort_property", "rating"}}}},
        ZRVirtualCollectionConfigurationsKey);
    GermanNames german;
    // The collection was made before the translator was installed, yet its name changes, so the
    // name is looked up when asked for and must not serve as the key. The identifier keeps the
    // source text.
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(library->name(), "Alle Publikationen");
    EXPECT_EQ(library->identifier(), "ZRVirtualCollection.10.All Publications");
    // Nothing but getters runs between writing the old entry and the comparison below, so it is
    // reading that moves the entry to the stable key.
    EXPECT_EQ(library->configurationPropertyForKey(ZRCollectionSortPropertyKey), "rating");
    QCoreApplication::removeTranslator(&german);
    // The whole dictionary is compared, which also shows that the entry under the translated name
    // is gone.
    EXPECT_EQ(stored(), (QVariantMap{{"ZRVirtualCollection.10.All Publications", QVariantMap{{"sort_property", "rating"}}}}));
    EXPECT_EQ(library->configurationPropertyForKey(ZRCollectionSortPropertyKey), "rating");
}

TEST_F(BuiltInCollectionsFixture, ChangedPropertiesReloadOnlyTheCollectionsTheyConcern)
{
    struct Case {
        const char* property;
        QList<qint64> reloading;
    };
    const QList<qint64> watched{10, 60, 50, 77, 1201, 1202, 1302, 1301};
    // The types in each list stand in the order of watched, because the loop below collects them
    // in that order. Read status reloads the whole watched list, the title none of it, and flagged
    // both 1201 and 1202.
    const Case cases[] = {
        {"flagged", {1201, 1202}},
        {"imported_date", {60}},
        {"lastread_date", {50}},
        {"author_string", {1302, 1301}},
        {"read_status", {10, 60, 50, 77, 1201, 1202, 1302, 1301}},
        {"title", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.property);
        QList<qint64> reloading;
        for (qint64 type : watched) {
            if (builtIn<ZRVirtualCollection>(type)->needsUpdateForChangedProperties({QString::fromLatin1(test.property)}))
                reloading.append(type);
        }
        EXPECT_EQ(reloading, test.reloading);
    }
    EXPECT_TRUE(collections()->colorCollectionForLabel(3)->needsUpdateForChangedProperties({"label"}));
    EXPECT_FALSE(collections()->ratingCollectionForRating(3)->needsUpdateForChangedProperties({"label"}));
}

TEST_F(BuiltInCollectionsFixture, TheTrashLooksFullWhileALoadedPublicationIsDeleted)
{
    addPublications({{{"uuid", "T-1"}, {"type", 400}}, {{"uuid", "T-2"}, {"type", 400}}});
    const auto trash = builtIn<ZRTrashCollection>(ZRCollectionTypeTrash);
    const auto publications = store->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    // Both objects stay loaded through these pointers until the test ends; the icon goes by loaded
    // publications.
    const auto first = publications->objectWithUUID("T-1");
    const auto second = publications->objectWithUUID("T-2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(trash->icon_name(), "L-Source-Trash-N");
    // No save follows, so the icon has to react to the value in memory. It is the second
    // publication that changes, which a look at the first one alone would miss.
    second->setValue(true, "marked_deleted");
    EXPECT_EQ(trash->icon_name(), "L-Source-Trash-Full-N");
    second->setValue(false, "marked_deleted");
    EXPECT_EQ(trash->icon_name(), "L-Source-Trash-N");
}

} // namespace
