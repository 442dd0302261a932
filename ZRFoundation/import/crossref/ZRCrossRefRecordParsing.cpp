/*
 * Turns a CrossRef XML record into a publication: titles, dates, pages, identifiers, contributors,
 * kind, and the data of the book, journal, conference, dissertation, database or institution
 * around it. One walk of the record collects the nodes of a fixed table of paths; the mapping
 * functions then read those lists and write to the publication they are given. Values with no
 * field of their own go into temporary dictionaries on the publication, for the bundle, the
 * identifiers, the URLs and the authors. The mapping steps run in a fixed order and share the
 * publication as their state, since many of them fill a field only while it is empty and set a
 * type only while it is unknown. The narrower entry points run a single mapping step on a walk of
 * their own.
 */
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"
#include "platform/xml/ZRXMLSubtreeWalk.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace zr::import;

namespace {

// The type that stands for a kind not known yet. typeCheck replaces this value and leaves every
// other one alone.
constexpr qint64 kGeneral = 999;

// What the mapping reads of a record, each a location path below the record
// in XPath's sense: ".//a/b" is every b whose parent a lies below the record
// (not the record itself), in document order. The record is walked once and
// every path is answered from that walk; a path runs no XPath evaluation.
// Each path's steps are written down once, in `pathSteps` below.
enum class Path : int {
    // The numbers index pathSteps, PathIndex::testBits and RecordNodes::m_found, so a new path
    // needs its table row at the same position as its name here.
    Title,
    Subtitle,
    OriginalTitle,
    FirstPage,
    LastPage,
    OtherPages,
    ArticleNumber,
    OnlineDate,
    PrintDate,
    OtherDate,
    Volume,
    Issue,
    DOI,
    Resource,
    PII,
    SICI,
    CODEN,
    PDF,
    CrawledPDF,
    PaperContributors,
    ItemContributors,
    BookContributors,
    BookSeriesContributors,
    Contributors,
    Journal,
    Book,
    Chapter,
    BookTitle,
    BookSeriesTitle,
    Conference,
    Dissertation,
    ReportPaper,
    Standard,
    Database,
    Edition,
    ComponentNumber,
    SeriesNumber,
    PrintISBN,
    ISBN,
    PublisherName,
    PublisherPlace,
    BookSeriesName,
    BookSeriesSeriesName,
    BookSeriesPrintISSN,
    BookSeriesSeriesPrintISSN,
    BookSeriesISSN,
    BookSeriesSeriesISSN,
    JournalTitle,
    JournalAbbreviation,
    JournalMetadata,
    JournalPrintISSN,
    JournalISSN,
    ConferenceName,
    ConferenceAcronym,
    ConferenceTheme,
    ConferenceSponsor,
    ConferenceNumber,
    ConferenceLocation,
    ConferenceDate,
    ProceedingsTitle,
    ProceedingsPublisher,
    SeriesName,
    ApprovalDate,
    DissertationPerson,
    DissertationInstitution,
    Degree,
    DatabaseDescription,
    DatabaseInstitution,
    DatabaseCreated,
    DatabasePublished,
    DatabaseUpdated,
    InstitutionName,
    InstitutionAcronym,
    InstitutionDepartment,
    InstitutionPlace,
    // Not a path: the number of paths, which sizes the result array. It has to stay last.
    Count
};

// One step of a path: an element of the name (with the attribute's value
// when one is given), or with `except` any element but one of the name.
struct Step {
    std::string_view name;
    std::string_view attribute = {};
    std::string_view value = {};
    // With this set, matches() looks at the name alone and ignores the attribute. An element whose
    // name has a prefix counts as a different name and so passes.
    bool except = false;
};

// Keeps the titles and DOI data held directly by a component out of the record's own. As it takes
// up a step, the element after it must lie at least two levels below the record: a "titles" that
// is a direct child of the record has no element above it to fill this step.
constexpr Step anyButComponent{"component", {}, {}, true};

// A path's steps from the top down; with `anyChild` the path ends in
// "/node()": every child node of the last step's element.
constexpr std::size_t mostSteps = 4;
// One row of the path table. The step array has a fixed size so that the table can be a
// compile-time constant; a path longer than mostSteps needs that constant raised.
struct PathSteps {
    Path path;
    std::array<Step, mostSteps> steps;
    // How many of the steps are in use. The rest are default steps with empty names, which the
    // loops over a path stop short of.
    int count;
    bool anyChild = false;
};

// Shorthand for a step that also asks for an attribute value, which must be equal as a whole.
constexpr Step attributed(std::string_view name, std::string_view attribute, std::string_view value)
{
    return Step{name, attribute, value};
}

// One row for each Path, in the order of the enumeration. The count has to equal the number of
// steps written: one too low would drop the last step and match its parent instead. For example,
// DOI reads as "a doi whose parent is doi_data, whose parent is anything but component".
constexpr PathSteps pathSteps[] = {
    {Path::Title, {anyButComponent, Step{"titles"}, Step{"title"}}, 3},
    {Path::Subtitle, {anyButComponent, Step{"titles"}, Step{"subtitle"}}, 3},
    {Path::OriginalTitle, {Step{"original_language_title"}}, 1},
    {Path::FirstPage, {Step{"first_page"}}, 1},
    {Path::LastPage, {Step{"last_page"}}, 1},
    {Path::OtherPages, {Step{"other_pages"}}, 1},
    {Path::ArticleNumber, {attributed("item_number", "item_number_type", "article-number")}, 1},
    {Path::OnlineDate, {attributed("publication_date", "media_type", "online")}, 1},
    {Path::PrintDate, {attributed("publication_date", "media_type", "print")}, 1},
    {Path::OtherDate, {attributed("publication_date", "media_type", "other")}, 1},
    {Path::Volume, {Step{"volume"}}, 1},
    {Path::Issue, {Step{"issue"}}, 1},
    {Path::DOI, {anyButComponent, Step{"doi_data"}, Step{"doi"}}, 3},
    {Path::Resource, {anyButComponent, Step{"doi_data"}, Step{"resource"}}, 3},
    {Path::PII, {attributed("identifier", "id_type", "pii")}, 1},
    {Path::SICI, {attributed("identifier", "id_type", "sici")}, 1},
    {Path::CODEN, {Step{"coden"}}, 1},
    {Path::PDF, {attributed("resource", "mime_type", "application/pdf")}, 1},
    {Path::CrawledPDF, {anyButComponent, attributed("item", "crawler", "iParadigms"), Step{"resource"}}, 3},
    {Path::PaperContributors, {Step{"conference_paper"}, Step{"contributors"}}, 2, true},
    {Path::ItemContributors, {Step{"content_item"}, Step{"contributors"}}, 2, true},
    {Path::BookContributors, {Step{"book_metadata"}, Step{"contributors"}}, 2, true},
    {Path::BookSeriesContributors, {Step{"book_series_metadata"}, Step{"contributors"}}, 2, true},
    {Path::Contributors, {Step{"contributors"}}, 1, true},
    {Path::Journal, {Step{"crossref"}, Step{"journal"}}, 2},
    {Path::Book, {Step{"crossref"}, Step{"book"}}, 2},
    {Path::Chapter, {attributed("content_item", "component_type", "chapter")}, 1},
    {Path::BookTitle, {Step{"book"}, Step{"book_metadata"}, Step{"titles"}, Step{"title"}}, 4},
    {Path::BookSeriesTitle, {Step{"book"}, Step{"book_series_metadata"}, Step{"titles"}, Step{"title"}}, 4},
    {Path::Conference, {Step{"crossref"}, Step{"conference"}}, 2},
    {Path::Dissertation, {Step{"crossref"}, Step{"dissertation"}}, 2},
    {Path::ReportPaper, {Step{"crossref"}, Step{"report-paper"}}, 2},
    {Path::Standard, {Step{"crossref"}, Step{"standard"}}, 2},
    {Path::Database, {Step{"crossref"}, Step{"database"}}, 2},
    {Path::Edition, {Step{"edition_number"}}, 1},
    {Path::ComponentNumber, {Step{"component_number"}}, 1},
    {Path::SeriesNumber, {Step{"series_number"}}, 1},
    {Path::PrintISBN, {attributed("isbn", "media_type", "print")}, 1},
    {Path::ISBN, {Step{"isbn"}}, 1},
    {Path::PublisherName, {Step{"publisher"}, Step{"publisher_name"}}, 2},
    {Path::PublisherPlace, {Step{"publisher"}, Step{"publisher_place"}}, 2},
    {Path::BookSeriesName, {Step{"book_metadata"}, Step{"series_metadata"}, Step{"titles"}, Step{"title"}}, 4},
    {Path::BookSeriesSeriesName,
        {Step{"book_series_metadata"}, Step{"series_metadata"}, Step{"titles"}, Step{"title"}}, 4},
    {Path::BookSeriesPrintISSN,
        {Step{"book_metadata"}, Step{"series_metadata"}, attributed("issn", "media_type", "print")}, 3},
    {Path::BookSeriesSeriesPrintISSN,
        {Step{"book_series_metadata"}, Step{"series_metadata"}, attributed("issn", "media_type", "print")}, 3},
    {Path::BookSeriesISSN, {Step{"book_metadata"}, Step{"series_metadata"}, Step{"issn"}}, 3},
    {Path::BookSeriesSeriesISSN, {Step{"book_series_metadata"}, Step{"series_metadata"}, Step{"issn"}}, 3},
    {Path::JournalTitle, {Step{"journal_metadata"}, Step{"full_title"}}, 2},
    {Path::JournalAbbreviation, {Step{"journal_metadata"}, Step{"abbrev_title"}}, 2},
    {Path::JournalMetadata, {Step{"journal_metadata"}}, 1},
    {Path::JournalPrintISSN, {Step{"journal_metadata"}, attributed("issn", "media_type", "print")}, 2},
    {Path::JournalISSN, {Step{"journal_metadata"}, Step{"issn"}}, 2},
    {Path::ConferenceName, {Step{"event_metadata"}, Step{"conference_name"}}, 2},
    {Path::ConferenceAcronym, {Step{"event_metadata"}, Step{"conference_acronym"}}, 2},
    {Path::ConferenceTheme, {Step{"event_metadata"}, Step{"conference_theme"}}, 2},
    {Path::ConferenceSponsor, {Step{"event_metadata"}, Step{"conference_sponsor"}}, 2},
    {Path::ConferenceNumber, {Step{"event_metadata"}, Step{"conference_number"}}, 2},
    {Path::ConferenceLocation, {Step{"event_metadata"}, Step{"conference_location"}}, 2},
    {Path::ConferenceDate, {Step{"event_metadata"}, Step{"conference_date"}}, 2},
    {Path::ProceedingsTitle, {Step{"proceedings_title"}}, 1},
    {Path::ProceedingsPublisher, {Step{"proceedings_metadata"}, Step{"publisher"}}, 2},
    {Path::SeriesName, {Step{"series_metadata"}, Step{"titles"}, Step{"title"}}, 3},
    {Path::ApprovalDate, {Step{"dissertation"}, Step{"approval_date"}}, 2},
    {Path::DissertationPerson, {Step{"dissertation"}, Step{"person_name"}}, 2},
    {Path::DissertationInstitution, {Step{"dissertation"}, Step{"institution"}}, 2},
    {Path::Degree, {Step{"dissertation"}, Step{"degree"}}, 2},
    {Path::DatabaseDescription, {Step{"database_metadata"}, Step{"description"}}, 2},
    {Path::DatabaseInstitution, {Step{"database_metadata"}, Step{"institution"}}, 2},
    {Path::DatabaseCreated, {Step{"database_metadata"}, Step{"database_date"}, Step{"creation_date"}}, 3},
    {Path::DatabasePublished, {Step{"database_metadata"}, Step{"database_date"}, Step{"publication_date"}}, 3},
    {Path::DatabaseUpdated, {Step{"database_metadata"}, Step{"database_date"}, Step{"update_date"}}, 3},
    {Path::InstitutionName, {Step{"institution_name"}}, 1},
    {Path::InstitutionAcronym, {Step{"institution_acronym"}}, 1},
    {Path::InstitutionDepartment, {Step{"institution_department"}}, 1},
    {Path::InstitutionPlace, {Step{"institution_place"}}, 1},
};
// RecordNodes sizes its result by Path::Count but is filled by row number, so a missing or surplus
// row must not compile.
static_assert(std::size(pathSteps) == std::size_t(Path::Count));
// A path's nodes are kept at its number: the rows follow the enumeration.
static_assert([] {
    for (std::size_t i = 0; i < std::size(pathSteps); ++i)
        if (std::size_t(pathSteps[i].path) != i)
            return false;
    return true;
}());

// An attribute test of the paths: [@attribute="value"] on an element of the name.
struct AttributeTest {
    std::string_view name;
    std::string_view attribute;
    std::string_view value;
};

// The paths and attribute tests that concern an element of one name.
struct NameUse {
    std::vector<int> elementPaths; // paths whose last step has the name
    std::vector<int> childPaths; // "/node()" paths whose last step has the name
    // Positions in PathIndex::tests of the attribute tests to be run on an element of this name.
    std::vector<int> tests;
};

// The path table turned round, keyed by element name, so that the walk looks at the few paths an
// element could end instead of trying all of them on each node. The keys are views of the table's
// string literals, which live as long as the program.
struct PathIndex {
    // Each different test once. Its position is also its bit number in Ancestor::passedTests.
    std::vector<AttributeTest> tests;
    std::unordered_map<std::string_view, NameUse> uses;
    // By path and step: the bit of the step's attribute test in
    // Ancestor::passedTests, 0 for a step without one.
    std::array<std::array<quint32, mostSteps>, std::size(pathSteps)> testBits{};

