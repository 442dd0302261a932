/*
 * Maps named values from page meta tags, XMP packets and OpenURL strings onto a publication. Each
 * vocabulary has a node method that compares the lower-cased name with the names it knows; the
 * record readers feed these from an XML tree, parseXMPRecord picks the vocabulary by each node's
 * prefix, and parseCoinsString feeds the OpenURL one. Containers, identifiers, links, authors and
 * keywords go into temporary dictionaries and lists on the publication. The publication is edited
 * in place, so the order of the values matters: some fields keep the first value, others the last,
 * and a type hint counts only while the type is unknown.
 */
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QStringDecoder>

#include <functional>
#include <initializer_list>

using namespace zr::import;
using Publication = ZRMetadataParsing::Publication;

namespace {

// Marks a publication whose type is still open; typeHint() acts on this value alone.
constexpr qint64 unknownType = 999;

// Both fields are set to the marker, so that the first type hint of a record can take effect.
Publication newUnknownPublication()
{
    Publication made = ZRPublication::temporaryPublication();
    made->setType(unknownType);
    made->setSubtype(unknownType);
    return made;
}

// A given publication is returned itself, not a copy, so the readers add to what it already holds.
Publication publicationOrNew(const Publication& publication)
{
    return publication ? publication : newUnknownPublication();
}

// The comparison is exact in case: callers pass a lower-cased name, and the listed names must be
// written in lower case.
bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

// For tags that come numbered or qualified: "dc.creator" also takes "dc.creator.2". Case counts
// here too.
bool startsWithOneOf(const QString& name, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// The name lower-cased with the separator after a vocabulary prefix made
// ".", so "prism:issn" and "prism.issn" read alike.
QString withDotSeparator(const QString& name, qsizetype prefixLength)
{
    // The length is that of the prefix without its separator: with 5, "PRISM:ISSN" becomes
    // "prism.issn". Another character at that place is kept, so "rft_id" stays as it is with 3.
    // The size test keeps at() within a name no longer than its prefix.
    QString lowered = name.toLower();
    if (lowered.size() > prefixLength && lowered.at(prefixLength) == u':')
        lowered[prefixLength] = u'.';
    return lowered;
}

// The edits the mappings make on one publication.
class Target {
public:
    // Holds a reference only; the publication must outlive the Target.
    explicit Target(ZRPublication& publication)
        : p(publication)
    { }

    ZRPublication& p;

    // A hint is a guess drawn from which field is present, and the first one wins. After a hint of
    // 400/415 a later one of 400/400 changes nothing, while setType() replaces either.
    void typeHint(qint64 type, qint64 subtype)
    {
        if (p.type() == unknownType)
            setType(type, subtype);
    }
    // Type and subtype are written together, so a subtype of the former type cannot remain.
    void setType(qint64 type, qint64 subtype)
    {
        p.setType(type);
        p.setSubtype(subtype);
    }

    // Callers take an empty string to mean that nothing is stored under the key.
    QString stored(const QString& dictionary, const QString& key) const
    {
        return temporaryValue(p, dictionary, key).toString();
    }
    void set(const QString& dictionary, const QString& key, const QString& value)
    {
        setTemporaryValue(p, dictionary, key, value);
    }
    // True as soon as any container value has been stored, not only a title.
    bool hasContainer() const { return p.extensiblePropertyForKey(ZRTempBundleDictKey).isValid(); }
    // The container's key set, the other key set only when it has none.
    void setContainer(const QString& key, const QString& value, const QString& otherKey)
    {
        if (!key.isEmpty())
            set(ZRTempBundleDictKey, key, value);
        if (stored(ZRTempBundleDictKey, otherKey).isEmpty())
            set(ZRTempBundleDictKey, otherKey, value);
    }
    void setContainerTitle(const QString& value)
    {
        setContainer(QStringLiteral("title"), value, QStringLiteral("abbreviation"));
    }
    void setContainerAbbreviation(const QString& value)
    {
        setContainer(QStringLiteral("abbreviation"), value, QStringLiteral("title"));
    }
    // Container title and abbreviation, each only when it has none.
    void fillContainerTitle(const QString& value)
    {
        // Used for the sources that only fill gaps: a title already stored stays.
        if (stored(ZRTempBundleDictKey, QStringLiteral("title")).isEmpty())
            set(ZRTempBundleDictKey, QStringLiteral("title"), value);
        // With no key of its own to set, this call only fills an empty abbreviation.
        setContainer({}, value, QStringLiteral("abbreviation"));
    }
    void setPublisher(const QString& value)
    {
        // The container gets a copy only if it exists by now; a publisher read before any
        // container value stays on the publication alone.
        p.setPublisher(value);
        if (hasContainer())
            set(ZRTempBundleDictKey, QStringLiteral("publisher"), value);
    }
    void setTitle(const QString& value) { setPlainTitle(p, value); }
    void setLongerSummary(const QString& value)
    {
        // The longest summary wins whatever the order, and on equal length the earlier one stays,
        // so a short teaser cannot displace an abstract.
        if (p.summary().size() < value.size())
            p.setSummary(value);
    }
    void setDoiFrom(const QString& value)
    {
        // The DOI is searched for in the text; a text without one leaves the present DOI alone.
        if (const QString doi = zr::doiValue(value); !doi.isEmpty())
            p.setDoi(doi);
    }
    void setPublicationDate(const QString& value)
    {
        // The format gives the order of a purely numeric date: month first, so "03/04/2020" is 4
        // March.
        p.setComposedPublicationDate(composedDateWithNumericFormat(value, QStringLiteral("MM/dd/yyyy")));
    }
    // Reads by the same month-first order, for dates other than that of publication.
    std::optional<ZRComposedDate> date(const QString& value) const
    {
        return composedDateWithNumericFormat(value, QStringLiteral("MM/dd/yyyy"));
    }
    // The first identifier the finder gives stored under the key of
    // tempPropertyDict unless one is there; YES when stored.
    bool storeUnlessPresent(const QString& key, const QString& found)
    {
        // NO covers two cases, an identifier already there and a text in which none was found.
        // Callers give their type hint only on YES, so neither case influences the type.
        if (!stored(ZRTempPropertyDictKey, key).isEmpty() || found.isEmpty())
            return false;
        set(ZRTempPropertyDictKey, key, found);
        return true;
    }
    bool issnUnlessPresent(const QString& text) { return storeUnlessPresent(ZRExternalIDSourceISSN, issnValue(text)); }
    bool isbnUnlessPresent(const QString& text) { return storeUnlessPresent(ZRExternalIDSourceISBN, isbnValue(text)); }
    // An entry is a map with a single key, the source's tag name. Its value is a map for one
    // person or institution, and a list of such maps when it comes from addNameList(), so readers
    // must handle both shapes. Entries keep the order in which they were added.
    void addAuthorEntry(const QString& key, const QVariant& value)
    {
        // The list read here is a copy; without the write at the end the new entry would be lost.
        QVariantList authors = p.extensiblePropertyForKey(ZRTempAuthorArrayKey).toList();
        if (authors.isEmpty())
            authors.reserve(20);
        authors.append(QVariantMap{{key, value}});
        p.setExtensiblePropertyValue(authors, ZRTempAuthorArrayKey);
    }
    // One entry holding every name the text lists.
    void addNameList(const QString& key, const QString& text)
    {
        // Two names in one text give one entry with a list of two, not two entries. A text from
        // which no name is parsed adds nothing.
        QVariantList names;
        for (const QVariantMap& parsed : zr::parsedNames(text))
            names.append(parsed);
        if (!names.isEmpty())
            addAuthorEntry(key, names);
    }
    void addParsedName(const QString& key, const QString& text)
    {
        // Takes the whole text as a single name; nothing is added when it does not parse as one.
        if (const QVariantMap name = zr::parsedName(text); !name.isEmpty())
            addAuthorEntry(key, name);
    }
    void addInstitution(const QString& key, const QString& value)
    {
        // The full name goes into "lastName" and is not run through the name parser, which would
        // split it like a person's.
        addAuthorEntry(key, QVariantMap{{QStringLiteral("lastName"), value}, {QStringLiteral("institutional"), true}});
    }
    void addKeyword(const QString& name)
    {
        // Appended without a look at what is there, so a keyword named by two tags is listed
        // twice.
        QVariantList keywords = p.extensiblePropertyForKey(ZRTempKeywordArrayKey).toList();
        keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
        p.setExtensiblePropertyValue(keywords, ZRTempKeywordArrayKey);
    }
    // Split on ", ", or on ";" when that gives a single part; parts trimmed.
    void addKeywordList(const QString& value)
    {
        // "a, b" gives two keywords, and so does "a; b", which the first split leaves whole. "a,b"
        // without a space stays one keyword, and "x, y; z" gives "x" and "y; z", as ";" is tried
        // only when ", " divided nothing. Empty parts, as after a closing ";", are dropped.
        QStringList parts = value.split(QStringLiteral(", "));
        if (parts.size() == 1)
            parts = value.split(u';');
        for (const QString& part : parts)
            if (const QString keyword = part.trimmed(); !keyword.isEmpty())
                addKeyword(keyword);
    }
    // DOI, else ISBN, else PII into their places; NO when none was found.
    bool setArticleNumber(const QString& value)
    {
        // The DOI is tried first because a DOI may contain an ISBN; in the other order such a text
        // could be stored as a book number.
        if (const QString doi = zr::doiValue(value); !doi.isEmpty()) {
            p.setDoi(doi);
            return true;
        }
        if (const QString isbn = isbnValue(value); !isbn.isEmpty()) {
            set(ZRTempPropertyDictKey, ZRExternalIDSourceISBN, isbn);
            // Only an ISBN says something about the type; a DOI or PII gives no hint.
            typeHint(0, 0);
            return true;
        }
        if (const QString pii = zr::piiValue(value); !pii.isEmpty()) {
            set(ZRTempPropertyDictKey, ZRExternalIDSourcePII, pii);
            return true;
        }
        // Lets the caller try the text as something else, as rft_id does with a link.
        return false;
    }
};

// One line of a vocabulary's list of type names with the type and subtype it stands for here.
struct TypeRow {
    // Must be written in lower case, since the text is lowered before the comparison; a capital
    // letter here would never match.
    const char* value;
    qint64 type;
    qint64 subtype;
};

// The type of the first row whose value equals the lower-cased text; NO
// (logged) when none does.
bool setTypeFromTable(Target& target, const QString& value, std::initializer_list<TypeRow> rows, const char* unknownLog)
{
    // A stated type is stronger than a hint: a match replaces whatever type is set, while an
    // unknown name leaves it untouched.
    const QString lowered = value.toLower();
    for (const TypeRow& row : rows) {
        if (lowered == QLatin1String(row.value)) {
            target.setType(row.type, row.subtype);
            return true;
        }
    }
    ZRLogInfo(QString::fromLatin1(unknownLog).arg(value));
    return false;
}

void logUnhandled(const char* format, const QString& name, const QString& value)
{
    // Both texts are filled in by one call, so a "%2" inside a name or a value is not taken for a
    // place to fill.
    ZRLogInfo(QString::fromLatin1(format).arg(name, value));
}

// The mapping's body on the publication; nothing for an empty value.
template <class Body> Publication mapOnto(const QString& value, const Publication& publication, Body body)
{
    // Mapping bodies can therefore rely on a value that is not empty; one that is empty never
    // clears a field. A null publication comes back as null.
    if (value.isEmpty() || !publication)
        return publication;
    Target target(*publication);
    body(target, *publication);
    return publication;
}

const char* const unhandledCitation = "Unhandled citation name in XMP data:%1 value:%2\n";

using Mapping = Publication (*)(const QString&, const QString&, const Publication&);

// Every node after the root in document order (an element, then its
// descendants).
void visitDescendants(const ZRXMLNode& node, const std::function<void(const ZRXMLNode&)>& visit)
{
    // The starting node itself is not visited. Text nodes are children too, so a visitor has to
    // sort nodes out by name.
    for (const ZRXMLNode& child : node.children()) {
        visit(child);
        visitDescendants(child, visit);
    }
}

Publication readRecord(const ZRXMLElement& root, const Publication& publication, Mapping mapping,
    const std::function<bool(const QString&)>& passes)
{
    // No root answers null even when a publication was given. With a root the publication is
    // returned even if no node matched.
    if (!root)
        return nullptr;
    Publication target = publicationOrNew(publication);
    visitDescendants(root, [&](const ZRXMLNode& node) {
        // The filter sees the lower-cased name, and so does the mapping; author entries made from
        // a record thus have lower-case keys.
        const QString name = node.name().toLower();
        if (!passes(name))
            return;
        // The mapping's result can be ignored, because it edits the target in place.
        if (const QString text = node.stringValue(); !text.isEmpty())
            mapping(name, text, target);
    });
    return target;
}

// For readers that leave the choice to their mapping, which logs the names it does not know.
bool passesEvery(const QString&)
{
    return true;
}

} // namespace

// --- Citation meta tags

Publication ZRMetadataParsing::parseCitationNode(
    const QString& name, const QString& value, const Publication& publication)
{
    // Title, volume, issue and pages take the last value met. The two date tags differ in number
    // order: citation_date is read month first, citation_publication_date year first.
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        // Only the comparisons use the lower-cased name; author entries are keyed by the name as
        // it was passed in, and the log shows that one too.
        const QString n = name.toLower();
        if (n == u"citation_title")
            t.setTitle(value);
        else if (n == u"citation_abstract")
            t.setLongerSummary(value);
        else if (n == u"citation_date")
            t.setPublicationDate(value);
        else if (n == u"citation_publication_date")
            p.setComposedPublicationDate(composedDateWithNumericFormat(value, QStringLiteral("yyyy/MM/dd")));
        else if (n == u"citation_year")
            p.setYear(value);
        else if (isOneOf(n, {"citation_volume", "citation_journal_volume"}))
            p.setVolume(value);
        else if (isOneOf(n, {"citation_issue", "citation_journal_issue"}))
            p.setNumber(value);
        else if (n == u"citation_firstpage")
            p.setStartpage(value);
        else if (n == u"citation_lastpage")
            p.setEndpage(value);
        else if (n == u"citation_doi")
            t.setDoiFrom(value);
        else if (isOneOf(n, {"citation_pmid", "citation_database_id_medline"})) {
            // This ID is stored as it stands. The PMCID and the arXiv ID below are first extracted
            // from the text, and a text without one changes neither identifier nor type.
            t.set(ZRTempRepositoryDictKey, ZRRepositoryIDSourcePUBMED, value);
            t.typeHint(400, 400);
        } else if (n == u"citation_pmcid") {
            if (const QString pmcid = zr::pmcidValue(value); !pmcid.isEmpty()) {
                p.setPmcid(pmcid);
                t.typeHint(400, 400);
            }
        } else if (n == u"citation_arxiv_id") {
            if (const QString arXiv = zr::arXivValue(value); !arXiv.isEmpty()) {
                t.set(ZRTempRepositoryDictKey, ZRRepositoryIDSourceARXIV, arXiv);
                // Counts only when nothing has hinted before: after citation_journal_title the
                // type is already 400/400 and stays so.
                t.typeHint(400, 415);
            }
        } else if (n == u"citation_abstract_id_cas") {
            t.set(ZRTempPropertyDictKey, ZRExternalIDSourceCAS, value);
            t.typeHint(400, 400);
        } else if (n == u"citation_id")
            ZRLogInfo(QStringLiteral("Found citation ID in XMP data:%1").arg(value));
        else if (n == u"citation_access") {
            // Matched exactly, in lower case; any other level is logged and leaves the field as it
            // was.
            if (value == u"all")
                p.setOpen_access(2);
            else
                ZRLogInfo(QStringLiteral("Unknown XMP citation_access level:%1").arg(value));
        } else if (n == u"citation_language")
            p.setStandardizedLanguage(value);
        else if (n == u"citation_pdf_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourceDownload, value);
        else if (n == u"citation_abstract_html_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourceAbstract, value);
        else if (n == u"citation_fulltext_html_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
        else if (isOneOf(n, {"citation_journal_title", "citation_journal_full"})) {
            t.setContainerTitle(value);
            t.typeHint(400, 400);
        } else if (n == u"citation_journal_abbrev") {
            // Also serves as the title until a title is given.
            t.setContainerAbbreviation(value);
            t.typeHint(400, 400);
        } else if (isOneOf(n, {"citation_issn", "citation_journal_id_issn"})) {
            // Of several ISSN tags the first usable one is kept, since they share one place.
            if (t.issnUnlessPresent(value))
                t.typeHint(400, 400);
        } else if (n == u"citation_publisher")
            t.setPublisher(value);
        else if (n == u"citation_inbook_title") {
            // This title is that of the containing work, so it goes to the container, whereas
            // citation_book_title below names the publication itself.
            t.setContainerTitle(value);
            t.typeHint(-1000, -1000);
        } else if (isOneOf(n, {"citation_book_id_isbn", "citation_isbn"})) {
            if (t.isbnUnlessPresent(value))
                t.typeHint(0, 0);
        } else if (n == u"citation_book_publisher") {
            // Sets the publication's own publisher only; a container is left alone, unlike with
            // citation_publisher.
            p.setPublisher(value);
            t.typeHint(0, 0);
        } else if (n == u"citation_book_publisher_city") {
            // The city replaces the place and citation_country adds to it: "Oslo" and then
            // "Norway" give "Oslo, Norway". The joined form needs the city first.
            p.setPlace(value);
            t.typeHint(0, 0);
        } else if (n == u"citation_book_title") {
            t.setTitle(value);
            t.typeHint(0, 0);
        } else if (n == u"citation_country")
            p.setPlace(p.place().isEmpty() ? value : QStringLiteral("%1, %2").arg(p.place(), value));
        else if (startsWithOneOf(n, {"citation_author", "citation_editor"}))
            t.addNameList(name, value);
        else if (n.startsWith(u"citation_keywords"))
            t.addKeywordList(value);
        else
            logUnhandled(unhandledCitation, name, value);
    });
}

// --- Dublin Core

Publication ZRMetadataParsing::parseDublinCoreNode(
    const QString& name, const QString& value, const Publication& publication)
{
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        const QString lowered = name.toLower();
        // Makes "DC:Title" and "dc.title" alike. Only the "dc:" form is rewritten, so
        // "dcterms.abstract" passes unchanged.
        const QString n = lowered.startsWith(u"dc:") ? QStringLiteral("dc.") + lowered.mid(3) : lowered;
        if (n == u"dc.title")
            t.setTitle(value);
        else if (isOneOf(n, {"dcterms.abstract", "dc.description", "dc.teaser"})) {
            // The summary must be settled first, as the DOI is then looked for in the summary that
            // was kept, which may be an earlier and longer one than this value.
            t.setLongerSummary(value);
            if (p.doi().isEmpty())
                t.setDoiFrom(p.summary());
        } else if (n == u"dc.date")
            t.setPublicationDate(value);
        else if (n == u"dc.created") {
            // A creation date only fills a gap, while dc.date replaces any date there is.
            if (!p.composedPublicationDate())
                t.setPublicationDate(value);
        } else if (n == u"dc.dateaccepted")
            p.setComposedAcceptedDate(t.date(value));
        else if (n == u"dc.datesubmitted")
            p.setComposedSubmissionDate(t.date(value));
        else if (n == u"dc.rights")
            p.setCopyright(value);
        else if (n == u"dc.identifier") {
            // One tag carries many kinds of identifier, so the finders are tried in turn and the
            // first that recognises the text ends the search: a text with both a DOI and an ISBN
            // sets only the DOI.
            if (const QString doi = zr::doiValue(value); !doi.isEmpty())
                p.setDoi(doi);
            else if (const QString pmid = zr::pmidValue(value); !pmid.isEmpty())
                p.setRepositoryIDForSource(pmid, ZRRepositoryIDSourcePUBMED);
            else if (const QString pmcid = zr::pmcidValue(value); !pmcid.isEmpty()) {
                p.setPmcid(pmcid);
                t.typeHint(400, 400);
            } else if (const QString isbn = isbnValue(value); !isbn.isEmpty()) {
                // Replaces an ISBN stored earlier, unlike the citation tags, which keep the first.
                t.set(ZRTempPropertyDictKey, ZRExternalIDSourceISBN, isbn);
                t.typeHint(0, 0);
            } else if (const QString issn = issnValue(value); !issn.isEmpty())
                t.set(ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
            else if (!value.startsWith(u"ISSN: ")) {
                // Reached when no finder recognised the text. It is kept as it stands under
                // "identifier", where a later one replaces it; a text starting with "ISSN: " but
                // holding no usable ISSN is dropped without a log line.
                ZRLogInfo(QStringLiteral("Unknown dc:identifier in XMP record:%1").arg(value));
                t.set(ZRTempPropertyDictKey, QStringLiteral("identifier"), value);
            }
        } else if (n == u"dc.language")
            p.setStandardizedLanguage(value);
        else if (n == u"dc.source") {
            // The source is a weaker statement of the container than a journal title tag, so it
            // only fills what is empty.
            t.fillContainerTitle(value);
            t.typeHint(400, 400);
        } else if (n == u"dc.publisher")
            t.setPublisher(value);
        else if (startsWithOneOf(n, {"dc.contributor", "dc.creator"})) {
            // Each person becomes an entry of its own here, whereas the citation author tags make
            // one entry for the whole list.
            for (const QVariantMap& parsed : zr::parsedNames(value))
                t.addAuthorEntry(name, parsed);
        } else if (n.startsWith(u"dc.subject"))
            t.addKeyword(value);
        else if (n == u"dc.type") {
            // Any value beginning with "photo", such as "Photograph", gets the same type as
            // "stillimage" in the table, which compares whole values only.
            const QString type = value.toLower();
            if (type.startsWith(u"photo"))
                t.setType(300, 325);
            else
                setTypeFromTable(t, value,
                    {{"dataset", 300, 345}, {"event", 400, 420}, {"image", 300, 323}, {"interactiveresource", 400, 403},
                        {"map", 300, 301}, {"movingimage", 300, 321}, {"clip", 300, 321}, {"video", 300, 321},
                        {"physicalobject", 300, 300}, {"service", 300, 344}, {"software", 300, 341},
                        {"sound", 300, 320}, {"audio", 300, 320}, {"stillimage", 300, 325}, {"cartoon", 300, 310},
                        {"chart", 300, 311}, {"diagram", 300, 317}, {"infographic", 300, 317},
                        {"illustration", 300, 318}, {"logo", 300, 318}, {"slideshow", 300, 314}, {"table", 300, 316},
                        {"spreadsheet", 300, 316}},
                    "Unknown dc.type:%1");
        } else if (isOneOf(n, {"dc.format", "dc.references", "dc.bibliographiccitation", "dc.coverage", "dc.value"})) {
        } else
            logUnhandled("Unhandled dublin core name in XMP record:%1 value:%2\n", name, value);
    });
}

// --- Wolters Kluwer health tags

Publication ZRMetadataParsing::parseWoltersKluwerNode(
    const QString& name, const QString& value, const Publication& publication)
{
    // Simple fields take the last value; the summary has no tag here, and names go into one entry
    // for each tag.
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        const QString n = name.toLower();
        if (n == u"wkhealth_title")
            t.setTitle(value);
        else if (n == u"wkhealth_date")
            t.setPublicationDate(value);
        else if (n == u"wkhealth_volume")
            p.setVolume(value);
        else if (n == u"wkhealth_issue")
            p.setNumber(value);
        else if (n == u"wkhealth_firstpage")
            p.setStartpage(value);
        else if (n == u"wkhealth_lastpage")
            p.setEndpage(value);
        else if (n == u"wkhealth_language")
            p.setStandardizedLanguage(value);
        else if (n == u"wkhealth_doi")
            t.setDoiFrom(value);
        else if (n == u"wkhealth_journal_title") {
            // Leaves a journal title from another vocabulary in place; one XMP packet can feed
            // several vocabularies into the same publication.
            t.fillContainerTitle(value);
            t.typeHint(400, 400);
        } else if (n == u"wkhealth_issn") {
            // An ISSN that is already stored brings no hint, since nothing new was learned.
            if (t.issnUnlessPresent(value))
                t.typeHint(400, 400);
        } else if (n == u"wkhealth_abstract_html_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourceAbstract, value);
        else if (n == u"wkhealth_fulltext_html_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
        else if (n == u"wkhealth_pdf_url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourceDownload, value);
        else if (n.startsWith(u"wkhealth_authors"))
            t.addNameList(name, value);
        else
            logUnhandled("Unhandled wk name in XMP record:%1 value:%2\n", name, value);
    });
}

// --- PRISM

Publication ZRMetadataParsing::parsePrismNode(const QString& name, const QString& value, const Publication& publication)
{
    // Persons and organisations are all keyed "prism.person", whichever tag they came from; the
    // institutional flag tells an organisation apart.
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        // The prefix "prism" has five letters, so "prism:coverDate" is compared as
        // "prism.coverdate".
        const QString n = withDotSeparator(name, 5);
        if (n == u"prism.alternatetitle")
            setPlainSubtitle(p, value);
        else if (isOneOf(n, {"prism.publicationdate", "prism.coverdisplaydate", "prism.coverdate"})) {
            // Three tags share this one field and the first to arrive keeps it, as does a date
            // read from another vocabulary before.
            if (!p.composedPublicationDate())
                t.setPublicationDate(value);
        } else if (isOneOf(n, {"prism.receptiondate", "prism.daterecieved"})) {
            // Keeps a submission date already known, for instance from dc.dateSubmitted, which
            // itself replaces.
            if (!p.composedSubmissionDate())
                p.setComposedSubmissionDate(t.date(value));
        } else if (n == u"prism.modificationdate")
            p.setComposedRevisionDate(t.date(value));
        else if (n == u"prism.volume")
            p.setVolume(value);
        else if (isOneOf(n, {"prism.issueidentifier", "prism.issue", "prism.number"}))
            p.setNumber(value);
        else if (n == u"prism.startingpage")
            p.setStartpage(value);
        else if (n == u"prism.endingpage")
            p.setEndpage(value);
        else if (n == u"prism.pagerange") {
            // A range is used only when neither end is known, so it cannot overwrite pages given
            // by tags of their own.
            if (p.startpage().isEmpty() && p.endpage().isEmpty())
                p.setPages(value);
        } else if (n == u"prism.doi")
            t.setDoiFrom(value);
        else if (n == u"prism.edition")
            p.setVersion(value);
        else if (n.startsWith(u"prism.genre") || n == u"prism.section")
            p.setKind(value);
        else if (n == u"prism.url")
            t.set(ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
        else if (n == u"prism.copyright")
            p.setCopyright(value);
        else if (isOneOf(n, {"prism.location", "prism.place"}))
            p.setPlace(value);
        else if (n == u"prism.embargodate")
            t.set(ZRTempPropertyDictKey, QStringLiteral("embargo_date"), value);
        else if (n == u"prism.publicationname") {
            t.setContainerTitle(value);
            t.typeHint(400, 400);
        } else if (isOneOf(n, {"prism.issn", "prism.eissn"})) {
            // The print and the electronic ISSN share one place, so the one that comes first is
            // kept.
            if (t.issnUnlessPresent(value))
                t.typeHint(400, 400);
        } else if (n.startsWith(u"prism.person"))
            t.addParsedName(QStringLiteral("prism.person"), value);
        else if (startsWithOneOf(n, {"prism.organization", "prism.corporateentity", "prism.distributor"}))
            t.addInstitution(QStringLiteral("prism.person"), value);
        else if (startsWithOneOf(n, {"prism.subsection", "prism.keyword"}))
            t.addKeyword(value);
        else if (n == u"prism.aggregationtype")
            setTypeFromTable(t, value,
                {{"book", 0, 0}, {"catalog", 700, 711}, {"newsletter", 400, 402}, {"magazine", 400, 401},
                    {"website", 400, 403}, {"feed", -300, -300}, {"journal", 400, 400}, {"manual", 700, 710},
                    {"other", 400, 400}, {"pamphlet", 0, 30}},
                "Unknown prism.type:%1");
        else
            logUnhandled(unhandledCitation, name, value);
    });
}

// --- OpenURL ContextObject keys

Publication ZRMetadataParsing::parseOpenURLNode(
    const QString& name, const QString& value, const Publication& publication)
{
    // rft.part joins the volume already read: volume "12" and then part "3" give "12, 3", while a
    // volume arriving later replaces the whole.
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        // With 3 for "rft", "rft:atitle" and "rft.atitle" read alike, and "rft_id" keeps its
        // underscore, as it is compared below.
        const QString n = withDotSeparator(name, 3);
        if (n == u"rft.atitle") {
            // An article title is the publication's own; rft.title and rft.jtitle name the journal
            // and go to the container.
            t.setTitle(value);
            t.typeHint(400, 400);
        } else if (n == u"rft.date")
            t.setPublicationDate(value);
        else if (isOneOf(n, {"rft.chron", "rft.ssn", "rft.quarter"}))
            p.setMonth(value);
        else if (n == u"rft.volume")
            p.setVolume(value);
        else if (n == u"rft.part")
            p.setVolume(p.volume().isEmpty() ? value : QStringLiteral("%1, %2").arg(p.volume(), value));
        else if (n == u"rft.issue")
            p.setNumber(value);
        else if (n == u"rft.spage")
            p.setStartpage(value);
        else if (n == u"rft.epage")
            p.setEndpage(value);
        else if (n == u"rft.pages") {
            // A start page already known makes the range redundant. "100-110" gives 100 and 110;
            // "e5" sets only the start page. Parts after the second are ignored.
            if (p.startpage().isEmpty()) {
                const QStringList parts = value.split(u'-');
                p.setStartpage(parts.first());
                if (parts.size() >= 2)
                    p.setEndpage(parts.at(1));
            }
        } else if (n == u"rft.tpages") {
            // A total is turned into a range: "250" becomes pages 1 to 250. With a start page
            // known the total is not used.
            if (p.startpage().isEmpty()) {
                p.setStartpage(QStringLiteral("1"));
                p.setEndpage(value);
            }
        } else if (isOneOf(n, {"rft.title", "rft.jtitle"})) {
            t.setContainerTitle(value);
            t.typeHint(400, 400);
        } else if (n == u"rft.stitle") {
            // Fills the title as well when the container has none, so a record with just the short
            // title still names its journal.
            t.setContainerAbbreviation(value);
            t.typeHint(400, 400);
        } else if (isOneOf(n, {"rft.issn", "rft.eissn"})) {
            if (t.issnUnlessPresent(value))
                t.typeHint(400, 400);
        } else if (n == u"rft.artnum") {
            // What is found is stored by setArticleNumber() itself; only a text without any known
            // identifier is left to log.
            if (!t.setArticleNumber(value))
                ZRLogInfo(QStringLiteral("Unknown rft:artnum in XMP record:%1").arg(value));
        } else if (n == u"rft_id") {
            // Identifiers come first, so a link that contains a DOI sets the DOI and is not kept
            // as a link. The empty branch means the work is done.
            if (t.setArticleNumber(value)) {
            } else if (value.startsWith(u"http"))
                t.set(ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
            else
                ZRLogInfo(QStringLiteral("Unknown rft:rft_id in XMP record:%1").arg(value));
        } else if (n == u"rft.pub")
            t.setPublisher(value);
        else if (n == u"rft.btitle") {
            t.setTitle(value);
            t.typeHint(0, 0);
        } else if (n == u"rft.isbn") {
            // A text without a usable ISBN stores nothing, yet the hint below is still given: the
            // key alone speaks for a book.
            if (const QString isbn = isbnValue(value); !isbn.isEmpty())
                t.set(ZRTempPropertyDictKey, ZRExternalIDSourceISBN, isbn);
            t.typeHint(0, 0);
        } else if (n == u"rft.coden")
            t.set(ZRTempPropertyDictKey, ZRExternalIDSourceCODEN, value);
        else if (n == u"rft.sici")
            t.set(ZRTempPropertyDictKey, ZRExternalIDSourceSICI, value);
        else if (n == u"rft.bici")
            t.set(ZRTempPropertyDictKey, ZRExternalIDSourceBICI, value);
        else if (n == u"rft.place") {
            // Place, edition and series speak for a book only when nothing else has spoken: after
            // rft.atitle the type remains 400/400.
            p.setPlace(value);
            t.typeHint(0, 0);
        } else if (n == u"rft.edition") {
            p.setVersion(value);
            t.typeHint(0, 0);
        } else if (n == u"rft.series") {
            // The series goes into the subtitle field, replacing what is there.
            setPlainSubtitle(p, value);
            t.typeHint(0, 0);
        } else if (n == u"rft.au")
            t.addParsedName(QStringLiteral("rft.au"), value);
        else if (n == u"rft.aucorp")
            t.addInstitution(QStringLiteral("rft.au"), value);
        else if (n == u"rft.genre")
            setTypeFromTable(t, value,
                {{"book", 0, 0}, {"bookitem", 0, 0}, {"report", 700, 700}, {"newspaper", 400, 402}, {"issue", 400, 401},
                    {"website", 400, 403}, {"article", 400, 400}, {"proceeding", 400, 420}, {"conference", 400, 420},
                    {"preprint", 400, 415}, {"document", 700, 700}},
                "Unknown rft.genre:%1");
        else
            logUnhandled("Unhandled rft name in XMP record:%1 value:%2\n", name, value);
    });
}

