#include "ZRFoundation/views/layout/ZRMultirowView.h"

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/ui/ZRGeometry.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QSet>

#include <algorithm>

ZRMultirowViewDelegate::~ZRMultirowViewDelegate() = default;

QVariant ZRMultirowViewDelegate::multirowViewItemForView(ZRMultirowView*, QWidget*)
{
    return {};
}

bool ZRMultirowViewDelegate::multirowViewMoveItem(ZRMultirowView*, const QVariant&, int)
{
    return false;
}

namespace {

// Whether the view is a button whose cell shows a model item (an add button
// shows none).
bool multirowViewHasRepresentedObject(const QWidget* view)
{
    const auto* button = qobject_cast<const ZRButton*>(view);
    return button && button->cell().representedObject().isValid();
}

} // namespace

ZRMultirowView::ZRMultirowView(QWidget* parent)
    : QWidget(parent)
{
    // Item buttons carry their identifiers when dragged.
    setAcceptDrops(true);
}

ZRMultirowView::~ZRMultirowView()
{
    m_delegate = nullptr;
    if (m_showAllButton && !m_showAllButton->parent())
        delete m_showAllButton.data();
}

void ZRMultirowView::setAllowArrangingItems(bool on)
{
    m_allowArrangingItems = on;
}

QString ZRMultirowView::identifierOfView(const QWidget* view)
{
    if (!view)
        return {};
    if (const auto* button = qobject_cast<const ZRSoftButton*>(view); button && !button->identifier().isEmpty())
        return button->identifier();
    return view->objectName();
}

QRectF ZRMultirowView::halfPixelAligned(const QRectF& rect)
{
    return ZRSoftButtonRenderer::snappedToStrokeGrid(rect);
}

QList<QWidget*> ZRMultirowView::orderedSubviews() const
{
    return zr::views::subviews(this);
}

