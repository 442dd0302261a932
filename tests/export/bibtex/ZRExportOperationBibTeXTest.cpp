/*
 * Runs whole BibTeX exports of publications built in memory and checks the text that comes out.
 * Most tests start from article(), change a few values and pass the result to exported(), which
 * runs the operation at once with a Settings object as its delegate. Several then read the text
 * back through the name, page or record parsers, to show that what is written still means the
 * same. The name of the notes field lives in the user defaults, which outlast a single test, so a
 * test that changes it has to undo that.
 */
#include "ZRFoundation/export/bibtex/ZRExportOperationBibTeX.h"

#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/export/bibtex/BibTeXExportTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

using zr::test::u;

using zr::test::bibtex::Settings;

// The base record for most tests. Its values each need some conversion: an accent, an ampersand
// and a Greek letter in the title, a month as a number, a single hyphen in the pages, a percent
// sign in the notes. It sets a subtype but no type, so a test that compares types has to set one.
std::shared_ptr<ZRPublication> article()
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setSubtype(400);
    publication->setCitekey(u("Smith2001"));
    publication->setTitle(u("The Caf\u00e9 & the {DNA} of \u03b1-Helices"));
    // An institution is held as a last name with a flag. The flag leads to the braces in the
    // output, which keep its words from being read as a person's first and last names.
    publication->setTempAuthorArray({QVariantMap{{u("lastName"), u("World Health Organization")}, {u("institutional"), true}},
        QVariantMap{{u("lastName"), u("Smith")}, {u("firstName"), u("Anne")}}});
    // Both titles are present so that the source format decides which one is written: 0 takes the
    // full title, 1 the abbreviation.
    publication->setTempBundleDict({{u("title"), u("Journal of Gnats")}, {u("abbreviation"), u("J. Gnats")}});
    publication->setYear(u("2001"));
    publication->setMonth(u("3"));
    publication->setVolume(u("12"));
    publication->setPages(u("12-19"));
    publication->setNotes(u("50% done"));
    // Longer than the length at which values are cut below the complete depth, so a complete
    // export shows whether the whole summary gets through.
    publication->setSummary(QString(5000, QLatin1Char('x')));
    return publication;
}

// With no destination the text is simply the operation's result. The caller's pointer keeps the
// settings alive during the run, which matters because the operation holds its delegate weakly.
QString exported(const ZRExportPublicationList& publications, const std::shared_ptr<Settings>& settings, const QUrl& destination = {})
{
    auto operation = std::make_shared<ZRExportOperationBibTeX>(publications, ZRExportCollectionList{}, destination,
                                                                settings, std::weak_ptr<ZROperationObserver>());
    // Called directly instead of through a queue, so the operation has finished when the next line
    // reads its error.
    operation->performOperation();
    EXPECT_TRUE(operation->error().isNull()) << operation->error().debugDescription().toStdString();
    return operation->result().toString();
}

TEST(ZRExportOperationBibTeX, AJournalArticleAtTheStandardDepth)
{
    const auto settings = std::make_shared<Settings>();
    // There is no abstract although the record has a summary, because the standard list does not
    // name it. The title has two pairs of braces, one for the field and one that keeps BibTeX
    // styles from changing its capitals. The last field, annote, ends without a comma.
    EXPECT_EQ(exported({article()}, settings),
        u("@article{Smith2001,\n"
          "author = {{World Health Organization} and Smith, Anne},\n"
          "title = {{The Caf{\\'e} \\& the {DNA} of $\\alpha$-Helices}},\n"
          "journal = {Journal of Gnats},\n"
          "year = {2001},\n"
          "volume = {12},\n"
          "pages = {12--19},\n"
          "month = mar,\n"
          "annote = {50\\% done}\n"
          "}\n\n"));
}

