#pragma once

#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// One row of the compiled table that ties a file extension, its MIME type and
// the kind of Drive entry together. The kind (`className`) is the Drive type
// an upload of such a file converts to: a Google document, spreadsheet or
// presentation, or a PDF kept as it is.
class ZRGoogleMIMEMapEntry {
public:
    ZRGoogleMIMEMapEntry(QString extension, QString MIMEType, QString className);

    const QString& extension() const { return m_extension; }
    const QString& MIMEType() const { return m_MIMEType; }
    const QString& className() const { return m_className; }

    using Entry = std::shared_ptr<const ZRGoogleMIMEMapEntry>;

    // The 22 rows, made once.
    static const QList<Entry>& sharedGoogleMIMEEntries();
    // Extension to row.
    static const QHash<QString, Entry>& sharedGoogleMIMEEntryMapByExtension();

    // After lower-casing the extension.
    static Entry MIMETypeEntryForExtension(const QString& extension);
    // The first row of exactly that MIME type.
    static Entry MIMETypeEntryForMIMEType(const QString& MIMEType);

    // The import controller's "default-subtype" for the extension, else by
    // the MIME type: tables 316, reports 700, presentations 314, web pages
    // 345, anything else (and no entry) 999.
    static qint64 publicationSubtypeForMIMETypeEntry(const Entry& entry);
    static qint64 publicationTypeForMIMETypeEntry(const Entry& entry);

    // The one row whose kind is the document's Drive type; none when no row
    // or several rows have it (only PDFs are unambiguous).
    static Entry unambiguousMIMEEntryForGoogleDoc(const ZRGoogleDriveEntry& document);
    static QString unambiguousExtensionForGoogleDoc(const ZRGoogleDriveEntry& document);
    static QString unambiguousMIMETypeForGoogleDoc(const ZRGoogleDriveEntry& document);

private:
    const QString m_extension;
    const QString m_MIMEType;
    const QString m_className;
};
