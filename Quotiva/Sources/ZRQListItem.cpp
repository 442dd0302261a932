/*
 * Implements the rows of a list as item objects that own their state and build a widget only when
 * it is first asked for. Setters keep each value in the item and pass it to the widget once the
 * item is awake; loading the widget pushes everything set earlier. Mouse presses on the widget
 * reach the item through an event filter and become named actions, offered to the item, the
 * widgets around its row and then the focused widget. Publication items are shared through a table
 * keyed by database row, and their labels cut styled text to the width at hand. Spacers build
 * their widget by a shorter path and never become awake.
 */
#include "Quotiva/Sources/ZRQListItem.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/ui/ZRImageStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qint64 chapterPublicationType = -1000;

QColor calibratedWhite(double white, double alpha = 1.0)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Weak entries let a row's item be found again without keeping it alive; whoever received the
// shared pointer owns it.
QHash<qint64, std::weak_ptr<ZRPublicationItem>>& publicationItemsByRow()
{
    static QHash<qint64, std::weak_ptr<ZRPublicationItem>> items;
    return items;
}

// One highlight widget serves all rows. It becomes a child of the row it sweeps over and is
// destroyed with that row's widget; the QPointer then turns null and the next highlight builds a
// new one.
QPointer<ZRQListItemView>& listItemHighlightView()
{
    static QPointer<ZRQListItemView> view;
    return view;
}

QString itemText(const char* english)
{
    return QCoreApplication::translate("Quotiva", english);
}

} // namespace

// --- ZRQListItemView

ZRQListItemView::ZRQListItemView(QWidget* parent)
    : ZRBox(parent)
{
}

void ZRQListItemView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void ZRQListItemView::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void ZRQListItemView::setHasDisclosureIndicator(bool shown)
{
    if (shown == m_disclosureIndicator)
        return;
    m_disclosureIndicator = shown;
    update();
}

void ZRQListItemView::setHasTopShadow(bool shown)
{
    if (shown == m_topShadow)
        return;
    m_topShadow = shown;
    update();
}

void ZRQListItemView::setVerticalOffset(double offset)
{
    if (offset == m_verticalOffset)
        return;
    m_verticalOffset = offset;
    update();
}

void ZRQListItemView::setRepresentedRowIndex(qint64 index)
{
    if (index == m_representedRowIndex)
        return;
    m_representedRowIndex = index;
    update();
}

// At a height of 44 and no offset the box runs from y 16.5 to 27.5, centred on 22. Both the
// painting and the click test use it, so the arrow and its target move together.
QRectF ZRQListItemView::backIndicatorRect() const
{
    // 5.5 points below the middle in the drawing's upward coordinates; the
    // widget's coordinates grow downwards, so the offset moves it up here.
    return QRectF(4.5, height() / 2.0 - m_verticalOffset - 5.5, 6, 11);
}

// Selection outranks activity: a selected row keeps its highlight fill even when active, and the
// grey fill goes only to a row that is active and not selected. For the rest, odd row indexes get
// the alternate colour and even ones no fill.
void ZRQListItemView::updateBoxSettings()
{
    const QColor selection = palette().color(QPalette::Highlight);
    if (m_selected) {
        setFillColorTop(withAlpha(selection, 0.4));
        setFillColorBottom(withAlpha(selection, 0.4));
        setBorderWidths({1, 0, 1, 0});
        setBorderColor(selection);
        setCornerRadius(0);
    } else {
        setFillColorTop(m_representedRowIndex % 2 != 0 ? palette().color(QPalette::AlternateBase) : QColor());
        setFillColorBottom(QColor());
        setBorderWidth(0);
        setCornerRadius(0);
    }
    if (m_selected || !m_active) {
        setPadding(0);
        setCornerRadius(0);
    }
    if (!m_selected && m_active) {
        setFillColorTop(calibratedWhite(0.82));
        setFillColorBottom(QColor());
    }
}

