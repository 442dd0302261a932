/*
 * Hands short EndNote tagged records to the ENW reader as strings and checks the publication that
 * comes back, with no importer or file involved. One test maps a whole record, and the others each
 * take a rule: type names, precedence between competing tags, repeated fields and line ends.
 * Bibliographic values are read from the publication itself, while the journal, links, ISSN and
 * raw type name are read from its temporary dictionaries. Contributors are compared as texts that
 * carry the role, so a wrong role fails as well as a wrong name.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using namespace zr::test::importing;

// Fixes the reader type, so the tests below state only the record text.
std::shared_ptr<ZRPublication> parsedENW(const QString& record)
{
    return parsedRecord<ZRImportOperationENW>(record);
}

TEST(ImportOperationENWTest, MapsTheFieldsOfAWholeRecord)
{
    const auto publication = parsedENW(QStringLiteral("%0 Journal Article\n"
                                                   "%A Berg, Jan\n"
                                                   "%E Miller, Ann\n"
                                                   "%Y Lens, Paul\n"
                                                   "%T Main title\n"
                                                   "%J Journal of Space\n"
                                                   "%C Oslo\n"
                                                   "%I Nordic Press\n"
                                                   "%D 2004\n"
                                                   "%G eng\n"
                                                   "%P 101-110\n"
                                                   "%L DOC-7\n"
                                                   "%V 12\n"
                                                   "%N 4\n"
                                                   "%U https://example.org/paper\n"
                                                   "%R 10.1000/xyz123\n"
                                                   "%X An abstract\n"
                                                   "written over\n"
                                                   "three lines\n"
                                                   "%K alpha\n"
                                                   "beta\n"
                                                   "gamma\n"
                                                   "%K delta\n"
                                                   "%@ 1476-4687\n"
                                                   "%+ Institute of Space\n"
                                                   "%7 2nd\n"
                                                   "%> https://example.org/paper.pdf\n"
                                                   "%9 Review\n"));
    ASSERT_TRUE(publication);
    // "Journal Article" is not one of the book names, so the record gets 400 for both type and
    // subtype. The name itself is kept as entry_type.
    EXPECT_EQ(publication->type(), 400);
    EXPECT_EQ(publication->subtype(), 400);
    EXPECT_EQ(publication->tempPropertyDict().value(QStringLiteral("entry_type")).toString(),
        QStringLiteral("Journal Article"));
    // The tag decides the role: %A adds none, %E adds citation_editor and %Y adds photographer.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Miller, Ann [citation_editor]"),
            QStringLiteral("Lens, Paul, photographer")}));
    EXPECT_EQ(publication->title(), QStringLiteral("Main title"));
    EXPECT_EQ(
        publication->tempBundleDict().value(QStringLiteral("title")).toString(), QStringLiteral("Journal of Space"));
    EXPECT_EQ(publication->place(), QStringLiteral("Oslo"));
    EXPECT_EQ(publication->publisher(), QStringLiteral("Nordic Press"));
    EXPECT_EQ(publication->composedPublicationDate()->year(), 2004);
    // The language code is turned into a name: "eng" reads as "English".
    EXPECT_EQ(publication->language(), QStringLiteral("English"));
    // One %P value fills both pages: "101-110" is split at the hyphen into 101 and 110.
    EXPECT_EQ(publication->startpage(), QStringLiteral("101"));
    EXPECT_EQ(publication->endpage(), QStringLiteral("110"));
    EXPECT_EQ(publication->document_number(), QStringLiteral("DOC-7"));
    EXPECT_EQ(publication->volume(), QStringLiteral("12"));
    EXPECT_EQ(publication->number(), QStringLiteral("4"));
    // The two link tags end up under different keys, %U as the publisher's address and %> as the
    // download, so neither replaces the other.
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        QStringLiteral("https://example.org/paper"));
    EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        QStringLiteral("https://example.org/paper.pdf"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/xyz123"));
    // Lines without a tag continue the field above and are joined with a single space.
    EXPECT_EQ(publication->summary(), QStringLiteral("An abstract written over three lines"));
    // Line breaks do not separate keywords. The three lines under the first %K make one keyword,
    // and only a new %K starts another.
    EXPECT_EQ(keywordNames(*publication), (QStringList{QStringLiteral("alpha beta gamma"), QStringLiteral("delta")}));
    EXPECT_EQ(publication->tempPropertyDict().value(ZRExternalIDSourceISSN).toString(), QStringLiteral("1476-4687"));
    EXPECT_EQ(publication->institution(), QStringLiteral("Institute of Space"));
    EXPECT_EQ(publication->version(), QStringLiteral("2nd"));
    // %9 fills the kind and leaves the type alone, which was set from %0.
    EXPECT_EQ(publication->kind(), QStringLiteral("Review"));
}

// One number is enough per case, because type and subtype are expected to be equal.
struct ENWTypeCase {
    const char* typeName;
    qint64 type;
};

TEST(ImportOperationENWTest, BooksByTheirTypeNameEverythingElseArticles)
{
    // The name has to match whole and in case. "Book" and "Book Section" give 0, while "Edited
    // Book", which merely contains the word, and lower-case "book" give 400, as does an empty
    // name.
    const ENWTypeCase cases[]
        = {{"Book", 0}, {"Book Section", 0}, {"Edited Book", 400}, {"Thesis", 400}, {"book", 400}, {"", 400}};
    for (const ENWTypeCase& entry : cases) {
        const auto publication = parsedENW(QStringLiteral("%0 %1\n%T X\n").arg(QString::fromUtf8(entry.typeName)));
        EXPECT_EQ(publication->type(), entry.type) << entry.typeName;
        EXPECT_EQ(publication->subtype(), entry.type) << entry.typeName;
    }
}

TEST(ImportOperationENWTest, SubtitleNotesAndStandardNumberPrecedence)
{
    // A %Z that holds an ISSN is taken as the standard number and not as a note, which leaves the
    // notes free for the later %<.
    const auto issnNote = parsedENW(QStringLiteral("%0 Journal Article\n%Z ISSN 0028-0836\n%< Later note\n"));
    EXPECT_EQ(issnNote->tempPropertyDict().value(ZRExternalIDSourceISSN).toString(), QStringLiteral("0028-0836"));
    EXPECT_EQ(issnNote->notes(), QStringLiteral("Later note"));

    // Without an ISSN, %Z is the note itself, and the later %< does not replace it.
    const auto plainNote = parsedENW(QStringLiteral("%0 Journal Article\n%Z Plain note\n%< Later note\n"));
    EXPECT_EQ(plainNote->notes(), QStringLiteral("Plain note"));
    EXPECT_FALSE(plainNote->tempPropertyDict().contains(ZRExternalIDSourceISSN));

    // %B wins over %Q in both orders, so the rule is precedence between the tags and not first or
    // last wins.
    EXPECT_EQ(parsedENW(QStringLiteral("%0 Book\n%B From B\n%Q From Q\n"))->subtitle(), QStringLiteral("From B"));
    EXPECT_EQ(parsedENW(QStringLiteral("%0 Book\n%Q From Q\n%B From B\n"))->subtitle(), QStringLiteral("From B"));
    // Checked in one order only: a %! that follows %S does not replace the subtitle.
    EXPECT_EQ(parsedENW(QStringLiteral("%0 Book\n%S From S\n%! From bang\n"))->subtitle(), QStringLiteral("From S"));
}

TEST(ImportOperationENWTest, RepeatedFieldsLastWinsWhilePeopleAndKeywordsAdd)
{
    const auto publication = parsedENW(QStringLiteral("%0 Journal Article\n%Y Lens, Paul\n%T One\n%T Two\n%R no doi "
                                                   "here\n%A Berg, Jan\n%A Smith, John\n%D 05/17/2004\n"));
    // A second %T replaces the first, unlike people, who are added.
    EXPECT_EQ(publication->title(), QStringLiteral("Two"));
    // A %R value without a DOI in it leaves the DOI empty; the text is not stored as it stands.
    EXPECT_TRUE(publication->doi().isEmpty());
    // People keep the order of their lines. The photographer comes first because %Y stands before
    // both %A lines, so roles are not grouped.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{
            QStringLiteral("Lens, Paul, photographer"), QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John")}));
    const auto date = publication->composedPublicationDate();
    // The month comes first in a slashed date: "05/17/2004" gives month 5 and day 17.
    EXPECT_EQ(date->month(), 5);
    EXPECT_EQ(date->day(), 17);
}

TEST(ImportOperationENWTest, ARecordWithCarriageReturnsReadsLikeOneWithLineFeeds)
{
    const QString record = QStringLiteral("%0 Book\n%A Berg, Jan\n%T A book\n");
    QString crlf = record;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString cr = record;
    // A bare carriage return has to end a line too. Otherwise the whole record would be one line
    // and %A and %T would never start a field.
    cr.replace(u'\n', u'\r');
    for (const QString& text : {crlf, cr}) {
        const auto publication = parsedENW(text);
        // Type 0 also shows that no "\r" stays on the type name, since "Book" has to match
        // exactly.
        EXPECT_EQ(publication->type(), 0);
        EXPECT_EQ(publication->title(), QStringLiteral("A book"));
        EXPECT_EQ(contributorTexts(*publication), QStringList{QStringLiteral("Berg, Jan")});
    }
}

} // namespace
