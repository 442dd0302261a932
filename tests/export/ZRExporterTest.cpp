/*
 * Pins down what an exporter does around its operations: which scopes it offers and remembers,
 * what it puts in the save panel, how a filter narrows the publications and when an observer is
 * told. A scope choice lives in the chooser until scopeDidChange writes it to the library's
 * metadata, where the static exportScope reads it. Exports with a file URL finish on another
 * thread, so those tests wait for the observer's report before they read it. Exports without a URL
 * hand their texts back directly or through a SynchronousRun.
 */
#include "tests/export/ExportTestSupport.h"

using namespace zr::test::exporting;

namespace {

using Exporters = ExportFixture;

TEST_F(Exporters, ANewExporterAllowsEveryScope)
{
    const auto entries = exporter->scopeChooser().entries();
    ASSERT_EQ(entries.size(), 3);
    // A tag is also the entry's position in the list, so the scopes must stay in the order 0, 1,
    // 2.
    for (qint32 tag = 0; tag < 3; ++tag) {
        EXPECT_EQ(entries.at(tag).tag, tag);
        EXPECT_TRUE(entries.at(tag).enabled);
    }
    EXPECT_TRUE(exporter->allowSelectedPublicationsExport());
    EXPECT_TRUE(exporter->allowSelectedCollectionExport());
    EXPECT_TRUE(exporter->allowSelectedEntireLibraryExport());
}

TEST_F(Exporters, DisablingTheChosenScopeChoosesTheFirstStillAllowedAndNoneLeavesItAlone)
{
    ZRExportScopeChooser& chooser = exporter->scopeChooser();
    chooser.selectItemWithTag(ZRExportScopeSelectedCollections);
    exporter->setAllowSelectedPublicationsExport(false);
    EXPECT_EQ(chooser.selectedTag(), ZRExportScopeSelectedCollections) << "another entry went";
    // Publications went off just before, so the entire library is the first entry still allowed
    // and the selection falls to it.
    exporter->setAllowSelectedCollectionExport(false);
    EXPECT_EQ(chooser.selectedTag(), ZRExportScopeEntireLibrary);
    EXPECT_FALSE(chooser.isEntryEnabled(ZRExportScopeSelectedCollections));
    // With no entry allowed the selection stays on the entire library, although that entry is now
    // disabled too.
    exporter->setAllowSelectedEntireLibraryExport(false);
    EXPECT_EQ(chooser.selectedTag(), ZRExportScopeEntireLibrary) << "nothing left to choose";
    EXPECT_EQ(ZRExporter::exportScope(), 0) << "the chooser's own changes are not stored";
    // Allowing an entry again can also move the selection: the chosen entry is disabled, so the
    // first allowed one, publications, takes over.
    exporter->setAllowSelectedPublicationsExport(true);
    EXPECT_EQ(chooser.selectedTag(), ZRExportScopeSelectedPublications);
}

TEST_F(Exporters, TheScopeIsOneLibrarySettingForEveryExporter)
{
    EXPECT_EQ(ZRExporter::exportScope(), ZRExportScopeSelectedPublications) << "never stored";
    exporter->scopeChooser().selectItemWithTag(ZRExportScopeEntireLibrary);
    // Selecting in the chooser alone stores nothing; this call copies the selected tag, 2, into
    // the metadata, where it is kept as text.
    exporter->scopeDidChange();
    EXPECT_EQ(library()->metadataValueForKey(ZRExporterScopeKey), QStringLiteral("2"));
    // A second exporter with its own identifier must neither reset the stored scope nor keep one
    // of its own.
    const auto other = ZRPlugin::create<TextExporter>({}, QStringLiteral("Other"), QStringLiteral("com.test.other"));
    EXPECT_EQ(ZRExporter::exportScope(), ZRExportScopeEntireLibrary);
}

TEST_F(Exporters, TheExportPanelOffersTheFormatsAndTheOptionsView)
{
    auto view = std::make_shared<ZRPluginView>();
    // The loader is static and captures a local by reference, so it is set only around the create
    // call and cleared before the test can return. The panel must still show the view after the
    // loader is gone.
    ZRPlugin::setInterfaceLoader([&](ZRPlugin&) { return ZRPluginInterface{view, nullptr}; });
    const auto withView = ZRPlugin::create<TextExporter>({});
    ZRPlugin::setInterfaceLoader({});
    const ZRExportPanel panel = withView->savePanel();
    EXPECT_EQ(panel.prompt, QStringLiteral("Export"));
    EXPECT_EQ(panel.accessoryView, view);
    EXPECT_TRUE(panel.canCreateDirectories);
    EXPECT_TRUE(panel.extensionHidden);
    EXPECT_FALSE(panel.choosesFolders);
    EXPECT_TRUE(panel.allowedFileTypes.isEmpty());
}

TEST_F(Exporters, AFilterThatRejectsEverythingStillRunsOneOperation)
{
    exporter->filter = [](const ZRPublicationProtocol&) { return false; };
    const auto observer = std::make_shared<RecordingObserver>();
    exporter->exportPublications({std::make_shared<FakePublication>(QStringLiteral("A"))}, {},
        QUrl::fromLocalFile(homeFile(QStringLiteral("out.txt"))), observer);
    // One report must come even when no publication is left, or a caller waiting for the end of
    // the export would wait in vain.
    ASSERT_TRUE(observer->waitForReports(1));
    EXPECT_TRUE(observer->reports.constFirst().publications.isEmpty());
    EXPECT_TRUE(observer->reports.constFirst().operation->publications().isEmpty());
}

TEST_F(Exporters, AFilterKeepsOnlyWhatItAccepts)
{
    exporter->filter = [](const ZRPublicationProtocol& publication) { return publication.uuid() != QLatin1String("B"); };
    // One operation handles the whole list and joins what passed the filter in the given order, so
    // the result is the single text "A,C" and not two entries.
    const QVariantList texts = controller->exportPublications({std::make_shared<FakePublication>(QStringLiteral("A")),
                                                                   std::make_shared<FakePublication>(QStringLiteral("B")),
                                                                   std::make_shared<FakePublication>(QStringLiteral("C"))},
        {}, exporter, nullptr);
    EXPECT_EQ(texts, QVariantList{QStringLiteral("A,C")});
}

TEST_F(Exporters, InASynchronousRunTheObserverHearsBeforeTheCallReturns)
{
    const auto observer = std::make_shared<RecordingObserver>();
    {
        const ZRPlugin::SynchronousRun run(*exporter);
        // Inside the run's scope the operation is finished when this call returns, so the report
        // is read without waiting.
        exporter->exportPublications({std::make_shared<FakePublication>(QStringLiteral("A"))}, {}, QUrl(), observer);
        ASSERT_EQ(observer->reports.size(), 1) << "already told";
        EXPECT_EQ(run.results(), QVariantList{QStringLiteral("A")});
    }
    // The report comes on the calling thread here, unlike in an export to a file.
    EXPECT_EQ(observer->reports.constFirst().thread, std::this_thread::get_id());
    EXPECT_EQ(observer->reports.constFirst().publications, QStringList{QStringLiteral("A")});
}

TEST_F(Exporters, TheObserverHearsOfFailedOperationsAndTheErrorIsKept)
{
    // The hook makes the operation end with an error, which must neither suppress the report nor
    // remove the publication from it.
    exporter->hook = [](TextExportOperation& operation) {
        operation.setError(ZRError(QStringLiteral("TextExporter"), 1101, QStringLiteral("disk full")));
    };
    const auto observer = std::make_shared<RecordingObserver>();
    controller->exportPublications({std::make_shared<FakePublication>(QStringLiteral("A"))}, {},
        QUrl::fromLocalFile(homeFile(QStringLiteral("out.txt"))), exporter, observer);
    ASSERT_TRUE(observer->waitForReports(1));
    // The errors belong to a run on another thread, so they are read only after both the
    // observer's report and the controller's final call have arrived.
    ASSERT_TRUE(controller->waitForFinals(1));
    EXPECT_EQ(observer->reports.constFirst().publications, QStringList{QStringLiteral("A")});
    ASSERT_EQ(exporter->lastErrors().size(), 1);
    EXPECT_EQ(exporter->lastErrors().constFirst().code(), 1101);
    EXPECT_NE(observer->reports.constFirst().thread, std::this_thread::get_id()) << "on the exporter's queue";
}

} // namespace
