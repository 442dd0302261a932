// The texlive BibTeX corpus through the whole program and back: each file
// imported into a fresh library by the import controller, the library read
// back through the publications controller and written by the BibTeX, RIS and
// EndNote XML exporters; then
// - the BibTeX export imported into another fresh library gives the same
//   records (at least 99% of them, and none lost);
// - biber (--tool) and bibtool read every BibTeX export without an error
//   (but one of a listed class that biber reports on the original too);
// - pdflatex with bibtex and the plain style meets no more undefined control
//   sequences in an export than in its original;
// - a second import of the original into a fresh library gives the same rows;
// - bibutils reads the RIS and EndNote XML exports (ris2xml, endx2xml) with
//   the same title, authors, year, journal and DOI for every record;
// - the RIS and EndNote XML exports read back by our importers lose no
//   record and give the same title, people, year, container, volume, number,
//   pages and DOI, but for differences of a listed class (what the format
//   cannot carry, with the reason).
// Each import runs in a child process of this program (a disabled test run
// on its own), so files go through in parallel, each library in a home of
// its own. Skipped when the corpus or a tool is missing.
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"
#include "ZRFoundation/export/ris/ZRExportOperationRIS.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "tests/export/bibtex/BibTeXExportTestSupport.h"
#include "tests/peers/TexliveCorpus.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* const sourceVariable = "TOMELY_CORPUS_SOURCE";
const char* const outputVariable = "TOMELY_CORPUS_OUTPUT";
const char* const exportsVariable = "TOMELY_CORPUS_EXPORTS";
// The importer the child reads the file with; BibTeX's when unset.
const char* const importerVariable = "TOMELY_CORPUS_IMPORTER";
const char* const childTest = "CorpusLibraryChild.DISABLED_ImportsOneFile";

// Every stored publication (containers too) with what it holds: its columns,
// its container's, its people in role and list order, its keywords. Derived
// and bookkeeping columns (display strings, dates of the rows themselves) are
// left out; "id" is only there to find a record again in an export's order.
const char* const recordsQuery = R"sql(
SELECT p.uuid AS id, p.type, p.subtype, p.title, p.subtitle, p.abbreviation, p.institution, p.publisher, p.place,
  p.location, p.version, p.volume, p.number, p.body, p.kind, p.copyright, p.status, p.startpage, p.endpage,
  p.summary, p.notes, p.citekey, p.document_number, p.doi, p.language, p.publication_date, p.accepted_date,
  p.revision_date, p.submission_date, hex(p.extensible_properties) AS properties,
  (SELECT b.subtype || '|' || ifnull(b.title, '') || '|' || ifnull(b.abbreviation, '') || '|' || ifnull(b.volume, '')
     || '|' || ifnull(b.publication_date, '') || '|' || ifnull(b.publisher, '') || '|' || ifnull(b.place, '')
     FROM Publication b WHERE b.uuid = p.bundle) AS container,
  (SELECT group_concat(person, char(10)) FROM (SELECT o.type || '|' || ifnull(a.surname, '') || '|'
     || ifnull(a.prename, '') || '|' || ifnull(a.fullname, '') || '|' || ifnull(a.institutional, 0) AS person
     FROM OrderedAuthor o JOIN Author a ON a.uuid = o.author_id WHERE o.object_id = p.uuid
     ORDER BY o.type, o.priority)) AS people,
  (SELECT group_concat(name, char(10)) FROM (SELECT k.name AS name FROM KeywordItem i
     JOIN Keyword k ON k.uuid = i.keyword_id WHERE i.object_id = p.uuid ORDER BY i.type, i.priority, k.name)) AS keywords,
  EXISTS (SELECT 1 FROM Publication c WHERE c.bundle = p.uuid) AS holds
FROM Publication p
)sql";

// The people and keywords of the library as rows, and how many rows each
// table holds that an import fills.
const char* const peopleQuery = R"sql(
SELECT surname, prename, fullname, standard_name, type, institutional FROM Author
ORDER BY surname, prename, fullname, standard_name, type, institutional
)sql";
const char* const countsQuery = R"sql(
SELECT (SELECT count(*) FROM Publication) AS publications, (SELECT count(*) FROM Author) AS authors,
  (SELECT count(*) FROM OrderedAuthor) AS links, (SELECT count(*) FROM Keyword) AS keywords,
  (SELECT count(*) FROM KeywordItem) AS keywordItems, (SELECT count(*) FROM Collection) AS collections,
  (SELECT count(*) FROM CollectionItem) AS collectionItems
)sql";

// Ends the loop when the import has finished (an import that schedules
// nothing, of a file of macros alone, tells so before the loop runs).
class FinishObserver : public ZRImportObserver {
public:
    explicit FinishObserver(QEventLoop& loop)
        : m_loop(loop)
    { }
    void didStoreImport(qsizetype count, const ZRError& error) override
    {
        stored += count;
        if (!error.isNull())
            storeError = error;
    }
    void didFinishImport(const std::shared_ptr<ZRPlugin>&) override
    {
        finished = true;
        m_loop.quit();
    }

    bool finished = false;
    qsizetype stored = 0;
    ZRError storeError;

private:
    QEventLoop& m_loop;
};

// A run of a program: its exit code (-1 when it did not end normally) and its
// merged output.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 600000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(60000))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child: the file named by the environment imported into the fresh
// library of this test's home; the library's rows (read by Debian's sqlite3)
// written to the output folder, and with exports asked for, the library's
// publications written there as export.bib, export.ris and export.xml, their
// ids in that order in order.txt.
class CorpusLibraryChild : public zr::test::plugins::LibraryFixture {
protected:
    void TearDown() override
    {
        ZRImporter::waitForCollectionImports();
        LibraryFixture::TearDown();
    }
};

