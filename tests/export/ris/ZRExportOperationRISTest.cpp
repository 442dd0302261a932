/*
 * Exports stored publications as RIS and compares the text with the expected tag lines. With no
 * destination the operation leaves the text in its result, which exported returns; with a file
 * address it writes the file and leaves the result invalid. Some tests feed the written names back
 * through the import parsers to prove the round trip, and others call the static functions for
 * types, dates and values directly. In the name tests the links to people are saved after their
 * article, so its caches are cleared before the export.
 */
#include "ZRFoundation/export/ris/ZRExportOperationRIS.h"

#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {

using zr::test::exporting::NoDelegate;

using zr::test::u;

class RISExport : public zr::test::exporting::StoredRecords {
protected:
    std::shared_ptr<ZRExportOperationRIS> operation(const ZRExportPublicationList& list, const QUrl& destination = {})
    {
        return std::make_shared<ZRExportOperationRIS>(
            list, ZRExportCollectionList{}, destination, delegate, std::weak_ptr<ZROperationObserver>());
    }
    QString exported(const ZRExportPublicationList& list)
    {
        const auto op = operation(list);
        op->performOperation();
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        return op->result().toString();
    }
    // The address line for a publication without a DOI, built on its uuid. One with a DOI gets an
    // address built on that instead, as the journal article test shows.
    QString l3(const std::shared_ptr<ZRPublication>& publication) const
    {
        return u("L3  - tomely3://publication/uuid/") + publication->uuid() + u("\n");
    }

    // One delegate serves the operations of a test and lives as long as the fixture.
    std::shared_ptr<NoDelegate> delegate = std::make_shared<NoDelegate>();
};

TEST_F(RISExport, AJournalArticleWritesEveryLineInOrder)
{
    auto article = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Gnats & Midges")},
        {u("subtitle"), u("A survey")}, {u("publication_date"), dateCode(u("2010"), u("3"))},
        {u("notes"), u("Read twice")}, {u("summary"), u("About gnats.")}, {u("volume"), u("12")},
        {u("number"), u("3")}, {u("startpage"), u("101")}, {u("endpage"), u("109")}, {u("place"), u("Oslo")},
        {u("publisher"), u("Own Press")}, {u("institution"), u("Gnat Institute")}, {u("doi"), u("10.1000/gnat.1")}});
    article->setIssn(u("1234-5678"));
    article->setUrl(u("https://example.org/g"));
    ASSERT_TRUE(article->save());
    // The container supplies T2, J2 and the first PB line. The article's own publisher follows as
    // a second PB after the place, so the two must differ here to show which is which.
    inContainer(article, {{u("title"), u("Journal of Gnats")}, {u("abbreviation"), u("J. Gnats")}, {u("publisher"), u("Gnat Society")}});
    addPerson(article, u("Anne"), u("Smith"));
    addPerson(article, u("Bo"), u("Jones"));
    // The last argument is the contributor's role: 1 is written as A2 and 2 as A3, while the two
    // people added without it come out as A1 in the order they were added.
    addPerson(article, u("Cy"), u("Editor"), 1);
    addPerson(article, u("Di"), u("Lens"), 2);
    addTag(article, u("insects"));
    // The path is percent-encoded in the L1 line: the space becomes %20 and ü its two UTF-8 bytes,
    // %C3%BC.
    addPrimaryFile(article, u("My Papers/gnats ü.pdf"));

    // The whole record is compared, so a line that is missing, added or moved fails the test. The
    // month 3 is padded to 03 and the unset day leaves its place empty, and the DOI appears in
    // three lines: L3, M3 and DO.
    EXPECT_EQ(exported({article}).toStdString(),
        (u("TY  - JOUR\n"
          "ID  - ") + article->uuid() + u("\n"
          "T1  - Gnats & Midges\n"
          "A1  - Smith, Anne\n"
          "A1  - Jones, Bo\n"
          "A2  - Editor, Cy\n"
          "A3  - Lens, Di\n"
          "Y1  - 2010/03//\n"
          "N1  - Read twice\n"
          "N2  - About gnats.\n"
          "KW  - insects\n"
          "T2  - Journal of Gnats\n"
          "J2  - J. Gnats\n"
          "PB  - Gnat Society\n"
          "VL  - 12\n"
          "IS  - 3\n"
          "SP  - 101\n"
          "EP  - 109\n"
          "CY  - Oslo\n"
          "PB  - Own Press\n"
          "SN  - 1234-5678\n"
          "AD  - Gnat Institute\n"
          "UR  - https://example.org/g\n"
          "L1  - file://localhost") + escapedHome() + u("/My%20Papers/gnats%20%C3%BC.pdf\n"
          "L3  - tomely3://publication/doi/10.1000/gnat.1\n"
          "M3  - 10.1000/gnat.1\n"
          "DO  - 10.1000/gnat.1\n"
          "ER  - \n\n")).toStdString());
}

