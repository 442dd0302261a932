// A library opened the way a program opens it: the process-wide library
// manager makes a new library in a shared folder and opens it, and nothing
// else is set up. What a program needs must then work through public calls
// alone: the open library is the store of objects without one, a library
// file's local address reaches its citations, a publication with only a DOI
// has an address, publications have a formatted reference, and an exported
// copy of a file carries the library's annotations (read back with pypdf), and
// an archive of a publication brings its file and annotations into another
// library, and the notes export lists the annotations of a publication's file
// inside the page's margins (read back with poppler-utils).
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/export/ZRExportFileServices.h"
#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"
#include "ZRFoundation/export/referencelist/ZRExporterNotes.h"
#include "ZRFoundation/import/archive/ZRImporterTomelyArchive.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The exporter's side of an archive export: the open library.
class OpenLibraryDelegate : public ZROperationDelegate {
public:
    // The coordinator is looked up on each call and not stored, so the delegate keeps no library
    // of its own and needs no update when a test opens another one.
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override
    {
        return ZRLibraryStoreCoordinator::defaultCoordinator();
    }
    // Both notifications are ignored: the test calls performOperation() itself and reads error()
    // from the operation afterwards.
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
};

// Hex MD5 of the file's bytes, or an empty array when the file cannot be opened. An empty but
// readable file still gives 32 hex digits. Two files that cannot be opened would compare equal, so
// a caller must check that the first digest is not empty before comparing, as the archive test
// does.
QByteArray digestOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// GoogleTest makes a new fixture object for each test, so each starts with its own manager and a
// newly made library. A test may close that library and call openNewLibrary() again; the fixture's
// fields then refer to the second one.
class ProgramWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager becomes the default and gets its coordinator before openNewLibrary() calls
        // openLibrary() on it.
        manager = ZRLibraryManager::create();
        manager->makeDefault();
        manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
        openNewLibrary(QStringLiteral("Documents/Library.tomely3"));
    }

    // A new library in the folder the user chose, opened as a program opens it.
    void openNewLibrary(const QString& relativeFolder)
    {
        // This returns void because the ASSERT_ macros can only be used in such functions. When
        // one of them fails here during SetUp(), GoogleTest skips the test body and goes on to
        // TearDown().
        const QString shared = QDir(zr::test::testHomePath()).filePath(relativeFolder);
        ASSERT_TRUE(QDir().mkpath(shared));
        // The preference is set before the library is made. attachLibraryFile() later asks
        // ZRLibraryLocations for the folder instead of being handed it, so files follow the
        // library opened last.
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRError error;
        // An empty identifier means that no library was made; the error then says why.
        ASSERT_FALSE(manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error).isEmpty())
            << error.debugDescription().toStdString();
        ASSERT_TRUE(manager->openLibrary());
        // These are fetched only once openLibrary() has succeeded, and they replace those of a
        // library opened earlier.
        library = ZRLibraryStoreCoordinator::defaultCoordinator();
        publications = ZRPublicationsController::sharedPublicationsController();
        ASSERT_TRUE(publications);
    }
    void TearDown() override
    {
        // Runs even after a fatal failure in SetUp(), hence the check. In the archive test this
        // closes the second library, as the test has closed the first itself.
        if (manager)
            manager->closeLibrary();
    }

    std::shared_ptr<ZRPublication> article(const QString& title)
    {
        // Integer division rounds the first argument down to a whole hundred: 400 / 100 * 100 is 4
        // * 100 = 400, so both arguments are equal here. A second argument of 430 written the same
        // way would go with a first one of 400.
        const auto made = publications->newPublicationOfType(400 / 100 * 100, 400, false);
        made->setTitle(title);
        // EXPECT_ and not ASSERT_, because the function returns a value. A failed save is recorded
        // and the test continues with the object.
        EXPECT_TRUE(made->save());
        return made;
    }

    // A one-page PDF inside the library folder, attached by its path
    // relative to that folder as the library stores it.
    std::shared_ptr<ZRPDF> attachLibraryFile(const std::shared_ptr<ZRPublication>& owner, const QString& name)
    {
        const QString folder = ZRLibraryLocations::sharedLibraryDBDirectory();
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{QStringLiteral("Page one")}}}));
        // The object is made from the absolute path, where the file was just written. setPath()
        // then replaces its path with the bare name, such as "Annotated.pdf", before addPDF()
        // stores it.
        const auto file = ZRPDFsController::sharedPDFsController()->newPDFWithOriginalPath(path, true);
        file->setPath(name);
        file->setMime_type(QStringLiteral("application/pdf"));
        // Callers go on with the object addPDF() returns, not with the one passed in. It can be
        // null, which is only recorded here, so each test asserts the result before using it.
        const auto stored = publications->addPDF(file, owner);
        EXPECT_TRUE(stored);
        return stored;
    }

    // The library and the publications controller are those of the library opened last. Objects
    // obtained from them earlier belong to the earlier library and should not be mixed with the
    // new one.
    std::shared_ptr<ZRLibraryManager> manager;
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRPublicationsController> publications;
};

