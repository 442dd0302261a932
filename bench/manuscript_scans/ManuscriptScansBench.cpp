// Reading a manuscript's citations: the fields of a word-processor document
// carrying citation XML, and the cite tags of a Markdown text; each against
// what the same work costs without the engine (raw SQL for the fields,
// pandoc reading the text for the tags).
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// BM_MetadataScan cites publications 0, 10, 20 and so on, so fieldCount * 10 must not exceed this
// number if the cited publications are to stay distinct.
constexpr int publicationCount = 10000;
constexpr int fieldCount = 1000;
constexpr int tagCount = 3000;
constexpr qsizetype markdownSize = qsizetype(2) << 20;

// A field of the document: its hidden citation XML, its visible text and
// where that lies in the main text.
struct Field : ZRManuscriptObject {
    QString metadata;
    QString visible;
    // Offset and length in QString units of DocumentHandler::text, not in UTF-8 bytes.
    ZRCiteRange range;
    QString description() const override { return visible; }
};

// A word-processor document in memory: fields in its main text, no notes.
class DocumentHandler : public ZRAppHandler {
public:
    QString text;
    // In document order. The index of a field here is also its index in Setup::fieldTexts and
    // Setup::citedUUIDs.
    QList<std::shared_ptr<Field>> fields;

    bool supportsInsertionOfMetadata() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    // Builds a new list of base pointers to the same Field objects, so a change made through an
    // item reaches the document.
    ZRManuscriptObjectList metadataItems() const override { return {fields.cbegin(), fields.cend()}; }
    ZRManuscriptObjectList containers() const override { return {}; }
    // Null goes with the empty containers() above: a field lies in the main text and in no
    // container.
    ZRManuscriptObjectRef containerForMetadataItem(const ZRManuscriptObjectRef&) const override { return nullptr; }
    QString metadataStringForItem(const ZRManuscriptObjectRef& item) const override { return field(item).metadata; }
    QString visibleStringForItem(const ZRManuscriptObjectRef& item) const override { return field(item).visible; }
    ZRCiteRange rangeForMetadataItem(const ZRManuscriptObjectRef& item) const override { return field(item).range; }
    // Overwrites the field's XML in place. A scan that writes back therefore changes the document,
    // which is why resetDocument() restores the XML from Setup::fieldTexts.
    bool setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item) override
    {
        static_cast<Field&>(*item).metadata = metadata;
        return true;
    }
    std::optional<QString> manuscriptString() override { return text; }

private:
    // The cast is unchecked. It holds because metadataItems() hands out Field objects and nothing
    // else; another kind of item in that list would make it undefined behaviour. The item must not
    // be null either.
    static const Field& field(const ZRManuscriptObjectRef& item) { return static_cast<const Field&>(*item); }
};

// What prepare() builds once and the benchmarks share. Members are destroyed in reverse order, so
// home comes first: its directory is removed after the coordinators and the handler below have
// been released.
struct Setup {
    QTemporaryDir home;
    QString libraryPath;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> nonResident;
    std::shared_ptr<DocumentHandler> handler;
    std::shared_ptr<ZRPublication> manuscript;
    // Entry i is the uuid of the publication that field i cites. BM_RawLookupsAndInserts looks up
    // these same uuids, so both sides read the same rows.
    QStringList citedUUIDs;
    // The citation XML of each field as first written, kept apart from the fields because a scan
    // may replace theirs.
    QStringList fieldTexts;
    // The main text around the fields.
    QString documentText;
    QString markdownPath;
    // The same text as the file at markdownPath: BM_CiteTagScan reads this string, BM_Pandoc the
    // file.
    QString markdown;
};

// One instance for the whole run, made on the first call. The coordinator providers set in
// prepare() come back here too, so they hand out the same two stores as the benchmarks use.
Setup& setup()
{
    static Setup made;
    return made;
}

// The store gives out its controllers by class name as a base type; the cast yields null if the
// controller found is of another class.
std::shared_ptr<ZRPublicationsController> publicationsOf(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        store->controllerOfClass(ZRPublicationsController::controllerClassName));
}

std::shared_ptr<ZRCitationsController> citationsOf(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    return std::dynamic_pointer_cast<ZRCitationsController>(
        store->controllerOfClass(ZRCitationsController::controllerClassName));
}

// Prose around the tags, so the text reads as a manuscript does.
const QString prose = QStringLiteral(
    "The tides of the northern basin rise twice a day, and their range grows toward the head of the bay, "
    "where the shallows narrow the channel. ");

