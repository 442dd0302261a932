// The test-suite runner: reading fixture sections with their quirks, the
// suite's HTML form, the expected-failures list and a run over a folder.
#include "tests/citations/CSLFixtureRunner.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace csl::fixtures;

namespace {

// Several tests read this folder, and two of them compare exact output lines or counts from a run
// over it, so adding, renaming or removing a ".txt" fixture here means updating their expectations
// too.
QString runnerFixtures()
{
    return QDir(zr::test::fixturesPath()).filePath(QStringLiteral("csl/runner"));
}

// Writes a scratch file in the test home and returns its path; an existing file of that name is
// replaced. The QFile closes when the function returns, which flushes the bytes, so the caller can
// read the file at once. A failed open is recorded as a test failure but does not stop the caller.
QString writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

} // namespace

TEST(CSLFixtureRunner, ReadsSectionsWhateverTheirMarkers)
{
    // The block with the incomplete marker sits between two good ones, so the RESULT check also
    // shows that parsing picks up again after it.
    const QHash<QString, QString> sections = parseSections(
        QStringLiteral(">>===== MODE ====>>\ncitation\n<<== MODE =====<<\n"
                       ">>==== CITATION-ITEMS ====\n[[\n<<==== CITATION-ITEMS ====\n"
                       ">>===== RESULT =====>>\nfirst\n<<===== RESULT =====<<\n"
                       ">>===== RESULT =====>>\nsecond\nline\r\n<<===== RESULT =====<<\n"
                       ">>===== CSL =====>>\n<style/>\n<<===== OTHER =====<<\nstill CSL\n<<===== CSL =====<<\n"));
    // The line breaks next to the markers are not part of the text: "\ncitation\n" gives
    // "citation".
    EXPECT_EQ(sections.value(QStringLiteral("MODE")), QStringLiteral("citation"));
    // A marker without its closing ">>" opens nothing.
    EXPECT_FALSE(sections.contains(QStringLiteral("CITATION-ITEMS")));
    // The last of a repeated section wins; line ends may be CR LF.
    EXPECT_EQ(sections.value(QStringLiteral("RESULT")), QStringLiteral("second\nline"));
    // Only the section's own closing marker closes it.
    EXPECT_EQ(sections.value(QStringLiteral("CSL")), QStringLiteral("<style/>\n<<===== OTHER =====<<\nstill CSL"));
}

