/*
 * Builds small CSL styles from XML strings, pairs them with CSL-JSON items and compares what the
 * element tree makes of them with fixed results. Tests of the visible outcome go through an item's
 * citationOutput or bibliographyOutput; tests of the tree itself go through preprocessed, which
 * returns the root so that its children, options and description can be read. Item setters such as
 * position, options and suppression are called before the rendering they should affect. Later
 * tests compare items and key texts for sorting, render one style on several threads, and count
 * the blocks and pools that hold the nodes of a thread. Faults in a style are read in two places,
 * the element's faultDescription and the captured log.
 */
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace csltest;

namespace {

// What this item lacks matters as much as what it has: the tests below rely on it having no DOI,
// no issue and no author. The edition is text with a digit, while the volume is a JSON number, so
// both kinds of value reach the numeric test.
const QString chapter = QStringLiteral(R"({"id": "c1", "type": "chapter", "title": "Walking", "URL": "http://x",
    "edition": "2nd", "volume": 3, "issued": {"date-parts": [[1862]]}})");

// The root of a layout's tree for the item, after building, collection,
// pruning and options.
std::shared_ptr<ZRCSLElement> preprocessed(const std::shared_ptr<ZRCSLCitationItem>& item, bool citationMode = true)
{
    // The style must have the section asked for and a layout inside it. The same citationMode
    // picks the section and is handed to the tree, so the two cannot disagree. Each call builds a
    // new tree, which lets a test change a flag on the item and call again to see the effect.
    const ZRCSLNode* root = item->cslStyle()->rootElement();
    const ZRCSLNode* container
        = root->lastElementForName(citationMode ? QStringLiteral("citation") : QStringLiteral("bibliography"));
    auto tree = ZRCSLElement::elementWithXMLElement(
        container->lastElementForName(QStringLiteral("layout")), item.get(), citationMode);
    tree->preprocess();
    return tree;
}

// Goes through the bibliography rather than the citation because its text comes without the
// leading space that citationOutput puts first, so the expected strings can be written bare.
QString bibliography(const QString& layout, const QString& json, const QString& macros = {})
{
    return bibliographyText(layoutStyle(layout, macros), json);
}

} // namespace

// Every case fills in the attributes of one if element and checks which branch comes out. Without
// a match attribute the different tests must all hold, but a list of types asks for just one of
// its types: "thesis chapter" holds for a chapter, fails once DOI is tested beside it, and fails
// under match="all".
TEST(ZRCSLElement, ChoosesOneBranchByItsCondition)
{
    // The field citation picks the output that is checked, and holds says whether the if branch,
    // not the else branch, should win. An empty cite leaves the item without a locator or label.
    struct Case {
        const char* what;
        QString condition;
        QString json;
        QString cite;
        bool citation;
        bool holds;
    };
    const QString book = QStringLiteral(R"({"id": "b", "type": "book", "edition": "second", "number": "12"})");
    const QString circa = QStringLiteral(R"({"id": "d", "issued": {"date-parts": [[1850]], "circa": true}})");
    // An if without tests shows the edge of each match mode: "all of nothing" is true, so the
    // default mode holds, while "any of nothing" has no test that could hold and fails. An unknown
    // match value fails even though its type test alone would succeed, and so does a disambiguate
    // test.
    const std::vector<Case> cases = {
        {"any of two types", R"(type="book chapter" match="any")", chapter, {}, true, true},
        {"all of two variables, one missing", R"(variable="DOI URL" match="all")", chapter, {}, true, false},
        {"all of two variables, both there", R"(variable="title URL")", chapter, {}, true, true},
        {"none of a missing variable", R"(variable="DOI" match="none")", chapter, {}, true, true},
        {"none, one present", R"(variable="DOI URL" match="none")", chapter, {}, true, false},
        {"type and a missing variable", R"(type="chapter" variable="DOI")", chapter, {}, true, false},
        {"type and a present variable", R"(type="chapter" variable="URL")", chapter, {}, true, true},
        {"any of a type and a variable", R"(type="book" variable="URL" match="any")", chapter, {}, true, true},
        {"none of a type and a variable", R"(type="book" variable="DOI" match="none")", chapter, {}, true, true},
        {"first position in a citation", R"(position="first")", chapter, {}, true, true},
        {"every bibliography entry is first", R"(position="ibid")", chapter, {}, false, true},
        {"numeric text with a digit", R"(is-numeric="edition")", chapter, {}, true, true},
        {"number value", R"(is-numeric="volume")", chapter, {}, true, true},
        {"text without digit", R"(is-numeric="edition")", book, {}, true, false},
        {"numbers and words", R"(is-numeric="edition")",
            R"({"id": "v", "type": "report", "edition": "version: 2002, amended effective June 1, 2010"})", {}, true,
            false},
        {"absent value", R"(is-numeric="issue")", book, {}, true, false},
        {"unknown match value never holds", R"(type="chapter" match="sometimes")", chapter, {}, true, false},
        {"no test holds", R"()", chapter, {}, true, true},
        {"no test with match any fails", R"(match="any")", chapter, {}, true, false},
        {"locator label", R"(locator="page")", book, R"({"locator": "4", "label": "page"})", true, true},
        {"other locator label", R"(locator="page")", book, R"({"locator": "4", "label": "chapter"})", true, false},
        {"circa date is uncertain", R"(is-uncertain-date="issued")", circa, {}, true, true},
        {"plain date is certain", R"(is-uncertain-date="issued")", chapter, {}, true, false},
        {"disambiguate is not evaluated", R"(disambiguate="true")", chapter, {}, true, false},
        {"position with another test in a bibliography", R"(position="subsequent" type="chapter")", chapter, {}, false,
            true},
        {"unknown type", R"(type="thesis")", chapter, {}, true, false},
        {"a list of types without match asks for any", R"(type="thesis chapter")", chapter, {}, true, true},
        {"a list of types, none the item's", R"(type="thesis book")", chapter, {}, true, false},
        {"a list of types and a missing variable", R"(type="thesis chapter" variable="DOI")", chapter, {}, true,
            false},
        {"a list of types and a present variable", R"(type="thesis chapter" variable="URL")", chapter, {}, true,
            true},
        {"all of two types under an explicit match", R"(type="thesis chapter" match="all")", chapter, {}, true,
            false},
    };
    for (const Case& c : cases) {
        const auto choose = layoutStyle(
            QStringLiteral("<choose><if %1><text value=\"yes\"/></if><else><text value=\"no\"/></else></choose>")
                .arg(c.condition));
        // The helper needs its namespace here in spite of the using directive. The variable is
        // also called item, and a name is in scope within its own initializer, so a bare call
        // would refer to the variable instead of the function.
        const auto item = csltest::item(choose, c.json, c.cite);
        const QString expected = c.holds ? QStringLiteral("yes") : QStringLiteral("no");
        if (c.citation)
            EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" ") + expected) << c.what;
        else
            EXPECT_EQ(item->bibliographyOutput().string(), expected) << c.what;
    }
}

