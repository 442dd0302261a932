/*
 * Turns one entry element of a search answer into a ZRPublication. The entry's children are
 * indexed once by name, elsevierReadEntry fills the fields common to both services from that
 * index, and the Scopus and ScienceDirect parsers then add their own identifiers, page link and
 * type or access details from the same index. The common step clears the record's temporary
 * dictionaries, so service-specific values have to be inserted after it. The overloads without a
 * record create a temporary one and send the finished result through consolidation; those given a
 * record fill it in place and leave consolidation to the caller. Type detection is layered: the
 * aggregation word comes first, container name and ISBN are consulted just while the type is 999,
 * and a Scopus subtype code can still override the outcome.
 */
#include "ZRFoundation/search/elsevier/ZRElsevierXMLParsers.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/regex/ZRRegex.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>

namespace {

// Key under which each parsed name is wrapped in the temporary author array; the duplicate test in
// elsevierReadAuthors compares these wrapped maps.
const QString elsevierContributorKey = QStringLiteral("contributors/node");

// The children of one element by name, read in one pass: the answers' paths
// all name children ("./prism:doi", "./authors/author | ./author",
// "./link[@ref='scopus']/@href"), so each is answered from this table rather
// than by evaluating the path anew. Names are matched by namespace: the
// Dublin Core and PRISM elements under "dc:" and "prism:" whatever prefix the
// answer binds, the Atom (default) and unqualified ones by their local name.
class ElsevierChildren {
public:
    // Indexes direct children; the one deeper level visited is the author elements inside an
    // "authors" wrapper. Grandchildren such as an affiliation's city need a second
    // ElsevierChildren built on that child.
    explicit ElsevierChildren(const ZRXMLNode& node)
    {
        // Walked by siblings: the white-space text between the elements is
        // never made into a list.
        for (ZRXMLNode next = node.childAt(0); !next.isNull(); next = next.nextSibling()) {
            if (!next.isElement())
                continue;
            const ZRXMLElement child = next.toElement();
            const QString name = keyOf(child);
            // An only child is stored as both first and last. Later children of the same name
            // replace just the last, so three "prism:isbn" elements leave the first and the third
            // reachable.
            auto found = m_children.find(name);
            if (found == m_children.end())
                m_children.insert(name, Occurrences{child, child});
            else
                found->last = child;
            // Authors and links are also kept in full, because the table remembers no more than
            // two occurrences of a name.
            if (name == QLatin1String("author")) {
                m_authors.append(child);
            } else if (name == QLatin1String("authors")) {
                // The wrapper's authors are appended at the moment the wrapper is met, which keeps
                // nested and direct authors in document order.
                for (const ZRXMLElement& author : zr::webapi::childElementsOf(child))
                    if (keyOf(author) == QLatin1String("author"))
                        m_authors.append(author);
            } else if (name == QLatin1String("link")) {
                m_links.append(child);
            }
        }
    }
    // The string value of the first (or last) child of the name; a null text
    // without one.
    QString first(const QString& name) const
    {
        const auto found = m_children.constFind(name);
        return found == m_children.constEnd() ? QString() : found->first.stringValue();
    }
    QString last(const QString& name) const
    {
        const auto found = m_children.constFind(name);
        return found == m_children.constEnd() ? QString() : found->last.stringValue();
    }
    // The first child of the name; a null element without one.
    ZRXMLElement firstElement(const QString& name) const
    {
        const auto found = m_children.constFind(name);
        return found == m_children.constEnd() ? ZRXMLElement() : found->first;
    }
    // "./authors/author | ./author", in document order.
    const QList<ZRXMLElement>& authors() const { return m_authors; }
    // "./link[@ref='<ref>']/@href".
    QString linkAddress(const QString& ref) const
    {
        // The first link with the wanted ref decides: if it has no href the answer is empty, and
        // later links with the same ref are not tried.
        for (const ZRXMLElement& link : m_links)
            if (link.stringValueForAttributeName(QStringLiteral("ref")) == ref)
                return link.stringValueForAttributeName(QStringLiteral("href")).value_or(QString());
        return QString();
    }

private:
    // The key for lookups must be spelled exactly as built here, with fixed "prism:" or "dc:" and
    // the case-sensitive local name. An element in any other namespace is filed under its bare
    // local name.
    static QString keyOf(const ZRXMLElement& element)
    {
        static const QString prism = QStringLiteral("http://prismstandard.org/namespaces/basic/2.0/");
        static const QString dublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");
        const QString uri = element.namespaceURI();
        if (uri == prism)
            return QStringLiteral("prism:") + element.localName();
        if (uri == dublinCore)
            return QStringLiteral("dc:") + element.localName();
        return element.localName();
    }

