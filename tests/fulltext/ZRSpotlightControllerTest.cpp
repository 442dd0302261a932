/*
 * Runs the full-text controller, its operations and the crash list against a real library whose
 * indexes, metadata files and queue-event database lie in the test's home. A model change or a
 * direct call goes to the controller, which stores a queue event of subtype 0 and queues an
 * operation; the operation then updates an index. Many tests therefore suspend the operations, let
 * scheduling settle and read the stored events as the result, then delete the rows and cancel the
 * operations before going on. User defaults, the main bundle identifier, environment variables and
 * static handlers are shared by the whole process, so a test that changes them has to think of
 * those that run after it.
 */
#include "ZRFoundation/fulltext/ZRSpotlightController.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"
#include "ZRFoundation/fulltext/ZRSearchKitClient.h"
#include "ZRFoundation/fulltext/ZRSpotlightOperation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <condition_variable>

#include <signal.h>

namespace zr::test::publications {
namespace {

// An upper bound for waiting on asynchronous work, not a delay: the waits answer false when it
// runs out, and the tests turn that into a failure.
constexpr auto spotlightTestLimit = std::chrono::seconds(60);

// A library with real publications, authors and files, and a full-text
// controller on folders of the test's home that indexes it.
class SpotlightControllerLibrary : public SpotlightLibraryFixture {
protected:
    SpotlightControllerLibrary()
        : SpotlightLibraryFixture(QStringLiteral("LIB-1"))
    {
    }

    void SetUp() override
    {
        // The library has to exist before the indexer starts on it. A fatal assertion inside the
        // base method returns from that method alone, so its failure has to be asked for here, or
        // the indexer would start on a half-made library.
        SpotlightLibraryFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startIndexer(spotlightTestLimit));
    }

    const std::shared_ptr<ZRSpotlightController>& spotlight() const { return indexer; }

    // A one-page PDF showing the text, in the test's home.
    static QString textPDF(const QString& name, const QString& text)
    {
        const QString path = zr::test::homePath(QStringLiteral("Files/") + name);
        QDir().mkpath(QFileInfo(path).path());
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do
        // not compile in a function that returns one.
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{text}}}));
        return path;
    }

    // Writes the bytes as they stand, so a case can have content that does not fit its file name.
    // An existing file of that name is overwritten. The QFile closes when the function returns, so
    // the content is on disk before the caller gets the path.
    static QString writtenFile(const QString& name, const QByteArray& content)
    {
        const QString path = zr::test::homePath(QStringLiteral("Files/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A stored primary file of the publication at that path.
    std::shared_ptr<ZRPDF> attached(const std::shared_ptr<ZRPublication>& owner, const QString& path,
        bool needsOCR = false)
    {
        auto file = files->newPDFWithOriginalPath(path, false);
        // Without an owner the file belongs to no publication. Tests use that for files whose
        // changes have no publication to schedule. The path need not exist either: a file record
        // can be saved for a path where nothing was ever written.
        if (owner)
            file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        file->setNeeds_ocr(needsOCR);
        EXPECT_TRUE(file->save());
        return file;
    }

    std::shared_ptr<ZRPublication> titled(const QString& title) { return publication({{QStringLiteral("title"), title}}); }

    // The uuids the query finds, sorted.
    QStringList found(const QString& query, qint64 indexType) const
    {
        QStringList uuids;
        for (const auto& object : indexer->performQuery(query, indexType))
            uuids.append(object->uuid());
        // Sorted so that a comparison does not depend on the order of the hits. An expected list
        // of more than one uuid has to go through sortedSpotlightUUIDs, as uuids do not sort in
        // the order the objects were made.
        uuids.sort();
        return uuids;
    }

    // Asks the index for the object's document instead of running a query, which tells a document
    // that is absent (-1) from one that is there but does not match some words. The answer stays
    // false if the callback never sets it.
    bool hasDocument(const ZRManagedObject& object, qint64 indexType) const
    {
        bool present = false;
        indexer->indexForType(indexType)->performWhileLocked([&](const ZRSearchIndexRef& index, const ZRError&) {
            present = ZRSpotlightController::spotlightDocumentIDForManagedObject(object, index) != -1;
        });
        return present;
    }

    // The operation run on this thread.
    std::shared_ptr<ZRSpotlightOperation> run(const QStringList& identifiers, qint64 objectType, quint32 type,
        const std::function<void(ZRSpotlightOperation&)>& setUp = {})
    {
        // The operation is called directly and does not pass through the controller's operation
        // queue, so it also runs while that queue is suspended. It gets no observer, and no queue
        // event is stored here under its identifier.
        auto operation = std::make_shared<ZRSpotlightOperation>(
            QStringLiteral("run-event"), indexer, std::weak_ptr<ZROperationObserver>(), identifiers, objectType, type);
        // Runs before the operation does, which is the last moment to put in a replacement such as
        // an index server runner.
        if (setUp)
            setUp(*operation);
        operation->performOperation();
        return operation;
    }

    // The stored queue events of the service, by device id.
    QStringList eventDevices() const
    {
        QStringList devices;
        for (const auto& event : ZRQueueController::sharedQueueController()->queueEventsOfSubtype(0))
            devices.append(event->device_id());
        devices.sort();
        return devices;
    }

    // Whether the queue-event database holds the row.
    bool storedEvent(const QString& uuid) const
    {
        // Reads the table itself and not the controller's view of it, so rows of other subtypes
        // can be looked up too. A query that fails counts as a row that is not there.
        const auto rows = queueStore->executeQuery(QStringLiteral("SELECT uuid FROM QueueEvent WHERE uuid = ?"), {uuid});
        return rows && !rows->isEmpty();
    }

    // Lets everything scheduled so far be decided (callbacks hand work to the
    // scheduling queue, which hands it to itself once more).
    void settleScheduling() const
    {
        indexer->waitForScheduledWork();
        indexer->waitForScheduledWork();
    }

};

QStringList sortedSpotlightUUIDs(QStringList uuids)
{
    uuids.sort();
    return uuids;
}

// Makes the event with the queue controller alone, past the full-text controller's scheduling.
// That lets a test have an event that an earlier run might have left, or one whose details are
// malformed. The subtype is 0, the one eventDevices reads.
std::shared_ptr<ZRQueueEvent> spotlightEventWithDetails(qint64 type, const QString& device, const QVariantMap& details)
{
    return ZRQueueController::sharedQueueController()->newQueueEventOfType(type, 0, device, details);
}

// --- Indexing a library

TEST_F(SpotlightControllerLibrary, ReindexingTheLibraryMakesEveryKindFindableAndWritesMetadataFiles)
{
    const auto rivers = titled(QStringLiteral("Braided rivers of the north"));
    const auto lakes = titled(QStringLiteral("Glacial lakes"));
    const auto writer = author(QStringLiteral("Quentin Marlowe"));
    ASSERT_TRUE(controller->addAuthor(writer, 0, rivers));
    const auto file = attached(lakes, textPDF(QStringLiteral("lakes.pdf"), QStringLiteral("zebrafish sediment cores")));

    spotlight()->reindexAllManagedObjects();
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));

    EXPECT_EQ(found(QStringLiteral("braided"), ZRSpotlightIndexTypePublication), QStringList{rivers->uuid()});
    // The last word is cut short on purpose: "lak" has to match "lakes", so a query finds words by
    // their beginnings.
    EXPECT_EQ(found(QStringLiteral("glacial lak"), ZRSpotlightIndexTypePublication), QStringList{lakes->uuid()});
    EXPECT_EQ(found(QStringLiteral("zebrafish"), ZRSpotlightIndexTypePDF), QStringList{file->uuid()});
    EXPECT_EQ(found(QStringLiteral("marlowe"), ZRSpotlightIndexTypeAuthor), QStringList{writer->uuid()});
    // An index type of no index queries the publications, and finds none of
    // its objects through a controller.
    EXPECT_TRUE(found(QStringLiteral("braided"), 7).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(locations.metadataDirectory).filePath(rivers->uuid() + QStringLiteral(".tomelypub"))));
    // Work that is done leaves no queue event behind, so the list is empty once the service has
    // caught up.
    EXPECT_TRUE(eventDevices().isEmpty());

    // The PDF document carries the file's uuid and checksum.
    spotlight()->pdfIndex()->performWhileLocked([&](const ZRSearchIndexRef& index, const ZRError&) {
        // Inside the lambda a failed ASSERT leaves the lambda only, which is enough to keep the
        // null index from being used below it.
        ASSERT_TRUE(index);
        const QVariantMap properties = index->documentProperties(index->documentID(QUrl::fromLocalFile(file->full_path())));
        EXPECT_EQ(properties.value(QStringLiteral("uuid")).toString(), file->uuid());
        // An MD5 sum has 16 bytes, which makes 32 hexadecimal digits. An empty or raw binary value
        // would have another length.
        EXPECT_EQ(properties.value(QStringLiteral("md5")).toString().size(), 32);
    });
}