// A numeric text is one or more numbers with a separator between each two. Letters may touch a
// number on either side, as in "L2d", but a word without a digit spoils the whole text, as in "2nd
// edition". A comma, hyphen, en dash or ampersand needs a number on both sides, so "2,", "-2" and
// "2--4" fail, and a space alone does not separate, so "2 3" fails too.
TEST(ZRCSLElement, TellsNumericTextsFromOthers)
{
    struct Case {
        QString text;
        bool numeric;
    };
    const std::vector<Case> cases = {
        {"12", true},
        {"2nd", true},
        {"D2", true},
        {"L2d", true},
        {"2, 3", true},
        {"2-4", true},
        {"2\u20134", true},
        {"2 & 4", true},
        {"2,3,4", true},
        {"second", false},
        {"2nd edition", false},
        {"2 3", false},
        {"2,", false},
        {"-2", false},
        {"2--4", false},
        {"", false},
        {"  ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::csl::isNumericText(c.text), c.numeric) << c.text.toStdString();
}

TEST(ZRCSLElement, TestsThePositionOfTheCite)
{
    // The branches run from the narrowest position to the widest. In CSL a cite that is
    // ibid-with-locator is also ibid, and both are also subsequent, so with the order reversed the
    // wide test would catch them all and the narrow texts would not appear.
    const auto choose
        = layoutStyle(QStringLiteral("<choose><if position=\"ibid-with-locator\"><text value=\"ibid. loc\"/></if>"
                                     "<else-if position=\"ibid\"><text value=\"ibid.\"/></else-if>"
                                     "<else-if position=\"subsequent\"><text value=\"short\"/></else-if><else><text "
                                     "value=\"full\"/></else></choose>"));
    const std::vector<std::pair<qint32, QString>> cases
        = {{ZRCSLPositionFirst, " full"}, {ZRCSLPositionSubsequent, " short"}, {ZRCSLPositionIbid, " ibid."},
            {ZRCSLPositionIbidWithLocator, " ibid. loc"}};
    for (const auto& [position, expected] : cases) {
        const auto item = csltest::item(choose, chapter);
        item->setPosition(position);
        EXPECT_EQ(item->citationOutput().string(), expected) << position;
        // The bibliography ignores the position set on the item: a position test holds there
        // whatever its value, so the first branch wins in all four cases, even for an item set to
        // ZRCSLPositionFirst.
        EXPECT_EQ(item->bibliographyOutput().string(), QStringLiteral("ibid. loc")) << position;
    }
}

TEST(ZRCSLElement, TakesTheFirstBranchThatHoldsAndNothingWithoutOne)
{
    // The item has a URL and is a chapter, so the second and the third branch both hold. Getting
    // "web" alone shows that the order in the style decides and that testing ends at the first
    // success.
    EXPECT_EQ(bibliography(QStringLiteral("<choose><if type=\"book\"><text value=\"book\"/></if>"
                                          "<else-if variable=\"URL\"><text value=\"web\"/></else-if>"
                                          "<else-if type=\"chapter\"><text value=\"chapter\"/></else-if></choose>"),
                  chapter),
        QStringLiteral("web"));
    // The brackets stand directly around the choose, so the result "[]" shows that a choose
    // without a matching branch and without an else adds no text at all.
    EXPECT_EQ(bibliography(QStringLiteral("<text value=\"[\"/><choose><if type=\"book\"><text value=\"book\"/></if>"
                                          "</choose><text value=\"]\"/>"),
                  chapter),
        QStringLiteral("[]"));
}

TEST(ZRCSLElement, ExpandsMacrosInsideTheCallingNode)
{
    const QString macros
        = QStringLiteral("<macro name=\"pair\"><text variable=\"title\"/><text variable=\"edition\"/></macro>"
                         "<macro name=\"empty\"><text variable=\"DOI\"/></macro>");
    // The delimiter belongs to the calling text node, yet it joins the children of the macro:
    // "Walking" and "2nd" become "Walking; 2nd", and the affixes then go once around the whole.
    // This works because the macro's content becomes the children of the node that calls it.
    EXPECT_EQ(bibliography(
                  QStringLiteral("<text macro=\"pair\" prefix=\"(\" suffix=\")\" delimiter=\"; \"/>"), chapter, macros),
        QStringLiteral("(Walking; 2nd)"));
    // A macro whose content has no value, and one the style lacks, leave
    // nothing, not even their affixes.
    EXPECT_EQ(bibliography(QStringLiteral("<text value=\"a\"/><text macro=\"empty\" prefix=\"(\"/>"
                                          "<text macro=\"undefined\" prefix=\"(\"/><text value=\"b\"/>"),
                  chapter, macros),
        QStringLiteral("ab"));
    // A group that calls a variable through a macro is judged by it.
    EXPECT_EQ(
        bibliography(QStringLiteral("<group><text value=\"a\"/><text macro=\"empty\"/></group>"), chapter, macros),
        QString());
}

TEST(ZRCSLElement, StopsAtAMacroThatCallsItselfAndReportsTheStyle)
{
    struct Case {
        const char* what;
        QString macros;
        QString fault;
    };
    // The fault names the path of calls from the first visit of the macro to its repetition. In
    // the second case a calls b and b calls a, which gives "a > b > a"; a macro that calls itself
    // directly gives "a > a".
    const std::vector<Case> cases = {
        {"directly", "<macro name=\"a\"><text value=\"x\"/><text macro=\"a\" prefix=\"-\"/></macro>",
            "macro 'a' calls itself (a > a)"},
        {"through another",
            "<macro name=\"a\"><text value=\"x\"/><text macro=\"b\"/></macro>"
            "<macro name=\"b\"><text value=\"y\"/><text macro=\"a\"/></macro>",
            "macro 'a' calls itself (a > b > a)"},
    };
    for (const Case& c : cases) {
        CapturedLog log;
        // The style is built anew for each case and then shared by both items of that case. The
        // report is kept to one per style, so a shared style is needed to show that the second
        // rendering adds no log line.
        const auto recursive = layoutStyle(QStringLiteral("<text macro=\"a\"/><text value=\"!\"/>"), c.macros);
        const auto item = csltest::item(recursive, chapter);
        const QString text = item->citationOutput().string();
        // A recursive call is cut off without losing its surroundings: the x that comes before it
        // and the exclamation mark that follows the outer macro call both stay in the text.
        EXPECT_TRUE(text.startsWith(QStringLiteral(" x"))) << c.what;
        EXPECT_TRUE(text.endsWith(QStringLiteral("!"))) << c.what;
        // The element is read after citationOutput has run, and the ASSERT ends the test before a
        // null pointer could be followed in the lines below.
        ASSERT_TRUE(item->citationCSLElement()) << c.what;
        EXPECT_TRUE(item->citationCSLElement()->faultDescription().contains(c.fault))
            << c.what << ": " << item->citationCSLElement()->faultDescription().toStdString();
        // Once per style, however often it renders.
        (void)csltest::item(recursive, chapter)->citationOutput();
        EXPECT_EQ(log.count(c.fault), 1) << c.what;
    }
    // Calling the same macro twice side by side is no recursion. The first call has ended when the
    // second begins, so a check that merely remembered every macro seen so far would wrongly
    // report this style.
    const auto sound = csltest::item(layoutStyle(QStringLiteral("<text macro=\"a\"/><text macro=\"a\"/>"),
                                         QStringLiteral("<macro name=\"a\"><text value=\"x\"/></macro>")),
        chapter);
    EXPECT_EQ(sound->citationOutput().string(), QStringLiteral(" xx"));
    EXPECT_TRUE(sound->citationCSLElement()->faultDescription().isEmpty());
}

TEST(ZRCSLElement, StopsATreeThatGrowsWithoutBound)
{
    // Each macro calls the next one twice: 2^24 text nodes if nothing stopped it.
    QString macros;
    // The first arg fills %1 with i, and the second replaces both places of %2 with i + 1. For i =
    // 0 that makes m0 call m1 twice; the last round makes m23 call m24, which is defined after the
    // loop and ends the chain.
    for (int i = 0; i < 24; ++i)
        macros += QStringLiteral("<macro name=\"m%1\"><text macro=\"m%2\"/><text macro=\"m%2\"/></macro>")
                      .arg(i)
                      .arg(i + 1);
    macros += QStringLiteral("<macro name=\"m24\"><text value=\"x\"/></macro>");
    CapturedLog log;
    const auto item = csltest::item(layoutStyle(QStringLiteral("<text macro=\"m0\"/>"), macros), chapter);
    const QString text = item->citationOutput().string();
    // Each text node that made it into the tree renders one x, so the length of the text measures
    // how far the tree grew. The lower bound shows that the tree is cut short and not thrown away,
    // the upper one that the limit held.
    EXPECT_GT(text.size(), 1000);
    EXPECT_LE(text.size(), ZRCSLElementMaximumTreeSize);
    EXPECT_TRUE(item->citationCSLElement()->faultDescription().contains(QStringLiteral("grows past")));
    EXPECT_EQ(log.count(QStringLiteral("grows past")), 1);
}

TEST(ZRCSLElement, StopsATreeThatNestsTooDeepAndReportsTheStyle)
{
    // Macro i holds `body` with "%1" for the call of macro i + 1: each level
    // renders an "x", and the last macro an "end" that is never reached.
    struct Case {
        const char* what;
        int macros;
        QString body;
    };
    // The three bodies nest in different ways: by macro calls alone, by groups inside each macro,
    // and by a choose whose branch holds a group. The depth limit has to count all of these, as a
    // count of macro calls alone would let the groups multiply it.
    const std::vector<Case> cases = {
        {"a chain of 20,000 macros", 20000, "<text value=\"x\"/>%1"},
        {"groups nested in each of 2,000 macros", 2000,
            "<group><group><group><text value=\"x\"/>%1</group></group></group>"},
        {"choose nested in each of 2,000 macros", 2000,
            "<choose><if type=\"chapter\"><group><text value=\"x\"/>%1</group></if></choose>"},
    };
    for (const Case& c : cases) {
        QString macros;
        // For i = 0 the call names m1 and takes the place of %1 in the body; only the last macro
        // gets "end". The body is filled first and inserted last, so no later arg looks for place
        // markers inside it.
        for (int i = 0; i < c.macros; ++i) {
            const QString call = i + 1 < c.macros ? QStringLiteral("<text macro=\"m%1\"/>").arg(i + 1)
                                                  : QStringLiteral("<text value=\"end\"/>");
            macros += QStringLiteral("<macro name=\"m%1\">%2</macro>").arg(i).arg(c.body.arg(call));
        }
        const auto deep = layoutStyle(QStringLiteral("<text macro=\"m0\"/>"), macros);
        CapturedLog log;
        const auto item = csltest::item(deep, chapter);
        // Both outputs are rendered from the same item, so the log count below covers a citation
        // tree and a bibliography tree that each run into the limit.
        for (const QString& text : {item->citationOutput().string(), item->bibliographyOutput().string()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("end"))) << c.what;
            // With three groups per macro, each x costs four levels: the call and the groups. A
            // limit of 300 then leaves roughly 75 of them, above the lower bound of 50. The plain
            // chain costs about one level per x and so comes nearest to the upper bound.
            EXPECT_GT(text.count(u'x'), 50) << c.what;
            EXPECT_LT(text.count(u'x'), ZRCSLElementMaximumTreeDepth) << c.what;
        }
        ASSERT_TRUE(item->citationCSLElement()) << c.what;
        EXPECT_TRUE(item->citationCSLElement()->faultDescription().contains(QStringLiteral("nests deeper than 300")))
            << c.what << ": " << item->citationCSLElement()->faultDescription().toStdString();
        // Once per style, however often it renders.
        EXPECT_EQ(log.count(QStringLiteral("nests deeper than")), 1) << c.what;
    }

    // Nesting as deep as real styles ever do, and then some, renders whole.
    QString macros;
    // Each of the 100 macros adds two levels, its call and its group, so this tree is about 200
    // levels deep and stays below the limit of 300. If the limit were lowered past that, "end"
    // would be lost and a fault reported.
    for (int i = 0; i < 100; ++i)
        macros += QStringLiteral("<macro name=\"m%1\"><group><text value=\"x\"/><text macro=\"m%2\"/></group></macro>")
                      .arg(i)
                      .arg(i + 1);
    macros += QStringLiteral("<macro name=\"m100\"><text value=\"end\"/></macro>");
    const auto sound = csltest::item(layoutStyle(QStringLiteral("<text macro=\"m0\"/>"), macros), chapter);
    EXPECT_EQ(sound->bibliographyOutput().string(), QString(100, u'x') + QStringLiteral("end"));
    EXPECT_TRUE(sound->citationOutput().string().endsWith(QString(100, u'x') + QStringLiteral("end")));
    EXPECT_TRUE(sound->citationCSLElement()->faultDescription().isEmpty());
}

TEST(ZRCSLElement, PrunesGroupsWhoseVariablesAreAllEmpty)
{
    // The braces lie outside the group and render in any case, so what is between them is exactly
    // what the group contributed, including its prefix and suffix.
    const QString group = QStringLiteral("<text value=\"{\"/><group delimiter=\", \" prefix=\"[\" suffix=\"]\">"
                                         "<text value=\"Vol.\"/><text variable=\"%1\"/></group><text value=\"}\"/>");
    // With a volume the literal and the number are joined by the delimiter to "Vol., 3". With the
    // missing issue the literal "Vol." cannot keep the group alive by itself, and the affixes
    // vanish along with it.
    EXPECT_EQ(bibliography(group.arg(QStringLiteral("volume")), chapter), QStringLiteral("{[Vol., 3]}"));
    EXPECT_EQ(bibliography(group.arg(QStringLiteral("issue")), chapter), QStringLiteral("{}"));
    // A group of literal text only stays.
    EXPECT_EQ(bibliography(QStringLiteral("<group prefix=\"(\" suffix=\")\"><text value=\"lit\"/></group>"), chapter),
        QStringLiteral("(lit)"));
    // A term counts as a variable that always has a value.
    EXPECT_EQ(
        bibliography(QStringLiteral("<group><text term=\"no date\"/><text variable=\"issue\"/></group>"), chapter),
        QStringLiteral("no date"));
}

TEST(ZRCSLElement, KeepsANamesNodeWhoseAuthorIsSuppressed)
{
    const auto names = layoutStyle(QStringLiteral(
        "<group delimiter=\" \"><names variable=\"author\"><name/></names><text variable=\"DOI\"/></group>"
        "<text value=\"!\"/>"));
    // The item has an author but no DOI, so the author is the only thing that can keep the group.
    // That makes the presence of the group a direct sign of whether the author counted.
    const QString authored = QStringLiteral(R"({"id": "a", "author": [{"family": "Thoreau"}]})");
    const auto suppressed
        = preprocessed(csltest::item(names, authored, QStringLiteral(R"({"suppress-author": true})")));
    // The names node collects nothing and stays, so the group is judged by
    // its other variable alone (which is empty).
    EXPECT_EQ(suppressed->description(), QStringLiteral("layout\n   text value=\"!\"/\n"));
    const auto shown = preprocessed(csltest::item(names, authored));
    EXPECT_TRUE(shown->description().contains(QStringLiteral("names variable=\"author\"")));
    // Ignoring manual suppression shows it again.
    const auto ignoring = csltest::item(names, authored, QStringLiteral(R"({"suppress-author": true})"));
    // This has to be set before the tree is built, since it changes what the names node collects.
    // The cite still carries suppress-author; the flag overrides it.
    ignoring->setIgnoreManualSuppression(true);
    EXPECT_TRUE(preprocessed(ignoring)->description().contains(QStringLiteral("names variable=\"author\"")));
}

TEST(ZRCSLElement, LeavesOutTheAuthorOfACollapsedCite)
{
    const auto names = layoutStyle(QStringLiteral("<group><names variable=\"author\"><name/></names></group>"
                                                  "<group><names variable=\"author\"><name/></names>"
                                                  "<text variable=\"title\"/></group>"));
    const auto item = csltest::item(names, QStringLiteral(R"({"id": "a", "title": "T", "author": [{"family": "X"}]})"));
    // With the name left out the first group has nothing to show and goes, while the title T holds
    // the second one. Without collapsing the author keeps both groups, which gives two children
    // from the same item.
    item->setCollapseName(true);
    EXPECT_EQ(preprocessed(item)->children().size(), 1);
    item->setCollapseName(false);
    EXPECT_EQ(preprocessed(item)->children().size(), 2);
}

TEST(ZRCSLElement, SubstitutesMissingNames)
{
    // The substitutes are tried in the order written: first the editors or translators, then the
    // title macro. The three items below each end at a different point of that list.
    const auto names = layoutStyle(QStringLiteral("<names variable=\"author\"><name/><substitute>"
                                                  "<names variable=\"editor translator\"/><text macro=\"title\"/>"
                                                  "</substitute></names>"),
        QStringLiteral("<macro name=\"title\"><text variable=\"title\"/></macro>"));
    // Editors stand in for the author and are reported as used up.
    const auto edited
        = csltest::item(names, QStringLiteral(R"({"id": "e", "title": "T", "editor": [{"family": "E"}]})"));
    const auto withEditors = preprocessed(edited);
    ASSERT_EQ(withEditors->children().size(), 1);
    const auto& namesNode = withEditors->children().front();
    EXPECT_EQ(namesNode->xmlElement()->name(), QStringLiteral("names"));
    // The effective variables are those that will be shown, here the editor alone. The collected
    // ones also include the variables that were tried and found empty, author and translator, and
    // the name child carries the same list as its parent.
    EXPECT_EQ(namesNode->effectiveVariables(), QStringList{"editor"});
    EXPECT_EQ(namesNode->collectedVariables(), (QStringList{"author", "editor", "translator"}));
    EXPECT_EQ(namesNode->children().size(), 1); // the substitute is gone
    // The used-up variable is recorded on the item, not in the tree, which is how a names node
    // further on in the layout can find out that the editors have already been shown.
    EXPECT_TRUE(edited->nameVariableWasPreviouslySubstituted(QStringLiteral("editor")));
    EXPECT_EQ(namesNode->children().front()->collectedVariables(), namesNode->collectedVariables());

    // Without editors the title macro takes the names node's place.
    const auto bare = csltest::item(names, QStringLiteral(R"({"id": "t", "title": "T"})"));
    // The macro call sits directly below the layout: the names node itself is gone, not just its
    // substitute, so no options of the names node stand between them.
    EXPECT_EQ(preprocessed(bare)->description(),
        QStringLiteral("layout\n   text macro=\"title\"/\n      text variable=\"title\"/\n"));
    // This rendering builds its own tree for an item that has already been through a substitution
    // above. The title still appears, so what the earlier tree recorded does not hide it.
    EXPECT_EQ(bare->citationOutput().string(), QStringLiteral(" T"));

    // With an author the substitute is dropped.
    const auto authored = csltest::item(names, QStringLiteral(R"({"id": "a", "author": [{"family": "A"}]})"));
    const auto withAuthor = preprocessed(authored);
    EXPECT_EQ(withAuthor->children().front()->effectiveVariables(), QStringList{"author"});
    EXPECT_EQ(withAuthor->children().front()->children().size(), 1);
}

TEST(ZRCSLElement, RendersNoVariableASubstituteRenderedAgainFurtherOn)
{
    struct Case {
        const char* what;
        QString json;
        QString expected;
    };
    // The layout mentions title and editor twice, once as a substitute and once in their own
    // right. The quotes in the macro and the italics outside tell the two titles apart: the
    // expected text has the quoted one when the title stands in for the author.
    const auto titled = layoutStyle(
        QStringLiteral("<group delimiter=\". \"><names variable=\"author\"><name/><substitute><names "
                       "variable=\"editor\"/><text macro=\"title\"/></substitute></names><text variable=\"title\" "
                       "font-style=\"italic\"/><text variable=\"publisher\"/><names variable=\"editor\"/></group>"),
        QStringLiteral("<macro name=\"title\"><text variable=\"title\" quotes=\"true\"/></macro>"));
    // In the first case author and editor are missing, so the quoted title opens the entry, the
    // later title is dropped and the publisher follows. In the last case the author is there,
    // nothing is used up, and the editor appears at the end of the group.
    const std::vector<Case> cases = {
        {"a title in the author's place is not repeated", R"({"id": "t", "title": "T", "publisher": "P"})",
            "\u201cT\u201d. P"},
        {"editors in the author's place are not repeated; the title is",
            R"({"id": "e", "title": "T", "publisher": "P", "editor": [{"family": "Ed"}]})", "Ed. T. P"},
        {"with an author nothing is substituted",
            R"({"id": "a", "title": "T", "publisher": "P", "author": [{"family": "Au"}], "editor": [{"family": "Ed"}]})",
            "Au. T. P. Ed"},
    };
    // Trimming removes the space at the start of the citation text, so the expected strings show
    // just the content and its delimiters.
    for (const Case& c : cases)
        EXPECT_EQ(citationText(titled, c.json).trimmed().toStdString(), c.expected.toStdString()) << c.what;

    // A macro in the substitute that names the editors twice shows them
    // once, after a choice that rendered nothing.
    const auto twice = layoutStyle(
        QStringLiteral("<group delimiter=\". \"><names variable=\"author\"><name/><substitute><text "
                       "macro=\"none\"/><text macro=\"editors\"/></substitute></names><names "
                       "variable=\"translator\"/></group>"),
        QStringLiteral("<macro name=\"none\"><names variable=\"translator\"><name/></names><text "
                       "variable=\"edition\"/></macro><macro name=\"editors\"><names variable=\"editor\"><name/>"
                       "<label prefix=\" \" form=\"short\"/></names><names variable=\"editor\"><name/><label "
                       "prefix=\" \"/></names></macro>"));
    EXPECT_EQ(citationText(twice, QStringLiteral(R"({"id": "e", "editor": [{"family": "Ed"}]})")).trimmed(),
        QStringLiteral("Ed ed."));
}

TEST(ZRCSLElement, PassesOptionsDownTheTree)
{
    const auto formatted
        = layoutStyle(QStringLiteral("<group font-style=\"italic\"><text variable=\"title\"/>"
                                     "<text variable=\"edition\" font-style=\"normal\" prefix=\" \"/>"
                                     "<text variable=\"volume\" font-weight=\"bold\" prefix=\" \"/></group>"));
    // Affixes take the parent's formatting, so the spaces stay italic.
    EXPECT_EQ(citationHTML(formatted, chapter), QStringLiteral(" <i>Walking </i>2nd<i> <b>3</b></i>"));

    // The names node has et-al-min 5 of its own, which must not show up in the options of the
    // layout, because options go from parent to child and not back. The font-variant comes from
    // the style and reaches both the citation and the bibliography.
    const auto item
        = csltest::item(layoutStyle(QStringLiteral("<names variable=\"author\" et-al-min=\"5\"><name/></names>"),
                            QString(), QStringLiteral("font-variant=\"small-caps\"")),
            chapter);
    item->setCitationOptions({{"et-al-min", "3"}, {"initialize-with", ". "}});
    item->setBibliographyOptions({{"et-al-min", "9"}});
    const auto citation = preprocessed(item, true);
    EXPECT_EQ(citation->options(),
        (ZRCSLOptions{{"et-al-min", "3"}, {"initialize-with", ". "}, {"font-variant", "small-caps"}}));
    // The options of the root can be checked even though pruning has removed everything below it.
    ASSERT_EQ(citation->children().size(), 0); // no author: pruned
    // The bibliography tree takes its own et-al-min of 9 and has no initialize-with, since that
    // was given for citations only.
    const auto bibliographyTree = preprocessed(item, false);
    EXPECT_EQ(bibliographyTree->options(), (ZRCSLOptions{{"et-al-min", "9"}, {"font-variant", "small-caps"}}));
}

TEST(ZRCSLElement, GivesSortKeysTheirOwnOptions)
{
    const auto sorting = style(QStringLiteral("<macro name=\"m\"><text variable=\"title\"/></macro>"
                                              "<citation><sort><key variable=\"author\"/><key macro=\"m\"/></sort>"
                                              "<layout><text variable=\"title\"/></layout></citation>"));
    const auto item = csltest::item(sorting, chapter);
    item->setCitationOptions({{"et-al-min", "3"}});
    const QList<const ZRCSLNode*> keys = sortKeys(sorting);
    // These are the options of a key that names a variable. The et-al-min set for citations above
    // is not among them, whereas the macro key further down does receive it.
    const ZRCSLOptions sortKey = {{"name-as-sort-order", "all"}, {"name-form-sort", "long"}, {"sort", "YES"}};
    auto variableKey = ZRCSLElement::elementWithXMLElement(keys.at(0), item.get(), true);
    variableKey->preprocess();
    EXPECT_EQ(variableKey->options(), sortKey);
    // The style writes no children for this key. A key on a name variable is given a name node, so
    // that the author can be rendered as a name for sorting.
    ASSERT_EQ(variableKey->children().size(), 1);
    EXPECT_EQ(variableKey->children().front()->xmlElement()->name(), QStringLiteral("name"));
    auto macroKey = ZRCSLElement::elementWithXMLElement(keys.at(1), item.get(), true);
    macroKey->preprocess();
    // A macro key keeps the macro's name form: only the order is the sort
    // order.
    ZRCSLOptions expected = sortKey;
    expected.remove(QStringLiteral("name-form-sort"));
    expected.insert(QStringLiteral("et-al-min"), QStringLiteral("3"));
    EXPECT_EQ(macroKey->options(), expected);
}

TEST(ZRCSLElement, SortsByAMacroOfShortNamesWithoutTheGivenNames)
{
    const QString sorting = QStringLiteral("<macro name=\"names\"><names variable=\"author\"><name "
                                           "form=\"%1\"/></names></macro><citation><layout><text "
                                           "value=\"x\"/></layout></citation><bibliography><sort><key "
                                           "macro=\"names\"/></sort><layout><text macro=\"names\"/><text "
                                           "variable=\"title\" prefix=\", \"/></layout></bibliography>");
    // Both books share the family name and differ in given name and title, so the given name is
    // the only part of the name that can decide the order.
    auto book = [](const char* id, const char* given, const char* title) {
        return std::make_shared<ZRCSLJSONItem>(QJsonObject{{"id", id}, {"type", "book"}, {"title", title},
            {"author", QJsonArray{QJsonObject{{"family", "Doe"}, {"given", given}}}}});
    };
    struct Case {
        QString form;
        QString expected;
    };
    // Short names tie and keep the order of first citation; long ones sort
    // by the given names.
    const std::vector<Case> cases = {
        {"short", "Doe, Book C\nDoe, Book B"},
        {"long", "James Doe, Book B\nJohn Doe, Book C"},
    };
    for (const Case& c : cases) {
        const auto sorted = style(sorting.arg(c.form));
        // Each book is in a citation of its own, with Book C cited first. The short form leaves
        // "Doe" against "Doe", a tie, and C stays ahead of B. The long form compares with the
        // family name first, where James comes before John, so B moves up although the entries
        // still print the given name first.
        const auto run = ZRCSLFormatter::formatterWithCitations(
            {{book("c", "John", "Book C")}, {book("b", "James", "Book B")}}, sorted, sorted);
        QStringList entries = run->bibliographyString().string().split(u'\n', Qt::SkipEmptyParts);
        for (QString& entry : entries)
            entry = entry.trimmed();
        EXPECT_EQ(entries.join(u'\n').toStdString(), c.expected.toStdString()) << c.form.toStdString();
    }
}

TEST(ZRCSLElement, TellsTheItemWhetherTheLayoutRendersTheYearSuffix)
{
    // The flag is a result of rendering, so citationOutput has to run before it is read.
    const auto item = csltest::item(layoutStyle(QStringLiteral("<text variable=\"year-suffix\"/>")), chapter);
    (void)item->citationOutput();
    EXPECT_TRUE(item->yearSuffixRenderedExplicitely());
    const auto other = csltest::item(layoutStyle(QStringLiteral("<text variable=\"title\"/>")), chapter);
    // The flag is set to true beforehand so that the test can tell a rendering that clears it from
    // one that merely leaves it alone.
    other->setYearSuffixRenderedExplicitely(true);
    (void)other->citationOutput();
    EXPECT_FALSE(other->yearSuffixRenderedExplicitely());
}

TEST(ZRCSLElement, MergesALocalizedDateWithTheLocaleFormat)
{
    const auto dates
        = layoutStyle(QStringLiteral("<date variable=\"issued\" form=\"text\" date-parts=\"year-month\" prefix=\"(\">"
                                     "<date-part name=\"month\" form=\"short\"/></date>"));
    // This format differs from the style on purpose: it has another prefix, a delimiter the style
    // lacks, and a day part that the style's date-parts leaves out.
    const auto en = locale(QStringLiteral("<date form=\"text\" delimiter=\" \" prefix=\"[\">"
                                          "<date-part name=\"month\" suffix=\" \"/><date-part name=\"day\"/>"
                                          "<date-part name=\"year\"/></date>"));
    const auto item
        = csltest::item(dates, QStringLiteral(R"({"id": "d", "issued": {"date-parts": [[1862, 6]]}})"), {}, en);
    // Where both set an attribute the style wins, so the prefix is "(" and not "["; the delimiter
    // comes from the locale. The locale also decides which parts there are and their order, the
    // day is gone because of year-month, and the style's month part is placed inside the locale's
    // one.
    EXPECT_EQ(preprocessed(item)->description(),
        QStringLiteral(
            "layout\n"
            "   date variable=\"issued\" form=\"text\" date-parts=\"year-month\" prefix=\"(\" delimiter=\" \"\n"
            "      date-part name=\"month\" suffix=\" \"/\n"
            "         date-part name=\"month\" form=\"short\"/\n"
            "      date-part name=\"year\"/\n"));
    // The locale part holding the style's part passes its options down.
    const auto tree = preprocessed(item);
    const auto& nested = tree->children().front()->children().front()->children().front();
    EXPECT_EQ(nested->options().value(QStringLiteral("suffix")), QStringLiteral(" "));
    EXPECT_EQ(nested->options().value(QStringLiteral("form")), QStringLiteral("short"));
}

TEST(ZRCSLElement, DropsDatePartsTheDateDoesNotHave)
{
    const auto dates = layoutStyle(QStringLiteral("<date variable=\"issued\"><date-part name=\"year\"/>"
                                                  "<date-part name=\"month\"/><date-part name=\"day\"/></date>"));
    const auto yearOnly = csltest::item(dates, QStringLiteral(R"({"id": "d", "issued": {"date-parts": [[1862]]}})"));
    // The date has just a year, so the month and day parts of the style are removed and one child
    // is left.
    EXPECT_EQ(preprocessed(yearOnly)->children().front()->children().size(), 1);
    const auto season
        = csltest::item(dates, QStringLiteral(R"({"id": "d", "issued": {"date-parts": [[1862]], "season": 2}})"));
    // A season keeps the month part alive although the date has no month, so year and month remain
    // and only the day goes.
    EXPECT_EQ(preprocessed(season)->children().front()->children().size(), 2);
    const auto suppressed
        = csltest::item(dates, QStringLiteral(R"({"id": "d", "issued": {"date-parts": [[1862, 5, 3]]}})"),
            QStringLiteral(R"({"suppress-year": true})"));
    // The date is complete, but the cite suppresses the year, which leaves the month and the day.
    EXPECT_EQ(preprocessed(suppressed)->children().front()->children().size(), 2);
    const auto undated = csltest::item(dates, QStringLiteral(R"({"id": "d"})"));
    // Without a date no part has a value, and then the date node itself is pruned instead of
    // staying as an empty node.
    EXPECT_TRUE(preprocessed(undated)->children().empty());
}

TEST(ZRCSLElement, LeavesTreesAloneWhenAnEditNamesAStranger)
{
    CapturedLog log;
    // Nodes can be made without an XML element and without an item, which is enough to test edits
    // of the tree on their own.
    auto parent = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, true);
    auto child = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, true);
    auto stranger = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, true);
    parent->replaceChildren({child});
    // Each kind of edit is tried once with a node that is not a child of the parent. All three
    // must log the same warning and change nothing, which is why the count below is three and
    // child is still in place.
    parent->removeChild(stranger.get());
    parent->replaceChild(stranger.get(), stranger);
    parent->replaceChildWithChildrenOf(stranger.get(), child.get());
    ASSERT_EQ(parent->children().size(), 1);
    EXPECT_EQ(parent->children().front(), child);
    EXPECT_EQ(log.count(QStringLiteral("WARNING: could not replace child of csl element")), 3);
    // The same call with a real child goes through, and it also sets the parent pointer of the new
    // node, which a later walk up the tree depends on.
    parent->replaceChild(child.get(), stranger);
    EXPECT_EQ(parent->children().front(), stranger);
    EXPECT_EQ(stranger->parent(), parent.get());
}

