/*
 * Checks what scanner, engine and result cells make of the value handed to setObjectValue. A plain
 * string drops the scanner or engine but leaves the title, and sets a result's count to 0. Results
 * come from searchResultFoundBy, whose number of repository IDs becomes the displayed count. Fixed
 * text widths allow exact rectangles, except in the painted test, which uses real fonts and checks
 * pixels and relative positions.
 */
#include "ZRFoundation/controls/cells/ZRSearchCells.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "platform/scanners/ZRSaneDeviceBrowser.h"
#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/platform/scanners/SaneTestBackend.h"
#include "tests/support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using SearchCells = zr::test::cells::FixedMetrics;

class NamedEngine : public ZRSearchEnginePlugin {
public:
    QString className() const override { return QStringLiteral("NamedEngine"); }
    QString name() const override { return QStringLiteral("Catalogue"); }
};

// A search result found by `catalogues` catalogues.
std::shared_ptr<ZRPublication> searchResultFoundBy(int catalogues, const QString& authors = {})
{
    const auto result = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    result->setTitle(QStringLiteral("A result"));
    result->setValue(QStringLiteral("J. Results 2"), QStringLiteral("publication_string"));
    // Without authors a single blank is stored, and the cell's subtitle then has no separator.
    result->setFull_author_string(authors.isEmpty() ? QStringLiteral(" ") : authors);
    // Every round uses a new id and source, so 2 yields id0 in source0 and id1 in source1.
    for (int k = 0; k < catalogues; ++k)
        result->setRepositoryID(QStringLiteral("id%1").arg(k), QStringLiteral("source%1").arg(k));
    return result;
}

} // namespace

TEST_F(SearchCells, ScannersShowTheirNameAndConnection)
{
    struct Case {
        ZRScannerDevice device;
        QString title, subtitle;
    };
    // The title is the second and third field joined by a blank, the second alone if the third is
    // missing, then the first, and a fixed text if all are null. A first field starting with net:
    // counts as network even though libusb occurs further on.
    const Case cases[] = {
        {{QStringLiteral("test:0"), QStringLiteral("Noname"), QStringLiteral("frontend-tester"),
             QStringLiteral("virtual device")},
            QStringLiteral("Noname frontend-tester"), QStringLiteral("Locally connected Scanner")},
        {{QStringLiteral("net:scanhost:epson2:libusb:001:004"), QStringLiteral("Epson"), {},
             QStringLiteral("flatbed scanner")},
            QStringLiteral("Epson"), QStringLiteral("Network connected Scanner")},
        {{QStringLiteral("plustek:libusb:002:003"), {}, {}, {}}, QStringLiteral("plustek:libusb:002:003"),
            QStringLiteral("Locally connected Scanner")},
        {{QString(), QString(), QString(), QString()}, QStringLiteral("Unnamed Scanner"),
            QStringLiteral("Locally connected Scanner")},
        {{QStringLiteral(""), QString(), QString(), QString()}, QStringLiteral(""),
            QStringLiteral("Locally connected Scanner")},
    };
    for (const Case& c : cases) {
        ZRScannerCell cell;
        cell.setObjectValue(QVariant::fromValue(c.device));
        EXPECT_TRUE(cell.hasScanner());
        EXPECT_EQ(cell.title(), c.title);
        EXPECT_EQ(cell.subtitle(), c.subtitle);
        cell.setObjectValue(QStringLiteral("other"));
        EXPECT_FALSE(cell.hasScanner());
        EXPECT_EQ(cell.title(), c.title) << "the texts stay";
    }
    const ZRScannerCell cell;
    EXPECT_EQ(cell.titleSize(), 11);
    EXPECT_EQ(cell.iconMargin(), 4);
    EXPECT_EQ(cell.insetSize(), QSizeF(0, 0));
}

// SANE's test backend in a private folder: the cells name the devices
// scanimage lists.
TEST_F(SearchCells, ScannerCellsNameWhatScanimageLists)
{
    // Without a listing the test is skipped rather than failed.
    const auto listing = zr::test::sane::testBackendListing(2);
    if (!listing)
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    // These have to be ASSERTs, because the loop dereferences devices and indexes both lists by
    // the same k.
    ASSERT_TRUE(listing->devices);
    ASSERT_EQ(listing->devices->size(), 2);
    ASSERT_EQ(listing->listed.size(), 2);
    ZRScannerCell cell;
    for (qsizetype k = 0; k < listing->devices->size(); ++k) {
        cell.setObjectValue(QVariant::fromValue(listing->devices->at(k)));
        const QString description = listing->listed[k].second;
        // The added blank makes the title end at a word boundary: if the description were Noname
        // frontend-tester virtual device, the title Noname front would fail.
        EXPECT_TRUE(description.startsWith(cell.title() + QLatin1Char(' '))) << description.toStdString();
        EXPECT_EQ(cell.subtitle(), QStringLiteral("Locally connected Scanner"));
    }
}

