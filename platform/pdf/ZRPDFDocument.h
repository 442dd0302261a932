#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// PDF documents as the annotation bridge needs them: pages with their
// rotation, their annotations as plain values and their text with the place
// of every character. The file's objects are read and written with qpdf; the
// page text comes from poppler, read from the same bytes.
//
// All coordinates are PDF page space: points, origin at the lower-left corner
// of the page's media box, y growing upwards, whatever the page's rotation.
//
// A file is untrusted input: its size, the annotations of a page and the
// points of one annotation are bounded; text extraction of one page stops
// after a time limit, and of all pages of a document after another; a page
// whose content streams decode to more than a bound is never handed to the
// text reader; a page tree deeper or larger than its bounds is refused before
// either library walks it; and a file that cannot be read is an error, never
// a crash.
// A document is used from one thread at a time.
namespace zr::pdf {

inline const QString ErrorDomain = QStringLiteral("ZRPDFDocument");

enum ErrorCode : qint64 {
    ErrorUnreadable = 1, // not a PDF, or damaged beyond repair
    ErrorTooLarge = 2, // the file passes maximumFileSize
    ErrorWriteFailed = 3, // the new file could not be written
    ErrorCheckFailed = 4, // the new file did not read back as a sound PDF
    ErrorPasswordProtected = 5, // the file opens only with a password
    ErrorPageTreeCycle = 6, // the file's page tree holds itself
};

// Files larger than this are refused.
inline constexpr qint64 maximumFileSize = qint64(512) << 20;
// A file whose page tree has more than this many levels of inner nodes (the
// root is the first), or names more pages and inner nodes than this, counted
// as often as they are named, is refused as damaged (ErrorUnreadable). Real
// files keep well within both; the libraries' own walks of the tree recurse
// once a level and copy every page named twice.
inline constexpr int maximumPageTreeDepth = 256;
inline constexpr qint64 maximumPageTreeNodes = qint64(1) << 18;
// Annotations of one page beyond this are left unread.
inline constexpr int maximumAnnotationsPerPage = 10000;
// An annotation with more points than this (quadrilateral points, or the
// points of all its ink paths) is read as an unknown kind.
inline constexpr int maximumPointsPerAnnotation = 100000;
// Text extraction of one page gives up (the page then has no text) after
// this many milliseconds.
inline constexpr int pageTextTimeLimitMs = 10000;
// Text extraction of all pages of one document together gives up (later pages
// have no text) after this many milliseconds.
inline constexpr int documentTextTimeLimitMs = 30000;
// A page whose content streams (its own, those of the forms it draws and
// the appearances of its annotations) decode to more bytes than this has no
// text: the text reader, which cannot be stopped while it decodes, never
// sees it. Each stream is decoded once per document to measure it, and never
// beyond the bound.
inline constexpr qint64 maximumPageContentBytes = qint64(32) << 20;
// Measuring stops for good, and later pages have no text, once this many
// decoded bytes were measured in one document.
inline constexpr qint64 maximumDocumentContentBytes = qint64(256) << 20;

enum class AnnotationKind {
    Text, // a sticky note
    Markup, // highlight, underline, strike-out, squiggly
    Ink, // free-hand paths
    Other, // links, widgets, shapes, pop-ups and anything unreadable
};

// The markup types, numbered as the annotation records number them.
enum MarkupType : int {
    MarkupTypeHighlight = 0,
    MarkupTypeStrikeOut = 1,
    MarkupTypeUnderline = 2,
    MarkupTypeSquiggly = 3,
};

// One annotation of a page.
struct Annotation {
    AnnotationKind kind = AnnotationKind::Other;
    MarkupType markupType = MarkupTypeHighlight;
    // The annotation's rectangle (/Rect).
    QRectF bounds;
    // Markup: four points per quadrilateral, upper-left, upper-right,
    // lower-left, lower-right, in page space (not relative to `bounds`).
    QList<QPointF> quadrilateralPoints;
    // Ink: the paths in drawing order, each a run of points in page space.
    QList<QList<QPointF>> paths;
    // Invalid when the annotation has none (or a transparent one).
    QColor color;
    QString contents;
    // The author (/T).
    QString userName;
    // The border's line width; 1 when the annotation names none.
    double borderWidth = 1.0;
    // A note's icon name (/Name), such as "Note" or "Comment".
    QString iconName;
    // The library's own annotation standing for one of its records: it is
    // never taken for an annotation of the file. Written out, it is a plain
    // annotation.
    bool isOverlay = false;
    // The file's object number of an annotation read from an indirect object;
    // 0 for a direct one and one added since. Pages that name one object
    // name one annotation.
    qint64 objectNumber = 0;
    // Which annotation of its page this is: answered by Page::annotations()
    // and addAnnotation(), taken by removeAnnotation(). Stays the same while
    // the annotation is on the page.
    qint64 handle = -1;
};

// The document information dictionary's entries; empty texts and an
// invalid date for entries the file lacks.
struct DocumentInformation {
    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString creator;
    QString producer;
    QDateTime creationDate;
};

// A stretch of page text set in one font at one size: its words in reading
// order, a space between words of a line and a line feed between lines.
// `fontSize` is the size as drawn, in points; 0 when the reader knows no
// font for the text.
struct TextRun {
    QString text;
    QString fontName;
    double fontSize = 0;
};

// What reading page text has cost a document so far.
struct ReadingCounts {
    // Pages handed to the text reader for their text, and for their fonts;
    // each page at most once for each.
    int textPasses = 0;
    int fontPasses = 0;
    // Bytes of content streams decoded to measure pages.
    qint64 contentBytesDecoded = 0;
};

class Document;
struct DocumentState;
struct PageState;

class Page {
public:
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The page's index in its document as it is now.
    int index() const;
    // The page's rotation in degrees: 0, 90, 180 or 270.
    int rotation() const;
    // Any multiple of 90 (reduced to 0...270); others are refused (NO).
    bool setRotation(int degrees);
    // The visible area (/CropBox, else the media box).
    QRectF cropBox() const;

