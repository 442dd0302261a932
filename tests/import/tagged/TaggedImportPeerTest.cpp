// Checks the tagged importers against outside tools: Debian's bibutils writes
// one MODS file of 50 records as RIS (xml2ris) and EndNote tagged (xml2end),
// and Biopython's Bio.Medline reads the MEDLINE fixture. Each test skips when
// its tool is missing.
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/model/files/FileRecordTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

using namespace zr::test::importing;

// Holds the steps the tests share. The two bibutils tests run the same chain, convertedRecords,
// then importWith, then expectSameRecords, and differ only in tool, file extension and importer
// identifier. The Medline test uses only importWith and compares against Biopython's own output.
class TaggedImportPeerTest : public ImportFixture {
protected:
    QList<std::shared_ptr<ZRPublication>> importWith(const QString& identifier, const QString& path)
    {
        return importFile(importer(identifier), path);
    }

    // The bibutils tool's rendering of the MODS records, in a file of the
    // test's home; null when the tool is missing.
    QString convertedRecords(const QString& tool, const QString& extension)
    {
        // A null path stands for a missing executable and nothing else, so callers can turn it
        // into a skip without hiding a failed conversion.
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return {};
        const QString output = zr::test::files::runTool(tool, {importFixture(QStringLiteral("peer-records.mods.xml"))});
        // A tool that is present but gives null output is a failure, not a skip. EXPECT lets the
        // function go on, so an empty file is still written and a non-null path returned.
        EXPECT_FALSE(output.isNull()) << tool.toStdString();
        return writeHomeFile(QStringLiteral("peer.") + extension, output.toUtf8());
    }

