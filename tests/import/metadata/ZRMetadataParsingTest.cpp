/*
 * Feeds name/value pairs, small XML records, XMP packets and a COinS string to the metadata
 * mappings and reads the outcome back from a ZRPublication. Many tests go through mapped(), which
 * starts from a publication of type 999, hands it the pairs one after another and returns that
 * same object. Later pairs meet what earlier ones stored, so the order inside a list is often the
 * very thing under test. Plain columns are read through their getters, while container,
 * identifiers, URLs and authors are read from the temporary dictionaries and the author array.
 */
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/import/ImportTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zr::test::importing;
using M = ZRMetadataParsing;
using Mapping = M::Publication (*)(const QString&, const QString&, const M::Publication&);

// 999 in both members is the state in which a tag name may still hint at a type. Tests that expect
// no hint check for this same pair afterwards.
std::shared_ptr<ZRPublication> unknownPublication()
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(999);
    publication->setSubtype(999);
    return publication;
}

// Name/value pairs through one mapping onto a fresh publication of unknown
// type.
std::shared_ptr<ZRPublication> mapped(Mapping mapping, const QList<std::pair<const char*, const char*>>& pairs)
{
    // One object serves the whole list. The check in the loop compares shared pointers, so a
    // mapping that returned a copy or null would fail even if its values were right.
    auto publication = unknownPublication();
    for (const auto& [name, value] : pairs)
        EXPECT_EQ(mapping(QString::fromUtf8(name), QString::fromUtf8(value), publication), publication);
    return publication;
}

// A missing key gives an invalid QVariant, which reads as an empty string, so this helper can't
// tell an absent entry from an empty one.
QString bundle(const ZRPublication& publication, const char* key)
{
    return publication.tempBundleDict().value(QString::fromLatin1(key)).toString();
}

// Takes a QString key because callers pass the ZRExternalIDSource constants as well as literals. A
// missing key reads as empty here too.
QString property(const ZRPublication& publication, const QString& key)
{
    return publication.tempPropertyDict().value(key).toString();
}

// Both numbers come back as one qint64 pair, so a single comparison reports them together. Callers
// cast their literals to qint64 to get the same pair type.
std::pair<qint64, qint64> typeOf(const ZRPublication& publication)
{
    return {publication.type(), publication.subtype()};
}

// --- Types: hints only while unknown, three keys always.

struct TypeCase {
    Mapping mapping;
    QList<std::pair<const char*, const char*>> pairs;
    // Type and subtype expected after the last pair; 999 and 999 means that nothing in the list
    // gave a type.
    qint64 type;
    qint64 subtype;
};

class MappingType : public testing::TestWithParam<TypeCase> { };

TEST_P(MappingType, SetsTheTypeItsNamesGive)
{
    const TypeCase& c = GetParam();
    const auto publication = mapped(c.mapping, c.pairs);
    EXPECT_EQ(typeOf(*publication), std::make_pair(c.type, c.subtype));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, MappingType, testing::Values(
    TypeCase {M::parseCitationNode, {{"citation_title", "A title"}}, 999, 999},
    TypeCase {M::parseCitationNode, {{"citation_journal_title", "J"}, {"citation_book_title", "B"}}, 400, 400},
    TypeCase {M::parseCitationNode, {{"citation_inbook_title", "Proceedings"}}, -1000, -1000},
    TypeCase {M::parseCitationNode, {{"citation_arxiv_id", "arXiv:1501.00001"}}, 400, 415},
    TypeCase {M::parseCitationNode, {{"citation_arxiv_id", "none here"}}, 999, 999},
    TypeCase {M::parseCitationNode, {{"CITATION_ISBN", "978-0-306-40615-7"}}, 0, 0},
    TypeCase {M::parseCitationNode, {{"citation_issn", "no number"}}, 999, 999},
    TypeCase {M::parseDublinCoreNode, {{"dc.source", "J"}, {"dc.type", "Software"}}, 300, 341},
    TypeCase {M::parseDublinCoreNode, {{"dc:type", "photograph"}}, 300, 325},
    TypeCase {M::parseDublinCoreNode, {{"dc.source", "J"}, {"dc.type", "poster"}}, 400, 400},
    TypeCase {M::parsePrismNode, {{"prism:publicationName", "J"}, {"prism:aggregationType", "Book"}}, 0, 0},
    TypeCase {M::parsePrismNode, {{"prism.aggregationtype", "feed"}}, -300, -300},
    TypeCase {M::parseOpenURLNode, {{"rft.btitle", "B"}, {"rft.genre", "preprint"}}, 400, 415},
    TypeCase {M::parseOpenURLNode, {{"rft:jtitle", "J"}, {"rft.btitle", "B"}}, 400, 400},
    TypeCase {M::parseOpenGraphNode, {{"book:isbn", "0-306-40615-2"}}, 0, 0}));
