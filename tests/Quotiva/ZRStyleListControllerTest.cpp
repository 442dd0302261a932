#include "Quotiva/Sources/ZRStyleListController.h"

#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/support/TestSupport.h"

namespace zr::test::quotiva {
namespace {

// The titles of a small style library, with the kinds of title the rules
// tell apart.
const QStringList libraryTitles{u("American Chemical Society"), u("American Medical Association"),
    u("American Physics Society"), u("American Political Science Association"), u("American Sociological Association"),
    u("Annals of Botany"), u("Chicago Manual of Style (note)"), u("Journal of Molecular Biology"), u("Nature"),
    u("Physical Review E"), u("Physical Review Letters"), u("Science"), u("The Lancet")};

class StyleListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is raised before use, so the thirteen styles get ids 7001 to 7013. Styles
        // made inside single tests use 7900 or ids from 9021 up and so never share a row with the
        // library.
        qint64 row = 7000;
        for (const QString& title : libraryTitles)
            styles.append(styleRecord(++row, title, title.contains(u("(note)")) ? 1 : 0));
        // Nature is put before American Chemical Society on purpose here: a list that kept the
        // source's order instead of sorting would fail the short list test.
        flagged = {styles.at(8), styles.at(0)};
        // The callbacks read the fixture's lists at the time of the call, so a style appended
        // later in a test still reaches the controller. They capture this, which ties the source
        // to the life of the fixture.
        source.allStyles = [this] { return styles; };
        source.defaultStyles = [this] { return flagged; };
        source.styleCount = [this] { return qint64(styles.size()); };
        handler = std::make_shared<StandInHandler>();
        // Note styles are let through by default. The fixture keeps its own pointer to the
        // handler, so a test can switch this off after the controller has been given it.
        handler->notes = true;
        handler->record = std::make_shared<ZRPublication>();
    }

    // Rows that are not style items, such as the search hint, fail the cast and are left out. A
    // test that cares about those rows has to look at styleItems itself.
    QStringList shownTitles(ZRStyleListController& list) const
    {
        QStringList titles;
        for (const auto& row : list.styleItems()) {
            if (const auto item = std::dynamic_pointer_cast<ZRStyleItem>(row))
                titles.append(item->representedStyle()->title());
        }
        return titles;
    }

    // Gives the same object the source hands out, not a copy, or null when no title is exactly
    // equal, case included.
    std::shared_ptr<ZRPublicationStyle> styleTitled(const QString& title) const
    {
        for (const auto& style : styles) {
            if (style->title() == title)
                return style;
        }
        return nullptr;
    }

    QList<std::shared_ptr<ZRPublicationStyle>> styles;
    QList<std::shared_ptr<ZRPublicationStyle>> flagged;
    ZRStyleListSource source;
    std::shared_ptr<StandInHandler> handler;
};

// One query with the titles it must leave, in display order. The name becomes part of the test's
// name, so it has to be unique in the suite and free of spaces and punctuation.
struct CascadeCase {
    const char* name;
    QString query;
    QStringList titles;
};

class StyleCascadeTest : public StyleListTest, public ::testing::WithParamInterface<CascadeCase> { };

