// The texlive BibTeX corpus imported into a fresh library by a child process
// of this program (started as "--import-child"), timed and measured with
// wait4, next to bib2xml converting the same corpus as one file.

#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. runChild passes it on, so a child inherits this
// process's environment.
extern char** environ;

namespace {

const char* const childFlag = "--import-child";
// Only printed beside the measured peak; going over it does not fail the run.
constexpr double peakGoalMB = 150;

// Every .bib file of the texlive trees, in path order.
QStringList corpusFiles()
{
    QStringList files;
    for (const QString& root : {QStringLiteral("/usr/share/texlive"), QStringLiteral("/usr/share/texmf")}) {
        QDirIterator it(root, {QStringLiteral("*.bib")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    }
    // QDirIterator promises no order. Sorting gives the import and the concatenated file the same
    // sequence on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Tells how much the import stored and ends the loop at its end.
class StoreObserver : public ZRImportObserver {
public:
    // The loop is held by reference and must outlive the observer's callbacks. importChild
    // declares it before the observer for that reason.
    explicit StoreObserver(QEventLoop& loop)
        : m_loop(loop)
    { }
    void didStoreImport(qsizetype storedCount, const ZRError& error) override
    {
        stored = storedCount;
        storeError = error;
    }
    void didFinishImport(const std::shared_ptr<ZRPlugin>&) override { m_loop.quit(); }

    // Stays -1 if didStoreImport is never called, which BM_Import then rejects because it wants a
    // count above zero.
    qsizetype stored = -1;
    ZRError storeError;

private:
    QEventLoop& m_loop;
};

// The child: the corpus imported into a new library in a scratch home; prints
// "<stored> <rows>" (the import's count, the library's publications other
// than the containers made for them) on standard output. A folder given after
// the flag becomes the home and keeps the library, to compare two builds'.
int importChild(int argc, char** argv)
{
    QTemporaryDir home;
    if (argc > 2) {
        home.setAutoRemove(false);
        setenv("HOME", argv[2], 1);
    } else if (!bench::useScratchHome(home)) {
        return 1;
    }
    QCoreApplication application(argc, argv);
    if (!bench::entityModelFound() || !bench::openScratchLibrary())
        return 1;
    QList<QUrl> urls;
    for (const QString& path : corpusFiles())
        urls.append(QUrl::fromLocalFile(path));
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto controller = ZRPluginController::create<ZRImportController>();
    controller->setPersistentLibraryStoreCoordinator(library);
    const auto importer
        = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(ZRImporterBibTeX::importerIdentifier));
    if (!importer)
        return 1;
    QEventLoop loop;
    const auto observer = std::make_shared<StoreObserver>(loop);
    // The result comes through the observer: exec() returns once didFinishImport quits the loop,
    // and only then are the count and the error read.
    controller->importFileURLs(urls, importer, observer);
    loop.exec();
    // A store error is printed but does not change the exit status. The benchmark judges the run
    // by the two numbers instead.
    if (!observer->storeError.isNull())
        std::fprintf(stderr, "%s\n", qPrintable(observer->storeError.debugDescription()));
    // BETWEEN includes both ends, so types -999 to -1 are left out. A row whose type is NULL is
    // not counted either, as the comparison yields NULL.
    const auto rows = library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Publication WHERE type NOT BETWEEN -999 AND -1"));
    const long long stored = rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    // BM_Import reads this line back with the same "%lld %lld" format, so the two must change
    // together. Nothing else may be printed to standard output before it.
    std::printf("%lld %lld\n", static_cast<long long>(observer->stored), stored);
    std::fflush(stdout);
    library->closeDatabase();
    return 0;
}

// One child's run: its exit status, peak resident size and standard output.
struct ChildRun {
    // The defaults describe a failure. A run that stops early in runChild returns them, and
    // callers need only test exited and status.
    bool exited = false;
    int status = -1;
    double peakMB = 0;
    std::string output;
};

// The child's standard error goes to /dev/null: the import logs every
// problem of the corpus's files (run the program with --import-child to read
// them).
ChildRun runChild(const std::vector<std::string>& arguments, const char* outputFile = nullptr)
{
    // Starts the program, collects its standard output through a pipe until the end of file, then
    // reaps it for its status and memory use. With outputFile set, standard output goes to that
    // file and output stays empty.
    ChildRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFile)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child carries out these actions in the order they were added. The pipe's write end must
    // be duplicated onto standard output before the closes below, or there would be nothing left
    // to duplicate.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // The pointers refer to the strings in arguments, which must stay alive and unchanged until
    // the spawn. The cast only satisfies posix_spawnp's signature, and the list has to end in a
    // null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end first. While it stays open, the read loop below
    // would never see the end of the file, even after the child has gone.
    close(pipeFds[1]);
    if (spawned == 0) {
        // The pipe is drained before the wait. A child that fills the pipe blocks until somebody
        // reads, so waiting first could leave both processes stuck.
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of the child it reaps, so each run gets its own peak instead of a
    // maximum over all earlier children.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.exited = WIFEXITED(status);
    // A child ended by a signal has no exit code; it keeps exited false and status -1.
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in kilobytes: 153600 becomes 150 MB.
    run.peakMB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// Both paths are set in main before the benchmarks run. The peaks below are the highest over all
// successful runs and stay 0 if there was none.
std::string selfPath;
std::string concatenatedPath;
double importPeakMB = 0;
double bib2xmlPeakMB = 0;

void BM_Import(benchmark::State& state)
{
    long long stored = 0;
    long long rows = 0;
    for (auto _ : state) {
        const ChildRun run = runChild({selfPath, childFlag});
        // The output must yield both numbers; a child that exits with 0 but prints something else
        // still counts as failed.
        if (!run.exited || run.status != 0
            || std::sscanf(run.output.c_str(), "%lld %lld", &stored, &rows) != 2) {
            state.SkipWithError("the import child failed");
            return;
        }
        importPeakMB = std::max(importPeakMB, run.peakMB);
        state.counters["peak_MB"] = run.peakMB;
    }
    // The import must have stored records, and the library must hold them
    // (and the books it made for chapters).
    if (stored <= 0 || rows < stored)
        state.SkipWithError("the library does not hold every stored record");
    state.counters["records"] = double(stored);
}

void BM_Bib2xml(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("bib2xml"));
    if (tool.isEmpty()) {
        state.SkipWithError("bib2xml is not installed (Debian bibutils)");
        return;
    }
    for (auto _ : state) {
        // The converted text goes straight to /dev/null, so passing it through the pipe adds
        // nothing to bib2xml's time.
        const ChildRun run = runChild({tool.toStdString(), concatenatedPath}, "/dev/null");
        if (!run.exited || run.status != 0) {
            state.SkipWithError("bib2xml failed");
            return;
        }
        bib2xmlPeakMB = std::max(bib2xmlPeakMB, run.peakMB);
        state.counters["peak_MB"] = run.peakMB;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before anything else, so that a child goes straight to the import and never builds
    // the concatenated file or starts benchmarks of its own.
    if (argc > 1 && std::strcmp(argv[1], childFlag) == 0)
        return importChild(argc, argv);
    const QStringList files = corpusFiles();
    if (files.isEmpty()) {
        std::printf("Skipped: no .bib files under /usr/share/texlive or /usr/share/texmf (Debian "
                    "texlive-bibtex-extra, texlive-publishers)\n");
        return 0;
    }
    selfPath = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()).toStdString();
    QTemporaryDir scratch;
    QFile concatenated(QDir(scratch.path()).filePath(QStringLiteral("texlive.bib")));
    if (!scratch.isValid() || !concatenated.open(QIODevice::WriteOnly))
        return 1;
    for (const QString& path : files) {
        QFile file(path);
        // The added newline keeps the last line of one file from running into the first line of
        // the next when a file lacks its final line break.
        if (!file.open(QIODevice::ReadOnly) || concatenated.write(file.readAll() + "\n") < 0)
            return 1;
    }
    // Closing writes out what QFile still buffers; bib2xml opens the file by name and would
    // otherwise miss its end. The scratch folder lives until main returns, after the last run.
    concatenated.close();
    concatenatedPath = QFile::encodeName(concatenated.fileName()).toStdString();
    std::printf("%lld .bib files, %lld bytes\n", static_cast<long long>(files.size()),
        static_cast<long long>(concatenated.size()));

    for (auto* registered :
        {benchmark::RegisterBenchmark("BM_Import", BM_Import), benchmark::RegisterBenchmark("BM_Bib2xml", BM_Bib2xml)}) {
        // Real time is needed because the work happens in child processes, whose processor time is
        // not in this process's own. These settings also form the names that printRatio looks up
        // below, such as "/iterations:1/repeats:5/real_time_median".
        registered->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    // The corpus is already prepared above, so the setup step has nothing to do.
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return true; },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_Import/iterations:1/repeats:5/real_time_median",
                "BM_Bib2xml/iterations:1/repeats:5/real_time_median", " (goal: at most 1)");
            if (importPeakMB > 0)
                std::printf("import peak resident size %.1f MB (goal: below %.0f MB), bib2xml %.1f MB\n",
                    importPeakMB, peakGoalMB, bib2xmlPeakMB);
        });
}
