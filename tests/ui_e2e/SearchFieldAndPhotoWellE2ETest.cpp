/*
 * Tries a search field and picture wells in real windows, with separate programs at the other end:
 * xdotool types, presses keys and drags, xclip offers and reads the clipboard, and identify
 * examines the copied file. Programs that need this process to respond are started with QProcess
 * while the main loop keeps running, because blocking on them would leave key events, drags and
 * clipboard requests unanswered. A program's end only shows that its input was sent, so the tests
 * then wait for the widget's own state to change.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"
#include "ZRFoundation/controls/search/ZRDSearchTokenTextField.h"
#include "ZRFoundation/controls/search/ZRNativeTokenPage.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Meant for a program that asks nothing of this process's event loop, such as identify, which only
// reads a file.
QString e2eRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    return ZRXvfbSession::run(program, arguments, 20000, exitCode);
}

TEST(SearchFieldOnScreen, TypedTextBecomesTheQueryLanguagesTokens)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely search"));
    auto* layout = new QVBoxLayout(&window);
    // Made without a parent: adding it to the layout hands it to the window, which deletes it when
    // the test ends.
    auto* field = new ZRDSearchTokenTextField;
    field->setFixedSize(360, 22);
    layout->addWidget(field);
    window.resize(400, 60);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return field->isLoaded(); }));
    field->setFocus();
    // The keyboard focus ends up on this inner page and not on the field itself, so the wait for
    // focus and the checks on the text look at the page.
    auto* page = dynamic_cast<ZRNativeTokenPage*>(field->internalWebView());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return page->hasFocus(); }));

    QProcess typing;
    typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                                QStringLiteral("ti:cancer AND smith")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return typing.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    // xdotool may have finished before the last keys are handled, so the test also waits for the
    // end of the typed text to appear.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return page->toPlainText().endsWith(QLatin1String("smith")); }))
        << page->toPlainText().toStdString();
    // The typed text is already read as a query before Return: "AND" disappears because terms
    // standing side by side are joined anyway, and the bare word gains the prefix "all:".
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith"));
    QProcess enter;
    enter.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return enter.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return page->pieces().size() == 2 && page->pieces().first().isToken(); }));
    // Each token stands in the plain text as one object replacement character. Two of them and
    // nothing else mean that no loose text, such as the "AND", was left between the tokens.
    EXPECT_EQ(page->toPlainText(), QString(QChar::ObjectReplacementCharacter).repeated(2)) << "two term tokens";
    // Turning the text into tokens must not alter the query, so the same string is expected as
    // before Return.
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith"));
    EXPECT_FALSE(zr::e2e::screenshot(window, QStringLiteral("search-field")).isEmpty());
}

TEST(PhotoWellOnScreen, PastesWhatXclipOffersAndCopiesTIFFOthersRead)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely photo well"));
    auto* layout = new QVBoxLayout(&window);
    auto* well = new ZRPictureTakerImageView;
    well->setFixedSize(120, 160);
    layout->addWidget(well);
    window.resize(160, 200);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));

    const QString wide = QDir(zr::e2e::artifactFolder()).filePath(QStringLiteral("wide.png"));
    // At 400x100 the picture has neither the size nor the proportions of the 120x160 well, so the
    // size checked after pasting can only come from the well's own fitting.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(wide));
    // xclip keeps serving the selection in the background until another
    // owner takes it.
    QProcess offer;
    offer.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             QStringLiteral("image/png"), QStringLiteral("-i"), wide});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return offer.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    // The end of xclip's first process does not mean that this program has heard of the new
    // clipboard owner, so the offered format is waited for separately.
    ASSERT_TRUE(zr::test::runMainLoopUntil([] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("image/png"));
    }));
    well->paste();
    EXPECT_EQ(well->image().size(), QSize(120, 160));

    // Copied the way a person copies: a key press gives the program an X
    // time later than the one xclip took the selection at, and a selection
    // claimed with an older time is refused by the server.
    well->setFocus();
    // The key press goes to the focused widget, so the well must have the focus before ctrl+c is
    // sent.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return well->hasFocus(); }));
    QProcess copyKey;
    copyKey.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return copyKey.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    // The copy owns the clipboard once the server says so: until then xclip
    // still asks the background xclip that offered the PNG.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        // Each try starts a new xclip that asks the current owner for its list of formats. The
        // xclip that offered the picture was given only image/png, so image/tiff in the answer
        // means that the well has taken over. A try that gets no answer within 5 seconds counts as
        // a no, and the outer wait tries again.
        QProcess targets;
        targets.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                                   QStringLiteral("-t"), QStringLiteral("TARGETS")});
        // The clipboard is served from this thread's event loop while xclip reads.
        zr::test::runMainLoopUntil([&] { return targets.state() == QProcess::NotRunning; }, std::chrono::seconds(5));
        return targets.readAllStandardOutput().contains("image/tiff");
    }, std::chrono::seconds(20))) << "the copy owns the clipboard";
    const QString copied = QDir(zr::e2e::artifactFolder()).filePath(QStringLiteral("copied.tiff"));
    QProcess read;
    // Must be set before start() to take effect. The TIFF bytes then go straight into the file
    // without passing through this process.
    read.setStandardOutputFile(copied);
    read.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                            QStringLiteral("-t"), QStringLiteral("image/tiff")});
    // The clipboard is served from this thread's event loop while xclip reads.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return read.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    // Starts at -1 so that a run that never sets the exit code fails the check for 0.
    int status = -1;
    const QString identified = e2eRun(QStringLiteral("identify"), {copied}, &status);
    EXPECT_EQ(status, 0) << identified.toStdString();
    EXPECT_TRUE(identified.contains(QLatin1String("TIFF"))) << identified.toStdString();
    // The size is that of the well's picture, so the copy holds the fitted picture and not the
    // 400x100 one that was pasted.
    EXPECT_TRUE(identified.contains(QLatin1String("120x160"))) << identified.toStdString();
    EXPECT_FALSE(zr::e2e::screenshot(window, QStringLiteral("photo-well")).isEmpty());
}

// Presses at `from`, moves in steps to `to` and lets go, with xdotool; the
// drag's own event loop runs meanwhile. Answers once xdotool has finished.
bool dragOnScreen(const QPoint& from, const QPoint& to)
{
    QProcess drag;
    // The first move goes 12 pixels sideways, past Qt's default drag distance of 10, so that the
    // press becomes a drag. The pointer then goes to the target's height halfway across and on to
    // the target. From (60,40) to (200,80) the stops are (72,40), (130,80) and (200,80). The
    // pauses give the event loop time to start the drag and to handle each move before the button
    // is released.
    drag.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
            QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"),
            QString::number(from.x() + 12), QString::number(from.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
            QStringLiteral("mousemove"), QString::number((from.x() + to.x()) / 2), QString::number(to.y()),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QString::number(to.x()),
            QString::number(to.y()), QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("mouseup"),
            QStringLiteral("1")});
    // Blocks only until the program is launched, and gives false if xdotool cannot be started.
    if (!drag.waitForStarted(10000))
        return false;
    // True means that the gesture was played to its end, not that a drop was accepted. The caller
    // finds that out from the wells.
    return zr::test::runMainLoopUntil([&] { return drag.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
}

TEST(PhotoWellOnScreen, AWellRefusesItsOwnPictureDraggedBackOntoItButAnotherWellTakesIt)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely photo wells"));
    auto* layout = new QHBoxLayout(&window);
    // The picture has exactly the well's size and a single colour, so one pixel from its middle is
    // enough to tell whose picture a well shows.
    const auto well = [&](const QColor& colour) {
        auto* view = new ZRPictureTakerImageView;
        view->setFixedSize(120, 160);
        QImage picture(120, 160, QImage::Format_RGB32);
        picture.fill(colour);
        view->setImage(picture);
        layout->addWidget(view);
        return view;
    };
    ZRPictureTakerImageView* source = well(QColor(200, 40, 40));
    ZRPictureTakerImageView* other = well(QColor(40, 40, 200));
    window.resize(300, 200);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    int sourceActions = 0;
    int otherActions = 0;
    int beeps = 0;
    // Connected after both wells have their pictures, so the counters tell only of what the drags
    // cause.
    QObject::connect(source, &ZRPictureTakerImageView::action, [&] { ++sourceActions; });
    QObject::connect(other, &ZRPictureTakerImageView::action, [&] { ++otherActions; });
    QObject::connect(source, &ZRPictureTakerImageView::beeped, [&] { ++beeps; });

    // Out of the well and back onto it, 50 points lower: refused, nothing
    // taken, no beep (there was nothing wrong with the picture).
    ASSERT_TRUE(dragOnScreen(source->mapToGlobal(QPoint(60, 40)), source->mapToGlobal(QPoint(60, 90))));
    // A refusal leaves no event to wait for, so the loop runs for a fixed time in which a late
    // action or beep would still be counted.
    zr::test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sourceActions, 0) << "the well took its own picture";
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(source->image().pixelColor(60, 80), QColor(200, 40, 40));

    // The same drag onto the other well: taken there.
    ASSERT_TRUE(dragOnScreen(source->mapToGlobal(QPoint(60, 40)), other->mapToGlobal(QPoint(60, 80))));
    // The drop may be handled after xdotool has ended, so the other well's action is waited for
    // before its picture is read.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return otherActions == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(other->image().pixelColor(60, 80), QColor(200, 40, 40)) << "the other well shows the dragged picture";
    // Giving its picture to another well is no action of the source either, so its counter stays
    // at 0 through both drags.
    EXPECT_EQ(sourceActions, 0);
    EXPECT_FALSE(zr::e2e::screenshot(window, QStringLiteral("photo-wells-after-drag")).isEmpty());
}

} // namespace
