/*
 * Imports packages of both generations and checks what reaches the library. For version 2 a test
 * builds records as QVariantMaps, writeArchive() packs them with Python, and run() performs one
 * ZRImportOperationTomely2Archive on the test's own thread, so that errors, results and SQL counts
 * can be read as soon as it returns. The package names libraryUUID as the library it came from,
 * and the events stored under that uuid let a repeated import recognise its records. Subclasses of
 * the operation override its hooks to watch flushing or to count pauses. ArchivePackages builds
 * version-1 folders and goes through the importer instead, and the final test checks the MIME
 * entry with the desktop's own tools.
 */
#include "ZRFoundation/import/archive/ZRImporterTomelyArchive.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/crossref/ZRCrossRefService.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/support/DeflatedZIP.h"
#include "tests/support/TextPDF.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

namespace {

using namespace zr::test::importing;

// Upper case and without braces. Tests also append one to titles, notes and file names, so that a
// query by that text counts only what the test itself brought in.
QString newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Writes a ZIP file with Python's zipfile module: member name to bytes, in
// the order given. Member names are written as they stand, also unsafe ones.
bool writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& members)
{
    QVariantList list;
    // JSON cannot carry raw bytes, so the data travels as base64 and the script decodes it again.
    // A list of pairs, unlike a map, keeps the order of the members.
    for (const auto& [name, data] : members)
        list.append(QVariant(QVariantList{name, QString::fromLatin1(data.toBase64())}));
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, json, base64, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    for name, data in json.load(sys.stdin):\n"
                           "        z.writestr(name, base64.b64decode(data))\n"),
            path});
    // A python3 that does not start gives false without a failure of its own; the callers wrap the
    // call in EXPECT_TRUE or ASSERT_TRUE, which records it.
    if (!python.waitForStarted(60000))
        return false;
    python.write(QJsonDocument::fromVariant(list).toJson());
    // json.load() reads to the end of its input. Without closing the channel the script would wait
    // for more until the two minutes below run out.
    python.closeWriteChannel();
    // An exit code counts only after a normal exit, so a crashed interpreter is told apart from
    // one that ended with 0.
    const bool written
        = python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    EXPECT_TRUE(written) << python.readAllStandardError().toStdString();
    return written;
}

// Lower-case hex, the form in which the records state a digest and in which the stored rows are
// compared further down.
QByteArray md5Of(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

class ArchiveImport : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use the
        // folder and the controller without checking them again.
        ASSERT_TRUE(folder.isValid());
        // The cast gives null both for a missing controller and for one of another class; the
        // assertion below covers the two cases together.
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        ASSERT_TRUE(publications);
        // Made anew for each test, so origins() cannot count events of another package's library.
        libraryUUID = newUUID();
    }

    std::shared_ptr<ZRImporterTomelyArchive> archiveImporter() const
    {
        return importer<ZRImporterTomelyArchive>(ZRImporterTomelyArchive::importerIdentifier);
    }

    // A real one-page PDF with its digest and fingerprint.
    struct PDFFile {
        QByteArray data;
        QString md5;
        QString fingerprint;
    };
    PDFFile pdf(const QString& text)
    {
        // The random name lets a test make several PDFs in the one folder without overwriting an
        // earlier one.
        const QString path = folder.filePath(newUUID() + QStringLiteral(".pdf"));
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{{text}}}));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The digest stays empty here and is filled in on the next line, because it is computed
        // from the bytes that were just read into the same object.
        PDFFile made{file.readAll(), {}, zr::fingerprintAtPath(path)};
        made.md5 = QString::fromLatin1(md5Of(made.data));
        return made;
    }

    static QVariantMap fileRecord(const PDFFile& file, const QString& member)
    {
        // Each call makes a new uuid, so two records of one file agree only in digest and
        // fingerprint, and an annotation has to take its object_id from the record already made.
        // For the member "Contents/Resources/one.pdf" the original path becomes
        // "/elsewhere/one.pdf", a place the import cannot read from; the bytes have to come
        // through exported_pdf_path.
        return {{QStringLiteral("uuid"), newUUID()}, {QStringLiteral("md5"), file.md5},
            {QStringLiteral("fingerprint"), file.fingerprint}, {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
            {QStringLiteral("original_path"), QStringLiteral("/elsewhere/") + QFileInfo(member).fileName()},
            {QStringLiteral("exported_pdf_path"), member}};
    }

    static QVariantMap publicationRecord(const QString& title)
    {
        // The least a record needs in these tests. Files, annotations, supplements and a DOI are
        // inserted by the test that wants them.
        return {{QStringLiteral("type"), 400}, {QStringLiteral("subtype"), 400}, {QStringLiteral("title"), title}};
    }

    QString writeArchive(const QVariantMap& recordFile, const QList<std::pair<QString, QByteArray>>& files,
        const QString& name = QStringLiteral("Package.tmly"))
    {
        // The record file goes in first, followed by the members in the order given. Nothing
        // compares the two, so a test can name a file in a record and leave it out of the package.
        // A second call with the same name replaces the first package, which is why tests that
        // need several at once pass names of their own.
        QList<std::pair<QString, QByteArray>> members{
            {QStringLiteral("archive.inkwright"), QJsonDocument::fromVariant(recordFile).toJson()}};
        members.append(files);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(writeZip(path, members));
        return path;
    }

    QVariantMap recordFile(const QVariantMap& records, const QVariantList& collections = {}) const
    {
        // The uuid under "library" is the origin the import stores its events under. Leaving out
        // the whole key is how other tests get ZRImporterTomelyArchiveErrorNoSourceID.
        QVariantMap file{{QStringLiteral("library"), QVariantMap{{QStringLiteral("uuid"), libraryUUID}}},
            {QStringLiteral("publications"), records}};
        // Without collections the key is absent altogether, not present with an empty list.
        if (!collections.isEmpty())
            file.insert(QStringLiteral("collections"), collections);
        return file;
    }

    // Runs one version-2 operation on this thread.
    std::shared_ptr<ZRImportOperationTomely2Archive> run(const QString& path)
    {
        // The observer is an empty weak pointer: nobody listens, and a test reads the outcome from
        // the returned operation, which is finished by then.
        auto operation = std::make_shared<ZRImportOperationTomely2Archive>(
            QUrl::fromLocalFile(path), archiveImporter(), std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        return operation;
    }

    // Gives the first column of the first row. A failed query or an empty result gives -1, which a
    // COUNT(*) cannot produce, so a mistake in the SQL does not pass for "no rows".
    qint64 number(const QString& sql, const QVariantList& values = {}) const
    {
        const auto rows = library()->executeQuery(sql, values);
        return rows && !rows->isEmpty() ? rows->first().cbegin().value().toLongLong() : -1;
    }
    // Rows with a negative type are left out of the count.
    qint64 works() const { return number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type > -1")); }
    qint64 files() const { return number(QStringLiteral("SELECT COUNT(*) FROM PDF")); }
    // One event of subtype 150 is expected for each publication brought in from libraryUUID. An
    // import that recognises its records adds none, so the number stays the same after a repeat.
    qint64 origins() const
    {
        // Collections and annotations record their origin too.
        return number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE subtype = 150 AND source_id = ? AND "
                                     "device_id IN (SELECT uuid FROM Publication)"),
            {libraryUUID});
    }

    // The folder holds the packages and the PDFs made for them, and is deleted together with the
    // fixture.
    QTemporaryDir folder;
    std::shared_ptr<ZRPublicationsController> publications;
    // Names the library the packages claim to come from, not the one they are imported into.
    QString libraryUUID;
};