    // Numbers the attribute tests in table order: the item_number test becomes 0 with bit value 1,
    // the online publication_date 1 with bit value 2, the print one 2 with bit value 4. Each path
    // is then entered under the name of its last step.
    PathIndex()
    {
        for (int index = 0; index < int(std::size(pathSteps)); ++index) {
            const PathSteps& path = pathSteps[index];
            for (int i = 0; i < path.count; ++i) {
                const Step& step = path.steps[std::size_t(i)];
                // The step's bits stay 0, which matches() takes as nothing to test.
                if (step.attribute.empty())
                    continue;
                const AttributeTest test{step.name, step.attribute, step.value};
                // Rows that ask the same thing share one bit. The print issn test, for instance,
                // occurs in two series rows and one journal row but is run once for each issn
                // element.
                auto known = std::find_if(tests.begin(), tests.end(), [&](const AttributeTest& other) {
                    return other.name == test.name && other.attribute == test.attribute && other.value == test.value;
                });
                if (known == tests.end()) {
                    // One bit each in Ancestor::passedTests.
                    Q_ASSERT(tests.size() < 32);
                    // The size is read before the test is appended, so it is the position the test
                    // is about to get. The name gets an entry even when it is not the last step of
                    // a path: "item" is listed for its test alone, as the walk evaluates tests
                    // only on names it finds here.
                    uses[step.name].tests.push_back(int(tests.size()));
                    tests.push_back(test);
                    // Appending may have moved the vector's storage, so the iterator is taken anew
                    // before the bit is computed from it.
                    known = tests.end() - 1;
                }
                testBits[std::size_t(index)][std::size_t(i)] = 1u << (known - tests.begin());
            }
            // The last step alone decides where a path is filed. The steps above it are checked
            // later, against the chain of ancestors.
            const Step& last = path.steps[std::size_t(path.count - 1)];
            (path.anyChild ? uses[last.name].childPaths : uses[last.name].elementPaths).push_back(index);
        }
    }