// A body's name ends in a comma, and reads back whole and as a body; a
// person's reads back as that person.
TEST_F(RISExport, ABodysNameEndsInACommaAndReadsBackWhole)
{
    auto article = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("A Directory")}});
    const struct {
        const char *last, *first;
        bool body;
        const char* written;
    } cases[]{{"UK TeX Users Group", "", true, "UK TeX Users Group,"}, {"Smith", "Anne", false, "Smith, Anne"},
        {"Alexandre de Chypre", "", true, "Alexandre de Chypre,"}};
    // The rising priority gives the authors a definite order.
    qint64 priority = 0;
    for (const auto& item : cases) {
        QVariantMap name{{u("lastName"), u(item.last)}};
        // The key is left out for a body, so that its name holds no empty first name.
        if (*item.first)
            name.insert(u("firstName"), u(item.first));
        const auto author = zr::test::model::savedAuthor(store, name, item.body);
        EXPECT_TRUE(zr::test::model::link(store, author, article->uuid(), 0, priority++)->save());
    }
    // The links were saved after the article was made, so what it has cached about its
    // contributors must go before the export reads them.
    article->clearCaches();
    const QString text = exported({article});
    for (const auto& item : cases) {
        SCOPED_TRACE(item.last);
        EXPECT_TRUE(text.contains(u("A1  - ") + u(item.written) + u("\n"))) << text.toStdString();
        // The trailing comma is what tells the parser that the whole text is one name: UK TeX
        // Users Group, must not be split into given and family names.
        const QVariantMap read = zr::import::parsedContributorName(u(item.written));
        EXPECT_EQ(read.value(u("lastName")).toString(), u(item.last));
        EXPECT_EQ(read.value(u("institutional")).toBool(), item.body);
        EXPECT_EQ(zr::import::parsedNameOrBody(u(item.written)).value(u("lastName")).toString(), u(item.last));
    }
}

// A family name holding a comma (kept whole as its source braced it) is
// written braced and reads back whole, by the RIS reading and by the name
// reading EndNote's uses; a suffix of its own stays the suffix.
TEST_F(RISExport, AFamilyNameHoldingACommaReadsBackWhole)
{
    auto article = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Robot Hands")}});
    const struct {
        const char *particle, *last, *first, *suffix;
        const char* written;
    } cases[]{{"", "Salisbury, Jr.", "J. K.", "", "{Salisbury, Jr.}, J. K."},
        {"", "Celoni, S.J.", "James R.", "", "{Celoni, S.J.}, James R."},
        {"de", "Vries, Sr.", "Jan", "", "de {Vries, Sr.}, Jan"},
        {"", "Stewart", "Thomas W.", "Jr.", "Stewart Jr., Thomas W."}};
    // The braces go round the family name alone, so de and Vries, Sr. become de {Vries, Sr.}, Jan.
    // Stewart has no comma of its own, so its separate suffix is added without braces before the
    // comma.
    qint64 priority = 0;
    for (const auto& item : cases) {
        QVariantMap name{{u("lastName"), u(item.last)}, {u("firstName"), u(item.first)}};
        if (*item.particle)
            name.insert(u("nonDroppingParticle"), u(item.particle));
        if (*item.suffix)
            name.insert(u("suffix"), u(item.suffix));
        const auto author = zr::test::model::savedAuthor(store, name, false);
        EXPECT_TRUE(zr::test::model::link(store, author, article->uuid(), 0, priority++)->save());
    }
    article->clearCaches();
    const QString text = exported({article});
    for (const auto& item : cases) {
        SCOPED_TRACE(item.written);
        EXPECT_TRUE(text.contains(u("A1  - ") + u(item.written) + u("\n"))) << text.toStdString();
        // Both parsers must give the same parts, since either may be the one that reads such a
        // name.
        for (const QVariantMap& read :
            {zr::import::parsedContributorName(u(item.written)), zr::import::parsedNameOrBody(u(item.written))}) {
            EXPECT_EQ(read.value(u("lastName")).toString(), u(item.last));
            // The given names may be divided between firstName and middleNames. Joining the
            // non-empty parts with a space restores the text: Jan alone stays Jan, and Thomas with
            // W. gives Thomas W. again.
            QStringList given{read.value(u("firstName")).toString(), read.value(u("middleNames")).toString()};
            given.removeAll(QString());
            EXPECT_EQ(given.join(u' '), u(item.first));
            EXPECT_EQ(read.value(u("suffix")).toString(), u(item.suffix));
            EXPECT_FALSE(read.value(u("institutional")).toBool());
        }
    }
}

