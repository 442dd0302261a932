// Titles, pages, dates, container and locator strings and the composed texts
// of publications, checked on records of real, well-known works.

#include "tests/model/publication/DisplayTestSupport.h"

#include "ZRFoundation/foundation/ZRComposedDate.h"

using namespace zr::test::publication;

namespace {

// A real work as a bibliography would hold it.
struct RealRecord {
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    qint64 type;
    qint64 subtype;
    QString title;
    QString subtitle;
    QVariantList authors;
    QVariantList editors;
    // Handed over as the temporary bundle dictionary. An empty map means a record without
    // container, for which the publisher, or the subtitle of a chapter, is expected as the bundle
    // string.
    QVariantMap container;
    QString volume;
    QString number;
    // Written as a source might give it: "379--423" and "737-8" are expected back as 379-423 and
    // 737-738.
    QString pages;
    QString place;
    QString publisher;
    QString year;
    QString month;
    // What a user expects to see.
    QString authorString;
    QString authorYearString;
    QString bundleString;
    QString publicationString;
    QString fullEditorString;
};

// Builds an unsaved publication from a table row, with people and container as temporary values,
// so the display strings can be tested without a library.
std::shared_ptr<ZRPublication> publicationOf(const RealRecord& record)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(record.type);
    publication->setSubtype(record.subtype);
    publication->setTitle(record.title);
    publication->setSubtitle(record.subtitle);
    publication->setTempAuthorArray(record.authors);
    publication->setTempEditorArray(record.editors);
    publication->setTempBundleDict(record.container);
    publication->setVolume(record.volume);
    publication->setNumber(record.number);
    publication->setPages(record.pages);
    publication->setPlace(record.place);
    publication->setPublisher(record.publisher);
    // A record without a year stays undated; the month is used only together with a year, and the
    // day is left null.
    if (!record.year.isEmpty())
        publication->setPublicationDateYear(record.year, record.month, QString());
    return publication;
}

// Defined above the table on purpose: objects of one source file are initialised in order of
// definition, and the table copies this map while it is being built.
const QVariantMap bellSystemJournal{{QStringLiteral("title"), QStringLiteral("Bell System Technical Journal")},
    {QStringLiteral("abbreviation"), QStringLiteral("Bell Syst. Tech. J.")}};

// The article by Shannon must stay first, as the summary test picks it by index 0. The rows differ
// in what they exercise: an abbreviation losing its periods, a shortened end page, a publisher
// standing in for a container, a chapter whose subtitle names the book, a thesis whose editor is
// shown as supervisor, and a page without authors that reads "Anon.".
const RealRecord realRecords[] = {
    {"ShannonArticle", ZRPublicationTypeArticle, ZRPublicationSubtypeJournalArticle,
        QStringLiteral("A Mathematical Theory of Communication"), {},
        {personName(QStringLiteral("Claude"), QStringLiteral("Shannon"), QStringLiteral("E."))}, {},
        bellSystemJournal, QStringLiteral("27"), QStringLiteral("3"), QStringLiteral("379--423"), {}, {},
        QStringLiteral("1948"), QStringLiteral("7"), QStringLiteral("Claude E. Shannon"),
        QStringLiteral("Shannon (1948)"), QStringLiteral("Bell Syst Tech J"),
        QStringLiteral("1948 vol. 27 (3) pp. 379-423"), QStringLiteral("")},
    {"WatsonCrickArticle", ZRPublicationTypeArticle, ZRPublicationSubtypeJournalArticle,
        QStringLiteral("Molecular Structure of Nucleic Acids: A Structure for Deoxyribose Nucleic Acid"), {},
        {personName(QStringLiteral("James"), QStringLiteral("Watson"), QStringLiteral("D.")),
            personName(QStringLiteral("Francis"), QStringLiteral("Crick"), QStringLiteral("H. C."))},
        {}, {{QStringLiteral("title"), QStringLiteral("Nature")}}, QStringLiteral("171"), QStringLiteral("4356"),
        QStringLiteral("737-8"), {}, {}, QStringLiteral("1953"), QStringLiteral("4"),
        QStringLiteral("James D. Watson and Francis H. C. Crick"), QStringLiteral("Watson et al. (1953)"),
        QStringLiteral("Nature"), QStringLiteral("1953 vol. 171 (4356) pp. 737-738"), QStringLiteral("")},
    {"KnuthBook", ZRPublicationTypeBook, ZRPublicationSubtypeBook, QStringLiteral("The TeXbook"), {},
        {personName(QStringLiteral("Donald"), QStringLiteral("Knuth"), QStringLiteral("E."))}, {}, {}, {}, {}, {},
        QStringLiteral("Reading, MA"), QStringLiteral("Addison-Wesley"), QStringLiteral("1984"), {},
        QStringLiteral("Donald E. Knuth"), QStringLiteral("Knuth (1984)"), QStringLiteral("Addison-Wesley"),
        QStringLiteral("Reading, MA"), QStringLiteral("")},
    {"DijkstraChapter", ZRPublicationTypeChapter, -1000, QStringLiteral("Notes on Structured Programming"),
        QStringLiteral("Structured Programming"),
        {personName(QStringLiteral("Edsger"), QStringLiteral("Dijkstra"), QStringLiteral("W."))},
        {personName(QStringLiteral("Ole-Johan"), QStringLiteral("Dahl")),
            personName(QStringLiteral("C. A. R."), QStringLiteral("Hoare"))},
        {}, {}, QStringLiteral("1"), QStringLiteral("1-82"), QStringLiteral("London"),
        QStringLiteral("Academic Press"), QStringLiteral("1972"), {}, QStringLiteral("Edsger W. Dijkstra"),
        QStringLiteral("Dijkstra (1972)"), QStringLiteral("Structured Programming"),
        QStringLiteral("Chapter 1, 1-82. London"), QStringLiteral("Edited by: Ole-Johan Dahl and C. A. R. Hoare")},
    {"NashThesis", ZRPublicationTypeBook, ZRPublicationSubtypeThesis, QStringLiteral("Non-Cooperative Games"), {},
        {personName(QStringLiteral("John"), QStringLiteral("Nash"), QStringLiteral("F."), {}, QStringLiteral("Jr."))},
        {personName(QStringLiteral("Albert"), QStringLiteral("Tucker"), QStringLiteral("W."))}, {}, {}, {}, {},
        QStringLiteral("Princeton, NJ"), QStringLiteral("Princeton University"), QStringLiteral("1950"), {},
        QStringLiteral("John F. Nash Jr."), QStringLiteral("Nash Jr. (1950)"), QStringLiteral("Princeton University"),
        QStringLiteral("Princeton, NJ"), QStringLiteral("Supervised by: Albert W. Tucker")},
    {"WikipediaPage", ZRPublicationTypeArticle, ZRPublicationSubtypeWebsiteArticle, QStringLiteral("TeX"), {}, {}, {},
        {{QStringLiteral("title"), QStringLiteral("Wikipedia")},
            {QStringLiteral("abbreviation"), QStringLiteral("en.wikipedia.org")}},
        {}, {}, {}, {}, {}, QStringLiteral("2024"), {}, QStringLiteral(""), QStringLiteral("Anon. (2024)"),
        QStringLiteral("en.wikipedia.org"), QStringLiteral("2024"), QStringLiteral("")},
};