// --- Open Graph

Publication ZRMetadataParsing::parseOpenGraphNode(
    const QString& name, const QString& value, const Publication& publication)
{
    // Open Graph mostly fills gaps: title, date, page address and ISBN are taken only when
    // missing. Those tests are part of the chain, so a tag that comes too late runs on to the end
    // and is logged as unhandled.
    return mapOnto(value, publication, [&](Target& t, ZRPublication& p) {
        const QString n = name.toLower();
        if (n == u"og:title" && p.title().isEmpty())
            t.setTitle(value);
        else if (n == u"og:description")
            t.setLongerSummary(value);
        else if (isOneOf(n, {"article:published_time", "book:release_date"}) && !p.composedPublicationDate()) {
            // These tags carry ISO 8601 dates, not the numeric forms of the other vocabularies. An
            // invalid one leaves the date unset, so a later tag can still give it.
            if (const QDateTime date = zr::iso8601Date(value); date.isValid())
                p.setComposedPublicationDate(ZRComposedDate::composedDateWithDateInCurrentTimeZone(date));
        } else if (n == u"og:url" && t.stored(ZRTempURLDictKey, ZRExternalURLSourceAbstract).isEmpty())
            t.set(ZRTempURLDictKey, ZRExternalURLSourceAbstract, value);
        else if (isOneOf(n, {"book:isbn", "product:isbn"})
            && t.stored(ZRTempPropertyDictKey, ZRExternalIDSourceISBN).isEmpty()) {
            if (const QString isbn = isbnValue(value); !isbn.isEmpty())
                t.set(ZRTempPropertyDictKey, ZRExternalIDSourceISBN, isbn);
            // Given whether or not the text held a usable ISBN, because the tag itself belongs to
            // a book or product page.
            t.typeHint(0, 0);
        } else if (startsWithOneOf(n, {"article:tag", "book:tag"}) && p.tempKeywordArray().isEmpty())
            t.addKeywordList(value);
        else
            logUnhandled("Unhandled Open Graph meta tag:%1 value:%2\n", name, value);
    });
}

