/*
 * Shows one picture and moves it between the clipboard, files, drags and a dialog. Incoming
 * pictures are decoded under the same size limits: paste, drop and the file panel use
 * imageFromMimeData() or imageFromFile(), fit the result to a size, then call setImage() and emit
 * action(). The dialog works on its own copy, and its result reaches the view through
 * pictureTakerValidated() only after OK. Outgoing pictures are encoded from m_image by
 * encodedImage(), at once for the clipboard and on request for a drag. paintEvent() reads m_image,
 * the focus and m_dragging, so code that changes one of these must also schedule a repaint.
 */
#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/drawing/ZRNamedGradients.h"
#include "platform/ui/ZRImageStore.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString tiffType = QStringLiteral("image/tiff");
const QString pdfType = QStringLiteral("application/pdf");
const QString pngType = QStringLiteral("image/png");
// Files larger than this are not read as pictures.
constexpr qint64 maximumPictureFileSize = 64 * 1024 * 1024;

// The translation context is fixed here so that the free functions, the accessibility class and
// the dialog find their texts under the same context as the view.
QString wellText(const char* english)
{
    return QCoreApplication::translate("ZRPictureTakerImageView", english);
}

// An empty result stands for both a null image and a failed write, so callers need a single test.
// Whatever a failed writer left in the buffer is cleared and cannot pass for a picture.
QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        bytes.clear();
    return bytes;
}

QImage decodedImage(QIODevice* device, const QByteArray& format = {})
{
    QImageReader reader(device, format);
    // The limit counts decoded memory, not file size. At 4 bytes a pixel, 5000 by 5000 needs about
    // 95 megabytes and is read, while 6000 by 6000 needs about 137 and gives a null image. In Qt
    // this is a static setting, so it holds for every QImageReader in the process.
    reader.setAllocationLimit(ZRPictureTakerImageView::imageAllocationLimitMegabytes);
    // Applies the orientation stored in the picture's metadata, so that a photo taken sideways
    // comes out upright and its width and height are already the final ones when callers compare
    // sizes.
    reader.setAutoTransform(true);
    return reader.read();
}

QImage decodedImage(const QByteArray& bytes, const QByteArray& format = {})
{
    // QBuffer wants a non-const array. The copy shares its data with the original, so this costs
    // no second block of picture bytes. With an empty format the reader works out the type from
    // the content.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodedImage(&buffer, format);
}