TEST_F(ProgramWiring, TheOpenLibraryServesItsObjectsAndTheirAddressesAndReferences)
{
    // Comparing shared pointers tests identity: both sides must be the very same object, not
    // merely equal ones. The controller checks below work the same way.
    EXPECT_EQ(ZRManagedObject::defaultStoreCoordinator(), library);
    // The shared controllers are those of the open library.
    EXPECT_EQ(ZRCollectionsController::sharedCollectionsController(),
        library->controllerOfClass(ZRCollectionsController::controllerClassName));
    EXPECT_EQ(ZRKeywordsController::sharedKeywordsController(),
        library->controllerOfClass(ZRKeywordsController::controllerClassName));
    EXPECT_EQ(ZRAnnotationsController::sharedAnnotationsController(),
        library->controllerOfClass(ZRAnnotationsController::controllerClassName));
    // A program loads its styles once it runs, as when the style updater
    // announces new ones.
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    ASSERT_TRUE(styles);
    ASSERT_TRUE(styles->performRefresh());

    // A library file stored by its relative path has a local address in its
    // citations.
    const auto paper = article(QStringLiteral("Tidal Records of the North Sea"));
    const auto file = attachLibraryFile(paper, QStringLiteral("Tidal Records.pdf"));
    ASSERT_TRUE(file);
    EXPECT_FALSE(QDir::isAbsolutePath(file->path()));
    // The publication was made and saved before the file was attached, so its file cache is
    // cleared before the item is built from it.
    paper->clearPDFCache();
    const QVariantMap item = ZRCSLItemMapping::cslItemForPublication(*paper, paper->uuid());
    // A missing key gives an empty string and so an empty URL, which is not a local file and fails
    // the next check. The later test for existence shows that the bare stored name was resolved to
    // the real file in the library folder.
    const QUrl local(item.value(QStringLiteral("tomely3_primary_file_local_URL")).toString());
    EXPECT_TRUE(local.isLocalFile())
        << item.value(QStringLiteral("tomely3_primary_file_local_URL")).toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(local.toLocalFile()));

    // A publication known only by its DOI has an address.
    const auto cited = article(QStringLiteral("Known by its DOI"));
    cited->setDoi(QStringLiteral("10.1000/tides.2026.1"));
    ASSERT_TRUE(cited->save());
    EXPECT_TRUE(cited->hasURL());
    // Only the DOI itself has to appear; the rest of the address is left open.
    EXPECT_TRUE(cited->defaultURL().contains(QStringLiteral("10.1000/tides.2026.1")))
        << cited->defaultURL().toStdString();

    // Publications have their formatted reference, plain and styled.
    EXPECT_TRUE(paper->referenceString().contains(QStringLiteral("Tidal Records")))
        << paper->referenceString().toStdString();
    // The styled reference without its styles must be the plain one, character for character, so
    // markup left in only one of them would show up here.
    EXPECT_EQ(paper->attributedReferenceString().string(), paper->referenceString());
}

