// The publication type system: every vocabulary below is one table, read by
// the functions at the end of the file.

#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Display texts are keys of the host's string table; a key without a
// translation shows as itself.
QString publicationTypesLocalized(const char* key)
{
    // The key is both the lookup value and the fallback text, so changing a table string changes
    // what users see and detaches it from its translation. Qt reads the key as UTF-8, which
    // matters for a name such as "Résumé".
    return QCoreApplication::translate("ZRPublication", key);
}

// --- Type ranges

struct TypeRange {
    // The table holds no upper bounds, so moving this value also moves the end of the row before
    // it. With rows at 500 and 600, type 599 still belongs to the first and 600 to the second.
    qint64 lowest; // the range runs up to the next row's lowest - 1
    const char* entity;
    const char* name;
    const char* plural;
    // Belongs to the whole range, not to one type: 600 and 700 both answer 700, and every type
    // from 100 to 399 answers 323.
    qint64 defaultSubtype;
};

// The smallest qint64 as the first row's bound means no type can lie before the table. rangeOfType
// relies on this when it steps back one row without checking.
constexpr qint64 below = std::numeric_limits<qint64>::min();

// Rows must stay in ascending order of lowest, because rangeOfType searches them by bisection. The
// last row has no successor, so it takes every type from 800 upwards, while the first takes
// everything up to -400.
constexpr TypeRange typeRanges[] = {
    {below, "ZRChapter", "Chapter", "Chapters", -1000},
    {-399, "ZRWebsite", "Website", "Websites", -300},
    {-299, "ZRConference", "Conference", "Conferences", -200},
    {-199, "ZRPeriodical", "Periodical", "Periodicals", -100},
    // The container range answers the book's default subtype.
    {-99, "ZRAuthor", "Author", "Authors", 0},
    {0, "ZRBook", "Book", "Books", 0},
    {100, "ZRMedia", "Media", "Media", 323},
    {400, "ZRArticle", "Article", "Articles", 400},
    {500, "ZRPatent", "Patent", "Patents", 500},
    {600, "ZRReport", "Report", "Reports", 700},
    {800, "ZRPublication", "Publication", "Publications", 400},
};

// Answers for every qint64, including types that isValidPublicationType rejects, so callers need
// no null check. The reference points into a static table and stays valid for the whole run.
const TypeRange& rangeOfType(qint64 type)
{
    // Finds the first row that starts above the type; the row before it is the one that contains
    // it. For -300 the search stops at -299 and steps back to -399, the website row. For 650 it
    // stops at 800 and steps back to 600.
    const auto after = std::upper_bound(std::begin(typeRanges), std::end(typeRanges), type,
        [](qint64 value, const TypeRange& range) { return value < range.lowest; });
    // Stepping back also covers the end iterator: for 999 no row starts higher, and the
    // predecessor of the end is the last row.
    return *std::prev(after);
}

// Only these exact values are types. Range membership is looser: 100 falls in the media range and
// gets its names, yet it is not a valid type. The search is linear, so the order here is free.
constexpr qint64 validTypes[] = {-999, -300, -200, -100, 0, 300, 400, 500, 700, 999};

// Matched by equality and not by range, so a row serves one type and leaves its neighbours to the
// fallback icon.
struct TypeIcon {
    qint64 type;
    const char* icon;
};

constexpr TypeIcon typeIcons[] = {
    {0, "S-List-Type-Book-N"},
    {300, "S-List-Type-Media-N"},
    {500, "S-List-Type-PatentLaw-N"},
    {700, "S-List-Type-Report-N"},
};

// --- Subtypes

struct Subtype {
    // The search key, which must be unique and ascending. A row out of order could make the binary
    // search miss it or other rows, and those subtypes would then be treated as unknown.
    qint64 subtype;
    const char* name;
    const char* plural; // null: the name followed by "s"
    const char* icon; // after "icon_"
    // The subtype of the bundle that holds such a work, itself a key of this table: a journal
    // article (400) names -100, the journal. It can be a publication too, as a thesis chapter
    // names 10. Bundles also carry a value, which may be their own, as -100 does.
    qint64 container;
    // The level a new work of this subtype starts with, returned unchanged by
    // defaultPrivacyLevelForPublicationSubtype. Rows hold either 0 or priv.
    qint64 privacy;
};

// Short name that keeps the rows of the table on one line.
constexpr qint64 priv = ZRPrivacyLevelPrivate;