TEST_F(CorpusLibraryChild, DISABLED_ImportsOneFile)
{
    const QString source = qEnvironmentVariable(sourceVariable);
    const QString output = qEnvironmentVariable(outputVariable);
    ASSERT_FALSE(source.isEmpty() || output.isEmpty());
    ASSERT_TRUE(QDir().mkpath(output));
    {
        const auto controller = ZRPluginController::create<ZRImportController>();
        controller->setPersistentLibraryStoreCoordinator(library());
        const QString identifier = qEnvironmentVariable(importerVariable, ZRImporterBibTeX::importerIdentifier);
        const auto importer = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(identifier));
        ASSERT_TRUE(importer);
        QEventLoop loop;
        const auto observer = std::make_shared<FinishObserver>(loop);
        controller->importFileURLs({QUrl::fromLocalFile(source)}, importer, observer);
        if (!observer->finished)
            loop.exec();
        ASSERT_TRUE(observer->storeError.isNull()) << observer->storeError.debugDescription().toStdString();
    }
    const QString database = library()->databasePath();
    for (const auto& [name, query] : {std::pair{"records.json", recordsQuery}, std::pair{"people.json", peopleQuery},
             std::pair{"counts.json", countsQuery}}) {
        const ProgramRun dump = runProgram(QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), QStringLiteral("-json"), database, QString::fromUtf8(query)});
        ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        ASSERT_TRUE(writeFile(QDir(output).filePath(QLatin1String(name)), dump.output.toUtf8()));
    }
    if (qEnvironmentVariable(exportsVariable) != QLatin1String("1"))
        return;

    const auto publications = zr::test::controllers::controllerOf<ZRPublicationsController>(
        library(), ZRPublicationsController::controllerClassName);
    ASSERT_TRUE(publications);
    ZRExportPublicationList list;
    QStringList order;
    for (const auto& publication : publications->allPublications()) {
        list.append(publication);
        order.append(publication->uuid());
    }
    ASSERT_TRUE(writeFile(QDir(output).filePath(QStringLiteral("order.txt")), order.join(u'\n').toUtf8()));
    const auto settings = std::make_shared<zr::test::bibtex::Settings>();
    settings->record = ZRBibTeXRecordTypeComplete;
    const auto delegate = std::make_shared<zr::test::bibtex::Settings>();
    const std::vector<std::shared_ptr<ZRExportOperation>> operations{
        std::make_shared<ZRExportOperationBibTeX>(list, ZRExportCollectionList{},
            QUrl::fromLocalFile(QDir(output).filePath(QStringLiteral("export.bib"))), settings,
            std::weak_ptr<ZROperationObserver>()),
        std::make_shared<ZRExportOperationRIS>(list, ZRExportCollectionList{},
            QUrl::fromLocalFile(QDir(output).filePath(QStringLiteral("export.ris"))), delegate,
            std::weak_ptr<ZROperationObserver>()),
        std::make_shared<ZRExportOperationEndnoteXML>(list, ZRExportCollectionList{},
            QUrl::fromLocalFile(QDir(output).filePath(QStringLiteral("export.xml"))), delegate,
            std::weak_ptr<ZROperationObserver>()),
    };
    for (const auto& operation : operations) {
        operation->performOperation();
        ASSERT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    }
    // The records again, with the cite keys the BibTeX export gave those
    // that had none.
    const ProgramRun dump = runProgram(QStringLiteral("sqlite3"),
        {QStringLiteral("-readonly"), QStringLiteral("-json"), database, QString::fromUtf8(recordsQuery)});
    ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
    ASSERT_TRUE(writeFile(QDir(output).filePath(QStringLiteral("exported-records.json")), dump.output.toUtf8()));
}

// Runs the work for every index on three threads (the machine is shared).
void inParallel(qsizetype count, const std::function<void(qsizetype)>& work)
{
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (qsizetype n = next++; n < count; n = next++)
                work(n);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

ProgramRun importInChild(const QString& source, const QString& output, bool exports,
    const QString& importer = ZRImporterBibTeX::importerIdentifier)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(importerVariable), importer);
    environment.insert(QLatin1String(sourceVariable), source);
    environment.insert(QLatin1String(outputVariable), output);
    environment.insert(QLatin1String(exportsVariable), exports ? QStringLiteral("1") : QStringLiteral("0"));
    return runProgram(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=") + QLatin1String(childTest), QStringLiteral("--gtest_also_run_disabled_tests")},
        {}, environment);
}

QJsonArray jsonRows(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).array();
}

// A journal, proceedings or other container type; a book only when it holds
// other records (a book of chapters) and came from no entry of its own (has
// no cite key), else it is an entry like the others.
bool isContainer(const QJsonObject& row)
{
    const int subtype = row.value(QStringLiteral("subtype")).toInt();
    return (subtype >= -999 && subtype < 0)
        || (subtype == 0 && row.value(QStringLiteral("holds")).toInt() != 0
            && row.value(QStringLiteral("citekey")).toString().isEmpty());
}