// clang-format on

// --- Columns and temporary members.

TEST(MetadataParsingTest, CitationTagsFillColumnsContainerAndIdentifiers)
{
    // The order matters in places: the abbreviation comes before the journal title, the publisher
    // after it, and two tags compete for the ISSN.
    const auto p = mapped(M::parseCitationNode,
        {{"citation_title", "Place cells"}, {"citation_publication_date", "2004/05/17"}, {"citation_volume", "12"},
            {"citation_issue", "4"}, {"citation_firstpage", "101"}, {"citation_lastpage", "110"},
            {"citation_doi", "doi:10.1000/xyz123"}, {"citation_pmid", "PMID: 123"},
            {"citation_journal_abbrev", "J. Space"}, {"citation_journal_title", "Journal of Space"},
            {"citation_journal_id_ISSN", "ISSN 0028-0836"}, {"citation_issn", "1234-5678"},
            {"citation_publisher", "Nordic"}, {"citation_access", "all"},
            {"citation_pdf_url", "https://example.org/a.pdf"}});
    EXPECT_EQ(p->title(), QStringLiteral("Place cells"));
    // ASSERT ends the test here when no date was composed; the lines below dereference the result.
    const auto date = p->composedPublicationDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), 2004);
    EXPECT_EQ(date->month(), 5);
    EXPECT_EQ(date->day(), 17);
    EXPECT_EQ(p->volume(), QStringLiteral("12"));
    EXPECT_EQ(p->number(), QStringLiteral("4"));
    EXPECT_EQ(p->startpage(), QStringLiteral("101"));
    EXPECT_EQ(p->endpage(), QStringLiteral("110"));
    // The "doi:" prefix is cut off, unlike the prefix of the PubMed value below.
    EXPECT_EQ(p->doi(), QStringLiteral("10.1000/xyz123"));
    // Stored as given, the prefix included.
    EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(), QStringLiteral("PMID: 123"));
    // The abbreviation arrived first and must survive the title that follows; both end up in the
    // same container dictionary.
    EXPECT_EQ(bundle(*p, "title"), QStringLiteral("Journal of Space"));
    EXPECT_EQ(bundle(*p, "abbreviation"), QStringLiteral("J. Space"));
    // The journal title had already made a container when the publisher came, so the name is
    // stored there and in the publication's own column.
    EXPECT_EQ(bundle(*p, "publisher"), QStringLiteral("Nordic"));
    EXPECT_EQ(p->publisher(), QStringLiteral("Nordic"));
    // The number is taken out of "ISSN 0028-0836", and the later citation_issn value 1234-5678
    // does not take its place.
    EXPECT_EQ(property(*p, ZRExternalIDSourceISSN), QStringLiteral("0028-0836"));
    // The access word "all" is stored as the number 2, written unsigned to match the getter's type
    // in the comparison.
    EXPECT_EQ(p->open_access(), 2u);
    EXPECT_EQ(
        p->tempURLDict().value(ZRExternalURLSourceDownload).toString(), QStringLiteral("https://example.org/a.pdf"));
}

// A publisher alone must not create a container, since an otherwise empty one would look like a
// journal or book that was never named.
TEST(MetadataParsingTest, PublisherReachesTheContainerOnlyWhenOneExists)
{
    const auto p = mapped(M::parseCitationNode, {{"citation_publisher", "Nordic"}});
    EXPECT_EQ(p->publisher(), QStringLiteral("Nordic"));
    EXPECT_TRUE(p->tempBundleDict().isEmpty());
}

