// Formatting a plain-text manuscript into its formatted copy: the cite tags
// read and matched to the manuscript's citations, each formatted in the
// manuscript's CSL style, the bibliography added and the copy written and put
// in place; against pandoc's citeproc making plain text of the same file.
#include "bench/BenchMain.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRSystemClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

// Both arms read the style from this folder, the engine through the manifest and pandoc through
// its --csl argument. Without the file there, prepare returns false.
const QString debianStyles = QStringLiteral("/usr/share/citation-style-language/styles");
const QString styleFile = QStringLiteral("ieee.csl");
constexpr int paperCount = 100;
constexpr int citationCount = 300;

// Made on the first call and removed with its contents when the program ends. Creation can fail,
// so prepare checks isValid before it writes anything.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString manuscriptPath()
{
    return folder().filePath(QStringLiteral("Paper.md"));
}

// The bibliography for pandoc alone; our own arm takes the papers from the library.
QString itemsPath()
{
    return folder().filePath(QStringLiteral("items.json"));
}

// The waits for the editor to open the copy's window are no work of ours:
// they pass at once, moving the clock on.
class ImmediateClock : public ZRClock {
public:
    QDateTime now() const override { return m_system.now().addMSecs(m_skipped); }
    // Only sleeps are skipped: scheduled work still waits its real delay on the system clock.
    void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) override
    {
        m_system.schedule(delay, std::move(handOff));
    }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        // A sleep of 250 ms returns at once and leaves now() 250 ms further on, so code that waits
        // for a deadline still sees it pass. Parts below a millisecond are dropped.
        m_skipped += std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

private:
    ZRSystemClock m_system;
    // Atomic because the formatting runs on a thread of its own, and one clock may be slept on and
    // read from different threads.
    std::atomic<qint64> m_skipped{0};
};

// Whichever style is asked for, by identifier or as the default, the answer is the one set in
// prepare, so both arms format in the same style.
class OneStyle : public ZRManuscriptStyleSource {
public:
    std::shared_ptr<ZRPublicationStyle> style;
    std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle() override { return style; }
    std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString&) override { return style; }
    StyleList defaultStyles() override { return {style}; }
    StyleList allStyles() override { return {style}; }
};