// No coordinator is needed, because the records are temporary publications.
class RealRecords : public ::testing::TestWithParam<RealRecord> { };

TEST_P(RealRecords, ShowWhatAUserExpects)
{
    const RealRecord& record = GetParam();
    const auto publication = publicationOf(record);
    EXPECT_EQ(publication->author_string(), record.authorString);
    EXPECT_EQ(publication->author_year_string(), record.authorYearString);
    EXPECT_EQ(publication->bundle_string(), record.bundleString);
    EXPECT_EQ(publication->publication_string(), record.publicationString);
    EXPECT_EQ(publication->full_editor_string(), record.fullEditorString);
    // Rebuilds the full string from its two parts. The comma is left out when there is no locator
    // text, so that no loose separator remains.
    const QString joined = record.publicationString.isEmpty()
        ? record.bundleString
        : record.bundleString + QStringLiteral(", ") + record.publicationString;
    EXPECT_EQ(publication->full_publication_string(), joined);
    // For these records the list label is the same text as the author and year string.
    EXPECT_EQ(publication->imageTitle(), record.authorYearString);
}

// The lambda replaces the numeric suffix with the name of the record, so a failure shows which
// work is concerned.
INSTANTIATE_TEST_SUITE_P(ZRPublication, RealRecords, ::testing::ValuesIn(realRecords),
    [](const ::testing::TestParamInfo<RealRecord>& info) { return std::string(info.param.name); });

TEST(ZRPublicationTexts, ShannonsPaperSummarisesInBothForms)
{
    const auto publication = publicationOf(realRecords[0]);
    // The table has no abstract, so it is added here to bring the third paragraph into both
    // summaries.
    publication->setSummary(QStringLiteral("The fundamental problem of communication."));
    // This form closes the author and source paragraphs with a full stop and ends in a blank line.
    EXPECT_EQ(publication->summary_string(),
        QStringLiteral("A Mathematical Theory of Communication.\n"
                       "\nClaude E. Shannon.\n\n"
                       "The fundamental problem of communication.\n\n"
                       "Bell Syst Tech J, 1948 vol. 27 (3) pp. 379-423.\n\n"));
    // The other form puts no full stop after authors or source and ends in a single line break.
    // The two are kept apart by exact comparison, since they differ in little more than
    // punctuation.
    EXPECT_EQ(publication->summaryString(),
        QStringLiteral("A Mathematical Theory of Communication.\n\n"
                       "Claude E. Shannon\n\n"
                       "The fundamental problem of communication.\n\n"
                       "Bell Syst Tech J, 1948 vol. 27 (3) pp. 379-423\n"));
    EXPECT_EQ(publication->volume_issue_string(), QStringLiteral("1948 - Vol. 27, Issue 3"));
}