// In ascending order, for the binary search.
constexpr Subtype subtypes[] = {
    {-1099, "Chapter", nullptr, "general", -100, 0},
    {-1010, "Thesis Chapter", nullptr, "thesis", 10, 0},
    {-1000, "Book Chapter", nullptr, "book", 0, 0},
    {-999, "Bundle", nullptr, "general", -100, 0},
    {-300, "Website", nullptr, "url", -300, 0},
    {-299, "Conference", nullptr, "general", -200, 0},
    {-205, "Poster Session", nullptr, "poster", -200, 0},
    {-204, "Workshop", nullptr, "sculpture", -200, 0},
    {-203, "Seminar", nullptr, "presentation", -200, 0},
    {-202, "Meeting", nullptr, "personal", -200, 0},
    {-201, "Exposition", nullptr, "artwork", -200, 0},
    {-200, "Conference", nullptr, "conference", -200, 0},
    {-199, "Periodical", "Bundles", "book", -100, 0},
    {-110, "Law Report", nullptr, "book", -100, 0},
    {-102, "Newspaper", nullptr, "newspaper", -100, 0},
    {-101, "Magazine", nullptr, "magazine", -100, 0},
    {-100, "Journal", nullptr, "book", -100, 0},
    {0, "Book", nullptr, "book", 0, 0},
    {1, "Booklet", nullptr, "book", 0, 0},
    {10, "Thesis", "Theses", "thesis", 0, 0},
    {20, "eBook", nullptr, "book", 0, 0},
    {30, "Pamphlet", nullptr, "script", 0, 0},
    {40, "Manuscript", nullptr, "script", 0, 0},
    {99, "New Manuscript", nullptr, "script", 0, priv},
    {300, "Artwork", nullptr, "artwork", -201, 0},
    {301, "Map", nullptr, "map", -201, 0},
    {302, "Painting", nullptr, "painting", -201, 0},
    {303, "Sculpture", nullptr, "sculpture", -201, 0},
    {310, "Figure", nullptr, "photo", -200, 0},
    {311, "Chart", nullptr, "chart", -200, 0},
    {312, "Equation", nullptr, "equation", -200, 0},
    {313, "Poster", nullptr, "poster", -200, 0},
    {314, "Presentation", nullptr, "presentation", -200, 0},
    {315, "Abstract", nullptr, "scientific", -200, 0},
    {316, "Table", nullptr, "report", -200, 0},
    {317, "Diagram", nullptr, "chart", -200, 0},
    {318, "Illustration", nullptr, "painting", -201, 0},
    {319, "Lecture", nullptr, "conference", -200, 0},
    {320, "Audio", "Audio", "audio", -201, 0},
    {321, "Video", nullptr, "video", -201, 0},
    {322, "Film", nullptr, "movie", -201, 0},
    {323, "Multimedia", "Multimedia", "media", -201, 0},
    {324, "Musical Score", nullptr, "score", -201, 0},
    {325, "Photo", nullptr, "photo", -201, 0},
    {326, "Broadcast", nullptr, "recording", -201, 0},
    {327, "Interview", nullptr, "recording", -201, 0},
    {328, "Performance", nullptr, "play", -201, 0},
    {329, "Podcast", nullptr, "podcast", -201, 0},
    {330, "Speech", "Speeches", "script", -201, 0},
    {331, "Song", nullptr, "song", -201, 0},
    {340, "Digital Work", nullptr, "slides", -200, 0},
    {341, "Computer Program", nullptr, "software", -200, 0},
    {344, "Database", nullptr, "database", -200, 0},
    {345, "Data File", nullptr, "article", -200, 0},
    {350, "Meeting Notes", "Meeting Notes", "directory", -202, 0},
    {399, "Media", "Publications", "media", -100, 0},
    {400, "Journal Article", nullptr, "article", -100, 0},
    {401, "Magazine Article", nullptr, "magazine", -101, 0},
    {402, "Newspaper Article", nullptr, "newspaper", -102, 0},
    {403, "Website Article", nullptr, "url", -300, 0},
    {410, "Manuscript", nullptr, "manuscript", -100, priv},
    {415, "Preprint", nullptr, "article", -300, 0},
    {420, "Conference Proceeding", nullptr, "conference", -200, 0},
    {499, "Article", nullptr, "general", -100, 0},
    {500, "Patent", nullptr, "idea", -110, 0},
    {510, "Case", nullptr, "case", -110, 0},
    {511, "Hearing", nullptr, "hearing", -110, 0},
    {520, "Bill", nullptr, "script", -110, 0},
    {521, "Statute", nullptr, "script", -110, 0},
    {522, "Government Document", nullptr, "capitol", -110, 0},
    {523, "Regulation", nullptr, "script", -110, 0},
    {524, "Prospectus", "Prospecti", "report", -110, 0},
    {525, "Contract", nullptr, "contract", -110, priv},
    {526, "Ruling", nullptr, "chat", -110, 0},
    {527, "Constitution", nullptr, "capitol", -110, 0},
    {528, "Treaty", "Treaties", "contract", -110, 0},
    {599, "Legal Document", nullptr, "script", -110, 0},
    {700, "Report", nullptr, "report", -100, 0},
    {701, "Techreport", nullptr, "techreport", -100, 0},
    {702, "Scientific Report", nullptr, "scientific", -100, 0},
    {703, "Grant", nullptr, "grant", -100, priv},
    {704, "Assignment", nullptr, "contract", -100, 0},
    {710, "Manual", nullptr, "manual", -100, 0},
    {711, "Catalog", nullptr, "binder", -100, 0},
    {712, "Directory", "Directories", "directory", -100, priv},
    {713, "Reference", nullptr, "cabinet", -100, 0},
    {714, "Quote", nullptr, "script", -100, priv},
    {715, "Invoice", nullptr, "invoice", -100, priv},
    {716, "Résumé", nullptr, "author", -100, priv},
    {717, "Protocol", nullptr, "script", -100, 0},
    {718, "Design", nullptr, "artwork", -100, priv},
    {719, "Plan", nullptr, "artwork", -100, priv},
    {720, "Standard", nullptr, "report", -100, 0},
    {721, "Syllabus", "Syllabi", "binder", -100, 0},
    {722, "Brochure", nullptr, "book", -100, 0},
    {723, "Recipe", nullptr, "recipe", -100, 0},
    {750, "Press Release", nullptr, "announcement", -300, 0},
    {799, "Personal Communication", nullptr, "personal", -200, priv},
    {999, "General", "Publications", "general", -100, 0},
};

