/*
 * Exercises the import controller from choosing an importer for an extension, MIME type or text,
 * through running its operations, to storing the records in passes, filing them in collections and
 * telling the observer. FileNameImporter and FileNameOperation stand in for a file importer: each
 * file becomes a publication titled by its base name, so SQL on titles shows which files were
 * read. Tests that control timing put a function into the static beforeWork that holds operations
 * at gates, and set a manual clock to decide when a save is due. Fixtures with gates must open
 * them and drain the queues before the base tear down clears that function and drops the
 * controller.
 */
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/import/pdf/ZRImporterPDF.h"
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using namespace zr::test::importing;
using namespace std::chrono_literals;

// An operation that makes a publication titled by its file's base name.
class FileNameOperation : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;
    // Called with the base name before the work; tests hold operations in it.
    static inline std::function<void(const QString& name)> beforeWork;
    // The hook runs inside the operation, before a record exists. A file held there therefore
    // counts as still being read, and nothing of it can be stored until the hook returns.
    void processSourceURL() override
    {
        if (beforeWork)
            beforeWork(QFileInfo(sourceURL().toLocalFile()).completeBaseName());
        auto made = ZRPublication::temporaryPublication();
        made->setTitle(QFileInfo(sourceURL().toLocalFile()).completeBaseName());
        setPublication(made);
        setResult(publicationResult(made));
    }
};

// The stand-in of a file importer: "txt" files and "rtfd" packages, one
// operation per file.
class FileNameImporter : public ZRImporter {
public:
    // Identifier and folder behaviour are arguments so that one class can serve twice in the same
    // controller, once as the recursive media importer and once as the flat one.
    FileNameImporter(QString identifier, bool recursive)
        : m_fixedIdentifier(std::move(identifier))
        , m_recursive(recursive)
    { }
    QString className() const override { return QStringLiteral("FileNameImporter"); }
    QString name() const override { return QStringLiteral("File names"); }
    void setupPlugin() override { setIdentifier(m_fixedIdentifier); }
    QStringList supportedFileExtensions() const override { return {QStringLiteral("txt"), QStringLiteral("rtfd")}; }
    bool recursiveFileImport() const override { return m_recursive; }
    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer) override
    {
        // The operation gets only a weak reference to its importer, so a queued operation does not
        // keep the importer alive. weak_from_this() yields a usable reference only while a shared
        // pointer owns the importer.
        return std::make_shared<FileNameOperation>(url, weak_from_this(), observer);
    }

private:
    const QString m_fixedIdentifier;
    const bool m_recursive;
};

// The registered importers behind a media stand-in and a flat file importer.
class TestImportController : public ZRImportController {
public:
    void loadPlugins() override
    {
        media = addPlugin<FileNameImporter>(mediaImporterIdentifier, true);
        flat = addPlugin<FileNameImporter>(QStringLiteral("com.test.importer.flat"), false);
        ZRImportController::loadPlugins();
    }
    std::shared_ptr<FileNameImporter> media;
    std::shared_ptr<FileNameImporter> flat;
};

// Gives each test a new controller over the fixture's library. The helpers read results back
// through SQL and not from the controller's own objects, so that what they see is what was stored.
class ImportControllerTest : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        controller = ZRPluginController::create<TestImportController>();
        controller->setPersistentLibraryStoreCoordinator(library());
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            library()->controllerOfClass(ZRCollectionsController::controllerClassName));
        ASSERT_TRUE(collections);
    }
    // The scheduled import of the file of that base name; null for none.
    std::shared_ptr<ZROperation> operationFor(const QString& name) const
    {
        // Goes by the file's base name, so "held/gone1.txt" is found as "gone1". Scheduled
        // operations that are not imports fail the cast and are passed over. Since null is a
        // normal answer, callers check before they use the result.
        for (const auto& operation : controller->scheduledOperations()) {
            const auto import = std::dynamic_pointer_cast<ZRImportOperation>(operation);
            if (import && QFileInfo(import->sourceURL().toLocalFile()).completeBaseName() == name)
                return operation;
        }
        return nullptr;
    }
    void TearDown() override
    {
        // The hook and the uploader are static and may hold references to a test's locals, so they
        // are emptied before the next test. Collection imports are waited for while the controller
        // still exists, and the controller goes before the library it stores into.
        FileNameOperation::beforeWork = {};
        ZRImportController::setOnlineUploader({});
        ZRImporter::waitForCollectionImports();
        controller.reset();
        LibraryFixture::TearDown();
    }

    QString identifierOf(const std::shared_ptr<ZRImporter>& importer) const
    {
        return importer ? importer->identifier() : QStringLiteral("none");
    }
    std::shared_ptr<ZRImporter> importer(const QString& identifier) const
    {
        return std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(identifier));
    }
    QList<QVariantMap> rows(const QString& sql, const QVariantList& arguments = {}) const
    {
        // A statement that fails reads as no rows, the same as an empty result.
        return library()->executeQuery(sql, arguments).value_or(QList<QVariantMap>());
    }
    // Runs an import and spins the main loop until the observer hears its end.
    std::shared_ptr<RecordingObserver> runImport(const QList<QUrl>& urls, const std::shared_ptr<ZRImporter>& with)
    {
        auto observer = std::make_shared<RecordingObserver>();
        // The observer is told on the main thread, so the loop must turn while the import runs;
        // blocking here would keep the end from arriving. Filing into collections is waited for
        // separately afterwards, so that callers can query CollectionItem at once.
        controller->importFileURLs(urls, with, observer);
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
        ZRImporter::waitForCollectionImports();
        return observer;
    }
    QList<QUrl> risFiles(int count)
    {
        QList<QUrl> urls;
        for (int index = 0; index < count; ++index) {
            // File name and title both carry the index: risFiles(2) writes 0.ris and 1.ris with
            // "Paper 0" and "Paper 1". A later call in the same test writes the same names again.
            urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("in/%1.ris").arg(index),
                QStringLiteral("TY  - JOUR\nTI  - Paper %1\nER  - \n").arg(index).toUtf8())));
        }
        return urls;
    }

    std::shared_ptr<TestImportController> controller;
    std::shared_ptr<ZRCollectionsController> collections;
};