// --- NCBI page tags

Publication ZRMetadataParsing::parseNCBINode(const QString& name, const QString& value, const Publication& publication)
{
    // Unlike the other mappings this one logs nothing for a name it does not know.
    return mapOnto(value, publication, [&](Target&, ZRPublication& p) {
        const QString n = name.toLower();
        // The first PubMed ID stays. "ncbi_uidlist" is stored as it stands, while "handheld" holds
        // other text from which the ID has to be extracted.
        if (p.repositoryIDForSource(ZRRepositoryIDSourcePUBMED).isEmpty()) {
            if (n == u"ncbi_uidlist")
                p.setRepositoryIDForSource(value, ZRRepositoryIDSourcePUBMED);
            else if (n == u"handheld")
                if (const QString pmid = zr::pmidValue(value); !pmid.isEmpty())
                    p.setRepositoryIDForSource(pmid, ZRRepositoryIDSourcePUBMED);
        }
        // Stands apart from the test above, so a PMCID is still taken when the PubMed ID is
        // already known.
        if (p.pmcid().isEmpty() && n == u"ncbi_pcid")
            if (const QString pmcid = zr::pmcidValue(value); !pmcid.isEmpty())
                p.setPmcid(pmcid);
    });
}

// --- Record readers

Publication ZRMetadataParsing::parseCitationRecord(const ZRXMLElement& root, const Publication& publication)
{
    // No filter, so any other named element with text ends up in the log as an unhandled citation
    // name.
    return readRecord(root, publication, parseCitationNode, passesEvery);
}

