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

} // namespace zr::test
