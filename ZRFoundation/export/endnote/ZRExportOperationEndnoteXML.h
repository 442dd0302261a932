#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"
#include "platform/core/ZRError.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QString>

class ZRComposedDate;
class ZRPublication;

// The element dialects: 1 the upper-case form ("XML", "RECORDS", "RECORD",
// "TITLE" ...), any other value the lower-case form ("xml", "records",
// "record", "titles" ...) in which most texts sit in a "style" element.
inline constexpr qint64 ZREndnoteXMLFormatUpperCase = 1;
inline constexpr qint64 ZREndnoteXMLFormatLowerCase = 0;

// What an EndNote XML export asks of its exporter.
class ZRExportOperationDelegateEndnoteXML {
public:
    virtual ~ZRExportOperationDelegateEndnoteXML() = default;
    virtual qint64 endnoteXMLFormat() const = 0;
    // 1 container abbreviations where known, any other value full titles.
    virtual qint64 sourceFormat() const = 0;
};

// Writes the publications as one EndNote XML file. Every builder is a class
// operation that keeps no state, so that other parts write records and files
// without an operation.
//
// Texts are set as plain element text and escaped once, by the XML writer.
class ZRExportOperationEndnoteXML : public ZRExportOperation {
public:
    using ZRExportOperation::ZRExportOperation;

    QString className() const override { return QStringLiteral("ZRExportOperationEndnoteXML"); }
    // Writes the file with the exporter's dialect and source format (0 and 0
    // without an exporter that answers them).
    void performOperation() override;

    // Pretty-printed and written atomically. Fails with code 1101 when the
    // destination's folder is not writable or the write fails.
    static bool exportPublications(const ZRExportPublicationList& publications, qint64 format, qint64 sourceFormat,
        const QString& path, ZRError* error = nullptr);
    static ZRXMLDocument exportPublicationsToXML(
        const ZRExportPublicationList& publications, qint64 format, qint64 sourceFormat, const QString& path);

    // --- Records

    static int endnoteTypeForPublication(const ZRPublication& publication);
    // The reference type's name ("Journal Article" for a number outside the
    // table).
    static QString endnoteTypeName(int endnoteType);
    static ZRXMLElement entryTypeForEndnoteType(int endnoteType, qint64 format);
    static ZRXMLElement recordForPublication(
        ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat, const QString& path);

    // One element of the record each; a null element for none.
    static ZRXMLElement titlesForPublication(const ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat);
    static ZRXMLElement periodicalForPublication(const ZRPublication& publication, int endnoteType, qint64 format, qint64 sourceFormat);
    static ZRXMLElement contributorsForPublication(const ZRPublication& publication, int endnoteType, qint64 format);
    static ZRXMLElement labelForPublication(const ZRPublication& publication, qint64 format);
    static ZRXMLElement keywordsForPublication(const ZRPublication& publication, qint64 format);
    static ZRXMLElement urlsForPublication(const ZRPublication& publication, qint64 format);
    static ZRXMLElement dateForPublication(const ZRPublication& publication, qint64 format);
    static ZRXMLElement fieldElementForProperty(const QString& property, const ZRPublication& publication, qint64 format);

    // The group element of each role (0 authors, 1 editors, 2 photographers,
    // 3 translators) for the type in the lower-case dialect; "AUTHORS" in the
    // upper-case one.
    static QString contributorGroupName(int endnoteType, qint64 role, qint64 format);
    // Null for a property without an element (issn among them).
    static QString fieldNameForProperty(const QString& property, qint64 format);
    // The properties tried for field elements, in record order.
    static const QStringList& fieldProperties();

    // "file://localhost" and the primary file's path, percent-escaped; null
    // without a primary file.
    static QString pdfPathForPublication(const ZRPublication& publication);
    // The first three letters of the English month (from the month, else the
    // fuzzy month) and, when set, a blank and the day; null without a year or
    // month.
    static QString monthDayStringForEndnote(const ZRComposedDate& date);

private:
    static bool upper(qint64 format) { return format == ZREndnoteXMLFormatUpperCase; }
};