TEST_F(SpotlightControllerLibrary, ModelChangesKeepTheIndexCurrent)
{
    // Nothing here asks for indexing: creating and saving the publication is enough to have it
    // scheduled.
    const auto work = titled(QStringLiteral("Volcanic ash layers"));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    EXPECT_EQ(found(QStringLiteral("volcanic"), ZRSpotlightIndexTypePublication), QStringList{work->uuid()});

    // The callback is called by hand and the publication itself stays in the library. An empty
    // result afterwards therefore means that the index lost the document, and not that the query
    // found a uuid with no object to go with it.
    spotlight()->willDeleteManagedObject(
        ZRNotification(QStringLiteral("delete"), ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(work))));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    EXPECT_TRUE(found(QStringLiteral("volcanic"), ZRSpotlightIndexTypePublication).isEmpty());
}

TEST_F(SpotlightControllerLibrary, NullQueryAnswersNothingAndSaysSo)
{
    const zr::test::LogCapture log;
    EXPECT_TRUE(spotlight()->performQuery(QString(), ZRSpotlightIndexTypePublication).isEmpty());
    // The log is flushed before counting, so that a message still on its way is not missed.
    zr::log::flush();
    EXPECT_EQ(log.count(QStringLiteral("No spotlight query provided!")), 1);
}

TEST_F(SpotlightControllerLibrary, IndexAccessByTypeAndModelType)
{
    // A type without an index falls back to the publication index here, whereas
    // spotlightIndexPathForType answers an empty path for the same number 7. Callers cannot take a
    // non-null index as proof that the type is known.
    EXPECT_EQ(spotlight()->indexForType(7), spotlight()->publicationIndex());
    EXPECT_EQ(spotlight()->indexForType(2), spotlight()->authorIndex());
    // Model types and index types are numbered differently: a file is model type 4, but its index
    // is index type 1, as the path below shows. There is no fallback for model types, so 2 gives
    // null.
    EXPECT_EQ(spotlight()->indexForModelType(4), spotlight()->pdfIndex());
    EXPECT_EQ(spotlight()->indexForModelType(2), nullptr);
    EXPECT_TRUE(spotlight()->spotlightIndexPathForType(7).isEmpty());
    EXPECT_EQ(spotlight()->spotlightIndexPathForType(1), QDir(locations.spotlightDirectory).filePath(QStringLiteral("PDF.spotlightIndex")));
}

// --- What may be indexed