TEST_F(ArchiveImport, PublicationsFilesAnnotationsAndCollectionsArriveOnceEvenWhenImportedTwice)
{
    const PDFFile first = pdf(QStringLiteral("First paper"));
    const PDFFile second = pdf(QStringLiteral("Second paper"));
    const PDFFile extra = pdf(QStringLiteral("Supplement"));
    const QString firstUUID = newUUID();
    const QString secondUUID = newUUID();
    QVariantMap a = publicationRecord(QStringLiteral("Archived one ") + firstUUID);
    a.insert(QStringLiteral("pdf"), fileRecord(first, QStringLiteral("Contents/Resources/one.pdf")));
    a.insert(QStringLiteral("supplements"),
        QVariantList{fileRecord(extra, QStringLiteral("Contents/Resources/extra.pdf")),
            // The main file again: not copied a second time.
            fileRecord(first, QStringLiteral("Contents/Resources/one.pdf"))});
    // The annotation belongs to the file, not to the publication, and refers to it by the uuid
    // inside the file record. That uuid was made by fileRecord(), so it is read back from the map.
    const QString fileUUID = a.value(QStringLiteral("pdf")).toMap().value(QStringLiteral("uuid")).toString();
    a.insert(QStringLiteral("annotations"),
        QVariantList{QVariantMap{{QStringLiteral("uuid"), newUUID()}, {QStringLiteral("type"), 0},
            {QStringLiteral("object_id"), fileUUID}, {QStringLiteral("page_index"), 0},
            {QStringLiteral("contents"), QStringLiteral("A note")}}});
    QVariantMap b = publicationRecord(QStringLiteral("Archived two ") + secondUUID);
    b.insert(QStringLiteral("pdf"), fileRecord(second, QStringLiteral("Contents/Resources/two.pdf")));
    const QString collectionUUID = newUUID();
    // The items name publications by the same uuids that are the keys of the "publications" map;
    // only the first of the two is in this collection.
    const QVariantList collections{QVariantMap{{QStringLiteral("uuid"), collectionUUID}, {QStringLiteral("type"), 0},
        {QStringLiteral("name"), QStringLiteral("From the archive")}, {QStringLiteral("items"), QVariantList{firstUUID}}}};
    const QString path = writeArchive(recordFile({{firstUUID, a}, {secondUUID, b}}, collections),
        {{QStringLiteral("Contents/Resources/one.pdf"), first.data}, {QStringLiteral("Contents/Resources/two.pdf"), second.data},
            {QStringLiteral("Contents/Resources/extra.pdf"), extra.data}});

    const qint64 worksBefore = works();
    const qint64 filesBefore = files();
    const auto operation = run(path);
    EXPECT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    ASSERT_EQ(operation->results().size(), 2);
    EXPECT_EQ(works(), worksBefore + 2);
    // The package has four file records: one.pdf, two.pdf, extra.pdf and one.pdf again as a
    // supplement. The repeated one matches by content although its uuid differs, so three rows are
    // added.
    EXPECT_EQ(files(), filesBefore + 3);
    EXPECT_EQ(origins(), 2);
    for (const auto& publication : operation->results()) {
        publication->clearCaches();
        const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
        ASSERT_TRUE(file) << publication->title().toStdString();
        QFile copy(file->full_path());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << file->full_path().toStdString();
        const QByteArray digest = md5Of(copy.readAll());
        // The order of the results is not relied on, so either main file will do. The next line
        // then ties the stored digest to the bytes found on disk.
        EXPECT_TRUE(digest == first.md5.toLatin1() || digest == second.md5.toLatin1());
        EXPECT_EQ(file->md5(), QString::fromLatin1(digest));
    }
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE contents = ?"), {QStringLiteral("A note")}), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Collection WHERE name = ?"), {QStringLiteral("From the archive")}), 1);
    // Every service paused for the import runs again.
    EXPECT_FALSE(ZRCrossRefService::sharedInstance()->isSuspended());

    // The second time every record is known by its origin: nothing is added.
    const auto again = run(path);
    EXPECT_TRUE(again->error().isNull());
    EXPECT_TRUE(again->results().isEmpty());
    // Compared with the numbers from before the first run, so these checks cover both imports
    // together: 2 publications and 3 files in total.
    EXPECT_EQ(works(), worksBefore + 2);
    EXPECT_EQ(files(), filesBefore + 3);
    EXPECT_EQ(origins(), 2);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE contents = ?"), {QStringLiteral("A note")}), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Collection WHERE name = ?"), {QStringLiteral("From the archive")}), 1);
}

TEST_F(ArchiveImport, WithoutALibraryFolderThePublicationComesButItsFileIsRefusedWithTheReason)
{
    // Takes away both ways to a library folder: the preference is emptied and the local root
    // becomes a relative path without a leading slash, which does not name a definite place.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    const PDFFile paper = pdf(QStringLiteral("Unplaced paper"));
    // A name of its own: where a path built on no library folder would write.
    const QString name = newUUID() + QStringLiteral(".pdf");
    const QString member = QStringLiteral("Contents/Resources/") + name;
    const QString uuid = newUUID();
    const QString title = QStringLiteral("Unplaced ") + uuid;
    QVariantMap record = publicationRecord(title);
    record.insert(QStringLiteral("pdf"), fileRecord(paper, member));
    const QString path = writeArchive(recordFile({{uuid, record}}), {{member, paper.data}});

    const qint64 filesBefore = files();
    const auto operation = run(path);
    // The refusal of the file is the error of the whole run, yet the publication is stored, as the
    // count below shows. A maintainer should not read a non-null error as "nothing was imported".
    EXPECT_EQ(operation->error().domain(), ZRFileControllerErrorDomain);
    EXPECT_EQ(operation->error().code(), ZRFileControllerErrorNoLibraryFolder);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE title = ?"), {title}), 1);
    EXPECT_EQ(files(), filesBefore);
    // An empty library folder followed by "/Files/" and the name would give a path at the root of
    // the file system. The random name makes sure that a file found there could only come from
    // this run.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Files/") + name));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + name));
}