// A row as text without its id: what two libraries holding the same record
// have in common.
QString rowText(QJsonObject row)
{
    row.remove(QStringLiteral("id"));
    return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

// The rows of a library that are not in the other one (as texts), at most a
// few of them, for the failure's message.
QStringList rowsMissingFrom(const QJsonArray& ours, const QJsonArray& others)
{
    QHash<QString, int> counts;
    for (const QJsonValue& row : others)
        ++counts[rowText(row.toObject())];
    QStringList missing;
    for (const QJsonValue& row : ours) {
        if (--counts[rowText(row.toObject())] < 0 && missing.size() < 5)
            missing.append(rowText(row.toObject()));
    }
    return missing;
}

// The differences between the records of the first import and of the import
// of its BibTeX export, field by field; the first import's records keyed by
// citekey (and their rank among records of the same key).
struct Difference {
    // For bibutils' readings, the program that read the record.
    QString program, field, citekey, ours, theirs;
};

struct RoundTrip {
    qsizetype records = 0;
    qsizetype identical = 0;
    QStringList lost;
    // "ours" the first import's value, "theirs" the second's.
    QList<Difference> differences;
};

RoundTrip roundTripOf(const QJsonArray& first, const QJsonArray& second)
{
    const auto keyed = [](const QJsonArray& rows) {
        QHash<QString, QJsonObject> byKey;
        QHash<QString, int> seen;
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            if (isContainer(row))
                continue;
            const QString citekey = row.value(QStringLiteral("citekey")).toString();
            byKey.insert(citekey + u'#' + QString::number(seen[citekey]++), row);
        }
        return byKey;
    };
    const QHash<QString, QJsonObject> before = keyed(first);
    const QHash<QString, QJsonObject> after = keyed(second);
    RoundTrip trip;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        ++trip.records;
        if (!after.contains(it.key())) {
            trip.lost.append(it.key());
            continue;
        }
        const QJsonObject& again = after[it.key()];
        bool same = true;
        for (const QString& field : it.value().keys()) {
            // A field left empty is the same record whether it holds NULL or "".
            const QString was = it.value().value(field).toVariant().toString();
            const QString is = again.value(field).toVariant().toString();
            if (field == QLatin1String("id") || was == is)
                continue;
            same = false;
            trip.differences.append({{}, field, it.key().section(u'#', 0, 0), was, is});
        }
        if (same)
            ++trip.identical;
    }
    return trip;
}

// A round trip through a format that carries less than BibTeX (RIS, EndNote
// XML): records paired by title and first person's family name,
// compared on what each of the formats carries: title, the people in role
// and order, year, container title, volume, number, pages and DOI. Records
// the other import holds more or fewer of are counted as lost.
struct FormatTrip {
    qsizetype records = 0;
    qsizetype identical = 0;
    qsizetype unpaired = 0;
    qsizetype lost = 0;
    // By field, how many records differ in it, and the first of them.
    QMap<QString, qsizetype> differing;
    QMap<QString, QString> example;
    // Every difference, "ours" the first import's value, "theirs" the
    // format's reading.
    QList<Difference> differences;

    void add(const FormatTrip& other)
    {
        records += other.records;
        identical += other.identical;
        unpaired += other.unpaired;
        lost += other.lost;
        differences += other.differences;
        if (example.value(QStringLiteral("unpaired")).size() < 400)
            example[QStringLiteral("unpaired")] += other.example.value(QStringLiteral("unpaired"));
        for (auto it = other.differing.cbegin(); it != other.differing.cend(); ++it) {
            differing[it.key()] += it.value();
            if (!example.contains(it.key()))
                example.insert(it.key(), other.example.value(it.key()));
        }
    }
};

QStringList formatFields(const QJsonObject& row)
{
    QStringList people;
    for (const QString& person : row.value(QStringLiteral("people")).toString().split(u'\n', Qt::SkipEmptyParts))
        people.append(person.section(u'|', 0, 2));
    QString year;
    if (const auto date = ZRComposedDate::composedDateWithStringCode(row.value(QStringLiteral("publication_date")).toString());
        date && date->year() != ZRComposedDate::undefinedComponent)
        year = QString::number(date->year());
    const auto text = [&row](const char* name) { return row.value(QLatin1String(name)).toVariant().toString(); };
    return {text("title"), people.join(u';'), year, text("container").section(u'|', 1, 1), text("volume"), text("number"),
        text("startpage"), text("endpage"), text("doi")};
}

FormatTrip formatTripOf(const QJsonArray& first, const QJsonArray& second, const QString& format = QString())
{
    static const QStringList names{QStringLiteral("title"), QStringLiteral("people"), QStringLiteral("year"),
        QStringLiteral("container"), QStringLiteral("volume"), QStringLiteral("number"), QStringLiteral("startpage"),
        QStringLiteral("endpage"), QStringLiteral("doi")};
    // The records by title and first person; records of the same key in the
    // order of what they hold, so that like is paired with like whatever
    // order the imports stored them in.
    const auto grouped = [](const QJsonArray& rows) {
        QHash<QString, QList<QJsonObject>> byKey;
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            if (isContainer(row))
                continue;
            const QString person = row.value(QStringLiteral("people")).toString().section(u'\n', 0, 0).section(u'|', 1, 1);
            byKey[row.value(QStringLiteral("title")).toString().simplified().toCaseFolded() + u'|' + person.toCaseFolded()].append(row);
        }
        for (QList<QJsonObject>& group : byKey) {
            std::stable_sort(group.begin(), group.end(), [](const QJsonObject& a, const QJsonObject& b) {
                return formatFields(a) < formatFields(b);
            });
        }
        return byKey;
    };
    const QHash<QString, QList<QJsonObject>> before = grouped(first);
    const QHash<QString, QList<QJsonObject>> after = grouped(second);
    FormatTrip trip;
    qsizetype afterCount = 0;
    for (const QList<QJsonObject>& group : after)
        afterCount += group.size();
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        trip.records += it.value().size();
        const QList<QJsonObject> again = after.value(it.key());
        for (qsizetype r = 0; r < it.value().size(); ++r) {
            if (r >= again.size()) {
                if (trip.unpaired++ < 3)
                    trip.example[QStringLiteral("unpaired")] += it.value()[r].value(QStringLiteral("citekey")).toString()
                        + QStringLiteral(" (") + it.key().left(80) + QStringLiteral(") ");
                continue;
            }
            const QStringList ours = formatFields(it.value()[r]);
            const QStringList theirs = formatFields(again[r]);
            bool same = true;
            for (qsizetype f = 0; f < names.size(); ++f) {
                if (ours[f] == theirs[f])
                    continue;
                same = false;
                trip.differences.append(
                    {format, names[f], it.value()[r].value(QStringLiteral("citekey")).toString(), ours[f], theirs[f]});
                if (trip.differing[names[f]]++ == 0)
                    trip.example.insert(names[f], it.value()[r].value(QStringLiteral("citekey")).toString()
                            + QStringLiteral(": ours '") + ours[f].left(120) + QStringLiteral("' theirs '")
                            + theirs[f].left(120) + u'\'');
            }
            if (same)
                ++trip.identical;
        }
    }
    trip.lost = std::max<qsizetype>(0, trip.records - afterCount);
    return trip;
}

