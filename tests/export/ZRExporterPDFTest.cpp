/*
 * Checks the export of attached files to a folder, both through the controller and by calling the
 * exporter's static exportPDFs directly. Source files are written under Library in the test's home
 * and copied to a separate Export folder, so the copies can be compared with their sources. The
 * controller finds a publication's files through the installed fake services, which also supply
 * library file names and the writer for annotated PDFs. The direct calls answer an optional list
 * of paths: no value means failure, while an empty list means there was nothing to copy.
 */
#include "tests/export/ExportTestSupport.h"

#include "ZRFoundation/export/ZRExportOperationPDF.h"
#include "ZRFoundation/export/ZRExporterPDF.h"
#include "tests/storage/IntegrityTestSupport.h"

#include <QProcess>

#include <sys/stat.h>

using namespace zr::test::exporting;
using zr::test::model::FakeControllers;
using zr::test::plugins::LibraryFixture;

namespace {

// Ties together the default library, the fake services and a real PDF exporter taken from the
// controller's own plugins, with an empty destination folder for each test.
class AttachedFileExports : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Temporary file records find their publications in the default library.
        ZRManagedObject::setDefaultStoreCoordinatorProvider([] { return ZRLibraryStoreCoordinator::defaultCoordinator(); });
        controller = ZRPluginController::create<TestExportController>();
        exporter = std::dynamic_pointer_cast<ZRExporterPDF>(controller->pluginWithIdentifier(ZRExporterPDFIdentifier));
        ASSERT_TRUE(exporter);
        destination = homeFile(QStringLiteral("Export"));
        ASSERT_TRUE(QDir().mkpath(destination));
    }

    void TearDown() override
    {
        // The provider is set on the class and not on an object, so it would outlive this test. It
        // is cleared before the base fixture takes its own setup down.
        ZRManagedObject::setDefaultStoreCoordinatorProvider({});
        LibraryFixture::TearDown();
    }

    // A publication of the default library whose files the services answer.
    std::shared_ptr<FakePublication> publicationWithFiles(const QString& uuid, const QList<std::shared_ptr<ZRPDF>>& files)
    {
        auto publication = std::make_shared<FakePublication>(uuid);
        FakeControllers::publications(library())->add(publication);
        for (const auto& file : files)
            file->setObject_id(uuid);
        // The link is made in both directions: the services list the files under the publication's
        // uuid, and each file carries that uuid in object_id, which leads from a file back to its
        // publication.
        installed.services->files.insert(uuid, files);
        return publication;
    }

    // A temporary file record of a file written in the test's home.
    static std::shared_ptr<ZRPDF> fileWith(const QString& relativePath, const QByteArray& content)
    {
        // The relative path may contain folders, so two records can share a file name, as
        // a/paper.pdf and b/paper.pdf do, and still be different files.
        const QString path = homeFile(QStringLiteral("Library/") + relativePath);
        EXPECT_TRUE(writeFile(path, content));
        auto file = ZRManagedObject::newObject<ZRPDF>();
        file->setPath(path);
        return file;
    }

    QUrl destinationURL() const { return QUrl::fromLocalFile(destination); }
    QString exported(const QString& name) const { return QDir(destination).filePath(name); }

    static bool sameBytes(const QString& a, const QString& b)
    {
        // cmp -s prints nothing and exits with 0 only for identical contents. Any other outcome,
        // including a missing file or a cmp that cannot be started, counts as not the same.
        return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
    }
    // True when both paths lead to one file, as with a hard link. Inode numbers are unique only
    // within a device, so the device is compared too, and a path that cannot be read gives false.
    static bool shareInode(const QString& a, const QString& b)
    {
        struct stat first { };
        struct stat second { };
        return ::stat(QFile::encodeName(a).constData(), &first) == 0
            && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_ino == second.st_ino
            && first.st_dev == second.st_dev;
    }

    // Members are destroyed in reverse order, so the exporter and the controller go before the
    // services and fakes declared ahead of them. Keep this order when adding fields.
    FakeControllers fakes;
    InstalledServices installed;
    std::shared_ptr<TestExportController> controller;
    std::shared_ptr<ZRExporterPDF> exporter;
    QString destination;
};

