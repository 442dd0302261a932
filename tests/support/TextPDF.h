#pragma once

// Text PDFs written with qpdf, for tests and benchmarks that need real files
// with known words at known places.

#ifndef POINTERHOLDER_TRANSITION
// Only the std::shared_ptr interface of qpdf.
#define POINTERHOLDER_TRANSITION 4
#endif

#include <QFile>
#include <QList>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <string>
#include <vector>

namespace zr::test {

// One line of text in Helvetica at a baseline point of the page.
struct TextLine {
    QString text;
    double x = 72;
    double y = 700;
    double size = 12;
};

// A PDF string literal of plain ASCII text.
inline std::string pdfLiteral(const QString& text)
{
    std::string escaped;
    for (const char c : text.toLatin1().toStdString()) {
        if (c == '(' || c == ')' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return "(" + escaped + ")";
}

// A PDF whose pages (US Letter) show the lines; YES when written.
inline bool writeTextPDF(const QString& path, const QList<QList<TextLine>>& pages)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        QPDFPageDocumentHelper helper(pdf);
        for (const QList<TextLine>& lines : pages) {
            std::string content;
            for (const TextLine& line : lines) {
                content += "BT /F1 " + std::to_string(line.size) + " Tf " + std::to_string(line.x) + " "
                    + std::to_string(line.y) + " Td " + pdfLiteral(line.text) + " Tj ET\n";
            }
            QPDFObjectHandle page = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
            page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            helper.addPage(QPDFPageObjectHelper(page), false);
        }
        // The writer keeps the name it is given until it writes.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(pdf, fileName.constData());
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A PDF written by hand: the objects numbered from 1, the first the
// catalog, with a cross-reference table of their places. For files no writer
// would make (thousands of references to one object, page trees that hold
// themselves) and for many pages at once.
inline QByteArray handMadePDF(const std::vector<QByteArray>& objects)
{
    QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    offsets.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qint64(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = out.size();
    out += "xref\n0 " + QByteArray::number(qint64(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(qint64(offset)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qint64(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(qint64(table)) + "\n%%EOF\n";
    return out;
}

// The objects of a page tree that is a chain of `levels` inner nodes, each
// the only kid of the one before, the last holding one blank Letter page.
// With `rootAtPage` the catalog names the page for its /Pages, so that the
// root is found only by climbing the /Parent entries.
inline std::vector<QByteArray> pageTreeChainObjects(int levels, bool rootAtPage = false)
{
    const qint64 page = qint64(levels) + 2;
    std::vector<QByteArray> objects;
    objects.reserve(size_t(page));
    objects.push_back("<< /Type /Catalog /Pages " + QByteArray::number(rootAtPage ? page : 2) + " 0 R >>");
    for (qint64 node = 2; node < page; ++node) {
        const QByteArray parent = node == 2 ? QByteArray() : " /Parent " + QByteArray::number(node - 1) + " 0 R";
        objects.push_back("<< /Type /Pages" + parent + " /Count 1 /Kids [" + QByteArray::number(node + 1) + " 0 R] >>");
    }
    objects.push_back("<< /Type /Page /Parent " + QByteArray::number(page - 1) + " 0 R /MediaBox [0 0 612 792] >>");
    return objects;
}

// A stream object of the dictionary's entries and the data.
inline QByteArray handMadeStream(const QByteArray& entries, const QByteArray& data)
{
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Writes the bytes to the path; YES when all were written.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace zr::test
