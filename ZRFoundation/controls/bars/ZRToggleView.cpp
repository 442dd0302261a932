/*
 * Shows a delegate's items as a grid of check buttons that wraps to the width, with optional
 * reset, favourites, edit and settings buttons around them. reloadData asks the delegate for the
 * items, reuses a cached button for each item it already knows, adds the fixed buttons and ends in
 * relayoutWithAnimation, which places everything and reports the height needed. Clicks go back to
 * the delegate by item index, and its answers decide what the buttons then show. Editing mode
 * rewires the same item buttons to delete their item and offers a text field for adding one. The
 * order of the button list matters: reset, favourites, items, edit, settings.
 */
#include "ZRFoundation/controls/bars/ZRToggleView.h"

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/views/extensions/ZRPathExtensions.h"
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"
#include "platform/ui/ZRGeometry.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

ZRToggleViewDelegate::~ZRToggleViewDelegate() = default;

namespace {

// A template grey, as the bar's titles.
const QColor toggleImageColor(89, 89, 89);

// The bitmap is 24 pixels square with a device pixel ratio of 2, so the coordinates below run from
// 0 to 12. An unknown name gives a null image.
QImage drawnToggleImage(const QString& name)
{
    constexpr qreal side = 12;
    constexpr qreal scale = 2;
    QImage image(int(side * scale), int(side * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toggleImageColor);
    const QPointF centre(side / 2, side / 2);
    if (name == QLatin1String("toggle_favorites")) {
        QPolygonF star;
        // Ten corners, 36 degrees apart from the top, alternate between the outer radius 5.6 and
        // the inner 2.3: point 0 is the upper tip, point 1 the notch beside it. The 0.4 moves the
        // star down a little.
        for (int point = 0; point < 10; ++point) {
            const qreal radius = point % 2 == 0 ? 5.6 : 2.3;
            const qreal angle = -M_PI / 2 + point * M_PI / 5;
            star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle) + 0.4);
        }
        painter.drawPolygon(star);
    } else if (name == QLatin1String("toggle_reset")) {
        painter.drawEllipse(centre, 5.6, 5.6);
        QPen cross(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(cross);
        painter.drawLine(QPointF(3.9, 3.9), QPointF(8.1, 8.1));
        painter.drawLine(QPointF(8.1, 3.9), QPointF(3.9, 8.1));
    } else if (name == QLatin1String("toggle_settings")) {
        QPainterPath gear;
        gear.addEllipse(centre, 4.0, 4.0);
        for (int tooth = 0; tooth < 8; ++tooth) {
            QTransform turn;
            turn.translate(centre.x(), centre.y());
            turn.rotate(tooth * 45.0);
            QPainterPath one;
            // A tooth spans y from -5.8 to -3.2 before it is turned, so it reaches inside the
            // circle of radius 4 and the union has no gap.
            one.addRect(QRectF(-1.1, -5.8, 2.2, 2.6));
            gear = gear.united(turn.map(one));
        }
        QPainterPath hole;
        hole.addEllipse(centre, 1.7, 1.7);
        // Subtracting the hole leaves it transparent, so the button's background shows through.
        painter.drawPath(gear.subtracted(hole));
    } else {
        return {};
    }
    painter.end();
    return image;
}

} // namespace

QImage ZRToggleView::toggleImage(const QString& name)
{
    // Main thread only, as the bar; drawn on first use.
    static QHash<QString, QImage> drawn;
    const auto found = drawn.constFind(name);
    if (found != drawn.constEnd())
        return *found;
    // The null image of an unknown name is stored as well, so each name is worked out once.
    const QImage image = drawnToggleImage(name);
    drawn.insert(name, image);
    return image;
}