TEST_F(SpotlightControllerLibrary, OnlyFilesThatCanBeReadAreIndexed)
{
    const QString plain = textPDF(QStringLiteral("plain.pdf"), QStringLiteral("plain words"));
    const QString locked = zr::test::homePath(QStringLiteral("Files/locked.pdf"));
    // Needs the qpdf program on the search path. QProcess::execute answers a negative number if
    // the program cannot be started or crashes, so comparing with 0 catches that as well as an
    // error of qpdf itself. The plain file has to be written first, as it is the input.
    ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"),
                  {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"),
                      QStringLiteral("--"), plain, locked}),
        0);
    // Past the PDF reader's size limit, without taking the disk's room.
    const QString huge = writtenFile(QStringLiteral("huge.pdf"), "%PDF-1.4\n");
    {
        QFile grown(huge);
        ASSERT_TRUE(grown.resize(zr::pdf::maximumFileSize + 1));
    }
    // The pairs to compare are the two locked rows, where the default alone turns a refusal into
    // an acceptance, and the two files that are not PDFs: the word-processor file is accepted
    // although its content is no such document, while the web archive is refused.
    const struct {
        const char* name;
        QString path;
        QString mimeType;
        bool validationOff;
        bool indexable;
    } cases[] = {
        {"huge PDF", huge, QStringLiteral("application/pdf"), false, false},
        {"readable PDF", plain, QStringLiteral("application/pdf"), false, true},
        {"locked PDF", locked, QStringLiteral("application/pdf"), false, false},
        {"locked PDF, validation off", locked, QStringLiteral("application/pdf"), true, true},
        {"damaged PDF", writtenFile(QStringLiteral("damaged.pdf"), "%PDF-1.4\n1 0 obj garbage"),
            QStringLiteral("application/pdf"), false, false},
        {"web archive", writtenFile(QStringLiteral("page.webarchive"), "bplist00"),
            QStringLiteral("application/x-webarchive"), false, false},
        {"word-processor file", writtenFile(QStringLiteral("notes.odt"), "not checked"),
            QStringLiteral("application/vnd.oasis.opendocument.text"), false, true},
        {"missing file", zr::test::homePath(QStringLiteral("Files/gone.pdf")), QStringLiteral("application/pdf"), false,
            false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Set for each row, not just where it is on, because user defaults outlast the row: the
        // damaged PDF would otherwise be judged with validation still off from the row before.
        ZRUserDefaults::standardUserDefaults()->setBool(entry.validationOff, ZRSpotlightDisablePDFValidationKey);
        auto file = attached(nullptr, entry.path);
        // Set after the record was saved and not saved again; the check is given this very object,
        // so it sees the new type.
        file->setMime_type(entry.mimeType);
        EXPECT_EQ(ZRSpotlightController::canIndexManagedObject(*file), entry.indexable);
    }
    EXPECT_TRUE(ZRSpotlightController::canIndexManagedObject(*titled(QStringLiteral("Any"))));
}

// --- Model-change callbacks

TEST_F(SpotlightControllerLibrary, UpdatesScheduleOnlyWhenIndexedTextMayHaveChanged)
{
    const auto work = titled(QStringLiteral("Tidal flats"));
    const auto file = attached(work, textPDF(QStringLiteral("tidal.pdf"), QStringLiteral("mud")));
    const auto orphan = attached(nullptr, textPDF(QStringLiteral("orphan.pdf"), QStringLiteral("mud")));
    // Creating the three objects schedules work of its own. It has to be finished before the queue
    // is suspended, or its events would be counted in the first row.
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    // While suspended, scheduled operations wait and their events stay stored, so the event table
    // shows what a callback decided.
    spotlight()->suspendAllOperations();
    const QString ignored = *ZRManagedObject::propertiesIgnoredForSearchIndexUpdates().cbegin();
    const struct {
        const char* name;
        std::shared_ptr<ZRManagedObject> object;
        // No value means that the notification carries no list of names at all, which is not the
        // same as an empty list. Without a list anything may have changed, so the object is
        // scheduled; an empty list says that nothing did, so it is not.
        std::optional<QVariantList> changed;
        QStringList scheduled;
    } cases[] = {
        {"no changed names", work, std::nullopt, {work->uuid()}},
        {"empty changed names", work, QVariantList{}, {}},
        {"only ignored names", work, QVariantList{ignored}, {}},
        {"a title", work, QVariantList{QStringLiteral("title"), ignored}, {work->uuid()}},
        {"annotations of a file", file, QVariantList{QStringLiteral("annotations")}, {work->uuid()}},
        {"annotations of a file without publication", orphan, QVariantList{QStringLiteral("annotations")}, {}},
        {"another change of a file", file, QVariantList{QStringLiteral("caption")}, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QVariantMap info;
        if (entry.changed)
            info.insert(ZRTomelyPropertyKey, *entry.changed);
        spotlight()->didUpdateManagedObject(
            ZRNotification(QStringLiteral("update"), ZRObjectReference::variant(entry.object), info));
        settleScheduling();
        EXPECT_EQ(eventDevices(), entry.scheduled);
        // Both the rows and the waiting operations have to go, or the next row of the table would
        // start with the leftovers of this one.
        ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
        spotlight()->cancelAllOperations();
    }
}

TEST_F(SpotlightControllerLibrary, PostedChangesReachTheControllerThroughTheModelNotifications)
{
    const auto counted = titled(QStringLiteral("Salt marshes"));
    const auto edited = titled(QStringLiteral("Tidal creeks"));
    const auto file = attached(counted, textPDF(QStringLiteral("marsh.pdf"), QStringLiteral("cordgrass")));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    spotlight()->suspendAllOperations();

    // Posted to the notification centre instead of calling the callback, so this also covers the
    // controller's registration. A file's annotations are part of its publication's indexed text,
    // hence the event is for the owner and not for the file.
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), file, QStringList{QStringLiteral("annotations")});
    settleScheduling();
    EXPECT_EQ(eventDevices(), QStringList{counted->uuid()});
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    spotlight()->cancelAllOperations();

    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), counted,
        QStringList{QStringLiteral("times_read"), QStringLiteral("updated_at")});
    // The second post is the control: its event shows that the notifications did arrive and were
    // decided, so the missing event for the other publication means that its two changes were
    // ignored and not that nothing was delivered.
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), edited, QStringList{QStringLiteral("publisher")});
    settleScheduling();
    EXPECT_EQ(eventDevices(), QStringList{edited->uuid()});
}

TEST_F(SpotlightControllerLibrary, RemovingAFileIsScheduledByItsPathAndNeedsOne)
{
    spotlight()->suspendAllOperations();
    const auto file = attached(nullptr, textPDF(QStringLiteral("kept.pdf"), QStringLiteral("kept")));
    const auto pathless = attached(nullptr, zr::test::homePath(QStringLiteral("Files/never-there.pdf")));
    // No file was ever written at this path, so there is no path to remove from the index and no
    // operation is made.
    EXPECT_FALSE(spotlight()->scheduledSpotlightOperationForManagedObject(pathless, ZRSpotlightOperationTypeRemove, true));
    const auto operation
        = spotlight()->scheduledSpotlightOperationForManagedObject(file, ZRSpotlightOperationTypeRemove, true);
    ASSERT_TRUE(operation);
    // A file's removal carries its full path where other operations carry uuids. Code that reads
    // objectUUIDs has to look at the kind of operation before it looks objects up by these texts.
    EXPECT_EQ(operation->objectUUIDs(), QStringList{file->full_path()});
    EXPECT_EQ(operation->type(), quint32(ZRSpotlightOperationTypeRemove));
}

