// The rule editor panel: the configuration it writes into a smart
// collection and reads back, what it reports as changed, and its delegate.

#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/controls/rules/RulesTestSupport.h"

#include "ZRFoundation/controls/rules/ZRPredicateEditor.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/views/sheets/ZRProxyReportSheet.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zr::test::rules;

namespace {

// Keeps the delegate calls as words in the order they arrive, so one comparison checks which calls
// came, how often and in what sequence.
class RecordingDelegate : public QObject, public ZRPredicateEditorDelegate {
public:
    void predicateEditorDidSave(ZRPredicateEditor*) override { calls.append("save"); }
    void predicateEditorDidCancel(ZRPredicateEditor*) override { calls.append("cancel"); }
    QStringList calls;
};

// The property lists of the collection update notifications posted while it
// lives.
class UpdateRecorder {
public:
    // The callback captures this, so the observer has to be removed before the recorder is gone;
    // the destructor does that through the stored token. One entry is added per notification, and
    // one without the property key adds an empty list, so the number of entries equals the number
    // of updates posted.
    UpdateRecorder()
    {
        m_token = ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("update")), {},
            [this](const ZRNotification& note) { lists.append(note.userInfo().value(ZRTomelyPropertyKey).toStringList()); });
    }
    ~UpdateRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(m_token); }
    QList<QStringList> lists;

private:
    ZRNotificationCenter::Token m_token;
};

class PredicateEditorOnALibrary : public zr::test::menus::OpenLibraryStores {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the collection is made in the library it
        // opens. If one of the fatal assertions below fails, the test body is skipped but TearDown
        // still runs, possibly with a null editor.
        OpenLibraryStores::SetUp();
        smart = collection("Reading", ZRCollectionTypeSmart);
        ASSERT_TRUE(smart);
        editor = std::make_unique<ZRPredicateEditor>(&delegate);
        ASSERT_TRUE(editor->view());
        // Without an animation the tests can read rows and sizes right after a change, with no
        // event loop running.
        editor->editorView()->setAnimationDuration(0);
        editor->reset();
    }
    void TearDown() override
    {
        // Torn down in the reverse of SetUp: the panel goes before the collection it may hold, and
        // both go before the library closes.
        editor.reset();
        smart.reset();
        OpenLibraryStores::TearDown();
    }
    std::shared_ptr<ZRCollection> smart;
    // Declared before the editor, which is given its address, so that it outlives the editor when
    // the members are destroyed.
    RecordingDelegate delegate;
    std::unique_ptr<ZRPredicateEditor> editor;
};

TEST_F(PredicateEditorOnALibrary, ResetLeavesOneRowAndTheDefaultLimit)
{
    // SetUp has already reset the panel, so a second row and another limit are put in first;
    // otherwise the checks could pass with a reset that does nothing.
    editor->editorView()->add(nullptr);
    editor->limitTextField()->setText("3");
    editor->reset();
    ASSERT_EQ(editor->editorView()->editors().size(), 1);
    // The panel is not shown here, so visibility cannot be asked for; isHidden() still tells
    // whether the button itself was hidden.
    EXPECT_TRUE(editor->editorView()->editors().first()->removeRuleButton()->isHidden());
    EXPECT_EQ(editor->limitTextField()->text(), "25");
    EXPECT_EQ(editor->limitMethodPopUp()->currentIndex(), 8);
    EXPECT_EQ(editor->conditionPopUp()->currentIndex(), 0);
    EXPECT_FALSE(editor->limitButton()->isChecked());
    EXPECT_EQ(editor->collection(), nullptr);
}

