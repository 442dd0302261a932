#pragma once

#include <QByteArray>

namespace zr::xml {

// How the markup of a text is laid out in bytes: code units of 1, 2 or 4 bytes,
// the least significant first or last. Markup characters are ASCII in every
// layout the readers accept.
struct TextLayout {
    int unitSize = 1;
    bool bigEndian = false;
};

// The line (from 1) of the first start tag in `text` that carries more than
// `limit` attributes; 0 when there is none. libxml2 compares each attribute of
// a tag with every one before it, so a tag of many attributes takes time
// quadratic in their number before any callback could stop it; the text is
// counted first, in one pass. The count is generous rather than short: HTML
// spellings (bare names, unquoted values) count as attributes too, and the
// contents of comments, CDATA sections, processing instructions and
// declarations do not. With `html`, the contents of <script> and <style> are
// raw text, as the HTML parser reads them.
long lineOfCrowdedStartTag(const QByteArray& text, TextLayout layout, int limit, bool html);

} // namespace zr::xml