TEST(ZRExportOperationBibTeX, InstitutionsAndFamilyNamesWithACommaOrAndAreBraced)
{
    auto publication = article();
    // BibTeX splits names at the word "and" and splits the parts of one name at commas. Without
    // braces "Mackenzie and Harris" would be two authors, and "Celoni, S.J., James" would take
    // S.J. for a suffix.
    publication->setTempAuthorArray({QVariantMap{{u("lastName"), u("Celoni, S.J.")}, {u("firstName"), u("James")}},
        QVariantMap{{u("lastName"), u("Mackenzie and Harris")}, {u("institutional"), true}},
        QVariantMap{{u("lastName"), u("Llopis Tortosa")}, {u("firstName"), u("Ignacio")}}});
    const QString text = exported({publication}, std::make_shared<Settings>());
    EXPECT_TRUE(text.contains(u("author = {{Celoni, S.J.}, James and {Mackenzie and Harris} and {Llopis Tortosa}, Ignacio},\n")))
        << text.toStdString();
    // Editors' institutions too.
    auto book = article();
    // Subtype 0 makes the record a book, whose field list has a place for editors.
    book->setSubtype(0);
    book->setTempEditorArray({QVariantMap{{u("lastName"), u("TUG Working Group")}, {u("institutional"), true}}});
    const QString bookText = exported({book}, std::make_shared<Settings>());
    EXPECT_TRUE(bookText.contains(u("editor = {{TUG Working Group}}"))) << bookText.toStdString();
}

// A family name of several capitalised words ("La Moy") is braced: a reading
// of "La Moy, William T." takes it for two people.
TEST(ZRExportOperationBibTeX, FamilyNamesOfSeveralWordsAreBraced)
{
    const struct {
        const char *last, *first, *written;
    } cases[]{{"La Moy", "William T.", "{La Moy}, William T."}, {"Van Wyk", "Christopher John", "{Van Wyk}, Christopher John"},
        {"Tullius Cicero", "Marcus", "{Tullius Cicero}, Marcus"}, {"Smith", "Anne", "Smith, Anne"}};
    for (const auto& item : cases) {
        auto publication = article();
        publication->setTempAuthorArray({QVariantMap{{u("lastName"), u(item.last)}, {u("firstName"), u(item.first)}}});
        const QString text = exported({publication}, std::make_shared<Settings>());
        EXPECT_TRUE(text.contains(u("author = {") + u(item.written) + u("},\n"))) << text.toStdString();
    }
}

// A suffix is written in its own comma part, "Last, Jr., First", and reads
// back as one person with that suffix.
TEST(ZRExportOperationBibTeX, ASuffixTakesItsOwnPlaceAndReadsBackWithTheName)
{
    const struct {
        const char *last, *suffix, *written;
    } cases[]{{"Stewart", "Jr.", "Stewart, Jr., Thomas W."}, {"La Moy", "III", "{La Moy}, III, Thomas W."}};
    for (const auto& item : cases) {
        auto publication = article();
        publication->setTempAuthorArray({QVariantMap{{u("lastName"), u(item.last)}, {u("suffix"), u(item.suffix)},
            {u("firstName"), u("Thomas")}, {u("middleNames"), u("W.")}}});
        const QString text = exported({publication}, std::make_shared<Settings>());
        EXPECT_TRUE(text.contains(u("author = {") + u(item.written) + u("},\n"))) << text.toStdString();
        // The expected text is parsed here, which the check above has just shown to be part of the
        // export. The parser has to take the braces off again, since the last name is compared
        // without them.
        const QList<QVariantMap> read = zr::parsedNames(u(item.written));
        ASSERT_EQ(read.size(), 1) << item.written;
        EXPECT_EQ(read.first().value(u("lastName")).toString(), u(item.last));
        EXPECT_EQ(read.first().value(u("suffix")).toString(), u(item.suffix));
        // The middle initial is written after the first name in the same part, and reading has to
        // split the two again: "Thomas W." gives "Thomas" here.
        EXPECT_EQ(read.first().value(u("firstName")).toString(), u("Thomas"));
    }
}

