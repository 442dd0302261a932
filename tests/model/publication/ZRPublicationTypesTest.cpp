/*
 * Checks the static lookups of ZRPublication that turn a type, subtype, genre text or web address
 * into names, icons, containers, privacy levels and kinds. The plain lookups are compared with
 * small tables of expected answers and share no state. Genres work differently: the lookup returns
 * a subtype and also writes into the record handed to it, so one parameterized test builds a fresh
 * temporary record for each row and checks the answer and the record separately. Three groups of
 * rows run through that test body. In them 999 is both the subtype of a new record and the answer
 * that leaves the record's subtype as it was.
 */
#include "tests/model/publication/PublicationTestSupport.h"

using namespace zr::test::publication;

namespace {

TEST(ZRPublicationTypes, TheTypeOfASubtypeTruncatesTowardZero)
{
    // The last two digits are dropped toward zero, not downward: -205 gives -200 where rounding
    // down would give -300, and -1099 gives -1000. Small numbers such as 10 and 99 therefore all
    // land on 0.
    const std::pair<qint64, qint64> cases[] = {{999, 900}, {-999, -900}, {-1099, -1000}, {-1010, -1000}, {-1000, -1000},
        {-205, -200}, {-100, -100}, {10, 0}, {99, 0}, {415, 400}, {750, 700}};
    for (const auto& [subtype, type] : cases)
        EXPECT_EQ(ZRPublication::publicationTypeForPublicationSubtype(subtype), type) << subtype;
    // A derived type need not be a valid one. 999 and -999 are valid types themselves, yet
    // truncate to 900 and -900, which are not, so code that derives a type has to treat 999 apart.
    for (qint64 derived : {900, -900, -1000})
        EXPECT_FALSE(ZRPublication::isValidPublicationType(derived)) << derived;
    for (qint64 valid : {-999, -300, -200, -100, 0, 300, 400, 500, 700, 999})
        EXPECT_TRUE(ZRPublication::isValidPublicationType(valid)) << valid;
}

struct RangeCase {
    // Any number within a range will do here, not just a valid type: 150 and -5000 are looked up
    // as well.
    qint64 type;
    const char* entity;
    const char* name;
    // Need not lie in the same hundred as the type: 600 answers 700, and 800 answers 400.
    qint64 defaultSubtype;
};

TEST(ZRPublicationTypes, EachBoundaryBelongsToTheRangeThatNamesIt)
{
    // The rows sit in pairs on both sides of a border. -400 is still a Chapter while -399 is a
    // Website, -200 is a Conference while -199 is a Periodical, and 99 is a Book while 100 is
    // Media. -5000 shows that the Chapter range has no near lower end, and 800 to 999 share the
    // general Publication entry.
    const RangeCase cases[] = {{-5000, "ZRChapter", "Chapter", -1000}, {-400, "ZRChapter", "Chapter", -1000},
        {-399, "ZRWebsite", "Website", -300}, {-200, "ZRConference", "Conference", -200},
        {-199, "ZRPeriodical", "Periodical", -100}, {-50, "ZRAuthor", "Author", 0}, {99, "ZRBook", "Book", 0},
        {100, "ZRMedia", "Media", 323}, {150, "ZRMedia", "Media", 323}, {499, "ZRArticle", "Article", 400},
        {599, "ZRPatent", "Patent", 500}, {600, "ZRReport", "Report", 700}, {800, "ZRPublication", "Publication", 400},
        {900, "ZRPublication", "Publication", 400}, {999, "ZRPublication", "Publication", 400}};
    for (const RangeCase& c : cases) {
        EXPECT_EQ(ZRPublication::entityForPublicationType(c.type), QLatin1String(c.entity)) << c.type;
        EXPECT_EQ(ZRPublication::entityDisplayNameForPublicationType(c.type), QLatin1String(c.name)) << c.type;
        EXPECT_EQ(ZRPublication::defaultSubtypeForPublicationType(c.type), c.defaultSubtype) << c.type;
    }
    // The plural goes by range too, so 150 and -250 are answered though neither is a full hundred.
    // Media keeps one form for singular and plural.
    EXPECT_EQ(ZRPublication::entityDisplayPluralNameForPublicationType(150), QStringLiteral("Media"));
    EXPECT_EQ(ZRPublication::entityDisplayPluralNameForPublicationType(-250), QStringLiteral("Conferences"));
}

TEST(ZRPublicationTypes, TypeIconsAreForExactTypesOnly)
{
    EXPECT_EQ(ZRPublication::iconNameForPublicationType(0), QStringLiteral("S-List-Type-Book-N"));
    EXPECT_EQ(ZRPublication::iconNameForPublicationType(500), QStringLiteral("S-List-Type-PatentLaw-N"));
    // Icons do not follow the ranges used for names. 50 lies among the books and 100 among the
    // media, yet both get the article icon, which is the answer for a type without an icon of its
    // own.
    for (qint64 other : {100, 999, 400, 50})
        EXPECT_EQ(ZRPublication::iconNameForPublicationType(other), QStringLiteral("S-List-Type-Article-N")) << other;
}

TEST(ZRPublicationTypes, SubtypeNamesPluralsAndIcons)
{
    int valid = 0;
    // Walks all 4001 numbers from -2000 to 2000, so a subtype added or dropped within these bounds
    // moves the total, and the expected count must be changed along with it.
    for (qint64 subtype = -2000; subtype <= 2000; ++subtype)
        valid += ZRPublication::isValidPublicationSubtype(subtype) ? 1 : 0;
    EXPECT_EQ(valid, 99);

    struct Case {
        qint64 subtype;
        const char* name;
        const char* plural;
        const char* icon;
    };
    // Name, plural and icon are separate answers and need not match each other: -199 is a
    // Periodical whose plural is Bundles, and 399 is Media with the plural Publications but still
    // the media icon. Changing one of them for a subtype does not carry over to the others.
    const Case cases[] = {{-199, "Periodical", "Bundles", "icon_book"}, {399, "Media", "Publications", "icon_media"},
        {999, "General", "Publications", "icon_general"}, {10, "Thesis", "Theses", "icon_thesis"},
        {400, "Journal Article", "Journal Articles", "icon_article"}, {716, "Résumé", "Résumés", "icon_author"},
        {524, "Prospectus", "Prospecti", "icon_report"}, {-5, "Bundle", "Bundles", "icon_general"},
        {404, "Publication", "Publications", "icon_general"}};
    for (const Case& c : cases) {
        // Names are read as UTF-8 because Résumé has accented letters, which Latin-1 would split
        // into two characters each. The icon names are plain ASCII, so Latin-1 is enough for them.
        EXPECT_EQ(ZRPublication::entityDisplayNameForPublicationSubtype(c.subtype), QString::fromUtf8(c.name));
        EXPECT_EQ(ZRPublication::entityDisplayPluralNameForPublicationSubtype(c.subtype), QString::fromUtf8(c.plural));
        EXPECT_EQ(ZRPublication::iconNameForPublicationSubtype(c.subtype), QLatin1String(c.icon));
    }
}

TEST(ZRPublicationTypes, ContainersAndTheirWorks)
{
    EXPECT_EQ(ZRPublication::bundleDisplayNameForPublicationSubtype(400), QStringLiteral("Journal"));
    EXPECT_EQ(ZRPublication::bundleDisplayNameForPublicationSubtype(-1000), QStringLiteral("Book"));
    EXPECT_EQ(ZRPublication::bundleSubtypeForPublicationSubtype(415), -300);
    // A number that is no known subtype still gets a container, -100.
    EXPECT_EQ(ZRPublication::bundleSubtypeForPublicationSubtype(12345), -100);
    // The way from container to work is not the reverse of the way from work to container: 415
    // goes into -300, but -300 answers 403. The container's exact subtype counts, not just its
    // hundred, since -202 holds 420 and -205 holds 313.
    const std::pair<qint64, qint64> contained[]
        = {{0, -1000}, {10, -1010}, {-999, -1000}, {-199, -1000}, {-202, 420}, {-205, 313}, {-110, 510}, {-300, 403}};
    for (const auto& [container, work] : contained)
        EXPECT_EQ(ZRPublication::publicationSubtypeForBundleSubtype(container), work) << container;
    EXPECT_EQ(ZRPublication::publicationDisplayNameForBundleSubtype(-102), QStringLiteral("Newspaper Article"));
    // Both ends of the container range are included. 0, the book, counts as a container because it
    // holds chapters, while the chapter itself, -1000, does not, and neither does the next number
    // above 0.
    EXPECT_TRUE(ZRPublication::isBundleSubtype(0));
    EXPECT_TRUE(ZRPublication::isBundleSubtype(-999));
    EXPECT_FALSE(ZRPublication::isBundleSubtype(-1000));
    EXPECT_FALSE(ZRPublication::isBundleSubtype(1));
}

TEST(ZRPublicationTypes, PrivateKindsAndQualityScores)
{
    // The level expected here is 99, which only happens to equal the first subtype in the list.
    // Privacy hangs on the exact subtype: 703 is private while 700, of the same type, is not.
    for (qint64 subtype : {99, 410, 525, 703, 712, 714, 715, 716, 718, 719, 799})
        EXPECT_EQ(ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype), 99) << subtype;
    // An unknown subtype such as 12345 falls back to level 0, like the public kinds.
    for (qint64 subtype : {400, 700, 0, -100, 12345})
        EXPECT_EQ(ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype), 0) << subtype;
    // The score is looked up by level, not scaled from it: 90 gives 50 and 75 gives 0. The
    // expected scores are whole numbers, which a double holds exactly, so plain equality works.
    EXPECT_EQ(ZRPublication::qualityScoreForMetadataQualityLevel(90), 50.0);
    EXPECT_EQ(ZRPublication::qualityScoreForMetadataQualityLevel(999), 999999.0);
    EXPECT_EQ(ZRPublication::qualityScoreForMetadataQualityLevel(75), 0.0);
}