// --- Queue events

TEST_F(SpotlightControllerLibrary, QueueEventsWithForeignDetailsAreDeletedNotRetried)
{
    spotlight()->suspendAllOperations();
    const auto work = titled(QStringLiteral("Estuaries"));
    // The list of identifiers may be left out, but if it is there it has to be a list of texts: a
    // single number in it refuses the whole event, not just that entry. The operation type has to
    // be a number.
    const struct {
        const char* name;
        QVariantMap details;
        bool schedules;
    } cases[] = {
        {"plain addition", {{ZRTomelyOperationTypeKey, 0}}, true},
        {"identifiers", {{ZRTomelyOperationTypeKey, 0}, {ZRSpotlightObjectUUIDsKey, QVariantList{work->uuid()}}}, true},
        {"identifiers as one text", {{ZRSpotlightObjectUUIDsKey, work->uuid()}}, false},
        {"an identifier that is a number", {{ZRSpotlightObjectUUIDsKey, QVariantList{work->uuid(), 12}}}, false},
        {"an operation type that is a text", {{ZRTomelyOperationTypeKey, QStringLiteral("index")}}, false},
        {"a dictionary of identifiers", {{ZRSpotlightObjectUUIDsKey, QVariantMap{{QStringLiteral("a"), 1}}}}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const zr::test::LogCapture log;
        const auto event = spotlightEventWithDetails(0, work->uuid(), entry.details);
        ASSERT_TRUE(event);
        const bool scheduled = spotlight()->scheduleOperationForQueueEvent(event, {}, true) != nullptr;
        EXPECT_EQ(scheduled, entry.schedules);
        // A refused event has to be gone from the database, as a stored one would be taken up
        // again at the next start. An accepted one is still there because the suspended operation
        // has not run.
        const bool stored = storedEvent(event->uuid());
        EXPECT_EQ(stored, entry.schedules);
        zr::log::flush();
        EXPECT_EQ(log.count(QStringLiteral("whose details are not those of an index operation")), entry.schedules ? 0 : 1);
        spotlight()->cancelAllOperations();
    }
}

TEST_F(SpotlightControllerLibrary, WorkLeftByAnEarlierProcessIsDoneAtStart)
{
    const auto work = titled(QStringLiteral("Permafrost carbon"));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    // The indexes are closed before the controller is let go and before the file is deleted, so
    // that nothing still writes to the deleted file.
    spotlight()->closeIndexesAndWaitUntilDone();
    indexer.reset();
    // With this index gone, the hit at the end can only come from work done after the new start,
    // not from the indexing above.
    QFile::remove(QDir(locations.spotlightDirectory).filePath(QStringLiteral("All.spotlightIndex")));
    // Stored while no controller is alive to react to it, as after a process that ended with work
    // still waiting.
    spotlightEventWithDetails(0, work->uuid(), {{ZRTomelyOperationTypeKey, 0}});

    ASSERT_NO_FATAL_FAILURE(startIndexer(spotlightTestLimit));
    ASSERT_TRUE(indexer->waitUntilIndexed(spotlightTestLimit));
    EXPECT_EQ(found(QStringLiteral("permafrost"), ZRSpotlightIndexTypePublication), QStringList{work->uuid()});
}

// --- The operation

TEST_F(SpotlightControllerLibrary, ABatchGoesOnPastAnObjectThatNoLongerExists)
{
    // Suspended before the publications are made, so that the operation run below is what indexes
    // them and not the work scheduled by their creation.
    spotlight()->suspendAllOperations();
    const auto first = titled(QStringLiteral("Coral bleaching"));
    const auto gone = titled(QStringLiteral("Coral spawning"));
    const auto last = titled(QStringLiteral("Coral reefs"));
    // Taken before the deletion, so the batch can still name an object that the library no longer
    // has.
    const QString goneUUID = gone->uuid();
    ASSERT_TRUE(controller->deleteObject(gone));
    const auto operation = run({first->uuid(), goneUUID, last->uuid()}, 0, ZRSpotlightOperationTypeIndex);
    // The missing object in the middle is no error. If it were one, or if it ended the loop, the
    // last publication would not be found.
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(found(QStringLiteral("coral"), 0), sortedSpotlightUUIDs({first->uuid(), last->uuid()}));
}

TEST_F(SpotlightControllerLibrary, ARemovalRemovesEveryIdentifierItCarries)
{
    const auto one = titled(QStringLiteral("Mangrove roots"));
    const auto two = titled(QStringLiteral("Mangrove crabs"));
    const auto three = titled(QStringLiteral("Mangrove birds"));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    spotlight()->suspendAllOperations();
    ASSERT_EQ(found(QStringLiteral("mangrove"), 0).size(), 3);
    // Checked before the removal, so that the missing files afterwards prove that the operation
    // deleted them. A removal has to take away the metadata file as well as the document in the
    // index.
    for (const auto& work : {one, two})
        ASSERT_TRUE(QFileInfo::exists(
            spotlight()->metadata().metadataFilePathForRecordWithUUID(work->uuid(), ZRSpotlightMetadata::Publication)));

    run({one->uuid(), two->uuid()}, 0, ZRSpotlightOperationTypeRemove);
    EXPECT_EQ(found(QStringLiteral("mangrove"), 0), QStringList{three->uuid()});
    for (const auto& work : {one, two})
        EXPECT_FALSE(QFileInfo::exists(
            spotlight()->metadata().metadataFilePathForRecordWithUUID(work->uuid(), ZRSpotlightMetadata::Publication)));
}

TEST_F(SpotlightControllerLibrary, FileRemovalsGoToTheIndexServerAndAFailureIsKeptForRetry)
{
    for (const bool serverAnswers : {true, false}) {
        SCOPED_TRACE(serverAnswers);
        QList<QVariantMap> requests;
        const auto operation = run({QStringLiteral("/papers/a.pdf"), QStringLiteral("/papers/b.pdf")}, 4,
            ZRSpotlightOperationTypeRemove, [&](ZRSpotlightOperation& made) {
                // Stands in for the call to the server and notes what would have been sent. It
                // captures locals by reference, which holds because run performs the operation
                // before it returns.
                made.setIndexServerRunner([&](const QVariantMap& info) {
                    requests.append(info);
                    return serverAnswers;
                });
            });
        // Two requests also when the first one was answered with false: a failed path does not
        // keep the next one from being tried.
        ASSERT_EQ(requests.size(), 2);
        using namespace zr::searchindex;
        EXPECT_EQ(requests[0].value(ZRSearchKitOperationInfoTypeKey).toString(), ZRSearchKitOperationTypeRemove);
        EXPECT_EQ(requests[0].value(ZRSearchKitOperationInfoIndexPathKey).toString(),
            spotlight()->spotlightIndexPathForType(ZRSpotlightIndexTypePDF));
        EXPECT_EQ(requests[0].value(ZRSearchKitOperationInfoIndexNameKey).toString(), ZRSpotlightIndexName);
        EXPECT_EQ(requests[1].value(ZRSearchKitOperationInfoDocumentPathKey).toString(), QStringLiteral("/papers/b.pdf"));
        // The four entries are the operation type, the index path, the index name and the document
        // path. A removal sends neither document properties nor a flush flag.
        EXPECT_EQ(requests[0].size(), 4);
        // A runner that answers false gives the operation the error code -500; without a failure
        // the error is empty and its code is 0.
        EXPECT_EQ(operation->error().code(), serverAnswers ? 0 : -500);
    }
}

// The library with a copy of the index server of its own, in a runtime
// folder of its own.
class SpotlightControllerWithServer : public SpotlightControllerLibrary {
protected:
    void SetUp() override
    {
        const QString built = ZRSearchKitClient::serverProgramPath();
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
        const QString program = zr::test::homePath(QStringLiteral("bin/tomely_index"));
        const QString runtime = zr::test::homePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()) && QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::copy(built, program));
        QFile::setPermissions(program, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A runtime directory named by XDG_RUNTIME_DIR is expected to be open to its owner alone,
        // which is what these permissions give.
        QFile::setPermissions(runtime, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Saved before the variables are changed, since TearDown puts these values back for the
        // tests that follow in this process.
        savedEnvironment = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("TOMELY_INDEX_SERVER")};
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TOMELY_INDEX_SERVER", QFile::encodeName(program));
        qputenv("TOMELY_INDEX_AUTOQUIT_INTERVAL", "2");
        // The default client is shared by the process and may still know a server from before.
        // Telling it that the server has ended comes after the variables are set and before the
        // base SetUp, which starts the indexer.
        ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
        SpotlightControllerLibrary::SetUp();
    }
    void TearDown() override
    {
        // The base goes first, so the controller is finished with the server before the server is
        // killed. The processes are asked for while the environment still names this test's copy.
        SpotlightControllerLibrary::TearDown();
        for (const qint64 process : ZRSearchKitClient::serverProcesses())
            ::kill(pid_t(process), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", savedEnvironment.first);
        qputenv("TOMELY_INDEX_SERVER", savedEnvironment.second);
        ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
    }

    // The runtime directory first, then the path of the server program; TearDown relies on this
    // order.
    std::pair<QByteArray, QByteArray> savedEnvironment;
};

TEST_F(SpotlightControllerWithServer, ARemovedFileLeavesItsIndexThroughTheServer)
{
    spotlight()->suspendAllOperations();
    const auto work = titled(QStringLiteral("Ice cores"));
    const auto kept = attached(work, textPDF(QStringLiteral("kept.pdf"), QStringLiteral("firn bubbles")));
    const auto removed = attached(work, textPDF(QStringLiteral("removed.pdf"), QStringLiteral("firn layers")));
    // Both files are indexed and found by the shared word first. The result at the end then shows
    // that the removal took out one document and left the other.
    run({kept->uuid(), removed->uuid()}, 4, ZRSpotlightOperationTypeIndex);
    ASSERT_EQ(found(QStringLiteral("firn"), ZRSpotlightIndexTypePDF), sortedSpotlightUUIDs({kept->uuid(), removed->uuid()}));

    // On the operation queue: the client must not wait on the main thread.
    const auto operation
        = spotlight()->scheduledSpotlightOperationForManagedObject(removed, ZRSpotlightOperationTypeRemove, true);
    ASSERT_TRUE(operation);
    // The operation was made while the queue was suspended, so the test holds it before it can
    // run. Its error is read only after the wait, when it has finished.
    spotlight()->resumeAllOperations();
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    EXPECT_EQ(found(QStringLiteral("firn"), ZRSpotlightIndexTypePDF), QStringList{kept->uuid()});
}

TEST_F(SpotlightControllerLibrary, AdditionThroughTheIndexServerCarriesPropertiesAndTheOCRText)
{
    spotlight()->suspendAllOperations();
    const auto work = titled(QStringLiteral("Scanned"));
    const auto file = attached(work, textPDF(QStringLiteral("scan.pdf"), QStringLiteral("scan")), true);
    const auto pathless = attached(work, zr::test::homePath(QStringLiteral("Files/absent.pdf")));
    QList<QVariantMap> requests;
    auto operation = std::make_shared<ZRSpotlightOperation>(QStringLiteral("server-event"), spotlight(),
        std::weak_ptr<ZROperationObserver>(), QStringList{file->uuid()}, 4, ZRSpotlightOperationTypeIndex);
    // Set before the call, as the request is put together from it; it turns up below as the flush
    // entry.
    operation->indexServerShouldFlush = true;
    operation->setIndexServerRunner([&](const QVariantMap& info) {
        requests.append(info);
        return false;
    });
    // A record whose file is missing sends nothing, and it is tried first so that the single
    // request counted below belongs to the real file.
    operation->indexPDFUsingIndexServer(*pathless);
    EXPECT_TRUE(requests.isEmpty());
    operation->indexPDFUsingIndexServer(*file);
    ASSERT_EQ(requests.size(), 1);
    using namespace zr::searchindex;
    const QVariantMap& request = requests.first();
    EXPECT_EQ(request.value(ZRSearchKitOperationInfoTypeKey).toString(), ZRSearchKitOperationTypeAdd);
    EXPECT_EQ(request.value(ZRSearchKitOperationInfoDocumentPathKey).toString(), file->full_path());
    EXPECT_EQ(request.value(ZRSearchKitOperationInfoDocumentPropertiesKey).toMap().value(QStringLiteral("uuid")).toString(),
        file->uuid());
    EXPECT_EQ(request.value(ZRSearchKitOperationInfoDocumentPropertiesKey).toMap().value(QStringLiteral("md5")).toString(),
        file->md5());
    // The file needs OCR, so the request names its text file by uuid, for example "<uuid>.txt" in
    // the OCR folder. The test never writes that file: the path is sent whether or not anything is
    // there.
    EXPECT_EQ(request.value(ZRSearchKitOperationInfoTextFilePathKey).toString(),
        QDir(locations.ocrDirectory).filePath(file->uuid() + QStringLiteral(".txt")));
    EXPECT_TRUE(request.value(ZRSearchKitOperationInfoFlushKey).toBool());
    EXPECT_FALSE(request.contains(ZRSearchKitOperationInfoAutoquitIntervalKey));
    EXPECT_EQ(operation->error().code(), -500);
}

TEST_F(SpotlightControllerLibrary, FilesThatNeedOCRAreIndexedFromTheirTextFileWhenItIsUTF8)
{
    spotlight()->suspendAllOperations();
    const auto work = titled(QStringLiteral("Scans"));
    // No value means that no text file is written, while an empty byte array writes a file of
    // length 0. The bytes FF and FE never occur in UTF-8, so the third text cannot be decoded.
    // None of the three unusable kinds is an error of the operation.
    const struct {
        const char* name;
        std::optional<QByteArray> ocrText;
        bool findable;
    } cases[] = {
        {"UTF-8 text", QByteArray("the quokka sleeps"), true},
        {"no text file", std::nullopt, false},
        {"not UTF-8", QByteArray("the quokka \xff\xfe sleeps"), false},
        {"empty text", QByteArray(), false},
    };
    int number = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The number gives each file a path of its own, so that the rows do not share a document
        // in the index. The text inside the PDF is not the one searched for, so a hit can only
        // come from the text file.
        const auto file = attached(work, textPDF(QStringLiteral("scan%1.pdf").arg(++number), QStringLiteral("image only")), true);
        if (entry.ocrText) {
            QFile text(QDir(locations.ocrDirectory).filePath(file->uuid() + QStringLiteral(".txt")));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write(*entry.ocrText);
        }
        const auto operation = run({file->uuid()}, 4, ZRSpotlightOperationTypeIndex);
        EXPECT_FALSE(operation->error());
        // Asks whether this file is among the hits instead of comparing lists, because the file of
        // the first row stays in the index and is found in the later rows too.
        EXPECT_EQ(found(QStringLiteral("quokka"), ZRSpotlightIndexTypePDF).contains(file->uuid()), entry.findable);
        // Without usable text the file gets no document at all, not one with empty text, so it
        // still counts as missing from the index.
        EXPECT_EQ(hasDocument(*file, ZRSpotlightIndexTypePDF), entry.findable);
        // The mark set around an extraction has to be cleared once the file is dealt with. One
        // left behind would put a harmless file on the crash list at the next check.
        EXPECT_FALSE(ZRSearchKitBlacklister::URLOfFileLastIndexed().isValid());
    }
}

