/*
 * Builds the complete EndNote XML tree in memory and then writes it to disk in one atomic step.
 * performOperation takes the dialect and source format from the delegate, exportPublications
 * checks the destination and writes, and exportPublicationsToXML adds the records in list order. A
 * failure comes back as false with a filled ZRError, which performOperation stores on the
 * operation.
 */
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"

#include "ZRFoundation/export/text/ZRExportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

ZRXMLDocument ZRExportOperationEndnoteXML::exportPublicationsToXML(
    const ZRExportPublicationList& publications, qint64 format, qint64 sourceFormat, const QString& path)
{
    const bool upperCase = upper(format);
    ZRXMLDocument document = ZRXMLDocument::fromString(upperCase
            ? QStringLiteral("<?xml version=\"1.0\"?><XML><RECORDS></RECORDS></XML>")
            : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><records></records></xml>"));
    // XML names are case-sensitive, so the query has to use the same spelling as the skeleton
    // chosen above.
    const QList<ZRXMLNode> found = document.nodesForXPath(upperCase ? QStringLiteral(".//RECORDS") : QStringLiteral(".//records"));
    if (found.isEmpty())
        return document;
    ZRXMLElement records = found.first().toElement();
    for (const std::shared_ptr<ZRPublicationProtocol>& entry : publications) {
        // A null entry or one of another publication class gives null here and is left out,
        // without failing the export.
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(entry);
        if (!publication)
            continue;
        const int type = endnoteTypeForPublication(*publication);
        const ZRXMLElement record = recordForPublication(*publication, type, format, sourceFormat, path);
        if (!record.isNull())
            records.addChild(record);
    }
    return document;
}

bool ZRExportOperationEndnoteXML::exportPublications(const ZRExportPublicationList& publications, qint64 format,
    qint64 sourceFormat, const QString& path, ZRError* error)
{
    const QString sender = QStringLiteral("ZRExportOperationEndnoteXML");
    // The destination is checked before any record is built, so an unusable path costs no XML
    // work. An empty path gets its own branch because there is no file URL to check.
    const std::optional<ZRError> unwritable = path.isEmpty()
        ? zr::exporting::unwritableDestination(sender)
        : zr::exporting::unwritableDestinationError(sender, QUrl::fromLocalFile(path));
    if (unwritable) {
        if (error)
            *error = *unwritable;
        return false;
    }
    const ZRXMLDocument document = exportPublicationsToXML(publications, format, sourceFormat, path);
    if (!zr::exporting::writeDataAtomically(path, document.xmlString(ZRXMLNode::PrettyPrint).toUtf8())) {
        ZRLogError(QStringLiteral("Error while writing XML file for EndnoteXML file"));
        if (error)
            *error = ZRError::errorWithSender(sender, 1101, QStringLiteral("The EndnoteXML file could not be written to disk."));
        return false;
    }
    // Linux files carry no type and creator codes: nothing more to set.
    return true;
}

void ZRExportOperationEndnoteXML::performOperation()
{
    // The cast gives null for a delegate that does not answer the EndNote questions, hence the
    // defaults below.
    const auto settings = std::dynamic_pointer_cast<ZRExportOperationDelegateEndnoteXML>(delegate());
    ZRError error;
    if (!exportPublications(publications(), settings ? settings->endnoteXMLFormat() : ZREndnoteXMLFormatLowerCase,
            settings ? settings->sourceFormat() : 0, destinationURL().toLocalFile(), &error))
        setError(error);
}
