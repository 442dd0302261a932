/*
 * Tests the floating window that lists keywords as toggles and applies them to the publications on
 * display. The fixture opens a library, gives the selector a controller, a main window and a
 * delegate, and passes an observer each time the window is shown. Both listeners write to one log,
 * so tests can check what is reported, how often and in which order. Typing filters the list on a
 * later pass of the main loop, and the question before a deletion is waited for in the same way,
 * so some steps run the loop until a condition holds. The selector also has a mode for plain
 * keyword lists that reports changes without storing them.
 */
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// Sends press and release straight to the widget, whether or not it has the focus. The widget has
// to outlive the press, since the release goes to the same pointer.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Every report, as "<who>:<report>[ <keyword>]".
class RecordingListener : public ZRKeywordSelectorListener {
public:
    RecordingListener(QString who, QStringList& log)
        : m_who(std::move(who))
        , m_log(log)
    {
    }
    void keywordSelectorDidBegin(ZRKeywordSelector*) override { m_log << m_who + u(":begin"); }
    void keywordSelectorWillEnd(ZRKeywordSelector*) override { m_log << m_who + u(":willEnd"); }
    void keywordSelectorDidEnd(ZRKeywordSelector*) override { m_log << m_who + u(":end"); }
    void keywordSelectorDidAddKeyword(
        ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword, const std::optional<PublicationList>& on) override
    {
        // The suffix marks a report that carries no publication list at all, as in keyword list
        // mode. An empty list would be logged without it.
        m_log << m_who + u(":add ") + keyword->name() + (on ? QString() : u(" (no publications)"));
    }
    void keywordSelectorDidRemoveKeyword(
        ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>& keyword, const std::optional<PublicationList>& on) override
    {
        m_log << m_who + u(":remove ") + keyword->name() + (on ? QString() : u(" (no publications)"));
    }
    void keywordSelectorDidEditKeywords(ZRKeywordSelector*) override { m_log << m_who + u(":edit"); }
    void keywordSelectorDidUpdateKeywords(ZRKeywordSelector*) override { m_log << m_who + u(":update"); }

private:
    QString m_who;
    // A reference, so that the delegate and the observer can write to one list and their order
    // relative to each other can be seen. The list has to outlive the listener.
    QStringList& m_log;
};

class KeywordSelector : public zr::test::menus::OpenLibraryStores {
protected:
    void SetUp() override
    {
        // The base class has to open the library first, as the keywords controller is taken from
        // it.
        OpenLibraryStores::SetUp();
        keywords = controllerOf<ZRKeywordsController>(library, ZRKeywordsController::controllerClassName);
        ASSERT_TRUE(keywords);
        parent.setGeometry(100, 100, 900, 700);
        parent.show();
        selector = std::make_unique<ZRKeywordSelector>();
        selector->setKeywordsController(keywords);
        selector->setMainWindow(&parent);
        // The delegate is set once and stays across showings. The observer is handed over with
        // each show and forgotten when the window closes.
        selector->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // The selector goes before the library is closed, while its controller and both listeners
        // still exist.
        selector.reset();
        OpenLibraryStores::TearDown();
    }