TEST_F(SearchCells, EnginesShowNameWebsiteAndIcon)
{
    const auto engine = std::make_shared<NamedEngine>();
    engine->setWebsite(QStringLiteral("https://catalogue.example"));
    engine->setIcon(zr::test::cells::swatch(28, 28, Qt::green));
    ZRSearchEngineCell cell;
    // QVariant goes by the exact type, so the pointer is converted to the base class first; a
    // shared_ptr to NamedEngine would be stored as a different type.
    cell.setObjectValue(QVariant::fromValue(std::shared_ptr<ZRSearchEngine>(engine)));
    EXPECT_EQ(cell.engineValue(), engine);
    EXPECT_EQ(cell.title(), QStringLiteral("Catalogue"));
    EXPECT_EQ(cell.subtitle(), QStringLiteral("https://catalogue.example"));
    EXPECT_EQ(cell.icon().size(), QSize(28, 28));
    EXPECT_EQ(cell.titleSize(), 13);
    cell.setObjectValue(QStringLiteral("other"));
    EXPECT_FALSE(cell.engineValue());
    EXPECT_EQ(cell.title(), QStringLiteral("Catalogue"));
}

TEST_F(SearchCells, ResultsCountTheirCataloguesInABadge)
{
    struct Case {
        int catalogues;
        bool exact;
        bool badge;
        QString text;
    };
    // The badge depends on the count: 0 and 1 have none, 2 has one whether or not the exact number
    // is shown. The text is there even without a badge, as 1x shows.
    for (const Case& c : {Case{1, true, false, QStringLiteral("1x")}, Case{2, true, true, QStringLiteral("2x")},
             Case{2, false, true, QStringLiteral("+")}, Case{0, true, false, QStringLiteral("0x")}}) {
        ZRSearchResultCell cell;
        cell.setShowsExactNumber(c.exact);
        cell.setObjectValue(QVariant::fromValue(searchResultFoundBy(c.catalogues)));
        EXPECT_EQ(cell.displayedNumber(), c.catalogues);
        EXPECT_EQ(cell.showsBadge(), c.badge);
        EXPECT_EQ(cell.numberString(), c.text);
        // The title, and the subtitle under it, are 35 narrower with the badge;
        // measured from the cell, wherever it lies.
        for (const qreal x : {0.0, 100.0}) {
            // At x = 100 the title starts at 130 and is 270 wide, ending at the right edge, 400.
            // The icon's 7 plus half its 16 gives 15, the middle of the 30 left of the title.
            const QRectF bounds(x, 0, 300, 40);
            EXPECT_EQ(cell.titleRectForBounds(bounds), QRectF(x + 30, 4, c.badge ? 235 : 270, 16));
            EXPECT_EQ(cell.subtitleRectForBounds(bounds).width(), c.badge ? 235 : 270);
            // The dot of an unread result is centred on the icon column.
            EXPECT_EQ(cell.iconRectForBounds(bounds), QRectF(x + 7, 12, 16, 16));
        }
    }
    // The badge: after the title, 4 points further left from 10 on.
    ZRSearchResultCell cell;
    // At 7 per character 2x is 14 wide, which puts the badge at 281.
    cell.setObjectValue(QVariant::fromValue(searchResultFoundBy(2)));
    EXPECT_EQ(cell.numberRectForBounds({0, 0, 300, 40}), QRectF(30 + 235 + 14 + 2, 5, 14, 16));
    // Replaces the count taken from the publication, so 9 and 10 need no results of their own.
    cell.setDisplayedNumber(9);
    EXPECT_EQ(cell.numberRectForBounds({0, 0, 300, 40}).x(), 30 + 235 + 14 + 2);
    // The third character makes the text 21 wide, so the left edge is 288 less 4, which is 284.
    cell.setDisplayedNumber(10);
    EXPECT_EQ(cell.numberRectForBounds({0, 0, 300, 40}).x(), 30 + 235 + 21 + 2 - 4);
    cell.setObjectValue(QStringLiteral("other"));
    EXPECT_EQ(cell.displayedNumber(), 0);
}