// Shared lookup behind the subtype functions. It gives null for a number without a row, and each
// caller picks its own fallback for that case. The pointer refers to static data and must not be
// freed.
const Subtype* subtypeRow(qint64 subtype)
{
    // lower_bound yields the first row not below the wanted number, which need not be that number.
    const auto it = std::lower_bound(std::begin(subtypes), std::end(subtypes), subtype,
        [](const Subtype& row, qint64 value) { return row.subtype < value; });
    // The end test has to come first, since the iterator cannot be read there. The equality test
    // rejects gaps: 305 lands on the row for 310 and gives null, while 1000 runs off the end and
    // gives null as well.
    return it != std::end(subtypes) && it->subtype == subtype ? &*it : nullptr;
}

// --- Works of a container

struct ContainedSubtype {
    // Each container appears once; with a duplicate, the earlier row would win.
    qint64 container;
    qint64 publication;
};

// The way back from a container to the work it typically holds. It is not a strict inverse of the
// container column: -204 leads to 420, but 420 names -200 as its container. Containers without a
// row, such as 0, get the book chapter fallback.
constexpr ContainedSubtype containedSubtypes[] = {
    {10, -1010},
    {-300, 403},
    {-205, 313},
    {-204, 420},
    {-203, 420},
    {-202, 420},
    {-201, 420},
    {-200, 420},
    {-110, 510},
    {-102, 402},
    {-101, 401},
    {-100, 400},
};

// --- Metadata quality

struct QualityScore {
    // Compared for equality, so the levels are not thresholds: 60 does not inherit the score of 50
    // but gets 0.0.
    qint64 level;
    double score;
};

constexpr QualityScore qualityScores[] = {
    {10, 1.0},
    {25, 2.0},
    {50, 5.0},
    {90, 50.0},
    {99, 200.0},
    {999, 999999.0},
};

// --- Web hosts

struct HostSubtype {
    // Sought anywhere in the host name, ignoring case, so subdomains and country domains match
    // too. The shorter the text, the more unrelated hosts it will catch.
    const char* host;
    qint64 subtype;
};

// The first match in this order decides. "youtu.be" and "flic.kr" are the
// short-link hosts of the same services: real shared links use them.
constexpr HostSubtype hostSubtypes[] = {
    {"youtube", 321},
    {"youtu.be", 321},
    {"flickr", 325},
    {"flic.kr", 325},
    {"slideshare", 314},
    {"ncbi.nlm.nih.gov", 400},
    {"arxiv.org", 415},
};

