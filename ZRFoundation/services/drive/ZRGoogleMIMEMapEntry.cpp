/*
 * Ties file extensions, MIME types and Drive kinds together through one constant table and answers
 * questions about it in several directions. The table and the index by extension are built on
 * first use and then shared, so lookups hand out pointers to the same immutable rows. A lookup
 * that finds nothing gives a null entry, which the publication subtype and type functions accept.
 * Going back from a Drive document to a file extension works when exactly one row has the
 * document's kind.
 */
#include "ZRFoundation/services/drive/ZRGoogleMIMEMapEntry.h"

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QSet>

ZRGoogleMIMEMapEntry::ZRGoogleMIMEMapEntry(QString extension, QString MIMEType, QString className)
    : m_extension(std::move(extension))
    , m_MIMEType(std::move(MIMEType))
    , m_className(std::move(className))
{ }

const QList<ZRGoogleMIMEMapEntry::Entry>& ZRGoogleMIMEMapEntry::sharedGoogleMIMEEntries()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // rows borrow their kind by reference, but the entries made from them hold their own strings,
    // so nothing points at the lambda's locals after it returns.
    static const QList<Entry> entries = [] {
        const QString document = ZRGoogleDriveDocumentMIMEType;
        const QString spreadsheet = ZRGoogleDriveSpreadsheetMIMEType;
        const QString presentation = ZRGoogleDrivePresentationMIMEType;
        // Row order matters where a MIME type occurs twice, because the search by MIME type stops
        // at the first hit: image/jpeg gives jpg, text/html gives html,
        // application/vnd.ms-powerpoint gives pps and text/tab-separated-values gives tsv.
        const struct {
            const char* extension;
            const char* mimeType;
            const QString& kind;
        } rows[] = {
            {"csv", "text/csv", document},
            {"doc", "application/msword", document},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", document},
            {"ods", "application/vnd.oasis.opendocument.spreadsheet", spreadsheet},
            {"odt", "application/vnd.oasis.opendocument.text", document},
            {"pps", "application/vnd.ms-powerpoint", presentation},
            {"ppt", "application/vnd.ms-powerpoint", presentation},
            {"rtf", "application/rtf", document},
            {"sxw", "application/vnd.sun.xml.writer", document},
            {"txt", "text/plain", document},
            {"xls", "application/vnd.ms-excel", spreadsheet},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", spreadsheet},
            {"jpg", "image/jpeg", document},
            {"jpeg", "image/jpeg", document},
            {"png", "image/png", document},
            {"bmp", "image/bmp", document},
            {"gif", "image/gif", document},
            {"html", "text/html", document},
            {"htm", "text/html", document},
            {"tsv", "text/tab-separated-values", document},
            {"tab", "text/tab-separated-values", document},
            {"pdf", "application/pdf", ZRGoogleDrivePDFMIMEType},
        };
        QList<Entry> made;
        for (const auto& row : rows)
            made.append(std::make_shared<const ZRGoogleMIMEMapEntry>(
                QString::fromLatin1(row.extension), QString::fromLatin1(row.mimeType), row.kind));
        return made;
    }();
    return entries;
}

const QHash<QString, ZRGoogleMIMEMapEntry::Entry>& ZRGoogleMIMEMapEntry::sharedGoogleMIMEEntryMapByExtension()
{
    static const QHash<QString, Entry> map = [] {
        QHash<QString, Entry> made;
        // Extensions must stay unique in the table: a second insert under one key would replace
        // the earlier row here, while the list would keep both.
        for (const Entry& entry : sharedGoogleMIMEEntries())
            made.insert(entry->extension(), entry);
        return made;
    }();
    return map;
}

ZRGoogleMIMEMapEntry::Entry ZRGoogleMIMEMapEntry::MIMETypeEntryForExtension(const QString& extension)
{
    // An unknown extension yields a null entry. PDF finds the pdf row, but .pdf does not, because
    // a leading dot is not stripped.
    return sharedGoogleMIMEEntryMapByExtension().value(extension.toLower());
}

ZRGoogleMIMEMapEntry::Entry ZRGoogleMIMEMapEntry::MIMETypeEntryForMIMEType(const QString& MIMEType)
{
    // The comparison is case-sensitive and covers the whole string, so a type followed by a
    // charset parameter does not match.
    for (const Entry& entry : sharedGoogleMIMEEntries())
        if (entry->MIMEType() == MIMEType)
            return entry;
    return nullptr;
}

qint64 ZRGoogleMIMEMapEntry::publicationSubtypeForMIMETypeEntry(const Entry& entry)
{
    if (!entry)
        return 999;
    if (const auto types = ZRImportController::sharedImportController()->supportedFileTypes()) {
        const QVariant row = types->value(entry->extension());
        const QVariantMap fields = row.toMap();
        // An absent field and a value that is no number both leave ok false, and the choice then
        // falls to the MIME type below.
        bool ok = false;
        const qint64 subtype = fields.value(QStringLiteral("default-subtype")).toLongLong(&ok);
        if (ok && fields.contains(QStringLiteral("default-subtype")))
            return subtype;
    }
    static const QSet<QString> tableTypes = {QStringLiteral("text/csv"), QStringLiteral("text/tab-separated-values"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")};
    static const QSet<QString> tableExtensions = {QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("tab"),
        QStringLiteral("xls"), QStringLiteral("xlsx")};
    static const QSet<QString> reportTypes = {QStringLiteral("application/msword"), QStringLiteral("application/rtf"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.oasis.opendocument.text"), QStringLiteral("application/vnd.sun.xml.writer")};
    const QString& type = entry->MIMEType();
    // Either test is enough, so an entry built with extension csv and some other type still counts
    // as a table. The subtype is independent of the Drive kind: the csv row has the document kind
    // but gets 316 here.
    if (tableTypes.contains(type) || tableExtensions.contains(entry->extension()))
        return 316;
    if (reportTypes.contains(type))
        return 700;
    if (type == QLatin1String("application/vnd.ms-powerpoint"))
        return 314;
    if (type == QLatin1String("text/html"))
        return 345;
    // The table's plain text, image and PDF rows end here when the import controller names no
    // subtype for them.
    return 999;
}

qint64 ZRGoogleMIMEMapEntry::publicationTypeForMIMETypeEntry(const Entry& entry)
{
    return ZRPublication::publicationTypeForPublicationSubtype(publicationSubtypeForMIMETypeEntry(entry));
}

ZRGoogleMIMEMapEntry::Entry ZRGoogleMIMEMapEntry::unambiguousMIMEEntryForGoogleDoc(const ZRGoogleDriveEntry& document)
{
    Entry first;
    int matches = 0;
    // The counter goes up for matching rows only, and its old value picks out the first of them.
    // For a spreadsheet ods, xls and xlsx match, so the count is 3 and the result is null; for a
    // PDF it is 1 and that row is returned.
    for (const Entry& entry : sharedGoogleMIMEEntries())
        if (entry->className() == document.mimeType && matches++ == 0)
            first = entry;
    return matches == 1 ? first : nullptr;
}

QString ZRGoogleMIMEMapEntry::unambiguousExtensionForGoogleDoc(const ZRGoogleDriveEntry& document)
{
    const Entry entry = unambiguousMIMEEntryForGoogleDoc(document);
    // A null string stands for no single answer, whether no row matched or several did.
    return entry ? entry->extension() : QString();
}

QString ZRGoogleMIMEMapEntry::unambiguousMIMETypeForGoogleDoc(const ZRGoogleDriveEntry& document)
{
    const Entry entry = unambiguousMIMEEntryForGoogleDoc(document);
    return entry ? entry->MIMEType() : QString();
}
