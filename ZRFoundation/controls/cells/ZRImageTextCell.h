#pragma once

#include "ZRFoundation/controls/cells/ZRCellDrawing.h"
#include "platform/ui/ZRCell.h"

#include <QImage>
#include <QSizeF>
#include <QString>

// The base of the list cells that show an icon at the left and a one-line
// title, optionally with a one-line subtitle under it. It owns the icon, the
// texts and seven layout settings; subclasses set other settings in their own
// setup, fill the texts and icon from their model object and replace single
// layout or drawing steps. Every step asks the cell itself for the others, so
// a replaced step is used by all of them.
//
// Each class's constructor runs that class's setup only: a subclass starts
// from all settings 0 and sets what it needs, so a setting it leaves alone
// stays 0. A cell made with Bare keeps every setting at 0.
class ZRImageTextCell : public ZRCell {
public:
    struct Bare { };

    ZRImageTextCell();
    explicit ZRImageTextCell(Bare);
    std::unique_ptr<ZRCell> copy() const override;

    // The object value is the title.
    void setObjectValue(const QVariant& value) override;

    // The stored icon; subclasses answer the icon they draw.
    virtual QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon) { m_icon = icon; }
    QString title() const { return m_title; }
    // Line breaks become blanks, tabs go, runs of blanks become one; a null
    // string stays null.
    void setTitle(const QString& title);
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle);

    QSizeF insetSize() const { return m_insetSize; }
    void setInsetSize(const QSizeF& size) { m_insetSize = size; }
    qreal titleSize() const { return m_titleSize; }
    void setTitleSize(qreal size) { m_titleSize = size; }
    qreal subtitleSize() const { return m_subtitleSize; }
    void setSubtitleSize(qreal size) { m_subtitleSize = size; }
    qreal iconMargin() const { return m_iconMargin; }
    void setIconMargin(qreal margin) { m_iconMargin = margin; }
    qreal subtitleMargin() const { return m_subtitleMargin; }
    void setSubtitleMargin(qreal margin) { m_subtitleMargin = margin; }
    qreal titleMargin() const { return m_titleMargin; }
    void setTitleMargin(qreal margin) { m_titleMargin = margin; }
    qreal rightMargin() const { return m_rightMargin; }
    void setRightMargin(qreal margin) { m_rightMargin = margin; }

    // A disabled cell's title is not editable.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The highlight the cell draws for when it is asked without a drawing
    // (layout and hit testing); drawing sets it from the row's state.
    const ZRCellState& cellState() const { return m_state; }
    void setCellState(const ZRCellState& state) { m_state = state; }

    // Rectangles for the cell's bounds, all integral: the icon at the left,
    // centred vertically in the inset bounds; the title right of it, its
    // bottom titleMargin below the middle; the subtitle under the title.
    virtual QRectF iconRectForBounds(const QRectF& bounds) const;
    virtual QRectF titleRectForBounds(const QRectF& bounds) const;
    virtual QRectF subtitleRectForBounds(const QRectF& bounds) const;
    QRectF titleRect(const QRectF& frame) const override { return titleRectForBounds(frame); }

    // The system font at titleSize and subtitleSize, truncated at the tail;
    // black and grey, white while the row is selected.
    virtual ZRTextAttributes titleAttributes() const;
    virtual ZRTextAttributes subtitleAttributes() const;

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // On the title: content and editable text (content only when disabled);
    // on the subtitle or icon: content; elsewhere none.
    int hitTest(const QPointF& point, const QRectF& frame) const override;

    // What a screen reader reads for the row: the title and the subtitle.
    QString accessibleText() const override;

protected:
    ZRImageTextCell(const ZRImageTextCell&) = default;
    // Draws icon, title and subtitle as the base lays them out.
    void drawIconTitleAndSubtitle(QPainter& painter, const QRectF& frame);

private:
    void setup();

    QImage m_icon;
    QString m_title;
    QString m_subtitle;
    QSizeF m_insetSize{0, 0};
    qreal m_titleSize = 0;
    qreal m_subtitleSize = 0;
    qreal m_iconMargin = 0;
    qreal m_subtitleMargin = 0;
    qreal m_titleMargin = 0;
    qreal m_rightMargin = 0;
    bool m_enabled = true;
    ZRCellState m_state;
};

namespace zr::cells {
// The texts joined for a screen reader, empty ones left out.
QString joinedAccessibleText(const QStringList& parts);
} // namespace zr::cells
