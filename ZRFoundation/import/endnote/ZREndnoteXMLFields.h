/*
 * Pairs each value an EndNote record can hold with two look-up paths, one per dialect, so
 * importing code asks for a field and never spells an element name. ZREndnoteXMLRecord picks the
 * path that fits its dialect, compares it with the names of an element and its ancestors, and
 * returns what matches. The constants hold only literal pointers and live for the whole program,
 * so code may keep references to them.
 */
#pragma once

#include "ZRFoundation/import/endnote/ZREndnoteXMLRecord.h"

// The EndNote XML fields the field mapping and the reference-type
// adjustments read, in both dialects.
namespace zr::endnote {

inline constexpr ZREndnoteXMLField abstract{"ABSTRACT", "abstract"};
inline constexpr ZREndnoteXMLField authorAddress{"AUTHOR_ADDRESS", "auth-address"};
inline constexpr ZREndnoteXMLField electronicResourceNumber{"ELECTRONIC_RESOURCE_NUMBER", "electronic-resource-num"};
// A path segment is compared with the whole element name, so this field does not pick up
// "research-notes" or "RESEARCH_NOTES".
inline constexpr ZREndnoteXMLField notes{"NOTES", "notes"};
inline constexpr ZREndnoteXMLField researchNotes{"RESEARCH_NOTES", "research-notes"};
inline constexpr ZREndnoteXMLField issue{"ISSUE", "issue"};
inline constexpr ZREndnoteXMLField number{"NUMBER", "number"};
inline constexpr ZREndnoteXMLField pages{"PAGES", "pages"};
inline constexpr ZREndnoteXMLField accessionNumber{"ACCESSION_NUMBER", "accession-num"};
// The parent segment matters in the lower-case dialect: a "title" element whose parent is not
// "titles" does not match.
inline constexpr ZREndnoteXMLField title{"TITLE", "titles/title"};
// Files write the hyphenated name; an underscore spelling is read as well.
inline constexpr ZREndnoteXMLField tertiaryTitle{"TERTIARY_TITLE", "titles/tertiary-title|titles/tertiary_title"};
inline constexpr ZREndnoteXMLField altTitle{"ALT_TITLE", "titles/alt-title"};
inline constexpr ZREndnoteXMLField shortTitle{"SHORT_TITLE", "titles/short-title"};
inline constexpr ZREndnoteXMLField translatedTitle{"TRANSLATED_TITLE", "titles/translated-title"};
inline constexpr ZREndnoteXMLField fullTitle{"FULL_TITLE", "periodical/full-title"};
inline constexpr ZREndnoteXMLField secondaryTitle{"SECONDARY_TITLE", "titles/secondary-title"};
inline constexpr ZREndnoteXMLField abbreviation{"ABBR", "periodical/abbr-1"};
// All three URL lists end in "url" elements; only the parent segment keeps related, web and PDF
// links apart.
inline constexpr ZREndnoteXMLField relatedURL{"URL", "urls/related-urls/url"};
inline constexpr ZREndnoteXMLField webURL{"WEB_URL", "urls/web-urls/url"};
inline constexpr ZREndnoteXMLField pdfURL{"PDF", "urls/pdf-urls/url"};
inline constexpr ZREndnoteXMLField database{"database", "database"};
inline constexpr ZREndnoteXMLField volume{"VOLUME", "volume"};
inline constexpr ZREndnoteXMLField section{"SECTION", "section"};
inline constexpr ZREndnoteXMLField numberOfVolumes{"NUM_VOLS", "num-vols"};
inline constexpr ZREndnoteXMLField edition{"EDITION", "edition"};
inline constexpr ZREndnoteXMLField month{"MONTH", "month"};
inline constexpr ZREndnoteXMLField year{"YEAR", "dates/year"};
// Only the end of an element's ancestry has to match, so "pub-dates" itself may sit at any depth
// inside the record, for example within "dates".
inline constexpr ZREndnoteXMLField date{"DATE", "pub-dates/date"};
inline constexpr ZREndnoteXMLField publicationLocation{"PUB_LOCATION", "pub-location"};
inline constexpr ZREndnoteXMLField publisher{"PUBLISHER", "publisher"};
inline constexpr ZREndnoteXMLField originalPublication{"ORIG_PUB", "orig-pub"};
inline constexpr ZREndnoteXMLField isbn{"ISBN", "isbn"};
inline constexpr ZREndnoteXMLField callNumber{"CALL_NUM", "call-num"};
inline constexpr ZREndnoteXMLField label{"LABEL", "label"};
inline constexpr ZREndnoteXMLField workType{"WORK_TYPE", "work-type"};
inline constexpr ZREndnoteXMLField reviewedItem{"REVIEWED_ITEM", "reviewed-item"};
inline constexpr ZREndnoteXMLField language{"LANGUAGE", "language"};
inline constexpr ZREndnoteXMLField issn{"ISSN", "issn"};
inline constexpr ZREndnoteXMLField doi{"DOI", "doi"};
inline constexpr ZREndnoteXMLField authors{"AUTHORS/AUTHOR", "authors/author"};
// The upper-case dialect has no name for this list or the three after it. The null makes a look-up
// in such a record yield no elements and no text, not an error.
inline constexpr ZREndnoteXMLField secondaryAuthors{nullptr, "secondary-authors/author"};
inline constexpr ZREndnoteXMLField tertiaryAuthors{nullptr, "tertiary-authors/author"};
inline constexpr ZREndnoteXMLField subsidiaryAuthors{nullptr, "subsidiary-authors/author"};
inline constexpr ZREndnoteXMLField translatedAuthors{nullptr, "translated-authors/author"};
// A single segment matches at any depth, so keywords are found whether or not a list element
// encloses them.
inline constexpr ZREndnoteXMLField keyword{"KEYWORD", "keyword"};
inline constexpr ZREndnoteXMLField referenceType{"REFERENCE_TYPE", "ref-type"};
inline constexpr ZREndnoteXMLField custom1{"CUSTOM1", "custom1"};
inline constexpr ZREndnoteXMLField custom2{"CUSTOM2", "custom2"};
inline constexpr ZREndnoteXMLField custom3{"CUSTOM3", "custom3"};
inline constexpr ZREndnoteXMLField custom4{"CUSTOM4", "custom4"};
inline constexpr ZREndnoteXMLField custom5{"CUSTOM5", "custom5"};
inline constexpr ZREndnoteXMLField custom6{"CUSTOM6", "custom6"};

} // namespace zr::endnote
