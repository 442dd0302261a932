/*
 * Feeds pictures to the well by clipboard, drop, key press, picture taker and accessibility
 * action, and checks what it then holds and hands out. Most tests are tables whose cases each get
 * a fresh well, while the clipboard is shared by the whole process and is therefore filled anew
 * before it matters. Pictures are told apart by size alone, so the sizes within a test have to
 * stay distinct. The action signal marks a changed picture, the beeped signal a refusal.
 */
#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"

#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One flat colour is enough, since the tests look at sizes and never at the content.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes into bytes, which must therefore outlive it. A buffer has no file suffix
    // to tell the format, so save() has to be given "PNG".
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A bitmap header that promises 40000 × 40000 pixels and brings none.
QByteArray hugeBitmapHeader()
{
    // A bitmap starts with a 14 byte file header and a 40 byte info header, 54 bytes together,
    // with its numbers in little-endian order on every machine. At 24 bits a pixel the promised
    // picture would need 40000 * 40000 * 3 bytes, or 4.8 GB, so it has to be refused from the
    // header alone.
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    qToLittleEndian<quint32>(54, header.data() + 10);
    qToLittleEndian<quint32>(40, header.data() + 14);
    qToLittleEndian<qint32>(40000, header.data() + 18);
    qToLittleEndian<qint32>(40000, header.data() + 22);
    qToLittleEndian<quint16>(1, header.data() + 26);
    qToLittleEndian<quint16>(24, header.data() + 28);
    return header;
}

// The clipboard takes ownership of the data, so nothing is deleted here. An empty type leaves the
// data without any format.
void putOnClipboard(const QString& type, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    if (!type.isEmpty())
        data->setData(type, bytes);
    QApplication::clipboard()->setMimeData(data);
}

TEST(ZRPictureTakerImageView, PastedPicturesLargerThan120By160AreTrimmedToIt)
{
    // Trimming fills the limit instead of keeping the proportions: 400 × 100 becomes 120 × 160,
    // where a plain fit would give 120 × 30. Anything within the limit keeps its size, so 100 ×
    // 100 is not enlarged.
    const struct {
        const char* name;
        QString type;
        QByteArray bytes;
        QSize result; // invalid: refused
    } cases[] = {
        {"small stays", "image/png", png(picture(100, 100)), QSize(100, 100)},
        {"wide is trimmed", "image/png", png(picture(400, 100)), QSize(120, 160)},
        {"tall is trimmed", "image/png", png(picture(100, 400)), QSize(120, 160)},
        {"exactly the limit stays", "image/png", png(picture(120, 160)), QSize(120, 160)},
        {"text is no picture", "text/plain", "hello", QSize()},
        {"a truncated picture", "image/png", png(picture(50, 50)).left(40), QSize()},
        {"a picture too large to decode", "image/bmp", hugeBitmapHeader(), QSize()},
    };
    for (const auto& c : cases) {
        ZRPictureTakerImageView well;
        well.setImage(picture(10, 10));
        // The spies are attached after setImage(), so they count only what paste() causes.
        QSignalSpy action(&well, &ZRPictureTakerImageView::action);
        QSignalSpy beeped(&well, &ZRPictureTakerImageView::beeped);
        putOnClipboard(c.type, c.bytes);
        well.paste();
        // Each paste gives exactly one of the two signals: action when the picture was taken,
        // beeped when it was refused.
        if (c.result.isValid()) {
            EXPECT_EQ(well.image().size(), c.result) << c.name;
            EXPECT_EQ(action.size(), 1) << c.name;
            EXPECT_EQ(beeped.size(), 0) << c.name;
        } else {
            EXPECT_EQ(well.image().size(), QSize(10, 10)) << c.name << ": unchanged";
            EXPECT_EQ(action.size(), 0) << c.name;
            EXPECT_EQ(beeped.size(), 1) << c.name;
        }
    }
}