    // The annotations in the page's order, at most maximumAnnotationsPerPage;
    // an object the page names again is left out.
    QList<Annotation> annotations() const;
    // Adds the annotation at the end of the page's list and answers its handle;
    // -1 for a kind that cannot be written (Other) or geometry that is not
    // finite.
    qint64 addAnnotation(const Annotation& annotation);
    // Removes the annotation (and the pop-up window it owns); NO when the
    // handle names none of this page.
    bool removeAnnotation(qint64 handle);

    // The page text: words in reading order, a space between words of a
    // line, a line feed between lines.
    QString text() const;
    // The index in text() of the character whose box holds the point; -1
    // when there is none.
    qint64 characterIndexAtPoint(const QPointF& point) const;
    // The text of the characters whose middle lies inside the rectangle, in
    // text order, with the spaces and line feeds between them.
    QString textInRect(const QRectF& rect) const;
    // The web address of every link annotation that opens one, in the
    // page's order.
    QStringList linkURLs() const;
    // The page text as runs of one font and size, in reading order; empty
    // when the file cannot be read for its fonts or text() is empty (the
    // fonts are read only of a page whose text was read in time).
    QList<TextRun> textRuns() const;

private:
    friend class Document;
    Page(DocumentState* document, int originalIndex);

    PageState& state() const;

    DocumentState* m_document;
    // The page's index in the file as it was read.
    int m_originalIndex;
};

class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The document of a file; null with an error when the file cannot be read
    // as a PDF (ErrorUnreadable, also for a page tree past its bounds), is too
    // large, opens only with a password or has a page tree that holds itself.
    static std::unique_ptr<Document> open(const QString& path, ZRError* error = nullptr);
    static std::unique_ptr<Document> openData(const QByteArray& data, ZRError* error = nullptr);

    int pageCount() const;
    // Whether the text reader finds the file locked: it opens only with a
    // password (such files are refused by open(), so an opened document
    // answers NO unless the two readers disagree).
    bool isLocked() const;
    // Null outside 0 ... pageCount() - 1.
    Page* page(int index) const;
    // The index of a page of this document; -1 for any other.
    int indexForPage(const Page* page) const;
    // Removes a page from the document; NO outside the page range.
    bool removePage(int index);

    // Writes the document as it now is to `path`. The file is written beside
    // the destination under a temporary name, read back and checked (it must
    // open as a PDF with the same number of pages, without damage), and only
    // then moved onto `path`; on failure `path` is left as it was.
    bool write(const QString& path, ZRError* error = nullptr) const;

    // The XMP packet of the document catalog as text; empty when the file
    // has none, is encrypted or cannot be read by the text reader.
    QString xmpMetadata() const;
    // Empty when the text reader cannot read the file.
    DocumentInformation information() const;

    ReadingCounts readingCounts() const;

private:
    Document();

    std::unique_ptr<DocumentState> m_state;
};

} // namespace zr::pdf
