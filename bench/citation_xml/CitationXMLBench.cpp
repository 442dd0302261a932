// The citation XML a manuscript carries: each citation written as its
// compact element, parsed back and its publications found in the library,
// against parsing the same texts with libxml2 and looking the publications
// up by hand in SQL.
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

// Has to be at least citationCount times perCitation, 30,000 here, because each citation takes
// publications of its own. The other 20,000 are never cited and only make the library larger.
constexpr int libraryCount = 50000;
constexpr int citationCount = 10000;
constexpr int perCitation = 3;
constexpr int authorsPerPublication = 4;
// Far fewer authors than publications, so each of them is shared by many.
constexpr int authorPool = 2000;
// One citation in this many names its first publication under a uuid this
// library does not know (a document written with another library): the DOI
// finds it.
constexpr int foreignEvery = 10;

// Filled once by prepare and then read by both benchmarks. The directory is declared first and so
// destroyed last, after the library whose file lies in it.
struct Setup {
    QTemporaryDir home;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library;
    std::shared_ptr<ZRPublicationsController> publications;
    QList<std::shared_ptr<ZRCitation>> citations;
    // For each foreign citation, its first publication's uuid and the one the
    // other library gave it.
    QHash<int, std::pair<QString, QString>> foreign;
    // The texts as written, with the foreign uuids in place: the baseline's input.
    QList<QByteArray> texts;
};

Setup& setup()
{
    static Setup made;
    return made;
}

// Gives null if the store has no controller of that class, which prepare checks before using any
// of them.
template <class Controller> std::shared_ptr<Controller> controllerOf(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    return std::dynamic_pointer_cast<Controller>(store->controllerOfClass(Controller::controllerClassName));
}

// Writes the citation anew at each call. For a foreign citation the uuid is swapped in the
// finished text, so the record in the library keeps its own and only the text names one that is
// unknown here.
QString writtenText(int index)
{
    Setup& s = setup();
    QString text = zr::citationxml::compactCitationText(*s.citations.at(index), s.publications.get());
    if (const auto found = s.foreign.constFind(index); found != s.foreign.cend())
        text.replace(found->first, found->second);
    return text;
}