// Lengths in the order given are 5, 12, 12 and 4. The second value replaces the first, the third
// only ties and is dropped, and the fourth is shorter. A "greater or equal" comparison would end
// with "same length!".
TEST(MetadataParsingTest, LongerSummaryWinsAndEqualLengthKeepsTheFirst)
{
    for (Mapping mapping : {M::parseCitationNode, M::parseOpenGraphNode}) {
        // The mappings know the summary by different names, so the tag is picked by comparing the
        // function pointers. It is also printed on failure to tell the two rounds apart.
        const char* name = mapping == M::parseCitationNode ? "citation_abstract" : "og:description";
        const auto p
            = mapped(mapping, {{name, "short"}, {name, "a longer one"}, {name, "same length!"}, {name, "tiny"}});
        EXPECT_EQ(p->summary(), QStringLiteral("a longer one")) << name;
    }
}

// dc.date replaces a date already there, while dc.created only fills a gap. Both orders must
// therefore end in 2004: in the first list dc.created finds a date and gives way, in the second
// dc.date overwrites 1999. Month 5 also shows that "05/17/2004" is read month first.
TEST(MetadataParsingTest, DatesKeepOrReplaceAsTheirNamesSay)
{
    const auto createdLast = mapped(M::parseDublinCoreNode, {{"dc.date", "05/17/2004"}, {"dc.created", "01/02/1999"}});
    const auto dateLast = mapped(M::parseDublinCoreNode, {{"dc.created", "01/02/1999"}, {"dc.date", "05/17/2004"}});
    for (const auto& p : {createdLast, dateLast}) {
        const auto date = p->composedPublicationDate();
        ASSERT_TRUE(date);
        EXPECT_EQ(date->year(), 2004);
        EXPECT_EQ(date->month(), 5);
    }
}

// Two different tags can feed one column. The second value is added after ", " and does not
// overwrite, so volume "3" and part "B" become "3, B".
TEST(MetadataParsingTest, JoinedValuesAppendWithCommaAndBlank)
{
    const auto openURL = mapped(M::parseOpenURLNode, {{"rft.volume", "3"}, {"rft.part", "B"}});
    EXPECT_EQ(openURL->volume(), QStringLiteral("3, B"));
    const auto citation
        = mapped(M::parseCitationNode, {{"citation_book_publisher_city", "Oslo"}, {"citation_country", "Norway"}});
    EXPECT_EQ(citation->place(), QStringLiteral("Oslo, Norway"));
}

// A value without a hyphen goes whole into the start page and leaves the end page empty. "10-20"
// is split in two, and "30-40" is then ignored because a start page is already set.
TEST(MetadataParsingTest, OpenURLPagesOnlyWithoutStartpage)
{
    const auto single = mapped(M::parseOpenURLNode, {{"rft.pages", "e1234"}});
    EXPECT_EQ(single->startpage(), QStringLiteral("e1234"));
    EXPECT_TRUE(single->endpage().isEmpty());
    const auto range = mapped(M::parseOpenURLNode, {{"rft.pages", "10-20"}, {"rft.pages", "30-40"}});
    EXPECT_EQ(range->startpage(), QStringLiteral("10"));
    EXPECT_EQ(range->endpage(), QStringLiteral("20"));
}