TEST_P(StyleCascadeTest, NarrowsByTheFirstRuleThatFindsFiveOrMoreElseByAllOfThem)
{
    // The handler is set before the query so that note styles are allowed when the list is
    // narrowed. No reloadData is needed: the rows are read straight after the query changes.
    ZRStyleListController list(source);
    list.setAppHandler(handler);
    list.setQueryString(GetParam().query);
    EXPECT_EQ(shownTitles(list), GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(Queries, StyleCascadeTest,
    ::testing::Values(
        // Five titles begin with the text: the start rule decides alone, and
        // "Annals" is not among them.
        CascadeCase{"StartOfTheTitle", u("american"),
            {u("American Chemical Society"), u("American Medical Association"), u("American Physics Society"),
                u("American Political Science Association"), u("American Sociological Association")}},
        // Only two begin with "Physical": the word rule answers instead.
        CascadeCase{"StartsOfWords", u("review"), {u("Physical Review E"), u("Physical Review Letters")}},
        CascadeCase{"WordsInAnyOrder", u("letters phys"), {u("Physical Review Letters")}},
        // No word starts with "ancet": substrings.
        CascadeCase{"Substrings", u("ancet"), {u("The Lancet")}},
        // The initials of a title, its last letter matched by the last letter
        // typed.
        CascadeCase{"InitialsUpToTheLastWord", u("pre"), {u("Physical Review E")}},
        CascadeCase{"InitialsBesideTheOtherRules", u("jomb"), {u("Journal of Molecular Biology")}},
        // With a space the initials do not count.
        // The start of each word finds two, so substrings answer; with a
        // space the initials do not count.
        CascadeCase{"NoInitialsWithASpace", u("p r"),
            {u("American Physics Society"), u("American Political Science Association"), u("Physical Review E"),
                u("Physical Review Letters")}},
        CascadeCase{"OneCharacterSkipsInitials", u("z"), {}},
        CascadeCase{"CaseDoesNotMatter", u("NATURE"), {u("Nature")}},
        CascadeCase{"TwoSpacesGiveAnEmptyWordThatNeverMatches", u("physical  review"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StyleListRulesTest, InitialsMatchOnlyAtTheStartsOfWordsAndOnlyWhenEveryLetterIsFound)
{
    // Each typed letter has to begin a word, in order: p, r, e fit Physical, Review, E. The next
    // check shows that leading spaces are skipped and that words may be left over, since "pr"
    // leaves E unused.
    EXPECT_TRUE(ZRStyleListController::titleMatchesInitials(u("Physical Review E"), u("pre")));
    EXPECT_TRUE(ZRStyleListController::titleMatchesInitials(u("  Physical Review E"), u("pr")));
    EXPECT_TRUE(ZRStyleListController::titleMatchesInitials(u("American Medical Association"), u("ama")));
    EXPECT_FALSE(ZRStyleListController::titleMatchesInitials(u("American Medical Association"), u("amx")));
    // The a in Nature sits inside the word, and there is no second word for it to begin, so "na"
    // fails although the title starts with it.
    EXPECT_FALSE(ZRStyleListController::titleMatchesInitials(u("Nature"), u("na")));
    EXPECT_FALSE(ZRStyleListController::titleMatchesInitials(u(""), u("a")));
}

// Science is not among the default styles and appears because it is the active one. The default
// pair arrives as Nature, American Chemical Society, so the expected order comes from sorting.
TEST_F(StyleListTest, AnEmptyQueryShowsTheShortListAndTheManuscriptsStyleSortedThenTheHint)
{
    ZRStyleListController list(source);
    layOut(list);
    list.setAppHandler(handler);
    const auto active = styleTitled(u("Science"));
    list.setActiveStyle(active);
    list.reloadData();
    EXPECT_EQ(shownTitles(list), (QStringList{u("American Chemical Society"), u("Nature"), u("Science")}));
    const auto hint = std::dynamic_pointer_cast<ZRMessageItem>(list.styleItems().last());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint, list.searchHintItem());
    // The number is the source's full style count, 13, and not the 10 styles left once the three
    // shown are taken away.
    EXPECT_EQ(hint->messageString(), u("13 More Styles Available"));
    EXPECT_EQ(hint->extraMessageString(), u("type a style name or acronym to start searching"));
    EXPECT_FALSE(hint->isSelectable());
    const auto activeItem = ZRStyleItem::styleItemForPublicationStyle(active);
    EXPECT_TRUE(activeItem->isActive());
    EXPECT_TRUE(activeItem->isBackable());
    // With no query, the default selection is the active style's item, here the third title,
    // rather than the first row.
    list.selectDefaultItem();
    EXPECT_EQ(list.listView()->selectedItem(), std::shared_ptr<ZRQListItem>(activeItem));
}

TEST_F(StyleListTest, NoteStylesAppearOnlyForHandlersThatInsertNotes)
{
    ZRStyleListController list(source);
    list.setAppHandler(handler);
    list.setQueryString(u("chicago"));
    EXPECT_EQ(shownTitles(list), QStringList{u("Chicago Manual of Style (note)")});
    // "chicag" would still match the Chicago title, so the empty result comes from the changed
    // flag alone. Setting a different text makes the controller narrow the list again.
    handler->notes = false;
    list.setQueryString(u("chicag"));
    EXPECT_EQ(shownTitles(list), QStringList{});
}

TEST_F(StyleListTest, SortsTitlesAsPlainCaseSensitiveText)
{
    // The query ignores case and finds all six titles, but the order does not: lower case a (97)
    // sorts after upper case A (65). Sorting without regard to case would put this title second,
    // between Chemical and Medical.
    styles.append(styleRecord(7900, u("american Lowercase")));
    ZRStyleListController list(source);
    list.setQueryString(u("american"));
    const QStringList shown = shownTitles(list);
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.last(), u("american Lowercase"));
}

TEST_F(StyleListTest, OneItemPerStyleRowAndNoneForAStyleWithoutARow)
{
    const auto first = ZRStyleItem::styleItemForPublicationStyle(styles.first());
    EXPECT_EQ(ZRStyleItem::styleItemForPublicationStyle(styles.first()), first);
    // A style built this way has no database row to key an item on, so the lookup gives null and
    // callers must be ready for that.
    auto unstored = std::make_shared<ZRPublicationStyle>();
    EXPECT_EQ(ZRStyleItem::styleItemForPublicationStyle(unstored), nullptr);
    EXPECT_EQ(first->doubleAction(), QByteArrayLiteral("doubleClickStyleItem:"));
}

TEST_F(StyleListTest, TypingSelectsTheFirstStyleWhoseCanonicalTitleBeginsWithTheText)
{
    ZRStyleListController list(source);
    layOut(list);
    list.setAppHandler(handler);
    // The window rebuilds the list when its content changes, inside the
    // change of text.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRListContentDidChangeNotification, {}, [&list](const ZRNotification&) { list.reloadData(); });
    // The observer reloads the list while this call is still running, so the selection checked
    // below is made during typing. Two titles begin with the text, and Physical Review E sorts
    // first.
    list.setQueryString(u("physical rev"));
    // The observer holds a reference to the local list, so it must go before the list does;
    // otherwise a later notification would reload a destroyed controller.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    const auto selected = std::dynamic_pointer_cast<ZRStyleItem>(list.listView()->selectedItem());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->representedStyle()->title(), u("Physical Review E"));

    // A reload the user's own selection started keeps it.
    const auto other = list.styleItems().at(2);
    // The selection is made on the view and then reported to the controller by hand. Without that
    // report the reload would have no sign that the user chose this row, and could go back to the
    // first match.
    list.listView()->selectItem(other);
    list.listViewSelectionDidChange(*list.listView());
    list.reloadData();
    EXPECT_EQ(list.listView()->selectedItem(), other);
}

// Input and result for one badge: the style's subtype, the format that decides where citations are
// expected, and the row's selected and active flags. When the badge is not shown, its text and
// colours are mere fillers.
struct BadgeCase {
    const char* name;
    qint32 subtype;
    quint32 format;
    bool selected;
    bool active;
    ZRFootnoteBadgeState badge;
    QString secondLine;
};

class StyleBadgeTest : public StyleListTest, public ::testing::WithParamInterface<BadgeCase> { };

TEST_P(StyleBadgeTest, TellsWhereFormattingWouldMoveTheCitations)
{
    const BadgeCase& c = GetParam();
    // Ids follow subtype and format: subtype 1 with format 21 gives 9031. Three cases share that
    // id, which is why the expected subtype and both flags are set in each run instead of relying
    // on defaults.
    const auto style = styleRecord(9000 + c.subtype * 10 + qint64(c.format), u("Style"), c.subtype);
    const auto item = ZRStyleItem::styleItemForPublicationStyle(style);
    item->setExpectedPublicationStyleSubtype(c.format == 22 || c.format == 23 ? 1 : 0);
    item->setActive(c.active);
    item->setSelected(c.selected);
    // The badge is worked out from the three values set above, so this call has to come after them
    // and before the checks.
    item->updateFootnoteBadge();
    EXPECT_EQ(item->footnoteBadgeState().shown, c.badge.shown);
    // A hidden badge is compared by its shown flag alone. The second line is checked in both
    // situations, so a stray message also fails.
    if (c.badge.shown) {
        EXPECT_EQ(item->footnoteBadgeState(), c.badge);
    }
    EXPECT_EQ(item->extraMessageString(), c.secondLine);
}

const auto hsb = [](double h, double s, double b) { return QColor::fromHsvF(float(h), float(s), float(b), 1.0f); };
const auto white = [](double v) { return QColor::fromRgbF(float(v), float(v), float(v), 1.0f); };

// A style of subtype 1 shows its badge in all four of its cases, with colours that depend on the
// state. One of subtype 0 shows it just when selected while subtype 1 is expected. The second line
// appears in the two cases where a selected style's subtype differs from the expected one.
INSTANTIATE_TEST_SUITE_P(States, StyleBadgeTest,
    ::testing::Values(
        BadgeCase{"NoteStyleInFootnotes", 1, 22, false, false,
            {true, u("footnotes"), hsb(0.251, 1, 0.498), hsb(0.233, 1, 0.754), hsb(0.25, 0.896, 0.155), Qt::white}, {}},
        BadgeCase{"InTextStyleInTheMainText", 0, 21, false, false, {false, {}, {}, {}, {}, {}}, {}},
        BadgeCase{"InTextStyleSelectedInFootnotes", 0, 22, true, false,
            {true, u("main text"), hsb(0.075, 1, 0.837), hsb(0.101, 1, 0.966), hsb(0.081, 1, 0.312), Qt::white},
            u("Formatting with this style will move the citations to the main text")},
        BadgeCase{"NoteStyleSelectedInTheMainText", 1, 21, true, false,
            {true, u("footnotes"), hsb(0.075, 1, 0.837), hsb(0.101, 1, 0.966), hsb(0.081, 1, 0.312), Qt::white},
            u("Formatting with this style will move the citations to footnotes")},
        BadgeCase{"InTextStyleNotSelectedInFootnotes", 0, 23, false, false, {false, {}, {}, {}, {}, {}}, {}},
        BadgeCase{"ActiveNoteStyleInTheMainText", 1, 21, false, true,
            {true, u("footnotes"), std::nullopt, std::nullopt, white(0.6), Qt::black}, {}},
        BadgeCase{"NoteStyleInTheMainText", 1, 21, false, false,
            {true, u("footnotes"), white(0.88), white(0.93), white(0.8), white(0.4)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr::test::quotiva
