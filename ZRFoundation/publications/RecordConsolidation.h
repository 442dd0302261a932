#pragma once

class ZRPublication;

// The steps that make a record built by an importer, a search engine or a web
// parser consistent before it is shown or stored. Each changes the temporary
// publication in memory and never saves it; none has a queue of its own (the
// consolidation service and the publications controller serialise them).
namespace zr::consolidation {

// How the publications controller's own steps differ from the service's.
enum class Rules {
    // Book or booklet follows the publisher, the ISBN, the ISSN and an ISSN of
    // the container description; a title or subtitle counts when present.
    Service,
    // Book or booklet follows the publisher and the ISSN only; a title or
    // subtitle counts when it has content.
    Controller,
};

// Type 999 / -999 and subtype 999 resolved to defaults, book and booklet told
// apart, and the privacy level of the final subtype.
void consolidateType(ZRPublication& publication, Rules rules);
// The container description of a chapter (book title and ISBN) or of a
// website article (scheme and host of its address), then the container kind.
void consolidateBundle(ZRPublication& publication);
// Raw person entries sorted into the four role lists.
void consolidateAuthors(ZRPublication& publication);
// Keyword entries made unique by name, the first of each name staying.
void consolidateKeywords(ZRPublication& publication);
// Styled title, standardised language, identifiers and chapter values moved
// into the container description, and the book title used as (sub)title.
void consolidateProperties(ZRPublication& publication, Rules rules);

} // namespace zr::consolidation
