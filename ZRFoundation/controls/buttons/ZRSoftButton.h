#pragma once

#include "ZRFoundation/controls/buttons/ZRButtonCell.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardTypes.h"

#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include <memory>

// What a cell of the soft family answers the renderer beyond a plain button
// cell. A cell without it draws the on state, untinted, not round, in the
// control size's font.
class ZRSoftButtonRendering {
public:
    virtual ~ZRSoftButtonRendering();
    virtual bool drawState() const = 0;
    virtual bool shouldTintBackground() const = 0;
    virtual bool isPerfectlyRound() const = 0;
    virtual std::optional<QFont> customFont() const = 0;
    virtual qreal customFontSize() const = 0;
    virtual bool hasFlexibleHeight() const = 0;
};

// The title's font, alignment and colour.
struct ZRSoftButtonTitleAttributes {
    QFont font;
    ZRButtonAlignment alignment = ZRButtonAlignment::Center;
    QColor color;
};

// Draws a soft button: a rounded border with a faint white shadow below it, a
// hairline stroke, the accent fill when on or tinted, an inner shadow while
// pressed, then the title and the image. Rectangles are in the widget's
// top-down coordinates.
class ZRSoftButtonRenderer {
public:
    ZRSoftButtonRenderer() = default;

    // The cell drawn; not owned (the cell owns the renderer).
    ZRButtonCell* cell() const { return m_cell; }
    void setCell(ZRButtonCell* cell) { m_cell = cell; }
    bool isFlipped() const { return m_flipped; }
    void setFlipped(bool flipped) { m_flipped = flipped; }

    // A rectangle on the 1-point stroke grid (x and y halfway between whole
    // numbers, whole width and height) stays; any other is grown to whole
    // numbers and then inset by 0.5.
    static QRectF snappedToStrokeGrid(const QRectF& rect);

    QRectF borderRectForFrameRect(const QRectF& frame) const;
    void drawBorder(QPainter& painter, QWidget* view, const QRectF& border) const;
    QRectF titleRectForBorderRect(const QRectF& border) const;
    void drawTitle(QPainter& painter, QWidget* view, const QRectF& border) const;
    void drawImage(QPainter& painter, QWidget* view, const QRectF& border) const;
    void drawPopUpButtonArrow(QPainter& painter, const QRectF& border, bool enabled) const;
    ZRSoftButtonTitleAttributes titleAttributes() const;
    QSizeF cellSize() const;
    bool shouldDrawOnState() const;
    bool isTinted() const;

    // The drawing resources every renderer shares.
    static QColor normalStrokeColor();
    static QColor disabledNormalStrokeColor();
    static QColor disabledHighlightedStrokeColor();

private:
    const ZRSoftButtonRendering* rendering() const;
    bool hasFlexibleHeight() const;

    ZRButtonCell* m_cell = nullptr;
    bool m_flipped = true;
    // The title as last elided, and for what.
    mutable QString m_elidedFor;
    mutable qreal m_elidedWidth = -1;
    mutable QFont m_elidedFont;
    mutable QString m_elided;
};

// The cell of soft buttons.
class ZRSoftButtonCell : public ZRButtonCell, public ZRSoftButtonRendering {
public:
    ZRSoftButtonCell();
    ~ZRSoftButtonCell() override;
    std::unique_ptr<ZRCell> copy() const override;

    ZRSoftButtonRenderer* renderer() const { return m_renderer.get(); }
    // A new renderer drawing this cell.
    void initializeRenderer();

    bool isPerfectlyRound() const override { return m_perfectlyRound; }
    void setPerfectlyRound(bool on) { m_perfectlyRound = on; }
    // Kept for the host; drawing does not read it.
    virtual bool isSquare() const { return m_square; }
    void setSquare(bool on) { m_square = on; }
    bool hasFlexibleHeight() const override { return m_flexibleHeight; }
    void setFlexibleHeight(bool on) { m_flexibleHeight = on; }
    bool drawState() const override { return m_drawState; }
    void setDrawState(bool on) { m_drawState = on; }
    bool shouldTintBackground() const override { return m_tintBackground; }
    void setShouldTintBackground(bool on) { m_tintBackground = on; }
    std::optional<QFont> customFont() const override { return m_customFont; }
    void setCustomFont(const std::optional<QFont>& font) { m_customFont = font; }
    qreal customFontSize() const override { return m_customFontSize; }
    void setCustomFontSize(qreal size) { m_customFontSize = size; }
    // The image drawn just right of the title, the two centred together,
    // rather than placed by the alignment alone (over a centred title).
    bool imageRightOfTitle() const { return m_imageRightOfTitle; }
    void setImageRightOfTitle(bool on) { m_imageRightOfTitle = on; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;
    QSizeF cellSize() const override;

protected:
    ZRSoftButtonCell(const ZRSoftButtonCell& other);

private:
    std::unique_ptr<ZRSoftButtonRenderer> m_renderer;
    bool m_perfectlyRound = false;
    bool m_square = false;
    bool m_flexibleHeight = false;
    bool m_imageRightOfTitle = false;
    bool m_drawState = false;
    bool m_tintBackground = false;
    std::optional<QFont> m_customFont;
    qreal m_customFontSize = 0;
};

// A soft cell always tinted, as high as its frame, never drawing the on state,
// titled in the 18-point assistant font.
class ZRSoftSquareButtonCell : public ZRSoftButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
    bool isSquare() const override { return true; }
    bool hasFlexibleHeight() const override { return true; }
    bool drawState() const override { return false; }
    bool shouldTintBackground() const override { return true; }
    qreal customFontSize() const override { return 18; }
    std::optional<QFont> customFont() const override;
};

