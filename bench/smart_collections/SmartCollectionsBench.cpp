// The reload of a smart collection with three rules (title contains, rating
// above, author name contains) under "all" over 50,000 publications, against
// the one hand-written SELECT of the same members: loaded through the
// library's own publications controller (the fair peer: both answer live
// publication objects), and run with raw sqlite3_* calls reading the uuids.
// The members are checked equal before timing. Prints both ratios, and the
// old baseline's beside: the same reload and SELECT through a benchmark-made
// controller on a library of the same rows.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Builds two scratch SQLite libraries from the same draws and times the reload of a smart
// collection next to a hand-written SELECT that must find the same publications. library() uses
// the coordinator's own publications controller, oldLibrary() a BenchPublicationsController; both
// are filled by filledLibrary() and kept for the whole run. reloadedMembers() and
// handWrittenMembers() answer sets keyed by uuid, which main() compares for both libraries before
// it starts the benchmarks. The raw SQLite benchmark opens the file of library() by path, so that
// library must have been filled first.
constexpr int publicationCount = 50000;
constexpr int authorCount = 2000;

// The conditions on title, rating and author name mirror the three rules set in filledLibrary(); a
// change on one side needs the same change on the other, or main() stops. SQLite's LIKE ignores
// ASCII case by default, so cell and Cell both match. The space in '%Curie %' lets Curie 8 through
// and keeps Curien 7 out. Of the generated types -100 falls out, while -1000 passes.
const char* const handWritten
    = "SELECT Publication.* FROM Publication WHERE (type > -1 OR type < -999) AND marked_deleted = 0 AND "
      "searchresult = 0 AND manuscript = 0 AND read_status != 3 AND title LIKE '%cell%' AND rating > 3 AND uuid IN "
      "(SELECT object_id FROM OrderedAuthor JOIN Author ON Author.uuid = author_id WHERE name_string LIKE '%Curie %')";

QTemporaryDir& scratch()
{
    // The directory is removed with its contents at exit. It is first used while a library is
    // being built, so it is complete before that library and, as statics go in reverse order,
    // destroyed after it.
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("smart.db"));
}

QString oldLibraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("smart-old.db"));
}

// The old baseline's publications controller: the entity's plain controller,
// no collection contents of its own.
class BenchPublicationsController : public ZRManagedObjectsController, public ZRCollectionContentsSource {
public:
    explicit BenchPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRPublication::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(const std::shared_ptr<ZRCollection>&) override
    {
        return {};
    }
};

QVariantMap rule(const char* entity, const char* property, const char* op, const QVariant& value)
{
    return {{QStringLiteral("entity"), QString::fromLatin1(entity)},
        {QStringLiteral("attribute_property"), QString::fromLatin1(property)},
        {QStringLiteral("operator"), QString::fromLatin1(op)}, {QStringLiteral("value"), value}};
}

struct Library {
    std::shared_ptr<bench::BenchCoordinator> coordinator;
    std::shared_ptr<ZRManagedObjectsController> publications;
    std::shared_ptr<ZRSmartCollection> collection;
};