// Kept apart from HostSubtype because a host can determine the kind without affecting the subtype:
// a "wikipedia" host has a kind here but still gets the website article subtype.
struct HostKind {
    const char* host;
    const char* kind;
};

// These kinds are returned as written, without a string-table lookup.
constexpr HostKind hostKinds[] = {
    {"twitter", "Tweet"},
    {"wikipedia", "Wikipedia Entry"},
};

// --- Genres

enum class Test { Begins, Ends, Equals, Contains };

// Only Localized and AsIs read the kind text of a row, so those rows must supply one; rows with
// the other two modes leave it null.
enum class KindMode {
    Unchanged, // the kind column is left as it is
    Localized, // the kind is a string-table key
    AsIs, // the kind is stored without lookup
    Input, // the kind is the phrase as given
};

// Decides how far a matched row reaches into the publication. The kind is handled before the rule
// is looked at, so all three rules can set it.
enum class Rule {
    Plain, // type and subtype from the row
    Study, // only a general publication becomes a report
    KindOnly, // the kind, nothing else
};

// One rule for recognising a genre phrase. The words must be written in lower case, since the
// phrase is lowered before the comparison and three of the four tests are case-sensitive.
struct Genre {
    Test test;
    // A second spelling that matches the same way (null for none).
    const char* words[2];
    KindMode kindMode;
    const char* kind;
    // Also determines the type, which is derived from it when the row is applied. A KindOnly row's
    // value is not used.
    qint64 subtype;
    Rule rule;
};

using enum Test;
using enum KindMode;

// Builds a row with a single spelling. Rows with two spellings are written out in braces instead,
// and must then name their rule explicitly.
constexpr Genre genre(
    Test test, const char* word, KindMode mode, const char* kind, qint64 subtype, Rule rule = Rule::Plain)
{
    return {test, {word, nullptr}, mode, kind, subtype, rule};
}

// Fixes the subtype at 700 and the rule at Study together, so that a study row cannot be given one
// without the other.
constexpr Genre study(Test test, const char* word, KindMode mode, const char* kind)
{
    return {test, {word, nullptr}, mode, kind, 700, Rule::Study};
}