    // Both ends are kept because most fields want the first occurrence while the ISBN is taken
    // from the last.
    struct Occurrences {
        ZRXMLElement first;
        ZRXMLElement last;
    };
    QHash<QString, Occurrences> m_children;
    QList<ZRXMLElement> m_authors;
    QList<ZRXMLElement> m_links;
};

// Derives the type from the subtype so that the two cannot disagree; changing the subtype alone
// would leave the former type in place.
void elsevierSetType(ZRPublication& publication, qint64 subtype)
{
    publication.setSubtype(subtype);
    publication.setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
}

// The getter hands out the dictionary by value, so the changed copy has to be stored back through
// the setter. Other keys survive, and a value already under the same key is replaced.
void elsevierInsert(ZRPublication& publication, QVariantMap (ZRPublication::*get)() const,
    void (ZRPublication::*set)(const QVariantMap&), const QString& key, const QString& value)
{
    QVariantMap dictionary = (publication.*get)();
    dictionary.insert(key, value);
    (publication.*set)(dictionary);
}

// Prefers the structured author elements and falls back to the single "dc:creator" text when the
// entry has none. Names are added to the temporary author array, which elsevierReadEntry has
// emptied beforehand.
void elsevierReadAuthors(ZRPublication& publication, const ElsevierChildren& entry)
{
    QVariantList people = publication.tempAuthorArray();
    if (entry.authors().isEmpty()) {
        QString creator = entry.first(QStringLiteral("dc:creator"));
        if (creator.isEmpty())
            return;
        // Written surname first with initials ("Smith J."): read as inverted.
        if (creator.contains(QLatin1Char(' ')) && !creator.contains(QLatin1Char(',')))
            creator = creator.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QStringLiteral(", "));
        // The comma form is what marks the surname: "Smith J." has become "Smith, J." by now,
        // while a text that already holds a comma is parsed unchanged. A name that parses to
        // nothing adds no author.
        const QVariantMap name = zr::parsedName(creator);
        if (!name.isEmpty()) {
            people.append(QVariantMap{{elsevierContributorKey, name}});
            publication.setTempAuthorArray(people);
        }
        return;
    }
    for (const ZRXMLElement& element : entry.authors()) {
        // A fresh index over the author element, since surname and given name are its children and
        // not the entry's.
        const ElsevierChildren author(element);
        const QString surname = author.first(QStringLiteral("surname"));
        if (surname.isEmpty())
            continue;
        QVariantMap name = zr::parsedLastName(surname);
        if (name.isEmpty())
            continue;
        // Full given names win over initials. With neither, the name is marked institutional, so a
        // group listed with just a surname element is not taken for a person.
        QString given = author.first(QStringLiteral("given-name"));
        if (given.isEmpty())
            given = author.first(QStringLiteral("initials"));
        if (given.isEmpty()) {
            name.insert(ZRInstitutionalKey, true);
        } else {
            // Surname parts and given-name parts are parsed separately and merged into one map; on
            // a shared key the given-name part wins.
            const QVariantMap first = zr::parsedFirstNames(given);
            for (auto part = first.constBegin(); part != first.constEnd(); ++part)
                name.insert(part.key(), part.value());
        }
        // The comparison covers the whole map, so an author listed twice with identical parts is
        // added once, while "Smith, J." and "Smith, John" remain two entries.
        const QVariant wrapped = QVariantMap{{elsevierContributorKey, name}};
        if (!people.contains(wrapped))
            people.append(wrapped);
    }
    publication.setTempAuthorArray(people);
}

