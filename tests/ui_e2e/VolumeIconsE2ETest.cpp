// The library volume's folder icons as a person sees them: the icon data the
// volume serves, decoded and shown in an icon view on the private display.

#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIcons.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One row of the table: the caption under the icon, the name the icon data is asked for by, and
// optionally a colour to find at a point of the art.
struct ShownIcon {
    const char* folder;
    const char* iconName;
    // The colour the icon's emblem shows at a point of the 256-unit art
    // (its middle unless told); invalid: not checked.
    QColor emblem;
    QPoint at = QPoint(128, 150);
};

} // namespace

// Decodes each icon's data, lays the pictures out in a list view, takes one screenshot and samples
// a pixel per icon. The sample must differ from the blank background and, where a colour is given,
// come close to it.
TEST(VolumeIconsOnScreen, EachFolderShowsWhatItHolds)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    // An empty last entry makes an invalid QColor, which turns off the colour check but not the
    // check against the background.
    const ShownIcon shown[] = {
        {"Library", "TBar-AllPublications-Template@2x", {}},
        {"All Publications", "L-Source-AllPublications-N@2x", {}},
        {"Authors", "L-Source-AllAuthors-N@2x", {}},
        {"Keywords", "L-Inspector-Organise-Tag-N@2x", {}},
        {"Collections", "L-Source-MyCollection-N@2x", {}},
        {"Reading", "L-Source-ManualCollection-N@2x", {}},
        {"Recent (smart)", "L-Source-SmartCollection-N@2x", {}},
        {"Last Import", "L-Source-LastImport-N@2x", {}},
        {"Last Read", "L-Source-LastRead-N@2x", {}},
        {"Sources", "TBar-Sources-Template@2x", {}},
        {"Conferences", "L-SourcesSelector-Conferences-Template@2x", {}},
        {"Periodicals", "L-SourcesSelector-Periodicals-Template@2x", {}},
        {"Websites", "L-SourcesSelector-WebSites-Template@2x", {}},
        {"Smith", "L-Source-Me-N@2x", {}},
        {"2024", "L-Source-Recent-N@2x", {}},
        {"Books", "L-SourcesSelector-EditedBooks-N@2x", {}},
        {"Manuscripts", "L-FBar-Sources-PeriodicalsIcon@2x", {}},
        {"Labels", "L-Source-Stars-N@2x", QColor(255, 196, 24)},
        {"Flagged", "L-Source-Flag-N@2x", QColor(240, 120, 20), QPoint(150, 130)},
        {"Unflagged", "L-Source-Unflagged-N@2x", {}},
        {"Colours", "L-Source-Colour-N@2x", {}},
        {"No Colour", "L-Source-Sub-NoColour-N@2x", {}},
        {"Red", "L-Source-Sub-RedColour-N@2x", zr::colorForLabel(1), QPoint(128, 170)},
        {"Green", "L-Source-Sub-GreenColour-N@2x", zr::colorForLabel(4), QPoint(128, 170)},
        {"Blue", "L-Source-Sub-BlueColour-N@2x", zr::colorForLabel(5), QPoint(128, 170)},
        {"No Stars", "L-Source-Sub-NoStar-N@2x", {}},
        {"Paper.pdf", "S-Source-File-N@2x", {}},
    };

    ZRLibraryFileSystemIcons icons;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Library volume icons"));
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QListWidget;
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(96, 96));
    view->setGridSize(QSize(130, 130));
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    layout->addWidget(view);
    // Filled in the order of the table, one item per row, so that items[i] and shown[i] belong
    // together in the second loop. The view owns the items.
    QList<QListWidgetItem*> items;
    for (const ShownIcon& icon : shown) {
        const auto data = icons.iconNamed(QString::fromLatin1(icon.iconName));
        ASSERT_TRUE(data) << icon.iconName;
        // The picture the icon data holds (past the family and element headers).
        const QImage picture = QImage::fromData(data->mid(16));
        ASSERT_FALSE(picture.isNull()) << icon.iconName;
        items.append(new QListWidgetItem(QIcon(QPixmap::fromImage(picture)), QString::fromLatin1(icon.folder), view));
    }
    // The 27 icons stand in seven columns of 130 pixels, as an eighth would need 1040, and so take
    // four rows or 520 pixels. More than 28 would need a fifth row, which this height cannot hold.
    window.resize(1000, 560);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    const QString png = zr::e2e::screenshot(window, QStringLiteral("volume-icons"));
    ASSERT_FALSE(png.isEmpty());

    for (qsizetype i = 0; i < items.size(); ++i) {
        const QRect cell = view->visualItemRect(items[i]);
        // The colours are read from a picture of the window, so a cell scrolled out of view would
        // have some other pixel sampled in its place.
        ASSERT_TRUE(view->viewport()->rect().contains(cell)) << shown[i].folder << " is out of sight";
        // The icon is centred at the top of its cell, 96 pixels for the
        // art's 256 units.
        const QPoint iconTopLeft(cell.center().x() - 48, cell.top() + 2);
        // The default point (128, 150) scales to 128 * 96 / 256 = 48 and 150 * 96 / 256 = 56 in
        // whole numbers. With the offsets of 2 and 4 the sample lies at the middle of the cell, 62
        // pixels below its top. mapTo turns this into the window coordinates that the screenshot
        // uses.
        const QPoint emblem
            = view->viewport()->mapTo(&window, iconTopLeft + QPoint(shown[i].at.x() * 96 / 256, shown[i].at.y() * 96 / 256 + 4));
        const QColor drawn = zr::e2e::pixelAt(png, emblem.x(), emblem.y());
        ASSERT_TRUE(drawn.isValid()) << shown[i].folder;
        // Nothing is shown as the view's blank background.
        EXPECT_NE(drawn.rgb() & 0xffffff, view->palette().base().color().rgb() & 0xffffff) << shown[i].folder;
        if (shown[i].emblem.isValid()) {
            const QColor wanted = shown[i].emblem;
            // The differences of the three channels are added up, which leaves room for scaling
            // and smoothing. For a wanted (255, 196, 24), a drawn (245, 190, 34) gives 10 + 6 + 10
            // = 26 and passes.
            EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green())
                    + std::abs(drawn.blue() - wanted.blue()),
                40)
                << shown[i].folder << ": " << drawn.name().toStdString();
        }
    }
}
