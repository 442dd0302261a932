/*
 * Tests the export of publications to EndNote XML in its two dialects, one with lower-case element
 * names and one with upper-case names. Most tests store a publication through the fixture, let the
 * exporter choose its EndNote type, build one record element in memory and query it by XPath or by
 * the ordered names of its children. Escaping and failure are checked through a whole export to a
 * path instead, because text in the element tree is still unescaped. The type table, contributor
 * groups and month-and-day text come straight from the exporter's static functions.
 */
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

namespace {

using zr::test::u;

using Export = ZRExportOperationEndnoteXML;

// Offers two routes through the exporter: recordOf stops at the element tree, while written goes
// on to a file and reads it back. Tests that need a well-filled record start from article, which
// builds a new publication on each call.
class EndnoteXMLExport : public zr::test::exporting::StoredRecords {
protected:
    // The type is worked out first and passed in, so a record is tested with the type its own
    // subtype, kind and editors lead to. The path is only text for the database element; nothing
    // is written there.
    static ZRXMLElement recordOf(const std::shared_ptr<ZRPublication>& publication, qint64 format, qint64 sourceFormat = 0)
    {
        return Export::recordForPublication(*publication, Export::endnoteTypeForPublication(*publication), format,
            sourceFormat, u("/out/Library.xml"));
    }
    // Keeps document order and repeated names, so comparing the joined list catches a missing, an
    // extra and a misplaced element at once.
    static QStringList childNames(const ZRXMLElement& element)
    {
        QStringList names;
        for (const ZRXMLElement& child : element.childElements())
            names.append(child.name());
        return names;
    }
    // Returns the first match only. The marker for no match differs from an empty string, so an
    // absent element cannot pass for one that is present but empty.
    static QString text(const ZRXMLElement& element, const QString& path)
    {
        const QList<ZRXMLNode> nodes = element.nodesForXPath(path);
        return nodes.isEmpty() ? u("<none>") : nodes.first().stringValue();
    }
    // Title, publisher, URL and file name each carry an ampersand, and the journal has both a full
    // and an abbreviated title, so a test can tell which of the two was used. Anne Smith gets the
    // default role, which exports as author; role 1 is the editor.
    std::shared_ptr<ZRPublication> article()
    {
        auto publication = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Salt & Pepper")},
            {u("subtitle"), u("Short")}, {u("publication_date"), dateCode(u("2010"), u("3"), u("7"))},
            {u("publisher"), u("Smith & Sons")}, {u("volume"), u("4")}});
        publication->setUrl(u("https://example.org/?a=1&b=2"));
        EXPECT_TRUE(publication->save());
        inContainer(publication, {{u("title"), u("Journal of Condiments")}, {u("abbreviation"), u("J. Cond.")}});
        addPerson(publication, u("Anne"), u("Smith"));
        addPerson(publication, u("Cy"), u("Editor"), 1);
        addTag(publication, u("spice"));
        addPrimaryFile(publication, u("papers/salt & pepper.pdf"));
        return publication;
    }
    // Uses EXPECT rather than ASSERT because a GoogleTest ASSERT can only return from a void
    // function. After a failed export or open the test goes on with whatever could be read,
    // possibly an empty string.
    QString written(const ZRExportPublicationList& list, qint64 format, const QString& name)
    {
        const QString path = QDir(zr::test::testHomePath()).filePath(name);
        ZRError error;
        EXPECT_TRUE(Export::exportPublications(list, format, 0, path, &error)) << error.debugDescription().toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
};