// A file whose record the library refuses is not left in the library
// folder, named by nothing; its publication still comes and the run says why.
TEST_F(ArchiveImport, AFileWhoseRecordIsRefusedIsRemovedAndTheRefusalReported)
{
    const PDFFile paper = pdf(QStringLiteral("Refused paper"));
    const QString member = QStringLiteral("Contents/Resources/") + newUUID() + QStringLiteral(".pdf");
    const QString uuid = newUUID();
    const QString title = QStringLiteral("Refused ") + uuid;
    QVariantMap record = publicationRecord(title);
    record.insert(QStringLiteral("pdf"), fileRecord(paper, member));
    const QString path = writeArchive(recordFile({{uuid, record}}), {{member, paper.data}});
    const QString tree = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Documents/Library.tomely3"));
    // Sorted, because QDirIterator gives no fixed order and the lists from before and after are
    // compared as a whole.
    const auto filesInTree = [&] {
        QStringList found;
        QDirIterator walk(tree, {QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            found.append(walk.next());
        found.sort();
        return found;
    };
    const QStringList before = filesInTree();
    // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger and leaves the
    // surrounding transaction open. The insert into PDF fails while the publication's row can
    // still be committed, which is the split this test needs.
    ASSERT_TRUE(library()->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse_files BEFORE INSERT ON PDF BEGIN SELECT RAISE(ABORT, 'no files today'); END;")));

    const auto operation = run(path);
    EXPECT_TRUE(operation->error().debugDescription().contains(QStringLiteral("no files today")))
        << operation->error().debugDescription().toStdString();
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE title = ?"), {title}), 1);
    // An absolute count: the library starts this test without files, so the 1 expected at the end
    // is the accepted file alone.
    EXPECT_EQ(files(), 0);
    // The copy is placed before its row is refused, so equal lists mean that it was taken away
    // again.
    EXPECT_EQ(filesInTree(), before);

    // Without the refusal the same kind of package places its file in that tree.
    ASSERT_TRUE(library()->executeSQL(QStringLiteral("DROP TRIGGER refuse_files;")));
    const QString otherUUID = newUUID();
    QVariantMap other = publicationRecord(QStringLiteral("Accepted ") + otherUUID);
    other.insert(QStringLiteral("pdf"), fileRecord(paper, member));
    // Shows that the folder being watched is really the one files are placed in; with a wrong path
    // both lists above would be empty and equal. The package has a new publication uuid, so it is
    // not passed over as already imported.
    const auto accepted
        = run(writeArchive(recordFile({{otherUUID, other}}), {{member, paper.data}}, QStringLiteral("Other.tmly")));
    EXPECT_TRUE(accepted->error().isNull()) << accepted->error().debugDescription().toStdString();
    EXPECT_EQ(files(), 1);
    EXPECT_EQ(filesInTree().size(), before.size() + 1);
}

TEST_F(ArchiveImport, AFileAlreadyInTheLibraryIsNotCopiedAgainButItsAnnotationsCome)
{
    const PDFFile shared = pdf(QStringLiteral("Shared paper"));
    // The library has the publication (same DOI) with the file already.
    const QString onDisk = folder.filePath(QStringLiteral("library-copy.pdf"));
    QFile write(onDisk);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(shared.data);
    write.close();
    const QString doi = QStringLiteral("10.1000/kept.") + newUUID();
    auto owner = publications->newPublicationOfType(400, 400, false);
    ASSERT_TRUE(owner);
    owner->setDoi(doi);
    ASSERT_TRUE(owner->save());
    // The row is written directly, so it points at the copy in the temporary folder and no import
    // has had a part in it.
    ASSERT_TRUE(library()->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path, md5, fingerprint, "
                                                     "mime_type) VALUES (?, ?, 1, ?, ?, ?, 'application/pdf')"),
        {newUUID(), owner->uuid(), onDisk, shared.md5, shared.fingerprint}));
    // The row was inserted past the publication object, so whatever it keeps about its files has
    // to be dropped before the import meets it.
    owner->clearCaches();

    const QString uuid = newUUID();
    QVariantMap record = publicationRecord(QStringLiteral("Same file ") + uuid);
    // Title and uuid differ from the owner's; the DOI is what connects the two records.
    record.insert(QStringLiteral("doi"), doi);
    const QVariantMap file = fileRecord(shared, QStringLiteral("Contents/Resources/shared.pdf"));
    record.insert(QStringLiteral("pdf"), file);
    record.insert(QStringLiteral("annotations"),
        QVariantList{QVariantMap{{QStringLiteral("uuid"), newUUID()}, {QStringLiteral("type"), 0},
            {QStringLiteral("object_id"), file.value(QStringLiteral("uuid"))}, {QStringLiteral("page_index"), 0},
            {QStringLiteral("contents"), QStringLiteral("Kept note ") + uuid}}});
    const QString path = writeArchive(recordFile({{uuid, record}}), {{QStringLiteral("Contents/Resources/shared.pdf"), shared.data}});

    const qint64 filesBefore = files();
    const auto operation = run(path);
    EXPECT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    ASSERT_EQ(operation->results().size(), 1);
    // The result is the publication the library had before, not a second one with the same DOI.
    EXPECT_EQ(operation->results().first()->uuid(), owner->uuid());
    EXPECT_EQ(files(), filesBefore);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE contents = ?"), {QStringLiteral("Kept note ") + uuid}), 1);
}

TEST_F(ArchiveImport, BrokenPackagesFailWithTheirCodeAndImportNothing)
{
    const QString uuid = newUUID();
    const QVariantMap one{{uuid, publicationRecord(QStringLiteral("Never stored"))}};
    struct Case {
        const char* name;
        QString path;
        qint64 code;
    };
    // The publications are fine here; only the "library" key is absent, so there is no origin to
    // store them under.
    QVariantMap withoutLibrary{{QStringLiteral("publications"), one}};
    // Begins as a valid record file with its library uuid and then has the map replaced by a list.
    // The source is therefore known and the shape of "publications" is what fails.
    QVariantMap listOfPublications = recordFile({});
    listOfPublications.insert(QStringLiteral("publications"), QVariantList{one.value(uuid)});
    const QString notZip = folder.filePath(QStringLiteral("plain.tmly"));
    QFile plain(notZip);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a zip file at all");
    plain.close();
    const QString climbing = folder.filePath(QStringLiteral("climbing.tmly"));
    // The record file is complete and would import by itself. The one entry that climbs out
    // condemns the whole package, so not even its publication may be stored.
    ASSERT_TRUE(writeZip(climbing, {{QStringLiteral("archive.inkwright"), QJsonDocument::fromVariant(recordFile(one)).toJson()},
                                       {QStringLiteral("../x.pdf"), QByteArray("outside")}}));
    const QString absolute = folder.filePath(QStringLiteral("absolute.tmly"));
    // The target lies in the temporary folder, where writing is possible. Its absence at the end
    // therefore comes from the refusal and not from a lack of permission.
    const QString absoluteTarget = folder.filePath(QStringLiteral("abs.pdf"));
    ASSERT_TRUE(writeZip(absolute, {{QStringLiteral("archive.inkwright"), QJsonDocument::fromVariant(recordFile(one)).toJson()},
                                       {absoluteTarget, QByteArray("outside")}}));
    const QString noRecordFile = folder.filePath(QStringLiteral("norecord.tmly"));
    ASSERT_TRUE(writeZip(noRecordFile, {{QStringLiteral("other.txt"), QByteArray("x")}}));
    const QString notJSON = folder.filePath(QStringLiteral("notjson.tmly"));
    // Text that cannot be parsed yields no library uuid, so it ends with the same code as a
    // package without a library.
    ASSERT_TRUE(writeZip(notJSON, {{QStringLiteral("archive.inkwright"), QByteArray("{ not json")}}));

    const Case cases[] = {
        {"no library", writeArchive(withoutLibrary, {}, QStringLiteral("nolibrary.tmly")), ZRImporterTomelyArchiveErrorNoSourceID},
        {"not JSON", notJSON, ZRImporterTomelyArchiveErrorNoSourceID},
        {"publications as a list", writeArchive(listOfPublications, {}, QStringLiteral("list.tmly")),
            ZRImporterTomelyArchiveErrorNoPublications},
        {"not a ZIP file", notZip, ZRImporterTomelyArchiveErrorCorrupt},
        {"entry climbing out", climbing, ZRImporterTomelyArchiveErrorCorrupt},
        {"absolute entry", absolute, ZRImporterTomelyArchiveErrorCorrupt},
    };
    const qint64 before = works();
    for (const Case& c : cases) {
        const auto operation = run(c.path);
        EXPECT_EQ(operation->error().domain(), ZRImporterTomelyArchiveErrorDomain) << c.name;
        EXPECT_EQ(operation->error().code(), c.code) << c.name;
        EXPECT_TRUE(operation->results().isEmpty()) << c.name;
    }
    // A package without its record file reports the reader's error.
    const auto missing = run(noRecordFile);
    EXPECT_FALSE(missing->error().isNull());
    EXPECT_TRUE(missing->results().isEmpty());
    // Counted once after the six cases and the package without a record file, so a single stored
    // publication from any of them would show.
    EXPECT_EQ(works(), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("../x.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(absoluteTarget));
}

// A record file larger than the limit is refused by the size it states,
// before any of it is inflated; one that inflates to more than it states is
// cut off where its stated size ends.
TEST_F(ArchiveImport, AnOversizedRecordFileIsRefusedBeforeItIsInflated)
{
    // A run of equal bytes deflates to very little, so a small package can inflate to many
    // megabytes. The ZIP helper repeats this block as often as a case asks.
    const QByteArray megabyte(1 << 20, ' ');
    const qint64 defaultLimit = ZRImportOperationTomely2Archive::defaultMaximumRecordFileSize;
    const struct {
        const char* label;
        // With 16 repeats the file inflates to 16,777,216 bytes, sixteen times the lowered limit
        // of 1,048,576. The first case takes the default limit in megabytes and adds 8, so it
        // stays above that limit if the constant changes.
        qint64 repeats; // megabytes the record file inflates to
        // In the third case the 1000 bytes stated are well within the limit, so the size check
        // lets the file through and the ZIP reader has to notice that more is coming. The error
        // then carries that reader's domain.
        qint64 statedSize; // -1: its true size
        qint64 limit;
        QString domain;
        qint64 code;
        // The upper bound for recordFileBytesInflated(). A 0 proves that the file was refused by
        // its stated size alone; 1000 allows reading up to the stated end and no further.
        qint64 mostInflated;
    } cases[] = {
        {"past the default limit", defaultLimit / megabyte.size() + 8, -1, defaultLimit,
            ZRImporterTomelyArchiveErrorDomain, ZRImporterTomelyArchiveErrorCorrupt, 0},
        {"past a lowered limit", 16, -1, 1 << 20, ZRImporterTomelyArchiveErrorDomain,
            ZRImporterTomelyArchiveErrorCorrupt, 0},
        {"stating less than it holds", 16, 1000, 1 << 20, ZRZIPArchiveErrorDomain, ZRZIPArchiveErrorDamagedArchive,
            1000},
    };
    const qint64 before = works();
    for (const auto& c : cases) {
        const QString path = folder.filePath(QStringLiteral("bomb-%1.tmly").arg(c.repeats));
        QFile file(path);
        // Two cases have 16 repeats and so share the name "bomb-16.tmly"; the second replaces the
        // first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(zr::test::deflatedZip({{"archive.inkwright", megabyte, c.repeats, c.statedSize}}));
        file.close();
        // The package passes the check of its entries: the record file's own
        // limit is what refuses it.
        ASSERT_TRUE(ZRZIPArchive::checkFile(path)) << c.label;
        auto operation = std::make_shared<ZRImportOperationTomely2Archive>(
            QUrl::fromLocalFile(path), archiveImporter(), std::weak_ptr<ZROperationObserver>());
        // Read before the limit is changed, so each new operation is shown to begin with the
        // default. The setter has to come before performOperation(), which applies the limit.
        EXPECT_EQ(operation->maximumRecordFileSize(), defaultLimit) << c.label;
        operation->setMaximumRecordFileSize(c.limit);
        operation->performOperation();
        EXPECT_EQ(operation->error().domain(), c.domain) << c.label;
        EXPECT_EQ(operation->error().code(), c.code)
            << c.label << ": " << operation->error().debugDescription().toStdString();
        EXPECT_LE(operation->recordFileBytesInflated(), c.mostInflated) << c.label;
        EXPECT_TRUE(operation->results().isEmpty()) << c.label;
    }
    EXPECT_EQ(works(), before);
}

TEST_F(ArchiveImport, UnsafeFilePathsInTheRecordsAreRefused)
{
    const PDFFile file = pdf(QStringLiteral("Hostile"));
    // Files the record points at outside the package; the reader must never
    // read them.
    const QString outside = QDir(folder.path()).filePath(QStringLiteral("x.pdf"));
    QFile bait(outside);
    ASSERT_TRUE(bait.open(QIODevice::WriteOnly));
    // The bait has the very bytes whose digest the record states. If the import did read it, the
    // content would match and the file would be accepted, so the file count below would change.
    bait.write(file.data);
    bait.close();
    // The third path normalises to "../x.pdf": one level down into Contents, then two up. The
    // second is the full path of the bait.
    for (const QString& member : {QStringLiteral("../x.pdf"), outside, QStringLiteral("Contents/../../x.pdf")}) {
        SCOPED_TRACE(member.toStdString());
        const QString uuid = newUUID();
        QVariantMap record = publicationRecord(QStringLiteral("Unsafe ") + uuid);
        record.insert(QStringLiteral("pdf"), fileRecord(file, member));
        // The only PDF entry of the package stays inside it, so the check of the entries has
        // nothing to object to and the refusal comes from the path in the record.
        const QString path = writeArchive(recordFile({{uuid, record}}), {{QStringLiteral("Contents/Resources/x.pdf"), file.data}},
            QStringLiteral("unsafe-%1.tmly").arg(uuid));
        const qint64 filesBefore = files();
        const auto operation = run(path);
        // The publication is stored without its file. Unlike a package with a climbing entry, a
        // record with such a path costs only the file, and the run reports it.
        ASSERT_EQ(operation->results().size(), 1);
        EXPECT_EQ(operation->error().code(), ZRZIPArchiveErrorUnsafeEntry);
        EXPECT_EQ(files(), filesBefore);
        operation->results().first()->clearCaches();
        EXPECT_EQ(operation->results().first()->pdf(), nullptr);
    }
}

TEST_F(ArchiveImport, AFileMissingFromThePackageIsOnlyLogged)
{
    const PDFFile file = pdf(QStringLiteral("Missing"));
    const QString uuid = newUUID();
    QVariantMap record = publicationRecord(QStringLiteral("Without its file ") + uuid);
    // The path is well formed and stays inside the package; there is just no member of that name.
    // This ends without an error, whereas a path leading outside sets one.
    record.insert(QStringLiteral("pdf"), fileRecord(file, QStringLiteral("Contents/Resources/gone.pdf")));
    const auto operation = run(writeArchive(recordFile({{uuid, record}}), {}));
    EXPECT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    EXPECT_EQ(operation->results().size(), 1);
}

// Notes each group's files when they are to be flushed: whether they are all
// written and whether the group's transaction is still open. The flush of
// the group numbered `refused` (from 1) fails without flushing anything.
class FlushWatchingOperation : public ZRImportOperationTomely2Archive {
public:
    // A value of 0 refuses no group, because the list already holds at least one entry when its
    // size is compared with it.
    FlushWatchingOperation(const QString& path, const std::shared_ptr<ZRImporterTomelyArchive>& importer,
        std::shared_ptr<ZRLibraryStoreCoordinator> library, int refused = 0)
        : ZRImportOperationTomely2Archive(QUrl::fromLocalFile(path), importer, std::weak_ptr<ZROperationObserver>())
        , m_library(std::move(library))
        , m_refused(refused)
    {
    }
    struct Flush {
        QStringList paths;
        bool allWritten = true;
        bool inTransaction = false;
    };
    QList<Flush> flushes;

protected:
    bool makeFilesDurable(const QStringList& paths) override
    {
        // The transaction is looked at now, before the base class flushes; after the call the
        // group may already be committed.
        Flush flush{paths, true, m_library->db()->transactionIsOpen()};
        for (const QString& path : paths)
            flush.allWritten = flush.allWritten && QFileInfo(path).isFile();
        // Noted before the decision to refuse, so a test can look up the paths of a failed group
        // and check that those files are gone.
        flushes.append(flush);
        // After the append the size is the number of this group counted from 1: with 2 given, the
        // first call passes on to the base class and the second returns false.
        if (flushes.size() == m_refused)
            return false;
        return ZRImportOperationTomely2Archive::makeFilesDurable(paths);
    }

private:
    const std::shared_ptr<ZRLibraryStoreCoordinator> m_library;
    const int m_refused;
};

class ArchiveImportGroups : public ArchiveImport {
protected:
    // One more group's worth and two publications, each with a file of its own.
    static constexpr qsizetype count = ZRImportOperationTomely2Archive::publicationsPerCommit + 2;

    QString writeGroupsArchive()
    {
        QVariantMap records;
        QList<std::pair<QString, QByteArray>> members;
        for (qsizetype index = 0; index < count; ++index) {
            // The bytes, the digest and the fingerprint all contain the index, for example
            // "%PDF-1.4 paper 7" with "fp-7". No two files are alike, so none is left out as a
            // copy of another.
            const QByteArray data = QByteArray("%PDF-1.4 paper ") + QByteArray::number(index);
            const QString member = QStringLiteral("Contents/Resources/paper-%1.pdf").arg(index);
            QVariantMap record = publicationRecord(QStringLiteral("Grouped %1 ").arg(index) + newUUID());
            record.insert(QStringLiteral("pdf"),
                fileRecord(PDFFile{data, QString::fromLatin1(md5Of(data)), QStringLiteral("fp-%1").arg(index)}, member));
            // The map is sorted by its random uuids, so which paper falls into which group differs
            // from run to run. The tests therefore check sizes and paths, not particular papers.
            records.insert(newUUID(), record);
            members.append({member, data});
        }
        return writeArchive(recordFile(records), members);
    }
};

TEST_F(ArchiveImportGroups, EachGroupCommitsOnlyAfterItsFilesAreWrittenAndFlushed)
{
    const QString path = writeGroupsArchive();
    const qint64 worksBefore = works();
    const qint64 filesBefore = files();
    FlushWatchingOperation operation(path, archiveImporter(), library());
    operation.performOperation();
    EXPECT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();
    ASSERT_EQ(operation.flushes.size(), 2);
    EXPECT_EQ(operation.flushes[0].paths.size(), ZRImportOperationTomely2Archive::publicationsPerCommit);
    EXPECT_EQ(operation.flushes[1].paths.size(), 2);
    // as_const keeps the loop from detaching the shared list.
    for (const auto& flush : std::as_const(operation.flushes)) {
        EXPECT_TRUE(flush.allWritten);
        // Flushing inside the transaction is the order that matters: a row committed first could
        // survive a crash that its file does not.
        EXPECT_TRUE(flush.inTransaction) << "flushed after its rows were committed";
    }
    // The file operations the stored files start run on their own threads
    // and open transactions of their own; the import's are closed once they
    // are done.
    ASSERT_TRUE(zr::drainDispatch(std::chrono::seconds(10)));
    EXPECT_FALSE(library()->db()->transactionIsOpen());
    EXPECT_EQ(operation.results().size(), count);
    EXPECT_EQ(works(), worksBefore + count);
    EXPECT_EQ(files(), filesBefore + count);
    // One origin event for each publication, over both groups, which is what lets a later import
    // skip them.
    EXPECT_EQ(origins(), count);
}

// A group whose files cannot be flushed leaves neither rows nor files; the
// groups before it stay, and importing the package again stores the rest once.
TEST_F(ArchiveImportGroups, AGroupThatCannotBeFlushedLeavesNothingAndTheNextImportResumes)
{
    const QString path = writeGroupsArchive();
    const qint64 worksBefore = works();
    const qint64 filesBefore = files();
    // Lets the first group through and refuses the second, which holds the 2 remaining
    // publications.
    FlushWatchingOperation failing(path, archiveImporter(), library(), 2);
    failing.performOperation();
    EXPECT_EQ(failing.error().domain(), ZRImporterTomelyArchiveErrorDomain);
    EXPECT_EQ(failing.error().code(), ZRImporterTomelyArchiveErrorNotStored);
    ASSERT_EQ(failing.flushes.size(), 2);
    const qsizetype kept = ZRImportOperationTomely2Archive::publicationsPerCommit;
    // The results match what was committed: the publications of the refused group are not among
    // them, although they had been read and their files written.
    EXPECT_EQ(failing.results().size(), kept);
    EXPECT_EQ(works(), worksBefore + kept);
    EXPECT_EQ(files(), filesBefore + kept);
    EXPECT_EQ(origins(), kept);
    ASSERT_EQ(failing.flushes[1].paths.size(), 2);
    // The refused group's files were already in the library folder when the flush failed, so
    // undoing the rows is not enough; the files have to be removed as well.
    for (const QString& written : std::as_const(failing.flushes[1].paths))
        EXPECT_FALSE(QFileInfo::exists(written)) << written.toStdString();
    for (const QString& written : std::as_const(failing.flushes[0].paths))
        EXPECT_TRUE(QFileInfo(written).isFile()) << written.toStdString();

    const auto again = run(path);
    EXPECT_TRUE(again->error().isNull()) << again->error().debugDescription().toStdString();
    // The first group is recognised by its origin events and passed over, so only the 2 missing
    // publications are results. The refused group must have left no events behind, or they would
    // be skipped here too.
    EXPECT_EQ(again->results().size(), 2);
    EXPECT_EQ(works(), worksBefore + count);
    EXPECT_EQ(files(), filesBefore + count);
    EXPECT_EQ(origins(), count);
}

// Counts the pauses and resumes instead of touching the shared services.
class CountingArchiveOperation : public ZRImportOperationTomely2Archive {
public:
    using ZRImportOperationTomely2Archive::ZRImportOperationTomely2Archive;
    void pauseServices() override { ++pauses; }
    void resumeServices() override { ++resumes; }
    int pauses = 0;
    int resumes = 0;
};

TEST_F(ArchiveImport, ServicesArePausedOnlyAroundStoringAndAlwaysResumed)
{
    const QString uuid = newUUID();
    const QString good = writeArchive(recordFile({{uuid, publicationRecord(QStringLiteral("Paused ") + uuid)}}), {});
    // Has no "library" key, so the run ends with an error before it comes to storing. That is why
    // no pause is expected for it.
    const QString bad = writeArchive(QVariantMap{{QStringLiteral("publications"), QVariantMap{}}}, {}, QStringLiteral("bad.tmly"));
    struct Case {
        QString path;
        int pauses;
    };
    for (const Case& c : {Case{good, 1}, Case{bad, 0}}) {
        CountingArchiveOperation operation(QUrl::fromLocalFile(c.path), archiveImporter(), {});
        operation.performOperation();
        EXPECT_EQ(operation.pauses, c.pauses) << c.path.toStdString();
        // Compared with the expected number of pauses: a package refused early must not resume
        // services it did not pause.
        EXPECT_EQ(operation.resumes, c.pauses) << c.path.toStdString();
    }
}

// Services registered with the library manager; each pause answers as told.
// Nothing of them is registered in a test program, so the registrations are
// only removed again afterwards.
class RegisteredServices {
public:
    // The answer is what each pause callback returns: true for a service this call stopped, false
    // for one that was paused elsewhere before. The callbacks hold a pointer to this object and
    // write to its counters, so it has to live for as long as they are registered.
    explicit RegisteredServices(bool answer)
    {
        for (const ZRLibraryManager::Service service : services)
            ZRLibraryManager::registerService(service,
                {.pause =
                        [this, service, answer] {
                            ++pauses[service];
                            return answer;
                        },
                    .resume = [this, service] { ++resumes[service]; },
                    .resetObjectContext = {}});
    }
    // Takes the callbacks out before the counters they write to are destroyed.
    ~RegisteredServices()
    {
        for (const ZRLibraryManager::Service service : services)
            ZRLibraryManager::unregisterService(service);
    }
    // A copy would have counters that no callback writes to, and its destructor would remove the
    // registrations of the first object.
    RegisteredServices(const RegisteredServices&) = delete;
    RegisteredServices& operator=(const RegisteredServices&) = delete;

    static constexpr ZRLibraryManager::Service services[]
        = {ZRLibraryManager::Service::Thumbnails, ZRLibraryManager::Service::FullText};
    // A service that was not paused has no entry. operator[] would insert one and cannot be called
    // on a const map, hence the lookup with 0 as the default.
    int pausesOf(ZRLibraryManager::Service service) const { return pauses.contains(service) ? pauses.at(service) : 0; }
    int resumesOf(ZRLibraryManager::Service service) const
    {
        return resumes.contains(service) ? resumes.at(service) : 0;
    }

private:
    std::map<ZRLibraryManager::Service, int> pauses;
    std::map<ZRLibraryManager::Service, int> resumes;
};

TEST_F(ArchiveImport, OnlyServicesThisImportPausedAreResumedOnEveryPath)
{
    const PDFFile file = pdf(QStringLiteral("Paused"));
    struct Case {
        bool pauseAnswer;
        // Fails after the services were paused: the record names a file
        // outside the package.
        bool fails;
    };
    // Crosses both answers with both outcomes, since the resume has to depend on the answer alone
    // and not on whether the import succeeded.
    for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.fails ? "failing" : "good") + (c.pauseAnswer ? ", running" : ", paused elsewhere"));
        const QString uuid = newUUID();
        QVariantMap record = publicationRecord(QStringLiteral("Paused ") + uuid);
        if (c.fails)
            record.insert(QStringLiteral("pdf"), fileRecord(file, QStringLiteral("../x.pdf")));
        const QString path = writeArchive(recordFile({{uuid, record}}), {}, uuid + QStringLiteral(".tmly"));
        // Registered before the run and removed at the end of this turn, so the counts begin at
        // zero for the next case.
        const RegisteredServices registered(c.pauseAnswer);
        const auto operation = run(path);
        ASSERT_EQ(operation->results().size(), 1);
        // The failing case still has its one publication; it differs only in the error left by the
        // refused file path.
        EXPECT_EQ(operation->error().isNull(), !c.fails);
        for (const ZRLibraryManager::Service service : RegisteredServices::services) {
            EXPECT_EQ(registered.pausesOf(service), 1);
            // A service that answered false was paused by someone else, and resuming it here would
            // start it against their wish.
            EXPECT_EQ(registered.resumesOf(service), c.pauseAnswer ? 1 : 0);
        }
    }
}