ZRToggleView::ZRToggleView(QWidget* parent)
    : ZRGradientView(parent)
{
    drawGradient = false;
    drawUpperBorder = false;
    drawLowerBorder = false;
    m_toggleItems.reserve(100);
    m_toggleButtons.reserve(100);
    // A single-shot timer of zero length puts the layout off until control returns to the event
    // loop, so several requests made in a row cost one layout.
    m_layoutTimer = new QTimer(this);
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, [this] { relayout(); });
}

ZRToggleView::~ZRToggleView()
{
    // Buttons that are children of the bar are deleted by QWidget; those without a parent have to
    // be deleted here.
    m_delegate = nullptr;
    // Fixed buttons taken out of the bar still belong to it.
    for (ZRSoftButton* button : {m_favoriteButton, m_resetButton, m_editButton, m_settingsButton}) {
        if (button && !button->parent())
            delete button;
    }
    if (m_addTextField && !m_addTextField->parent())
        delete m_addTextField;
}

// A null item finds nothing, because entries whose key is null are skipped, and a destroyed item
// turns its key null.
ZRSoftButton* ZRToggleView::cachedButtonForItem(const QObject* item) const
{
    for (const auto& [key, button] : m_toggleCache) {
        if (key && key.data() == item)
            return button;
    }
    return nullptr;
}

// Replaces whatever was connected to the button's clicked signal, so one click runs one action.
// Handlers such as resetClicked get here from inside a click; a connection made during an emission
// is not run by that emission, so the new action waits for the next click.
void ZRToggleView::setAction(ZRSoftButton* button, std::function<void()> action)
{
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
}

// The widget's checked flag and the cell's state are kept equal here. setChecked does not emit
// clicked, so no action runs.
void ZRToggleView::setButtonOn(ZRSoftButton* button, bool on)
{
    button->setChecked(on);
    button->cell().setState(on ? 1 : 0);
}

// The button starts hidden and without a parent; the layout adopts and shows it once it is in the
// list, and until then the destructor is what frees it.
ZRSoftButton* ZRToggleView::makeFixedButton(const QRect& frame)
{
    auto* button = new ZRToggleButton(nullptr);
    button->setCheckable(true);
    button->setGeometry(frame);
    button->hide();
    return button;
}

// Counts the fixed buttons that stand before the items, which is the offset between a list
// position and an item index.
qint64 ZRToggleView::leadingFixedButtons() const
{
    return (showResetButton ? 1 : 0) + (showFavoritesButton ? 1 : 0);
}

// Returns the entry after the erased one, so a loop can go on from it. The action record goes
// first because it is keyed by address: a later button allocated at the same address would pass
// for one already connected. deleteLater is needed since a reload can start from this very
// button's click.
ZRToggleView::ToggleCache::iterator ZRToggleView::dropCachedButton(ToggleCache::iterator entry)
{
    m_buttonActionsForEditing.remove(entry->second);
    entry->second->hide();
    entry->second->deleteLater();
    return m_toggleCache.erase(entry);
}