// Uses the first affiliation alone. City and country are appended when present, as in "Some
// Institute, Paris, France", but without a name the result is null even if the place is known.
QString elsevierInstitution(const ElsevierChildren& entry)
{
    const ZRXMLElement affiliation = entry.firstElement(QStringLiteral("affiliation"));
    if (affiliation.isNull())
        return QString();
    const ElsevierChildren first(affiliation);
    QString name = first.first(QStringLiteral("name-variant"));
    if (name.isEmpty())
        name = first.first(QStringLiteral("affilname"));
    if (name.isEmpty())
        return QString();
    QStringList parts{name};
    for (const char* key : {"affiliation-city", "affiliation-country"})
        if (const QString part = first.first(QString::fromLatin1(key)); !part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(", "));
}

// Declared ahead because the shared parser's record-filling overload calls it before its
// definition further down.
void elsevierReadEntry(const ElsevierChildren& entry, qint64 assumedQuality, ZRPublication& p);

// The record handed to consolidation and answered; none stays none.
std::shared_ptr<ZRPublication> elsevierConsolidated(std::shared_ptr<ZRPublication> publication)
{
    // Runs after all fields have been read, on the same object that is returned.
    if (publication)
        ZRPublicationsService::sharedService()->consolidate(publication);
    return publication;
}

} // namespace

// --- Shared reading

const QList<QPair<QString, qint64>>& ZRElsevierAPIXMLParser::publicationSubtypesForAggregationTypeTerm()
{
    // Words are searched for inside the lower-cased aggregation type, so they must be written in
    // lower case. The number is the publication subtype handed to elsevierSetType.
    static const QList<QPair<QString, qint64>> table = [] {
        QList<QPair<QString, qint64>> words = {
            {QStringLiteral("journal"), 400},
            {QStringLiteral("hand book series"), -1000},
            {QStringLiteral("book series"), -1000},
            {QStringLiteral("ebook"), -1000},
            {QStringLiteral("reference work"), 713},
            {QStringLiteral("book"), 0},
            {QStringLiteral("proceeding"), 420},
            {QStringLiteral("conference"), 420},
        };
        // Longest word first, because the reader stops at the first word contained in the text.
        // "book series" contains "book": in the listed order reversed or unsorted it could be read
        // as subtype 0, while sorted it meets the 11-letter entry first and gets -1000. "ebook"
        // likewise precedes "book".
        std::stable_sort(words.begin(), words.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return words;
    }();
    return table;
}

// Rewrites the answer's own inline tags as HTML ones before the HTML is parsed. The match is
// non-greedy, so in "CO<inf>2</inf> and H<inf>2</inf>O" each index is converted by itself instead
// of everything from the first tag to the last.
const QList<QPair<QString, QString>>& ZRElsevierAPIXMLParser::htmlReplacementsForInlineXMLPatterns()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("<inf>(.+?)</inf>"), QStringLiteral("<sub>$1</sub>")},
    };
    return table;
}

ZRAttributedString ZRElsevierAPIXMLParser::attributedStringFromString(
    const QString& text, const QList<QPair<QString, QString>>& replacements)
{
    QString html = text;
    // Replacements run in list order, each on the result of the one before, so a later pattern
    // sees what an earlier one produced.
    for (const auto& [pattern, replacement] : replacements)
        html = ZRRegex::cached(pattern).replaceAll(html, replacement);
    return ZRMutableStyledString::styledStringFromHTML(html).attributedStringWithDefaultAttributes({});
}

// Fills the caller's record and returns that same pointer, without consolidating it. A null node
// or null record gives null before anything is touched.
std::shared_ptr<ZRPublication> ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(
    const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& publication)
{
    if (node.isNull() || !publication)
        return nullptr;
    const ElsevierChildren entry(node);
    elsevierReadEntry(entry, assumedQuality, *publication);
    return publication;
}