TEST_F(AttachedFileExports, TheExporterNamesItselfRunsOneAtATimeAndShowsTheStoredScope)
{
    EXPECT_EQ(exporter->name(), QStringLiteral("PDF Files and Media"));
    EXPECT_EQ(exporter->shortName(), QStringLiteral("Files"));
    EXPECT_EQ(exporter->supportedFileExtensions(), QStringList{QStringLiteral("pdf")});
    EXPECT_EQ(exporter->operationQueue()->maxConcurrentOperationCount(), 1);
    ZRExporter::setExportScope(ZRExportScopeEntireLibrary);
    // The scope is stored through a static setter, so an exporter created afterwards has to pick
    // it up without being told.
    const auto fresh = ZRPlugin::create<ZRExporterPDF>({});
    EXPECT_EQ(fresh->scope(), ZRExportScopeEntireLibrary);
    const ZRExportPanel panel = fresh->savePanel();
    EXPECT_TRUE(panel.choosesFolders);
    EXPECT_TRUE(panel.resolvesAliases);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.prompt, QStringLiteral("Export"));
}

TEST_F(AttachedFileExports, SettingsAreLibraryBooleansThatDefaultToNo)
{
    EXPECT_FALSE(exporter->includeAnnotations());
    EXPECT_FALSE(exporter->includeSupplementalFiles());
    // The change handler is used here in place of the setter, and the value must reach the
    // library's metadata in the same way.
    exporter->includeAnnotationsDidChange(true);
    exporter->setIncludeSupplementalFiles(true);
    EXPECT_EQ(library()->metadataValueForKey(ZRExporterPDFIncludeAnnotationsKey), QStringLiteral("1"));
    EXPECT_EQ(library()->metadataValueForKey(ZRExporterPDFIncludeSupplementalFilesKey), QStringLiteral("1"));
    EXPECT_TRUE(exporter->includeAnnotations());
    exporter->setIncludeAnnotations(false);
    // Switching the option off stores "0" and does not remove the key, so a stored no can be told
    // from a setting that was never made.
    EXPECT_EQ(library()->metadataValueForKey(ZRExporterPDFIncludeAnnotationsKey), QStringLiteral("0"));
}

TEST_F(AttachedFileExports, PublicationsWhoseFilesShareANameGetUniqueCopiesOfTheirOwn)
{
    const auto first = fileWith(QStringLiteral("a/paper.pdf"), "%PDF-1.4 first");
    const auto second = fileWith(QStringLiteral("b/paper.pdf"), "%PDF-1.4 second");
    const auto observer = std::make_shared<RecordingObserver>();
    controller->exportPublications({publicationWithFiles(QStringLiteral("P1"), {first}),
                                       publicationWithFiles(QStringLiteral("P2"), {second})},
        {}, destinationURL(), exporter, observer);
    ASSERT_TRUE(controller->waitForFinals(1));
    // Each publication gets an operation and a report of its own. The queue runs one at a time,
    // which is why the reports can be checked by position.
    ASSERT_TRUE(observer->waitForReports(2));
    EXPECT_EQ(observer->reports.at(0).publications, QStringList{QStringLiteral("P1")});
    EXPECT_EQ(observer->reports.at(1).publications, QStringList{QStringLiteral("P2")});
    EXPECT_EQ(observer->reports.at(0).operation->result().toStringList(), QStringList{exported("paper.pdf")});
    // The first operation has already put paper.pdf in the destination, so the second file of that
    // name gets "-1" before its extension.
    EXPECT_EQ(observer->reports.at(1).operation->result().toStringList(), QStringList{exported("paper-1.pdf")});
    for (const auto& [copy, source] : {std::pair{exported("paper.pdf"), first->full_path()},
             std::pair{exported("paper-1.pdf"), second->full_path()}}) {
        EXPECT_TRUE(sameBytes(copy, source)) << copy.toStdString();
        // A hard link would pass the comparison of bytes, yet an edit to the exported file would
        // then change the library's file too.
        EXPECT_FALSE(shareInode(copy, source)) << "a file of its own: " << copy.toStdString();
    }
    QFile edited(exported("paper.pdf"));
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write(" edited");
    edited.close();
    EXPECT_FALSE(sameBytes(exported("paper.pdf"), first->full_path())) << "editing the export leaves the library alone";
}