TEST(ZRCSLElement, PreprocessesOnlyFromTheRoot)
{
    CapturedLog log;
    const auto item = csltest::item(layoutStyle(QStringLiteral("<text variable=\"title\"/>")), chapter);
    const auto tree = preprocessed(item);
    // The first child is a node that was already processed as part of its tree. Calling preprocess
    // on it must end in a warning rather than in a second round for half a tree.
    tree->children().front()->preprocess();
    EXPECT_EQ(log.count(QStringLiteral("Only call preprocess for the root, not for:")), 1);
}

TEST(ZRCSLElement, DescribesItselfWithIndentation)
{
    EXPECT_EQ(ZRCSLElementTabStrings[0], QString());
    // A level is three spaces wide, so the string for level 12 has 36.
    EXPECT_EQ(ZRCSLElementTabStrings[12], QString(36, u' '));
    const auto item = csltest::item(
        layoutStyle(QStringLiteral(
            "<group delimiter=\" \"><text variable=\"title\"/><text value=\"x\"><!-- c --></text></group>")),
        chapter);
    // The slash at the end of a line tells that the XML element was empty, not that the node has
    // no children. The second text contains an XML comment, so it has no slash, yet the comment
    // does not become a node and gets no line.
    EXPECT_EQ(preprocessed(item)->description(),
        QStringLiteral("layout\n   group delimiter=\" \"\n      text variable=\"title\"/\n      text value=\"x\"\n"));
}