TEST_F(EndnoteXMLExport, LowerCaseRecordsHoldEveryPartInTheFixedOrder)
{
    auto publication = article();
    // Both ids are needed to tell the fields apart: the PMC id must land in custom2 and the arXiv
    // id in accession-num.
    publication->setRepositoryID(u("PMC77"), ZRRepositoryIDSourcePMC);
    publication->setRepositoryID(u("1234.5678"), u("org.arxiv"));
    const ZRXMLElement record = recordOf(publication, ZREndnoteXMLFormatLowerCase);
    EXPECT_EQ(childNames(record).join(u(",")),
        u("database,source-app,rec-number,ref-type,contributors,titles,periodical,label,custom3,custom2,"
          "accession-num,keywords,urls,dates,volume,publisher"));
    // The path attribute holds the whole destination, the element's text only its last component.
    EXPECT_EQ(text(record, u("database/@path")), u("/out/Library.xml"));
    EXPECT_EQ(text(record, u("database")), u("Library.xml"));
    EXPECT_EQ(text(record, u("rec-number")), QString::number(*publication->rowUID()));
    EXPECT_EQ(text(record, u("ref-type")), u("17"));
    EXPECT_EQ(text(record, u("ref-type/@name")), u("Journal Article"));
    EXPECT_EQ(childNames(record.elementForName(u("contributors"))), (QStringList{u("authors"), u("secondary-authors")}));
    EXPECT_EQ(text(record, u("contributors/authors/author/style")), u("Smith, Anne"));
    EXPECT_EQ(text(record, u("contributors/authors/author/style/@size")), u("100%"));
    EXPECT_EQ(text(record, u("contributors/secondary-authors/author/style")), u("Editor, Cy"));
    EXPECT_EQ(childNames(record.elementForName(u("titles"))), (QStringList{u("title"), u("short-title"), u("secondary-title")}));
    // With source format 0 the full journal title is used here although an abbreviation exists;
    // the abbreviation shows up only in abbr-1.
    EXPECT_EQ(text(record, u("titles/secondary-title/style")), u("Journal of Condiments"));
    EXPECT_EQ(text(record, u("periodical/abbr-1/style")), u("J. Cond."));
    EXPECT_EQ(text(record, u("periodical/full-title/style")), u("Journal of Condiments"));
    EXPECT_EQ(text(record, u("label")), publication->endnoteLabel());
    EXPECT_EQ(text(record, u("custom3")), u("tomely3://publication/uuid/") + publication->uuid());
    EXPECT_EQ(text(record, u("custom2")), u("PMC77"));
    // Without a PubMed id the first other repository id stands in; PMC never does.
    EXPECT_EQ(text(record, u("accession-num")), u("1234.5678"));
    EXPECT_EQ(text(record, u("keywords/keyword/style")), u("spice"));
    // The ampersand is plain here because XML escaping happens when the tree is written out. The
    // file URL below is percent-encoded already in the tree: the space becomes %20 and the
    // ampersand %26.
    EXPECT_EQ(text(record, u("urls/related-urls/url/style")), u("https://example.org/?a=1&b=2"));
    EXPECT_EQ(text(record, u("urls/pdf-urls/url/style")), u("file://localhost") + escapedHome() + u("/papers/salt%20%26%20pepper.pdf"));
    EXPECT_EQ(text(record, u("dates/year/style")), u("2010"));
    EXPECT_EQ(text(record, u("dates/pub-dates/date/style")), u("Mar 7"));
    EXPECT_EQ(text(record, u("publisher/style")), u("Smith & Sons"));
}

TEST_F(EndnoteXMLExport, UpperCaseRecordsWriteTheirOwnSmallerSet)
{
    auto publication = article();
    // The id has no element in the upper-case list below, so setting it proves that this dialect
    // leaves it out.
    publication->setRepositoryID(u("999"), ZRRepositoryIDSourcePUBMED);
    const ZRXMLElement record = recordOf(publication, ZREndnoteXMLFormatUpperCase);
    EXPECT_EQ(childNames(record).join(u(",")),
        u("REFNUM,REFERENCE_TYPE,AUTHORS,TITLE,SECONDARY_TITLE,LABEL,KEYWORDS,PDF,URL,YEAR,DATE,VOLUME,PUBLISHER"));
    EXPECT_EQ(text(record, u("AUTHORS/AUTHOR")), u("Smith, Anne"));
    // The article also has an editor, who must not slip in among the authors.
    EXPECT_EQ(record.nodesForXPath(u("AUTHORS/AUTHOR")).size(), 1);
    // Unlike the lower-case dialect, this one prefers the abbreviated journal title even with
    // source format 0.
    EXPECT_EQ(text(record, u("SECONDARY_TITLE")), u("J. Cond."));
    EXPECT_EQ(text(record, u("KEYWORDS/KEYWORD")), u("spice"));
    EXPECT_EQ(text(record, u("DATE")), u("Mar 7"));
    EXPECT_TRUE(record.nodesForXPath(u(".//style")).isEmpty());
}

