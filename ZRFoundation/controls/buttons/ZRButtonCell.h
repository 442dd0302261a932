#pragma once

#include "ZRFoundation/views/extensions/ZRLabelField.h"
#include "platform/ui/ZRCell.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QVariant>

#include <optional>

// Where a button's title and image lie across it.
enum class ZRButtonAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

// The state a button shows and draws: its title (a null text for none, with
// the styling of its attributed form: the font and, when set, a foreground
// colour), its image and alternate image, on or off, pressed, enabled, and what
// a host reads from it. Buttons keep their state in their cell, and a cell is
// drawn into the host widget's frame.
class ZRButtonCell : public ZRCell {
public:
    ZRButtonCell();
    ~ZRButtonCell() override;
    std::unique_ptr<ZRCell> copy() const override;

    QString title() const { return m_title; }
    // A plain title: the cell's font, no colour of its own.
    virtual void setTitle(const QString& title);
    // The foreground colour of the attributed title, when it has one.
    std::optional<QColor> attributedTitleColor() const { return m_titleColor; }
    void setAttributedTitle(const QString& title, const std::optional<QColor>& color);
    virtual QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

    QImage image() const { return m_image; }
    virtual void setImage(const QImage& image) { m_image = image; }
    QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage& image) { m_alternateImage = image; }
    bool imageDimsWhenDisabled() const { return m_imageDimsWhenDisabled; }
    void setImageDimsWhenDisabled(bool on) { m_imageDimsWhenDisabled = on; }

    // 0 off, 1 on, -1 mixed.
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    virtual bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool on) { m_highlighted = on; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool on) { m_continuous = on; }
    bool isBordered() const { return m_bordered; }
    void setBordered(bool on) { m_bordered = on; }

    virtual ZRButtonAlignment alignment() const { return m_alignment; }
    void setAlignment(ZRButtonAlignment alignment) { m_alignment = alignment; }
    ZRControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ZRControlSize size) { m_controlSize = size; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }

    // The widget the cell is drawn in; null for a cell drawn on its own.
    QWidget* controlView() const { return m_controlView; }
    void setControlView(QWidget* view) { m_controlView = view; }

    // Draws the whole cell; the base draws the interior only.
    virtual void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view);
    // The image centred, then the title centred below or over it.
    virtual void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget* view);
    // The size the cell wants: its title and image side by side.
    virtual QSizeF cellSize() const;

    // Draws with the row's highlighted and enabled state.
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;

protected:
    ZRButtonCell(const ZRButtonCell&) = default;

private:
    QString m_title;
    std::optional<QColor> m_titleColor;
    QFont m_font;
    QImage m_image;
    QImage m_alternateImage;
    bool m_imageDimsWhenDisabled = true;
    int m_state = 0;
    bool m_highlighted = false;
    bool m_enabled = true;
    bool m_editable = true;
    bool m_continuous = false;
    bool m_bordered = true;
    ZRButtonAlignment m_alignment = ZRButtonAlignment::Center;
    ZRControlSize m_controlSize = ZRControlSize::Regular;
    QVariant m_representedObject;
    QPointer<QWidget> m_controlView;
};

// A button widget whose state lives in its cell: it draws the cell into its
// rectangle, copies its pressed, checked and enabled state into the cell before
// each drawing, and takes Space and Return from the keyboard when it has the
// focus. Screen readers read its title, else its tool tip, else the name of its
// image in words.
class ZRButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZRButton(std::unique_ptr<ZRButtonCell> cell, QWidget* parent = nullptr);
    ~ZRButton() override;

    ZRButtonCell& cell() const { return *m_cell; }
    void setCell(std::unique_ptr<ZRButtonCell> cell);

    virtual void setTitle(const QString& title);
    QString title() const { return m_cell->title(); }
    // The image, and the name it came by (for screen readers).
    void setImage(const QImage& image, const QString& name = QString());
    QImage image() const { return m_cell->image(); }
    QString imageName() const { return m_imageName; }

    // The foreground colour of the title's first character: the control text
    // colour when the title is empty, none when it has no colour of its own.
    std::optional<QColor> textColor() const;
    void setTextColor(const QColor& color);

    virtual bool allowsMixedState() const { return true; }
    // The widget's opacity when drawn (0 to 1).
    qreal alphaValue() const { return m_alpha; }
    void setAlphaValue(qreal alpha);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The image name in words: "L-Rating-Star-On" reads "Rating star on",
    // "showAllButton" reads "Show all button".
    static QString wordsOfImageName(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // Copies the widget's state into the cell before it draws.
    virtual void syncCell();
    void refreshAccessibleName();

private:
    std::unique_ptr<ZRButtonCell> m_cell;
    QString m_imageName;
    qreal m_alpha = 1.0;
};

// Makes a button of class T (a ZRButton made with a parent only) set up as the
// rows of a multi-row view want it: a raised, shadowless square cell of the
// control size that wraps its title, with the represented object, off, and
// `action` called when it is clicked; bordered, momentary, with the image. A
// title given with a text colour becomes an attributed title in the system
// font of the control size; without a colour the plain title is set. The
// caller owns the button.
struct ZRButtonFactoryOptions {
    ZRControlSize controlSize = ZRControlSize::Regular;
    QVariant representedObject;
    QImage image;
    QString title; // null: none
    std::optional<QColor> textColor;
    std::function<void()> action;
};
void configureFactoryButton(ZRButton& button, const ZRButtonFactoryOptions& options);

template <class T> std::unique_ptr<T> buttonOfClass(const ZRButtonFactoryOptions& options)
{
    auto button = std::make_unique<T>(nullptr);
    configureFactoryButton(*button, options);
    return button;
}
