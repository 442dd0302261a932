/*
 * Runs archive operations directly and checks the package, the error and the progress
 * notifications they leave behind. Normal mode copies files into the package, while smart mode
 * only records where they are and announces its progress. The tests follow one path: fill the
 * library, run performOperation, check the error, then unpack the package and compare its files
 * and its record map. The failure tests look beside the destination as well, since a working
 * folder there must not outlive the operation.
 */
#include "tests/export/archive/ArchiveTestSupport.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "tests/model/files/FileRecordTestSupport.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace zr::test::exporting;

using zr::test::u;

// The marker for a file that cannot be opened keeps a missing file from passing as an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder of `path`, hidden items too, links not followed.
QStringList entriesBeside(const QString& path)
{
    // QDir::System is needed as well, because Qt lists a link whose target is gone only with that
    // flag.
    return QDir(QFileInfo(path).absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class ArchiveExport : public ArchiveFixture { };

TEST_F(ArchiveExport, NormalModeCopiesFilesUnderUniqueNamesInProcessingOrder)
{
    auto first = publication(u("First"));
    auto second = publication(u("Second"));
    attach(first, u("a/paper.pdf"), "first paper", true);
    attach(first, u("a/data.csv"), "first data", false);
    // Only a record is made for this file and for b/gone.pdf below, so neither may appear in the
    // package or in a supplements list.
    attach(first, u("a/gone.csv"), "", false, false);
    attach(second, u("b/paper.pdf"), "second paper", true);
    attach(second, u("b/gone.pdf"), "", false, false);

    auto op = operation({first, second}, false, true, 0);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // The working folder is a sibling of the package and has to be gone once the operation ends.
    EXPECT_FALSE(QFileInfo::exists(destination + u("-tmp")));

    QString folder;
    const QVariantMap archive = unpacked(destination, &folder);
    EXPECT_EQ(filesUnder(folder),
        (QStringList{u("Contents/Resources/data.csv"), u("Contents/Resources/paper-1.pdf"),
            u("Contents/Resources/paper.pdf"), u("archive.inkwright")}));
    // The mode member is written in smart mode only, and scope 0 exports no collections, so both
    // keys are absent and not merely empty.
    EXPECT_FALSE(archive.contains(u("_exportMode")));
    EXPECT_FALSE(archive.contains(u("collections")));
    EXPECT_EQ(archive.value(u("library")).toMap().value(u("uuid")).toString(), library()->localID());
    EXPECT_FALSE(library()->localID().isEmpty());

    const QVariantMap records = archive.value(u("publications")).toMap();
    ASSERT_EQ(records.size(), 2);
    // Publications form an object keyed by uuid, not a list, so their order cannot be read from
    // the record file.
    ASSERT_TRUE(records.contains(first->uuid()) && records.contains(second->uuid()));
    const QVariantMap one = records.value(first->uuid()).toMap();
    const QVariantMap two = records.value(second->uuid()).toMap();
    EXPECT_EQ(one.value(u("title")).toString(), u("First"));
    const QVariantMap onePDF = one.value(u("pdf")).toMap();
    EXPECT_EQ(onePDF.value(u("exported_pdf_path")).toString(), u("Contents/Resources/paper.pdf"));
    EXPECT_EQ(onePDF.value(u("md5")).toString(), u("md5-a/paper.pdf"));
    EXPECT_EQ(onePDF.value(u("mime_type")).toString(), u("application/pdf"));
    // For a primary file the normal mode gives only the path inside the package; the supplements
    // checked below carry their local path too.
    EXPECT_FALSE(onePDF.contains(u("full_local_pdf_path")));
    // Names are given out in processing order: the first publication keeps paper.pdf, and the
    // second finds it taken and gets a number before the extension.
    EXPECT_EQ(two.value(u("pdf")).toMap().value(u("exported_pdf_path")).toString(), u("Contents/Resources/paper-1.pdf"));
    EXPECT_EQ(contents(QDir(folder).filePath(u("Contents/Resources/paper.pdf"))), QByteArray("first paper"));
    EXPECT_EQ(contents(QDir(folder).filePath(u("Contents/Resources/paper-1.pdf"))), QByteArray("second paper"));

    // Supplements: those on disk, with their local paths; missing ones leave an empty list.
    const QVariantList supplements = one.value(u("supplements")).toList();
    ASSERT_EQ(supplements.size(), 1);
    EXPECT_EQ(supplements.first().toMap().value(u("exported_pdf_path")).toString(), u("Contents/Resources/data.csv"));
    EXPECT_EQ(supplements.first().toMap().value(u("full_local_pdf_path")).toString(), homeFile(u("Files/a/data.csv")));
    EXPECT_FALSE(supplements.first().toMap().value(u("uuid")).toString().isEmpty());
    // The key is checked on its own because toList gives an empty list for an absent member as
    // well.
    EXPECT_TRUE(two.contains(u("supplements")));
    EXPECT_TRUE(two.value(u("supplements")).toList().isEmpty());
    for (const QVariantMap& record : {one, two}) {
        EXPECT_TRUE(record.contains(u("keywords")) && record.contains(u("tags")));
        // These two members belong to smart mode, where the record leads back to the original
        // file.
        EXPECT_FALSE(record.contains(u("autoCiteKey")) || record.contains(u("full_local_pdf_path")));
        EXPECT_FALSE(record.contains(u("annotations")));
    }
}

// Leaving supplements out must drop the member altogether. An empty list would mean that they were
// asked for and none was found on disk.
TEST_F(ArchiveExport, WithoutSupplementsThereIsNoSupplementsMemberAndNoCopy)
{
    auto work = publication(u("Work"));
    attach(work, u("w/paper.pdf"), "paper", true);
    attach(work, u("w/extra.pdf"), "extra", false);
    auto op = operation({work}, false, false, 0);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull());
    QString folder;
    const QVariantMap record = unpacked(destination, &folder).value(u("publications")).toMap().value(work->uuid()).toMap();
    EXPECT_FALSE(record.contains(u("supplements")));
    EXPECT_EQ(filesUnder(folder), (QStringList{u("Contents/Resources/paper.pdf"), u("archive.inkwright")}));
}

TEST_F(ArchiveExport, SmartModeCopiesNothingAndAnnouncesEveryStage)
{
    auto work = publication(u("Smart"));
    work->setCitekey(u("Smart2020"));
    ASSERT_TRUE(work->save());
    const QString path = attach(work, u("s/paper.pdf"), "smart paper", true);

    QStringList events;
    QVariantMap last;
    // The empty name and object subscribe to every notification, so the handler has to pick out
    // the export ones by their prefix.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, {}, {}, [&](const ZRNotification& n) {
        if (!n.name().startsWith(u("YWExportProgress")))
            return;
        // The prefix YWExportProgress is 16 characters long, so what remains is the short name,
        // such as "Show".
        events.append(n.name().mid(16));
        if (n.name() == YWExportProgressUpdate) {
            last = n.object().toMap();
            // Stage and item numbers are appended to the event, so stage 3 with item 3 reads
            // "Update 3.3".
            events.last() += QStringLiteral(" %1.%2").arg(last.value(u("stage_curr")).toInt()).arg(last.value(u("items_curr")).toInt());
        }
    });
    auto op = operation({work}, false, false, 0);
    op->setExportSmartMode(true);
    op->performOperation();
    // The handler refers to locals of this test, so it is removed before an ASSERT can leave the
    // function.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();

    // Show comes first and Hide last, with the updates between them. The stage goes from 1 to 3,
    // so no update for stage 2 is expected in this run.
    EXPECT_EQ(events, (QStringList{u("Show"), u("Update 0.0"), u("Update 1.0"), u("Update 3.3"), u("Hide")}));
    EXPECT_EQ(last.value(u("path")).toString(), destination + u(".prog"));
    EXPECT_EQ(last.value(u("stage_max")).toInt(), 4);
    EXPECT_EQ(last.value(u("items_max")).toInt(), 4);

    QString folder;
    const QVariantMap archive = unpacked(destination, &folder);
    // The paper exists on disk and is still not copied; the record file is the only member.
    EXPECT_EQ(filesUnder(folder), QStringList{u("archive.inkwright")});
    EXPECT_EQ(archive.value(u("_exportMode")).toString(), u("smart"));
    const QVariantMap record = archive.value(u("publications")).toMap().value(work->uuid()).toMap();
    EXPECT_EQ(record.value(u("autoCiteKey")).toString(), u("Smart2020"));
    // The full path points at the original file in its own folder, which is how a smart package
    // refers to a file it does not contain.
    EXPECT_EQ(record.value(u("full_local_pdf_path")).toString(), path);
    // The path inside a package is still recorded, although this package has no such member.
    EXPECT_EQ(record.value(u("pdf")).toMap().value(u("exported_pdf_path")).toString(), u("Contents/Resources/paper.pdf"));
    // Nothing supplemental to list, even with supplements forced on.
    EXPECT_FALSE(record.contains(u("supplements")));
}