TEST(CSLFixtureRunner, SkipsAByteOrderMark)
{
    QString error;
    const std::optional<Fixture> fixture
        = readFixture(QDir(runnerFixtures()).filePath(QStringLiteral("quirks_MarkersAndIds.txt")), &error);
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(fixture) << error.toStdString();
    // The name is the file name without its folder and ".txt"; expected-failures lists refer to
    // fixtures by it.
    EXPECT_EQ(fixture->name, QStringLiteral("quirks_MarkersAndIds"));
    EXPECT_EQ(fixture->section(QStringLiteral("MODE")), QStringLiteral("citation"));
    EXPECT_FALSE(readFixture(QDir(runnerFixtures()).filePath(QStringLiteral("missing.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(CSLFixtureRunner, WritesTheSuitesHTML)
{
    ZRMutableStyledString styled;
    styled.appendString(QStringLiteral("A & B "));
    // This "<i>" is literal text that is itself italic: the characters come out as numeric
    // references, while the style gives the real tag.
    styled.appendString(QStringLiteral("<i>"), {ZRItalicStyleName});
    // Shares italic with the run before it, so one <i> element spans both runs and <b> nests
    // inside it.
    styled.appendString(QStringLiteral("bold"), {ZRItalicStyleName, ZRBoldStyleName});
    styled.appendString(QStringLiteral(" caps"), {ZRSmallCapsStyleName});
    styled.appendString(QStringLiteral("2"), {ZRSuperscriptStyleName});
    // The nocase style leaves no trace in the HTML; only the underline gets a span.
    styled.appendString(QStringLiteral("u"), {ZRUnderlineStyleName, ZRNocaseStyleName});
    EXPECT_EQ(suiteHTML(styled),
        QStringLiteral("A &#38; B <i>&#60;i&#62;<b>bold</b></i><span style=\"font-variant:small-caps;\"> caps</span>"
                       "<sup>2</sup><span style=\"text-decoration:underline;\">u</span>"));
}

TEST(CSLFixtureRunner, ReadsTheExpectedFailuresList)
{
    QString error;
    // Covers blank lines, indented names, fields with and without blanks around "|", and a comment
    // after an entry: "no ranges # why" keeps "no ranges".
    const QMap<QString, QString> list = readExpectedFailures(
        writeFile(QStringLiteral("list.txt"),
            "# comment\n\nname_One | departure | names are joined otherwise\n  date_Two|missing|no ranges # why\n"),
        &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(list,
        (QMap<QString, QString>{
            {"name_One", "departure: names are joined otherwise"}, {"date_Two", "missing: no ranges"}}));

    // The first line lacks its third field and the second has an empty category. Either one leaves
    // the list empty and names the file and line in the error.
    for (const QByteArray& bad : {QByteArray("name_One | departure\n"), QByteArray("name_One | | reason\n")}) {
        // Cleared so that the message of the previous round cannot satisfy the check.
        error.clear();
        EXPECT_TRUE(readExpectedFailures(writeFile(QStringLiteral("bad.txt"), bad), &error).isEmpty());
        EXPECT_TRUE(error.contains(QStringLiteral("bad.txt:1"))) << error.toStdString();
    }
    error.clear();
    // The returned map alone cannot tell an unreadable list from an empty one; the runner's main
    // function looks at the error text to exit with status 2.
    readExpectedFailures(QStringLiteral("/nonexistent/list.txt"), &error);
    EXPECT_FALSE(error.isEmpty());
}

TEST(CSLFixtureRunner, RunsAFolderAndReportsOutcomesAgainstTheList)
{
    QStringList lines;
    const QMap<QString, QString> expected = {{"quirks_WrongResult", "runner: a wrong result"},
        {"quirks_UnreadableInput", "runner: bad input"}, {"quirks_ImplicitCitation", "runner: listed but passes"},
        {"quirks_NotInTheFolder", "runner: absent fixtures are ignored"}};
    const Summary summary
        = runFolder(runnerFixtures(), expected, false, [&lines](const QString& line) { lines.append(line); });
    // The counts ignore the list: listed failures still count as failed, and an ERROR counts like
    // a FAIL, so one of each makes 2.
    EXPECT_EQ(summary.passed, 4);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_TRUE(summary.unexpectedFailures.isEmpty());
    EXPECT_EQ(summary.unexpectedPasses, QStringList{"quirks_ImplicitCitation"});
    // Compares the whole output, so order matters too: fixtures by name, then unexpected outcomes,
    // then the totals.
    EXPECT_EQ(lines,
        (QStringList{"PASS quirks_BrokenCitationItems", "PASS quirks_ImplicitCitation", "PASS quirks_MarkersAndIds",
            "PASS quirks_SecondFieldAlign", "ERROR quirks_UnreadableInput: INPUT is not a JSON array",
            "FAIL quirks_WrongResult",
            "UNEXPECTED PASS quirks_ImplicitCitation (take it off the expected-failures list)", "4 passed, 2 failed"}));

    // Without the list entry the failure is unexpected.
    QMap<QString, QString> shorter = expected;
    shorter.remove(QStringLiteral("quirks_WrongResult"));
    const Summary second = runFolder(runnerFixtures(), shorter, true, [](const QString&) {});
    EXPECT_EQ(second.unexpectedFailures, QStringList{"quirks_WrongResult"});
}

TEST(CSLFixtureRunner, ShowsBothTextsOfAFailureWhenVerbose)
{
    QStringList lines;
    runFolder(runnerFixtures(), std::nullopt, true, [&lines](const QString& line) { lines.append(line); });
    const qsizetype failure = lines.indexOf(QStringLiteral("FAIL quirks_WrongResult"));
    ASSERT_GE(failure, 0);
    // Both texts arrive in a single call of the callback, joined by a line break, so they are one
    // list element.
    EXPECT_EQ(lines.at(failure + 1),
        QStringLiteral("  expected: (Somebody else)\n  rendered: (Roe <i>Apes and Monkeys</i>; Doe <i>Zebras &#38; "
                       "&#60;Lions&#62;</i>)"));
    // No list at all differs from an empty one: nothing is reported as unexpected, although
    // fixtures fail.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("UNEXPECTED")));
}

TEST(CSLFixtureRunner, SetsEachDisplayOfAnEntryInItsOwnBlock)
{
    struct Case {
        const char* layout;
        const char* suffix; // of the layout
        const char* entry; // between the entry's div tags
    };
    // Line breaks and indentation inside the raw strings are part of the expected output. With the
    // suffix "!", the note "Woods." ends as "Woods!": the full stop gives way, and the mark lands
    // inside the last block when there is one.
    const std::vector<Case> cases = {
        {R"(<text variable="title"/><text variable="note" display="indent" prefix=" "/>)", "",
            R"(Walden<div class="csl-indent"> Woods.</div>
  )"},
        // The layout's suffix ends the last block.
        {R"(<text variable="title" display="left-margin"/><text variable="note" display="right-inline" prefix=" "/>)", "!",
            R"(
    <div class="csl-left-margin">Walden</div><div class="csl-right-inline"> Woods!</div>
  )"},
        {R"(<group display="block"><text variable="title" font-style="italic"/></group><text variable="note"/>)", "!",
            R"(

    <div class="csl-block"><i>Walden</i></div>
Woods!)"},
        // An element inside keeps its own display.
        {R"(<group display="block"><text variable="title"/><text variable="note" display="indent"/></group>)", "!",
            R"(

    <div class="csl-block">Walden</div>
<div class="csl-indent">Woods!</div>
  )"},
    };
    for (const Case& c : cases) {
        const QString layout = QString::fromUtf8(c.layout);
        Fixture fixture;
        // Built in memory without a name or RESULT, since rendering alone needs neither.
        fixture.sections = {{"MODE", "bibliography"},
            {"CSL",
                QStringLiteral(R"(<style xmlns="http://purl.org/net/xbiblio/csl" class="in-text" version="1.0">)"
                               "<info><id/><title/><updated>2024-01-01T00:00:00+00:00</updated></info>"
                               "<citation><layout><text variable=\"title\"/></layout></citation>"
                               "<bibliography><layout suffix=\"%1\">%2</layout></bibliography></style>")
                    .arg(QString::fromUtf8(c.suffix), layout)},
            {"INPUT", R"([{"id": "ITEM-1", "type": "book", "title": "Walden", "note": "Woods."}])"}};
        QString error;
        const std::optional<QString> rendered = renderFixture(fixture, &error);
        ASSERT_TRUE(rendered) << error.toStdString();
        EXPECT_EQ(*rendered,
            QStringLiteral("<div class=\"csl-bib-body\">\n  <div class=\"csl-entry\">%1</div>\n</div>")
                .arg(QString::fromUtf8(c.entry)))
            << c.layout << "\n" << rendered->toStdString();
    }
}

TEST(CSLFixtureRunner, SetsTheDefaultLocaleAStyleNameAsksFor)
{
    EXPECT_EQ(styleNameLocale(QStringLiteral("apa@de-DE")), QStringLiteral("de-DE"));
    EXPECT_EQ(styleNameLocale(QStringLiteral("apa")), QString());
    // The slash makes this a path, so its "@" does not introduce a locale.
    EXPECT_EQ(styleNameLocale(QStringLiteral("/styles/x@de-DE.csl")), QString());
    // A blank cannot be part of a locale, so nothing is taken from this name.
    EXPECT_EQ(styleNameLocale(QStringLiteral("apa@de DE")), QString());
    // The locale is cut off before the file name is formed, so "apa@fr-FR" and "apa" lead to the
    // same file.
    EXPECT_EQ(installedStylePath(QStringLiteral("apa@fr-FR")),
        QDir(installedStylesFolder()).filePath(QStringLiteral("apa.csl")));

    struct Case {
        const char* style;
        const char* expected;
    };
    // An added attribute goes directly after "<style", ahead of the others; a replaced one keeps
    // its place and the white space before it, and ends up in double quotes.
    const Case cases[] = {
        // Added where the root has none; a style-options element is no root.
        {"<?xml version=\"1.0\"?>\n<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"in-text\">"
         "<info/></style>",
            "<?xml version=\"1.0\"?>\n<style default-locale=\"de-DE\" xmlns=\"http://purl.org/net/xbiblio/csl\" "
            "class=\"in-text\"><info/></style>"},
        // Replaced where it has one, in either quotes.
        {"<style class=\"note\" default-locale='en-GB'><citation/></style>",
            "<style class=\"note\" default-locale=\"de-DE\"><citation/></style>"},
        {"<style\n  default-locale=\"en-US\">x</style>", "<style\n  default-locale=\"de-DE\">x</style>"},
        // No style element: left as it is.
        {"<locale xml:lang=\"en-US\"/>", "<locale xml:lang=\"en-US\"/>"},
    };
    for (const Case& c : cases) {
        // Whole texts are compared, so everything outside the attribute, such as the XML
        // declaration, has to come through unchanged.
        EXPECT_EQ(styleWithDefaultLocale(QString::fromUtf8(c.style), QStringLiteral("de-DE")),
            QString::fromUtf8(c.expected))
            << c.style;
    }
}
