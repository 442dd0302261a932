/*
 * Checks the sidebar cells for collections and plug-ins: which values they accept, the state they
 * take from them, and where each part of a row lands. A test sets an object value, adjusts the
 * cell, then either draws a whole row and reads drawnParts or calls the single drawing steps.
 * Those steps share one frame rectangle and cut their own space off it, so their order decides the
 * title's place. The fixture fixes text at 7 points per character and 16 per line, which the
 * expected rectangles rely on.
 */
#include "ZRFoundation/controls/cells/ZRCollectionCell.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using CollectionCell = zr::test::cells::FixedMetrics;
using zr::test::cells::swatch;

// Builds a new collection for each call, so tests can change its state without affecting one
// another.
std::shared_ptr<ZRCollection> collectionNamed(const QString& name, qint64 type = ZRCollectionTypeManual)
{
    auto collection = ZRManagedObject::newObject<ZRCollection>();
    collection->setType(type);
    collection->setName(name);
    return collection;
}

// The variant holds a shared pointer of exactly this type, which is how the cell tells a
// collection from a string or a plug-in.
QVariant valueOf(const std::shared_ptr<ZRCollection>& collection)
{
    return QVariant::fromValue(collection);
}

// A canvas the size of the frame, white; a selected row's is blue.
QImage drawn(ZRCell& cell, const QRectF& frame, const ZRCellState& state = {})
{
    // The extra pixel makes up for int() cutting off a fraction; a frame of 220 x 20 gets a canvas
    // of 221 x 21.
    QImage canvas(int(frame.right()) + 1, int(frame.bottom()) + 1, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(state.highlighted ? QColor(40, 90, 200) : QColor(Qt::white));
    QPainter painter(&canvas);
    cell.drawInterior(painter, frame, state);
    return canvas;
}

// A plug-in reduced to a fixed name, so a row can be tested without loading a real one.
class NamedPlugin : public ZRPlugin {
public:
    explicit NamedPlugin(QString name)
        : m_name(std::move(name))
    { }
    QString name() const override { return m_name; }

private:
    QString m_name;
};

} // namespace