    // Built on the first call, which C++ guarantees happens once even with several threads, and
    // constant from then on. That is why the walk can keep plain pointers to its NameUse entries.
    static const PathIndex& shared()
    {
        static const PathIndex index;
        return index;
    }
};

// An element on the way from the record down to the node the walk is at.
struct Ancestor {
    std::string_view name; // empty for a name with a prefix
    // Null when no path ends at this name and no attribute test concerns it. The element can still
    // serve as a middle step of a path, through its name.
    const NameUse* use = nullptr;
    quint32 passedTests = 0; // bit i: attribute test i holds
};

// `testBit` is the step's attribute test as PathIndex::testBits gives it.
bool matches(const Step& step, quint32 testBit, const Ancestor& element)
{
    // A prefixed element has an empty name here, so it passes this kind of step, while it fails
    // every step that asks for a name.
    if (step.except)
        return element.name != step.name;
    if (element.name != step.name)
        return false;
    return testBit == 0 || (element.passedTests & testBit) != 0;
}

// `chain` holds the elements from the record's child (index 1) down; the
// path's last step is at `bottom`, which must leave room above for the others
// (the record itself, at 0, takes no step: ".//" starts below it).
bool pathEndsAt(int pathNumber, const std::vector<Ancestor>& chain, int bottom, const PathIndex& index)
{
    const PathSteps& path = pathSteps[pathNumber];
    // Steps take up chain entries bottom down to bottom - count + 1, and the last of these must be
    // at least 1. With three steps, a doi at depth 3 uses entries 3, 2 and 1; at depth 2 it would
    // need entry 0, the record, and is turned down.
    if (bottom < path.count)
        return false;
    const auto& bits = index.testBits[std::size_t(pathNumber)];
    for (int i = 0; i < path.count; ++i) {
        // Compares from the bottom up: the last step with the element itself, the one before it
        // with the parent, and so on. Steps are parent and child, so no level may be skipped
        // between them.
        const auto step = std::size_t(path.count - 1 - i);
        if (!matches(path.steps[step], bits[step], chain[std::size_t(bottom - i)]))
            return false;
    }
    return true;
}

// The nodes of every path, from one walk of the record.
class RecordNodes {
public:
    // Walks the record once and appends each node to every path it ends. Because the walk goes in
    // document order, each list is in that order too, which first() and last() rely on.
    explicit RecordNodes(const ZRXMLNode& record)
    {
        const PathIndex& index = PathIndex::shared();
        // Entry 0 stands for the record itself. It keeps an empty name and no use, so a "/node()"
        // path cannot end at the record.
        std::vector<Ancestor> chain(1);
        ZRXMLSubtreeWalk walk(record);
        while (walk.next()) {
            const int depth = walk.depth();
            // Children of an element that ends a "/node()" path belong to it,
            // whatever kind of node they are.
            if (const NameUse* parentUse = chain[std::size_t(depth - 1)].use; parentUse && depth >= 2)
                for (const int path : parentUse->childPaths)
                    if (pathEndsAt(path, chain, depth - 1, index))
                        m_found[std::size_t(path)].append(walk.node());
            // Text and other nodes can be results of a "/node()" path, handled above, but they are
            // never a step of a path.
            if (!walk.isElement())
                continue;
            const QByteArrayView bytes = walk.unprefixedName();
            // The chain grows and is not cut back. Entries deeper than the present node are left
            // over from an earlier branch and do no harm, since pathEndsAt reads from the node
            // upwards. The resize has to come before the reference below, which it could leave
            // dangling.
            if (chain.size() <= std::size_t(depth))
                chain.resize(std::size_t(depth) + 1);
            Ancestor& here = chain[std::size_t(depth)];
            here.name = std::string_view(bytes.data(), std::size_t(bytes.size()));
            // The empty name of a prefixed element is not looked up, so such an element ends no
            // path.
            const auto use = here.name.empty() ? index.uses.end() : index.uses.find(here.name);
            here.use = use == index.uses.end() ? nullptr : &use->second;
            // The entry may still hold the bits of an earlier element at this depth, which would
            // otherwise count as this one's.
            here.passedTests = 0;
            // The name has been stored by now, and that is enough for elements such as "titles" or
            // "doi_data", which no path ends at but which lead to others.
            if (!here.use)
                continue;
            // The tests are run before the paths below are tried, as pathEndsAt reads this
            // element's bits, and so do the paths of its descendants.
            for (const int test : here.use->tests) {
                const AttributeTest& asked = index.tests[std::size_t(test)];
                if (walk.hasAttributeValue(QByteArrayView(asked.attribute.data(), qsizetype(asked.attribute.size())),
                        QByteArrayView(asked.value.data(), qsizetype(asked.value.size()))))
                    here.passedTests |= 1u << test;
            }
            for (const int path : here.use->elementPaths)
                if (pathEndsAt(path, chain, depth, index))
                    m_found[std::size_t(path)].append(walk.node());
        }
    }