Publication ZRMetadataParsing::parseDublinCoreRecord(const ZRXMLElement& root, const Publication& publication)
{
    // Just "dc", so that "dc:", "dc." and "dcterms." all pass; the mapping sorts them out.
    return readRecord(
        root, publication, parseDublinCoreNode, [](const QString& name) { return name.startsWith(u"dc"); });
}

Publication ZRMetadataParsing::parseWoltersKluwerRecord(const ZRXMLElement& root, const Publication& publication)
{
    return readRecord(
        root, publication, parseWoltersKluwerNode, [](const QString& name) { return name.startsWith(u"wkhealth"); });
}

Publication ZRMetadataParsing::parsePrismRecord(const ZRXMLElement& root, const Publication& publication)
{
    return readRecord(root, publication, parsePrismNode, [](const QString& name) { return name.startsWith(u"prism"); });
}

Publication ZRMetadataParsing::parseOpenURLRecord(const ZRXMLElement& root, const Publication& publication)
{
    // Keys are not filtered by prefix; the mapping logs what it does not know.
    return readRecord(root, publication, parseOpenURLNode, passesEvery);
}

Publication ZRMetadataParsing::parseOpenGraphRecord(const ZRXMLElement& root, const Publication& publication)
{
    // The tags have no common prefix ("og:", "article:", "book:", "product:"), so the choice is
    // left to the mapping.
    return readRecord(root, publication, parseOpenGraphNode, passesEvery);
}