TEST_F(ProgramWiring, AnExportedCopyCarriesTheLibrarysAnnotations)
{
    const auto paper = article(QStringLiteral("Annotated"));
    const auto file = attachLibraryFile(paper, QStringLiteral("Annotated.pdf"));
    ASSERT_TRUE(file);
    const auto annotations = ZRAnnotationsController::sharedAnnotationsController();
    ASSERT_TRUE(annotations);
    const auto note = annotations->newNoteForPDF(*file, 0, false);
    ASSERT_TRUE(note);
    note->setRect(QRectF(50, 600, 17, 17));
    note->setContents(QStringLiteral("Kept in the library"));
    // The note must be saved before the export, which is handed only the file and the target path,
    // never the note.
    ASSERT_TRUE(note->save());

    const QString copy = QDir(zr::test::testHomePath()).filePath(QStringLiteral("exported.pdf"));
    ASSERT_TRUE(ZRExportFileServices::shared()->writePDFWithAnnotations(*file, copy));
    // The copy is read by an independent PDF library. With -c, the path after the script is
    // sys.argv[1]. A page without annotations prints nothing instead of raising an error, and each
    // annotation prints one line.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, pypdf\n"
                           "page = pypdf.PdfReader(sys.argv[1]).pages[0]\n"
                           "for a in page.get('/Annots') or []:\n"
                           "    print(a.get_object().get('/Contents'))\n"),
            copy});
    // This fails when Python cannot be started or takes over two minutes. A missing pypdf shows up
    // in the next check instead, as a nonzero exit code with Python's message.
    ASSERT_TRUE(python.waitForFinished(120000)) << "python3-pypdf is needed";
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The whole output is compared, so a second annotation in the copy would fail the test as much
    // as a missing one.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("Kept in the library"));
}

TEST_F(ProgramWiring, AnArchiveBringsAPublicationsFileAndAnnotationsIntoAnotherLibrary)
{
    const auto paper = article(QStringLiteral("Carried in an archive"));
    const auto file = attachLibraryFile(paper, QStringLiteral("Carried.pdf"));
    ASSERT_TRUE(file);
    // Taken while the first library is open, because the comparison comes after it has been
    // closed.
    const QByteArray digest = digestOfFile(file->full_path());
    ASSERT_FALSE(digest.isEmpty());
    const auto annotations = ZRAnnotationsController::sharedAnnotationsController();
    ASSERT_TRUE(annotations);
    const auto note = annotations->newNoteForPDF(*file, 0, false);
    ASSERT_TRUE(note);
    note->setRect(QRectF(40, 500, 17, 17));
    note->setContents(QStringLiteral("Travels with the paper"));
    ASSERT_TRUE(note->save());

    const QString package = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Carried.tmly"));
    const auto delegate = std::make_shared<OpenLibraryDelegate>();
    auto exporting = std::make_shared<ZRExportOperationTomelyArchive>(ZRExportPublicationList{paper},
        ZRExportCollectionList{}, true, false, 0, QUrl::fromLocalFile(package), delegate,
        std::weak_ptr<ZROperationObserver>());
    exporting->performOperation();
    ASSERT_TRUE(exporting->error().isNull()) << exporting->error().debugDescription().toStdString();
    ASSERT_TRUE(QFileInfo(package).isFile());

    // Only the archive's path and the digest are carried past this point. The publication, file
    // and note above belong to the closed library, and the annotations controller is asked for
    // again below.
    manager->closeLibrary();
    openNewLibrary(QStringLiteral("Documents/Other.tomely3"));
    // Shows that the new library starts without the publication, so what is found later came from
    // the archive.
    ASSERT_TRUE(publications->publicationsWithTitle(QStringLiteral("Carried in an archive")).isEmpty());
    const auto importing = ZRPluginController::create<ZRImportController>();
    importing->setPersistentLibraryStoreCoordinator(library);
    const auto importer = importing->pluginWithIdentifier(ZRImporterTomelyArchive::importerIdentifier);
    ASSERT_TRUE(importer);
    // The importer itself serves as the operation's delegate; the cast would give null if it did
    // not implement that interface.
    auto operation = std::make_shared<ZRImportOperationTomely2Archive>(QUrl::fromLocalFile(package),
        std::dynamic_pointer_cast<ZROperationDelegate>(importer), std::weak_ptr<ZROperationObserver>());
    operation->performOperation();
    ASSERT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    ASSERT_EQ(operation->results().size(), 1);

    const auto arrived = operation->results().first();
    arrived->clearCaches();
    EXPECT_EQ(arrived->title(), QStringLiteral("Carried in an archive"));
    const auto copy = std::dynamic_pointer_cast<ZRPDF>(arrived->pdf());
    ASSERT_TRUE(copy);
    // The file must lie in the second library's folder. A path still pointing into Library.tomely3
    // would not start with the folder of Other.tomely3.
    EXPECT_TRUE(copy->full_path().startsWith(ZRLibraryLocations::sharedLibraryDBDirectory()))
        << copy->full_path().toStdString();
    // Equal digests mean the file arrived unchanged, so the annotation checked below was carried
    // beside the PDF and not written into it.
    EXPECT_EQ(digestOfFile(copy->full_path()), digest);
    EXPECT_FALSE(copy->path().isEmpty()) << copy->original_path().toStdString();
    const auto carried = ZRAnnotationsController::sharedAnnotationsController()->annotationsForPDF(*copy);
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried.first()->contents(), QStringLiteral("Travels with the paper"));
}