void ZRMultirowView::setSubviews(const QList<QWidget*>& views)
{
    const QSet<QWidget*> kept(views.begin(), views.end());
    for (QWidget* old : orderedSubviews()) {
        if (kept.contains(old))
            continue;
        if (old == m_showAllButton) {
            old->hide();
            old->setParent(nullptr);
            continue;
        }
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    for (QWidget* view : views) {
        view->setParent(this);
        view->raise();
    }
    updateLayout();
}

void ZRMultirowView::addSubview(QWidget* view)
{
    view->setParent(this);
    view->raise();
    if (view != m_showAllButton)
        updateLayout();
}

void ZRMultirowView::setItems(const QVariantList& items, const std::function<QWidget*(const QVariant&)>& itemViewMaker)
{
    QList<QWidget*> made;
    made.reserve(items.size());
    for (const QVariant& item : items)
        made.append(itemViewMaker(item));
    if (m_allowArrangingItems) {
        QSet<QString> seen;
        for (QWidget* view : std::as_const(made)) {
            const QString identifier = identifierOfView(view);
            if (identifier.isEmpty() || seen.contains(identifier)) {
                qDeleteAll(made);
                return;
            }
            seen.insert(identifier);
        }
    }
    m_itemSubviews.clear();
    for (QWidget* view : std::as_const(made))
        m_itemSubviews.append(view);
    setSubviews(made);
}

void ZRMultirowView::updateLayout()
{
    if (width() * height() > 0)
        fittingHeightApplyImmediately(true);
}

double ZRMultirowView::fittingHeight()
{
    return fittingHeightApplyImmediately(false);
}

ZRSoftButton* ZRMultirowView::ensureShowAllButton()
{
    if (!m_showAllButton) {
        ZRButtonFactoryOptions options;
        options.title = QStringLiteral("Show all");
        options.action = [this] { toggleShowAllSubviews(); };
        m_showAllButton = buttonOfClass<ZRSoftButton>(options).release();
        m_showAllButton->hide();
    }
    return m_showAllButton.data();
}

void ZRMultirowView::insertShowAllButton()
{
    if (m_addItemSubview && m_addItemSubview->parentWidget() == this)
        zr::views::insertSubviewBefore(this, m_showAllButton, m_addItemSubview);
    else
        zr::views::insertSubviewAfter(this, m_showAllButton, nullptr);
}

void ZRMultirowView::toggleShowAllSubviews()
{
    m_showingAll = !m_showingAll;
    if (m_delegate)
        m_delegate->multirowViewFittingHeightDidChange(this);
}

double ZRMultirowView::fittingHeightApplyImmediately(bool apply)
{
    const QList<QWidget*> views = orderedSubviews();
    if (views.isEmpty())
        return 0;
    const double W = halfPixelAligned(QRectF(geometry())).width();
    const double hs = m_horizontalSpacing;
    const double s = m_allowArrangingItems ? hs : 0;
    const qsizetype count = views.size();
    ZRSoftButton* toggle = m_showAllButton.data();
    // A toggle left from an earlier, narrower layout is hidden unless this
    // layout gives it a place again.
    if (apply && toggle && !m_showingAll)
        toggle->hide();
    qsizetype lastLaidOut = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (views[i] != toggle || m_showingAll)
            lastLaidOut = i;
    }

    int r = 0;
    double x = s;
    double y = 0;
    QList<double> rowHeights;
    QList<QWidget*> currentRow;
    QHash<QWidget*, QRectF> rects; // where each view is put
    QHash<QString, QRectF> dropAfter;
    QWidget* previous = nullptr;
    qsizetype k = 0;
    for (qsizetype i = 0; i < count; ++i) {
        QWidget* v = views[i];
        if (v == toggle && !m_showingAll)
            continue;
        const bool isLast = i == lastLaidOut;
        currentRow.append(v);
        const QSize size = v->sizeHint();
        const double w = size.width();
        const double h = size.height();
        if (rowHeights.size() <= r)
            rowHeights.append(0);
        rowHeights[r] = std::max(rowHeights[r], h);
        QRectF item = zr::ui::integralRect(QRectF(x, y, std::min(W, w), h));

        if (m_maxRows != 0) {
            toggle = ensureShowAllButton();
            if (m_showingAll && k >= count - 1) {
                toggle->setTitle(tr("< Hide"));
                if (apply)
                    insertShowAllButton();
            } else if (!m_showingAll && r >= int(m_maxRows) - 1) {
                qsizetype further = 0;
                for (qsizetype j = i + 1; j < count; ++j)
                    further += multirowViewHasRepresentedObject(views[j]) ? 1 : 0;
                if (further == 0) {
                    if (apply && toggle->parentWidget())
                        toggle->hide();
                } else {
                    toggle->setTitle(tr("Show %1 more >").arg(further));
                    const QSize toggleSize = toggle->sizeHint();
                    if (hs + (item.x() + item.width()) + toggleSize.width() > W) {
                        if (apply) {
                            insertShowAllButton();
                            toggle->setGeometry(zr::ui::integralRect(QRectF(item.x(), item.y(),
                                std::min(double(toggleSize.width()), W), toggleSize.height())).toRect());
                            toggle->show();
                            for (qsizetype j = i; j < count; ++j) {
                                if (views[j] != toggle)
                                    views[j]->hide();
                            }
                        }
                        break;
                    }
                }
            }
        }

        const double right = item.x() + item.width() + s;
        const double H = rowHeights[r];
        const QString previousIdentifier = identifierOfView(previous);
        bool wrapped = false;
        if (right < W) {
            if (!previousIdentifier.isEmpty()) {
                const QRectF f = rects.value(previous);
                dropAfter.insert(previousIdentifier, QRectF(f.x() + f.width(), f.y(), hs, f.height()));
            }
            const QString identifier = identifierOfView(v);
            if (isLast && !identifier.isEmpty())
                dropAfter.insert(identifier, QRectF(item.x() + item.width(), item.y(), W - (item.x() + item.width()), H));
        } else {
            wrapped = true;
            if (!previousIdentifier.isEmpty())
                dropAfter.insert(previousIdentifier, QRectF(item.x(), item.y(), W - item.x(), H));
            const double rowY = y + H + m_verticalSpacing;
            item.moveTo(s, rowY);
            rowHeights.append(h);
            x = s;
            y = rowY;
            ++r;
        }

        rects.insert(v, item);
        if (apply) {
            v->setGeometry(item.toRect());
            v->show();
        }
        if (isLast || wrapped) {
            // Centre the finished row's lower items; the wrapped item is
            // still one of them and is never centred in its new row.
            for (QWidget* rowView : std::as_const(currentRow)) {
                const QRectF f = rects.value(rowView);
                if (f.height() < H) {
                    const QRectF centred = zr::ui::integralRect(f.translated(0, (H - f.height()) / 2));
                    rects.insert(rowView, centred);
                    if (apply)
                        rowView->setGeometry(centred.toRect());
                }
            }
        }
        if (wrapped)
            currentRow.clear();
        previous = v;
        x += hs + item.width();
        ++k;
    }

    m_dropAfterRects = dropAfter;
    double height = 0;
    for (double rowHeight : std::as_const(rowHeights))
        height += rowHeight;
    if (!rowHeights.isEmpty())
        height += m_verticalSpacing * double(rowHeights.size() - 1);
    if (apply) {
        if (height != m_lastKnownFittingHeight && m_delegate)
            m_delegate->multirowViewFittingHeightDidChange(this);
        m_lastKnownFittingHeight = height;
        update();
    } else {
        m_lastKnownFittingHeight = height;
    }
    return height;
}

QWidget* ZRMultirowView::itemSubviewClosestToPoint(const QPointF& point) const
{
    for (const QPointer<QWidget>& view : m_itemSubviews) {
        if (view && QRectF(view->geometry()).contains(point))
            return view.data();
    }
    for (auto it = m_dropAfterRects.cbegin(); it != m_dropAfterRects.cend(); ++it) {
        if (it.value().contains(point))
            return subviewForIdentifier(it.key());
    }
    return nullptr;
}

