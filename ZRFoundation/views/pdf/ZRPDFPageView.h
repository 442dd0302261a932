#pragma once

#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"
#include "ZRFoundation/views/pdf/ZRPDFNote.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <vector>

class ZRAnnotation;

// One page of a PDF file drawn through the platform's renderer, fitted to
// the view, with library annotations over it as overlays in z order (the
// last on top). Overlays are drawn, selected and hit-tested in page space:
// origin at the bottom left of the page, y up, whatever the page's
// rotation. Tab moves the selection through the overlays in reading order,
// Return opens the selected note's editor, a click selects the overlay on
// top under it (a note also opens its editor). Main thread.
class ZRPDFPageView : public QWidget, private ZRPDFNoteEditorDelegate {
    Q_OBJECT
public:
    explicit ZRPDFPageView(QWidget* parent = nullptr);
    ~ZRPDFPageView() override;

    // Shows the page of the file without overlays; NO (and an empty view)
    // for a file that cannot be read or an index outside its pages.
    bool setPage(const QString& path, int pageIndex);
    QString path() const { return m_path; }
    int pageCount() const { return m_pageCount; }
    const ZRPDFOverlayPage& page() const { return m_page; }

    // Overlays for the library annotations (notes, highlights, ink; other
    // kinds are skipped), in the given order.
    void setAnnotations(const QList<std::shared_ptr<ZRAnnotation>>& annotations);
    void addOverlay(std::unique_ptr<zr::views::ZRPDFAnnotation> overlay);
    void removeAllOverlays();
    const std::vector<std::unique_ptr<zr::views::ZRPDFAnnotation>>& overlays() const { return m_overlays; }
    // The overlays whose bounding boxes are finite, in reading order.
    QList<zr::views::ZRPDFAnnotation*> overlaysInReadingOrder() const;

    // Between page space and the view's coordinates, for the current size.
    QTransform pageToView() const;
    QPointF pagePointForViewPoint(const QPointF& point) const;
    // The overlay on top whose hit test takes the page point; null for none.
    zr::views::ZRPDFAnnotation* overlayAtPagePoint(const QPointF& point) const;

    zr::views::ZRPDFAnnotation* selectedOverlay() const { return m_selected; }
    // Deselects the others; a note opens its editor when `showEditor` is set.
    void selectOverlay(zr::views::ZRPDFAnnotation* overlay, bool showEditor = false);
    // Tab and Backtab.
    void selectNextOverlay(bool forward);

    // The page as drawn now, overlays included, at the view's size.
    QImage grabPage();

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect screenBoundsForAnnotation(const ZRPDFNote& note) override;
    QWidget* parentWindowForNote(const ZRPDFNote& note) override;
    // The page's displayed size in points, after its rotation.
    QSizeF displaySize() const;
    // The rectangle the page image fills in the view.
    QRectF imageRect() const;
    void renderIfNeeded();
    void paintPage(QPainter& painter);

    QString m_path;
    int m_pageCount = 0;
    ZRPDFOverlayPage m_page;
    QImage m_image;
    std::vector<std::unique_ptr<zr::views::ZRPDFAnnotation>> m_overlays;
    zr::views::ZRPDFAnnotation* m_selected = nullptr;
};