TEST_F(AttachedFileExports, APrimaryFileComesBeforeItsSupplementalFiles)
{
    const auto primary = fileWith(QStringLiteral("main.pdf"), "%PDF-1.4 main");
    const auto data = fileWith(QStringLiteral("data.csv"), "a,b\n1,2\n");
    const auto figure = fileWith(QStringLiteral("figure.png"), "\x89PNG fake");
    const auto observer = std::make_shared<RecordingObserver>();
    controller->exportPublications(
        {publicationWithFiles(QStringLiteral("P"), {primary, data, figure})}, {}, destinationURL(), exporter, observer);
    ASSERT_TRUE(observer->waitForReports(1));
    // The result keeps the order in which the services list the files, and the two that are not
    // PDFs are copied under their own names as well.
    EXPECT_EQ(observer->reports.constFirst().operation->result().toStringList(),
        (QStringList{exported("main.pdf"), exported("data.csv"), exported("figure.png")}));
}

TEST_F(AttachedFileExports, AnUnwritableDestinationFailsBeforeAnythingIsCopied)
{
    const auto file = fileWith(QStringLiteral("paper.pdf"), "%PDF-1.4");
    ZRError error;
    {
        // Only the destination itself is locked; the folder above it stays
        // writable, which must not let the export through.
        const zr::test::integrity::UnwritableFolder locked(destination);
        if (!locked.effective())
            GTEST_SKIP() << "no way to make a folder unwritable here";
        // The error is declared outside this block so that it can be checked after the folder is
        // unlocked again at the closing brace.
        EXPECT_FALSE(ZRExporterPDF::exportPDFs({file}, destinationURL(), false, false, &error));
    }
    EXPECT_EQ(error.code(), 1101);
    EXPECT_EQ(error.domain(), QStringLiteral("ZRExporterPDF"));
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("The destination you want to export to does not seem to be writable."));
    // Hidden entries are listed too, so a leftover temporary or probe file would fail this check
    // just as a copied PDF would.
    EXPECT_TRUE(QDir(destination).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());

    EXPECT_FALSE(ZRExporterPDF::exportPDFs({file}, QUrl::fromLocalFile(homeFile("Nowhere")), false, false, &error));
    EXPECT_EQ(error.code(), 1101) << "a destination that does not exist";
}