TEST(ZRPublicationTexts, SummaryOfATitleEndingInAFullStopHasNoSecondOne)
{
    auto publication = ZRPublication::temporaryPublication();
    // With only a title set, the paragraphs for authors, abstract and source must vanish entirely,
    // without leaving blank lines of their own.
    publication->setTitle(QStringLiteral("Gravitation."));
    EXPECT_EQ(publication->summary_string(), QStringLiteral("Gravitation.\n"));
    EXPECT_EQ(publication->summaryString(), QStringLiteral("Gravitation.\n\n"));
}

TEST(ZRPublicationTexts, VolumeAndIssueLabels)
{
    struct Case {
        QString year, volume, number, expected;
    };
    // A numeric volume gets the "Vol." label, while a text such as "Suppl" stands by itself. Year
    // and volume are joined by a dash, volume and issue by a comma, and a missing part takes its
    // separator with it.
    const Case cases[] = {
        {QStringLiteral("2001"), QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("2001 - Vol. 12, Issue 3")},
        {QStringLiteral("2001"), QStringLiteral("Suppl"), {}, QStringLiteral("2001 - Suppl")},
        {{}, QStringLiteral("12"), {}, QStringLiteral("Vol. 12")},
        {{}, {}, QStringLiteral("3"), QStringLiteral("Issue 3")},
        {QStringLiteral("2001"), {}, {}, QStringLiteral("2001")},
        {{}, {}, {}, QStringLiteral("Unknown Volume")},
    };
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        // Skipped for an empty year, so the case runs on a record whose date was never touched.
        if (!c.year.isEmpty())
            publication->setYear(c.year);
        publication->setVolume(c.volume);
        publication->setNumber(c.number);
        EXPECT_EQ(publication->volume_issue_string(), c.expected) << c.expected.toStdString();
    }
}

// --- Pages

TEST(ZRPublicationTexts, PageRangesParseOrStayAsWritten)
{
    struct Case {
        QString text, start, end;
    };
    // A shorter end page borrows its leading digits from the start: 123-9 keeps "12" and gives
    // 129, 1234-56 keeps "12" and gives 1256. In a comma list the first number is the start and
    // the rest forms the end, so 1,3,7 becomes 1 and 3-7. Surrounding spaces and an en dash are
    // accepted as well.
    const Case cases[] = {
        {QStringLiteral("12--15"), QStringLiteral("12"), QStringLiteral("15")},
        {QStringLiteral("123-9"), QStringLiteral("123"), QStringLiteral("129")},
        {QStringLiteral("1234-56"), QStringLiteral("1234"), QStringLiteral("1256")},
        {QStringLiteral("e12-e15"), QStringLiteral("e12"), QStringLiteral("e15")},
        {QStringLiteral("5"), QStringLiteral("5"), QString()},
        {QStringLiteral("1,3,7"), QStringLiteral("1"), QStringLiteral("3-7")},
        {QStringLiteral(" 201 \u2013 217 "), QStringLiteral("201"), QStringLiteral("217")},
        // A side missing: kept as written, never half a range.
        {QStringLiteral("12-"), QStringLiteral("12-"), QString()},
        {QStringLiteral("-"), QStringLiteral("-"), QString()},
        {QStringLiteral("1,,3"), QStringLiteral("1,,3"), QString()},
        {QStringLiteral("  "), QString(), QString()},
        // A sum counts the pages of a book: no range, kept whole.
        {QStringLiteral("255 + 16"), QStringLiteral("255 + 16"), QString()},
        {QStringLiteral("xvi+255"), QStringLiteral("xvi+255"), QString()},
    };
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        // Leaves 9 and 10 behind first. A text without an end page, such as "5", must then clear
        // the old 10 and not pair itself with it.
        publication->setPages(QStringLiteral("9-10"));
        publication->setPages(c.text);
        EXPECT_EQ(publication->startpage(), c.start) << c.text.toStdString();
        EXPECT_EQ(publication->endpage(), c.end) << c.text.toStdString();
        // The comparison above treats null and empty texts as equal. This line insists that a
        // missing start page is null, which matters for the case of blanks.
        EXPECT_FALSE(publication->startpage().isEmpty() && !publication->startpage().isNull());
    }
    auto onlyEnd = ZRPublication::temporaryPublication();
    // With no start page the end page alone serves as the page text, without a dash before it.
    onlyEnd->setEndpage(QStringLiteral("88"));
    EXPECT_EQ(onlyEnd->pages(), QStringLiteral("88"));
    // A null page text has to clear the end page too, even though that was set through its own
    // setter.
    onlyEnd->setPages(QString());
    EXPECT_TRUE(onlyEnd->pages().isNull());
}

