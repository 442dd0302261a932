#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QWidget;

// How every header title of the program is drawn: one set shared by all
// header cells, made when the first cell asks, which fixes the alignment for
// all. The font is set again before each title is drawn (bold while pressed).
struct ZRTableHeaderTextAttributes {
    QColor foreground;
    QFont font;
    Qt::Alignment alignment;
};

// One column's header as the library tables draw it: white with a thin grey
// separator on the right and a line along the bottom; either an image (the
// base image in dark grey, the alternate one in the dark text colour while
// pressed) or the grey 11-point title, with the "L-ArrowDown-Y-Template"
// arrow on the primary sort column only.
class ZRTableViewHeaderCell {
public:
    ZRTableViewHeaderCell() = default;
    explicit ZRTableViewHeaderCell(const QString& title, Qt::Alignment alignment = Qt::AlignLeft);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // The cell's own image, drawn as it is when there is no base image.
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    QImage baseImage() const { return m_baseImage; }
    void setBaseImage(const QImage& image) { m_baseImage = image; }
    QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage& image) { m_alternateImage = image; }

    // The shared attributes; the first caller's alignment stays.
    static ZRTableHeaderTextAttributes& headerTextAttributes(Qt::Alignment firstAlignment = Qt::AlignLeft);
    // x + 7, centred vertically for the title's height under the shared
    // attributes, 18 points narrower than the frame, as high as the frame.
    QRectF columnTitleRectForCellFrame(const QRectF& frame) const;
    static QRectF columnTitleRect(const QRectF& frame, qreal titleHeight);
    // The arrow image's own size centred on (right − 10, middle), made integral.
    static QRectF sortIndicatorRectForBounds(const QRectF& frame);

    // The background, then the image or the title and, for a sorted column
    // (priority 0 is the primary sort key), its indicator.
    void draw(QPainter* painter, const QRectF& frame, bool highlighted, std::optional<bool> ascending = {},
        int priority = 0) const;
    // Only priority 0 draws: the arrow in the dark text colour, upright when
    // ascending, upside down when descending.
    static void drawSortIndicator(QPainter* painter, const QRectF& frame, bool ascending, int priority);
    // What an image header shows: the alternate image in the dark text colour
    // while pressed, else the base image in dark grey, else the cell's image.
    QImage shownImage(bool highlighted) const;

    inline static const QString sortIndicatorImageName = QStringLiteral("L-ArrowDown-Y-Template");

private:
    static void drawBackground(QPainter* painter, const QRectF& frame);

    QString m_title;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QImage m_image;
    QImage m_baseImage;
    QImage m_alternateImage;
};