// --- Choosing the generation, and version 1

class ArchivePackages : public ArchiveImport {
protected:
    // A version-1 package folder; `resources` false leaves out its
    // resources folder.
    QString package(const QString& infoXML, bool resources = true)
    {
        // A fresh name for each call, so one test can build several packages side by side.
        const QString path = folder.filePath(newUUID() + QStringLiteral(".archive"));
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents")));
        if (resources) {
            EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents/Resources")));
        }
        QFile info(path + QStringLiteral("/Contents/Info.xml"));
        EXPECT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(infoXML.toUtf8());
        return path;
    }

    QList<std::shared_ptr<ZRPublication>> importSynchronously(const QString& path, bool* answer = nullptr)
    {
        const auto with = archiveImporter();
        QList<std::shared_ptr<ZRPublication>> found;
        // Has to exist before the import starts and until its results are read, since it collects
        // what the importer hands out on this thread.
        ZRPlugin::SynchronousRun run(*with);
        // The answer alone does not tell success: for a version-2 package it is false even though
        // the publication was stored, as the next tests show.
        const bool started = with->importFileAtURL(QUrl::fromLocalFile(path), nullptr, nullptr);
        if (answer)
            *answer = started;
        // Version 1 gives one result per record; version 2 stores its own and
        // leaves them as the importer's last results.
        const QVariantList results = run.results().isEmpty() ? with->lastResults() : run.results();
        for (const QVariant& result : results)
            found.append(ZRImportOperation::publicationFromResult(result));
        return found;
    }