void ZRToggleView::reloadData()
{
    // Kept from before the lists are cleared, to find the items that went away and to see whether
    // the count changed.
    const QList<QPointer<QObject>> previousItems = m_toggleItems;
    m_toggleItems.clear();
    m_toggleButtons.clear();
    if (!m_delegate)
        return;
    const std::optional<qint64> count = m_delegate->numberOfItemsInToggleView(this);
    if (!count)
        return;
    // Entries whose item is gone leave the cache with their button.
    for (auto it = m_toggleCache.begin(); it != m_toggleCache.end();) {
        if (!it->first) {
            it = dropCachedButton(it);
        } else {
            ++it;
        }
    }
    // Every entry left is alive: look buttons up by the item's address.
    QHash<const QObject*, ZRSoftButton*> cached;
    cached.reserve(m_toggleCache.size());
    for (const auto& [key, button] : std::as_const(m_toggleCache))
        cached.insert(key.data(), button);
    for (qint64 index = 0; index < *count; ++index) {
        const std::optional<QObject*> answer = m_delegate->toggleViewItemAtIndex(this, index);
        if (!answer) // the data source does not answer items: nothing to show
            return;
        QObject* item = *answer;
        m_toggleItems.append(item);
        // A null item cannot be matched, so it gets a new button on each reload; its old one was
        // dropped by the loop above.
        ZRSoftButton* button = item ? cached.value(item) : cachedButtonForItem(item);
        if (!button) {
            button = new ZRToggleButton(nullptr);
            button->setCheckable(true);
            button->setGeometry(-10, -10, 120, 20);
            button->setRepresentedObject(QVariant::fromValue(item));
            m_toggleCache.append({item, button});
            if (item)
                cached.insert(item, button);
        }
        m_toggleButtons.append(button);
        // A reload of unchanged items changes nothing on their buttons: each
        // change tells screen readers and asks for a new layout, which for a
        // thousand keywords costs more than the reload.
        const QString title = item ? item->property("name").toString() : QString();
        // The second test tells a null title from an empty one, which compare as equal.
        if (button->title() != title || button->title().isNull() != title.isNull())
            button->setTitle(title);
        // While editing, each item button carries the reset image and its click deletes the item.
        // Outside editing the image is cleared first, and the delegate's icon is set further down
        // if there is one.
        if (m_editing) {
            if (button->imageName() != QLatin1String("toggle_reset"))
                button->setImage(toggleImage(QStringLiteral("toggle_reset")), QStringLiteral("toggle_reset"));
        }
        else if (!button->image().isNull() || !button->imageName().isEmpty())
            button->setImage(QImage(), QString());
        if (!button->toolTip().isNull())
            button->setToolTip(QString());
        const auto action = m_buttonActionsForEditing.constFind(button);
        // The map remembers which mode a button was last connected for, so the action is replaced
        // only for a new button or after a change of mode.
        if (action == m_buttonActionsForEditing.constEnd() || *action != m_editing) {
            setAction(button, m_editing ? std::function<void()>([this, button] { buttonRemoved(button); })
                                        : std::function<void()>([this, button] { buttonClicked(button); }));
            m_buttonActionsForEditing.insert(button, m_editing);
        }
        if (!m_editing) {
            if (const auto icon = m_delegate->toggleViewIconAtIndex(this, index))
                button->setImage(*icon);
            if (const auto tooltip = m_delegate->toggleViewTooltipAtIndex(this, index))
                button->setToolTip(*tooltip);
            // A mixed item shows unchecked, so that a click switches it on.
            if (const auto state = m_delegate->toggleViewItemStateAtIndex(this, index))
                setButtonOn(button, *state == 1);
            else if (m_delegate->answersItemIsSelected())
                setButtonOn(button, m_delegate->toggleViewItemIsSelectedAtIndex(this, index));
        }
        if (const auto enabled = m_delegate->toggleViewItemIsEnabledAtIndex(this, index))
            button->setEnabled(*enabled);
    }

    if (showFavoritesButton) {
        if (!m_favoriteButton)
            m_favoriteButton = makeFixedButton(QRect(-10, -10, 120, 20));
        m_favoriteButton->setTitle(tr("Favorites"));
        m_favoriteButton->setImage(toggleImage(QStringLiteral("toggle_favorites")), QStringLiteral("toggle_favorites"));
        m_favoriteButton->setToolTip(tr("Select your favorite repositories"));
        setAction(m_favoriteButton, [this] { favoritesClicked(); });
        m_favoriteButton->setEnabled(m_delegate && m_delegate->answersFavoriteItems());
        // Favourites is put in front before reset is, which leaves reset first in the list;
        // updateSelections relies on that.
        m_toggleButtons.prepend(m_favoriteButton);
    }
    if (showResetButton) {
        if (!m_resetButton)
            m_resetButton = makeFixedButton(QRect(-10, -10, 120, 20));
        // The reset button itself is not yet in the list.
        const bool selection = hasSelection();
        m_resetButton->setEnabled(true);
        // The reset button has four roles: adding an item while editing, clearing a selection,
        // selecting all, or a disabled caption.
        if (m_editing) {
            m_resetButton->setTitle(tr("+ Add Keyword"));
            setAction(m_resetButton, [this] { addClicked(); });
        } else if (selection) {
            m_resetButton->setTitle(tr("Reset"));
            m_resetButton->setImage(toggleImage(QStringLiteral("toggle_reset")), QStringLiteral("toggle_reset"));
            setAction(m_resetButton, [this] { resetClicked(); });
        } else if (showAllButton) {
            m_resetButton->setTitle(tr("All"));
            setAction(m_resetButton, [this] { allClicked(); });
        } else {
            // A caption, not a control.
            m_resetButton->setTitle(tr("Keywords"));
            m_resetButton->setEnabled(false);
        }
        m_toggleButtons.prepend(m_resetButton);
    }
    if (showEditButton) {
        if (!m_editButton)
            m_editButton = makeFixedButton(QRect(0, 0, 120, 20));
        m_editButton->setTitle(m_editing ? tr("Done Editing") : tr("Edit..."));
        setButtonOn(m_editButton, m_editing);
        setAction(m_editButton, [this] { toggleEditing(); });
        m_toggleButtons.append(m_editButton);
    }
    if (showSettingsButton) {
        if (!m_settingsButton)
            m_settingsButton = makeFixedButton(QRect(0, 0, 120, 20));
        m_settingsButton->setTitle(tr("Settings"));
        setButtonOn(m_settingsButton, false);
        m_settingsButton->setImage(toggleImage(QStringLiteral("toggle_settings")), QStringLiteral("toggle_settings"));
        m_settingsButton->setToolTip(tr("Configure the set of active and favorite search engines"));
        setAction(m_settingsButton, [this] { settingsClicked(); });
        m_toggleButtons.append(m_settingsButton);
    }
    const std::pair<bool, ZRSoftButton*> fixed[] = {{showFavoritesButton, m_favoriteButton},
        {showResetButton, m_resetButton}, {showEditButton, m_editButton}, {showSettingsButton, m_settingsButton}};
    // A fixed button that has been switched off is taken out of the bar but kept for reuse. It has
    // no parent from here on, so the destructor deletes it if it is not shown again.
    for (const auto& [shown, button] : fixed) {
        if (!shown && button && button->parentWidget() == this) {
            button->hide();
            button->setParent(nullptr);
        }
    }
    QSet<const QObject*> shown;
    shown.reserve(m_toggleItems.size());
    for (const QPointer<QObject>& item : std::as_const(m_toggleItems))
        shown.insert(item.data());
    // Items that are still alive but no longer listed lose their button and cache entry. Without
    // this their buttons would stay visible as children of the bar, since the layout touches only
    // buttons in the list.
    QSet<const QObject*> dropped;
    for (const QPointer<QObject>& item : previousItems) {
        if (item && !shown.contains(item.data()))
            dropped.insert(item.data());
    }
    if (!dropped.isEmpty()) {
        for (auto it = m_toggleCache.begin(); it != m_toggleCache.end();) {
            if (it->first && dropped.contains(it->first.data())) {
                it = dropCachedButton(it);
            } else {
                ++it;
            }
        }
    }
    relayoutWithAnimation(animates);
    // Scrolls only when the number of items changed, so a reload that merely refreshes states
    // leaves the scroll position alone.
    if (m_toggleItems.size() != previousItems.size())
        zr::views::scrollToBottom(this);
}