TEST(ZRCSLElement, SortsItemsByKeys)
{
    const auto sorting = style(
        QStringLiteral("<citation><sort><key variable=\"title\"/><key variable=\"volume\" sort=\"descending\"/></sort>"
                       "<layout><text variable=\"title\"/></layout></citation>"
                       "<bibliography><sort><key variable=\"title\" sort=\"descending\"/></sort>"
                       "<layout><text variable=\"title\"/></layout></bibliography>"));
    const ZRCSLNode* citationSort
        = sorting->rootElement()->elementForName(QStringLiteral("citation"))->elementForName(QStringLiteral("sort"));
    const ZRCSLNode* bibliographySort = sorting->rootElement()
                                            ->elementForName(QStringLiteral("bibliography"))
                                            ->elementForName(QStringLiteral("sort"));
    // The JSON of most cases has no id and no type, so the only differences between two items are
    // the sort variables and the two numbers set here.
    auto make = [&](const QString& json, quint64 index, quint64 number) {
        auto made = item(sorting, json);
        made->setIndexInCitation(index);
        made->setCitationNumber(number);
        return made;
    };
    struct Case {
        const char* what;
        QString first;
        QString second;
        const ZRCSLNode* sort;
        // The result is a sign: -1 puts the first item before the second, 1 puts it after.
        int expected;
    };
    // Digits count by value when the texts differ in length, so "9" comes before "10", although as
    // plain text it would follow. An item without the variable goes last in both directions, so
    // descending is not simply the ascending order turned around.
    const std::vector<Case> cases = {
        {"case-insensitive text", R"({"title": "A"})", R"({"title": "b"})", citationSort, -1},
        {"digits by value when lengths differ", R"({"title": "9"})", R"({"title": "10"})", citationSort, -1},
        {"equal length compares as text", R"({"title": "Vol 12"})", R"({"title": "Vol 09"})", citationSort, 1},
        {"empty sorts last", R"({})", R"({"title": "Z"})", citationSort, 1},
        {"empty sorts last when descending too", R"({"title": "Z"})", R"({})", bibliographySort, -1},
        {"descending key", R"({"title": "A"})", R"({"title": "B"})", bibliographySort, 1},
        {"second key descending", R"({"title": "A", "volume": 2})", R"({"title": "A", "volume": 10})", citationSort, 1},
        {"keys equal but for case are told apart", R"({"title": "a"})", R"({"title": "A"})", citationSort, 1},
        {"equal keys keep the order in the citation", R"({"title": "A"})", R"({"title": "A"})", citationSort, 1},
        {"equal keys keep the order of first citation", R"({"title": "A"})", R"({"title": "A"})", bibliographySort, -1},
    };
    for (const Case& c : cases) {
        // The first item is the later one in its citation but the earlier by
        // number, so the fallbacks differ.
        auto first = make(c.first, 2, 1);
        // For two equal titles the citation sort compares the places in the citation, 2 against 1,
        // and gives 1. The bibliography sort compares the citation numbers, 1 against 2, and gives
        // -1.
        auto second = make(c.second, 1, 2);
        EXPECT_EQ(CitationItemSort(*first, *second, c.sort), c.expected) << c.what;
        // Swapping the items must flip the sign. A sort algorithm that uses this comparison needs
        // that symmetry to reach a consistent order.
        EXPECT_EQ(CitationItemSort(*second, *first, c.sort), -c.expected) << c.what;
    }
}