    static QString infoXML(const QString& record)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><records>") + record
            + QStringLiteral("</records></xml>");
    }
};

TEST_F(ArchivePackages, TheImporterDescribesItself)
{
    const auto with = archiveImporter();
    ASSERT_TRUE(with);
    EXPECT_EQ(with->name(), QStringLiteral("Tomely Archive"));
    EXPECT_EQ(with->supportedFileExtensions(), (QStringList{QStringLiteral("archive"), QStringLiteral("tmly")}));
    EXPECT_EQ(with->supportedMimeTypes(), QStringList{QStringLiteral("application/vnd-tomely2-archive")});
    // Names the version-1 operation, although the same importer also takes version-2 packages. The
    // generation is chosen from the file, not from this class.
    EXPECT_EQ(with->pluginOperationClass(), QStringLiteral("ZRImportOperationTomely1Archive"));
    // An archive is a package on disk, so even XML text handed over as a string is not taken.
    EXPECT_FALSE(with->canHandleString(QStringLiteral("<?xml version=\"1.0\"?><xml/>")));
    EXPECT_EQ(controller->pluginForExtension(QStringLiteral("tmly")), with);
}

TEST_F(ArchivePackages, TmlyFilesAreReadAsVersionTwo)
{
    const QString uuid = newUUID();
    const QString path
        = writeArchive(recordFile({{uuid, publicationRecord(QStringLiteral("Second generation ") + uuid)}}), {});
    bool answer = true;
    const auto found = importSynchronously(path, &answer);
    EXPECT_FALSE(answer);
    ASSERT_EQ(found.size(), 1);
    // Version 2 stores its publications itself, so what comes back is a stored one and not a
    // candidate waiting to be accepted.
    EXPECT_FALSE(found.first()->temporary());
    EXPECT_EQ(found.first()->title(), QStringLiteral("Second generation ") + uuid);
}

