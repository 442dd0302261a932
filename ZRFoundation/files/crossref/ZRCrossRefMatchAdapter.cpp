#include "ZRFoundation/files/crossref/ZRCrossRefMatchAdapter.h"

#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"

namespace {

const bool installed = [] {
    ZRPublicationsController::setCrossRefMatchClient(std::make_shared<ZRCrossRefMatchAdapter>());
    return true;
}();

} // namespace

QStringList ZRCrossRefMatchAdapter::matchingDOIsForReference(const QString& reference)
{
    static_cast<void>(installed);
    static_cast<void>(reference);
    return {};
}

QList<std::shared_ptr<ZRPublication>> ZRCrossRefMatchAdapter::newPublicationsForDOI(const QString& doi)
{
    ZRError error;
    const ZRXMLDocument document = ZRCrossRefOperation::crossRefResponseForDOI(doi, nullptr, &error);
    if (document.isNull()) {
        if (error.code() != 0)
            ZRLogInfo(QStringLiteral("Batch matching: CrossRef record of %1 not read: %2").arg(doi, error.debugDescription()));
        return {};
    }
    return ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, nullptr, true).value_or(
        ZRCrossRefOperation::PublicationList());
}
