// A library made by the library manager, written through the controllers in
// one process and read back in another: every lookup answers one object, and
// the store's own paths (its controller set, the replay of inserted rows) run
// through the concrete controllers.

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/foundation/ClassRegistry.h"
#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <thread>

using namespace zr::test::controllers;
using namespace zr::test::storage;

namespace {

// Names the environment variable through which the reading test tells its child process which
// folder to write to.
const char* const outputVariable = "TOMELY_REAL_LIBRARY_OUT";
// The ISBN and PubMed sources (ZRSyncEventSources.h, which cannot be included
// next to ZRPDF.h: both define some of the constants).
const QString isbnSource = QStringLiteral("org.iso.isbn");
const QString pubmedSource = QStringLiteral("gov.nih.nlm.ncbi.pubmed");

// A small PDF of one page with a text, its cross-reference table at the
// offsets the objects really have.
QByteArray onePagePDF()
{
    // The position in this list is the object number less one: "2 0 R" in the catalog means the
    // second entry. Reordering the list breaks these references.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length 44 >>\nstream\nBT /F1 12 Tf 72 712 Td (Controllers) Tj ET\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the offset of its first byte. The header
        // line has 9 bytes, so object 1 starts at 9 and its entry below begins with 0000000009.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, as it starts with the free entry 0:
    // four objects give "0 5", and the same 5 goes into /Size.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // The format wants entries of exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the line feed. The space before the line feed therefore belongs there.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Copies a folder with its subfolders, making the target and its parents first. Without
// NoDotAndDotDot the recursion would enter the folder itself and its parent. Hidden entries are
// not listed and so not copied, and QFile::copy does not overwrite a file that is already there.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), QDir(to).filePath(entry.fileName()));
        else
            QFile::copy(entry.filePath(), QDir(to).filePath(entry.fileName()));
    }
}

// The first process: run only by RealLibrary.LookupsAnswerTheSameObjectsInANewProcess.
TEST(RealLibraryWriter, DISABLED_WritesALibraryThroughTheControllers)
{
    // Set only by the reading test; run by hand without it, the writer stops here before making
    // anything.
    const QString out = qEnvironmentVariable(outputVariable);
    ASSERT_FALSE(out.isEmpty());
    registerStandInPublicationsController();
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    const QString shared = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Documents/Library.tomely3"));
    QDir().mkpath(shared);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    const std::shared_ptr<ZRLibraryManager> manager = ZRLibraryManager::create();
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::create();
    // The manager gets its coordinator before the library is made and opened; the objects below
    // are stored through that same coordinator.
    manager->setPersistentLibraryStoreCoordinator(library);
    ZRError error;
    ASSERT_EQ(manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error).size(), 36)
        << error.debugDescription().toStdString();
    ASSERT_TRUE(manager->openLibrary());

    const auto publication = storedObject(library, QStringLiteral("Publication"),
        {{QStringLiteral("title"), QStringLiteral("A Mathematical Theory of Communication")},
            {QStringLiteral("doi"), QStringLiteral("10.1002/j.1538-7305.1948.tb01338.x")}});
    // No save() of the publication follows these three calls, yet the second process looks it up
    // by each of the values.
    publication->setExternalID(QStringLiteral("978-0-252-72548-7"), isbnSource);
    publication->setRepositoryID(QStringLiteral("9230594"), pubmedSource);
    publication->setQorvaID(QStringLiteral("shannon-1948"));

    const QString pdfPath = QDir(out).filePath(QStringLiteral("shannon.pdf"));
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(onePagePDF());
    pdf.close();
    const auto files = controllerOf<ZRPDFsController>(library, ZRPDFsController::controllerClassName);
    const auto file = files->newPDFWithOriginalPath(pdfPath, false);
    // Path, owner and primary flag are set before the one save() below. The second process finds
    // the file through the owner's uuid and that flag.
    file->setPath(pdfPath);
    file->setObject_id(publication->uuid());
    file->setIs_primary(true);
    // The record works its digests out itself, off the main thread.
    std::thread([&] {
        // The results are dropped, as the calls are made for what they leave in the record. join()
        // comes before save(), so the digests are there when the row is written and no two threads
        // use the record at once.
        file->md5();
        file->fingerprint();
    }).join();
    ASSERT_TRUE(file->save());

    // Hands the identifiers to the second process, which cannot know them otherwise. The row
    // numbers are dereferenced, so both objects must already have been saved.
    QSettings written(QDir(out).filePath(QStringLiteral("written.ini")), QSettings::IniFormat);
    written.setValue(QStringLiteral("publication"), publication->uuid());
    written.setValue(QStringLiteral("publicationRow"), *publication->rowUID());
    written.setValue(QStringLiteral("file"), file->uuid());
    written.setValue(QStringLiteral("fileRow"), *file->rowUID());
    written.sync();
    // Closing forgets where the database lies.
    const QString folder = QFileInfo(library->databasePath()).path();
    // Closed before copying, so the files are not copied while the library is still open on them.
    // A failed close ends the test and no copy is made.
    ASSERT_TRUE(manager->closeLibrary());
    copyFolder(folder, QDir(out).filePath(QStringLiteral("Library")));
}

