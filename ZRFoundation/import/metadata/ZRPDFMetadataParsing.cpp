/*
 * Draws an XMP packet, DOIs and a title out of PDF files. The forms taking a path open the file
 * and hand the document to the forms that do the work; a failed open becomes null or an empty
 * result. DOIs and titles come from the first page, and the second is read only when the first
 * yields nothing.
 */
#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocument.h"

namespace {

void appendUnlessPresent(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

void appendDOIsOfPage(QStringList& dois, const zr::pdf::Page& page)
{
    for (const QString& url : page.linkURLs()) {
        const QString doi = zr::doiValue(url);
        // Without a "?" indexOf answers -1, and left(-1) keeps the whole string, so an address
        // with no query passes uncut.
        appendUnlessPresent(dois, doi.left(doi.indexOf(u'?')));
    }
    for (const QString& doi : zr::doiValues(page.text()))
        appendUnlessPresent(dois, doi);
}

// The shortest text taken for a title, and the type size a title must pass.
constexpr qsizetype minimumTitleLength = 11;
constexpr double minimumTitleFontSize = 13.0;

} // namespace

ZRMetadataParsing::Publication ZRMetadataParsing::publicationFromXMPMetadataForURL(
    const QString& path, const Publication& publication)
{
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    return document ? publicationFromXMPMetadataOfDocument(*document, publication) : nullptr;
}

ZRMetadataParsing::Publication ZRMetadataParsing::publicationFromXMPMetadataOfDocument(
    const zr::pdf::Document& document, const Publication& publication)
{
    const QString packet = document.xmpMetadata();
    if (packet.isEmpty())
        return nullptr;
    return parseXMPText(packet, publication);
}

QStringList ZRMetadataParsing::parseDOIsfromPDFDocument(const QString& path)
{
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    return document ? parseDOIsfromPDFDocument(*document) : QStringList();
}

QStringList ZRMetadataParsing::parseDOIsfromPDFDocument(const zr::pdf::Document& document)
{
    QStringList dois;
    if (document.pageCount() == 0)
        return dois;
    appendDOIsOfPage(dois, *document.page(0));
    if (dois.isEmpty() && document.pageCount() > 1)
        appendDOIsOfPage(dois, *document.page(1));
    return dois;
}

QString ZRMetadataParsing::parseTitlefromTextRuns(const QList<zr::pdf::TextRun>& runs)
{
    double threshold = minimumTitleFontSize;
    QString candidate;
    // The threshold rises with each accepted run, and equal sizes fail the strict comparison. Long
    // runs of 14, 18 and 18 points move it from 13 to 14 to 18; the third run is passed over, so
    // the first of the largest size wins. A short run leaves the threshold alone, so it cannot
    // shut out a smaller but longer title.
    for (const zr::pdf::TextRun& run : runs) {
        if (!(run.fontSize > threshold))
            continue;
        if (run.text.size() < minimumTitleLength) {
            ZRLogInfo(QStringLiteral("Title too short: %1").arg(run.text));
            continue;
        }
        candidate = zr::stringByReplacingNonRegularWhitespaceAndNewlinesWithSpaces(run.text);
        threshold = run.fontSize;
    }
    const QString title = zr::stringByTrimmingWhitespace(zr::stringByRemovingMultipleSpaces(
        zr::stringByRemovingReturnsAndTabs(zr::stringByRemovingInvalidCharacters(candidate))));
    // Measured again because cleaning can shorten the text: an 11-character run with a doubled
    // blank ends at 10 and is dropped.
    return title.size() >= minimumTitleLength ? title : QString();
}

QString ZRMetadataParsing::parseTitlefromPDFPage(const zr::pdf::Page& page)
{
    return parseTitlefromTextRuns(page.textRuns());
}

QString ZRMetadataParsing::parseTitlefromPDFDocument(const QString& path)
{
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    return document ? parseTitlefromPDFDocument(*document) : QString();
}

QString ZRMetadataParsing::parseTitlefromPDFDocument(const zr::pdf::Document& document)
{
    if (document.pageCount() == 0)
        return {};
    QString title = parseTitlefromPDFPage(*document.page(0));
    if (title.isEmpty() && document.pageCount() > 1)
        title = parseTitlefromPDFPage(*document.page(1));
    return title;
}
