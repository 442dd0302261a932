#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class ZRPDF;

// The annotation kinds an attached file tells apart when it orders and
// describes its annotations.
enum ZRPDFAnnotationType : qint64 {
    ZRPDFAnnotationTypeNote = 0,
    ZRPDFAnnotationTypeComment = 1,
    ZRPDFAnnotationTypeHighlight = 2,
    ZRPDFAnnotationTypeUnderline = 3,
    ZRPDFAnnotationTypeSecondUnderline = 4,
    ZRPDFAnnotationTypeStrikeOut = 5,
};

// What an attached file reads of one of its annotations. The annotation
// records answer it.
class ZRPDFAnnotation {
public:
    virtual ~ZRPDFAnnotation() = default;

    // The kind (ZRPDFAnnotationType and the others of the annotation table).
    virtual qint64 type() const = 0;
    // The page index in the file, counted from 0.
    virtual qint64 page_nr() const = 0;
    // A note's text.
    virtual QString contents() const = 0;
    // The marked text of a highlight; other kinds may answer one too.
    virtual QString text() const = 0;
    // Where a note (and other point-anchored kinds) sits on the page.
    virtual QPointF anchorPoint() const = 0;
    // The rectangle around a highlight's marks.
    virtual QRectF boundingRect() const = 0;
    // Where a highlight's text begins in the page's reading order; 0 when
    // unknown.
    virtual qint64 textOrderIndex() const = 0;
    virtual QDateTime created_at() const = 0;
    // The annotations' own order: negative, 0 or positive.
    virtual int compare(const ZRPDFAnnotation& other) const = 0;

    // The highlight kinds: highlight, underlines and strike-out.
    bool isHighlight() const { return type() >= ZRPDFAnnotationTypeHighlight && type() <= ZRPDFAnnotationTypeStrikeOut; }
};

// What an attached file asks of the annotations controller of its store
// coordinator (the controller class "ZRAnnotationsController").
class ZRPDFAnnotationsControllerInterface {
public:
    virtual ~ZRPDFAnnotationsControllerInterface() = default;

    // The serial queue on which the controller changes the files' caches.
    virtual ZRDispatchQueue annotationMutationQueue() const = 0;
    // Runs on the mutation queue. For a stored file: fills the file's two
    // caches (setCachedAnnotations, setCachedAnnotationsByPage) and answers
    // the list of all its annotations. A file without a row answers an empty
    // list and its caches stay as they are.
    virtual QList<std::shared_ptr<ZRPDFAnnotation>> _annotationsForPDF(ZRPDF& file) = 0;
    virtual void addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) = 0;
    virtual bool removeAnnotationFromPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) = 0;
};