    // The list belongs to this object, so the reference must not outlive it.
    const ZRXMLNodeList& operator[](Path path) const { return m_found[std::size_t(path)]; }

    // The nodes of the first path that finds any.
    const ZRXMLNodeList& firstFound(std::initializer_list<Path> paths) const
    {
        // The order of the arguments is the order of preference. Lists are not merged: once a path
        // has a node, the later ones are ignored, even if that node turns out to hold no usable
        // text.
        for (const Path path : paths)
            if (!m_found[std::size_t(path)].isEmpty())
                return m_found[std::size_t(path)];
        // A lasting empty list, so that the reference returned stays valid when no path found
        // anything.
        static const ZRXMLNodeList none;
        return none;
    }

    // The mapping functions take a null string from these two as "not in the record" and leave the
    // field as it is.
    QString first(Path path) const { return zr::firstStringValue((*this)[path]); }
    QString last(Path path) const { return zr::lastStringValue((*this)[path]); }

private:
    std::array<ZRXMLNodeList, std::size_t(Path::Count)> m_found;
};

// A given publication is updated in place and keeps its type for now; the type and subtype here
// are for a new one.
std::shared_ptr<ZRPublication> publicationOrNew(
    const std::shared_ptr<ZRPublication>& publication, qint64 type, qint64 subtype)
{
    return publication ? publication : ZRPublicationsController::newTemporaryPublicationOfType(type, subtype);
}

// Type and subtype only while the kind is still unknown.
void typeCheck(ZRPublication& publication, qint64 type, qint64 subtype)
{
    // The first caller to find evidence decides. If a journal title has made a 999 publication
    // 400/400, an edition number asking for 0/0 later changes nothing.
    if (publication.type() != kGeneral)
        return;
    publication.setType(type);
    publication.setSubtype(subtype);
}

// Replaces the type whatever it was, unlike typeCheck. It is for evidence that names the kind
// outright.
void setType(ZRPublication& publication, qint64 type, qint64 subtype)
{
    publication.setType(type);
    publication.setSubtype(subtype);
}

// The bundle is the work that contains this one, such as the journal, book or conference. Its
// fields are collected in a temporary dictionary under plain keys like "title" and "abbreviation".
QVariant bundleValue(const ZRPublication& publication, const char* key)
{
    return temporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key));
}

void setBundleValue(ZRPublication& publication, const char* key, const QVariant& value)
{
    setTemporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key), value);
}

// The ISSN found in the text, unless one with content is already there; true
// when it was stored.
bool setISSN(ZRPublication& publication, const QString& text)
{
    // The first ISSN stored wins. In a full record the journal is mapped before the book data, so
    // a series ISSN does not replace the journal's. The answer is false here as well, which tells
    // the caller that this call is no reason to set a type.
    if (zr::hasContent(temporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN)))
        return false;
    const QString issn = issnValue(text);
    if (issn.isNull())
        return false;
    setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
    return true;
}

// Adds a map with one entry, the key naming where the person was found and the value holding the
// name parts. The list is a copy, so it has to be written back; appending keeps the authors in
// document order.
void appendAuthor(ZRPublication& publication, const char* key, const QVariantMap& name)
{
    QVariantList authors = publication.extensiblePropertyForKey(ZRTempAuthorArrayKey).toList();
    authors.append(QVariantMap{{QLatin1String(key), name}});
    publication.setExtensiblePropertyValue(authors, ZRTempAuthorArrayKey);
}

