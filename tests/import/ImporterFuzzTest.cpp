// Bounded random-mutation fuzzing of the importers, from the bytes of a file
// to the publications they make. Every reader must answer a damaged file
// with records, an error, or both: never a crash, a sanitizer report or a
// hang, and never more records than the file holds. The seeds are in
// tests/fixtures/fuzz/<reader>/.
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/import/archive/ZRImporterTomelyArchive.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/support/Mutator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

namespace {

using namespace zr::test::importing;
using zr::test::Mutator;

// Mutated inputs per reader in a plain test run; make check-asan fuzzes each
// for a minute instead.
constexpr qint64 taggedCases = 200;
constexpr qint64 bibtexCases = 100;
constexpr qint64 endnoteCases = 60;
constexpr qint64 archiveCases = 60;

QList<QByteArray> seedFiles(const QString& reader)
{
    QList<QByteArray> seeds;
    const QDir folder(zr::test::fixturesPath() + QStringLiteral("/fuzz/") + reader);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    return seeds;
}

// Damaged input logs its faults at every case; the run's output keeps only
// the fuzzer's own lines.
class QuietLog {
public:
    QuietLog()
    {
        zr::log::setSink([](ZRLogFlag, const QString&) {});
    }
    ~QuietLog()
    {
        zr::log::flush();
        zr::log::setSink({});
    }
};

const QSet<qint64> publicationTypes{ZRPublicationTypeChapter, ZRPublicationTypeBundle, ZRPublicationTypeWebsite,
    ZRPublicationTypeConference, ZRPublicationTypePeriodical, ZRPublicationTypeBook, ZRPublicationTypeMedia,
    ZRPublicationTypeArticle, ZRPublicationTypePatent, ZRPublicationTypeReport, ZRPublicationTypeGeneral};

// What any record read from any file must be: a temporary publication of a
// type the type system has, whose people (sorted into their role lists by
// the consolidation) are each a name.
void expectWellFormed(const ZRPublication& publication)
{
    EXPECT_TRUE(publication.temporary());
    EXPECT_TRUE(publicationTypes.contains(publication.type())) << publication.type();
    for (qint64 role = 0; role < 4; ++role) {
        for (const QVariant& person : publication.temporaryAuthorArrayForType(role)) {
            EXPECT_EQ(person.metaType().id(), QMetaType::QVariantMap) << "role " << role;
            EXPECT_FALSE(person.toMap().isEmpty()) << "role " << role;
        }
    }
}

class ImporterFuzz : public ImportFixture {
protected:
    // The reader's path from a file of these bytes: the records it made.
    QList<std::shared_ptr<ZRPublication>> importBytes(
        const std::shared_ptr<ZRImporter>& reader, const QByteArray& input, const QString& name)
    {
        return importFile(reader, writeHomeFile(name, input));
    }