void ZRQListItemView::paintEvent(QPaintEvent* event)
{
    ZRBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The middle, moved up by the vertical offset.
    const double middle = height() / 2.0 - m_verticalOffset;
    const double right = width();
    // The check mark replaces the disclosure arrow, since both use the right edge. In a row 300
    // wide the mark spans x 276 to 288 and the arrow's tip sits at 287, which is why the row
    // layouts keep a right margin of 28.
    if (m_active) {
        painter.setPen(QPen(calibratedWhite(0.3), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        const double x = right - 24;
        painter.drawPolyline(QPolygonF{{x, middle}, {x + 4, middle + 4}, {x + 12, middle - 4}});
    } else if (m_disclosureIndicator) {
        painter.setPen(QPen(calibratedWhite(0.4), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        const double x = right - 13;
        painter.drawPolyline(QPolygonF{{x - 4.5, middle - 4.5}, {x, middle}, {x - 4.5, middle + 4.5}});
    }
    if (m_selected && m_backIndicator) {
        const QRectF box = backIndicatorRect();
        QPainterPath arrow;
        arrow.moveTo(box.right(), box.top());
        arrow.lineTo(box.left(), box.center().y());
        arrow.lineTo(box.right(), box.bottom());
        arrow.closeSubpath();
        painter.fillPath(arrow, QColor::fromRgbF(0.495f, 0.647f, 0.854f));
        QLinearGradient shine(box.bottomLeft(), box.topLeft());
        shine.setColorAt(0, calibratedWhite(0.5, 0.4));
        shine.setColorAt(1, calibratedWhite(0.9, 0.4));
        painter.fillPath(arrow, shine);
        painter.setPen(QPen(calibratedWhite(0.4, 0.4), 1));
        painter.drawPath(arrow);
    }
    // Drawn last, so the shadow lies over the fill and the marks. It fades from alpha 90 to
    // nothing over the top 8 pixels.
    if (m_topShadow) {
        // A soft shadow falling into the top of the row from above it.
        QLinearGradient shadow(0, 0, 0, 8);
        shadow.setColorAt(0, QColor(0, 0, 0, 90));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(QRectF(0, 0, right, 8), shadow);
    }
}

// --- ZRQListItem

ZRQListItem::ZRQListItem() = default;

// The item deletes its widget even when a parent widget holds it. If the parent went first, the
// QPointer is already null and nothing is deleted twice. The responder link is cut before the
// deletion because it points at this item.
ZRQListItem::~ZRQListItem()
{
    if (m_view) {
        ZRActionRouter::setNextResponder(m_view, nullptr);
        delete m_view.data();
    }
}

QWidget* ZRQListItem::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

QWidget* ZRQListItem::makeView()
{
    return new ZRQListItemView;
}

// Makes the item the widget's event filter and its next responder, so clicks and actions arriving
// at the widget reach the item. The pointer is stored first because eventFilter compares against
// it.
void ZRQListItem::adoptView(QWidget* view)
{
    m_view = view;
    view->installEventFilter(this);
    ZRActionRouter::setNextResponder(view, this);
}

// The order matters: the widget is adopted before state is pushed into it, and viewDidAwake comes
// last so that subclasses can fill a widget that already has its state and height. Setting the
// awake flag is what lets later setter calls go straight to the widget.
void ZRQListItem::loadView()
{
    adoptView(makeView());
    m_awake = true;
    pushStateToView();
    if (m_preferredHeight >= 0)
        m_view->resize(m_view->width(), qRound(m_preferredHeight));
    viewDidAwake();
}

void ZRQListItem::setViewWithoutAwaking(QWidget* view)
{
    adoptView(view);
}

// Brings a new widget up to date with values set before it existed. A widget of another class is
// left alone, as these settings exist only on ZRQListItemView.
void ZRQListItem::pushStateToView()
{
    if (auto* row = qobject_cast<ZRQListItemView*>(m_view.data())) {
        row->setSelected(m_selected);
        row->setActive(m_active);
        row->setHasDisclosureIndicator(m_disclosable);
        row->setHasBackIndicator(m_backable);
        row->setRepresentedRowIndex(m_representedRowIndex);
    }
}

// A negative stored height means none was set; the widget's own height then counts, or 0 while
// there is no widget. Asking for the height does not load the widget.
double ZRQListItem::preferredHeight() const
{
    if (m_preferredHeight >= 0)
        return m_preferredHeight;
    return m_view ? m_view->height() : 0;
}

void ZRQListItem::setPreferredHeight(double height)
{
    m_preferredHeight = std::max(0.0, height);
    if (m_awake && m_view)
        m_view->resize(m_view->width(), qRound(m_preferredHeight));
}

void ZRQListItem::setRepresentedRowIndex(qint64 index)
{
    m_representedRowIndex = index;
    if (auto* row = m_awake ? qobject_cast<ZRQListItemView*>(m_view.data()) : nullptr)
        row->setRepresentedRowIndex(index);
}

void ZRQListItem::setSelected(bool selected)
{
    // An item that cannot be selected turns a request to select it into a deselection, so it can
    // never end up selected.
    selected = selected && m_selectable;
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (auto* row = m_awake ? qobject_cast<ZRQListItemView*>(m_view.data()) : nullptr)
        row->setSelected(selected);
    // Called after both the field and the widget have changed, so an override sees the new state,
    // and not called when nothing changed.
    selectionOrActivityDidChange();
}

void ZRQListItem::setSelectable(bool selectable)
{
    if (selectable == m_selectable)
        return;
    m_selectable = selectable;
    // Drops a selection the item already had, keeping the rule that a selected item is selectable.
    if (!selectable)
        setSelected(false);
}

void ZRQListItem::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (auto* row = m_awake ? qobject_cast<ZRQListItemView*>(m_view.data()) : nullptr)
        row->setActive(active);
    selectionOrActivityDidChange();
}

void ZRQListItem::setDisclosable(bool disclosable)
{
    if (disclosable == m_disclosable)
        return;
    m_disclosable = disclosable;
    if (auto* row = m_awake ? qobject_cast<ZRQListItemView*>(m_view.data()) : nullptr)
        row->setHasDisclosureIndicator(disclosable);
}

void ZRQListItem::setBackable(bool backable)
{
    if (backable == m_backable)
        return;
    m_backable = backable;
    if (auto* row = m_awake ? qobject_cast<ZRQListItemView*>(m_view.data()) : nullptr)
        row->setHasBackIndicator(backable);
}

QImage ZRQListItem::image() const
{
    return zr::ui::namedImage(QStringLiteral("tomely_icon_100"));
}

QImage ZRQListItem::badge() const
{
    return {};
}

QImage ZRQListItem::imageWithBadge() const
{
    // Without a badge the base image is returned at its own size; with one the result is always
    // 128 by 128 and the base is scaled to fill it.
    const QImage base = image();
    const QImage mark = badge();
    if (mark.isNull())
        return base;
    QImage combined(128, 128, QImage::Format_ARGB32_Premultiplied);
    combined.fill(Qt::transparent);
    QPainter painter(&combined);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 128, 128), base);
    // (70.4, 70.4) from the bottom-left corner, 64 by 64: the top-right
    // corner, reaching 6.4 points past the top edge.
    painter.drawImage(QRectF(70.4, 128 - 70.4 - 64, 64, 64), mark);
    return combined;
}

// Tries the item first with the widget around its row as the next step, then the focused widget's
// chain, and reports the action as unhandled only when both decline. An empty action returns at
// once without that report, so rows with no action stay silent.
bool ZRQListItem::performActionSelector(const QByteArray& action)
{
    if (action.isEmpty())
        return false;
    QWidget* next = m_view ? m_view->parentWidget() : nullptr;
    if (ZRActionRouter::tryToPerform(action, this, next, this))
        return true;
    if (QWidget* focused = QApplication::focusWidget();
        focused && ZRActionRouter::tryToPerform(action, this, focused, this))
        return true;
    ZRActionRouter::noResponderFor(action);
    return false;
}

void ZRQListItem::performClick()
{
    performActionSelector(m_action);
}

void ZRQListItem::performDoubleClick()
{
    performActionSelector(m_doubleAction);
    // The sweep depends only on there being a double action and the animation flag, not on whether
    // a responder took the action.
    if (!m_doubleAction.isEmpty() && m_animateDoubleAction)
        highlight();
}

void ZRQListItem::mouseDown(const QPointF& position, int clickCount)
{
    if (clickCount > 1) {
        performDoubleClick();
        return;
    }
    if (m_backable) {
        if (auto* row = qobject_cast<ZRQListItemView*>(m_view.data())) {
            // The target is 2 wider on each side and 4 taller at top and bottom than the arrow: in
            // a row 44 high, x 2.5 to 12.5 and y 12.5 to 31.5.
            const QRectF zone = row->backIndicatorRect().adjusted(-2, -4, 2, 4);
            if (zone.contains(position)) {
                // A click on the arrow counts as moving left. If neither the item nor the chain
                // from the parent widget handles it, the click falls through and acts as an
                // ordinary one.
                const QByteArray back = QByteArrayLiteral("moveLeft:");
                if (tryToPerformAction(back, this) || ZRActionRouter::tryToPerform(back, this, m_view->parentWidget(), this))
                    return;
            }
        }
    }
    performClick();
}

// Returning true consumes the press, so the row widget does not handle it as well. Qt delivers a
// plain press before the double-click event, so the single-click action has already run when the
// double action is performed.
bool ZRQListItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::MouseButtonPress) {
        mouseDown(static_cast<QMouseEvent*>(event)->position(), 1);
        return true;
    }
    if (watched == m_view && event->type() == QEvent::MouseButtonDblClick) {
        mouseDown(static_cast<QMouseEvent*>(event)->position(), 2);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

ZRQListItemView* ZRQListItem::sharedHighlightView()
{
    return listItemHighlightView();
}

void ZRQListItem::highlight()
{
    ZR_REQUIRE_MAIN_THREAD();
    if (!m_view)
        return;
    QPointer<ZRQListItemView>& shared = listItemHighlightView();
    if (!shared) {
        shared = new ZRQListItemView;
        shared->resize(100, 100);
        shared->setSelected(true);
        // Lets clicks pass through to the row while the highlight crosses it.
        shared->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    shared->setParent(nullptr);
    const QRect bounds = m_view->rect();
    // The sweep starts just beyond the left edge and ends just beyond the right one: for a row 300
    // wide, x goes from -301 to 301 in 400 ms. The widget then stays there out of sight until its
    // next use.
    const QRect start(-1 - bounds.width(), bounds.y(), bounds.width(), bounds.height());
    shared->setParent(m_view);
    shared->setGeometry(start);
    // Behind the row's first subview, so its texts stay on top.
    shared->lower();
    // Changing a widget's parent hides it, so it has to be shown again for each sweep.
    shared->show();
    // A sweep under way gives way to the new one.
    for (QPropertyAnimation* running : shared->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    auto* sweep = new QPropertyAnimation(shared.data(), "geometry", shared.data());
    sweep->setDuration(400);
    sweep->setStartValue(start);
    sweep->setEndValue(QRect(bounds.width() + 1, bounds.y(), bounds.width(), bounds.height()));
    sweep->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- ZRMessageItem

ZRMessageItem::ZRMessageItem() = default;

std::shared_ptr<ZRMessageItem> ZRMessageItem::messageItemWithMessageString(const QString& message)
{
    auto item = std::make_shared<ZRMessageItem>();
    item->setMessageString(message);
    return item;
}

QWidget* ZRMessageItem::makeView()
{
    auto* row = new ZRQListItemView;
    row->resize(300, 30);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 28, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_messageLabel = new QLabel(row);
    m_extraMessageLabel = new QLabel(row);
    QFont small = m_extraMessageLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_extraMessageLabel->setFont(small);
    texts->addWidget(m_messageLabel);
    texts->addWidget(m_extraMessageLabel);
    layout->addLayout(texts, 1);
    m_progressIndicator = new QProgressBar(row);
    // An empty range makes the progress bar a busy indicator with no percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(16, 16);
    layout->addWidget(m_progressIndicator);
    return row;
}

// Labels are filled only if they exist, so the setters may be called before the widget is built.
// An empty extra message hides its label, which gives the space back to the main one.
void ZRMessageItem::updateMessageViews()
{
    if (m_messageLabel)
        m_messageLabel->setText(m_messageString);
    if (m_extraMessageLabel) {
        m_extraMessageLabel->setText(m_extraMessageString);
        m_extraMessageLabel->setVisible(!m_extraMessageString.isEmpty());
    }
    if (m_progressIndicator)
        m_progressIndicator->setVisible(m_showsProgressIndicator);
}

void ZRMessageItem::setMessageString(const QString& message)
{
    m_messageString = message;
    updateMessageViews();
}

void ZRMessageItem::setShowsProgressIndicator(bool shows)
{
    m_showsProgressIndicator = shows;
    updateMessageViews();
}

void ZRMessageItem::setExtraMessageString(const QString& message)
{
    m_extraMessageString = message;
    updateMessageViews();
}

// --- ZRPublicationItem

ZRPublicationItem::ZRPublicationItem(std::shared_ptr<ZRPublication> publication)
    : m_publication(std::move(publication))
    , m_rowUID(m_publication ? m_publication->rowUID() : std::nullopt)
{
    setSelectable(true);
    setDisclosable(true);
    setBackable(false);
    setDoubleAction(QByteArrayLiteral("doubleClickPublicationItem:"));
}

ZRPublicationItem::~ZRPublicationItem()
{
    // The row id was copied at construction, so the entry can be found without asking the
    // publication again. An item whose publication had no row id has nothing to remove.
    if (!m_rowUID)
        return;
    auto& items = publicationItemsByRow();
    const auto found = items.find(*m_rowUID);
    // Only this item's entry: a newer item may have taken the row meanwhile.
    if (found != items.end() && found->expired())
        items.erase(found);
}

// Gives the same item for the same row as long as somebody holds it, so selection and other state
// are shared by its holders. A null publication or one without a row id gets no item, so callers
// must expect null.
std::shared_ptr<ZRPublicationItem> ZRPublicationItem::publicationItemForPublication(
    const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication || !publication->rowUID())
        return nullptr;
    auto& items = publicationItemsByRow();
    // This is a reference into the hash, so nothing may insert into the table before the entry is
    // assigned below; an insertion could move it. A new or expired entry fails to lock and is
    // filled again.
    std::weak_ptr<ZRPublicationItem>& entry = items[*publication->rowUID()];
    if (auto item = entry.lock())
        return item;
    auto item = std::make_shared<ZRPublicationItem>(publication);
    entry = item;
    return item;
}

QList<ZRStyledRun> ZRPublicationItem::referenceString() const
{
    if (!m_publication)
        return {};
    const QString authors = m_publication->author_string();
    QString details = m_publication->type() == chapterPublicationType ? m_publication->publication_string()
                                                                       : m_publication->full_publication_string();
    if (authors.isEmpty() && details.isEmpty())
        details = itemText("No publication details available");
    QFont authorFont;
    authorFont.setPointSizeF(12);
    QFont detailsFont;
    detailsFont.setPointSizeF(11);
    // The separator belongs to the second run and takes its grey colour: authors "A" and details
    // "B" give the runs "A" and " | B". With only one part present there is no separator.
    const QString separator = !authors.isEmpty() && !details.isEmpty() ? QStringLiteral(" | ") : QString();
    QList<ZRStyledRun> runs;
    if (!authors.isEmpty())
        runs.append({authors, zr::accentedHighlightColor(), authorFont});
    if (!separator.isEmpty() || !details.isEmpty())
        runs.append({separator + details, QColor(Qt::darkGray), detailsFont});
    return runs;
}

QString ZRPublicationItem::fullReferenceString() const
{
    if (!m_publication)
        return {};
    const QString authors = m_publication->full_author_string();
    QString details = m_publication->full_publication_string();
    if (details.isEmpty())
        details = m_publication->entityDisplayName();
    // All four values go into one arg call, so a "%1" inside a title is not taken for a
    // placeholder. Without authors their blank line is dropped too, leaving the title, one blank
    // line and the details.
    return QStringLiteral("%1\n\n%2%3%4")
        .arg(m_publication->title(), authors, authors.isEmpty() ? QString() : QStringLiteral("\n\n"), details);
}

QImage ZRPublicationItem::image() const
{
    const auto thumbnails = ZRThumbnailController::sharedInstance();
    if (!thumbnails || !m_publication)
        return ZRQListItem::image();
    return thumbnails->thumbnailForManagedObject(m_publication.get());
}

// --- ZRTruncatedLabel

ZRTruncatedLabel::ZRTruncatedLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(false);
    // Ignoring the width hint, along with the zero minimum width below, lets a layout make the
    // label narrower than its text, which is then cut instead of widening the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ZRTruncatedLabel::setRuns(QList<ZRStyledRun> runs)
{
    m_runs = std::move(runs);
    showFittingRuns();
}

// Keeps whole runs while they fit, cuts the first that does not, and drops those after it. With a
// width of 100 and runs 60 and 80 wide, the first stays whole, the second is elided to 40 and the
// loop ends. A run that fits exactly is not cut.
QList<ZRStyledRun> ZRTruncatedLabel::runsFittingWidth(const QList<ZRStyledRun>& runs, qreal width)
{
    QList<ZRStyledRun> shown;
    qreal used = 0;
    for (const ZRStyledRun& run : runs) {
        const QFontMetricsF metrics(run.font);
        const qreal advance = metrics.horizontalAdvance(run.text);
        if (used + advance <= width) {
            shown.append(run);
            used += advance;
            continue;
        }
        ZRStyledRun cut = run;
        cut.text = metrics.elidedText(run.text, Qt::ElideRight, std::max<qreal>(0, width - used));
        if (!cut.text.isEmpty())
            shown.append(cut);
        break;
    }
    return shown;
}

QSize ZRTruncatedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ZRTruncatedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The cut depends on the width, so it is made again from the full runs, which lets text return
    // when the label grows.
    showFittingRuns();
}

void ZRTruncatedLabel::showFittingRuns()
{
    // A pixel to spare for the rounding of the text layout.
    const qreal width = std::max(0, contentsRect().width() - 2 * margin() - 1);
    const QList<ZRStyledRun> shown = runsFittingWidth(m_runs, width);
    QString text;
    // If no run has a colour, the text is shown as plain text in the label's own font. One
    // coloured run switches the whole label to rich text, where each run carries its own size and
    // is escaped so that characters like "<" show as written.
    const bool plain = std::all_of(m_runs.cbegin(), m_runs.cend(), [](const ZRStyledRun& run) { return !run.color.isValid(); });
    for (const ZRStyledRun& run : shown) {
        if (plain) {
            text += run.text;
            continue;
        }
        text += QStringLiteral("<span style=\"%1font-size:%2pt\">%3</span>")
                    .arg(run.color.isValid() ? QStringLiteral("color:%1; ").arg(run.color.name()) : QString())
                    .arg(run.font.pointSizeF())
                    .arg(run.text.toHtmlEscaped());
    }
    setTextFormat(plain ? Qt::PlainText : Qt::RichText);
    // The whole text stays the label's accessible name.
    QString whole;
    for (const ZRStyledRun& run : std::as_const(m_runs))
        whole += run.text;
    if (accessibleName() != whole)
        setAccessibleName(whole);
    // Setting text makes the label ask for a new layout, which may resize it and lead back here;
    // skipping unchanged text ends that loop.
    if (this->text() != text)
        setText(text);
}

QWidget* ZRPublicationItem::makeView()
{
    auto* row = new ZRQListItemView;
    row->resize(300, 44);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 4, 28, 4);
    layout->setSpacing(1);
    auto* title = new ZRTruncatedLabel(row);
    // viewDidAwake finds the two labels by these object names, so they must match there.
    title->setObjectName(QStringLiteral("title"));
    auto* reference = new ZRTruncatedLabel(row);
    reference->setObjectName(QStringLiteral("reference"));
    layout->addWidget(title);
    layout->addWidget(reference);
    return row;
}

void ZRPublicationItem::viewDidAwake()
{
    // The widget is already adopted when this runs, so view() returns it and does not start
    // loading again.
    QWidget* row = view();
    if (auto* title = row->findChild<ZRTruncatedLabel*>(QStringLiteral("title"))) {
        title->setRuns({{m_publication ? m_publication->title() : QString(), QColor(), title->font()}});
    }
    if (auto* reference = row->findChild<ZRTruncatedLabel*>(QStringLiteral("reference")))
        reference->setRuns(referenceString());
}

// --- ZRSpacerItem

ZRSpacerItem::ZRSpacerItem()
{
    // A spacer never wakes, so this height is not applied to its widget; the list has to read it
    // through preferredHeight.
    setPreferredHeight(10);
    setSelectable(false);
    setBackable(false);
    setAction({});
    setDoubleAction({});
}

std::shared_ptr<ZRSpacerItem> ZRSpacerItem::spacerItem()
{
    return std::make_shared<ZRSpacerItem>();
}

std::shared_ptr<ZRSpacerItem> ZRSpacerItem::separatorItem()
{
    auto item = std::make_shared<ZRSpacerItem>();
    item->setIsSeparator(true);
    item->setPreferredHeight(20);
    return item;
}

// Replaces the usual loading: no state is pushed and the awake flag stays false, so later changes
// of selection or activity do not reach the widget. The separator flag is read here once and must
// be set before the widget is first requested.
void ZRSpacerItem::loadView()
{
    auto* row = new ZRQListItemView;
    row->resize(5, 5);
    if (m_separator) {
        auto* line = new ZRBox(row);
        line->setBorderWidths({1, 0, 0, 0});
        line->setBorderColor(calibratedWhite(0.6));
        // Across the middle of the row, following its width.
        line->setGeometry(0, 2, 5, 1);
        line->setObjectName(QStringLiteral("separatorLine"));
    } else {
        row->setHasTopShadow(true);
    }
    setViewWithoutAwaking(row);
}

// Keeps the separator line in place as the row is sized: at 300 by 20 it lies at y 9, 300 wide and
// 1 high. A plain spacer has no such line and is skipped. The event still goes on to the base
// filter, which handles clicks.
bool ZRSpacerItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == view()) {
        // The line keeps the row's width and stays in its middle.
        if (auto* line = view()->findChild<ZRBox*>(QStringLiteral("separatorLine")))
            line->setGeometry(0, (view()->height() - 1) / 2, view()->width(), 1);
    }
    return ZRQListItem::eventFilter(watched, event);
}