namespace {

// Reads the fields shared by both services. Apart from the quality and the temporary data reset at
// the top, a field is written just when the entry supplies a value, so a record passed in keeps
// what the answer does not mention. Takes the index rather than the node so that callers can go on
// using it without walking the entry again.
void elsevierReadEntry(const ElsevierChildren& entry, qint64 assumedQuality, ZRPublication& p)
{
    // The string value of the first child the path "./<name>" names.
    const auto value = [&entry](const char* name) { return entry.first(QString::fromLatin1(name)); };
    const auto& replacements = ZRElsevierAPIXMLParser::htmlReplacementsForInlineXMLPatterns();

    p.setQuality(assumedQuality);
    // Drops temporary data from any earlier reading, as the inserts below merge into these
    // containers. The keyword array is not among them: keywords are appended to those the record
    // already has.
    p.setTempBundleDict({});
    p.setTempURLDict({});
    p.setTempRepositoryDict({});
    p.setTempPropertyDict({});
    p.setTempAuthorArray({});

    if (const QString doi = value("prism:doi"); !doi.isEmpty())
        p.setDoi(doi);
    // The PII is a property of the record itself, whereas the PubMed number goes in as a
    // repository identifier.
    if (const QString pii = value("pii"); !pii.isEmpty())
        elsevierInsert(p, &ZRPublication::tempPropertyDict, &ZRPublication::setTempPropertyDict, ZRExternalIDSourcePII, pii);
    if (const QString pmid = value("pubmed-id"); !pmid.isEmpty())
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourcePUBMED, pmid);

    // Trimmed and lower-cased for the containment test, so "Conference Proceeding" matches and
    // yields 420. Text that contains none of the words leaves the type as it was.
    if (const QString aggregation = value("prism:aggregationType").trimmed().toLower(); !aggregation.isEmpty()) {
        for (const auto& [word, subtype] : ZRElsevierAPIXMLParser::publicationSubtypesForAggregationTypeTerm())
            if (aggregation.contains(word)) {
                elsevierSetType(p, subtype);
                break;
            }
    }

    // Kept outside the condition because the chapter test further down reads it again.
    const QString title = value("dc:title");
    if (const QString trimmed = title.trimmed(); !trimmed.isEmpty())
        p.setAttributedTitle(ZRElsevierAPIXMLParser::attributedStringFromString(trimmed, replacements));

    elsevierReadAuthors(p, entry);

    if (const QString container = value("prism:publicationName"); !container.isEmpty()) {
        elsevierInsert(p, &ZRPublication::tempBundleDict, &ZRPublication::setTempBundleDict, QStringLiteral("title"), container);
        // The container name counts just when the type is still 999, so a type set from the
        // aggregation word is kept. The ISBN rule below tests for 999 too and therefore leaves a
        // type chosen here alone.
        const QString lower = container.toLower();
        if (p.type() == 999 && (lower.contains(QLatin1String("proceedings")) || lower.contains(QLatin1String("conference")))) {
            p.setType(400);
            p.setSubtype(420);
        }
    }

    // Declared at this level because the chapter test also looks at it, in the form it has after
    // the prefix and markup are gone.
    QString description = value("dc:description");
    if (!description.isEmpty()) {
        // At most one leading label is cut, matched with its case. The numbers are the label
        // lengths including the trailing space: 9 for "Abstract " and 18 for "Publisher Summary ",
        // so both must change with the text.
        if (description.startsWith(QLatin1String("Abstract ")))
            description = description.mid(9);
        else if (description.startsWith(QLatin1String("Publisher Summary ")))
            description = description.mid(18);
        // Markup is interpreted and then discarded: the summary is stored as plain text, unlike
        // the title, which keeps its styling.
        description = ZRElsevierAPIXMLParser::attributedStringFromString(description, replacements).string();
        p.setSummary(description);
    }
    // The teaser stands in when the record has no summary at this point; one already present on a
    // record passed in also holds it back.
    const QString teaser = value("prism:teaser");
    if (p.summary().isEmpty() && !teaser.isEmpty())
        p.setSummary(teaser);

