/*
 * Checks how a publication's stored fields become CSL variables, names, dates and types. The first
 * group calls the static functions of ZRCSLItemMapping on in-memory fakes whose fields are set
 * directly, so no controller is involved. The second group goes through ZRCitationItem, which
 * finds its publication by uuid: article() must have added it to the publications controller
 * before the item is asked. An item remembers its answers, so a field has to be set before the
 * first question about it. In both groups an invalid QVariant stands for "no value".
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublicationCSLExtensions.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"

#include <QSet>

using namespace zr::test::model;

namespace {

// Publications hold their dates as the string code of a composed date, not as a bare year, so
// expected values are built with the same encoder. Left-out months and days are passed on as null
// strings.
QString dateCode(const QString& year, const QString& month = {}, const QString& day = {})
{
    return ZRComposedDate::composedDateWithYear(year, month, day).stringCode();
}

// An invalid result has two meanings that `handled` tells apart: true means the key applies to
// this publication but has no value, false means the mapping did not deal with it. Callers that
// don't care leave the pointer null.
QVariant value(const ZRPublicationProtocol& publication, const QString& key, bool* handled = nullptr)
{
    return ZRCSLItemMapping::valueForCSLVariableKey(publication, key, handled);
}

// Titles come back as a styled string inside the QVariant, so they are unwrapped before comparing.
// Markup is lost on the way: "Journal of <i>Things</i>" compares as "Journal of Things". Other
// values take the plain QVariant conversion.
QString text(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return value.value<ZRMutableStyledString>().string();
    return value.toString();
}

// The pair of type and subtype is what selects the mapping rules in the tests below. Containers
// get an id of their own, so that they don't share the default uuid of the publication they
// contain.
std::shared_ptr<FakePublication> publication(qint64 type, qint64 subtype, const QString& id = QStringLiteral("PUB-1"))
{
    auto p = std::make_shared<FakePublication>(id);
    p->m_type = type;
    p->m_subtype = subtype;
    return p;
}

} // namespace

TEST(ZRCSLItemMapping, LocatorLabels)
{
    // The position in this list is the locator type stored in a citation item, so the order is
    // part of the contract: type 2 has to give "chapter". Inserting a label in the middle would
    // change the meaning of stored items.
    const QStringList labels
        = {QStringLiteral("page"), QStringLiteral("book"), QStringLiteral("chapter"), QStringLiteral("column"),
            QStringLiteral("figure"), QStringLiteral("folio"), QStringLiteral("issue"), QStringLiteral("line"),
            QStringLiteral("note"), QStringLiteral("opus"), QStringLiteral("paragraph"), QStringLiteral("part"),
            QStringLiteral("section"), QStringLiteral("sub verbo"), QStringLiteral("volume"), QStringLiteral("verse")};
    for (qsizetype type = 0; type < labels.size(); ++type)
        EXPECT_EQ(ZRCSLItemMapping::locatorLabelForType(type), labels.at(type)) << type;
    // Sixteen labels occupy 0 to 15, so 16 and -1 are the nearest values outside the range. They
    // yield an empty string instead of a neighbouring label.
    EXPECT_EQ(ZRCSLItemMapping::locatorLabelForType(16), QString());
    EXPECT_EQ(ZRCSLItemMapping::locatorLabelForType(-1), QString());
}

TEST(ZRCSLItemMapping, EachStandardVariableReadsItsOwnField)
{
    const auto p = publication(400, 400);
    // The texts differ from field to field, so a variable wired to the wrong field shows up as a
    // mismatch.
    p->m_title = styled(QStringLiteral("the title"));
    p->m_summary = QStringLiteral("the summary");
    p->m_publicationDate = dateCode(QStringLiteral("2007"));
    p->m_version = QStringLiteral("the version");
    p->m_volume = QStringLiteral("the volume");
    p->m_number = QStringLiteral("the number");
    p->m_publisher = QStringLiteral("the publisher");
    p->m_place = QStringLiteral("the place");
    p->m_doi = QStringLiteral("the doi");
    p->m_isbn = QStringLiteral("the isbn");
    // Two variables, "publisher-place" and "event-place", share one field. "issued" hands out the
    // raw date code; turning it into a CSL date is a separate step, tested further down.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("title"), QStringLiteral("the title")},
        {QStringLiteral("abstract"), QStringLiteral("the summary")},
        {QStringLiteral("issued"), p->m_publicationDate},
        {QStringLiteral("edition"), QStringLiteral("the version")},
        {QStringLiteral("volume"), QStringLiteral("the volume")},
        {QStringLiteral("issue"), QStringLiteral("the number")},
        {QStringLiteral("publisher"), QStringLiteral("the publisher")},
        {QStringLiteral("publisher-place"), QStringLiteral("the place")},
        {QStringLiteral("event-place"), QStringLiteral("the place")},
        {QStringLiteral("DOI"), QStringLiteral("the doi")},
        {QStringLiteral("ISBN"), QStringLiteral("the isbn")},
    };
    for (const auto& [variable, expected] : cases)
        EXPECT_EQ(text(value(*p, variable)), expected) << variable.toStdString();
}

TEST(ZRCSLItemMapping, PageRangesUseEnDashesAndABooksPageCountIsNoRange)
{
    struct Case {
        qint64 type;
        QString pages;
        QVariant expected;
    };
    // The ASCII hyphen and two Unicode hyphens all turn into an en dash, while "e1023" has nothing
    // to replace and passes unchanged. For type 0 a lone "320" is the extent of the book and gives
    // no "page", but "1-320" is a real range and does.
    const QList<Case> cases = {
        {400, QStringLiteral("12-15"), QStringLiteral("12–15")},
        {400, QStringLiteral("12‐15"), QStringLiteral("12–15")},
        {400, QStringLiteral("12‑15"), QStringLiteral("12–15")},
        {400, QStringLiteral("e1023"), QStringLiteral("e1023")},
        {0, QStringLiteral("320"), QVariant()},
        {0, QStringLiteral("1-320"), QStringLiteral("1–320")},
        {400, QString(), QVariant()},
    };
    for (const Case& c : cases) {
        // Type 0 goes with subtype 0; the other cases use the 400/400 pair.
        const auto p = publication(c.type, c.type == 0 ? 0 : 400);
        p->m_pages = c.pages;
        EXPECT_EQ(value(*p, QStringLiteral("page")), c.expected) << c.pages.toStdString();
    }
}

TEST(ZRCSLItemMapping, NumberOfPages)
{
    // Ranges include both ends, so "12-15" is 15 - 12 + 1 = 4 pages. A shortened end borrows the
    // leading digits of the start: "123-45" means 123 to 145, which is 23. Parts separated by
    // commas add up, a single page counting as one: "1-3, 10-12, 20" is 3 + 3 + 1 = 7. A prefix
    // such as "pp." is skipped, and a backward range or no text gives no number at all, not zero.
    const QList<std::pair<QString, QVariant>> cases = {
        {QStringLiteral("12-15"), qint64(4)},
        {QStringLiteral("123-45"), qint64(23)},
        {QStringLiteral("1-3, 7"), qint64(4)},
        {QStringLiteral("15-12"), QVariant()},
        {QStringLiteral("200"), qint64(1)},
        {QStringLiteral("pp. 5–9"), qint64(5)},
        {QStringLiteral("1-3, 10-12, 20"), qint64(7)},
        {QString(), QVariant()},
    };
    for (const auto& [pages, expected] : cases)
        EXPECT_EQ(ZRCSLItemMapping::numberOfPages(pages), expected) << pages.toStdString();
}

TEST(ZRCSLItemMapping, FirstPage)
{
    const auto p = publication(400, 400);
    p->m_pages = QStringLiteral("12-15");
    EXPECT_EQ(value(*p, QStringLiteral("page-first")), QVariant(QStringLiteral("12")));
    p->m_pages.clear();
    // Starts as true so that the false expected below must have been written by the call.
    bool handled = true;
    EXPECT_FALSE(value(*p, QStringLiteral("page-first"), &handled).isValid());
    EXPECT_FALSE(handled);
}

TEST(ZRCSLItemMapping, AChapterWithoutDateIsDatedByItsBook)
{
    // The chapter has no date of its own at first, so the answer has to come from its bundle.
    const auto chapter = publication(-1000, -1000);
    const auto book = publication(0, 0, QStringLiteral("BOOK"));
    book->m_publicationDate = dateCode(QStringLiteral("2001"));
    chapter->m_bundle = book;
    EXPECT_EQ(value(*chapter, QStringLiteral("issued")), QVariant(book->m_publicationDate));

    // The same year in a journal is not lent to the chapter: the kind of the bundle decides, not
    // merely the presence of a date.
    const auto journal = publication(-100, -100, QStringLiteral("JOURNAL"));
    journal->m_publicationDate = dateCode(QStringLiteral("2001"));
    chapter->m_bundle = journal;
    EXPECT_FALSE(value(*chapter, QStringLiteral("issued")).isValid());

    // With both dates present the chapter's own 1999 wins over the book's 2001; the book is a
    // fallback and no override.
    chapter->m_publicationDate = dateCode(QStringLiteral("1999"));
    chapter->m_bundle = book;
    EXPECT_EQ(value(*chapter, QStringLiteral("issued")), QVariant(chapter->m_publicationDate));
}

// A chapter's number (BibTeX's "chapter") is its chapter number: styles
// that print an issue would call it "Issue 1.2".
TEST(ZRCSLItemMapping, AChaptersNumberIsItsChapterNumberNotAnIssue)
{
    const auto chapter = publication(-1000, -1000);
    chapter->m_number = QStringLiteral("1.2");
    EXPECT_EQ(text(value(*chapter, QStringLiteral("chapter-number"))), QStringLiteral("1.2"));
    EXPECT_FALSE(value(*chapter, QStringLiteral("issue")).isValid());
    // The counterpart: one field, m_number, feeds two variables, and the kind of publication picks
    // which. The article's "7" is an issue and must not appear as a chapter number.
    const auto article = publication(400, 400);
    article->m_number = QStringLiteral("7");
    EXPECT_EQ(text(value(*article, QStringLiteral("issue"))), QStringLiteral("7"));
    EXPECT_FALSE(value(*article, QStringLiteral("chapter-number")).isValid());
}

TEST(ZRCSLItemMapping, ContainerTitlesAndTheirShortForms)
{
    const auto journal = publication(-100, -100, QStringLiteral("JOURNAL"));
    journal->m_title = styled(QStringLiteral("Journal of <i>Things</i>"));
    const auto article = publication(400, 400);
    article->m_bundle = journal;
    // Kept because the short form takes the full value as its third argument and returns it when
    // there is no abbreviation.
    const QVariant full = value(*article, QStringLiteral("container-title"));
    EXPECT_EQ(text(full), QStringLiteral("Journal of Things"));
    // No abbreviation: the short form is the full title.
    EXPECT_EQ(ZRCSLItemMapping::shortValueForCSLVariableKey(*article, QStringLiteral("container-title"), full), full);
    journal->m_abbreviation = QStringLiteral("J. Things");
    EXPECT_EQ(ZRCSLItemMapping::shortValueForCSLVariableKey(*article, QStringLiteral("container-title"), full),
        QVariant(QStringLiteral("J. Things")));
    // A container's own title has its abbreviation as short form, and no
    // container title.
    EXPECT_EQ(ZRCSLItemMapping::shortValueForCSLVariableKey(*journal, QStringLiteral("title"), QVariant()),
        QVariant(QStringLiteral("J. Things")));
    EXPECT_FALSE(value(*journal, QStringLiteral("container-title")).isValid());

    // The chapter's own book title goes before the title of its bundle, so the journal attached
    // here must not show through.
    const auto chapter = publication(-1000, -1000);
    chapter->m_booktitle = styled(QStringLiteral("The Book"));
    chapter->m_bundle = journal;
    EXPECT_EQ(text(value(*chapter, QStringLiteral("container-title"))), QStringLiteral("The Book"));

    // For this kind the container is not a bundle: the album title is read from the subtitle
    // field.
    const auto song = publication(300, 331);
    song->m_subtitle = styled(QStringLiteral("The Album"));
    EXPECT_EQ(text(value(*song, QStringLiteral("container-title"))), QStringLiteral("The Album"));

    // For this kind the bundle's title answers "event" and is withheld from "container-title", so
    // that styles don't print it twice. The article above, whose bundle is a journal, shows the
    // reverse.
    const auto paper = publication(400, 314);
    const auto proceedings = publication(-200, -200, QStringLiteral("PROCEEDINGS"));
    proceedings->m_title = styled(QStringLiteral("Proceedings of the Meeting"));
    paper->m_bundle = proceedings;
    EXPECT_FALSE(value(*paper, QStringLiteral("container-title")).isValid());
    EXPECT_EQ(text(value(*paper, QStringLiteral("event"))), QStringLiteral("Proceedings of the Meeting"));
    EXPECT_FALSE(value(*article, QStringLiteral("event")).isValid());
}

TEST(ZRCSLItemMapping, CollectionTitleOnlyInsideABook)
{
    // The chapter's subtitle counts as a series title while its bundle is a book. Swapping in a
    // journal makes the variable disappear although the subtitle is still set.
    const auto chapter = publication(-1000, -1000);
    chapter->m_subtitle = styled(QStringLiteral("Series Nine"));
    chapter->m_bundle = publication(0, 0, QStringLiteral("BOOK"));
    EXPECT_EQ(text(value(*chapter, QStringLiteral("collection-title"))), QStringLiteral("Series Nine"));
    chapter->m_bundle = publication(-100, -100, QStringLiteral("JOURNAL"));
    EXPECT_FALSE(value(*chapter, QStringLiteral("collection-title")).isValid());
}

TEST(ZRCSLItemMapping, AChapterWithoutEditorsNamesTheEditorsOfItsBook)
{
    // A temporary author carries its name parts under CSL keys and needs no stored author record
    // or coordinator.
    const auto editor = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor({{CSLNameFamilyKey, QStringLiteral("Berg")}});
    const auto book = publication(0, 0, QStringLiteral("BOOK"));
    // Links are grouped by role number: 1 is read for "editor", while the fixture below files
    // authors under 0.
    book->m_links.insert(1, {editor});
    const auto chapter = publication(-1000, -1000);
    chapter->m_bundle = book;
    // Shared pointers compare by address, so the book's own author object has to come back, not an
    // equal copy.
    EXPECT_EQ(ZRCSLItemMapping::namesForCSLVariableKey(*chapter, QStringLiteral("editor")),
        QList<std::shared_ptr<ZROrderedAuthor>>{editor});
    // Borrowing keeps to the role asked for: the book's editor must not turn up as a translator.
    EXPECT_TRUE(ZRCSLItemMapping::namesForCSLVariableKey(*chapter, QStringLiteral("translator")).isEmpty());

    // As with dates, a journal lends nothing, even with the same editor linked to it.
    const auto journal = publication(-100, -100, QStringLiteral("JOURNAL"));
    journal->m_links.insert(1, {editor});
    chapter->m_bundle = journal;
    EXPECT_TRUE(ZRCSLItemMapping::namesForCSLVariableKey(*chapter, QStringLiteral("editor")).isEmpty());
}

TEST(ZRCSLItemMapping, ThePublisherIsANameWithoutStoredAuthor)
{
    const auto book = publication(0, 0);
    // Without a publisher the list is empty, rather than holding one name with empty text.
    EXPECT_TRUE(ZRCSLItemMapping::namesForCSLVariableKey(*book, QStringLiteral("publisher")).isEmpty());
    book->m_publisher = QStringLiteral("Springer");
    const auto names = ZRCSLItemMapping::namesForCSLVariableKey(*book, QStringLiteral("publisher"));
    // Stops the test here if the list is empty, since first() needs at least one element.
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.first()->valueForCSLNameKey(CSLNameFamilyKey).toString(), QStringLiteral("Springer"));
    EXPECT_TRUE(ZRCSLItemMapping::namesForCSLVariableKey(*book, QStringLiteral("recipient")).isEmpty());
}

TEST(ZRCSLItemMapping, OnlyWebsitesAreWebPages)
{
    // The scan collects what claims to be a web page and compares the whole set, so a further
    // subtype within -2000 to 2000 that gains "webpage" fails here too, not just one that loses
    // it.
    QSet<qint64> webpages;
    for (qint64 subtype = -2000; subtype <= 2000; ++subtype) {
        if (ZRCSLItemMapping::supportedCSLTypesForSubtype(subtype).contains(QStringLiteral("webpage")))
            webpages.insert(subtype);
    }
    EXPECT_EQ(webpages, (QSet<qint64>{-300, 403}));
    // A QStringList comparison takes order into account, so the sequence of the types is fixed as
    // well as their presence.
    EXPECT_EQ(ZRCSLItemMapping::supportedCSLTypesForSubtype(403),
        (QStringList{QStringLiteral("article"), QStringLiteral("post"), QStringLiteral("post-weblog"),
            QStringLiteral("webpage")}));
    EXPECT_TRUE(ZRCSLItemMapping::supportedCSLTypesForSubtype(12345).isEmpty());
}

TEST(ZRCSLItemMapping, WebsitesAreAccessedAndAddressedByTheirOwnURL)
{
    const auto site = publication(-300, -300);
    site->m_url = QStringLiteral("https://example.org");
    site->m_citableURL = QStringLiteral("https://doi.org/10.1/x");
    // With no accepted date, "accessed" falls back to the date of import. Once the accepted date
    // is set below, it takes over.
    site->m_importedDate = dateCode(QStringLiteral("2020"), QStringLiteral("5"));
    EXPECT_EQ(value(*site, QStringLiteral("accessed")), QVariant(site->m_importedDate));
    site->m_acceptedDate = dateCode(QStringLiteral("2021"));
    EXPECT_EQ(value(*site, QStringLiteral("accessed")), QVariant(site->m_acceptedDate));
    EXPECT_EQ(value(*site, QStringLiteral("URL")), QVariant(QStringLiteral("https://example.org")));

    // The article gets the same addresses and accepted date as the site, so the differing answers
    // can come only from its kind: its "URL" is the citable one, and "accessed" is not handled for
    // it.
    const auto article = publication(400, 400);
    article->m_url = site->m_url;
    article->m_citableURL = site->m_citableURL;
    article->m_acceptedDate = site->m_acceptedDate;
    EXPECT_EQ(value(*article, QStringLiteral("URL")), QVariant(QStringLiteral("https://doi.org/10.1/x")));
    bool handled = true;
    EXPECT_FALSE(value(*article, QStringLiteral("accessed"), &handled).isValid());
    EXPECT_FALSE(handled);
}

TEST(ZRCSLItemMapping, NumbersAndMediaOfTheKindsThatHaveThem)
{
    struct Case {
        qint64 type;
        qint64 subtype;
        const char* key;
        QString kind;
        QVariant expected;
        bool handled;
    };
    // "number" applies to three of the four kinds tried, and 400/400 is the one that leaves it
    // unhandled. In "medium" a kind of "CD" is passed on, whereas "Cassette" gives no value yet
    // still counts as handled, because the variable does apply to that publication.
    const QList<Case> cases = {
        {400, 500, "number", {}, QStringLiteral("US 123"), true},
        {700, 700, "number", {}, QStringLiteral("US 123"), true},
        {10, 10, "number", {}, QStringLiteral("US 123"), true},
        {400, 400, "number", {}, QVariant(), false},
        {300, 320, "medium", QStringLiteral("CD"), QStringLiteral("CD"), true},
        {300, 320, "medium", QStringLiteral("Cassette"), QVariant(), true},
        {400, 400, "medium", QStringLiteral("CD"), QVariant(), false},
    };
    for (const Case& c : cases) {
        const auto p = publication(c.type, c.subtype);
        p->m_documentNumber = QStringLiteral("US 123");
        p->m_kind = c.kind;
        // Starts as the opposite of what is expected, so a call that leaves the flag unwritten
        // fails.
        bool handled = !c.handled;
        EXPECT_EQ(value(*p, QString::fromLatin1(c.key), &handled), c.expected) << c.key << " " << c.type;
        EXPECT_EQ(handled, c.handled) << c.key << " " << c.type;
    }
    // "retrieved" is recognised but yields no value, the combination of an invalid result and a
    // true flag.
    bool handled = false;
    EXPECT_FALSE(value(*publication(400, 400), QStringLiteral("retrieved"), &handled).isValid());
    EXPECT_TRUE(handled);
}

TEST(ZRCSLItemMapping, TheSystemsOwnVariables)
{
    // The id is given explicitly because it reappears at the end of the "tomely2_link" address.
    const auto p = publication(400, 400, QStringLiteral("ABC"));
    // The PMID is not a field: it is looked up as the repository id under this source name, and
    // two variables, "PMID" and "tomely2_pmid", answer with it.
    p->setRepositoryIDForSource(QStringLiteral("12345"), QStringLiteral("gov.nih.nlm.ncbi.pubmed"));
    zr::setCsl_tomely2_pmcid(*p, QStringLiteral("PMC9"));
    p->m_primaryFile = QStringLiteral("/tmp/a paper.pdf");
    p->m_pdfURL = QStringLiteral("https://example.org/a.pdf");
    EXPECT_EQ(value(*p, QStringLiteral("PMID")), QVariant(QStringLiteral("12345")));
    EXPECT_EQ(value(*p, QStringLiteral("tomely2_pmid")), QVariant(QStringLiteral("12345")));
    EXPECT_EQ(value(*p, QStringLiteral("PMCID")), QVariant(QStringLiteral("PMC9")));
    EXPECT_EQ(value(*p, QStringLiteral("tomely2_link")), QVariant(QStringLiteral("tomely3://publication/uuid/ABC")));
    // The stored path becomes a file URL, so the space in "a paper.pdf" has to be encoded as %20.
    EXPECT_EQ(value(*p, QStringLiteral("tomely3_primary_file_local_URL")),
        QVariant(QStringLiteral("file:///tmp/a%20paper.pdf")));
    EXPECT_EQ(value(*p, QStringLiteral("tomely3_primary_file_remote_URL")), QVariant(p->m_pdfURL));
    p->m_primaryFile.clear();
    EXPECT_FALSE(value(*p, QStringLiteral("tomely3_primary_file_local_URL")).isValid());
    zr::setCsl_tomely2_notes(*p, QStringLiteral("read twice"));
    EXPECT_EQ(value(*p, QStringLiteral("tomely2_notes")), QVariant(QStringLiteral("read twice")));
}

TEST(ZRCSLItemMapping, PlainItemDatesAndNames)
{
    // CSL nests the parts because a date may be a range with a start and an end; a single date is
    // a list holding one list. The parts are numbers, and a missing day shortens the inner list to
    // year and month.
    EXPECT_EQ(ZRCSLItemMapping::cslDateForComposedDateCode(dateCode(QStringLiteral("2007"), QStringLiteral("3"))),
        (QVariantMap{{QStringLiteral("date-parts"), QVariantList{QVariantList{qint64(2007), qint64(3)}}}}));
    // Seasons are stored in the month's place. They come out under "season", and the date parts
    // then hold the year alone, so a season isn't mistaken for a month.
    const QVariantMap spring
        = ZRCSLItemMapping::cslDateForComposedDateCode(dateCode(QStringLiteral("2007"), ZRMonthSpring));
    EXPECT_EQ(spring.value(QStringLiteral("season")), QVariant(1));
    EXPECT_EQ(spring.value(QStringLiteral("date-parts")), QVariant(QVariantList{QVariantList{qint64(2007)}}));
    // The word in the year text becomes a flag of its own beside the date parts.
    const QVariantMap circa = ZRCSLItemMapping::cslDateForComposedDateCode(dateCode(QStringLiteral("circa 1850")));
    EXPECT_EQ(circa.value(QStringLiteral("circa")), QVariant(true));
    // The leading minus is a sign, not a separator: the year stays -44.
    EXPECT_EQ(ZRCSLItemMapping::cslDateForComposedDateCode(dateCode(QStringLiteral("-44")))
                  .value(QStringLiteral("date-parts")),
        QVariant(QVariantList{QVariantList{qint64(-44)}}));
    // Text that is no date code gives an empty map, not a partly filled one.
    EXPECT_TRUE(ZRCSLItemMapping::cslDateForComposedDateCode(QStringLiteral("not a date")).isEmpty());

    // "parse-names" is false so that a CSL processor keeps "van Berg" whole as the family name
    // instead of splitting off "van" as a particle.
    const auto publisher = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor(
        {{CSLNameFamilyKey, QStringLiteral("van Berg")}, {CSLNameGivenKey, QStringLiteral("Jan")}});
    EXPECT_EQ(ZRCSLItemMapping::cslNameForOrderedAuthor(*publisher),
        (QVariantMap{{QStringLiteral("family"), QStringLiteral("van Berg")},
            {QStringLiteral("given"), QStringLiteral("Jan")}, {QStringLiteral("parse-names"), false}}));
    // An institution becomes one "literal" name. The comparison covers the whole map, so neither
    // "family" nor "parse-names" may be left in it.
    const auto institution = ZROrderedAuthor::orderedAuthorWithTemporaryAuthor(
        {{CSLNameFamilyKey, QStringLiteral("World Health Organization")}, {CSLNameInstitutionalKey, true}});
    EXPECT_EQ(ZRCSLItemMapping::cslNameForOrderedAuthor(*institution),
        (QVariantMap{{QStringLiteral("literal"), QStringLiteral("World Health Organization")}}));
}

// --- Through citation items, with stored authors

class ZRCSLCitationItemTest : public ::testing::Test {
protected:
    // The coordinator has to exist first, since the publications controller is obtained for it.
    void SetUp() override
    {
        coordinator = TestCoordinator::library();
        publications = FakeControllers::publications(coordinator);
    }

    // The item holds nothing but the id of its publication, so it can also cite one that doesn't
    // exist; several tests rely on this.
    std::shared_ptr<ZRCitationItem> itemCiting(const QString& publicationID)
    {
        auto item = ZRManagedObject::newObject<ZRCitationItem>(coordinator);
        item->setObject_id(publicationID);
        return item;
    }

    // Saves the authors, links them in the order given and registers the article, without which an
    // item citing its uuid would find nothing. The returned object is the registered one, so a
    // test may go on setting fields until an item first reads them.
    std::shared_ptr<FakePublication> article(const QList<QVariantMap>& authors, const QString& year)
    {
        // The counter gives articles made within one test distinct ids: "ART-1", "ART-2" and so
        // on.
        auto p = publication(400, 400, QStringLiteral("ART-%1").arg(++count));
        // No year leaves the date null; encoding an empty year would store a date code for a date
        // that isn't there.
        p->m_publicationDate = year.isEmpty() ? QString() : dateCode(year);
        qint64 priority = 0;
        for (const QVariantMap& name : authors) {
            const auto author = savedAuthor(coordinator, name);
            // Role 0 is the author role, and the rising priority records the order of the names.
            p->m_links[0].append(link(coordinator, author, p->uuid(), 0, priority++));
        }
        publications->add(p);
        return p;
    }

    // Declared first, so it is built before the coordinator and the publications and destroyed
    // after them.
    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
    std::shared_ptr<FakePublicationsController> publications;
    int count = 0;
};

TEST_F(ZRCSLCitationItemTest, AuthorAndYearKey)
{
    struct Case {
        QList<QVariantMap> authors;
        QString year;
        QString key;
    };
    // The key is the first four characters of the first author's name followed by two digits of
    // the year: "Smithson" and 2007 give "Smit07". Shorter names are taken whole, and further
    // authors don't count. A dropping particle comes in front before cutting, so "van Berg" leaves
    // "van " with its space. A year before zero keeps its sign, as in "Caes-44", and a missing
    // author or year just drops its half.
    const QList<Case> cases = {
        {{{{ZRLastNameKey, QStringLiteral("Smithson")}, {ZRFirstNameKey, QStringLiteral("Ann")}}},
            QStringLiteral("2007"), QStringLiteral("Smit07")},
        {{{{ZRLastNameKey, QStringLiteral("Li")}}, {{ZRLastNameKey, QStringLiteral("Wu")}}}, QStringLiteral("2005"),
            QStringLiteral("Li05")},
        {{}, QStringLiteral("2007"), QStringLiteral("07")},
        {{{{ZRLastNameKey, QStringLiteral("Berg")}, {ZRDroppingParticleKey, QStringLiteral("van")}}},
            QStringLiteral("1999"), QStringLiteral("van 99")},
        {{{{ZRLastNameKey, QStringLiteral("King")}, {ZRSuffixKey, QStringLiteral("Jr.")}}}, QStringLiteral("2010"),
            QStringLiteral("King10")},
        {{{{ZRLastNameKey, QStringLiteral("Caesar")}}}, QStringLiteral("-44"), QStringLiteral("Caes-44")},
        {{{{ZRLastNameKey, QStringLiteral("Smithson")}}}, QString(), QStringLiteral("Smit")},
    };
    for (const Case& c : cases) {
        const auto p = article(c.authors, c.year);
        EXPECT_EQ(zr::csl_tomely3_cite_auth00(*p), c.key);
        EXPECT_EQ(itemCiting(p->uuid())->valueForCSLVariableKey(QStringLiteral("tomely3_cite_auth00")),
            c.key.isEmpty() ? QVariant() : QVariant(c.key));
    }
}

TEST_F(ZRCSLCitationItemTest, TheItemsOwnVariables)
{
    // The cited publication doesn't exist, so whatever is answered here comes from the item's own
    // fields.
    const auto item = itemCiting(QStringLiteral("NO-SUCH-PUBLICATION"));
    item->setLocator(QStringLiteral("23"));
    // The type is the index into the locator labels, and 2 is "chapter".
    item->setLocator_type(2);
    item->setPrefix(QStringLiteral("see "));
    item->setSuppressAuthor(true);
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("locator")), QVariant(QStringLiteral("23")));
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("label")), QVariant(QStringLiteral("chapter")));
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("prefix")), QVariant(QStringLiteral("see ")));
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("suffix")).isValid());
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("suppress-author")), QVariant(true));
    // A flag that isn't set reads as no value, not as false, just as the unset suffix above is not
    // an empty string.
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("suppress-year")).isValid());
    // The cited id is the reference identifier even though it leads to no publication.
    EXPECT_EQ(item->referenceIdentifier(), QVariant(QStringLiteral("NO-SUCH-PUBLICATION")));

    const auto unknownType = itemCiting(QStringLiteral("X"));
    // 16 is one past the last label; the empty string from the mapping reaches the caller as an
    // invalid value.
    unknownType->setLocator_type(16);
    EXPECT_FALSE(unknownType->valueForCSLVariableKey(QStringLiteral("label")).isValid());
    // An item that cites nothing identifies itself by its own uuid, so it still has an identifier.
    const auto noPublication = ZRManagedObject::newObject<ZRCitationItem>(coordinator);
    EXPECT_EQ(noPublication->referenceIdentifier(), QVariant(noPublication->uuid()));
}

TEST_F(ZRCSLCitationItemTest, WithoutPublicationThereIsNothingButTheItemsOwn)
{
    // Set up before the item is asked, so that the messages counted at the end are captured.
    CapturedLog log;
    const auto item = itemCiting(QStringLiteral("NO-SUCH-PUBLICATION"));
    item->setLocator(QStringLiteral("5"));
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("title")).isValid());
    // The item reports missing names as no list at all, where the mapping function returns an
    // empty list.
    EXPECT_FALSE(item->namesForCSLVariableKey(QStringLiteral("author")));
    EXPECT_TRUE(item->supportedCSLTypes().isEmpty());
    EXPECT_FALSE(item->conformsToCSLPublicationType(QStringLiteral("book")));
    EXPECT_TRUE(item->cslItem().isEmpty());
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("locator")), QVariant(QStringLiteral("5")));
    // A lower bound, because several of the questions above log this message and their exact
    // number is not part of the contract.
    EXPECT_GE(log.count(QStringLiteral("CitationItem lacks publication")), 3);
}

TEST_F(ZRCSLCitationItemTest, AnswersAreComputedOnceTheMissingOnesIncluded)
{
    CapturedLog log;
    const auto p = article({{{ZRLastNameKey, QStringLiteral("Berg")}}}, QStringLiteral("2007"));
    p->m_title = styled(QStringLiteral("First title"));
    const auto item = itemCiting(p->uuid());
    EXPECT_EQ(text(item->valueForCSLVariableKey(QStringLiteral("title"))), QStringLiteral("First title"));
    // The title changes after it was first asked for, yet the item must repeat its remembered
    // answer.
    p->m_title = styled(QStringLiteral("Second title"));
    EXPECT_EQ(text(item->valueForCSLVariableKey(QStringLiteral("title"))), QStringLiteral("First title"));

    // Asked twice but logged once: the failed lookup is remembered too, so the second question
    // doesn't reach the mapping.
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("no-such-variable")).isValid());
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("no-such-variable")).isValid());
    EXPECT_EQ(log.count(QStringLiteral("Unhandled variable:no-such-variable")), 1);

    // An empty text is remembered as nothing.
    p->m_volume = QString(QLatin1String(""));
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("volume")).isValid());
    // The absence found just before was remembered, so a volume set now comes too late for this
    // item.
    p->m_volume = QStringLiteral("12");
    EXPECT_FALSE(item->valueForCSLVariableKey(QStringLiteral("volume")).isValid());

    const auto names = item->namesForCSLVariableKey(QStringLiteral("author"));
    // Both assertions guard the dereferences that follow: first that there is a list, then that it
    // has an entry.
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1);
    EXPECT_EQ(names->first()->valueForCSLNameKey(CSLNameFamilyKey).toString(), QStringLiteral("Berg"));
    EXPECT_FALSE(item->namesForCSLVariableKey(QStringLiteral("editor")));
    // The sort string agrees with the remembered title, although the publication by now says
    // "Second title".
    EXPECT_EQ(item->sortStringForCSLVariableKey(QStringLiteral("title")), QStringLiteral("First title"));
    // Names can also be asked for as a plain value and then come back as text.
    EXPECT_EQ(text(item->valueForCSLVariableKey(QStringLiteral("author"))), QStringLiteral("Berg"));
}

TEST_F(ZRCSLCitationItemTest, ShortContainerTitleFallsBackToTheFullTitle)
{
    // The journal has no abbreviation, so the "short" form must give its full title and not come
    // back empty.
    const auto p = article({}, QStringLiteral("2007"));
    const auto journal = publication(-100, -100, QStringLiteral("JOURNAL"));
    journal->m_title = styled(QStringLiteral("Journal of Things"));
    p->m_bundle = journal;
    const auto item = itemCiting(p->uuid());
    EXPECT_EQ(text(item->valueForCSLVariableKey(QStringLiteral("container-title"), QStringLiteral("short"))),
        QStringLiteral("Journal of Things"));
    EXPECT_EQ(text(item->valueForCSLVariableKey(QStringLiteral("container-title"), QStringLiteral("long"))),
        QStringLiteral("Journal of Things"));
}

TEST_F(ZRCSLCitationItemTest, PlainItemOfAJournalArticle)
{
    const auto p = article({{{ZRLastNameKey, QStringLiteral("Berg")}, {ZRFirstNameKey, QStringLiteral("Jan")},
                               {ZRDroppingParticleKey, QStringLiteral("van")}}},
        QString());
    // Replaces the null date left by the empty year, since article() has no parameter for a month.
    p->m_publicationDate = dateCode(QStringLiteral("2007"), QStringLiteral("3"));
    p->m_title = styled(QStringLiteral("On <i>Daphnia</i>"));
    p->m_pages = QStringLiteral("12-15");
    p->m_doi = QStringLiteral("10.1000/xyz");
    // The last argument marks the author as an institution, which is why it comes out below as a
    // single "literal" name.
    const auto who = savedAuthor(coordinator, {{ZRLastNameKey, QStringLiteral("World Health Organization")}}, true);
    // Priority 1 places it after the author whom article() linked with priority 0.
    p->m_links[0].append(link(coordinator, who, p->uuid(), 0, 1));
    const auto journal = publication(-100, -100, QStringLiteral("JOURNAL"));
    journal->m_title = styled(QStringLiteral("Journal of Things"));
    journal->m_abbreviation = QStringLiteral("J. Things");
    p->m_bundle = journal;

    const auto item = itemCiting(p->uuid());
    item->setLocator(QStringLiteral("13"));
    item->setSuppressAuthor(true);
    const QVariantMap csl = item->cslItem();
    EXPECT_EQ(csl.value(QStringLiteral("id")), QVariant(p->uuid()));
    EXPECT_EQ(csl.value(QStringLiteral("type")), QVariant(QStringLiteral("article-journal")));
    // Unlike the text() helper, the plain item keeps the markup of the title.
    EXPECT_EQ(csl.value(QStringLiteral("title")), QVariant(QStringLiteral("On <i>Daphnia</i>")));
    EXPECT_EQ(csl.value(QStringLiteral("container-title")), QVariant(QStringLiteral("Journal of Things")));
    // The short title gets a key of its own beside the full one, since a plain item has no form
    // argument to choose with.
    EXPECT_EQ(csl.value(QStringLiteral("container-title-short")), QVariant(QStringLiteral("J. Things")));
    EXPECT_EQ(csl.value(QStringLiteral("page")), QVariant(QStringLiteral("12–15")));
    // Worked out from the same "12-15" as the page range above: 15 - 12 + 1 = 4.
    EXPECT_EQ(csl.value(QStringLiteral("number-of-pages")), QVariant(qint64(4)));
    EXPECT_EQ(csl.value(QStringLiteral("DOI")), QVariant(QStringLiteral("10.1000/xyz")));
    EXPECT_EQ(csl.value(QStringLiteral("issued")).toMap().value(QStringLiteral("date-parts")),
        QVariant(QVariantList{QVariantList{qint64(2007), qint64(3)}}));
    const QVariantList authors = csl.value(QStringLiteral("author")).toList();
    // Needed before indexing, as at(1) requires a second entry.
    ASSERT_EQ(authors.size(), 2);
    EXPECT_EQ(authors.at(0).toMap().value(QStringLiteral("family")), QVariant(QStringLiteral("Berg")));
    EXPECT_EQ(authors.at(0).toMap().value(QStringLiteral("dropping-particle")), QVariant(QStringLiteral("van")));
    EXPECT_EQ(
        authors.at(1).toMap(), (QVariantMap{{QStringLiteral("literal"), QStringLiteral("World Health Organization")}}));
    // A role without names is left out of the map altogether, not written as an empty list.
    EXPECT_FALSE(csl.contains(QStringLiteral("editor")));

    // What belongs to this one citation goes into the cite, tied to the item by "id". The label is
    // "page" because the locator type was left at its default, index 0. The whole map is compared,
    // so the unset prefix and suffix must be absent.
    EXPECT_EQ(item->cslCite(),
        (QVariantMap{{QStringLiteral("id"), p->uuid()}, {QStringLiteral("locator"), QStringLiteral("13")},
            {QStringLiteral("label"), QStringLiteral("page")}, {QStringLiteral("suppress-author"), true}}));
}
