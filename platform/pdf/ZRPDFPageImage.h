#pragma once

#include "platform/core/ZRError.h"

#include <QImage>
#include <QSizeF>
#include <QString>

// One page of a PDF file rasterised with poppler, for pictures of the file.
// The file is untrusted: it is refused above zr::pdf::maximumFileSize or
// when its page tree passes the bounds zr::pdf::Document keeps (as qpdf reads
// it, so a file qpdf cannot read gives no picture), and a page whose drawing
// passes the time limit gives no picture.
namespace zr::pdf {

// A page taking longer than this to draw is abandoned.
inline constexpr int pageImageTimeLimitMs = 20000;
// Neither side of a rasterised page may pass this many pixels.
inline constexpr int maximumPageImageSide = 8192;

// The page at `pageIndex` (zero-based) drawn at the scale that makes its
// visible area (as shown, after its rotation) fit `size`: the smaller of the
// two ratios of wanted to page side. The image measures the page's sides
// times that scale, rounded. Null for a file that is not a readable,
// unlocked PDF, an index outside its pages, an empty size or a page that
// cannot be drawn in time.
QImage renderPageToFit(const QString& path, int pageIndex, const QSizeF& size);

} // namespace zr::pdf
