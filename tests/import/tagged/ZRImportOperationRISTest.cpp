/*
 * Hands RIS records to the RIS reader as strings and checks the publication that comes back. The
 * first test maps a whole record; the later ones each take a rule, such as how type codes match,
 * when a line starts a field, which of several values wins, and how pages, standard numbers and
 * links are read. Several fields depend on others: BT and T2 on the type, and the start page on
 * the end page. Values without a property of their own are read from the temporary dictionaries,
 * and the last tests cover a null record and a very long one.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using namespace zr::test::importing;

// What a composed date answers for a month or day that was not given.
constexpr qint64 unset = ZRComposedDate::undefinedComponent;

std::shared_ptr<ZRPublication> parsed(const QString& record)
{
    return parsedRecord<ZRImportOperationRIS>(record);
}

// A missing key gives an invalid QVariant, so isValid() tells an absent property from an empty
// one.
QVariant property(const ZRPublication& publication, const QString& key)
{
    return publication.tempPropertyDict().value(key);
}

TEST(ImportOperationRISTest, MapsEveryFieldOfARecord)
{
    const auto publication = parsed(QStringLiteral("TY  - JOUR\n"
                                                   "T1  - Neural coding of space VL - 3\n"
                                                   "AU  - Nakamura, Keiko\n"
                                                   "AU  - Nakamura, Keiko\n"
                                                   "A1  - Olsen, Kari\n"
                                                   "ED  - Miller, Ann\n"
                                                   "ED  - Miller, Ann\n"
                                                   "A3  - Lens, Paul\n"
                                                   "Y1  - /2004/05/17/\n"
                                                   "N1  - Read twice\n"
                                                   "AB  - First abstract\n"
                                                   "N2  - Second abstract\n"
                                                   "KW  - neurons\n"
                                                   "KW  - place cells\n"
                                                   "JF  - Journal of Space\n"
                                                   "JA  - J. Space\n"
                                                   "J1  - Ignored Journal\n"
                                                   "VL  - 12\n"
                                                   "IS  - 4\n"
                                                   "SP  - 101-110\n"
                                                   "EP  - 110\n"
                                                   "CY  - Oslo\n"
                                                   "PB  - Nordic Press\n"
                                                   "SN  - 0028-0836 (Print)\n"
                                                   "AD  - Institute of Space\n"
                                                   "UR  - https://example.org/paper\n"
                                                   "M3  - doi: 10.1000/xyz123\n"
                                                   "ER  - \n"));
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->type(), 400);
    EXPECT_EQ(publication->subtype(), 400);
    // The tag-like "VL - 3" inside the T1 line ends the title, which keeps the blank before it.
    // The volume checked below is the 12 of the proper VL line.
    EXPECT_EQ(publication->title(), QStringLiteral("Neural coding of space "));
    // Six person lines give four contributors, since the repeated AU and the repeated ED each
    // count once. A1 is a plain author like AU, ED an editor and A3 a photographer.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{QStringLiteral("Nakamura, Keiko"), QStringLiteral("Olsen, Kari"),
            QStringLiteral("Miller, Ann, editor"), QStringLiteral("Lens, Paul, photographer")}));
    const auto date = publication->composedPublicationDate();
    ASSERT_TRUE(date);
    // The slash before the year is tolerated: "/2004/05/17/" still reads as year, month and day.
    EXPECT_EQ(date->year(), 2004);
    EXPECT_EQ(date->month(), 5);
    EXPECT_EQ(date->day(), 17);
    EXPECT_EQ(publication->notes(), QStringLiteral("Read twice"));
    // AB and N2 both fill the summary, and the later line replaces the earlier.
    EXPECT_EQ(publication->summary(), QStringLiteral("Second abstract"));
    EXPECT_EQ(keywordNames(*publication), (QStringList{QStringLiteral("neurons"), QStringLiteral("place cells")}));
    // Comparing the whole map shows that J1, which comes after JF and JA, changes neither the
    // title nor the abbreviation.
    EXPECT_EQ(publication->tempBundleDict(),
        (QVariantMap{{QStringLiteral("title"), QStringLiteral("Journal of Space")},
            {QStringLiteral("abbreviation"), QStringLiteral("J. Space")}}));
    EXPECT_EQ(publication->volume(), QStringLiteral("12"));
    EXPECT_EQ(publication->number(), QStringLiteral("4"));
    // SP holds "101-110" and EP holds 110. The range ends on the same page, so only its start is
    // kept.
    EXPECT_EQ(publication->startpage(), QStringLiteral("101"));
    EXPECT_EQ(publication->endpage(), QStringLiteral("110"));
    EXPECT_EQ(publication->place(), QStringLiteral("Oslo"));
    EXPECT_EQ(publication->publisher(), QStringLiteral("Nordic Press"));
    // Only the number is stored; the remark "(Print)" is dropped.
    EXPECT_EQ(property(*publication, ZRExternalIDSourceISSN).toString(), QStringLiteral("0028-0836"));
    EXPECT_EQ(publication->institution(), QStringLiteral("Institute of Space"));
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        QStringLiteral("https://example.org/paper"));
    // The DOI is found inside the M3 text, so the leading "doi: " does not reach the property.
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/xyz123"));
    EXPECT_EQ(property(*publication, QStringLiteral("entry_type")).toString(), QStringLiteral("JOUR"));
}

// Expected type and subtype for a code; unlike in the ENW cases the two can differ.
struct TypeCase {
    const char* code;
    qint64 type;
    qint64 subtype;
};

TEST(ImportOperationRISTest, TypeCodesMatchByPrefixInTableOrder)
{
    // A code matches when the TY value begins with it, so "CHAPTER" reads as CHAP and "JOURNAL" as
    // JOUR. "EJOUR" only contains a code and lower-case "jour" differs in case, so both get 999,
    // the pair for values that match nothing. With prefix matching, a new code that begins like
    // another one depends on its place in the table.
    const TypeCase cases[] = {
        {"ABST", 300, 315},
        {"ADVS", 300, 323},
        {"ART", 300, 300},
        {"BILL", 500, 520},
        {"BOOK", 0, 0},
        {"CASE", 500, 510},
        {"CHAP", -1000, -1000},
        {"CHAPTER", -1000, -1000},
        {"COMP", 300, 341},
        {"CONF", 400, 420},
        {"CTLG", 700, 711},
        {"DATA", 300, 345},
        {"ELEC", 400, 403},
        {"GEN", 400, 400},
        {"JOUR", 400, 400},
        {"JOURNAL", 400, 400},
        {"HEAR", 500, 511},
        {"ICOMM", 700, 799},
        {"INPR", 400, 400},
        {"MAP", 300, 301},
        {"MGZN", 400, 401},
        {"MPCT", 300, 322},
        {"MUSIC", 300, 324},
        {"NEWS", 400, 402},
        {"PAMP", 0, 30},
        {"PAT", 500, 500},
        {"PCOMM", 700, 799},
        {"RPRT", 700, 700},
        {"SER", 0, 0},
        {"SLIDE", 300, 314},
        {"SOUND", 300, 320},
        {"STAT", 500, 521},
        {"THES", 0, 10},
        {"UNBILL", 500, 520},
        {"UNPB", 400, 410},
        {"VIDEO", 300, 321},
        {"JFULL", 999, 999},
        {"EJOUR", 999, 999},
        {"EBOOK", 999, 999},
        {"jour", 999, 999},
    };
    for (const TypeCase& entry : cases) {
        const auto publication = parsed(QStringLiteral("TY  - %1\nTI  - A\n").arg(QString::fromUtf8(entry.code)));
        EXPECT_EQ(publication->type(), entry.type) << entry.code;
        EXPECT_EQ(publication->subtype(), entry.subtype) << entry.code;
    }
    // ICOMM and PCOMM share 700 and 799 in the cases above; ICOMM also sets the kind.
    EXPECT_EQ(parsed(QStringLiteral("TY  - ICOMM\n"))->kind(), QStringLiteral("Email"));
}

TEST(ImportOperationRISTest, TypeStepsOfBooksAndPapersInPress)
{
    const auto book = parsed(QStringLiteral("TY  - BOOK\nTI  - Main title\nT2  - The subtitle\n"));
    EXPECT_EQ(book->subtitle(), QStringLiteral("The subtitle"));
    // For a book, T2 is the subtitle and must not also turn up as the title of a containing
    // bundle.
    EXPECT_FALSE(book->tempBundleDict().contains(QStringLiteral("title")));

    const auto inPress = parsed(QStringLiteral("TY  - INPR\nPY  - 2021\n"));
    EXPECT_EQ(inPress->status(), QStringLiteral("In Press"));
    // Keeps the next comparison from passing on two empty dates. A paper in press has its
    // publication date copied to the submission date.
    EXPECT_FALSE(inPress->publication_date().isEmpty());
    EXPECT_EQ(inPress->submission_date(), inPress->publication_date());
}

// Books are written with their own title under BT; a chapter's BT stays the
// title of its book.
TEST(ImportOperationRISTest, ABooksTitleWrittenAsBTIsItsTitle)
{
    // With no T1 or TI, BT supplies the title of the book, and no booktitle property is left
    // behind.
    const auto book = parsed(QStringLiteral("TY  - BOOK\nBT  - The Book\nT2  - Its subtitle\n"));
    EXPECT_EQ(book->title(), QStringLiteral("The Book"));
    EXPECT_EQ(book->subtitle(), QStringLiteral("Its subtitle"));
    EXPECT_FALSE(property(*book, QStringLiteral("booktitle")).isValid());

    // A thesis has main type 0 like a book, and its BT is treated the same way. The hyphens inside
    // the words do not start fields.
    const auto thesis = parsed(QStringLiteral("TY  - THES\nBT  - Word Hy-phen-a-tion by Com-pu-ter\n"));
    EXPECT_EQ(thesis->title(), QStringLiteral("Word Hy-phen-a-tion by Com-pu-ter"));

    // A title of its own goes before BT, so BT only fills a gap.
    const auto titled = parsed(QStringLiteral("TY  - BOOK\nT1  - Own title\nBT  - Series book\n"));
    EXPECT_EQ(titled->title(), QStringLiteral("Own title"));

    // A chapter has type -1000, not 0, so its BT names the book around it and is stored as
    // booktitle.
    const auto chapter = parsed(QStringLiteral("TY  - CHAP\nT1  - A Chapter\nBT  - The Book\n"));
    EXPECT_EQ(chapter->title(), QStringLiteral("A Chapter"));
    EXPECT_EQ(property(*chapter, QStringLiteral("booktitle")).toString(), QStringLiteral("The Book"));
}

TEST(ImportOperationRISTest, LinesStartFieldsOnlyWithATagAndContinueOtherwise)
{
    // One blank before the hyphen is enough for a tag, so "TY - JOUR" and "KW - inside" start
    // fields. "N1-" has none and continues the line above.
    const auto publication = parsed(QStringLiteral("TY - JOUR\n"
                                                   "TI  - A title that goes\n"
                                                   "   on over a second line\n"
                                                   "AB  - An abstract\n"
                                                   "KW - inside the abstract\n"
                                                   "N1- not a field start\n"
                                                   "\tmore  notes\n"));
    EXPECT_EQ(publication->type(), 400);
    EXPECT_EQ(publication->title(), QStringLiteral("A title that goes on over a second line"));
    // The abstract stops at the KW line, although the value there reads like more of the abstract.
    EXPECT_EQ(publication->summary(), QStringLiteral("An abstract"));
    // The keyword runs on over two more lines. The tab and the double blank in the last one each
    // become a single blank.
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{QStringLiteral("inside the abstract N1- not a field start more notes")}));
    // Empty notes confirm that "N1-" was read as text and not as a tag.
    EXPECT_TRUE(publication->notes().isEmpty());
}

TEST(ImportOperationRISTest, FirstTitleStaysAndLaterY1ReplacesButPYDoesNot)
{
    // The two rules run in opposite directions: the first title stays, while a later Y1 replaces
    // the date. The PY line between the two Y1 lines does not.
    const auto publication
        = parsed(QStringLiteral("TI  - First\nT1  - Second\nY1  - 2001/02/03\nPY  - 1999\nY1  - 2005///\n"));
    EXPECT_EQ(publication->title(), QStringLiteral("First"));
    const auto date = publication->composedPublicationDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), 2005);
    // The new date replaces the old one whole. "2005///" has no month, and the 2 of "2001/02/03"
    // must not survive.
    EXPECT_EQ(date->month(), unset);

    // Here PY comes last, which shows that it leaves an existing date alone whatever follows: year
    // 2001 and day 3 both remain.
    const auto kept = parsed(QStringLiteral("Y1  - 2001/02/03/\nPY  - 1999\n"));
    EXPECT_EQ(kept->composedPublicationDate()->year(), 2001);
    EXPECT_EQ(kept->composedPublicationDate()->day(), 3);
}

TEST(ImportOperationRISTest, AuthorRepetitionIsOnlyBetweenNeighbours)
{
    const auto publication = parsed(QStringLiteral(
        "AU  - Berg, Jan\nAU  - Smith, John\nAU  - Berg, Jan\nA1  - Berg, Jan\nAU  - King, Martin, Jr.\n"));
    // Five lines give four people. The second Berg stays because Smith stands between, while the
    // A1 line directly after it repeats its neighbour and is dropped, even under another tag.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John"), QStringLiteral("Berg, Jan"),
            QStringLiteral("King, Martin")}));
    // The suffix is not part of the contributor text, so it is read from the node of the last
    // entry, King.
    const QVariantMap suffixed
        = publication->tempAuthorArray().constLast().toMap().value(QStringLiteral("contributors/node")).toMap();
    EXPECT_EQ(suffixed.value(QStringLiteral("suffix")).toString(), QStringLiteral("Jr."));
}

TEST(ImportOperationRISTest, StartPageKeepsARangeWhoseEndDiffers)
{
    // The range is cut only when its end equals EP: "5-9" with 9 gives 5.
    EXPECT_EQ(parsed(QStringLiteral("SP  - 5-9\nEP  - 9\n"))->startpage(), QStringLiteral("5"));
    const auto differs = parsed(QStringLiteral("SP  - 5-9\nEP  - 12\n"));
    // With EP 12 the range contradicts the end page, so the start page keeps "5-9" unchanged and
    // nothing is lost.
    EXPECT_EQ(differs->startpage(), QStringLiteral("5-9"));
    EXPECT_EQ(differs->endpage(), QStringLiteral("12"));
}

TEST(ImportOperationRISTest, StandardNumbersAreISSNFirstThenISBN)
{
    // No ISSN is found in this value, so it is tried as an ISBN and stored without its hyphens.
    const auto isbn = parsed(QStringLiteral("SN  - 978-0-19-852663-6\n"));
    EXPECT_EQ(property(*isbn, ZRExternalIDSourceISBN).toString(), QStringLiteral("9780198526636"));
    EXPECT_FALSE(property(*isbn, ZRExternalIDSourceISSN).isValid());
    // A value that is neither number is not stored under either key.
    const auto neither = parsed(QStringLiteral("SN  - none given\n"));
    EXPECT_FALSE(property(*neither, ZRExternalIDSourceISBN).isValid());
    EXPECT_FALSE(property(*neither, ZRExternalIDSourceISSN).isValid());
}

TEST(ImportOperationRISTest, LocalFileLinksBecomePathsAndWebLinksPublisherAddresses)
{
    const auto local = parsed(QStringLiteral("L1  - file://localhost/tmp/My%20Paper.pdf\n"));
    EXPECT_EQ(property(*local, QStringLiteral("path")).toString(), QStringLiteral("/tmp/My Paper.pdf"));
    // The record has no TY line and therefore gets 999 for type and subtype.
    EXPECT_EQ(local->type(), 999);
    EXPECT_EQ(local->subtype(), 999);

    // The form of the address decides where a link goes: a web address becomes the publisher's
    // link and leaves no path.
    const auto web = parsed(QStringLiteral("L2  - https://example.org/full.pdf\n"));
    EXPECT_EQ(web->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        QStringLiteral("https://example.org/full.pdf"));
    EXPECT_FALSE(property(*web, QStringLiteral("path")).isValid());

    // The escaped bytes FF and FE cannot occur in UTF-8. Such a link has to leave the path out
    // altogether, not store a damaged one.
    const auto broken = parsed(QStringLiteral("L1  - FILE://LOCALHOST/tmp/%FF%FE.pdf\n"));
    EXPECT_FALSE(property(*broken, QStringLiteral("path")).isValid());
}

TEST(ImportOperationRISTest, ANullRecordGivesNoPublicationAndTheGivenOneIsFilled)
{
    ZRImportOperationRIS reader;
    // A null string gives a null result; no empty publication is made for it.
    EXPECT_EQ(reader.parseRISRecord(QString(), nullptr), nullptr);
    const auto given = ZRPublication::temporaryPublication();
    // The publication passed in is filled and the same pointer is returned, so a caller can supply
    // its own object.
    EXPECT_EQ(reader.parseRISRecord(QStringLiteral("TI  - Given\n"), given), given);
    EXPECT_EQ(given->title(), QStringLiteral("Given"));
}

} // namespace

namespace {

// Each name carries its index, so no two neighbours are equal and the rule that drops repeated
// neighbours removes none of the 20,000.
TEST(ImportOperationRISTest, ARecordOfManyThousandAuthorsKeepsEveryOneInOrder)
{
    QString record = QStringLiteral("TY  - JOUR\n");
    constexpr int authors = 20'000;
    for (int index = 0; index < authors; ++index)
        record += QStringLiteral("AU  - Author%1, Given\n").arg(index);
    const auto publication = parsed(record);
    const QVariantList entries = publication->tempAuthorArray();
    // Stops the test on a wrong count, so constLast() below is not called on an empty list.
    ASSERT_EQ(entries.size(), authors);
    // Counting starts at 0, so the last of 20,000 authors is Author19999. Together with the count
    // this shows that the end of the record was read.
    EXPECT_EQ(entries.constLast()
                  .toMap()
                  .value(QStringLiteral("contributors/node"))
                  .toMap()
                  .value(QStringLiteral("lastName")),
        QStringLiteral("Author19999"));
}

} // namespace
