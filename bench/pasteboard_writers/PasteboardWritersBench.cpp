/*
 * Times copying the references of 500 publications against the citation formatter alone, and
 * re-marking the cite keys of a note against parsing them alone. prepareLibrary() opens a scratch
 * library, loads one small style and fills the shared publication list, style and note that the
 * benchmarks read, so it has to succeed before they run. main() sets up the scratch home and the
 * application object ahead of that. The library write has a benchmark of its own because main()
 * subtracts its time from the copy's before a second comparison with the formatter.
 */
#include "bench/BenchMain.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int publicationCount = 500;
constexpr int noteTags = 200;

QList<std::shared_ptr<ZRPublication>>& benchPublications()
{
    static QList<std::shared_ptr<ZRPublication>> list;
    return list;
}

std::shared_ptr<ZRPublicationStyle>& benchStyle()
{
    static std::shared_ptr<ZRPublicationStyle> style;
    return style;
}

QString& benchNote()
{
    static QString note;
    return note;
}

bool prepareLibrary(const QTemporaryDir& home)
{
    if (!bench::entityModelFound() || !bench::openScratchLibrary())
        return false;
    const QString styles = QDir(home.path()).filePath(QStringLiteral("Styles"));
    QDir().mkpath(styles);
    QFile file(styles + QStringLiteral("/bench.csl"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<style xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\" class=\"in-text\">\n"
               "<info><title>Bench</title><id>bench</id></info>\n"
               "<citation><layout><text variable=\"title\"/></layout></citation>\n"
               "<bibliography><layout><group delimiter=\". \"><text variable=\"title\" font-style=\"italic\"/>"
               "<text variable=\"container-title\"/><date variable=\"issued\"><date-part name=\"year\"/></date>"
               "</group></layout></bibliography>\n</style>\n");
    // Closing writes out the buffered text, which loadUserStyles() reads below.
    file.close();
    const auto shared = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    if (!shared || !shared->openDatabase())
        return false;
    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
    ZRPublicationStylesController::Locations locations;
    // Every location is set under the scratch home, so styles installed on the machine stay out of
    // the measurement. The bench style lies in the custom folder; nothing here creates the folders
    // under local.
    locations.custom = styles;
    locations.libraryStyles = QDir(home.path()).filePath(QStringLiteral("local/Styles"));
    locations.libraryDefault = locations.libraryStyles + QStringLiteral("/Default");
    locations.libraryAdditional = locations.libraryStyles + QStringLiteral("/Additional");
    locations.libraryLocales = locations.libraryStyles + QStringLiteral("/Locales");
    locations.localRoot = QDir(home.path()).filePath(QStringLiteral("local"));
    locations.sharedFolder = home.path();
    controller->setLocations(locations);
    controller->setMetadataStore(ZRLibraryStoreCoordinator::defaultCoordinator());
    controller->loadUserStyles();
    // The style's id and the file's base name are both bench, and this look-up has to be kept in
    // step with them.
    benchStyle() = controller->publicationStyleForIdentifier(QStringLiteral("bench"));
    if (!benchStyle()) {
        std::fprintf(stderr, "The bench style was not loaded.\n");
        return false;
    }
    // writeReferenceForPublications() is passed no style, so the default is set to the one that
    // BM_FormatterAlone() uses, to have both format alike.
    controller->setDefaultPublicationStyle(benchStyle());
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    for (int i = 0; i < publicationCount; ++i) {
        auto made = publications->newPublicationOfType(400, 400, false);
        made->setAttributedTitle(
            ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Study <i>number</i> %1 of the series").arg(i)));
        // Publication 125 gets the key Author125:1905, since 125 % 120 is 5. The note below builds
        // its tags with the same formula, so its 200 tags all name publications that exist.
        made->setValue(QStringLiteral("Author%1:%2").arg(i).arg(1900 + i % 120), QStringLiteral("citekey"));
        made->save();
        benchPublications().append(made);
    }
    for (int i = 0; i < noteTags; ++i)
        benchNote() += QStringLiteral("Some sentence of the note that cites a paper, number %1, then ").arg(i)
            + QStringLiteral("{Author%1:%2} ").arg(i).arg(1900 + i % 120);
    return true;
}

void BM_ReferenceCopy(benchmark::State& state)
{
    ZRMemoryPasteboard board;
    for (auto _ : state) {
        zr::pasteboard::writeReferenceForPublications(board, benchPublications());
        if (!board.dataForType(ZRPasteboard::rtfType))
            state.SkipWithError("no RTF written");
    }
}

void BM_FormatterAlone(benchmark::State& state)
{
    // Copying the list stays outside the loop; making the formatter is inside, so its set-up is
    // part of every measured run.
    ZRCitationFormatter::PublicationList cited;
    for (const auto& publication : benchPublications())
        cited.append(publication);
    for (auto _ : state) {
        const auto formatter = ZRCitationFormatter::formatterWithPublicationStyle(benchStyle());
        benchmark::DoNotOptimize(formatter->styledBibliographyForPublications(cited).string().size());
    }
}

// A character typed at the top of the note moves every tag; the view
// re-marks the whole text after the change, as after every keystroke.
void BM_RemarkNote(benchmark::State& state)
{
    ZRCiteKeyTextView view;
    view.setString(benchNote());
    for (auto _ : state) {
        // A new cursor starts at position 0. No event loop runs here, so only marking done
        // directly on the change is measured. The text grows by one character an iteration, 50 in
        // all.
        QTextCursor top(view.document());
        top.insertText(QStringLiteral("x"));
    }
    benchmark::DoNotOptimize(view.document()->characterCount());
}

void BM_ParseNoteAlone(benchmark::State& state)
{
    const ZRCitekeyFormatter& formatter = ZRCitekeyFormatter::formatterWithCitekeyFormat(0);
    QString note = benchNote();
    for (auto _ : state) {
        // Grows the copy in the same way as the typed character does in BM_RemarkNote(), so both
        // handle texts of the same length; benchNote() itself stays unchanged.
        note.prepend(QLatin1Char('x'));
        benchmark::DoNotOptimize(formatter.citeGroupsForString(note).size());
    }
}

// Without Repetitions() there is a single time per benchmark, so main() looks the names up without
// a median suffix.
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The library write of the copy alone: every cited publication's times-cited
// count raised and saved in one transaction.
void BM_TimesCitedWrite(benchmark::State& state)
{
    // The method is given a list of the base type; the conversion is done once, ahead of the timed
    // loop.
    QList<std::shared_ptr<ZRManagedObject>> objects;
    for (const auto& publication : benchPublications())
        objects.append(publication);
    for (auto _ : state)
        ZRPublicationsController::sharedPublicationsController()->incrementTimesCitedForPublications(objects);
}

BENCHMARK(BM_FormatterAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TimesCitedWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RemarkNote)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_ParseNoteAlone)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the scratch folder goes only after the
    // application object.
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    // An empty value counts as unset; a platform chosen outside is kept. This has to be settled
    // before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv, [&] { return prepareLibrary(home); }, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_ReferenceCopy/iterations:5/real_time", "BM_FormatterAlone/iterations:5/real_time",
            " (goal: at most 1.3)");
        // The copy also raises the times-cited counts, work the formatter alone does not do, so
        // the write is taken off first. With 30 ms for the copy, 10 for the write and 20 for the
        // formatter this prints 1.00.
        const double copy = reporter.time("BM_ReferenceCopy/iterations:5/real_time");
        const double write = reporter.time("BM_TimesCitedWrite/iterations:5/real_time");
        const double formatter = reporter.time("BM_FormatterAlone/iterations:5/real_time");
        // Keeps a formatter time of zero from being divided by; the line is then left out.
        if (formatter > 0)
            std::printf("the copy without its times-cited write / the formatter alone = %.2f\n", (copy - write) / formatter);
        reporter.printRatio("BM_RemarkNote/iterations:50/real_time", "BM_ParseNoteAlone/iterations:50/real_time",
            " (goal: at most 2)");
        std::printf("re-marking a 20 KB note of 200 tags: %.3f ms (goal: under 5 ms)\n",
            reporter.time("BM_RemarkNote/iterations:50/real_time"));
    });
}