// Key texts made outside a formatter run (the comparison tool's) compare as a
// sort element's keys do, with the directions given.
TEST(ZRCSLElement, ComparesKeyTextsWithTheDirectionsGiven)
{
    // Each key carries its text together with the folded form of it, so the comparison is handed
    // both and the test has to supply both.
    auto texts = [](const QStringList& list) {
        QList<CSLSortKeyText> made;
        for (const QString& text : list)
            made.append({text, zr::csl::sortFoldedText(text)});
        return made;
    };
    struct Case {
        const char* what;
        QStringList first;
        QStringList second;
        QList<bool> descending;
        int expected;
    };
    // The list of directions sets how many keys are compared. With one direction the years 1990
    // and 2001 are not looked at and the result is 0; with a second, descending one the same pair
    // gives 1. A missing second key is treated as empty and goes last even though that key is
    // descending. Unlike the comparison of whole items, equal keys here give a plain 0, as there
    // is no citation order to fall back on.
    const std::vector<Case> cases = {
        {"ascending", {"Adams"}, {"Baker"}, {false}, -1},
        {"descending", {"Adams"}, {"Baker"}, {true}, 1},
        {"an empty text last when ascending", {""}, {"Baker"}, {false}, 1},
        {"an empty text last when descending", {""}, {"Baker"}, {true}, 1},
        {"a missing text counts as empty", {"Adams"}, {"Adams", "1990"}, {false, true}, 1},
        {"the second key's direction", {"Adams", "1990"}, {"Adams", "2001"}, {false, true}, 1},
        {"accents order after the letters alike", {"Flores, E."}, {"Flores, \u00c9."}, {false}, -1},
        {"equal keys", {"Adams", "1990"}, {"Adams", "1990"}, {false, true}, 0},
        {"keys beyond the directions are not compared", {"Adams", "1990"}, {"Adams", "2001"}, {false}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CitationItemSortKeyComparison(texts(c.first), texts(c.second), c.descending), c.expected) << c.what;
        EXPECT_EQ(CitationItemSortKeyComparison(texts(c.second), texts(c.first), c.descending), -c.expected) << c.what;
    }
}

