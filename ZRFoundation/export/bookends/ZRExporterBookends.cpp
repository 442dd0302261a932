/*
 * Runs the sheet that sends publications to Bookends and turns one press of Send into one export
 * operation. openSheet stores the publications and the observer, send copies them into a new
 * operation, and cancel or the end of that operation leads to endSheet, which resets the sheet and
 * informs the delegate. The sheet, the stored input and the two replaceable services share
 * m_mutex, which is not recursive, so calls to the delegate and to the operation queue are made
 * after the lock is released.
 */
#include "ZRFoundation/export/bookends/ZRExporterBookends.h"

#include "ZRFoundation/export/bookends/ZRAppEvent.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "platform/dispatch/ZRMainThread.h"

void ZRExporterBookends::setupPlugin()
{
    ZRExporterEndnoteXML::setupPlugin();
    setIdentifier(ZRExporterIDBookends);
}

std::shared_ptr<ZRExportOperation> ZRExporterBookends::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    // The exporter is passed as a weak reference, so this call adds no owner to it.
    return std::make_shared<ZRExportOperationBookends>(
        publications, collections, destinationURL, weak_from_this(), observer);
}

ZRExporterBookends::Sheet ZRExporterBookends::sheet() const
{
    const std::lock_guard lock(m_mutex);
    return m_sheet;
}

void ZRExporterBookends::openSheet(
    const ZRExportPublicationList& publications, const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    resetPlugin();
    {
        const std::lock_guard lock(m_mutex);
        m_publications = publications;
        m_observer = observer;
        m_sheet = Sheet{SheetState::Open, true, false, false, {}};
    }
    tellDelegateOfPreparation();
}

void ZRExporterBookends::send()
{
    ZRExportPublicationList publications;
    std::shared_ptr<ZRExportOperationObserver> observer;
    {
        const std::lock_guard lock(m_mutex);
        // The test and the change to Sending happen under one lock, so a second send during a
        // running one returns here and starts no second operation.
        if (m_sheet.state != SheetState::Open || !m_sheet.sendEnabled)
            return;
        m_sheet = Sheet{SheetState::Sending, false, true, true, QStringLiteral("Preparing data...")};
        publications = m_publications;
        observer = m_observer.lock();
    }
    runOperation(newExportOperation(publications, {}, QUrl(), observer));
}

void ZRExporterBookends::cancel()
{
    endSheet(0);
}

void ZRExporterBookends::endSheet(int returnCode)
{
    std::shared_ptr<ZRExportOperationObserver> observer;
    {
        const std::lock_guard lock(m_mutex);
        // Makes closing repeatable: when cancel has closed the sheet and the call queued by
        // didFinishOperation finds it still closed, the delegate is not told again.
        if (m_sheet.state == SheetState::Closed)
            return;
        m_sheet = Sheet{};
        observer = m_observer.lock();
    }
    if (returnCode == 1)
        return;
    if (const auto owner = delegate())
        owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
}

void ZRExporterBookends::setStatusString(const QString& status)
{
    const std::lock_guard lock(m_mutex);
    // A status that arrives after the sheet was closed is dropped, so it cannot reappear in the
    // reset sheet.
    if (m_sheet.state == SheetState::Sending)
        m_sheet.statusText = status;
}

void ZRExporterBookends::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRExporterEndnoteXML::didFinishOperation(operation);
    // The queued block holds only a weak reference, so it does not prolong the exporter's life and
    // does nothing if the exporter is gone by then.
    zr::enqueueOnMainThread([weakSelf = std::weak_ptr<ZRExporterBookends>(
                                 std::static_pointer_cast<ZRExporterBookends>(shared_from_this()))] {
        if (const auto self = weakSelf.lock())
            self->endSheet(0);
    });
}

std::shared_ptr<ZRAppServices> ZRExporterBookends::appServices() const
{
    const std::lock_guard lock(m_mutex);
    return m_appServices ? m_appServices : ZRAppServices::sharedAppServices();
}

std::shared_ptr<ZRAppEventSender> ZRExporterBookends::appEventSender() const
{
    const std::lock_guard lock(m_mutex);
    return m_sender;
}

void ZRExporterBookends::setAppServices(std::shared_ptr<ZRAppServices> services)
{
    const std::lock_guard lock(m_mutex);
    m_appServices = std::move(services);
}

void ZRExporterBookends::setAppEventSender(std::shared_ptr<ZRAppEventSender> sender)
{
    const std::lock_guard lock(m_mutex);
    m_sender = std::move(sender);
}