TEST(ZRPublicationTexts, AHostilePageTextStaysLinear)
{
    auto publication = ZRPublication::temporaryPublication();
    // 400,000 characters of possible range separators. The text ends in a dash, so it is kept
    // whole as the start page. No time is measured, but a parser that rescans the rest at each
    // dash would make this test visibly slow.
    const QString hostile = QStringLiteral("1-").repeated(200000);
    publication->setPages(hostile);
    EXPECT_EQ(publication->startpage(), hostile.trimmed());
    EXPECT_TRUE(publication->endpage().isNull());
}

// --- Titles

TEST(ZRPublicationTexts, SettingAStyledTitleKeepsEveryTitleColumnInStep)
{
    auto publication = ZRPublication::temporaryPublication();
    // One call has to fill five things: the plain title, the marked-up title, the initial, the
    // canonical title and the styled string.
    publication->setHtmlTitle(QStringLiteral("The <i>Escherichia coli</i> genome"));
    EXPECT_EQ(publication->title(), QStringLiteral("The Escherichia coli genome"));
    EXPECT_EQ(publication->attributed_title(), QStringLiteral("The <i>Escherichia coli</i> genome"));
    // The initial skips the leading article, giving E and not T, while the canonical title on the
    // next line keeps "the" and merely lowers the case.
    EXPECT_EQ(publication->initial(), QStringLiteral("E"));
    EXPECT_EQ(publication->canonical_title(), QStringLiteral("the escherichia coli genome"));
    // Index 4 is the first letter after "The ", which is where the italics begin in the plain
    // text.
    EXPECT_TRUE(publication->attributedTitle().stylesAtIndex(4).contains(ZRItalicStyleName));

    // Markup that encloses no text counts as no subtitle, so both columns become null instead of
    // keeping the empty tags.
    publication->setHtmlSubtitle(QStringLiteral("<i></i>"));
    EXPECT_TRUE(publication->subtitle().isNull());
    EXPECT_TRUE(publication->attributed_subtitle().isNull());
    publication->setHtmlSubtitle(QStringLiteral("A <b>complete</b> sequence"));
    EXPECT_EQ(publication->subtitle(), QStringLiteral("A complete sequence"));
    // Index 2 is the first letter after "A ", the start of the bold word.
    EXPECT_TRUE(publication->attributedSubtitle().stylesAtIndex(2).contains(ZRBoldStyleName));
}

TEST(ZRPublicationTexts, ABooktitleWithoutContainerLosesItsBoldAndClearsWhenBlank)
{
    auto chapter = ZRPublication::temporaryPublication();
    chapter->setType(ZRPublicationTypeChapter);
    // With no container to carry it, the book title is kept in the subtitle columns of the
    // chapter. Bold is dropped on the way and italics stay.
    chapter->setAttributedBooktitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<b><i>Dune</i></b>")));
    EXPECT_EQ(chapter->subtitle(), QStringLiteral("Dune"));
    EXPECT_EQ(chapter->attributed_subtitle(), QStringLiteral("<i>Dune</i>"));
    EXPECT_EQ(chapter->booktitle(), QStringLiteral("Dune"));
    // A null book title empties the subtitle again, since that is where the title was kept.
    chapter->setBooktitle(QString());
    EXPECT_TRUE(chapter->subtitle().isNull());
}

class StoredDisplay : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so this initialiser runs once per
    // test and needs no SetUp().
    std::shared_ptr<TestCoordinator> coordinator = TestCoordinator::library();
};

TEST_F(StoredDisplay, AReadThatFillsATitleColumnMarksTheRecordButNeverSavesIt)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("The Lancet")}});
    // Shows that saving a title alone does not fill the initial; the value read next is therefore
    // worked out on demand.
    ASSERT_FALSE(storedRow(coordinator, publication->uuid()).contains(QStringLiteral("initial")));
    EXPECT_EQ(publication->initial(), QStringLiteral("L"));
    // The getter stores what it worked out, so a plain read leaves the object dirty and the column
    // listed as changed.
    EXPECT_TRUE(publication->dirty());
    EXPECT_TRUE(publication->changedFields().contains(QStringLiteral("initial")));
    EXPECT_FALSE(storedRow(coordinator, publication->uuid()).contains(QStringLiteral("initial")))
        << "the read wrote the row";
    // The derived value reaches the row with the next ordinary save, whoever asks for it.
    ASSERT_TRUE(publication->save());
    EXPECT_EQ(storedRow(coordinator, publication->uuid()).value(QStringLiteral("initial")), QStringLiteral("L"));
}