// A rectangle rounded outward to whole pixels.
QRectF integralRect(const QRectF& rect)
{
    // Left and top go down, right and bottom go up, so the result covers the input. A span from
    // 1.3 to 4.2 becomes 1 to 5, a width of 4.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return {left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top};
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A gradient at 90 degrees: from the bottom of the rectangle to its top.
QBrush upwardGradient(QLinearGradient gradient, const QRectF& rect)
{
    // Logical mode makes the start and stop points below count in painter coordinates. In an
    // object-relative mode the same numbers would be taken as fractions of the filled shape.
    gradient.setCoordinateMode(QGradient::LogicalMode);
    gradient.setStart(rect.bottomLeft());
    gradient.setFinalStop(rect.topLeft());
    return gradient;
}

// The drag data: PNG at once, TIFF and PDF made when a receiver asks.
class ZRPictureMimeData : public QMimeData {
public:
    explicit ZRPictureMimeData(const ZRPictureTakerImageView* view)
        : m_view(const_cast<ZRPictureTakerImageView*>(view))
    {
    }
    // The offer lists the types without encoding anything. It must match what provideDataForType()
    // can answer, or a receiver would ask for a type and get nothing.
    QStringList formats() const override { return {tiffType, pdfType, pngType}; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    // Called when a receiver asks for one of the types. The bytes come from the picture the view
    // holds at that moment, and each request encodes again.
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return m_view ? QVariant(m_view->provideDataForType(type)) : QVariant();
    }

private:
    // Becomes null when the view is destroyed, and retrieveData() then answers an invalid value
    // instead of reaching into a deleted widget.
    QPointer<ZRPictureTakerImageView> m_view;
};

// The well as screen readers see it: a focusable image whose description is
// its size, with copy, paste and clear as actions (what the keys do).
class AccessiblePictureWell : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit AccessiblePictureWell(ZRPictureTakerImageView* well)
        : QAccessibleWidget(well, QAccessible::Graphic)
    { }
    // Qt finds the image interface through this call. Without it a screen reader would see a plain
    // widget and never ask for the description or the size.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString imageDescription() const override
    {
        const QImage image = well()->image();
        return image.isNull() ? wellText("No picture")
                              : wellText("%1 by %2 pixels").arg(image.width()).arg(image.height());
    }
    QSize imageSize() const override { return well()->image().size(); }
    QPoint imagePosition() const override { return rect().topLeft(); }

    // The list follows the state at the time of the call: copy needs a picture, paste needs an
    // editable and enabled well, and clear needs both. doAction() relies on this list as its gate,
    // so a new action has to be added here as well as there.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (!well()->image().isNull())
            names << copyAction();
        if (well()->isEditable() && well()->isEnabled()) {
            names << pasteAction();
            if (!well()->image().isNull())
                names << clearAction();
        }
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        if (name == copyAction())
            return wellText("Copy");
        if (name == pasteAction())
            return wellText("Paste");
        if (name == clearAction())
            return wellText("Clear");
        return QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == copyAction())
            return wellText("Copies the picture");
        if (name == pasteAction())
            return wellText("Pastes a picture from the clipboard");
        if (name == clearAction())
            return wellText("Removes the picture");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    // The keys are shown in the platform's native spelling. They have to agree with what
    // keyPressEvent() handles, as nothing ties the two together.
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == copyAction())
            return {QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)};
        if (name == pasteAction())
            return {QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText)};
        if (name == clearAction())
            return {QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
    void doAction(const QString& name) override
    {
        // Only what actionNames() offers now: a read-only well stays as it is.
        if (!actionNames().contains(name))
            return;
        if (name == copyAction())
            well()->copy();
        else if (name == pasteAction())
            well()->paste();
        else if (name == clearAction())
            well()->clear();
        else
            QAccessibleWidget::doAction(name);
    }

    static QString copyAction() { return QStringLiteral("copy"); }
    static QString pasteAction() { return QStringLiteral("paste"); }
    static QString clearAction() { return QStringLiteral("clear"); }

private:
    ZRPictureTakerImageView* well() const { return static_cast<ZRPictureTakerImageView*>(widget()); }
};

// Qt offers the class names of an object from its own class up through its base classes, so
// subclasses of the view match too and the cast holds. Null leaves the object to other factories.
QAccessibleInterface* pictureWellAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ZRPictureTakerImageView") && object && object->isWidgetType())
        return new AccessiblePictureWell(static_cast<ZRPictureTakerImageView*>(object));
    return nullptr;
}

} // namespace

ZRPictureTakerImageView::ZRPictureTakerImageView(QWidget* parent)
    : QWidget(parent)
{
    // A static local runs its initializer once per process, so the factory is installed with the
    // first view and not again with later ones.
    static const bool installed = [] {
        QAccessible::installFactory(pictureWellAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Strong focus accepts both Tab and a click. The keyboard commands in keyPressEvent() depend
    // on the view being able to take focus.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAccessibleName(wellText("Picture"));
    setAccessibleDescription(wellText("Copy, paste or clear the picture; press Space to take one."));
    m_placeholder = zr::ui::namedImage(QStringLiteral("PictureWell-Placeholder"));
    resize(120, 160);
}

// Replaces the picture without emitting action(), so a program can load a picture without being
// told about its own change. The paths started by the user emit the signal themselves after this
// call.
void ZRPictureTakerImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ZRPictureTakerImageView::setEditable(bool editable)
{
    m_editable = editable;
    update();
}

QSize ZRPictureTakerImageView::imageSize() const
{
    // The lock covers m_imageSize and m_placeholder only. Readers get a copy and the lock is
    // released on return, so it is not held while a picture is scaled or painted.
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_imageSize;
}

void ZRPictureTakerImageView::setImageSize(const QSize& size)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_imageSize = size;
}

QImage ZRPictureTakerImageView::placeholderImage() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_placeholder;
}