Publication ZRMetadataParsing::parseNCBIRecord(const ZRXMLElement& root, const Publication& publication)
{
    // Lists the same names as parseNCBINode; a name added there must be added here too, or a
    // record never delivers it.
    return readRecord(root, publication, parseNCBINode, [](const QString& name) {
        return isOneOf(name, {"ncbi_uidlist", "handheld", "ncbi_pcid"});
    });
}

// --- XMP

QStringList ZRMetadataParsing::parseXMPBag(const ZRXMLElement& element)
{
    // Element children only: the white space between the elements of a
    // written packet is no list item.
    const QList<ZRXMLElement> children = element.childElements();
    // A list is recognised only as a single rdf:Seq or rdf:Bag inside the element. Anything else,
    // rdf:Alt included, is read as one value by the last line.
    if (children.size() == 1) {
        const QString container = children.first().name().toLower();
        if (container == u"rdf:seq" || container == u"rdf:bag") {
            const QList<ZRXMLElement> items = children.first().childElements();
            // Some packets put all the values into one item: "Doe, J.; Roe, R." gives two. The
            // comma is no separator, since it occurs within names. With several items each is
            // taken whole.
            if (items.size() == 1) {
                const QString text = items.first().stringValue();
                return text.contains(QStringLiteral("; ")) ? text.split(QStringLiteral("; ")) : QStringList{text};
            }
            // An empty container comes this way as well and answers an empty list.
            QStringList values;
            for (const ZRXMLElement& item : items)
                if (item.name().toLower() == u"rdf:li")
                    values.append(item.stringValue());
            return values;
        }
    }
    // The text may be empty or have white space around it; callers test and trim the items.
    return {element.stringValue()};
}

