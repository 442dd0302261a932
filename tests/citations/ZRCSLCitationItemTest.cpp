/*
 * Checks how a citation item answers variables, first from its own state and then from the JSON
 * source behind it, and when it reuses or drops rendered text. Several tests change the source
 * after a render: if the output keeps the old title the memo was used, and if it shows the new one
 * the memo was dropped. The later tests cover the option name lists, the lookup of fields in the
 * source, the sharing of repeated texts, and the text made from page ranges and name lists. Most
 * items come from one helper that pairs a small layout with the same book.
 */
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLName.h"
#include "tests/citations/CSLTestSupport.h"

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// The odd year-suffix value is one that the letter numbering can't produce, so a test can tell a
// suffix from the source apart from the item's own. The two authors give the name tests their
// count of 2.
const QString bookJSON = QStringLiteral(R"({"id": "b1", "type": "book", "title": "Walden", "edition": "2nd ed.",
    "author": [{"family": "Thoreau", "given": "Henry David"}, {"family": "Emerson", "given": "Ralph"}],
    "year-suffix": "from the source"})");
// Holds the three modifiers (locator, prefix, suffix) plus a label. The label isn't a modifier, so
// it stays visible when modifiers are ignored.
const QString citeJSONText = QStringLiteral(R"({"locator": "12-15", "label": "page", "prefix": "see", "suffix": "ff."})");

// Each call builds a new item and a new style, so state set on one item doesn't reach another. An
// empty layout argument stands for a layout that prints just the title.
std::shared_ptr<ZRCSLCitationItem> bookItem(const QString& citeJSON = {}, const QString& layout = {})
{
    return item(layoutStyle(layout.isEmpty() ? QStringLiteral("<text variable=\"title\"/>") : layout), bookJSON, citeJSON);
}

} // namespace

TEST(ZRCSLCitationItem, AnswersItsOwnVariables)
{
    const auto item = bookItem();
    item->setCitationNumber(12);
    item->setIndexInCitation(3);
    item->setFirstReferenceNoteNumber(7);
    EXPECT_EQ(item->valueForCSLVariableKey(CSLCitationNumberVariableName).toULongLong(), 12u);
    EXPECT_EQ(item->valueForCSLVariableKey(CSLCitationItemNumberVariableName).toULongLong(), 3u);
    // A first cite refers back to no note; a later one to the note of the
    // first.
    EXPECT_FALSE(item->valueForCSLVariableKey(CSLFirstReferenceNoteNumberVariableName).isValid());
    item->setPosition(ZRCSLPositionSubsequent);
    EXPECT_EQ(item->valueForCSLVariableKey(CSLFirstReferenceNoteNumberVariableName).toULongLong(), 7u);
    EXPECT_EQ(item->sortStringForCSLVariableKey(CSLCitationNumberVariableName), QStringLiteral("12"));
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("title")).toString(), QStringLiteral("Walden"));
    // The index constant has to match the variable's place in the list, so inserting or reordering
    // built-in names means updating the constant as well.
    EXPECT_EQ(ZRCSLCitationItem::builtInVariableNames().indexOf(CSLPositionVariableName), CSLPositionVariableNameIndex);
    EXPECT_EQ(ZRCSLCitationItem::modifierVariableNames(), (QStringList{"locator", "suffix", "prefix"}));
}

