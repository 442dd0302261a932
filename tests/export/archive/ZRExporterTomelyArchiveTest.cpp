// The archive exporter and the other record exporters as the export
// controller makes them, and the archive's entire-library warning.

#include "ZRFoundation/export/archive/ZRExporterTomelyArchive.h"
#include "ZRFoundation/export/endnote/ZRExporterEndnoteXML.h"
#include "ZRFoundation/export/ris/ZRExporterRIS.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace zr::test::exporting;

using zr::test::u;

// Runs against the controller and library that ExportFixture supplies. The warning prompt is set
// through a static call and therefore outlives the test that set it, so the fixture takes it away
// again after each test.
class RecordExporters : public ExportFixture {
protected:
    void TearDown() override
    {
        // The prompt installed below captures local variables of its test by reference. If it
        // stayed in place, a later test that chose the entire library would call into a stack
        // frame that is gone.
        ZRExporterTomelyArchive::setWarningPrompt({});
        ExportFixture::TearDown();
    }
    // Gives null when the plugin is missing or is of another class, so callers assert on the
    // result before they use it.
    std::shared_ptr<ZRExporterTomelyArchive> archive()
    {
        return std::dynamic_pointer_cast<ZRExporterTomelyArchive>(controller->pluginWithIdentifier(ZRExporterTomelyArchiveIdentifier));
    }
};

TEST_F(RecordExporters, TheControllerMakesEachWithItsNamesAndLimits)
{
    struct Case {
        QString identifier;
        const char* name;
        QStringList extensions;
        qint64 limit;
    };
    // The last number is the operation queue's limit: two RIS or EndNote exports may run side by
    // side, but one archive at a time. Extensions are compared as ordered lists, so "ris" has to
    // come before "txt".
    const std::vector<Case> cases{{ZRExporterRISIdentifier, "Refman RIS File", {u("ris"), u("txt")}, 2},
        {ZRExporterIDEndnoteXML, "EndNote XML Library", {u("xml")}, 2},
        {ZRExporterTomelyArchiveIdentifier, "Tomely Archive", {u("tmly")}, 1}};
    for (const Case& c : cases) {
        const auto exporter = std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(c.identifier));
        ASSERT_TRUE(exporter) << c.identifier.toStdString();
        EXPECT_EQ(exporter->name(), u(c.name));
        EXPECT_EQ(exporter->supportedFileExtensions(), c.extensions);
        EXPECT_EQ(exporter->operationQueue()->maxConcurrentOperationCount(), c.limit) << c.name;
    }
    const auto tomely = archive();
    ASSERT_TRUE(tomely);
    EXPECT_FALSE(tomely->exportSmartMode());
}

TEST_F(RecordExporters, ASynchronousRunAnswersTheRISText)
{
    auto publication = ZRManagedObject::newObject<ZRPublication>(library());
    publication->setType(400);
    publication->setSubtype(400);
    publication->setTitle(u("Asked For At Once"));
    ASSERT_TRUE(publication->save());
    const auto ris = std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(ZRExporterRISIdentifier));
    // The results come back from the call itself, so the test needs no waiting and no event loop.
    const QVariantList results = controller->exportPublications({publication}, {}, ris, nullptr);
    ASSERT_EQ(results.size(), 1);
    // The ID is the publication's uuid, which differs from run to run and is therefore taken from
    // the object. Comparing the start alone leaves the fields after T1 open.
    EXPECT_TRUE(results.first().toString().startsWith(u("TY  - JOUR\nID  - ") + publication->uuid() + u("\nT1  - Asked For At Once\n")))
        << results.first().toString().toStdString();
}

TEST_F(RecordExporters, EndnoteChoicesAreStoredAndReadBack)
{
    const auto endnote = std::dynamic_pointer_cast<ZRExporterEndnoteXML>(controller->pluginWithIdentifier(ZRExporterIDEndnoteXML));
    ASSERT_TRUE(endnote);
    EXPECT_EQ(endnote->endnoteXMLFormat(), 0);
    EXPECT_EQ(endnote->sourceFormat(), 0);
    endnote->endnoteFormatDidChange(1);
    endnote->sourceFormatDidChange(1);
    EXPECT_EQ(library()->metadataIntegerValueForKey(ZRExporterEndnoteXMLFormatKey), 1);
    EXPECT_EQ(library()->metadataIntegerValueForKey(ZRExporterEndnoteXMLSourceFormatKey), 1);
    // A second controller is asked for the exporter, so the check does not lean on the object that
    // was just changed: the 1s have to come back through the library's metadata.
    const auto again = ZRPluginController::create<TestExportController>();
    const auto reloaded = std::dynamic_pointer_cast<ZRExporterEndnoteXML>(again->pluginWithIdentifier(ZRExporterIDEndnoteXML));
    EXPECT_EQ(reloaded->endnoteXMLFormat(), 1);
    EXPECT_EQ(reloaded->sourceFormat(), 1);
}