TEST_F(ImportControllerTest, DispatchFollowsTheRegistryOrderAmongEnabledImporters)
{
    struct Case {
        const char* extension;
        QString identifier;
    };
    const Case extensions[] = {
        {"ris", ZRImporterRIS::importerIdentifier},
        {"CIW", ZRImporterRIS::importerIdentifier},
        {"enw", ZRImporterENW::importerIdentifier},
        {"nbib", ZRImporterNBIB::importerIdentifier},
        {"txt", ZRImportController::mediaImporterIdentifier},
        {"bib", ZRImporterBibTeX::importerIdentifier},
    };
    for (const Case& entry : extensions)
        EXPECT_EQ(identifierOf(controller->pluginForExtension(QString::fromUtf8(entry.extension))), entry.identifier)
            << entry.extension;
    EXPECT_EQ(identifierOf(controller->pluginForMimeType(QStringLiteral("text/x-endnote-refer"))),
        ZRImporterENW::importerIdentifier);
    EXPECT_EQ(identifierOf(controller->pluginForMimeType(QStringLiteral("applicaton/x-research-info-systems"))),
        ZRImporterRIS::importerIdentifier);

    struct TextCase {
        QString text;
        QString identifier;
    };
    // Shows what counts as recognised: blanks before TY are allowed, "pmid-" may be in lower case,
    // but "%a" is taken where "%A" is not. The sixth text, which two importers recognise, is used
    // again below as texts[5], so inserting a case before it changes that later check.
    const TextCase texts[] = {
        {QStringLiteral("  TY  - JOUR\n"), ZRImporterRIS::importerIdentifier},
        {QStringLiteral("%0 Book\n"), ZRImporterENW::importerIdentifier},
        {QStringLiteral("%a x\n"), ZRImporterENW::importerIdentifier},
        {QStringLiteral("%A x\n"), QStringLiteral("none")},
        {QStringLiteral("pmid- 1\n"), ZRImporterNBIB::importerIdentifier},
        // Both recognise it: the earlier in the registry takes it.
        {QStringLiteral("%0 Journal Article\nTY  - JOUR\n"), ZRImporterENW::importerIdentifier},
        {QStringLiteral("\n@article{a,}\nTY  - JOUR\n"), ZRImporterBibTeX::importerIdentifier},
    };
    for (const TextCase& entry : texts)
        EXPECT_EQ(identifierOf(controller->pluginForString(entry.text)), entry.identifier) << entry.text.toStdString();

    // No importer lists "xyz". A file address still gets an answer, because the media importer
    // takes what the others leave; with media switched off below, the same address has no
    // importer.
    const QUrl unknown = QUrl::fromLocalFile(QStringLiteral("/tmp/paper.xyz"));
    EXPECT_EQ(identifierOf(controller->pluginForFileURL(unknown)), ZRImportController::mediaImporterIdentifier);
    EXPECT_EQ(identifierOf(controller->pluginForFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.nbib")))),
        ZRImporterNBIB::importerIdentifier);

    QStringList before;
    for (const auto& plugin : controller->plugins())
        before.append(plugin->identifier());
    controller->media->setEnabled(false);
    importer(ZRImporterENW::importerIdentifier)->setEnabled(false);
    // Called after both importers are switched off, so that the plugin list is built again without
    // them. The text both ENW and RIS recognise then falls to RIS, the next in order.
    controller->refreshPlugins();
    EXPECT_EQ(identifierOf(controller->pluginForFileURL(unknown)), QStringLiteral("none"));
    EXPECT_EQ(identifierOf(controller->pluginForString(texts[5].text)), ZRImporterRIS::importerIdentifier);
    QStringList after;
    for (const auto& plugin : controller->plugins())
        after.append(plugin->identifier());
    // Taking the two disabled identifiers out of the old list must give the new one exactly, which
    // proves that the remaining importers kept their relative order.
    before.removeAll(ZRImportController::mediaImporterIdentifier);
    before.removeAll(ZRImporterENW::importerIdentifier);
    EXPECT_EQ(after, before);
}

// The library's own packages are file types of the table, read by their own
// importers and never taken for files to attach.
TEST_F(ImportControllerTest, TheLibrarysPackagesAreTypedAndReadByTheirOwnImporters)
{
    struct Case {
        const char* mimeType;
        const char* extension;
        const char* importer;
    };
    const Case cases[] = {
        {"application/vnd-tomely2-archive", "tmly", "com.halvorsek.tomely.importer.tomelyarchive"},
        {"application/tomely2-library", "tomely2", "com.halvorsek.tomely.importer.tomely2"},
    };
    auto untyped = ZRPublication::temporaryPublication();
    untyped->setSubtype(0);
    const auto media = ZRPlugin::create<ZRImporterMedia>(std::weak_ptr<ZRPluginDelegate>());
    ASSERT_TRUE(media);
    ASSERT_TRUE(media->canHandleFileWithExtension(QStringLiteral("docx")));
    for (const Case& c : cases) {
        const QString mimeType = QString::fromUtf8(c.mimeType);
        const QString extension = QString::fromUtf8(c.extension);
        EXPECT_EQ(controller->extensionForMimeType(mimeType), extension);
        EXPECT_TRUE(controller->isSupportedMimeType(mimeType));
        EXPECT_EQ(identifierOf(controller->pluginForExtension(extension)), QString::fromUtf8(c.importer));
        EXPECT_FALSE(media->canHandleFileWithExtension(extension)) << c.extension;
        EXPECT_FALSE(media->canHandleFileWithMimeType(mimeType)) << c.mimeType;
        EXPECT_FALSE(controller->isPrimaryMimetype(mimeType, *untyped)) << c.mimeType;
    }
}

// The XML reader's limits follow the user's settings once the import
// controller of the process is made, and whenever they change.
TEST_F(ImportControllerTest, TheXMLLimitsFollowTheUsersSettings)
{
    // The limits belong to the process, so they must be put back even when a fatal assertion
    // leaves the test early; a destructor does that on every way out.
    const zr::test::AtDestruction restore{[] { ZRXMLDocument::setLimits({}); }};
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setInteger(2048, ZRXMLMaximumDocumentSizeDefaultsKey);
    ASSERT_TRUE(ZRImportController::sharedImportController());
    // The fields are the XML size, the HTML size and the attributes per element. Only the first
    // was set, so the other two must still have their defaults. After the next two settings the
    // same three read 2048, 4096 and 7.
    EXPECT_EQ(ZRXMLDocument::limits(), (ZRXMLDocument::Limits{2048, ZRXMLDocument::maximumHTMLSize, 1024}));
    defaults->setInteger(7, ZRXMLMaximumAttributesPerElementDefaultsKey);
    defaults->setInteger(4096, ZRXMLMaximumHTMLDocumentSizeDefaultsKey);
    EXPECT_EQ(ZRXMLDocument::limits(), (ZRXMLDocument::Limits{2048, 4096, 7}));
    ZRError error;
    // With its tags the document has 3007 bytes, which is over the XML limit of 2048 but under the
    // HTML limit of 4096. The refusal thus also shows which of the two limits applies to
    // fromData().
    EXPECT_TRUE(ZRXMLDocument::fromData("<r>" + QByteArray(3000, 'x') + "</r>", {}, &error).isNull());
    EXPECT_EQ(error.code(), ZRXMLErrorLimitExceeded);
    // Removing the setting must bring back the built-in maximum and not leave the last value in
    // force.
    defaults->removeObjectForKey(ZRXMLMaximumDocumentSizeDefaultsKey);
    EXPECT_EQ(ZRXMLDocument::limits().xmlSize, ZRXMLDocument::maximumXMLSize);
}

TEST_F(ImportControllerTest, TheFileTypeMappingAnswersMimeTypesExtensionsAndPrimaryFiles)
{
    EXPECT_EQ(controller->extensionForMimeType(QStringLiteral("application/pdf")), QStringLiteral("pdf"));
    // Extensions sharing a type: the last in key order is kept.
    EXPECT_EQ(controller->extensionForMimeType(QStringLiteral("image/jpeg")), QStringLiteral("jpg"));
    EXPECT_TRUE(controller->extensionForMimeType(QStringLiteral("application/x-unknown")).isNull());
    EXPECT_TRUE(controller->isSupportedMimeType(QStringLiteral("video/mp4")));
    EXPECT_FALSE(controller->isSupportedMimeType(QStringLiteral("application/x-unknown")));

    auto article = ZRPublication::temporaryPublication();
    article->setSubtype(400);
    struct Case {
        const char* mimeType;
        bool primary;
    };
    // What follows a semicolon is ignored, so a type with a charset gets the answer of the bare
    // type. "pdf document" is no MIME type and still counts as primary, while a type the table
    // does not know is simply not primary.
    const Case cases[] = {
        {"application/pdf", true},
        {"application/pdf; charset=binary", true},
        {"pdf document", true},
        {"text/html", false},
        {"text/html; charset=utf-8", false},
        {"application/nbib", true},
        {"image/png", false},
        {"application/x-unknown", false},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(controller->isPrimaryMimetype(QString::fromUtf8(entry.mimeType), *article), entry.primary)
            << entry.mimeType;
}

TEST_F(ImportControllerTest, ConcurrentFirstReadersShareOneMapping)
{
    // Set before the threads start, so that the mapping is still to be read and any of the eight
    // can be the first to ask for it.
    controller->setFileMappingPath({});
    std::vector<std::thread> readers;
    std::mutex mutex;
    QList<QVariantMap> answers;
    for (int index = 0; index < 8; ++index) {
        readers.emplace_back([&] {
            const QVariantMap types = controller->supportedMimeTypes().value_or(QVariantMap());
            // Taken only after the mapping was fetched: the lock protects the list of answers, and
            // holding it earlier would line the readers up one after the other and take away the
            // race under test.
            const std::lock_guard lock(mutex);
            answers.append(types);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    ASSERT_EQ(answers.size(), 8);
    // A failed read is turned into an empty map, and eight empty maps would also be equal. The
    // first must therefore hold something for the comparison to count.
    EXPECT_FALSE(answers.constFirst().isEmpty());
    for (const QVariantMap& answer : answers)
        EXPECT_EQ(answer, answers.constFirst());
}

TEST_F(ImportControllerTest, AnUnreadableMappingIsLoggedAndTriedAgainLater)
{
    const QString broken = writeHomeFile(QStringLiteral("FileMapping.plist"), "not a property list");
    controller->setFileMappingPath(broken);
    {
        // The log is captured for the first read alone. The lookups after this block try the
        // broken file again, and what they log must not be counted here.
        zr::test::model::CapturedLog log;
        EXPECT_FALSE(controller->supportedFileTypes());
        EXPECT_EQ(log.count(QStringLiteral("Misconfigured FileMapping list")), 1);
    }
    EXPECT_TRUE(controller->extensionForMimeType(QStringLiteral("application/pdf")).isNull());
    EXPECT_FALSE(controller->isSupportedMimeType(QStringLiteral("application/pdf")));
    // Without a table a PDF is still primary and "application/nbib" is not, although the table
    // makes it so in the test of the working mapping. The answer for PDF thus does not hang on the
    // table being readable.
    auto article = ZRPublication::temporaryPublication();
    EXPECT_TRUE(controller->isPrimaryMimetype(QStringLiteral("application/pdf"), *article));
    EXPECT_FALSE(controller->isPrimaryMimetype(QStringLiteral("application/nbib"), *article));

    // The file is replaced under the same path, without setting the path again. The lookup can
    // succeed only if the failed read was not remembered as the final answer.
    writeHomeFile(QStringLiteral("FileMapping.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>abc</key><dict><key>mime-type</key>"
        "<string>application/x-abc</string></dict></dict></plist>");
    EXPECT_EQ(controller->extensionForMimeType(QStringLiteral("application/x-abc")), QStringLiteral("abc"));
}

TEST(ImportControllerSharedTest, TheSharedControllerTeachesTheFoundationItsFileTypes)
{
    // Making the shared controller is the step that matters: the checks below go through a free
    // function and a file object, neither of which is handed a controller, and both must know the
    // types from its table.
    ASSERT_TRUE(ZRImportController::sharedImportController());
    EXPECT_EQ(zr::mimeTypeForExtension(QStringLiteral("nbib")), QStringLiteral("application/nbib"));
    auto file = ZRManagedObject::newObject<ZRPDF>();
    file->setMime_type(QStringLiteral("application/epub+zip"));
    EXPECT_EQ(file->fileTypeDescription(), QStringLiteral("EPUB Book"));
    EXPECT_EQ(ZRImportController::sharedImportController(), ZRImportController::sharedImportController());
}

TEST_F(ImportControllerTest, ImportedFilesAreStoredFiledAndAnnouncedOnceAfterTheirCommit)
{
    const auto target = collections->newCollectionWithName(QStringLiteral("Target"), ZRCollectionTypeManual, nullptr);
    ASSERT_TRUE(target);
    controller->setTargetCollection(target);

    // A second connection sees only committed rows.
    sqlite3* reader = nullptr;
    // SQLite shows a separate connection only what has been committed. Asking through the
    // library's own connection could find the row inside the open transaction and would prove
    // nothing about the order of commit and announcement.
    ASSERT_EQ(sqlite3_open_v2(library()->databasePath().toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    std::mutex mutex;
    QStringList announced;
    QStringList visibleWhenAnnounced;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRImportFinishedNotification, {}, [&](const ZRNotification& notification) {
            // The notification carries a reference that may no longer lead to an object, or to one
            // of another class; such a notification is left out of both lists.
            const auto publication
                = ZRObjectReference::fromVariant(notification.userInfo().value(ZRImportFinishedPublicationKey))
                      .shared<ZRPublication>();
            if (!publication)
                return;
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM Publication WHERE uuid = ?", -1, &statement, nullptr);
            const QByteArray uuid = publication->uuid().toUtf8();
            sqlite3_bind_text(statement, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
            const bool visible = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
            sqlite3_finalize(statement);
            const std::lock_guard lock(mutex);
            announced.append(publication->uuid());
            if (visible)
                visibleWhenAnnounced.append(publication->uuid());
        });

    const auto observer = runImport(risFiles(3), importer(ZRImporterRIS::importerIdentifier));
    // The block holds this function's locals by reference, among them the reader connection, so it
    // is removed before the connection is closed.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    sqlite3_close(reader);

    const QList<QVariantMap> stored = rows(QStringLiteral("SELECT uuid, imported_date, quality FROM Publication"));
    ASSERT_EQ(stored.size(), 3);
    QStringList storedUUIDs;
    for (const QVariantMap& row : stored) {
        storedUUIDs.append(row.value(QStringLiteral("uuid")).toString());
        EXPECT_TRUE(row.value(QStringLiteral("imported_date")).isValid());
        EXPECT_EQ(row.value(QStringLiteral("quality")).toLongLong(), 50);
    }
    const std::lock_guard lock(mutex);
    // Sorted because neither the announcements nor a SELECT without ORDER BY promise an order. The
    // comparison is between lists and not sets, so a record announced twice would make them
    // differ.
    announced.sort();
    storedUUIDs.sort();
    EXPECT_EQ(announced, storedUUIDs);
    EXPECT_EQ(visibleWhenAnnounced.size(), 3);
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM CollectionItem WHERE collection = ?"), {target->uuid()}).size(), 3);

    const QStringList events = observer->events();
    EXPECT_TRUE(observer->allOnMainThread());
    // How many updates come depends on how the three records fall into passes, so only a lower
    // bound is fixed. The end, in contrast, must come exactly once and last.
    EXPECT_GE(events.count(QStringLiteral("update")), 1);
    EXPECT_EQ(events.constLast(), QStringLiteral("finish:") + ZRImporterRIS::importerIdentifier);
    EXPECT_EQ(events.filter(QStringLiteral("finish")).size(), 1);
}

TEST_F(ImportControllerTest, AFailedUploadToAnOnlineCollectionKeepsTheRecordLocally)
{
    auto online = ZRManagedObject::newObject<ZRCollection>(library(), collections);
    online->setValue(ZRCollectionTypeTomelyOnlineShared, QStringLiteral("type"));
    online->setValue(QStringLiteral("Shared"), QStringLiteral("name"));
    ASSERT_TRUE(online->save());
    controller->setTargetCollection(online);

    // No uploader is set yet, so both uploads fail. Each record must then stay in the local
    // library, be counted as one upload error and have no item in the online collection.
    runImport(risFiles(2), importer(ZRImporterRIS::importerIdentifier));
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Publication")).size(), 2);
    EXPECT_EQ(controller->onlineUploadErrors().size(), 2);
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM CollectionItem WHERE collection = ?"), {online->uuid()}).isEmpty());

    std::atomic<int> uploads = 0;
    // This uploader reports success at once by calling back with an empty error and the same
    // publication. The third record is then not kept locally: the library still has the 2 records
    // of the failed run, and the error count stays at 2.
    ZRImportController::setOnlineUploader([&](const std::shared_ptr<ZRPublication>& publication,
                                              const std::shared_ptr<ZRCollection>&, const auto& callback) {
        ++uploads;
        callback(ZRError(), publication);
    });
    runImport(risFiles(1), importer(ZRImporterRIS::importerIdentifier));
    EXPECT_EQ(uploads.load(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Publication")).size(), 2);
    EXPECT_EQ(controller->onlineUploadErrors().size(), 2);
}

TEST_F(ImportControllerTest, FilesNoImporterAcceptsEndTheImportAtOnce)
{
    const auto observer = std::make_shared<RecordingObserver>();
    const auto ris = importer(ZRImporterRIS::importerIdentifier);
    // The importer is called directly and the events are read without turning the main loop, so
    // the refusal has to tell the observer before the call returns.
    EXPECT_FALSE(
        ris->importFileURLs({QUrl::fromLocalFile(writeHomeFile(QStringLiteral("a.bib"), "@book{x,}"))}, observer));
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});
    EXPECT_TRUE(rows(QStringLiteral("SELECT uuid FROM Publication")).isEmpty());
}

// A file handed to an importer the user chose is read by it whatever its
// name (PubMed saves MEDLINE as .txt, EndNote writes .end and .endx); an
// importer that cannot read such a file says so.
TEST_F(ImportControllerTest, AChosenImporterReadsItsFormatUnderAnyNameOrSaysWhyNot)
{
    struct Case {
        QString importer;
        QString file;
        QByteArray text;
    };
    // Each text yields one record titled "One" under an extension that would not lead to its
    // importer. Reading it shows that the choice of the user outweighs the file name.
    const Case cases[] = {
        {ZRImporterNBIB::importerIdentifier, QStringLiteral("pubmed_result.txt"), "PMID- 1\nTI  - One\n"},
        {ZRImporterENW::importerIdentifier, QStringLiteral("library.end"), "%0 Journal Article\n%T One\n"},
        {ZRImporterRIS::importerIdentifier, QStringLiteral("export.txt"), "TY  - JOUR\nTI  - One\nER  - \n"},
        {ZRImporterBibTeX::importerIdentifier, QStringLiteral("refs.txt"), "@article{one, title = {One}}\n"},
        {ZRImporterEndnoteXML::importerIdentifier, QStringLiteral("library.endx"),
            "<xml><records><record><ref-type name=\"Journal Article\">17</ref-type><titles><title>One</title>"
            "</titles></record></records></xml>"},
    };
    for (const Case& entry : cases) {
        const auto chosen = importer(entry.importer);
        ASSERT_TRUE(chosen) << entry.importer.toStdString();
        // This call hands back the publications themselves, so no waiting is needed; a null
        // observer is allowed.
        const auto read = controller->importedPublicationsFromFileURLs(
            {QUrl::fromLocalFile(writeHomeFile(entry.file, entry.text))}, chosen, nullptr);
        ASSERT_EQ(read.size(), 1) << entry.file.toStdString();
        EXPECT_EQ(read.first()->title(), QStringLiteral("One")) << entry.file.toStdString();
    }

    const auto observer = std::make_shared<RecordingObserver>();
    // The flat importer lists just "txt" and "rtfd". For "scan.pdf" it must return nothing, keep
    // one error that names the file, and still tell the observer that the import is over.
    EXPECT_TRUE(controller
                    ->importedPublicationsFromFileURLs(
                        {QUrl::fromLocalFile(writeHomeFile(QStringLiteral("scan.pdf"), "%PDF-1.4"))}, controller->flat,
                        observer)
                    .isEmpty());
    ASSERT_EQ(controller->flat->lastErrors().size(), 1);
    EXPECT_TRUE(controller->flat->lastErrors().first().localizedDescription().contains(QStringLiteral("scan.pdf")));
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});
}

class FolderImportTest : public ImportControllerTest {
protected:
    void SetUp() override
    {
        ImportControllerTest::SetUp();
        folder = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Drop"));
        writeHomeFile(QStringLiteral("Drop/a.txt"), "a");
        writeHomeFile(QStringLiteral("Drop/sub/b.txt"), "b");
        writeHomeFile(QStringLiteral("Drop/sub/deeper/c.txt"), "c");
        writeHomeFile(QStringLiteral("Drop/other/x.dat"), "x");
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("empty")));
    }

    // Collection name → its parent's name (the empty text for a root).
    QMap<QString, QString> collectionTree() const
    {
        // The left join keeps root collections, which have no parent row and get an empty text.
        // The map is keyed by name, so two collections of the same name would fall together.
        QMap<QString, QString> tree;
        const auto all = rows(QStringLiteral(
            "SELECT c.name AS name, p.name AS parent FROM Collection c LEFT JOIN Collection p ON p.uuid = c.parent "
            "WHERE c.type = 0"));
        for (const QVariantMap& row : all)
            tree.insert(row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("parent")).toString());
        return tree;
    }
    // Publication title → the name of its collection.
    QMap<QString, QString> filing() const
    {
        // Inner joins leave out publications that are in no collection. Keyed by title: a
        // publication filed twice would show only the collection read last.
        QMap<QString, QString> filed;
        const auto all = rows(
            QStringLiteral("SELECT p.title AS title, c.name AS name FROM CollectionItem i "
                           "JOIN Publication p ON p.uuid = i.object_id JOIN Collection c ON c.uuid = i.collection"));
        for (const QVariantMap& row : all)
            filed.insert(row.value(QStringLiteral("title")).toString(), row.value(QStringLiteral("name")).toString());
        return filed;
    }

    QString folder;
};

TEST_F(FolderImportTest, FoldersHoldingDocumentsBecomeNestedCollections)
{
    library()->setMetadataBoolValue(true, ZRAutoImportCollectionsKey);
    runImport({QUrl::fromLocalFile(folder)}, controller->media);
    const QMap<QString, QString> tree = collectionTree();
    // QMap hands out its keys sorted, capitals before small letters, hence "Drop" before "deeper".
    // The missing "other" and "empty" are the point of the comparison.
    EXPECT_EQ(tree.keys(), (QStringList{QStringLiteral("Drop"), QStringLiteral("deeper"), QStringLiteral("sub")}));
    EXPECT_EQ(tree.value(QStringLiteral("sub")), QStringLiteral("Drop"));
    EXPECT_EQ(tree.value(QStringLiteral("deeper")), QStringLiteral("sub"));
    EXPECT_EQ(filing(),
        (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("Drop")},
            {QStringLiteral("b"), QStringLiteral("sub")}, {QStringLiteral("c"), QStringLiteral("deeper")}}));
}

TEST_F(FolderImportTest, WithoutAutomaticCollectionsEveryFileIsImportedAndNothingFiled)
{
    runImport({QUrl::fromLocalFile(folder)}, controller->media);
    // The same folder without the library setting: the three files of all levels are stored, and
    // no collection is made even for the folder that was dropped.
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Publication")).size(), 3);
    EXPECT_TRUE(collectionTree().isEmpty());
}

TEST_F(FolderImportTest, ANonRecursiveImporterTakesTheTopFilesButStillPackagesBelow)
{
    // A folder by its nature, but with an extension the importer lists, so it counts as one
    // document. "inner.txt" has a listed extension too and would appear as "inner" if the package
    // were searched like a folder.
    writeHomeFile(QStringLiteral("Drop/sub/Notes.rtfd/inner.txt"), "inner");
    runImport({QUrl::fromLocalFile(folder)}, controller->flat);
    QStringList titles;
    // Four candidates lie below the folder: a, b, c and the package. Only the one at the top and
    // the package may appear, and "Notes" sorts before "a" because of its capital.
    for (const QVariantMap& row : rows(QStringLiteral("SELECT title FROM Publication ORDER BY title")))
        titles.append(row.value(QStringLiteral("title")).toString());
    // The package below the top is imported as one file; nothing inside it is
    // read, and no other file below the top is taken.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Notes"), QStringLiteral("a")}));
}

} // namespace