// A contributor or person node: an element giving a name is appended, any
// other node is logged, except the white space that indents the elements.
void appendContributor(
    ZRPublication& publication, const ZRXMLNode& node, const ZRXMLNode& record, const char* key, const char* warning)
{
    const ZRXMLElement element = node.toElement();
    if (!element) {
        if (node.kind() == ZRXMLNode::Kind::Text && node.stringValue().trimmed().isEmpty())
            return;
        // Both values are filled in by a single arg() call, so a "%2" that happens to occur in the
        // node's XML is not replaced by the record.
        ZRLogWarning(QString::fromUtf8(warning).arg(node.xmlString(), record.xmlString()));
        return;
    }
    // An element without a usable name gives an empty map and is skipped without a log entry.
    if (const QVariantMap name = parsedCrossRefAuthor(element); !name.isEmpty())
        appendAuthor(publication, key, name);
}

// The date of the first element of each name below `element` (an attribute
// of the element itself comes first where `attributes` allows one), as
// ".//year" or "@start_year | .//start_year" select them.
std::optional<ZRComposedDate> composedDateOfParts(
    const ZRXMLNode& element, const std::array<QByteArrayView, 3>& names, bool attributes)
{
    // Year, month and day, in the order of `names`. Each is searched for on its own, so one date
    // may combine attributes and elements.
    std::array<ZRXMLNode, 3> found;
    if (attributes) {
        const ZRXMLElement asElement = element.toElement();
        for (std::size_t i = 0; i < names.size(); ++i)
            found[i] = asElement.attributeForName(QString::fromLatin1(names[i]));
    }
    ZRXMLSubtreeWalk walk(element);
    // Stops as soon as all three parts are known. Parts already taken from attributes are not
    // null, so elements of the same name cannot replace them.
    while ((found[0].isNull() || found[1].isNull() || found[2].isNull()) && walk.next()) {
        if (!walk.isElement())
            continue;
        const QByteArrayView name = walk.unprefixedName();
        // The null check keeps the first element of each name and passes over later ones.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (found[i].isNull() && name == names[i])
                found[i] = walk.node();
    }
    const auto text = [](const ZRXMLNode& node) { return node.isNull() ? QString() : node.stringValue(); };
    // The year is required: without it there is no date, even if month and day are given. They may
    // be missing, so a year of 2019 and a month of 5 are handed on as "2019", "5" and an empty
    // day.
    const QString yearText = text(found[0]).trimmed();
    if (yearText.isEmpty())
        return std::nullopt;
    return ZRComposedDate::composedDateWithYear(yearText, text(found[1]).trimmed(), text(found[2]).trimmed());
}

// Looks at the first node alone. There is no date when the list is empty or that node has no year.
std::optional<ZRComposedDate> dateOfFirstNode(const ZRXMLNodeList& found)
{
    return found.isEmpty() ? std::nullopt : parsedCrossRefComposedDate(found.first());
}

// Tries the sources from the most exact to the least. The fallbacks ask the publication and not
// the record, so a start page that a given publication brought along also keeps them from running.
void setPages(ZRPublication& publication, const RecordNodes& record)
{
    if (const QString first = record.first(Path::FirstPage); !first.isNull())
        publication.setStartpage(first);
    if (const QString last = record.first(Path::LastPage); !last.isNull())
        publication.setEndpage(last);
    if (publication.startpage().isEmpty()) {
        if (const QString other = record.first(Path::OtherPages); !other.isNull()) {
            // "12-18" gives start page 12 and end page 18, the latter replacing a last page set
            // above; "e5" gives a start page alone. Splitting yields at least one piece, so
            // first() is valid even for an empty text.
            const QStringList pieces = other.split(u'-');
            publication.setStartpage(pieces.first());
            if (pieces.size() >= 2)
                publication.setEndpage(pieces.at(1));
        }
    }
    if (publication.startpage().isEmpty()) {
        // An article that is numbered instead of paged keeps its number as the start page.
        if (const QString article = record.first(Path::ArticleNumber); !article.isNull())
            publication.setStartpage(article);
    }
}

void setIdentifiers(ZRPublication& publication, const RecordNodes& record)
{
    // A CrossRef deposit describes the journal and issue ahead of the article, each with its own
    // DOI data, so the last one is taken as that of the work itself. The same goes for the
    // resource below and for the titles in parseCrossRefRecord.
    if (const QString doi = zr::doiValue(record.last(Path::DOI)); !doi.isNull())
        publication.setDoi(doi);
    if (const QString resource = record.last(Path::Resource); !resource.isNull())
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, resource);
    const std::pair<Path, const QString*> properties[] = {
        {Path::PII, &ZRExternalIDSourcePII},
        {Path::SICI, &ZRExternalIDSourceSICI},
        {Path::CODEN, &ZRExternalIDSourceCODEN},
    };
    for (const auto& [path, key] : properties)
        if (const QString value = record.first(path); !value.isNull())
            setTemporaryValue(publication, ZRTempPropertyDictKey, *key, value);
    // A resource declared as PDF by its MIME type is preferred; the link meant for a crawler is
    // used when there is none. Both end up under the same download key.
    if (const QString pdf = record.first(Path::PDF); !pdf.isNull()) {
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, pdf);
    } else if (const QString crawled = record.last(Path::CrawledPDF); !crawled.isNull()) {
        ZRLogInfo(QStringLiteral("Found PDF link in CrossRef data: %1").arg(crawled));
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, crawled);
    }
}

void setContributors(ZRPublication& publication, const ZRXMLNode& node, const RecordNodes& record)
{
    // One group is used, the most specific one present, so the authors of a paper or chapter are
    // not mixed with the editors of the volume around it. The plain path comes last because it
    // matches every contributors element below the record, the others' included.
    const ZRXMLNodeList& contributors = record.firstFound({Path::PaperContributors, Path::ItemContributors,
        Path::BookContributors, Path::BookSeriesContributors, Path::Contributors});
    for (const ZRXMLNode& contributor : contributors)
        appendContributor(
            publication, contributor, node, "contributors/node", "WARNING: Author element not an XMLElement: %1\n%2");
}