void printFormatTrip(const char* name, const FormatTrip& trip)
{
    std::printf("%s round trip: %lld of %lld records identical in title, people, year, container, volume, number, pages and "
                "DOI (%.2f%%); %lld not paired by title and first person, %lld lost\n",
        name, (long long)trip.identical, (long long)trip.records,
        trip.records ? 100.0 * double(trip.identical) / double(trip.records) : 100.0, (long long)trip.unpaired,
        (long long)trip.lost);
    for (auto it = trip.differing.cbegin(); it != trip.differing.cend(); ++it)
        std::printf("  %5lld %s, e.g. %s\n", (long long)it.value(), qPrintable(it.key()), qPrintable(trip.example.value(it.key())));
    if (trip.unpaired > 0)
        std::printf("  not paired, e.g. %s\n", qPrintable(trip.example.value(QStringLiteral("unpaired")).left(400)));
}

// How many undefined control sequences pdflatex meets setting the whole
// bibliography with bibtex's plain style; -1 when no log was written.
int undefinedControlSequences(const QString& folder, const QString& bibliography)
{
    QDir().mkpath(folder);
    QFile::remove(QDir(folder).filePath(QStringLiteral("refs.bib")));
    if (!QFile::copy(bibliography, QDir(folder).filePath(QStringLiteral("refs.bib"))))
        return -1;
    writeFile(QDir(folder).filePath(QStringLiteral("doc.tex")),
        "\\documentclass{article}\n\\begin{document}\n\\nocite{*}\n\\bibliographystyle{plain}\n"
        "\\bibliography{refs}\n\\end{document}\n");
    const QStringList latex{QStringLiteral("-interaction=nonstopmode"), QStringLiteral("doc.tex")};
    runProgram(QStringLiteral("pdflatex"), latex, folder);
    runProgram(QStringLiteral("bibtex"), {QStringLiteral("doc")}, folder);
    runProgram(QStringLiteral("pdflatex"), latex, folder);
    const QByteArray log = readFile(QDir(folder).filePath(QStringLiteral("doc.log")));
    return log.isEmpty() ? -1 : int(log.count("Undefined control sequence"));
}

// A record as bibutils' MODS or our library gives it, in comparison form.
struct Essentials {
    QString title, authors, year, journal, doi;
};

QString essentialText(const QString& text)
{
    static const QRegularExpression punctuation(QStringLiteral("[\\p{P}\\p{S}]"));
    QString plain = text.normalized(QString::NormalizationForm_KC);
    plain.replace(punctuation, QStringLiteral(" "));
    return plain.simplified().toCaseFolded();
}

// The records of a MODS collection, in order: the title (with its subtitle),
// the family names of the authors (a body's whole name), the first year of
// the record, the host's title and the DOI.
QList<Essentials> modsRecords(const QByteArray& xml)
{
    QList<Essentials> records;
    QXmlStreamReader reader(xml);
    QStringList path;
    Essentials current;
    QStringList authors;
    QString family, whole, role, title, subtitle;
    bool nameIsAuthor = false;
    static const QRegularExpression yearPattern(QStringLiteral("[0-9]{4}"));
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            path.append(name);
            const QString type = reader.attributes().value(QStringLiteral("type")).toString();
            if (name == QLatin1String("mods") && path.size() <= 2) {
                current = {};
                authors.clear();
                title.clear();
                subtitle.clear();
            } else if (name == QLatin1String("name") && path.size() == 3) {
                family.clear();
                whole.clear();
                nameIsAuthor = true;
                role.clear();
            } else if (name == QLatin1String("namePart") && path.size() == 4) {
                const QString part = reader.readElementText();
                path.removeLast();
                if (type == QLatin1String("family"))
                    family = part;
                else if (type.isEmpty())
                    whole += (whole.isEmpty() ? QString() : QStringLiteral(" ")) + part;
            } else if (name == QLatin1String("roleTerm") && path.size() == 5) {
                role = reader.readElementText();
                path.removeLast();
                nameIsAuthor = role == QLatin1String("author");
            } else if (name == QLatin1String("title") && path.size() == 4 && path[2] == QLatin1String("titleInfo")) {
                if (title.isEmpty())
                    title = reader.readElementText();
                else
                    reader.readElementText();
                path.removeLast();
            } else if (name == QLatin1String("subTitle") && path.size() == 4 && path[2] == QLatin1String("titleInfo")) {
                subtitle = reader.readElementText();
                path.removeLast();
            } else if (name == QLatin1String("title") && path.size() == 5 && path[2] == QLatin1String("relatedItem")) {
                if (current.journal.isEmpty())
                    current.journal = reader.readElementText();
                else
                    reader.readElementText();
                path.removeLast();
            } else if (name == QLatin1String("identifier") && type == QLatin1String("doi")) {
                current.doi = reader.readElementText();
                path.removeLast();
            } else if (name == QLatin1String("dateIssued") || (name == QLatin1String("date") && path.contains(QLatin1String("part")))) {
                const QString date = reader.readElementText();
                path.removeLast();
                if (current.year.isEmpty())
                    current.year = yearPattern.match(date).captured();
            }
        } else if (reader.isEndElement()) {
            const QString name = path.isEmpty() ? QString() : path.takeLast();
            if (name == QLatin1String("name") && path.size() == 2 && nameIsAuthor)
                authors.append(family.isEmpty() ? whole : family);
            else if (name == QLatin1String("mods") && path.size() <= 1) {
                current.title = subtitle.isEmpty() ? title : title + QStringLiteral(": ") + subtitle;
                current.authors = authors.join(u'|');
                records.append(current);
            }
        }
    }
    return records;
}

