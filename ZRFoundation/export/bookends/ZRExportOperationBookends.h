#pragma once

#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"

#include <QStringList>

class ZRAppEventSender;
class ZRAppServices;

// What the hand-over needs of its exporter besides the status line: who
// launches applications and who delivers the event.
class ZRExportOperationDelegateBookends {
public:
    virtual ~ZRExportOperationDelegateBookends() = default;
    virtual std::shared_ptr<ZRAppServices> appServices() const = 0;
    // Null when events cannot be delivered here.
    virtual std::shared_ptr<ZRAppEventSender> appEventSender() const = 0;
};

// Hands the publications to Bookends: an EndNote XML document of them (the
// lower-case dialect, source format 0), Bookends launched by its identifiers
// in turn, then the document in one event. Fails with code 1101 when Bookends
// cannot be launched (nothing is sent then) or the event is not delivered.
class ZRExportOperationBookends : public ZRExportOperationEndnoteXML {
public:
    using ZRExportOperationEndnoteXML::ZRExportOperationEndnoteXML;

    QString className() const override { return QStringLiteral("ZRExportOperationBookends"); }
    void performOperation() override;

    // Tried in this order.
    static const QStringList& bookendsIdentifiers();
    // The document: declaration and "<xml><records>" with one record per
    // publication a record is made for, in order.
    static ZRXMLDocument bookendsDocument(const ZRExportPublicationList& publications, const QString& path = {});
};
