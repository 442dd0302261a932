// Building the proxy tree of a library against the SELECT of its membership
// rows. The library has 20 root collections, 9 children under each and 10
// grandchildren under each child (2,000 collections) and 50,000 publications,
// each filed in two collections. The tree is built as the library side builds
// one: a proxy per collection under its parent, then for each membership row
// the tree's proxy of the publication (made on first sight) merged into the
// collection's proxy. The merge builds a second tree and merges it into the
// first. The baseline reads the same membership rows through one prepared
// statement.

#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Writes a synthetic library once into a temporary SQLite file, then times three ways of consuming
// its membership rows over read-only connections. The setup callback in main calls makeLibrary,
// each benchmark opens its own Database before its timed loop, and buildTree turns the query
// results into the proxies that the tree benchmarks count. The setup has to come first, because a
// read-only open does not create the file. The constants size both the written rows and the checks
// inside the loops, so a wrong count ends a benchmark with an error instead of a time.
constexpr int publicationCount = 50000;
constexpr int rootCount = 20;
constexpr int childrenPerRoot = 9;
constexpr int grandchildrenPerChild = 10;
// A root counts itself and 9 children, and each child counts itself and 10 grandchildren: 20 * (1
// + 9 * (1 + 10)) = 2,000. BM_BuildTree compares the finished tree with this number, so it has to
// follow the loops in makeLibrary.
constexpr int collectionCount = rootCount * (1 + childrenPerRoot * (1 + grandchildrenPerChild));
constexpr int membershipCount = publicationCount * 2;

const char* const membershipQuery = "SELECT collection, object_id FROM CollectionItem";
const char* const collectionQuery = "SELECT uuid, name, parent, type FROM Collection";

QTemporaryDir& scratch()
{
    // Created on the first call and kept until the program exits, so the writer and the later
    // readers get the same folder. Its destructor removes the folder with the database in it.
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("proxytrees.db"));
}

QString text(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its length because this call converts the value to UTF-16, and
    // the byte count below must describe that converted form.
    const auto* value = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    // The length is in bytes and QString wants UTF-16 units, hence the halving: "root-3" is 12
    // bytes and 6 units. A NULL column gives a null QString, which buildTree reads as having no
    // parent.
    return value ? QString::fromUtf16(value, sqlite3_column_bytes16(statement, column) / 2) : QString();
}

class Database {
public:
    Database() { sqlite3_open_v2(QFile::encodeName(libraryPath()).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr); }
    ~Database() { sqlite3_close(m_db); }

    // Runs the query, handing each row's statement to `row`.
    template <typename Row> void each(const char* sql, Row&& row)
    {
        // Prepared anew on each call, so the cost of compiling the SQL is part of every timed
        // pass.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        // The loop stops at the first result that is not a row, whether that is the end or an
        // error. The benchmarks notice a short read by comparing counts afterwards.
        while (sqlite3_step(statement) == SQLITE_ROW)
            row(statement);
        // Finalized before returning, because sqlite3_close refuses to close a connection that
        // still has open statements.
        sqlite3_finalize(statement);
    }

private:
    sqlite3* m_db = nullptr;
};