// A conference paper without its proceedings is written as @proceedings
// (the type mapping), and keeps its authors there.
TEST(ZRExportOperationBibTeX, AConferencePaperWithoutItsProceedingsKeepsItsAuthors)
{
    auto paper = article();
    paper->setSubtype(313);
    paper->setTempAuthorArray({QVariantMap{{u("lastName"), u("Quill")}, {u("firstName"), u("Ada")}}});
    const QString text = exported({paper}, std::make_shared<Settings>());
    EXPECT_TRUE(text.startsWith(u("@proceedings{"))) << text.toStdString();
    // BibTeX's own @proceedings has editors and no author field, so a field list that followed it
    // strictly would lose the names.
    EXPECT_TRUE(text.contains(u("author = {Quill, Ada},\n"))) << text.toStdString();
}

// Pages: the range takes BibTeX's dash, a label's own hyphens stay, and the
// export reads back as the same pages.
TEST(ZRExportOperationBibTeX, APageRangeTakesTheDashAndLabelsKeepTheirHyphens)
{
    const struct {
        const char *start, *end, *written;
    } cases[]{{"192", "213", "192--213"}, {"V-1", "V-9", "V-1--V-9"}, {"xii", "", "xii"}};
    for (const auto& item : cases) {
        auto publication = article();
        publication->setStartpage(u(item.start));
        // article() has already set pages 12 to 19, so both ends are replaced. Without the null
        // string the "xii" case would keep 19 as its last page.
        publication->setEndpage(*item.end ? u(item.end) : QString());
        const QString text = exported({publication}, std::make_shared<Settings>());
        EXPECT_TRUE(text.contains(u("pages = {") + u(item.written) + u("},\n"))) << text.toStdString();
        // The reading record also starts out with pages 12 to 19, so reading "xii" has to clear
        // the old end page as well as set the new start.
        auto read = article();
        read->setPages(u(item.written));
        EXPECT_EQ(read->startpage(), u(item.start));
        EXPECT_EQ(read->endpage().isEmpty(), !*item.end);
        if (*item.end) {
            EXPECT_EQ(read->endpage(), u(item.end));
        }
    }
}

TEST(ZRExportOperationBibTeX, DepthsSourceFormatAndTheNotesField)
{
    const auto settings = std::make_shared<Settings>();
    settings->source = 1;
    settings->record = 0;
    // Renames the field for notes for the rest of this test; the standard export below then has
    // note where it would otherwise have annote.
    ZRUserDefaults::standardUserDefaults()->setString(u("note"), ZRBibTeXNotesFieldNameDefaultsKey);
    const QString minimal = exported({article()}, settings);
    EXPECT_TRUE(minimal.contains(u("journal = {J. Gnats},\n")));
    EXPECT_FALSE(minimal.contains(u("pages")));
    settings->record = 1;
    const QString standard = exported({article()}, settings);
    // The closing brace in the expected text shows that note is the last field: the doi and
    // keywords that follow it in the list are empty and are left out.
    EXPECT_TRUE(standard.contains(u("note = {50\\% done}\n}")));
    EXPECT_FALSE(standard.contains(u("abstract")));
    settings->record = 2;
    const QString complete = exported({article()}, settings);
    // The complete depth writes the long summary uncut.
    EXPECT_TRUE(complete.contains(u("abstract = {") + QString(5000, QLatin1Char('x')) + u("},\n")));
    // A rating of zero counts as a value and is written; fields are dropped for being empty, not
    // for being 0.
    EXPECT_TRUE(complete.contains(u("rating = {0}")));
    settings->record = 7;
    // Depth 7 has no field list, so even the title the record holds is not written. The empty
    // title is the writer's stand-by for an entry without fields.
    EXPECT_EQ(exported({article()}, settings), u("@article{Smith2001,\ntitle = {}\n}\n\n"));
    // An invalid value takes the place of the chosen name. The defaults are shared by the tests in
    // this process, and the journal article test expects annote.
    ZRUserDefaults::standardUserDefaults()->setObject(QVariant(), ZRBibTeXNotesFieldNameDefaultsKey);
}

