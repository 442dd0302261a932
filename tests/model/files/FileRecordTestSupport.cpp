// Only the std::shared_ptr interface of qpdf.
#define POINTERHOLDER_TRANSITION 4

#include "tests/model/files/FileRecordTestSupport.h"
#include "tests/support/TextPDF.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>

namespace zr::test::files {

bool writePDF(const QString& path, int pages)
{
    // The count is clamped because a negative one is no valid list size. Each of the default-made
    // inner lists is a page without text lines, so 3 gives three blank pages.
    return zr::test::writeTextPDF(path, QList<QList<zr::test::TextLine>>(std::max(pages, 0)));
}

bool applyPageRotations(const QString& path, const QVariantMap& rotations)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path).constData());
        // The page handles refer to objects inside pdf, so a key replaced through them is part of
        // what the writer puts out.
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (auto it = rotations.constBegin(); it != rotations.constEnd(); ++it) {
            // A key that is not a number converts to 0 and so turns the first page; an index past
            // the last page is skipped.
            const size_t index = it.key().toULongLong();
            if (index < pages.size()) {
                QPDFObjectHandle page = pages[index].getObjectHandle();
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(it.value().toLongLong()));
            }
        }
        // qpdf reads objects from the source while it writes, so the output goes to a sibling file
        // first. QFile::rename does not overwrite, which is why the source is removed before the
        // rename.
        const QString rewritten = path + QStringLiteral(".rotated");
        const QByteArray fileName = QFile::encodeName(rewritten);
        QPDFWriter writer(pdf, fileName.constData());
        writer.write();
        QFile::remove(path);
        return QFile::rename(rewritten, path);
    } catch (const std::exception&) {
        return false;
    }
}

QString runTool(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false both when the program did not start and when 30 seconds ran out.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Success with nothing written still answers a (non-null) text.
    return QString::fromUtf8(process.readAllStandardOutput()) + QStringLiteral("");
}

QList<int> pdfinfoPageRotations(const QString& path, int pages)
{
    const QString output = runTool(
        QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages), path});
    QList<int> rotations;
    // A line such as "Page    2 rot:   90" gives 90 from the second group. Null tool output has no
    // matches and leaves the list empty.
    static const QRegularExpression line(QStringLiteral("^Page\\s+(\\d+)\\s+rot:\\s+(-?\\d+)"),
        QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(output); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        rotations.append(found.captured(2).toInt());
    }
    return rotations;
}

} // namespace zr::test::files