// A Markdown editor's handler: the document is the file, opening a copy
// always works.
class MarkdownHandler : public ZRAppHandler {
public:
    // Must be set before setPermanentManuscriptFromURL is called, as prepare does.
    QUrl url;
    QUrl manuscriptURL() const override { return url; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool openURL(const QUrl&) override { return true; }
    bool saveCopyOfDocumentWithURL(const QUrl&, const QUrl&, bool) override { return false; }
};

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library;
std::shared_ptr<ZRSimpleLibraryStoreCoordinator> nonResident;
std::shared_ptr<MarkdownHandler> handler;

// Takes the key after the first "@", up to a semicolon, a closing bracket or a space: "[@paper1;
// @paper2]" gives "paper1". A tag without a key gives an empty string.
QString pandocKey(const QString& tag)
{
    static const QRegularExpression key(QStringLiteral("@([^;\\]\\s]+)"));
    return key.match(tag).captured(1);
}

// Replaces what the file held, and succeeds only if every byte was accepted.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Builds the state both arms share, in an order that matters: libraries, styles and handler first,
// then the papers, and last the manuscript text, whose tags the handler has to make.
bool prepare()
{
    if (!folder().isValid() || !QFileInfo::exists(QDir(debianStyles).filePath(styleFile)))
        return false;
    const QDir home(folder().path());
    library = ZRSimpleLibraryStoreCoordinator::create(nullptr, home.filePath(QStringLiteral("Library.tomelydb")));
    nonResident = ZRSimpleLibraryStoreCoordinator::create(
        nullptr, home.filePath(QStringLiteral("NonResident.tomelydb")), QStringLiteral("nr"));
    ZRError error;
    // The second library is opened only if the first one was, so the error printed belongs to the
    // one that failed.
    if (!library->openDatabaseWithError(&error) || !nonResident->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No library: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    ZRAppHandler::setCoordinatorProviders([] { return library; }, [] { return nonResident; });
    // Set before any tag is made, because the manuscript must carry citation keys that pandoc can
    // read as well.
    library->setMetadataValue(QString::number(ZRCitekeyFormatter::PandocCitekeyFormat), ZRQuotivaAppCitekeyFormatKey);
    const QString manifest = home.filePath(QStringLiteral("Manifest.json"));
    if (!writeFile(manifest,
            QStringLiteral(R"({"version": 1, "package": "%1", "default": ["%2"]})").arg(debianStyles, styleFile).toUtf8()))
        return false;
    ZRBuiltinStyles::setManifestPath(manifest);
    auto styles = std::make_shared<OneStyle>();
    styles->style = std::make_shared<ZRPublicationStyle>();
    styles->style->setStylesheet_id(QStringLiteral("ieee"));
    styles->style->setTitle(QStringLiteral("IEEE"));
    styles->style->setFilename(styleFile);

    handler = std::make_shared<MarkdownHandler>();
    handler->url = QUrl::fromLocalFile(manuscriptPath());
    handler->setPersistentLibraryStoreCoordinator(library);
    handler->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    handler->setStyleSource(styles);
    handler->setClock(std::make_shared<ImmediateClock>());
    // Does nothing when asked for a thumbnail, so no such work gets into the timing.
    handler->setThumbnailScheduler([](const std::shared_ptr<ZRManagedObject>&) {});
    if (!writeFile(manuscriptPath(), "# Paper\n"))
        return false;
    handler->setPermanentManuscriptFromURL();
    handler->setManuscriptStyle(styles->style);
    if (!handler->manuscript())
        return false;

    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    const QStringList surnames{QStringLiteral("Smith"), QStringLiteral("Okafor"), QStringLiteral("Lindqvist"),
        QStringLiteral("García"), QStringLiteral("Nakamura"), QStringLiteral("Dubois"), QStringLiteral("Kowalski"),
        QStringLiteral("Haddad"), QStringLiteral("Moreau"), QStringLiteral("Petrov")};
    QList<std::shared_ptr<ZRPublication>> papers;
    QJsonArray items;
    for (int i = 0; i < paperCount; ++i) {
        auto paper = publications->newPublicationOfType(400, 400, false);
        paper->setTitle(QStringLiteral("A study of the tides, part %1").arg(i + 1));
        paper->setYear(QString::number(1990 + (i * 7) % 30));
        paper->setPages(QStringLiteral("%1-%2").arg(10 + i).arg(20 + i));
        paper->setCitekey(QStringLiteral("paper%1").arg(i + 1));
        if (!paper->save())
            return false;
        // The two surnames are three places apart in a list of ten, so they always differ: the
        // first paper is by "Smith, Anna and García, Ben".
        publications->setAuthorsFromNames(
            surnames.at(i % 10) + QStringLiteral(", Anna and ") + surnames.at((i + 3) % 10) + QStringLiteral(", Ben"), 0,
            paper);
        paper->save();
        papers.append(paper);
        // The key is taken from a tag the handler made itself and becomes the item's id, so the
        // keys in the manuscript and in pandoc's bibliography agree.
        const QString tag = handler->citationTagForPublications({paper}, std::nullopt);
        items.append(QJsonObject::fromVariantMap(ZRCSLItemMapping::cslItemForPublication(*paper, pandocKey(tag))));
    }
    QString markdown = QStringLiteral("# Tides\n\n");
    for (int i = 0; i < citationCount; ++i) {
        // As 7 and 100 share no factor, the 300 citations go through all papers three times in a
        // mixed order. Every fifth one cites a second paper too: i = 4 cites the papers at
        // positions 28 and 29. That makes 240 single citations and 60 double ones.
        QList<std::shared_ptr<ZRPublication>> cited{papers.at((i * 7) % paperCount)};
        if (i % 5 == 4)
            cited.append(papers.at((i * 7 + 1) % paperCount));
        markdown += QStringLiteral("Paragraph %1 says something %2.\n\n")
                        .arg(i + 1)
                        .arg(handler->citationTagForPublications(cited, std::nullopt));
    }
    if (!writeFile(manuscriptPath(), markdown.toUtf8()) || !writeFile(itemsPath(), QJsonDocument(items).toJson()))
        return false;
    std::printf("%d citations of %d papers in %lld bytes of Markdown\n", citationCount, paperCount,
        static_cast<long long>(markdown.toUtf8().size()));
    return true;
}

void BM_FormatManuscriptCopy(benchmark::State& state)
{
    const QString copy = folder().filePath(QStringLiteral("Paper-formatted.md"));
    qint64 bytes = 0;
    for (auto _ : state) {
        handler->setModifyingManuscript(true);
        // Joined at once, so an iteration lasts until the formatting is done; starting the thread
        // is part of the time.
        std::thread([] { handler->formatManuscriptInSecondaryThread(); }).join();
        handler->setModifyingManuscript(false);
        bytes = QFileInfo(copy).size();
        // QFileInfo gives size 0 for a missing file as well as for an empty one, so this covers
        // both.
        if (bytes == 0) {
            state.SkipWithError("the formatted copy was not written");
            return;
        }
    }
    // Counted once the clock has stopped: reading the citations back is no
    // part of formatting.
    if (handler->citations().size() != citationCount)
        state.SkipWithError("the manuscript's citations were not all read");
    state.counters["bytes"] = double(bytes);
}
// Real time is needed because the work is done on another thread, which the main thread's CPU time
// would leave out. There are no repetitions, so the name main looks up has no "_median".
BENCHMARK(BM_FormatManuscriptCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PandocCiteproc(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new process for each iteration, so pandoc's start and its reading of the style and
        // bibliography are in the time.
        QProcess pandoc;
        pandoc.setStandardInputFile(QProcess::nullDevice());
        pandoc.start(QStringLiteral("pandoc"),
            {QStringLiteral("--citeproc"), QStringLiteral("--csl"), QDir(debianStyles).filePath(styleFile),
                QStringLiteral("--bibliography"), itemsPath(), QStringLiteral("-f"), QStringLiteral("markdown"),
                QStringLiteral("-t"), QStringLiteral("plain"), QStringLiteral("--wrap=none"), manuscriptPath()});
        // Waits up to ten minutes. waitForFinished also returns false if pandoc could not be
        // started, so a machine without it ends up here.
        if (!pandoc.waitForFinished(600000) || pandoc.exitCode() != 0) {
            state.SkipWithError("pandoc failed");
            return;
        }
        bytes = pandoc.readAllStandardOutput().size();
    }
    state.counters["bytes"] = double(bytes);
}
// The work happens in a child process, so only real time shows it.
BENCHMARK(BM_PandocCiteproc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int status = bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_FormatManuscriptCopy/iterations:5/real_time", "BM_PandocCiteproc/iterations:5/real_time",
            " (goal: below 1, faster than pandoc)");
    });
    // The handler is let go while the providers still return the libraries; only then are they
    // replaced with empty ones.
    handler.reset();
    ZRAppHandler::setCoordinatorProviders({}, {});
    return status;
}
