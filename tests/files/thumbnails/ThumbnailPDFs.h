#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

namespace zr::test {

// A PDF of one page per entry of `pages` (width and height in points), each
// drawn by `content` (page-space drawing operators; the font /F1 is
// Helvetica), with a correct cross-reference table. An empty content fills
// the page black.
inline QByteArray filledPDF(const QList<QSize>& pages, const QByteArray& content = {})
{
    QList<QByteArray> objects;
    QByteArray kids;
    const int count = int(pages.size());
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    for (int i = 0; i < count; ++i) {
        const QByteArray w = QByteArray::number(pages[i].width());
        const QByteArray h = QByteArray::number(pages[i].height());
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Contents "
            + QByteArray::number(4 + 2 * i)
            + " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
        const QByteArray drawing = content.isEmpty() ? "0 0 0 rg 0 0 " + w + " " + h + " re f" : content;
        objects.append("<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing
            + "\nendstream");
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Drawing operators of a Letter page that looks like a paper's first page:
// a title, two columns of text lines and a shaded figure; `seed` varies the
// words so that pages differ.
inline QByteArray paperPageContent(int seed = 0)
{
    QByteArray drawing = "BT /F1 20 Tf 72 720 Td (A study of thumbnails, number " + QByteArray::number(seed)
        + ") Tj ET\n";
    static const char* const words[] = {"library", "picture", "page", "scale", "frame", "render", "quality", "paper"};
    for (int column = 0; column < 2; ++column) {
        for (int line = 0; line < 48; ++line) {
            QByteArray text;
            for (int word = 0; word < 6; ++word)
                text += QByteArray(words[(seed + line * 7 + word * 3 + column) % 8]) + ' ';
            drawing += "BT /F1 9 Tf " + QByteArray::number(72 + column * 250) + ' '
                + QByteArray::number(680 - line * 11) + " Td (" + text + ") Tj ET\n";
        }
    }
    drawing += "0.2 0.4 0.8 rg 330 90 180 120 re f 0.9 0.5 0.1 rg 350 110 60 80 re f\n";
    return drawing;
}

} // namespace zr::test
