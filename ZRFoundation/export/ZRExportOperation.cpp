/*
 * Holds the inputs of one export, fixed from construction on, and gives typed access to the
 * exporter that made it and to the caller's observer.
 */
#include "ZRFoundation/export/ZRExportOperation.h"

// The const lists are copies, so a caller that later changes its own list does not alter a queued
// export; the objects in them stay shared.
ZRExportOperation::ZRExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_destinationURL(destinationURL)
    , m_publications(publications)
    , m_collections(collections)
{ }

QString ZRExportOperation::className() const
{
    return QStringLiteral("ZRExportOperation");
}

QUrl ZRExportOperation::destinationURL() const
{
    return m_destinationURL;
}

ZRExportPublicationList ZRExportOperation::publications() const
{
    return m_publications;
}

ZRExportCollectionList ZRExportOperation::collections() const
{
    return m_collections;
}

std::shared_ptr<ZRExportOperationDelegate> ZRExportOperation::exportOperationDelegate() const
{
    // ZRExportOperationDelegate does not derive from ZROperationDelegate, so this gives null
    // unless the delegate implements both.
    return std::dynamic_pointer_cast<ZRExportOperationDelegate>(delegate());
}

std::shared_ptr<ZRExportOperationObserver> ZRExportOperation::exportOperationObserver() const
{
    return std::dynamic_pointer_cast<ZRExportOperationObserver>(observer());
}