TEST(ZRCSLCitationItem, WritesTheYearSuffixAsLetters)
{
    const auto item = bookItem();
    // The letters count without a zero digit: 26 is "z", and 27 starts again with two letters. So
    // 52 = 1*26 + 26 is "az", 53 = 2*26 + 1 is "ba", and 703 = 1*676 + 1*26 + 1 is "aaa". The
    // values sit on both sides of each carry, where an ordinary base-26 conversion goes wrong.
    const std::vector<std::pair<quint64, QString>> cases
        = {{1, "a"}, {2, "b"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"}, {703, "aaa"}};
    for (const auto& [suffix, letters] : cases) {
        item->setYearSuffixInteger(suffix);
        EXPECT_EQ(item->valueForCSLVariableKey(CSLYearSuffixVariableName).toString(), letters) << suffix;
    }
    // No suffix of its own: the source is asked.
    item->setYearSuffixInteger(0);
    EXPECT_EQ(item->valueForCSLVariableKey(CSLYearSuffixVariableName).toString(), QStringLiteral("from the source"));
}

TEST(ZRCSLCitationItem, TestsPositions)
{
    // The last name is no known position and must match none of the cases.
    const QStringList names = {"first", "subsequent", "near-note", "ibid", "ibid-with-locator", "elsewhere"};
    struct Case {
        qint32 position;
        QString variable;
        QList<bool> matches; // in the order of `names`
    };
    // Positions nest: near-note and ibid also count as subsequent, and ibid-with-locator counts as
    // ibid and subsequent too. A near-note is not an ibid. The unknown value 9 still tests as
    // subsequent, since it isn't the first cite, but it has no name, so the position variable is
    // empty.
    const std::vector<Case> cases = {
        {ZRCSLPositionFirst, "first", {true, false, false, false, false, false}},
        {ZRCSLPositionSubsequent, "subsequent", {false, true, false, false, false, false}},
        {ZRCSLPositionNearNote, "near-note", {false, true, true, false, false, false}},
        {ZRCSLPositionIbid, "ibid", {false, true, false, true, false, false}},
        {ZRCSLPositionIbidWithLocator, "ibid-with-locator", {false, true, false, true, true, false}},
        {9, "", {false, true, false, false, false, false}},
    };
    const auto item = bookItem();
    for (const Case& c : cases) {
        item->setPosition(c.position);
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(item->conformsToCSLPosition(names.at(i)), c.matches.at(i))
                << "position " << c.position << " as " << names.at(i).toStdString();
        EXPECT_EQ(item->valueForCSLVariableKey(CSLPositionVariableName).toString(), c.variable);
    }
}

TEST(ZRCSLCitationItem, HidesModifiersWhenAskedButStillKnowsThem)
{
    const auto item = bookItem(citeJSONText);
    EXPECT_TRUE(item->hasModifier());
    // Only the variable lookup goes blind, with and without a form. hasModifier() and the sort
    // string go on reading the cite, so sorting by locator gives the same order whether or not
    // modifiers are shown.
    item->setIgnoreModifiers(true);
    for (const QString& key : {CSLLocatorVariableName, CSLPrefixVariableName, CSLSuffixVariableName}) {
        EXPECT_FALSE(item->valueForCSLVariableKey(key).isValid()) << key.toStdString();
        EXPECT_FALSE(item->valueForCSLVariableKey(key, QStringLiteral("short")).isValid()) << key.toStdString();
    }
    EXPECT_TRUE(item->hasModifier());
    EXPECT_EQ(item->valueForCSLVariableKey(QStringLiteral("label")).toString(), QStringLiteral("page"));
    EXPECT_EQ(item->sortStringForCSLVariableKey(CSLLocatorVariableName), QStringLiteral("12-15"));
    EXPECT_EQ(item->namesForCSLVariableKey(QStringLiteral("author"))->size(), 2);
    EXPECT_FALSE(bookItem()->hasModifier());
}

TEST(ZRCSLCitationItem, ReadsSuppressionAsTruthValues)
{
    struct Case {
        QString cite;
        bool author;
        bool year;
    };
    // A boolean true, the text "true" and the number 1 switch suppression on. The number 0, the
    // text "no" and a missing key leave it off, so a non-empty string isn't enough by itself.
    const std::vector<Case> cases = {
        {"", false, false},
        {R"({"suppress-author": true})", true, false},
        {R"({"suppress-year": "true"})", false, true},
        {R"({"suppress-author": 0, "suppress-year": 1})", false, true},
        {R"({"suppress-author": "no"})", false, false},
    };
    for (const Case& c : cases) {
        const auto item = bookItem(c.cite);
        EXPECT_EQ(item->suppressAuthor(), c.author) << c.cite.toStdString();
        EXPECT_EQ(item->suppressYear(), c.year) << c.cite.toStdString();
    }
}

TEST(ZRCSLCitationItem, MemoisesTheCitationOutputUntilAStateChangeMakesItStale)
{
    // The source is kept in a variable of its own so that the test can alter it behind the item's
    // back. It suppresses the author because a later case ignores that suppression, which only
    // matters for an item that has some.
    const auto source = ZRCSLJSONItem::fromJSON(bookJSON, QStringLiteral(R"({"suppress-author": true})"));
    const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
    item->setCslStyle(layoutStyle(QStringLiteral("<text variable=\"title\"/>")));
    item->setCslLocale(english());
    // Citation output starts with a space, which the comparisons in this test must include.
    // Bibliography output has none.
    EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" Walden"));
    ASSERT_TRUE(item->citationCSLElement());

    // The item isn't told of a change in its source, so the old title goes on being returned until
    // a setter or an explicit call drops the memo.
    source->setValue(QStringLiteral("title"), QStringLiteral("Cape Cod"));
    EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" Walden"));

    // Fields the formatter reads directly leave the memo alone.
    item->setPosition(ZRCSLPositionSubsequent);
    item->setCollapseCitationNumber(true);
    EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" Walden"));

    struct Change {
        const char* what;
        std::function<void()> apply;
        bool stale;
    };
    // The cases share one item and run in order, so state piles up: "same collapse-year" is a
    // change to nothing only because the case before it has already set true. Moving an entry can
    // turn its expected result around.
    const std::vector<Change> changes = {
        {"same collapse-name", [&] { item->setCollapseName(false); }, false},
        {"collapse-name", [&] { item->setCollapseName(true); }, true},
        {"collapse-year-suffix", [&] { item->setCollapseYearSuffix(true); }, true},
        // The year's text is left out when collapsed, so the memo goes too.
        {"collapse-year", [&] { item->setCollapseYear(true); }, true},
        {"same collapse-year", [&] { item->setCollapseYear(true); }, false},
        {"year suffix", [&] { item->setYearSuffixInteger(3); }, true},
        {"same year suffix", [&] { item->setYearSuffixInteger(3); }, false},
        {"ignore suppression of an item that suppresses", [&] { item->setIgnoreManualSuppression(true); }, true},
        {"ignore modifiers of an item without any", [&] { item->setIgnoreModifiers(true); }, false},
        {"explicit invalidation", [&] { item->invalidateCitationOutputCache(); }, true},
    };
    for (const Change& change : changes) {
        (void)item->citationOutput();
        // Each round fills the memo, gives the source a title equal to the case's name, then
        // applies the change. For "collapse-name" the memo is dropped and the output becomes "
        // collapse-name". For "same collapse-name" the output stays " Walden", so the comparison
        // is false, as expected.
        source->setValue(QStringLiteral("title"), QString::fromUtf8(change.what));
        change.apply();
        EXPECT_EQ(item->citationOutput().string() == QStringLiteral(" ") + QString::fromUtf8(change.what), change.stale)
            << change.what;
    }
}