TEST_F(StoredDisplay, AChapterRetitlesItsStoredBook)
{
    // The book is saved first, because the chapter stores its uuid as its bundle.
    const auto book = savedPublication(coordinator,
        {{QStringLiteral("type"), ZRPublicationTypeBook}, {QStringLiteral("title"), QStringLiteral("Old Title")}});
    const auto chapter = savedPublication(coordinator,
        {{QStringLiteral("type"), ZRPublicationTypeChapter}, {QStringLiteral("bundle"), book->uuid()}});
    // The new title passes through the chapter to the row of the book, with no save() called on
    // either object here. The next check reads SQLite directly, so a change held in memory alone
    // would fail.
    chapter->setBooktitle(QStringLiteral("Structured Programming"));
    EXPECT_EQ(storedRow(coordinator, book->uuid()).value(QStringLiteral("title")),
        QStringLiteral("Structured Programming"));
    // With a stored book the title must not be kept a second time in the subtitle, in contrast to
    // a chapter without container.
    EXPECT_TRUE(chapter->subtitle().isNull());
    // The bundle string is kept once composed, so it is refreshed before the new title is looked
    // for.
    chapter->refreshBundleString();
    EXPECT_EQ(chapter->bundle_string(), QStringLiteral("Structured Programming"));
    // Clearing the title cuts the link from the chapter instead of blanking the title of the book.
    chapter->setBooktitle(QString());
    EXPECT_TRUE(chapter->bundle().isNull()) << "a blank book title leaves the book";
}

// --- Container strings

TEST_F(StoredDisplay, AnArticleNamesItsJournalByAbbreviationOrByTitleAsTheLibraryChooses)
{
    // Kept for the whole test, as the setting is switched through it halfway.
    DisplayLibrary library;
    const auto journal = savedPublication(coordinator,
        {{QStringLiteral("type"), ZRPublicationTypePeriodical},
            {QStringLiteral("title"), QStringLiteral("Nature Reviews Genetics")},
            {QStringLiteral("abbreviation"), QStringLiteral("Nature Rev. Genet.")}});
    const auto article = savedPublication(coordinator,
        {{QStringLiteral("type"), ZRPublicationTypeArticle}, {QStringLiteral("subtype"), 400},
            {QStringLiteral("bundle"), journal->uuid()}});
    // The abbreviation is chosen first and shown without its periods: "Nature Rev. Genet." becomes
    // "Nature Rev Genet". Reading it here also stores it, which the check after the switch relies
    // on.
    EXPECT_EQ(article->bundle_string(), QStringLiteral("Nature Rev Genet"));
    EXPECT_EQ(article->bundleInitial(), QStringLiteral("N"));
    // With the value 1 the full title is chosen, but a string composed earlier is not touched by
    // the change. Code that alters this setting has to refresh the records it wants to show anew.
    library.set(QStringLiteral("source_format"), 1);
    EXPECT_EQ(article->bundle_string(), QStringLiteral("Nature Rev Genet")) << "stored until refreshed";
    article->refreshBundleString();
    EXPECT_EQ(article->bundle_string(), QStringLiteral("Nature Reviews Genetics"));
}

TEST(ZRPublicationContainer, WithoutContainerThePublisherOrBodyStandsForIt)
{
    auto publication = ZRPublication::temporaryPublication();
    EXPECT_EQ(publication->bundle_string(), QStringLiteral(""));
    // A new record for each situation, because a bundle string that has been read once may be kept
    // and would hide the next result.
    auto withBody = ZRPublication::temporaryPublication();
    withBody->setBody(QStringLiteral("U.S. Congress"));
    // Removing periods belongs to container abbreviations. Applied here it would turn "U.S.
    // Congress" into "US Congress".
    EXPECT_EQ(withBody->bundle_string(), QStringLiteral("U.S. Congress")) << "no periods removed without container";
    auto withContainerAndNoName = ZRPublication::temporaryPublication();
    // The dictionary is not empty but offers neither title nor abbreviation. The result is then
    // null, and no other text is put in its place.
    withContainerAndNoName->setTempBundleDict({{QStringLiteral("issn"), QStringLiteral("0028-0836")}});
    EXPECT_TRUE(withContainerAndNoName->bundle_string().isNull());
}

