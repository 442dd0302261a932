/*
 * Tests how the library window turns a search into a narrowed table, and how it keeps an author's
 * picture in the library. The fixture tests store their papers first, then open a window, drive
 * its search field or photo well, and read the outcome from the publications model, the well or
 * the image directory. Closing one window and opening another separates what was stored from what
 * a window merely held.
 */
#include "library_window/ZRLibraryWindow.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using LibraryWindowSearch = zr::test::menus::OpenLibraryStores;

// Skips rows where publicationAtRow gives null, such as group headings, so the size of the result
// counts publications and not table rows.
QStringList shownTitles(ZRLibraryPublicationsModel& rows)
{
    QStringList titles;
    for (int row = 0; row < rows.rowCount(); ++row)
        if (const auto publication = rows.publicationAtRow(row))
            titles << publication->title();
    return titles;
}

// Only the search terms reach the filter, joined by one space: "ti"/"cancer", "AND", "all"/"smith"
// become "cancer smith". Operators and brackets drop out, and so do blank terms and a pair that
// has no second value, like {"TI"}.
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
    // The field loads while the main loop runs, so the test waits for it before setting a query.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return window.searchField()->isLoaded(); }));
    EXPECT_EQ(shownTitles(window.publicationsModel()).size(), 3);

    // Both terms have to match: "Cancer screening" has the first but lacks "genetics", which
    // leaves one of the three papers.
    window.searchField()->setQuery(u("ti:cancer AND genetics"));
    window.searchField()->stopEditing();
    // The field tells its delegate when the user changes or returns the query.
    window.searchField()->decidePolicyForNavigation(u("tokenfieldaction://shouldReturn"));
    EXPECT_EQ(shownTitles(window.publicationsModel()), QStringList{u("Cancer genetics")});

    // Emptying the field is followed by the change message, which has to bring all three papers
    // back.
    window.searchField()->cancelQuery();
    window.searchField()->decidePolicyForNavigation(u("tokenfieldaction://didChangeQuery"));
    EXPECT_EQ(shownTitles(window.publicationsModel()).size(), 3);
    EXPECT_FALSE(window.photoWell()->isEnabled()) << "no author is shown before a publication is chosen";
    EXPECT_NE(window.fileMenu(), nullptr);
}

// An author's picture is the library's: another window, opened after the
// first has gone, shows it; a cleared well removes it; other authors have none.
TEST_F(LibraryWindowSearch, AuthorPicturesOutliveTheWindow)
{
    const auto people = controllerOf<ZRAuthorsController>(library, ZRAuthorsController::controllerClassName);
    ASSERT_TRUE(people);
    const auto byCurie = paper(u("Radioactive substances"));
    const auto byBohr = paper(u("Atomic structure"));
    const auto curie = people->authorsForNames(u("Curie, Marie"));
    const auto bohr = people->authorsForNames(u("Bohr, Niels"));
    ASSERT_EQ(curie.size(), 1);
    ASSERT_EQ(bohr.size(), 1);
    publications->addAuthor(curie.first(), 0, byCurie);
    publications->addAuthor(bohr.first(), 0, byBohr);
    // Selects the row with the given title, as a click on it would. It returns false when no row
    // has that title, so the asserts stop the test before it reads the well for the wrong paper.
    const auto showPaper = [](ZRLibraryWindow& window, const QString& title) {
        for (int row = 0; row < window.publicationsModel().rowCount(); ++row) {
            const auto publication = window.publicationsModel().publicationAtRow(row);
            if (publication && publication->title() == title) {
                window.table()->setCurrentIndex(window.table()->model()->index(row, 0));
                return true;
            }
        }
        return false;
    };
    // One plain colour in an uneven size: the size shows that the picture was not turned or
    // scaled, and the centre pixel can be compared after lossy storage.
    QImage portrait(90, 120, QImage::Format_RGB32);
    portrait.fill(QColor(30, 90, 200));
    {
        ZRLibraryWindow window;
        ASSERT_TRUE(showPaper(window, u("Radioactive substances")));
        ASSERT_EQ(window.authorPanelName(), curie.first()->name_string());
        ASSERT_TRUE(window.photoWell()->isEnabled());
        EXPECT_TRUE(window.photoWell()->image().isNull());
        window.photoWell()->setImage(portrait);
        // The action signal is sent by hand after setImage, standing for a user who has just
        // chosen the picture.
        emit window.photoWell()->action();
    }
    // Read after the first window is destroyed. Exactly one file is expected, so the count relies
    // on the directory being empty when the test starts.
    const QStringList stored = QDir(ZRLibraryLocations::imageDirectory()).entryList(QDir::Files);
    EXPECT_EQ(stored.size(), 1) << stored.join(u' ').toStdString();
    {
        ZRLibraryWindow window;
        ASSERT_TRUE(showPaper(window, u("Radioactive substances")));
        const QImage shown = window.photoWell()->image();
        EXPECT_EQ(shown.size(), QSize(90, 120));
        // Stored as a small JPEG: the colour comes back within its loss.
        const QColor centre = shown.isNull() ? QColor() : shown.pixelColor(45, 60);
        // Within 12 of 200 means 188 to 212, and red may lie between 18 and 42. If no picture came
        // back, the invalid QColor has blue 0 and fails here, without a pixel being read from a
        // null image.
        EXPECT_NEAR(centre.blue(), 200, 12);
        EXPECT_NEAR(centre.red(), 30, 12);
        // Going to the other author and back shows that the well follows the selection and does
        // not keep the last picture.
        ASSERT_TRUE(showPaper(window, u("Atomic structure")));
        EXPECT_TRUE(window.photoWell()->image().isNull()) << "another author has no picture";
        ASSERT_TRUE(showPaper(window, u("Radioactive substances")));
        EXPECT_FALSE(window.photoWell()->image().isNull());
        // No action signal is sent by hand this time: clearing the well must by itself remove the
        // stored file, which the check after this block looks for.
        window.photoWell()->clear();
    }
    EXPECT_TRUE(QDir(ZRLibraryLocations::imageDirectory()).entryList(QDir::Files).isEmpty());
    ZRLibraryWindow window;
    ASSERT_TRUE(showPaper(window, u("Radioactive substances")));
    EXPECT_TRUE(window.photoWell()->image().isNull()) << "a cleared picture stays cleared";
}

} // namespace
