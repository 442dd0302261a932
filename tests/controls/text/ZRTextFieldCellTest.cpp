/*
 * Checks where text field cells place their text and in which colour they draw it, and what the
 * zr::ui helpers return for fonts, the application icon and menus. Drawing is judged by painting
 * into a white image and counting dark pixels. The text measurer and the desktop file name outlive
 * a single test, so the tests that set them undo that before they end.
 */
#include "ZRFoundation/controls/text/ZRTextFieldCell.h"
#include "ZRFoundation/controls/text/ZRInterfaceHelpers.h"

#include "platform/ui/ZRTextMeasurer.h"

#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

TEST(TextFieldCell, TextSitsInTheVerticalMiddleOfTheInsetFrame)
{
    // The last row in full: the inset gives (2.5, 11, 46, 15), the left margin (5.5, 11, 43, 15),
    // and text 12 high moves down (15 - 12) / 2 = 1.5 to (5.5, 12.5, 43, 12). Rounding outward
    // spans x 5 to 49 and y 12 to 25, hence 44 by 13.
    const struct {
        QRectF frame;
        qreal textHeight;
        QRectF expected;
    } cases[] = {
        // Inset 2 by 1 gives (2, 1, 96, 18); 3 more on the left; 4 down for text 10 high.
        {QRectF(0, 0, 100, 20), 10, QRectF(5, 5, 93, 10)},
        // Taller than the inset frame: keeps the frame's height, not moved.
        {QRectF(0, 0, 100, 20), 30, QRectF(5, 1, 93, 18)},
        // Half points round outward.
        {QRectF(0.5, 10, 50, 17), 12, QRectF(5, 12, 44, 13)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRTextFieldCell::textRectForFrame(c.frame, c.textHeight), c.expected) << c.textHeight;
}

TEST(TextFieldCell, TheTitleRectangleFollowsTheMeasuredLine)
{
    zr::ui::setTextMeasurer(std::make_shared<ZRFixedTextMeasurer>(6, 12));
    ZRTextFieldCell cell;
    // The inset frame starts at 1 and is 20 high, so a line of 12 starts at 1 + (20 - 12) / 2 = 5.
    EXPECT_EQ(cell.titleRect(QRectF(0, 0, 100, 22)), QRectF(5, 5, 93, 12));
    zr::ui::setTextMeasurer(nullptr);
}

TEST(TextFieldCell, HighlightedTextIsWhite)
{
    ZRTextFieldCell cell;
    cell.setTextColor(QColor(10, 20, 30));
    ZRCellState plain;
    ZRCellState highlighted;
    highlighted.highlighted = true;
    EXPECT_EQ(cell.currentTextColor(plain), QColor(10, 20, 30));
    EXPECT_EQ(cell.currentTextColor(highlighted), QColor(Qt::white));

    QFont big = cell.font();
    big.setPointSizeF(17);
    cell.setFont(big);
    EXPECT_EQ(cell.currentTextFont().pointSizeF(), 17);

    // Drawn: dark pixels on white unhighlighted, none (white text on white) highlighted.
    cell.setObjectValue(QStringLiteral("MMMMMMMM"));
    // Takes the base ZRCell so that both kinds of cell can be drawn. The text colour (10, 20, 30)
    // has a qGray of 18 and counts as dark; white is 255 and does not.
    auto darkPixels = [&](const ZRCellState& state, ZRCell& which) {
        QImage image(120, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        which.drawInterior(painter, QRectF(0, 0, 120, 30), state);
        painter.end();
        int dark = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // The exact count depends on the font and on antialiasing, so only a lower bound is asked for
    // here, while white on white must give exactly none.
    EXPECT_GT(darkPixels(plain, cell), 20);
    EXPECT_EQ(darkPixels(highlighted, cell), 0);

    ZRBasicTextFieldCell styled;
    // The second word asks for black itself, so it would leave dark pixels if highlighting
    // replaced only the default colour.
    styled.setObjectValue(QStringLiteral("<b>MMMM</b> <span style=\"color:#000000\">MMMM</span>"));
    EXPECT_GT(darkPixels(plain, styled), 20);
    EXPECT_EQ(darkPixels(highlighted, styled), 0) << "white over the whole length, its own colours too";
}

TEST(InterfaceHelpers, BoldAndPlainFonts)
{
    QFont font(QStringLiteral("DejaVu Sans"), 11);
    EXPECT_TRUE(zr::ui::boldFont(font).bold());
    EXPECT_EQ(zr::ui::plainFont(font), font);
    QFont styled = font;
    styled.setBold(true);
    styled.setItalic(true);
    EXPECT_EQ(zr::ui::boldFont(styled), styled);
    const QFont plain = zr::ui::plainFont(styled);
    EXPECT_FALSE(plain.bold());
    EXPECT_FALSE(plain.italic());
    EXPECT_EQ(plain.pointSizeF(), 11);
}

TEST(InterfaceHelpers, TheAssistantFontIsOpenSansLightWhenInstalled)
{
    const std::optional<QFont> font = zr::ui::assistantFontAtSize(13);
    if (!QFontDatabase::families().contains(QStringLiteral("Open Sans")))
        GTEST_SKIP() << "fonts-open-sans is not installed";
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->family(), QStringLiteral("Open Sans"));
    EXPECT_EQ(font->pointSizeF(), 13);
    EXPECT_LT(font->weight(), QFont::Normal);
}

TEST(InterfaceHelpers, TheAppIconComesFromTheDesktopEntry)
{
    // The test's home holds the user's applications folder.
    const QString applications = zr::test::testHomePath() + QStringLiteral("/.data/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QString iconPath = zr::test::testHomePath() + QStringLiteral("/tomely-icon.png");
    ASSERT_TRUE(picture.save(iconPath));
    // ASSERT_TRUE returns from this lambda alone, so a failed open is reported but the test goes
    // on. An empty iconLine leaves a blank line, which makes an entry without an Icon key.
    auto writeEntry = [&](const QString& name, const QString& iconLine) {
        QFile entry(applications + QLatin1Char('/') + name + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(("[Desktop Entry]\nType=Application\nName=Tomely\nExec=tomely\n" + iconLine + "\n").toUtf8());
    };
    writeEntry(QStringLiteral("tomely-with-icon"), QStringLiteral("Icon=") + iconPath);
    writeEntry(QStringLiteral("tomely-without-icon"), QString());
    writeEntry(QStringLiteral("tomely-missing-icon"), QStringLiteral("Icon=/nowhere/tomely.png"));
    const QString before = QGuiApplication::desktopFileName();
    const struct {
        const char* desktopFile;
        bool hasIcon;
    } cases[] = {
        {"tomely-with-icon", true},
        {"tomely-with-icon.desktop", true},
        {"tomely-without-icon", false},
        {"tomely-missing-icon", false},
        {"tomely-no-entry", false},
        {"", false},
    };
    for (const auto& c : cases) {
        QGuiApplication::setDesktopFileName(QLatin1String(c.desktopFile));
        const QIcon icon = zr::ui::appIcon();
        // An icon made from a file name can be non-null though the file does not exist; asking for
        // a pixmap shows whether there is a picture.
        EXPECT_EQ(!icon.isNull() && !icon.pixmap(16, 16).isNull(), c.hasIcon) << c.desktopFile;
    }
    QGuiApplication::setDesktopFileName(before);
}

TEST(InterfaceHelpers, RemovingItemsKeepsOnlyAHiddenPlaceholder)
{
    QMenu withPlaceholder;
    for (int i = 0; i < 5; ++i)
        withPlaceholder.addAction(QStringLiteral("item %1").arg(i));
    // Hiding the first item is what makes it the placeholder; the second menu, whose first item is
    // visible, is emptied.
    withPlaceholder.actions().first()->setVisible(false);
    zr::ui::removeAllItemsExceptPlaceholder(withPlaceholder);
    ASSERT_EQ(withPlaceholder.actions().size(), 1);
    EXPECT_EQ(withPlaceholder.actions().first()->text(), QStringLiteral("item 0"));

    QMenu plain;
    plain.addAction(QStringLiteral("a"));
    plain.addAction(QStringLiteral("b"));
    zr::ui::removeAllItemsExceptPlaceholder(plain);
    EXPECT_TRUE(plain.actions().isEmpty());
    zr::ui::removeAllItemsExceptPlaceholder(plain);
    EXPECT_TRUE(plain.actions().isEmpty());
}

TEST(InterfaceHelpers, TheSuperMenuItemHoldsTheSubmenu)
{
    QMenu top;
    QMenu sub(QStringLiteral("Add to Collection"));
    top.addAction(QStringLiteral("first"));
    // Puts the submenu's own menuAction into top, which is why that same pointer is expected
    // below; top itself sits in no menu.
    top.addMenu(&sub);
    EXPECT_EQ(zr::ui::superMenuItem(sub), sub.menuAction());
    EXPECT_EQ(zr::ui::superMenuItem(top), nullptr);
}

TEST(InterfaceHelpers, UpdatingOnlyKeyEquivalents)
{
    // Each true row has bits 0, 2 and 4 set and at least one of the six bits clear: 0b000101 lacks
    // bit 4, and 0b111111 has no bit clear.
    const struct {
        std::uint32_t properties;
        bool only;
    } cases[] = {
        {0b010101, true},
        {0b111111, false},
        {0b011111, true},
        {0b000101, false},
        {0b110101, true},
        {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::ui::menuUpdatingOnlyKeyEquivalents(c.properties), c.only) << c.properties;
}