// Libraries filled by earlier imports hold some DOIs as resolver addresses.
TEST_F(RISExport, ADOIHeldAsAResolverAddressIsWrittenBare)
{
    // The resolver part of the address is dropped, and the bare DOI goes into both the M3 and the
    // DO line.
    auto article = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Forms")},
        {u("doi"), u("https://doi.org/10.1111/cgf.13540")}});
    const QString text = exported({article});
    EXPECT_TRUE(text.contains(u("\nM3  - 10.1111/cgf.13540\nDO  - 10.1111/cgf.13540\n"))) << text.toStdString();
}

TEST_F(RISExport, APublicationWithoutValuesKeepsItsIdentifierAndAddressAndRecordsAreSeparated)
{
    auto first = stored({{u("type"), 999}, {u("subtype"), 999}});
    auto second = stored({{u("type"), 999}, {u("subtype"), 999}});
    // Without a title there is no T1 line. The blank line after ER separates the records and also
    // follows the last one.
    EXPECT_EQ(exported({first, second}),
        u("TY  - JOUR\nID  - ") + first->uuid() + u("\n") + l3(first) + u("ER  - \n\n")
            + u("TY  - JOUR\nID  - ") + second->uuid() + u("\n") + l3(second) + u("ER  - \n\n"));
}

TEST_F(RISExport, SubtypesMapToTheirTypes)
{
    // The pairs cover subtypes with a tag of their own and others that fall back. For example 399
    // is not listed, but 721, 999 and -199 are, and they come out as JOUR, the general fallback,
    // while 704 to 750 give GEN.
    const std::vector<std::pair<qint64, const char*>> cases{{-1010, "CHAP"}, {-1000, "CHAP"}, {-300, "ELEC"},
        {403, "ELEC"}, {-205, "CONF"}, {-200, "CONF"}, {420, "CONF"}, {-110, "SER"}, {0, "BOOK"}, {40, "BOOK"},
        {10, "THES"}, {30, "PAMP"}, {99, "UNPB"}, {410, "UNPB"}, {318, "ART"}, {301, "MAP"}, {314, "SLIDE"},
        {350, "SLIDE"}, {315, "ABST"}, {331, "SOUND"}, {321, "VIDEO"}, {322, "MPCT"}, {326, "ADVS"},
        {324, "MUSIC"}, {345, "DATA"}, {341, "COMP"}, {401, "MGZN"}, {402, "NEWS"}, {500, "PAT"}, {526, "CASE"},
        {511, "HEAR"}, {520, "BILL"}, {521, "STAT"}, {528, "UNBILL"}, {525, "GEN"}, {703, "RPRT"}, {712, "CTLG"},
        {704, "GEN"}, {716, "GEN"}, {720, "GEN"}, {750, "GEN"}, {799, "PCOMM"}, {415, "JOUR"}, {400, "JOUR"},
        {721, "JOUR"}, {999, "JOUR"}, {-199, "JOUR"}};
    for (const auto& [subtype, tag] : cases) {
        // A temporary publication is enough, as the mapping is asked for the subtype alone and
        // nothing is exported.
        auto publication = ZRPublication::temporaryPublication();
        publication->setSubtype(subtype);
        EXPECT_EQ(ZRExportOperationRIS::entryTypeForRISType(ZRExportOperationRIS::risTypeForPublication(*publication)),
            QLatin1String(tag))
            << subtype;
    }
    // No subtype in the table leads to ICOMM, so its tag is checked through the constant. Numbers
    // that are no known type, here 34 and -1, give JOUR.
    EXPECT_EQ(ZRExportOperationRIS::entryTypeForRISType(ZRRISTypeICOMM), u("ICOMM"));
    EXPECT_EQ(ZRExportOperationRIS::entryTypeForRISType(34), u("JOUR"));
    EXPECT_EQ(ZRExportOperationRIS::entryTypeForRISType(-1), u("JOUR"));
}