bool prepare()
{
    Setup& s = setup();
    if (!s.home.isValid())
        return false;
    s.libraryPath = QDir(s.home.path()).filePath(QStringLiteral("Library.tomelydb"));
    s.library = ZRSimpleLibraryStoreCoordinator::create(nullptr, s.libraryPath);
    s.nonResident = ZRSimpleLibraryStoreCoordinator::create(
        nullptr, QDir(s.home.path()).filePath(QStringLiteral("NonResident.tomelydb")), QStringLiteral("nr"));
    ZRError error;
    if (!s.library->openDatabaseWithError(&error) || !s.nonResident->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No library: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    ZRAppHandler::setCoordinatorProviders([] { return setup().library; }, [] { return setup().nonResident; });
    const auto publications = publicationsOf(s.library);
    QList<std::shared_ptr<ZRPublication>> library;
    // One transaction around the 10,001 saves, so that preparing the library does not pay for a
    // commit per publication.
    s.library->transaction([&] {
        for (int i = 0; i < publicationCount; ++i) {
            auto made = publications->newPublicationOfType(400, 400, false);
            made->setTitle(QStringLiteral("On the tides of basin %1").arg(i));
            made->setCitekey_base(QStringLiteral("Author%1").arg(i));
            // Years run from 1950 to 2019 and start again: publication 75 gets 1950 + 5 = 1955.
            made->setYear(QString::number(1950 + i % 70));
            // The Markdown tags below are spelled after this pattern. If the two drift apart, the
            // keys stay unresolved and BM_CiteTagScan ends with an error.
            made->setCitekey(QStringLiteral("author%1tides").arg(i));
            made->setDoi(QStringLiteral("10.5555/tides.%1").arg(i));
            made->save();
            // The index in this list equals the number in the title, citekey and DOI, which the
            // fields below rely on.
            library.append(made);
        }
        s.manuscript = publications->newPublicationOfType(400, 410, false);
        s.manuscript->setManuscript(true);
        s.manuscript->setTitle(QStringLiteral("Manuscript"));
        s.manuscript->save();
        return true;
    });

    s.handler = std::make_shared<DocumentHandler>();
    s.handler->setPersistentLibraryStoreCoordinator(s.library);
    s.handler->setNonResistentPersistentLibraryStoreCoordinator(s.nonResident);
    // An empty scheduler, so thumbnail work asked for through the handler does not run beside the
    // scans and blur their times.
    s.handler->setThumbnailScheduler([](const std::shared_ptr<ZRManagedObject>&) {});
    s.handler->setManuscript(s.manuscript);

    // Fields citing every tenth publication, each a citation of one not yet
    // recorded in this library (a document written elsewhere): the XML names
    // the publication, the scan finds it by its uuid and makes the record.
    for (int i = 0; i < fieldCount; ++i) {
        // Field 3 cites publication 30 and field 999 publication 9990. With the present counts the
        // remainder never wraps; it guards the index if fieldCount is raised.
        const auto& cited = library.at((i * 10) % publicationCount);
        ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("citation"));
        ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("publications"));
        list.addChild(zr::citationxml::partialXMLRepresentation(*cited, publications.get()));
        element.addChild(list);
        // The XML goes into fieldTexts and not into the field, whose metadata stays empty until
        // resetDocument() copies it over before a scan.
        s.fieldTexts.append(zr::citationxml::compactText(element));
        s.citedUUIDs.append(cited->uuid());
        auto field = std::make_shared<Field>();
        // Field 3 reads "(Author30, 1980)": i * 10 is the publication's number, and its year is
        // 1950 + 30 % 70.
        field->visible = QStringLiteral("(Author%1, %2)").arg(i * 10).arg(cited->year());
        s.handler->text += prose.first(60);
        // Must be taken after the prose and before the visible text is appended, since the present
        // size is where the field starts. Field 0, "(Author0, 1950)", gets offset 60 and length
        // 15; field 1 then starts at 75 + 60 = 135.
        field->range = {quint64(s.handler->text.size()), quint64(field->visible.size())};
        s.handler->text += field->visible;
        s.handler->fields.append(field);
    }
    s.documentText = s.handler->text;

    // The Markdown: prose with Pandoc tags of one to three keys, some with
    // locators and prefixes, until 2 MB.
    QString& markdown = s.markdown;
    markdown.reserve(markdownSize + 4096);
    markdown += QStringLiteral("# Tides\n\n");
    // 2,097,152 / 3,000 gives 699 characters per tag, rounded down.
    const qsizetype perTag = markdownSize / tagCount;
    for (int t = 0; t < tagCount; ++t) {
        // Adds whole copies of the prose until tag t is due, so tag 2 comes no earlier than
        // character 1,398. This spreads the tags over the text instead of crowding them at its
        // start.
        while (markdown.size() < perTag * t)
            markdown += prose;
        // Steps of seven scatter the keys over the library: t = 1,500 gives 10,500 % 10,000 = 500.
        // The remainder, here and on the neighbouring keys, keeps each number below
        // publicationCount, so that a publication exists for it.
        const int k = (t * 7) % publicationCount;
        switch (t % 3) {
        case 0:
            markdown += QStringLiteral("[@author%1tides]. ").arg(k);
            break;
        case 1:
            // t = 1 gives k = 7 and writes "[see @author7tides, p. 2; @author8tides]. ". The page
            // runs from 1 to 90.
            markdown += QStringLiteral("[see @author%1tides, p. %2; @author%3tides]. ").arg(k).arg(t % 90 + 1).arg((k + 1) % publicationCount);
            break;
        default:
            // The blank line ends the paragraph after every third tag, so the text does not become
            // one paragraph of 2 MB.
            markdown += QStringLiteral("[@author%1tides; @author%2tides; @author%3tides, chap. 2].\n\n")
                            .arg(k)
                            .arg((k + 2) % publicationCount)
                            .arg((k + 3) % publicationCount);
        }
    }
    // Fills up what is left after the last tag; the loop above stops near 2999 * 699 = 2,096,301
    // characters.
    while (markdown.size() < markdownSize)
        markdown += prose;
    s.markdownPath = QDir(s.home.path()).filePath(QStringLiteral("Manuscript.md"));
    QFile file(s.markdownPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(markdown.toUtf8()) < 0)
        return false;
    std::printf("Library of %d publications; %d fields; Markdown of %.1f MB with %d tags\n", publicationCount,
        fieldCount, double(markdown.toUtf8().size()) / (1 << 20), tagCount);
    return true;
}