// The first row whose test holds decides. There are no word boundaries: a
// "begins map" holds for "maps" and for "mapping" alike.
constexpr Genre genres[] = {
    genre(Begins, "journal article", Unchanged, nullptr, 400),
    genre(Begins, "letter", Localized, "Letter", 400),
    genre(Begins, "essay", Localized, "Essay", 400),
    genre(Begins, "comment", Localized, "Comment", 400),
    genre(Contains, "opinion", Localized, "Comment", 400),
    genre(Contains, "op-ed", Localized, "Comment", 400),
    genre(Contains, "correspondence", Localized, "Comment", 400),
    genre(Contains, "reply", Localized, "Comment", 400),
    genre(Contains, "dialog", Localized, "Comment", 400),
    genre(Contains, "column", Localized, "Column", 402),
    genre(Contains, "debate", Localized, "Debate", 400),
    genre(Contains, "rebuttal", Localized, "Rebuttal", 400),
    genre(Begins, "argument", Localized, "Argument", 400),
    genre(Contains, "erratum", Localized, "Erratum", 400),
    genre(Contains, "correction", Localized, "Erratum", 400),
    genre(Contains, "retract", Localized, "Retraction", 400),
    genre(Contains, "review", Localized, "Review", 400),
    genre(Contains, "insight", Localized, "Review", 400),
    genre(Begins, "abbreviation", Unchanged, nullptr, 713),
    genre(Begins, "abstract", Unchanged, nullptr, 315),
    genre(Contains, "dissertation", Unchanged, nullptr, 10),
    genre(Begins, "account book", Unchanged, nullptr, 700),
    genre(Equals, "addresses", Unchanged, nullptr, 330),
    genre(Begins, "advertisement", Unchanged, nullptr, 323),
    genre(Begins, "almanac", Localized, "Almanac", 0),
    genre(Begins, "anecdote", Localized, "Anecdotes", 0),
    genre(Begins, "animation", Localized, "Animation", 322),
    // "Anual Report" is the string-table key as it has always been stored.
    {Begins, {"annual report", "anual report"}, Localized, "Anual Report", 700, Rule::Plain},
    genre(Equals, "aphorisms and proverbs", Unchanged, nullptr, 0),
    genre(Begins, "architectural drawing", Unchanged, nullptr, 718),
    genre(Begins, "atlas", Unchanged, nullptr, 301),
    genre(Equals, "bibliography", Unchanged, nullptr, 713),
    genre(Equals, "biography", Localized, "Biography", 0),
    genre(Contains, "blog", Localized, "Blog", 403),
    genre(Begins, "book illustration", Unchanged, nullptr, 318),
    genre(Begins, "bookplate", Localized, "Bookplate", 30),
    genre(Begins, "broadside", Localized, "Broadside", 30),
    genre(Begins, "caricature", Localized, "Caricature", 300),
    genre(Begins, "cartoon", Localized, "Cartoon", 300),
    study(Begins, "case report", Localized, "Case Report"),
    genre(Contains, "chapter", Unchanged, nullptr, -1000),
    genre(Begins, "catalog", Unchanged, nullptr, 711),
    genre(Begins, "chart", Unchanged, nullptr, 311),
    genre(Equals, "chronology", Localized, "Chronology", 0),
    genre(Begins, "classical article", Localized, "Classical Article", 400),
    genre(Begins, "clinical conference", Localized, "Clinical Conference", 420),
    study(Begins, "clinical trial", Input, nullptr),
    study(Ends, "trial", Input, nullptr),
    genre(Begins, "collected work", Localized, "Collected Works", 0),
    genre(Begins, "collection", Unchanged, nullptr, 0),
    study(Equals, "comparative study", Localized, "Comparative Study"),
    genre(Begins, "congress", Unchanged, nullptr, 420),
    genre(Begins, "consensus development conference", Input, nullptr, 420),
    genre(Begins, "cookbook", Unchanged, nullptr, 0),
    // Catalogues spell it "comic"; "commic" is kept for records written with
    // the old spelling, and "Commic" stays the string-table key.
    {Begins, {"comic", "commic"}, Localized, "Commic", 318, Rule::Plain},
    genre(Begins, "database", Unchanged, nullptr, 344),
    genre(Equals, "diary", Localized, "Diary", 0),
    genre(Equals, "diaries", Localized, "Diary", 0),
    genre(Equals, "dictionary", Localized, "Dictionary", 713),
    genre(Equals, "directory", Unchanged, nullptr, 712),
    genre(Equals, "directories", Unchanged, nullptr, 712),
    genre(Begins, "documentary", Input, nullptr, 322),
    genre(Begins, "documentaries", Input, nullptr, 322),
    genre(Begins, "drawing", Unchanged, nullptr, 300),
    genre(Begins, "duplicate publication", Input, nullptr, 999, Rule::KindOnly),
    genre(Begins, "editorial", Localized, "Editorial", 400),
    genre(Begins, "encyclopedia", Localized, "Encyclopedia", 713),
    genre(Begins, "ephemera", AsIs, "Ephemera", 0),
    genre(Equals, "eulogy", AsIs, "Eulogy", 400),
    genre(Equals, "eulogies", AsIs, "Eulogy", 400),
    study(Begins, "evaluation stud", Localized, "Evaluation Study"),
    study(Begins, "examination question", Localized, "Examination Questions"),
    genre(Begins, "exhibition", Unchanged, nullptr, 300),
    genre(Begins, "festschrift", AsIs, "Festschrift", 0),
    genre(Begins, "fictional work", Localized, "Fictional Work", 0),
    genre(Begins, "formular", Localized, "Formulary", 717),
    genre(Begins, "form", Localized, "Form", 700),
    genre(Begins, "funeral sermon", Localized, "Funeral Sermon", 330),
    genre(Begins, "government publication", Unchanged, nullptr, 522),
    genre(Begins, "guidebooks", Localized, "Guidebook", 0),
    genre(Contains, "guideline", Input, nullptr, 717),
    genre(Begins, "graphic", AsIs, "Graphic", 318),
    genre(Begins, "handbooks", Localized, "Handbook", 710),
    genre(Begins, "herbal", Localized, "Herbals", 713),
    genre(Begins, "historical article", Localized, "Historical Article", 400),
    genre(Begins, "humor", Localized, "Humor", 0),
    genre(Equals, "in vitro", Localized, "In Vitro", 400),
    genre(Begins, "incunabula", AsIs, "Incunabula", 0),
    genre(Begins, "index", Localized, "Index", 713),
    genre(Begins, "instruction", Localized, "Instruction", 710),
    genre(Begins, "interactive tutorial", Localized, "Interactive Tutorial", 710),
    genre(Begins, "interview", Unchanged, nullptr, 327),
    genre(Begins, "introductory journal article", Localized, "Introductory Journal Article", 400),
    genre(Begins, "juvenile literature", Localized, "Juvenile Literature", 0),
    genre(Contains, "manual", Input, nullptr, 710),
    genre(Contains, "lecture", Localized, "Lecture Notes", 319),
    genre(Begins, "legal case", Unchanged, nullptr, 510),
    genre(Begins, "legislation", Unchanged, nullptr, 520),
    genre(Begins, "manuscript", Unchanged, nullptr, 40),
    genre(Begins, "map", Unchanged, nullptr, 301),
    genre(Begins, "meeting abstract", Unchanged, nullptr, 315),
    study(Begins, "meta-analysis", Localized, "Meta-Analysis"),
    genre(Begins, "monograph", Localized, "Monograph", 0),
    study(Begins, "multicenter stud", Localized, "Multicenter Study"),
    genre(Begins, "news", Unchanged, nullptr, 402),
    genre(Begins, "nurses' instruction", Localized, "Nurses' Instruction", 717),
    study(Begins, "outline", Localized, "Outline"),
    genre(Begins, "overall", Localized, "Reference", 0),
    genre(Begins, "patent", Unchanged, nullptr, 500),
    genre(Begins, "patient education handout", Localized, "Patient Education Handout", 30),
    genre(Begins, "periodical index", Localized, "Periodical Index", 713),
    genre(Begins, "periodical", Unchanged, nullptr, 400),
    genre(Begins, "personal narrative", Localized, "Personal Narrative", 0),
    genre(Begins, "pharmacop", Localized, "Pharmacopoeia", 713),
    genre(Begins, "phrase", Localized, "Phrases", 713),
    genre(Begins, "pictorial works", Localized, "Pictorial Work", 300),
    genre(Begins, "photo", Unchanged, nullptr, 325),
    genre(Begins, "image", Unchanged, nullptr, 325),
    genre(Begins, "poetr", Localized, "Poetry", 0),
    genre(Begins, "popular work", Localized, "Popular Work", 0),
    genre(Begins, "portrait", Localized, "Portrait", 300),
    genre(Begins, "postcard", Localized, "Postcard", 300),
    genre(Begins, "poster", Unchanged, nullptr, 313),
    genre(Contains, "presentation", Unchanged, nullptr, 314),
    genre(Begins, "price list", Localized, "Price List", 713),
    genre(Begins, "programmed instruction", Localized, "Programmed Instruction", 713),
    genre(Begins, "program", Localized, "Program", 713),
    genre(Begins, "prospect", Unchanged, nullptr, 524),
    genre(Begins, "publication component", Localized, "Publication Components", 0),
    genre(Begins, "publication format", Localized, "Publication Formats", 713),
    genre(Begins, "resource guides", Localized, "Resource Guide", 713),
    genre(Begins, "sermons", Localized, "Sermon", 330),
    study(Begins, "statistic", Input, nullptr),
    genre(Begins, "table", Unchanged, nullptr, 316),
    genre(Begins, "technical report", Unchanged, nullptr, 701),
    genre(Begins, "terminolog", Localized, "Terminology", 713),
    genre(Begins, "textbook", Localized, "Textbook", 0),
    study(Begins, "twin study", Localized, "Twin Study"),
    genre(Begins, "unedited footage", Localized, "Unedited Footage", 321),
    genre(Begins, "union lists", Localized, "Union List", 713),
    genre(Begins, "unpublished", Unchanged, nullptr, 410),
    study(Begins, "validation stud", Localized, "Validation Study"),
    genre(Begins, "webcast", Localized, "Webcast", 329),
    study(Contains, "white paper", Localized, "White Paper"),
    genre(Contains, "book", Unchanged, nullptr, 0),
    genre(Contains, "chat", Localized, "Chat", 799),
    genre(Contains, "magazine", Unchanged, nullptr, 401),
    genre(Contains, "report", Unchanged, nullptr, 700),
};

