/*
 * Runs a metadata query over real folders, files and links below a test home folder and checks
 * both its ordered results and the notifications it posts. The fixture gives each test a fresh
 * query whose scope and file names are set before the test body runs. Tests that watch
 * notifications register a recorder first and only then call startQuery, so that nothing posted
 * early is missed. Results are judged after the main loop has been run until the finish
 * notification arrives, or for a fixed time after a stop.
 */
#include "platform/fsevents/ZRMetadataQuery.h"

#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/platform/fsevents/FSEventsTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zr::test::fsevents;
using zr::test::runMainLoopFor;
using zr::test::runMainLoopUntil;

namespace {

// Counts the query's notifications and checks where they arrive.
class QueryNotifications {
public:
    // Registers one handler under three names, with this recorder as the observer and the query as
    // the object. The handler captures the query by shared pointer, so the query lives at least as
    // long as the handler does.
    explicit QueryNotifications(const std::shared_ptr<ZRMetadataQuery>& query)
    {
        for (const QString& name : {ZRMetadataQueryGatheringProgressNotification,
                 ZRMetadataQueryDidFinishGatheringNotification, ZRMetadataQueryDidUpdateNotification}) {
            ZRNotificationCenter::defaultCenter().addObserver(
                this, name, ZRObjectReference::variant(query.get()), [this, query](const ZRNotification& note) {
                    m_names.append(note.name());
                    // Both flags latch: one bad notification turns them false for good. They start
                    // true, so they prove something only together with a count above zero.
                    m_allOnMain = m_allOnMain && zr::isMainThread();
                    m_objectIsQuery = m_objectIsQuery && note.sharedObject<ZRMetadataQuery>() == query;
                });
        }
    }
    // The handlers hold a raw pointer to this recorder, so they must be removed before its members
    // go away.
    ~QueryNotifications() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    int count(const QString& name) const { return static_cast<int>(m_names.count(name)); }
    bool allOnMain() const { return m_allOnMain; }
    bool objectIsQuery() const { return m_objectIsQuery; }

private:
    QStringList m_names;
    bool m_allOnMain = true;
    bool m_objectIsQuery = true;
};

class ZRMetadataQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scope folder must exist before a test adds to it; the query itself was already made
        // by the member initializer.
        makeFolder(scope);
        query->setSearchScopes({scope});
        query->setFileNames({QStringLiteral("Library.tomely3"), QStringLiteral("Tomely-Library.json")});
    }

    QString path(const QString& relative) const { return scope + QLatin1Char('/') + relative; }

    QString scope = homePath(QStringLiteral("disk"));
    std::shared_ptr<ZRMetadataQuery> query = ZRMetadataQuery::create();
};

