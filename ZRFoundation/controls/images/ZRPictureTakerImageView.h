#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <mutex>

class QLabel;
class QMenu;


// The photo well of an author: a picture that can be dropped in, pasted,
// taken in the picture taker or chosen from a file, and copied, cut, cleared
// or dragged out. Every change of the picture emits action(). An empty well
// shows a gradient with a small placeholder and, while editable, a dashed
// outline. Images from the clipboard, drops and files are decoded within a
// size limit; one that cannot be read beeps. Main thread only.
class ZRPictureTakerImageView : public QWidget {
    Q_OBJECT
public:
    // Images that would decode to more than this many megabytes are refused.
    static constexpr int imageAllocationLimitMegabytes = 128;
    // Pasted pictures larger than this are trimmed to it.
    static constexpr QSize pasteSize{120, 160};

    explicit ZRPictureTakerImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    QSize imageSize() const;
    void setImageSize(const QSize& size);
    QImage placeholderImage() const;
    void setPlaceholderImage(const QImage& image);
    double placeholderScale() const { return m_placeholderScale; }
    void setPlaceholderScale(double scale) { m_placeholderScale = scale; }
    double placeholderInset() const { return m_placeholderInset; }
    void setPlaceholderInset(double inset) { m_placeholderInset = inset; }
    bool isDragging() const { return m_dragging; }
    bool showSeparatePictureTaker() const { return m_separateTaker; }
    void setShowSeparatePictureTaker(bool separate) { m_separateTaker = separate; }

    void copy();
    void cut();
    void paste();
    void clear();
    void deleteImage() { clear(); }
    // The context menu "ImageView Options": Copy with a picture, Paste when
    // the clipboard holds an image and the well is editable (the caller's).
    QMenu* menuForEvent();
    void showPictureTaker();
    void showOpenPanel();
    // The end of the picture taker: code 1 (OK) makes its image the picture.
    void pictureTakerValidated(const QImage& output, int code);
    QDialog* pictureTaker() const { return m_taker; }
    QFileDialog* openPanel() const { return m_openPanel; }

    // The drag data of the picture: TIFF and PDF made when asked for, PNG.
    QMimeData* dragMimeData() const;
    // The data of one promised type; empty for others.
    QByteArray provideDataForType(const QString& mimeType) const;
    // The image of the first readable image type or image file of the data,
    // decoded within the limit; null when there is none.
    static QImage imageFromMimeData(const QMimeData* data);
    static QImage imageFromFile(const QString& path);

signals:
    // The picture changed.
    void action();
    // A double click on a read-only well.
    void controlDidDoubleClick(ZRPictureTakerImageView* view);
    void beeped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void beep();
    void drawPlaceHolderImageInRect(QPainter& painter, const QRectF& rect) const;
    QImage dragImage() const;
    void startDrag();

    QImage m_image;
    bool m_editable = true;
    mutable std::mutex m_lock;
    QSize m_imageSize{240, 320};
    QImage m_placeholder;
    double m_placeholderScale = 0.125;
    double m_placeholderInset = 10.0;
    bool m_dragging = false;
    bool m_separateTaker = false;
    QPoint m_pressPoint;
    bool m_pressed = false;
    QPointer<QDialog> m_taker;
    QPointer<QFileDialog> m_openPanel;
};

// The picture taker: the current picture, a button to choose an image file
// and one to paste; OK answers the picture trimmed to the output size.
class ZRPictureTakerDialog : public QDialog {
    Q_OBJECT
public:
    ZRPictureTakerDialog(const QImage& input, const QImage& emptyPicture, const QSize& outputSize, QWidget* parent);
    QImage outputImage() const;
    void setInputImage(const QImage& image);
    void pasteImage();
    void chooseFile();

private:
    void refresh();

    QImage m_image;
    QImage m_empty;
    QSize m_outputSize;
    QLabel* m_preview;
};