    // The print number is preferred and the electronic one is the substitute. Either is stored
    // with the container's data, while the ISBN below belongs to the record's properties.
    QString issn = value("prism:issn");
    if (issn.isEmpty())
        issn = value("prism:eIssn");
    if (!issn.isEmpty())
        elsevierInsert(p, &ZRPublication::tempBundleDict, &ZRPublication::setTempBundleDict, ZRExternalIDSourceISSN, issn);

    // The last ISBN is used when the entry lists several.
    if (const QString isbn = entry.last(QStringLiteral("prism:isbn")); !isbn.isEmpty()) {
        elsevierInsert(p, &ZRPublication::tempPropertyDict, &ZRPublication::setTempPropertyDict, ZRExternalIDSourceISBN, isbn);
        if (p.type() == 999) {
            // An ISBN alone cannot tell a book from one of its chapters, so the wording decides: a
            // title such as "Chapter 3" or an abstract with "this chapter" gives -1000, anything
            // else 0.
            const bool chapter = title.toLower().contains(QLatin1String("chapter"))
                || description.toLower().contains(QLatin1String("this chapter"))
                || teaser.toLower().contains(QLatin1String("this chapter"));
            elsevierSetType(p, chapter ? -1000 : 0);
        }
    }

    if (const QString volume = value("prism:volume"); !volume.isEmpty())
        p.setVolume(volume);
    if (const QString issue = value("prism:issueIdentifier"); !issue.isEmpty())
        p.setNumber(issue);
    if (const QString edition = value("prism:edition"); !edition.isEmpty())
        p.setVersion(edition);
    if (const QString pages = value("prism:pageRange"); !pages.isEmpty())
        p.setPages(pages);
    // Comes after the page range on purpose: a start page the record holds by then is kept, and
    // the separate element only fills a gap. The end page follows the same rule.
    if (const QString start = value("prism:startingPage"); !start.isEmpty() && p.startpage().isEmpty())
        p.setStartpage(start);
    if (const QString end = value("prism:endingPage"); !end.isEmpty() && p.endpage().isEmpty())
        p.setEndpage(end);

    // The ISO date, such as "2014-03-01", takes precedence. The display form, such as "01 March
    // 2014", is read just when the first element is empty, not when it fails to parse; text that
    // yields no date leaves the record's date unchanged.
    if (const QString cover = value("prism:coverDate"); !cover.isEmpty()) {
        if (const auto date = zr::parsedComposedDateWithFormat(cover.trimmed(), QStringLiteral("yyyy-MM-dd"), true))
            p.setComposedPublicationDate(date);
    } else if (const QString display = value("prism:coverDisplayDate"); !display.isEmpty()) {
        if (const auto date = zr::parsedComposedDateWithFormat(display.trimmed(), QStringLiteral("dd MMMM yyyy"), true))
            p.setComposedPublicationDate(date);
    }

    if (const QString keywords = value("authkeywords"); !keywords.isEmpty()) {
        // Markup is resolved before splitting, so each piece is plain text. The separator includes
        // its spaces: "alpha | beta" gives two keywords, "alpha|beta" stays one.
        const QStringList pieces = ZRElsevierAPIXMLParser::attributedStringFromString(keywords, replacements).string().split(QStringLiteral(" | "));
        QVariantList list = p.tempKeywordArray();
        list.reserve(list.size() + pieces.size());
        for (const QString& piece : pieces)
            list.append(ZRKeyword::tempKeywordDictionaryWithName(piece, 0));
        p.setTempKeywordArray(list);
    }

    if (const QString institution = elsevierInstitution(entry); !institution.isEmpty())
        p.setInstitution(institution);
    if (const QString copyright = value("prism:copyright"); !copyright.isEmpty())
        p.setCopyright(copyright);
}

} // namespace