// Fills the grid row by row and shares the width left over among the columns. With width 340, view
// margin 10, toggle width 100 and toggle margin 5, a cell is 110 wide, so floor(320 / 110) = 2
// columns fit. The spare is (320 - 220) / 2 = 50, the buttons are 150 wide, and the second column
// starts at 160 + 5 + 10 = 175.
void ZRToggleView::relayoutWithAnimation(bool animate)
{
    const double M = viewMargin;
    const double m = toggleMargin;
    const double cw = toggleWidth + 2 * m;
    const double ch = toggleHeight + 2 * m;
    // A bar narrower than one cell still lays its buttons out in one column.
    m_columns = std::max<qint64>(1, qint64(std::floor((width() - 2 * M) / cw)));
    const qint64 n = m_toggleButtons.size();
    // Seven buttons in three columns take ceil(7 / 3) = 3 rows. With no buttons there are no rows,
    // and the height is just the two view margins.
    m_rows = qint64(std::ceil(double(n) / double(m_columns)));
    const double needed = double(m_rows) * ch + 2 * M;
    // The delegate hears of the height only when it changes, and also when the bar has become
    // empty, since this comes before the early return.
    if (needed != m_preferredHeight) {
        m_preferredHeight = needed;
        if (m_delegate)
            m_delegate->toggleViewDidChangePreferredHeight(this, needed);
    }
    if (n == 0)
        return;
    // Negative when the bar is narrower than one cell: at width 80 in the example above it is 60 -
    // 110 = -50, and the button shrinks to 50. The clamp below keeps the width from going under
    // zero.
    const double spare = (width() - 2 * M - double(m_columns) * cw) / double(m_columns);
    const double buttonWidth = std::max(0.0, toggleWidth + spare);
    qint64 column = 0;
    qint64 row = 0;
    for (ZRSoftButton* button : std::as_const(m_toggleButtons)) {
        const QRect frame = zr::ui::integralRect(QRectF(double(column) * (cw + spare) + m + M,
            double(row) * ch + m + M, buttonWidth, toggleHeight)).toRect();
        // One move per button at a time: a reload while a button is still on
        // its way to the same place starts nothing new (reloads can come
        // faster than the animation, and would pile one up per button each
        // time), a button already in its place has nothing to animate, and a
        // move to another place replaces the one under way.
        QPropertyAnimation* moving = nullptr;
        // The animations are created as children of their button, so the running one can be found
        // there without a separate record.
        for (auto* animation : button->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (animation->propertyName() == "geometry" && animation->state() == QAbstractAnimation::Running)
                moving = animation;
        }
        if (moving && moving->endValue().toRect() == frame) {
        } else if (!moving && button->geometry() == frame) {
        } else if (animate && button->geometry().x() > 0) {
            // Stopping also disposes of the old animation, which was started with
            // DeleteWhenStopped; left running, it would compete with the new one for the geometry.
            if (moving)
                moving->stop();
            auto* animation = new QPropertyAnimation(button, "geometry", button);
            animation->setEndValue(frame);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            if (moving)
                moving->stop();
            button->setGeometry(frame);
        }
        // setParent hides a widget, so an adopted button has to be shown explicitly. A button that
        // has been given another parent is positioned but not shown.
        if (!button->parentWidget()) {
            button->setParent(this);
            button->show();
        } else if (button->parentWidget() == this) {
            button->show();
        }
        if (++column >= m_columns) {
            column = 0;
            ++row;
        }
    }
}