namespace {

// Records which processing step ran.
class StepRecordingOperation : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;
    void processSourceURL() override { steps.append(QStringLiteral("url")); }
    void processSourceElement() override { steps.append(QStringLiteral("element")); }
    void processSourceDictionary() override { steps.append(QStringLiteral("dictionary")); }
    void processSourceString() override { steps.append(QStringLiteral("string")); }
    QStringList steps;
};

TEST(ImportOperationTest, TheTextGoesBeforeTheDictionaryAndTheDictionaryBeforeTheAddress)
{
    struct Case {
        bool url;
        bool dictionary;
        bool text;
        QStringList steps;
    };
    // At most one step runs per operation. With all three sources set only the text is used;
    // without the text the dictionary comes before the address; with nothing set no step runs and
    // performOperation() simply returns.
    const Case cases[] = {
        {true, true, true, {QStringLiteral("string")}},
        {true, false, true, {QStringLiteral("string")}},
        {true, true, false, {QStringLiteral("dictionary")}},
        {true, false, false, {QStringLiteral("url")}},
        {false, false, false, {}},
    };
    for (const Case& entry : cases) {
        StepRecordingOperation operation;
        if (entry.url)
            operation.setSourceURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.ris")));
        if (entry.dictionary)
            operation.setSourceDictionary({{QStringLiteral("title"), QStringLiteral("T")}});
        if (entry.text)
            operation.setSourceString(QStringLiteral("TY  - JOUR\n"));
        operation.performOperation();
        EXPECT_EQ(operation.steps, entry.steps) << entry.url << entry.dictionary << entry.text;
    }
}