TEST_F(RecordExporters, TheEntireLibraryWarningCanBeCancelledAndSuppressed)
{
    const auto exporter = archive();
    ASSERT_TRUE(exporter);
    int asked = 0;
    // The first flag says whether to continue, the second whether "Do not show again" was ticked.
    // The prompt captures this variable by reference, so assigning to it later changes the next
    // reply.
    ZRArchiveWarningAnswer answer{false, false};
    ZRExporterTomelyArchive::setWarningPrompt([&](const ZRArchiveWarning& warning) {
        ++asked;
        EXPECT_EQ(warning.messageText, u("Tomely archives and backups"));
        EXPECT_EQ(warning.defaultButton, u("Continue"));
        EXPECT_EQ(warning.suppressionButtonTitle, u("Do not show again"));
        return answer;
    });

    // Cancelled: back to the selected publications, the collections box off.
    exporter->scopeChooser().selectItemWithTag(ZRExportScopeEntireLibrary);
    exporter->scopeDidChange();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(exporter->scope(), ZRExportScopeSelectedPublications);
    // The scope is held twice, by the exporter and as a static value shared by exporters. A
    // cancelled choice has to be rolled back in both.
    EXPECT_EQ(ZRExporter::exportScope(), ZRExportScopeSelectedPublications);
    EXPECT_FALSE(exporter->saveCollectionsEnabled());

    // Cancelled with "Do not show again": stored, and never asked again.
    answer = {false, true};
    exporter->scopeChooser().selectItemWithTag(ZRExportScopeEntireLibrary);
    exporter->scopeDidChange();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(exporter->scope(), ZRExportScopeSelectedPublications);
    // The tick counts although the answer was to cancel: the scope goes back, yet the suppression
    // is stored.
    EXPECT_TRUE(library()->metadataBoolValueForKey(ZRExporterTomelyArchiveWholeLibraryWarningKey));
    exporter->scopeChooser().selectItemWithTag(ZRExportScopeEntireLibrary);
    exporter->scopeDidChange();
    // The count stays at 2, and this time the choice stands: a suppressed warning means going on,
    // not repeating the last answer, which was to cancel.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ZRExporter::exportScope(), ZRExportScopeEntireLibrary);
    EXPECT_TRUE(exporter->saveCollectionsEnabled());

    // Other scopes never ask.
    exporter->scopeChooser().selectItemWithTag(ZRExportScopeSelectedCollections);
    exporter->scopeDidChange();
    EXPECT_EQ(ZRExporter::exportScope(), ZRExportScopeSelectedCollections);
}

TEST_F(RecordExporters, CheckBoxesAreKeptInTheLibraryAndReachTheOperation)
{
    // The host gives the controller its library; the operation reads the boxes from there.
    controller->setPersistentLibraryStoreCoordinator(library());
    const auto exporter = archive();
    // Annotations and supplements get opposite values, so exchanging their two keys would make the
    // checks fail.
    exporter->toggleSaveAnnotations(true);
    exporter->toggleSaveSupplements(false);
    exporter->toggleSaveCollections(true);
    EXPECT_EQ(library()->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveAnnotations), 1);
    EXPECT_EQ(library()->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveSupplements), 0);
    EXPECT_EQ(library()->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveCollections), 1);
    ZRExporter::setExportScope(ZRExportScopeSelectedCollections);
    // The operation is made with empty lists and is never run, so x.tmly is not written. It is
    // here just to be asked for its settings.
    const auto operation = std::dynamic_pointer_cast<ZRExportOperationTomelyArchive>(
        exporter->newExportOperation({}, {}, QUrl::fromLocalFile(homeFile(u("x.tmly"))), nullptr));
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->saveAnnotations());
    EXPECT_FALSE(operation->saveSupplements());
    EXPECT_EQ(operation->exportScope(), ZRExportScopeSelectedCollections);

    // Smart mode is set after the operation was made, so this shows that the flag still reaches an
    // operation by the time it has begun.
    exporter->setExportSmartMode(true);
    exporter->didBeginOperation(operation);
    EXPECT_TRUE(operation->exportSmartMode());
}

} // namespace