// The semicolon is a separator only when there is no comma, so "a; b, c" gives "a; b" and "c". In
// "x; y;;" the blanks are trimmed and the empty pieces dropped.
TEST(MetadataParsingTest, KeywordsSplitOnCommaFirstThenSemicolon)
{
    const auto both = mapped(M::parseCitationNode, {{"citation_keywords", "a; b, c"}});
    EXPECT_EQ(keywordNames(*both), (QStringList{QStringLiteral("a; b"), QStringLiteral("c")}));
    const auto semicolons = mapped(M::parseCitationNode, {{"citation_keywords", "x; y;;"}});
    EXPECT_EQ(keywordNames(*semicolons), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

// Each entry of the author array is a map whose key is the tag the names came from. That key is
// what later tells an editor from an author.
TEST(MetadataParsingTest, AuthorEntriesAreKeyedBySourceTag)
{
    const auto citation = mapped(M::parseCitationNode,
        {{"citation_authors", "Nakamura, Keiko; Olsen, Kari"}, {"citation_editor", "Miller, Ann"}});
    const QVariantList entries = citation->tempAuthorArray();
    // ASSERT, because at() below must not be called past the end of the list.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toMap().firstKey(), QStringLiteral("citation_authors"));
    EXPECT_EQ(entries.at(0).toMap().first().toList().size(), 2);
    EXPECT_EQ(entries.at(1).toMap().firstKey(), QStringLiteral("citation_editor"));

    // Person and organization share the key prism.person, whichever of colon or dot the tag used.
    // The organization has only one name part, hence nothing between its comma and the bracket,
    // and it is marked institutional. The value under the key is a single map here, whereas
    // citation_authors holds a list.
    const auto prism = mapped(M::parsePrismNode, {{"prism:person", "Olsen, Kari"}, {"prism.organization", "CERN"}});
    EXPECT_EQ(contributorTexts(*prism),
        (QStringList{QStringLiteral("Olsen, Kari [prism.person]"), QStringLiteral("CERN,  [prism.person]")}));
    EXPECT_TRUE(prism->tempAuthorArray().at(1).toMap().first().toMap().value(QStringLiteral("institutional")).toBool());

    // The same holds for OpenURL: the corporate author is filed under rft.au, not under its own
    // tag name.
    const auto openURL = mapped(M::parseOpenURLNode, {{"rft.au", "Lens, Paul"}, {"rft.aucorp", "WHO"}});
    EXPECT_EQ(contributorTexts(*openURL),
        (QStringList{QStringLiteral("Lens, Paul [rft.au]"), QStringLiteral("WHO,  [rft.au]")}));
}

// Unlike citation_pmid, which keeps "PMID: 123" as given, these tags store just the number found
// in the value.
TEST(MetadataParsingTest, IdentifiersStoreOnlyTheExtractedNumberWhereTheyParse)
{
    const auto dc = mapped(M::parseDublinCoreNode, {{"dc.identifier", "PMID: 555"}});
    EXPECT_EQ(dc->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("555"));
    // The first identifier wins for both kinds: 777 stays when 888 follows, and PMC42 stays when
    // PMC9 follows. The PMC number is found inside other text and its prefix is made upper case.
    const auto ncbi = mapped(M::parseNCBINode,
        {{"handheld", "pmid:777"}, {"ncbi_uidlist", "888"}, {"ncbi_pcid", "x pmc42 y"}, {"ncbi_pcid", "PMC9"}});
    EXPECT_EQ(ncbi->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("777"));
    EXPECT_EQ(ncbi->pmcid(), QStringLiteral("PMC42"));
    // A value of no known kind is kept under the plain key "identifier", and the second value,
    // which has no usable ISSN, does not displace it.
    const auto unknown = mapped(M::parseDublinCoreNode, {{"dc:identifier", "urn:thing"}, {"dc:identifier", "ISSN: x"}});
    EXPECT_EQ(property(*unknown, QStringLiteral("identifier")), QStringLiteral("urn:thing"));
    const auto artnum = mapped(M::parseOpenURLNode, {{"rft.artnum", "S0140-6736(05)67890-1"}});
    EXPECT_EQ(property(*artnum, ZRExternalIDSourcePII), QStringLiteral("S0140-6736(05)67890-1"));
    // An rft_id that is a web address is stored as the publisher URL.
    const auto link = mapped(M::parseOpenURLNode, {{"rft_id", "https://example.org/x"}});
    EXPECT_EQ(
        link->tempURLDict().value(ZRExternalURLSourcePublisher).toString(), QStringLiteral("https://example.org/x"));
}

// The list holds one title tag for each mapping, so every function meets its own tag with an empty
// value. The type must stay 999 as well: an empty value may not act as a hint.
TEST(MetadataParsingTest, EmptyValueChangesNothing)
{
    for (Mapping mapping : {M::parseCitationNode, M::parseDublinCoreNode, M::parseOpenURLNode}) {
        const auto p = mapped(mapping, {{"citation_title", ""}, {"dc.title", ""}, {"rft.atitle", ""}});
        EXPECT_TRUE(p->title().isEmpty());
        EXPECT_EQ(typeOf(*p), std::make_pair(qint64(999), qint64(999)));
    }
}

// Title and date keep their first value, and "gamma" is dropped because the first article:tag
// already gave keywords. The description is different: there a longer text replaces a shorter one,
// as the summary test shows.
TEST(MetadataParsingTest, OpenGraphFillsOnlyWhatIsMissing)
{
    const auto p = mapped(M::parseOpenGraphNode,
        {{"og:title", "First"}, {"og:title", "Second"}, {"article:published_time", "2013-01-02T10:20:30Z"},
            {"article:published_time", "2020-01-01"}, {"article:tag", "alpha, beta"}, {"article:tag", "gamma"}});
    EXPECT_EQ(p->title(), QStringLiteral("First"));
    const auto date = p->composedPublicationDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), 2013);
    EXPECT_EQ(keywordNames(*p), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
}

// --- Record readers

ZRXMLElement rootOf(const ZRXMLDocument& document)
{
    return document.rootElement();
}

TEST(MetadataParsingTest, RecordReaderLowerCasesNamesAndMakesAnUnknownPublication)
{
    // Mixed case in dc.dateAccepted checks that element names are lowered before the lookup. The
    // empty element must not disturb its neighbours.
    const ZRXMLDocument document = ZRXMLDocument::fromString(
        QStringLiteral("<record><dc.dateAccepted>05/17/2004</dc.dateAccepted><prism.issn>0028-0836</prism.issn>"
                       "<dc.title>Title</dc.title><dc.empty></dc.empty></record>"));
    // With no publication passed in, the reader makes its own, and it starts at 999/999 like the
    // one from unknownPublication().
    const auto p = M::parseDublinCoreRecord(rootOf(document), nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(typeOf(*p), std::make_pair(qint64(999), qint64(999)));
    EXPECT_EQ(p->title(), QStringLiteral("Title"));
    ASSERT_TRUE(p->composedAcceptedDate());
    EXPECT_EQ(p->composedAcceptedDate()->year(), 2004);
    // The PRISM element is not the Dublin Core reader's.
    EXPECT_TRUE(property(*p, ZRExternalIDSourceISSN).isEmpty());

    const ZRXMLDocument citation = ZRXMLDocument::fromString(
        QStringLiteral("<r><citation_journal_id_ISSN>0028-0836</citation_journal_id_ISSN></r>"));
    // A publication that is passed in is filled and returned itself. A null element gives nullptr
    // even then, so callers can't count on getting their object back.
    const auto given = unknownPublication();
    EXPECT_EQ(M::parseCitationRecord(rootOf(citation), given), given);
    EXPECT_EQ(property(*given, ZRExternalIDSourceISSN), QStringLiteral("0028-0836"));
    EXPECT_EQ(M::parsePrismRecord(ZRXMLElement(), given), nullptr);
}

// --- XMP

QString xmpPacket(const QString& description)
{
    // The wrapper declares the rdf, dc and prism prefixes, so a fragment may use those three. It
    // is inserted unescaped and must be well-formed XML itself.
    return QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "  <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                          " xmlns:prism=\"http://prismstandard.org/namespaces/basic/2.0/\">\n")
        + description + QStringLiteral("\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n");
}

// Three rdf:li under dc:creator give three entries. The single dc:contributor item "Miller, Ann;
// Berg, Ola" is split further into two. The line breaks and indentation around the title's rdf:li
// must not leak into the title.
TEST(MetadataParsingTest, XMPListsBecomeOneEntryPerItem)
{
    const auto p = M::parseXMPText(
        xmpPacket(QStringLiteral(
            "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Grid cells</rdf:li>\n"
            "    </rdf:Alt>\n   </dc:title>\n"
            "   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>Nakamura, Keiko</rdf:li>\n"
            "     <rdf:li>Olsen, Kari</rdf:li>\n     <rdf:li>Lens, Paul</rdf:li>\n"
            "    </rdf:Seq>\n   </dc:creator>\n"
            "   <dc:contributor><rdf:Bag><rdf:li>Miller, Ann; Berg, Ola</rdf:li></rdf:Bag></dc:contributor>\n"
            "   <dc:subject><rdf:Bag><rdf:li>space</rdf:li><rdf:li>memory</rdf:li></rdf:Bag></dc:subject>\n"
            "   <prism:doi>10.1000/grid</prism:doi>")),
        nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title(), QStringLiteral("Grid cells"));
    EXPECT_EQ(p->doi(), QStringLiteral("10.1000/grid"));
    EXPECT_EQ(contributorTexts(*p),
        (QStringList{QStringLiteral("Nakamura, Keiko [dc:creator]"), QStringLiteral("Olsen, Kari [dc:creator]"),
            QStringLiteral("Lens, Paul [dc:creator]"), QStringLiteral("Miller, Ann [dc:contributor]"),
            QStringLiteral("Berg, Ola [dc:contributor]")}));
    EXPECT_EQ(keywordNames(*p), (QStringList{QStringLiteral("space"), QStringLiteral("memory")}));
}

// Quality before and after parsing a packet with the given number of elements.
struct QualityCase {
    int elements;
    qint64 before;
    qint64 after;
};

class XMPQuality : public testing::TestWithParam<QualityCase> { };

// Five elements raise 0 or 74 to 75, and four leave 50 alone. The value is only ever raised, so 80
// stays 80 with six elements.
TEST_P(XMPQuality, RisesTo75AfterFiveMappedElements)
{
    const QualityCase& c = GetParam();
    QString elements;
    // The same element is repeated with different numbers; repeats count toward the five just as
    // different names would.
    for (int i = 0; i < c.elements; ++i)
        elements += QStringLiteral("<prism:volume>%1</prism:volume>").arg(i + 1);
    auto publication = unknownPublication();
    publication->setQuality(c.before);
    EXPECT_EQ(M::parseXMPText(xmpPacket(elements), publication), publication);
    EXPECT_EQ(publication->quality(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Counts, XMPQuality,
    testing::Values(QualityCase{5, 0, 75}, QualityCase{5, 74, 75}, QualityCase{4, 50, 50}, QualityCase{6, 80, 80}));

// Unclosed elements and a null string both give nullptr; no empty publication is made for them.
TEST(MetadataParsingTest, MalformedXMPGivesNothing)
{
    EXPECT_EQ(M::parseXMPText(QStringLiteral("<x:xmpmeta><rdf:RDF>"), nullptr), nullptr);
    EXPECT_EQ(M::parseXMPText(QString(), nullptr), nullptr);
}

// --- COinS

TEST(MetadataParsingTest, CoinsPiecesReachTheOpenURLKeys)
{
    // The text is cut into pieces before percent decoding; otherwise the %26 in rft.jtitle would
    // split "A & B" in two. A plus sign becomes a blank, and %C3%A9 is read as UTF-8.
    const auto p = M::parseCoinsString(
        QStringLiteral("ctx_ver=Z39.88-2004&amp;rft.atitle=Some+Title%3A+%C3%A9t%C3%A9&amp;rft.date=2010&amp;"
                       "rft.issue=&amp;rft.volume&amp;rft.jtitle=A+%26+B&amp;rdf:li=x&amp;rft.au=Olsen%2C+Kari"),
        nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(typeOf(*p), std::make_pair(qint64(400), qint64(400)));
    EXPECT_EQ(p->title(), QStringLiteral("Some Title: \u00e9t\u00e9"));
    ASSERT_TRUE(p->composedPublicationDate());
    EXPECT_EQ(p->composedPublicationDate()->year(), 2010);
    // "rft.issue=" has an empty value and "rft.volume" has no equals sign at all; both leave their
    // columns empty.
    EXPECT_TRUE(p->number().isEmpty());
    EXPECT_TRUE(p->volume().isEmpty());
    EXPECT_EQ(bundle(*p, "title"), QStringLiteral("A & B"));
    EXPECT_EQ(contributorTexts(*p), QStringList{QStringLiteral("Olsen, Kari [rft.au]")});
}

// Named, decimal and hexadecimal references are replaced: &#x41; becomes A. An unknown name, a
// single ampersand and &#xD800;, a surrogate that is no character by itself, stay as they were
// written.
TEST(MetadataParsingTest, XMLEntitiesAreReadBackAndLoneAmpersandsKept)
{
    EXPECT_EQ(zr::import::xmlUnescapedString(QStringLiteral("a&amp;b&lt;&#233;&#x41;&bogus; & &#xD800;")),
        QStringLiteral("a&b<\u00e9A&bogus; & &#xD800;"));
}

} // namespace