// The array takes its size from its rows, so a row lost or added by accident would otherwise go
// unnoticed. Update the number along with the table. The order of the rows, which decides between
// overlapping words, is not checked.
static_assert(std::size(genres) == 148, "one row per genre rule");
// Counts rows only. It does not verify the ascending order that subtypeRow depends on, so a new
// row must be inserted at its sorted place by hand.
static_assert(std::size(subtypes) == 99, "one row per subtype");

// Expects a phrase already in lower case; "Atlas" as typed would fail the "atlas" row.
bool holds(Test test, const QString& phrase, const char* word)
{
    const QString text = QString::fromUtf8(word);
    switch (test) {
    case Begins:
        return phrase.startsWith(text);
    case Ends:
        return phrase.endsWith(text);
    case Equals:
        return phrase == text;
    case Contains:
        return phrase.contains(text, Qt::CaseInsensitive);
    }
    // Not reached for the four enumerators, which all return above; it gives the function a result
    // for any other value.
    return false;
}

// Scans from the top, so a specific word must stand above a general one that also fits.
// "Formulary" meets "formular" before "form" and becomes 717 instead of 700; "book chapter" meets
// "chapter" long before "book" and becomes -1000. Null means that no row fits, which is also the
// result for an empty phrase.
const Genre* genreOf(const QString& phrase)
{
    for (const Genre& row : genres) {
        // Both spellings are tried before the next row, so they share one rank in the order.
        for (const char* word : row.words) {
            // The null test does more than protect the conversion: a null word would turn into an
            // empty string, and since every phrase begins with the empty string, a "begins" row
            // would match everything.
            if (word && holds(row.test, phrase, word))
                return &row;
        }
    }
    return nullptr;
}