// Every kind found sets the type, so a later row wins over an earlier one.
void setKindOfRecord(ZRPublication& publication, const RecordNodes& record)
{
    // The kinds are looked for directly under a "crossref" element, which itself must lie below
    // the record. A match overrides what typeCheck concluded from an issue or a journal title.
    if (!record[Path::Journal].isEmpty())
        setType(publication, 400, 400);
    if (!record[Path::Book].isEmpty()) {
        // A book is the work itself unless the record has a chapter. Then the chapter is the work,
        // and the book's title moves to the bundle.
        if (record[Path::Chapter].isEmpty()) {
            setType(publication, 0, 0);
        } else {
            setType(publication, -1000, -1000);
            const ZRXMLNodeList& title = record.firstFound({Path::BookTitle, Path::BookSeriesTitle});
            if (!title.isEmpty()) {
                const QString bookTitle = zr::firstStringValue(title);
                setBundleValue(publication, "title", bookTitle);
                // The book title stands in for an abbreviation that is missing or blank; one with
                // content is kept.
                if (!zr::hasContent(bundleValue(publication, "abbreviation")))
                    setBundleValue(publication, "abbreviation", bookTitle);
            }
        }
    }
    // Path, type and subtype. If a journal and a conference were both found, the journal's 400/400
    // from above would end as 400/420.
    const std::tuple<Path, qint64, qint64> kinds[] = {
        {Path::Conference, 400, 420},
        {Path::Dissertation, 0, 10},
        {Path::ReportPaper, 700, 700},
        {Path::Standard, 700, 720},
        {Path::Database, 300, 344},
    };
    for (const auto& [path, type, subtype] : kinds)
        if (!record[path].isEmpty())
            setType(publication, type, subtype);
}

// Edition, component and series numbers, ISBN, publisher, series title and ISSN.
void setBookData(ZRPublication& publication, const RecordNodes& record)
{
    // In a full record the kind has been set from the root by now, so the type checks in this
    // function matter when no kind element was found.
    if (const ZRXMLNodeList& edition = record[Path::Edition]; !edition.isEmpty()) {
        publication.setVersion(zr::firstStringValue(edition));
        typeCheck(publication, 0, 0);
    }
    for (const Path path : {Path::ComponentNumber, Path::SeriesNumber}) {
        if (const ZRXMLNodeList& number = record[path]; !number.isEmpty()) {
            // The component number is tried before the series number, and both give way to a
            // number already there, such as the issue number.
            if (publication.number().isEmpty())
                publication.setNumber(zr::firstStringValue(number));
            typeCheck(publication, 0, 0);
        }
    }
    // The print ISBN is preferred; otherwise the first ISBN of whatever medium is taken.
    if (const ZRXMLNodeList& isbn = record.firstFound({Path::PrintISBN, Path::ISBN}); !isbn.isEmpty())
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISBN, zr::firstStringValue(isbn));
    if (const QString publisher = record.first(Path::PublisherName); !publisher.isNull())
        publication.setPublisher(publisher);
    if (const QString place = record.first(Path::PublisherPlace); !place.isNull())
        publication.setPlace(place);
    // The series title borrows the subtitle field, so it is used only when the work has no
    // subtitle of its own.
    if (const ZRXMLNodeList& series = record.firstFound({Path::BookSeriesName, Path::BookSeriesSeriesName});
        !series.isEmpty() && publication.subtitle().isEmpty())
        setPlainSubtitle(publication, zr::firstStringValue(series));
    // Print ISSNs of both kinds of book metadata come before ISSNs of other media. setISSN still
    // refuses if the journal has supplied one.
    if (const ZRXMLNodeList& issn = record.firstFound({Path::BookSeriesPrintISSN, Path::BookSeriesSeriesPrintISSN,
            Path::BookSeriesISSN, Path::BookSeriesSeriesISSN});
        !issn.isEmpty())
        setISSN(publication, zr::firstStringValue(issn));
}

// "%1, %2" of the institution and the part, or the part alone.
void appendToInstitution(ZRPublication& publication, const QString& part)
{
    const QString institution = publication.institution();
    // The two-argument arg() fills both places at once, so a percent sign in the institution's
    // name is left as it is.
    publication.setInstitution(institution.isEmpty() ? part : QStringLiteral("%1, %2").arg(institution, part));
}

void mapJournalInfo(ZRPublication& target, const RecordNodes& record)
{
    if (const ZRXMLNodeList& full = record[Path::JournalTitle]; !full.isEmpty()) {
        const QString title = zr::firstStringValue(full);
        setBundleValue(target, "title", title);
        // Stands in until the real abbreviation, if the record has one, replaces it below. With a
        // full title alone, both entries hold the full title.
        if (!bundleValue(target, "abbreviation").isValid())
            setBundleValue(target, "abbreviation", title);
        typeCheck(target, 400, 400);
    }
    if (const ZRXMLNodeList& abbreviated = record[Path::JournalAbbreviation]; !abbreviated.isEmpty()) {
        const QString abbreviation = zr::firstStringValue(abbreviated);
        setBundleValue(target, "abbreviation", abbreviation);
        // Reached without a title only if the record has no full title and none was stored before;
        // then the abbreviation serves as both.
        if (!bundleValue(target, "title").isValid())
            setBundleValue(target, "title", abbreviation);
        typeCheck(target, 400, 400);
    }
    if (const ZRXMLNodeList& journal = record[Path::JournalMetadata]; !journal.isEmpty())
        if (const auto language = journal.first().toElement().stringValueForAttributeName(QStringLiteral("language")))
            target.setStandardizedLanguage(*language);
    // The type is set only if the ISSN was really stored, so an unreadable or second ISSN does not
    // make the record a journal article.
    if (const ZRXMLNodeList& issn = record.firstFound({Path::JournalPrintISSN, Path::JournalISSN});
        !issn.isEmpty() && setISSN(target, zr::firstStringValue(issn)))
        typeCheck(target, 400, 400);
}