TEST_F(FolderImportTest, AFileAlreadyInTheLibraryIsOnlyFiled)
{
    auto existing = ZRManagedObject::newObject<ZRPublication>(library());
    existing->setTitle(QStringLiteral("Existing"));
    ASSERT_TRUE(existing->save());
    auto file = ZRManagedObject::newObject<ZRPDF>(library());
    // The digest of a.txt is what ties the file on disk to the stored record, since neither title
    // nor path agree. The file row must also point to the publication, or the match would lead to
    // no record that could be filed.
    file->setMd5(zr::md5DigestStringAtPath(QDir(folder).filePath(QStringLiteral("a.txt"))));
    file->setObject_id(existing->uuid());
    file->setIs_primary(true);
    ASSERT_TRUE(file->save());
    library()->setMetadataBoolValue(true, ZRAutoImportCollectionsKey);

    runImport({QUrl::fromLocalFile(folder)}, controller->media);
    QStringList titles;
    for (const QVariantMap& row : rows(QStringLiteral("SELECT title FROM Publication ORDER BY title")))
        titles.append(row.value(QStringLiteral("title")).toString());
    // No title "a" appears: the file was recognised and not imported again. It still counts for
    // its folder, so the record found for it is filed under "Drop".
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Existing"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(filing().value(QStringLiteral("Existing")), QStringLiteral("Drop"));
}

