/*
 * Holds the steps that the reference-list and notes operations share: checking the destination
 * before any work, then writing finished HTML or styled text to it. A subclass calls
 * checkDestination first, then writePage for HTML and PDF or writeText for the other forms. Both
 * writers return false on failure, but only the PDF path sets an error, so the caller has to
 * report the rest.
 */
#include "ZRFoundation/export/referencelist/ZRExportOperationStyledDocument.h"

#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

QStringList ZRExportOperationStyledDocument::extensionsForFormatCount(qint64 count)
{
    const QStringList all = {QStringLiteral("html"), QStringLiteral("pdf"), QStringLiteral("txt"),
        QStringLiteral("rtf"), QStringLiteral("doc")};
    // The order must match the Format values, because supportedFileExtensions uses the stored
    // format as an index into this list. A count of 4 gives html, pdf, txt and rtf, without doc.
    return all.mid(0, count);
}

QString ZRExportOperationStyledDocument::destinationPath() const
{
    return destinationURL().toLocalFile();
}

void ZRExportOperationStyledDocument::failWith(qint64 code, const QString& description)
{
    setError(ZRError::errorWithSender(className(), code, description));
}

bool ZRExportOperationStyledDocument::checkDestination()
{
    const QString path = destinationPath();
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // A URL that is not a local file gives an empty path and is refused here too.
    if (path.isEmpty() || !folder.isDir() || !folder.isWritable()) {
        ZRLogError(QStringLiteral("Destination not writable:%1").arg(path));
        failWith(1101, QStringLiteral("The destination you want to export to does not seem to be writable."));
        return false;
    }
    return true;
}

bool ZRExportOperationStyledDocument::writePage(const QString& html, const QMarginsF& pdfMargins, Format format)
{
    if (format == HTML)
        return zr::referencelist::writeFileAtomically(destinationPath(), html.toUtf8());
    ZRError error;
    if (!zr::referencelist::writePDFFromHTML(html, destinationPath(), pdfMargins, &error)) {
        ZRLogError(QStringLiteral("Error while writing reference file: %1").arg(error.debugDescription()));
        // The writer's code and text are kept, but the error is sent under this operation's class
        // name.
        setError(ZRError::errorWithSender(className(), error.code(), error.localizedDescription()));
        return false;
    }
    return true;
}

bool ZRExportOperationStyledDocument::writeText(
    const ZRMutableStyledString& text, const ZRCSLParagraphStyle& paragraph, Format format)
{
    switch (format) {
    case PlainText:
        return zr::referencelist::writeFileAtomically(destinationPath(), text.string().toUtf8());
    case RTF:
    case WordDocument:
        // Word and LibreOffice open RTF content under the ".doc" name by what
        // the file holds, so the Word document is the same RTF.
        return zr::referencelist::writeFileAtomically(destinationPath(), zr::referencelist::rtfData(text, paragraph));
    // HTML and PDF end here as well, since they go through writePage; no error is set.
    default:
        return false;
    }
}