TEST_F(ArchivePackages, VersionOneRecordsSwapTheJournalNamesAndKeepTheOldIdentifier)
{
    // The address is percent-encoded: "Old%20paper.pdf" becomes "Old paper.pdf" and is placed
    // under Contents/Resources of the package. The package holds no such file, so the path is
    // formed from the record alone, whether or not the file exists.
    const QString path = package(infoXML(QStringLiteral(
        "<record><ref-type name=\"Journal Article\">17</ref-type><titles><title>Old paper</title>"
        "<secondary-title>J. Old</secondary-title><tertiary-title>x</tertiary-title></titles>"
        "<custom3>x-coredata://OLD/p1</custom3><urls><pdf-urls><url>Old%20paper.pdf</url></pdf-urls></urls></record>")));
    const auto found = importSynchronously(path);
    ASSERT_EQ(found.size(), 1);
    const auto publication = found.first();
    EXPECT_EQ(publication->tempPropertyDict().value(ZRExternalIDSourceTomely1).toString(),
        QStringLiteral("x-coredata://OLD/p1"));
    EXPECT_EQ(publication->tempPropertyDict().value(QStringLiteral("path")).toString(),
        QDir(path).filePath(QStringLiteral("Contents/Resources/Old paper.pdf")));
}

TEST_F(ArchivePackages, VersionOneSubtitleBecomesTheContainerTitle)
{
    // In these packages the subtitle field holds the journal's full name and
    // the container title its abbreviation.
    const ZRXMLDocument document = ZRXMLDocument::fromString(QStringLiteral(
        "<record><titles><title>Paper</title><tertiary-title>Journal of Full Names</tertiary-title>"
        "<secondary-title>J. Abbr.</secondary-title></titles></record>"));
    // A reader made on its own is enough here, since the record is handed over as a parsed element
    // and no package is opened.
    ZRImportOperationTomely1Archive reader;
    const auto mapped = reader.parseEndnoteXMLRecord(document.rootElement(), nullptr);
    ASSERT_TRUE(mapped);
    // The two values trade places: "Journal of Full Names", written as the tertiary title, ends up
    // as the container's title, and "J. Abbr.", the secondary title, as its abbreviation. The
    // subtitle is cleared afterwards, or the journal's name would appear twice.
    EXPECT_EQ(mapped->tempBundleDict().value(QStringLiteral("title")).toString(), QStringLiteral("Journal of Full Names"));
    EXPECT_EQ(mapped->tempBundleDict().value(QStringLiteral("abbreviation")).toString(), QStringLiteral("J. Abbr."));
    EXPECT_TRUE(mapped->subtitle().isEmpty());
    EXPECT_EQ(mapped->title(), QStringLiteral("Paper"));

    // Without a container title the subtitle stays.
    const ZRXMLDocument alone = ZRXMLDocument::fromString(
        QStringLiteral("<record><titles><title>Paper</title><tertiary-title>Sub</tertiary-title></titles></record>"));
    const auto kept = reader.parseEndnoteXMLRecord(alone.rootElement(), nullptr);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->subtitle(), QStringLiteral("Sub"));
}