// Fills the library, then the citations, and last the texts, which depend on both.
bool prepare()
{
    Setup& s = setup();
    if (!s.home.isValid())
        return false;
    s.library = ZRSimpleLibraryStoreCoordinator::create(nullptr, QDir(s.home.path()).filePath(QStringLiteral("Library.tomelydb")));
    ZRError error;
    if (!s.library->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No library: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    s.publications = controllerOf<ZRPublicationsController>(s.library);
    const auto authors = controllerOf<ZRAuthorsController>(s.library);
    const auto citations = controllerOf<ZRCitationsController>(s.library);
    if (!s.publications || !authors || !citations)
        return false;
    QList<std::shared_ptr<ZRPublication>> library;
    // One transaction spans the authors, publications and citations, so they are not committed one
    // by one.
    s.library->transaction([&] {
        QList<std::shared_ptr<ZRAuthor>> pool;
        for (int a = 0; a < authorPool; ++a) {
            auto author = authors->newAuthorWithNameComponents(
                {{QStringLiteral("lastName"), QStringLiteral("Marlowe%1").arg(a)}, {QStringLiteral("firstName"), QStringLiteral("Ada")}},
                0, false);
            author->save();
            pool.append(author);
        }
        for (int i = 0; i < libraryCount; ++i) {
            auto made = s.publications->newPublicationOfType(400, 400, false);
            made->setTitle(QStringLiteral("Currents of the western shelf, part %1").arg(i));
            made->setYear(QString::number(1950 + i % 70));
            // The DOI carries the publication's number, so it is unique and a lookup by it can
            // find only the right one.
            made->setDoi(QStringLiteral("10.5555/shelf.%1").arg(i));
            made->setVolume(QString::number(i % 90 + 1));
            made->setStartpage(QString::number(i % 400 + 1));
            made->save();
            // Only the 30,000 publications that get cited are given authors.
            if (i < citationCount * perCitation) {
                QList<std::shared_ptr<ZRAuthor>> people;
                // The steps of 13 keep the four authors of a publication distinct: for publication
                // 300 they are numbers 100, 113, 126 and 139 of the pool.
                for (int k = 0; k < authorsPerPublication; ++k)
                    people.append(pool.at((i * 7 + k * 13) % authorPool));
                s.publications->addAuthors(people, 0, made);
            }
            library.append(made);
        }
        // Left out of the list that citations draw from, so the manuscript never cites itself.
        auto manuscript = s.publications->newPublicationOfType(400, 410, false);
        manuscript->setManuscript(true);
        manuscript->setTitle(QStringLiteral("Manuscript"));
        manuscript->save();
        // Citations take consecutive groups that do not overlap: citation 2 cites publications 6,
        // 7 and 8.
        for (int c = 0; c < citationCount; ++c) {
            ZRCitationsController::PublicationList cited;
            for (int k = 0; k < perCitation; ++k)
                cited.append(library.at(c * perCitation + k));
            s.citations.append(citations->newCitationOfPublications(cited, manuscript, false));
            // Citation 20 gets F0000020-0000-4000-8000-000000000000. The number keeps these uuids
            // apart, and with one citation in ten there are 1,000 of them.
            if (c % foreignEvery == 0)
                s.foreign.insert(c, {std::static_pointer_cast<ZRPublication>(cited.first())->uuid(), QStringLiteral("F%1-0000-4000-8000-000000000000").arg(c, 7, 10, QLatin1Char('0'))});
        }
        return true;
    });
    // Runs after the map of foreign uuids is complete, since writtenText looks each citation up in
    // it.
    for (int c = 0; c < citationCount; ++c)
        s.texts.append(writtenText(c).toUtf8());
    qint64 bytes = 0;
    for (const QByteArray& text : s.texts)
        bytes += text.size();
    std::printf("Library of %d publications; %d citations of %d, %.0f bytes a text on average\n", libraryCount,
        citationCount, perCitation, double(bytes) / citationCount);
    return true;
}

// Times the whole round trip: writing the text, parsing it, taking out its publications and
// finding each in the library. The baseline starts from texts already written, so the writing is
// extra work on this side.
void BM_WriteReadAndMatch(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        qint64 matched = 0;
        for (int c = 0; c < citationCount; ++c) {
            const std::optional<ZRXMLElement> element = zr::citationxml::parseElement(writtenText(c));
            // A text that does not parse adds nothing, which the total below then shows.
            if (!element)
                continue;
            const auto cited = zr::citationxml::publicationPartialXMLRepresentationsFromCitationPartialXMLRepresentation(*element);
            for (const ZRXMLElement& publication : cited.value_or(QList<ZRXMLElement>()))
                matched += zr::citationxml::publicationsMatchingPartialXMLRepresentation(publication, *s.publications).size();
        }
        // The sum must be exactly 30,000. The 1,000 foreign uuids count only if another way than
        // the uuid finds their publications, and a publication matched twice would fail the test
        // as well.
        if (matched != qint64(citationCount) * perCitation) {
            state.SkipWithError("not every cited publication was found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * citationCount);
}
BENCHMARK(BM_WriteReadAndMatch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The text of an element's last child of that name.
QByteArray lastChildText(xmlNode* parent, const char* name)
{
    // Stays empty if no child has the name; a later child of the same name overwrites an earlier
    // one.
    QByteArray text;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0) {
            // libxml2 hands over a copy that the caller has to free; the QByteArray makes its own
            // before that.
            xmlChar* content = xmlNodeGetContent(child);
            text = QByteArray(reinterpret_cast<const char*>(content));
            xmlFree(content);
        }
    return text;
}

// Does the same look-ups by hand: the uuid first, and the DOI only where the uuid finds nothing.
// Both statements are prepared outside the timed loop.
void BM_LibXml2AndSQL(benchmark::State& state)
{
    Setup& s = setup();
    sqlite3* db = s.library->db()->databaseHandle();
    sqlite3_stmt* byUUID = nullptr;
    sqlite3_stmt* byDOI = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication WHERE uuid = ?", -1, &byUUID, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM Publication WHERE doi = ?", -1, &byDOI, nullptr);
    if (!byUUID || !byDOI) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    // Taken from one statement and used for both, which works because both select all columns of
    // the same table.
    const bench::PlainLayout layout = bench::plainLayout(byUUID);
    for (auto _ : state) {
        qint64 matched = 0;
        for (const QByteArray& text : s.texts) {
            xmlDoc* document = xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET);
            // A text that does not parse gives a null document; root and list then stay null too,
            // and both loops are skipped.
            xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
            xmlNode* list = nullptr;
            for (xmlNode* child = root ? root->children : nullptr; child; child = child->next)
                if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), "publications") == 0)
                    list = child;
            for (xmlNode* publication = list ? list->children : nullptr; publication; publication = publication->next) {
                // Passes over nodes such as whitespace between the elements.
                if (publication->type != XML_ELEMENT_NODE)
                    continue;
                bench::bindText(byUUID, 1, lastChildText(publication, "uuid"));
                std::size_t found = bench::readPlainRows<bench::PlainPublicationRow>(byUUID, layout, 1).size();
                // For citation 0 the uuid F0000000-0000-4000-8000-000000000000 finds no row, and
                // the DOI 10.5555/shelf.0 then does. This happens once for each foreign citation,
                // 1,000 times a round.
                if (found == 0) {
                    bench::bindText(byDOI, 1, lastChildText(publication, "doi"));
                    found = bench::readPlainRows<bench::PlainPublicationRow>(byDOI, layout, 1).size();
                }
                matched += qint64(found);
            }
            xmlFreeDoc(document);
        }
        // The same total as the other side has to reach, so the two times stand for the same
        // finds.
        if (matched != qint64(citationCount) * perCitation) {
            state.SkipWithError("the raw look-ups did not find every cited publication");
            break;
        }
    }
    // Only the statements are given back; the connection belongs to the library in the shared
    // setup.
    sqlite3_finalize(byUUID);
    sqlite3_finalize(byDOI);
    state.SetItemsProcessed(state.iterations() * citationCount);
}
BENCHMARK(BM_LibXml2AndSQL)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The library is built only if the entity model was found.
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && prepare(); },
        [](const RatioReporter& reporter) {
            // The names carry the registered iterations and repeats. They have no "manual_time"
            // part because these benchmarks leave the timing to the framework.
            reporter.printRatio("BM_WriteReadAndMatch/iterations:1/repeats:5_median",
                "BM_LibXml2AndSQL/iterations:1/repeats:5_median", " (goal <= 2)");
        });
}
