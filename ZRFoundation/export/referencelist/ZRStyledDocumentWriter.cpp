/*
 * Turns styled text and HTML into the bytes and files of an export. rtfData builds a whole RTF
 * document from paragraph settings, run formatting and escaped text; the HTML functions wrap lines
 * as list items and put content into a template from the resources. writePDFFromHTML paints a page
 * of HTML onto paper chosen by the default locale. Both file writers go through QSaveFile, so the
 * target is replaced only on commit.
 */
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace zr::referencelist {

namespace {

// A template is a small page; a larger file is not one.
constexpr qint64 maximumTemplateSize = qint64(1) << 20;

const QString pdfErrorDomain = QStringLiteral("ZRStyledDocumentWriter");

// A text document that never fetches what the page names (images, style
// sheets): the page is our own, but its text comes from the library.
class OfflineTextDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

void appendRTFText(QByteArray& out, const QString& text)
{
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(code);
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (code >= 0x20 && code < 0x80) {
            out += char(code);
        } else if (code < 0x20) {
            // Other control characters have no place in RTF text.
            continue;
        } else {
            // \uN takes a signed 16-bit number; surrogate pairs go as two.
            out += "\\u" + QByteArray::number(qint16(code)) + '?';
        }
    }
}

// Testing in a fixed order, not walking the set, makes equal sets give equal bytes. The caller
// must add a delimiter before any text, or its first letters would be read as part of the last
// control word.
QByteArray rtfStyleControlWords(const QSet<QString>& styles)
{
    QByteArray format;
    if (styles.contains(ZRBoldStyleName))
        format += "\\b";
    if (styles.contains(ZRItalicStyleName))
        format += "\\i";
    if (styles.contains(ZRUnderlineStyleName))
        format += "\\ul";
    if (styles.contains(ZRStrikeThroughStyleName))
        format += "\\strike";
    if (styles.contains(ZRSuperscriptStyleName))
        format += "\\super";
    if (styles.contains(ZRSubscriptStyleName))
        format += "\\sub";
    if (styles.contains(ZRSmallCapsStyleName))
        format += "\\scaps";
    return format;
}

namespace {

QByteArray characterFormatting(const QSet<QString>& styles)
{
    // \plain drops what the previous run left on, so it must come before the new styles. \fs
    // counts half-points: 26 is 13 pt. The closing blank ends the last control word and is not
    // shown.
    return "\\plain\\f0\\fs26" + rtfStyleControlWords(styles) + ' ';
}

QByteArray twips(double points)
{
    return QByteArray::number(qRound(points * 20));
}

QByteArray paragraphFormatting(const ZRCSLParagraphStyle& paragraph)
{
    QByteArray format = "\\pard";
    // The negative first-line indent cancels the left indent for the first line only: at 20 twips
    // to a point, a head indent of 24 gives \li480\fi-480.
    if (paragraph.headIndent > 0)
        format += "\\li" + twips(paragraph.headIndent) + "\\fi-" + twips(paragraph.headIndent);
    for (const double stop : paragraph.tabStops)
        format += "\\tx" + twips(stop);
    // The setting is extra space on top of the 13-point text size, so 2 gives \sl300. With
    // \slmult0 a positive value is a minimum height that taller content can exceed.
    if (paragraph.lineSpacing > 0)
        format += "\\sl" + twips(13 + paragraph.lineSpacing) + "\\slmult0";
    if (paragraph.paragraphSpacing > 0)
        format += "\\sa" + twips(paragraph.paragraphSpacing);
    return format + ' ';
}

} // namespace

QString htmlTemplateString()
{
    const auto resources = ZRBundle::resourcesBundle();
    const QString path = resources
        ? resources->pathForResource(QStringLiteral("index"), QStringLiteral("html"), QStringLiteral("HTML/Export"))
        : QString();
    QFile file(path);
    // The tests run left to right, so an oversized file is never opened. The null string returned
    // makes fillTemplate hand on its content without a page around it.
    if (path.isEmpty() || file.size() > maximumTemplateSize || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("Misconfigured html template, make sure that index.html is a valid template "
                                  "(located at:%1 Error:%2)")
                       .arg(path, path.isEmpty() ? QStringLiteral("not found") : file.errorString()));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString fillTemplate(const QString& templateText, const QString& content)
{
    if (templateText.isEmpty())
        return content;
    const qsizetype placeholder = templateText.indexOf(templatePlaceholder);
    const auto unescaped = [](QString text) { return text.replace(QStringLiteral("%%"), QStringLiteral("%")); };
    if (placeholder < 0)
        return unescaped(templateText);
    // Only the template's own text is unescaped, and only its first placeholder is filled: "x%@y
    // 50%%" with the content "A%%B" gives "xA%%By 50%", so percent signs in the content survive.
    return unescaped(templateText.left(placeholder)) + content
        + unescaped(templateText.mid(placeholder + templatePlaceholder.size()));
}

QString htmlListItems(const ZRMutableStyledString& text)
{
    QString items;
    for (const QString& line : text.htmlString().split(u'\n'))
        items += QStringLiteral("<li>\n<p>") + line + QStringLiteral("</p>\n</li>\n");
    return items;
}

QByteArray rtfData(const ZRMutableStyledString& text, const ZRCSLParagraphStyle& paragraph)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fswiss Helvetica;}}\n";
    const QByteArray paragraphStart = paragraphFormatting(paragraph);
    rtf += paragraphStart;
    const QString& string = text.string();
    for (const ZRMutableStyledString::Run& run : text.runs()) {
        const QByteArray format = characterFormatting(run.styles);
        const QStringList lines = string.mid(run.location, run.length).split(u'\n');
        // A break inside a run starts a new paragraph, which states its settings again and then
        // the run's formatting: "a\nb" gives a, \par, settings, formatting, b. A run that ends in
        // a break leaves an empty last piece, which opens the paragraph the next run continues.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                rtf += "\\par\n" + paragraphStart;
            rtf += format;
            appendRTFText(rtf, lines.at(i));
        }
    }
    rtf += "\\par\n}\n";
    return rtf;
}