TEST(ZRCSLCitationItem, KeepsTheMemoWhenNothingItHidesChanges)
{
    // This source has no suppress-author, unlike the one in the test above, so telling the item to
    // ignore suppression alters nothing it prints and the rendered title survives.
    const auto source = ZRCSLJSONItem::fromJSON(bookJSON);
    const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
    item->setCslStyle(layoutStyle(QStringLiteral("<text variable=\"title\"/>")));
    item->setCslLocale(english());
    (void)item->citationOutput();
    source->setValue(QStringLiteral("title"), QStringLiteral("changed"));
    item->setIgnoreManualSuppression(true);
    EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" Walden"));
}

TEST(ZRCSLCitationItem, DropsNamesOutputsOnlyWhenTheNumberOfNamesChanges)
{
    const auto item = bookItem();
    const auto names = *item->namesForCSLVariableKey(QStringLiteral("author"));
    // Asking for both names registers two displayed names on the item. The counts set below are
    // judged against that number.
    item->nameFromNameSource(names.at(0));
    item->nameFromNameSource(names.at(1));
    // The root element merely serves as a key for the cache here. The stored text is put in by
    // hand and needn't come from rendering that element.
    const ZRCSLNode* namesElement = item->cslStyle()->rootElement();
    item->setCachedOutput(ZRCSLStyledText(QStringLiteral("Thoreau and Emerson")), namesElement);
    (void)item->citationOutput();

    // Two names are already shown, so a count of 2 changes nothing and both the names output and
    // the citation memo remain.
    item->setCountDisambiguateAddNames(2);
    ASSERT_TRUE(item->cachedOutputForNamesElement(namesElement));
    EXPECT_TRUE(item->cachedCitationOutput());

    // A third name would alter the text, so the names outputs are cleared and the citation memo,
    // which may contain them, goes with them.
    item->setCountDisambiguateAddNames(3);
    EXPECT_FALSE(item->cachedOutputForNamesElement(namesElement));
    EXPECT_FALSE(item->cachedCitationOutput());
    EXPECT_TRUE(item->allCachedOutputsForNamesElements().isEmpty());
}