// The importer base's run-wide batch of queue events, reachable from a test.
class RunImporter : public ZRImporter {
public:
    using ZRImporter::RunQueueEvents;
};

TEST_F(ImportControllerTest, ARunsQueueEventsWaitFromItsOpeningToItsClosingAndAreWrittenOnce)
{
    const auto events = ZRQueueController::sharedQueueController();
    ASSERT_TRUE(events);
    constexpr qint32 subtype = 4243; // no service's
    QStringList made;
    // Keeps the identifier of each event made, both to compare with what was written and to take
    // the events out again at the end.
    const auto makeEvent = [&] { made.append(events->newQueueEventOfType(0, subtype, QString(), std::nullopt)->uuid()); };
    {
        RunImporter::RunQueueEvents run;
        // Opening is not counted: two openings are undone by one close, after which the event is
        // written. The second close below finds nothing open and does nothing, and the run can
        // then be opened anew.
        run.open();
        run.open();
        makeEvent();
        EXPECT_EQ(events->unwrittenQueueEventCount(), 1) << "held while the run is open";
        run.close();
        EXPECT_EQ(events->unwrittenQueueEventCount(), 0) << "one close ends a run opened twice";
        run.close();
        run.open();
        makeEvent();
        EXPECT_EQ(events->unwrittenQueueEventCount(), 1);
    }
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0) << "a run left open is closed with its holder";
    QStringList written;
    for (const auto& event : events->queueEventsOfSubtype(subtype))
        written.append(event->uuid());
    // Sorted lists are compared, so an event written twice would show up as well as one that was
    // lost.
    written.sort();
    made.sort();
    EXPECT_EQ(written, made);
    // The queue controller is shared by the process, so the events of this test are taken out and
    // do not reach later ones.
    for (const QString& uuid : std::as_const(made))
        events->unregisterQueueEventWithID(uuid);
}

TEST_F(ImportControllerTest, TheLastImportDateIsALibraryDate)
{
    // One second is taken off so that the comparison still holds if the stored date is coarser
    // than the clock it came from.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    controller->registerLastImportDate();
    EXPECT_GE(library()->metadataDateValueForKey(ZRLastImportDateKey), before);
}

} // namespace

namespace {

// Three text files whose operations each wait for their own gate.
// An import lets the library's memory forget what it stored once nobody holds
// it, so that a large file does not stay resident record by record: the
// records of its earlier passes are read again when asked for, with their
// stored values, while a record someone held all along stays the very
// instance the library answers.
TEST_F(ImportControllerTest, RecordsAnImportStoredStayInMemoryOnlyWhileSomeoneHoldsThem)
{
    runImport({QUrl::fromLocalFile(writeHomeFile(QStringLiteral("first/held.txt"), "x"))}, controller->media);
    const QString heldUUID = rows(QStringLiteral("SELECT uuid FROM Publication")).value(0).value(QStringLiteral("uuid")).toString();
    const std::shared_ptr<ZRManagedObjectsController> publications
        = library()->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    ASSERT_TRUE(publications);
    // This pointer is kept to the end of the test and is what makes the record "held". The bulk
    // records below are never held by the test while they are imported.
    const std::shared_ptr<ZRManagedObject> held = publications->objectWithUUID(heldUUID);
    ASSERT_TRUE(held);

    // The clock never moves: the passes are cut by their size alone.
    ZRClock::setShared(std::make_shared<ZRManualClock>());
    QList<QUrl> urls;
    // Two full passes and one record over, so at least one complete pass lies behind the import
    // when it ends.
    for (qsizetype index = 0; index < 2 * ZRImportController::storedPassSize + 1; ++index)
        urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("bulk/%1.txt").arg(index, 5, 10, QLatin1Char('0')), "x")));
    runImport(urls, controller->media);

    const QList<QVariantMap> stored
        = rows(QStringLiteral("SELECT uuid, title FROM Publication WHERE title <> 'held' ORDER BY title"));
    ASSERT_EQ(stored.size(), urls.size());
    // objectMap() tells only what is in memory, while objectWithUUID() on the controller reads a
    // missing record from the library. Counting through the latter would load what it counts. With
    // passes of N there are 2N + 1 records, so the bound is N + 1: at least N must have been let
    // go.
    qsizetype resident = 0;
    for (const QVariantMap& row : stored) {
        if (publications->objectMap().objectWithUUID(row.value(QStringLiteral("uuid")).toString()))
            ++resident;
    }
    // The last pass may still be held by its announcements when the end is
    // told; the others are let go of.
    EXPECT_LE(resident, urls.size() - ZRImportController::storedPassSize);
    const QString firstUUID = stored.constFirst().value(QStringLiteral("uuid")).toString();
    EXPECT_FALSE(publications->objectMap().objectWithUUID(firstUUID)) << "the first pass's first record";
    // From here on the record is loaded, so the check that it is absent has to come before. While
    // the pointer lives, a second request must answer the same instance.
    const auto read = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(firstUUID));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), QStringLiteral("00000"));
    EXPECT_EQ(publications->objectWithUUID(firstUUID), read) << "one instance again once read";
    EXPECT_EQ(publications->objectMap().objectWithUUID(heldUUID), held);
    EXPECT_EQ(publications->objectWithUUID(heldUUID), held);
}

