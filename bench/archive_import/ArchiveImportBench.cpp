// The import of a version-2 archive package of 1,000 publications, each with a
// 50 KB primary file, into an empty library: the package's entries checked,
// every record matched against the library and stored with its import origin,
// every file read out into the library folder and attached, each group of
// publications committed once its files are on the disk.
// Next to it, in the same run, unzip -q of the same package into a folder,
// and unzip followed by 1,000 one-row transactions in a WAL database at the
// default synchronous mode: the floor that one committed transaction per
// publication sets by itself. Prints import / unzip and import / that floor.

#include "ZRFoundation/import/archive/ZRImporterTomelyArchive.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "bench/RatioReporter.h"
#include "bench/RawInserts.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int publicationCount = 1000;
constexpr qsizetype fileSize = 50 * 1024;

QString package;
QString unpackFolder;

QString newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The package as the exporter lays it out, zipped with Info-ZIP's zip.
bool writePackage(const QDir& home)
{
    const QString folder = home.filePath(QStringLiteral("Package"));
    const QDir resources(folder + QStringLiteral("/Contents/Resources"));
    if (!QDir().mkpath(resources.path()))
        return false;
    QRandomGenerator random(49);
    QByteArray bytes(fileSize, Qt::Uninitialized);
    QVariantMap records;
    for (int index = 0; index < publicationCount; ++index) {
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / int(sizeof(quint32)));
        const QString name = QStringLiteral("paper-%1.pdf").arg(index);
        QFile file(resources.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        const QVariantMap pdf{{QStringLiteral("uuid"), newUUID()},
            {QStringLiteral("md5"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())},
            {QStringLiteral("fingerprint"), QStringLiteral("fp-%1").arg(index)},
            {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
            {QStringLiteral("original_path"), QStringLiteral("/Library/Files/") + name},
            {QStringLiteral("exported_pdf_path"), QStringLiteral("Contents/Resources/") + name}};
        records.insert(newUUID(),
            QVariantMap{{QStringLiteral("type"), 400}, {QStringLiteral("subtype"), 400},
                {QStringLiteral("title"), QStringLiteral("Archived publication number %1").arg(index)},
                {QStringLiteral("year"), 1990 + index % 30}, {QStringLiteral("pdf"), pdf}});
    }
    QFile recordFile(QDir(folder).filePath(QStringLiteral("archive.inkwright")));
    const QVariantMap object{{QStringLiteral("library"), QVariantMap{{QStringLiteral("uuid"), newUUID()}}},
        {QStringLiteral("publications"), records}};
    if (!recordFile.open(QIODevice::WriteOnly) || recordFile.write(QJsonDocument::fromVariant(object).toJson()) <= 0)
        return false;
    recordFile.close();
    package = home.filePath(QStringLiteral("Bench.tmly"));
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), package, QStringLiteral(".")});
    return zip.waitForFinished(-1) && zip.exitCode() == 0;
}

void BM_ArchiveImport(benchmark::State& state)
{
    const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
    controller->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    const auto importer = controller->pluginWithIdentifier(ZRImporterTomelyArchive::importerIdentifier);
    qsizetype imported = 0;
    for (auto _ : state) {
        auto operation = std::make_shared<ZRImportOperationTomely2Archive>(
            QUrl::fromLocalFile(package), importer, std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        imported = operation->results().size();
        if (!operation->error().isNull())
            state.SkipWithError(operation->error().debugDescription().toStdString().c_str());
    }
    if (imported != publicationCount)
        state.SkipWithError("not every publication was imported");
    state.counters["publications"] = double(imported);
}
BENCHMARK(BM_ArchiveImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

bool unzipPackage()
{
    QDir(unpackFolder).removeRecursively();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), package, QStringLiteral("-d"), unpackFolder});
    return unzip.waitForFinished(-1) && unzip.exitCode() == 0;
}

void BM_Unzip(benchmark::State& state)
{
    for (auto _ : state) {
        if (!unzipPackage())
            state.SkipWithError("unzip failed");
    }
}
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One committed transaction per publication, each a single insert, in a WAL
// database at SQLite's default synchronous mode as the library keeps it.
bool commitOneRowPerPublication(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, title TEXT)", nullptr,
               nullptr, nullptr)
            == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t(title) VALUES(?)", -1, &insert, nullptr) == SQLITE_OK;
    for (int index = 0; ok && index < publicationCount; ++index) {
        const QByteArray title = QStringLiteral("Archived publication number %1").arg(index).toUtf8();
        bench::bindText(insert, 1, title);
        ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK
            && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

void BM_UnzipAndCommitPerPublication(benchmark::State& state)
{
    const QString database = QFileInfo(unpackFolder).dir().filePath(QStringLiteral("floor.sqlite"));
    for (auto _ : state) {
        if (!unzipPackage() || !commitOneRowPerPublication(database))
            state.SkipWithError("unzip or the commits failed");
    }
}
BENCHMARK(BM_UnzipAndCommitPerPublication)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    for (const char* tool : {"zip", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    }
    // With a file folder, as a user's library has: without one the files
    // would be placed below the root of the disk.
    if (!bench::openScratchLibraryWithFileFolder(home) || !writePackage(QDir(home.path()))) {
        std::fprintf(stderr, "Cannot prepare the library or the package\n");
        return 1;
    }
    unpackFolder = QDir(home.path()).filePath(QStringLiteral("Unzipped"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ArchiveImport/iterations:1/real_time", "BM_Unzip/iterations:1/real_time", " (goal: at most 4)");
    reporter.printRatio("BM_ArchiveImport/iterations:1/real_time",
        "BM_UnzipAndCommitPerPublication/iterations:1/real_time", " (against unzip and one commit per publication)");
    benchmark::Shutdown();
    return 0;
}