Publication ZRMetadataParsing::parseXMPRecord(const ZRXMLElement& root, const Publication& publication)
{
    if (!root)
        return nullptr;
    Publication target = publicationOrNew(publication);
    // Works on the same publication the node mappings edit, for the creators and subjects handled
    // here.
    Target t(*target);
    // Counts the nodes handed to a mapping, whether or not it knew their name; creators and
    // subjects are not counted.
    int mapped = 0;
    visitDescendants(root, [&](const ZRXMLNode& node) {
        // Packets are written with line breaks and indents around every
        // element; a value is its text without them.
        const QString text = node.stringValue().trimmed();
        // "()" is treated like an empty value, so it cannot overwrite a real one.
        if (text.isEmpty() || text == u"()")
            return;
        // Only ever raises the quality: after five mapped nodes 60 becomes 75, while 80 stays.
        if (mapped >= 5 && target->quality() <= 74)
            target->setQuality(75);
        const QString name = node.name().toLower();
        // Nodes with other prefixes are passed over. That includes "rdf:li": list items are read
        // from their parent by parseXMPBag, so they are not taken a second time when the walk
        // reaches them.
        if (name.startsWith(u"citation_")) {
            parseCitationNode(name, text, target);
            ++mapped;
        } else if (name.startsWith(u"dc")) {
            // Both separators are listed because the name has not yet been through the mapping,
            // which is where "dc:" becomes "dc.".
            if (isOneOf(name, {"dc.contributor", "dc:contributor", "dc.creator", "dc:creator"})) {
                // Each item is one person, so it is parsed as a single name; parseDublinCoreNode
                // would get the text of the whole element, with the items run together.
                for (const QString& item : parseXMPBag(node.toElement()))
                    if (zr::hasContent(item))
                        t.addParsedName(name, item.trimmed());
            } else if (isOneOf(name, {"dc.subject", "dc:subject"})) {
                // One keyword for each item, not split any further at commas.
                for (const QString& item : parseXMPBag(node.toElement()))
                    if (zr::hasContent(item))
                        t.addKeyword(item.trimmed());
            } else {
                parseDublinCoreNode(name, text, target);
                ++mapped;
            }
        } else if (name.startsWith(u"wkhealth")) {
            parseWoltersKluwerNode(name, text, target);
            ++mapped;
        } else if (name.startsWith(u"prism")) {
            parsePrismNode(name, text, target);
            ++mapped;
        } else if (name.startsWith(u"rft")) {
            parseOpenURLNode(name, text, target);
            ++mapped;
        }
    });
    return target;
}

