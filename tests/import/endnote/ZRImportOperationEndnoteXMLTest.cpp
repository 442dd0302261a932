/*
 * Checks how EndNote XML records become publications, at two levels. The field, path and type
 * tests wrap one record body in a small document, hand its element straight to an import operation
 * and inspect the publication it returns, whose unsaved values sit in temporary dictionaries. The
 * importer tests go through the registered importer and the controller instead, and so also cover
 * dialect choice, errors, the keyword option and storage through the queue. Many tests are tables
 * of a snippet and its expected values, with the snippet streamed into the failure message so that
 * the failing row can be found.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/model/files/FileRecordTestSupport.h"

#include <QTemporaryDir>
#include <QUrl>

namespace {

using namespace zr::test::importing;
using namespace std::chrono_literals;

// A document of records in the lower-case dialect's usual frame.
QString lowerCaseDocument(const QString& records)
{
    // The XML declaration has to stay: the importer claims only text that begins with one, and
    // some tests hand this document to the controller without naming an importer.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><records>") + records
        + QStringLiteral("</records></xml>");
}

// The publication one record (its elements given without the record
// element) makes in the dialect, as if read from `source`.
std::shared_ptr<ZRPublication> parsed(
    const QString& body, qint32 dialect = ZREndnoteXMLLowerCaseDialect, const QUrl& source = {})
{
    // XML names are case-sensitive, so the same spelling must be used both to build the record
    // element and to look it up afterwards.
    const bool upper = dialect == ZREndnoteXMLUpperCaseDialect;
    const QString name = upper ? QStringLiteral("RECORD") : QStringLiteral("record");
    ZRError error;
    // Both values go in through a single arg call, so a body holding "%20" or "%2F" is inserted as
    // it stands and never read as a placeholder.
    const ZRXMLDocument document = ZRXMLDocument::fromString(
        QStringLiteral("<xml><%1>%2</%1></xml>").arg(name, body), ZRXMLDocument::NoParseOptions, &error);
    // A fatal ASSERT needs a function returning void, so a malformed body is only reported here.
    // The error text then explains the failures that follow from it.
    EXPECT_FALSE(document.isNull()) << error.debugDescription().toStdString();
    ZRImportOperationEndnoteXML reader;
    // Nothing on this path works out the dialect, so it has to be set before the record is parsed.
    // The source address matters only for library paths that are relative.
    reader.setFormat(dialect);
    reader.setSourceURL(source);
    return reader.parseEndnoteXMLRecord(document.rootElement().elementForName(name), nullptr);
}

std::shared_ptr<ZRPublication> parsedUpper(const QString& body)
{
    return parsed(body, ZREndnoteXMLUpperCaseDialect);
}

// A key that is not in the dictionary reads as an empty string. Comparing the result with
// QString() therefore accepts a missing value as well as an empty one.
QString property(const ZRPublication& publication, const QString& key)
{
    return publication.tempPropertyDict().value(key).toString();
}

QString bundle(const ZRPublication& publication, const char* key)
{
    return publication.tempBundleDict().value(QLatin1String(key)).toString();
}

// The web link is the address filed under the publisher source. Addresses filed under other
// sources would not show up here.
QString webLink(const ZRPublication& publication)
{
    return publication.tempURLDict().value(ZRExternalURLSourcePublisher).toString();
}

// One record with nearly every element at once, so that competing elements also meet: two places
// for a DOI, isbn beside issn, call-num beside num-vols, and related beside web addresses.
TEST(EndnoteXMLFieldsTest, MapsTheFieldsOfALowerCaseRecord)
{
    const auto publication = parsed(QStringLiteral(
        "<database name=\"My.enl\" path=\"/nowhere/My.enl\">My.enl</database>"
        "<contributors><authors><author><style face=\"normal\">Berg, Jan</style></author>"
        "<author>Smith, John</author></authors>"
        "<secondary-authors><author>Miller, Ann</author></secondary-authors></contributors>"
        "<auth-address>Institute of Space</auth-address>"
        "<titles><title><style face=\"normal\" font=\"default\" size=\"100%\">Main </style>"
        "<style face=\"italic\" font=\"default\" size=\"100%\">title</style></title></titles>"
        "<periodical><full-title>Journal of Space</full-title><abbr-1>J. Space</abbr-1></periodical>"
        "<pages>101-110</pages><volume>12</volume><number>4</number><edition>2nd</edition>"
        "<keywords><keyword> alpha </keyword><keyword>  </keyword><keyword>beta</keyword><keyword>alpha</keyword>"
        "</keywords>"
        "<dates><year>2004</year></dates><pub-location>Oslo</pub-location><publisher>Nordic Press</publisher>"
        "<isbn>1476-4687</isbn><issn>first</issn><issn>0028-0836 (Print)</issn>"
        "<call-num>CN-7</call-num><num-vols>3</num-vols><label>blue</label><work-type>Review</work-type>"
        "<language>en</language><notes>A note</notes>"
        "<accession-num>WOS:000123</accession-num>"
        "<electronic-resource-num>doi:10.1000/first S0140-6736(04)12345-6</electronic-resource-num>"
        "<doi>10.1000/second</doi>"
        "<abstract>Abstract</abstract><research-notes>Research</research-notes><orig-pub>Orig</orig-pub>"
        "<reviewed-item>Item</reviewed-item>"
        "<urls><related-urls><url>https://example.org/paper</url></related-urls>"
        "<web-urls><url>https://example.org/other</url></web-urls></urls>"));
    ASSERT_TRUE(publication);
    // Without a reference type no adjustment runs.
    EXPECT_EQ(publication->type(), 999);
    // 999 in both fields is what a record keeps when it names no reference type. The type tests
    // below rely on the same value.
    EXPECT_EQ(publication->subtype(), 999);
    // The title is split into two style runs, "Main " and "title". They are joined without a
    // separator, so the blank at the end of the first run must survive.
    EXPECT_EQ(publication->title(), QStringLiteral("Main title"));
    // Secondary authors follow the authors and carry the editor role, which contributorTexts
    // prints after the name.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John"), QStringLiteral("Miller, Ann, editor")}));
    // Keywords are trimmed and blank ones dropped, but repeats are kept: four non-blank or blank
    // entries plus a second "alpha" come out as three names.
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("alpha")}));
    EXPECT_EQ(publication->institution(), QStringLiteral("Institute of Space"));
    EXPECT_EQ(bundle(*publication, "title"), QStringLiteral("Journal of Space"));
    EXPECT_EQ(bundle(*publication, "abbreviation"), QStringLiteral("J. Space"));
    // The range "101-110" is split at the hyphen into its start and end page.
    EXPECT_EQ(publication->startpage(), QStringLiteral("101"));
    EXPECT_EQ(publication->endpage(), QStringLiteral("110"));
    EXPECT_EQ(publication->volume(), QStringLiteral("12"));
    EXPECT_EQ(publication->number(), QStringLiteral("4"));
    EXPECT_EQ(publication->version(), QStringLiteral("2nd"));
    EXPECT_EQ(publication->composedPublicationDate()->year(), 2004);
    EXPECT_EQ(publication->place(), QStringLiteral("Oslo"));
    EXPECT_EQ(publication->publisher(), QStringLiteral("Nordic Press"));
    // The issn elements replace the ISSN the isbn element held; the last wins,
    // as written.
    EXPECT_EQ(property(*publication, ZRExternalIDSourceISSN), QStringLiteral("0028-0836 (Print)"));
    // The record gives both call-num "CN-7" and num-vols "3"; the call number is the one that must
    // end up here.
    EXPECT_EQ(publication->document_number(), QStringLiteral("CN-7"));
    EXPECT_EQ(publication->user_label(), QStringLiteral("blue"));
    EXPECT_EQ(publication->kind(), QStringLiteral("Review"));
    // The code "en" is turned into the language's English name rather than stored as written.
    EXPECT_EQ(publication->language(), QStringLiteral("English"));
    EXPECT_EQ(publication->notes(), QStringLiteral("A note"));
    // The "WOS:" prefix selects the repository and is not part of the stored identifier.
    EXPECT_EQ(publication->tempRepositoryDict().value(ZRRepositoryIDSourceWOS).toString(), QStringLiteral("000123"));
    // The DOI is cut out of the longer electronic-resource-num text, without its "doi:" prefix and
    // without what follows the blank. The later doi element, "10.1000/second", does not replace
    // it.
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/first"));
    // The rest of the same text, "S0140-6736(04)12345-6", is recognised as a PII. Only its
    // presence is checked, so the stored form is left open.
    EXPECT_FALSE(property(*publication, ZRExternalIDSourcePII).isEmpty());
    // Four elements share the summary in a fixed order with a blank line between them. The last
    // two get a label so that a reader can tell them from the abstract.
    EXPECT_EQ(publication->summary(),
        QStringLiteral("Abstract\n\nResearch\n\nOriginal publication:Orig\n\nReviewed item:Item"));
    // Both kinds of address are present, and the related one wins over the web one.
    EXPECT_EQ(webLink(*publication), QStringLiteral("https://example.org/paper"));
}

// A written file is indented between elements, and real files break long
// values over lines: neither is part of a value.
TEST(EndnoteXMLFieldsTest, ValuesLoseTheFilesLayoutAndReadLineBreaksAsSpaces)
{
    const auto publication = parsed(QStringLiteral(
        "\n      <ref-type name=\"Journal Article\">17</ref-type>\n      <titles>\n        <title>\n"
        "          <style face=\"normal\" font=\"default\" size=\"100%\">On </style>\n"
        "          <style face=\"italic\" font=\"default\" size=\"100%\">Drosophila</style>\n"
        "        </title>\n      </titles>\n      <pages>\n"
        "        <style face=\"normal\" font=\"default\" size=\"100%\">12-19</style>\n      </pages>\n"
        "      <volume><style face=\"normal\">4</style> <style face=\"normal\">B</style></volume>\n"
        "      <abstract>First line,\r\n   second line</abstract>\n    "));
    ASSERT_TRUE(publication);
    // The line break and indentation between the two runs are dropped altogether, while the blank
    // inside "On " is kept. Were the layout read as text, more than one blank would stand between
    // the words.
    EXPECT_EQ(publication->title(), QStringLiteral("On Drosophila"));
    EXPECT_EQ(publication->pages(), QStringLiteral("12-19"));
    EXPECT_EQ(publication->volume(), QStringLiteral("4 B")) << "a blank between runs on one line is text";
    // The break together with the indentation after it becomes one blank, so "line," and "second"
    // are neither joined nor pushed apart.
    EXPECT_EQ(publication->summary(), QStringLiteral("First line, second line"));
}

// The record mixes both spellings on purpose. The lower-case secondary-authors and titles elements
// must leave no trace, so Miller is missing from the contributors and "lower" from the title.
TEST(EndnoteXMLFieldsTest, TheUpperCaseDialectReadsItsFlatNamesAndOnlyItsAuthors)
{
    const auto publication = parsedUpper(QStringLiteral(
        "<REFERENCE_TYPE>0</REFERENCE_TYPE><AUTHORS><AUTHOR>Berg, Jan</AUTHOR><AUTHOR>Smith, John</AUTHOR></AUTHORS>"
        "<secondary-authors><author>Miller, Ann</author></secondary-authors>"
        "<TITLE>Upper</TITLE><SECONDARY_TITLE>Journal of Caps</SECONDARY_TITLE><YEAR>1999</YEAR>"
        "<VOLUME>7</VOLUME><PAGES>5-9</PAGES><KEYWORDS><KEYWORD>gamma</KEYWORD></KEYWORDS>"
        "<titles><title>lower</title></titles><URL>https://example.org/x</URL><DOI>10.1000/up</DOI>"));
    ASSERT_TRUE(publication);
    // Reference type "0" maps to 400, the same type that "17" gets in the type table below.
    EXPECT_EQ(publication->type(), 400);
    EXPECT_EQ(publication->title(), QStringLiteral("Upper"));
    EXPECT_EQ(contributorTexts(*publication), (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John")}));
    // The flat SECONDARY_TITLE fills the container title, as there is no periodical element in
    // this record.
    EXPECT_EQ(bundle(*publication, "title"), QStringLiteral("Journal of Caps"));
    EXPECT_EQ(publication->composedPublicationDate()->year(), 1999);
    EXPECT_EQ(publication->volume(), QStringLiteral("7"));
    EXPECT_EQ(publication->startpage(), QStringLiteral("5"));
    EXPECT_EQ(keywordNames(*publication), QStringList{QStringLiteral("gamma")});
    EXPECT_EQ(webLink(*publication), QStringLiteral("https://example.org/x"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/up"));
}

// The prefix decides the repository: "WOS:" and "ISI:" both lead to the same one and are stripped,
// and a text without either goes to PubMed. The match is case-sensitive, so "isi:123" counts as
// having no prefix and is kept whole.
TEST(EndnoteXMLFieldsTest, AccessionNumbersNameTheirRepository)
{
    struct Case {
        const char* text;
        const QString& source;
        const char* identifier;
    };
    const Case cases[] = {
        {"WOS:000123", ZRRepositoryIDSourceWOS, "000123"},
        {"ISI:A1990", ZRRepositoryIDSourceWOS, "A1990"},
        {"12345678", ZRRepositoryIDSourcePUBMED, "12345678"},
        {"isi:123", ZRRepositoryIDSourcePUBMED, "isi:123"},
    };
    for (const Case& item : cases) {
        const auto publication
            = parsed(QStringLiteral("<accession-num>%1</accession-num>").arg(QLatin1String(item.text)));
        // The whole dictionary is compared, not just one key, so an identifier filed under a
        // second repository as well would fail the row.
        EXPECT_EQ(publication->tempRepositoryDict(), (QVariantMap{{item.source, QString::fromLatin1(item.identifier)}}))
            << item.text;
    }
}

// Each row gives the elements inside titles and then the expected title, subtitle and container
// title. An empty expected text also matches a value that was never set.
TEST(EndnoteXMLFieldsTest, TitleElementsFillTitleSubtitleAndContainerInTurn)
{
    struct Case {
        const char* titles;
        const char* title;
        const char* subtitle;
        const char* container;
    };
    // A short title becomes the title when there is none, otherwise the subtitle, unless it
    // repeats the title. A translated title takes the subtitle if that is free; with "S" already
    // there it is added to the title instead, giving "T [Tr]". A secondary title names the
    // container, again unless it repeats the title.
    const Case cases[] = {
        {"<short-title>Short</short-title>", "Short", "", ""},
        {"<title>T</title><short-title>Short</short-title>", "T", "Short", ""},
        {"<title>T</title><short-title>T</short-title>", "T", "", ""},
        {"<title>T</title><translated-title>Tr</translated-title>", "T", "Tr", ""},
        {"<title>T</title><short-title>S</short-title><translated-title>Tr</translated-title>", "T [Tr]", "S", ""},
        {"<title>T</title><secondary-title>T</secondary-title>", "T", "", ""},
        {"<title>T</title><secondary-title>Journal</secondary-title>", "T", "", "Journal"},
        // Files write the tertiary title hyphenated; the underscore spelling
        // is read too.
        {"<title>T</title><tertiary-title>Series</tertiary-title>", "T", "Series", ""},
        {"<title>T</title><tertiary_title>Series</tertiary_title>", "T", "Series", ""},
    };
    for (const Case& item : cases) {
        const auto publication = parsed(QStringLiteral("<titles>%1</titles>").arg(QLatin1String(item.titles)));
        EXPECT_EQ(publication->title(), QLatin1String(item.title)) << item.titles;
        EXPECT_EQ(publication->subtitle(), QLatin1String(item.subtitle)) << item.titles;
        EXPECT_EQ(bundle(*publication, "title"), QLatin1String(item.container)) << item.titles;
    }
    // A secondary title after a periodical's full title is the subtitle.
    const auto after = parsed(QStringLiteral("<titles><title>T</title><secondary-title>Part two</secondary-title>"
                                             "</titles><periodical><full-title>Journal</full-title></periodical>"));
    // The periodical stands after the titles in the record, yet its full title still claims the
    // container. The result must not depend on which of the two elements comes first.
    EXPECT_EQ(after->subtitle(), QStringLiteral("Part two"));
    EXPECT_EQ(bundle(*after, "title"), QStringLiteral("Journal"));
}

TEST(EndnoteXMLFieldsTest, DatesTakeTheRecordsYearAndAMonthOnlyWithIt)
{
    // This value stands for a part that is not set. The loop below also uses it when there is no
    // date object at all, so in the table three of them mean either case.
    constexpr qint64 none = ZRComposedDate::undefinedComponent;
    struct Case {
        const char* elements;
        qint64 year;
        qint64 month;
        qint64 day;
    };
    // The text of a date element holds month and day, the month as a number or a name: "12 3" is 3
    // December and "Mar 9" is 9 March. A single number, as in "7", is the month and leaves the day
    // unset.
    const Case cases[] = {
        {"<dates><year>2004</year></dates>", 2004, none, none},
        {"<dates><year>2004</year><pub-dates><date>12 3</date></pub-dates></dates>", 2004, 12, 3},
        {"<dates><year>2004</year><pub-dates><date>Mar 9</date></pub-dates></dates>", 2004, 3, 9},
        // A month beside a year dates the record in that year, not the
        // current one.
        {"<month>5</month><dates><year>1987</year></dates>", 1987, 5, none},
        // The date element decides over the month.
        {"<month>5</month><dates><year>1987</year><pub-dates><date>7</date></pub-dates></dates>", 1987, 7, none},
        // A month without a readable year gives no date at all.
        {"<month>5</month>", none, none, none},
        {"<month>5</month><dates><year>n.d.</year></dates>", none, none, none},
    };
    for (const Case& item : cases) {
        // The date pointer may be null, for instance for the rows without a readable year, so each
        // part is read only after a check.
        const auto date = parsed(QLatin1String(item.elements))->composedPublicationDate();
        EXPECT_EQ(date ? date->year() : none, item.year) << item.elements;
        EXPECT_EQ(date ? date->month() : none, item.month) << item.elements;
        EXPECT_EQ(date ? date->day() : none, item.day) << item.elements;
    }
}

TEST(EndnoteXMLFieldsTest, DateTextsAreReadByTheirParts)
{
    // Here the text carries its own year, and the parts are taken in the order year, month, day.
    const auto composed = ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(QStringLiteral("2004 12 3"));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->year(), 2004);
    EXPECT_EQ(composed->month(), 12);
    EXPECT_EQ(composed->day(), 3);
    // A season is not a month name, so the whole text is refused and no partly filled date comes
    // back.
    EXPECT_FALSE(ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(QStringLiteral("Spring 3")));

    // This function returns a full calendar date, so parts that are missing are filled with 1:
    // "2004 Mar" becomes 1 March 2004 and "2004" becomes 1 January. The composed date above has a
    // way to leave parts unset and needs no such filling.
    EXPECT_EQ(ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(QStringLiteral("2004 Mar 09")), QDate(2004, 3, 9));
    EXPECT_EQ(ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(QStringLiteral("2004 Mar")), QDate(2004, 3, 1));
    EXPECT_EQ(ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(QStringLiteral("2004 11")), QDate(2004, 11, 1));
    EXPECT_EQ(ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(QStringLiteral("2004")), QDate(2004, 1, 1));
    // A text without a readable date gives no value at all, not a default day.
    EXPECT_FALSE(ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(QStringLiteral("someday")));
}

// The web link shares its source elements with the file path, which is tested further down. An
// address that names a file must therefore not turn up as a link.
TEST(EndnoteXMLFieldsTest, OnlyTheFirstRelatedAddressCanBeTheWebLink)
{
    struct Case {
        const char* urls;
        const char* link;
    };
    // The first related address alone decides. If it ends in .pdf in any case, uses the file or
    // internal-pdf scheme or is the "Go to ISI" text, the link stays empty, even with a usable web
    // address beside it. Web addresses count only when there is no related one, and then the first
    // is taken.
    const Case cases[] = {
        {"<related-urls><url>https://a.org/x</url><url>https://b.org</url></related-urls>", "https://a.org/x"},
        {"<related-urls><url>https://a.org/PAPER.PDF</url></related-urls><web-urls><url>https://w.org</url></web-urls>",
            ""},
        {"<related-urls><url>FILE://localhost/a.txt</url></related-urls>", ""},
        {"<related-urls><url>internal-pdf://x</url></related-urls>", ""},
        {"<web-urls><url>https://w.org</url><url>https://second.org</url></web-urls>", "https://w.org"},
        {"<related-urls><url>&lt;Go to ISI&gt;://000123</url></related-urls>", ""},
    };
    for (const Case& item : cases) {
        const auto publication = parsed(QStringLiteral("<urls>%1</urls>").arg(QLatin1String(item.urls)));
        EXPECT_EQ(webLink(*publication), QLatin1String(item.link)) << item.urls;
    }
}

// Sets up the folder layout of a library in a temporary directory: "My.enl" beside "My.Data", with
// one stored PDF. Only that PDF is created; the library file itself exists in name only, because
// the tests need just its path.
class EndnoteXMLFilePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        library = home.filePath(QStringLiteral("lib/My.enl"));
        // The folder is spelled "pdf" in lower case, and the file name holds a blank so that links
        // to it must be percent-decoded.
        inPDF = home.filePath(QStringLiteral("lib/My.Data/pdf/12/a b.pdf"));
        QDir().mkpath(QFileInfo(inPDF).absolutePath());
        // Opening for writing creates the file, which stays empty and is closed when the object
        // goes out of scope. These tests look at paths only, so the content does not matter.
        QFile file(inPDF);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The "path" a record with the library path and these URL elements gets.
    QString pathOf(const QString& libraryPath, const QString& urls, const QUrl& source = {}) const
    {
        // A null library path leaves the database element out entirely, which is how tests ask for
        // a record without a library.
        const QString database
            = libraryPath.isNull() ? QString() : QStringLiteral("<database path=\"%1\">My.enl</database>").arg(libraryPath);
        return property(*parsed(database + QStringLiteral("<urls>%1</urls>").arg(urls), ZREndnoteXMLLowerCaseDialect, source),
            QStringLiteral("path"));
    }
    static QString pdfURL(const char* text)
    {
        return QStringLiteral("<pdf-urls><url>%1</url></pdf-urls>").arg(QLatin1String(text));
    }

    QTemporaryDir home;
    QString library;
    QString inPDF;
};

TEST_F(EndnoteXMLFilePathTest, InternalLinksResolveInsideTheDataFolder)
{
    // The link is relative to the PDF folder inside "My.Data", and "%20" is decoded, so it lands
    // on the file made in SetUp.
    EXPECT_EQ(pathOf(library, pdfURL("internal-pdf://12/a%20b.pdf")), inPDF);
    // A link whose file is not there still gives a path, and it is spelled with "PDF" in capitals.
    // The existing file above is found under the lower-case folder.
    EXPECT_EQ(pathOf(library, pdfURL("internal-pdf://12/missing.pdf")),
        home.filePath(QStringLiteral("lib/My.Data/PDF/12/missing.pdf")));
    // A relative library path is taken from the folder of the file read.
    const QUrl source = QUrl::fromLocalFile(home.filePath(QStringLiteral("export.xml")));
    EXPECT_EQ(pathOf(QStringLiteral("lib/My.enl"), pdfURL("internal-pdf://12/a%20b.pdf"), source), inPDF);
    // A related address ending in .pdf names the file when the attached-file
    // element gives none.
    EXPECT_EQ(pathOf(library, QStringLiteral("<related-urls><url>internal-pdf://12/a%20b.pdf</url></related-urls>")),
        inPDF);
}

TEST_F(EndnoteXMLFilePathTest, LinksThatWouldLeaveTheDataFolderGiveNoPath)
{
    // The rows use parent steps and absolute paths, each written plainly and with "%2F". The
    // encoded ones look harmless until decoded, so the decision must be made on the decoded text.
    for (const char* link : {"internal-pdf://../../../etc/passwd.pdf", "internal-pdf://12/..%2F..%2Fsecret.pdf",
             "internal-pdf:///etc/passwd.pdf", "internal-pdf://%2Fetc/passwd.pdf"}) {
        EXPECT_EQ(pathOf(library, pdfURL(link)), QString()) << link;
        // The same link is tried as a related address too, since that element can also name the
        // file and must follow the same rule.
        EXPECT_EQ(pathOf(library,
                      QStringLiteral("<related-urls><url>%1</url></related-urls>").arg(QLatin1String(link))),
            QString())
            << link;
    }
}

TEST_F(EndnoteXMLFilePathTest, FileAddressesAreDecodedAndOtherTextsKeptAsTheyAre)
{
    struct Case {
        const char* urls;
        QString path;
    };
    const Case cases[] = {
        {"<pdf-urls><url>file://localhost/Users/a/My%20Paper.pdf</url></pdf-urls>", QStringLiteral("/Users/a/My Paper.pdf")},
        {"<pdf-urls><url>FILE://localhost/x/%C3%A9.pdf</url></pdf-urls>", QStringLiteral("/x/\u00E9.pdf")},
        // Escapes that are no UTF-8 give no path from the attached file; the
        // related address still can.
        {"<pdf-urls><url>file://localhost/x/%FF.pdf</url></pdf-urls>"
         "<related-urls><url>file://localhost/y/z.pdf</url></related-urls>",
            QStringLiteral("/y/z.pdf")},
        {"<pdf-urls><url>/plain/path.pdf</url></pdf-urls>", QStringLiteral("/plain/path.pdf")},
        {"<related-urls><url>file://localhost/y/notes.txt</url></related-urls>", QString()},
        // Without a library path an internal link names no file, nor does a
        // relative path.
        {"<related-urls><url>internal-pdf://12/a.pdf</url></related-urls>", QString()},
        {"<pdf-urls><url>internal-pdf://12/a.pdf</url></pdf-urls>", QString()},
        {"<pdf-urls><url>papers/a.pdf</url></pdf-urls><related-urls><url>https://a.org</url></related-urls>",
            QString()},
    };
    // The null library path means that none of these records has a database element, so every
    // result comes from the address alone.
    for (const Case& item : cases)
        EXPECT_EQ(pathOf(QString(), QLatin1String(item.urls)), item.path) << item.urls;
}

// The number is held as text so that a row can also carry blanks or something that is no number.
struct TypeCase {
    const char* number;
    qint64 type;
    qint64 subtype;
};

// Covers the mapping from the reference type number to the pair of type and subtype. Several
// numbers share a pair, for example "10" and "47", so the mapping cannot be reversed.
TEST(EndnoteXMLTypesTest, ReferenceTypeNumbersGiveTypeAndSubtype)
{
    // Texts that are no number and numbers without an entry, such as "abc" and "99", fall back to
    // 400 and 400, the pair for "17". Blanks around a number are ignored, so " 6 " reads as 6.
    const TypeCase cases[] = {
        {"17", 400, 400}, {"0", 400, 400}, {"abc", 400, 400}, {"99", 400, 400}, {" 6 ", 0, 0}, {"57", 0, 0},
        {"2", 300, 300}, {"3", 300, 323}, {"4", 500, 520}, {"5", -1000, -1000}, {"7", 500, 510}, {"8", 700, 711},
        {"9", 300, 341}, {"10", 400, 420}, {"47", 400, 420}, {"12", 400, 403}, {"13", 400, 400}, {"14", 500, 511},
        {"19", 400, 401}, {"20", 300, 301}, {"21", 300, 322}, {"23", 400, 402}, {"24", 0, 30}, {"25", 500, 500},
        {"26", 700, 799}, {"27", 700, 700}, {"28", 0, 0}, {"31", 500, 521}, {"32", 0, 10}, {"36", 0, 40},
        {"37", 300, 310}, {"38", 300, 311}, {"39", 300, 312}, {"43", 400, 403}, {"44", 0, 20}, {"45", 300, 344},
        {"55", 300, 344}, {"46", 500, 522}, {"48", 300, 323}, {"49", 0, 0}, {"50", 500, 523}, {"51", 0, 0},
        {"52", 0, 0}, {"53", 0, 0}, {"54", 700, 703}, {"56", 400, 403}, {"58", 700, 720},
    };
    for (const TypeCase& item : cases) {
        // The name attribute says "Book" in each row, whatever the number. The expected values
        // hold only if the number decides and the name is ignored.
        const auto publication = parsed(
            QStringLiteral("<ref-type name=\"Book\">%1</ref-type><title>T</title>").arg(QLatin1String(item.number)));
        EXPECT_EQ(publication->type(), item.type) << item.number;
        EXPECT_EQ(publication->subtype(), item.subtype) << item.number;
    }
    // Without a reference type nothing is adjusted: the section stays out of
    // the pages.
    const auto untyped = parsed(QStringLiteral("<section>12</section>"));
    EXPECT_EQ(untyped->type(), 999);
    EXPECT_EQ(untyped->pages(), QString());
    // The same section under type 17 is moved into the pages, where it becomes the start page.
    EXPECT_EQ(parsed(QStringLiteral("<ref-type>17</ref-type><section>12</section>"))->startpage(), QStringLiteral("12"));
}

// Contributors are first read by element name, and the reference type may then change their roles.
// The printed text is the name followed by the role; a plain author shows no role.
TEST(EndnoteXMLTypesTest, ContributorRolesAreReassignedByKind)
{
    struct Case {
        const char* record;
        QStringList contributors;
    };
    const Case cases[] = {
        // Book: subsidiary (photographer) and translated authors swap roles.
        {"<ref-type>6</ref-type><contributors><authors><author>Berg, Jan</author></authors>"
         "<subsidiary-authors><author>Lens, Paul</author></subsidiary-authors>"
         "<translated-authors><author>Word, Tess</author></translated-authors></contributors>",
            {QStringLiteral("Berg, Jan"), QStringLiteral("Lens, Paul, translator"),
                QStringLiteral("Word, Tess, photographer")}},
        // Edited book: the authors are editors.
        {"<ref-type>28</ref-type><contributors><authors><author>Berg, Jan</author></authors></contributors>",
            {QStringLiteral("Berg, Jan, editor")}},
        // Case: editors are the authors only when there is none.
        {"<ref-type>7</ref-type><contributors><secondary-authors><author>Court, A</author></secondary-authors>"
         "</contributors>",
            {QStringLiteral("Court, A")}},
        {"<ref-type>7</ref-type><contributors><authors><author>Berg, Jan</author></authors>"
         "<secondary-authors><author>Court, A</author></secondary-authors></contributors>",
            {QStringLiteral("Berg, Jan"), QStringLiteral("Court, A, editor")}},
        // Government document without authors: the editors are the authors.
        {"<ref-type>46</ref-type><contributors><secondary-authors><author>Office, A</author>"
         "<author>Office, B</author></secondary-authors></contributors>",
            {QStringLiteral("Office, A"), QStringLiteral("Office, B")}},
    };
    for (const Case& item : cases)
        EXPECT_EQ(contributorTexts(*parsed(QLatin1String(item.record))), item.contributors) << item.record;

    // A film's authors (upper-case dialect) direct it; custom1 adds an author.
    const auto film = parsedUpper(QStringLiteral("<REFERENCE_TYPE>21</REFERENCE_TYPE><AUTHORS><AUTHOR>Lang, Fritz</AUTHOR>"
                                                 "<AUTHOR>Harbou, Thea</AUTHOR></AUTHORS><CUSTOM1>Helm, Brigitte</CUSTOM1>"
                                                 "<PAGES>153 min</PAGES><CUSTOM4>Feature</CUSTOM4>"));
    // The role given to a film's directors prints as "editor". The person from custom1 comes after
    // them as a plain author.
    EXPECT_EQ(contributorTexts(*film), (QStringList{QStringLiteral("Lang, Fritz, editor"),
                                           QStringLiteral("Harbou, Thea, editor"), QStringLiteral("Helm, Brigitte")}));
    // The running time, written in the pages element, moves to the volume, and custom4 gives the
    // kind.
    EXPECT_EQ(film->volume(), QStringLiteral("153 min"));
    EXPECT_EQ(film->kind(), QStringLiteral("Feature"));

    // A government document's lone editor beside its authors leads the
    // institution.
    const auto document = parsed(QStringLiteral(
        "<ref-type>46</ref-type><contributors><authors><author>Berg, Jan</author><author>Smith, John</author></authors>"
        "<secondary-authors><author>Hansen, Kari</author></secondary-authors></contributors>"
        "<auth-address>Oslo</auth-address><volume>ISSN 1234-5678</volume><num-vols>R-9</num-vols>"));
    // The editor disappears from the contributors, because the name has moved into the
    // institution.
    EXPECT_EQ(contributorTexts(*document), (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John")}));
    // Only the family name is used, placed in front of the address: "Hansen, Kari" and "Oslo" give
    // "Hansen, Oslo".
    EXPECT_EQ(document->institution(), QStringLiteral("Hansen, Oslo"));
    // The volume text is recognised as an ISSN. It is stored without the "ISSN" prefix, and the
    // volume is emptied so that the number does not appear twice.
    EXPECT_EQ(property(*document, ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
    EXPECT_EQ(document->volume(), QString());
    // The num-vols value becomes the version and must not stay behind as the document number.
    EXPECT_EQ(document->version(), QStringLiteral("R-9"));
    EXPECT_EQ(document->document_number(), QString());
}

// Each block takes one reference type and checks both where a value arrives and that the field it
// came from is left empty. A move that only copied would pass the first check and fail the second.
TEST(EndnoteXMLTypesTest, KindsMoveTheirValuesIntoTheirOwnFields)
{
    const auto webPage = parsed(QStringLiteral(
        "<ref-type>12</ref-type><volume>2010</volume><number>3 15</number><pages>12 pp.</pages><abstract>A</abstract>"));
    // The volume holds the year and the number holds month and day, so "2010" and "3 15" together
    // make 15 March 2010.
    const auto accepted = webPage->composedAcceptedDate();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->year(), 2010);
    EXPECT_EQ(accepted->month(), 3);
    EXPECT_EQ(accepted->day(), 15);
    EXPECT_EQ(webPage->volume(), QString());
    EXPECT_EQ(webPage->number(), QString());
    // The page text of a web page goes in front of the abstract, separated by a blank line.
    EXPECT_EQ(webPage->summary(), QStringLiteral("12 pp.\n\nA"));
    EXPECT_EQ(webPage->pages(), QString());

    // With the year alone the date is still made and its month stays unset. This type also fills
    // in a kind that the record did not give.
    const auto blog = parsed(QStringLiteral("<ref-type>56</ref-type><volume>2010</volume>"));
    EXPECT_EQ(blog->kind(), QStringLiteral("Blog post"));
    EXPECT_EQ(blog->composedAcceptedDate()->year(), 2010);
    EXPECT_EQ(blog->composedAcceptedDate()->month(), ZRComposedDate::undefinedComponent);

    // Type 34 has no fixed result, which is why it is absent from the table above: the draft with
    // a title gets subtype 410, the record with a publisher becomes type 0 with subtype 99.
    EXPECT_EQ(parsed(QStringLiteral("<ref-type>34</ref-type><title>Draft</title>"))->subtype(), 410);
    const auto unpublished = parsed(QStringLiteral("<ref-type>34</ref-type><publisher>Self</publisher>"));
    EXPECT_EQ(unpublished->type(), 0);
    EXPECT_EQ(unpublished->subtype(), 99);

    const auto chapter = parsed(QStringLiteral("<ref-type>5</ref-type><titles><title>The Book</title>"
                                               "<secondary-title>The Chapter</secondary-title></titles>"));
    EXPECT_EQ(bundle(*chapter, "booktitle"), QStringLiteral("The Book"));
    EXPECT_EQ(chapter->title(), QStringLiteral("The Book"));
    // With no title in the record, one is made from the chapter number.
    const auto numbered = parsed(QStringLiteral("<ref-type>5</ref-type><number>4</number>"));
    EXPECT_EQ(numbered->title(), QStringLiteral("Chapter 4"));

    const auto thesis = parsed(QStringLiteral("<ref-type>32</ref-type><titles><title>T</title>"
                                              "<tertiary-title>Dept. of Physics</tertiary-title></titles>"
                                              "<auth-address>Univ. of Oslo</auth-address><volume>PhD</volume>"
                                              "<work-type>ignored</work-type>"));
    // The tertiary title is put before the address and then removed from the subtitle, where it
    // would otherwise have been left.
    EXPECT_EQ(thesis->institution(), QStringLiteral("Dept. of Physics, Univ. of Oslo"));
    EXPECT_EQ(thesis->subtitle(), QString());
    // The volume names the degree here and takes precedence over the work-type element.
    EXPECT_EQ(thesis->kind(), QStringLiteral("PhD"));
    // With no volume the kind the record gave stays.
    EXPECT_EQ(parsed(QStringLiteral("<ref-type>32</ref-type><work-type>Master</work-type>"))->kind(), QStringLiteral("Master"));

    // Both spellings of the tertiary title must work for the type-specific step too, not only for
    // the plain subtitle.
    for (const char* spelling : {"tertiary-title", "tertiary_title"}) {
        // The placeholder stands in the opening and the closing tag, and the one arg call fills
        // both.
        const auto hearing = parsed(
            QStringLiteral("<ref-type>14</ref-type><titles><title>Hearing</title><%1>Committee on Space</%1></titles>"
                           "<number>1234-5678</number><edition>2</edition>")
                .arg(QLatin1String(spelling)));
        EXPECT_EQ(hearing->body(), QStringLiteral("Committee on Space")) << spelling;
        // The committee is also added as a contributor. Its name is kept whole, so the place of
        // the given name between the two commas is empty.
        EXPECT_EQ(contributorTexts(*hearing), QStringList{QStringLiteral("Committee on Space, , editor")}) << spelling;
        // The number has the form of an ISSN and is stored as one. That frees the number field,
        // which then takes the edition, "2".
        EXPECT_EQ(property(*hearing, ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
        EXPECT_EQ(hearing->number(), QStringLiteral("2"));
    }

    const auto patent = parsed(QStringLiteral(
        "<ref-type>25</ref-type><contributors><authors><author>Inventor, Ivan</author></authors>"
        "<secondary-authors><author>Patent Office</author></secondary-authors></contributors>"
        "<publisher>Applicant, Anna</publisher><number>US-1</number><custom2>2001 4 2</custom2>"
        "<custom3>Norway</custom3><custom4>Attorney, Al</custom4><custom6>Granted</custom6>"));
    // For a patent the elements change meaning: the publisher element yields a contributor,
    // printed as editor, and custom4 yields one printed as photographer.
    EXPECT_EQ(contributorTexts(*patent),
        (QStringList{QStringLiteral("Applicant, Anna, editor"), QStringLiteral("Attorney, Al, photographer")}));
    // The secondary author supplies the publisher, while the name from the publisher element has
    // become a contributor. One value must be read before the other overwrites it.
    EXPECT_EQ(patent->publisher(), QStringLiteral("Patent Office"));
    // The patent number is copied and not moved, so version and number both hold it.
    EXPECT_EQ(patent->version(), QStringLiteral("US-1"));
    EXPECT_EQ(patent->number(), QStringLiteral("US-1"));
    // Custom2 holds the date as year, month and day, so "2001 4 2" gives month 4.
    EXPECT_EQ(patent->composedPublicationDate()->month(), 4);
    EXPECT_EQ(patent->place(), QStringLiteral("Norway"));
    EXPECT_EQ(patent->status(), QStringLiteral("Granted"));

    // These three types share one rule: the summary keeps the abstract alone, without the research
    // notes, and orig-pub goes to the place instead of being added to the summary with a label.
    for (const char* number : {"4", "7", "31"}) {
        const auto legal = parsed(QStringLiteral("<ref-type>%1</ref-type><abstract>Only this</abstract>"
                                                 "<research-notes>R</research-notes><orig-pub>Oslo 1900</orig-pub>")
                                      .arg(QLatin1String(number)));
        EXPECT_EQ(legal->summary(), QStringLiteral("Only this")) << number;
        EXPECT_EQ(legal->place(), QStringLiteral("Oslo 1900")) << number;
    }

    const auto magazine = parsed(QStringLiteral("<ref-type>19</ref-type><dates><year>2001</year></dates>"
                                                "<num-vols>6</num-vols><section>B4</section>"));
    // For this type num-vols holds the month of issue, so "6" beside the year 2001 dates the
    // record to June and is removed from the document number.
    EXPECT_EQ(magazine->composedPublicationDate()->month(), 6);
    EXPECT_EQ(magazine->document_number(), QString());
    EXPECT_EQ(magazine->startpage(), QStringLiteral("B4"));
    // Without a year the month has nothing to date.
    EXPECT_FALSE(parsed(QStringLiteral("<ref-type>19</ref-type><num-vols>6</num-vols>"))->composedPublicationDate());

    const auto grant = parsed(QStringLiteral("<ref-type>54</ref-type><number>Funded</number><section>G-12</section>"));
    // Both expectations hold only if the old number is moved to the status before the section's
    // value takes its place.
    EXPECT_EQ(grant->status(), QStringLiteral("Funded"));
    EXPECT_EQ(grant->number(), QStringLiteral("G-12"));

    const auto audiovisual = parsed(
        QStringLiteral("<ref-type>3</ref-type><num-vols>2 reels</num-vols><custom5>Archive</custom5>"));
    // The num-vols text describes the extent and goes to the volume as written, leaving the
    // document number empty.
    EXPECT_EQ(audiovisual->volume(), QStringLiteral("2 reels"));
    EXPECT_EQ(audiovisual->document_number(), QString());
    EXPECT_EQ(audiovisual->body(), QStringLiteral("Archive"));

    const auto figure = parsed(QStringLiteral("<ref-type>37</ref-type><titles><title>F</title>"
                                              "<tertiary-title>Fig. 3</tertiary-title></titles>"));
    // The tertiary title is the figure's number, so it must not also remain as the subtitle.
    EXPECT_EQ(figure->number(), QStringLiteral("Fig. 3"));
    EXPECT_EQ(figure->subtitle(), QString());
}

// --- The importer

class EndnoteXMLImporterTest : public ImportFixture {
protected:
    // Tests call this anew for each step and expect errors and the keyword option from an earlier
    // call to be there still, so it has to return the same registered importer each time.
    std::shared_ptr<ZRImporterEndnoteXML> endnote() const
    {
        return importer<ZRImporterEndnoteXML>(ZRImporterEndnoteXML::importerIdentifier);
    }
    QString homePath(const QString& name) const { return QDir(zr::test::testHomePath()).filePath(name); }
};

TEST_F(EndnoteXMLImporterTest, DescribesItselfAndClaimsTextsBeginningWithAnXMLDeclaration)
{
    ASSERT_TRUE(endnote());
    EXPECT_EQ(endnote()->name(), QStringLiteral("EndNote XML Library"));
    EXPECT_EQ(endnote()->shortName(), QStringLiteral("EndNote XML"));
    // The extension is matched without regard to case.
    EXPECT_TRUE(endnote()->canHandleFileWithExtension(QStringLiteral("XML")));
    EXPECT_TRUE(endnote()->canHandleFileWithMimeType(QStringLiteral("application/x-xml")));
    // White space before the declaration and capitals in it are accepted. Without a declaration
    // the text is refused, even if it holds a records element.
    EXPECT_TRUE(endnote()->canHandleString(QStringLiteral(" \n\t<?XML version=\"1.0\"?><xml/>")));
    EXPECT_FALSE(endnote()->canHandleString(QStringLiteral("<xml><records/></xml>")));
}

TEST_F(EndnoteXMLImporterTest, TheDialectIsChosenOnceFromTheRecordsFoundAtAnyDepth)
{
    struct Case {
        const char* document;
        QStringList titles;
    };
    // If both spellings occur, the lower-case one is chosen and RECORD elements are ignored. Once
    // the upper-case one is chosen, lower-case elements inside a record are ignored as well. The
    // titles are expected in document order, with an outer record before the one inside it.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><xml><records><record><titles><title>A</title></titles></record>"
         "<group><record><titles><title>B</title></titles></record></group>"
         "<RECORD><TITLE>Ignored</TITLE></RECORD></records></xml>",
            {QStringLiteral("A"), QStringLiteral("B")}},
        {"<?xml version=\"1.0\"?><XML><RECORDS><RECORD><TITLE>Upper</TITLE><titles><title>no</title></titles></RECORD>"
         "</RECORDS></XML>",
            {QStringLiteral("Upper")}},
        // A record inside a record is one of its own.
        {"<?xml version=\"1.0\"?><xml><record><titles><title>Outer</title></titles>"
         "<record><titles><title>Inner</title></titles></record></record></xml>",
            {QStringLiteral("Outer"), QStringLiteral("Inner")}},
    };
    for (const Case& item : cases) {
        QStringList titles;
        // No importer is named in the call, so this also shows that the controller finds this one
        // from the text.
        for (const auto& publication : controller->importedPublicationsFromString(QLatin1String(item.document), nullptr)) {
            titles.append(publication->title());
            EXPECT_EQ(publication->quality(), 75);
            // The publications are only handed back here, not stored, and are still marked as
            // temporary.
            EXPECT_TRUE(publication->temporary());
        }
        EXPECT_EQ(titles, item.titles) << item.document;
    }
}

TEST_F(EndnoteXMLImporterTest, DocumentsWithoutRecordsOrUnreadableOnesImportNothing)
{
    // The root is never a record.
    const auto observer = std::make_shared<RecordingObserver>();
    // A readable document without records imports nothing and returns false, but that is no error:
    // the list of errors stays empty.
    EXPECT_FALSE(endnote()->importString(QStringLiteral("<?xml version=\"1.0\"?><record><title>T</title></record>"),
        observer));
    EXPECT_TRUE(endnote()->lastErrors().isEmpty());
    // The observer hears of the end through the main loop, so the loop must run before the events
    // are checked. The limit keeps a lost message from hanging the test.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 30s));
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});

    EXPECT_FALSE(endnote()->importString(QStringLiteral("<?xml version=\"1.0\"?><xml><record>"), nullptr));
    // There is exactly one error here and again after the next failures, so each run must start
    // with an empty list instead of adding to the previous one.
    ASSERT_EQ(endnote()->lastErrors().size(), 1);
    EXPECT_EQ(endnote()->lastErrors().first().code(), 1001);
    EXPECT_EQ(endnote()->lastErrors().first().localizedDescription(),
        QStringLiteral("Tomely could not parse the selected Endnote XML."));
    EXPECT_EQ(endnote()->lastErrors().first().domain(), QStringLiteral("ZRImporterEndnoteXML"));

    // A file that does not exist is reported with the same code as one that does not parse. Only
    // the message differs from the one for a text, by naming a file.
    EXPECT_TRUE(importFile(endnote(), homePath(QStringLiteral("gone.xml"))).isEmpty());
    ASSERT_EQ(endnote()->lastErrors().size(), 1);
    EXPECT_EQ(endnote()->lastErrors().first().code(), 1001);
    EXPECT_EQ(endnote()->lastErrors().first().localizedDescription(),
        QStringLiteral("Tomely could not parse the selected Endnote XML file."));

    // A file the reader has to repair fails as one that does not parse: an
    // unclosed record gives nothing.
    const auto repaired = importFile(endnote(),
        writeHomeFile(QStringLiteral("cut.xml"), "<?xml version=\"1.0\"?><xml><records><record><titles><title>Cut"
                                                 "</title></titles>"));
    EXPECT_TRUE(repaired.isEmpty());
    ASSERT_EQ(endnote()->lastErrors().size(), 1);
    EXPECT_EQ(endnote()->lastErrors().first().code(), 1001);
    EXPECT_EQ(endnote()->lastErrors().first().localizedDescription(),
        QStringLiteral("Tomely could not parse the selected Endnote XML file."));
}

TEST_F(EndnoteXMLImporterTest, CutFilesFailWithoutAnyOfTheirRecords)
{
    QFile fixture(importFixture(QStringLiteral("endnote-types.xml")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray whole = fixture.readAll();
    // The uncut file has to import without errors first. Otherwise the failures below could come
    // from the fixture itself and would prove nothing about the cuts.
    const auto all = importFile(endnote(), writeHomeFile(QStringLiteral("whole.xml"), whole));
    ASSERT_GT(all.size(), 1);
    EXPECT_TRUE(endnote()->lastErrors().isEmpty());
    // The steps run from 1 to 39 fortieths of the file, so neither an empty file nor the whole one
    // is tried. For a file of 4000 bytes the cuts fall at 100, 200 and so on up to 3900.
    for (int step = 1; step < 40; ++step) {
        const qsizetype cut = whole.size() * step / 40;
        const QByteArray part = whole.left(cut);
        // Even the records that closed before the cut are not taken: the
        // file is not what it claims to be.
        const auto publications = importFile(endnote(), writeHomeFile(QStringLiteral("cut-%1.xml").arg(step), part));
        // The message counts the records closed before the cut, which tells how much a wrongly
        // accepted file could have delivered.
        EXPECT_TRUE(publications.isEmpty()) << cut << " closed records: " << part.count("</record>");
        ASSERT_EQ(endnote()->lastErrors().size(), 1) << cut;
        EXPECT_EQ(endnote()->lastErrors().first().code(), 1001) << cut;
    }
}

TEST_F(EndnoteXMLImporterTest, ANamedPDFBecomesAFileRecordMarkedAsNamedByTheRecord)
{
    const QString path = homePath(QStringLiteral("My Paper.pdf"));
    // A real PDF with two pages is written, because the page count checked below is read from the
    // file.
    ASSERT_TRUE(zr::test::files::writePDF(path, 2));
    // The path contains a blank and is percent-encoded for the address; slashes are excluded from
    // the encoding so that the folders stay separate.
    const QString document = lowerCaseDocument(
        QStringLiteral("<record><titles><title>With file</title></titles><urls><pdf-urls><url>file://localhost%1</url>"
                       "</pdf-urls></urls></record>"
                       "<record><titles><title>Missing</title></titles><urls><pdf-urls>"
                       "<url>file://localhost/nowhere/none.pdf</url></pdf-urls></urls></record>")
            .arg(QString(QUrl::toPercentEncoding(path, "/"))));
    const ZRXMLDocument parsedDocument = ZRXMLDocument::fromString(document);
    const QList<ZRXMLNode> records = parsedDocument.rootElement().nodesForXPath(QStringLiteral(".//record"));
    ASSERT_EQ(records.size(), 2);

    // The operation gets its own element object and an empty observer, so nothing is reported
    // anywhere.
    const auto operation = std::make_shared<ZRImportOperationEndnoteXML>(
        std::make_shared<ZRXMLElement>(records.at(0).toElement()), endnote(), std::weak_ptr<ZROperationObserver>());
    // Called by hand and not through a queue, start does its work before it returns, so the
    // results can be read on the next line.
    operation->start();
    const std::shared_ptr<ZRPDF> file = operation->pdf();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->temporary());
    EXPECT_EQ(file->original_path(), path);
    EXPECT_EQ(file->caption(), QStringLiteral("My Paper.pdf"));
    EXPECT_EQ(file->pages(), 2);
    // This mark tells a file named by the record apart from other files of a publication.
    EXPECT_TRUE(file->extensiblePropertyForKey(ZRPDFLinkedFromRecordKey).toBool());
    // The result carries the very same publication object that the operation returns, not a copy.
    EXPECT_EQ(ZRImportOperation::publicationFromResult(operation->result()), operation->publication());

    const auto missing = std::make_shared<ZRImportOperationEndnoteXML>(
        std::make_shared<ZRXMLElement>(records.at(1).toElement()), endnote(), std::weak_ptr<ZROperationObserver>());
    missing->start();
    // A path to a file that is not there gives no file record, yet the publication keeps the path
    // it was given.
    EXPECT_FALSE(missing->pdf());
    EXPECT_EQ(property(*missing->publication(), QStringLiteral("path")), QStringLiteral("/nowhere/none.pdf"));
}

TEST_F(EndnoteXMLImporterTest, TheKeywordOptionMarksEveryPublicationOfTheRun)
{
    const QString document = lowerCaseDocument(QStringLiteral("<record><keywords><keyword>k</keyword></keywords></record>"
                                                              "<record><titles><title>T</title></titles></record>"));
    // The option lives on the shared importer and lasts from one run to the next, so it is set
    // explicitly for both rounds.
    for (const bool on : {false, true}) {
        endnote()->setImportKeywordsCheckBoxState(on);
        const auto publications = controller->importedPublicationsFromString(document, nullptr);
        ASSERT_EQ(publications.size(), 2);
        // The second record has no keywords and must be marked all the same, since the mark
        // belongs to the run and not to the content.
        for (const auto& publication : publications)
            EXPECT_EQ(publication->tempPropertyDict().contains(ZRTreatKeywordsAsTagsKey), on);
    }
    QStringList asked;
    // Takes the place of the question to the user: it notes the message and answers no.
    ZRImporter::setKeywordAlertPresenter([&](const QString& message, const QString&, const QString&, const QString&) {
        asked.append(message);
        return false;
    });
    endnote()->setImportKeywordsCheckBoxState(true);
    endnote()->toggleImportKeywords();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Are you sure you wish to import Endnote keywords?")});
    // The option was on before the call. The refusal must turn it off, and the next line checks
    // that nothing was written to the library's metadata.
    EXPECT_FALSE(endnote()->importKeywordsCheckBoxState());
    EXPECT_TRUE(library()->metadataValueForKey(ZRImporterEndnoteXML::importKeywordsKey).isNull());
}

TEST_F(EndnoteXMLImporterTest, RecordsImportedOnTheQueueAreStoredEachFromItsOwnCopy)
{
    QString records;
    for (int index = 0; index < 6; ++index) {
        // The placeholder occurs twice, so one call numbers both title and year: index 3 gives
        // "Paper 3" and 2003.
        records += QStringLiteral("<record><ref-type>17</ref-type><titles><title>Paper %1</title></titles>"
                                  "<contributors><authors><author>Berg, Jan</author></authors></contributors>"
                                  "<dates><year>200%1</year></dates></record>")
                       .arg(index);
    }
    const QString path = writeHomeFile(QStringLiteral("queued.xml"), lowerCaseDocument(records).toUtf8());
    const auto observer = std::make_shared<RecordingObserver>();
    // Unlike the tests that only ask for publications, this import runs on the queue and stores
    // its records, so the test has to wait for the observer to report the end.
    controller->importFileURLs({QUrl::fromLocalFile(path)}, endnote(), observer);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->finished(); }, 60s));
    // The titles are read back from the database, not from objects in memory. Sorting makes the
    // check independent of the order in which the records were stored, and single digits sort the
    // same as text and as numbers.
    const auto rows = library()->executeQuery(
        QStringLiteral("SELECT title FROM Publication WHERE title LIKE 'Paper %' ORDER BY title"));
    ASSERT_TRUE(rows);
    QStringList titles;
    for (const QVariantMap& row : *rows)
        titles.append(row.value(QStringLiteral("title")).toString());
    // Each title must appear exactly once. Operations that shared one record element could store
    // one paper twice and lose another.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Paper 0"), QStringLiteral("Paper 1"), QStringLiteral("Paper 2"),
                          QStringLiteral("Paper 3"), QStringLiteral("Paper 4"), QStringLiteral("Paper 5")}));
}

} // namespace