TEST_F(AttachedFileExports, AMissingFileIsLeftOutWithoutAnError)
{
    const auto present = fileWith(QStringLiteral("here.pdf"), "%PDF-1.4");
    auto missing = ZRManagedObject::newObject<ZRPDF>();
    missing->setPath(homeFile(QStringLiteral("Library/gone.pdf")));
    ZRError error;
    // The missing file comes first in the list, so an export that stopped there would never reach
    // here.pdf.
    const auto written = ZRExporterPDF::exportPDFs({missing, present}, destinationURL(), false, false, &error);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, QStringList{exported("here.pdf")});
    EXPECT_FALSE(error);
    const auto none = ZRExporterPDF::exportPDFs({missing}, destinationURL(), false, false, &error);
    // The optional has a value although its list is empty. Callers must test the optional for
    // failure and the list for having written something.
    ASSERT_TRUE(none) << "nothing was there to copy: no failure";
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(AttachedFileExports, AnExportWhoseEveryWriteFailedIsAFailure)
{
    // A file that exists and cannot be read: the kernel answers its reads
    // with an error.
    auto unreadable = ZRManagedObject::newObject<ZRPDF>();
    unreadable->setPath(QStringLiteral("/proc/self/mem"));
    // A non-empty full path shows that the record counts as an existing file. The export below
    // therefore fails in the copying and does not pass over it as a missing file.
    ASSERT_FALSE(unreadable->full_path().isEmpty());
    ZRError error;
    EXPECT_FALSE(ZRExporterPDF::exportPDFs({unreadable}, destinationURL(), false, false, &error));
    EXPECT_EQ(error.code(), 1101);
    EXPECT_TRUE(QDir(destination).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
        << "no half-written file is left";

    const auto readable = fileWith(QStringLiteral("fine.pdf"), "%PDF-1.4");
    // The same unreadable file no longer makes the export fail once another file is written. The
    // answer then lists just the written path.
    const auto some = ZRExporterPDF::exportPDFs({unreadable, readable}, destinationURL(), false, false, &error);
    ASSERT_TRUE(some) << "one written is a success";
    EXPECT_EQ(*some, QStringList{exported("fine.pdf")});
}

TEST_F(AttachedFileExports, AnnotationsAreWrittenIntoPDFsOnlyAndAFailureFallsBackToAPlainCopy)
{
    const auto pdf = fileWith(QStringLiteral("paper.pdf"), "%PDF-1.4 plain");
    const auto image = fileWith(QStringLiteral("scan.png"), "\x89PNG");
    QStringList asked;
    // This writer notes which files it is asked for and reports failure for each, which forces the
    // exporter to fall back to copying.
    installed.services->annotatedWriter = [&](const ZRPDF& file, const QString& path) {
        asked.append(QFileInfo(file.full_path()).fileName());
        return false;
    };
    ZRError error;
    QVariantList warnings;
    // The two flags are the use of library names, then the writing of annotations, so here files
    // keep their own names and annotations are asked for.
    const auto written = ZRExporterPDF::exportPDFs({pdf, image}, destinationURL(), false, true, &error, &warnings);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (QStringList{exported("paper.pdf"), exported("scan.png")}));
    EXPECT_EQ(asked, QStringList{QStringLiteral("paper.pdf")}) << "an image is copied unchanged";
    EXPECT_TRUE(sameBytes(exported("paper.pdf"), pdf->full_path())) << "the plain copy";
    // The failed annotation shows up as a warning that names the file, while the export as a whole
    // still succeeds.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.constFirst().toString().contains(QStringLiteral("paper.pdf")));

    installed.services->annotatedWriter = [](const ZRPDF&, const QString& path) {
        return writeFile(path, "%PDF-1.4 annotated");
    };
    // The same list is passed again, so it is emptied first; otherwise the warning from the first
    // run would still be there at the last check.
    warnings.clear();
    const auto annotated = ZRExporterPDF::exportPDFs({pdf}, destinationURL(), false, true, &error, &warnings);
    ASSERT_TRUE(annotated);
    // The plain copy from the first run still holds the name paper.pdf, so the annotated one
    // becomes paper-1.pdf.
    EXPECT_EQ(*annotated, QStringList{exported("paper-1.pdf")});
    QFile copy(exported("paper-1.pdf"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("%PDF-1.4 annotated"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(AttachedFileExports, AStandardExportNeverWritesAnnotationsWhateverTheSetting)
{
    exporter->setIncludeAnnotations(true);
    bool asked = false;
    // The assignment is also the return value, so the writer records the request and claims
    // success in one step.
    installed.services->annotatedWriter = [&](const ZRPDF&, const QString&) { return asked = true; };
    const auto observer = std::make_shared<RecordingObserver>();
    controller->exportPublications({publicationWithFiles(QStringLiteral("P"), {fileWith("paper.pdf", "%PDF-1.4")})},
        {}, destinationURL(), exporter, observer);
    // The flag is set from within the operation, so it may be read only after the report has
    // arrived.
    ASSERT_TRUE(observer->waitForReports(1));
    EXPECT_FALSE(asked);
    EXPECT_EQ(observer->reports.constFirst().operation->result().toStringList(), QStringList{exported("paper.pdf")});
}

TEST_F(AttachedFileExports, LibraryNamesArePlainNamesInTheDestination)
{
    const auto named = fileWith(QStringLiteral("x1.pdf"), "%PDF-1.4 one");
    const auto hostile = fileWith(QStringLiteral("x2.pdf"), "%PDF-1.4 two");
    const auto unnamed = fileWith(QStringLiteral("x3.pdf"), "%PDF-1.4 three");
    installed.services->names.insert(named->uuid(), QStringLiteral("Shannon_1948.pdf"));
    // Only the last part of a library name is used: "../../outside.pdf" becomes outside.pdf inside
    // the destination. The third file has no library name and keeps its own, x3.pdf.
    installed.services->names.insert(hostile->uuid(), QStringLiteral("../../outside.pdf"));
    ZRError error;
    const auto written = ZRExporterPDF::exportPDFs({named, hostile, unnamed}, destinationURL(), true, false, &error);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (QStringList{exported("Shannon_1948.pdf"), exported("outside.pdf"), exported("x3.pdf")}));
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("outside.pdf"))));
    // The library name is still registered for this file, so getting x1.pdf shows that the flag
    // decides and not the presence of a name.
    const auto own = ZRExporterPDF::exportPDFs({named}, destinationURL(), false, false, &error);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, QStringList{exported("x1.pdf")}) << "without the option the file's own name";
}

