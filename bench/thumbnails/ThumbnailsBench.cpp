// Stored thumbnails of 300 one-page PDFs against poppler rendering the same
// first pages in this process (the work pdftoppm -jpeg -scale-to 600 does,
// without a process per file: pdftoppm reads one PDF per call), and against
// pdftoppm run once per file, the old baseline, which paid for 300 process
// starts. Prints both ratios.

#include "bench/BenchMain.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"
#include "tests/files/thumbnails/ThumbnailPDFs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int fileCount = 300;

// Null until preparePapers sets it; pdfPath and the benchmarks dereference it unchecked, so the
// preparation has to come first.
QTemporaryDir* folder = nullptr;
QString pdftoppm;

QString pdfPath(int index) { return folder->filePath(QStringLiteral("papers/%1.pdf").arg(index)); }

bool preparePapers()
{
    // Static, so the papers outlast this function and are removed at program exit, after the
    // benchmarks have used them.
    static QTemporaryDir dir;
    folder = &dir;
    QDir root(dir.path());
    // One folder holds the input and each benchmark writes to its own, so the three sets of images
    // never overwrite one another.
    if (!root.mkpath(QStringLiteral("papers")) || !root.mkpath(QStringLiteral("ours"))
        || !root.mkpath(QStringLiteral("theirs")) || !root.mkpath(QStringLiteral("poppler")))
        return false;
    for (int i = 0; i < fileCount; ++i) {
        // The QFile is destroyed at the end of each pass, which flushes and closes the paper
        // before anything reads it.
        QFile file(pdfPath(i));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(zr::test::filledPDF({QSize(612, 792)}, zr::test::paperPageContent(i))) <= 0)
            return false;
    }
    pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // A missing pdftoppm does not fail the preparation. The path stays empty, and BM_Pdftoppm
    // skips itself on that.
    if (pdftoppm.isEmpty())
        std::fprintf(stderr, "pdftoppm is not installed; only our thumbnails are timed.\n");
    return true;
}

void BM_StoredThumbnails(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < fileCount; ++i) {
            ZRThumbnailOperation operation(QString(), {}, {}, 0);
            // The operation is set up by hand and run by a direct call, one paper after another,
            // with its error read straight afterwards.
            operation.path = pdfPath(i);
            operation.thumbnailFolder = folder->filePath(QStringLiteral("ours"));
            operation.filename = QStringLiteral("%1.jpg").arg(i);
            operation.performOperation();
            if (operation.error())
                state.SkipWithError("a thumbnail failed");
        }
    }
}

// What pdftoppm -jpeg -scale-to 600 -f 1 -l 1 does for each file, in one
// process: page 1 rendered anti-aliased with its longer side 600 pixels, and
// written as a JPEG of libjpeg's default quality.
void BM_PopplerInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < fileCount; ++i) {
            const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdfPath(i));
            // Poppler also returns a document for a file that needs a password, so a non-null
            // pointer alone does not mean its pages can be read.
            if (!document || document->isLocked()) {
                state.SkipWithError("poppler cannot read a paper");
                return;
            }
            document->setRenderHint(Poppler::Document::Antialiasing);
            document->setRenderHint(Poppler::Document::TextAntialiasing);
            const std::unique_ptr<Poppler::Page> page = document->page(0);
            // A page that could not be loaded gives an empty size, so the one check below covers
            // both cases and also keeps the division from meeting a zero length.
            const QSizeF points = page ? page->pageSizeF() : QSizeF();
            if (points.isEmpty()) {
                state.SkipWithError("poppler cannot read a page");
                return;
            }
            // Page sizes are in points, 72 to the inch. For these 612 by 792 pages that is 600 *
            // 72 / 792, about 54.5 dpi, which makes the long side 600 pixels and the short one
            // about 464.
            const double dpi = 600.0 * 72.0 / std::max(points.width(), points.height());
            const QImage image = page->renderToImage(dpi, dpi);
            if (image.isNull() || !image.save(folder->filePath(QStringLiteral("poppler/%1.jpg").arg(i)), "JPEG", 75)) {
                state.SkipWithError("poppler's page was not written");
                return;
            }
        }
    }
}

// The old baseline: pdftoppm started once per file.
void BM_Pdftoppm(benchmark::State& state)
{
    if (pdftoppm.isEmpty()) {
        state.SkipWithError("pdftoppm is not installed");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < fileCount; ++i) {
            QProcess process;
            // The last argument is only the start of the output name; pdftoppm adds the page
            // number and the extension itself.
            process.start(pdftoppm, {QStringLiteral("-jpeg"), QStringLiteral("-scale-to"), QStringLiteral("600"),
                                        QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("1"), pdfPath(i),
                                        folder->filePath(QStringLiteral("theirs/%1").arg(i))});
            // The wait also gives false when the program could not be started, or is still running
            // after 60 seconds.
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                state.SkipWithError("pdftoppm failed");
        }
    }
}

// Real time lets the three be compared, since pdftoppm works in processes of its own. No
// repetitions are set, so the names looked up in main end in "/real_time" with no "_median".
BENCHMARK(BM_StoredThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PopplerInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, preparePapers, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_StoredThumbnails/iterations:3/real_time", "BM_PopplerInProcess/iterations:3/real_time",
            " (goal: at most 1)");
        reporter.printRatio(
            "BM_StoredThumbnails/iterations:3/real_time", "BM_Pdftoppm/iterations:3/real_time", " (old baseline)");
    });
}
