#include "Quotiva/Sources/ZRActionListController.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zr::test::quotiva {
namespace {

const QString search = QStringLiteral("Search Another Publication | or just start typing");

struct ActionListCase {
    const char* name;
    QString className;
    bool references, citations, info, formats, metadata, saved;
    quint32 format;
    bool altKey;
    bool customCitekeys;
    bool multiple;
    QStringList rows;
};

class ActionListTest : public ::testing::TestWithParam<ActionListCase> { };

TEST_P(ActionListTest, OffersTheRowsTheHandlerTheDocumentAndTheKeysAllow)
{
    const ActionListCase& c = GetParam();
    auto handler = std::make_shared<StandInHandler>();
    handler->className = c.className;
    handler->references = c.references;
    handler->citations = c.citations;
    handler->info = c.info;
    handler->formats = c.formats;
    handler->metadata = c.metadata;
    auto styles = std::make_shared<FixedStyleSource>();
    styles->style = styleRecord(1, QStringLiteral("Nature"));
    handler->setStyleSource(styles);
    if (c.saved) {
        handler->record = std::make_shared<ZRPublication>();
        ZRAppHandler::setCitekeyFormatOfPublication(handler->record, c.format);
    }
    ZRListEnvironment environment = quietEnvironment();
    environment.optionKeyDown = [&c] { return c.altKey; };
    environment.libraryMetadataBool = [&c](const QString& key) {
        return key == ZRQuotivaAppEnableCustomCitekeyKey && c.customCitekeys;
    };
    ZRActionListController list(environment);
    list.setAppHandler(handler);
    list.setMultiplePublications(c.multiple);
    list.reloadData();
    EXPECT_EQ(rowTexts(list.actionItems()), c.rows);
    EXPECT_EQ(list.numberOfRowsInListView(*list.listView()), c.rows.size());
    EXPECT_EQ(undrawnPictures(list.actionItems(), true), QStringList()) << "every badge a row lays over its image is drawn";
}

const QString w = QStringLiteral("ZRStandInHandler");

INSTANTIATE_TEST_SUITE_P(HandlerKinds, ActionListTest,
    ::testing::Values(
        ActionListCase{"WordOfAnUnknownVersion", u("ZRMWHandler"), true, true, true, true, true, true, 1, false, false,
            false,
            {u("-"), u("Cannot Insert Citation | this version of Microsoft Word is not supported"),
                u("Copy to Clipboard"), search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"PagesOfAnUnknownVersion", u("ZRPGHandler"), true, true, true, false, false, true, 1, false,
            false, false,
            {u("-"), u("Cannot Insert Citation | this version of Pages is not supported"), u("Copy to Clipboard"),
                search, u("QuickLook"), u("Show in Tomely"), u("Select Style | Nature")}},
        ActionListCase{"WriterIsAVersionOfWordAndSupported", u("ZRMWWriterHandler"), true, true, true, true, true, true,
            1, false, false, false,
            {u("-"), u("Insert Citation"), u("Insert Footnote | press the alt/option key to insert an endnote"),
                search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"UnsavedDocument", w, true, true, true, true, true, false, 1, false, false, false,
            {u("-"), u("Cannot Insert Citation | you need to save your document first"), u("Copy to Clipboard"),
                search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"MetadataWithAltHeld", w, true, true, true, true, true, true, 1, true, false, false,
            {u("-"), u("Insert Citation"), u("Insert Endnote | release the alt/option key to insert a footnote"),
                search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"FootnoteFormat", w, true, true, true, true, true, true, 22, false, false, false,
            {u("-"), u("Insert Footnote"), search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"EndnoteFormat", w, true, true, true, true, true, true, 23, true, false, false,
            {u("-"), u("Insert Endnote"), search, u("QuickLook"), u("Show in Tomely")}},
        ActionListCase{"SeveralPublications", w, true, true, true, true, true, true, 21, false, false, true,
            {u("-"), u("Insert Citation | the citation will include several publications"), search, u("QuickLook"),
                u("Show in Tomely")}},
        ActionListCase{"PlainTextEditor", w, true, true, false, false, false, true, 0, false, false, false,
            {u("-"), u("Insert Citekey"), u("Insert Formatted Reference"), search, u("QuickLook"),
                u("Show in Tomely"), u("Select Style | Nature")}},
        ActionListCase{"ReferencesOnlyWithCustomCitekeys", w, true, false, false, false, false, true, 0, false, true,
            false,
            {u("-"), u("Insert Citekey"), u("Insert Formatted Reference"), u("Copy to Clipboard"), search,
                u("QuickLook"), u("Show in Tomely"), u("Select Style | Nature")}},
        ActionListCase{"ReferencesOnly", w, true, false, false, false, false, true, 0, false, false, false,
            {u("-"), u("Insert Formatted Reference"), u("Copy to Clipboard"), search, u("QuickLook"),
                u("Show in Tomely"), u("Select Style | Nature")}},
        ActionListCase{"NothingToInsert", w, false, false, false, false, false, true, 0, false, false, false,
            {u("-"), u("Copy to Clipboard"), search, u("QuickLook"), u("Show in Tomely"), u("Select Style | Nature")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionListControllerTest, WithoutAHandlerOffersCopyingAndTheLibraryOnly)
{
    ZRActionListController list(quietEnvironment());
    EXPECT_EQ(rowTexts(list.actionItems()),
        (QStringList{u("-"), u("Copy to Clipboard"), u("QuickLook"), u("Show in Tomely")}));
    list.reloadData();
    EXPECT_EQ(rowTexts(list.actionItems()),
        (QStringList{u("-"), search, u("QuickLook"), u("Copy to Clipboard"), u("Show in Tomely")}));
    // The gear of copying and the eye of QuickLook are pictures of their own.
    EXPECT_EQ(undrawnPictures({list.quicklookItem(), list.copyToClipboardItem(), list.showInTomelyItem()}, true), QStringList());
    EXPECT_NE(list.quicklookItem()->image(), list.copyToClipboardItem()->image());
}

TEST(ActionListControllerTest, TheFileManagerInFrontShowsTheFileAndTheHostInFrontShowsTheRecordFirst)
{
    auto handler = std::make_shared<StandInHandler>();
    handler->record = std::make_shared<ZRPublication>();
    handler->app->desktopEntryIdentifier = u("org.example.Files");
    ZRActionListController list(quietEnvironment());
    list.setAppHandler(handler);
    list.reloadData();
    ASSERT_GE(list.actionItems().size(), 2);
    EXPECT_EQ(list.actionItems().at(1), list.showInFinderItem()) << rowTexts(list.actionItems()).join(u("/")).toStdString();
    EXPECT_EQ(list.showInFinderItem()->doubleAction(), QByteArrayLiteral("showInFinder:"));
    EXPECT_GT(list.actionItems().indexOf(list.showInTomelyItem()), 1) << "after the other rows";

    handler->app->desktopEntryIdentifier = u("tomely");
    list.reloadData();
    EXPECT_EQ(list.actionItems().at(1), list.showInTomelyItem());
    EXPECT_FALSE(list.actionItems().contains(list.showInFinderItem()));
}

TEST(ActionListControllerTest, RowsKeepTheirIdentityAndTheWarningShakesOnceWhenFirstShown)
{
    auto handler = std::make_shared<StandInHandler>();
    handler->className = u("ZRMWHandler");
    handler->info = handler->metadata = true;
    handler->record = std::make_shared<ZRPublication>();
    ZRActionListController list(quietEnvironment());
    list.setAppHandler(handler);
    const auto copy = list.copyToClipboardItem();
    list.reloadData();
    const auto warning = list.unsupportedVersionItem();
    EXPECT_FALSE(warning->isSelectable());
    EXPECT_TRUE(warning->doubleAction().isEmpty());
    ASSERT_TRUE(runMainLoopUntil([&] { return warning->attentionRequestCount() == 1; }));
    list.reloadData();
    EXPECT_EQ(list.copyToClipboardItem(), copy);
    EXPECT_EQ(list.actionItems().at(1), warning);
}

TEST(ActionListControllerTest, TheNoteRowFollowsTheAltKeyAcrossReloads)
{
    auto handler = std::make_shared<StandInHandler>();
    handler->info = handler->metadata = handler->citations = true;
    handler->record = std::make_shared<ZRPublication>();
    ZRAppHandler::setCitekeyFormatOfPublication(handler->record, 1);
    bool alt = true;
    ZRListEnvironment environment = quietEnvironment();
    environment.optionKeyDown = [&alt] { return alt; };
    ZRActionListController list(environment);
    list.setAppHandler(handler);
    list.reloadData();
    EXPECT_EQ(list.insertCitenoteItem()->doubleAction(), QByteArrayLiteral("insertEndnote:"));
    alt = false;
    list.reloadData();
    EXPECT_EQ(list.insertCitenoteItem()->doubleAction(), QByteArrayLiteral("insertFootnote:"));
    EXPECT_EQ(list.insertCitenoteItem()->messageString(), u("Insert Footnote"));
}

} // namespace
} // namespace zr::test::quotiva
