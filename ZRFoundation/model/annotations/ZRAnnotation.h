#pragma once

#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class ZRPDF;

// The annotation types of the column `type`.
enum ZRAnnotationType : qint32 {
    ZRAnnotationTypeNote = 0,
    ZRAnnotationTypeComment = 1,
    ZRAnnotationTypeHighlight = 2,
    ZRAnnotationTypeUnderline = 3,
    ZRAnnotationTypeThickUnderline = 4,
    ZRAnnotationTypeStrikeOut = 5,
    ZRAnnotationTypeRating = 7,
    ZRAnnotationTypeButton = 50,
    ZRAnnotationTypeCircle = 51,
    ZRAnnotationTypeFreeText = 52,
    ZRAnnotationTypeInk = 53,
    ZRAnnotationTypeLine = 54,
    ZRAnnotationTypeHyperlink = 55,
    ZRAnnotationTypeMarkup = 56,
    ZRAnnotationTypePopup = 57,
    ZRAnnotationTypeSquare = 58,
    ZRAnnotationTypeStamp = 59,
    ZRAnnotationTypeText = 60,
    ZRAnnotationTypeTextWidget = 61,
    ZRAnnotationTypeFigure = 100,
    ZRAnnotationTypeGraph = 101,
    ZRAnnotationTypeTable = 102,
    ZRAnnotationTypeVoiceNote = 200,
    ZRAnnotationTypeFile = 300,
};

// One mark on one page of an attached file (table "Annotation"): the abstract
// base of the note, highlight, ink and hyperlink classes, which share the
// table. The class of a loaded row follows its `type` (classForType); a row
// whose type has no class is not loaded (the base has no factory, so the
// store skips the row with a log line).
//
// The classes of the family write only their own columns (the class's
// allProperties). The open dictionary `dict` travels with the annotation as
// XML property-list text in the column `dictionary`.
class ZRAnnotation : public ZRFieldRecord, public ZRPDFAnnotation {
public:
    ~ZRAnnotation() override;

    static const ZRManagedObjectClass& staticClass();
    // The class for a type: 0 notes, 2 to 5 highlights, 53 ink, 55
    // hyperlinks; null for every other type.
    static const ZRManagedObjectClass* classForType(qint64 type);
    // The display name of a type and its plural, through the string table.
    static QString displayNameForType(qint64 type);
    static QString displayPluralNameForType(qint64 type);

    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;
    // The colour indexes offered for this kind, in menu order; none here.
    virtual QList<qint32> supportedColors() const;

    // --- Columns

    qint64 type() const override;
    void setType(qint32 type) { setLockedField(m_type, type); }
    virtual qint32 color() const { return lockedField(m_color); }
    virtual void setColor(qint32 color) { setLockedField(m_color, color); }
    QString created_by() const { return lockedField(m_createdBy); }
    void setCreated_by(const QString& name) { setLockedField(m_createdBy, name); }
    bool external() const { return lockedField(m_external); }
    void setExternal(bool external) { setLockedField(m_external, external); }
    bool hidden() const { return lockedField(m_hidden); }
    void setHidden(bool hidden) { setLockedField(m_hidden, hidden); }
    bool is_mine() const { return lockedField(m_isMine); }
    void setIs_mine(bool mine) { setLockedField(m_isMine, mine); }
    bool flagged() const { return lockedField(m_flagged); }
    void setFlagged(bool flagged) { setLockedField(m_flagged, flagged); }
    // The uuid of the attached file; "-1" for an annotation whose file is
    // missing.
    QString object_id() const { return lockedField(m_objectID); }
    void setObject_id(const QString& objectID) { setLockedField(m_objectID, objectID); }
    qint64 page_nr() const override { return lockedField(m_pageNr); }
    void setPage_nr(qint64 page) { setLockedField(m_pageNr, page); }
    qint64 privacy_level() const { return lockedField(m_privacyLevel); }
    void setPrivacy_level(qint64 level) { setLockedField(m_privacyLevel, level); }
    // As stored in the object; loading never fills it.
    bool searchresult_column() const { return lockedField(m_searchresult); }
    // The marked text (a column of highlights only).
    QString text() const override { return lockedField(m_text); }
    void setText(const QString& text) { setLockedField(m_text, text); }
    // The written text (a column of notes only; highlights and ink have none).
    QString contents() const override { return lockedField(m_contents); }
    virtual void setContents(const QString& contents) { setLockedField(m_contents, contents); }
    // Kept in memory only.
    QString path() const { return lockedField(m_path); }
    void setPath(const QString& path) { setLockedField(m_path, path); }
    QString position() const { return lockedField(m_position); }
    void setPosition(const QString& position) { setLockedField(m_position, position); }

    // The open dictionary; invalid when absent.
    QVariant dict() const { return lockedField(m_dict); }
    void setDict(const QVariant& dict) { setLockedField(m_dict, dict); }
    // `dict` as XML property-list text; null without `dict` or when it is no
    // property list.
    QString dictionary() const;
    // A text marks the record dirty; when it reads as a property list, that
    // becomes `dict`, otherwise `dict` stays and the error is logged. A value
    // that is not text changes nothing.
    void setDictionary(const QVariant& value);

    // --- Geometry