// One place at the right end is shared by three badges: a count of at least 1 comes first, then
// progress, then the private mark. A count of −4 is treated like 0. The parts are listed in
// drawing order, with the title last because it takes the space that is left.
TEST_F(CollectionCell, TheRightEndShowsOneBadgeInPriorityOrder)
{
    struct Case {
        bool divider;
        bool processing;
        qint64 count;
        bool isPrivate;
        const char* parts;
    };
    const Case cases[] = {
        {false, false, 0, false, "icon,title"},
        {false, false, -4, false, "icon,title"},
        {false, false, 1, false, "icon,count,title"},
        // A count wins over the progress and the private badge.
        {false, true, 3, true, "icon,count,title"},
        {false, true, 0, true, "icon,progress,title"},
        {false, false, 0, true, "icon,private,title"},
        // A heading never shows a badge.
        {true, true, 3, true, "icon,title"},
        {true, false, 0, true, "icon,title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        ZRCollectionCell cell;
        // The value comes first, since setting it loads the collection's own count, progress and
        // privacy and would overwrite the settings below.
        cell.setObjectValue(valueOf(collectionNamed(u("Reading"))));
        cell.setIcon(swatch(16, 16));
        cell.setDivider(c.divider);
        cell.setProcessing(c.processing);
        cell.setUpdate_count(c.count);
        cell.setIs_private(c.isPrivate);
        // Drawn for its record of parts; the picture itself isn't looked at.
        drawn(cell, QRectF(0, 0, 220, 20));
        EXPECT_EQ(cell.drawnParts().join(QLatin1Char(',')), u(c.parts));
    }
}

// The pill is the text plus 10 points, but at least 16 + 2 = 18: "5" would need 7 + 10 = 17 and
// gets 18, "42" takes 14 + 10 = 24, and "12345" takes 35 + 10 = 45.
TEST_F(CollectionCell, TheCountPillIsAtLeastAsWideAsItIsHighPlusTwo)
{
    // Lines are 16 high and characters 7 wide: r = 8.
    struct Case {
        qint64 count;
        qreal badgeWidth;
    };
    const Case cases[] = {{5, 18}, {42, 24}, {12345, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ZRCollectionCell cell;
        cell.setObjectValue(valueOf(collectionNamed(u("Reading"))));
        cell.setUpdate_count(c.count);
        QImage canvas(240, 24, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        QRectF frame(10, 0, 200, 20);
        const QRectF badge = cell.drawCountBatchWithFrame(painter, frame);
        // The frame's right edge is 210. For 5 the pill takes 6 + 18 = 24 points and starts 3 into
        // them, at 189, leaving 3 free on each side.
        EXPECT_EQ(badge, QRectF(210 - (6 + c.badgeWidth) + 3, 2, c.badgeWidth, 16));
        // The frame is changed in place: the title drawn next gets what the badge has left, 176
        // points for a count of 5.
        EXPECT_EQ(frame, QRectF(10, 0, 200 - 6 - c.badgeWidth, 20));
    }
}

// A negative progress means the amount is unknown and gives the spinner; from 0 up there is a ring
// with a wedge that grows clockwise. At 0.01 the wedge is too thin to reach the pixel tested on
// the right.
TEST_F(CollectionCell, ProgressDrawsTheSpinnerTheRingOrAWedgeFromTwelveOClock)
{
    struct Case {
        double progress;
        bool spinner;
        bool rightHalfFilled;
    };
    const Case cases[] = {{-1, true, false}, {0, false, false}, {0.01, false, false}, {0.5, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        ZRCollectionCell cell;
        cell.setObjectValue(valueOf(collectionNamed(u("Loading"))));
        cell.setProcessing(true);
        cell.setProgress(c.progress);
        const QImage canvas = drawn(cell, QRectF(0, 0, 200, 20));
        ASSERT_TRUE(cell.drawnParts().contains(u("progress")));
        // The indicator is 14 by 14 at x 183, y 3: centre (190, 10).
        const auto dark = [&](int x, int y) { return qGray(canvas.pixel(x, y)) < 160; };
        int darkPixels = 0;
        for (int y = 3; y < 17; ++y)
            for (int x = 183; x < 197; ++x)
                darkPixels += dark(x, y) ? 1 : 0;
        EXPECT_GT(darkPixels, 10);
        if (c.spinner) {
            EXPECT_FALSE(dark(190, 10)) << "the spinner has no wedge";
            continue;
        }
        // Either of two rows will do, as the smoothed ring may be darkest in one or the other.
        EXPECT_TRUE(dark(190, 3) || dark(190, 4)) << "the ring's top";
        // Column 194 lies 4 points right of the centre, so the wedge covers it only after about a
        // quarter turn; 0.5 fills it and still leaves column 186 on the left open.
        EXPECT_EQ(dark(194, 10), c.rightHalfFilled);
        EXPECT_FALSE(dark(186, 10)) << "the left half stays open";
    }
}

// The ".png" ending is removed in both states, and a final "-N" becomes "-S" when highlighted.
// "L-Source-NN" stays because its last N has no hyphen before it. A name with path parts gives an
// empty string, so no picture is looked up for it.
TEST_F(CollectionCell, HighlightedIconsUseTheSelectedVariantOfTheirImageSetName)
{
    struct Case {
        const char* iconName;
        bool highlighted;
        const char* imageName;
    };
    const Case cases[] = {
        {"L-Source-Sub-NoColour-N", true, "L-Source-Sub-NoColour-S"},
        {"L-Source-Sub-NoColour-N.png", true, "L-Source-Sub-NoColour-S"},
        {"L-Source-Sub-NoColour-N.png", false, "L-Source-Sub-NoColour-N"},
        // Only the final "-N" changes.
        {"L-N-Source-N", true, "L-N-Source-S"},
        {"L-Source-Plain", true, "L-Source-Plain"},
        {"L-Source-NN", true, "L-Source-NN"},
        // Names from a synced library are never paths.
        {"../../secrets/key-N.png", true, ""},
        {"/etc/passwd", false, ""},
        {"C:\\icons\\x-N", false, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconName);
        EXPECT_EQ(ZRCollectionCell::imageNameForIconName(u(c.iconName), c.highlighted), u(c.imageName));
    }

    // Drawn: a selected manual collection shows the "-S" picture.
    ZRCollectionCell cell;
    // No icon is set on the cell, so the picture follows from the collection's type.
    cell.setObjectValue(valueOf(collectionNamed(u("Papers"))));
    cell.setCellState({.highlighted = true});
    EXPECT_EQ(cell.iconToDraw(), zr::cells::cachedNamedImage(u("L-Source-ManualCollection-S")));
    cell.setCellState({});
    EXPECT_EQ(cell.iconToDraw(), zr::cells::cachedNamedImage(u("L-Source-ManualCollection-N")));
    // Two null images compare equal, so without this check the comparison just above would also
    // pass with the picture missing.
    EXPECT_FALSE(cell.iconToDraw().isNull());
}

// Runs one cell through a collection, unsupported values, a heading and other collections, because
// a table reuses its cells and each value must leave nothing of the last one behind.
TEST_F(CollectionCell, AStringMakesAHeadingAndOtherValuesChangeNothing)
{
    ZRCollectionCell cell;
    cell.setObjectValue(valueOf(collectionNamed(u("Thesis"))));
    cell.setUpdate_count(4);
    cell.setIs_private(true);
    cell.setInitial(u("T"));
    cell.setHoverText(u("12"));
    ASSERT_TRUE(cell.collectionValue());
    // The value is set as a collection but read back as its name, the text an editor would show.
    EXPECT_EQ(cell.objectValue(), QVariant(u("Thesis")));
    EXPECT_FALSE(cell.divider());

    // A number and a null plug-in pointer are both ignored, so the row set before stays as it was,
    // including its count and initial.
    cell.setObjectValue(QVariant(42));
    cell.setObjectValue(QVariant::fromValue(std::shared_ptr<ZRPlugin>()));
    EXPECT_EQ(cell.name(), u("Thesis"));
    EXPECT_EQ(cell.update_count(), 4);
    EXPECT_EQ(cell.initial(), u("T"));

    cell.setObjectValue(QVariant(u("MY COLLECTIONS")));
    EXPECT_FALSE(cell.collectionValue());
    EXPECT_TRUE(cell.divider());
    EXPECT_EQ(cell.name(), u("MY COLLECTIONS"));
    EXPECT_EQ(cell.objectValue(), QVariant(u("MY COLLECTIONS")));
    // A heading clears what belonged to the row before, or its badge and icon would appear beside
    // the heading.
    EXPECT_TRUE(cell.icon().isNull());
    EXPECT_TRUE(cell.initial().isNull());
    EXPECT_TRUE(cell.hoverText().isNull());
    EXPECT_EQ(cell.update_count(), 0);
    EXPECT_FALSE(cell.is_private());
    EXPECT_FALSE(cell.processing());
    EXPECT_EQ(cell.progress(), 0);

    // A collection's own state comes with it; renaming in place reads back.
    auto divider = collectionNamed(u("Sources"), ZRCollectionTypeDivider);
    cell.setObjectValue(valueOf(divider));
    EXPECT_EQ(cell.divider(), divider->isDivider());
    auto secret = collectionNamed(u("Secret"));
    // A level of 99 makes the collection private; the cell takes over the answer along with count
    // and progress.
    secret->setPrivacy_level(99);
    secret->setUpdate_count(7);
    secret->setProcessing(true);
    secret->setProgress(0.25);
    cell.setObjectValue(valueOf(secret));
    EXPECT_TRUE(cell.is_private());
    EXPECT_EQ(cell.update_count(), 7);
    EXPECT_TRUE(cell.processing());
    EXPECT_EQ(cell.progress(), 0.25);
    // After a rename the cell reads back the new name, not the collection's.
    cell.setName(u("Secret (renamed)"));
    EXPECT_EQ(cell.objectValue(), QVariant(u("Secret (renamed)")));
}

// Titles start at 5 and end at 198. An initial takes 15 points and a 16-point icon takes 19, so
// both together start the title at 5 + 15 + 19 = 39 and leave 159. A heading moves 6 points right
// but keeps its width of 193. Lines of 16 in a height of 20 put the top at 2.
TEST_F(CollectionCell, TitlesStartAfterTheIconAndHeadingsSixPointsFurther)
{
    // Frame 200 by 20, lines 16 high.
    struct Case {
        bool heading;
        bool icon;
        const char* initial; // null: no initial column
        QRectF title;
    };
    const Case cases[] = {
        {false, false, nullptr, QRectF(5, 2, 193, 16)},
        {true, false, nullptr, QRectF(11, 2, 193, 16)},
        {false, true, nullptr, QRectF(24, 2, 174, 16)},
        // An empty initial still takes its 15 points.
        {false, false, "", QRectF(20, 2, 178, 16)},
        {false, true, "A", QRectF(39, 2, 159, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << c.icon << (c.initial ? c.initial : "-"));
        ZRCollectionCell cell;
        cell.setObjectValue(c.heading ? QVariant(u("HEADING")) : valueOf(collectionNamed(u("Row"))));
        cell.setIcon(c.icon ? swatch(16, 16) : QImage());
        if (c.initial)
            cell.setInitial(u(c.initial));
        QImage canvas(220, 24, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        QRectF frame(0, 0, 200, 20);
        // Initial, icon, title is the order from left to right. Each of the first two moves the
        // frame's left edge, so drawing the icon first would put the initial in the wrong place.
        if (c.initial)
            cell.drawInitialWithFrame(painter, frame);
        if (c.icon)
            cell.drawIconWithFrame(painter, frame);
        EXPECT_EQ(cell.drawTitleWithFrame(painter, frame), c.title);
    }
}

// A heading is bold and one point smaller than the cell's font, 13 giving 12. A row uses the
// cell's own text colour until it is selected, when white overrides it.
TEST_F(CollectionCell, HeadingsAreBoldGreyAndSelectedRowsWhite)
{
    ZRCollectionCell cell;
    cell.setFontPointSize(13);
    cell.setObjectValue(QVariant(u("LIBRARY")));
    ZRTextAttributes heading = cell.currentTextAttributes();
    EXPECT_TRUE(heading.font.bold());
    EXPECT_EQ(heading.font.pointSizeF(), 12);
    EXPECT_NEAR(heading.color.alphaF(), 0.65, 0.01);

    cell.setObjectValue(valueOf(collectionNamed(u("Row"))));
    cell.setTextColor(QColor(10, 20, 30));
    EXPECT_FALSE(cell.currentTextAttributes().font.bold());
    EXPECT_EQ(cell.currentTextAttributes().font.pointSizeF(), 13);
    EXPECT_EQ(cell.currentTextAttributes().color, QColor(10, 20, 30));
    cell.setCellState({.highlighted = true});
    EXPECT_EQ(cell.currentTextAttributes().color, QColor(Qt::white));
}

// The icon moves the editor's left edge from 10 to 26 while its right edge stays at 196, so only
// the width shrinks. The cell's width is 21 for the text plus 4 and 3 more, 28, and the icon adds
// 16.
TEST_F(CollectionCell, TheFieldEditorNeverCoversTheIcon)
{
    struct Case {
        bool icon;
        QRectF editor;
        qreal cellWidth;
    };
    // "Abc": 21 wide, 16 high; the text cell adds 4.
    const Case cases[] = {{false, QRectF(10, 2, 186, 16), 28}, {true, QRectF(26, 2, 170, 16), 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        ZRCollectionCell cell;
        cell.setObjectValue(valueOf(collectionNamed(u("Abc"))));
        cell.setIcon(c.icon ? swatch(16, 16) : QImage());
        EXPECT_EQ(cell.titleRect(QRectF(0, 0, 200, 20)), c.editor);
        EXPECT_FALSE(cell.isEditingOrSelecting());
        EXPECT_EQ(cell.cellSize(), QSizeF(c.cellWidth, 16));
        // Centred vertically outside editing.
        EXPECT_EQ(cell.drawingRectForBounds(QRectF(0, 0, 200, 20)), QRectF(2, 2, 196, 16));
    }
}

// The copy refers to the same collection but has a title of its own, so renaming in the copy
// doesn't show in the cell it came from.
TEST_F(CollectionCell, CopiesKeepTheRowButNotTheTitleObject)
{
    ZRCollectionCell cell;
    cell.setObjectValue(valueOf(collectionNamed(u("Original"))));
    cell.setInitial(u("O"));
    cell.setHoverText(u("3"));
    cell.setHoverIcon(swatch(8, 8));
    cell.setUpdate_count(2);
    cell.setProgress(0.3);
    auto copied = cell.copy();
    // The cast to a reference throws if the copy has another type, which fails the test before a
    // check can run on it.
    auto& copy = dynamic_cast<ZRCollectionCell&>(*copied);
    copy.setName(u("Edited"));
    EXPECT_EQ(cell.name(), u("Original"));
    EXPECT_EQ(copy.collectionValue(), cell.collectionValue());
    EXPECT_EQ(copy.initial(), u("O"));
    EXPECT_EQ(copy.hoverText(), u("3"));
    EXPECT_FALSE(copy.hoverIcon().isNull());
    EXPECT_EQ(copy.update_count(), 2);
    EXPECT_EQ(copy.progress(), 0.3);
}

// Each line break or tab character becomes one space, so "\r\n" gives two. Marks that change the
// writing direction are removed, markup stays as plain text, and the line is cut at 1024
// characters, which bounds the work of measuring it.
TEST_F(CollectionCell, HostileNamesAreDrawnAsOneBoundedPlainLine)
{
    const QString huge = QString(100000, QLatin1Char('x'));
    struct Case {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {u("Line one\nline two\r\nthree"), u("Line one line two  three")},
        {u("Tab\there"), u("Tab here")},
        {u("abc\u202Efed\u202C tail \u2066x\u2069"), u("abcfed tail x")},
        {u("<b>bold</b> & co"), u("<b>bold</b> & co")},
        {huge, huge.left(1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        EXPECT_EQ(zr::cells::displayLine(c.name), c.shown);
        ZRCollectionCell cell;
        cell.setObjectValue(valueOf(collectionNamed(c.name)));
        drawn(cell, QRectF(0, 0, 200, 20));
        // The title must still be drawn, last as usual, however odd the name is.
        EXPECT_EQ(cell.drawnParts().last(), u("title"));
        // The title as edited stays whole.
        EXPECT_EQ(cell.objectValue().toString(), c.name);
    }
}

// A plug-in cell differs from a collection cell at headings: it keeps the icon and the plug-in of
// the row before, where a collection cell clears its icon and collection.
TEST_F(CollectionCell, PluginRowsShowTheSmallIconAndHeadingsKeepIt)
{
    auto plugin = ZRPlugin::create<NamedPlugin>({}, u("RIS Importer"));
    plugin->setMiniIcon(swatch(12, 12, Qt::red));
    ZRPluginCell cell;
    EXPECT_FALSE(cell.objectValue().isValid());
    // Converted to the base pointer first, because a variant keeps the exact type it is given and
    // the cell asks for a ZRPlugin pointer.
    cell.setObjectValue(QVariant::fromValue(std::shared_ptr<ZRPlugin>(plugin)));
    EXPECT_FALSE(cell.divider());
    EXPECT_EQ(cell.pluginValue(), plugin);
    EXPECT_EQ(cell.objectValue(), QVariant(u("RIS Importer")));
    EXPECT_EQ(cell.icon().size(), QSize(12, 12));
    EXPECT_FALSE(cell.collectionValue());
    // Every plug-in title uses the heading style, without the heading shift.
    EXPECT_TRUE(cell.currentTextAttributes().font.bold());

    cell.setObjectValue(QVariant(u("Importers")));
    EXPECT_TRUE(cell.divider());
    EXPECT_EQ(cell.name(), u("Importers"));
    EXPECT_EQ(cell.icon().size(), QSize(12, 12));
    EXPECT_EQ(cell.pluginValue(), plugin);

    // A collection is a foreign value here and is ignored, so the heading set before remains.
    cell.setObjectValue(valueOf(collectionNamed(u("Not a plug-in"))));
    EXPECT_EQ(cell.name(), u("Importers"));
    EXPECT_FALSE(cell.collectionValue());
}

TEST_F(CollectionCell, ALibraryOfTwoThousandCollectionsIsDrawnRowByRow)
{
    // Rows of 20 points, eight columns of 250 rows; kept as an artifact.
    constexpr int count = 2000;
    constexpr int rowsPerColumn = 250;
    QImage canvas(8 * 230, rowsPerColumn * 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // One cell draws all the rows, as in a table, so state left over from an earlier row would
    // show up as a wrong badge.
    ZRCollectionCell cell;
    int badges = 0;
    for (int number = 0; number < count; ++number) {
        // The different divisors mix the states: some rows have several at once and test the
        // priority, others have none. Names end in 0 to 49 extra letters, so short and overlong
        // titles both occur.
        auto collection = collectionNamed(u("Collection %1 %2").arg(number).arg(QString(number % 50, QLatin1Char('x'))));
        collection->setUpdate_count(number % 7 == 0 ? number % 40 : 0);
        collection->setPrivacy_level(number % 11 == 0 ? 99 : 0);
        collection->setProcessing(number % 13 == 0);
        collection->setProgress(number % 26 == 0 ? -1 : (number % 100) / 100.0);
        cell.setObjectValue(valueOf(collection));
        // Whole-number division gives the column and the remainder the row: number 251 is drawn at
        // x 230, y 20. Frames of 220 in columns of 230 leave a gap of 10.
        const QRectF frame((number / rowsPerColumn) * 230, (number % rowsPerColumn) * 20, 220, 20);
        cell.drawInterior(painter, frame, {.highlighted = number % 97 == 0, .firstResponder = true});
        // Repeats the priority order from the collection's own state: count, progress, private.
        const QString expected = collection->update_count() >= 1 ? u("count")
            : collection->processing()                            ? u("progress")
            : collection->isPrivate()                             ? u("private")
                                                                  : QString();
        // Icon and title make two parts, a badge makes three. The ASSERT stops at the first wrong
        // row, which also protects the access to the second part below.
        ASSERT_EQ(cell.drawnParts().size(), expected.isEmpty() ? 2 : 3) << number;
        if (!expected.isEmpty()) {
            EXPECT_EQ(cell.drawnParts().at(1), expected) << number;
            ++badges;
        }
    }
    // Painting has to end before the canvas is saved.
    painter.end();
    // By the divisors above there are 278 counts, 133 progress marks and 144 private marks, 555 in
    // all, so the limit of 400 guards against a run that hardly draws badges.
    EXPECT_GT(badges, 400);
    zr::test::cells::saveArtifact(canvas, u("two-thousand-collections"));
}
