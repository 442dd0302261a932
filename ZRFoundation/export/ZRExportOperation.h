#pragma once

#include "ZRFoundation/export/ZRExportOperationObserver.h"
#include "ZRFoundation/plugins/ZRPluginOperation.h"

#include <QList>
#include <QUrl>

#include <memory>

class ZRManagedObject;
class ZRPublicationProtocol;

using ZRExportPublicationList = QList<std::shared_ptr<ZRPublicationProtocol>>;
// Collections are stored objects of the Collection table.
using ZRExportCollectionList = QList<std::shared_ptr<ZRManagedObject>>;

// The base of the operations that write an export. Each exporter's operation
// writes its format in performOperation() and sets `result` (the output, when
// there is no destination) or `error`.
class ZRExportOperation : public ZRPluginOperation {
public:
    // No queue event and no network needed. The delegate is the exporter that
    // made the operation.
    ZRExportOperation(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        const QUrl& destinationURL, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // Where to write; empty asks for the output as `result`.
    QUrl destinationURL() const;
    virtual ZRExportPublicationList publications() const;
    ZRExportCollectionList collections() const;

    std::shared_ptr<ZRExportOperationDelegate> exportOperationDelegate() const;
    std::shared_ptr<ZRExportOperationObserver> exportOperationObserver() const;

private:
    const QUrl m_destinationURL;
    const ZRExportPublicationList m_publications;
    const ZRExportCollectionList m_collections;
};