TEST_F(EndnoteXMLExport, AmpersandsReachTheFileEscapedOnceInBothDialects)
{
    auto publication = article();
    for (const auto& [format, name] : {std::pair{ZREndnoteXMLFormatLowerCase, "lower.xml"}, std::pair{ZREndnoteXMLFormatUpperCase, "upper.xml"}}) {
        const QString file = written({publication}, format, u(name));
        EXPECT_TRUE(file.contains(u("Salt &amp; Pepper"))) << name;
        EXPECT_TRUE(file.contains(u("Smith &amp; Sons"))) << name;
        // A text escaped twice would contain this sequence, and the two checks above would not
        // notice it in another field.
        EXPECT_FALSE(file.contains(u("&amp;amp;"))) << name;
        // Pretty-printed: one element per line.
        EXPECT_GT(file.count(QLatin1Char('\n')), 10) << name;
        const ZRXMLDocument read = ZRXMLDocument::fromString(file);
        ASSERT_FALSE(read.isNull()) << name;
        // Matching on the local name serves both dialects. It compares whole names, so
        // secondary-title and short-title do not match; trimming drops white space the pretty
        // printer may put around the text.
        EXPECT_EQ(read.nodesForXPath(u("//*[local-name()='TITLE' or local-name()='title']")).first().stringValue().trimmed(),
            u("Salt & Pepper"))
            << name;
    }
}

TEST_F(EndnoteXMLExport, SubtypesKindsAndEditorsChooseTheType)
{
    // The first three fields are input, the last two the expected type number and its name. Kind
    // is the untranslated source text.
    struct Case {
        qint64 subtype;
        const char* kind;
        const char* editors;
        int type;
        const char* name;
    };
    // Some rows differ in one input only. Subtype 0 gives 6 without editors and 28 with them, and
    // -300 gives 56 or 12 depending on the kind. Dictionary yields 52 even with editors, so kind
    // goes before editors. Subtypes such as 345, 499 and -199 fall through to Generic.
    const std::vector<Case> cases{{-1000, "", "", 5, "Book Section"}, {-300, "Blog post", "", 56, "Blog"},
        {-300, "Wiki", "", 12, "Web Page"}, {-203, "", "", 26, "Personal Communication"}, {750, "", "", 26, "Personal Communication"},
        {-200, "", "", 10, "Conference Proceedings"}, {314, "", "", 10, "Conference Proceedings"}, {326, "", "", 57, "Serial"},
        {0, "", "", 6, "Book"}, {0, "", "Ed, A", 28, "Edited Book"}, {1, "Dictionary", "Ed, A", 52, "Dictionary"},
        {0, "Classical Work", "", 49, "Classical Work"}, {0, "Encyclopedia", "", 53, "Encyclopedia"},
        {0, "Ancient Text", "", 51, "Ancient Text"}, {10, "", "", 32, "Thesis"}, {20, "", "", 44, "Electronic Book"},
        {30, "", "", 24, "Pamphlet"}, {40, "", "", 36, "Manuscript"}, {410, "", "", 34, "Unpublished Work"},
        {318, "", "", 2, "Artwork"}, {301, "", "", 20, "Map"}, {310, "", "", 37, "Figure"}, {317, "", "", 38, "Chart or Table"},
        {312, "", "", 39, "Equation"}, {331, "", "", 3, "Audiovisual Material"}, {322, "", "", 21, "Film or Broadcast"},
        {340, "", "", 48, "Online Multimedia"}, {341, "", "", 9, "Computer Program"}, {344, "", "", 45, "Online Database"},
        {415, "", "", 17, "Journal Article"}, {401, "", "", 19, "Magazine Article"}, {402, "", "", 23, "Newspaper Article"},
        {403, "", "", 12, "Web Page"}, {420, "", "", 47, "Conference Paper"}, {500, "", "", 25, "Patent"},
        {510, "", "", 7, "Case"}, {511, "", "", 14, "Hearing"}, {527, "", "", 4, "Bill"}, {521, "", "", 31, "Statute"},
        {528, "", "", 46, "Government Document"}, {524, "", "", 50, "Legal Rule or Regulation"},
        {599, "", "", 50, "Legal Rule or Regulation"}, {701, "", "", 27, "Report"}, {710, "", "", 27, "Report"},
        {703, "", "", 54, "Grant"}, {712, "", "", 8, "Catalog"}, {720, "", "", 58, "Standard"}, {345, "", "", 13, "Generic"},
        {499, "", "", 13, "Generic"}, {-100 - 99, "", "", 13, "Generic"}};
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        publication->setSubtype(c.subtype);
        // The kind is stored as the user would see it, so it is translated in the ZRPublication
        // context before it is set. The comparison then also holds under a loaded translation.
        publication->setValue(QCoreApplication::translate("ZRPublication", c.kind), u("kind"));
        publication->setEditor_string(u(c.editors));
        const int type = Export::endnoteTypeForPublication(*publication);
        EXPECT_EQ(type, c.type) << c.subtype << " " << c.kind;
        EXPECT_EQ(Export::endnoteTypeName(type), u(c.name)) << c.subtype;
    }
    // An unknown type number is named Journal Article, whereas an unknown subtype becomes type 13,
    // Generic. These are two separate fallbacks.
    EXPECT_EQ(Export::endnoteTypeName(99), u("Journal Article"));
}