// Annotations and supplemental files are separate choices: notes on a supplemental file are
// exported with its publication even when the file itself is left out.
TEST_F(ArchiveExport, AnnotationsOfEveryFileAreSavedEvenWithoutTheSupplementalFiles)
{
    using zr::test::files::FakeAnnotationsController;
    // The fake has to be registered before the library is first asked for this controller, because
    // the registration decides which class is created.
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRAnnotationsController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
            return std::make_shared<FakeAnnotationsController>(coordinator);
        });
    // The notes are put into this instance, so the operation must be served by the same one for
    // them to be exported.
    const auto annotations = std::dynamic_pointer_cast<FakeAnnotationsController>(
        library()->controllerOfClass(QStringLiteral("ZRAnnotationsController")));
    ASSERT_TRUE(annotations);
    const auto note = [&](const QString& contents) {
        auto annotation = ZRManagedObject::newObject<ZRNote>(library());
        annotation->setContents(contents);
        EXPECT_TRUE(annotation->save());
        return annotation;
    };
    auto work = publication(u("Annotated"));
    attach(work, u("n/paper.pdf"), "paper", true);
    attach(work, u("n/extra.pdf"), "extra", false);
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(library()->controllerOfClass(ZRPDFsController::controllerClassName));
    ASSERT_TRUE(files);
    const auto primary = std::dynamic_pointer_cast<ZRPDF>(work->pdf());
    const auto supplements = files->supplementalFilesForPublication(work);
    ASSERT_TRUE(primary);
    ASSERT_EQ(supplements.size(), 1);
    // The extra file's notes are stored first, yet the paper's are expected first in the export.
    // The order comes from the files, primary before supplemental, and not from the order of
    // insertion.
    annotations->stored.insert(supplements.first()->uuid(), {note(u("on the extra file"))});
    annotations->stored.insert(primary->uuid(), {note(u("on the paper")), note(u("second on the paper"))});

    // Runs a whole export to the same destination each time, so the second call also replaces the
    // package of the first.
    const auto exported = [&](bool withAnnotations) {
        auto op = operation({work}, withAnnotations, false, 0);
        op->performOperation();
        EXPECT_TRUE(op->error().isNull());
        return unpacked(destination).value(u("publications")).toMap().value(work->uuid()).toMap();
    };
    const QVariantMap record = exported(true);
    QStringList contents;
    for (const QVariant& annotation : record.value(u("annotations")).toList())
        contents.append(annotation.toMap().value(u("contents")).toString());
    EXPECT_EQ(contents, (QStringList{u("on the paper"), u("second on the paper"), u("on the extra file")}));
    EXPECT_FALSE(record.contains(u("supplements")));
    EXPECT_FALSE(exported(false).contains(u("annotations")));
    // The registration is static and would otherwise carry over into tests that run later in the
    // same process.
    ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRAnnotationsController"));
}