TEST_F(ImportControllerTest, ALargeImportIsStoredInPassesWhileItsLastRecordIsStillBeingRead)
{
    // The clock never moves: no save is due for the time since the last one.
    ZRClock::setShared(std::make_shared<ZRManualClock>());
    zr::test::plugins::Gate held;
    // Only the file "held" waits; the others run through. The limit of 30 seconds keeps a failing
    // test from hanging for good.
    FileNameOperation::beforeWork = [&held](const QString& name) {
        if (name == QLatin1String("held"))
            held.wait(30s);
    };
    QList<QUrl> urls;
    // Exactly one full pass of free files, followed by the held one. With the clock at a
    // standstill, a save during the import can come only from the pass being full.
    for (qsizetype index = 0; index < ZRImportController::storedPassSize; ++index)
        urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("bulk/%1.txt").arg(index), "x")));
    urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("bulk/held.txt"), "x")));
    auto observer = std::make_shared<RecordingObserver>();
    controller->importFileURLs(urls, controller->media, observer);
    const auto stored = [&] { return rows(QStringLiteral("SELECT uuid FROM Publication")).size(); };
    // Waits for both signs, since the rows can be in the library before the observer has heard of
    // them on the main thread.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return stored() == ZRImportController::storedPassSize && observer->events().contains("update"); }, 30s));
    EXPECT_FALSE(observer->finished()) << "one record is still being read";
    held.open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
    EXPECT_EQ(stored(), ZRImportController::storedPassSize + 1);
    EXPECT_EQ(observer->storedCount(), ZRImportController::storedPassSize + 1);
    EXPECT_EQ(observer->events().filter(QStringLiteral("update")).size(), 2) << "a full pass, then the last record";
}

// Three files whose operations wait until a test opens their gates, so that a test decides in
// which order the reading ends, whatever the threads do.
class GatedImportTest : public ImportControllerTest {
protected:
    void SetUp() override
    {
        ImportControllerTest::SetUp();
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            gates[name] = std::make_shared<zr::test::plugins::Gate>();
            urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("gated/%1.txt").arg(name), name.toUtf8())));
        }
        // Installed after the gates are all in place. A file of another base name would have no
        // gate here and the call would go through a null pointer, so this fixture's tests import
        // just these three files.
        FileNameOperation::beforeWork = [this](const QString& name) { gates.value(name)->wait(30s); };
    }
    void TearDown() override
    {
        // An operation still at its gate uses the hook and the gates of this fixture. Opening all
        // gates and waiting for the queue must come before the base tear down, which clears the
        // hook and lets go of the controller.
        for (const auto& gate : gates)
            gate->open();
        controller->media->operationQueue()->waitUntilAllOperationsAreFinished();
        ImportControllerTest::TearDown();
    }
    qsizetype storedCount() const { return rows(QStringLiteral("SELECT uuid FROM Publication")).size(); }

    QHash<QString, std::shared_ptr<zr::test::plugins::Gate>> gates;
    QList<QUrl> urls;
};

TEST_F(GatedImportTest, WhileOthersRunFinishedRecordsAreSavedAndProgressShown)
{
    const auto clock = std::make_shared<ZRManualClock>();
    ZRClock::setShared(clock);
    auto observer = std::make_shared<RecordingObserver>();
    controller->importFileURLs(urls, controller->media, observer);
    const auto first = operationFor(QStringLiteral("a"));
    ASSERT_TRUE(first);
    // The clock moves before the gate opens, so that when "a" ends the last save lies 4 seconds
    // back and a save is due. Without this the record would wait for the others.
    clock->advance(4s);
    gates[QStringLiteral("a")]->open();
    // The first record is stored on its own while the others still run.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return storedCount() == 1 && observer->events().size() >= 2; }, 30s));
    // The exact list shows that progress is told before the update and that no end is told while
    // two files are still waiting.
    EXPECT_EQ(observer->events(), (QStringList{QStringLiteral("progress"), QStringLiteral("update")}));
    gates[QStringLiteral("b")]->open();
    gates[QStringLiteral("c")]->open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(observer->events().constLast(), QStringLiteral("finish:") + ZRImportController::mediaImporterIdentifier);
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    EXPECT_TRUE(observer->allOnMainThread());
}

// Records are stored in the order they were read however their reading
// threads race: the first one met names a new journal or author, and the
// same file makes the same library each time.
TEST_F(GatedImportTest, RecordsAreStoredInTheOrderOfTheFileWhicheverIsReadFirst)
{
    const auto clock = std::make_shared<ZRManualClock>();
    ZRClock::setShared(clock);
    auto observer = std::make_shared<RecordingObserver>();
    controller->importFileURLs(urls, controller->media, observer);
    // Each ends long after the last save, so each end asks for one.
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("c")}) {
        const auto operation = operationFor(name);
        // The pointer is fetched while the operation is still scheduled, so that its end can be
        // waited for afterwards without looking it up again.
        ASSERT_TRUE(operation);
        clock->advance(4s);
        gates[name]->open();
        // Makes sure that "b" has ended before the clock moves on and "c" is let go. At that point
        // each asks for a save although "a", the first of the file, is missing, so the finished
        // ones have to be held back until it comes.
        operation->waitUntilFinished();
    }
    clock->advance(4s);
    gates[QStringLiteral("a")]->open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
    QStringList titles;
    // The row number follows the order of insertion here, so the titles come back as they were
    // stored: a, b, c, although the reading ended b, c, a.
    for (const QVariantMap& row : rows(QStringLiteral("SELECT title FROM Publication ORDER BY ROWID")))
        titles.append(row.value(QStringLiteral("title")).toString());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(GatedImportTest, ACancelledOperationEndsTheImportAndKeepsWhatHadFinished)
{
    auto observer = std::make_shared<RecordingObserver>();
    controller->importFileURLs(urls, controller->media, observer);
    const auto first = operationFor(QStringLiteral("a"));
    const auto second = operationFor(QStringLiteral("b"));
    ASSERT_TRUE(first && second);
    gates[QStringLiteral("a")]->open();
    // "a" must have ended before the cancelling, since only records finished by then are to be
    // kept.
    first->waitUntilFinished();
    // Cancelled while its gate is still closed; opening the gate then lets the operation run to
    // its end. The import is over at that point although "c" is still waiting.
    second->cancel();
    gates[QStringLiteral("b")]->open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
    EXPECT_EQ(storedCount(), 1);
    gates[QStringLiteral("c")]->open();
    controller->media->operationQueue()->waitUntilAllOperationsAreFinished();
    // The record that ends after the import is over is not stored by it
    // (any save it caused would be on the saving queue by now).
    controller->savingQueue().sync([] {});
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
}

} // namespace