// --- The crash list

TEST_F(SpotlightControllerLibrary, AFileLeftMarkedIsSkippedUntilItChanges)
{
    spotlight()->suspendAllOperations();
    const QString path = textPDF(QStringLiteral("heavy.pdf"), QStringLiteral("albatross"));
    const auto file = attached(titled(QStringLiteral("Seabirds")), path);
    // What a process that ended inside the extraction leaves behind.
    ZRSearchKitBlacklister::setURLOfFileLastIndexed(QUrl::fromLocalFile(path));
    // Moves the marked file to the crash list and clears the mark, so that the same file is not
    // counted again later.
    ZRSearchKitBlacklister::markMostRecentlyIndexedFileAsCrashing();
    EXPECT_FALSE(ZRSearchKitBlacklister::URLOfFileLastIndexed().isValid());
    EXPECT_EQ(ZRSearchKitBlacklister::URLsOfFilesWhichCrashedSearchKit(), QList<QUrl>{QUrl::fromLocalFile(path)});

    run({file->uuid()}, 4, ZRSpotlightOperationTypeIndex);
    EXPECT_FALSE(hasDocument(*file, ZRSpotlightIndexTypePDF));

    // A new version of the file is tried again.
    ASSERT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{QStringLiteral("albatross chicks")}}, {}}));
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Moved a minute ahead so that the modification time surely differs, even if the rewrite came
    // within the clock resolution of the first write. Qt needs the file open to set its time.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_FALSE(ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(QUrl::fromLocalFile(path)));
    run({file->uuid()}, 4, ZRSpotlightOperationTypeIndex);
    EXPECT_EQ(found(QStringLiteral("albatross"), ZRSpotlightIndexTypePDF), QStringList{file->uuid()});
}

