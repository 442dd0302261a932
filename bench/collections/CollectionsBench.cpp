// The reload of a collection of 50,000 members against the SELECT of its
// member ids: a stored manual collection drops its member set and computes it
// again from the publications controller, which selects the ids of the
// collection's items and answers the live publication of each (as the
// controller's identity map holds them); next to it the same prepared SELECT
// reads the ids alone. Prints the ratio.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <mutex>

namespace {

constexpr int memberCount = 50000;
const char* const memberQuery = "SELECT object_id FROM CollectionItem WHERE collection = ?";

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("collections.db"));
}

// The member ids of a collection through one prepared statement.
class MemberQuery {
public:
    MemberQuery()
    {
        sqlite3_open_v2(QFile::encodeName(libraryPath()).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_db, memberQuery, -1, &m_statement, nullptr);
    }
    ~MemberQuery()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    template <typename Row> void run(const QString& collection, Row&& row)
    {
        const QByteArray key = collection.toUtf8();
        sqlite3_bind_text(m_statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, 0));
            row(QString::fromUtf16(text, sqlite3_column_bytes16(m_statement, 0) / 2));
        }
        sqlite3_reset(m_statement);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// The publications controller: the library's publications live in its
// identity map; a collection's members are the publications its items name.
class BenchPublicationsController : public ZRManagedObjectsController, public ZRCollectionContentsSource {
public:
    explicit BenchPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
    { }
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }

    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(
        const std::shared_ptr<ZRCollection>& collection) override
    {
        QList<std::shared_ptr<ZRPublicationProtocol>> members;
        members.reserve(memberCount);
        const std::lock_guard lock(m_lock);
        m_query.run(collection->uuid(), [&](const QString& uuid) { members.append(live.value(uuid)); });
        return members;
    }

    QHash<QString, std::shared_ptr<ZRPublicationProtocol>> live;

private:
    std::mutex m_lock;
    MemberQuery m_query;
};

struct Library {
    std::shared_ptr<bench::BenchCoordinator> coordinator;
    std::shared_ptr<ZRCollection> collection;
};

Library& library()
{
    static Library made = [] {
        Library result;
        result.coordinator = bench::BenchCoordinator::library(libraryPath());
        const auto& coordinator = result.coordinator;
        result.collection = ZRManagedObject::newObject<ZRCollection>(coordinator);
        result.collection->setName(QStringLiteral("Everything"));
        result.collection->save();
        QStringList uuids;
        coordinator->transaction([&] {
            for (int index = 0; index < memberCount; ++index) {
                const QString publication = coordinator->generateUUID();
                uuids.append(publication);
                if (!coordinator->executeSQL(
                        QStringLiteral("INSERT INTO CollectionItem (uuid, created_at, updated_at, collection, "
                                       "object_id, type, priority, privacy_level) VALUES (?, 0, 0, ?, ?, 0, ?, 0)"),
                        {coordinator->generateUUID(), result.collection->uuid(), publication, index}))
                    return false;
            }
            return true;
        });
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& owner, bool) {
                return std::make_shared<BenchPublicationsController>(owner);
            });
        const auto controller = std::dynamic_pointer_cast<BenchPublicationsController>(
            coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
        for (const QString& uuid : uuids) {
            auto publication = ZRPublication::temporaryPublication();
            publication->setUuid(uuid);
            controller->live.insert(uuid, publication);
        }
        return result;
    }();
    return made;
}

void BM_ReloadCollection(benchmark::State& state)
{
    const std::shared_ptr<ZRCollection> collection = library().collection;
    for (auto _ : state) {
        collection->clearOwnPublicationsCache();
        const ZRPublicationSet members = collection->publications();
        if (members.size() != memberCount) {
            state.SkipWithError("wrong member count");
            break;
        }
        benchmark::DoNotOptimize(members);
    }
    state.SetItemsProcessed(state.iterations() * memberCount);
}

void BM_SelectMemberIDs(benchmark::State& state)
{
    const QString collection = library().collection->uuid();
    MemberQuery query;
    for (auto _ : state) {
        QStringList ids;
        ids.reserve(memberCount);
        query.run(collection, [&](const QString& uuid) { ids.append(uuid); });
        if (ids.size() != memberCount) {
            state.SkipWithError("wrong member count");
            break;
        }
        benchmark::DoNotOptimize(ids);
    }
    state.SetItemsProcessed(state.iterations() * memberCount);
}

BENCHMARK(BM_ReloadCollection)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SelectMemberIDs)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    library();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ReloadCollection/iterations:10", "BM_SelectMemberIDs/iterations:10", " (goal: at most 2)");
    benchmark::Shutdown();
    return 0;
}