TEST_F(AttachedFileExports, TheControllersAttachedFileExportAnswersThePathsAndItsPublications)
{
    const auto first = fileWith(QStringLiteral("one.pdf"), "%PDF-1.4 one");
    const auto second = fileWith(QStringLiteral("two.pdf"), "%PDF-1.4 two");
    const auto third = fileWith(QStringLiteral("three.pdf"), "%PDF-1.4 three");
    publicationWithFiles(QStringLiteral("P1"), {first, second});
    publicationWithFiles(QStringLiteral("P2"), {third});
    const auto observer = std::make_shared<RecordingObserver>();
    // This call does its work before it returns, so the paths and the observer's reports are read
    // below without waiting.
    const auto paths = controller->exportPDFs({first, second, third}, {}, destinationURL(), false, false, observer);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList{exported("one.pdf"), exported("two.pdf"), exported("three.pdf")}));
    EXPECT_EQ(controller->currentExporter(), exporter);
    // The controller's list follows the files and repeats P1 for its two files, while the
    // operation's report names each publication once.
    EXPECT_EQ(uuidsOf(controller->currentPublications()), (QStringList{"P1", "P1", "P2"})) << "one per file";
    ASSERT_EQ(observer->reports.size(), 1);
    QStringList owners = observer->reports.constFirst().publications;
    // Sorting leaves the order of the distinct publications open, so the check depends only on
    // which ones are named.
    owners.sort();
    EXPECT_EQ(owners, (QStringList{"P1", "P2"})) << "the operation's distinct publications";
    EXPECT_TRUE(exporter->lastResults().isEmpty());

    // The folder is locked only after the successful export and stays so until the end of the
    // test. Where locking has no effect, the checks below are passed over.
    const zr::test::integrity::UnwritableFolder locked(destination);
    if (locked.effective()) {
        EXPECT_FALSE(controller->exportPDFs({first}, {}, destinationURL(), false, false, nullptr));
        // This call has no error argument, so the reason for the failure is read from the
        // exporter's lastErrors.
        ASSERT_EQ(exporter->lastErrors().size(), 1);
        EXPECT_EQ(exporter->lastErrors().constFirst().code(), 1101);
    }
}

} // namespace
