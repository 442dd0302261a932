#pragma once

#include "ZRFoundation/controls/bases/ZRViewController.h"
#include "ZRFoundation/controls/buttons/ZRButtonCell.h"
#include "ZRFoundation/views/extensions/ZRPopover.h"

#include <QPointer>

#include <functional>

class QLabel;
class ZRMultirowView;

// A round colour swatch, 22 points square: the label's colour filled, two
// dark-grey rings for no label, and an accent ring while the button is on.
class ZRColorLabelButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
    QSizeF cellSize() const override { return {22, 22}; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;
};

// The pop-over of eight swatch buttons (labels 1 to 7, then 0 for none) that
// reports the label picked to a handler: at most once per pick, and with the
// current label when the pop-over closes without a choice (Escape, a click
// outside). The swatches are named by their colour for screen readers; Tab
// moves between them and Space or Return picks.
class ZRColorLabelPicker : public ZRViewController, public ZRPopoverController, public ZRPopoverDelegate {
    Q_OBJECT
public:
    explicit ZRColorLabelPicker(QObject* delegate = nullptr, const QString& nibName = QStringLiteral("ZRColorLabelPicker"));
    ~ZRColorLabelPicker() override;

    // The process's one picker, its view loaded.
    static ZRColorLabelPicker* sharedColorLabelPicker();
    // One swatch button: its "label" property is the label, the cell's
    // background colour and represented object the label's colour.
    static ZRButton* colorLabelPickerButtonWithLabel(qint64 label, std::function<void(ZRButton*)> action);
    // "Red" ... "Gray", "No label".
    static QString nameOfLabel(qint64 label);
    static qint64 labelOfButton(const QWidget* button);

    // Shows the pop-over at a position code (1 above ... 8 at a corner) of
    // the view, the current label's swatch ringed; a handler still waiting is
    // replaced without a call.
    void pickColorLabel(QWidget* view, unsigned position, qint64 currentLabel, std::function<void(qint64)> handler);
    void pickColor(ZRButton* button);
    void closePopover();

    ZRPopover* popover() const override { return m_popover.data(); }
    void setPopover(ZRPopover* popover) override { m_popover = popover; }
    void popoverDidClose(ZRPopover* popover) override;

    ZRMultirowView* multirowView() const { return m_multirowView.data(); }
    QLabel* titleTextField() const { return m_titleTextField.data(); }
    void setOutlets(ZRMultirowView* multirowView, QLabel* title);

    void awakeFromNib() override;

private:
    QPointer<ZRPopover> m_popover;
    QPointer<ZRMultirowView> m_multirowView;
    QPointer<QLabel> m_titleTextField;
    std::function<void(qint64)> m_completionHandler;
};