TEST_F(SpotlightControllerLibrary, CrashListEntriesOfAnEarlierFormMatchByPath)
{
    const QString path = textPDF(QStringLiteral("old.pdf"), QStringLiteral("old"));
    // Such an entry is a bare path and says nothing about the version of the file, so the path is
    // all there is to compare, and the file matches whatever its state.
    ZRUserDefaults::standardUserDefaults()->setArray(QVariantList{path}, ZRSearchKitBlacklister::crashListKey);
    EXPECT_TRUE(ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(QUrl::fromLocalFile(path)));
    EXPECT_FALSE(ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(
        QUrl::fromLocalFile(zr::test::homePath(QStringLiteral("Files/other.pdf")))));
    // Marking it again replaces the entry instead of adding one.
    ZRSearchKitBlacklister::markURLAsPreviouslyCrashingSearchKit(QUrl::fromLocalFile(path));
    EXPECT_EQ(ZRSearchKitBlacklister::URLsOfFilesWhichCrashedSearchKit().size(), 1);
}

// --- Rebuild, verification, recovery

TEST_F(SpotlightControllerLibrary, RebuildRunsOnTheSchedulingQueueAndStartsAfresh)
{
    const auto work = titled(QStringLiteral("Kelp forests"));
    const QString crashed = textPDF(QStringLiteral("crashed.pdf"), QStringLiteral("kelp"));
    const auto file = attached(work, crashed);
    ZRSearchKitBlacklister::markURLAsPreviouslyCrashingSearchKit(QUrl::fromLocalFile(crashed));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    spotlight()->suspendAllOperations();
    // Two probes for what the rebuild deletes: this event has the index service's subtype 0 and
    // has to go, while the next one has subtype 60 and has to stay, although it names a real
    // publication.
    const auto stale = spotlightEventWithDetails(0, QStringLiteral("stale-device"), {{ZRTomelyOperationTypeKey, 0}});
    const QString unrelated = ZRQueueController::sharedQueueController()
                                  ->newQueueEventOfType(0, 60, work->uuid(), QVariantMap())
                                  ->uuid();
    // A metadata file that belongs to no object. No removal of an object would ever reach it, so
    // it disappears only if the rebuild clears the folder.
    const QString strayFile = QDir(locations.metadataDirectory).filePath(QStringLiteral("stray.tomelypub"));
    writtenFile(QStringLiteral("x"), "x");
    ASSERT_TRUE(QFile::copy(zr::test::homePath(QStringLiteral("Files/x")), strayFile));

    // Held: the rebuild must not run on the caller's thread.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // Blocks the scheduling queue until the gate opens, so the checks after the rebuild call do
    // not depend on timing. Keep to EXPECT until notify_all has been called: an ASSERT would leave
    // the test with the queue still waiting on local variables that are gone.
    spotlight()->schedulingQueue().async([&] {
        std::unique_lock lock(gate);
        // The predicate covers a wake-up without a notification, and also a gate that was opened
        // before this block began to wait.
        opened.wait(lock, [&] { return open; });
    });
    const zr::test::LogCapture log;
    spotlight()->rebuildSpotlightIndex();
    EXPECT_TRUE(storedEvent(stale->uuid()));
    EXPECT_TRUE(QFileInfo::exists(strayFile));
    {
        const std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // Waits for the rebuild itself first and then for the indexing it scheduled. The test never
    // resumes the operations it suspended, so the hits below also show that the rebuild leaves the
    // queue running.
    spotlight()->waitForScheduledWork();
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));

    EXPECT_FALSE(storedEvent(stale->uuid()));
    EXPECT_TRUE(storedEvent(unrelated));
    EXPECT_FALSE(QFileInfo::exists(strayFile));
    EXPECT_TRUE(ZRSearchKitBlacklister::URLsOfFilesWhichCrashedSearchKit().isEmpty());
    EXPECT_EQ(found(QStringLiteral("kelp"), ZRSpotlightIndexTypePublication), QStringList{work->uuid()});
    // The file was on the crash list, which would have kept it out of the index. It is found
    // because the rebuild empties that list before indexing.
    EXPECT_EQ(found(QStringLiteral("kelp"), ZRSpotlightIndexTypePDF), QStringList{file->uuid()});
    zr::log::flush();
    EXPECT_EQ(log.count(QStringLiteral("Rebuilding Spotlight Index")), 1);
    // The braces hold the start and the length of a batch. A kind without objects logs no batch,
    // not one of length 0.
    EXPECT_EQ(log.count(QStringLiteral("Scheduling Publication batch {0, 1} (total 1)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Scheduling PDF batch {0, 1} (total 1)")), 1);
    // The library has no authors and no bundles.
    EXPECT_EQ(log.count(QStringLiteral("Scheduling Author batch")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Scheduling Bundle batch")), 0);
}

TEST_F(SpotlightControllerLibrary, AFullReindexCutsListsIntoBatches)
{
    spotlight()->suspendAllOperations();
    // One more than a batch holds: 251 objects give a batch of 250 starting at 0 and a batch of 1
    // starting at 250, so both the cut and the remainder are covered.
    for (int i = 0; i < 251; ++i)
        titled(QStringLiteral("Batch member %1").arg(i));
    // Creating the publications has scheduled an event for them already. These are cleared, so
    // that the events counted below come from the reindexing.
    settleScheduling();
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    spotlight()->cancelAllOperations();
    const zr::test::LogCapture log;
    spotlight()->reindexAllManagedObjects();
    // Read straight after the call, without settleScheduling: a full reindex has scheduled its
    // batches by the time it returns, unlike a rebuild, which goes through the scheduling queue.
    zr::log::flush();
    EXPECT_EQ(log.count(QStringLiteral("Scheduling Publication batch {0, 250} (total 251)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Scheduling Publication batch {250, 1} (total 251)")), 1);
    const auto events = ZRQueueController::sharedQueueController()->queueEventsOfSubtype(0);
    ASSERT_EQ(events.size(), 2);
    // One event stands for a whole batch, so the count of events says little about the objects.
    // The sum of their identifiers shows that the cut lost none and repeated none.
    qsizetype identifiers = 0;
    for (const auto& event : events)
        identifiers += event->details().value_or(QVariantMap()).value(ZRSpotlightObjectUUIDsKey).toList().size();
    EXPECT_EQ(identifiers, 251);
    spotlight()->resumeAllOperations();
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    EXPECT_EQ(found(QStringLiteral("batch member"), 0).size(), 251);
}

TEST_F(SpotlightControllerLibrary, VerificationSchedulesMissingObjectsNewestFirst)
{
    spotlight()->suspendAllOperations();
    const auto older = titled(QStringLiteral("Older dunes"));
    const auto newer = titled(QStringLiteral("Newer dunes"));
    // Sets the order the verification goes by, as both publications were made at nearly the same
    // moment. Saving schedules an update, which is cleared just below.
    older->setValue(QDateTime::currentDateTimeUtc().addDays(-10), QStringLiteral("created_at"));
    ASSERT_TRUE(older->save());
    settleScheduling();
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    spotlight()->cancelAllOperations();
    run({newer->uuid()}, 0, ZRSpotlightOperationTypeIndex);
    ASSERT_TRUE(hasDocument(*newer, 0));
    ASSERT_FALSE(hasDocument(*older, 0));

    // The walk starts at the newest object. When told to stop, it ends at "Newer dunes", which is
    // indexed, and never reaches the older one, so nothing is scheduled. Otherwise it goes on and
    // schedules "Older dunes", the one that is missing.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        spotlight()->reindexMissingItemsFromIndexStoppingAtMostRecent(stop);
        settleScheduling();
        EXPECT_EQ(eventDevices(), stop ? QStringList() : QStringList{older->uuid()});
        ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
        spotlight()->cancelAllOperations();
    }
}

