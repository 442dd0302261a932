/*
 * Drives PDF page views and the library window with real pointer and key events on an X display,
 * then judges the outcome with outside programs instead of the application's own state alone.
 * Poppler's tools supply word positions and reference renderings, ImageMagick compares and counts
 * pixels, and sqlite3 reads back what the note editor stored. Page space has its origin at the
 * bottom left, so word boxes are flipped once on reading, and the view's pageToView transform then
 * carries them to the screen at each rotation. Input sent by xdotool arrives asynchronously: the
 * main loop has to run until the expected state shows before the next key, click or database read.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/views/pdf/ZRPDFReaderPane.h"
#include "library_window/ZRLibraryWindow.h"
#include "ZRFoundation/views/pdf/ZRPDFPageView.h"
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QAbstractItemView>
#include <QCompleter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

// Text is kept as pdftotext wrote it, with character entities undecoded; it serves the failure
// messages only, while the box decides where pixels are counted.
struct OverlayWord {
    QString text;
    QRectF box; // page space, origin bottom left
};

// A null result means failure and an empty one means success without output, so callers must ask
// isNull() and not isEmpty(). qpdf, for instance, prints nothing when it succeeds, and its null
// output is turned into an empty string here.
QString overlaysRun(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    // Starting at -1 makes a run that never reports an exit code count as failed.
    int code = -1;
    const QString out = ZRXvfbSession::run(program, arguments, timeoutMs, &code);
    return code == 0 ? (out.isNull() ? u("") : out) : QString();
}

// A text document turned into a PDF by LibreOffice Writer; empty when the
// office cannot run here.
QString officePDF(const QString& folder)
{
    const QString text = folder + u("/words.txt");
    QFile file(text);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The first line gives the words Marked, words and stand at indices 0, 1 and 2. The rotation
    // test marks the outer two and leaves the middle one bare, so changing this sentence changes
    // what that test measures.
    file.write("Marked words stand out\n\nThe second paragraph follows\n");
    file.close();
    // A profile of its own inside the artifact folder keeps the conversion apart from an office
    // already running under the default profile, which could otherwise take over the request.
    const QString profile = u("-env:UserInstallation=file://") + folder + u("/office-profile");
    if (overlaysRun(u("soffice"), {profile, u("--headless"), u("--convert-to"), u("pdf"), u("--outdir"), folder, text}, 120000)
            .isNull())
        return QString();
    const QString pdf = folder + u("/words.pdf");
    // The exit code alone is not taken as proof of a conversion; the file has to be there too.
    return QFile::exists(pdf) ? pdf : QString();
}

// The words of the first page as pdftotext -bbox places them, turned into
// page space.
QList<OverlayWord> overlayWords(const QString& pdf, double pageHeight)
{
    // A failed pdftotext gives a null string, which matches nothing, so the list comes back empty
    // and the caller's size check reports it.
    const QString html = overlaysRun(u("pdftotext"), {u("-bbox"), u("-f"), u("1"), u("-l"), u("1"), pdf, u("-")});
    static const QRegularExpression word(
        u("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<OverlayWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const double x0 = match.captured(1).toDouble(), y0 = match.captured(2).toDouble();
        const double x1 = match.captured(3).toDouble(), y1 = match.captured(4).toDouble();
        // pdftotext measures y downwards from the top, so the box's lower edge in page space is
        // the height less yMax. On a page 792 high, yMin 72 and yMax 86 become y 706 with height
        // 14.
        words.append({match.captured(5), QRectF(x0, pageHeight - y1, x1 - x0, y1 - y0)});
    }
    return words;
}

// The highlight belongs to no library and is never saved; it exists only to be handed to the view.
// The colour is passed on as a bare number, and the test asks the view's overlay which QColor that
// number is drawn in.
std::shared_ptr<ZRHighlight> overlayHighlight(const QRectF& box, qint32 color)
{
    auto highlight = std::make_shared<ZRHighlight>();
    highlight->setColor(color);
    highlight->setRectValues(QList<QRectF>{box});
    return highlight;
}

// Sums the absolute differences of red, green and blue, giving 0 for equal colours and 765 between
// black and white. Alpha is ignored. (255, 240, 100) against (250, 240, 104) gives 5 + 0 + 4 = 9,
// within the limit of 12 used below.
double overlayColourDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The share of the pixels inside the rectangle of the PNG (read with
// ImageMagick) lying within 12 of the colour, summed over the channels.
double overlayShareOfColour(const QString& png, const QRect& rect, const QColor& colour)
{
    // The crop geometry is width x height + x + y, so a rectangle 30 wide and 8 high at (10, 20)
    // is written 30x8+10+20. The txt output lists the pixels as text, and the depth of 8 gives two
    // hex digits a channel, as the pattern below expects.
    const QString out = overlaysRun(u("convert"),
        {png, u("-crop"), u("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()), u("-depth"),
            u("8"), u("txt:-")});
    // Six digits are taken after the hash sign, so a fourth, alpha pair would be left out. The
    // heading of the listing has a space after its hash and is not counted as a pixel.
    static const QRegularExpression hex(u("#([0-9A-Fa-f]{6})"));
    int pixels = 0;
    int matching = 0;
    for (auto it = hex.globalMatch(out); it.hasNext();) {
        const QColor pixel(u("#") + it.next().captured(1));
        ++pixels;
        matching += overlayColourDistance(pixel, colour) <= 12;
    }
    // An empty listing gives 0.0 instead of a division by zero.
    return pixels == 0 ? 0.0 : double(matching) / pixels;
}

// Returning means only that xdotool has ended. The view handles the events once the main loop
// runs, so callers follow this with a wait for the state they expect.
void overlaysXdotool(const QStringList& arguments)
{
    ZRXvfbSession::run(u("xdotool"), arguments, 10000);
}

// Move and click go in one xdotool call, which carries them out in order. The point is in global
// screen coordinates, hence the mapToGlobal calls in the tests.
void overlaysClickAt(const QPoint& global)
{
    overlaysXdotool({u("mousemove"), QString::number(global.x()), QString::number(global.y()), u("click"), u("1")});
}

// A separate process opens the database file, so it sees committed data and not what the
// application still holds in memory. Trimming removes the line end sqlite3 prints, and also any
// blanks around the value itself.
QString overlaysSqlite(const QString& database, const QString& sql)
{
    return ZRXvfbSession::run(u("sqlite3"), {database, sql}, 10000).trimmed();
}

} // namespace

// Within each rotation the order matters: the bare page is compared with pdftoppm's rendering
// before any annotation is set, because the reference image has no highlights.
TEST(PDFOverlaysOnScreen, HighlightsSitOnTheirWordsAndThePageMatchesThePopplerToolsAtEveryRotation)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const QString folder = zr::e2e::artifactFolder();
    const QString source = officePDF(folder);
    if (source.isEmpty())
        GTEST_SKIP() << "LibreOffice could not convert the document here";

    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        QString pdf = source;
        if (rotation != 0) {
            pdf = folder + u("/words-%1.pdf").arg(rotation);
            // For 90 the argument reads --rotate=+90:1, which adds a quarter turn to page 1. That
            // changes the page's rotation entry and not its content, so the word boxes in page
            // space stay the same for the four files.
            ASSERT_FALSE(overlaysRun(u("qpdf"), {source, u("--rotate=+%1:1").arg(rotation), pdf}).isNull());
        }
        ZRPDFPageView view;
        ASSERT_TRUE(view.setPage(pdf, 0));
        EXPECT_EQ(view.page().rotation, rotation);
        const QRectF box = view.page().displayBox;
        // Half a pixel a point, so that every page fits the private display.
        const QSizeF shown = rotation % 180 ? box.size().transposed() : box.size();
        // The display box is that of the unturned page, so its sides are swapped for 90 and 270. A
        // page of 612 by 792 points gives 306 by 396 pixels at 0 and 180, and 396 by 306 at 90 and
        // 270.
        const QSize pixels(qRound(shown.width() / 2), qRound(shown.height() / 2));
        view.setFixedSize(pixels);

        // The bare page against pdftoppm.
        ASSERT_TRUE(zr::e2e::showAndActivate(view));
        zr::test::runMainLoopFor(300ms);
        const QString shot = zr::e2e::screenshot(view, u("page-%1").arg(rotation));
        ASSERT_FALSE(shot.isEmpty());
        const QString reference = folder + u("/reference-%1").arg(rotation);
        // With -scale-to the longer side gets the given length and the other follows, which should
        // reproduce the view's size. With -singlefile the output is named reference-90.png,
        // without a page number in it.
        ASSERT_FALSE(overlaysRun(u("pdftoppm"),
            {u("-scale-to"), QString::number(std::max(pixels.width(), pixels.height())), u("-f"), u("1"), u("-l"), u("1"),
                u("-singlefile"), u("-png"), pdf, reference})
                         .isNull());
        // Sizes are compared first, since a pixel count means little between images of different
        // dimensions.
        EXPECT_EQ(overlaysRun(u("identify"), {u("-format"), u("%wx%h"), shot}),
            overlaysRun(u("identify"), {u("-format"), u("%wx%h"), reference + u(".png")}));
        int code = -1;
        QString differing;
        // Called directly and not through overlaysRun, which would turn exit code 1 into a
        // failure. The count of differing pixels is printed to the error stream, which the last
        // argument collects.
        ZRXvfbSession::run(u("compare"),
            {u("-metric"), u("AE"), u("-fuzz"), u("2%"), shot, reference + u(".png"), folder + u("/diff-%1.png").arg(rotation)},
            30000, &code, &differing);
        // compare answers 0 for alike, 1 for different, 2 for a failure.
        ASSERT_TRUE(code == 0 || code == 1) << differing.toStdString();
        bool counted = false;
        // Only the first token is read, because some builds of compare print a second figure after
        // the count. For 306 by 396 pixels, 121176 in all, 1211 differing pixels stay under the 1
        // % limit and 1212 exceed it.
        const double share = differing.trimmed().split(QLatin1Char(' ')).first().toDouble(&counted)
            / (pixels.width() * pixels.height());
        // Without this check, output that is not a number would convert to 0 and look like a
        // perfect match.
        ASSERT_TRUE(counted) << differing.toStdString();
        EXPECT_LT(share, 0.01) << "pixels differing beyond 2 %: " << differing.toStdString();

        // Highlights on the words pdftotext finds, read back with ImageMagick.
        const QList<OverlayWord> words = overlayWords(source, box.height());
        ASSERT_GE(words.size(), 4);
        QList<std::shared_ptr<ZRAnnotation>> highlights;
        for (const OverlayWord& word : {words[0], words[2]})
            highlights.append(overlayHighlight(word.box, 4));
        view.setAnnotations(highlights);
        view.update();
        zr::test::runMainLoopFor(300ms);
        const QString marked = zr::e2e::screenshot(view, u("marked-%1").arg(rotation));
        ASSERT_FALSE(marked.isEmpty());
        // Both highlights were made with the same colour number, so the first overlay's colour
        // serves for either word.
        const QColor drawn = view.overlays().front()->color();
        // Between the letters of a marked word the page shows the highlight's
        // colour; an unmarked word between them shows none.
        const auto shareOnWord = [&](const OverlayWord& word) {
            // The mapped box is widened to whole pixels and then loses one on each side, which
            // keeps blended edge pixels out of the count. A box from (10.3, 20.6) to (40.5, 28.6)
            // becomes 31 by 9 at (10, 20), then 29 by 7 at (11, 21).
            const QRect onScreen = view.pageToView().mapRect(word.box).toAlignedRect().adjusted(1, 1, -1, -1);
            return overlayShareOfColour(marked, onScreen, drawn);
        };
        // A fifth is enough, since letters and their smoothed edges take up the rest of the box.
        // The unmarked word must show exactly none.
        EXPECT_GT(shareOnWord(words[0]), 0.2) << words[0].text.toStdString();
        EXPECT_GT(shareOnWord(words[2]), 0.2) << words[2].text.toStdString();
        EXPECT_EQ(shareOnWord(words[1]), 0.0) << words[1].text.toStdString();
        // The centre of a marked word is tinted or a letter's stroke darkened by it.
        const QPoint centre = view.pageToView().map(words[0].box.center()).toPoint();
        const QColor atCentre = zr::e2e::pixelAt(marked, centre.x(), centre.y());
        EXPECT_TRUE(overlayColourDistance(atCentre, drawn) <= 12 || atCentre.lightness() < drawn.lightness())
            << atCentre.name().toStdString();
        // 100 points above the bottom edge in page space, far below the two short lines at the top
        // of the page, so nothing but paper is expected there.
        const QPoint blank = view.pageToView().map(QPointF(box.width() / 2, 100)).toPoint();
        EXPECT_EQ(zr::e2e::pixelAt(marked, blank.x(), blank.y()), QColor(Qt::white));
        view.hide();
    }
}

using PDFNoteOnScreen = zr::test::menus::OpenLibraryStores;

TEST_F(PDFNoteOnScreen, TypingInTheEditorAndClickingOutsideStoresTheTextAndDeleteEmptiesIt)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const QString folder = zr::e2e::artifactFolder();
    const QString pdf = folder + u("/note-page.pdf");
    {
        // The inner block matters: leaving it destroys the painter and then the writer, which
        // completes the PDF before setPage opens it.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.setFont(QFont(u("DejaVu Sans"), 18));
        // The resolution is in dots per inch, so with zero margins the baseline starts one inch
        // from the left and one inch from the top.
        painter.drawText(QPointF(writer.resolution(), writer.resolution()), u("A page with a note"));
    }
    // A publication of the library, which the note's completion offers.
    const auto cited = ZRManagedObject::newObject<ZRPublication>(library);
    cited->setTitle(u("Notes on the analytical engine"));
    cited->setValue(u("Lovelace:1843"), u("citekey"));
    ASSERT_TRUE(cited->save());
    const QString key = cited->autoCitekey();
    // The first three characters are typed later to call up the completion.
    ASSERT_GE(key.size(), 3);
    const auto note = ZRManagedObject::newObject<ZRNote>(library);
    note->setRect(QRectF(300, 500, 20, 20));
    note->setContents(u("Draft."));
    note->setCreated_by(u("Ada"));
    ASSERT_TRUE(note->save());

    QWidget window;
    window.setWindowTitle(u("Reader"));
    auto* view = new ZRPDFPageView(&window);
    view->setGeometry(0, 0, 612, 792);
    window.resize(612, 792);
    ASSERT_TRUE(view->setPage(pdf, 0));
    view->setAnnotations({note});
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    // The pointer is borrowed from the view's overlay list, so the annotations must not be set
    // again while the test still uses it.
    auto* overlay = dynamic_cast<ZRPDFNote*>(view->overlays().front().get());
    ASSERT_NE(overlay, nullptr);
    // (310, 510) is the centre of the note's 20 by 20 rectangle at (300, 500); (100, 200) lies on
    // the same page, well away from it.
    const QPoint onNote = view->mapToGlobal(view->pageToView().map(QPointF(310, 510)).toPoint());
    const QPoint outside = view->mapToGlobal(view->pageToView().map(QPointF(100, 200)).toPoint());

    // Open for reading, start editing with Return, type, click outside.
    overlaysClickAt(onNote);
    // Visibility is not enough: xdotool sends keys to the window that has the focus, so a key sent
    // before the editor is active would go elsewhere.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return overlay->isVisible() && overlay->editorWindow()->isActiveWindow(); }, 10s));
    EXPECT_FALSE(overlay->isEditing());
    zr::e2e::screenshot(*overlay->editorWindow(), u("reading"));
    // While reading, Return switches to editing and adds no line break, as the exact text compared
    // further down confirms.
    overlaysXdotool({u("key"), u("Return")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return overlay->isEditing(); }, 5s));
    // Puts the caret behind the stored text, so that the typing continues "Draft." and does not
    // land in front of it.
    overlaysXdotool({u("key"), u("ctrl+End")});
    // "see {" and the key's first letters offer the publication; Down and
    // Return write its cite tag.
    overlaysXdotool({u("type"), u("--delay"), u("30"), u(" see {") + key.left(3)});
    auto* citeKeys = qobject_cast<ZRCiteKeyTextView*>(overlay->editorTextArea());
    ASSERT_NE(citeKeys, nullptr) << "the note is edited in the cite-key text view";
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return citeKeys->completer()->popup() && citeKeys->completer()->popup()->isVisible(); }, 10s))
        << "the completion list opens";
    zr::e2e::screenshotWithPopups(*overlay->editorWindow(), u("completing"));
    overlaysXdotool({u("key"), u("Down")});
    overlaysXdotool({u("key"), u("Return")});
    // No closing brace is typed, so a text ending in one shows that the completion has been
    // written.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return overlay->editorTextArea()->toPlainText().endsWith(u("}")); }, 5s))
        << overlay->editorTextArea()->toPlainText().toStdString();
    const QString written = overlay->editorTextArea()->toPlainText();
    // Both the automatic key and the key set by hand are accepted inside the tag.
    EXPECT_TRUE(written == u("Draft. see {") + key + u("}") || written == u("Draft. see {Lovelace:1843}"))
        << written.toStdString();
    zr::e2e::screenshot(*overlay->editorWindow(), u("editing"));
    overlaysClickAt(outside);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !overlay->isVisible(); }, 10s));
    zr::e2e::screenshot(window, u("closed"));
    // Read only after the editor has closed, since closing is what stores the text. The written
    // text has no blanks at either end, so the trimming in overlaysSqlite does not alter the
    // comparison.
    EXPECT_EQ(overlaysSqlite(library->databasePath(), u("SELECT contents FROM Annotation WHERE uuid = '%1'").arg(note->uuid())),
        written);

    // Again, and Delete while reading empties it.
    overlaysClickAt(onNote);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return overlay->isVisible() && overlay->editorWindow()->isActiveWindow(); }, 10s));
    EXPECT_EQ(overlay->editorTextArea()->toPlainText(), written);
    overlaysXdotool({u("key"), u("Delete")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !overlay->isVisible(); }, 10s));
    EXPECT_EQ(overlaysSqlite(library->databasePath(), u("SELECT contents FROM Annotation WHERE uuid = '%1'").arg(note->uuid())),
        u(""));
}

// The records form a chain by uuid: the file's object_id names the publication, and the note's and
// the highlight's object_id name the file. Page numbers count from 0, so both annotations lie on
// the first of the two pages.
TEST_F(PDFNoteOnScreen, TheLibraryWindowReadsTheSelectedPublicationsPrimaryFileWithItsAnnotations)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const QString pdf = zr::e2e::artifactFolder() + u("/primary.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.setFont(QFont(u("DejaVu Sans"), 24));
        painter.drawText(QPointF(writer.resolution(), writer.resolution()), u("Read beside the table"));
        writer.newPage();
        painter.drawText(QPointF(writer.resolution(), writer.resolution()), u("Second page"));
    }
    const auto publication = ZRManagedObject::newObject<ZRPublication>(library);
    publication->setTitle(u("A paper with notes"));
    ASSERT_TRUE(publication->save());
    const auto file = ZRManagedObject::newObject<ZRPDF>(library);
    file->setPath(pdf);
    file->setMime_type(u("application/pdf"));
    file->setObject_id(publication->uuid());
    file->setIs_primary(true);
    ASSERT_TRUE(file->save());
    const auto note = ZRManagedObject::newObject<ZRNote>(library);
    note->setObject_id(file->uuid());
    note->setPage_nr(0);
    note->setRect(QRectF(400, 600, 20, 20));
    note->setContents(u("Compare with chapter two"));
    ASSERT_TRUE(note->save());
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>(library);
    highlight->setObject_id(file->uuid());
    highlight->setPage_nr(0);
    highlight->setColor(2);
    // Covers y 712 to 748 in page space, around the text whose baseline is at 792 - 72 = 720.
    highlight->setRectValues(QList<QRectF>{QRectF(70, 712, 300, 36)});
    ASSERT_TRUE(highlight->save());

    ZRLibraryWindow window;
    window.resize(1000, 700);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    const int row = window.publicationsModel().rowForUUID(publication->uuid());
    ASSERT_GE(row, 0);
    // Selecting the row is the only step taken; the reader has to find the primary file and its
    // annotations from that by itself.
    window.table()->selectRow(row);
    ZRPDFReaderPane* reader = window.reader();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return reader->pageView()->overlays().size() == 2; }, 5s));
    EXPECT_EQ(reader->pageView()->pageCount(), 2);
    zr::test::runMainLoopFor(300ms);
    const QString shot = zr::e2e::screenshot(window, u("reader"));
    ASSERT_FALSE(shot.isEmpty());
    // The highlight's colour over the page, where the reader shows it.
    ZRPDFPageView* view = reader->pageView();
    // (80, 745) lies inside the highlight but 25 points above the baseline, higher than the 24
    // point letters reach, so no stroke hides the colour. The point is mapped to the window
    // because the screenshot shows the whole window and not just the view.
    const QPoint inWindow = view->mapTo(&window, view->pageToView().map(QPointF(80, 745)).toPoint());
    // Index 1 relies on the note coming first among the overlays and the highlight second.
    const QColor drawn = view->overlays()[1]->color();
    EXPECT_LE(overlayColourDistance(zr::e2e::pixelAt(shot, inWindow.x(), inWindow.y()), drawn), 12);
}
