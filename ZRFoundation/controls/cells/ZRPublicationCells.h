#pragma once

#include "ZRFoundation/controls/cells/ZRImageTextCell.h"

#include <functional>
#include <memory>

class ZRPDF;
class ZRPublication;

// A publication with its thumbnail, its title and a subtitle of its
// reference and authors. The object value is a std::shared_ptr<ZRPublication>;
// anything else clears only the publication and leaves the texts.
class ZRPublicationCell : public ZRImageTextCell {
public:
    ZRPublicationCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    std::shared_ptr<ZRPublication> publicationValue() const { return m_publication; }
    void setPublicationValue(const std::shared_ptr<ZRPublication>& publication) { m_publication = publication; }

protected:
    explicit ZRPublicationCell(Bare);
    ZRPublicationCell(const ZRPublicationCell&) = default;

private:
    void setup();
    std::shared_ptr<ZRPublication> m_publication;
};

// A publication cell with optional round reveal buttons at the ends of the
// row (the right one may show a loupe); a press released on a button calls
// the reveal action once with the row's publication.
class ZRPublicationNavigationCell : public ZRPublicationCell {
public:
    ZRPublicationNavigationCell() = default;
    std::unique_ptr<ZRCell> copy() const override;

    bool showRevealButtonOnLeft() const { return m_showLeft; }
    void setShowRevealButtonOnLeft(bool show) { m_showLeft = show; }
    bool showRevealButtonOnRight() const { return m_showRight; }
    void setShowRevealButtonOnRight(bool show) { m_showRight = show; }
    bool showLoupeImage() const { return m_showLoupe; }
    void setShowLoupeImage(bool show) { m_showLoupe = show; }
    using RevealAction = std::function<void(const std::shared_ptr<ZRPublication>&)>;
    void setRevealButtonAction(RevealAction action) { m_action = std::move(action); }
    bool mouseDownInLeftRevealButton() const { return m_downLeft; }
    bool mouseDownInRightRevealButton() const { return m_downRight; }

    QRectF leftRevealRectForBounds(const QRectF& bounds) const;
    QRectF rightRevealRectForBounds(const QRectF& bounds) const;
    // The icon and the title make room for the shown buttons.
    QRectF iconRectForBounds(const QRectF& bounds) const override;
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QRectF subtitleRectForBounds(const QRectF& bounds) const override;

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // The base's hit, else a shown button is trackable.
    int hitTest(const QPointF& point, const QRectF& frame) const override;
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame) override;
    void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp) override;

protected:
    ZRPublicationNavigationCell(const ZRPublicationNavigationCell&) = default;

private:
    void updateTracking(const QPointF& point);

    bool m_showLeft = false;
    bool m_showRight = false;
    bool m_showLoupe = false;
    RevealAction m_action;
    QRectF m_currentFrame;
    bool m_downLeft = false;
    bool m_downRight = false;
};

// A publication with a status image (import under way, duplicate, flagged,
// pinned, unread or half-read dot) at the left edge of the view, whatever the
// row's indentation; the title is grey until the publication is imported.
class ZRPublicationLibraryCell : public ZRPublicationCell {
public:
    ZRPublicationLibraryCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;

    // The status image of a normal and of a selected row, recomputed when
    // the icon is asked for.
    QImage image() const { return m_image; }
    QImage alternateImage() const { return m_alternateImage; }
    QImage icon() const override;

    QRectF iconRectForBounds(const QRectF& bounds) const override;
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    ZRTextAttributes titleAttributes() const override;

protected:
    ZRPublicationLibraryCell(const ZRPublicationLibraryCell&) = default;

private:
    void setup();
    mutable QImage m_image;
    mutable QImage m_alternateImage;
};

// An attached file: caption or file name, its size (and folder, for a
// linked file) and its icon, a grey spinner while it has none. Its title is
// edited in place. The object value is a std::shared_ptr<ZRPDF> or a title.
class ZRPDFCell : public ZRImageTextCell {
public:
    ZRPDFCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    std::shared_ptr<ZRPDF> pdfValue() const { return m_pdf; }

protected:
    ZRPDFCell(const ZRPDFCell&) = default;

private:
    void setup();
    std::shared_ptr<ZRPDF> m_pdf;
};

// A relevance between 0 and 1 as a row of ticks 3 by 5 points, 5 apart;
// even 0 draws one tick.
class ZRRankCell : public ZRCell {
public:
    ZRRankCell() = default;
    std::unique_ptr<ZRCell> copy() const override;
    // The value as a number; 0 when it is none.
    double floatValue() const;
    // Kept within 0 ... 1.
    void setFloatValue(double value);
    // A small cell keeps 3 points free above and below, else 7.
    bool isSmall() const { return m_small; }
    void setSmall(bool small) { m_small = small; }
    // The rectangles of the ticks for the frame.
    QList<QRectF> tickRectsForFrame(const QRectF& frame) const;
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;

private:
    bool m_small = false;
};

// A colour label as a dot of 5 by 5 points in the middle of the cell; none
// for no label or a value without a colour (above 7). The object value is the
// label, or a std::shared_ptr<ZRPublication> whose label it takes.
class ZRLabelCell : public ZRImageTextCell {
public:
    ZRLabelCell() = default;
    explicit ZRLabelCell(Bare bare)
        : ZRImageTextCell(bare)
    { }
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    qint64 label() const { return m_label; }
    void setLabel(qint64 label);
    // The dot's rectangle; empty when none is drawn.
    QRectF dotRectForFrame(const QRectF& frame) const;
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    QString accessibleText() const override;

protected:
    ZRLabelCell(const ZRLabelCell&) = default;

private:
    qint64 m_label = 0;
};