    std::shared_ptr<ZRPublication> tagged(const QString& title, const QStringList& tags)
    {
        auto made = paper(title);
        // All tags get the selector's own tag type. Keywords of another type don't count as tags,
        // which the test of the all display relies on.
        for (const QString& tag : tags)
            publications->addKeywordWithName(tag, ZRKeywordSelector::tagType, made);
        return made;
    }
    QStringList tagsOf(const std::shared_ptr<ZRPublication>& publication)
    {
        QStringList names;
        for (const auto& keyword : keywords->tagsForPublication(publication))
            names << keyword->name();
        // Sorted, so that expectations don't depend on the order in which the controller returns
        // tags.
        names.sort();
        return names;
    }
    void show(const ZRKeywordSelector::PublicationList& shown)
    {
        selector->showKeywordsForPublications(shown, &parent, QRect(500, 300, 120, 24), &observer);
    }
    void filter(const QString& text)
    {
        selector->searchField()->setText(text);
        // Called directly to skip the delay that typing has, so the list is up to date when this
        // returns.
        selector->filterKeywords();
    }
    // The listed toggles as "<name><mark>": "+" on, "~" mixed, "-" off.
    QStringList toggles()
    {
        QStringList shown;
        // Buttons and filtered keywords run in parallel: the button at index i belongs to the
        // keyword at index i. Reading the toggles here also checks that match through the
        // accessible name.
        const auto& buttons = selector->toggleView()->toggleButtons();
        for (qsizetype i = 0; i < selector->filteredKeywords().size(); ++i) {
            // The state is 1 for on, -1 for mixed and 0 for off. A mixed button counts as
            // unchecked, so the description is what tells it from one that is off.
            const int state = *selector->toggleViewItemStateAtIndex(selector->toggleView(), i);
            shown << selector->filteredKeywords().at(i)->name()
                    + (state == 1 ? u("+") : state == -1 ? u("~") : u("-"));
            EXPECT_EQ(buttons.at(i)->accessibleName(), selector->filteredKeywords().at(i)->name());
            EXPECT_EQ(buttons.at(i)->accessibleDescription(), state == 1 ? u("on") : state == -1 ? u("mixed") : u("off"));
            EXPECT_EQ(buttons.at(i)->isChecked(), state == 1);
        }
        return shown;
    }
    ZRSoftButton* toggleNamed(const QString& name)
    {
        for (qsizetype i = 0; i < selector->filteredKeywords().size(); ++i)
            if (selector->filteredKeywords().at(i)->name() == name)
                return selector->toggleView()->toggleButtons().at(i);
        // Reaching this point means the keyword isn't listed. The failure is recorded, and the
        // null that follows must not be clicked.
        ADD_FAILURE() << "no toggle " << name.toStdString();
        return nullptr;
    }
    QMessageBox* openAlert()
    {
        QMessageBox* alert = nullptr;
        // The alert appears after a turn of the main loop, not during the call that asks for the
        // deletion. The result is null if none turned up, so callers assert on it.
        zr::test::runMainLoopUntil([&] {
            alert = selector->deletionAlert();
            return alert && alert->isVisible();
        });
        return alert;
    }

    QWidget parent;
    std::shared_ptr<ZRKeywordsController> keywords;
    std::unique_ptr<ZRKeywordSelector> selector;
    // Declared ahead of the two listeners, which are given a reference to it as they are built.
    QStringList log;
    RecordingListener delegate{u("delegate"), log};
    RecordingListener observer{u("observer"), log};
};

TEST_F(KeywordSelector, FilterMatchesWordPrefixesOrTheWholeTextForSeveralWords)
{
    tagged(u("Paper"), {u("Machine Learning"), u("Deep Learning"), u("Learning Theory"), u("Biology"),
                           u("Learning Lemmas")});
    show({});
    struct Case {
        QString filter;
        QStringList listed;
    } cases[] = {
        {u("lea"), {u("Deep Learning"), u("Learning Lemmas"), u("Learning Theory"), u("Machine Learning")}},
        {u("LE"), {u("Deep Learning"), u("Learning Lemmas"), u("Learning Theory"), u("Machine Learning")}},
        {u("earn"), {}},
        {u("mach"), {u("Machine Learning")}},
        {u("e le"), {u("Machine Learning")}},
        {u("ING THE"), {u("Learning Theory")}},
        {u("bio"), {u("Biology")}},
        {u("   "), {u("Biology"), u("Deep Learning"), u("Learning Lemmas"), u("Learning Theory"), u("Machine Learning")}},
    };
    for (const Case& c : cases) {
        filter(c.filter);
        QStringList listed;
        for (const auto& keyword : selector->filteredKeywords())
            listed << keyword->name();
        listed.sort();
        EXPECT_EQ(listed, c.listed) << c.filter.toStdString();
        // The button follows the result: with nothing listed it offers to add the typed text,
        // otherwise to edit.
        EXPECT_EQ(selector->editButton()->title(), c.listed.isEmpty() ? u("Add") : u("Edit")) << c.filter.toStdString();
    }
}

