#pragma once

#include "tests/import/ImportTestSupport.h"
#include "tests/model/annotations/AnnotationTestSupport.h"

// qpdf's shared pointers are std::shared_ptr.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

#include <sys/xattr.h>

// Text PDFs for the import tests, written with qpdf.
namespace zr::test::pdfs {

using zr::test::annotations::TextLine;

// What is added to a text PDF: link addresses by page, an XMP packet, and
// whether the file is encrypted (with an empty password, so it still opens),
// and document information entries ("/Title": text).
struct Extras {
    QList<QStringList> links;
    QString xmp;
    bool encrypted = false;
    QList<std::pair<const char*, QString>> information;
};

inline QString pdfWith(const QString& name, const QList<QList<TextLine>>& pages, const Extras& extras = {})
{
    const QString plain = zr::test::importing::writeHomeFile(name + QStringLiteral(".plain.pdf"), {});
    EXPECT_TRUE(zr::test::annotations::writeTextPDF(plain, pages));
    const QString path = QFileInfo(plain).dir().filePath(name + QStringLiteral(".pdf"));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(plain).constData());
    const std::vector<QPDFPageObjectHelper> pageHelpers = QPDFPageDocumentHelper(pdf).getAllPages();
    for (qsizetype i = 0; i < extras.links.size(); ++i) {
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        for (const QString& url : extras.links.at(i)) {
            QPDFObjectHandle link
                = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 600 300 620] /A << /S /URI >> >>");
            link.getKey("/A").replaceKey("/URI", QPDFObjectHandle::newString(url.toStdString()));
            annots.appendItem(pdf.makeIndirectObject(link));
        }
        QPDFObjectHandle page = pageHelpers.at(size_t(i)).getObjectHandle();
        page.replaceKey("/Annots", annots);
    }
    if (!extras.xmp.isEmpty()) {
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, extras.xmp.toStdString());
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        pdf.getRoot().replaceKey("/Metadata", metadata);
    }
    if (!extras.information.isEmpty()) {
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        for (const auto& [key, value] : extras.information)
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toStdString()));
        pdf.getTrailer().replaceKey("/Info", info);
    }
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    if (extras.encrypted)
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, false);
    writer.write();
    return path;
}

// Sets a user extended attribute of the file; NO when the file system
// refuses it.
inline bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

} // namespace zr::test::pdfs
