/*
 * Checks the entries of a source list of search engines: the fixed attributes of each kind of
 * entry, the engine groups' children, and the names of pinned results. Before each test body the
 * fixture installs a fake controller as the shared one. A test fills that controller's two public
 * lists, builds a group with the store and reads its children. A group keeps children once it has
 * found some, so a test that changes the lists afterwards must clear the cache before it can see
 * the change.
 */
#include "ZRFoundation/model/collections/ZRSearchSourceList.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/model/collections/BuiltInCollectionsFixture.h"

#include <gtest/gtest.h>

namespace zr::test::collections {
namespace {

// The identifier follows from the name, so "Alpha" becomes "org.example.alpha". Engines in one
// test need names that differ in more than case, or their identifiers would be equal.
class FakeEngine : public ZRSearchEngine {
public:
    explicit FakeEngine(QString name) : m_name(std::move(name)) { }
    QString identifier() const override { return QStringLiteral("org.example.") + m_name.toLower(); }
    QString name() const override { return m_name; }
    qint64 quality() const override { return 60; }

private:
    QString m_name;
};

// The engine lists as the search-engine framework would keep them; counts
// how often the favourites are asked for.
class FakeEngineController : public ZRSearchEngineController {
public:
    QList<std::shared_ptr<ZRSearchEngine>> favoritePlugins() override
    {
        // Counted on every call, even when the list is empty, because the test of empty groups
        // tells a cached answer from a fresh one by this number alone.
        ++favouriteLookups;
        return favourites;
    }
    QList<std::shared_ptr<ZRSearchEngine>> enabledPlugins() override { return enabled; }
    QStringList defaultStopWords() override { return {}; }
    std::shared_ptr<ZRSearchEngine> highestQualitySourceForPublication(const ZRPublication&) override { return nullptr; }

    QList<std::shared_ptr<ZRSearchEngine>> favourites;
    QList<std::shared_ptr<ZRSearchEngine>> enabled;
    int favouriteLookups = 0;
};

class SearchSourceListTest : public BuiltInCollectionsFixture {
protected:
    // `engines` is declared further down with an initializer, and members are initialized before
    // the constructor body runs, so the pointer already holds a controller here.
    SearchSourceListTest() { ZRSearchEngineController::setSharedSearchEngineController(engines); }
    // The shared controller outlives a single test; resetting it keeps this test's lists from
    // reaching the next one.
    ~SearchSourceListTest() override { ZRSearchEngineController::setSharedSearchEngineController(nullptr); }

    // Keeps the order of the collections, so comparing the result checks order as well as content.
    // A child of the wrong type is reported, but its name is still added.
    static QStringList names(const QList<std::shared_ptr<ZRCollection>>& collections)
    {
        QStringList result;
        for (const auto& collection : collections) {
            EXPECT_EQ(collection->type(), ZRCollectionTypeSearchEngine);
            result.append(collection->name());
        }
        return result;
    }

    std::shared_ptr<FakeEngineController> engines = std::make_shared<FakeEngineController>();
};

TEST_F(SearchSourceListTest, FixedEntriesCarryTheirAttributes)
{
    struct Case {
        qint64 type;
        const char* name;
        qint64 priority;
        const char* icon;
    };
    const Case cases[] = {
        {ZRCollectionTypeFavoriteEngines, "Favorites", 1, "S-Source-Favourites-N"},
        {ZRCollectionTypeOtherEngines, "Others", 5, "S-Source-Other-N"},
        {ZRCollectionTypeDisabledEngines, "Off", 10, "S-Source-OFF-N"},
        {ZRCollectionTypePDFFiles, "PDF Files & Media", 0, "S-Source-File-N"},
        {ZRCollectionTypeReferenceFiles, "Reference Files", 5, "S-Source-File-N"},
        {ZRCollectionTypeMendeley, "Mendeley", 0, "S-Source-Cloud2-N"},
        {ZRCollectionTypeZotero, "Zotero", 5, "S-Source-Cloud2-N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = ZRVirtualCollection::newCollectionOfType(c.type, store);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->type(), c.type);
        EXPECT_EQ(entry->nameKey(), QString::fromUtf8(c.name));
        EXPECT_EQ(entry->priority(), c.priority);
        EXPECT_EQ(entry->icon_name(), QString::fromLatin1(c.icon));
        EXPECT_TRUE(entry->isVirtual());
        EXPECT_FALSE(entry->isDivider());
        EXPECT_TRUE(entry->publications().isEmpty());
    }
}

TEST_F(SearchSourceListTest, EngineGroupsSplitFavouritesFromOtherEnabledEngines)
{
    const auto a = std::make_shared<FakeEngine>(QStringLiteral("Alpha"));
    const auto b = std::make_shared<FakeEngine>(QStringLiteral("Beta"));
    const auto c = std::make_shared<FakeEngine>(QStringLiteral("Gamma"));
    const auto d = std::make_shared<FakeEngine>(QStringLiteral("Delta"));
    // Neither list is alphabetical and they disagree on the order of Alpha and Beta, which shows
    // where each group takes its order from. Favourites stay Beta, Alpha; the others are the
    // enabled list without the favourites, so Alpha, Gamma, Beta, Delta leaves Gamma, Delta.
    engines->favourites = {b, a};
    engines->enabled = {a, c, b, d};
    const auto favourites = ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeFavoriteEngines, store);
    const auto others = ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeOtherEngines, store);