void ZRPictureTakerImageView::setPlaceholderImage(const QImage& image)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_placeholder = image;
}

// The signal goes out beside the sound, so a listener can notice a refused operation without
// hearing it.
void ZRPictureTakerImageView::beep()
{
    QApplication::beep();
    emit beeped();
}

// --- clipboard

void ZRPictureTakerImageView::copy()
{
    // The TIFF is encoded before the clipboard is touched. With no picture or a failed encoding
    // the method beeps and whatever the clipboard held stays there.
    const QByteArray tiff = encodedImage(m_image, "tiff");
    if (tiff.isEmpty()) {
        beep();
        return;
    }
    auto* data = new QMimeData;
    data->setData(tiffType, tiff);
    // Most programs here paste PNG, few read TIFF.
    data->setData(pngType, encodedImage(m_image, "png"));
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void ZRPictureTakerImageView::cut()
{
    // The copy has to come first, because clear() drops the picture that copy() encodes.
    copy();
    clear();
}

void ZRPictureTakerImageView::paste()
{
    QImage pasted = imageFromMimeData(QApplication::clipboard()->mimeData());
    if (pasted.isNull()) {
        beep();
        return;
    }
    // One side over the limit is enough. With 120 by 160, a picture of 121 by 100 is trimmed and
    // one of 100 by 150 is kept as it is. This limit is the fixed pasteSize, whereas drops and the
    // file panel use imageSize().
    if (pasted.width() > pasteSize.width() || pasted.height() > pasteSize.height())
        pasted = zr::views::imageByTrimmingProportionallyToSize(pasted, pasteSize, false);
    setImage(pasted);
    emit action();
}

// Emits action() even when the view was empty already, so a listener should not take the signal as
// proof that a picture was there before.
void ZRPictureTakerImageView::clear()
{
    setImage(QImage());
    emit action();
}

QImage ZRPictureTakerImageView::imageFromFile(const QString& path)
{
    QFile file(path);
    // The size is checked before opening, so an oversized file is refused without reading a byte.
    // A missing file reports size 0, passes that test and then fails to open, which also gives a
    // null image.
    if (file.size() > maximumPictureFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    return decodedImage(&file);
}

QImage ZRPictureTakerImageView::imageFromMimeData(const QMimeData* data)
{
    if (!data)
        return {};
    // Image types are tried in the order the sender lists them, and one that is empty, too large
    // or undecodable only moves the search on. Files come second, so a program that offers both
    // pixels and a file link is served from the pixels.
    for (const QString& type : data->formats()) {
        if (!type.startsWith(QLatin1String("image/")))
            continue;
        const QByteArray bytes = data->data(type);
        if (bytes.isEmpty() || bytes.size() > maximumPictureFileSize)
            continue;
        const QImage image = decodedImage(bytes);
        if (!image.isNull())
            return image;
    }
    for (const QUrl& url : data->urls()) {
        // Remote addresses are skipped, so a paste or drop never starts a download.
        if (!url.isLocalFile())
            continue;
        const QImage image = imageFromFile(url.toLocalFile());
        if (!image.isNull())
            return image;
    }
    return {};
}

// The menu is a child of the view and is destroyed with it at the latest, but a caller that shows
// it should dispose of it sooner. It can come back empty.
QMenu* ZRPictureTakerImageView::menuForEvent()
{
    auto* menu = new QMenu(wellText("ImageView Options"), this);
    if (!m_image.isNull())
        menu->addAction(wellText("Copy"), this, &ZRPictureTakerImageView::copy);
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    // Only the type names are looked at, so opening the menu decodes nothing. Paste can therefore
    // be offered for data that later proves unreadable, and paste() then beeps.
    bool clipboardHasImage = false;
    if (clipboard) {
        for (const QString& type : clipboard->formats())
            clipboardHasImage = clipboardHasImage || type.startsWith(QLatin1String("image/"));
    }
    if (clipboardHasImage && m_editable)
        menu->addAction(wellText("Paste"), this, &ZRPictureTakerImageView::paste);
    return menu;
}

void ZRPictureTakerImageView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent();
    // popup() returns at once, so the menu has to delete itself when it closes. An empty menu is
    // never shown and so never closes, which is why it is deleted by hand.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty())
        delete menu;
    else
        menu->popup(event->globalPos());
    event->accept();
}

// --- picture taker and open panel

void ZRPictureTakerImageView::showPictureTaker()
{
    auto* taker = new ZRPictureTakerDialog(m_image, placeholderImage(), imageSize(), window());
    taker->setAttribute(Qt::WA_DeleteOnClose);
    taker->setWindowModality(m_separateTaker ? Qt::NonModal : Qt::WindowModal);
    m_taker = taker;
    // The view is the context object, so the connection ends if the view is destroyed first.
    // Deletion on close is deferred by Qt, so the dialog still exists when its output is read
    // here. Afterwards the guarded pointer m_taker turns null by itself.
    connect(taker, &QDialog::finished, this, [this, taker](int result) {
        pictureTakerValidated(taker->outputImage(), result == QDialog::Accepted ? 1 : 0);
    });
    taker->open();
}

// Codes other than 1 leave the picture alone and emit nothing. With code 1 a null output is
// accepted as well, and that empties the view.
void ZRPictureTakerImageView::pictureTakerValidated(const QImage& output, int code)
{
    if (code != 1)
        return;
    setImage(output);
    emit action();
}

void ZRPictureTakerImageView::showOpenPanel()
{
    // Builds the filter from the formats this Qt installation can read. With png and bmp it reads
    // "Images (*.png *.bmp)", where the parentheses and the spaces are Qt's filter syntax.
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    auto* panel = new QFileDialog(window(), wellText("Choose an image you wish to add..."));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, wellText("Choose"));
    panel->setNameFilter(wellText("Images") + QStringLiteral(" (") + patterns.join(u' ') + QLatin1Char(')'));
    panel->setWindowModality(Qt::WindowModal);
    m_openPanel = panel;
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        // Zero is the rejected result, so cancelling leaves quietly, without the beep kept for
        // files that cannot be read.
        if (result == 0 || panel->selectedFiles().isEmpty())
            return;
        const QImage chosen = imageFromFile(panel->selectedFiles().first());
        if (chosen.isNull()) {
            beep();
            return;
        }
        // The chosen picture goes through the trimming whatever its size, unlike a drop, where a
        // picture within the limit skips it.
        setImage(zr::views::imageByTrimmingProportionallyToSize(chosen, imageSize(), false));
        emit action();
    });
    panel->open();
}

