#pragma once

#include "ZRFoundation/controls/cells/ZRImageTextCell.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class ZRPublication;

// Where the parts of one publication row lie for a cell frame: what is
// drawn there is also what the mouse and the tool tips find.
struct ZRPublicationRowLayout {
    QRectF inset; // the frame less the inset at the left and right
    QRectF title;
    QRectF secondLine; // under the title, to the right end of the inset frame
    QRectF statusIcon;
    QRectF label;
    QRectF readMark;
    QRectF rating;
};

// One publication of the main list: a status icon (or, while metadata is
// fetched, a small progress bar) with the colour-label dot under it, the
// title with a private mark at its end, and a second line of authors,
// reference, five stars and the read mark. A click on the status icon flags
// or unflags the publication, one on the read mark marks it read or unread,
// a click or drag over the stars rates it, all through the publications
// controller; the status icon and the read mark have tool tips.
//
// The object value is a std::shared_ptr<ZRPublication>.
class ZRPublicationTableCell : public ZRImageTextCell {
public:
    ZRPublicationTableCell();
    std::unique_ptr<ZRCell> copy() const override;

    void setObjectValue(const QVariant& value) override;
    std::shared_ptr<ZRPublication> publicationValue() const { return m_publication; }

    QString authorString() const { return m_authorString; }
    void setAuthorString(const QString& authors) { m_authorString = authors; }
    qint64 label() const { return m_label; }
    void setLabel(qint64 label) { m_label = label; }
    qint64 rating() const { return m_rating; }
    void setRating(qint64 rating) { m_rating = rating; }
    // 0 or less: the status icon shows; above 0: the progress bar, filled to it.
    double progress() const { return m_progress; }
    void setProgress(double progress) { m_progress = progress; }
    // From a press on the stars until the press ends.
    bool isTracking() const { return m_tracking; }

    // The status icon of the row (importing, duplicate, flagged, pinned, new),
    // tinted for the row's state; else the stored icon.
    QImage icon() const override;

    ZRTextAttributes titleAttributes() const override;
    ZRTextAttributes subtitleAttributes() const override;
    virtual ZRTextAttributes authorStringAttributes() const;

    // Rectangles for a frame R (the label's is not made integral).
    QRectF progressRectForFrame(const QRectF& frame) const;
    QRectF iconRectForFrame(const QRectF& frame) const;
    QRectF statusRectForFrame(const QRectF& frame) const;
    QRectF ratingRectForFrame(const QRectF& frame) const;
    QRectF labelRectForFrame(const QRectF& frame) const;
    // The title rectangle of the row for the inset frame F.
    QRectF titleRectForFrame(const QRectF& insetFrame) const;
    ZRPublicationRowLayout rowLayoutForFrame(const QRectF& frame) const;
    // Editors go over the title.
    QRectF titleRect(const QRectF& frame) const override { return rowLayoutForFrame(frame).title; }

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // Each step draws one part into the frame and answers the rectangle used.
    virtual QRectF drawTitle(QPainter& painter, const QRectF& frame);
    virtual QRectF drawProgress(QPainter& painter, const QRectF& frame);
    virtual QRectF drawIcon(QPainter& painter, const QRectF& frame);
    virtual QRectF drawLabel(QPainter& painter, const QRectF& frame);
    virtual QRectF drawRatingAndStatus(QPainter& painter, const QRectF& frame);
    virtual QRectF drawAuthorString(QPainter& painter, const QRectF& frame);
    virtual QRectF drawReferenceString(QPainter& painter, const QRectF& frame);
    virtual QRectF drawSeparator(QPainter& painter, const QRectF& rect, qreal alpha);

    // The status icon (while no progress shows), label, read mark and stars
    // are trackable; elsewhere the base decides.
    int hitTest(const QPointF& point, const QRectF& frame) const override;
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame) override;
    // Flags or unflags, marks read or unread, or rates, by where the mouse
    // ends; a changed rating goes to the publication, is saved and announced
    // as "myRating".
    void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp) override;
    // The rating (0 to 5) for a point of the row: one star per fifth of the
    // stars' rectangle, counted from 3 points left of it.
    qint64 calculateRatingAtPoint(const QPointF& point, const QRectF& frame) const;

    QString toolTip(const QPointF& point, const QRectF& frame) const override;
    // Title, authors, reference, then "flagged", "read" and "n stars".
    QString accessibleText() const override;

    // Finds the library record of an imported_uuid: the publications
    // controller of the library the uuid belongs to, unless replaced (tests;
    // an empty function puts that back).
    using ImportedRecordLookup = std::function<std::shared_ptr<ZRPublication>(const QString& uuid)>;
    static void setImportedRecordLookup(ImportedRecordLookup lookup);

protected:
    ZRPublicationTableCell(const ZRPublicationTableCell&) = default;
    // The library record the publication was imported as (null without).
    std::shared_ptr<ZRPublication> importedPublication() const;
    bool isLoaded() const;

private:
    void setup();

    std::shared_ptr<ZRPublication> m_publication;
    QString m_authorString;
    qint64 m_label = 0;
    qint64 m_rating = 0;
    double m_progress = 0;
    bool m_tracking = false;
    // The row a press started on: the shared cell is refilled for every row
    // drawn while the mouse is down.
    std::shared_ptr<ZRPublication> m_trackedPublication;
    qint64 m_trackedRating = 0;
};

// What the search-result list asks of the fetch service about a library
// record; the shared fetch service unless replaced (tests).
struct ZRFetchStateSource {
    std::function<qint64(const ZRPublication*)> state;
    std::function<bool(qint64, const ZRPublication*)> hasEncounteredState;
    static const ZRFetchStateSource& shared();
    static void setShared(ZRFetchStateSource source);
};

// The row of an online search result: the fetch progress of the copy imported
// from it, an imported or new badge, no stars and no read mark.
class ZRPublicationSearchTableCell : public ZRPublicationTableCell {
public:
    ZRPublicationSearchTableCell() = default;
    std::unique_ptr<ZRCell> copy() const override;

    QImage icon() const override;
    // 0.6 once the imported copy reached the PDF stage, else 0.33 from the
    // metadata stage, 0.1 once started; otherwise the progress stays.
    double fetchProgress();
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    QRectF drawRatingAndStatus(QPainter& painter, const QRectF& frame) override;

protected:
    ZRPublicationSearchTableCell(const ZRPublicationSearchTableCell&) = default;
};