void mapConferenceInfo(ZRPublication& target, const RecordNodes& record)
{
    // Name and acronym stand in for each other when only one is given.
    const std::tuple<Path, const char*, const char*> names[] = {
        {Path::ConferenceName, "title", "abbreviation"},
        {Path::ConferenceAcronym, "abbreviation", "title"},
    };
    // The name goes first and fills both entries, then the acronym takes over the abbreviation.
    // With the acronym alone, it fills both. In a full record this replaces a bundle title set
    // from a journal or book before.
    for (const auto& [path, key, standIn] : names) {
        if (const ZRXMLNodeList& found = record[path]; !found.isEmpty()) {
            const QString value = zr::firstStringValue(found);
            setBundleValue(target, key, value);
            if (!bundleValue(target, standIn).isValid())
                setBundleValue(target, standIn, value);
            typeCheck(target, 400, 420);
        }
    }
    const std::pair<Path, const char*> fields[] = {
        {Path::ConferenceTheme, "subtitle"},
        {Path::ConferenceSponsor, "publisher"},
        {Path::ConferenceNumber, "number"},
        {Path::ConferenceLocation, "place"},
    };
    for (const auto& [path, key] : fields) {
        if (const ZRXMLNodeList& found = record[path]; !found.isEmpty()) {
            setBundleValue(target, key, zr::firstStringValue(found));
            typeCheck(target, 400, 420);
        }
    }
    if (const ZRXMLNodeList& dates = record[Path::ConferenceDate]; !dates.isEmpty()) {
        // The conference's first day dates the proceedings; its last day, when
        // the element gives one, is kept as the revision date.
        if (const auto start = parsedCrossRefConferenceStartComposedDate(dates.first()))
            setBundleValue(target, "publication_date", start->stringCode());
        if (const auto end = parsedCrossRefConferenceEndComposedDate(dates.first()))
            setBundleValue(target, "revision_date", end->stringCode());
        // The element's presence is evidence enough for the type, even if neither day could be
        // read.
        typeCheck(target, 400, 420);
    }
    // The title of the proceedings becomes the publication's own title when the record gave none,
    // as in a record about the volume as a whole.
    if (const QString proceedings = record.first(Path::ProceedingsTitle);
        !proceedings.isNull() && target.title().isEmpty())
        setPlainTitle(target, proceedings);
    if (const QString publisher = record.first(Path::ProceedingsPublisher);
        !publisher.isNull() && target.publisher().isEmpty())
        target.setPublisher(publisher);
}

void mapDissertationInfo(ZRPublication& target, const ZRXMLNode& node, const RecordNodes& record)
{
    // The approval date replaces a publication date set earlier from the record, as it is the more
    // telling date for a dissertation.
    if (const auto approved = dateOfFirstNode(record[Path::ApprovalDate])) {
        target.setComposedPublicationDate(approved);
        typeCheck(target, 0, 10);
    }
    // The first person is taken as the author and appended after contributors already collected.
    // The record node is needed only for the log text.
    if (const ZRXMLNodeList& person = record[Path::DissertationPerson]; !person.isEmpty())
        appendContributor(target, person.first(), node, "dissertation/person_name",
            "WARNING: Person element not an XMLElement: %1\n%2");
    if (const QString institution = record.first(Path::DissertationInstitution); !institution.isNull())
        target.setInstitution(institution);
    // The degree is kept in the volume field and replaces a volume read earlier.
    if (const QString degree = record.first(Path::Degree); !degree.isNull())
        target.setVolume(degree);
}

void mapDatabaseInfo(ZRPublication& target, const RecordNodes& record)
{
    if (const QString description = record.first(Path::DatabaseDescription); !description.isNull())
        target.setSummary(description);
    if (const QString institution = record.first(Path::DatabaseInstitution); !institution.isNull())
        target.setInstitution(institution);
    // A database has three dates: its creation is stored as the submission date, its publication
    // as the publication date and its last update as the revision date.
    if (const auto created = dateOfFirstNode(record[Path::DatabaseCreated]))
        target.setComposedSubmissionDate(created);
    // An ordinary publication date found earlier in the record has priority over the database's
    // own.
    if (const auto published = dateOfFirstNode(record[Path::DatabasePublished]);
        published && target.publication_date().isEmpty()) {
        target.setComposedPublicationDate(published);
        typeCheck(target, 300, 344);
    }
    if (const auto updated = dateOfFirstNode(record[Path::DatabaseUpdated]))
        target.setComposedRevisionDate(updated);
}