TEST(ZRCSLElement, RendersOnSeveralThreadsAtOnceAndFreesTreesOnAnyThread)
{
    const auto shared = layoutStyle(
        QStringLiteral("<group delimiter=\", \"><names variable=\"author\"><name/></names>"
                       "<choose><if type=\"book\"><text variable=\"title\" font-style=\"italic\"/></if>"
                       "<else><text variable=\"title\" quotes=\"true\"/></else></choose>"
                       "<date variable=\"issued\"><date-part name=\"year\"/></date></group>"));
    // The locale and the style are each made once and then used by all threads together, so the
    // test covers concurrent reading of both.
    const auto locale = english();
    QStringList items;
    // Odd numbers are books and even ones articles, so neighbouring items take different branches
    // of the same choose. Item 1 is a book from 1901 and item 2 an article from 1902.
    for (int i = 0; i < 30; ++i) {
        items.append(QStringLiteral(R"({"id": "i%1", "type": "%2", "title": "Title %1",
            "author": [{"family": "Family%1", "given": "Given"}], "issued": {"date-parts": [[%3]]}})")
                         .arg(i)
                         .arg(i % 2 ? QStringLiteral("book") : QStringLiteral("article-journal"))
                         .arg(1900 + i));
    }
    // The caller keeps the items, and with them the layout nodes they hold, so that it can decide
    // on which thread they are freed.
    auto render = [&](std::vector<std::shared_ptr<ZRCSLCitationItem>>& kept) {
        QStringList texts;
        for (const QString& json : items) {
            const auto made = item(shared, json, {}, locale);
            texts.append(made->citationOutput().htmlString() + u'|' + made->bibliographyOutput().htmlString());
            kept.push_back(made);
        }
        return texts;
    };
    std::vector<std::shared_ptr<ZRCSLCitationItem>> keptHere;
    // The result of this thread, made before any other has started, is the measure for all the
    // rest.
    const QStringList expected = render(keptHere);
    ASSERT_EQ(expected.size(), items.size());
    // Each item takes its own branch: books italic, articles in quotes.
    EXPECT_EQ(expected.at(1).section(u'|', 1), QStringLiteral("Given Family1, <i>Title 1</i>, 1901"));
    EXPECT_TRUE(expected.at(2).section(u'|', 1).startsWith(QStringLiteral("Given Family2, \u201CTitle 2")))
        << expected.at(2).toStdString();

    // Every thread renders through nodes of its own; the layout nodes its
    // items keep outlive it and are freed on this thread once it has ended.
    constexpr int threadCount = 4;
    constexpr int rounds = 20;
    // Both vectors get their full size before the threads start. Each thread then writes to its
    // own slot only, so no lock is needed; growing the outer vectors during the run would move
    // slots that other threads are using.
    std::vector<std::vector<std::shared_ptr<ZRCSLCitationItem>>> kept(threadCount);
    std::vector<QList<QStringList>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // starts. Everything else is captured by reference and outlives the threads, which are
        // joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                results[t].append(render(kept[t]));
        });
    }
    // All threads have to be joined before the results are read, since the join is what makes
    // their writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        ASSERT_EQ(results[t].size(), rounds) << "thread " << t;
        for (int round = 0; round < rounds; ++round)
            EXPECT_EQ(results[t].at(round), expected) << "thread " << t << ", round " << round;
        // With 20 rounds of 30 items each thread must have kept 600 items.
        ASSERT_EQ(kept[t].size(), size_t(rounds * items.size()));
        EXPECT_TRUE(kept[t].back()->citationCSLElement());
    }
    // The items were made on threads that have ended, so this frees their nodes from a different
    // thread.
    kept.clear();
    // A new thread starts from a pool of its own after the others are gone.
    QStringList late;
    std::thread([&] {
        std::vector<std::shared_ptr<ZRCSLCitationItem>> lateKept;
        late = render(lateKept);
    }).join();
    EXPECT_EQ(late, expected);
}

