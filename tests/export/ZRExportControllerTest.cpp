/*
 * Checks the export controller with a text exporter from the fixture, whose result is the uuids of
 * the publications joined by commas. A call without a destination URL waits and answers the texts
 * itself, while a call with one queues an operation and reports through an observer. Tests steer
 * an operation through the exporter's hook, which runs inside it, and hold it there with a gate
 * while the controller's state is read. After a queued export, wait for the reports, the finals or
 * the queue before reading results, because the operation ends on another thread.
 */
#include "tests/export/ExportTestSupport.h"

#include "ZRFoundation/export/ZRExporterPDF.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

using namespace zr::test::exporting;

namespace {

// The fixture supplies the controller and its text exporter; this class adds only the lists that
// the tests hand to them.
class ExportControllers : public ExportFixture {
protected:
    static ZRExportPublicationList publications(const QStringList& uuids)
    {
        ZRExportPublicationList made;
        for (const QString& uuid : uuids)
            made.append(std::make_shared<FakePublication>(uuid));
        return made;
    }

    // A stored-object stand-in for a collection: all the controller reads of
    // one is its name.
    static std::shared_ptr<ZRManagedObject> collectionNamed(const QString& name)
    {
        auto collection = ZRManagedObject::newObject<ZRKeyword>();
        collection->setValue(name, QStringLiteral("name"));
        return collection;
    }

};

TEST_F(ExportControllers, RegisteredExportersAreSortedByNameWhateverTheirOrder)
{
    QStringList names;
    for (const auto& plugin : controller->enabledPlugins())
        names.append(plugin->name());
    QStringList sorted = names;
    // Names that differ only in case compare equal here, and std::sort may leave such a pair in
    // either order, so the expected list is fixed only while the names differ in more than case.
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_LT(names.indexOf(QStringLiteral("PDF Files and Media")), names.indexOf(QStringLiteral("Text Export")));
    // indexOf answers -1 for a missing name, which would also pass the "less than" check above, so
    // this line is what proves that the exporter is registered.
    EXPECT_GE(names.indexOf(QStringLiteral("PDF Files and Media")), 0);
    EXPECT_EQ(controller->allPlugins().constFirst(), exporter) << "registration order is kept in allPlugins";
    const auto shared = ZRExportController::sharedExportController();
    EXPECT_EQ(shared, ZRExportController::sharedExportController());
    EXPECT_NE(shared->pluginWithIdentifier(ZRExporterPDFIdentifier), nullptr);
    EXPECT_EQ(shared->savingQueue().label(), QStringLiteral("com.halvorsek.tomely.ZRExportController.save"));
    EXPECT_EQ(shared->progress()->state().iconName, QStringLiteral("L-DialogSlideIn-ReplacePDFBadge-S"));
}

TEST_F(ExportControllers, ASynchronousExportOfThreePublicationsAnswersOneText)
{
    const QVariantList texts = controller->exportPublications(
        publications({"A", "B", "C"}), {collectionNamed(QStringLiteral("Reading"))}, exporter, nullptr);
    // Three publications go into one operation, so the answer holds one joined text and not three
    // entries.
    EXPECT_EQ(texts, QVariantList{QStringLiteral("A,B,C")});
    EXPECT_FALSE(exporter->synchronous());
    EXPECT_TRUE(exporter->lastResults().isEmpty()) << "taken by the call";
    EXPECT_EQ(controller->currentExporter(), exporter);
    EXPECT_EQ(uuidsOf(controller->currentPublications()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(controller->currentCollections().size(), 1);
}

TEST_F(ExportControllers, ADisabledExporterIsNotFoundAndExportsNothing)
{
    exporter->setEnabled(false);
    // The lookup below comes after a refresh, so it works on a plugin list that takes the changed
    // flag into account.
    controller->refreshPlugins();
    const auto found = std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(exporter->identifier()));
    EXPECT_EQ(found, nullptr);
    // The null result of the lookup is passed on as the exporter, so the controller has to accept
    // a null exporter and answer an empty list.
    EXPECT_TRUE(controller->exportPublications(publications({"A"}), {}, found, nullptr).isEmpty());
}

TEST_F(ExportControllers, AFailedSynchronousExportAnswersNothing)
{
    // The hook marks the operation as failed. The caller sees only an empty list, and the reason
    // stays in the exporter's lastErrors.
    exporter->hook = [](TextExportOperation& operation) { operation.setError(ZRError(QStringLiteral("T"), 5)); };
    EXPECT_TRUE(controller->exportPublications(publications({"A"}), {}, exporter, nullptr).isEmpty());
    EXPECT_EQ(exporter->lastErrors().size(), 1);
}

TEST_F(ExportControllers, AnAttachedFileExportOfNoFilesAnswersNothingAndChangesNothing)
{
    // This first export gives the controller a known current exporter and publication, so the
    // checks at the end can tell that the empty file export left both in place.
    controller->exportPublications(publications({"A"}), {}, exporter, nullptr);
    EXPECT_FALSE(controller->exportPDFs({}, {}, QUrl::fromLocalFile(homeFile("out")), false, false, nullptr));
    EXPECT_EQ(controller->currentExporter(), exporter);
    EXPECT_EQ(uuidsOf(controller->currentPublications()), QStringList{"A"});
}

TEST_F(ExportControllers, TheProgressTitleFollowsTheScope)
{
    struct Case {
        qint32 scope;
        ZRExportCollectionList collections;
        QString title;
    };
    // One selected collection is named in the title, while two are counted. Scope 9 is none of the
    // named scopes in this table and expects a fixed text, although each case passes the same
    // three publications.
    const Case cases[] = {
        {ZRExportScopeSelectedPublications, {}, QStringLiteral("Exporting 3 publications...")},
        {ZRExportScopeSelectedCollections, {collectionNamed(QStringLiteral("Thesis"))},
            QStringLiteral("Exporting collection 'Thesis'...")},
        {ZRExportScopeSelectedCollections, {collectionNamed(QStringLiteral("A")), collectionNamed(QStringLiteral("B"))},
            QStringLiteral("Exporting 2 collections...")},
        {ZRExportScopeEntireLibrary, {}, QStringLiteral("Exporting library...")},
        {9, {}, QStringLiteral("Exporting 1 publication")},
    };
    for (const Case& c : cases) {
        exporter->scopeValue = c.scope;
        // A new gate for each case holds the operation in its hook while the title is read.
        // Without it the export could finish first and the title could already be "Finishing...".
        zr::test::plugins::Gate gate;
        exporter->hook = [&gate](TextExportOperation&) { gate.wait(); };
        controller->exportPublications(publications({"A", "B", "C"}), c.collections,
            QUrl::fromLocalFile(homeFile("out.txt")), exporter, nullptr);
        EXPECT_EQ(controller->progress()->state().title, c.title) << c.scope;
        EXPECT_EQ(controller->progressUpdatedStatusString(), c.title) << c.scope;
        EXPECT_FALSE(controller->progress()->state().determinate);
        gate.open();
        // The hook refers to the gate by reference, so the operation must be over before the gate
        // goes out of scope and the next case replaces the hook.
        exporter->operationQueue()->waitUntilAllOperationsAreFinished();
    }
}

TEST_F(ExportControllers, ABackgroundExportEndsAfterItsLastSave)
{
    const auto observer = std::make_shared<RecordingObserver>();
    controller->exportPublications(
        publications({"A", "B"}), {}, QUrl::fromLocalFile(homeFile("out.txt")), exporter, observer);
    // The two waits cover different events: the operation's own report, then the end of the whole
    // run. The counts and the title below are settled only after the second.
    ASSERT_TRUE(observer->waitForReports(1));
    ASSERT_TRUE(controller->waitForFinals(1));
    // The save of the last operation was told before the operation's end.
    ASSERT_EQ(observer->updates.size(), 1);
    EXPECT_EQ(observer->updates.constFirst(), observer->reports.constFirst().operation);
    EXPECT_EQ(controller->scheduledOperationCount(), 0);
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
    EXPECT_EQ(controller->progress()->state().title, QStringLiteral("Finishing..."));
    EXPECT_EQ(observer->reports.constFirst().operation->result(), QVariant(QStringLiteral("A,B")))
        << "the result stays with the operation";
    EXPECT_TRUE(exporter->lastResults().isEmpty());
}

TEST_F(ExportControllers, ACancelledBackgroundExportEndsAtOnceAlthoughOthersAreScheduled)
{
    zr::test::plugins::Gate gate;
    exporter->hook = [&gate](TextExportOperation& operation) {
        gate.wait();
        // The flag is read after the gate opens, so an operation held here sees a cancellation
        // made in the meantime and ends with the cancelled error.
        if (operation.isCancelled())
            operation.setError(ZRError(QStringLiteral("TextExporter"), ZROperationCancelledError));
    };
    const auto observer = std::make_shared<RecordingObserver>();
    for (const char* uuid : {"A", "B", "C"})
        controller->exportPublications(
            publications({uuid}), {}, QUrl::fromLocalFile(homeFile("out.txt")), exporter, observer);
    // With the gate closed no operation can get past the hook, so the three exports are still
    // scheduled when they are counted.
    EXPECT_EQ(controller->scheduledOperationCount(), 3);
    controller->cancelOperations();
    gate.open();
    ASSERT_TRUE(controller->waitForFinals(1));
    EXPECT_EQ(controller->scheduledOperationCount(), 0);
    // The final report does not show that the queue is empty. Draining it first makes the checks
    // below cover late operations too, and keeps the gate alive for hooks still using it.
    exporter->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(exporter->lastErrors().isEmpty()) << "a cancellation is no error";
    EXPECT_TRUE(observer->updates.isEmpty()) << "nothing saved";
}

TEST_F(ExportControllers, WithoutScheduledOperationsTheObserverHearsTheEndAndTheCurrentExportIsForgotten)
{
    controller->exportPublications(publications({"A"}), {}, exporter, nullptr);
    const auto observer = std::make_shared<RecordingObserver>();
    controller->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
    ASSERT_EQ(observer->finishes.size(), 1);
    // The observer is told of an end that belongs to no operation, so implementations have to
    // accept a null one.
    EXPECT_EQ(observer->finishes.constFirst(), nullptr);
    EXPECT_EQ(controller->currentExporter(), nullptr);
    EXPECT_TRUE(controller->currentPublications().isEmpty());
}

TEST_F(ExportControllers, AQueuedOperationEndingDuringASynchronousExportStaysInItsOwnRun)
{
    // The queued export of A is held until the synchronous export of B runs,
    // which lets it go and waits for its end before writing its own text.
    zr::test::plugins::Gate queuedMayEnd;
    const auto queuedObserver = std::make_shared<RecordingObserver>();
    exporter->hook = [&](TextExportOperation& operation) {
        // One hook serves both exports and tells them apart by destination: the queued one has a
        // URL, the synchronous one has none.
        if (!operation.destinationURL().isEmpty()) {
            queuedMayEnd.wait();
            return;
        }
        queuedMayEnd.open();
        // The synchronous operation waits here for the queued one to end, so the two must be able
        // to run at the same time. A failed ASSERT leaves only this lambda, not the test.
        ASSERT_TRUE(queuedObserver->waitForReports(1));
    };
    controller->exportPublications(
        publications({"A"}), {}, QUrl::fromLocalFile(homeFile("out.txt")), exporter, queuedObserver);
    const QVariantList answer = controller->exportPublications(publications({"B"}), {}, exporter, nullptr);
    EXPECT_EQ(answer, QVariantList{QStringLiteral("B")}) << "the queued operation's text is not the caller's";
    ASSERT_TRUE(controller->waitForFinals(1)) << "the queued run still ends";
    EXPECT_EQ(controller->scheduledOperationCount(), 0);
    EXPECT_EQ(queuedObserver->reports.constFirst().operation->result(), QVariant(QStringLiteral("A")));
}

} // namespace