TEST_F(ArchiveExport, AnEmptyExportStillWritesTheLibraryAndAnEmptyPublicationsObject)
{
    auto op = operation({}, true, true, 0);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull());
    QString folder;
    const QVariantMap archive = unpacked(destination, &folder);
    EXPECT_EQ(filesUnder(folder), QStringList{u("archive.inkwright")});
    EXPECT_TRUE(archive.value(u("publications")).toMap().isEmpty());
    // An absent member would also convert to an empty map, so this check shows that the object is
    // really written.
    EXPECT_TRUE(archive.value(u("publications")).isValid());
    EXPECT_FALSE(archive.value(u("library")).toMap().value(u("uuid")).toString().isEmpty());
}

TEST_F(ArchiveExport, LeftoversAreReplacedAndOtherNamesAreWrittenAsGiven)
{
    auto work = publication(u("Again"));
    // An interrupted earlier export is imitated by a filled working folder and a plain file in the
    // package's place.
    ASSERT_TRUE(writeFile(destination + u("-tmp/stale.txt"), "stale"));
    ASSERT_TRUE(writeFile(destination, "an older package"));
    auto op = operation({work}, false, false, 0);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull());
    QString folder;
    unpacked(destination, &folder);
    // The stale file must not be packed along with the new record file.
    EXPECT_EQ(filesUnder(folder), QStringList{u("archive.inkwright")});
    EXPECT_FALSE(QFileInfo::exists(destination + u("-tmp")));

    // A name with another extension is used unchanged: the package is found at backup.zip itself,
    // with no .tmly added.
    const QString other = homeFile(u("Out/backup.zip"));
    auto named = operation({work}, false, false, 0, {}, other);
    named->performOperation();
    ASSERT_TRUE(named->error().isNull()) << named->error().debugDescription().toStdString();
    EXPECT_TRUE(unpacked(other).value(u("publications")).toMap().contains(work->uuid()));
    EXPECT_FALSE(QFileInfo::exists(other + u("-tmp")));
}