TEST(ZRCSLCitationItem, CachesNamesOutputsByElement)
{
    const auto item = bookItem();
    const ZRCSLNode* root = item->cslStyle()->rootElement();
    const ZRCSLNode* citation = root->elementForName(QStringLiteral("citation"));
    // No element: empty text rather than nothing.
    ASSERT_TRUE(item->cachedOutputForNamesElement(nullptr));
    EXPECT_TRUE(item->cachedOutputForNamesElement(nullptr)->isEmpty());
    // An element with nothing stored gives no value, which differs from the empty text given for a
    // null element. Callers can thus tell "not rendered yet" from "rendered as nothing".
    EXPECT_FALSE(item->cachedOutputForNamesElement(root));
    item->setCachedOutput(ZRCSLStyledText(QStringLiteral("A")), root);
    item->setCachedOutput(ZRCSLStyledText(QStringLiteral("B")), citation);
    item->setCachedOutput(ZRCSLStyledText(QStringLiteral("C")), nullptr);
    EXPECT_EQ(item->cachedOutputForNamesElement(root)->string(), QStringLiteral("A"));
    // Three texts were stored but only two are kept, because storing under a null element is
    // ignored.
    EXPECT_EQ(item->allCachedOutputsForNamesElements().size(), 2);
}

TEST(ZRCSLCitationItem, KeepsOneNameObjectPerNameSource)
{
    const auto item = bookItem();
    const auto names = *item->namesForCSLVariableKey(QStringLiteral("author"));
    // Name objects are looked up by the identity of their source. State set on one, such as the
    // forced long form, is therefore found again at the next lookup with the same source.
    const std::shared_ptr<ZRCSLName> first = item->nameFromNameSource(names.at(0));
    first->setForceLongForm(true);
    EXPECT_EQ(item->nameFromNameSource(names.at(0)), first);
    EXPECT_TRUE(item->nameFromNameSource(names.at(0))->forceLongForm());
    EXPECT_EQ(first->citationItem(), item.get());
    // An equal but distinct source is another name object.
    const auto twin = std::make_shared<ZRCSLJSONName>(QJsonObject{{"family", "Thoreau"}, {"given", "Henry David"}}, 1);
    EXPECT_NE(item->nameFromNameSource(twin), first);
    // Three lookups used the first author's source and one used the twin, which makes two name
    // objects. Repeated lookups add none.
    EXPECT_EQ(item->displayedNames().size(), 2);
}

TEST(ZRCSLCitationItem, RecordsYearsAndSubstitutedNames)
{
    const auto item = bookItem();
    EXPECT_FALSE(item->didOutputYear());
    EXPECT_FALSE(item->yearOutput());
    // A null element is accepted for the record. When several years are reported, yearOutput()
    // answers with the latest one, here 1862 and not 1854.
    item->elementDidAddYearOutput(nullptr, 1854);
    item->elementDidAddYearOutput(nullptr, 1862);
    EXPECT_TRUE(item->didOutputYear());
    EXPECT_EQ(item->yearOutput(), 1862);
    item->resetYearOutputs();
    EXPECT_FALSE(item->didOutputYear());

    EXPECT_FALSE(item->nameVariableWasPreviouslySubstituted(QStringLiteral("editor")));
    // The record holds until it is reset, so a variable already used as a substitute is still
    // known as such when later elements ask. Without the reset it would carry over into the next
    // rendering.
    item->elementDidAddSubstitutedNameVariables(nullptr, {QStringLiteral("editor")});
    EXPECT_TRUE(item->nameVariableWasPreviouslySubstituted(QStringLiteral("editor")));
    item->resetSubstitutedNameVariables();
    EXPECT_FALSE(item->nameVariableWasPreviouslySubstituted(QStringLiteral("editor")));
}