TEST_F(RISExport, BooksChaptersAndArticlesPlaceTheirTitles)
{
    // A book's title goes into BT and it has no T1 line. A chapter has its own title in T1 and the
    // book's in both BT and T2.
    auto book = stored({{u("type"), 0}, {u("subtype"), 0}, {u("title"), u("The Book")}});
    auto chapter = stored({{u("type"), -1000}, {u("subtype"), -1000}, {u("title"), u("A Chapter")}});
    inContainer(chapter, {{u("type"), 0}, {u("subtype"), 0}, {u("title"), u("The Book")}});
    // This chapter has no container, so its subtitle takes the place of the book's title. For an
    // article without a container the subtitle goes into T2 alone.
    auto looseChapter = stored({{u("type"), -1000}, {u("subtype"), -1000}, {u("title"), u("Loose"), }, {u("subtitle"), u("Its Book")}});
    auto article = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Lone"), }, {u("subtitle"), u("Sub")}});

    const QString text = exported({book, chapter, looseChapter, article});
    // The text is cut at the record ends. The last end leaves an empty piece behind it, which
    // SkipEmptyParts drops, so four publications give four records.
    const QStringList records = text.split(u("ER  - \n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 4);
    EXPECT_TRUE(records[0].contains(u("\nBT  - The Book\n")) && !records[0].contains(u("T1  -")));
    EXPECT_TRUE(records[1].contains(u("T1  - A Chapter\nBT  - The Book\n")));
    EXPECT_TRUE(records[1].contains(u("T2  - The Book\n")));
    EXPECT_TRUE(records[2].contains(u("T1  - Loose\nBT  - Its Book\nT2  - Its Book\n")));
    EXPECT_TRUE(records[3].contains(u("T1  - Lone\nT2  - Sub\n")));
}

TEST_F(RISExport, DatesCarryOnlyThePartsThatAreSet)
{
    // The three slashes stay whatever is missing, so a reader can tell the parts by position. The
    // month 3 is padded to 03, and Spring, which is no month number, leaves its place empty.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> cases{
        {"2010", "", "", "2010///"}, {"2010", "3", "", "2010/03//"}, {"2010", "12", "5", "2010/12/05"},
        {"1999", "Spring", "", "1999///"}};
    for (const auto& [year, month, day, expected] : cases) {
        const ZRComposedDate date = ZRComposedDate::composedDateWithYear(u(year), u(month), u(day));
        EXPECT_EQ(ZRExportOperationRIS::risDateString(date).value_or(u("<none>")), u(expected)) << year << month << day;
    }
    // A date without components gives no value at all, which differs from an empty string.
    EXPECT_FALSE(ZRExportOperationRIS::risDateString(ZRComposedDate::composedDateWithDateComponents()).has_value());
}

TEST_F(RISExport, MultiLineValuesCannotStartNewTagLines)
{
    // In the third case \r\n and the lone \r both become \n, and the two lines shaped like tags
    // get a leading space. The line T2 - not a tag has one space before its dash instead of two,
    // so it is no tag line and stays as it is.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"one line", "one line"},
        {"first\nsecond", "first\nsecond"},
        {"first\r\nER  - fake end\rKW  - fake", "first\n ER  - fake end\n KW  - fake"},
        {"a\nA1  - Impostor, Ivan\nT2 - not a tag", "a\n A1  - Impostor, Ivan\nT2 - not a tag"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ZRExportOperationRIS::risValue(u(value)), u(expected)) << value;

    auto publication = stored({{u("type"), 400}, {u("subtype"), 400}, {u("notes"), u("ok\nER  - \nKW  - x")}});
    const QString text = exported({publication});
    EXPECT_TRUE(text.contains(u("N1  - ok\n ER  - \n KW  - x\n")));
    // The count finds the record's own end only. The note's ER line now starts with a space and so
    // does not match a line break followed directly by ER.
    EXPECT_EQ(text.count(u("\nER  - ")), 1);
    EXPECT_FALSE(text.contains(u("\nKW  - ")));
}

TEST_F(RISExport, WritesTheFileOrReportsAnUnwritableDestination)
{
    auto publication = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Written")}});
    const QString path = QDir(zr::test::testHomePath()).filePath(u("out.ris"));
    auto written = operation({publication}, QUrl::fromLocalFile(path));
    written->performOperation();
    EXPECT_TRUE(written->error().isNull());
    // Text that went to a file is not kept in the result as well.
    EXPECT_FALSE(written->result().isValid());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must hold the same text as an export without a destination, so both ways out share
    // one expected form.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), exported({publication}));

    // The parent folder does not exist, so the file cannot be created, and the error carries the
    // operation's domain and a message fit to show the user.
    auto refused = operation({publication}, QUrl::fromLocalFile(u("/nonexistent-folder/out.ris")));
    refused->performOperation();
    EXPECT_EQ(refused->error().code(), 1101);
    EXPECT_EQ(refused->error().domain(), u("ZRExportOperationRIS"));
    EXPECT_EQ(refused->error().localizedDescription(), u("The destination you want to export to does not seem to be writable."));
}

} // namespace