TEST_F(KeywordSelector, TypingFiltersOnTheDeferredPass)
{
    tagged(u("Paper"), {u("Alpha"), u("Beta")});
    show({});
    selector->searchField()->setText(u("bet"));
    // Setting the text only schedules the filtering, so both keywords are still listed at this
    // point.
    EXPECT_EQ(selector->filteredKeywords().size(), 2) << "not before the pass";
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return selector->filteredKeywords().size() == 1; }));
    EXPECT_EQ(selector->filteredKeywords().first()->name(), u("Beta"));
}

TEST_F(KeywordSelector, SwitchingAMixedTagOnTagsEveryDisplayedPublication)
{
    const auto first = tagged(u("First"), {u("A")});
    const auto second = tagged(u("Second"), {u("A"), u("B")});
    const auto third = tagged(u("Third"), {});
    show({first, second, third});
    // A is on two of the three publications and B on one, so both start as mixed.
    EXPECT_EQ(toggles(), (QStringList{u("A~"), u("B~")}));
    log.clear();
    // A click on a mixed toggle switches it on, never off: the third publication gains A, and the
    // two that had it keep it.
    toggleNamed(u("A"))->click();
    EXPECT_EQ(tagsOf(third), QStringList{u("A")});
    EXPECT_EQ(toggles(), (QStringList{u("A+"), u("B~")}));
    // Each report goes to the delegate first and then to the observer, and the update comes after
    // the change it sums up.
    EXPECT_EQ(log, (QStringList{u("delegate:add A"), u("observer:add A"), u("delegate:update"), u("observer:update")}));
    log.clear();
    // Now that A is on everywhere, the click takes it off all three, including the two that had it
    // before the first click. The earlier mixture isn't remembered.
    toggleNamed(u("A"))->click();
    EXPECT_TRUE(tagsOf(first).isEmpty());
    EXPECT_EQ(tagsOf(second), QStringList{u("B")});
    EXPECT_TRUE(tagsOf(third).isEmpty());
    EXPECT_EQ(log.first(), u("delegate:remove A"));
}

TEST_F(KeywordSelector, ReturnSwitchesTheOneListedKeywordOnly)
{
    const auto first = tagged(u("First"), {u("Apple"), u("Apricot"), u("Banana")});
    const auto second = tagged(u("Second"), {});
    // This publication isn't displayed, but its tag makes Cherry a keyword the filter can find.
    tagged(u("Not shown"), {u("Cherry")});
    show({first, second});
    filter(u("ap"));
    QTest::keyClick(selector->searchField(), Qt::Key_Return);
    EXPECT_EQ(tagsOf(first), (QStringList{u("Apple"), u("Apricot"), u("Banana")})) << "two listed: nothing";
    // Banana is on the first publication only. Return removes such a keyword, whereas a click on
    // its mixed toggle would add it to the rest.
    filter(u("ban"));
    QTest::keyClick(selector->searchField(), Qt::Key_Return);
    EXPECT_EQ(tagsOf(first), (QStringList{u("Apple"), u("Apricot")})) << "carried by some: removed";
    // With Cherry on neither displayed publication, Return adds it to both.
    filter(u("cher"));
    QTest::keyClick(selector->searchField(), Qt::Key_Return);
    EXPECT_EQ(tagsOf(first), (QStringList{u("Apple"), u("Apricot"), u("Cherry")})) << "carried by none: added";
    EXPECT_EQ(tagsOf(second), QStringList{u("Cherry")});
}