// Starting the timer again while it is pending restarts it, so repeated calls before the event
// loop runs lead to one layout.
void ZRToggleView::setNeedsLayout()
{
    m_layoutTimer->start();
}

void ZRToggleView::resizeEvent(QResizeEvent* event)
{
    ZRGradientView::resizeEvent(event);
    // Only the width decides the columns, so a change of height alone needs no layout. That also
    // lets a delegate answer the preferred height by resizing the bar's height without setting off
    // another layout.
    if (autoresizes && event->oldSize().width() != event->size().width())
        relayout();
}

// Looks at the whole list, so a checked fixed button that is in it counts too.
bool ZRToggleView::hasSelection() const
{
    return std::any_of(m_toggleButtons.begin(), m_toggleButtons.end(),
        [](const ZRSoftButton* button) { return button->isChecked(); });
}

// Switches the first button between Reset and All without a full reload. It needs showResetButton,
// because only then does reloadData put the reset button at the front.
void ZRToggleView::updateSelections()
{
    if (!m_delegate || !m_delegate->answersItemIsSelected() || !showResetButton || m_toggleButtons.isEmpty())
        return;
    ZRSoftButton* reset = m_toggleButtons.first();
    if (hasSelection()) {
        reset->setTitle(tr("Reset"));
        reset->setImage(toggleImage(QStringLiteral("toggle_reset")), QStringLiteral("toggle_reset"));
        setAction(reset, [this] { resetClicked(); });
    } else {
        reset->setTitle(tr("All"));
        reset->setImage(QImage());
        setAction(reset, [this] { allClicked(); });
    }
    reset->setEnabled(true);
}