TEST_F(EndnoteXMLExport, ContributorGroupsFollowTheType)
{
    // Groups are indexed by contributor role 0 to 3. Two roles may share a group: for type 28
    // roles 0 and 1 both give authors.
    struct Case {
        int type;
        std::array<const char*, 4> groups;
    };
    const std::vector<Case> cases{
        {7, {"secondary-authors", "secondary-authors", "subsidiary-authors", "translated-authors"}},
        {14, {"authors", "subsidiary-authors", "secondary-authors", "translated-authors"}},
        {21, {"subsidiary-authors", "translated-authors", "authors", "secondary-authors"}},
        {25, {"authors", "authors", "subsidiary-authors", "translated-authors"}},
        {28, {"authors", "authors", "translated-authors", "subsidiary-authors"}},
        {52, {"authors", "secondary-authors", "translated-authors", "subsidiary-authors"}},
        {17, {"authors", "secondary-authors", "subsidiary-authors", "translated-authors"}}};
    for (const Case& c : cases) {
        for (qint64 role = 0; role < 4; ++role)
            EXPECT_EQ(Export::contributorGroupName(c.type, role, ZREndnoteXMLFormatLowerCase), u(c.groups[role]))
                << c.type << " role " << role;
    }

    // An edited book writes its editors among the authors, after them.
    auto book = stored({{u("type"), 0}, {u("subtype"), 0}, {u("title"), u("Edited")}});
    addPerson(book, u("Anne"), u("Writer"));
    addPerson(book, u("Bo"), u("Editor"), 1);
    addPerson(book, u("Cy"), u("Translator"), 3);
    // Subtype 0 becomes an edited book only when the editor string is filled, so this must come
    // before the record is built.
    book->setEditor_string(u("Editor, B"));
    const ZRXMLElement record = recordOf(book, ZREndnoteXMLFormatLowerCase);
    EXPECT_EQ(text(record, u("ref-type")), u("28"));
    // Roles that share a group name still get an element each, hence authors twice. The
    // translator, role 3, goes to subsidiary-authors for type 28, and role 2 has nobody and writes
    // nothing.
    EXPECT_EQ(childNames(record.elementForName(u("contributors"))),
        (QStringList{u("authors"), u("authors"), u("subsidiary-authors")}));
    QStringList names;
    for (const ZRXMLNode& node : record.nodesForXPath(u("contributors/authors/author/style")))
        names.append(node.stringValue());
    EXPECT_EQ(names, (QStringList{u("Writer, Anne"), u("Editor, Bo")}));
}