// Values the record was read with come back under the fields a report and a
// book are written with; a DOI held as an address is written bare.
TEST(ZRExportOperationBibTeX, ReportsBooksAndDOIsKeepWhatTheyWereReadWith)
{
    const auto settings = std::make_shared<Settings>();
    auto report = ZRPublication::temporaryPublication();
    report->setType(700);
    report->setSubtype(701);
    report->setCitekey(u("TR1"));
    report->setTitle(u("A Report"));
    report->setPublisher(u("Gnat Institute"));
    report->setNumber(u("TR-7"));
    report->setDoi(u("https://doi.org/10.1000/tr.7"));
    const QString reportText = exported({report}, settings);
    EXPECT_TRUE(reportText.startsWith(u("@techreport{TR1,\n"))) << reportText.toStdString();
    // BibTeX's @techreport has an institution field where a book has a publisher, so the record's
    // publisher is written under that name.
    EXPECT_TRUE(reportText.contains(u("institution = {Gnat Institute},\n"))) << reportText.toStdString();
    EXPECT_TRUE(reportText.contains(u("number = {TR-7},\n"))) << reportText.toStdString();
    EXPECT_TRUE(reportText.contains(u("doi = {10.1000/tr.7}"))) << reportText.toStdString();

    report->setDocument_number(u("D-1"));
    // The document number goes before the plain number: with both set, D-1 is written in place of
    // TR-7.
    EXPECT_TRUE(exported({report}, settings).contains(u("number = {D-1},\n")));

    auto book = ZRPublication::temporaryPublication();
    book->setSubtype(0);
    book->setCitekey(u("Knuth1984"));
    book->setTitle(u("The Book"));
    // For a book this is a count of pages, not a range, so it has to come out as it is, without a
    // dash.
    book->setPages(u("483"));
    const QString bookText = exported({book}, settings);
    EXPECT_TRUE(bookText.contains(u("pages = {483}"))) << bookText.toStdString();
}

// A reading joins an entry's organization to its affiliation: the
// institution is written under one field, or every round trip doubles it.
TEST(ZRExportOperationBibTeX, TheInstitutionIsWrittenOnce)
{
    const struct {
        qint64 type, subtype;
        const char* field;
    } cases[]{{700, 710, "organization"}, {700, 700, "institution"}, {400, 400, "affiliation"}};
    const auto settings = std::make_shared<Settings>();
    // Affiliation is among the fields the complete list adds, so at the standard depth the article
    // would not show its institution.
    settings->record = ZRBibTeXRecordTypeComplete;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.subtype);
        auto publication = ZRPublication::temporaryPublication();
        publication->setType(item.type);
        publication->setSubtype(item.subtype);
        publication->setCitekey(u("K1"));
        publication->setTitle(u("A Title"));
        publication->setInstitution(u("Gnat Society"));
        const QString text = exported({publication}, settings);
        // Counting the braced value over the whole entry catches a second copy under whatever
        // field name it might appear; the next check then says which field it has to be.
        EXPECT_EQ(text.count(u("{Gnat Society}")), 1) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(item.field) + u(" = {Gnat Society}"))) << text.toStdString();
    }
}