TEST(ZRCSLCitationItem, RendersSortKeys)
{
    // The four keys cover a variable, a macro, a key with neither, and a macro that the style
    // doesn't define. The tests below address them by this order, 0 to 3.
    const auto sortStyle = style(QStringLiteral(
        "<macro name=\"title\"><text variable=\"title\" text-case=\"uppercase\"/></macro>"
        "<citation><sort><key variable=\"edition\"/><key macro=\"title\"/><key/><key macro=\"missing\"/></sort>"
        "<layout><text variable=\"title\"/></layout></citation>"));
    const auto source = ZRCSLJSONItem::fromJSON(bookJSON);
    const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
    item->setCslStyle(sortStyle);
    item->setCslLocale(english());
    const QList<const ZRCSLNode*> keys = sortKeys(sortStyle);
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(0)), QStringLiteral("2nd ed."));
    EXPECT_FALSE(item->sortContext());
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(1)), QStringLiteral("WALDEN"));
    // The memo's key joins the mode and the macro name with a space, giving "citation title". The
    // edition rendered before it isn't listed, because only macro keys are stored.
    const ZRCSLCitationItem::SortMemo expectedMemo{{QStringLiteral("citation title"), QStringLiteral("WALDEN")}};
    EXPECT_EQ(item->sortOutputsForMacros(), expectedMemo);
    EXPECT_FALSE(item->sortContext());
    // Macro outputs are memoised by mode and macro name; other variables are
    // not.
    source->setValue(QStringLiteral("title"), QStringLiteral("Cape Cod"));
    source->setValue(QStringLiteral("edition"), QStringLiteral("3rd"));
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(1)), QStringLiteral("WALDEN"));
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(0)), QStringLiteral("3rd"));
    // Neither variable nor macro: empty, and the sort context stays as it was.
    item->setSortContext(true);
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(2)), QString());
    EXPECT_TRUE(item->sortContext());
    item->setSortContext(false);
    // A key that names an undefined macro gives empty text, not an error marker, so items tie on
    // it.
    EXPECT_EQ(item->sortOutputForKeyElement(keys.at(3)), QString());
}

TEST(ZRCSLCitationItem, RendersNothingWithoutALayout)
{
    // The helper needs its namespace here: the variable being declared is also called item and
    // already hides the function within its own initialiser.
    const auto item = csltest::item(style(QStringLiteral("<citation/>")), bookJSON);
    EXPECT_TRUE(item->citationOutput().isEmpty());
    EXPECT_TRUE(item->bibliographyOutput().isEmpty());
    // Without a layout there is no rendered element either, so callers must check for null even
    // after citationOutput() has run.
    EXPECT_FALSE(item->citationCSLElement());
}

TEST(ZRCSLCitationItem, UsesTheLastCitationAndLayout)
{
    // The last citation element is picked first, then the last layout inside it, which gives
    // "third". The texts "first" and "second" show which of the two choices went wrong if the test
    // fails.
    const auto twoLayouts
        = style(QStringLiteral("<citation><layout><text value=\"first\"/></layout></citation>"
                               "<citation><layout><text value=\"second\"/></layout>"
                               "<layout><text value=\"third\"/></layout></citation>"
                               "<bibliography><layout><text value=\"entry\"/></layout></bibliography>"));
    const auto item = csltest::item(twoLayouts, bookJSON);
    EXPECT_EQ(item->citationOutput().string(), QStringLiteral(" third"));
    EXPECT_EQ(item->bibliographyOutput().string(), QStringLiteral("entry"));
}

