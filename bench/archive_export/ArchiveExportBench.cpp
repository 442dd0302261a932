// A normal-mode archive export of 500 stored publications, each with a 1 MB
// primary PDF (bytes that do not compress, as real PDF streams mostly do
// not): records, file copies into the package folder, the record file and
// the compression. Next to it, in the same run, the raw work the export
// stands for: cp of the same 500 files into a folder and zip -qr of that
// folder. Prints export / (cp + zip).

#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

namespace {

// Writes a library of random files once, then times the export operation and the plain cp and zip
// commands on the same files. prepare fills the function-level statics (coordinator, publication
// list, path list) that the benchmarks later read, so it has to succeed before either of them
// runs. Everything, both archives included, lies in one temporary folder that goes away at exit.
constexpr int publicationCount = 500;
constexpr qsizetype fileSize = 1 << 20;

QTemporaryDir& folder()
{
    static QTemporaryDir directory;
    return directory;
}

QString at(const QString& relative)
{
    return QDir(folder().path()).filePath(relative);
}

std::shared_ptr<bench::BenchCoordinator>& library()
{
    static std::shared_ptr<bench::BenchCoordinator> coordinator;
    return coordinator;
}

ZRExportPublicationList& publications()
{
    static ZRExportPublicationList list;
    return list;
}

QStringList& filePaths()
{
    static QStringList paths;
    return paths;
}

// The benchmark calls performOperation itself, so the callbacks have nothing to do; the operation
// is given no coordinator through its delegate.
class NoDelegate : public ZROperationDelegate {
public:
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
};

bool prepare()
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        std::fprintf(stderr, "Info-ZIP zip is not installed\n");
        return false;
    }
    // The right side is evaluated first, so the folder exists before the coordinator's static.
    // Statics are destroyed in reverse order, so the coordinator's goes before the folder is
    // deleted.
    library() = bench::BenchCoordinator::library(at(QStringLiteral("library.db")));
    QDir().mkpath(at(QStringLiteral("Files")));
    QRandomGenerator random(48);
    QByteArray bytes(fileSize, Qt::Uninitialized);
    bool stored = true;
    library()->transaction([&] {
        for (int index = 0; index < publicationCount; ++index) {
            // The buffer is filled as 1048576 / 4 = 262144 whole words, which leaves none of its
            // uninitialized bytes. The generator runs on from file to file, so contents differ
            // between files but repeat from run to run.
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / int(sizeof(quint32)));
            const QString path = at(QStringLiteral("Files/paper-%1.pdf").arg(index));
            QFile file(path);
            // After the first failure the short circuit skips all further writes, saves and
            // inserts; the loop runs on and false is returned at the end.
            stored = stored && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
            auto publication = ZRManagedObject::newObject<ZRPublication>(library());
            publication->setType(400);
            publication->setSubtype(400);
            publication->setTitle(QStringLiteral("Publication %1").arg(index));
            stored = stored && publication->save();
            // The row ties the file to the publication by its uuid and marks it as the primary
            // one.
            stored = stored && library()->executeSQL(
                QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path, mime_type) VALUES (?, ?, 1, ?, ?)"),
                {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), publication->uuid(), path,
                    QStringLiteral("application/pdf")});
            publications().append(publication);
            filePaths().append(path);
        }
        return stored;
    });
    return stored;
}

void BM_ArchiveExport(benchmark::State& state)
{
    const auto delegate = std::make_shared<NoDelegate>();
    const QString destination = at(QStringLiteral("Export.tmly"));
    for (auto _ : state) {
        auto operation = std::make_shared<ZRExportOperationTomelyArchive>(publications(), ZRExportCollectionList{},
            false, false, 0, QUrl::fromLocalFile(destination), delegate, std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        if (operation->error())
            state.SkipWithError(operation->error().localizedDescription().toStdString().c_str());
    }
    // Size in units of 2^20 bytes: 500 incompressible files of that size should give about 500, so
    // a much smaller figure means that files are absent.
    state.counters["MB"] = double(QFileInfo(destination).size()) / (1 << 20);
}
// Wall time is needed for a fair ratio, because the work of cp and zip happens in child processes
// whose CPU time is not counted for this one.
BENCHMARK(BM_ArchiveExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CopyAndZip(benchmark::State& state)
{
    const QString copies = at(QStringLiteral("Copies"));
    const QString archive = at(QStringLiteral("Copies.zip"));
    for (auto _ : state) {
        QDir(copies).removeRecursively();
        // zip adds to an archive that already exists, so an old one has to go first.
        QFile::remove(archive);
        QDir().mkpath(copies);
        // cp takes many sources only when the target is an existing folder. The "--" keeps any
        // path from being read as an option.
        const int copied = QProcess::execute(QStringLiteral("cp"), QStringList{QStringLiteral("--")} + filePaths() + QStringList{copies});
        QProcess zip;
        // Running inside the folder stores names relative to it, and the archive lies beside the
        // folder, so zip does not pick up its own output.
        zip.setWorkingDirectory(copies);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")});
        // -1 waits without limit; the default would give up after 30 seconds.
        zip.waitForFinished(-1);
        if (copied != 0 || zip.exitCode() != 0)
            state.SkipWithError("cp or zip failed");
    }
    state.counters["MB"] = double(QFileInfo(archive).size()) / (1 << 20);
}
BENCHMARK(BM_CopyAndZip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_ArchiveExport/iterations:1/real_time", "BM_CopyAndZip/iterations:1/real_time",
            " (goal: at most 1.3)");
    });
}