TEST_F(ArchivePackages, VersionOneFilePathsOutsideTheResourcesAreRefused)
{
    // The first two reveal their slashes only after decoding, as "../../etc/passwd" and
    // "/etc/passwd". A check made on the encoded text would see an ordinary file name, so it has
    // to follow the decoding.
    for (const char* address : {"..%2F..%2Fetc%2Fpasswd", "%2Fetc%2Fpasswd", "../secret.pdf", "/abs.pdf"}) {
        SCOPED_TRACE(address);
        const QString path = package(infoXML(QStringLiteral("<record><ref-type>17</ref-type><titles><title>T</title></titles>"
                                                            "<urls><pdf-urls><url>%1</url></pdf-urls></urls></record>")
                                                 .arg(QString::fromLatin1(address))));
        const auto found = importSynchronously(path);
        // Only the path is dropped; the record itself is still imported.
        ASSERT_EQ(found.size(), 1);
        EXPECT_FALSE(found.first()->tempPropertyDict().contains(QStringLiteral("path")));
    }
}

TEST_F(ArchivePackages, VersionOnePackagesMustHaveTheirStructure)
{
    // A valid record, so in the first case the absent resources folder is the only thing that can
    // fail.
    const QString record = infoXML(QStringLiteral("<record><titles><title>T</title></titles></record>"));
    struct Case {
        const char* name;
        QString path;
        // Both cases have the code 1001, so the message is what tells them apart.
        qint64 code;
        const char* message;
    };
    const Case cases[] = {
        {"no resources", package(record, false), 1001, "Tomely could not open the selected Tomely archive."},
        {"not XML", package(QStringLiteral("<xml><records><record>")), 1001,
            "Tomely could not parse the selected Tomely archive."},
    };
    for (const Case& c : cases) {
        const auto with = archiveImporter();
        ZRPlugin::SynchronousRun run(*with);
        EXPECT_FALSE(with->importFileAtURL(QUrl::fromLocalFile(c.path), nullptr, nullptr)) << c.name;
        // Errors of version 1 do not come back through the call: it returns false, and the reason
        // stands in the importer's lastErrors(), exactly one for each failed package.
        ASSERT_EQ(with->lastErrors().size(), 1) << c.name;
        EXPECT_EQ(with->lastErrors().first().code(), c.code) << c.name;
        EXPECT_EQ(with->lastErrors().first().localizedDescription(), QString::fromLatin1(c.message)) << c.name;
        EXPECT_TRUE(run.results().isEmpty()) << c.name;
    }
}