// --- Genres

struct GenreCase {
    const char* genre;
    // Matters because some genres answer differently for a new record, 999, than for one that
    // already has a subtype.
    qint64 startSubtype;
    // The returned value, kept apart from the record's own subtype: Case Reports on a 400 record
    // answers 999 while the record stays at 400.
    qint64 answer;
    const char* kind; // null: left alone
    qint64 subtype; // the publication's afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GenreCase. Without it a failing row would be shown as raw bytes instead of its genre.
void PrintTo(const GenreCase& c, std::ostream* out)
{
    *out << c.genre;
}

// Needs no set-up of its own, since the test body makes the record. The class exists so that
// several groups of rows can be instantiated on it.
class ZRPublicationGenres : public ::testing::TestWithParam<GenreCase> { };

TEST_P(ZRPublicationGenres, TheGenreSetsKindTypeAndSubtype)
{
    const GenreCase& c = GetParam();
    // A new record for each row, so its kind starts empty and a kind left by one genre cannot
    // reach the next.
    const auto publication = ZRPublication::temporaryPublication();
    // A new record is 999/999; any other starts with the type of its subtype.
    publication->setType(
        c.startSubtype == 999 ? 999 : ZRPublication::publicationTypeForPublicationSubtype(c.startSubtype));
    publication->setSubtype(c.startSubtype);
    const QString genre = QString::fromUtf8(c.genre);
    // The call has to come before the checks below, which read what it wrote into the record. For
    // Case Reports on a 999 record it answers 700 and sets the kind to Case Report and both type
    // and subtype to 700; on a 400 record it sets the same kind but leaves the 400s alone. The raw
    // pointer only lends the record, which the local variable goes on owning.
    EXPECT_EQ(ZRPublication::publicationSubtypeFromString(genre, publication.get()), c.answer);
    // A null kind in the row means the record's kind must still be empty after the call.
    EXPECT_EQ(publication->kind(), c.kind ? QString::fromUtf8(c.kind) : QString());
    EXPECT_EQ(publication->subtype(), c.subtype);
    // The type must keep in step with the subtype, so 701 expects 700 and 30 expects 0. 999 is
    // excepted because truncation would turn it into 900.
    EXPECT_EQ(
        publication->type(), c.subtype == 999 ? 999 : ZRPublication::publicationTypeForPublicationSubtype(c.subtype));
}

// The publication types of real MEDLINE records (the PT field), as the PubMed
// engines pass them one by one to a record that starts general.
INSTANTIATE_TEST_SUITE_P(Medline, ZRPublicationGenres,
    ::testing::Values(GenreCase{"Journal Article", 999, 400, nullptr, 400},
        GenreCase{"Review", 999, 400, "Review", 400}, GenreCase{"Systematic Review", 999, 400, "Review", 400},
        GenreCase{"Scientific Integrity Review", 999, 400, "Review", 400},
        GenreCase{"Case Reports", 999, 700, "Case Report", 700},
        GenreCase{"Case Reports", 400, 999, "Case Report", 400},
        GenreCase{"Randomized Controlled Trial", 999, 700, "Randomized Controlled Trial", 700},
        GenreCase{"Randomized Controlled Trial", 400, 999, "Randomized Controlled Trial", 400},
        GenreCase{"Clinical Trial, Phase III", 999, 700, "Clinical Trial, Phase III", 700},
        GenreCase{"Meta-Analysis", 999, 700, "Meta-Analysis", 700},
        GenreCase{"Comparative Study", 400, 999, "Comparative Study", 400},
        GenreCase{"Multicenter Study", 999, 700, "Multicenter Study", 700},
        GenreCase{"Evaluation Study", 999, 700, "Evaluation Study", 700},
        GenreCase{"Validation Study", 999, 700, "Validation Study", 700},
        GenreCase{"Twin Study", 999, 700, "Twin Study", 700}, GenreCase{"Letter", 999, 400, "Letter", 400},
        GenreCase{"Editorial", 999, 400, "Editorial", 400}, GenreCase{"Comment", 999, 400, "Comment", 400},
        GenreCase{"Published Erratum", 999, 400, "Erratum", 400},
        GenreCase{"Retraction of Publication", 999, 400, "Retraction", 400},
        GenreCase{"Retracted Publication", 999, 400, "Retraction", 400},
        GenreCase{"Practice Guideline", 999, 717, "Practice Guideline", 717},
        GenreCase{"Guideline", 999, 717, "Guideline", 717},
        GenreCase{"Historical Article", 999, 400, "Historical Article", 400},
        GenreCase{"Introductory Journal Article", 999, 400, "Introductory Journal Article", 400},
        GenreCase{"Classical Article", 999, 400, "Classical Article", 400},
        GenreCase{"Biography", 999, 0, "Biography", 0}, GenreCase{"Portrait", 999, 300, "Portrait", 300},
        GenreCase{"News", 999, 402, nullptr, 402}, GenreCase{"Newspaper Article", 999, 402, nullptr, 402},
        GenreCase{"Interview", 999, 327, nullptr, 327}, GenreCase{"Lecture", 999, 319, "Lecture Notes", 319},
        GenreCase{"Congress", 999, 420, nullptr, 420},
        GenreCase{"Consensus Development Conference, NIH", 999, 420, "Consensus Development Conference, NIH", 420},
        GenreCase{"Clinical Conference", 999, 420, "Clinical Conference", 420},
        GenreCase{"Technical Report", 999, 701, nullptr, 701}, GenreCase{"Webcast", 999, 329, "Webcast", 329},
        GenreCase{"Patient Education Handout", 999, 30, "Patient Education Handout", 30},
        GenreCase{"Bibliography", 999, 713, nullptr, 713}, GenreCase{"Dictionary", 999, 713, "Dictionary", 713},
        GenreCase{"Directory", 999, 712, nullptr, 712}, GenreCase{"Legal Case", 999, 510, nullptr, 510},
        GenreCase{"Legislation", 999, 520, nullptr, 520}, GenreCase{"Festschrift", 999, 0, "Festschrift", 0},
        GenreCase{"Overall", 999, 0, "Reference", 0}, GenreCase{"Personal Narrative", 999, 0, "Personal Narrative", 0},
        GenreCase{"Duplicate Publication", 400, 999, "Duplicate Publication", 400},
        // Types the rules have no row for: nothing changes.
        GenreCase{"Observational Study", 999, 999, nullptr, 999}, GenreCase{"English Abstract", 400, 999, nullptr, 400},
        GenreCase{"Research Support, Non-U.S. Gov't", 400, 999, nullptr, 400},
        GenreCase{"Research Support, N.I.H., Extramural", 400, 999, nullptr, 400},
        GenreCase{"Video-Audio Media", 999, 999, nullptr, 999}, GenreCase{"Preprint", 999, 999, nullptr, 999},
        GenreCase{"Dataset", 999, 999, nullptr, 999}, GenreCase{"Address", 999, 999, nullptr, 999},
        GenreCase{"Expression of Concern", 999, 999, nullptr, 999}, GenreCase{"Autobiography", 999, 999, nullptr, 999},
        GenreCase{"", 400, 999, nullptr, 400}));

// CrossRef work types. The rules are a catalogue (MEDLINE-style) vocabulary:
// hyphenated CrossRef types reach a row only through a word they contain.
INSTANTIATE_TEST_SUITE_P(CrossRef, ZRPublicationGenres,
    ::testing::Values(GenreCase{"book-chapter", 999, -1000, nullptr, -1000}, GenreCase{"book", 999, 0, nullptr, 0},
        GenreCase{"edited-book", 999, 0, nullptr, 0}, GenreCase{"book-series", 999, 0, nullptr, 0},
        GenreCase{"monograph", 999, 0, "Monograph", 0}, GenreCase{"dissertation", 999, 10, nullptr, 10},
        GenreCase{"report", 999, 700, nullptr, 700}, GenreCase{"report-series", 999, 700, nullptr, 700},
        GenreCase{"peer-review", 999, 400, "Review", 400}, GenreCase{"journal-article", 999, 999, nullptr, 999},
        GenreCase{"proceedings-article", 999, 999, nullptr, 999}, GenreCase{"posted-content", 999, 999, nullptr, 999},
        GenreCase{"dataset", 999, 999, nullptr, 999}, GenreCase{"reference-entry", 999, 999, nullptr, 999},
        GenreCase{"standard", 999, 999, nullptr, 999}));

// Spellings of the same genre that records and users write.
INSTANTIATE_TEST_SUITE_P(Spellings, ZRPublicationGenres,
    ::testing::Values(GenreCase{"Comics", 999, 318, "Commic", 318}, GenreCase{"Comic Books", 999, 318, "Commic", 318},
        GenreCase{"Commic strip", 999, 318, "Commic", 318}, GenreCase{"Annual Reports", 999, 700, "Anual Report", 700},
        GenreCase{"Anual Report", 999, 700, "Anual Report", 700}, GenreCase{"Formulary", 999, 717, "Formulary", 717},
        GenreCase{"Forms", 999, 700, "Form", 700}, GenreCase{"Book Review", 999, 400, "Review", 400},
        GenreCase{"Letter to the editor", 999, 400, "Letter", 400},
        GenreCase{"Journal Article, Research Support", 999, 400, nullptr, 400},
        GenreCase{"Maps", 999, 301, nullptr, 301}, GenreCase{"Mapping study", 999, 301, nullptr, 301}));

TEST(ZRPublicationTypes, WithoutAPublicationStudiesAnswerGeneral)
{
    // With a new record this genre answers 700, as the rows above show. With no record to look at,
    // it answers 999, whereas Editorial gives 400 either way.
    EXPECT_EQ(ZRPublication::publicationSubtypeFromString(QStringLiteral("Case Reports"), nullptr), 999);
    EXPECT_EQ(ZRPublication::publicationSubtypeFromString(QStringLiteral("Editorial"), nullptr), 400);
    EXPECT_EQ(ZRPublication::publicationSubtypeFromString(QStringLiteral("Duplicate Publication"), nullptr), 999);
}

// --- Web addresses

TEST(ZRPublicationTypes, RealArticleAddressesGiveTheirHostsSubtype)
{
    struct Case {
        const char* url;
        qint64 subtype;
        const char* kind;
    };
    // Subdomains and letter case do not matter: the mobile YouTube address in capitals and the
    // export host of arXiv answer like the main ones. 403 is the fallback for other hosts, and
    // also for the file address and the plain text, which have no host at all. Wikipedia and
    // Twitter answer 403 too, so only the kind tells them from an ordinary web page.
    const Case cases[] = {{"https://www.youtube.com/watch?v=aircAruvnKk", 321, nullptr},
        {"https://youtu.be/aircAruvnKk", 321, nullptr}, {"HTTPS://M.YOUTUBE.COM/watch?v=aircAruvnKk", 321, nullptr},
        {"https://www.flickr.com/photos/nasa2explore/9381426711", 325, nullptr},
        {"https://flic.kr/p/fjKpzn", 325, nullptr},
        {"https://www.slideshare.net/jbrowne/introduction-to-r", 314, nullptr},
        {"https://pubmed.ncbi.nlm.nih.gov/31452104/", 400, nullptr},
        {"https://www.ncbi.nlm.nih.gov/pmc/articles/PMC6735816/", 400, nullptr},
        {"https://arxiv.org/abs/1706.03762", 415, nullptr}, {"https://export.arxiv.org/abs/1706.03762v5", 415, nullptr},
        {"https://www.nature.com/articles/nature14539", 403, nullptr},
        {"https://doi.org/10.1038/nature14539", 403, nullptr},
        {"https://en.wikipedia.org/wiki/Tide", 403, "Wikipedia Entry"},
        {"https://twitter.com/NASA/status/1498341398442115079", 403, "Tweet"},
        {"file:///home/reader/paper.pdf", 403, nullptr}, {"not a url at all", 403, nullptr}};
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(ZRPublication::publicationSubtypeFromURL(url), c.subtype) << c.url;
        // The kind comes from a separate call on the same address, and most hosts here have none,
        // which is expected as an empty string.
        EXPECT_EQ(ZRPublication::publicationKindFromURL(url), c.kind ? QString::fromLatin1(c.kind) : QString())
            << c.url;
    }
}

} // namespace
