#include "Quotiva/Sources/ZRDocActionListController.h"

#include "platform/ui/ZRImageStore.h"
#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "tests/support/TestSupport.h"

#include <thread>

namespace zr::test::quotiva {
namespace {

// Handlers on a library whose manuscript records are stored publications.
class DocActionListTest : public zr::test::publications::PublicationsLibrary {
protected:
    // A fatal failure in the base SetUp returns from that function alone, so the check keeps this
    // one from building on a library that was not set up.
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        if (HasFatalFailure())
            return;
        styles = std::make_shared<FixedStyleSource>();
        // A style of the system's style package, which has a bibliography.
        inText = styleRecord(1, u("Nature"));
        inText->setFilename(u("nature.csl"));
        handler = std::make_shared<StandInHandler>();
        handler->setStyleSource(styles);
        // The source is shared with the handler, so a style put into it after setStyleSource still
        // counts.
        styles->style = inText;
    }

    // A stored manuscript titled so, with the citekey format.
    std::shared_ptr<ZRPublication> manuscript(const QString& title, quint32 format)
    {
        auto record = publication({{u("title"), title}});
        ZRAppHandler::setCitekeyFormatOfPublication(record, format);
        return record;
    }

    // Builds the record directly instead of through the library's publication(), so it is not a
    // stored one. The problems tests count such a record as still missing.
    static std::shared_ptr<ZRPublication> temporaryRecord(const QString& title)
    {
        auto record = std::make_shared<ZRPublication>();
        record->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        return record;
    }