// The shared-mime-info entry shipped with the programs teaches the desktop's
// MIME database the archive and the previous-version library, and the
// archive importer then knows an archive by its type.
TEST(ArchiveMimeTypes, TheInstalledEntryNamesTheLibrarysPackages)
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // With an empty value the path below would be "/mime/packages" at the root of the file system.
    ASSERT_FALSE(dataHome.isEmpty());
    const QString packages = dataHome + QStringLiteral("/mime/packages");
    ASSERT_TRUE(QDir().mkpath(packages));
    // QFile::copy() does not overwrite, so this also needs a data folder that has no tomely.xml
    // yet.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TOMELY_RESOURCES_DIR "/mime/tomely.xml"), packages + QStringLiteral("/tomely.xml")));
    QProcess update;
    // Rebuilds the database from the packages folder. It has to run after the copy and before the
    // first query, because the types are looked up in the files it writes.
    update.start(QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")});
    ASSERT_TRUE(update.waitForFinished(120000)) << "update-mime-database (shared-mime-info) is needed";
    ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();

    const QString home = zr::test::testHomePath();
    const QString archive = home + QStringLiteral("/Export.tmly");
    ASSERT_TRUE(writeZip(archive, {{QStringLiteral("archive.inkwright"), "{}"}}));
    const QString library = home + QStringLiteral("/Library.tomely2");
    {
        // The inner scope closes the file, and so writes its bytes out, before another program
        // looks at it.
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The explicit length of 16 keeps the final zero byte of the SQLite header: the visible
        // text has 15 characters, and without the length QByteArray would stop before the zero.
        file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\1'));
    }
    struct Case {
        QString path;
        const char* mimeType;
    };
    const Case cases[] = {
        {archive, "application/vnd-tomely2-archive"},
        {library, "application/tomely2-library"},
    };
    for (const Case& c : cases) {
        // xdg-mime asks GIO, which reads the shared MIME database, on a GNOME desktop.
        QProcess query;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        query.setProcessEnvironment(environment);
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("filetype"), c.path});
        ASSERT_TRUE(query.waitForFinished(120000)) << "xdg-mime (xdg-utils) is needed";
        // xdg-mime ends its answer with a line break, which trimmed() removes before the
        // comparison.
        EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QString::fromUtf8(c.mimeType))
            << query.readAllStandardError().toStdString();
    }
    ZRError error;
    // The importer has to come to the same answer as the desktop tools, here as its own constant
    // for a version-2 archive.
    EXPECT_EQ(ZRImporterTomelyArchive::typeOfFile(QUrl::fromLocalFile(archive), &error), ZRTomelyArchive2FileType)
        << error.debugDescription().toStdString();
}

} // namespace