TEST_F(SearchCells, ResultsShowReadAndLibraryStates)
{
    const auto unread = searchResultFoundBy(1, QStringLiteral("Smith, J."));
    const auto read = searchResultFoundBy(1);
    read->setLastread_date(QDateTime::currentDateTimeUtc());
    ZRSearchResultCell cell;
    cell.setObjectValue(QVariant::fromValue(unread));
    EXPECT_EQ(cell.subtitle(), QStringLiteral("J. Results 2 | Smith, J."));
    EXPECT_EQ(cell.icon(), zr::cells::cachedNamedImage(QStringLiteral("dot_blue")));
    ZRCellState highlighted;
    highlighted.highlighted = true;
    // The icon follows the cell state, so the same unread result changes its dot without a new
    // value.
    cell.setCellState(highlighted);
    EXPECT_EQ(cell.icon(), zr::cells::cachedNamedImage(QStringLiteral("dot_white")));
    EXPECT_EQ(cell.numberBackgroundColor(), QColor(Qt::white));
    cell.setCellState({});
    EXPECT_EQ(cell.numberForegroundColor(), QColor(Qt::white));
    // Hides the dot of a result that is still unread. It is switched on again before the read
    // result comes, so the missing icon there is due to the read date.
    cell.setShowsReadStatus(false);
    EXPECT_TRUE(cell.icon().isNull());
    cell.setShowsReadStatus(true);
    cell.setObjectValue(QVariant::fromValue(read));
    EXPECT_EQ(cell.subtitle(), QStringLiteral("J. Results 2"));
    EXPECT_TRUE(cell.icon().isNull());
    // Without a publication (or with one of the library): the imported mark.
    cell.setObjectValue(QVariant::fromValue(std::shared_ptr<ZRPublication>()));
    // A null publication still gets an icon of its own.
    EXPECT_EQ(cell.icon(), zr::cells::cachedNamedImage(QStringLiteral("icon_imported")));
}

// Search results, labels and ranks with the real fonts at twice the
// resolution, saved for inspection (test-artifacts/cells): the badge lies
// right of the narrowed title and holds its count.
TEST(SearchCellsPainted, ResultRowsWithTheirBadges)
{
    // 720 by 240 pixels for 360 by 120 points. The ratio is set before the painter starts, so that
    // its drawing is scaled by 2.
    QImage canvas(QSize(360, 120) * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::white);
    ZRSearchResultCell cell;
    QRectF badge, title;
    {
        // The block ends the painter before the canvas is saved and read.
        QPainter painter(&canvas);
        cell.setObjectValue(QVariant::fromValue(searchResultFoundBy(2, QStringLiteral("Smith, J."))));
        // Measured now, because the cell is reused for the next row, whose single catalogue gives
        // no badge and a wider title.
        badge = cell.numberRectForBounds({0, 0, 360, 40});
        title = cell.titleRectForBounds({0, 0, 360, 40});
        cell.drawInterior(painter, {0, 0, 360, 40}, {});
        cell.setObjectValue(QVariant::fromValue(searchResultFoundBy(1)));
        cell.drawInterior(painter, {0, 40, 360, 40}, {});
        ZRLabelCell label;
        label.setLabel(4);
        label.drawInterior(painter, {0, 80, 20, 40}, {});
        ZRRankCell rank;
        rank.setFloatValue(0.5);
        rank.drawInterior(painter, {20, 80, 114, 40}, {});
    }
    zr::test::cells::saveArtifact(canvas, QStringLiteral("search-rows"));
    // The badge's grey pill with white digits in it.
    int grey = 0, white = 0;
    // The badge is measured in points, the canvas read in pixels, hence the factor 2.
    for (int y = int(badge.top() * 2); y < int(badge.bottom() * 2); ++y) {
        for (int x = int(badge.left() * 2); x < int(badge.right() * 2); ++x) {
            const QColor pixel = canvas.pixelColor(x, y);
            // Grey is a lightness from 121 to 135, white anything from 241 up.
            grey += qAbs(pixel.lightness() - 128) < 8 ? 1 : 0;
            white += pixel.lightness() > 240 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 20);
    EXPECT_GT(white, 5);
    EXPECT_GE(badge.left(), title.right());
}
