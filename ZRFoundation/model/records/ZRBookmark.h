#pragma once

#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QPointF>
#include <QString>

// A place in an attached file that the user marked (table "Bookmark").
class ZRBookmark : public ZRFieldRecord {
public:
    ZRBookmark();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    qint32 type() const { return lockedField(m_type); }
    void setType(qint32 type) { setLockedField(m_type, type); }
    QString title() const { return lockedField(m_title); }
    void setTitle(const QString& title) { setLockedField(m_title, title); }
    // The point on the page as text, "{x, y}".
    QString position() const { return lockedField(m_position); }
    void setPosition(const QString& position) { setLockedField(m_position, position); }
    qint64 page_nr() const { return lockedField(m_pageNr); }
    void setPage_nr(qint64 page) { setLockedField(m_pageNr, page); }
    double zoomfactor() const { return lockedField(m_zoomFactor); }
    void setZoomfactor(double factor) { setLockedField(m_zoomFactor, factor); }
    // The uuid of the attached file record.
    QString pdf_id() const { return lockedField(m_pdfID); }
    void setPdf_id(const QString& pdfID) { setLockedField(m_pdfID, pdfID); }

    // `position` read by key (so the row is loaded first) as a point; the zero
    // point when there is none or it does not read as one.
    QPointF anchorPoint() const;
    // Writes the point's text form to `position` by key, which marks the
    // record dirty. Reading it back gives the same point.
    void setAnchorPoint(const QPointF& point);

    // The text form of a point: "{x, y}" with each coordinate written so that
    // it reads back exactly.
    static QString stringFromPoint(const QPointF& point);
    // The point of such a text; none for anything else.
    static std::optional<QPointF> pointFromString(const QString& text);

protected:
    // Zoom factor 1.0, page 0, type 0.
    void awakeFromInsert() override;
    QList<Field> fields() override;

private:
    qint32 m_type = 0;
    QString m_title;
    QString m_position;
    qint64 m_pageNr = 0;
    double m_zoomFactor = 1.0;
    QString m_pdfID;
};