    std::shared_ptr<FixedStyleSource> styles;
    std::shared_ptr<ZRPublicationStyle> inText;
    std::shared_ptr<StandInHandler> handler;
};

TEST_F(DocActionListTest, AWordManuscriptInAnInTextStyleIsFormattedForItsBibliography)
{
    handler->info = handler->metadata = handler->formats = handler->citations = true;
    handler->record = manuscript(u("Thesis"), 21);
    handler->setCitationCount(3);
    ZRDocActionListController list;
    list.setAppHandler(handler);
    // The whole list is compared, so an extra row or a different order fails as well.
    EXPECT_EQ(rowTexts(list.actionItems()),
        (QStringList{u("-"), u("Format Manuscript"), u("Select Style | Nature"), u("Show Manuscript in Tomely"),
            u("Search Tomely | or just start typing")}));
    for (const auto& row : list.actionItems())
        EXPECT_FALSE(row->isBackable());
}

TEST_F(DocActionListTest, APlainTextManuscriptGetsABibliographyPlaceholderExceptInPages)
{
    handler->info = handler->citations = true;
    handler->record = manuscript(u("Notes"), 0);
    handler->setCitationCount(2);
    ZRDocActionListController list;
    list.setAppHandler(handler);
    // QStringList::contains matches a complete row, so this text must stand alone without a detail
    // after a bar.
    EXPECT_TRUE(rowTexts(list.actionItems()).contains(u("Insert Bibliography Placeholder")));

    // The second handler has the same record, style source and citation count; what sets it apart
    // is its class name, which must suppress the bibliography row.
    auto pages = std::make_shared<StandInHandler>();
    pages->className = u("ZRPG09Handler");
    pages->info = pages->citations = true;
    pages->record = handler->record;
    pages->setStyleSource(styles);
    pages->setCitationCount(2);
    list.setAppHandler(pages);
    // The rows are joined first because contains on a QString looks for a part of the text. That
    // rules out the word in any row, however it is phrased.
    EXPECT_FALSE(rowTexts(list.actionItems()).join(u("/")).contains(u("Bibliography")));
}

// The format number on the record decides the direction of the switch: 22 offers endnotes and 23
// offers footnotes. The badge shows the target of the switch, not the current state.
TEST_F(DocActionListTest, AFootnoteManuscriptOffersItsBibliographyAndTheSwitchToEndnotes)
{
    handler->info = handler->metadata = handler->formats = handler->citations = true;
    handler->record = manuscript(u("Essay"), 22);
    handler->setCitationCount(4);
    ZRDocActionListController list;
    list.setAppHandler(handler);
    const QStringList rows = rowTexts(list.actionItems());
    EXPECT_TRUE(rows.contains(u("Insert Bibliography")));
    EXPECT_TRUE(rows.contains(u("Switch to Endnotes")));
    EXPECT_EQ(list.toggleCitenotesItem()->actionBadgeName(), u("badge_endnote"));
    EXPECT_EQ(undrawnPictures(list.actionItems(), true), QStringList());

    ZRAppHandler::setCitekeyFormatOfPublication(handler->record, 23);
    // The format was changed on the record behind the list's back, so the list is reloaded by
    // hand.
    list.reloadData();
    EXPECT_TRUE(rowTexts(list.actionItems()).contains(u("Switch to Footnotes")));
    EXPECT_EQ(list.toggleCitenotesItem()->actionBadgeName(), u("badge_footnote"));
    EXPECT_EQ(undrawnPictures(list.actionItems(), true), QStringList());
    // Guards against the row keeping the picture of the earlier badge after its name has changed.
    EXPECT_NE(list.toggleCitenotesItem()->badge(), zr::ui::namedImage(u("badge_endnote")));
}

TEST_F(DocActionListTest, TheFormattedCopyOnlyLeadsBackToTheManuscriptAndShakesOnce)
{
    handler->info = handler->citations = true;
    handler->record = temporaryRecord(u("Draft"));
    handler->setCitationCount(2);
    // A formatted version hides the usual rows, search included, although a record and citations
    // are there.
    handler->setFormattedVersion(true);
    ZRDocActionListController list;
    list.setAppHandler(handler);
    EXPECT_EQ(rowTexts(list.actionItems()),
        (QStringList{u("-"), u("Show Unformatted Manuscript | this document is formatted and cannot be modified")}));
    const auto warning = list.showUnformattedItem();
    // The shake may come after setAppHandler has returned, so the main loop runs until the request
    // is counted.
    ASSERT_TRUE(runMainLoopUntil([&] { return warning->attentionRequestCount() == 1; }));
}

TEST_F(DocActionListTest, WithoutARunningApplicationOrManuscriptOnlySearchIsOffered)
{
    handler->info = true;
    ZRDocActionListController list;
    list.setAppHandler(handler);
    EXPECT_EQ(rowTexts(list.actionItems()), (QStringList{u("-"), u("Search Tomely | or just start typing")}));
    handler->record = manuscript(u("Draft"), 0);
    // A process identifier of 0 stands for an application that is not running; the stored
    // manuscript then makes no difference.
    handler->app->processIdentifier = 0;
    list.reloadData();
    EXPECT_EQ(rowTexts(list.actionItems()), (QStringList{u("-"), u("Search Tomely | or just start typing")}));
}

// One way of having problems in a document, with the row expected last in the list. The metadata
// flag picks the source of the count: missing publications when true, unresolved citekeys when
// false. solved must not exceed problems, because the citekey branch indexes the keys with it.
struct ProblemsCase {
    const char* name;
    bool metadata;
    int problems;
    int solved;
    QString row;
};

// Adds the parameter to the existing fixture, so the cases start from the same handler and styles.
class DocProblemsTest : public DocActionListTest, public ::testing::WithParamInterface<ProblemsCase> { };

TEST_P(DocProblemsTest, TheProblemsRowCountsWhatIsStillOpenOrWhatWasSolved)
{
    const ProblemsCase& c = GetParam();
    handler->info = handler->citations = true;
    handler->metadata = c.metadata;
    handler->record = manuscript(u("Paper"), c.metadata ? 21 : 0);
    handler->setCitationCount(1);
    if (c.metadata) {
        // With 5 problems and 3 solved, indexes 0 to 2 become library records and 3 and 4 stay
        // temporary, which gives "2 missing publications".
        QList<std::shared_ptr<ZRPublication>> missing;
        // Added ones are library records; the others are still search results.
        for (int index = 0; index < c.problems; ++index)
            missing.append(index < c.solved ? publication({{u("title"), u("Added %1").arg(index)}})
                                            : temporaryRecord(u("Missing %1").arg(index)));
        handler->setMissingPublications(missing);
    } else {
        QStringList keys;
        for (int index = 0; index < c.problems; ++index)
            keys.append(u("Key%1:2001").arg(index));
        // The keys are registered first and then ignored one by one; an ignored key counts as
        // handled.
        handler->setUnresolvedCitekeys(keys);
        for (int index = 0; index < c.solved; ++index)
            handler->ignoreCitekey(keys.at(index));
    }
    ZRDocActionListController list;
    list.setAppHandler(handler);
    EXPECT_EQ(rowTexts(list.actionItems()).last(), c.row);
    EXPECT_EQ(undrawnPictures(list.actionItems(), true), QStringList()) << "the problems row's picture is drawn";
}

// While something is open the row counts the open ones, 5 - 3 = 2; once nothing is open it counts
// all that were solved. Both wordings are tried with one and with several. The lambda turns the
// case name into the test's suffix, so names must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(Counts, DocProblemsTest,
    ::testing::Values(ProblemsCase{"TwoOfFiveStillMissing", true, 5, 3, u("Resolve Problems | 2 missing publications")},
        ProblemsCase{"OneMissing", true, 2, 1, u("Resolve Problems | 1 missing publication")},
        ProblemsCase{"AllFiveAdded", true, 5, 5, u("All Problems Resolved | 5 publications added")},
        ProblemsCase{"TheOneAdded", true, 1, 1, u("All Problems Resolved | 1 publication added")},
        ProblemsCase{"ThreeKeysUnresolved", false, 3, 0, u("Resolve Problems | 3 unresolved citations")},
        ProblemsCase{"BothKeysHandled", false, 2, 2, u("All Problems Resolved | 2 citations handled")}),
    [](const auto& info) { return std::string(info.param.name); });