namespace {

// The library on a small file system that the test fills up during an
// import: a tmpfs mounted over the database's folder where the test may mount
// (as root), else a limit on the size of the files the process writes.
class FullDiskImportTest : public GatedImportTest {
protected:
    // The mount has to be in place before the database files are created, or they would lie
    // underneath it. Whether it succeeds decides for the whole test which of the two ways is used
    // to run out of room.
    void prepareDatabaseDirectory(const QString& directory) override
    {
        m_directory = QFile::encodeName(directory);
        m_mounted = ::mount("tomely-test", m_directory.constData(), "tmpfs", 0, "size=16m") == 0;
    }
    // The library is closed by the base tear down first, with the file system still in place. The
    // flags matter: without m_limited the zeroed m_limit would be set as the limit of the process.
    // MNT_DETACH takes the mount away even if something still has it open.
    void TearDown() override
    {
        GatedImportTest::TearDown();
        if (m_limited) {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, m_xfsz);
        }
        if (m_mounted)
            ::umount2(m_directory.constData(), MNT_DETACH);
    }

    // The write-ahead log emptied, so that the next commits must grow it.
    void emptyLog() { ASSERT_TRUE(library()->executeQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))); }
    // No room left for the library's files to grow.
    void fillDisk()
    {
        // The file system is only 16 MB, so writing until it refuses is quick. Large blocks come
        // first, and single bytes then use up what is smaller than a block, so that not even a
        // small write of the library finds room.
        if (m_mounted) {
            const int filler = ::open((m_directory + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(filler, 0);
            const QByteArray block(64 * 1024, 'x');
            qint64 written = 0;
            while (::write(filler, block.constData(), size_t(block.size())) > 0)
                written += block.size();
            // What a block leaves over is taken a byte at a time.
            while (::write(filler, "x", 1) > 0)
                ++written;
            ::close(filler);
            ASSERT_GT(written, 0);
            return;
        }
        // The present size of the log becomes the largest size a file may have, so the next commit
        // that has to extend it fails. The log must not be empty, which holds because a record is
        // stored between emptyLog() and this call.
        const qint64 log = QFileInfo(library()->databasePath() + QStringLiteral("-wal")).size();
        ASSERT_GT(log, 0);
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        // By default the signal for passing the file size limit ends the process. Ignored, it
        // leaves the write to fail with an error, which is what the library is to deal with. The
        // old handler is kept for the tear down.
        m_xfsz = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays as it was, because an ordinary
        // process could not raise it again afterwards.
        const rlimit tight{rlim_t(log), m_limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        m_limited = true;
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_directory;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_limit{};
    void (*m_xfsz)(int) = SIG_DFL;
};

TEST_F(FullDiskImportTest, AnImportThatCannotBeStoredTellsItsObserverWhatWasStoredAndWhy)
{
    const auto clock = std::make_shared<ZRManualClock>();
    ZRClock::setShared(clock);
    // Done before the import, so that the log starts small and later commits cannot be written
    // into room it already has.
    emptyLog();
    auto observer = std::make_shared<RecordingObserver>();
    controller->importFileURLs(urls, controller->media, observer);
    clock->advance(4s);
    gates[QStringLiteral("a")]->open();
    // The first record is stored on its own while the others still run.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return storedCount() == 1 && observer->events().size() >= 2; }, 30s));
    // The disk is filled only now, with one record stored and two to come, hence "2 of 3" in the
    // error text. Filling it earlier would make the first save fail as well.
    fillDisk();
    gates[QStringLiteral("b")]->open();
    gates[QStringLiteral("c")]->open();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));

    EXPECT_EQ(observer->storeReports(), 1);
    const ZRError error = observer->storeError();
    ASSERT_FALSE(error.isNull()) << "the import ended as if all were stored";
    const QString text = error.debugDescription();
    EXPECT_TRUE(text.contains(QStringLiteral("2 of 3"))) << text.toStdString();
    // A full file system and a file size limit fail with different system errors, so the word
    // "full" can be expected only where the mount worked.
    if (mounted()) {
        EXPECT_TRUE(text.contains(QStringLiteral("full"))) << text.toStdString();
    }
    const qsizetype inLibrary = storedCount();
    EXPECT_EQ(inLibrary, 1);
    // The number the observer is told must be the number of rows in the library, so a failed save
    // may not be counted. The integrity check below shows that the failed write left the database
    // readable as well.
    EXPECT_EQ(observer->storedCount(), inLibrary);
    const auto check = library()->executeQuery(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && !check->isEmpty());
    EXPECT_EQ(check->first().first().toString(), QStringLiteral("ok"));
    EXPECT_FALSE(controller->media->lastErrors().isEmpty()) << "the importer holds the failure too";
}

} // namespace

namespace {

// Two imports at once: text files of the media stand-in and of the flat
// importer, each file's operation held at its own gate until the test opens it.
class OverlappingImportTest : public ImportControllerTest {
protected:
    void SetUp() override
    {
        ImportControllerTest::SetUp();
        // The gate is fetched under the mutex but waited for after it is released. Waiting with it
        // held would keep openGates() from ever getting in, and the operations would stand still
        // until their time ran out. A name without a gate passes at once.
        FileNameOperation::beforeWork = [this](const QString& name) {
            std::shared_ptr<zr::test::plugins::Gate> gate;
            {
                const std::lock_guard lock(m_gatesMutex);
                gate = m_gates.value(name);
            }
            if (gate)
                gate->wait(30s);
        };
    }
    void TearDown() override
    {
        // The empty prefix matches each gate. Both queues are drained before the base tear down
        // clears the hook the operations run through.
        openGates(QString());
        controller->media->operationQueue()->waitUntilAllOperationsAreFinished();
        controller->flat->operationQueue()->waitUntilAllOperationsAreFinished();
        ImportControllerTest::TearDown();
    }
    // Files named <prefix>1… whose operations wait for their gates.
    QList<QUrl> heldFiles(const QString& prefix, int count)
    {
        QList<QUrl> files;
        for (int index = 1; index <= count; ++index) {
            const QString name = prefix + QString::number(index);
            {
                const std::lock_guard lock(m_gatesMutex);
                // The gate exists before the address is returned, so no import of the file can
                // start without it. Numbers begin at 1: heldFiles("gone", 3) gives gone1, gone2
                // and gone3.
                m_gates[name] = std::make_shared<zr::test::plugins::Gate>();
            }
            files.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("held/%1.txt").arg(name), name.toUtf8())));
        }
        return files;
    }
    void openGates(const QString& prefix)
    {
        const std::lock_guard lock(m_gatesMutex);
        for (auto gate = m_gates.cbegin(); gate != m_gates.cend(); ++gate) {
            // Matches by prefix, so "gone1" opens the gate of that file but would also open a
            // "gone10"; the tests stay below ten files per prefix.
            if (gate.key().startsWith(prefix))
                gate.value()->open();
        }
    }
    qsizetype titledLike(const QString& prefix) const
    {
        return rows(QStringLiteral("SELECT uuid FROM Publication WHERE title LIKE ?"), {prefix + u'%'}).size();
    }

private:
    std::mutex m_gatesMutex;
    QHash<QString, std::shared_ptr<zr::test::plugins::Gate>> m_gates;
};

