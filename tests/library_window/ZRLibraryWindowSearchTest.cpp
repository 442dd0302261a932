#include "library_window/ZRLibraryWindow.h"

#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using LibraryWindowSearch = zr::test::menus::OpenLibraryStores;

QStringList shownTitles(ZRLibraryPublicationsModel& rows)
{
    QStringList titles;
    for (int row = 0; row < rows.rowCount(); ++row)
        if (const auto publication = rows.publicationAtRow(row))
            titles << publication->title();
    return titles;
}

TEST(ZRLibraryWindow, TheTableIsNarrowedToTheQuerysTerms)
{
    const struct {
        QList<ZRSearchTokenPair> pairs;
        QString filter;
    } cases[] = {
        {{{"ti", "cancer"}, {"ops", "AND"}, {"all", "smith"}}, u("cancer smith")},
        {{{"ops", "("}, {"au", "  "}, {"ops", ")"}}, QString()},
        {{{"TI"}, {"all", "x"}}, u("x")},
        {{}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRLibraryWindow::filterStringForQuery(c.pairs), c.filter);
}

TEST_F(LibraryWindowSearch, TypingAQueryNarrowsThePublications)
{
    paper(u("Cancer screening"));
    paper(u("Cancer genetics"));
    paper(u("Protein folding"));
    ZRLibraryWindow window;
    window.show();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return window.searchField()->isLoaded(); }));
    EXPECT_EQ(shownTitles(window.publicationsModel()).size(), 3);

    window.searchField()->setQuery(u("ti:cancer AND genetics"));
    window.searchField()->stopEditing();
    // The field tells its delegate when the user changes or returns the query.
    window.searchField()->decidePolicyForNavigation(u("tokenfieldaction://shouldReturn"));
    EXPECT_EQ(shownTitles(window.publicationsModel()), QStringList{u("Cancer genetics")});

    window.searchField()->cancelQuery();
    window.searchField()->decidePolicyForNavigation(u("tokenfieldaction://didChangeQuery"));
    EXPECT_EQ(shownTitles(window.publicationsModel()).size(), 3);
    EXPECT_FALSE(window.photoWell()->isEnabled()) << "no author is shown before a publication is chosen";
    EXPECT_NE(window.fileMenu(), nullptr);
}

} // namespace
