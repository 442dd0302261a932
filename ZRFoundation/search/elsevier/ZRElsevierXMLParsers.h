#pragma once

#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "platform/xml/ZRXMLNode.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class ZRPublication;

// The readers of the publisher's search API answers: an Atom feed whose
// "entry" elements carry Dublin Core ("dc:"), PRISM ("prism:") and the
// publisher's own elements. Each reader turns one entry element into a
// temporary publication; the Scopus and ScienceDirect readers add their
// API's identifiers, links and types and consolidate the record. The tables
// are built once per process and read-only afterwards; the readers keep no
// other state and may run on any thread.
class ZRElsevierAPIXMLParser {
public:
    // Fills the temporary publication from the entry and answers it; none
    // without an element or a publication. Does not consolidate.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(
        const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& publication);
    // A new temporary publication read from the entry and consolidated.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(const ZRXMLNode& node, qint64 assumedQuality);

    // Aggregation-type word to publication subtype, longest word first: the
    // first word the aggregation type contains decides, so "book series" and
    // "hand book series" win over "book".
    static const QList<QPair<QString, qint64>>& publicationSubtypesForAggregationTypeTerm();
    // Pattern to replacement template: the API's inferior markup becomes the
    // styled text's subscript.
    static const QList<QPair<QString, QString>>& htmlReplacementsForInlineXMLPatterns();
    // Each pattern replaced in the text, the result read as the styled-text
    // HTML subset, answered without default attributes.
    static ZRAttributedString attributedStringFromString(
        const QString& text, const QList<QPair<QString, QString>>& replacements);
};

class ZRScopusAPIXMLParser : public ZRElsevierAPIXMLParser {
public:
    // The shared reading and the Scopus parts into the given publication,
    // not consolidated; none without an element or a publication.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(
        const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& publication);
    // The shared reading, the eid, the record's page and the document type;
    // consolidated. None when nothing was read.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(const ZRXMLNode& node, qint64 assumedQuality);
    // Document-type code to subtype ("ar", "bk", "ch", "cp").
    static const QHash<QString, qint64>& publicationSubtypesForScopusSubtypeCode();
    // Document-type code to its English description (15 codes).
    static const QHash<QString, QString>& subtypeDescriptionsForScopusSubtypeCode();
};

class ZRScienceDirectAPIXMLParser : public ZRElsevierAPIXMLParser {
public:
    // The shared reading and the ScienceDirect parts into the given
    // publication, not consolidated; none without an element or a publication.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(
        const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& publication);
    // The shared reading, the eid, the Scopus eid, the record's page and open
    // access; consolidated. None when nothing was read.
    static std::shared_ptr<ZRPublication> publicationWithParsedXMLNode(const ZRXMLNode& node, qint64 assumedQuality);
    // Publication-type description to content-type expression (16 entries).
    static const QHash<QString, QString>& contentTypesForPublicationTypeDescriptions();
};