TEST_F(EndnoteXMLExport, SourceFormatAndContainersChooseTheContainerTitles)
{
    // Four cases: a journal with an abbreviation, one without, a chapter whose subtitle names its
    // book, and an article with no container at all.
    auto withAbbreviation = article();
    auto withoutAbbreviation = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Plain")}});
    inContainer(withoutAbbreviation, {{u("title"), u("Full Journal")}});
    auto chapter = stored({{u("type"), -1000}, {u("subtype"), -1000}, {u("title"), u("Ch"), }, {u("subtitle"), u("Its Book")}});
    auto loose = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Loose"), }, {u("subtitle"), u("Sub")}});

    // Source format 1 asks for the abbreviated title, which then replaces the full one in
    // full-title too.
    const ZRXMLElement abbreviated = recordOf(withAbbreviation, ZREndnoteXMLFormatLowerCase, 1);
    EXPECT_EQ(text(abbreviated, u("titles/secondary-title/style")), u("J. Cond."));
    EXPECT_EQ(text(abbreviated, u("periodical/full-title/style")), u("J. Cond."));
    EXPECT_EQ(text(abbreviated, u("periodical/abbr-1/style")), u("J. Cond."));
    // Without an abbreviation the full title stands in and abbr-1 is left out rather than written
    // empty.
    const ZRXMLElement full = recordOf(withoutAbbreviation, ZREndnoteXMLFormatLowerCase, 1);
    EXPECT_EQ(text(full, u("titles/secondary-title/style")), u("Full Journal"));
    EXPECT_EQ(childNames(full.elementForName(u("periodical"))), QStringList{u("full-title")});
    EXPECT_EQ(text(recordOf(withoutAbbreviation, ZREndnoteXMLFormatUpperCase), u("SECONDARY_TITLE")), u("Full Journal"));
    EXPECT_EQ(text(recordOf(chapter, ZREndnoteXMLFormatLowerCase), u("periodical/full-title/style")), u("Its Book"));
    // The same subtitle is treated differently by dialect: lower case writes no periodical for
    // this article, upper case takes the subtitle as secondary title.
    EXPECT_EQ(text(recordOf(loose, ZREndnoteXMLFormatLowerCase), u("periodical")), u("<none>"));
    EXPECT_EQ(text(recordOf(loose, ZREndnoteXMLFormatUpperCase), u("SECONDARY_TITLE")), u("Sub"));
}

TEST_F(EndnoteXMLExport, APublicationWithoutValuesStillHasItsIdentityParts)
{
    // The lower-case record keeps its contributors and titles elements even when they have no
    // content; the upper-case one drops such groups.
    auto bare = stored({{u("type"), 999}, {u("subtype"), 999}});
    EXPECT_EQ(childNames(recordOf(bare, ZREndnoteXMLFormatLowerCase)).join(u(",")),
        u("database,source-app,rec-number,ref-type,contributors,titles,label,custom3"));
    EXPECT_EQ(childNames(recordOf(bare, ZREndnoteXMLFormatUpperCase)).join(u(",")), u("REFNUM,REFERENCE_TYPE,LABEL"));
}

TEST_F(EndnoteXMLExport, MonthAndDayForTheDateElement)
{
    // A season is turned into a month, Spring into Mar. A missing day leaves the month alone, and
    // a year without a month gives an empty string.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> cases{
        {"2010", "3", "7", "Mar 7"}, {"2010", "12", "", "Dec"}, {"2010", "Spring", "", "Mar"}, {"2010", "", "", ""}};
    for (const auto& [year, month, day, expected] : cases)
        EXPECT_EQ(Export::monthDayStringForEndnote(ZRComposedDate::composedDateWithYear(u(year), u(month), u(day))),
            u(expected))
            << year << month << day;
}

TEST_F(EndnoteXMLExport, AnUnwritableDestinationIsReported)
{
    for (const QString& path : {u("/nonexistent-folder/out.xml"), QString()}) {
        ZRError error;
        // The publication list is empty, so the failure can only come from the destination. A
        // missing folder and a null path must report the same code and domain.
        EXPECT_FALSE(Export::exportPublications({}, 0, 0, path, &error));
        EXPECT_EQ(error.code(), 1101);
        EXPECT_EQ(error.domain(), u("ZRExportOperationEndnoteXML"));
    }
}

} // namespace