Publication ZRMetadataParsing::parseXMPText(const QString& text, const Publication& publication)
{
    const ZRXMLDocument document = ZRXMLDocument::fromString(text);
    // Text that yields no root element answers null, even when a publication was passed in.
    return parseXMPRecord(document.rootElement(), publication);
}

// --- COinS

Publication ZRMetadataParsing::parseCoinsString(const QString& coins, const Publication& publication)
{
    Publication target = publicationOrNew(publication);
    // The order of the steps matters. The string comes from an HTML attribute, so "&amp;" must
    // become "&" before the split, and percent codes are decoded only after it:
    // "rft.jtitle=A%26B&amp;rft.volume=3" gives the title "A&B" and the volume "3". Decoding first
    // would cut the title at its own "&".
    for (const QString& piece : xmlUnescapedString(coins).split(u'&')) {
        const QString decoded = decodedCoinsString(piece);
        // The first "=" ends the key, so a value may contain more of them.
        const qsizetype equals = decoded.indexOf(u'=');
        // Pieces without "=" and keys without a value, such as "rft.issue=", say nothing and are
        // skipped.
        if (equals < 0 || equals == decoded.size() - 1)
            continue;
        const QString key = decoded.left(equals);
        if (key == u"rdf:li" || key == u"rdf:bag") {
            ZRLogInfo(QStringLiteral("Unhandled COinS field:%1").arg(decoded));
            continue;
        }
        // Other keys of the context object that the mapping does not know are logged there.
        parseOpenURLNode(key, decoded.mid(equals + 1), target);
    }
    return target;
}