TEST_F(SpotlightControllerLibrary, RecoveryRebuildsOnlyWhenTheUserChoosesTo)
{
    const auto work = titled(QStringLiteral("Sea ice"));
    ASSERT_TRUE(spotlight()->waitUntilIndexed(spotlightTestLimit));
    spotlight()->suspendAllOperations();
    // A probe: a rebuild deletes the waiting events of the service, so the loss of this row shows
    // that one took place.
    const auto pending = spotlightEventWithDetails(0, work->uuid(), {{ZRTomelyOperationTypeKey, 0}});
    // Both the domain and the code have to fit before the error is handled. Option 0 rebuilds and
    // option 1 puts it off, which still counts as handled. The row that rebuilds has to stay last,
    // as it deletes the probe the others need.
    const struct {
        const char* name;
        ZRError error;
        qsizetype option;
        bool handled;
        bool rebuilt;
    } cases[] = {
        {"another error", ZRError(QStringLiteral("Elsewhere"), 1), 0, false, false},
        {"another code", ZRError(ZRSpotlightControllerErrorDomain, 2), 0, false, false},
        {"later", ZRSearchIndex::openingError(), 1, true, false},
        {"rebuild", ZRSearchIndex::openingError(), 0, true, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(spotlight()->attemptRecoveryFromError(entry.error, entry.option), entry.handled);
        spotlight()->waitForScheduledWork();
        const bool eventGone = !storedEvent(pending->uuid());
        EXPECT_EQ(eventGone, entry.rebuilt);
    }
}

TEST_F(SpotlightControllerLibrary, AnIndexThatCannotBeOpenedIsOfferedForRecovery)
{
    // Closed first, so that the next query has to open the file again and meets the damaged
    // content. The old file is removed because QFile::copy does not overwrite.
    spotlight()->closeIndexesAndWaitUntilDone();
    ASSERT_TRUE(QFile::remove(spotlight()->spotlightIndexPathForType(ZRSpotlightIndexTypeAuthor)));
    writtenFile(QStringLiteral("garbage"), QByteArray(4096, 'x'));
    ASSERT_TRUE(QFile::copy(zr::test::homePath(QStringLiteral("Files/garbage")),
        spotlight()->spotlightIndexPathForType(ZRSpotlightIndexTypeAuthor)));
    QList<ZRError> presented;
    ZRSpotlightController::setRecoveryPresenter([&](const ZRError& error) { presented.append(error); });
    EXPECT_TRUE(spotlight()->performQuery(QStringLiteral("anyone"), ZRSpotlightIndexTypeAuthor).isEmpty());
    // The error is presented from the main loop, not from within the query, which just answers
    // with no results. The loop therefore has to be run before anything arrives.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !presented.isEmpty(); }, spotlightTestLimit));
    // The presenter is static and holds a reference to the local list, so it is taken away before
    // the checks, one of which can leave the test early.
    ZRSpotlightController::setRecoveryPresenter({});
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().domain(), ZRSpotlightControllerErrorDomain);
    EXPECT_EQ(presented.first().code(), 1);
}

