#include "Quotiva/Sources/ZRProblemListController.h"

#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zr::test::quotiva {
namespace {

class ProblemListTest : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // handler would be set up on a library that failed to open.
        if (HasFatalFailure())
            return;
        handler = std::make_shared<StandInHandler>();
        // Metadata is left alone here; the tests about missing publications switch it on
        // themselves.
        handler->info = handler->citations = true;
    }

    // A missing publication: a search result until the user adds it, kept
    // in the non-resident store with a row of its own.
    std::shared_ptr<ZRPublication> searchResult(const QString& title, qint64 row)
    {
        auto record = std::make_shared<ZRPublication>();
        record->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        record->setRowUID(row);
        return record;
    }

    std::shared_ptr<StandInHandler> handler;
};

TEST_F(ProblemListTest, MissingPublicationsCountWhatWasAddedAndSelectTheNextStep)
{
    handler->metadata = true;
    handler->record = publication({{u("title"), u("Paper")}});
    const auto added = publication({{u("title"), u("Added")}});
    // One record from the library and two search results: the first row comes out active and
    // counts as added, the other two as missing.
    const QList<std::shared_ptr<ZRPublication>> missing{
        added, searchResult(u("Missing A"), 91001), searchResult(u("Missing B"), 91002)};
    handler->setMissingPublications(missing);
    ZRProblemListController list;
    layOut(list);
    list.setAppHandler(handler);
    list.reloadData();
    EXPECT_EQ(list.statusString(), u("1 publication added, 2 more missing from your library"));
    EXPECT_EQ(rowTexts(list.rows()),
        (QStringList{u("-"), u("Back"),
            u("Add all the Missing Publications to your Library | or double-click on publications listed below"),
            u("-"), u("?"), u("?"), u("?")}));
    ASSERT_EQ(list.publicationItems().size(), 3);
    EXPECT_TRUE(list.publicationItems().at(0)->isActive());
    EXPECT_FALSE(list.publicationItems().at(1)->isActive());
    list.selectDefaultItem();
    EXPECT_EQ(list.listView()->selectedItem(), std::shared_ptr<ZRQListItem>(list.addMissingPublicationsItem()));
    // Four fixed rows, two of them separators, plus one row for each of the three publications.
    EXPECT_EQ(list.numberOfRowsInListView(*list.listView()), 7);

    // The same three places, now all filled from the library. With nothing left to add, the
    // message changes and the default selection moves from the add row to the back row.
    const QList<std::shared_ptr<ZRPublication>> all{added, publication({{u("title"), u("Missing A")}}),
        publication({{u("title"), u("Missing B")}})};
    handler->setMissingPublications(all);
    list.reloadData();
    EXPECT_EQ(list.addMissingPublicationsItem()->messageString(), u("All Missing Publications Added"));
    EXPECT_EQ(list.statusString(), u("3 publications added to your library"));
    list.selectDefaultItem();
    EXPECT_EQ(list.listView()->selectedItem(), std::shared_ptr<ZRQListItem>(list.backItem()));
}

// One row of the status table: how many publications are in the library, how many are not, and the
// text expected. Counts of 0 and 1 take the singular. When both counts are above zero, the noun
// follows the added count and the missing part says "more"; when nothing is missing, that part is
// dropped.
struct MissingStatusCase {
    int added;
    int missing;
    QString status;
};

// WithParamInterface adds the parameter to the existing fixture, so each case runs with its own
// handler and library set-up.
class MissingStatusTest : public ProblemListTest, public ::testing::WithParamInterface<MissingStatusCase> { };

TEST_P(MissingStatusTest, SaysHowManyWereAddedAndHowManyAreStillMissing)
{
    handler->metadata = true;
    QList<std::shared_ptr<ZRPublication>> missing;
    for (int index = 0; index < GetParam().added; ++index)
        missing.append(publication({{u("title"), u("Added %1").arg(index)}}));
    // Each search result gets its own row UID, counting up from 92000, so that no two share a row.
    for (int index = 0; index < GetParam().missing; ++index)
        missing.append(searchResult(u("Missing %1").arg(index), 92000 + index));
    handler->setMissingPublications(missing);
    ZRProblemListController list;
    layOut(list);
    list.setAppHandler(handler);
    list.reloadData();
    EXPECT_EQ(list.statusString(), GetParam().status);
}

// The singular says "publication" as every other text does.
INSTANTIATE_TEST_SUITE_P(Counts, MissingStatusTest,
    ::testing::Values(MissingStatusCase{0, 0, u("0 publication missing from your library")},
        MissingStatusCase{0, 1, u("1 publication missing from your library")},
        MissingStatusCase{0, 4, u("4 publications missing from your library")},
        MissingStatusCase{1, 0, u("1 publication added to your library")},
        MissingStatusCase{2, 0, u("2 publications added to your library")},
        MissingStatusCase{2, 3, u("2 publications added, 3 more missing from your library")}));