// --- drawing

void ZRPictureTakerImageView::drawPlaceHolderImageInRect(QPainter& painter, const QRectF& rect) const
{
    // The border gradient fills the whole rectangle and the fill gradient then covers all but the
    // outermost unit. What stays visible of the first is a border one unit wide.
    painter.fillRect(rect, upwardGradient(zr::views::gradients::imageBorderGradient(), rect));
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    painter.fillRect(inner, upwardGradient(zr::views::gradients::imageFillGradient(), inner));
    const QImage placeholder = placeholderImage();
    if (placeholder.isNull())
        return;
    // The saved state keeps the smooth scaling and the 0.8 opacity from leaking into the outline
    // that paintEvent() draws next.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF scaled = QSizeF(placeholder.size()) * m_placeholderScale;
    const QRectF area = rect.adjusted(m_placeholderInset, m_placeholderInset, -m_placeholderInset, -m_placeholderInset);
    // Centres the scaled placeholder in the inset area, counting from the inset alone, so the
    // rectangle must start at 0,0 as the one from paintEvent() does. For 120 by 160, inset 10 and
    // scale 0.125, a 400 by 400 placeholder becomes 50 by 50 and lands at x 10 + (100 - 50) / 2 =
    // 35 and y 10 + (140 - 50) / 2 = 55.
    const QRectF target(m_placeholderInset + (area.width() - scaled.width()) / 2,
        m_placeholderInset + (area.height() - scaled.height()) / 2, scaled.width(), scaled.height());
    painter.setOpacity(0.8);
    painter.drawImage(integralRect(target), placeholder);
    painter.restore();
}

void ZRPictureTakerImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = integralRect(rect());
    // Strokes of width 2 centred on the edge, as the platform draws them.
    const QColor active = zr::activeTableViewColor();
    const QColor drop = zr::tableViewDropColor();
    if (!m_image.isNull()) {
        // The picture is stretched to the bounds without keeping its proportions, so it looks
        // right only when its shape matches the widget's. The frame is drawn afterwards because it
        // would be covered otherwise.
        painter.drawImage(bounds, m_image);
        // Focus on an editable view wins over a drag, so the tint for a hovering drag shows only
        // when the focus is elsewhere.
        if (hasFocus() && m_editable) {
            painter.setPen(QPen(withAlpha(active, 0.9), 2.0));
            painter.drawRect(bounds);
        } else if (m_dragging) {
            const QRectF inset = QRectF(rect()).adjusted(1, 1, -1, -1);
            QPainterPath rounded;
            rounded.addRoundedRect(inset, 4, 4);
            painter.fillPath(rounded, withAlpha(active, 0.2));
            painter.setPen(QPen(withAlpha(active, 0.9), 2.0));
            painter.drawPath(rounded);
        } else {
            painter.setPen(QPen(QColor(Qt::gray), 2.0));
            painter.drawRect(bounds);
        }
        return;
    }
    drawPlaceHolderImageInRect(painter, bounds);
    QPainterPath outline;
    if (m_editable)
        outline.addRoundedRect(bounds.adjusted(5, 5, -5, -5), 4, 4);
    else
        outline.addRect(bounds);
    if (m_dragging)
        painter.fillRect(bounds, withAlpha(drop, 0.2));
    // No pen is the starting point, and it survives only for a read-only view without focus or
    // drag, which gets no outline. A read-only view with focus gets a solid line, an editable one
    // a dashed line.
    QPen pen(Qt::NoPen);
    if (hasFocus() || m_dragging)
        pen = QPen(drop, 2.0);
    else if (m_editable)
        pen = QPen(QColor::fromRgbF(0.78f, 0.78f, 0.78f), 2.0);
    if (pen.style() == Qt::NoPen)
        return;
    if (m_editable || m_dragging)
        pen.setDashPattern({4, 2}); // 8 on, 4 off at width 2
    painter.setPen(pen);
    painter.drawPath(outline);
}

// --- mouse and keyboard

void ZRPictureTakerImageView::mousePressEvent(QMouseEvent* event)
{
    // A single click does nothing but may start a drag.
    m_pressPoint = event->position().toPoint();
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ZRPictureTakerImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click arrives here and not in mousePressEvent(). Clearing the
    // flag keeps a small move after it from starting a drag while the dialog opens.
    m_pressed = false;
    if (event->button() != Qt::LeftButton)
        return;
    if (m_editable)
        showPictureTaker();
    else if (isSignalConnected(QMetaMethod::fromSignal(&ZRPictureTakerImageView::controlDidDoubleClick)))
        emit controlDidDoubleClick(this);
    event->accept();
}