// A dragged soft button carries its identifier under
// ZRDraggableViewIdentifiersPlistPasteboardType.

// A light push button drawn by the soft renderer. A draggable button with an
// identifier waits, after a press, for the double-click interval: a drag in
// that time drags the button (its identifier, to drop targets of the
// program), a release sends the action once, and a press held longer becomes
// an ordinary press.
class ZRSoftButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRSoftButton(QWidget* parent = nullptr);
    ~ZRSoftButton() override;

    ZRSoftButtonCell& softCell() const { return static_cast<ZRSoftButtonCell&>(cell()); }

    // The title's colour comes from it (blended 0.8 toward white); none leaves
    // the title as it is.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);
    void refreshTextColor();
    void setTitle(const QString& title) override;

    qreal customFontSize() const { return softCell().customFontSize(); }
    void setCustomFontSize(qreal size) { softCell().setCustomFontSize(size); }
    bool isSquare() const { return softCell().isSquare(); }
    void setSquare(bool on) { softCell().setSquare(on); }
    bool hasFlexibleHeight() const { return softCell().hasFlexibleHeight(); }
    void setFlexibleHeight(bool on) { softCell().setFlexibleHeight(on); }
    bool drawState() const { return softCell().drawState(); }
    void setDrawState(bool on) { softCell().setDrawState(on); }
    QVariant representedObject() const { return cell().representedObject(); }
    void setRepresentedObject(const QVariant& object) { cell().setRepresentedObject(object); }
    bool allowsMixedState() const override { return false; }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    bool isDraggable() const { return m_draggable; }
    void setDraggable(bool on) { m_draggable = on; }
    bool isDragging() const { return m_indeedDragging; }
    bool isWaitingForDrag() const { return m_maybeDragging; }

    // What a drag of the button carries.
    QMimeData* makeDragData() const;
    // The drag operations offered: a move inside the program, none outside it.
    static Qt::DropActions sourceOperationMask(bool insideApplication);
    // The picture a drag of the button shows: the button on its window's
    // background, opaque inside its rounded outline and clear outside it (a
    // display without a compositor shows any see-through part as black).
    QImage dragImage() const;
    virtual void startDragging();
    void stopDragging();
    void discardDragging();

signals:
    void tintColorChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_tintColor;
    QString m_identifier;
    bool m_draggable = false;
    bool m_maybeDragging = false;
    bool m_indeedDragging = false;
    QTimer* m_discardTimer = nullptr;
    std::unique_ptr<QMouseEvent> m_originMouseDown;
};

// A soft button of the toggle bar: 11-point system font, image right of the
// title, drawing its on state, truncating its title's tail.
class ZRToggleButton : public ZRSoftButton {
    Q_OBJECT
public:
    explicit ZRToggleButton(QWidget* parent = nullptr);
};

// The cell of soft pop-up buttons: left aligned, never the on state, with an
// arrow, and without border or arrow when the button shows no item and
// shouldOmitBorderIfEmpty is on.
class ZRSoftPopUpButtonCell : public ZRSoftButtonCell {
public:
    ZRSoftPopUpButtonCell();
    std::unique_ptr<ZRCell> copy() const override;
    bool drawState() const override { return false; }
    ZRButtonAlignment alignment() const override { return ZRButtonAlignment::Left; }
    bool shouldOmitBorderIfEmpty() const { return m_omitBorderIfEmpty; }
    void setShouldOmitBorderIfEmpty(bool on) { m_omitBorderIfEmpty = on; }
    bool showsArrow() const { return m_showsArrow; }
    void setShowsArrow(bool on) { m_showsArrow = on; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;

private:
    bool m_omitBorderIfEmpty = false;
    bool m_showsArrow = true;
};

// A pop-up button drawn by the soft renderer; pressing it shows its menu.
class ZRSoftPopUpButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRSoftPopUpButton(QWidget* parent = nullptr);
    ~ZRSoftPopUpButton() override;

    ZRSoftPopUpButtonCell& popUpCell() const { return static_cast<ZRSoftPopUpButtonCell&>(cell()); }
    QMenu* menu() const { return m_menu; }
    // True when every item of the menu is hidden, or it has none.
    bool isEmpty() const;
    bool shouldOmitBorderIfEmpty() const { return popUpCell().shouldOmitBorderIfEmpty(); }
    void setShouldOmitBorderIfEmpty(bool on) { popUpCell().setShouldOmitBorderIfEmpty(on); }
    bool isSquare() const { return popUpCell().isSquare(); }
    void setSquare(bool on) { popUpCell().setSquare(on); }

private:
    QMenu* m_menu;
};