// A symbolic link where the working folder went before, or where the package
// goes, is never followed: the folder it leads to keeps what is in it, and the
// package replaces a link at the destination.
TEST_F(ArchiveExport, LinksAtTheWorkingFolderOrTheDestinationAreNotFollowed)
{
    auto work = publication(u("Linked"));
    attach(work, u("l/paper.pdf"), "linked paper", true);
    const struct {
        const char* label;
        QString link;
    } cases[] = {
        {"link at the old working folder", destination + u("-tmp")},
        {"link at the destination", destination},
    };
    for (const auto& c : cases) {
        // The second round finds the package of the first here, and a link cannot be created over
        // an existing file. In the first round there is nothing to remove.
        QFile::remove(destination);
        // The folder is named after the link, so the two cases have separate targets and cannot
        // hide each other's damage.
        const QString elsewhere = homeFile(u("Elsewhere-%1").arg(QFileInfo(c.link).fileName()));
        ASSERT_TRUE(writeFile(elsewhere + u("/keep.txt"), "kept"));
        ASSERT_TRUE(QFile::link(elsewhere, c.link)) << c.label;

        auto op = operation({work}, false, false, 0);
        op->performOperation();
        EXPECT_TRUE(op->error().isNull()) << c.label << ": " << op->error().debugDescription().toStdString();
        // Exactly one entry may remain: a missing one means that the cleanup went through the
        // link, an extra one that the export wrote through it.
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u("keep.txt")})
            << c.label;
        EXPECT_EQ(contents(elsewhere + u("/keep.txt")), QByteArray("kept")) << c.label;
        const QFileInfo package(destination);
        // isFile follows links, so a link to a file would pass it; the second condition makes sure
        // that the package is a file of its own.
        EXPECT_TRUE(package.isFile() && !package.isSymLink()) << c.label;
        EXPECT_TRUE(unpacked(destination).value(u("publications")).toMap().contains(work->uuid())) << c.label;
        // The link at the old working folder goes with the working folder.
        EXPECT_EQ(entriesBeside(destination), QStringList{package.fileName()}) << c.label;
    }
}

TEST_F(ArchiveExport, AnUnwritableDestinationFailsBeforeAnythingIsMade)
{
    // Both modes must fail with the same error, but only smart mode reports it through
    // notifications.
    for (const bool smart : {false, true}) {
        QStringList events;
        QVariantMap last;
        const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, {}, {}, [&](const ZRNotification& n) {
            if (n.name().startsWith(u("YWExportProgress")))
                events.append(n.name().mid(16));
            if (n.name() == YWExportProgressUpdate)
                last = n.object().toMap();
        });
        // The parent folder does not exist, so the destination cannot be written whatever the
        // publication holds.
        auto op = operation({publication(u("Nowhere"))}, false, false, 0, {}, u("/nonexistent-folder/x.tmly"));
        op->setExportSmartMode(smart);
        op->performOperation();
        ZRNotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(op->error().domain(), ZRExporterTomelyArchiveErrorDomain);
        EXPECT_EQ(op->error().code(), ZRTomelyArchiveErrorDestinationNotWritable);
        EXPECT_EQ(op->error().localizedDescription(), u("The destination you want to export to does not seem to be writable."));
        if (smart) {
            EXPECT_EQ(events.first(), u("Show"));
            // Hide must follow even on an early failure, or a progress display opened by Show
            // would stay open.
            EXPECT_EQ(events.last(), u("Hide"));
            // The last update carries the same text as the operation's error, so a listener can
            // show it without access to the operation.
            EXPECT_EQ(last.value(u("error")).toString(), op->error().localizedDescription());
        } else {
            // Normal mode posts no progress at all, so a caller learns of the failure from the
            // operation's error alone.
            EXPECT_TRUE(events.isEmpty());
        }
    }
}

