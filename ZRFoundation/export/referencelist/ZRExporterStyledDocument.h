#pragma once

#include "ZRFoundation/export/ZRExporter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class ZRPublicationStylesController;

// What the reference-list and notes exporters share: one operation at a time,
// the scope of their chooser, the collection the scope may name, the style
// library they format with, and a stored format whose extension they offer.
class ZRExporterStyledDocument : public ZRExporter {
public:
    void resetPlugin() override;
    // Selects the shared scope in the scope chooser as the options appear.
    virtual void awakeFromNib();
    qint32 scope() const override;
    // The stored format's extension; every format's for a value out of range.
    QStringList supportedFileExtensions() const override;

    // The stored format value; storing it is the format pop-up's action.
    qint64 format() const;
    void setFormat(qint64 format);

    std::shared_ptr<ZRManagedObject> collection() const;
    // Keeps the collection and selects its scope (else the shared scope).
    void setCollection(const std::shared_ptr<ZRManagedObject>& collection);

    // The style library; the shared one unless set.
    std::shared_ptr<ZRPublicationStylesController> stylesController() const;
    void setStylesController(std::shared_ptr<ZRPublicationStylesController> controller);

protected:
    // The base's, then one operation at a time.
    void init() override;
    // The library setting of the format, and how many formats there are.
    virtual QString formatKey() const = 0;
    virtual qint64 formatCount() const = 0;

    mutable std::mutex m_optionsLock;

private:
    std::shared_ptr<ZRManagedObject> m_collection;
    std::shared_ptr<ZRPublicationStylesController> m_stylesController;
};
