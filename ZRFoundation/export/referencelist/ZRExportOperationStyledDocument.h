#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"

#include <QMarginsF>
#include <QString>

class ZRCitationFormatter;
class ZRMutableStyledString;
struct ZRCSLParagraphStyle;

// What the reference-list and notes exports share: the check of the
// destination's folder, their errors, and writing a styled document in the
// chosen form (HTML page, PDF, plain text, RTF, Word document).
class ZRExportOperationStyledDocument : public ZRExportOperation {
public:
    using ZRExportOperation::ZRExportOperation;

    // The forms in the order of the format pop-ups; each exporter offers a
    // prefix of them.
    enum Format : qint64 { HTML = 0, PDF = 1, PlainText = 2, RTF = 3, WordDocument = 4 };
    static QStringList extensionsForFormatCount(qint64 count);

protected:
    // NO, with the error 1101 and the log line, when the folder that holds
    // the destination cannot be written to.
    bool checkDestination();
    void failWith(qint64 code, const QString& description);
    QString destinationPath() const;

    // Writes the document's HTML page (ready made) or the text itself in the
    // form; NO when it could not be written (a PDF failure sets its own
    // error, and no file is left behind).
    bool writePage(const QString& html, const QMarginsF& pdfMargins, Format format);
    bool writeText(const ZRMutableStyledString& text, const ZRCSLParagraphStyle& paragraph, Format format);
};