TEST(ZRCSLConstants, ListsOptionNamesByContext)
{
    // The exact sizes guard the lists against accidental growth or loss. Adding an option to a
    // list means changing its count here as well.
    EXPECT_EQ(ZRCSLConstants::inheritableNameElementOptionNames().size(), 16);
    EXPECT_EQ(ZRCSLConstants::globalOptionNames(),
        (QStringList{"initialize-with-hyphen", "page-range-format", "demote-non-dropping-particle"}));
    EXPECT_EQ(ZRCSLConstants::citationSpecificOptionNames().size(), 8);
    EXPECT_EQ(ZRCSLConstants::bibliographySpecificOptionNames().size(), 5);
    EXPECT_EQ(ZRCSLConstants::nameVariables().size(), 11);
    EXPECT_TRUE(ZRCSLConstants::nameVariables().contains(QStringLiteral("publisher")));
    EXPECT_EQ(ZRCSLConstants::inheritableOptionNamesForElementContext().size(), 8);
    EXPECT_EQ(ZRCSLConstants::inheritableOptionNamesForNameElementContext().size(), 23);
    EXPECT_TRUE(
        ZRCSLConstants::inheritableOptionNamesForNameElementContext().contains(QStringLiteral("et-al-use-last")));
    // This option is left out of what names elements inherit, although et-al-use-last, checked
    // just above, is in.
    EXPECT_FALSE(
        ZRCSLConstants::inheritableOptionNamesForNameElementContext().contains(QStringLiteral("name-form-sort")));
    EXPECT_EQ(ZRCSLConstants::inheritableOptionNamesForNamePartElementContext().size(), 24);
    EXPECT_EQ(ZRCSLConstants::inheritableOptionNamesForDatePartElementContext().size(), 11);
}

TEST(ZRCSLConstants, ReadsAnElementsOwnInheritableOptions)
{
    const auto parsed = document(
        QStringLiteral("<style><names font-style=\"italic\" et-al-min=\"3\" prefix=\"(\" name-form-sort=\"x\"/>"
                       "<date-part name=\"year\" prefix=\"(\" text-case=\"lowercase\" font-weight=\"bold\"/>"
                       "<name-part name=\"family\" form=\"short\"/>"
                       "<text font-variant=\"small-caps\" et-al-min=\"3\" prefix=\"(\"/></style>"));
    const QList<const ZRCSLNode*> elements = parsed->rootElement()->children();
    // What counts as inheritable depends on the kind of element. A names element keeps et-al-min
    // but drops prefix, a date-part keeps prefix and text-case but not its own name, a name-part
    // keeps name and form, and a plain text keeps only its font option although it also has
    // et-al-min and prefix.
    const std::vector<ZRCSLOptions> expected = {
        {{"font-style", "italic"}, {"et-al-min", "3"}},
        {{"prefix", "("}, {"text-case", "lowercase"}, {"font-weight", "bold"}},
        {{"name", "family"}, {"form", "short"}},
        {{"font-variant", "small-caps"}},
    };
    // The expected list is matched to the child elements by position, so both must be changed
    // together and in the same order.
    for (qsizetype i = 0; i < elements.size(); ++i)
        EXPECT_EQ(ZRCSLConstants::inheritableOptionsForElement(elements.at(i)), expected.at(i)) << i;
    EXPECT_TRUE(ZRCSLConstants::inheritableOptionsForElement(nullptr).isEmpty());
    // A requested name that the element lacks is left out of the result instead of being added
    // with an empty value.
    EXPECT_EQ(ZRCSLConstants::optionsWithNames(QStringList{"prefix", "absent"}, elements.at(0)),
        (ZRCSLOptions{{"prefix", "("}}));
}

TEST(ZRCSLJSONItem, FindsEachFieldWithTheCitesOverItsOwn)
{
    // The cite repeats title with another value to show that it wins over the item's own. The page
    // is given as a number and must be read as the text "12". The cite has a locator without a
    // label, and the label then answers "page".
    const auto source = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"id": "i", "type": "book", "volume": "4",
        "URL": "https://example.org", "title": "Own title", "abstract": "A", "zz-private": "z", "DOI": "10.1/x",
        "page": 12, "ISBN": "978", "note": "n", "journalAbbreviation": "J. Ex.", "container-title": "Journal"})"),
        QStringLiteral(R"({"title": "Cited title", "locator": "7", "prefix": "see"})"));
    const std::vector<std::pair<const char*, const char*>> expected = {{"id", "i"}, {"volume", "4"},
        {"URL", "https://example.org"}, {"title", "Cited title"}, {"abstract", "A"}, {"zz-private", "z"},
        {"DOI", "10.1/x"}, {"page", "12"}, {"ISBN", "978"}, {"note", "n"}, {"container-title", "Journal"},
        {"container-title-short", "J. Ex."}, {"locator", "7"}, {"label", "page"}, {"prefix", "see"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(source->valueForCSLVariableKey(QString::fromUtf8(key)).toString(), QString::fromUtf8(value)) << key;
        EXPECT_EQ(source->sortStringForCSLVariableKey(QString::fromUtf8(key)), QString::fromUtf8(value)) << key;
    }
    // Lookup is exact: "doi" doesn't find DOI, and "a" or "zzz" don't find the similar abstract or
    // zz-private. The type is asked through conformsToCSLPublicationType() instead, and
    // journalAbbreviation answers only under the name container-title-short.
    for (const char* key : {"type", "edition", "a", "zzz", "doi", "journalAbbreviation", "title-short"})
        EXPECT_FALSE(source->valueForCSLVariableKey(QString::fromUtf8(key)).isValid()) << key;
    EXPECT_EQ(source->valueForCSLVariableKey(QStringLiteral("container-title"), QStringLiteral("short")).toString(),
        QStringLiteral("J. Ex."));
    EXPECT_EQ(source->referenceIdentifier().toString(), QStringLiteral("i"));
    EXPECT_TRUE(source->conformsToCSLPublicationType(QStringLiteral("book")));
}