    EXPECT_EQ(names(favourites->children()), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
    EXPECT_EQ(names(others->children()), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Delta")}));
    const auto engineEntry = std::dynamic_pointer_cast<ZRSearchEngineCollection>(others->children().first());
    ASSERT_TRUE(engineEntry);
    EXPECT_EQ(engineEntry->engine(), c);
    EXPECT_EQ(engineEntry->icon_name(), QStringLiteral("S-Source-Engine-N"));
    EXPECT_EQ(engineEntry->priority(), 1);

    // Kept until the cache is cleared, then built from the new lists.
    engines->favourites = {d};
    EXPECT_EQ(names(favourites->children()), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
    favourites->clearChildrenCache();
    EXPECT_EQ(names(favourites->children()), (QStringList{QStringLiteral("Delta")}));
}

TEST_F(SearchSourceListTest, AnEmptyGroupAsksAgainOnEveryCall)
{
    const auto favourites = ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeFavoriteEngines, store);
    EXPECT_TRUE(favourites->children().isEmpty());
    EXPECT_TRUE(favourites->children().isEmpty());
    // Two calls with an empty answer make two lookups, so emptiness is not cached. The third call
    // below finds Alpha and is kept without any clearing, and the fourth call leaves the count at
    // 3.
    EXPECT_EQ(engines->favouriteLookups, 2);
    engines->favourites = {std::make_shared<FakeEngine>(QStringLiteral("Alpha"))};
    EXPECT_EQ(names(favourites->children()), QStringList{QStringLiteral("Alpha")});
    favourites->children();
    EXPECT_EQ(engines->favouriteLookups, 3);

    // With no shared controller, a group has to answer an empty list. The group is built anew so
    // that no cached children can stand in for that answer.
    ZRSearchEngineController::setSharedSearchEngineController(nullptr);
    EXPECT_TRUE(ZRVirtualCollection::newCollectionOfType(ZRCollectionTypeOtherEngines, store)->children().isEmpty());
}

TEST_F(SearchSourceListTest, PinnedResultsAreNamedByPublicationAndAuthors)
{
    struct Case {
        qint64 type;
        const char* bundle;
        const char* publication;
        const char* authors;
        const char* expected;
    };
    // Type 100 puts the bundle before the publication, while type -1000 leaves it out even when it
    // is set, as in the first row. An empty part takes its separator with it: "Nature" alone has
    // no comma or dash. The fallback name appears when all three texts are empty.
    const Case cases[] = {
        {-1000, "Handbook of Optics", "Lenses", "Ruiz, P.", "Lenses - Ruiz, P."},
        {100, "Nature", "Vol. 3", "Ruiz, P.", "Nature, Vol. 3 - Ruiz, P."},
        {100, "Nature", "", "", "Nature"},
        {-1000, "", "", "Ruiz, P.", "Ruiz, P."},
        {100, "", "", "", "Untitled Pinned Result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto result = ZRManagedObject::newObject<ZRPublication>(store);
        result->setType(c.type);
        result->setBundle_string(QString::fromUtf8(c.bundle));
        result->setPublication_string(QString::fromUtf8(c.publication));
        result->setAuthor_string(QString::fromUtf8(c.authors));
        const auto pinned = ZRPinnedResultCollection::newCollectionWithSearchResult(store, result);
        EXPECT_EQ(pinned->name(), QString::fromUtf8(c.expected));
        EXPECT_EQ(pinned->publication(), result);
        EXPECT_EQ(pinned->type(), ZRCollectionTypePinnedResult);
        EXPECT_EQ(pinned->icon_name(), QStringLiteral("S-Source-Pinned-N"));
    }
}

} // namespace
} // namespace zr::test::collections
