#include "bench/BenchMain.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"
#include "tests/files/thumbnails/ThumbnailPDFs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int fileCount = 300;

QTemporaryDir* folder = nullptr;
QString pdftoppm;

QString pdfPath(int index) { return folder->filePath(QStringLiteral("papers/%1.pdf").arg(index)); }

bool preparePapers()
{
    static QTemporaryDir dir;
    folder = &dir;
    QDir root(dir.path());
    if (!root.mkpath(QStringLiteral("papers")) || !root.mkpath(QStringLiteral("ours"))
        || !root.mkpath(QStringLiteral("theirs")))
        return false;
    for (int i = 0; i < fileCount; ++i) {
        QFile file(pdfPath(i));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(zr::test::filledPDF({QSize(612, 792)}, zr::test::paperPageContent(i))) <= 0)
            return false;
    }
    pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        std::fprintf(stderr, "pdftoppm is not installed; only our thumbnails are timed.\n");
    return true;
}

void BM_StoredThumbnails(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < fileCount; ++i) {
            ZRThumbnailOperation operation(QString(), {}, {}, 0);
            operation.path = pdfPath(i);
            operation.thumbnailFolder = folder->filePath(QStringLiteral("ours"));
            operation.filename = QStringLiteral("%1.jpg").arg(i);
            operation.performOperation();
            if (operation.error())
                state.SkipWithError("a thumbnail failed");
        }
    }
}

void BM_Pdftoppm(benchmark::State& state)
{
    if (pdftoppm.isEmpty()) {
        state.SkipWithError("pdftoppm is not installed");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < fileCount; ++i) {
            QProcess process;
            process.start(pdftoppm, {QStringLiteral("-jpeg"), QStringLiteral("-scale-to"), QStringLiteral("600"),
                                        QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("1"), pdfPath(i),
                                        folder->filePath(QStringLiteral("theirs/%1").arg(i))});
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                state.SkipWithError("pdftoppm failed");
        }
    }
}

BENCHMARK(BM_StoredThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, preparePapers, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_StoredThumbnails/iterations:3/real_time", "BM_Pdftoppm/iterations:3/real_time",
            " (goal: at most 1)");
    });
}