TEST(ZRPublicationContainer, LocatorTextsByType)
{
    struct Case {
        // Printed when a case fails, since several cases share the same type.
        const char* what;
        qint64 type, subtype;
        QString place, version, volume, number, pages, year, month, body, expected;
    };
    // The type decides the order and the parts. A chapter whose number already reads "Chapter 5"
    // gets no second label. A book leaves out its year, while media puts it after the place. A
    // single page is marked "p." and a range "pp.". A case sets the body between volume and
    // number, as in "347 U.S. (5) 483, 1954", and writes its page without a mark.
    const Case cases[] = {
        {"chapter numbered as text", -1000, -1000, QStringLiteral("Boston"), {}, {}, QStringLiteral("Chapter 5"),
            QStringLiteral("10-20"), {}, {}, {}, QStringLiteral("Chapter 5, 10-20. Boston")},
        {"book", 0, 0, QStringLiteral("London"), QStringLiteral("2"), {}, {}, {}, QStringLiteral("1990"), {}, {},
            QStringLiteral("London, 2")},
        {"article with a start page", 400, 400, {}, {}, QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("45"),
            QStringLiteral("2013"), {}, {}, QStringLiteral("2013 vol. 12 (3) p. 45")},
        {"article in spring", 400, 400, {}, {}, QStringLiteral("4"), {}, {}, QStringLiteral("2013"),
            QStringLiteral("Spring"), {}, QStringLiteral("Spring 2013 vol. 4")},
        {"media", 300, 321, QStringLiteral("Los Angeles"), QStringLiteral("Director's cut"), {}, {}, {},
            QStringLiteral("1982"), {}, {}, QStringLiteral("Los Angeles 1982, Director's cut")},
        {"patent", 500, 500, {}, QStringLiteral("B1"), {}, {}, {}, QStringLiteral("1998"), {}, {},
            QStringLiteral("1998, B1")},
        {"case", 500, 510, {}, {}, QStringLiteral("347"), QStringLiteral("5"), QStringLiteral("483"),
            QStringLiteral("1954"), {}, QStringLiteral("U.S."), QStringLiteral("347 U.S. (5) 483, 1954")},
        {"bill", 500, 520, {}, {}, QStringLiteral("2"), {}, QStringLiteral("1-3"), QStringLiteral("2010"), {}, {},
            QStringLiteral("2010 vol. 2 pp. 1-3")},
    };
    // Given a name so that it lives until the end of the test; an unnamed object would be
    // destroyed at once. The expected texts are English.
    const EnglishLocale english;
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        publication->setType(c.type);
        publication->setSubtype(c.subtype);
        publication->setPlace(c.place);
        publication->setVersion(c.version);
        publication->setVolume(c.volume);
        publication->setNumber(c.number);
        publication->setPages(c.pages);
        publication->setBody(c.body);
        // Cases without a year stay undated. For the others the month may be a word, and "Spring"
        // has to come through unchanged before the year.
        if (!c.year.isEmpty())
            publication->setPublicationDateYear(c.year, c.month, QString());
        EXPECT_EQ(publication->publication_string(), c.expected) << c.what;
    }
}

TEST_F(StoredDisplay, AContainerCountsItsPublicationsAndAsksNothingWhileTheCountIsZero)
{
    const auto journal = savedPublication(coordinator, {{QStringLiteral("type"), ZRPublicationTypePeriodical}});
    // The journal has just been saved, so its count is still 0 and the list is empty for that
    // reason alone.
    EXPECT_TRUE(journal->publications().isEmpty());
    // The members are saved with the uuid of the journal in their bundle column. This does not
    // raise the count held by the journal object, which is what the next check depends on.
    for (int status : {0, 2, 3})
        savedPublication(
            coordinator, {{QStringLiteral("bundle"), journal->uuid()}, {QStringLiteral("read_status"), status}});
    EXPECT_TRUE(journal->publications().isEmpty()) << "a count of 0 asks nobody";
    // Counts the members again. Of the three saved, the archived one is passed over, giving 2.
    journal->refreshPublicationCount();
    EXPECT_EQ(journal->publication_count(), 2) << "the archived one is not counted";
    // The count is a column like the others, so refreshing it leaves a change waiting to be saved.
    EXPECT_TRUE(journal->dirty());
    // The count is no longer 0, so the same call that gave nothing before now looks up the members
    // and finds as many as were counted.
    EXPECT_EQ(journal->publications().size(), 2);
}

// --- Dates

