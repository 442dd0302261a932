/*
 * Fits one PDF page into the widget and keeps page space, the rotated display and widget pixels in
 * step. imageRect chooses where the page goes and pageToView builds the mapping from it, so
 * drawing, clicks and the place of a note's editor agree at the current size. setPage drops the
 * overlays, so setAnnotations has to come after it. The rendered image is cached and renewed only
 * while painting. m_selected borrows from m_overlays, which owns the overlays, and is changed only
 * in selectOverlay.
 */
#include "ZRFoundation/views/pdf/ZRPDFPageView.h"

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"
#include "ZRFoundation/views/pdf/ZRPDFInk.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "platform/pdf/ZRPDFPageImage.h"
#include "platform/ui/ZRTexts.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A NaN coordinate compares false with every number, which can break the consistent order a sort
// relies on, so all four parts are tested.
bool pageViewBoxIsFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

} // namespace

ZRPDFPageView::ZRPDFPageView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(zr::ui::localized("PDF page"));
    setMinimumSize(100, 100);
}

ZRPDFPageView::~ZRPDFPageView()
{
    // Notes close their editors before the view that answers for them goes.
    removeAllOverlays();
}

bool ZRPDFPageView::setPage(const QString& path, int pageIndex)
{
    removeAllOverlays();
    // renderIfNeeded compares sizes only; an image kept from a previous page of the same size
    // would be painted as the new page.
    m_image = QImage();
    m_path.clear();
    m_pageCount = 0;
    m_page = ZRPDFOverlayPage();
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    zr::pdf::Page* page = document ? document->page(pageIndex) : nullptr;
    if (!page) {
        update();
        return false;
    }
    // The document closes when this call returns, so its values are copied out and later rendering
    // goes by the path.
    m_path = path;
    m_pageCount = document->pageCount();
    m_page.index = pageIndex;
    m_page.displayBox = page->cropBox();
    m_page.rotation = page->rotation();
    update();
    return true;
}

void ZRPDFPageView::setAnnotations(const QList<std::shared_ptr<ZRAnnotation>>& annotations)
{
    // A second call replaces the overlays instead of adding to them. Null entries fail all three
    // casts below and are skipped.
    removeAllOverlays();
    for (const std::shared_ptr<ZRAnnotation>& annotation : annotations) {
        if (const auto note = std::dynamic_pointer_cast<ZRNote>(annotation))
            addOverlay(ZRPDFNote::forNote(note, this));
        else if (const auto highlight = std::dynamic_pointer_cast<ZRHighlight>(annotation))
            addOverlay(ZRPDFHighlight::forHighlight(highlight));
        else if (const auto ink = std::dynamic_pointer_cast<ZRInkAnnotation>(annotation))
            addOverlay(std::make_unique<ZRPDFInk>(ink));
    }
}

void ZRPDFPageView::addOverlay(std::unique_ptr<zr::views::ZRPDFAnnotation> overlay)
{
    if (!overlay)
        return;
    // The overlay receives the address of a member, which stays valid for as long as this view
    // owns the overlay.
    overlay->setPage(&m_page);
    m_overlays.push_back(std::move(overlay));
    update();
}

void ZRPDFPageView::removeAllOverlays()
{
    // Deselecting has to come first: selectOverlay calls into the old overlay, which must still
    // exist, and leaves m_selected null before the vector frees it.
    if (m_selected)
        selectOverlay(nullptr);
    m_overlays.clear();
    update();
}

QList<zr::views::ZRPDFAnnotation*> ZRPDFPageView::overlaysInReadingOrder() const
{
    QList<zr::views::ZRPDFAnnotation*> ordered;
    for (const auto& overlay : m_overlays) {
        // Geometry that is not finite has no place in an order, and an empty
        // box shows nothing to move to.
        const QRectF box = overlay->boundingBox();
        if (pageViewBoxIsFinite(box) && box.width() > 0 && box.height() > 0)
            ordered.append(overlay.get());
    }
    // Overlays that compare equal keep their z order because the sort is stable.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return zr::views::compareOverlaysInReadingOrder(*a, *b) < 0;
    });
    return ordered;
}

QSizeF ZRPDFPageView::displaySize() const
{
    const QSizeF box = m_page.displayBox.size();
    // A quarter turn swaps the sides: a 612 x 792 box at 90 is displayed as 792 x 612.
    return m_page.rotation == 90 || m_page.rotation == 270 ? box.transposed() : box;
}

QRectF ZRPDFPageView::imageRect() const
{
    const QSizeF display = displaySize();
    if (display.isEmpty())
        return QRectF();
    // The smaller ratio lets the whole page fit. A 600 x 800 display in a 400 x 400 view gives
    // min(0.667, 0.5) = 0.5, so 300 x 400 at (50, 0). The size is rounded to whole pixels so that
    // it can be compared with the cached image's size.
    const double scale = std::min(width() / display.width(), height() / display.height());
    const QSizeF size(std::round(display.width() * scale), std::round(display.height() * scale));
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QTransform ZRPDFPageView::pageToView() const
{
    const QSizeF display = displaySize();
    const QRectF target = imageRect();
    if (target.isEmpty())
        return QTransform();
    // Rounding the target can make the two scales differ slightly, so each axis has its own.
    const double sx = target.width() / display.width();
    const double sy = target.height() / display.height();
    // The display grows upwards from its bottom left; the view downwards.
    const QTransform displayToView(sx, 0, 0, -sy, target.x(), target.y() + target.height());
    // Qt applies the left factor first: the rotation into display space, then scaling and flipping
    // into the view.
    return zr::views::pageRotationTransform(m_page.displayBox, m_page.rotation) * displayToView;
}

QPointF ZRPDFPageView::pagePointForViewPoint(const QPointF& point) const
{
    // With nothing to show, pageToView is the identity and the point comes back unchanged.
    return pageToView().inverted().map(point);
}

zr::views::ZRPDFAnnotation* ZRPDFPageView::overlayAtPagePoint(const QPointF& point) const
{
    // Walks backwards because the last overlay is painted on top.
    for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it) {
        if ((*it)->containsPoint(point))
            return it->get();
    }
    return nullptr;
}

