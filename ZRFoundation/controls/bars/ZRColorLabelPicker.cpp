/*
 * Shows a pop-over with eight round swatches, seven colours and "No label", and reports the chosen
 * label number to a handler. The layout builder hands its widgets to the picker through
 * setOutlets, which has to come before awakeFromNib, since that fills the row view with buttons
 * and does nothing without one. pickColorLabel then stores the handler, checks the current swatch
 * and opens the pop-over. The handler is used once: pickColor or popoverDidClose, whichever runs
 * first, takes it out.
 */
#include "ZRFoundation/controls/bars/ZRColorLabelPicker.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"
#include "ZRFoundation/views/layout/ZRMultirowView.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRLayoutRegistry.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString colorLabelPickerLayoutName = QStringLiteral("ZRColorLabelPicker");

// The title line over the multi-row view of swatches.
QList<QObject*> buildColorLabelPickerLayout(QObject* owner)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 8, 10, 10);
    auto* title = new QLabel(QObject::tr("Color Label"), view);
    auto* rows = new ZRMultirowView(view);
    // One row: the rows wrap an item that reaches the last point of the width.
    rows->setMinimumSize(8 * 22 + 7 * 10 + 2, 22);
    layout->addWidget(title);
    layout->addWidget(rows);
    if (auto* picker = qobject_cast<ZRColorLabelPicker*>(owner))
        picker->setOutlets(rows, title);
    return {view};
}

} // namespace

std::unique_ptr<ZRCell> ZRColorLabelButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRColorLabelButtonCell(*this));
}

void ZRColorLabelButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    // With the centre at (11, 11) the square starts at (3, 3), 16 wide, and the inset makes it 15
    // wide from 3.5. The selection ring further down grows that to 20, and its 2-point pen brings
    // the outer diameter to 22, the width the layout allows per swatch.
    const QRectF square = zr::ui::insetRect(
        zr::ui::integralRect(QRectF(frame.center().x() - 8, frame.center().y() - 8, 16, 16)), 0.5, 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A cell without a represented colour yields an invalid QColor here, which selects the two
    // empty rings of "No label".
    const QColor colour = representedObject().value<QColor>();
    if (colour.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(square);
    } else {
        QPen pen(zr::darkGrayTextColor());
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(zr::ui::insetRect(square, 1.5, 1.5));
        painter.drawEllipse(zr::ui::insetRect(square, 5.5, 5.5));
    }
    if (state() != 0) {
        QPen pen(zr::accentedHighlightColor());
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(zr::ui::insetRect(square, -2.5, -2.5));
    }
    painter.restore();
}

ZRColorLabelPicker::ZRColorLabelPicker(QObject* delegate, const QString& nibName)
    : ZRViewController(delegate, nibName)
{
    // The layout is registered once under its name and shared by later pickers; the builder
    // receives the owner, so each gets its own widgets.
    ZRLayoutRegistry& layouts = ZRLayoutRegistry::shared();
    if (!layouts.hasLayout(colorLabelPickerLayoutName))
        layouts.registerLayout(colorLabelPickerLayoutName, buildColorLabelPickerLayout);
    ZRPopover::linkPopover(new ZRPopover, this);
}

ZRColorLabelPicker::~ZRColorLabelPicker() = default;

ZRColorLabelPicker* ZRColorLabelPicker::sharedColorLabelPicker()
{
    // The pop-over owns its controller; both live for the process.
    static ZRColorLabelPicker* const shared = [] {
        auto* picker = new ZRColorLabelPicker;
        // Asks for the view ahead of the first use, because pickColorLabel can check the current
        // swatch only when the row view is there.
        picker->view();
        return picker;
    }();
    return shared;
}

QString ZRColorLabelPicker::nameOfLabel(qint64 label)
{
    switch (label) {
    case 1: return tr("Red");
    case 2: return tr("Orange");
    case 3: return tr("Yellow");
    case 4: return tr("Green");
    case 5: return tr("Blue");
    case 6: return tr("Purple");
    case 7: return tr("Gray");
    default: return tr("No label");
    }
}