// With a null node the new record is simply dropped and null passes through consolidation
// untouched.
std::shared_ptr<ZRPublication> ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(const ZRXMLNode& node, qint64 assumedQuality)
{
    return elsevierConsolidated(
        publicationWithParsedXMLNode(node, assumedQuality, ZRPublicationsController::newTemporaryPublication()));
}

// --- Scopus

const QHash<QString, qint64>& ZRScopusAPIXMLParser::publicationSubtypesForScopusSubtypeCode()
{
    // Codes that bear on the type. They are looked up exactly as received, without trimming or
    // case folding.
    static const QHash<QString, qint64> table = {
        {QStringLiteral("ar"), 400},
        {QStringLiteral("bk"), 0},
        {QStringLiteral("ch"), -1000},
        {QStringLiteral("cp"), 420},
    };
    return table;
}

const QHash<QString, QString>& ZRScopusAPIXMLParser::subtypeDescriptionsForScopusSubtypeCode()
{
    // Consulted for codes the subtype table lacks, such as "re", which becomes the kind "Review"
    // in the user's language. The English words double as translation keys, so rewording one
    // detaches it from its translation.
    static const QHash<QString, QString> table = {
        {QStringLiteral("ar"), QStringLiteral("Article")},
        {QStringLiteral("ab"), QStringLiteral("Abstract Report")},
        {QStringLiteral("ip"), QStringLiteral("Article in Press")},
        {QStringLiteral("bk"), QStringLiteral("Book")},
        {QStringLiteral("bz"), QStringLiteral("Business Article")},
        {QStringLiteral("ch"), QStringLiteral("Chapter")},
        {QStringLiteral("cp"), QStringLiteral("Conference Paper")},
        {QStringLiteral("cr"), QStringLiteral("Conference Review")},
        {QStringLiteral("ed"), QStringLiteral("Editorial")},
        {QStringLiteral("er"), QStringLiteral("Erratum")},
        {QStringLiteral("le"), QStringLiteral("Letter")},
        {QStringLiteral("no"), QStringLiteral("Note")},
        {QStringLiteral("pr"), QStringLiteral("Press Release")},
        {QStringLiteral("re"), QStringLiteral("Review")},
        {QStringLiteral("sh"), QStringLiteral("Short Survey")},
    };
    return table;
}

std::shared_ptr<ZRPublication> ZRScopusAPIXMLParser::publicationWithParsedXMLNode(const ZRXMLNode& node, qint64 assumedQuality)
{
    return elsevierConsolidated(
        publicationWithParsedXMLNode(node, assumedQuality, ZRPublicationsController::newTemporaryPublication()));
}

// Adds the Scopus identifier, page link and subtype to the common fields. The common reading must
// come first: it clears the repository and URL dictionaries filled here, and the subtype rule
// depends on the type it has set.
std::shared_ptr<ZRPublication> ZRScopusAPIXMLParser::publicationWithParsedXMLNode(
    const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& basedOn)
{
    if (node.isNull() || !basedOn)
        return nullptr;
    const ElsevierChildren entry(node);
    elsevierReadEntry(entry, assumedQuality, *basedOn);
    const std::shared_ptr<ZRPublication>& publication = basedOn;
    ZRPublication& p = *publication;
    if (const QString eid = entry.first(QStringLiteral("eid")); !eid.isEmpty())
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceSCOPUS, eid);
    if (const QString page = entry.linkAddress(QStringLiteral("scopus")); !page.isEmpty())
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourceSCOPUS, page);
    if (const QString code = entry.first(QStringLiteral("subtype")); !code.isEmpty()) {
        const auto& subtypes = publicationSubtypesForScopusSubtypeCode();
        if (const auto found = subtypes.constFind(code); found != subtypes.constEnd()) {
            // "cp" and "ch" override whatever type was found before. "ar" acts just on type 0,
            // turning it into a chapter, and "bk" changes nothing. All four leave the kind alone.
            const qint64 subtype = found.value();
            if (subtype == 420 || subtype == -1000)
                elsevierSetType(p, subtype);
            else if (subtype == 400 && p.type() == 0)
                // An article inside a book is one of its chapters.
                elsevierSetType(p, -1000);
        } else {
            const QString description = subtypeDescriptionsForScopusSubtypeCode().value(code);
            p.setKind(description.isEmpty()
                    ? QStringLiteral("")
                    : QCoreApplication::translate("ZRScopusAPIXMLParser", description.toUtf8().constData()));
        }
    }
    return publication;
}