// The same of a record of our library (a row of the records query).
Essentials ourEssentials(const QJsonObject& row)
{
    Essentials ours;
    ours.title = row.value(QStringLiteral("title")).toString();
    QStringList authors;
    for (const QString& person : row.value(QStringLiteral("people")).toString().split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = person.split(u'|');
        if (parts.size() >= 5 && parts[0] == QLatin1String("0"))
            authors.append(parts[1]);
    }
    ours.authors = authors.join(u'|');
    if (const auto date = ZRComposedDate::composedDateWithStringCode(row.value(QStringLiteral("publication_date")).toString()))
        ours.year = date->year() > 0 && date->year() < 100000 ? QString::number(date->year()) : QString();
    // The exports write the series (kept as the subtitle) where there is no
    // container, and bibutils makes it the host.
    ours.journal = row.value(QStringLiteral("container")).toString().section(u'|', 1, 1);
    if (ours.journal.isEmpty())
        ours.journal = row.value(QStringLiteral("subtitle")).toString();
    ours.doi = row.value(QStringLiteral("doi")).toString();
    return ours;
}

// The classes of difference that remain, each with its reason (a fixture):
// a difference belongs to a class when the field (and the program, where the
// class names one) is the class's and both values match its patterns.
struct DifferenceClass {
    QString program, field;
    QRegularExpression ours, theirs;
    QString reason;
    qsizetype seen = 0;
    // The first difference of the class, shown beside its count.
    QString example;
};

QList<DifferenceClass> differenceClasses(const char* list)
{
    const QJsonObject fixture = QJsonDocument::fromJson(
        readFile(QDir(zr::test::fixturesPath()).filePath(QStringLiteral("peers/texlive-round-trip-differences.json"))))
                                    .object();
    QList<DifferenceClass> classes;
    for (const QJsonValue& value : fixture.value(QLatin1String(list)).toArray()) {
        const QJsonObject item = value.toObject();
        classes.append({item.value(QStringLiteral("program")).toString(), item.value(QStringLiteral("field")).toString(),
            QRegularExpression(item.value(QStringLiteral("ours")).toString(), QRegularExpression::DotMatchesEverythingOption),
            QRegularExpression(item.value(QStringLiteral("theirs")).toString(), QRegularExpression::DotMatchesEverythingOption),
            item.value(QStringLiteral("reason")).toString()});
        EXPECT_TRUE(classes.last().ours.isValid() && classes.last().theirs.isValid() && !classes.last().reason.isEmpty());
    }
    return classes;
}

QString describe(const Difference& difference)
{
    return (difference.program.isEmpty() ? QString() : difference.program + u' ') + difference.field + QStringLiteral(" of ")
        + difference.citekey + QStringLiteral(": ours '") + difference.ours + QStringLiteral("' theirs '") + difference.theirs + u'\'';
}

bool isListed(QList<DifferenceClass>& classes, const Difference& difference)
{
    for (DifferenceClass& known : classes) {
        if (known.field == difference.field && (known.program.isEmpty() || known.program == difference.program)
            && known.ours.match(difference.ours).hasMatch() && known.theirs.match(difference.theirs).hasMatch()) {
            if (known.seen++ == 0)
                known.example = describe(difference);
            return true;
        }
    }
    return false;
}

// The errors biber reports on an export that are not allowed: an error is
// allowed only when it is of a listed class (its "ours" pattern matches the
// line) and biber refuses the same entry of the original as well.
QStringList biberErrorsNotListed(const QString& exported, const QString& original, QList<DifferenceClass>& classes)
{
    static const QRegularExpression entryKey(QStringLiteral("skipping entry '([^']*)'"));
    QSet<QString> refusedInOriginal;
    for (const QString& line : original.split(u'\n')) {
        if (const QRegularExpressionMatch match = entryKey.match(line); line.startsWith(QLatin1String("ERROR")) && match.hasMatch())
            refusedInOriginal.insert(match.captured(1));
    }
    QStringList refused;
    for (const QString& line : exported.split(u'\n')) {
        if (!line.startsWith(QLatin1String("ERROR")) || line.startsWith(QLatin1String("ERROR - ERRORS:")))
            continue;
        const QRegularExpressionMatch match = entryKey.match(line);
        const Difference error{QStringLiteral("biber"), QStringLiteral("error"), match.captured(1), line, QString()};
        if (!match.hasMatch() || !refusedInOriginal.contains(match.captured(1)) || !isListed(classes, error))
            refused.append(line);
    }
    return refused;
}

// The undefined control sequences an export may add to its original's, for
// the files the fixture lists with the reason.
int latexAllowance(const QString& path)
{
    const QJsonObject fixture = QJsonDocument::fromJson(
        readFile(QDir(zr::test::fixturesPath()).filePath(QStringLiteral("peers/texlive-round-trip-differences.json"))))
                                    .object();
    for (const QJsonValue& value : fixture.value(QStringLiteral("latex")).toArray()) {
        if (QFileInfo(path).fileName() == value.toObject().value(QStringLiteral("file")).toString())
            return value.toObject().value(QStringLiteral("extra")).toInt();
    }
    return 0;
}