// The publications, authors and links, the same rows on every call.
Library filledLibrary(const QString& path)
{
    Library result;
    result.coordinator = bench::BenchCoordinator::library(path);
    const auto& coordinator = result.coordinator;
    const QStringList words{"cell", "membrane", "protein", "Cell", "growth", "signal", "theory", "model"};
    const QStringList surnames{"Curie", "Bohr", "Noether", "Meitner", "Franklin", "Hodgkin", "Lovelace", "Curien"};
    // The fixed seed gives both libraries the same draws in the same order. One draw added or
    // removed shifts the values of the rows after it, and with them the member count.
    QRandomGenerator random(25);
    coordinator->transaction([&] {
        for (int index = 0; index < authorCount; ++index) {
            // Names cycle through the eight surnames: A-0 is Curie 0, A-7 is Curien 7 and A-8 is
            // Curie 8. So 250 of the 2,000 authors match the author rule.
            coordinator->executeSQL(QStringLiteral("INSERT INTO Author (uuid, name_string, is_me) VALUES (?, ?, 0)"),
                {QStringLiteral("A-%1").arg(index),
                    QStringLiteral("%1 %2").arg(surnames[index % surnames.size()]).arg(index)});
        }
        const qint64 types[] = {0, 300, 400, 400, 400, 500, 700, -100, -1000, 100};
        for (int index = 0; index < publicationCount; ++index) {
            const QString uuid = QStringLiteral("P-%1").arg(index);
            // Near misses are mixed in with the matching rows: ratings run from 0 to 5, so 4 and 5
            // pass; about a quarter of the rows get read status 3, one in 20 is marked deleted and
            // one in 30 is a manuscript.
            coordinator->executeSQL(
                QStringLiteral("INSERT INTO Publication (uuid, type, title, rating, read_status, marked_deleted, "
                               "manuscript, searchresult) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                {uuid, types[random.bounded(10)],
                    QStringLiteral("%1 %2 %3")
                        .arg(words[random.bounded(words.size())], words[random.bounded(words.size())])
                        .arg(index),
                    random.bounded(6), random.bounded(4), random.bounded(20) == 0, random.bounded(30) == 0});
            // The upper bound is exclusive, so a publication gets one to three links. The same
            // author can be drawn twice for one publication; the SELECT's IN still answers that
            // publication once.
            for (int link = random.bounded(1, 4); link > 0; --link) {
                coordinator->executeSQL(
                    QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, object_id, author_id) VALUES (?, 0, ?, ?)"),
                    {coordinator->generateUUID(), uuid, QStringLiteral("A-%1").arg(random.bounded(authorCount))});
            }
        }
        return true;
    });
    result.collection = ZRManagedObject::newObject<ZRSmartCollection>(coordinator);
    result.collection->setConfigurationPropertyValue(
        QVariantList{rule("Publication", "title", "contains", QStringLiteral("cell")),
            rule("Publication", "rating", "is greater than", 3),
            rule("Author", "name_string", "contains", QStringLiteral("Curie "))},
        ZRSmartCollectionRulesKey);
    result.collection->setConfigurationPropertyValue(0, ZRSmartCollectionRuleConditionKey);
    return result;
}

// The library with its own publications controller.
Library& library()
{
    // Filled once, on the first call, which main() makes ahead of the benchmarks so that the
    // filling is not timed.
    static Library made = [] {
        Library result = filledLibrary(libraryPath());
        result.publications = result.coordinator->controllerOfClass(ZRPublicationsController::controllerClassName);
        return result;
    }();
    return made;
}

Library& oldLibrary()
{
    static Library made = [] {
        Library result = filledLibrary(oldLibraryPath());
        result.publications = std::make_shared<BenchPublicationsController>(result.coordinator);
        result.coordinator->registerController(result.publications);
        return result;
    }();
    return made;
}

QStringList sortedKeys(const ZRPublicationSet& set)
{
    QStringList keys = set.keys();
    keys.sort();
    return keys;
}

ZRPublicationSet handWrittenMembers(Library& library)
{
    ZRPublicationSet members;
    // Objects that do not offer ZRPublicationProtocol are dropped, and the uuid key folds repeated
    // rows into one member.
    for (const auto& object : library.publications->objectsForSQL(QString::fromLatin1(handWritten))) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublicationProtocol>(object))
            members.insert(publication->uuid(), publication);
    }
    return members;
}

ZRPublicationSet reloadedMembers(Library& library)
{
    const auto& collection = library.collection;
    collection->reloadCollection();
    return collection->publications();
}

