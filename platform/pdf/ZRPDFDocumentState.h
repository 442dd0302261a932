#pragma once

// The inside of a zr::pdf::Document, shared by its sources only.

#include "platform/pdf/ZRPDFDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Poppler {
class Document;
}
namespace poppler {
class document;
}

namespace zr::pdf {

// One word of a page: where it starts in the page text, how long it is, and
// its box in page space.
struct PageWord {
    qsizetype start = 0;
    qsizetype length = 0;
    QRectF bounds;
};

// The page text (words, with a space or line feed between them), its words,
// and the box in page space of each of its characters (a null box for the
// spaces and line feeds between words).
struct PageText {
    QString text;
    std::vector<PageWord> words;
    std::vector<QRectF> boxes;
};

// One annotation of a page: its value, and the file's object for one read
// from the file (null for one added since).
struct AnnotationEntry {
    Annotation value;
    QPDFObjectHandle object;
};

struct PageState {
    QPDFObjectHandle object;
    std::optional<QList<AnnotationEntry>> annotations;
    qint64 nextHandle = 0;
    // The annotation list changed and /Annots is to be rebuilt on writing.
    bool annotationsChanged = false;
    std::optional<PageText> text;
    std::optional<QList<TextRun>> runs;
};

struct DocumentState {
    DocumentState();
    ~DocumentState();

    // The file's bytes; qpdf reads from them without copying, so they live as
    // long as the document.
    QByteArray data;
    QPDF qpdf;
    // By index in the file as read.
    std::vector<PageState> pageStates;
    // The pages as they now are (removal drops one).
    std::vector<std::unique_ptr<Page>> pages;
    // Loaded on the first question about page text; null when poppler cannot
    // read the file.
    bool popplerLoaded = false;
    std::unique_ptr<Poppler::Document> poppler;
    // The text reader read the file as locked.
    bool popplerLocked = false;
    // The reader of fonts, loaded on the first question about them; null
    // when it cannot read the file.
    bool fontReaderLoaded = false;
    std::unique_ptr<poppler::document> fontReader;

    ReadingCounts counts;
    // What text extraction of the whole document may still take.
    qint64 textMillisecondsLeft = documentTextTimeLimitMs;
    // The decoded size of every content stream measured, by object; -1 for
    // one past maximumPageContentBytes.
    std::map<QPDFObjGen, qint64> contentSizes;
    // maximumDocumentContentBytes is spent: no page is measured any more.
    bool contentBudgetSpent = false;
};

// Why the file's page tree cannot be read within maximumPageTreeDepth and
// maximumPageTreeNodes, or that it holds itself; nothing when it can be read.
// The tree is walked from the root qpdf walks it from, one level at a time
// and no further than the bounds. Throws what qpdf throws on reading objects.
std::optional<ZRError> pageTreeError(QPDF& qpdf);

// Whether the page's content streams decode within maximumPageContentBytes,
// measured within the document's budget; a page that cannot be measured is
// not readable.
bool pageContentWithinBounds(DocumentState& document, int originalIndex);

// The page's visible area (/CropBox, else the media box, else US Letter).
QRectF cropBoxOfPage(QPDFObjectHandle page);

// The text of the page with that index in the file as read; empty when poppler
// cannot read it or gives up.
PageText extractPageText(DocumentState& document, int originalIndex);

} // namespace zr::pdf