namespace zr::import {

// Replaces the five named XML entities and numeric references in one pass. Replaced text is not
// read again, so "&amp;lt;" becomes "&lt;" and not "<". Other entities, such as "&nbsp;", stay as
// written.
QString xmlUnescapedString(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(u'&', at);
        if (amp < 0) {
            result.append(QStringView(text).mid(at));
            break;
        }
        result.append(QStringView(text).mid(at, amp - at));
        // May be -1, which the test below rejects. The limit of 10 leaves room for nine characters
        // between "&" and ";", enough for the longest code point, "#x10FFFF".
        const qsizetype semicolon = text.indexOf(u';', amp);
        // Entity names are short; a lone "&" stays as it is.
        const QStringView entity = semicolon > amp && semicolon - amp <= 10
            ? QStringView(text).mid(amp + 1, semicolon - amp - 1)
            : QStringView();
        // Null means "not an entity"; every recognised one makes it non-null.
        QString replacement;
        if (entity == u"amp")
            replacement = QStringLiteral("&");
        else if (entity == u"lt")
            replacement = QStringLiteral("<");
        else if (entity == u"gt")
            replacement = QStringLiteral(">");
        else if (entity == u"quot")
            replacement = QStringLiteral("\"");
        else if (entity == u"apos")
            replacement = QStringLiteral("'");
        else if (entity.startsWith(u'#') && entity.size() > 1) {
            bool ok = false;
            // "&#x41;" and "&#65;" both give "A". Digits that do not parse leave ok false, and the
            // text stays.
            const uint code = entity.at(1) == u'x' || entity.at(1) == u'X' ? entity.mid(2).toUInt(&ok, 16)
                                                                           : entity.mid(1).toUInt(&ok, 10);
            // Zero, the surrogate range and values above 0x10FFFF are no characters of their own,
            // so such references are left as text.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t character = code;
                // Goes through UCS-4 because a character above 0xFFFF takes two QChars.
                replacement = QString::fromUcs4(&character, 1);
            }
        }
        if (replacement.isNull()) {
            // Only the "&" is copied and the scan goes on right behind it, so a real entity soon
            // after is still found: "A & B &lt; C" becomes "A & B < C".
            result.append(u'&');
            at = amp + 1;
        } else {
            result.append(replacement);
            // Continues behind the ";", which is past the "&", so each round moves forward and the
            // loop ends.
            at = semicolon + 1;
        }
    }
    return result;
}

QString decodedCoinsString(const QString& text)
{
    // Percent codes stand for UTF-8 bytes, so they are decoded as bytes and read as text only
    // afterwards: "%C3%A9" is one letter, not two.
    QByteArray bytes = text.toUtf8();
    // Must come before the percent decoding, or a coded plus would turn into a space as well:
    // "C%2B%2B+guide" gives "C++ guide".
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace zr::import