TEST(ZRPublicationTexts, DateViewsAndTheirEdges)
{
    // The dates below are compared as English text, so this object has to live to the end of the
    // test.
    const EnglishLocale english;
    auto publication = ZRPublication::temporaryPublication();
    EXPECT_TRUE(publication->isRecent()) << "an undated publication is recent";
    EXPECT_EQ(publication->monthYearString(), QStringLiteral(""));
    EXPECT_EQ(publication->publishedDateString(), QStringLiteral(""));
    EXPECT_TRUE(publication->shortyear().isEmpty());

    // A month set on an undated record takes the current year, is padded to two digits and leaves
    // the day null.
    publication->setMonth(QStringLiteral("3"));
    EXPECT_EQ(publication->year(), QString::number(ZRComposedDate::composedDate().year()));
    EXPECT_EQ(publication->month(), QStringLiteral("03"));
    EXPECT_TRUE(publication->day().isNull());

    publication->setPublicationDateYear(QStringLiteral("2005"), QStringLiteral("7"), QStringLiteral("9"));
    // The results fit the remainder of the year after division by 1000: 2005 gives 5, 1999 gives
    // 999 and 2013 gives 13. The value is therefore not a two-digit year.
    EXPECT_EQ(publication->shortyear(), QStringLiteral("5"));
    EXPECT_EQ(publication->publishedDateString(), QStringLiteral("Jul 9, 2005"));
    // With a day the month is shortened and the text equals the full date. Once the day is
    // cleared, the month is written out, as in "July 2005".
    EXPECT_EQ(publication->monthYearString(), QStringLiteral("Jul 9, 2005"));
    EXPECT_FALSE(publication->isRecent());
    publication->setDay(QString());
    EXPECT_EQ(publication->monthYearString(), QStringLiteral("July 2005"));
    // This marker stands in the month column but must not be shown, so the year remains alone.
    publication->setMonth(ZRMonthAllYear);
    EXPECT_EQ(publication->monthYearString(), QStringLiteral("2005"));
    publication->setYear(QStringLiteral("1999"));
    EXPECT_EQ(publication->shortyear(), QStringLiteral("999"));
    publication->setYear(QStringLiteral("2013"));
    EXPECT_EQ(publication->shortyear(), QStringLiteral("13"));
    // Today counts as recent, while the 2005 date checked earlier does not.
    publication->setComposedPublicationDate(ZRComposedDate::composedDate());
    EXPECT_TRUE(publication->isRecent());

    auto undated = ZRPublication::temporaryPublication();
    undated->setYear(QString());
    // Unlike a month, a day does not bring in the current year, so the date column stays null.
    undated->setDay(QStringLiteral("4"));
    EXPECT_TRUE(undated->publication_date().isNull()) << "a day alone makes no date";
    // 2020 is a leap year, so the 29th of February must survive composing and formatting
    // unchanged.
    undated->setComposedAcceptedDate(ZRComposedDate::composedDateWithYear(
        QStringLiteral("2020"), QStringLiteral("2"), QStringLiteral("29")));
    EXPECT_EQ(undated->acceptedDateString(), QStringLiteral("Feb 29, 2020"));
    // Each date has its own column: setting the accepted date gives the submission date no value.
    EXPECT_EQ(undated->submissionDateString(), QStringLiteral(""));
}

TEST(ZRPublicationTexts, ListLabelsAndIcons)
{
    auto publication = ZRPublication::temporaryPublication();
    // Without authors and without a date the label is "Anon." alone; the dated web page in the
    // table above gets "Anon. (2024)".
    EXPECT_EQ(publication->imageTitle(), QStringLiteral("Anon."));
    publication->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Walden")));
    EXPECT_EQ(publication->imageTitle(), QStringLiteral("Anon.")) << "the label wins over the title";
    auto container = ZRPublication::temporaryPublication();
    container->setType(ZRPublicationTypePeriodical);
    container->setAbbreviation(QStringLiteral("Phys. Rev."));
    // A periodical is labelled by its abbreviation, and here the periods stay, unlike in the
    // bundle string of an article.
    EXPECT_EQ(container->imageTitle(), QStringLiteral("Phys. Rev."));

    // The setter is called inside the lambda so that each rating is written and read in one
    // expression. Ratings of 0, 6 and -1 name no star image.
    for (qint64 rating : {0, 6, -1})
        EXPECT_EQ([&] { publication->setRating(rating); return publication->imageSubtitle(); }(), QStringLiteral(""));
    publication->setRating(3);
    EXPECT_EQ(publication->imageSubtitle(), QStringLiteral("ZR_3_STAR"));

    publication->setType(ZRPublicationTypeBook);
    EXPECT_EQ(publication->icon(), ZRPublication::iconNameForPublicationType(ZRPublicationTypeBook));
    // The flag is added to the icon name after a plus sign, so the part for the type remains
    // readable at the front.
    publication->setFlagged(true);
    EXPECT_EQ(publication->icon(),
        ZRPublication::iconNameForPublicationType(ZRPublicationTypeBook) + QStringLiteral("+ListSC-Flagged-Template"));
}

TEST(ZRPublicationTexts, ShareTextsQuoteAShortenedTitleWithoutAddress)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setTitle(QStringLiteral("A").repeated(100));
    // Of the 100 letters 88 are kept and three dots follow, so the quoted part is 91 characters
    // long.
    EXPECT_EQ(publication->facebookPostString(),
        QStringLiteral("Check out the paper called \"") + QStringLiteral("A").repeated(88) + QStringLiteral("...\""));
    // Only the ending is compared, which leaves the length of the shortened title open for this
    // text.
    EXPECT_TRUE(publication->tweetString().endsWith(QStringLiteral("...\" (via @tomelyapp)")));
    // Once an address is known it replaces the quoted title altogether.
    publication->setTempURLDict({{QStringLiteral("com.halvorsek.tomely2.user"), QStringLiteral("https://example.org/p")}});
    EXPECT_EQ(publication->facebookPostString(), QStringLiteral("Check out this paper: https://example.org/p"));
    EXPECT_TRUE(publication->hasURL());
}