namespace {

// Counts the element itself and everything below it, so a leaf gives 1.
qsizetype nodeCount(const ZRCSLElement& element)
{
    qsizetype count = 1;
    for (const auto& child : element.children())
        count += nodeCount(*child);
    return count;
}

} // namespace

// A thread's pool counts every node it made until it is freed; once none is
// left it gives a large rendering's blocks back to the heap but keeps a small
// one's for the next, and a pool whose thread has ended goes with its last node.
TEST(ZRCSLElement, PoolGivesBackWhatItHoldsAndEndsWithItsThreadAndLastNode)
{
    // The chapter has a title, so none of the 200 groups is pruned. A tree then has 601 nodes: the
    // layout, the groups and two texts in each group.
    QString layout;
    for (int i = 0; i < 200; ++i)
        layout += QStringLiteral(R"(<group delimiter=" "><text variable="title"/><text value="x"/></group>)");
    const auto style = layoutStyle(layout);
    const auto made = item(style, chapter);
    // Other threads, this one included, may already have pools, so the later checks compare with
    // this number and not with zero.
    const std::size_t poolsBefore = ZRCSLElement::livePoolCount();

    std::vector<std::shared_ptr<ZRCSLElement>> trees;
    // The first usage starts with ones so that the zeros expected below prove that the thread
    // really wrote it.
    ZRCSLElement::PoolUsage fresh {1, 1}, kept, freed, small, smallFreed;
    qsizetype nodesPerTree = 0;
    std::size_t poolsWhileRunning = 0;
    std::thread([&] {
        // Usage is reported for the calling thread, so all these readings have to be taken inside
        // the thread and checked after it has ended. This first one comes before the thread has
        // made a node.
        fresh = ZRCSLElement::poolUsageOfThisThread();
        for (int i = 0; i < 40; ++i)
            trees.push_back(preprocessed(made, false));
        nodesPerTree = nodeCount(*trees.front());
        kept = ZRCSLElement::poolUsageOfThisThread();
        poolsWhileRunning = ZRCSLElement::livePoolCount();
        trees.clear();
        freed = ZRCSLElement::poolUsageOfThisThread();
        // A single tree is the unit for the checks below: 40 trees must take exactly 40 times its
        // blocks, and its memory is small enough for the pool to keep.
        trees.push_back(preprocessed(made, false));
        small = ZRCSLElement::poolUsageOfThisThread();
        trees.clear();
        smallFreed = ZRCSLElement::poolUsageOfThisThread();
        // Outlives the thread.
        trees.push_back(preprocessed(made, false));
    }).join();

    EXPECT_EQ(fresh.liveBlocks, 0u);
    EXPECT_EQ(fresh.heldBytes, 0u);
    ASSERT_GT(nodesPerTree, 400);
    // Each node and each list of children is a block.
    EXPECT_GT(small.liveBlocks, std::size_t(nodesPerTree));
    EXPECT_EQ(kept.liveBlocks, 40 * small.liveBlocks);
    // The 40 trees have about 24,000 nodes, so the pool passes 1 MiB even at some 44 bytes per
    // node. That puts it clearly in the range where freeing must give the memory back.
    EXPECT_GT(kept.heldBytes, std::size_t(1 << 20));
    EXPECT_EQ(poolsWhileRunning, poolsBefore + 1);
    EXPECT_EQ(freed.liveBlocks, 0u);
    EXPECT_EQ(freed.heldBytes, 0u);
    EXPECT_EQ(smallFreed.liveBlocks, 0u);
    // After the single tree is freed the pool has no live block but still holds memory, in
    // contrast to the zero after the 40 trees.
    EXPECT_GT(smallFreed.heldBytes, 0u);
    EXPECT_LT(smallFreed.heldBytes, std::size_t(1 << 20));

    // The ended thread's pool lives on for the tree it made, and goes with it.
    EXPECT_EQ(ZRCSLElement::livePoolCount(), poolsBefore + 1);
    ASSERT_EQ(trees.size(), 1u);
    // Walking the whole tree after its thread has ended shows that the nodes are still intact, not
    // merely that the pool is still counted.
    EXPECT_EQ(nodeCount(*trees.front()), nodesPerTree);
    trees.clear();
    EXPECT_EQ(ZRCSLElement::livePoolCount(), poolsBefore);
}

