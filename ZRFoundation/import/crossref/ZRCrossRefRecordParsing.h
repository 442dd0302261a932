#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/xml/ZRXMLElement.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class ZRPublication;

// One record of a CrossRef unixref document (a node that ".//doi_records/node()"
// selects) mapped onto a publication: columns, type and subtype, and the
// temporary container, contributor, identifier and address data that become
// rows when the publication is stored. Each method takes the record and an
// optional publication (a new temporary one is made when none is given) and
// returns the publication; a null record gives none. No state of its own, so
// records may be mapped on several threads at once (each document on one).
class ZRCrossRefRecordParsing {
public:
    // The whole mapping; marks the publication as matched (its metadata comes
    // from an authoritative source) and runs the five parts below.
    static std::shared_ptr<ZRPublication> parseCrossRefRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
    // The journal container; a new publication is a journal article.
    static std::shared_ptr<ZRPublication> parseCrossRefJournalInfoFromRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
    // The conference container; a new publication is a conference proceeding.
    static std::shared_ptr<ZRPublication> parseCrossRefConferenceInfoFromRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
    // Approval date, author, institution and degree; a new publication is a thesis.
    static std::shared_ptr<ZRPublication> parseCrossRefDissertationInfoFromRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
    // Description, institution and dates; a new publication is a database.
    static std::shared_ptr<ZRPublication> parseCrossRefDatabaseInfoFromRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
    // Institution name, acronym, department and place.
    static std::shared_ptr<ZRPublication> parseCrossRefInstitutionInfoFromRecord(
        const ZRXMLNode& record, const std::shared_ptr<ZRPublication>& publication);
};

namespace zr::import {

// The author-name map of a CrossRef contributor or person element: surname as
// last name, given name as first name, suffix, affiliation, an organisation as
// an institutional last name, and the element's "sequence" and
// "contributor_role" (as "role"). Empty when no name can be read.
QVariantMap parsedCrossRefAuthor(const ZRXMLElement& element);

// The date of the element's descendant "year", "month" and "day" elements
// (a conference date's "start_…" or "end_…" ones); none without a year.
std::optional<ZRComposedDate> parsedCrossRefComposedDate(const ZRXMLNode& element);
std::optional<ZRComposedDate> parsedCrossRefConferenceStartComposedDate(const ZRXMLNode& element);
std::optional<ZRComposedDate> parsedCrossRefConferenceEndComposedDate(const ZRXMLNode& element);

} // namespace zr::import