TEST_F(ProblemListTest, UnresolvedKeysAreWarningsUntilBoundOrIgnored)
{
    handler->record = publication({{u("title"), u("A rather long manuscript title")}});
    const auto bound = publication({{u("title"), u("Bound")}});
    handler->setUnresolvedCitekeys({u("Smith:2001"), u("Jones:1999"), u("Brown:2010"), u("Green:2020")});
    handler->resolveCitekey(u("Jones:1999"), bound);
    handler->ignoreCitekey(u("Brown:2010"));
    ZRProblemListController list;
    layOut(list);
    list.setAppHandler(handler);
    list.reloadData();
    // Rows keep the order in which the keys were set; binding or ignoring a key changes its text
    // but does not move or remove it.
    EXPECT_EQ(rowTexts(list.rows()),
        (QStringList{u("-"), u("Back"), u("Warning: Unknown Publication for \"Smith:2001\""),
            u("Resolved: \"Jones:1999\""), u("Ignored: \"Brown:2010\""),
            u("Warning: Unknown Publication for \"Green:2020\"")}));
    // Bound and ignored keys both count as resolved, so one of each gives 2 of 4. The title is cut
    // after 20 characters and followed by three dots.
    EXPECT_EQ(list.statusString(), u("2 of 4 problems resolved in \"A rather long manusc...\""));
    EXPECT_EQ(list.citekeyItems().at(1)->actionImageName(), u("warning_resolved"));
    EXPECT_EQ(list.citekeyItems().at(0)->actionImageName(), u("warning_small"));
    EXPECT_EQ(undrawnPictures(list.rows(), true), QStringList());
    list.selectDefaultItem();
    EXPECT_EQ(list.listView()->selectedItem(), std::shared_ptr<ZRQListItem>(list.citekeyItems().at(0)));
    // Holding the first row keeps it alive, so a rebuilt row could not reuse its address and pass
    // the comparison by chance.
    const auto first = list.citekeyItems().at(0);
    list.reloadData();
    EXPECT_EQ(list.citekeyItems().at(0), first) << "rows are rebuilt only when the keys change";
}

TEST_F(ProblemListTest, KeyStatusTextsBySizeAndName)
{
    handler->record = publication({{u("title"), u("Short")}});
    handler->setUnresolvedCitekeys({u("Smith:2001")});
    ZRProblemListController list;
    layOut(list);
    list.setAppHandler(handler);
    list.reloadData();
    EXPECT_EQ(list.statusString(), u("1 problem in \"Short\""));
    handler->ignoreCitekey(u("Smith:2001"));
    list.reloadData();
    // The noun follows the total, not the resolved count, and the "of" form appears only once
    // something is resolved.
    EXPECT_EQ(list.statusString(), u("1 of 1 problem resolved in \"Short\""));
    // Without a record there is no title to quote, so the text falls back to "this document". The
    // key ignored earlier does not count against the new pair.
    handler->record = nullptr;
    handler->setUnresolvedCitekeys({u("A:1"), u("B:2")});
    list.reloadData();
    EXPECT_EQ(list.statusString(), u("2 problems in this document"));
}

TEST_F(ProblemListTest, TheCitekeyActionsShowThePrimaryHitsAndToggleTheRest)
{
    handler->record = publication({{u("title"), u("Paper")}});
    handler->setUnresolvedCitekeys({u("Smith:2001")});
    QList<std::shared_ptr<ZRPublication>> candidates;
    for (int index = 0; index < 7; ++index)
        candidates.append(publication({{u("title"), u("Candidate %1").arg(index)}}));
    QString asked;
    // The lookup returns all candidates and writes through its pointer how many of them are
    // primary. It captures locals by reference, so they are declared before the list and outlive
    // it.
    ZRCitekeyActionListController list([&](const QString& key, quint64* primary) {
        asked = key;
        *primary = 2;
        return std::optional(candidates);
    });
    list.setAppHandler(handler);
    list.setCitekey(u("Smith:2001"));
    list.reloadData();
    EXPECT_EQ(asked, u("Smith:2001"));
    // Of 7 candidates the 2 primary ones are shown, which leaves 5 for the toggle row to offer.
    // The status text counts the 2 shown.
    EXPECT_EQ(list.publicationItems().size(), 2);
    EXPECT_EQ(rowTexts(list.actionItems()),
        (QStringList{u("Show 5 More Results"), u("Ignore \"Smith:2001\""), u("Show \"Smith:2001\" in writer")}));
    EXPECT_EQ(list.statusString(), u("2 results for \"Smith:2001\""));
    EXPECT_EQ(list.numberOfRowsInListView(*list.listView()), 6);

    // Takes effect without a reload. The label still says 5, the number of results beyond the
    // primary ones.
    list.toggleCitekeyResults();
    EXPECT_EQ(list.publicationItems().size(), 7);
    EXPECT_EQ(list.toggleCitekeyResultsItem()->messageString(), u("Hide the 5 Less Relevant Results"));

    handler->resolveCitekey(u("Smith:2001"), candidates.at(1));
    list.reloadData();
    // Active marks the candidate bound to the key here; the other candidates come from the library
    // too and stay inactive.
    EXPECT_TRUE(list.publicationItems().at(1)->isActive());
    EXPECT_FALSE(list.publicationItems().at(0)->isActive());
    EXPECT_FALSE(list.actionItems().contains(list.ignoreCitekeyItem())) << "a bound key cannot be ignored";
}

TEST_F(ProblemListTest, ACitekeyListWithoutCandidatesOrKey)
{
    ZRCitekeyActionListController list([](const QString&, quint64* primary) {
        *primary = 0;
        // The optional does hold a value, an empty list, which is not the same as returning no
        // value.
        return std::optional(QList<std::shared_ptr<ZRPublication>>());
    });
    list.setAppHandler(handler);
    list.reloadData();
    // Without a citekey there are no results or key actions to list, and a single row remains.
    EXPECT_EQ(list.numberOfRowsInListView(*list.listView()), 1);
    list.setCitekey(u("Nobody:1900"));
    list.reloadData();
    EXPECT_EQ(list.statusString(), u("No result for \"Nobody:1900\""));
    // With 0 candidates and 0 primary hits nothing is held back, so there is nothing to toggle.
    EXPECT_EQ(list.actionItems().size(), 2) << "ignore and show, no toggle";
}

} // namespace
} // namespace zr::test::quotiva