// Turns a list position into the delegate's item index: with reset and favourites both shown, the
// item button at position 5 is item 3. A button not in the list gives -1, which the click handlers
// treat as nothing to do.
qint64 ZRToggleView::indexForButton(const ZRSoftButton* button) const
{
    const qint64 position = m_toggleButtons.indexOf(const_cast<ZRSoftButton*>(button));
    if (position < 0)
        return -1;
    const qint64 leading = leadingFixedButtons();
    return position < leading ? position : position - leading;
}

void ZRToggleView::buttonClicked(ZRSoftButton* button)
{
    const qint64 index = indexForButton(button);
    if (index < 0 || !m_delegate)
        return;
    // With the Option key down the delegate is told to reset first, so the clicked item is
    // selected on its own.
    if (zr::views::optionKeyDown())
        m_delegate->toggleViewDidSelectReset(this);
    // Qt toggles a checkable button before it emits clicked, so isChecked is already the new
    // state.
    if (!m_delegate->toggleViewDidSelectItem(this, index, button->isChecked()))
        return;
    updateSelections();
    // The delegate's state wins over the toggle the click made, and a mixed item goes back to
    // unchecked.
    if (const auto state = m_delegate->toggleViewItemStateAtIndex(this, index))
        setButtonOn(button, *state == 1);
}

void ZRToggleView::buttonRemoved(ZRSoftButton* button)
{
    const qint64 index = indexForButton(button);
    if (index < 0 || !m_delegate)
        return;
    // The list is rebuilt only when the delegate confirms the deletion. The clicked button may be
    // dropped by that reload while its own click is still being handled.
    if (m_delegate->toggleViewDidDeleteItem(this, index))
        reloadData();
}

void ZRToggleView::favoritesClicked()
{
    if (m_delegate && m_delegate->toggleViewDidSelectFavorites(this))
        updateSelections();
    // The click may have unchecked the button, so it is switched on again whatever the delegate
    // answered.
    if (m_favoriteButton)
        setButtonOn(m_favoriteButton, true);
}

void ZRToggleView::settingsClicked()
{
    if (m_delegate)
        m_delegate->toggleViewDidSelectSettings(this);
    // Undoes the toggle made by the click, so the button acts as a plain push button.
    if (m_settingsButton)
        setButtonOn(m_settingsButton, false);
}

// A delegate that returns true has dealt with the items itself; otherwise, or without a delegate,
// the bar unchecks each button in its list.
void ZRToggleView::resetClicked()
{
    if (!m_delegate || !m_delegate->toggleViewDidSelectReset(this)) {
        for (ZRSoftButton* button : std::as_const(m_toggleButtons))
            setButtonOn(button, false);
    }
    updateSelections();
    // The click itself checked this button, and it must not stay on.
    if (m_resetButton)
        setButtonOn(m_resetButton, false);
    // Only the favourites button itself, and only while it is in the bar.
    if (showFavoritesButton && m_favoriteButton && m_toggleButtons.contains(m_favoriteButton))
        setButtonOn(m_favoriteButton, false);
}