// The library file, made once: the application's tables, then the rows
// written in one transaction.
void makeLibrary()
{
    const auto coordinator = bench::BenchCoordinator::library(libraryPath());
    // The coordinator is needed only to set up the file. It lets go of the database before the
    // plain connection below starts writing.
    coordinator->closeDatabase();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(libraryPath()).constData(), &db);
    // One transaction spans all 102,000 inserts; without it each insert would be a commit of its
    // own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* collection = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Collection (uuid, created_at, updated_at, name, parent, type) VALUES (?, 0, 0, ?, ?, 0)",
        -1, &collection, nullptr);
    QStringList leaves;
    QStringList all;
    const auto add = [&](const QString& uuid, const QString& name, const QString& parent) {
        const QByteArray u = uuid.toUtf8(), n = name.toUtf8(), p = parent.toUtf8();
        sqlite3_bind_text(collection, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(collection, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        // Bindings survive sqlite3_reset, so a root has to set NULL explicitly. Otherwise root-1
        // would keep root-0-8, the parent bound for root-0-8-9 just before it.
        if (parent.isEmpty())
            sqlite3_bind_null(collection, 3);
        else
            sqlite3_bind_text(collection, 3, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        sqlite3_step(collection);
        sqlite3_reset(collection);
        // Filled in insertion order, each collection ahead of its descendants: root-0, root-0-0,
        // root-0-0-0 and so on.
        all.append(uuid);
    };
    for (int r = 0; r < rootCount; ++r) {
        const QString root = QStringLiteral("root-%1").arg(r);
        add(root, QStringLiteral("Topic %1").arg(r), {});
        for (int c = 0; c < childrenPerRoot; ++c) {
            const QString child = QStringLiteral("%1-%2").arg(root).arg(c);
            add(child, QStringLiteral("Subtopic %1").arg(c), root);
            for (int g = 0; g < grandchildrenPerChild; ++g) {
                const QString grandchild = QStringLiteral("%1-%2").arg(child).arg(g);
                add(grandchild, QStringLiteral("Reading %1").arg(g), child);
                leaves.append(grandchild);
            }
        }
    }
    sqlite3_finalize(collection);
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO CollectionItem (uuid, created_at, updated_at, collection, object_id, type, priority, "
        "privacy_level) VALUES (?, 0, 0, ?, ?, 0, 0, 0)",
        -1, &item, nullptr);
    for (int p = 0; p < publicationCount; ++p) {
        const QByteArray publication = QStringLiteral("publication-%1").arg(p).toUtf8();
        for (int copy = 0; copy < 2; ++copy) {
            // The first copy goes round the 1,800 grandchildren, the second steps by 7 through all
            // 2,000 collections. As 7 and 2,000 share no factor, the second copies spread evenly,
            // 25 to a collection. Publication 1 lands in root-0-0-1 and in all[7], which is
            // root-0-0-5.
            const QString holder = copy == 0 ? leaves[p % leaves.size()] : all[(p * 7) % all.size()];
            const QByteArray u = QStringLiteral("item-%1-%2").arg(p).arg(copy).toUtf8(), c = holder.toUtf8();
            sqlite3_bind_text(item, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 3, publication.constData(), int(publication.size()), SQLITE_TRANSIENT);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
    }
    sqlite3_finalize(item);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The tree of the library: collections under their parents, then every
// membership.
std::shared_ptr<ZRCollectionProxyTree> buildTree(Database& database)
{
    // Keyed by the proxy's localUID but looked up with uuids read from the parent and collection
    // columns, so the two must agree.
    QHash<QString, std::shared_ptr<ZRCollectionProxy>> byUUID;
    QList<std::pair<std::shared_ptr<ZRCollectionProxy>, QString>> parents;
    database.each(collectionQuery, [&](sqlite3_stmt* row) {
        auto proxy = ZRCollectionProxy::create(text(row, 1), text(row, 0));
        proxy->setType(qint32(sqlite3_column_int(row, 3)));
        byUUID.insert(proxy->localUID(), proxy);
        // Parents are only noted here and linked after the query, so the result does not depend on
        // a parent's row arriving before its children's.
        parents.append({proxy, text(row, 2)});
    });
    ZRCollectionProxy::List roots;
    QHash<QString, ZRCollectionProxy::List> children;
    for (const auto& [proxy, parent] : parents) {
        if (parent.isEmpty())
            roots.append(proxy);
        else
            children[parent].append(proxy);
    }
    // Each of the 200 parents, 20 roots and 180 children, receives its complete list in one call.
    // A parent uuid must be present in byUUID, since value() returns a null pointer for a missing
    // key.
    for (auto it = children.constBegin(); it != children.constEnd(); ++it)
        byUUID.value(it.key())->setChildren(*it);
    const auto tree = ZRCollectionProxyTree::create(roots, QStringLiteral("Library"));
    database.each(membershipQuery, [&](sqlite3_stmt* row) {
        const QString publication = text(row, 1);
        // Called for every row, so twice per publication; the tree must still end with 50,000
        // publications, not 100,000. The uuid is passed for both of the first two arguments, as
        // the library holds no other text for it.
        const auto proxy = tree->addPublication(publication, publication, QString());
        byUUID.value(text(row, 0))->addOrMergePublication(proxy);
    });
    return tree;
}

void BM_SelectMemberships(benchmark::State& state)
{
    Database database;
    for (auto _ : state) {
        // Declared inside the loop, so allocating and freeing the list are timed, as building and
        // releasing the tree are in the other benchmarks.
        QList<std::pair<QString, QString>> rows;
        rows.reserve(membershipCount);
        database.each(membershipQuery, [&](sqlite3_stmt* row) { rows.append({text(row, 0), text(row, 1)}); });
        if (rows.size() != membershipCount) {
            state.SkipWithError("wrong membership count");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * membershipCount);
}

void BM_BuildTree(benchmark::State& state)
{
    Database database;
    for (auto _ : state) {
        const auto tree = buildTree(database);
        // Both counts are needed: the first shows that the nested collections were linked, the
        // second that repeated memberships share a proxy.
        if (tree->allCollections().size() != collectionCount || tree->allPublications().size() != publicationCount) {
            state.SkipWithError("wrong tree");
            break;
        }
        benchmark::DoNotOptimize(tree);
    }
    state.SetItemsProcessed(state.iterations() * membershipCount);
}

void BM_BuildAndMergeTree(benchmark::State& state)
{
    Database database;
    for (auto _ : state) {
        const auto receiving = buildTree(database);
        const auto mergedIn = buildTree(database);
        ZRCollectionProxyTree::merge(receiving, mergedIn, 0);
        // A completed merge leaves the second tree without roots, while the first keeps 20 roots
        // and 50,000 publications because equal entries were combined rather than added beside
        // each other.
        if (!mergedIn->rootNodes().isEmpty() || receiving->rootNodes().size() != rootCount
            || receiving->allPublications().size() != publicationCount) {
            state.SkipWithError("wrong merge");
            break;
        }
        benchmark::DoNotOptimize(receiving);
    }
    // Counts one library's rows per iteration although two trees are built from them, so the rate
    // is per membership of the merged result.
    state.SetItemsProcessed(state.iterations() * membershipCount);
}

// A fixed iteration count becomes part of the reported name, as in
// "BM_SelectMemberships/iterations:5". The names given to printRatio in main must change together
// with these numbers.
BENCHMARK(BM_SelectMemberships)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildAndMergeTree)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
                std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
                return false;
            }
            // Runs only once the model has been found, and outside the timed loops.
            makeLibrary();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_BuildTree/iterations:5", "BM_SelectMemberships/iterations:5", " (goal: at most 3)");
            reporter.printRatio("BM_BuildAndMergeTree/iterations:3", "BM_SelectMemberships/iterations:5",
                " (two trees built and merged)");
        });
}