// A complete record read back gives the record again: each case holds what
// its type's field list has no place for, or what a plain year and month
// cannot say.
TEST(ZRExportOperationBibTeX, ACompleteRecordReadsBackWithWhatItHolds)
{
    // Each change is applied to a fresh article, so a case lists just what differs from it. The
    // values it leaves alone, such as volume 12 and pages 12 to 19, are compared after reading as
    // well.
    const struct {
        const char* name;
        std::function<void(ZRPublication&)> change;
    } cases[]{
        {"an article's series, edition, editor and the journal's short title",
            [](ZRPublication& p) {
                // The series is held in the subtitle and the edition in the version, so these two
                // have to find their way back from fields with other names.
                p.setSubtitle(u("Lecture Notes in Gnats"));
                p.setVersion(u("2nd"));
                p.setNumber(u("3"));
                p.setTempEditorArray({QVariantMap{{u("lastName"), u("Quill")}, {u("firstName"), u("Ada")}}});
            }},
        {"a magazine article", [](ZRPublication& p) { p.setSubtype(401); }},
        {"a newspaper article", [](ZRPublication& p) { p.setSubtype(402); }},
        {"a report naming no institution, with pages and a volume",
            [](ZRPublication& p) {
                p.setType(700);
                p.setSubtype(700);
                // Takes away the journal that article() sets, so the report is not given a
                // container it does not have.
                p.setTempBundleDict({});
                p.setPublisher(u("Gnat Press"));
            }},
        {"a technical report of a kind",
            [](ZRPublication& p) {
                p.setType(700);
                p.setSubtype(701);
                p.setTempBundleDict({});
                p.setPublisher(u("Gnat Institute"));
                p.setKind(u("Research Note"));
                p.setNumber(u("RN-4"));
            }},
        {"a day", [](ZRPublication& p) { p.setDay(u("14")); }},
        {"a season", [](ZRPublication& p) { p.setMonth(u("Winter")); }},
        {"a quarter", [](ZRPublication& p) { p.setMonth(u("Q3")); }},
        {"a range of years",
            [](ZRPublication& p) {
                // The month is cleared so that the date is a bare year. The status holds the range
                // as it was written and the year holds its start, and both have to return.
                p.setMonth(QString());
                p.setStatus(u("1991--1992"));
                p.setYear(u("1991"));
            }},
        {"a range of years with an en dash",
            [](ZRPublication& p) {
                p.setMonth(QString());
                p.setStatus(u("1900\u20131950"));
                p.setYear(u("1900"));
            }},
        {"an ISO range of days",
            [](ZRPublication& p) {
                // article() gives 2001 and March, so with this day the record's own date is
                // 2001-03-14, the first day of the range in the status.
                p.setDay(u("14"));
                p.setStatus(u("2001-03-14/2001-03-16"));
            }},
        {"a state of publication", [](ZRPublication& p) { p.setStatus(u("to appear")); }},
        {"a year with no digits",
            [](ZRPublication& p) {
                // Year and month from article() would otherwise leave a date of March 2001 beside
                // a status that says the year is unknown.
                p.setComposedPublicationDate(std::nullopt);
                p.setStatus(u("19xx"));
            }},
    };
    const auto settings = std::make_shared<Settings>();
    // The extra fields date, pubstate and entrysubtype are in the complete list alone, and they
    // carry what the ordinary fields cannot say.
    settings->record = ZRBibTeXRecordTypeComplete;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto publication = article();
        publication->setSummary(QString());
        // A plain title keeps accents and math out of this comparison; the exact text they give is
        // checked in the journal article test.
        publication->setTitle(u("Gnats and Their Kin"));
        // Set before the case's change runs, so that the report cases can still replace it with
        // 700.
        publication->setType(400);
        item.change(*publication);
        const QString text = exported({publication}, settings);
        ZRError error;
        const QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromString(text, &error);
        ASSERT_EQ(entries.size(), 1) << text.toStdString();
        const auto read = ZRBibTeXRecordParsing::parseBibTeXRecord(entries.first(), nullptr);
        // Editors may be held in two places, in the editor array or nested in an author entry
        // under citation_editor. Both are gathered, so the written and the read record can be
        // compared although they may store them differently.
        const auto editors = [](const ZRPublication& p) {
            QStringList names;
            for (const QVariant& list : p.tempAuthorArray()) {
                for (const QVariant& name : list.toMap().value(u("citation_editor")).toList())
                    names.append(name.toMap().value(u("lastName")).toString());
            }
            for (const QVariant& name : p.tempEditorArray())
                names.append(name.toMap().value(u("lastName")).toString());
            return names;
        };
        const auto bundle = [](const ZRPublication& p, const char* key) {
            return p.tempBundleDict().value(QLatin1String(key)).toString();
        };
        EXPECT_EQ(read->type(), publication->type()) << text.toStdString();
        EXPECT_EQ(read->subtype(), publication->subtype()) << text.toStdString();
        // Each row holds a field's name, the value that was written and the value that was read.
        // The name and the full text go into the message, since one failed check in this loop says
        // little by itself.
        for (const auto& [field, ours, theirs] : {
                 std::tuple{"title", publication->title(), read->title()},
                 std::tuple{"subtitle", publication->subtitle(), read->subtitle()},
                 std::tuple{"volume", publication->volume(), read->volume()},
                 std::tuple{"number", publication->number(), read->number()},
                 std::tuple{"version", publication->version(), read->version()},
                 std::tuple{"kind", publication->kind(), read->kind()},
                 std::tuple{"status", publication->status(), read->status()},
                 std::tuple{"publisher", publication->publisher(), read->publisher()},
                 std::tuple{"startpage", publication->startpage(), read->startpage()},
                 std::tuple{"endpage", publication->endpage(), read->endpage()},
                 std::tuple{"date", publication->publication_date(), read->publication_date()},
                 std::tuple{"editors", editors(*publication).join(u'|'), editors(*read).join(u'|')},
                 std::tuple{"journal", bundle(*publication, "title"), bundle(*read, "title")},
                 std::tuple{"abbreviation", bundle(*publication, "abbreviation"), bundle(*read, "abbreviation")},
             })
            EXPECT_EQ(theirs, ours) << field << " in\n" << text.toStdString();
    }
}

