#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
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
        appendUnlessPresent(dois, doi.left(doi.indexOf(u'?')));
    }
    for (const QString& doi : zr::doiValues(page.text()))
        appendUnlessPresent(dois, doi);
}

} // namespace

ZRMetadataParsing::Publication ZRMetadataParsing::publicationFromXMPMetadataForURL(
    const QString& path, const Publication& publication)
{
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    if (!document)
        return nullptr;
    const QString packet = document->xmpMetadata();
    if (packet.isEmpty())
        return nullptr;
    return parseXMPText(packet, publication);
}

QStringList ZRMetadataParsing::parseDOIsfromPDFDocument(const QString& path)
{
    QStringList dois;
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    if (!document || document->pageCount() == 0)
        return dois;
    appendDOIsOfPage(dois, *document->page(0));
    if (dois.isEmpty() && document->pageCount() > 1)
        appendDOIsOfPage(dois, *document->page(1));
    return dois;
}
