#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QToolButton;
class ZRPreviewController;
class ZRPreviewPanelControl;

// The preview window: a tool window showing one item (the first page of a
// PDF, a picture, else the icon of the file's type), zooming out of and
// back into the start rectangle its controller gives. Space and Escape close
// it.
class ZRPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZRPreviewWindow(QWidget* parent = nullptr);
    ~ZRPreviewWindow() override;

    static constexpr int zoomDurationMs = 180;
    static inline const QSize contentSize{480, 560};

    // Opens in front as the active window, taking a controller first.
    void openInFront();
    // Zooms back into the start rectangle and hides; control ends.
    void closePanel();
    bool isOpen() const { return m_open; }
    void reloadData();

    ZRPreviewPanelControl* currentController() const { return m_control; }
    int currentIndex() const { return m_index; }
    QImage shownImage() const { return m_shownImage; }
    QString shownTitle() const;
    QToolButton* closeButton() const { return m_closeButton; }

    // The rectangles of the last zoom, start and end, in screen coordinates.
    QRect lastZoomStart() const { return m_zoomStart; }
    QRect lastZoomEnd() const { return m_zoomEnd; }
    QPropertyAnimation* zoomAnimation() const { return m_zoom; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ZRPreviewController* controller() const;
    void zoom(const QRect& from, const QRect& to);
    QRect openFrame() const;
    QRect zoomOrigin() const;
    void showItem();

    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_closeButton = nullptr;
    QPropertyAnimation* m_zoom = nullptr;
    ZRPreviewPanelControl* m_control = nullptr;
    bool m_open = false;
    bool m_closing = false;
    int m_index = 0;
    QImage m_shownImage;
    QRect m_zoomStart;
    QRect m_zoomEnd;
};