    std::optional<QRectF> rect() const { return lockedField(m_rect); }
    void setRect(const std::optional<QRectF>& rect) { setLockedField(m_rect, rect); }
    // The rectangle's origin y, origin x, width and height; 0 without one.
    // The setters mark the record dirty and replace one component of the
    // rectangle (the zero rectangle when there is none).
    virtual double top() const;
    virtual double left() const;
    virtual double width() const;
    virtual double height() const;
    virtual void setTop(double value);
    virtual void setLeft(double value);
    virtual void setWidth(double value);
    virtual void setHeight(double value);
    // The point of `position`; the zero point without one. The setter writes
    // the point's text by key, which marks the record dirty.
    QPointF anchorPoint() const override;
    virtual void setAnchorPoint(const QPointF& point);
    // The rectangle, or the zero rectangle.
    QRectF boundingRect() const override;
    virtual QString stringRepresentation() const;
    // Character positions on the page the mark covers; 0 here.
    virtual quint64 first_text_index() const { return 0; }
    virtual quint64 text_range_length() const { return 0; }
    qint64 textOrderIndex() const override { return qint64(first_text_index()); }
    QDateTime created_at() const override { return ZRManagedObject::created_at(); }

    // The attached file, from the store; null when `object_id` is empty or
    // "-1", and for a record without store.
    std::shared_ptr<ZRPDF> pdf() const;

    // The order on a page: by page, then from the top of the page down, then
    // from left to right (negative, 0 or positive).
    int compare(const ZRPDFAnnotation& other) const override;
    // Notes before every other kind, then compare().
    int compareWithAnnotation(const ZRAnnotation& other) const;

    // The identifier line, then "key - value;" for each column but ROWID.
    QString description() const;

    QStringList unacceptableDictionaryKeys() const override;

protected:
    ZRAnnotation();

    // Hidden, flagged and mine NO, privacy level 0.
    void awakeFromInsert() override;
    QList<Field> fields() override;
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;

    // Replaces one component of the rectangle (0 x, 1 y, 2 width, 3
    // height), from the zero rectangle when there is none.
    void replaceRectComponent(int component, double value, bool markDirty = true);

private:
    qint32 m_type = 0;
    qint32 m_color = 0;
    QString m_createdBy;
    bool m_external = false;
    bool m_flagged = false;
    bool m_hidden = false;
    bool m_isMine = false;
    QString m_objectID;
    qint64 m_pageNr = 0;
    qint64 m_privacyLevel = 0;
    bool m_searchresult = false;
    QString m_text;
    QString m_contents;
    QString m_path;
    QString m_position;
    QVariant m_dict;
    std::optional<QRectF> m_rect;
};

// An annotation whose rectangle is worked out from its marks (highlights,
// ink): the four components are those of the bounding rectangle, and their
// setters do nothing.
class ZRDerivedBoundsAnnotation : public ZRAnnotation {
public:
    double top() const override { return boundingRect().y(); }
    double left() const override { return boundingRect().x(); }
    double width() const override { return boundingRect().width(); }
    double height() const override { return boundingRect().height(); }
    void setTop(double) override { }
    void setLeft(double) override { }
    void setWidth(double) override { }
    void setHeight(double) override { }
};

namespace zr::annotations {

// The description of a concrete class of the family: its class name, the
// columns and archive-excluded keys it adds, and whether it keeps the
// family's choice of class by type.
template <class T>
ZRManagedObjectClass::Description subclassDescription(const QString& className, QStringList properties,
    QStringList unacceptableArchiveKeys, bool polymorphic = false)
{
    return {
        .className = className,
        .entityName = QStringLiteral("Annotation"),
        .modelType = ZRAnnotation::staticClass().modelType(),
        .superclass = &ZRAnnotation::staticClass(),
        .factory = [] { return std::make_shared<T>(); },
        .managedObjectsController = ZRAnnotation::staticClass().managedObjectsController(),
        .classForType = polymorphic ? ZRManagedObjectClass::TypeHook(&ZRAnnotation::classForType)
                                    : ZRManagedObjectClass::TypeHook(),
        .updatesChangedFields = false,
        .properties = std::move(properties),
        .ownQueues = 0,
        .unacceptableArchiveKeys = std::move(unacceptableArchiveKeys),
    };
}

// Points the annotation at the file: `object_id` the file's uuid; for a file
// without row the text "-1", with the owning publication's uuid in the
// extensible property "publication_uuid" (a file with neither raises
// ZRInvalidArgumentException).
void setObjectIdForAnnotation(ZRAnnotation& annotation, ZRPDF& file);
// A new, unsaved annotation of the class on a page of the file: pointed at
// the file (setObjectIdForAnnotation), `page_nr` the page, notes colour 1,
// marked dirty. Made on the coordinator; temporary without one.
std::shared_ptr<ZRAnnotation> makeAnnotationForPDF(const ZRManagedObjectClass& objectClass, ZRPDF& file,
    quint64 pageIndex, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

// A new annotation of class T on a page of the file, as the annotations
// controller makes them: `object_id` the file's uuid (for a file without row
// the text "-1", with the owning publication's uuid in the extensible
// property "publication_uuid"; a file with neither raises
// ZRInvalidArgumentException), `page_nr` the page, notes colour 1, marked
// dirty. Unless temporary it is made on the file's store, saved and added to
// the file's annotations; a temporary one has no store.
std::shared_ptr<ZRAnnotation> newAnnotationForPDF(
    const ZRManagedObjectClass& objectClass, ZRPDF& file, quint64 pageIndex, bool temporary);
template <class T> std::shared_ptr<T> newAnnotationForPDF(ZRPDF& file, quint64 pageIndex, bool temporary)
{
    return std::dynamic_pointer_cast<T>(newAnnotationForPDF(T::staticClass(), file, pageIndex, temporary));
}

} // namespace zr::annotations