// The expected list is ordered by depth below the scope: the item directly in it, then a and c one
// folder down, then b/deeper, then the one ten folders down. Everything else created here is a
// decoy that must stay out.
TEST_F(ZRMetadataQueryTest, FindsItemsByNameNearestFirst)
{
    // Fixes the depth limit from both sides: an item inside the tenth nested folder is found, one
    // inside the eleventh is not.
    const QString deepest = QStringLiteral("d1/d2/d3/d4/d5/d6/d7/d8/d9/d10");
    const QString tooDeep = deepest + QStringLiteral("/d11");
    makeFolder(path(QStringLiteral("b/deeper/Library.tomely3")));
    // The outer folder matches and the one nested in it is not reported, so a match is not
    // searched further.
    makeFolder(path(QStringLiteral("a/Library.tomely3/inner/Library.tomely3")));
    writeFile(path(QStringLiteral("c/Tomely-Library.json")));
    // Lies as deep as the b/deeper item but is left out of the results; its parent folder stands
    // beside a matching json file.
    makeFolder(path(QStringLiteral("c/files/Library.tomely3")));
    makeFolder(path(QStringLiteral("Library.tomely3")));
    makeFolder(path(QStringLiteral(".hidden/Library.tomely3")));
    makeFolder(path(deepest + QStringLiteral("/Library.tomely3")));
    makeFolder(path(tooDeep + QStringLiteral("/Library.tomely3")));
    // Differs only in case, so it shows that names are compared exactly.
    makeFolder(path(QStringLiteral("library.TOMELY3")));
    makeFolder(homePath(QStringLiteral("elsewhere/Library.tomely3")));
    // Three links test that the walk does not follow them: one to a folder outside that holds a
    // match, one back to the scope, which would loop, and one that bears a wanted name itself.
    makeLink(homePath(QStringLiteral("elsewhere")), path(QStringLiteral("link")));
    makeLink(scope, path(QStringLiteral("b/loop")));
    makeFolder(path(QStringLiteral("e")));
    makeLink(homePath(QStringLiteral("elsewhere/Library.tomely3")), path(QStringLiteral("e/Library.tomely3")));

    QueryNotifications notifications(query);
    ASSERT_TRUE(query->startQuery());
    EXPECT_TRUE(query->isStarted());
    ASSERT_TRUE(
        runMainLoopUntil([&] { return notifications.count(ZRMetadataQueryDidFinishGatheringNotification) == 1; }, 20s));

    EXPECT_EQ(query->results(),
        (QStringList{path(QStringLiteral("Library.tomely3")), path(QStringLiteral("a/Library.tomely3")),
            path(QStringLiteral("c/Tomely-Library.json")), path(QStringLiteral("b/deeper/Library.tomely3")),
            path(deepest + QStringLiteral("/Library.tomely3"))}));
    EXPECT_EQ(query->resultCount(), 5);
    // Only a lower bound is checked, since the number of progress notifications is not part of
    // what the test fixes.
    EXPECT_GE(notifications.count(ZRMetadataQueryGatheringProgressNotification), 1);
    EXPECT_EQ(notifications.count(ZRMetadataQueryDidUpdateNotification), 0);
    EXPECT_TRUE(notifications.allOnMain());
    EXPECT_TRUE(notifications.objectIsQuery());
    // A finished gathering is not a stop: the query leaves the gathering state without counting as
    // stopped.
    EXPECT_FALSE(query->isGathering());
    EXPECT_FALSE(query->isStopped());
}

// A scope without file names is refused and leaves the query unstarted. A second start is refused
// while the first goes on, and an empty scope still ends with one finish notification and no
// results.
TEST_F(ZRMetadataQueryTest, StartsOnceAndOnlyWithNames)
{
    const std::shared_ptr<ZRMetadataQuery> nameless = ZRMetadataQuery::create();
    nameless->setSearchScopes({scope});
    EXPECT_FALSE(nameless->startQuery());
    EXPECT_FALSE(nameless->isStarted());

    QueryNotifications notifications(query);
    ASSERT_TRUE(query->startQuery());
    EXPECT_FALSE(query->startQuery());
    ASSERT_TRUE(
        runMainLoopUntil([&] { return notifications.count(ZRMetadataQueryDidFinishGatheringNotification) == 1; }, 20s));
    EXPECT_TRUE(query->results().isEmpty());
}

TEST_F(ZRMetadataQueryTest, AStoppedQueryPostsNothingMore)
{
    // A thousand separate branches, f0/g to f999/g, give the walk plenty to do, so that the stop
    // right after the start comes while work is likely still left.
    for (int index = 0; index < 1000; ++index)
        makeFolder(path(QStringLiteral("f%1/g/Library.tomely3").arg(index)));
    QueryNotifications notifications(query);
    ASSERT_TRUE(query->startQuery());
    query->stopQuery();
    EXPECT_TRUE(query->isStopped());
    EXPECT_FALSE(query->isGathering());
    // The main loop has not run since the start, so this is the count at the stop. Running the
    // loop afterwards gives late results and a late finish notification the chance to show up.
    const int found = query->resultCount();
    runMainLoopFor(300ms);
    EXPECT_EQ(query->resultCount(), found) << "the walk ended with the stop";
    EXPECT_EQ(notifications.count(ZRMetadataQueryDidFinishGatheringNotification), 0);
}

TEST_F(ZRMetadataQueryTest, DefaultScopesStartWithTheHomeFolder)
{
    const QStringList scopes = ZRMetadataQuery::defaultSearchScopes();
    // Must be an assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_FALSE(scopes.isEmpty());
    EXPECT_EQ(scopes.front(), QDir::homePath());
    for (const QString& folder : scopes)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

} // namespace