TEST_F(KeywordSelector, AddMakesTheKeywordFromTheFilterAndTagsTheDisplayedPublications)
{
    const auto first = tagged(u("First"), {u("Zoology")}); // an older keyword of the same name
    const auto second = tagged(u("Second"), {});
    show({second});
    filter(u("Zoo Keeping"));
    // Zoology doesn't contain "Zoo Keeping", so nothing is listed and the button adds.
    ASSERT_EQ(selector->editButton()->title(), u("Add"));
    log.clear();
    selector->editButton()->click();
    EXPECT_EQ(tagsOf(second), QStringList{u("Zoo Keeping")});
    // Making a keyword is reported as an edit on top of the addition to the publications. The
    // closing update comes once, after both.
    EXPECT_EQ(log, (QStringList{u("delegate:add Zoo Keeping"), u("observer:add Zoo Keeping"), u("delegate:edit"),
                       u("observer:edit"), u("delegate:update"), u("observer:update")}));
    // The first publication wasn't displayed, so the new keyword must not reach it.
    EXPECT_EQ(tagsOf(first), QStringList{u("Zoology")});
}

TEST_F(KeywordSelector, BlankNamesMakeNoKeyword)
{
    const auto second = tagged(u("Second"), {});
    show({second});
    // Counts the keywords in the whole library, so one that was made but not attached to any
    // publication would be noticed too.
    const qsizetype before = keywords->allObjects().size();
    // Two ways of adding are tried with each blank text: the Add button's handler, which takes the
    // name from the search field, and the toggle view's callback, which is given the name and has
    // to return false.
    for (const QString& blank : {u(" "), u("\t  "), QString()}) {
        selector->searchField()->setText(blank);
        selector->addClicked();
        EXPECT_FALSE(selector->toggleViewDidAddItem(selector->toggleView(), blank));
    }
    EXPECT_EQ(keywords->allObjects().size(), before);
    EXPECT_TRUE(tagsOf(second).isEmpty());
}

TEST_F(KeywordSelector, AltTurnsEditIntoAddWhileThereIsFilterText)
{
    tagged(u("Paper"), {u("Alpha")});
    show({});
    selector->alternateKeyChanged(true);
    EXPECT_EQ(selector->editButton()->title(), u("Edit")) << "no filter text";
    // "al" still lists Alpha, so the button would say Edit. Alt makes it possible to add a keyword
    // called "al" although another one matches.
    filter(u("al"));
    selector->alternateKeyChanged(true);
    EXPECT_EQ(selector->editButton()->title(), u("Add"));
    selector->alternateKeyChanged(false);
    EXPECT_EQ(selector->editButton()->title(), u("Edit"));
}

TEST_F(KeywordSelector, DeletingAUsedKeywordAsksFirst)
{
    const auto first = tagged(u("First"), {u("Used"), u("Other")});
    show({first});
    // The deletion callback takes a position in the filtered list, not a keyword, so the row is
    // looked up by name each time. It gives -1 when the name isn't listed.
    const auto index = [&](const QString& name) {
        for (qsizetype i = 0; i < selector->filteredKeywords().size(); ++i)
            if (selector->filteredKeywords().at(i)->name() == name)
                return i;
        return qsizetype(-1);
    };
    selector->toggleViewDidDeleteItem(selector->toggleView(), index(u("Used")));
    QMessageBox* alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->text(), u("Delete selected Keyword?"));
    pressKey(alert, Qt::Key_Escape);
    // The old alert has to be gone before the second deletion, or openAlert could pick it up
    // instead of the new one.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !selector->deletionAlert(); }));
    EXPECT_EQ(tagsOf(first), (QStringList{u("Other"), u("Used")})) << "Cancel keeps it";

    log.clear();
    // The same request again, this time confirmed. Return takes the delete button, and the loop
    // has to run until the tag has disappeared.
    selector->toggleViewDidDeleteItem(selector->toggleView(), index(u("Used")));
    alert = openAlert();
    ASSERT_TRUE(alert);
    pressKey(alert, Qt::Key_Return);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return tagsOf(first) == QStringList{u("Other")}; }));
    EXPECT_TRUE(keywords->tagsWithName(u("Used")).isEmpty());
    // The removal from the publication is reported first, then the edit for the keyword that no
    // longer exists, then one update.
    EXPECT_EQ(log, (QStringList{u("delegate:remove Used"), u("observer:remove Used"), u("delegate:edit"),
                       u("observer:edit"), u("delegate:update"), u("observer:update")}));
}

