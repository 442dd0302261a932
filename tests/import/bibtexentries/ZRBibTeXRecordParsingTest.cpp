/*
 * Feeds hand-built BibTeX entries, as maps of field name to text, to the record parser and checks
 * what lands in the temporary publication it returns. Many tests go through one helper that maps a
 * single entry; from there they read plain properties, or the temporary dictionaries for
 * container, addresses, repository identifiers, properties and people. The text helpers for
 * braces, keywords and cross-references are also called directly, so a rule can be pinned without
 * a publication around it. Tables of cases print the input on failure. The arXiv repository
 * setting is shared by the whole process, so a test that changes it has to put it back.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "tests/import/ImportTestSupport.h"

#include <QDateTime>

namespace {

using namespace zr::test::importing;

using Fields = QVariantMap;

std::shared_ptr<ZRPublication> mapped(const Fields& entry)
{
    // Passing null as the target makes the parser create the publication and return it; the
    // callers dereference the result without a check. To add an entry to an existing publication,
    // a test calls the parser itself.
    return ZRBibTeXRecordParsing::parseBibTeXRecord(entry, nullptr);
}

QVariant bundle(const ZRPublication& publication, const char* key)
{
    // An absent key gives an invalid QVariant, whose text is empty, so checks on the text can't
    // tell a missing key from an empty value. Tests that care about absence look at the whole
    // dictionary instead.
    return publication.tempBundleDict().value(QLatin1String(key));
}

QVariantMap nameMap(const QVariant& value)
{
    // A value that holds no map turns into an empty one, so a wrong shape shows up as a failed
    // list size further on and not as a crash here.
    return value.toMap();
}

TEST(BibTeXRecordParsingTest, EveryEntryTypeGetsItsTypeAndSubtype)
{
    // The pair matters, not the type alone: article and conference are both 400 and differ only in
    // the subtype, 400 against 420, and book, booklet and the theses share type 0 with subtypes 0,
    // 1 and 10.
    struct Case {
        const char* entryType;
        qint64 type;
        qint64 subtype;
    };
    const Case cases[] = {
        {"article", 400, 400}, {"techreport", 700, 701}, {"book", 0, 0}, {"booklet", 0, 1},
        {"commented", 400, 400}, {"conference", 400, 420}, {"electronic", 400, 403}, {"inbook", -1000, -1000},
        {"incollection", -1000, -1000}, {"inproceedings", 400, 420}, {"manual", 700, 710},
        {"mastersthesis", 0, 10}, {"periodical", 400, 401}, {"phdthesis", 0, 10}, {"jurthesis", 0, 10},
        {"misc", 700, 700}, {"proceedings", 400, 420}, {"webpage", 400, 403}, {"www", 400, 403},
        {"url", 400, 403}, {"online", 400, 403}, {"unpublished", 400, 410},
    };
    for (const Case& entry : cases) {
        // A title is given to each entry so that the type is the one thing that varies between the
        // cases.
        const auto publication = mapped({{"entrytype", QString::fromLatin1(entry.entryType)}, {"title", "T"}});
        EXPECT_EQ(publication->type(), entry.type) << entry.entryType;
        EXPECT_EQ(publication->subtype(), entry.subtype) << entry.entryType;
    }
}

TEST(BibTeXRecordParsingTest, AnUnlistedTypeKeepsTheDefaultsAndStillGetsItsFields)
{
    // The defaults are read from a new temporary publication and not written as numbers, so the
    // test keeps holding if those defaults change.
    const auto fresh = ZRPublication::temporaryPublication();
    // "Article" is here because entry types are matched by exact case at this level: only
    // "article" gives 400. Whoever calls the parser must hand over lower-case types. The empty
    // type is treated like an unknown one.
    for (const char* entryType : {"patent", "Article", ""}) {
        const auto publication
            = mapped({{"entrytype", QString::fromLatin1(entryType)}, {"title", "Gears"}, {"volume", "7"}});
        EXPECT_EQ(publication->type(), fresh->type()) << entryType;
        EXPECT_EQ(publication->subtype(), fresh->subtype()) << entryType;
        EXPECT_EQ(publication->title(), QStringLiteral("Gears"));
        EXPECT_EQ(publication->volume(), QStringLiteral("7"));
    }
}

TEST(BibTeXRecordParsingTest, MapsTheFieldsOfAnEntry)
{
    // One second is taken off so that a last-read time stored with a coarser resolution than this
    // clock's can't come out earlier than the bound.
    const auto before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // One entry carries nearly every field that is read, several of them in pairs that meet in one
    // property: note with annote, organization with affiliation, edition with version. Braces are
    // put into many values so that a mapping which forgets to strip them fails its check.
    const auto publication = mapped({
        {"entrytype", "misc"},
        {"citekey", "Berg2004"},
        {"address", "{New} York"},
        {"author", "Berg, Jan and Olsen, Kari"},
        {"note", "Seen {twice}"},
        {"number", "4"},
        {"pages", "101--110"},
        {"title", "The <i>{DNA}</i> of cells"},
        {"volumetitle", "Lecture Notes"},
        {"volume", "12"},
        {"year", "2004"},
        {"month", "5"},
        {"affiliation", "Institute of Space"},
        {"abstract", "We {show} that"},
        {"isbn", "978-3-16-148410-0"},
        {"issn", "0028-0836"},
        {"keywords", "cells, {DNA}"},
        {"howpublished", "Nordic Press"},
        {"editor", "Miller, Ann"},
        {"edition", "2nd"},
        {"version", "ignored"},
        {"bdsk-url-1", "https://example.org/{paper}"},
        {"date-modified", "03/14/2010"},
        {"doi", "10.1000/xyz"},
        {"pii", "S0001"},
        {"lccn", "PMID: 12345678"},
        {"read", ""},
        {"rating", "4"},
        {"annote", "Good"},
        {"organization", "{ACM}"},
    });
    EXPECT_EQ(publication->citekey(), QStringLiteral("Berg2004"));
    EXPECT_EQ(publication->place(), QStringLiteral("New York"));
    // Each people field adds one map to this list, keyed by its role, so the two fields give two
    // maps holding three persons. The authors' map comes before the editors' one. The sizes are
    // asserted before the elements are read, as reading past the end would abort the run.
    const QVariantList contributors = publication->tempAuthorArray();
    ASSERT_EQ(contributors.size(), 2);
    const QVariantList authors = nameMap(contributors.at(0)).value(QStringLiteral("citation_authors")).toList();
    ASSERT_EQ(authors.size(), 2);
    EXPECT_EQ(authors.at(1).toMap().value(QStringLiteral("lastName")).toString(), QStringLiteral("Olsen"));
    const QVariantList editors = nameMap(contributors.at(1)).value(QStringLiteral("citation_editor")).toList();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors.first().toMap().value(QStringLiteral("lastName")).toString(), QStringLiteral("Miller"));
    // The annotation is appended to the note after a blank: "Seen {twice}" and "Good" become "Seen
    // twice Good".
    EXPECT_EQ(publication->notes(), QStringLiteral("Seen twice Good"));
    EXPECT_EQ(publication->number(), QStringLiteral("4"));
    // The double hyphen of "101--110" separates the pages; neither part keeps a hyphen.
    EXPECT_EQ(publication->startpage(), QStringLiteral("101"));
    EXPECT_EQ(publication->endpage(), QStringLiteral("110"));
    // The plain title loses both braces and markup, while the attributed one loses the braces but
    // keeps the italic tags. Both come from the same field, so a change to the order of stripping
    // can break one and leave the other right.
    EXPECT_EQ(publication->title(), QStringLiteral("The DNA of cells"));
    EXPECT_TRUE(publication->attributed_title().contains(QStringLiteral("<i>DNA</i>")))
        << publication->attributed_title().toStdString();
    EXPECT_EQ(publication->subtitle(), QStringLiteral("Lecture Notes"));
    EXPECT_EQ(publication->volume(), QStringLiteral("12"));
    const auto date = publication->composedPublicationDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), 2004);
    EXPECT_EQ(date->month(), 5);
    // The organization stands in front of the affiliation, with a blank between, although the
    // literal lists it last. The order in the result therefore does not come from the order of the
    // fields here; the map sorts its keys anyway.
    EXPECT_EQ(publication->institution(), QStringLiteral("ACM Institute of Space"));
    EXPECT_EQ(publication->summary(), QStringLiteral("We show that"));
    const QVariantMap properties = publication->tempPropertyDict();
    EXPECT_EQ(properties.value(ZRExternalIDSourceISBN).toString(), QStringLiteral("978-3-16-148410-0"));
    EXPECT_EQ(properties.value(ZRExternalIDSourceISSN).toString(), QStringLiteral("0028-0836"));
    EXPECT_EQ(properties.value(ZRExternalIDSourcePII).toString(), QStringLiteral("S0001"));
    EXPECT_EQ(keywordNames(*publication), (QStringList{QStringLiteral("cells"), QStringLiteral("DNA")}));
    EXPECT_EQ(publication->publisher(), QStringLiteral("Nordic Press"));
    // The edition fills the version property. The entry's own version field holds "ignored" so
    // that any use of it would show.
    EXPECT_EQ(publication->version(), QStringLiteral("2nd"));
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        QStringLiteral("https://example.org/paper"));
    const auto revised = publication->composedRevisionDate();
    ASSERT_TRUE(revised);
    // The modification date is read month first: "03/14/2010" is the 14th of March. The day is
    // above 12 so that a swapped reading could not pass.
    EXPECT_EQ(revised->year(), 2010);
    EXPECT_EQ(revised->month(), 3);
    EXPECT_EQ(revised->day(), 14);
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/xyz"));
    // The identifier comes from the lccn field here, with its label cut off.
    EXPECT_EQ(publication->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(),
        QStringLiteral("12345678"));
    // An empty read field still counts as read: its presence alone stamps the publication with the
    // current time. The opposite case, no such field, is checked with the ratings below.
    EXPECT_GE(publication->lastread_date(), before);
    EXPECT_EQ(publication->rating(), 4);
    EXPECT_EQ(publication->type(), 700);
}

TEST(BibTeXRecordParsingTest, AMonthIsSetOnlyWhenTheEntryHasAYear)
{
    struct Case {
        const char* year; // null: no year field
        qint64 expectedYear;
        qint64 expectedMonth;
    };
    const Case cases[] = {
        {"1999", 1999, 5},
        {"n.d.", ZRComposedDate::undefinedComponent, ZRComposedDate::undefinedComponent},
        {"in press", ZRComposedDate::undefinedComponent, ZRComposedDate::undefinedComponent},
        {nullptr, ZRComposedDate::undefinedComponent, ZRComposedDate::undefinedComponent},
    };
    for (const Case& item : cases) {
        // Each case carries the month "may", so the table shows that the name is turned into 5
        // when there is a year, and that it is dropped when the year is unreadable or absent.
        Fields entry{{"entrytype", "article"}, {"title", "Dated"}, {"month", "may"}};
        if (item.year)
            entry.insert(QStringLiteral("year"), QString::fromLatin1(item.year));
        const auto date = mapped(entry)->composedPublicationDate();
        // A missing date and a date whose components are undefined count as the same result here,
        // so the parser may answer an unreadable year in either way.
        const qint64 year = date ? date->year() : ZRComposedDate::undefinedComponent;
        const qint64 month = date ? date->month() : ZRComposedDate::undefinedComponent;
        EXPECT_EQ(year, item.expectedYear) << (item.year ? item.year : "no year");
        EXPECT_EQ(month, item.expectedMonth) << (item.year ? item.year : "no year");
    }
}

TEST(BibTeXRecordParsingTest, KeywordsSplitAtCommaBlankElseAtSemicolons)
{
    struct Case {
        const char* text;
        QStringList names;
    };
    // A comma followed by a blank, outside braces, decides the separator for the whole text. "a,
    // b; c" has one, so it splits there and the semicolon stays inside the second name; "a; b ;c"
    // has none and splits at the semicolons. "a,b" has neither and stays one keyword. Names are
    // trimmed and empty ones dropped, and separators within braces don't count, which keeps
    // "Non-U.S. Gov't" with its heading.
    const Case cases[] = {
        {"a, b, c", {"a", "b", "c"}},
        {"a; b ;c", {"a", "b", "c"}},
        {"a, b; c", {"a", "b; c"}},
        {"a,b", {"a,b"}},
        {" a ,  , b\n", {"a", "b"}},
        {"{Research Support, Non-U.S. Gov't}, Humans", {"Research Support, Non-U.S. Gov't", "Humans"}},
        {"{a; b}; c", {"a; b", "c"}},
        {"{\\TeX}, b", {"\\TeX", "b"}},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(zr::import::bibTeXKeywordNames(QString::fromLatin1(entry.text)), entry.names) << entry.text;
}

TEST(BibTeXRecordParsingTest, RemovingBracesDropsTextCommandsAndUnescapes)
{
    struct Case {
        const char* text;
        const char* plain;
    };
    const Case cases[] = {
        {"  {The} \\emph{best} 50\\% for \\$5 ", "The best 50% for $5"},
        {"\\url{https://a.org/x}", "https://a.org/x"},
        {"\\textit{a}{b}", "ab"},
        {"C:\\path", "C:\\path"},
        {"trailing \\", "trailing \\"},
        // Commands other than the text ones keep their argument's braces.
        {"The \\pkg{SYSDEP} package", "The \\pkg{SYSDEP} package"},
        {"\\cite{book-full} and {\\TeX}", "\\cite{book-full} and \\TeX"},
        {"\\emdash{}Orig", "\\emdash{}Orig"},
        {"\\emph{\\pkg{a {b}}} c", "\\pkg{a {b}} c"},
        // A command name a dropped brace ended keeps its end.
        {"in \\it{\\Dash}the end", "in \\Dash{}the end"},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(zr::import::stringByRemovingCurlyBraces(QString::fromLatin1(entry.text)),
            QString::fromLatin1(entry.plain))
            << entry.text;
}

TEST(BibTeXRecordParsingTest, PubMedLabelsAndRatingsAreCleaned)
{
    struct IdentifierCase {
        const char* field;
        const char* value;
        const char* identifier;
    };
    // At most one blank after the label is removed, so "PMID:  7" with two leaves " 7". An lccn
    // without the label is still stored as a PubMed identifier, unchanged.
    const IdentifierCase identifiers[] = {
        {"pmid", "PMID: 12345678", "12345678"},
        {"pmid", "PMID:12345678", "12345678"},
        {"pmid", "PMID:  7", " 7"},
        {"lccn", "2004012345", "2004012345"},
    };
    for (const IdentifierCase& entry : identifiers) {
        const auto publication = mapped({{QString::fromLatin1(entry.field), QString::fromLatin1(entry.value)}});
        EXPECT_EQ(publication->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(),
            QString::fromLatin1(entry.identifier))
            << entry.value;
    }
    struct RatingCase {
        const char* value;
        qint64 rating;
    };
    // Ratings are clamped to the range 0 to 5: "9" gives 5 and "-3" gives 0. Text that is no
    // number, and empty text, also give 0.
    const RatingCase ratings[] = {{"9", 5}, {"-3", 0}, {"x", 0}, {"3", 3}, {"", 0}};
    for (const RatingCase& entry : ratings) {
        const auto publication = mapped({{"rating", QString::fromLatin1(entry.value)}});
        EXPECT_EQ(publication->rating(), entry.rating) << entry.value;
    }
    // Without a read field no time is stamped, so the date stays invalid.
    EXPECT_FALSE(mapped({{"title", "T"}})->lastread_date().isValid());
}

TEST(BibTeXRecordParsingTest, URLCommandsInNotesAndHowPublishedBecomeThePublisherAddress)
{
    const auto fromNote = mapped({{"note", "\\url{https://a.org/n}"}});
    EXPECT_EQ(fromNote->tempURLDict().value(ZRExternalURLSourcePublisher).toString(), QStringLiteral("https://a.org/n"));
    EXPECT_TRUE(fromNote->notes().isEmpty());
    const auto fromNotes = mapped({{"notes", "Plain note"}});
    EXPECT_EQ(fromNotes->notes(), QStringLiteral("Plain note"));
    // The empty url field is part of the case: it must not overwrite the address taken from
    // howpublished.
    const auto fromHowPublished = mapped({{"howpublished", "\\url{https://a.org/h}"}, {"url", ""}});
    EXPECT_EQ(fromHowPublished->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        QStringLiteral("https://a.org/h"));
    EXPECT_TRUE(fromHowPublished->publisher().isEmpty());
}

TEST(BibTeXRecordParsingTest, LocalURLsBecomeDecodedPaths)
{
    struct Case {
        Fields entry;
        QVariant path;
    };
    const Case cases[] = {
        {{{"local-url", "file://localhost/Users/a/My%20Paper.pdf"}}, QStringLiteral("/Users/a/My Paper.pdf")},
        {{{"local_url", "/data/r%C3%A9sum%C3%A9.pdf"}}, QStringLiteral("/data/résumé.pdf")},
        {{{"adsurl", "x file://localhost/a.pdf"}}, QStringLiteral("/a.pdf")},
        {{{"local-url", "file://localhost"}, {"adsurl", "/b.pdf"}}, QVariant()},
        {{{"local-url", ""}, {"local_url", "/c.pdf"}}, QVariant()},
    };
    // The message prints the alphabetically first key, since the map is sorted; for the entry with
    // "local-url" and "adsurl" that is "adsurl".
    for (const Case& entry : cases)
        EXPECT_EQ(mapped(entry.entry)->tempPropertyDict().value(QStringLiteral("path")), entry.path)
            << entry.entry.firstKey().toStdString();
}

TEST(BibTeXRecordParsingTest, TheJournalStepFillsTitleAndAbbreviation)
{
    // Of the two fields with the full name, "journal-full" goes before "fjournal". The short name
    // then serves as the abbreviation alone.
    const auto both = mapped({{"entrytype", "article"}, {"journal-full", "Journal of {Examples}"},
        {"fjournal", "Ignored"}, {"journal", "J. Ex."}});
    EXPECT_EQ(bundle(*both, "title").toString(), QStringLiteral("Journal of Examples"));
    EXPECT_EQ(bundle(*both, "abbreviation").toString(), QStringLiteral("J. Ex."));
    const auto abbreviated = mapped({{"entrytype", "periodical"}, {"journal", "J. Ex."}});
    // The whole dictionary is compared, which also shows that a short name standing alone fills
    // title and abbreviation and adds no further key.
    EXPECT_EQ(abbreviated->tempBundleDict(),
        (QVariantMap{{QStringLiteral("title"), QStringLiteral("J. Ex.")},
            {QStringLiteral("abbreviation"), QStringLiteral("J. Ex.")}}));
    const auto fullOnly = mapped({{"entrytype", "article"}, {"fjournal", "Journal of Examples"}});
    EXPECT_EQ(bundle(*fullOnly, "title").toString(), QStringLiteral("Journal of Examples"));
    EXPECT_EQ(bundle(*fullOnly, "abbreviation").toString(), QString());
    // "{}" is empty once its braces are gone, and an empty name must not create a container.
    EXPECT_TRUE(mapped({{"entrytype", "article"}, {"journal", "{}"}})->tempBundleDict().isEmpty());
    // Fields of other types' steps are not read for a journal article.
    const auto article = mapped({{"entrytype", "article"}, {"booktitle", "B"}, {"school", "S"}, {"chapter", "2"}});
    EXPECT_TRUE(article->tempBundleDict().isEmpty());
    EXPECT_TRUE(article->publisher().isEmpty());
    EXPECT_TRUE(article->number().isEmpty());
}

TEST(BibTeXRecordParsingTest, BookChapterAndProceedingsStepsPlaceTheBookTitle)
{
    // A chapter in an inbook entry without a title gives the number and also a title, "Chapter 3".
    // For incollection the number is set but the title stays empty, so the two types can't share
    // this step.
    const auto chapter = mapped({{"entrytype", "inbook"}, {"chapter", "3"}, {"booktitle", "{Whole} Book"}});
    EXPECT_EQ(chapter->number(), QStringLiteral("3"));
    EXPECT_EQ(chapter->title(), QStringLiteral("Chapter 3"));
    EXPECT_EQ(bundle(*chapter, "booktitle").toString(), QStringLiteral("Whole Book"));
    const auto collected = mapped({{"entrytype", "incollection"}, {"chapter", "4"}});
    EXPECT_EQ(collected->number(), QStringLiteral("4"));
    EXPECT_TRUE(collected->title().isEmpty());

    // A book's booktitle is the subtitle if there is a title, and otherwise becomes the title
    // itself, leaving no subtitle.
    const auto book = mapped({{"entrytype", "book"}, {"title", "Main"}, {"booktitle", "Second"}});
    EXPECT_EQ(book->subtitle(), QStringLiteral("Second"));
    const auto untitled = mapped({{"entrytype", "booklet"}, {"booktitle", "Only"}});
    EXPECT_EQ(untitled->title(), QStringLiteral("Only"));
    EXPECT_TRUE(untitled->subtitle().isEmpty());

    // With no title of its own, a paper takes the booktitle for its title and still keeps it as
    // the container's booktitle, stripped of braces in both places.
    const auto paper = mapped({{"entrytype", "inproceedings"}, {"booktitle", "Proc. {X}"}});
    EXPECT_EQ(paper->title(), QStringLiteral("Proc. X"));
    EXPECT_EQ(bundle(*paper, "booktitle").toString(), QStringLiteral("Proc. X"));
    const auto proceedings = mapped({{"entrytype", "proceedings"}, {"booktitle", "Proc. {X}"}});
    EXPECT_EQ(proceedings->title(), QStringLiteral("Proc. X"));
    // For proceedings the container's title holds the booktitle with its braces as given, while
    // the publication's own title is stripped.
    EXPECT_EQ(bundle(*proceedings, "title").toString(), QStringLiteral("Proc. {X}"));
    // Without a booktitle, the container of a conference entry is named by the entry's title.
    const auto titled = mapped({{"entrytype", "conference"}, {"title", "Meeting"}});
    EXPECT_EQ(bundle(*titled, "title").toString(), QStringLiteral("Meeting"));
}

TEST(BibTeXRecordParsingTest, ThesesAndReportsNameTheirKindAndPublisher)
{
    struct Case {
        Fields entry;
        const char* publisher;
        const char* kind;
    };
    // The kind comes from the entry type for theses and from the type field for reports. A school
    // of "{}" is empty after stripping, so the publisher field "P" stands. The institution of a
    // report is taken over with its braces, unlike the school.
    const Case cases[] = {
        {{{"entrytype", "mastersthesis"}, {"school", "{MIT}"}}, "MIT", "Masters Thesis"},
        {{{"entrytype", "phdthesis"}, {"school", "{}"}, {"publisher", "P"}}, "P", "Doctoral Thesis"},
        {{{"entrytype", "techreport"}, {"institution", "{NASA}"}, {"type", "{Memo}"}}, "{NASA}", "Memo"},
    };
    for (const Case& entry : cases) {
        const auto publication = mapped(entry.entry);
        EXPECT_EQ(publication->publisher(), QString::fromLatin1(entry.publisher)) << entry.kind;
        EXPECT_EQ(publication->kind(), QString::fromLatin1(entry.kind));
    }
}

TEST(BibTeXRecordParsingTest, ArXivEntriesGetTheRepositoryContainerAndIdentifiers)
{
    // Kept for two uses: the expected names and addresses are built from it, and it is put back
    // after the test has set another repository.
    const ZRArXivRepository repository = ZRBibTeXRecordParsing::arXivRepository();
    // The prefix is in capitals to show that it is compared without regard to case.
    const Fields eprint{{"eprint", "1234.5678"}, {"archiveprefix", "ARXIV"}, {"primaryclass", "hep-th"}};
    const auto preprint = mapped(eprint);
    // The primary class fills the volume only while the entry has no volume; the published variant
    // below keeps its "81".
    EXPECT_EQ(preprint->volume(), QStringLiteral("hep-th"));
    EXPECT_EQ(bundle(*preprint, "title").toString(), repository.siteName);
    EXPECT_EQ(bundle(*preprint, "abbreviation").toString(), QStringLiteral("arXiv"));
    EXPECT_EQ(bundle(*preprint, "publisher").toString(), QStringLiteral("Cornell University Library"));
    EXPECT_EQ(bundle(*preprint, "url").toString(), repository.homePage);
    EXPECT_EQ(preprint->tempURLDict().value(ZRRepositoryIDSourceARXIV).toString(),
        repository.homePage + QStringLiteral("/abs/1234.5678"));
    EXPECT_EQ(preprint->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), QStringLiteral("1234.5678"));

    // The same preprint, now with a journal. Its own name stays as the container's title, but
    // abbreviation and publisher are still those of arXiv, so the arXiv values replace the short
    // name that the journal step would give.
    Fields published = eprint;
    published.insert(QStringLiteral("entrytype"), QStringLiteral("article"));
    published.insert(QStringLiteral("journal"), QStringLiteral("Phys. Rev."));
    published.insert(QStringLiteral("volume"), QStringLiteral("81"));
    const auto article = mapped(published);
    EXPECT_EQ(article->volume(), QStringLiteral("81"));
    EXPECT_EQ(bundle(*article, "title").toString(), QStringLiteral("Phys. Rev."));
    EXPECT_EQ(bundle(*article, "abbreviation").toString(), QStringLiteral("arXiv"));
    EXPECT_EQ(bundle(*article, "publisher").toString(), QStringLiteral("Cornell University Library"));

    // An eprint from another archive adds neither a container nor an identifier.
    const auto otherArchive = mapped({{"eprint", "x"}, {"archiveprefix", "hal"}});
    EXPECT_TRUE(otherArchive->tempBundleDict().isEmpty());
    EXPECT_TRUE(otherArchive->tempRepositoryDict().isEmpty());

    ZRBibTeXRecordParsing::setArXivRepository({QStringLiteral("mirror.example"), QStringLiteral("https://m.example")});
    const auto mirrored = mapped(eprint);
    // Put back right after the mapping, before the checks, since the setting is shared and later
    // tests compare with the default.
    ZRBibTeXRecordParsing::setArXivRepository(repository);
    EXPECT_EQ(bundle(*mirrored, "title").toString(), QStringLiteral("mirror.example"));
    EXPECT_EQ(mirrored->tempURLDict().value(ZRRepositoryIDSourceARXIV).toString(),
        QStringLiteral("https://m.example/abs/1234.5678"));
}

TEST(BibTeXRecordParsingTest, ASecondEntryOnTheSamePublicationAppendsItsListsAndKeepsTheBibTeXMPKind)
{
    const auto publication = mapped({{"author", "Berg, Jan"}, {"keywords", "a"}});
    // The same publication is passed in, so the second author field adds a second map to the list
    // and does not join the first one's names. The keywords of the second entry follow those
    // already there.
    ZRBibTeXRecordParsing::parseBibTeXRecord({{"author", "Olsen, Kari"}, {"keywords", "b; c"}}, publication);
    EXPECT_EQ(publication->tempAuthorArray().size(), 2);
    EXPECT_EQ(keywordNames(*publication), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    const QString title = publication->title();
    // The BibTeXMP call hands back the publication it was given and leaves the title alone,
    // although the record names another.
    EXPECT_EQ(ZRBibTeXRecordParsing::parseBibTeXMPRecord({{"title", "Other"}}, publication), publication);
    EXPECT_EQ(publication->title(), title);
}

} // namespace

namespace {

// One field, its text and the date expected from it. A negative year stands for "no date"; the
// other components are then not looked at. The status is the text that should be kept when the
// date itself can't hold all of it.
struct DateCase {
    const char* field;
    const char* value;
    qint64 year;
    qint64 month;
    qint64 day;
    const char* status;
};

} // namespace

TEST(BibTeXRecordParsingTest, YearsThatAreNoPlainYearAndBiblatexDatesKeepTheirFirstYear)
{
    constexpr qint64 unset = ZRComposedDate::undefinedComponent;
    // For a year field, a range is kept whole as the status, "1991--1992", while a remark in
    // parentheses is kept without them, "to appear". For a date, a closed range such as
    // "1998/2003" becomes the status, but an open end, "2004-02-01/..", adds nothing, and the "~"
    // of "2010~" is dropped.
    const DateCase cases[] = {
        {"year", "1991", 1991, unset, unset, ""},
        {"year", "1991--1992", 1991, unset, unset, "1991--1992"},
        {"year", "1989--", 1989, unset, unset, "1989--"},
        {"year", "1994 (to appear)", 1994, unset, unset, "to appear"},
        {"year", "in press", -1, unset, unset, ""},
        {"date", "2001-05-12", 2001, 5, 12, ""},
        {"date", "2001-05", 2001, 5, unset, ""},
        {"date", "1998/2003", 1998, unset, unset, "1998/2003"},
        {"date", "2004-02-01/..", 2004, 2, 1, ""},
        {"date", "2010~", 2010, unset, unset, ""},
        {"date", "spring", -1, unset, unset, ""},
        // Another program's entry date, no ISO 8601 one.
        {"date", "15/05/84", -1, unset, unset, ""},
    };
    for (const DateCase& entry : cases) {
        const auto publication = mapped({{QString::fromLatin1(entry.field), QString::fromLatin1(entry.value)}});
        const std::optional<ZRComposedDate> date = publication->composedPublicationDate();
        // A date may exist without a usable year, so the publication's year text is checked and
        // the case ends before the optional is read.
        if (entry.year < 0) {
            EXPECT_TRUE(publication->year().isEmpty()) << entry.value;
            continue;
        }
        ASSERT_TRUE(date) << entry.value;
        EXPECT_EQ(date->year(), entry.year) << entry.value;
        EXPECT_EQ(date->month(), entry.month) << entry.value;
        EXPECT_EQ(date->day(), entry.day) << entry.value;
        EXPECT_EQ(publication->status(), QString::fromLatin1(entry.status)) << entry.value;
    }
    // A date stands for year and month; a year is read when the date is not.
    const auto both = mapped({{QStringLiteral("date"), QStringLiteral("2002-03")},
        {QStringLiteral("year"), QStringLiteral("1990")}, {QStringLiteral("month"), QStringLiteral("7")}});
    // The date 2002-03 stands against year 1990 and month 7; neither component may come from the
    // other fields.
    EXPECT_EQ(both->composedPublicationDate()->year(), 2002);
    EXPECT_EQ(both->composedPublicationDate()->month(), 3);
    // "undated" has no readable year, which lets the year field through.
    const auto unreadable = mapped({{QStringLiteral("date"), QStringLiteral("undated")},
        {QStringLiteral("year"), QStringLiteral("1990")}});
    EXPECT_EQ(unreadable->composedPublicationDate()->year(), 1990);
}

TEST(BibTeXRecordParsingTest, ABiblatexJournalTitleNamesTheJournal)
{
    const auto publication = mapped({{QStringLiteral("entrytype"), QStringLiteral("article")},
        {QStringLiteral("journaltitle"), QStringLiteral("Journal of Examples")}});
    // The biblatex name of the field acts like a plain journal: with no other name present it
    // fills title and abbreviation alike.
    EXPECT_EQ(bundle(*publication, "title").toString(), QStringLiteral("Journal of Examples"));
    EXPECT_EQ(bundle(*publication, "abbreviation").toString(), QStringLiteral("Journal of Examples"));
}

TEST(BibTeXRecordParsingTest, CrossReferencesAndXDataFillTheFieldsAnEntryLacks)
{
    // Builds an entry from plain literals, which keeps the list below readable. A name given twice
    // would keep its last value.
    const auto entry = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
        QVariantMap map;
        for (const auto& [name, value] : fields)
            map.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return map;
    };
    // The entries cover a chain (paper to proc to series), a reference in another case ("PROC" for
    // "proc"), a list with an unknown key ("series, missing"), and two entries that refer to each
    // other.
    const QList<QVariantMap> entries{
        entry({{"entrytype", "inproceedings"}, {"citekey", "paper"}, {"title", "A Paper"}, {"author", "Berg, Jan"},
            {"pages", "1--10"}, {"crossref", "PROC"}}),
        entry({{"entrytype", "proceedings"}, {"citekey", "proc"}, {"title", "Proceedings of <i>Things</i>"},
            {"editor", "Miller, Ann"}, {"year", "1998"}, {"publisher", "Springer"}, {"xdata", "series"}}),
        entry({{"entrytype", "xdata"}, {"citekey", "series"}, {"series", "LNCS"}, {"address", "Berlin"}}),
        entry({{"entrytype", "article"}, {"citekey", "own"}, {"title", "Own"}, {"xdata", "series, missing"},
            {"address", "Paris"}}),
        // A volume's own year stands against the date of its set.
        entry({{"entrytype", "book"}, {"citekey", "volume2"}, {"year", "1989"}, {"crossref", "set"}}),
        entry({{"entrytype", "mvbook"}, {"citekey", "set"}, {"date", "1988/2009"}, {"publisher", "EQ"}}),
        // A cycle is cut, not followed for ever.
        entry({{"entrytype", "book"}, {"citekey", "a"}, {"crossref", "b"}, {"note", "from a"}}),
        entry({{"entrytype", "book"}, {"citekey", "b"}, {"crossref", "a"}, {"edition", "2"}}),
    };
    const QList<QVariantMap> resolved = zr::import::bibTeXEntriesWithCrossReferences(entries);
    // Eight entries go in and seven come out: the xdata entry only lends its fields and is
    // removed. The others keep their order, so from "own" on each index is one lower than in the
    // list above.
    ASSERT_EQ(resolved.size(), 7);
    const QVariantMap& paper = resolved[0];
    EXPECT_EQ(paper.value(QStringLiteral("title")).toString(), QStringLiteral("A Paper"));
    // The parent's title arrives as the child's booktitle, without its markup, because the child's
    // own title must stay.
    EXPECT_EQ(paper.value(QStringLiteral("booktitle")).toString(), QStringLiteral("Proceedings of Things"));
    EXPECT_EQ(paper.value(QStringLiteral("editor")).toString(), QStringLiteral("Miller, Ann"));
    EXPECT_EQ(paper.value(QStringLiteral("year")).toString(), QStringLiteral("1998"));
    // The series reaches the paper over two steps, as proc takes it from its xdata first.
    EXPECT_EQ(paper.value(QStringLiteral("series")).toString(), QStringLiteral("LNCS"));
    // Key and type identify the entry itself and must not be inherited, or the paper would turn
    // into its proceedings.
    EXPECT_EQ(paper.value(QStringLiteral("citekey")).toString(), QStringLiteral("paper"));
    EXPECT_EQ(paper.value(QStringLiteral("entrytype")).toString(), QStringLiteral("inproceedings"));
    EXPECT_EQ(resolved[1].value(QStringLiteral("address")).toString(), QStringLiteral("Berlin"));
    EXPECT_EQ(resolved[2].value(QStringLiteral("citekey")).toString(), QStringLiteral("own"));
    // A field the entry has is kept, "Paris" against "Berlin", and the lacking series is still
    // filled in. The unknown key in the list does no harm to the known one.
    EXPECT_EQ(resolved[2].value(QStringLiteral("address")).toString(), QStringLiteral("Paris"));
    EXPECT_EQ(resolved[2].value(QStringLiteral("series")).toString(), QStringLiteral("LNCS"));
    EXPECT_EQ(resolved[3].value(QStringLiteral("publisher")).toString(), QStringLiteral("EQ"));
    // Inheriting the date would be wrong even though the entry has no field of that name: a date
    // goes before a year when mapped, so the volume would get 1988 in place of 1989.
    EXPECT_FALSE(resolved[3].contains(QStringLiteral("date")));
    EXPECT_EQ(mapped(resolved[3])->year(), QStringLiteral("1989"));
    // Each side of the cycle still receives the other's field once: a gets the edition of b, and b
    // the note of a.
    EXPECT_EQ(resolved[5].value(QStringLiteral("edition")).toString(), QStringLiteral("2"));
    EXPECT_EQ(resolved[6].value(QStringLiteral("note")).toString(), QStringLiteral("from a"));

    // Mapped, the paper is filed in its proceedings with its own authors.
    const auto publication = mapped(paper);
    EXPECT_EQ(bundle(*publication, "booktitle").toString(), QStringLiteral("Proceedings of Things"));
    EXPECT_EQ(publication->title(), QStringLiteral("A Paper"));
    const QVariantList contributors = publication->tempAuthorArray();
    // The inherited editor stays under its own role, apart from the paper's author.
    ASSERT_EQ(contributors.size(), 2);
    const QVariantList authors = nameMap(contributors.at(0)).value(QStringLiteral("citation_authors")).toList();
    ASSERT_EQ(authors.size(), 1);
    EXPECT_EQ(authors.first().toMap().value(QStringLiteral("lastName")).toString(), QStringLiteral("Berg"));
    const QVariantList editors = nameMap(contributors.at(1)).value(QStringLiteral("citation_editor")).toList();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors.first().toMap().value(QStringLiteral("lastName")).toString(), QStringLiteral("Miller"));
}