void ZRPDFPageView::selectOverlay(zr::views::ZRPDFAnnotation* overlay, bool showEditor)
{
    if (m_selected && m_selected != overlay)
        m_selected->setIsSelected(false);
    m_selected = overlay;
    if (auto* note = dynamic_cast<ZRPDFNote*>(overlay)) {
        // A note already selected with its editor closed, for instance reached by Tab and then
        // clicked, is told directly to begin editing.
        if (note->isSelected() && showEditor && !note->isVisible())
            note->beginNoteEdit();
        else
            note->setIsSelected(true, showEditor);
    } else if (overlay)
        overlay->setIsSelected(true);
    setAccessibleDescription(overlay ? overlay->accessibleName() : QString());
    QAccessibleEvent accessibleEvent(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&accessibleEvent);
    update();
    // Emitted last, so handlers see the new selection; it also fires when the same overlay is
    // chosen again.
    Q_EMIT selectionChanged();
}

void ZRPDFPageView::selectNextOverlay(bool forward)
{
    const QList<zr::views::ZRPDFAnnotation*> ordered = overlaysInReadingOrder();
    if (ordered.isEmpty())
        return;
    // Gives -1 when nothing is selected or the selected overlay was left out of the order; the
    // move then starts from the first or last one.
    const qsizetype at = ordered.indexOf(m_selected);
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : ordered.size() - 1;
    else
        next = (at + (forward ? 1 : ordered.size() - 1)) % ordered.size();
    selectOverlay(ordered[next]);
}

void ZRPDFPageView::renderIfNeeded()
{
    const QRectF target = imageRect();
    if (m_path.isEmpty() || target.isEmpty())
        return;
    // A resize needs no invalidation of its own, since the changed target size fails this test at
    // the next paint.
    if (!m_image.isNull() && m_image.size() == target.size().toSize())
        return;
    m_image = zr::pdf::renderPageToFit(m_path, m_page.index, target.size());
}

void ZRPDFPageView::paintPage(QPainter& painter)
{
    painter.fillRect(rect(), QColor(128, 128, 128));
    renderIfNeeded();
    const QRectF target = imageRect();
    if (target.isEmpty())
        return;
    if (m_image.isNull())
        painter.fillRect(target, Qt::white);
    else
        painter.drawImage(target.topLeft(), m_image);
    const QSizeF display = displaySize();
    // Unlike pageToView, this leaves out the page's rotation, so drawWithBox starts in display
    // space.
    const QTransform displayToView(target.width() / display.width(), 0, 0, -target.height() / display.height(),
        target.x(), target.y() + target.height());
    // Set before any transform, so the rectangle is read in view pixels.
    painter.setClipRect(target);
    for (const auto& overlay : m_overlays) {
        // Set again for each overlay, so a transform left behind by one does not shift the next.
        painter.setTransform(displayToView);
        overlay->drawWithBox(painter);
    }
    painter.resetTransform();
}

void ZRPDFPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPage(painter);
    if (hasFocus() && m_selected) {
        // The frame is mapped to view pixels first, which keeps its line and 2 pixel margin the
        // same at every scale.
        const QRectF box = pageToView().mapRect(m_selected->boundingBox());
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(-2, -2, 2, 2));
    }
}

QImage ZRPDFPageView::grabPage()
{
    // The new image starts uninitialised; paintPage fills the whole rectangle first. The focus
    // frame is not included.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paintPage(painter);
    return image;
}

void ZRPDFPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void ZRPDFPageView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // A click beside every overlay yields null and so clears the selection.
    selectOverlay(overlayAtPagePoint(pagePointForViewPoint(event->position())), true);
}

bool ZRPDFPageView::event(QEvent* event)
{
    // Tab stays inside the page while it has overlays to move through.
    if (event->type() == QEvent::KeyPress) {
        // Handled here because QWidget::event uses Tab to move the focus if keyPressEvent does not
        // accept it.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !m_overlays.empty()) {
            selectNextOverlay(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::event(event);
}

void ZRPDFPageView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* note = dynamic_cast<ZRPDFNote*>(m_selected)) {
            note->beginNoteEdit();
            return;
        }
    }
    // Without a selection Escape goes on to the base class, so a parent can still use it.
    if (event->key() == Qt::Key_Escape && m_selected) {
        selectOverlay(nullptr);
        return;
    }
    QWidget::keyPressEvent(event);
}

QRect ZRPDFPageView::screenBoundsForAnnotation(const ZRPDFNote& note)
{
    // Rounds outwards to whole pixels, so the rectangle covers the entire note.
    const QRect inView = pageToView().mapRect(note.boundingBox()).toAlignedRect();
    return QRect(mapToGlobal(inView.topLeft()), inView.size());
}

QWidget* ZRPDFPageView::parentWindowForNote(const ZRPDFNote&)
{
    return window();
}