TEST_F(OverlappingImportTest, EachImportHearsItsOwnEndWithItsOwnCount)
{
    const auto held = std::make_shared<RecordingObserver>();
    controller->importFileURLs(heldFiles(QStringLiteral("held"), 2), controller->media, held);
    // A RIS import started while the first one waits.
    const auto ris = std::make_shared<RecordingObserver>();
    const QString records = QStringLiteral("TY  - JOUR\nTI  - Quick 1\nER  - \nTY  - JOUR\nTI  - Quick 2\nER  - \n"
                                           "TY  - BOOK\nTI  - Quick 3\nER  - \n");
    controller->importFileURLs({QUrl::fromLocalFile(writeHomeFile(QStringLiteral("quick.ris"), records.toUtf8()))},
        importer(ZRImporterRIS::importerIdentifier), ris);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return ris->finished(); }, 30s))
        << "the second import ends while the first still runs";
    EXPECT_EQ(ris->events().filter(QStringLiteral("finish")),
        QStringList{QStringLiteral("finish:") + ZRImporterRIS::importerIdentifier});
    EXPECT_EQ(ris->storedCount(), 3);
    EXPECT_TRUE(ris->storeError().isNull());
    EXPECT_EQ(titledLike(QStringLiteral("Quick")), 3);
    EXPECT_FALSE(held->finished());
    // Just the two held operations are left: the operation of the RIS import, which has ended, no
    // longer counts.
    EXPECT_EQ(controller->scheduledOperationCount(), 2);

    openGates(QStringLiteral("held"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return held->finished(); }, 30s));
    EXPECT_EQ(held->events().filter(QStringLiteral("finish")),
        QStringList{QStringLiteral("finish:") + ZRImportController::mediaImporterIdentifier});
    EXPECT_EQ(held->storedCount(), 2);
    // Each observer gets one report of its own, with 2 and 3 records, although both imports go
    // through the same controller.
    EXPECT_EQ(held->storeReports(), 1);
    EXPECT_EQ(ris->storeReports(), 1);
    EXPECT_EQ(titledLike(QStringLiteral("held")), 2);
}

TEST_F(OverlappingImportTest, CancellingOneImportLeavesTheOthersRecordsAllStored)
{
    const auto cancelled = std::make_shared<RecordingObserver>();
    controller->importFileURLs(heldFiles(QStringLiteral("gone"), 3), controller->media, cancelled);
    const auto kept = std::make_shared<RecordingObserver>();
    controller->importFileURLs(heldFiles(QStringLiteral("kept"), 3), controller->flat, kept);
    ASSERT_EQ(controller->scheduledOperationCount(), 6);

    const auto first = operationFor(QStringLiteral("gone1"));
    ASSERT_TRUE(first);
    // Cancelling one operation ends the whole import it belongs to. Its gate is opened so that it
    // can get to its end; gone2 and gone3 are still waiting, and yet only the 3 operations of the
    // other import count as scheduled.
    first->cancel();
    openGates(QStringLiteral("gone1"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return cancelled->finished(); }, 30s));
    EXPECT_EQ(controller->scheduledOperationCount(), 3) << "the other import's records are still to come";
    EXPECT_FALSE(kept->finished());

    openGates(QString());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return kept->finished(); }, 30s));
    // With the gates open, gone2 and gone3 run to their end after their import is over. Waiting
    // for the queue and then for the saving queue gives a wrongly caused save the time to happen
    // before the rows are counted.
    controller->media->operationQueue()->waitUntilAllOperationsAreFinished();
    controller->savingQueue().sync([] {});
    EXPECT_EQ(kept->storedCount(), 3);
    EXPECT_EQ(titledLike(QStringLiteral("kept")), 3);
    EXPECT_EQ(titledLike(QStringLiteral("gone")), 0);
    EXPECT_EQ(cancelled->storedCount(), 0);
    EXPECT_EQ(cancelled->events().filter(QStringLiteral("finish")).size(), 1);
    EXPECT_EQ(kept->events().filter(QStringLiteral("finish")).size(), 1);
}

TEST_F(OverlappingImportTest, CancellingTheImportsOfOneObserverCancelsNoOther)
{
    const auto cancelled = std::make_shared<RecordingObserver>();
    controller->importFileURLs(heldFiles(QStringLiteral("gone"), 2), controller->media, cancelled);
    const auto kept = std::make_shared<RecordingObserver>();
    // Both imports use the media importer and its queue, so nothing but the observer tells them
    // apart when one is cancelled.
    controller->importFileURLs(heldFiles(QStringLiteral("kept"), 2), controller->media, kept);
    controller->cancelOperationsForObserver(cancelled);
    // A cancelled operation may already have left the schedule or still be in it with its flag
    // set; both are accepted. The other import's operations must be there and not be cancelled.
    for (const QString& name : {QStringLiteral("gone1"), QStringLiteral("gone2")})
        EXPECT_FALSE(operationFor(name) && !operationFor(name)->isCancelled()) << name.toStdString();
    for (const QString& name : {QStringLiteral("kept1"), QStringLiteral("kept2")}) {
        ASSERT_TRUE(operationFor(name)) << name.toStdString();
        EXPECT_FALSE(operationFor(name)->isCancelled()) << name.toStdString();
    }
    openGates(QString());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return cancelled->finished() && kept->finished(); }, 30s));
    EXPECT_EQ(kept->storedCount(), 2);
    EXPECT_EQ(titledLike(QStringLiteral("kept")), 2);
    EXPECT_EQ(titledLike(QStringLiteral("gone")), 0);
}

} // namespace

// Each pass of finished records looks up the people and keywords of all its
// records in one statement each, not one of each per record; a pass is one
// transaction (begun again as a writing one at most once).
TEST_F(ImportControllerTest, APassLooksUpThePeopleAndKeywordsOfAllItsRecordsAtOnce)
{
    constexpr int records = 20;
    QList<QUrl> urls;
    for (int index = 0; index < records; ++index) {
        // Each record has one author and one keyword of its own and one of each shared with all
        // others. Twenty records thus give 21 authors and 21 keywords, but 40 links between
        // authors and publications.
        urls.append(QUrl::fromLocalFile(writeHomeFile(QStringLiteral("in/people%1.ris").arg(index),
            QStringLiteral("TY  - JOUR\nTI  - Paper %1\nAU  - Writer%1, Ann\nAU  - Shared, Bob\nKW  - word %1\n"
                           "KW  - shared word\nER  - \n")
                .arg(index)
                .toUtf8())));
    }
    // Set up before the import and read right after it, ahead of the counting queries below, so
    // that those do not appear among the traced statements.
    zr::test::storage::StatementTrace trace(library()->db());
    runImport(urls, importer(ZRImporterRIS::importerIdentifier));
    const QStringList statements = trace.statements();
    const auto ran = [&](const char* prefix) {
        return std::count_if(statements.cbegin(), statements.cend(),
            [&](const QString& statement) { return statement.startsWith(QLatin1String(prefix)); });
    };
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Publication WHERE title LIKE 'Paper %'")).size(), records);
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Author")).size(), records + 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM Keyword")).size(), records + 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid FROM OrderedAuthor")).size(), 2 * records);
    // The number of passes depends on timing, so the lookups are measured against the
    // transactions: one statement for people and one for keywords per pass stays within this
    // count. If all 20 records went into one pass, a lookup per record would run 20 statements
    // against at most two BEGINs.
    const qsizetype transactions = ran("BEGIN");
    ASSERT_GT(transactions, 0);
    EXPECT_LE(ran("SELECT NameVariant.object_id AS owner"), transactions) << statements.join(u'\n').toStdString();
    EXPECT_LE(ran("SELECT DISTINCT Keyword.*"), transactions) << statements.join(u'\n').toStdString();
}