TEST(ZRCSLJSONItem, KeepsTextsThatItemsRepeatOnce)
{
    // Two items of the same journal and author hold one copy of the journal,
    // the volume and the author's name.
    auto article = [](const char* title) {
        return ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"type": "article-journal", "title": "%1",
            "container-title": "Journal of Hydrology", "volume": "12",
            "author": [{"literal": "World Health Organization"}]})")
                                           .arg(QLatin1String(title)));
    };
    const auto first = article("Rivers");
    const auto second = article("Lakes");
    // Compares buffer addresses, not contents. QString shares its data implicitly, so two items
    // give the same address only when they hold one copy; two separate but equal strings would
    // differ.
    auto data = [](const std::shared_ptr<ZRCSLJSONItem>& item, const char* key) {
        return item->valueForCSLVariableKey(QString::fromLatin1(key)).toString().constData();
    };
    for (const char* key : {"container-title", "volume"})
        EXPECT_EQ(data(first, key), data(second, key)) << key;
    const auto nameData = [](const std::shared_ptr<ZRCSLJSONItem>& item) {
        // A literal name answers under the family key, which is why an organisation can be read
        // through it.
        return item->namesForCSLVariableKey(QStringLiteral("author"))
            ->first()
            ->valueForCSLNameKey(CSLNameFamilyKey)
            .toString()
            .constData();
    };
    EXPECT_EQ(nameData(first), nameData(second));
    EXPECT_EQ(second->valueForCSLVariableKey(QStringLiteral("container-title")).toString(),
        QStringLiteral("Journal of Hydrology"));
    EXPECT_EQ(second->valueForCSLVariableKey(QStringLiteral("title")).toString(), QStringLiteral("Lakes"));
}

TEST(ZRCSLJSONItem, SharedTextsKeepTheTextsStillHeldAndEachKindApart)
{
    // arg() builds the text in a new buffer at each call, so the equal addresses further down can
    // only come from the table. Holding the result in this variable is what keeps the entry in
    // use.
    const QString held
        = zr::csl::sharedText(QStringLiteral("Journal of %1").arg(u"Hydrology"), zr::csl::SharedTextKind::Value);
    // Filling the table with texts no one holds lets go of those, not of the
    // one still held.
    for (qsizetype i = 0; i <= zr::csl::sharedTextLimit; ++i)
        zr::csl::sharedText(QString::number(i), zr::csl::SharedTextKind::Value);
    // The loop above ran from 0 up to and including sharedTextLimit, one text more than the limit,
    // so the table has had to make room by now.
    const QString again
        = zr::csl::sharedText(QStringLiteral("Journal of %1").arg(u"Hydrology"), zr::csl::SharedTextKind::Value);
    EXPECT_EQ(again.constData(), held.constData());
    EXPECT_EQ(again, QStringLiteral("Journal of Hydrology"));
    // Names and other values are tables of their own.
    const QString name
        = zr::csl::sharedText(QStringLiteral("Journal of %1").arg(u"Hydrology"), zr::csl::SharedTextKind::Name);
    // The same characters stored as a name must get a buffer of their own, even while the value is
    // still held.
    EXPECT_NE(name.constData(), held.constData());
}

