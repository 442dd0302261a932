#pragma once

#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/model/files/FileRecordTestSupport.h"
#include "tests/support/TextPDF.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <memory>

namespace zr::test::annotations {

using zr::test::TextLine;
using zr::test::writeTextPDF;

// A word of a page as poppler's pdftotext -bbox reports it, in page space.
struct Word {
    int page = 0;
    QString text;
    QRectF box;
};
// Every word of the file; empty when the tool is missing.
QList<Word> pdftotextWords(const QString& path);
// The first word with that text.
std::optional<Word> findWord(const QList<Word>& words, const QString& text, int page = 0);

// Adds annotations to a PDF with python3-pypdf, as another program would:
// each entry a map with "page", "subtype" ("Text", "Highlight", "Underline",
// "StrikeOut", "Ink", "Link"), "rect" [x1 y1 x2 y2] and, as the kind needs,
// "quads", "ink" (a list of point lists), "contents", "author", "color"
// [r g b] and "width". NO when python3-pypdf is missing or the script fails.
bool addAnnotationsWithPypdf(const QString& source, const QString& destination, const QVariantList& annotations);

// `qpdf --check` passes; none when qpdf is missing.
std::optional<bool> qpdfCheckPasses(const QString& path);

// The quadrilateral points (upper-left, upper-right, lower-left,
// lower-right) of a box as a flat number list.
QVariantList quadsOf(const QRectF& box);

// A stored attached file of a test library, pointing at `path`.
std::shared_ptr<ZRPDF> storedFile(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& path);

} // namespace zr::test::annotations