// Starts this same executable again as the writer, then opens the copied library here. Nothing the
// writer had in memory can answer, so each lookup has to work from the stored rows. Pointers are
// compared throughout: a lookup must return the very object an earlier one returned, not an equal
// copy.
TEST(RealLibrary, LookupsAnswerTheSameObjectsInANewProcess)
{
    const QString out = QDir(zr::test::testHomePath()).filePath(QStringLiteral("written"));
    QDir().mkpath(out);
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(outputVariable), out);
    writer.setProcessEnvironment(environment);
    // The DISABLED_ prefix keeps the writer out of ordinary runs, so the child needs both the
    // filter and the flag that admits disabled tests.
    writer.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=RealLibraryWriter.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(writer.waitForFinished(120000));
    // A failed check in the writer makes its exit code nonzero; its output is then shown here,
    // since it appears nowhere else.
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();

    registerStandInPublicationsController();
    const QSettings written(QDir(out).filePath(QStringLiteral("written.ini")), QSettings::IniFormat);
    auto store = TestLibraryStore::make(QDir(out).filePath(QStringLiteral("Library")));
    ZRError error;
    ASSERT_TRUE(store->openDatabaseWithError(&error)) << error.debugDescription().toStdString();

    // The store's replay of inserted rows now reaches the files controller.
    AnnouncementRecorder imported({zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("import"))});
    // The recorder above has to exist before the replay. waitFor() runs the main loop, and the
    // single event expected names the file by its uuid, the publication not being reported under
    // this name.
    ASSERT_TRUE(store->replayMergedChangelogInsertions(1));
    EXPECT_EQ(imported.waitFor(1), QStringList{zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("import"))
                                       + QLatin1Char(' ') + written.value(QStringLiteral("file")).toString()});
    store->ensureAllControllersExist();
    for (const QString& name : {QStringLiteral("ZRPDFsController"), QStringLiteral("ZRSyncController"),
             QStringLiteral("ZRCitationsController"), QStringLiteral("ZRBookmarksController")})
        EXPECT_TRUE(store->controllers().contains(name)) << name.toStdString();

    const auto publications = store->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    const auto publication = publications->objectWithUUID(written.value(QStringLiteral("publication")).toString());
    ASSERT_TRUE(publication);
    // Same object by row number as by uuid above; the lookups that follow add the DOI, the ISBN,
    // the PubMed number and the last identifier.
    EXPECT_EQ(publications->objectWithID(written.value(QStringLiteral("publicationRow")).toLongLong()), publication);
    EXPECT_EQ(publications->objectsForCriterium(QStringLiteral("doi = ?"),
                  {QStringLiteral("10.1002/j.1538-7305.1948.tb01338.x")}),
        ZRManagedObjectsController::ObjectList{publication});
    EXPECT_EQ(publications->objectWithExternalID(QStringLiteral("978-0-252-72548-7"), isbnSource),
        publication);
    EXPECT_EQ(publications->objectWithRepositoryID(QStringLiteral("9230594"), pubmedSource), publication);
    EXPECT_EQ(publications->objectWithQorvaID(QStringLiteral("shannon-1948")), publication);
    EXPECT_EQ(publication->qorvaID(), QStringLiteral("shannon-1948"));

    const auto files = controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    const QString pdfPath = QDir(out).filePath(QStringLiteral("shannon.pdf"));
    const auto file = files->objectWithUUID(written.value(QStringLiteral("file")).toString());
    ASSERT_TRUE(file);
    EXPECT_EQ(files->objectWithID(written.value(QStringLiteral("fileRow")).toLongLong()), file);
    QProcess md5sum;
    // An outside tool works out the digest, so an error in the program's own MD5 code cannot
    // confirm itself. It prints the digest, spaces and the path; section() keeps what stands
    // before the first space, 32 hex digits.
    md5sum.start(QStringLiteral("md5sum"), {pdfPath});
    ASSERT_TRUE(md5sum.waitForFinished(10000));
    const QString digest = QString::fromLatin1(md5sum.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    ASSERT_EQ(digest.size(), 32);
    EXPECT_EQ(files->allPDFsWithMD5(digest), ZRPDFsController::FileList{std::static_pointer_cast<ZRPDF>(file)});
    // The fingerprint is worked out afresh from the file and must match the one the writer process
    // stored.
    EXPECT_EQ(files->primaryPDFsWithFingerPrint(zr::fingerprintAtPath(pdfPath)),
        ZRPDFsController::FileList{std::static_pointer_cast<ZRPDF>(file)});
    EXPECT_EQ(files->primaryPDFForPublication(publication), file);
    EXPECT_EQ(files->cachedPrimaryPDFForPublication(publication), file);
}

TEST(ControllerClasses, EveryConcreteControllerIsKnownToTheCodeThatResetsThemAll)
{
    // Asks the registry by class name, with no store open. The names are listed by hand, as in the
    // test above, so a new concrete controller is checked only once it is added here.
    const QStringList known = zr::subclassesForClass(QStringLiteral("ZRManagedObjectsController"));
    for (const QString& name : {QStringLiteral("ZRPDFsController"), QStringLiteral("ZRSyncController"),
             QStringLiteral("ZRCitationsController"), QStringLiteral("ZRBookmarksController")})
        EXPECT_TRUE(known.contains(name)) << name.toStdString();
}

} // namespace