TEST_F(PredicateEditorOnALibrary, SavingWritesTheStoredTypesAndKeepsForeignKeys)
{
    // The value comes first and the key second. This key is not one the panel writes, and it has
    // to survive a save that rewrites the rest of the configuration.
    smart->setConfigurationPropertyValue("keep me", "sort_property_of_another_part");
    ASSERT_TRUE(smart->save());
    editor->setCollection(smart);
    editor->nameTextField()->setText("Recent reading");
    editor->conditionPopUp()->setCurrentIndex(1);
    editor->includeArchiveButton()->setChecked(true);
    // The limit box is not checked by hand, yet limit is expected to be 1 below, so editing the
    // limit has to switch it on.
    editor->limitTextField()->setText("10");
    editor->limitChanged();
    editor->limitMethodPopUp()->setCurrentIndex(11);
    // Created after the edits and after the collection's own save above, so the single list it
    // holds comes from the panel's save.
    UpdateRecorder updates;
    editor->save();

    EXPECT_EQ(delegate.calls, QStringList{"save"});
    ASSERT_EQ(updates.lists.size(), 1);
    // Condition, archive and limit have no names of their own in the report: all of them come
    // under the one entry "rules", after "name".
    EXPECT_EQ(updates.lists.first(), (QStringList{"name", "rules"}));
    const auto reread = collections->collectionWithUUID(smart->uuid());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->name(), "Recent reading");
    const QVariantMap configuration = reread->configuration();
    EXPECT_EQ(configuration.value("sort_property_of_another_part"), "keep me");
    EXPECT_EQ(configuration.value("rule_condition"), 1);
    EXPECT_EQ(configuration.value("include_archive"), 1);
    EXPECT_EQ(configuration.value("limit"), 1);
    // The type is checked as well as the value, because the limit number is stored as text while
    // the settings around it compare as numbers.
    EXPECT_EQ(configuration.value("limit_number").typeId(), QMetaType::QString);
    EXPECT_EQ(configuration.value("limit_number"), "10");
    EXPECT_EQ(configuration.value("limit_method"), 11);
    // The collection had no rules, so the panel showed one untouched row; saving writes that row
    // too.
    EXPECT_EQ(configuration.value("rules").toList().size(), 1);
}

TEST_F(PredicateEditorOnALibrary, WhatASaveReportsFollowsWhatChanged)
{
    editor->setCollection(smart);
    // Sets the baseline: the untouched row and the default settings are now stored, so the first
    // case finds nothing to report.
    editor->save();
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList reported;
    };
    // The cases share one editor and build on each other, each being compared with what the case
    // before it saved. Moving one changes what the others start from. The last case shows that the
    // row added before it has become part of the stored state.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"the name", [&] { editor->nameTextField()->setText("Other"); }, {"name"}},
        {"a rule", [&] { editor->editorView()->editors().first()->operatorPopup()->setCurrentIndex(1); }, {"rules"}},
        {"the condition", [&] { editor->conditionPopUp()->setCurrentIndex(2); }, {"rules"}},
        {"the archive", [&] { editor->includeArchiveButton()->setChecked(true); }, {"rules"}},
        {"the limit", [&] { editor->limitButton()->setChecked(true); }, {"rules"}},
        {"a new row", [&] { editor->editorView()->add(nullptr); }, {"rules"}},
        {"nothing again", [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // A new recorder for each case, made after the change, sees just that case's save. A save
        // without changes still posts one update, with an empty list.
        UpdateRecorder updates;
        editor->save();
        ASSERT_EQ(updates.lists.size(), 1);
        EXPECT_EQ(updates.lists.first(), c.reported);
    }
}

TEST_F(PredicateEditorOnALibrary, AnEmptyNameSavesAsUntitled)
{
    editor->setCollection(smart);
    editor->nameTextField()->clear();
    editor->save();
    // Read from the object handed to the panel, which shows that saving changes that very object.
    EXPECT_EQ(smart->name(), "Untitled Collection");
}