TEST(ZRPictureTakerImageView, CopiesCarryTIFFAndPNGAndCutClears)
{
    ZRPictureTakerImageView well;
    QSignalSpy beeped(&well, &ZRPictureTakerImageView::beeped);
    // The text is there to show that a copy from an empty well leaves the clipboard as it was.
    putOnClipboard("text/plain", "kept");
    well.copy();
    EXPECT_EQ(beeped.size(), 1) << "nothing to copy";
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("kept"));

    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff")) << "TIFF needs the Qt image format plug-ins";
    well.setImage(picture(30, 40));
    QSignalSpy action(&well, &ZRPictureTakerImageView::action);
    // The copy must be made before the well is cleared, or there would be no picture left to put
    // on the clipboard.
    well.cut();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    for (const char* type : {"image/tiff", "image/png"}) {
        QImage read;
        // Decoding the bytes proves that each format holds a whole picture and is not merely
        // listed.
        ASSERT_TRUE(read.loadFromData(copied->data(QString::fromLatin1(type)))) << type;
        EXPECT_EQ(read.size(), QSize(30, 40)) << type;
    }
    EXPECT_TRUE(well.image().isNull());
    EXPECT_EQ(action.size(), 1);
}

// The defaults describe a drag refused on entry: not accepted and no beeps. The size is that of
// the picture the well holds afterwards.
struct DropResult {
    QSize size;
    bool accepted = false;
    int beeps = 0;
};

// Plays a drag as Qt delivers it: the drop follows only if the enter event was accepted. Both
// events keep a pointer to the data, so the caller must keep it alive until this returns.
DropResult drop(ZRPictureTakerImageView& well, QMimeData& data)
{
    QSignalSpy beeped(&well, &ZRPictureTakerImageView::beeped);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &enter);
    DropResult result;
    // Beeps are not counted on this path. The 1 beep expected for dropped words therefore means
    // that the well accepts the drag and refuses only at the drop.
    if (!enter.isAccepted()) {
        result.size = well.image().size();
        return result;
    }
    EXPECT_TRUE(well.isDragging());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &dropped);
    // The dragging state has to end with the drop itself, also when the data held no picture.
    EXPECT_FALSE(well.isDragging());
    result.size = well.image().size();
    result.accepted = dropped.isAccepted();
    result.beeps = int(beeped.size());
    return result;
}

TEST(ZRPictureTakerImageView, DropsAreTrimmedToTheImageSize)
{
    // Saved to disk because this case drops a file URL instead of picture data; the well has to
    // read the file itself.
    const QString file = zr::test::homePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(picture(500, 100).save(file));
    // The limit is the well's own image size: 100 × 100 stays as it is under 240 × 320 but is
    // trimmed to exactly 60 × 80 under the smaller limit.
    const struct {
        const char* name;
        bool editable;
        QSize imageSize;
        std::function<void(QMimeData&)> fill;
        QSize result;
        int beeps;
    } cases[] = {
        {"wide picture", true, QSize(240, 320), [](QMimeData& d) { d.setData("image/png", png(picture(400, 100))); },
            QSize(240, 320), 0},
        {"small picture stays", true, QSize(240, 320), [](QMimeData& d) { d.setData("image/png", png(picture(100, 100))); },
            QSize(100, 100), 0},
        {"own limit", true, QSize(60, 80), [](QMimeData& d) { d.setData("image/png", png(picture(100, 100))); },
            QSize(60, 80), 0},
        {"an image file", true, QSize(240, 320), [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(file)}); },
            QSize(240, 320), 0},
        {"no picture", true, QSize(240, 320), [](QMimeData& d) { d.setText("words"); }, QSize(10, 10), 1},
        {"read-only well", false, QSize(240, 320),
            [](QMimeData& d) { d.setData("image/png", png(picture(400, 100))); }, QSize(10, 10), 0},
    };
    for (const auto& c : cases) {
        ZRPictureTakerImageView well;
        // The first picture is smaller than both limits used, so finding 10 × 10 afterwards means
        // that the drop changed nothing.
        well.setImage(picture(10, 10));
        well.setEditable(c.editable);
        well.setImageSize(c.imageSize);
        QMimeData data;
        c.fill(data);
        const DropResult result = drop(well, data);
        EXPECT_EQ(result.size, c.result) << c.name;
        EXPECT_EQ(result.beeps, c.beeps) << c.name;
    }
}