TEST_F(KeywordSelector, AnUnusedKeywordIsDeletedWithoutAQuestion)
{
    // The display type is read from the user defaults, so it is set before the window is shown.
    ZRUserDefaults::standardUserDefaults()->setString(ZRKeywordSelector::allDisplayType, ZRKeywordSelector::displayTypeDefaultsKey);
    // Made directly through the controller and attached to no publication, which is what lets the
    // deletion go ahead without a question.
    const auto spare = keywords->newKeywordWithName(u("Spare"), 0, false);
    ASSERT_TRUE(spare);
    selector->showKeywords({}, &parent, QRect(500, 300, 120, 24), &observer);
    filter(u("spare"));
    ASSERT_EQ(selector->filteredKeywords().size(), 1);
    selector->toggleViewDidDeleteItem(selector->toggleView(), 0);
    // There is no need to run the main loop here: without a question the keyword is gone when the
    // callback returns.
    EXPECT_FALSE(selector->deletionAlert());
    EXPECT_TRUE(selector->filteredKeywords().isEmpty());
}

TEST_F(KeywordSelector, ResetUntagsEveryActiveKeywordInOneGo)
{
    const auto first = tagged(u("First"), {u("A"), u("B")});
    const auto second = tagged(u("Second"), {u("B"), u("C")});
    const auto untouched = tagged(u("Untouched"), {u("A")});
    show({first, second});
    log.clear();
    selector->toggleViewDidSelectReset(selector->toggleView());
    EXPECT_TRUE(tagsOf(first).isEmpty());
    EXPECT_TRUE(tagsOf(second).isEmpty());
    // A is also on this publication, but reset concerns only those on display. The keyword itself
    // goes on existing.
    EXPECT_EQ(tagsOf(untouched), QStringList{u("A")});
    // B is on both publications yet is reported once. One update closes the whole reset, and there
    // is no edit report because no keyword was made or deleted.
    EXPECT_EQ(log.filter(u("delegate:")), (QStringList{u("delegate:remove A"), u("delegate:remove B"),
                                              u("delegate:remove C"), u("delegate:update")}));
}

TEST_F(KeywordSelector, KeywordListModeOnlyReports)
{
    const auto first = tagged(u("First"), {u("Alpha"), u("Beta")});
    // Holds the keyword named Beta, in spite of the variable's name. The list below mixes plain
    // names with keyword objects.
    const auto gamma = keywords->tagsWithName(u("Beta")).first();
    selector->showKeywords({u("Alpha"), u("Nothing of that name"), gamma}, &parent, QRect(500, 300, 120, 24), &observer);
    // The name that matches no keyword is left out without an error, and whatever was passed in
    // starts as on.
    EXPECT_EQ(toggles(), (QStringList{u("Alpha+"), u("Beta+")}));
    log.clear();
    toggleNamed(u("Alpha"))->click();
    EXPECT_EQ(tagsOf(first), (QStringList{u("Alpha"), u("Beta")})) << "no publication changes";
    EXPECT_EQ(log, (QStringList{u("delegate:remove Alpha (no publications)"),
                       u("observer:remove Alpha (no publications)"), u("delegate:update"), u("observer:update")}));
    // The state changes in the selector alone: Alpha stays listed as off and can be switched on
    // again, while the stored tags of the publication don't move.
    EXPECT_EQ(toggles(), (QStringList{u("Alpha-"), u("Beta+")}));
    toggleNamed(u("Alpha"))->click();
    EXPECT_EQ(log.filter(u("observer:add")), QStringList{u("observer:add Alpha (no publications)")});
    EXPECT_EQ(toggles(), (QStringList{u("Alpha+"), u("Beta+")}));
}