void ZRPictureTakerImageView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ZRPictureTakerImageView::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both directions. With a start distance of 10, a move of 6 across
    // and 5 down gives 11 and starts the drag, while 6 and 3 gives 9 and does not.
    if (!m_pressed || m_image.isNull()
        || (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag because startDrag() blocks until the drop and the release may not
    // reach this widget. A flag left set would let the next move start another drag.
    m_pressed = false;
    startDrag();
}

void ZRPictureTakerImageView::keyPressEvent(QKeyEvent* event)
{
    // Copy works on a read-only view, while commands that change the picture also test m_editable.
    // A key that fails its test falls through to the base class, which leaves it to the parent
    // widget.
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut) && m_editable) {
        cut();
    } else if (event->matches(QKeySequence::Paste) && m_editable) {
        paste();
    } else if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_editable) {
        clear();
    } else if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && m_editable) {
        showPictureTaker();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ZRPictureTakerImageView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ZRPictureTakerImageView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- dragging out

QByteArray ZRPictureTakerImageView::provideDataForType(const QString& mimeType) const
{
    if (mimeType == tiffType)
        return encodedImage(m_image, "tiff");
    if (mimeType == pngType)
        return encodedImage(m_image, "png");
    if (mimeType != pdfType || m_image.isNull())
        return {};
    // The well's own drawing of its bounds, as a one-page PDF.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so widget pixels map directly to the
    // page: a view of 120 by 160 gives a page of 120 by 160 points. Size and margins have to be
    // set before the painter starts the page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width(), height()), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const_cast<ZRPictureTakerImageView*>(this)->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // Ending the painter writes the closing part of the PDF into the buffer. Returning the bytes
    // earlier would hand over an incomplete document.
    painter.end();
    return bytes;
}

QMimeData* ZRPictureTakerImageView::dragMimeData() const
{
    return new ZRPictureMimeData(this);
}

QImage ZRPictureTakerImageView::dragImage() const
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first. The layers then go on in order:
    // picture, light veil, tint, frame.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inset = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawImage(inset, m_image);
    painter.fillRect(inset, QColor::fromRgbF(0.88f, 0.88f, 0.88f, 0.4f));
    QPainterPath rounded;
    rounded.addRoundedRect(inset, 4, 4);
    const QColor drop = zr::tableViewDropColor();
    painter.fillPath(rounded, withAlpha(drop, 0.2));
    painter.setPen(QPen(withAlpha(drop, 0.9), 2.0));
    painter.drawPath(rounded);
    return image;
}

void ZRPictureTakerImageView::startDrag()
{
    auto* drag = new QDrag(this);
    drag->setMimeData(dragMimeData());
    drag->setPixmap(QPixmap::fromImage(dragImage()));
    // The drag picture has the size of the view, so the press point in the view is also the right
    // point in the picture, and it appears to lift off exactly where it was grabbed.
    drag->setHotSpot(m_pressPoint);
    // Runs until the drop or a cancel, and the data is encoded during that time. Only copying is
    // offered, so the picture stays in the view whatever the receiver does.
    drag->exec(Qt::CopyAction);
}

// --- dropping in

void ZRPictureTakerImageView::dragEnterEvent(QDragEnterEvent* event)
{
    // The source test stops the picture from being dropped onto the view it came from. The data
    // itself is not examined until the drop, so an unreadable drag is still highlighted.
    if (event->source() == this || !m_editable) {
        event->ignore();
        return;
    }
    m_dragging = true;
    update();
    event->acceptProposedAction();
}

void ZRPictureTakerImageView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this || !m_editable)
        event->ignore();
    else
        event->acceptProposedAction();
}

void ZRPictureTakerImageView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    if (!m_editable)
        return;
    m_dragging = false;
    update();
}