// --- ScienceDirect

const QHash<QString, QString>& ZRScienceDirectAPIXMLParser::contentTypesForPublicationTypeDescriptions()
{
    // Keys are in lower case, so a lookup has to fold its text first. Values can be whole OR
    // expressions: "serials" joins the journal, book series and handbook codes, "nonserials" the
    // remaining two, and such a value must stay grouped when combined with other terms.
    static const QHash<QString, QString> table = {
        {QStringLiteral("serials"), QStringLiteral("JL OR BS OR HB")},
        {QStringLiteral("jl"), QStringLiteral("JL")},
        {QStringLiteral("journals"), QStringLiteral("JL")},
        {QStringLiteral("journal articles"), QStringLiteral("JL")},
        {QStringLiteral("bs"), QStringLiteral("BS")},
        {QStringLiteral("books"), QStringLiteral("BS")},
        {QStringLiteral("chapters"), QStringLiteral("BS")},
        {QStringLiteral("book series"), QStringLiteral("BS")},
        {QStringLiteral("hb"), QStringLiteral("HB")},
        {QStringLiteral("handbooks"), QStringLiteral("HB")},
        {QStringLiteral("handbook series"), QStringLiteral("HB")},
        {QStringLiteral("nonserials"), QStringLiteral("BK OR RW")},
        {QStringLiteral("ebk"), QStringLiteral("BK")},
        {QStringLiteral("ebooks"), QStringLiteral("BK")},
        {QStringLiteral("mrw"), QStringLiteral("RW")},
        {QStringLiteral("major reference works"), QStringLiteral("RW")},
    };
    return table;
}

std::shared_ptr<ZRPublication> ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(
    const ZRXMLNode& node, qint64 assumedQuality)
{
    return elsevierConsolidated(
        publicationWithParsedXMLNode(node, assumedQuality, ZRPublicationsController::newTemporaryPublication()));
}

// Same order as for Scopus: common fields first, then the service's own, since the common step
// empties the dictionaries that receive the identifiers and the link.
std::shared_ptr<ZRPublication> ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(
    const ZRXMLNode& node, qint64 assumedQuality, const std::shared_ptr<ZRPublication>& basedOn)
{
    if (node.isNull() || !basedOn)
        return nullptr;
    const ElsevierChildren entry(node);
    elsevierReadEntry(entry, assumedQuality, *basedOn);
    const std::shared_ptr<ZRPublication>& publication = basedOn;
    ZRPublication& p = *publication;
    // Here "eid" is filed as a ScienceDirect identifier, although the Scopus parser files the
    // element of that name under Scopus. The Scopus one arrives separately as "scopus-eid", so a
    // record can carry both.
    if (const QString eid = entry.first(QStringLiteral("eid")); !eid.isEmpty())
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceSCIENCEDIRECT, eid);
    if (const QString eid = entry.first(QStringLiteral("scopus-eid")); !eid.isEmpty())
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceSCOPUS, eid);
    if (const QString page = entry.linkAddress(QStringLiteral("scidir")); !page.isEmpty())
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourceSCIENCEDIRECT, page);
    // Written unconditionally, so it replaces the value of a record passed in. Just a number equal
    // to 1 gives 2; a missing element or text that is no number converts to 0 and gives 0.
    p.setOpen_access(entry.first(QStringLiteral("openaccess")).trimmed().toLongLong() == 1 ? 2 : 0);
    return publication;
}