struct FileResult {
    QString path;
    ProgramRun first, second, again, ris, endnote;
    QJsonArray firstRecords, secondRecords, againRecords;
    bool sameDump = false;
    QStringList dumpDifferences;
    RoundTrip trip;
    ProgramRun biber, biberOriginal, bibtool;
    int originalUndefined = -1, exportUndefined = -1;
    QStringList modsCountErrors;
    QList<Difference> modsDifferences;
};

TEST(TexliveCorpusRoundTrip, ExportsReadBackAndAgreeWithPeers)
{
    const QStringList files = zr::test::corpus::texliveCorpusFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "the texlive packages are not installed";
    for (const char* tool : {"sqlite3", "biber", "bibtool", "pdflatex", "bibtex", "ris2xml", "endx2xml"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    const QDir work(zr::test::testHomePath());
    QList<FileResult> results(files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        results[i].path = files[i];
    const auto folder = [&](qsizetype i, const char* name) {
        return work.filePath(QStringLiteral("corpus/%1/").arg(i) + QLatin1String(name));
    };

    // The two imports of each original, the first with its exports.
    inParallel(files.size() * 2, [&](qsizetype n) {
        FileResult& result = results[n / 2];
        if (n % 2 == 0)
            result.first = importInChild(result.path, folder(n / 2, "first"), true);
        else
            result.again = importInChild(result.path, folder(n / 2, "again"), false);
    });
    // The import of each BibTeX export, the peers on the exports (biber on
    // the original too, for the errors it reports on both).
    inParallel(files.size() * 7, [&](qsizetype n) {
        const qsizetype i = n / 7;
        FileResult& result = results[i];
        if (result.first.exitCode != 0)
            return;
        const QString exported = QDir(folder(i, "first")).filePath(QStringLiteral("export.bib"));
        switch (n % 7) {
        case 0:
            result.second = importInChild(exported, folder(i, "second"), false);
            break;
        case 1:
            result.biber = runProgram(QStringLiteral("biber"),
                {QStringLiteral("--tool"), QStringLiteral("--output-file"), QDir(folder(i, "first")).filePath(QStringLiteral("biber.bib")),
                    exported},
                folder(i, "first"));
            break;
        case 2:
            // bibtool knows BibTeX's own entry types; the writer's others
            // (biblatex's and the web's) are declared to it.
            result.bibtool = runProgram(QStringLiteral("bibtool"),
                {QStringLiteral("-q"), QStringLiteral("--"), QStringLiteral("new.entry.type{webpage}"), QStringLiteral("--"),
                    QStringLiteral("new.entry.type{electronic}"), QStringLiteral("--"), QStringLiteral("new.entry.type{www}"),
                    QStringLiteral("--"), QStringLiteral("new.entry.type{url}"), QStringLiteral("--"),
                    QStringLiteral("new.entry.type{commented}"), QStringLiteral("--"), QStringLiteral("new.entry.type{jurthesis}"),
                    QStringLiteral("--"), QStringLiteral("new.entry.type{patent}"), QStringLiteral("-o"),
                    QDir(folder(i, "first")).filePath(QStringLiteral("bibtool.bib")), exported});
            break;
        case 3:
            result.originalUndefined = undefinedControlSequences(folder(i, "latex-original"), result.path);
            break;
        case 4:
            result.exportUndefined = undefinedControlSequences(folder(i, "latex-export"), exported);
            break;
        case 6:
            result.biberOriginal = runProgram(QStringLiteral("biber"),
                {QStringLiteral("--tool"), QStringLiteral("--logfile"), QDir(folder(i, "first")).filePath(QStringLiteral("biber-original")),
                    QStringLiteral("--output-file"), QDir(folder(i, "first")).filePath(QStringLiteral("biber-original.bib")), result.path},
                folder(i, "first"));
            break;
        case 5: {
            const QJsonArray records = jsonRows(QDir(folder(i, "first")).filePath(QStringLiteral("records.json")));
            QHash<QString, QJsonObject> byId;
            for (const QJsonValue& row : records)
                byId.insert(row.toObject().value(QStringLiteral("id")).toString(), row.toObject());
            const QStringList order = QString::fromUtf8(readFile(QDir(folder(i, "first")).filePath(QStringLiteral("order.txt"))))
                                          .split(u'\n', Qt::SkipEmptyParts);
            for (const auto& [program, file] : {std::pair{"ris2xml", "export.ris"}, std::pair{"endx2xml", "export.xml"}}) {
                QProcess process;
                process.setStandardErrorFile(QProcess::nullDevice());
                process.start(QLatin1String(program), {QDir(folder(i, "first")).filePath(QLatin1String(file))});
                process.waitForFinished(600000);
                const QList<Essentials> theirs = modsRecords(process.readAllStandardOutput());
                if (theirs.size() != order.size()) {
                    result.modsCountErrors.append(QStringLiteral("%1 read %2 records of %3")
                            .arg(QLatin1String(program)).arg(theirs.size()).arg(order.size()));
                    continue;
                }
                for (qsizetype r = 0; r < order.size(); ++r) {
                    const Essentials ours = ourEssentials(byId.value(order[r]));
                    const Essentials& their = theirs[r];
                    const QString key = byId.value(order[r]).value(QStringLiteral("citekey")).toString();
                    for (const auto& [field, our, other] : {std::tuple{"title", ours.title, their.title},
                             std::tuple{"authors", ours.authors, their.authors}, std::tuple{"year", ours.year, their.year},
                             std::tuple{"journal", ours.journal, their.journal}, std::tuple{"doi", ours.doi, their.doi}}) {
                        if (essentialText(our) != essentialText(other))
                            result.modsDifferences.append({QLatin1String(program), QLatin1String(field), key, our, other});
                    }
                }
            }
            break;
        }
        }
    });

    // The RIS and EndNote XML exports read back by their importers.
    inParallel(files.size() * 2, [&](qsizetype n) {
        FileResult& result = results[n / 2];
        if (result.first.exitCode != 0)
            return;
        const QDir first(folder(n / 2, "first"));
        if (n % 2 == 0)
            result.ris = importInChild(first.filePath(QStringLiteral("export.ris")), folder(n / 2, "ris"), false,
                ZRImporterRIS::importerIdentifier);
        else
            result.endnote = importInChild(first.filePath(QStringLiteral("export.xml")), folder(n / 2, "endnote"), false,
                ZRImporterEndnoteXML::importerIdentifier);
    });
    FormatTrip risTrip, endnoteTrip;

    QList<DifferenceClass> tripClasses = differenceClasses("roundTrip");
    QList<DifferenceClass> modsClasses = differenceClasses("bibutils");
    QList<DifferenceClass> biberClasses = differenceClasses("biber");
    QList<DifferenceClass> formatClasses = differenceClasses("formats");
    const QString differencesFile = qEnvironmentVariable("TOMELY_CORPUS_DIFFERENCES");
    QStringList unlisted;
    qsizetype records = 0;
    qsizetype identical = 0;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const FileResult& result = results[i];
        SCOPED_TRACE(result.path.toStdString());
        ASSERT_EQ(result.first.exitCode, 0) << result.first.output.toStdString();
        ASSERT_EQ(result.again.exitCode, 0) << result.again.output.toStdString();
        ASSERT_EQ(result.second.exitCode, 0) << result.second.output.toStdString();
        for (const char* name : {"records.json", "people.json", "counts.json"}) {
            const QJsonArray first = jsonRows(QDir(folder(i, "first")).filePath(QLatin1String(name)));
            const QJsonArray again = jsonRows(QDir(folder(i, "again")).filePath(QLatin1String(name)));
            EXPECT_TRUE(rowsMissingFrom(first, again).isEmpty() && rowsMissingFrom(again, first).isEmpty())
                << name << " differ between two imports:\nfirst only:\n"
                << rowsMissingFrom(first, again).join(u'\n').toStdString() << "\nsecond only:\n"
                << rowsMissingFrom(again, first).join(u'\n').toStdString();
        }
        const RoundTrip trip = roundTripOf(jsonRows(QDir(folder(i, "first")).filePath(QStringLiteral("records.json"))),
            jsonRows(QDir(folder(i, "second")).filePath(QStringLiteral("records.json"))));
        records += trip.records;
        identical += trip.identical;
        ASSERT_EQ(result.ris.exitCode, 0) << result.ris.output.toStdString();
        ASSERT_EQ(result.endnote.exitCode, 0) << result.endnote.output.toStdString();
        const QJsonArray firstRecords = jsonRows(QDir(folder(i, "first")).filePath(QStringLiteral("records.json")));
        const FormatTrip risFile = formatTripOf(
            firstRecords, jsonRows(QDir(folder(i, "ris")).filePath(QStringLiteral("records.json"))), QStringLiteral("ris"));
        const FormatTrip endnoteFile = formatTripOf(firstRecords,
            jsonRows(QDir(folder(i, "endnote")).filePath(QStringLiteral("records.json"))), QStringLiteral("endnote"));
        risTrip.add(risFile);
        endnoteTrip.add(endnoteFile);
        EXPECT_TRUE(trip.lost.isEmpty()) << "lost in the round trip: " << trip.lost.join(u' ').toStdString();
        // Every difference, listed or not, one a line, for sorting them by
        // cause: written when the environment names a file.
        if (!differencesFile.isEmpty()) {
            if (FILE* dump = std::fopen(qPrintable(differencesFile), "a")) {
                const auto flat = [](QString text) { return text.replace(u'\n', QStringLiteral("\\n")).replace(u'\t', u' '); };
                for (const Difference& d : trip.differences + risFile.differences + endnoteFile.differences)
                    std::fprintf(dump, "%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(QFileInfo(result.path).fileName()),
                        qPrintable(d.program.isEmpty() ? QStringLiteral("bibtex") : d.program), qPrintable(d.citekey),
                        qPrintable(d.field), qPrintable(flat(d.ours)), qPrintable(flat(d.theirs)));
                std::fclose(dump);
            }
        }
        for (const Difference& difference : trip.differences) {
            if (!isListed(tripClasses, difference))
                unlisted.append(QStringLiteral("round trip ") + describe(difference));
        }
        for (const Difference& difference : result.modsDifferences) {
            if (!isListed(modsClasses, difference))
                unlisted.append(describe(difference));
        }
        for (const Difference& difference : risFile.differences + endnoteFile.differences) {
            if (!isListed(formatClasses, difference))
                unlisted.append(QStringLiteral("round trip through ") + describe(difference));
        }
        EXPECT_TRUE(result.modsCountErrors.isEmpty()) << result.modsCountErrors.join(u'\n').toStdString();
        const QStringList biberRefused = biberErrorsNotListed(result.biber.output, result.biberOriginal.output, biberClasses);
        EXPECT_TRUE(result.biber.exitCode == 0 || (result.biber.exitCode == 2 && biberRefused.isEmpty()))
            << result.biber.output.toStdString();
        EXPECT_TRUE(biberRefused.isEmpty()) << biberRefused.join(u'\n').toStdString();
        EXPECT_EQ(result.bibtool.exitCode, 0) << result.bibtool.output.toStdString();
        EXPECT_FALSE(result.bibtool.output.contains(QLatin1String("ERROR"))) << result.bibtool.output.toStdString();
        EXPECT_GE(result.originalUndefined, 0);
        EXPECT_GE(result.exportUndefined, 0);
        EXPECT_LE(result.exportUndefined, result.originalUndefined + latexAllowance(result.path))
            << "undefined control sequences under pdflatex";
    }
    for (const QList<DifferenceClass>* classes : {&tripClasses, &modsClasses, &biberClasses, &formatClasses}) {
        for (const DifferenceClass& known : *classes) {
            std::printf("%5lld %s %s: %s\n", (long long)known.seen, qPrintable(known.program), qPrintable(known.field),
                qPrintable(known.reason));
            if (!known.example.isEmpty())
                std::printf("        e.g. %s\n", qPrintable(known.example.left(300)));
        }
    }
    std::printf("round trip: %lld of %lld records identical (%.2f%%)\n", (long long)identical, (long long)records,
        records ? 100.0 * double(identical) / double(records) : 100.0);
    printFormatTrip("RIS", risTrip);
    printFormatTrip("EndNote XML", endnoteTrip);
    EXPECT_EQ(risTrip.lost, 0) << "records lost in the RIS round trip";
    EXPECT_EQ(endnoteTrip.lost, 0) << "records lost in the EndNote XML round trip";
    EXPECT_GT(records, 0);
    EXPECT_GE(double(identical), 0.99 * double(records)) << "of the records, fewer than 99% read back identical";
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.size() << " differences of no listed class:\n"
                                    << unlisted.join(u'\n').toStdString();
}
// The MEDLINE samples Debian's python-biopython-doc ships, imported by the
// MEDLINE (NBIB) importer, exported as BibTeX, RIS and EndNote XML and read
// back: the BibTeX export gives the same records (99%, none lost), the other
// two lose none.
TEST(MedlineRoundTrip, SamplesReadBackFromEveryExport)
{
    const QDir samples(QStringLiteral("/usr/share/doc/python-biopython-doc/Tests/Medline"));
    const QStringList names = samples.entryList({QStringLiteral("pubmed_result*.txt"), QStringLiteral("pubmed_result*.txt.gz")});
    if (names.isEmpty())
        GTEST_SKIP() << "python-biopython-doc is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gzip")).isEmpty())
        GTEST_SKIP() << "sqlite3 or gzip is not installed";
    const QDir work(zr::test::testHomePath());
    qsizetype records = 0;
    qsizetype identical = 0;
    FormatTrip risTrip, endnoteTrip;
    QMap<QString, qsizetype> differing;
    QMap<QString, QString> example;
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        QString source = samples.filePath(names[i]);
        const auto folder = [&](const char* name) { return work.filePath(QStringLiteral("medline/%1/").arg(i) + QLatin1String(name)); };
        if (source.endsWith(QLatin1String(".gz"))) {
            const ProgramRun unpacked = runProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), source});
            ASSERT_EQ(unpacked.exitCode, 0);
            source = work.filePath(QStringLiteral("medline-%1.txt").arg(i));
            ASSERT_TRUE(writeFile(source, unpacked.output.toUtf8()));
        }
        const ProgramRun first = importInChild(source, folder("first"), true, ZRImporterNBIB::importerIdentifier);
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
        const QDir exports(folder("first"));
        const ProgramRun second = importInChild(exports.filePath(QStringLiteral("export.bib")), folder("second"), false);
        const ProgramRun ris = importInChild(exports.filePath(QStringLiteral("export.ris")), folder("ris"), false,
            ZRImporterRIS::importerIdentifier);
        const ProgramRun endnote = importInChild(exports.filePath(QStringLiteral("export.xml")), folder("endnote"), false,
            ZRImporterEndnoteXML::importerIdentifier);
        ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
        ASSERT_EQ(ris.exitCode, 0) << ris.output.toStdString();
        ASSERT_EQ(endnote.exitCode, 0) << endnote.output.toStdString();
        const QJsonArray original = jsonRows(exports.filePath(QStringLiteral("exported-records.json")));
        const RoundTrip trip = roundTripOf(original, jsonRows(QDir(folder("second")).filePath(QStringLiteral("records.json"))));
        EXPECT_GT(trip.records, 0);
        EXPECT_TRUE(trip.lost.isEmpty()) << "lost in the round trip: " << trip.lost.join(u' ').toStdString();
        records += trip.records;
        identical += trip.identical;
        for (const Difference& difference : trip.differences) {
            if (differing[difference.field]++ == 0)
                example.insert(difference.field, describe(difference).left(1000));
        }
        risTrip.add(formatTripOf(original, jsonRows(QDir(folder("ris")).filePath(QStringLiteral("records.json")))));
        endnoteTrip.add(formatTripOf(original, jsonRows(QDir(folder("endnote")).filePath(QStringLiteral("records.json")))));
    }
    for (auto it = differing.cbegin(); it != differing.cend(); ++it)
        std::printf("%5lld %s, e.g. %s\n", (long long)it.value(), qPrintable(it.key()), qPrintable(example.value(it.key())));
    std::printf("MEDLINE through BibTeX: %lld of %lld records identical (%.2f%%)\n", (long long)identical, (long long)records,
        records ? 100.0 * double(identical) / double(records) : 100.0);
    printFormatTrip("MEDLINE through RIS", risTrip);
    printFormatTrip("MEDLINE through EndNote XML", endnoteTrip);
    EXPECT_GE(double(identical), 0.99 * double(records)) << "of the records, fewer than 99% read back identical";
    EXPECT_EQ(risTrip.lost, 0) << "records lost in the RIS round trip";
    EXPECT_EQ(endnoteTrip.lost, 0) << "records lost in the EndNote XML round trip";
}
} // namespace