void ZRPictureTakerImageView::dropEvent(QDropEvent* event)
{
    if (event->source() == this || !m_editable) {
        event->ignore();
        return;
    }
    QImage dropped = imageFromMimeData(event->mimeData());
    if (dropped.isNull()) {
        beep();
    } else {
        const QSize limit = imageSize();
        // Uses the adjustable imageSize(). With 240 by 320, a picture of 200 by 300 is kept and
        // one of 300 by 200 is trimmed because of its width.
        if (dropped.width() > limit.width() || dropped.height() > limit.height())
            dropped = zr::views::imageByTrimmingProportionallyToSize(dropped, limit, false);
        setImage(dropped);
        emit action();
        event->acceptProposedAction();
    }
    // No leave event follows a drop, so the highlight has to be taken back here, for unreadable
    // data too.
    m_dragging = false;
    update();
}

// --- the picture taker

ZRPictureTakerDialog::ZRPictureTakerDialog(const QImage& input, const QImage& emptyPicture, const QSize& outputSize,
    QWidget* parent)
    : QDialog(parent)
    , m_image(input)
    , m_empty(emptyPicture)
    , m_outputSize(outputSize)
    , m_preview(new QLabel)
{
    setWindowTitle(wellText("Picture"));
    // Bounds the preview from above and then from below. An output size of 240 by 320 stays, while
    // 1000 by 50 first becomes 240 by 50 and then 240 by 80. The size must be fixed before
    // refresh(), which scales the picture to it.
    m_preview->setFixedSize(outputSize.boundedTo(QSize(240, 320)).expandedTo(QSize(60, 80)));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    auto* hint = new QLabel(wellText("Drop an image here"));
    hint->setAlignment(Qt::AlignCenter);
    auto* choose = new QPushButton(wellText("Choose..."));
    auto* pasteButton = new QPushButton(wellText("Paste"));
    connect(choose, &QPushButton::clicked, this, &ZRPictureTakerDialog::chooseFile);
    connect(pasteButton, &QPushButton::clicked, this, &ZRPictureTakerDialog::pasteImage);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* sources = new QHBoxLayout;
    sources->addWidget(choose);
    sources->addWidget(pasteButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview, 0, Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addLayout(sources);
    layout->addWidget(buttons);
    setAcceptDrops(false);
    refresh();
}

void ZRPictureTakerDialog::setInputImage(const QImage& image)
{
    m_image = image;
    refresh();
}

// Trims from the untouched m_image on each call, so the picture is not degraded by repeated
// trimming. Without a picture the result is null and not the placeholder.
QImage ZRPictureTakerDialog::outputImage() const
{
    if (m_image.isNull())
        return {};
    return zr::views::imageByTrimmingProportionallyToSize(m_image, m_outputSize, false);
}

void ZRPictureTakerDialog::pasteImage()
{
    // Keeps the pasted picture at full size, since only outputImage() applies the output size. The
    // view that opened the dialog learns nothing of it until OK.
    const QImage pasted = ZRPictureTakerImageView::imageFromMimeData(QApplication::clipboard()->mimeData());
    if (pasted.isNull()) {
        QApplication::beep();
        return;
    }
    setInputImage(pasted);
}

void ZRPictureTakerDialog::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, wellText("Choose an image you wish to add..."));
    // An empty path means the user cancelled, which is no error and makes no sound. A file that
    // was chosen but cannot be read beeps and leaves the former picture.
    if (path.isEmpty())
        return;
    const QImage chosen = ZRPictureTakerImageView::imageFromFile(path);
    if (chosen.isNull()) {
        QApplication::beep();
        return;
    }
    setInputImage(chosen);
}

void ZRPictureTakerDialog::refresh()
{
    // Shows the trimmed output and not the raw input, so the user sees what OK will hand back. The
    // placeholder stands in for a missing picture here only and never becomes the output.
    const QImage shown = m_image.isNull() ? m_empty : outputImage();
    m_preview->setPixmap(shown.isNull() ? QPixmap()
                                        : QPixmap::fromImage(shown.scaled(m_preview->size(), Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation)));
}