void mapInstitutionInfo(ZRPublication& target, const RecordNodes& record)
{
    // Replaces an institution set by the dissertation or database step, while the acronym below is
    // used only if there is still none.
    if (const QString name = record.first(Path::InstitutionName); !name.isNull())
        target.setInstitution(name);
    if (const QString acronym = record.first(Path::InstitutionAcronym);
        !acronym.isNull() && target.institution().isEmpty())
        target.setInstitution(acronym);
    // The department is added before the place, so "Institute A" with "Physics" and "Bonn" becomes
    // "Institute A, Physics, Bonn". Both are added to whatever institution is there, including one
    // from an earlier step.
    for (const Path path : {Path::InstitutionDepartment, Path::InstitutionPlace})
        if (const QString part = record.first(path); !part.isNull())
            appendToInstitution(target, part);
}

} // namespace

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    // A null node gives null even if a publication was passed in; that publication is left
    // untouched.
    if (!node)
        return nullptr;
    ZRLogInfo(QStringLiteral("Parsing CrossRef record"));
    const RecordNodes record(node);
    // A new publication starts as 999/999, so the steps below can work out its type from what they
    // find.
    auto publication = publicationOrNew(given, kGeneral, kGeneral);
    ZRPublication& target = *publication;
    target.setMatched(true);
    if (const QString title = record.last(Path::Title); !title.isNull())
        setPlainTitle(target, title);
    if (const QString subtitle = record.last(Path::Subtitle); !subtitle.isNull())
        setPlainSubtitle(target, subtitle);
    // There is no field for the title in the original language, so it takes the subtitle's place
    // and replaces a subtitle read just before.
    if (const QString original = record.last(Path::OriginalTitle); !original.isNull())
        setPlainSubtitle(target, original);
    // Goes ahead of the book data so that the journal's ISSN is stored first, and gives the first
    // hint of the type.
    mapJournalInfo(target, record);
    setPages(target, record);
    // The online date is preferred to the print date and that to other media. The choice goes by
    // which elements exist, and the first of them is read.
    if (const auto date = dateOfFirstNode(record.firstFound({Path::OnlineDate, Path::PrintDate, Path::OtherDate})))
        target.setComposedPublicationDate(date);
    if (const QString volume = record.first(Path::Volume); !volume.isNull())
        target.setVolume(volume);
    if (const ZRXMLNodeList& issue = record[Path::Issue]; !issue.isEmpty()) {
        target.setNumber(zr::firstStringValue(issue));
        typeCheck(target, 400, 400);
    }
    setIdentifiers(target, record);
    setContributors(target, node, record);
    // Comes after the hints from journal and issue, which it may overrule, and ahead of the
    // conference step, whose name and acronym are to replace a book title in the bundle.
    setKindOfRecord(target, record);
    setBookData(target, record);
    mapConferenceInfo(target, record);
    // A last source for the subtitle: it is reached with an empty subtitle only if neither the
    // titles nor the book's series data gave one.
    if (const QString series = record.first(Path::SeriesName); !series.isNull() && target.subtitle().isEmpty())
        setPlainSubtitle(target, series);
    mapDissertationInfo(target, node, record);
    mapDatabaseInfo(target, record);
    // Runs last because it extends or replaces the institution left by the dissertation and
    // database steps.
    mapInstitutionInfo(target, record);
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefJournalInfoFromRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    if (!node)
        return nullptr;
    // A new publication is typed from the start, so the type checks in the mapping affect only a
    // given one that is still 999.
    auto publication = publicationOrNew(given, 400, 400);
    // The node must lie above journal_metadata: paths begin below the node passed in, so handing
    // over the journal_metadata element itself would find no titles. The temporary RecordNodes
    // lives until the call returns, which is as long as its lists are used.
    mapJournalInfo(*publication, RecordNodes(node));
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefConferenceInfoFromRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    if (!node)
        return nullptr;
    auto publication = publicationOrNew(given, 400, 420);
    // As with the journal, the node must be an ancestor of event_metadata and not that element
    // itself.
    mapConferenceInfo(*publication, RecordNodes(node));
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefDissertationInfoFromRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    if (!node)
        return nullptr;
    auto publication = publicationOrNew(given, 0, 10);
    // The node is passed twice, once walked for the paths and once as it is for log messages. It
    // must lie above the dissertation element.
    mapDissertationInfo(*publication, node, RecordNodes(node));
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefDatabaseInfoFromRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    if (!node)
        return nullptr;
    auto publication = publicationOrNew(given, 300, 344);
    mapDatabaseInfo(*publication, RecordNodes(node));
    return publication;
}

std::shared_ptr<ZRPublication> ZRCrossRefRecordParsing::parseCrossRefInstitutionInfoFromRecord(
    const ZRXMLNode& node, const std::shared_ptr<ZRPublication>& given)
{
    if (!node)
        return nullptr;
    auto publication = publicationOrNew(given, kGeneral, kGeneral);
    // These paths have a single step, so the institution element itself can be passed; its name,
    // department and place are then found below it. The type is left as it was.
    mapInstitutionInfo(*publication, RecordNodes(node));
    return publication;
}

namespace zr::import {

// Returns the parts of one contributor's name, or an empty map if there is no last name, which
// appendContributor takes as "skip this one".
QVariantMap parsedCrossRefAuthor(const ZRXMLElement& element)
{
    QVariantMap name;
    // Stores trimmed text and leaves out what is missing or blank, so a key in the map always has
    // content.
    const auto put = [&name](const QString& key, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty())
            name.insert(key, value->trimmed());
    };
    // An organization has no name parts: its whole text becomes the last name, and a flag marks it
    // as an institution so that it is not handled as a person.
    if (element.localName() == QLatin1String("organization")) {
        put(ZRLastNameKey, element.stringValue());
        if (!name.isEmpty())
            name.insert(ZRInstitutionalKey, true);
    } else {
        put(ZRLastNameKey, element.childElementText(QStringLiteral("surname")));
        put(ZRFirstNameKey, element.childElementText(QStringLiteral("given_name")));
        put(ZRSuffixKey, element.childElementText(QStringLiteral("suffix")));
        put(QStringLiteral("affiliation"), element.childElementText(QStringLiteral("affiliation")));
    }
    // A given name or an affiliation alone does not make an author; whatever was collected so far
    // is dropped.
    if (!name.contains(ZRLastNameKey))
        return {};
    put(QStringLiteral("sequence"), element.stringValueForAttributeName(QStringLiteral("sequence")));
    put(QStringLiteral("role"), element.stringValueForAttributeName(QStringLiteral("contributor_role")));
    return name;
}

// For dates whose parts are child elements, such as publication_date. An attribute called "year"
// would not be read.
std::optional<ZRComposedDate> parsedCrossRefComposedDate(const ZRXMLNode& element)
{
    return composedDateOfParts(element, {"year", "month", "day"}, false);
}

std::optional<ZRComposedDate> parsedCrossRefConferenceStartComposedDate(const ZRXMLNode& element)
{
    // Attributes in CrossRef's schema; elements in older deposits.
    return composedDateOfParts(element, {"start_year", "start_month", "start_day"}, true);
}

// Without an end year there is no end date, and mapConferenceInfo then stores no revision date.
// The end is not derived from the start.
std::optional<ZRComposedDate> parsedCrossRefConferenceEndComposedDate(const ZRXMLNode& element)
{
    return composedDateOfParts(element, {"end_year", "end_month", "end_day"}, true);
}

} // namespace zr::import