// The layout node an item keeps for joining is no node of the pool: once the
// item's tree is gone the pool holds no node for it, however many items keep
// theirs, and the kept node still frames the cite and knows the style sound.
TEST(ZRCSLElement, AnItemsKeptLayoutNodeHoldsNoNodeOfThePool)
{
    const auto style = layoutStyle(R"(<text variable="title"/>)");
    // The count starts at 1 so that the zero expected below must come from the reading inside the
    // thread.
    ZRCSLElement::PoolUsage usage{1, 0};
    QString framed;
    // If the thread returns early because there is no layout node, this text stays and makes the
    // last check fail.
    QString fault = QStringLiteral("not rendered");
    std::thread([&] {
        std::vector<std::shared_ptr<ZRCSLCitationItem>> items;
        for (int i = 0; i < 20; ++i) {
            items.push_back(item(style, chapter));
            items.back()->citationOutput();
        }
        // Read while all 20 items are still alive, because after their release a count of zero
        // would say nothing about the nodes they keep.
        usage = ZRCSLElement::poolUsageOfThisThread();
        const std::shared_ptr<ZRCSLElement> layout = items.back()->citationCSLElement();
        if (!layout)
            return;
        ZRCSLStyledText text;
        // The kept node is used the way a caller joins cites: it writes the prefix into the text,
        // the caller adds the content, and the node adds the suffix.
        layout->appendPrefix(QStringLiteral("("), text);
        text.append(QStringLiteral("Walking"));
        layout->appendSuffix(QStringLiteral(")"), text);
        framed = text.string();
        fault = layout->faultDescription();
    }).join();
    EXPECT_EQ(usage.liveBlocks, 0u);
    EXPECT_EQ(framed, QStringLiteral("(Walking)"));
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
}

// A rendering in a thread's last moments, after its pool has gone, still
// renders (from the general heap) and leaves no pool behind.
TEST(ZRCSLElement, RendersAfterItsThreadsPoolHasGone)
{
    const auto style = layoutStyle(R"(<text variable="title"/><text value="x" prefix=" "/>)");
    const std::size_t poolsBefore = ZRCSLElement::livePoolCount();
    QString duringThread;
    QString atThreadEnd;
    std::size_t poolsAtThreadEnd = 0;
    std::thread([&] {
        // Made before the thread's pool owner, so destroyed after it.
        thread_local zr::test::AtDestruction atEnd;
        // The action runs while the thread's own variables are being destroyed. It may write to
        // the locals of the test by reference because join does not return before that destruction
        // is finished.
        atEnd.action = [&] {
            atThreadEnd = bibliographyText(style, chapter);
            poolsAtThreadEnd = ZRCSLElement::livePoolCount();
        };
        // This rendering must come after the declaration above. It is what first makes the
        // thread's pool owner, and thread-local objects are destroyed in the reverse order of
        // their construction.
        duringThread = bibliographyText(style, chapter);
    }).join();
    EXPECT_EQ(duringThread, QStringLiteral("Walking x"));
    EXPECT_EQ(atThreadEnd, duringThread);
    // The count was taken inside the action, right after the late rendering. Equality shows both
    // that the thread's pool had already gone and that the rendering did not make a new one.
    EXPECT_EQ(poolsAtThreadEnd, poolsBefore);
    EXPECT_EQ(ZRCSLElement::livePoolCount(), poolsBefore);
}
