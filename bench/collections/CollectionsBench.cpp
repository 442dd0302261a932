// The reload of a collection of 50,000 members against the SELECT of its
// member ids: a stored manual collection of a library drops its member set
// and computes it again through the library's own publications controller,
// which answers the live publication of each item (its identity map holds
// them after a first load, whose members are kept alive as the application's
// list of publications keeps them); next to it the same prepared SELECT reads the ids
// alone. The old baseline, printed beside, timed the reload through a
// benchmark-made controller that answered publications from a hash of its
// own.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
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

// The library with the real controllers, and the one the old baseline's
// benchmark-made controller serves.
QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("collections.db"));
}

QString oldLibraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("collections-old.db"));
}

// The member ids of a collection through one prepared statement.
class MemberQuery {
public:
    explicit MemberQuery(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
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

// The old baseline's publications controller: the publications live in a
// hash of its own; a collection's members are the publications its items name.
class BenchPublicationsController : public ZRManagedObjectsController, public ZRCollectionContentsSource {
public:
    explicit BenchPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
        , m_query(oldLibraryPath())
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
    QStringList members;
    // The live publications, held as the application's list of them holds
    // them, so the identity map answers each reload.
    ZRPublicationSet held;
};

// A library with one manual collection filing `memberCount` publications.
// With `publicationRows` the publications are stored rows, as a user's;
// without, only the items name them (the old baseline's controller makes
// them itself).
Library filledLibrary(const QString& path, bool publicationRows)
{
    Library result;
    result.coordinator = bench::BenchCoordinator::library(path);
    const auto& coordinator = result.coordinator;
    result.collection = ZRManagedObject::newObject<ZRCollection>(coordinator);
    result.collection->setName(QStringLiteral("Everything"));
    result.collection->save();
    coordinator->transaction([&] {
        for (int index = 0; index < memberCount; ++index) {
            const QString publication = coordinator->generateUUID();
            result.members.append(publication);
            if (publicationRows
                && !coordinator->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, created_at, updated_at, "
                                                           "type, subtype, title) VALUES (?, 0, 0, 400, 400, ?)"),
                    {publication, QStringLiteral("Publication %1 of the collection").arg(index)}))
                return false;
            if (!coordinator->executeSQL(
                    QStringLiteral("INSERT INTO CollectionItem (uuid, created_at, updated_at, collection, "
                                   "object_id, type, priority, privacy_level) VALUES (?, 0, 0, ?, ?, 0, ?, 0)"),
                    {coordinator->generateUUID(), result.collection->uuid(), publication, index}))
                return false;
        }
        return true;
    });
    return result;
}

// The library with its own publications controller; the first reload, whose
// publications are loaded from their rows, is not timed, and its members are
// held.
Library& library()
{
    static Library made = [] {
        Library result = filledLibrary(libraryPath(), true);
        result.collection->clearOwnPublicationsCache();
        result.held = result.collection->publications();
        return result;
    }();
    return made;
}

Library& oldLibrary()
{
    static Library made = [] {
        Library result = filledLibrary(oldLibraryPath(), false);
        const auto controller = std::make_shared<BenchPublicationsController>(result.coordinator);
        for (const QString& uuid : std::as_const(result.members)) {
            auto publication = ZRPublication::temporaryPublication();
            publication->setUuid(uuid);
            controller->live.insert(uuid, publication);
        }
        result.coordinator->registerController(controller);
        return result;
    }();
    return made;
}

void reload(benchmark::State& state, const std::shared_ptr<ZRCollection>& collection)
{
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

void BM_ReloadCollection(benchmark::State& state)
{
    reload(state, library().collection);
}

void BM_ReloadThroughBenchController(benchmark::State& state)
{
    reload(state, oldLibrary().collection);
}

void BM_SelectMemberIDs(benchmark::State& state)
{
    const QString collection = library().collection->uuid();
    MemberQuery query(libraryPath());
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
BENCHMARK(BM_ReloadThroughBenchController)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SelectMemberIDs)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    if (!std::dynamic_pointer_cast<ZRPublicationsController>(
            library().coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))) {
        std::fprintf(stderr, "The library has no publications controller of its own.\n");
        return 1;
    }
    oldLibrary();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ReloadCollection/iterations:10", "BM_SelectMemberIDs/iterations:10", " (goal: at most 2)");
    reporter.printRatio("BM_ReloadThroughBenchController/iterations:10", "BM_SelectMemberIDs/iterations:10",
        " (old baseline: the benchmark's own controller)");
    benchmark::Shutdown();
    return 0;
}