TEST(ZRCSLJSONItem, AnswersTheFirstPageOfItsPageRange)
{
    // "-" for no value.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"page": "42-45"})", "42"},
        {R"({"page": "10–20"})", "10"},
        {R"({"page": " 7 , 9; 12"})", "7"},
        {R"({"page": 12})", "12"},
        {R"({"page": "xii/xiv"})", "xii"},
        {R"({"page": "<i>iv</i>-vi"})", "iv"},
        // What the item says itself stands.
        {R"({"page": "42-45", "page-first": "40"})", "40"},
        {R"({"page": " - , "})", "-"},
        {R"({"title": "No pages"})", "-"},
    };
    for (const auto& [item, expected] : cases) {
        // The text before the first separator is taken, be it a hyphen, an en dash, a comma or a
        // slash, and spaces around it are trimmed: " 7 , 9; 12" gives "7". Markup goes before the
        // split, or the slash in the closing italic tag would count as a separator. A page made of
        // separators alone gives no value.
        const auto source = ZRCSLJSONItem::fromJSON(QString::fromUtf8(item));
        const QVariant value = source->valueForCSLVariableKey(QStringLiteral("page-first"));
        EXPECT_EQ(value.isValid() ? value.toString() : QStringLiteral("-"), QString::fromUtf8(expected)) << item;
    }
}

TEST(ZRCSLJSONItem, AnswersANameVariableWithItsNamesAsPlainText)
{
    // "-" for no value.
    struct Case {
        const char* item;
        const char* cite;
        const char* expected;
    };
    // Each name is written as family, a comma and given, or as whichever of the two it has, and
    // names are joined by a semicolon and a space. An empty name adds empty text between two
    // joins, hence "Doe; ; van Roe".
    const std::vector<Case> cases = {
        {R"({"author": [{"family": "Thoreau", "given": "Henry David"}, {"literal": "Acme Corp."}, {"given": "Cher"}]})",
            "", "Thoreau, Henry David; Acme Corp.; Cher"},
        // A name without text keeps its place in the list.
        {R"({"author": [{"family": "Doe"}, {}, {"family": "van Roe"}]})", "", "Doe; ; van Roe"},
        // Names answer over a text written for the same variable.
        {R"({"author": [{"family": "Doe"}]})", R"({"author": "Someone else"})", "Doe"},
        {R"({"author": "Written as text"})", "", "Written as text"},
        // An empty list in the cite takes the item's names away.
        {R"({"author": [{"family": "Doe"}]})", R"({"author": []})", "-"},
        {R"({"editor": [{"family": "Doe"}]})", "", "-"},
    };
    for (const Case& c : cases) {
        const auto source = ZRCSLJSONItem::fromJSON(QString::fromUtf8(c.item), QString::fromUtf8(c.cite));
        const QVariant value = source->valueForCSLVariableKey(QStringLiteral("author"));
        EXPECT_EQ(value.isValid() ? value.toString() : QStringLiteral("-"), QString::fromUtf8(c.expected)) << c.item;
        // The sort string agrees with the value, except that a missing value is an empty string
        // here because there is no invalid state to return.
        EXPECT_EQ(source->sortStringForCSLVariableKey(QStringLiteral("author")),
            value.isValid() ? QString::fromUtf8(c.expected) : QString())
            << c.item;
    }

    // A value set for the variable stands in for the names' text until it
    // is taken away; the names stay.
    const auto source
        = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"author": [{"family": "Doe"}, {"family": "Roe"}]})"));
    // Setting a value only covers the text answer. The list of names is stored separately, so
    // removing the value brings back the text made from both names.
    source->setValue(QStringLiteral("author"), QStringLiteral("Set"));
    EXPECT_EQ(source->valueForCSLVariableKey(QStringLiteral("author")).toString(), QStringLiteral("Set"));
    source->removeValue(QStringLiteral("author"));
    EXPECT_EQ(source->valueForCSLVariableKey(QStringLiteral("author")).toString(), QStringLiteral("Doe; Roe"));
    EXPECT_EQ(source->namesForCSLVariableKey(QStringLiteral("author"))->size(), 2);
}