qint64 ZRColorLabelPicker::labelOfButton(const QWidget* button)
{
    // A missing property converts to 0, so a null or unrelated widget reads as "No label".
    return button ? button->property("label").toLongLong() : 0;
}

ZRButton* ZRColorLabelPicker::colorLabelPickerButtonWithLabel(qint64 label, std::function<void(ZRButton*)> action)
{
    auto cell = std::make_unique<ZRColorLabelButtonCell>();
    // Label 0 and numbers outside 1 to 7 get no colour and are drawn as rings.
    const QColor colour = label >= 1 && label <= 7 ? zr::colorForLabel(label) : QColor();
    if (colour.isValid())
        cell->setRepresentedObject(colour);
    cell->setBordered(false);
    auto* button = new ZRButton(std::move(cell));
    button->setProperty("label", label);
    button->setCheckable(true);
    button->setChecked(false);
    button->setFocusPolicy(Qt::StrongFocus);
    // Screen readers name a button without a title by its tool tip.
    button->setToolTip(nameOfLabel(label));
    button->setAccessibleName(nameOfLabel(label));
    // The signal is clicked, not toggled: setChecked does not emit it, so pickColorLabel can check
    // swatches without picking one.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, action = std::move(action)] { action(button); });
    return button;
}

void ZRColorLabelPicker::setOutlets(ZRMultirowView* multirowView, QLabel* title)
{
    m_multirowView = multirowView;
    m_titleTextField = title;
}

void ZRColorLabelPicker::awakeFromNib()
{
    ZRViewController::awakeFromNib();
    if (m_titleTextField) {
        QPalette palette = m_titleTextField->palette();
        palette.setColor(QPalette::WindowText, QColor(85, 85, 85));
        m_titleTextField->setPalette(palette);
    }
    if (!m_multirowView)
        return;
    // The builder's minimum width counts on this spacing: 8 * 22 + 7 * 10 + 2 = 248. Change the
    // two together, or the eighth swatch may wrap.
    m_multirowView->setHorizontalSpacing(10);
    m_multirowView->setVerticalSpacing(5);
    QList<QWidget*> buttons;
    // Label 0 comes last, so "No label" ends the row.
    for (qint64 label : {1, 2, 3, 4, 5, 6, 7, 0})
        buttons.append(colorLabelPickerButtonWithLabel(label, [this](ZRButton* button) { pickColor(button); }));
    m_multirowView->setSubviews(buttons);
}

void ZRColorLabelPicker::pickColorLabel(QWidget* view, unsigned position, qint64 currentLabel, std::function<void(qint64)> handler)
{
    // Replaces a handler that is still waiting.
    m_completionHandler = std::move(handler);
    if (m_multirowView) {
        for (QWidget* button : m_multirowView->orderedSubviews()) {
            if (auto* swatch = qobject_cast<ZRButton*>(button))
                swatch->setChecked(labelOfButton(swatch) == currentLabel);
        }
    }
    if (m_popover)
        m_popover->showPositionedAt(position, view);
}

void ZRColorLabelPicker::pickColor(ZRButton* button)
{
    // The handler is taken out before it is called and before the pop-over closes, so
    // popoverDidClose finds none and the choice is reported only once.
    if (auto handler = std::exchange(m_completionHandler, nullptr))
        handler(labelOfButton(button));
    closePopover();
}

void ZRColorLabelPicker::closePopover()
{
    if (m_popover)
        m_popover->close();
}

void ZRColorLabelPicker::popoverDidClose(ZRPopover*)
{
    // A handler still here means that nothing was picked. It then receives the checked swatch,
    // which is the label passed to pickColorLabel: opened with 3 and dismissed, it gets 3. If no
    // swatch matched that label, it is dropped without a call.
    auto handler = std::exchange(m_completionHandler, nullptr);
    if (!handler || !m_multirowView)
        return;
    for (QWidget* button : m_multirowView->orderedSubviews()) {
        if (auto* swatch = qobject_cast<ZRButton*>(button); swatch && swatch->isChecked()) {
            handler(labelOfButton(swatch));
            return;
        }
    }
}