TEST_F(PredicateEditorOnALibrary, RestoringTouchesConditionAndLimitsOnlyWithARuleCondition)
{
    const QVariantMap rule{{"entity", "Author"}, {"entity_type", "0"}, {"attribute_property", "name_string"},
        {"attribute_type", "TEXT"}, {"value_type", 0}, {"operator", "is"}, {"value", "Curie"}};
    // The configuration has rules but no rule_condition yet. The three panel settings made next
    // all differ from the reset defaults of 0, unchecked and 25, so finding them unchanged shows
    // that restoring left them alone.
    smart->setConfigurationPropertyValue(QVariantList{rule, rule}, "rules");
    editor->conditionPopUp()->setCurrentIndex(2);
    editor->limitButton()->setChecked(true);
    editor->limitTextField()->setText("7");
    editor->setCollection(smart);
    EXPECT_EQ(editor->nameTextField()->text(), "Reading");
    EXPECT_EQ(editor->editorView()->rules(), (QVariantList{rule, rule}));
    EXPECT_EQ(editor->conditionPopUp()->currentIndex(), 2);
    EXPECT_TRUE(editor->limitButton()->isChecked());
    EXPECT_EQ(editor->limitTextField()->text(), "7");

    // A number under limit_number shows as its text.
    smart->setConfigurationPropertyValue(1, "rule_condition");
    smart->setConfigurationPropertyValue(0, "limit");
    smart->setConfigurationPropertyValue(1, "include_archive");
    smart->setConfigurationPropertyValue(10, "limit_number");
    smart->setConfigurationPropertyValue(5, "limit_method");
    // The same collection is set a second time and has to be read again; returning early for an
    // equal pointer would leave the old settings on show.
    editor->setCollection(smart);
    EXPECT_EQ(editor->conditionPopUp()->currentIndex(), 1);
    EXPECT_FALSE(editor->limitButton()->isChecked());
    EXPECT_TRUE(editor->includeArchiveButton()->isChecked());
    EXPECT_EQ(editor->limitTextField()->text(), "10");
    EXPECT_EQ(editor->limitMethodPopUp()->currentIndex(), 5);

    // Without rules, one empty row.
    smart->setConfigurationPropertyValue({}, "rules");
    editor->setCollection(smart);
    EXPECT_EQ(editor->editorView()->editors().size(), 1);
}

TEST_F(PredicateEditorOnALibrary, SavingWithoutACollectionOnlyTellsTheDelegate)
{
    // SetUp's reset left the panel without a collection, so there is nothing to update, but the
    // delegate still has to hear of the save.
    UpdateRecorder updates;
    editor->save();
    EXPECT_TRUE(updates.lists.isEmpty());
    EXPECT_EQ(delegate.calls, QStringList{"save"});
    editor->cancel();
    EXPECT_EQ(delegate.calls, (QStringList{"save", "cancel"}));
}

TEST_F(PredicateEditorOnALibrary, ReturnSavesAndEscapeCancels)
{
    editor->setCollection(smart);
    // The keys reach the panel from a field and from a pop-up, as they do
    // when the user presses them there.
    QWidget* const sources[] = {editor->nameTextField(), editor->conditionPopUp(),
        editor->editorView()->editors().first()->textField()};
    for (QWidget* source : sources) {
        for (const auto& [key, call] : {std::pair{Qt::Key_Escape, "cancel"}, std::pair{Qt::Key_Return, "save"},
                 std::pair{Qt::Key_Enter, "save"}}) {
            // Cleared for each key, so the comparison also fails if one key press reaches the
            // delegate twice.
            delegate.calls.clear();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Sent straight to the widget, so neither focus nor a visible window is needed. An
            // ignored key event travels on to the parent widgets, and sendEvent() returns after
            // that, so the calls can be checked at once.
            QApplication::sendEvent(source, &press);
            EXPECT_EQ(delegate.calls, QStringList{call}) << source->metaObject()->className() << " " << key;
        }
    }
}

TEST(PredicateEditor, AssistancePostsTheHelpTopic)
{
    ZRPredicateEditor editor;
    QStringList topics;
    QObject* sender = nullptr;
    // The callback writes to locals of this test, so it is removed by its token before they go out
    // of scope.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        &topics, ZRTomelyDisplayHelpTopicNotification, {}, [&](const ZRNotification& note) {
            topics.append(note.userInfo().value(ZRTomelyHelpTopicKey).toString());
            sender = note.object().value<QObject*>();
        });
    editor.showAssistance();
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(topics, QStringList{"kb/getting-started/collections-smart-collections"});
    // The notification has to carry the panel itself as its object, compared here by address.
    EXPECT_EQ(sender, &editor);
}

} // namespace