TEST(ZRExportOperationBibTeX, TwoEntriesGetTheHeaderAndAFileIsWritten)
{
    const auto settings = std::make_shared<Settings>();
    auto thesis = ZRPublication::temporaryPublication();
    thesis->setSubtype(10);
    thesis->setCitekey(u("Doe1999"));
    thesis->setTitle(u("On Seasons"));
    // The kind decides between the two thesis types: a doctoral one is written as @phdthesis, and
    // a master's thesis would take another entry type.
    thesis->setKind(u("Doctoral Thesis"));
    const QString text = exported({article(), thesis}, settings);
    // The header comes with several entries; the single exports above start directly with their
    // entry.
    EXPECT_TRUE(text.startsWith(u("%% Created using Tomely on ")));
    EXPECT_TRUE(text.contains(u("\n%% https://tomely.app\n\n@article{Smith2001,\n")));
    // The thesis has nothing but a title, so its other standard fields are left out and the title
    // line has no comma.
    EXPECT_TRUE(text.endsWith(u("}\n\n@phdthesis{Doe1999,\ntitle = {{On Seasons}}\n}\n\n"))) << text.toStdString();

    const QString path = QDir(zr::test::testHomePath()).filePath(u("out.bib"));
    exported({article(), thesis}, settings, QUrl::fromLocalFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // section() with 3 skips the two header lines and the blank line after them. The first names
    // the day, so two exports on either side of midnight would differ there and nowhere else.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).section(u("\n"), 3), text.section(u("\n"), 3));
}

TEST(ZRExportOperationBibTeX, AnUnwritableFolderIsRefused)
{
    // Built here rather than through exported(), which expects a run without an error.
    auto operation = std::make_shared<ZRExportOperationBibTeX>(ZRExportPublicationList{article()}, ZRExportCollectionList{},
        QUrl::fromLocalFile(u("/nonexistent-folder/out.bib")), std::make_shared<Settings>(), std::weak_ptr<ZROperationObserver>());
    operation->performOperation();
    // Code and domain are checked along with the message, since it takes both to identify an
    // error: the same number may mean something else in another domain.
    EXPECT_EQ(operation->error().code(), 1101);
    EXPECT_EQ(operation->error().localizedDescription(), u("The destination you want to export to does not seem to be writable."));
    EXPECT_EQ(operation->error().domain(), u("ZRExportOperationBibTeX"));
}

} // namespace