QPageSize::PageSizeId paperForLocale(const QLocale& locale)
{
    switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::Venezuela:
    case QLocale::Philippines:
        return QPageSize::Letter;
    default:
        return QPageSize::A4;
    }
}

bool writeFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        ZRLogError(QStringLiteral("Error while writing reference file: %1").arg(file.errorString()));
        return false;
    }
    return true;
}

bool writePDFFromHTML(const QString& html, const QString& path, const QMarginsF& margins, ZRError* error)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Laying text out needs fonts, which only a graphical application
        // (the offscreen platform will do) provides.
        zrSetError(error, ZRError(pdfErrorDomain, -501, QStringLiteral("Could not generate PDF from reference list"))
                              .setFailureReason(QStringLiteral("No graphical application to lay the text out with")));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        zrSetError(error, ZRError(pdfErrorDomain, 1101, QStringLiteral("Could not save reference list from selected publications."))
                              .setFailureReason(file.errorString()));
        return false;
    }
    {
        // The inner block ends the painter and the writer before the commit, so that no PDF data
        // is still to come when the file moves into place.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Tomely"));
        writer.setPageLayout(QPageLayout(QPageSize(paperForLocale(QLocale())), QPageLayout::Portrait, margins,
            QPageLayout::Point));
        OfflineTextDocument document;
        QFont font(QStringLiteral("Helvetica"));
        font.setPointSizeF(13);
        document.setDefaultFont(font);
        document.setHtml(html);
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            zrSetError(error, ZRError(pdfErrorDomain, -501, QStringLiteral("Could not generate PDF from reference list")));
            return false;
        }
        const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
        // The document is laid out in points and scaled to the writer's
        // resolution, so that 13 points stay 13 points on paper.
        const double scale = writer.resolution() / 72.0;
        // The paint rectangle already leaves out the margins. At 1200 dpi the scale is about
        // 16.67, so a rectangle 8500 pixels wide gives a text width of 510 points.
        const QSizeF pageInPoints(page.width() / scale, page.height() / scale);
        document.setPageSize(pageInPoints);
        const int pages = document.pageCount();
        for (int index = 0; index < pages; ++index) {
            if (index > 0)
                writer.newPage();
            painter.save();
            painter.scale(scale, scale);
            // The document is one tall strip of stacked pages. With pages 700 points high, index 1
            // moves the strip up by 700 and clips to 700 through 1400. The clip is in document
            // points because scale and shift already apply; save and restore keep them from adding
            // up.
            painter.translate(0, -pageInPoints.height() * index);
            const QRectF clip(0, pageInPoints.height() * index, pageInPoints.width(), pageInPoints.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = clip;
            painter.setClipRect(clip);
            document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
        painter.end();
    }
    // Write errors met while painting surface here, since QSaveFile remembers them and refuses the
    // commit.
    if (!file.commit()) {
        zrSetError(error, ZRError(pdfErrorDomain, 1101, QStringLiteral("Could not save reference list from selected publications."))
                              .setFailureReason(file.errorString()));
        return false;
    }
    return true;
}

} // namespace zr::referencelist