TEST_F(KeywordSelector, TheAllDisplayListsRepositoryKeywordsSorted)
{
    ZRUserDefaults::standardUserDefaults()->setString(ZRKeywordSelector::allDisplayType, ZRKeywordSelector::displayTypeDefaultsKey);
    const auto first = tagged(u("First"), {u("Zeta")});
    // Alpha gets the repository type and is therefore no tag. The all display lists it next to
    // Zeta, and the tags display must leave it out.
    publications->addKeywordWithName(u("Alpha"), ZRKeywordsController::repositoryItemType, first);
    show({first});
    EXPECT_EQ(toggles(), (QStringList{u("Alpha+"), u("Zeta+")}));
    ZRUserDefaults::standardUserDefaults()->setString(u("tags"), ZRKeywordSelector::displayTypeDefaultsKey);
    // A change of the default takes effect on refresh, without showing the window again.
    selector->refresh();
    EXPECT_EQ(toggles(), QStringList{u("Zeta+")});
}

TEST_F(KeywordSelector, ShowingAndHidingReportAndCleanUp)
{
    tagged(u("Paper"), {u("Alpha")});
    show({});
    EXPECT_TRUE(selector->isVisible());
    ASSERT_TRUE(selector->keywordsWindow());
    EXPECT_EQ(selector->keywordsWindow()->parentWidget(), &parent);
    // QRect::right() is left + width - 1, hence the added 1. The window's right edge comes to 510,
    // which is 10 more than the x of 500 that show passes for the source.
    EXPECT_EQ(selector->keywordsWindow()->geometry().right() + 1, 510) << "left of the point";
    EXPECT_EQ(log, (QStringList{u("delegate:begin"), u("observer:begin")}));
    log.clear();
    pressKey(selector->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(selector->isVisible());
    // Both listeners hear that the end is coming before either hears that it has happened.
    EXPECT_EQ(log, (QStringList{u("delegate:willEnd"), u("observer:willEnd"), u("delegate:end"), u("observer:end")}));
    // Closing forgets the observer, which belonged to this showing, and keeps the delegate for the
    // next.
    EXPECT_FALSE(selector->observer());
    EXPECT_EQ(selector->delegate(), &delegate);
    // The selector counts as hidden at once, but the window object goes away later, when the main
    // loop runs.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !selector->keywordsWindow(); }));
    EXPECT_FALSE(selector->parentWindow());
    selector->hideKeywordsWindow();
    EXPECT_FALSE(selector->delegate()) << "hiding a hidden selector clears both listeners";
}

TEST_F(KeywordSelector, PreviewFrameKeepsTheSourceProportions)
{
    parent.setGeometry(100, 100, 1000, 800);
    selector->showKeywords({}, &parent, QRect(0, 0, 200, 100), nullptr);
    const QRect frame = parent.frameGeometry();
    const QRect preview = selector->previewFrame();
    // The preview leaves 35 pixels free above and below, 70 in all. Its width follows from the
    // source's 200 x 100, so it is twice the height: a frame 800 high gives 730 by 1460. That is
    // wider than the parent, and the preview is still centred on it.
    EXPECT_EQ(preview.height(), frame.height() - 70);
    EXPECT_EQ(preview.width(), 2 * (frame.height() - 70));
    EXPECT_EQ(preview.top(), frame.top() + 35);
    // One pixel of slack, since the centre of an integer rectangle is rounded.
    EXPECT_NEAR(preview.center().x(), frame.center().x(), 1);
    selector->hideKeywordsWindow();
    // A height of 0 gives no proportion to scale by, so the result has to be an empty rectangle
    // and not a division by zero.
    selector->showKeywords({}, &parent, QRect(0, 0, 200, 0), nullptr);
    EXPECT_TRUE(selector->previewFrame().isEmpty()) << "a source of no height";
}

} // namespace