// No reload happens between the checks, so statusString has to work from the handler's state at
// the moment of the call. The order matters, as each step builds on the state left by the one
// before.
TEST_F(DocActionListTest, TheStatusNamesTheCountsOrWhyItCannotTell)
{
    handler->info = true;
    ZRDocActionListController list;
    list.setAppHandler(handler);
    EXPECT_EQ(list.statusString(), u("This document has not been saved to disk yet"));
    handler->setQueryingManuscript(true);
    EXPECT_EQ(list.statusString(), u("Scanning citations in this document"));
    handler->setQueryingManuscript(false);
    handler->record = manuscript(u("A title of exactly thirty char"), 21);
    // Fixes the length the expectation rests on: 30 characters are cut to the first 20 plus three
    // dots, while the title of 23 further down appears whole.
    ASSERT_EQ(handler->record->title().size(), 30);
    EXPECT_EQ(list.statusString(), u("No citation yet in document \"A title of exactly t...\""));
    handler->record->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(u("Twenty-three characters")));
    ASSERT_EQ(handler->record->title().size(), 23);
    handler->setCitationCount(4);
    // The pending value means the publications are not counted yet, so the text speaks of scanning
    // and leaves their number out.
    handler->setCitedPublicationCount(ZRAppHandler::pendingCount);
    EXPECT_EQ(list.statusString(), u("Scanning 4 citations in document \"Twenty-three characters\"..."));
    handler->setCitedPublicationCount(1);
    EXPECT_EQ(list.statusString(), u("4 citations of 1 publication in document \"Twenty-three characters\""));
    // Together with the step before, this shows that citations and publications take their
    // singular or plural independently.
    handler->setCitationCount(1);
    handler->setCitedPublicationCount(2);
    EXPECT_EQ(list.statusString(), u("1 citation of 2 publications in document \"Twenty-three characters\""));
    handler->info = false;
    EXPECT_EQ(list.statusString(), u("Front document is document \"Twenty-three characters\""));
}

TEST_F(DocActionListTest, WhileTheHandlerModifiesTheDocumentOneRowFollowsItsStatusText)
{
    handler->info = handler->metadata = handler->formats = handler->citations = true;
    handler->record = manuscript(u("Thesis"), 21);
    handler->setCitationCount(3);
    handler->setModifyingManuscript(true);
    handler->setModificationStatusString(u("Reading citations..."));
    ZRDocActionListController list;
    list.setAppHandler(handler);
    EXPECT_EQ(rowTexts(list.actionItems()), (QStringList{u("-"), u("Reading citations...")}));
    EXPECT_TRUE(list.progressIndicatorItem()->showsProgressIndicator());
    // The handler's worker sets the text.
    std::thread worker([&] { handler->setModificationStatusString(u("Formatting citation 2/3...")); });
    // The text was set on another thread, so after the join the test still has to run the main
    // loop before the row can be expected to show it.
    worker.join();
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return list.progressIndicatorItem()->messageString() == u("Formatting citation 2/3..."); }));

    handler->setModifyingManuscript(false);
    list.reloadData();
    EXPECT_FALSE(list.progressIndicatorItem()->showsProgressIndicator());
    // Once the handler stops modifying the document, a reload must drop the observer, or later
    // texts would still reach the row.
    EXPECT_EQ(list.appHandlerObserver(), nullptr);
    handler->setModificationStatusString(u("Finishing..."));
    // The condition never holds, so the loop runs for the full 50 milliseconds and gives an
    // unwanted update time to arrive.
    runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(list.progressIndicatorItem()->messageString(), u("Formatting citation 2/3..."));
}

} // namespace
} // namespace zr::test::quotiva