// The counterpart of resetClicked: unless the delegate returns true, the bar checks each button in
// its list, the fixed ones included, which is why reset is switched off afterwards.
void ZRToggleView::allClicked()
{
    if (!m_delegate || !m_delegate->toggleViewDidSelectAll(this)) {
        for (ZRSoftButton* button : std::as_const(m_toggleButtons))
            setButtonOn(button, true);
    }
    updateSelections();
    if (m_resetButton)
        setButtonOn(m_resetButton, false);
    if (showFavoritesButton && m_favoriteButton && m_toggleButtons.contains(m_favoriteButton)
        && m_favoriteButton->isEnabled())
        setButtonOn(m_favoriteButton, true);
}

void ZRToggleView::toggleEditing()
{
    // Leaving or entering editing throws away a name still being typed. The text is cleared before
    // the field is hidden, because losing focus can emit editingFinished, and createNewButton
    // ignores an empty field.
    if (m_addTextField) {
        m_addTextField->clear();
        m_addTextField->hide();
        m_addTextField->deleteLater();
        m_addTextField = nullptr;
    }
    m_editing = !m_editing;
    if (m_editButton)
        m_editButton->setTitle(m_editing ? tr("Done") : tr("Edit"));
    if (m_addButton)
        m_addButton->setVisible(m_editing);
    // The reload gives the item buttons the image and action of the new mode.
    reloadData();
}

// Does nothing outside editing, so it can be called repeatedly.
void ZRToggleView::endEditing()
{
    if (m_editing)
        toggleEditing();
}

// Has no effect until a reload with showEditButton has created the button. A later such reload
// sets the title and action back to editing, so this has to be called again after it.
void ZRToggleView::setEditButtonActsAsAddButton(bool on, std::function<void()> add)
{
    if (!m_editButton)
        return;
    if (on) {
        m_editButton->setTitle(tr("Add"));
        // Without a callback the button opens the bar's own text field.
        setAction(m_editButton, add ? std::move(add) : std::function<void()>([this] { addClicked(); }));
    } else {
        m_editButton->setTitle(m_editing ? tr("Done") : tr("Edit"));
        setAction(m_editButton, [this] { toggleEditing(); });
    }
}

void ZRToggleView::addClicked()
{
    // A field left from an earlier click is replaced, so one at most is in use.
    if (m_addTextField)
        m_addTextField->deleteLater();
    QWidget* host = m_addButton ? m_addButton->parentWidget() : nullptr;
    m_addTextField = new QLineEdit(host);
    // The field lies over the add button, one point shorter at the top and bottom: a button 20
    // high gives a field 18 high. Without an add button it has no parent and is never shown here.
    m_addTextField->setGeometry(m_addButton ? m_addButton->geometry().adjusted(0, 1, 0, -1) : QRect());
    QFont font = m_addTextField->font();
    font.setPointSizeF(11);
    m_addTextField->setFont(font);
    // Its action runs also when editing ends.
    connect(m_addTextField, &QLineEdit::editingFinished, this, [this] { createNewButton(); });
    if (host) {
        m_addTextField->show();
        m_addTextField->setFocus();
    }
}

// Hands the typed name to the delegate and closes the field. Empty text leaves the field as it is.
// The button list is not touched here: the new item gets its button at the next reloadData.
void ZRToggleView::createNewButton()
{
    if (!m_addTextField || m_addTextField->text().isEmpty())
        return;
    const QString name = m_addTextField->text();
    // The member is emptied and the field's signals are blocked before it is hidden, since the
    // loss of focus could emit editingFinished again and add the same name twice. deleteLater is
    // used because this runs from the field's own signal.
    QLineEdit* field = std::exchange(m_addTextField, nullptr);
    field->blockSignals(true);
    field->clear();
    field->hide();
    field->deleteLater();
    if (m_delegate)
        m_delegate->toggleViewDidAddItem(this, name);
}