TEST_F(ProgramWiring, TheNotesOfAPublicationListItsFilesAnnotationsInsideThePagesMargins)
{
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    ASSERT_TRUE(styles);
    ASSERT_TRUE(styles->performRefresh());
    const auto paper = article(QStringLiteral("Margins of the Tidal Flats"));
    paper->setNotes(QStringLiteral("Read on the ferry"));
    ASSERT_TRUE(paper->save());
    const auto file = attachLibraryFile(paper, QStringLiteral("Margins.pdf"));
    ASSERT_TRUE(file);
    const auto note = ZRAnnotationsController::sharedAnnotationsController()->newNoteForPDF(*file, 0, false);
    ASSERT_TRUE(note);
    note->setRect(QRectF(40, 500, 17, 17));
    note->setContents(QStringLiteral("Compare with the survey"));
    ASSERT_TRUE(note->save());
    // As in the first test, the file was attached after the publication was made, so the cache is
    // cleared before the export reads it.
    paper->clearPDFCache();

    const auto exporter = ZRPlugin::create<ZRExporterNotes>({});
    exporter->setStylesController(styles);
    exporter->setNotesFormat(ZRExportOperationStyledDocument::PDF);
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("notes.pdf"));
    const auto operation = exporter->newExportOperation({paper}, {}, QUrl::fromLocalFile(path), nullptr);
    operation->performOperation();
    ASSERT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();

    QProcess text;
    // The final "-" sends the text to standard output. simplified() then turns line breaks and
    // runs of blanks into single blanks, so a phrase still matches when the layout wraps or spaces
    // it.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000)) << "poppler-utils is needed";
    const QString written = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    EXPECT_TRUE(written.contains(QStringLiteral("Margins of the Tidal Flats"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("Read on the ferry"))) << written.toStdString();
    // The note was made with page index 0, and the export prints it counted from one, as "p.1".
    EXPECT_TRUE(written.contains(QStringLiteral("p.1: Compare with the survey"))) << written.toStdString();

    // Every word lies inside the one-inch margins.
    QProcess boxes;
    // With -bbox, pdftotext writes the page size and a box for each word in points, with y
    // measured from the top of the page. A small yMin is therefore near the upper edge.
    boxes.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    ASSERT_TRUE(boxes.waitForFinished(60000));
    const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
    const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    const QRegularExpressionMatch size = page.match(html);
    ASSERT_TRUE(size.hasMatch()) << html.toStdString();
    const double width = size.captured(1).toDouble();
    const double height = size.captured(2).toDouble();
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\""));
    // Both start at the far edges, so the first word on the page lowers them and the loop ends
    // with the leftmost and topmost positions.
    double left = width;
    double top = height;
    int words = 0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch box = it.next();
        ++words;
        left = std::min(left, box.captured(1).toDouble());
        top = std::min(top, box.captured(2).toDouble());
        // An inch is 72 points, and half a point allows for rounding. On a page of 612 by 792, a
        // word may reach 612 - 72 + 0.5 = 540.5 to the right and 792 - 90 + 0.5 = 702.5 down.
        EXPECT_LE(box.captured(3).toDouble(), width - 72 + 0.5);
        EXPECT_LE(box.captured(4).toDouble(), height - 90 + 0.5);
    }
    // Without words the loop would check nothing, so an empty page or an unmatched pattern has to
    // fail here.
    ASSERT_GT(words, 10);
    // The text document's own few points of margin come on top.
    EXPECT_GE(left, 72 - 0.5);
    // The upper bounds catch margins that are too wide. Text must start between 71.5 and 84 points
    // from the left and between 71.5 and 92 from the top; a margin applied twice would put it at
    // 144.
    EXPECT_LT(left, 72 + 12);
    EXPECT_GE(top, 72 - 0.5);
    EXPECT_LT(top, 72 + 20);
}

} // namespace