// The document back as it was written (the cite-tag scan leaves the
// Markdown as its text), and no citation records: every iteration makes the
// same 1,000 records.
void resetDocument()
{
    Setup& s = setup();
    s.handler->text = s.documentText;
    for (int i = 0; i < fieldCount; ++i)
        s.handler->fields.at(i)->metadata = s.fieldTexts.at(i);
    // Without this the next scan would meet the records of the one before and could reuse them,
    // which is less work than making them. BM_MetadataScan calls it while the timer is paused.
    citationsOf(s.library)->deleteCitations(citationsOf(s.library)->citationsForManuscript(s.manuscript));
}

void BM_MetadataScan(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        resetDocument();
        // Set before the scan and cleared after it, both with the timer paused, so that just the
        // refresh itself is timed.
        s.handler->setQueryingManuscript(true);
        state.ResumeTiming();
        const auto scan = s.handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true);
        state.PauseTiming();
        s.handler->setQueryingManuscript(false);
        // Guards the comparison: a scan that gave nothing, or lost fields, would look fast.
        // Leaving the loop with the timer paused is allowed once an error has been set.
        if (!scan || scan->size() != fieldCount) {
            state.SkipWithError("the scan did not find every field");
            break;
        }
        // The timer has to run again when the iteration ends, because the library stops it itself
        // as the loop finishes.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fieldCount);
}
// Five repetitions of one iteration, reported as aggregates. main() compares the medians, so one
// slow repetition does not decide the ratio.
BENCHMARK(BM_MetadataScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The same look-ups and rows by hand on the library's database: each cited
// publication read by its uuid into plain fields, and one Citation row and
// one CitationItem row per field, in one transaction.
void BM_RawLookupsAndInserts(benchmark::State& state)
{
    Setup& s = setup();
    // The library's own connection: its capture triggers run for these rows
    // as for the scan's.
    sqlite3* db = s.library->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* citation = nullptr;
    sqlite3_stmt* item = nullptr;
    // Prepared once, outside the timed loop, and reused for each field, so the baseline does not
    // pay for parsing SQL a thousand times.
    sqlite3_prepare_v2(db, "SELECT * FROM Publication WHERE uuid = ?", -1, &select, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO Citation (uuid, object_id, priority, citekey_format, created_at, updated_at) "
        "VALUES (?, ?, ?, 21, 0, 0)",
        -1, &citation, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO CitationItem (uuid, citation, object_id, priority, locator_type, created_at, updated_at) "
        "VALUES (?, ?, ?, 0, 999, 0, 0)",
        -1, &item, nullptr);
    if (!select || !citation || !item) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    // Worked out from the statement's columns before the timing starts, then shared by the reads
    // of every field.
    const bench::PlainLayout layout = bench::plainLayout(select);
    const QByteArray owner = s.manuscript->uuid().toUtf8();
    for (auto _ : state) {
        qint64 found = 0;
        // IMMEDIATE takes the write lock at the start, instead of at the first insert after the
        // reads have begun.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < fieldCount; ++i) {
            const QByteArray uuid = s.citedUUIDs.at(i).toUtf8();
            bench::bindText(select, 1, uuid);
            const auto rows = bench::readPlainRows<bench::PlainPublicationRow>(select, layout, 1);
            // One row is expected per uuid, so the sum must come to fieldCount. A missing
            // publication shows up in the check after the commit.
            found += qint64(rows.size());
            const QByteArray citationUUID = bench::uuidOf('c', i);
            bench::bindText(citation, 1, citationUUID);
            bench::bindText(citation, 2, owner);
            // The field's place in the document, so the rows keep the order of the citations.
            sqlite3_bind_int64(citation, 3, i);
            sqlite3_step(citation);
            // A statement has to be reset after a step before it can be bound again for the next
            // field.
            sqlite3_reset(citation);
            bench::bindText(item, 1, bench::uuidOf('i', i));
            bench::bindText(item, 2, citationUUID);
            bench::bindText(item, 3, uuid);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        state.PauseTiming();
        if (!committed || found != fieldCount) {
            state.SkipWithError("the raw rows were not all read and written");
            break;
        }
        // Removes this benchmark's own rows, untimed, so that the next repetition can insert the
        // same uuids. The patterns must fit what bench::uuidOf makes for 'c' and 'i'. The items go
        // before the citations they refer to.
        sqlite3_exec(db, "DELETE FROM CitationItem WHERE uuid LIKE 'i%-0000-4000-8000-000000000000'; "
                         "DELETE FROM Citation WHERE uuid LIKE 'c%-0000-4000-8000-000000000000'",
            nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    // Reached after a break as well, so a failed check still releases the statements.
    sqlite3_finalize(select);
    sqlite3_finalize(citation);
    sqlite3_finalize(item);
    state.SetItemsProcessed(state.iterations() * fieldCount);
}
BENCHMARK(BM_RawLookupsAndInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CiteTagScan(benchmark::State& state)
{
    Setup& s = setup();
    qsizetype citations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the unscanned Markdown back, so each repetition finds the same tags. The field
        // benchmark restores its own text through resetDocument(), so the two can take turns on
        // one handler.
        s.handler->text = s.markdown;
        s.handler->setQueryingManuscript(true);
        state.ResumeTiming();
        s.handler->refreshManuscriptInfoBasedOnCitationTags();
        state.PauseTiming();
        s.handler->setQueryingManuscript(false);
        citations = citationsOf(s.library)->citationsForManuscript(s.manuscript).size();
        // One citation is expected per tag, not per key: the 3,000 tags hold 6,000 keys. The count
        // covers the whole manuscript, so it fits only if no records of earlier scans remain
        // beside the new ones.
        if (citations != tagCount || !s.handler->unresolvedCitekeys().isEmpty()) {
            state.SkipWithError("the scan did not cite every tag's publications");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["citations"] = double(citations);
}
BENCHMARK(BM_CiteTagScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Pandoc(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        // Pandoc's start-up, its reading of the file and its writing of the JSON tree are all part
        // of the time measured.
        QProcess pandoc;
        pandoc.setStandardInputFile(QProcess::nullDevice());
        pandoc.start(QStringLiteral("pandoc"),
            {QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-t"), QStringLiteral("json"), setup().markdownPath});
        // False as well if pandoc cannot be started or takes longer than ten minutes.
        if (!pandoc.waitForFinished(600000) || pandoc.exitCode() != 0) {
            state.SkipWithError("pandoc failed");
            return;
        }
        bytes = pandoc.readAllStandardOutput().size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Pandoc)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The library is prepared only once the entity model has been found; otherwise && stops there
    // and preparation counts as failed.
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && prepare(); },
        [](const RatioReporter& reporter) {
            // These names are put together from the registrations above: function, iterations,
            // repetitions and the aggregate. Changing any of them there means changing it here
            // too.
            reporter.printRatio("BM_MetadataScan/iterations:1/repeats:5_median",
                "BM_RawLookupsAndInserts/iterations:1/repeats:5_median", " (goal <= 3)");
            reporter.printRatio("BM_CiteTagScan/iterations:1/repeats:5_median", "BM_Pandoc/iterations:1/repeats:5_median",
                " (goal <= 0.5)");
        });
}