TEST(ZRPublicationTexts, TheEmailBodyEscapesWhatRecordsBring)
{
    auto publication = ZRPublication::temporaryPublication();
    // The markup tests the escaping. The "%1" and "100%" look like QString placeholders: if the
    // body were filled by one arg() call after another, a later value could land inside the title.
    publication->setTitle(QStringLiteral("<script>alert(1)</script> %1 100%"));
    publication->setDoi(QStringLiteral("10.1000/182"));
    const QString body = publication->emailBodyString();
    ASSERT_FALSE(body.isEmpty());
    EXPECT_FALSE(body.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; %1 100%")));
    EXPECT_TRUE(body.contains(QStringLiteral("Unknown authors")));
    EXPECT_TRUE(body.contains(QStringLiteral("No abstract available | doi:10.1000/182")));
    // Without an address the link points to "#", so the attribute is never left empty.
    EXPECT_TRUE(body.contains(QStringLiteral("href=\"#\"")));
    // A leftover "%9" would mean that a placeholder of the template had not been filled.
    EXPECT_FALSE(body.contains(QStringLiteral("%9")));
}

TEST(ZRPublicationTexts, MetadataTextSkipsEmptyValuesAndKeepsTheIdentifiers)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(ZRPublicationTypeArticle);
    publication->setSubtype(ZRPublicationSubtypeJournalArticle);
    publication->setTitle(QStringLiteral("Über Flächen"));
    // An empty publisher is a value, yet it must add nothing; a separator written for it would
    // show up as the double space ruled out at the end.
    publication->setPublisher(QStringLiteral(""));
    publication->setDoi(QStringLiteral("10.1000/XYZ"));
    publication->setTempAuthorArray({personName(QStringLiteral("Ludwig"), QStringLiteral("Beethoven"), {},
        QStringLiteral("van"))});
    publication->setTempRepositoryDict({{QStringLiteral("org.arxiv"), QStringLiteral("1234.5678")}});
    const QString text = publication->metadataRepresentation();
    // Letters are lowered and lose their marks, and punctuation becomes a space: "Über Flächen"
    // turns into "uber flachen" and "10.1000/XYZ" into "10 1000 xyz".
    EXPECT_TRUE(text.startsWith(QStringLiteral("uber flachen 10 1000 xyz ")));
    EXPECT_TRUE(text.contains(QStringLiteral("ludwig van beethoven")));
    // The repository identifier is split in the same way, "1234.5678" becoming "1234 5678", and
    // stands last in the text.
    EXPECT_TRUE(text.endsWith(QStringLiteral("1234 5678")));
    EXPECT_FALSE(text.contains(QStringLiteral("  ")));
}

TEST(ZRPublicationTexts, NotesWithoutNotesOrFileSayThereAreNone)
{
    // The provider belongs to the class, not to one publication, so it affects other tests until
    // it is removed. This one answers with the title of the first publication, which makes the
    // reference part easy to recognise.
    ZRPublication::setReferenceStringProvider([](const QList<std::shared_ptr<ZRPublication>>& publications) {
        return QStringLiteral("Ref(%1)").arg(publications.first()->title());
    });
    auto publication = ZRPublication::temporaryPublication();
    publication->setTitle(QStringLiteral("Walden"));
    // The two forms use different line ends: carriage returns when there are no notes, line feeds
    // when there are some.
    EXPECT_EQ(publication->notes_string(), QStringLiteral("Ref(Walden)\r\rNo notes available\r"));
    publication->setNotes(QStringLiteral("Read chapter 2"));
    EXPECT_EQ(publication->notes_string(), QStringLiteral("Ref(Walden)\n\nNotes: Read chapter 2\n\n\n"));
    // Removes the shared provider again. The checks before it are EXPECT and not ASSERT, so a
    // failure still reaches this line.
    ZRPublication::setReferenceStringProvider({});
}

TEST(ZRPublicationTexts, DescriptionListsTheTemporaryValues)
{
    auto publication = ZRPublication::temporaryPublication();
    // With no temporary value set, the whole section is missing, and not just its entries.
    EXPECT_FALSE(publication->description().contains(QStringLiteral("Temporary")));
    publication->setTempBundleDict({{QStringLiteral("title"), QStringLiteral("Nature")}});
    // Set to show that people other than authors do not open an author section by mistake.
    publication->setTempEditorArray({personName(QStringLiteral("A"), QStringLiteral("B"))});
    const QString description = publication->description();
    EXPECT_TRUE(description.contains(QStringLiteral("\nExtensible Properties:\nTemporary Bundle Dict:\n")));
    EXPECT_TRUE(description.contains(QStringLiteral("Nature")));
    EXPECT_FALSE(description.contains(QStringLiteral("Author Array"))) << "editors are not shown";
}

} // namespace
