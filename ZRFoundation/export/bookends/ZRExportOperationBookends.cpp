/*
 * Builds an EndNote XML document of the publications, launches Bookends and sends it the document
 * as one event. The delegate is used in two roles: one takes the status texts, the other supplies
 * the launcher and the event sender. Each step depends on the one before, and a failed launch ends
 * the operation before anything is sent.
 */
#include "ZRFoundation/export/bookends/ZRExportOperationBookends.h"

#include "ZRFoundation/export/bookends/ZRAppEvent.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "platform/core/ZRLog.h"

namespace {

// What Linux answers for a program that is not there to take the event.
constexpr int noSuchProcess = -600;

} // namespace

const QStringList& ZRExportOperationBookends::bookendsIdentifiers()
{
    static const QStringList identifiers{
        QStringLiteral("com.sonnysoftware.bookends"), QStringLiteral("com.sonnysoftware.bookends.mas")};
    return identifiers;
}

ZRXMLDocument ZRExportOperationBookends::bookendsDocument(
    const ZRExportPublicationList& publications, const QString& path)
{
    return exportPublicationsToXML(publications, ZREndnoteXMLFormatLowerCase, 0, path);
}

void ZRExportOperationBookends::performOperation()
{
    const ZRXMLDocument document = bookendsDocument(publications(), destinationURL().toString());
    const auto status = exportOperationDelegate();
    // Null when the delegate does not offer this interface; the shared services then do the
    // launching, but there is no sender, so the operation ends with the -600 failure.
    const auto services = std::dynamic_pointer_cast<ZRExportOperationDelegateBookends>(delegate());
    const auto report = [&](const QString& text) {
        if (status)
            status->setStatusString(text);
    };

    report(QStringLiteral("Opening Bookends..."));
    const std::shared_ptr<ZRAppServices> launcher = services ? services->appServices() : ZRAppServices::sharedAppServices();
    bool launched = false;
    for (const QString& identifier : bookendsIdentifiers()) {
        // The assignment is intended: the loop stops at the first identifier that launches, and
        // the flag stays false only when all have failed.
        if ((launched = launcher->launchAppWithIdentifier(identifier)))
            break;
    }
    if (!launched) {
        ZRLogError(QStringLiteral("Could not open Bookends"));
        setError(ZRError::errorWithSender(
            className(), 1101, QStringLiteral("Could not launch Bookends, make sure it is installed.")));
        return;
    }

    report(QStringLiteral("Sending to Bookends..."));
    const std::shared_ptr<ZRAppEventSender> sender = services ? services->appEventSender() : nullptr;
    const int result = sender ? sender->sendEvent(ZRAppEvent::bookendsXMLEvent(document.xmlString())) : noSuchProcess;
    if (result != 0) {
        ZRLogError(QStringLiteral("Error while sending XML file to Bookends file: %1").arg(result));
        // A failed launch has code 1101 too, so only the text tells the two apart; the sender's
        // own code goes to the log alone.
        setError(ZRError::errorWithSender(className(), 1101, QStringLiteral("Error while sending XML file to Bookends.")));
    }
}