TEST_F(ArchiveExport, AFailedCompressionLeavesNoPackageAndNoFolderBehind)
{
    // A folder where the package should go: the compressor refuses it.
    ASSERT_TRUE(QDir().mkpath(destination));
    QVariantMap last;
    QStringList events;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, {}, {}, [&](const ZRNotification& n) {
        if (n.name().startsWith(u("YWExportProgress")))
            events.append(n.name().mid(16));
        if (n.name() == YWExportProgressUpdate)
            last = n.object().toMap();
    });
    auto op = operation({publication(u("Unzipped"))}, false, false, 0);
    op->setExportSmartMode(true);
    op->performOperation();
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    // The compressor's error is kept as it came, so its domain differs from the exporter's own one
    // that an unwritable destination gives.
    EXPECT_EQ(op->error().domain(), ZRZIPCompressorErrorDomain);
    EXPECT_FALSE(QFileInfo::exists(destination + u("-tmp")));
    // The folder that blocked the package is the only entry left: no working folder remains under
    // any name, and the blocking folder itself is not deleted.
    EXPECT_EQ(entriesBeside(destination), QStringList{QFileInfo(destination).fileName()});
    EXPECT_TRUE(QFileInfo(destination).isDir());
    const QString message = last.value(u("error")).toString();
    // The working folder's name goes on after "-tmp-" with a part the test does not know, so only
    // the start of the message and its closing quote are compared.
    EXPECT_TRUE(message.startsWith(u("ERROR! Could not compress archive at path '") + destination + u("-tmp-")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(u("'"))) << message.toStdString();
    EXPECT_EQ(events.last(), u("Hide"));
    // The failure must not open the progress a second time; one Show pairs with the final Hide.
    EXPECT_EQ(events.count(u("Show")), 1);
}

// Scope 2 takes collections from the library, scope 1 takes those given, and scope 0 takes none.
// The library's setting must be on as well.
TEST_F(ArchiveExport, CollectionsFollowTheScopeAndTheSetting)
{
    auto work = publication(u("Collected"));
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        library()->controllerOfClass(ZRCollectionsController::controllerClassName));
    ASSERT_TRUE(collections);
    const auto manual = collections->newCollectionWithName(u("Manual"), 0, nullptr);
    // Child lies under Manual, which lets the test tell top-level collections from nested ones.
    const auto child = collections->newCollectionWithName(u("Child"), 0, manual);
    const auto smart = collections->newCollectionWithName(u("Smart"), 5, nullptr);
    ASSERT_TRUE(manual && child && smart);

    const auto exported = [&](qint32 scope, bool setting, const ZRExportCollectionList& given) {
        // The setting is stored in the library's metadata, so it has to be written before the
        // operation runs.
        library()->setMetadataIntegerValue(setting ? 1 : 0, ZRExporterTomelyArchiveDefaultsKeySaveCollections);
        auto op = operation({work}, false, false, scope, given);
        op->performOperation();
        EXPECT_TRUE(op->error().isNull());
        QStringList names;
        for (const QVariant& record : unpacked(destination).value(u("collections")).toList())
            names.append(record.toMap().value(u("name")).toString());
        return names;
    };
    // No collections are given, and of the library's own only Manual is listed: Child has a parent
    // and Smart is of another type.
    EXPECT_EQ(exported(2, true, {}), QStringList{u("Manual")});
    // Given collections are written as they are and in the given order, including the nested one
    // and the type that scope 2 left out.
    EXPECT_EQ(exported(1, true, {smart, child}), (QStringList{u("Smart"), u("Child")}));
    // With scope 0 a given collection is ignored even though the setting is on.
    EXPECT_TRUE(exported(0, true, {smart}).isEmpty());
    // With the setting off, the collection that scope 1 would write is left out.
    EXPECT_TRUE(exported(1, false, {smart}).isEmpty());
}

} // namespace