TEST(ZRPictureTakerImageView, TheContextMenuOffersWhatCanBeDone)
{
    // Copy depends on a picture in the well alone, Paste on both an image on the clipboard and an
    // editable well. With both pictures present, a read-only well therefore offers only Copy.
    const struct {
        bool picture, clipboardImage, editable;
        QStringList items;
    } cases[] = {
        {true, true, true, {"Copy", "Paste"}},
        {true, false, true, {"Copy"}},
        {false, true, true, {"Paste"}},
        {false, true, false, {}},
        {true, true, false, {"Copy"}},
    };
    for (const auto& c : cases) {
        ZRPictureTakerImageView well;
        well.setEditable(c.editable);
        if (c.picture)
            well.setImage(picture(10, 10));
        // The clipboard is never left empty: without an image it holds text, which must not bring
        // up Paste.
        putOnClipboard(c.clipboardImage ? QStringLiteral("image/png") : QStringLiteral("text/plain"),
            c.clipboardImage ? png(picture(4, 4)) : QByteArray("x"));
        // The caller has to delete the menu. It is created even when it has no items.
        std::unique_ptr<QMenu> menu(well.menuForEvent());
        EXPECT_EQ(menu->title(), QStringLiteral("ImageView Options"));
        QStringList items;
        for (const QAction* action : menu->actions())
            items.append(action->text());
        EXPECT_EQ(items, c.items) << c.picture << c.clipboardImage << c.editable;
    }
}

TEST(ZRPictureTakerImageView, DoubleClicksTakeAPictureOrReachTheTarget)
{
    QWidget window;
    auto* well = new ZRPictureTakerImageView(&window);
    window.show();
    QSignalSpy doubleClicked(well, &ZRPictureTakerImageView::controlDidDoubleClick);
    zr::test::sendLeftMouse(*well, QEvent::MouseButtonPress, QPointF(10, 10));
    zr::test::sendLeftMouse(*well, QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_EQ(well->pictureTaker(), nullptr) << "a single click takes no picture";
    zr::test::sendLeftMouse(*well, QEvent::MouseButtonDblClick, QPointF(10, 10));
    // The picture taker must open without a blocking loop of its own, as the double click has to
    // return before this line runs.
    ASSERT_NE(well->pictureTaker(), nullptr);
    EXPECT_TRUE(doubleClicked.isEmpty());
    well->pictureTaker()->reject();

    // A read-only well opens no picture taker and passes the double click on as a signal instead.
    well->setEditable(false);
    zr::test::sendLeftMouse(*well, QEvent::MouseButtonDblClick, QPointF(10, 10));
    EXPECT_EQ(doubleClicked.size(), 1);
}

TEST(ZRPictureTakerImageView, ThePictureTakerChangesThePictureOnlyOnOK)
{
    ZRPictureTakerImageView well;
    well.setImage(picture(10, 10));
    QSignalSpy action(&well, &ZRPictureTakerImageView::action);
    // The second argument decides: 0 leaves the picture and stays silent, 1 takes it and sends the
    // action once.
    well.pictureTakerValidated(picture(240, 320), 0);
    EXPECT_EQ(well.image().size(), QSize(10, 10));
    EXPECT_TRUE(action.isEmpty());
    well.pictureTakerValidated(picture(240, 320), 1);
    EXPECT_EQ(well.image().size(), QSize(240, 320));
    EXPECT_EQ(action.size(), 1);

    // The taker's output is its picture cropped to the well's image size.
    ZRPictureTakerDialog taker(picture(400, 100), QImage(), QSize(240, 320), nullptr);
    EXPECT_EQ(taker.outputImage().size(), QSize(240, 320));
    putOnClipboard("image/png", png(picture(50, 50)));
    taker.pasteImage();
    // The output stays 240 × 320 after a 50 × 50 paste, whereas the well itself keeps small
    // pictures at their own size.
    EXPECT_EQ(taker.outputImage().size(), QSize(240, 320));
}

TEST(ZRPictureTakerImageView, DraggedOutPicturesGiveTIFFAndPDFOnRequest)
{
    ZRPictureTakerImageView well;
    well.resize(120, 160);
    well.setImage(picture(60, 80));
    std::unique_ptr<QMimeData> data(well.dragMimeData());
    // This comparison includes the order of the formats, so adding or moving one in the well
    // breaks it.
    EXPECT_EQ(data->formats(), (QStringList{"image/tiff", "application/pdf", "image/png"}));
    QImage tiff;
    // Naming the format makes the load fail if the bytes are in some other picture format.
    ASSERT_TRUE(tiff.loadFromData(data->data("image/tiff"), "TIFF"));
    EXPECT_EQ(tiff.size(), QSize(60, 80));
    // The PDF is not rendered; only the signature at its start is checked.
    EXPECT_TRUE(data->data("application/pdf").startsWith("%PDF-"));
    // A type that is not offered gives empty bytes.
    EXPECT_TRUE(well.provideDataForType("text/plain").isEmpty());
}

} // namespace