QWidget* ZRMultirowView::subviewForIdentifier(const QString& identifier) const
{
    for (QWidget* view : orderedSubviews()) {
        if (identifierOfView(view) == identifier)
            return view;
    }
    return nullptr;
}

std::optional<QRectF> ZRMultirowView::dropIndicatorRect() const
{
    if (!m_dropTargetSubview || m_hideDropTargetIndicator)
        return std::nullopt;
    const QRectF f = m_dropTargetSubview->geometry();
    const QRectF indicator = m_dropAfter
        ? QRectF(f.x() + f.width(), f.y(), m_horizontalSpacing, f.height())
        : QRectF(f.x() - m_horizontalSpacing, f.y(), m_horizontalSpacing, f.height());
    return halfPixelAligned(indicator);
}

void ZRMultirowView::paintEvent(QPaintEvent*)
{
    if (const auto indicator = dropIndicatorRect()) {
        QPainter painter(this);
        painter.fillRect(*indicator, zr::accentedHighlightColor());
    }
}

void ZRMultirowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

bool ZRMultirowView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && parentWidget())
        updateLayout();
    return handled;
}

Qt::DropAction ZRMultirowView::draggingEntered(const QMimeData* data)
{
    m_draggedSubview = nullptr;
    ZRError error;
    const QVariant list = ZRPropertyList::read(data ? data->data(ZRDraggableViewIdentifiersPlistPasteboardType) : QByteArray(), &error);
    if (!list.isValid()) {
        ZRLogSystem(QStringLiteral("Failed to extract subview identifier from dragging pasteboard data: %1")
                        .arg(error.debugDescription()));
        return Qt::IgnoreAction;
    }
    const QVariantList identifiers = list.toList();
    if (!identifiers.isEmpty())
        m_draggedSubview = subviewForIdentifier(identifiers.first().toString());
    return m_draggedSubview ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction ZRMultirowView::draggingUpdated(const QPointF& location)
{
    if (!m_draggedSubview)
        return Qt::IgnoreAction;
    QWidget* target = itemSubviewClosestToPoint(location);
    const bool after = target && location.x() >= QRectF(target->geometry()).center().x();
    if (target == m_dropTargetSubview && after == m_dropAfter)
        return Qt::MoveAction;
    m_dropTargetSubview = target;
    m_dropAfter = after;
    const QList<QWidget*> views = orderedSubviews();
    const qsizetype dragged = views.indexOf(m_draggedSubview.data());
    if (dragged < 0)
        return Qt::IgnoreAction;
    const qsizetype index = views.indexOf(target);
    m_hideDropTargetIndicator = target == m_draggedSubview
        || (after && index >= 0 && index == dragged - 1)
        || (!after && index >= 0 && index == dragged + 1);
    update();
    return Qt::MoveAction;
}

void ZRMultirowView::forgetDrag()
{
    m_draggedSubview = nullptr;
    m_dropTargetSubview = nullptr;
    m_dropAfter = false;
    m_hideDropTargetIndicator = false;
}

void ZRMultirowView::draggingExited()
{
    forgetDrag();
    update();
}

bool ZRMultirowView::prepareForDragOperation() const
{
    return m_dropTargetSubview && !m_hideDropTargetIndicator;
}

bool ZRMultirowView::performDragOperation()
{
    if (!m_delegate || !m_delegate->answersItemMoves())
        return false;
    const QVariant draggedItem = m_delegate->multirowViewItemForView(this, m_draggedSubview.data());
    const QVariant targetItem = m_delegate->multirowViewItemForView(this, m_dropTargetSubview.data());
    if (!draggedItem.isValid() || !targetItem.isValid())
        return false;
    qsizetype index = -1;
    qsizetype draggedIndex = -1;
    for (qsizetype i = 0; i < m_itemSubviews.size(); ++i) {
        if (m_itemSubviews[i] == m_dropTargetSubview)
            index = i;
        if (m_itemSubviews[i] == m_draggedSubview)
            draggedIndex = i;
    }
    if (m_dropAfter)
        ++index;
    if (draggedIndex < index)
        --index;
    const bool moved = m_delegate->multirowViewMoveItem(this, draggedItem, int(index));
    forgetDrag();
    update();
    return moved;
}

void ZRMultirowView::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggingEntered(event->mimeData()) == Qt::MoveAction) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZRMultirowView::dragMoveEvent(QDragMoveEvent* event)
{
    if (draggingUpdated(event->position()) == Qt::MoveAction) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZRMultirowView::dragLeaveEvent(QDragLeaveEvent*)
{
    draggingExited();
}

void ZRMultirowView::dropEvent(QDropEvent* event)
{
    if (prepareForDragOperation() && performDragOperation()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        forgetDrag();
        update();
        event->ignore();
    }
}

std::unique_ptr<ZRCell> ZRMultirowViewItemButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRMultirowViewItemButtonCell(*this));
}