// Times one way of answering the members.
void timeMembers(benchmark::State& state, Library& library, ZRPublicationSet (*members)(Library&))
{
    // Both ways of answering go through this one loop and so carry the same overhead, including
    // the destruction of the returned set. SkipWithError() does not leave the loop by itself,
    // hence the break.
    for (auto _ : state) {
        const ZRPublicationSet answered = members(library);
        if (answered.isEmpty()) {
            state.SkipWithError("no members");
            break;
        }
        benchmark::DoNotOptimize(answered);
    }
}

void BM_SmartCollectionReload(benchmark::State& state)
{
    timeMembers(state, library(), reloadedMembers);
}

void BM_HandWrittenThroughController(benchmark::State& state)
{
    timeMembers(state, library(), handWrittenMembers);
}

void BM_SmartCollectionReloadBenchController(benchmark::State& state)
{
    timeMembers(state, oldLibrary(), reloadedMembers);
}

void BM_HandWrittenThroughBenchController(benchmark::State& state)
{
    timeMembers(state, oldLibrary(), handWrittenMembers);
}

void BM_HandWrittenRawSQLite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(libraryPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Wrapping the shared SELECT keeps its conditions identical while reading just the uuid
    // column, so no publication objects are built.
    const QByteArray sql = QByteArray("SELECT uuid FROM (") + handWritten + ")";
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    for (auto _ : state) {
        QSet<QString> uuids;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The text is asked for before its length, because the call may convert the value to
            // UTF-16 and the byte count must be that of the converted text. P-123 takes 10 bytes,
            // which halves to 5 code units. The QString copies them, as the buffer does not
            // outlive the next step.
            const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, 0));
            uuids.insert(QString::fromUtf16(text, sqlite3_column_bytes16(statement, 0) / 2));
        }
        // Rewinds the statement so that the next iteration starts again at the first row. It stays
        // prepared, which leaves the SQL parsing out of the time.
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(uuids);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The pinned counts add /iterations:15/repeats:3 to the benchmark's name, and the aggregate adds
// _median. main() looks results up by these strings, so both places must change together.
BENCHMARK(BM_SmartCollectionReload)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandWrittenThroughController)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SmartCollectionReloadBenchController)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HandWrittenThroughBenchController)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HandWrittenRawSQLite)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    // The cast gives null for a missing controller as well as for one of another class, so either
    // ends the run.
    if (!std::dynamic_pointer_cast<ZRPublicationsController>(library().publications)) {
        std::fprintf(stderr, "The library has no publications controller of its own.\n");
        return 1;
    }
    for (Library* checked : {&library(), &oldLibrary()}) {
        const QStringList reloaded = sortedKeys(reloadedMembers(*checked));
        const QStringList expected = sortedKeys(handWrittenMembers(*checked));
        // Two empty sets are equal, so emptiness is tested as well; otherwise a SELECT that
        // matches nothing would pass.
        if (reloaded != expected || expected.isEmpty()) {
            std::fprintf(stderr, "The smart collection answers %lld members, the hand-written SELECT %lld.\n",
                static_cast<long long>(reloaded.size()), static_cast<long long>(expected.size()));
            return 1;
        }
        if (checked == &library())
            std::printf("%lld members of %d publications\n", static_cast<long long>(expected.size()), publicationCount);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* const reload = "BM_SmartCollectionReload/iterations:15/repeats:3_median";
    reporter.printRatio(reload, "BM_HandWrittenThroughController/iterations:15/repeats:3_median",
        " (goal: at most 1.5)");
    reporter.printRatio(reload, "BM_HandWrittenRawSQLite/iterations:15/repeats:3_median");
    std::printf("reload median %.1f ms (goal: under 50 ms)\n", reporter.time(reload));
    reporter.printRatio("BM_SmartCollectionReloadBenchController/iterations:15/repeats:3_median",
        "BM_HandWrittenThroughBenchController/iterations:15/repeats:3_median",
        " (old baseline: the benchmark's own controller)");
    benchmark::Shutdown();
    return 0;
}
