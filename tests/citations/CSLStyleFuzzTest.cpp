/*
 * Feeds mutated CSL styles to the style reader and, when one is accepted, renders a fixed article
 * with it. The seeds are a built-in style plus whichever packaged styles can be opened, so the
 * test also runs where none are installed. Each input must either be refused with an error set or
 * give a document that can be rendered as citation and bibliography. The rendered text itself is
 * not compared with anything.
 */
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/Mutator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Debian's citation-style-language-styles package, when installed.
const QString installedStylesFolder = QStringLiteral("/usr/share/citation-style-language/styles");

// A small style that reaches macros, names, dates, conditions, sorting and
// both layouts; it is a seed whether or not the packaged styles are there.
const char* const smallStyle = R"csl(<?xml version="1.0" encoding="utf-8"?>
<style xmlns="http://purl.org/net/xbiblio/csl" class="in-text" version="1.0" et-al-min="3" et-al-use-first="1">
  <info><title>Fuzz seed</title><id>fuzz-seed</id><updated>2024-01-01T00:00:00+00:00</updated></info>
  <locale xml:lang="en"><terms><term name="and">and</term></terms></locale>
  <macro name="author"><names variable="author"><name and="text" initialize-with=". "/><substitute>
    <text variable="title"/></substitute></names></macro>
  <macro name="year"><choose><if variable="issued"><date variable="issued"><date-part name="year"/></date></if>
    <else><text term="no date" form="short"/></else></choose></macro>
  <citation disambiguate-add-year-suffix="true"><sort><key macro="author"/><key macro="year"/></sort>
    <layout prefix="(" suffix=")" delimiter="; "><group delimiter=" "><text macro="author"/><text macro="year"/>
    </group><text variable="locator" prefix=", "/></layout></citation>
  <bibliography hanging-indent="true"><sort><key macro="author"/></sort><layout suffix=".">
    <text macro="author" suffix=". "/><text variable="title" font-style="italic"/>
    <number variable="volume" prefix=", "/><text variable="page" prefix=": "/></layout></bibliography>
</style>)csl";

// The built-in style is first and always present; a packaged style that cannot be opened is left
// out without failing the test.
QList<QByteArray> seeds()
{
    QList<QByteArray> seeds{QByteArray(smallStyle)};
    for (const char* name : {"apa", "ieee", "nature", "vancouver"}) {
        QFile file(QDir(installedStylesFolder).filePath(QLatin1String(name) + QStringLiteral(".csl")));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    return seeds;
}

// Opening and closing pairs for building nested input. The macro in the last pair calls itself,
// which brings self-reference into the styles.
const QList<zr::test::Mutator::Nesting> styleNesting{
    {"<group delimiter=\" \">", "</group>"},
    {"<choose><if type=\"book\">", "</if></choose>"},
    {"<macro name=\"m\"><text macro=\"m\"/>", "</macro>"},
};

// Three authors meet the small style's et-al-min of 3, so its name shortening is exercised. The
// issued date takes the first branch of the "year" macro, and volume and page feed the
// bibliography.
const QString seedArticle = QStringLiteral(R"({"id": "walden", "type": "article-journal",
    "title": "Life in the woods", "container-title": "Journal of Transcendental Studies", "volume": "12",
    "page": "321-328", "author": [{"family": "Thoreau", "given": "Henry David"}, {"family": "Emerson",
    "given": "Ralph Waldo"}, {"family": "Fuller", "given": "Margaret"}], "issued": {"date-parts": [[1854, 8]]}})");

} // namespace

// Styles come from outside: a mutated style must read or fail with an error,
// and one that reads must render without fault.
TEST(CSLStyleFuzz, MutatedStylesReadAndRenderOrFailCleanly)
{
    // Has to stay alive for the whole run, since its destructor gives up the log sink.
    const CapturedLog quiet; // hostile styles log their faults
    const std::shared_ptr<const ZRCSLCitationItemSource> source = ZRCSLJSONItem::fromJSON(seedArticle);
    zr::test::fuzzFor("CSL styles", seeds(), styleNesting, 250, [&](const QByteArray& input, qint64) {
        ZRError error;
        const std::shared_ptr<const ZRCSLDocument> style = ZRCSLDocument::documentWithData(input, &error);
        if (!style) {
            // A refused style must say why. The return leaves only this callback, so the run goes
            // on with the next input.
            EXPECT_FALSE(error.isNull());
            return;
        }
        ASSERT_TRUE(style->rootElement());
        // The same source is cited twice, so the formatter also has to handle a repeated item.
        const auto run = ZRCSLFormatter::formatterWithCitations({{source, source}}, style, style);
        ASSERT_TRUE(run);
        // The results are dropped because a mutated style has no expected text; what counts is
        // that both calls come back.
        run->citationString();
        run->bibliographyString();
    });
}
