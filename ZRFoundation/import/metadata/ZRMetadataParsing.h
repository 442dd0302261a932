#pragma once

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>

#include <memory>

class ZRPublication;
namespace zr::pdf {
class Document;
class Page;
struct TextRun;
} // namespace zr::pdf

// The name/value vocabularies that web pages and PDF files carry their
// bibliographic data in, put onto a publication: citation meta tags, Dublin
// Core, Wolters Kluwer health tags, PRISM, OpenURL ContextObject keys, Open
// Graph and NCBI page tags; XMP packets routed to them by name prefix; and
// COinS strings handed to the OpenURL keys.
//
// The element mappings take a name (compared without regard to letter case), a
// value and a publication, and answer the publication; an empty value changes
// nothing. Columns are set directly; container, contributor, keyword,
// identifier and address data go into the publication's temporary members.
// Type hints set a type only while the publication's type is still 999 (not
// yet known); "dc.type", "prism.aggregationtype" and "rft.genre" always set
// it. The record readers and the XMP reader fill the given publication, else
// a new temporary one of type 999 and subtype 999, and answer null for a null
// root.
class ZRMetadataParsing {
public:
    using Publication = std::shared_ptr<ZRPublication>;

    static Publication parseCitationNode(const QString& name, const QString& value, const Publication& publication);
    static Publication parseDublinCoreNode(const QString& name, const QString& value, const Publication& publication);
    static Publication parseWoltersKluwerNode(
        const QString& name, const QString& value, const Publication& publication);
    static Publication parsePrismNode(const QString& name, const QString& value, const Publication& publication);
    static Publication parseOpenURLNode(const QString& name, const QString& value, const Publication& publication);
    static Publication parseOpenGraphNode(const QString& name, const QString& value, const Publication& publication);
    static Publication parseNCBINode(const QString& name, const QString& value, const Publication& publication);

    // Every node after the root in document order, its name lower-cased,
    // through the element mapping when the reader's filter passes it and its
    // text has content. Text nodes have no name: the readers without a name
    // filter pass them on to be logged as unhandled.
    static Publication parseCitationRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parseDublinCoreRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parseWoltersKluwerRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parsePrismRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parseOpenURLRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parseOpenGraphRecord(const ZRXMLElement& root, const Publication& publication);
    static Publication parseNCBIRecord(const ZRXMLElement& root, const Publication& publication);

    // An XMP packet: every node after the root routed by its lower-cased name
    // prefix ("citation_", "dc", "wkhealth", "prism", "rft"); "dc:creator",
    // "dc:contributor" and "dc:subject" lists become one author entry or
    // keyword per item. Once five elements were mapped, a quality of 74 or
    // lower becomes 75.
    static Publication parseXMPRecord(const ZRXMLElement& root, const Publication& publication);
    // The packet of XMP text; null when the text is no XML.
    static Publication parseXMPText(const QString& text, const Publication& publication);
    // The values of one XMP property: the items of its single "rdf:Seq" or
    // "rdf:Bag" (a single item split on "; "), else its own text.
    static QStringList parseXMPBag(const ZRXMLElement& element);

    // The XMP packet of the PDF at the path (or of an opened document)
    // through parseXMPRecord; null when the file is no readable PDF, is
    // encrypted or has no packet.
    static Publication publicationFromXMPMetadataForURL(const QString& path, const Publication& publication);
    static Publication publicationFromXMPMetadataOfDocument(
        const zr::pdf::Document& document, const Publication& publication);
    // The DOIs the first page of the PDF names (the second page's when the
    // first names none): first those of its link addresses (each cut before
    // "?"), then those of its text; no duplicates, in the order found. Empty
    // when the file cannot be read as a PDF. The form taking an opened
    // document reads its pages through it, so text read before is not read
    // again.
    static QStringList parseDOIsfromPDFDocument(const QString& path);
    static QStringList parseDOIsfromPDFDocument(const zr::pdf::Document& document);

    // The title a page shows in its largest type: of the runs larger than 13
    // points, the first one of the largest size with at least 11 characters
    // (shorter ones are logged and passed over), its white space made plain
    // blanks, invisible characters removed, blanks collapsed and trimmed.
    // Empty when no run qualifies or the cleaned text is shorter than 11
    // characters.
    static QString parseTitlefromTextRuns(const QList<zr::pdf::TextRun>& runs);
    static QString parseTitlefromPDFPage(const zr::pdf::Page& page);
    // The title of the first page, else of the second; empty when the file
    // cannot be read as a PDF or neither page has one.
    static QString parseTitlefromPDFDocument(const QString& path);
    static QString parseTitlefromPDFDocument(const zr::pdf::Document& document);

    // A COinS text: XML entities turned back into characters, split at "&",
    // each piece percent-decoded ("+" a blank) and split at its first "=";
    // every key and value but "rdf:li" and "rdf:bag" through the OpenURL
    // mapping, in order. Fills a new temporary publication of type 999 and
    // subtype 999 when none is given.
    static Publication parseCoinsString(const QString& coins, const Publication& publication);
};

namespace zr::import {

// The five predefined XML entities and numeric character references turned
// back into characters; other text unchanged.
QString xmlUnescapedString(const QString& text);
// Percent escapes decoded as UTF-8 and "+" made a blank.
QString decodedCoinsString(const QString& text);

} // namespace zr::import