// Restricts matching to the host. A service name that appears only in the path or query of a link
// has no effect.
QString hostOf(const QUrl& url)
{
    // Empty for a URL without a host, such as a relative one; both callers test for that.
    return url.host(QUrl::FullyDecoded);
}

} // namespace

bool ZRPublication::isValidPublicationType(qint64 type)
{
    return std::find(std::begin(validTypes), std::end(validTypes), type) != std::end(validTypes);
}

bool ZRPublication::isValidPublicationSubtype(qint64 subtype)
{
    // Any number with a row counts, bundles and chapters included, not just publications.
    return subtypeRow(subtype) != nullptr;
}

QString ZRPublication::entityForPublicationType(qint64 type)
{
    // The entity is an identifier and is returned untranslated, unlike the two display names
    // below.
    return QString::fromLatin1(rangeOfType(type).entity);
}

QString ZRPublication::entityDisplayNameForPublicationType(qint64 type)
{
    return publicationTypesLocalized(rangeOfType(type).name);
}

QString ZRPublication::entityDisplayPluralNameForPublicationType(qint64 type)
{
    return publicationTypesLocalized(rangeOfType(type).plural);
}

qint64 ZRPublication::defaultSubtypeForPublicationType(qint64 type)
{
    return rangeOfType(type).defaultSubtype;
}

QString ZRPublication::iconNameForPublicationType(qint64 type)
{
    for (const TypeIcon& row : typeIcons) {
        if (row.type == type)
            return QString::fromLatin1(row.icon);
    }
    // Stands for every type without a row, not only articles: -100 and 999 end up here as well.
    return QStringLiteral("S-List-Type-Article-N");
}

QString ZRPublication::entityDisplayNameForPublicationSubtype(qint64 subtype)
{
    if (const Subtype* row = subtypeRow(subtype))
        return publicationTypesLocalized(row->name);
    // Without a row the sign is the only clue, as bundles have negative numbers: -50 reads
    // "Bundle" and 50 reads "Publication". Zero has a row of its own, the book.
    return publicationTypesLocalized(subtype < 0 ? "Bundle" : "Publication");
}

QString ZRPublication::entityDisplayPluralNameForPublicationSubtype(qint64 subtype)
{
    const Subtype* row = subtypeRow(subtype);
    if (!row)
        return publicationTypesLocalized(subtype < 0 ? "Bundles" : "Publications");
    if (row->plural)
        return publicationTypesLocalized(row->plural);
    // The "s" joins the key before the lookup, so the string table needs an entry for the complete
    // plural, such as "Book Chapters". The array is a named local because constData points into it
    // and must remain valid during the call.
    const QByteArray plural = QByteArray(row->name) + 's';
    return publicationTypesLocalized(plural.constData());
}

QString ZRPublication::iconNameForPublicationSubtype(qint64 subtype)
{
    const Subtype* row = subtypeRow(subtype);
    // An unknown subtype gives "icon_general", so the result is never a bare prefix.
    return QStringLiteral("icon_") + QString::fromLatin1(row ? row->icon : "general");
}

qint64 ZRPublication::bundleSubtypeForPublicationSubtype(qint64 subtype)
{
    const Subtype* row = subtypeRow(subtype);
    // An unknown subtype is assigned to a journal, whatever its sign.
    return row ? row->container : ZRPublicationSubtypeJournal;
}

QString ZRPublication::bundleDisplayNameForPublicationSubtype(qint64 subtype)
{
    // Two lookups in the same table: a video (321) names container -201, whose row reads
    // "Exposition".
    return entityDisplayNameForPublicationSubtype(bundleSubtypeForPublicationSubtype(subtype));
}