    void fuzzTaggedReader(const char* name, const QString& identifier, const QString& folder, const QString& fileName)
    {
        const QuietLog quiet;
        const auto tagged = importer<ZRTaggedImporter>(identifier);
        ASSERT_TRUE(tagged);
        const QList<QByteArray> seeds = seedFiles(folder);
        zr::test::fuzzFor(name, seeds, {}, taggedCases, [&](const QByteArray& input, qint64 number) {
            const QString path = writeHomeFile(fileName, input);
            const auto publications = importFile(tagged, path);
            // One record for each piece of the text between separators, read
            // the way the importer reads the file.
            const std::optional<QString> text = zr::import::readTextFile(path, nullptr);
            const std::optional<QStringList> records
                = text && !text->isEmpty() ? tagged->recordsOfText(*text) : std::nullopt;
            EXPECT_EQ(publications.size(), records ? records->size() : 0);
            if (number < seeds.size()) {
                EXPECT_FALSE(publications.isEmpty()) << "the seed file imports nothing";
            }
            if (text && !text->isEmpty()) {
                EXPECT_EQ(tagged->lastErrors().size(), records ? 0 : 1);
            }
            for (const auto& publication : publications)
                expectWellFormed(*publication);
        });
    }
};

TEST_F(ImporterFuzz, MutatedRISFilesImportOrFailCleanly)
{
    fuzzTaggedReader("RIS", ZRImporterRIS::importerIdentifier, QStringLiteral("ris"), QStringLiteral("case.ris"));
}

TEST_F(ImporterFuzz, MutatedEndNoteTaggedFilesImportOrFailCleanly)
{
    fuzzTaggedReader(
        "EndNote tagged", ZRImporterENW::importerIdentifier, QStringLiteral("enw"), QStringLiteral("case.enw"));
}

TEST_F(ImporterFuzz, MutatedMEDLINEFilesImportOrFailCleanly)
{
    fuzzTaggedReader(
        "MEDLINE", ZRImporterNBIB::importerIdentifier, QStringLiteral("medline"), QStringLiteral("case.nbib"));
}

const QList<Mutator::Nesting> bibNesting{{"{", "}"}, {"{\\emph{", "}}"}, {"\"{", "}\""}, {"@misc{k, x = {", "}}"}};

// The whole BibTeX path: the file's text decoded, parsed in the parser's own
// program, each entry mapped onto a publication.
TEST_F(ImporterFuzz, MutatedBibTeXFilesImportOrFailCleanly)
{
    const QuietLog quiet;
    const auto bibtex = importer<ZRImporterBibTeX>(ZRImporterBibTeX::importerIdentifier);
    ASSERT_TRUE(bibtex);
    const QList<QByteArray> seeds = seedFiles(QStringLiteral("bibtex"));
    zr::test::fuzzFor("BibTeX import", seeds, bibNesting, bibtexCases, [&](const QByteArray& input, qint64 number) {
        const QString path = writeHomeFile(QStringLiteral("case.bib"), input);
        const auto publications = importFile(bibtex, path);
        // Every entry begins with an "@", and so does every record.
        const std::optional<QString> text = zr::import::readTextFile(path, nullptr);
        EXPECT_LE(publications.size(), text ? text->count(u'@') : 0);
        if (number < seeds.size()) {
            EXPECT_FALSE(publications.isEmpty()) << "the seed file imports nothing";
        }
        EXPECT_LE(bibtex->lastErrors().size(), 1);
        for (const auto& publication : publications) {
            expectWellFormed(*publication);
            EXPECT_EQ(publication->quality(), 75);
        }
    });
}

const QList<Mutator::Nesting> endnoteNesting{
    {"<style face=\"bold\">", "</style>"},
    {"<record><titles><title>", "</title></titles></record>"},
    {"<RECORD><AUTHORS>", "</AUTHORS></RECORD>"},
    {"<![CDATA[", "]]>"},
};

TEST_F(ImporterFuzz, MutatedEndNoteXMLFilesImportOrFailCleanly)
{
    const QuietLog quiet;
    const auto endnote = importer<ZRImporterEndnoteXML>(ZRImporterEndnoteXML::importerIdentifier);
    ASSERT_TRUE(endnote);
    const QList<QByteArray> seeds = seedFiles(QStringLiteral("endnotexml"));
    zr::test::fuzzFor("EndNote XML", seeds, endnoteNesting, endnoteCases, [&](const QByteArray& input, qint64 number) {
        const QString path = writeHomeFile(QStringLiteral("case.xml"), input);
        const auto publications = importFile(endnote, path);
        // At most one publication for each record element of the
        // document, read as the importer reads it.
        const ZRXMLDocument document
            = ZRXMLDocument::fromFile(path, ZRXMLDocument::Tidy | ZRXMLDocument::PreserveCDATA, nullptr);
        if (document.isNull()) {
            EXPECT_TRUE(publications.isEmpty());
            EXPECT_EQ(endnote->lastErrors().size(), 1);
            return;
        }
        const ZRXMLElement root = document.rootElement();
        const qsizetype records = std::max(root.nodesForXPath(QStringLiteral(".//record"), nullptr).size(),
            root.nodesForXPath(QStringLiteral(".//RECORD"), nullptr).size());
        EXPECT_LE(publications.size(), records);
        if (number < seeds.size()) {
            EXPECT_FALSE(publications.isEmpty()) << "the seed file imports nothing";
        }
        for (const auto& publication : publications) {
            expectWellFormed(*publication);
            EXPECT_EQ(publication->quality(), 75);
        }
    });
}

// Version-2 archive packages stored into the library.
class ArchiveFuzz : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        archive = importer<ZRImporterTomelyArchive>(ZRImporterTomelyArchive::importerIdentifier);
        ASSERT_TRUE(archive);
        libraryFolder = QDir(ZRLibraryLocations::sharedLibraryDBDirectory()).canonicalPath();
        ASSERT_FALSE(libraryFolder.isEmpty());
    }

    qint64 storedWorks() const
    {
        const auto rows = library()->executeQuery(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type > -1"));
        return rows && !rows->isEmpty() ? rows->first().cbegin().value().toLongLong() : -1;
    }

    // The publications of a record file; none when it is no JSON object
    // naming its library and holding a "publications" object, which no
    // package can be imported without.
    static std::optional<qsizetype> publicationsIn(const QByteArray& recordFile)
    {
        const QVariantMap object = QJsonDocument::fromJson(recordFile).object().toVariantMap();
        const QVariant publications = object.value(QStringLiteral("publications"));
        if (object.value(QStringLiteral("library")).toMap().value(QStringLiteral("uuid")).toString().isEmpty()
            || publications.metaType().id() != QMetaType::QVariantMap)
            return std::nullopt;
        return publications.toMap().size();
    }

    // Imports the package; every publication it answers is one the record
    // file names, stored (new or found again) in the library, and every file
    // it wrote is inside the library folder. A package without a readable
    // record file fails and stores nothing. Answers how many publications
    // came.
    qsizetype importPackage(const QString& path, std::optional<qsizetype> recordFilePublications)
    {
        const qint64 before = storedWorks();
        const auto operation = std::make_shared<ZRImportOperationTomely2Archive>(
            QUrl::fromLocalFile(path), archive, std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        const QList<std::shared_ptr<ZRPublication>> results = operation->results();
        EXPECT_LE(results.size(), recordFilePublications.value_or(0));
        EXPECT_LE(storedWorks() - before, results.size());
        EXPECT_GE(storedWorks(), before);
        if (!recordFilePublications) {
            EXPECT_FALSE(operation->error().isNull());
            EXPECT_EQ(storedWorks(), before);
        }
        for (const auto& publication : results) {
            EXPECT_TRUE(publication);
            if (!publication)
                continue;
            EXPECT_FALSE(publication->temporary());
            EXPECT_TRUE(publication->rowUID().has_value());
            QList<std::shared_ptr<ZRManagedObject>> files = publication->supplementalFiles();
            files.append(publication->pdf());
            for (const auto& object : files) {
                const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
                if (!file || file->full_path().isEmpty())
                    continue;
                const QString written = QFileInfo(file->full_path()).absoluteFilePath();
                EXPECT_TRUE(written.startsWith(libraryFolder + u'/')) << written.toStdString();
                ++filesWritten;
            }
        }
        return results.size();
    }

    QTemporaryDir folder;
    std::shared_ptr<ZRImporterTomelyArchive> archive;
    QString libraryFolder;
    // The files of the imported publications, all checked for their place.
    qint64 filesWritten = 0;
};

// Damaged packages: the ZIP bytes themselves mutated.
TEST_F(ArchiveFuzz, MutatedPackagesImportOrFailCleanly)
{
    const QuietLog quiet;
    const QList<QByteArray> seeds = seedFiles(QStringLiteral("archive"));
    zr::test::fuzzFor("archive packages", seeds, {}, archiveCases, [&](const QByteArray& input, qint64 number) {
        const QString path = folder.filePath(QStringLiteral("case%1.tmly").arg(number));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(input);
        file.close();
        // What the package's record file names bounds what it can bring.
        ZRZIPArchive reading(path);
        const QByteArray recordFile = reading.dataForFileAtPath(QStringLiteral("archive.inkwright"), nullptr);
        reading.close();
        const qsizetype imported = importPackage(path, publicationsIn(recordFile));
        if (number < seeds.size()) {
            EXPECT_GT(imported, 0) << "the seed package imports nothing";
        }
        QFile::remove(path);
    });
    EXPECT_GT(filesWritten, 0);
}

const QList<Mutator::Nesting> jsonNesting{{"[", "]"}, {"{\"a\": ", "}"}, {"{\"bundle\": {\"bundle\": ", "}}"}};

// Sound packages of damaged record files: the record file mutated and packed
// anew with the files of its package, so the mutations reach the records.
TEST_F(ArchiveFuzz, PackagesOfMutatedRecordFilesImportOrFailCleanly)
{
    const QuietLog quiet;
    QList<QByteArray> recordFiles;
    QList<std::pair<QString, QByteArray>> members;
    for (const QString& name :
        QDir(zr::test::fixturesPath() + QStringLiteral("/fuzz/archive")).entryList(QDir::Files)) {
        ZRZIPArchive seed(zr::test::fixturesPath() + QStringLiteral("/fuzz/archive/") + name);
        recordFiles.append(seed.dataForFileAtPath(QStringLiteral("archive.inkwright")));
        for (const char* member : {"Contents/Resources/brennan2012.pdf", "Contents/Resources/note.pdf"}) {
            const QByteArray data = seed.dataForFileAtPath(QLatin1String(member));
            if (!data.isEmpty())
                members.append({QLatin1String(member), data});
        }
    }
    ASSERT_FALSE(members.isEmpty());
    zr::test::fuzzFor(
        "archive record files", recordFiles, jsonNesting, archiveCases, [&](const QByteArray& input, qint64 number) {
            const QString tree = folder.filePath(QStringLiteral("tree%1").arg(number));
            for (const auto& [member, data] : std::as_const(members)) {
                QDir().mkpath(QFileInfo(tree + u'/' + member).absolutePath());
                QFile file(tree + u'/' + member);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(data);
            }
            QFile recordFile(tree + QStringLiteral("/archive.inkwright"));
            ASSERT_TRUE(recordFile.open(QIODevice::WriteOnly));
            recordFile.write(input);
            recordFile.close();
            const QString path = folder.filePath(QStringLiteral("case%1.tmly").arg(number));
            ZRError error;
            ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(tree, path, &error))
                << error.debugDescription().toStdString();
            const qsizetype imported = importPackage(path, publicationsIn(input));
            if (number < recordFiles.size()) {
                EXPECT_GT(imported, 0) << "the seed record file imports nothing";
            }
            QDir(tree).removeRecursively();
            QFile::remove(path);
        });
    EXPECT_GT(filesWritten, 0);
}

} // namespace