    // A file that cannot be opened or parsed ends as an empty array. The open is checked with
    // EXPECT because ASSERT returns without a value and so cannot stand in a function that returns
    // one.
    static QJsonArray expectedRecords()
    {
        QFile file(importFixture(QStringLiteral("peer-records.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Compares by position, so the importer has to keep the order of the source records. The
    // format text only labels the failure messages.
    static void expectSameRecords(const QList<std::shared_ptr<ZRPublication>>& publications, const char* format)
    {
        const QJsonArray expected = expectedRecords();
        // The loop indexes publications by the expected size, so a differing count has to stop
        // here. ASSERT leaves only this function, not the test that called it, which is why both
        // callers make this their last step.
        ASSERT_EQ(publications.size(), expected.size()) << format;
        for (qsizetype index = 0; index < expected.size(); ++index) {
            const QJsonObject record = expected.at(index).toObject();
            const ZRPublication& publication = *publications.at(index);
            const std::string where = std::string(format) + " record " + std::to_string(index);
            EXPECT_EQ(publication.title(), record.value(QStringLiteral("title")).toString()) << where;
            QStringList authors;
            for (const QJsonValue& author : record.value(QStringLiteral("authors")).toArray())
                authors.append(author.toString());
            // The whole list is compared, so a missing, extra or reordered author fails. A record
            // without authors gives an empty array and expects no people.
            EXPECT_EQ(peopleTexts(publication), authors) << where;
            const auto date = publication.composedPublicationDate();
            // A publication without a date gives an empty string, and so does a record without a
            // year, so undated matches only undated. The JSON has to hold years, volumes and pages
            // as strings, since toString() on a JSON number answers an empty string.
            EXPECT_EQ(date ? QString::number(date->year()) : QString(), record.value(QStringLiteral("year")).toString())
                << where;
            EXPECT_EQ(publication.volume(), record.value(QStringLiteral("volume")).toString()) << where;
            EXPECT_EQ(publication.startpage(), record.value(QStringLiteral("startpage")).toString()) << where;
            EXPECT_EQ(publication.endpage(), record.value(QStringLiteral("endpage")).toString()) << where;
            // The journal name sits under "title" in the bundle dictionary, apart from the
            // publication's own title().
            EXPECT_EQ(publication.tempBundleDict().value(QStringLiteral("title")).toString(),
                record.value(QStringLiteral("journal")).toString())
                << where;
            EXPECT_EQ(publication.doi(), record.value(QStringLiteral("doi")).toString()) << where;
        }
    }
};

TEST_F(TaggedImportPeerTest, RISWrittenByBibutilsReadsBackAsTheSourceRecords)
{
    const QString path = convertedRecords(QStringLiteral("xml2ris"), QStringLiteral("ris"));
    // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not
    // in the helper that returns a path.
    if (path.isNull())
        GTEST_SKIP() << "bibutils' xml2ris is not installed";
    expectSameRecords(importWith(ZRImporterRIS::importerIdentifier, path), "RIS");
}

// Measured against the same JSON as the RIS test, so both formats have to deliver the same fields
// for the same records.
TEST_F(TaggedImportPeerTest, EndNoteTaggedWrittenByBibutilsReadsBackAsTheSourceRecords)
{
    const QString path = convertedRecords(QStringLiteral("xml2end"), QStringLiteral("enw"));
    if (path.isNull())
        GTEST_SKIP() << "bibutils' xml2end is not installed";
    expectSameRecords(importWith(ZRImporterENW::importerIdentifier, path), "EndNote tagged");
}

// Biopython's reading is computed at run time and serves as the expected value, so the fixture
// needs no hand-written JSON beside it.
TEST_F(TaggedImportPeerTest, MedlineReadsAsBiopythonReadsIt)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // Importing the module is the probe, since the interpreter can be present without Biopython.
    if (zr::test::files::runTool(python, {QStringLiteral("-c"), QStringLiteral("import Bio.Medline")}).isNull())
        GTEST_SKIP() << "python3-biopython is not installed";
    QFile fixture(importFixture(QStringLiteral("medline.nbib")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so the bytes arrive unchanged. The replacement
    // below needs bare line feeds here: an existing "\r\n" would turn into "\r\r\n".
    const QByteArray lf = fixture.readAll();
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    // A key that a record lacks becomes JSON null, which reads below as an empty string or an
    // empty array. Python's text mode turns "\r\n" into "\n", so Biopython sees the same lines in
    // both files.
    const QString script = QStringLiteral("import json, sys\n"
                                          "from Bio import Medline\n"
                                          "with open(sys.argv[1], encoding='utf-8') as handle:\n"
                                          "    records = [{k: r.get(k) for k in ('PMID', 'TI', 'FAU', 'DP', 'MH', "
                                          "'PT')} for r in Medline.parse(handle)]\n"
                                          "print(json.dumps(records))\n");
    for (const auto& [name, bytes] :
        {std::pair{QStringLiteral("lf.nbib"), lf}, std::pair{QStringLiteral("crlf.nbib"), crlf}}) {
        const QString path = writeHomeFile(name, bytes);
        const QString output = zr::test::files::runTool(python, {QStringLiteral("-c"), script, path});
        ASSERT_FALSE(output.isNull()) << name.toStdString();
        const QJsonArray expected = QJsonDocument::fromJson(output.toUtf8()).array();
        const auto publications = importWith(ZRImporterNBIB::importerIdentifier, path);
        // Pins the fixture's record count, so the test cannot pass with both readers finding
        // nothing.
        ASSERT_EQ(expected.size(), 4) << name.toStdString();
        ASSERT_EQ(publications.size(), expected.size()) << name.toStdString();
        for (qsizetype index = 0; index < expected.size(); ++index) {
            const QJsonObject record = expected.at(index).toObject();
            const ZRPublication& publication = *publications.at(index);
            const std::string where = name.toStdString() + " record " + std::to_string(index);
            EXPECT_EQ(publication.tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(),
                record.value(QStringLiteral("PMID")).toString())
                << where;
            EXPECT_EQ(publication.title(), record.value(QStringLiteral("TI")).toString()) << where;
            QStringList authors;
            for (const QJsonValue& author : record.value(QStringLiteral("FAU")).toArray())
                authors.append(author.toString());
            EXPECT_EQ(peopleTexts(publication), authors) << where;
            // DP starts with the year, so its first four characters are enough: "2003 Jan 23"
            // gives "2003".
            EXPECT_EQ(QString::number(publication.composedPublicationDate()->year()),
                record.value(QStringLiteral("DP")).toString().left(4))
                << where;
            // The importer puts headings (MH) and publication types (PT) into one keyword list, so
            // both of Biopython's lists are joined before comparing.
            QStringList keywords;
            for (const char* key : {"MH", "PT"}) {
                for (const QJsonValue& keyword : record.value(QLatin1String(key)).toArray())
                    keywords.append(keyword.toString());
            }
            QStringList imported = keywordNames(publication);
            // Biopython groups values by tag while the importer can follow the order of the lines,
            // so both lists are sorted. Repeated keywords still count, because nothing is made
            // unique.
            keywords.sort();
            imported.sort();
            EXPECT_EQ(imported, keywords) << where;
        }
    }
}

} // namespace