// --- Requests and services

TEST_F(SpotlightControllerLibrary, RequestsOfOtherProcessesAreTakenOnlyInTheHost)
{
    ASSERT_TRUE(ZRSpotlightController::currentProcessIsTomely());
    spotlight()->suspendAllOperations();
    const auto work = titled(QStringLiteral("Fjords"));
    settleScheduling();
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    spotlight()->cancelAllOperations();
    const QVariantMap request{{QStringLiteral("uuid"), work->uuid()}, {QStringLiteral("type"), 1}};

    // In the companion the request is not taken.
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    // Kept in a variable and checked after the identifier is set back, so that the process is the
    // companion for no longer than the one call.
    const bool companionIsHost = ZRSpotlightController::currentProcessIsTomely();
    spotlight()->scheduleSpotlightOperationFromOtherApp(
        ZRNotification(ZRTomelyShouldScheduleSpotlightOperationDistributedNotification, {}, request));
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    EXPECT_FALSE(companionIsHost);
    settleScheduling();
    EXPECT_TRUE(eventDevices().isEmpty());

    // The host follows the distributed notification.
    ASSERT_TRUE(ZRDistributedNotificationCenter::defaultCenter().post(
        ZRTomelyShouldScheduleSpotlightOperationDistributedNotification, {}, request));
    // The notification arrives through the main loop, so the loop runs until an event is stored.
    // The condition settles scheduling first, since the arrival merely hands work to the
    // scheduling queue.
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            settleScheduling();
            return !eventDevices().isEmpty();
        },
        spotlightTestLimit));
    const auto events = ZRQueueController::sharedQueueController()->queueEventsOfSubtype(0);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first()->device_id(), work->uuid());
    // The type in the request is passed on to the event as it stands.
    EXPECT_EQ(events.first()->operationType(), 1);
}

TEST_F(SpotlightControllerLibrary, TheLibraryManagerSuspendsAndResumesTheService)
{
    spotlight()->registerAsFullTextService();
    ASSERT_FALSE(spotlight()->isSuspended());
    EXPECT_TRUE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::FullText));
    EXPECT_TRUE(spotlight()->isSuspended());
    // The second pause answers false because the service is already suspended. The answer tells a
    // caller whether it was the one that paused the service and so ought to resume it.
    EXPECT_FALSE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::FullText));
    ZRLibraryManager::resumeService(ZRLibraryManager::Service::FullText);
    EXPECT_FALSE(spotlight()->isSuspended());
    // Registration and recovery attempter belong to the process and not to this controller, so
    // both are withdrawn before the controller goes away with the test.
    ZRLibraryManager::unregisterService(ZRLibraryManager::Service::FullText);
    ZRSearchIndex::setRecoveryAttempter({});
}

} // namespace
} // namespace zr::test::publications

namespace zr::test::publications {
namespace {

TEST(SpotlightSharedController, ATestContainerHasNone)
{
    // The suffix ".test" makes the application bundle a test container. The identifier belongs to
    // the process, so both answers are taken first and checked after it is set back.
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier + QStringLiteral(".test"));
    const bool container = ZRBundle::appBundle() && ZRBundle::appBundle()->isTestContainer();
    const auto shared = ZRSpotlightController::sharedInstance();
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    EXPECT_TRUE(container);
    EXPECT_EQ(shared, nullptr);
}

} // namespace
} // namespace zr::test::publications