namespace {

TEST(ZRPictureTakerImageView, TheKeyboardCopiesPastesAndClearsAnEditableWell)
{
    // Three sizes tell the outcomes apart: 30 × 40 is the well's own picture, 100 × 100 the one on
    // the clipboard, and an invalid size a cleared well. A plainKey of 0 means that the standard
    // key is used.
    const struct {
        const char* name;
        QKeySequence::StandardKey key;
        int plainKey;
        bool editable;
        QSize result;
        bool copied;
    } cases[] = {
        {"copy", QKeySequence::Copy, 0, false, QSize(30, 40), true},
        {"paste", QKeySequence::Paste, 0, true, QSize(100, 100), false},
        {"paste into a read-only well", QKeySequence::Paste, 0, false, QSize(30, 40), false},
        {"cut", QKeySequence::Cut, 0, true, QSize(), true},
        {"delete", QKeySequence::UnknownKey, Qt::Key_Delete, true, QSize(), false},
        {"delete in a read-only well", QKeySequence::UnknownKey, Qt::Key_Delete, false, QSize(30, 40), false},
    };
    for (const auto& c : cases) {
        ZRPictureTakerImageView well;
        well.setEditable(c.editable);
        well.setImage(picture(30, 40));
        putOnClipboard("image/png", png(picture(100, 100)));
        // Standard keys have different bindings on different platforms, so the key and its
        // modifiers are taken from the first combination of the sequence.
        const QKeySequence sequence = c.plainKey ? QKeySequence(c.plainKey) : QKeySequence(c.key);
        const QKeyCombination combination = sequence[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&well, &press);
        // A null image reports 0 × 0 while QSize() is -1 × -1, so an empty well has to be mapped
        // before the comparison.
        EXPECT_EQ(well.image().isNull() ? QSize() : well.image().size(), c.result) << c.name;
        QImage onClipboard;
        onClipboard.loadFromData(QApplication::clipboard()->mimeData()->data("image/png"));
        // Copy and cut replace the 100 × 100 picture on the clipboard by the well's 30 × 40.
        // Delete clears the well but must leave the clipboard alone.
        EXPECT_EQ(onClipboard.size() == QSize(30, 40), c.copied) << c.name;
    }
}

TEST(ZRPictureTakerImageView, ScreenReadersSeeAFocusableImageWithItsActions)
{
    // The action done need not be among those offered: a read-only well asked for "clear" or
    // "paste" has to ignore it and keep its 30 × 40 picture.
    const struct {
        const char* name;
        bool editable;
        bool withPicture;
        QStringList actions; // beside the widget's own focus action
        const char* done;    // the action then done
        QSize result;
    } cases[] = {
        {"an editable well with a picture", true, true, {"copy", "paste", "clear"}, "clear", QSize()},
        {"an empty editable well", true, false, {"paste"}, "paste", QSize(100, 100)},
        {"a read-only well", false, true, {"copy"}, "clear", QSize(30, 40)},
        {"a read-only well asked to paste", false, true, {"copy"}, "paste", QSize(30, 40)},
        {"an empty read-only well", false, false, {}, "paste", QSize()},
    };
    for (const auto& c : cases) {
        ZRPictureTakerImageView well;
        well.setEditable(c.editable);
        if (c.withPicture)
            well.setImage(picture(30, 40));
        putOnClipboard("image/png", png(picture(100, 100)));
        // QAccessible keeps and owns this interface, so the test does not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&well);
        ASSERT_NE(accessible, nullptr) << c.name;
        EXPECT_EQ(accessible->role(), QAccessible::Graphic) << c.name;
        EXPECT_TRUE(accessible->state().focusable) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Picture")) << c.name;
        QAccessibleImageInterface* image = accessible->imageInterface();
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->imageSize(), c.withPicture ? QSize(30, 40) : QSize(0, 0)) << c.name;
        EXPECT_EQ(image->imageDescription(), c.withPicture ? QStringLiteral("30 by 40 pixels") : QStringLiteral("No picture"))
            << c.name;
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr) << c.name;
        QStringList offered = actions->actionNames();
        // Qt adds this action to focusable widgets by itself, so it is removed to compare only the
        // well's own.
        offered.removeAll(QAccessibleActionInterface::setFocusAction());
        EXPECT_EQ(offered, c.actions) << c.name;
        actions->doAction(QString::fromLatin1(c.done));
        EXPECT_EQ(well.image().isNull() ? QSize() : well.image().size(), c.result) << c.name;
    }
}

} // namespace