qint64 ZRPublication::publicationSubtypeForBundleSubtype(qint64 bundleSubtype)
{
    for (const ContainedSubtype& row : containedSubtypes) {
        if (row.container == bundleSubtype)
            return row.publication;
    }
    return ZRPublicationSubtypeBookChapter;
}

QString ZRPublication::publicationDisplayNameForBundleSubtype(qint64 bundleSubtype)
{
    // Goes through the contained-work table and then the subtype table: -102 leads to 402, shown
    // as "Newspaper Article".
    return entityDisplayNameForPublicationSubtype(publicationSubtypeForBundleSubtype(bundleSubtype));
}

qint64 ZRPublication::defaultPrivacyLevelForPublicationSubtype(qint64 subtype)
{
    const Subtype* row = subtypeRow(subtype);
    // A subtype without a row is treated as public, so a new subtype that should start private
    // needs a row marked priv.
    return row ? row->privacy : ZRPrivacyLevelPublic;
}

double ZRPublication::qualityScoreForMetadataQualityLevel(qint64 level)
{
    for (const QualityScore& row : qualityScores) {
        if (row.level == level)
            return row.score;
    }
    // A level not listed scores zero, below every listed one.
    return 0.0;
}

// Judges by the host alone and does not load the page. The result is a usable subtype in every
// case, so a caller cannot tell an unrecognised host from a real website article.
qint64 ZRPublication::publicationSubtypeFromURL(const QUrl& url)
{
    const QString host = hostOf(url);
    if (!host.isEmpty()) {
        for (const HostSubtype& row : hostSubtypes) {
            if (host.contains(QLatin1String(row.host), Qt::CaseInsensitive))
                return row.subtype;
        }
    }
    return ZRPublicationSubtypeWebsiteArticle;
}

// A null string means that the host suggests no kind, which covers an empty host too.
QString ZRPublication::publicationKindFromURL(const QUrl& url)
{
    const QString host = hostOf(url);
    if (host.isEmpty())
        return {};
    for (const HostKind& row : hostKinds) {
        if (host.contains(QLatin1String(row.host), Qt::CaseInsensitive))
            return QString::fromLatin1(row.kind);
    }
    return {};
}

// Recognises a genre phrase and, if a publication is passed, also writes the result into it. With
// null it only classifies. The general subtype is returned for three different outcomes: no match,
// a kind-only row, and a study that may not change the publication. It therefore does not tell
// what subtype the publication holds, and the kind may have been set all the same.
qint64 ZRPublication::publicationSubtypeFromString(const QString& genre, ZRPublication* publication)
{
    // Only the lowered copy is matched. The original phrase is kept for Input rows, so "Clinical
    // Trial, Phase II" is stored with its capitals.
    const Genre* row = genreOf(genre.toLower());
    // Returns before anything is written, so an unrecognised phrase leaves the publication as it
    // was.
    if (!row)
        return ZRPublicationSubtypeGeneral;
    // The kind is stored ahead of the rule checks below, because they can return early. A journal
    // article given "Twin Study" receives that kind although its subtype stays 400.
    if (publication) {
        switch (row->kindMode) {
        case Unchanged:
            break;
        case Localized:
            publication->setKind(publicationTypesLocalized(row->kind));
            break;
        case AsIs:
            publication->setKind(QString::fromUtf8(row->kind));
            break;
        case Input:
            // Passes the caller's spelling, not the row's word, which may be only a fragment such
            // as "guideline".
            publication->setKind(genre);
            break;
        }
    }
    // Type and subtype stay untouched: a "duplicate publication" remark says nothing about what
    // the work is.
    if (row->rule == Rule::KindOnly)
        return ZRPublicationSubtypeGeneral;
    // A study says how the work was done, not what it is: only a
    // publication of no particular kind becomes a report. Without a
    // publication there is nothing to tell.
    if (row->rule == Rule::Study && (!publication || publication->subtype() != ZRPublicationSubtypeGeneral))
        return ZRPublicationSubtypeGeneral;
    // Reached by plain rows and by studies on a general publication. "Atlas" thus sets subtype 301
    // whatever the publication held before, whereas "Twin Study" sets 700 only in place of the
    // general subtype.
    if (publication) {
        // The type is derived from the same subtype that is stored next, which keeps the two in
        // step; setting one alone would leave them contradicting each other.
        publication->setType(publicationTypeForPublicationSubtype(row->subtype));
        publication->setSubtype(row->subtype);
    }
    return row->subtype;
}
