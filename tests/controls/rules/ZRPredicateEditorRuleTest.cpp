// One rule row: its value boxes and operators by value type, the rule
// dictionary it writes and reads, and rules no template has any more.

#include "tests/controls/rules/RulesTestSupport.h"

#include "ZRFoundation/controls/bars/ZRLabelSelector.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"

#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zr::test::rules;

namespace {

// Each test starts with a view that was given no rules and yet has one row to work on. A test that
// calls setRules again has to fetch its rows anew from editors(), as row still points at the one
// taken here.
class PredicateRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = smallView();
        view->setRules({});
        row = view->editors().first();
    }
    std::unique_ptr<ZRPredicateEditorView> view;
    ZRPredicateEditorRule* row = nullptr;
};

// A separator comes back as an empty string, so it keeps its place in the list and counts in the
// pop-up's indexes.
QStringList popupTexts(const QComboBox* popup)
{
    QStringList texts;
    for (int index = 0; index < popup->count(); ++index)
        texts.append(popup->itemText(index));
    return texts;
}

TEST_F(PredicateRule, EachValueTypeHasItsBoxOperatorsAndWidth)
{
    const QStringList dateOperators{"at", "not at", "after", "before", "in the last", "not in the last"};
    // A null box marks the types whose whole answer lies in the operator pop-up, which then widens
    // from 126 to 180 while the value box is hidden. The repository case lists the engines sorted
    // by name and without the library.
    const struct {
        int entity;
        int attribute;
        qint32 type;
        QWidget* (ZRPredicateEditorRule::*box)() const;
        QStringList operators;
        int width;
    } cases[] = {
        {ArticlesEntity, TitleAttribute, 0, &ZRPredicateEditorRule::textBox,
            {"contains", "does not contain", "is", "is not", "starts with", "ends with"}, 126},
        {ArticlesEntity, ImportedAttribute, 2, &ZRPredicateEditorRule::dateBox, dateOperators, 126},
        {ArticlesEntity, PublishedAttribute, 3, &ZRPredicateEditorRule::dateBox, dateOperators, 126},
        {ArticlesEntity, CitedAttribute, 4, &ZRPredicateEditorRule::numberBox,
            {"is", "is not", "is greater than", "is less than"}, 126},
        {ArticlesEntity, OpenAccessAttribute, 5, nullptr, {"is open", "", "is closed"}, 180},
        {ArticlesEntity, PagesAttribute, 6, &ZRPredicateEditorRule::pagesBox, {"is", "is not"}, 126},
        {ArticlesEntity, RatingAttribute, 7, &ZRPredicateEditorRule::ratingBox,
            {"is", "is not", "is greater than", "is less than"}, 126},
        {ArticlesEntity, LabelAttribute, 8, &ZRPredicateEditorRule::labelBox, {"is", "is not"}, 126},
        {FoundInEntity, 0, 9, nullptr, {"arXiv", "CrossRef", "PubMed"}, 180},
        {KeywordsEntity, 0, 10, &ZRPredicateEditorRule::keywordBox, {"includes"}, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        chooseAttribute(*row, c.entity, c.attribute);
        EXPECT_EQ(row->type(), c.type);
        EXPECT_EQ(popupTexts(row->operatorPopup()), c.operators);
        EXPECT_EQ(row->operatorPopup()->width(), c.width);
        if (c.box) {
            // isHidden is used because the view is not shown here: a child of an unshown window is
            // not visible in any case, while isHidden still tells whether the box itself was
            // hidden.
            EXPECT_FALSE(row->valueBox()->isHidden());
            EXPECT_EQ(row->valueBox()->currentWidget(), (row->*c.box)());
        } else {
            EXPECT_TRUE(row->valueBox()->isHidden());
        }
    }
}

TEST_F(PredicateRule, AnUnknownValueTypeKeepsTheTypeItHad)
{
    // Rating is chosen first so that a kept type can be told from a default one. The odd
    // attribute's type, SOMETHING, matches no value type, so both the type and the operators stay
    // as they were.
    chooseAttribute(*row, ArticlesEntity, RatingAttribute);
    row->attributePopup()->setCurrentIndex(OddAttribute);
    row->changeAttribute();
    EXPECT_EQ(row->type(), ZRPredicateEditorRule::Rating);
    EXPECT_EQ(popupTexts(row->operatorPopup()), (QStringList{"is", "is not", "is greater than", "is less than"}));
}

TEST_F(PredicateRule, ATextIsStoredEscapedAndShownAsTyped)
{
    chooseAttribute(*row, ArticlesEntity, TitleAttribute);
    chooseOperator(*row, 4);
    row->textField()->setText("O'Brien; \"cells\"");
    const QVariantMap rule = row->configuration();
    // The apostrophe and the quotes get a backslash and the semicolon becomes a space, which
    // leaves two spaces before the word cells. The whole map is compared, so a stray key such as
    // value2 would fail too.
    const QVariantMap expected{{"entity", "Publication"}, {"entity_type", "400"}, {"attribute_property", "title"},
        {"attribute_type", "TEXT"}, {"value_type", 0}, {"operator", "starts with"},
        {"value", "O\\'Brien  \\\"cells\\\""}};
    EXPECT_EQ(rule, expected);

    // A new row plays the part of loading a saved rule. It gets the view before the rule, since
    // the view holds the templates, engines and tags the rule is read against.
    ZRPredicateEditorRule fresh;
    fresh.setPredicateView(view.get());
    fresh.setConfiguration(rule);
    // Reading removes the backslashes but does not bring the semicolon back. Writing again gives
    // the same map, so repeated saves do not pile up escapes.
    EXPECT_EQ(fresh.textField()->text(), "O'Brien  \"cells\"");
    EXPECT_EQ(fresh.operatorPopup()->currentIndex(), 4);
    EXPECT_EQ(fresh.configuration(), expected);
}

TEST_F(PredicateRule, InTheLastStoresTheCountAsTextAndTheUnitIndex)
{
    chooseAttribute(*row, ArticlesEntity, ImportedAttribute);
    EXPECT_FALSE(row->dateField()->isHidden());
    EXPECT_TRUE(row->daysField()->isHidden());
    EXPECT_EQ(row->dateField()->date(), QDate::currentDate());
    EXPECT_EQ(popupTexts(row->daysPopup()), (QStringList{"days", "weeks", "months", "years"}));
    // Index 4 is "in the last", which swaps the date field for a count and a unit; valueField then
    // points at the count.
    chooseOperator(*row, 4);
    EXPECT_TRUE(row->dateField()->isHidden());
    EXPECT_FALSE(row->daysField()->isHidden());
    EXPECT_EQ(row->valueField(), row->daysField());
    row->daysField()->setText("3");
    row->daysPopup()->setCurrentIndex(1);
    const QVariantMap rule = row->configuration();
    EXPECT_EQ(rule.value("operator"), "in the last");
    // The count stays text, not a number, and value2 holds the position of the unit: 1 is weeks in
    // the list days, weeks, months, years.
    EXPECT_EQ(rule.value("value").typeId(), QMetaType::QString);
    EXPECT_EQ(rule.value("value"), "3");
    EXPECT_EQ(rule.value("value2"), 1);

    ZRPredicateEditorRule fresh;
    fresh.setPredicateView(view.get());
    fresh.setConfiguration(rule);
    EXPECT_TRUE(fresh.dateField()->isHidden());
    EXPECT_FALSE(fresh.daysField()->isHidden());
    EXPECT_FALSE(fresh.daysPopup()->isHidden());
    EXPECT_EQ(fresh.daysField()->text(), "3");
    EXPECT_EQ(fresh.daysPopup()->currentIndex(), 1);
    // Choosing the attribute again does not add the units twice.
    fresh.changeAttribute();
    EXPECT_EQ(fresh.daysPopup()->count(), 4);
}

TEST_F(PredicateRule, ADateOperatorStoresADateAndNoSecondValue)
{
    chooseAttribute(*row, ArticlesEntity, PublishedAttribute);
    chooseOperator(*row, 2);
    row->dateField()->setDate(QDate(2021, 3, 14));
    const QVariantMap rule = row->configuration();
    EXPECT_EQ(rule.value("attribute_type"), "COMPOSED_DATE");
    EXPECT_EQ(rule.value("value_type"), 3);
    EXPECT_EQ(rule.value("operator"), "after");
    // The value is stored as a date with a time, of which only the date is compared. value2 is
    // left out because it belongs to the counted form.
    EXPECT_EQ(rule.value("value").typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rule.value("value").toDateTime().date(), QDate(2021, 3, 14));
    EXPECT_FALSE(rule.contains("value2"));
    // The date form has no text field to offer, so valueField is null and a caller has to check
    // for that.
    EXPECT_EQ(row->valueField(), nullptr);

    ZRPredicateEditorRule fresh;
    fresh.setPredicateView(view.get());
    fresh.setConfiguration(rule);
    EXPECT_EQ(fresh.dateField()->date(), QDate(2021, 3, 14));
    EXPECT_FALSE(fresh.dateField()->isHidden());
    EXPECT_TRUE(fresh.daysField()->isHidden());
}

TEST_F(PredicateRule, ValuesOfTheOtherTypesReadBackAsTheyWereSet)
{
    // expected lists only the keys that set a case apart, and the loop also checks that value and
    // value2 are absent where a case does not name them. op counts separators, so 2 picks "401"
    // from "400", separator, "401".
    struct Case {
        int entity;
        int attribute;
        int op;
        std::function<void(ZRPredicateEditorRule&)> set;
        QVariantMap expected;
    };
    // Pop-up types put their answer in operator and have no value. Repositories differ: operator
    // holds the fixed word source and value the engine's identifier. Keywords with nothing chosen
    // still store an empty list.
    const Case cases[] = {
        {ArticlesEntity, TypeAttribute, 2, [](ZRPredicateEditorRule&) {},
            {{"value_type", 1}, {"operator", "401"}}},
        {ArticlesEntity, OpenAccessAttribute, 2, [](ZRPredicateEditorRule&) {},
            {{"value_type", 5}, {"operator", "is closed"}}},
        {ArticlesEntity, CitedAttribute, 2, [](ZRPredicateEditorRule& r) { r.numberField()->setText("12"); },
            {{"value_type", 4}, {"operator", "is greater than"}, {"value", "12"}}},
        {ArticlesEntity, PagesAttribute, 1,
            [](ZRPredicateEditorRule& r) {
                r.startpageField()->setText("10");
                r.endpageField()->setText("19");
            },
            {{"value_type", 6}, {"operator", "is not"}, {"value", "10"}, {"value2", "19"}}},
        {ArticlesEntity, RatingAttribute, 3, [](ZRPredicateEditorRule& r) { r.ratingField()->setRating(4); },
            {{"value_type", 7}, {"operator", "is less than"}, {"value", 4}}},
        {ArticlesEntity, LabelAttribute, 0, [](ZRPredicateEditorRule& r) { r.labelField()->setLabel(5); },
            {{"value_type", 8}, {"operator", "is"}, {"value", 5}}},
        {FoundInEntity, 0, 1, [](ZRPredicateEditorRule&) {},
            {{"value_type", 9}, {"operator", "source"}, {"value", "org.crossref"}}},
        {KeywordsEntity, 0, 0, [](ZRPredicateEditorRule&) {},
            {{"value_type", 10}, {"operator", "includes"}, {"value", QVariantList{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.value("value_type").toInt());
        // The order matters: the attribute decides which operators the pop-up holds, so an
        // operator index means nothing before it is chosen.
        chooseAttribute(*row, c.entity, c.attribute);
        chooseOperator(*row, c.op);
        c.set(*row);
        QVariantMap rule = row->configuration();
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(rule.value(it.key()), it.value()) << it.key().toStdString();
        if (!c.expected.contains("value")) {
            EXPECT_FALSE(rule.contains("value"));
        }
        if (!c.expected.contains("value2")) {
            EXPECT_FALSE(rule.contains("value2"));
        }

        ZRPredicateEditorRule fresh;
        fresh.setPredicateView(view.get());
        fresh.setConfiguration(rule);
        EXPECT_FALSE(fresh.isUnknownRule());
        // The new row has to write the identical map and also sit on the same operator, so both
        // what is stored and what is shown survive the round trip.
        EXPECT_EQ(fresh.configuration(), rule);
        EXPECT_EQ(fresh.operatorPopup()->currentIndex(), c.op);
    }
}

TEST_F(PredicateRule, RepositoriesLeaveOutTheLibraryByIdentifierAndForgetUnknownEngines)
{
    chooseAttribute(*row, FoundInEntity, 0);
    // The library is second in the controller's order, PubMed first: both
    // are judged by identifier, not by position.
    EXPECT_EQ(popupTexts(row->operatorPopup()), (QStringList{"arXiv", "CrossRef", "PubMed"}));
    QVariantMap rule = row->configuration();
    EXPECT_EQ(rule.value("value"), "org.arxiv");

    // The engine is found by its stored identifier: this one selects PubMed, third in the list. An
    // identifier that no engine has leaves a new row on the first entry.
    rule.insert("value", "gov.nih.nlm.ncbi.pubmed");
    row->setConfiguration(rule);
    EXPECT_EQ(row->operatorPopup()->currentText(), "PubMed");
    rule.insert("value", "org.gone");
    ZRPredicateEditorRule fresh;
    fresh.setPredicateView(view.get());
    fresh.setConfiguration(rule);
    EXPECT_EQ(fresh.operatorPopup()->currentIndex(), 0);

    // With no engines left the rule has no value key at all, although the row was filled while
    // engines existed.
    view->setSearchEngines([] { return QList<ZRRuleSearchEngine>{}; }, "local.library");
    EXPECT_FALSE(fresh.configuration().contains("value"));
}

TEST_F(PredicateRule, KeywordsComeFromTheSelectorAndOnlyTagsThatExistAreRestored)
{
    chooseAttribute(*row, KeywordsEntity, 0);
    EXPECT_EQ(row->configuration().value("value"), QVariantList{});
    // The second "cells" is dropped, and names are sorted with their digits read as numbers; plain
    // text order would put "Item 10" before "Item 9".
    row->addKeywordName("cells");
    row->addKeywordName("Item 10");
    row->addKeywordName("Item 9");
    row->addKeywordName("cells");
    EXPECT_EQ(row->keywords(), (QStringList{"cells", "Item 9", "Item 10"}));
    row->removeKeywordName("Item 9");
    // After this call the field shows the row's names joined by commas; it works without a
    // selector being passed.
    row->keywordSelectorDidUpdateKeywords(nullptr);
    EXPECT_EQ(row->keywordField()->text(), "cells, Item 10");
    // "Item 10" is written although the view's tag check accepts only biology and cells: names are
    // checked when a rule is read, not when it is written.
    EXPECT_EQ(row->configuration().value("value"), (QVariantList{"cells", "Item 10"}));

    QVariantMap rule = row->configuration();
    rule.insert("value", QVariantList{"biology", "gone", "cells"});
    ZRPredicateEditorRule fresh;
    fresh.setPredicateView(view.get());
    fresh.setConfiguration(rule);
    EXPECT_EQ(fresh.keywords(), (QStringList{"biology", "cells"}));
    EXPECT_EQ(fresh.keywordField()->text(), "biology, cells");
}

TEST_F(PredicateRule, ResettingKeepsThePopupsAndResetsTheValues)
{
    chooseAttribute(*row, ArticlesEntity, RatingAttribute);
    chooseOperator(*row, 2);
    row->ratingField()->setRating(5);
    row->labelField()->setLabel(4);
    row->textField()->setText("x");
    // An empty map leaves attribute and operator alone but puts the values back: the rating to 3,
    // the label to 0 and the text to empty. This reaches the label and text boxes too, though a
    // rating rule does not show them.
    row->setConfiguration({});
    EXPECT_EQ(row->attributePopup()->currentIndex(), RatingAttribute);
    EXPECT_EQ(row->operatorPopup()->currentIndex(), 2);
    EXPECT_EQ(row->ratingField()->rating(), 3);
    EXPECT_EQ(row->labelField()->label(), 0);
    EXPECT_EQ(row->textField()->text(), "");
}

TEST_F(PredicateRule, ARuleNoTemplateHasIsShownAsUnknownAndWrittenBackUnchanged)
{
    // This rule matches a template, and most variants below break one link of the match: the
    // entity, its type, the property, the operator, or a value_type that disagrees with TEXT.
    const QVariantMap known{{"entity", "Publication"}, {"entity_type", "400"}, {"attribute_property", "title"},
        {"attribute_type", "TEXT"}, {"value_type", 0}, {"operator", "is"}, {"value", "x"}};
    const auto with = [&](const char* key, const QVariant& value) {
        QVariantMap rule = known;
        rule.insert(QString::fromLatin1(key), value);
        return rule;
    };
    const QVariantMap unknownRules[] = {
        with("entity", "Bundle"),
        with("entity_type", "300"),
        with("attribute_property", "volume"),
        with("operator", "matches"),
        with("value_type", 4),
        [&] {
            // An unlisted pop-up item takes four changed keys, so that the rest fits the subtype
            // attribute and only "999", which is neither "400" nor "401", makes the rule unknown.
            QVariantMap rule = with("attribute_property", "subtype");
            rule.insert("attribute_type", "TYPE_POPUP");
            rule.insert("value_type", 1);
            rule.insert("operator", "999");
            return rule;
        }(),
    };
    for (const QVariantMap& stored : unknownRules) {
        SCOPED_TRACE(QVariant(stored).toString().toStdString());
        // The known rule beside it shows that an unknown one does not affect its neighbour.
        // rules() has to return both maps exactly, or saving would damage rules the templates do
        // not cover.
        view->setRules({stored, known});
        ZRPredicateEditorRule& shown = *view->editors().first();
        EXPECT_TRUE(shown.isUnknownRule());
        EXPECT_FALSE(shown.unknownBox()->isHidden());
        EXPECT_TRUE(shown.entityPopup()->isHidden());
        // The cast is unchecked and relies on unknownBox being a QLabel.
        EXPECT_EQ(static_cast<QLabel*>(shown.unknownBox())->text(), "Unknown rule");
        EXPECT_EQ(view->rules(), (QVariantList{stored, known}));
        EXPECT_FALSE(view->editors().last()->isUnknownRule());
    }
}

TEST_F(PredicateRule, EveryControlIsNamedWithItsRowNumber)
{
    // A second row is needed to tell a real row number from a constant 1. Names count rows from 1
    // and are also given to fields whose box is not the current one.
    view->add(nullptr);
    ZRPredicateEditorRule& second = *view->editors().last();
    const std::pair<QWidget*, const char*> cases[] = {
        {second.entityPopup(), "Rule 2 entity"},
        {second.attributePopup(), "Rule 2 attribute"},
        {second.operatorPopup(), "Rule 2 operator"},
        {second.textField(), "Rule 2 text"},
        {second.daysPopup(), "Rule 2 unit"},
        {second.ratingField(), "Rule 2 rating"},
        {second.labelField(), "Rule 2 color label"},
        {second.keywordTriggerButton(), "Rule 2 choose keywords"},
        {second.addRuleButton(), "Rule 2 add"},
        {second.removeRuleButton(), "Rule 2 remove"},
    };
    for (const auto& [widget, name] : cases)
        EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(name));
    EXPECT_EQ(view->editors().first()->removeRuleButton()->accessibleName(), "Rule 1 remove");
}

TEST_F(PredicateRule, TheColorLabelFollowsTheKeys)
{
    chooseAttribute(*row, ArticlesEntity, LabelAttribute);
    // The keys act one after another on the same label. A digit sets its label at once, and the
    // arrows stop at the ends: Right at 7 stays 7 and Left at 0 stays 0.
    const std::pair<int, qint64> keys[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_7, 7}, {Qt::Key_Right, 7}, {Qt::Key_0, 0},
        {Qt::Key_Left, 0}};
    for (const auto& [key, label] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(row->labelField(), &press);
        EXPECT_EQ(row->labelField()->label(), label) << key;
    }
}

} // namespace

namespace {

TEST_F(PredicateRule, TheKeywordSelectorWatchesTheRowAndGoesWithIt)
{
    // This test asks for isVisible instead of isHidden, so the view is really shown first.
    view->show();
    chooseAttribute(*row, KeywordsEntity, 0);
    ZRKeywordSelector& selector = *ZRKeywordSelector::sharedKeywordSelector();
    row->showKeywords();
    ASSERT_TRUE(selector.isVisible());
    EXPECT_EQ(selector.observer(), row);
    // The selector is shared and outlasts the row, so it has to close and drop its observer when
    // the view is reset. row is not used after this point.
    view->reset();
    EXPECT_FALSE(selector.isVisible());
    EXPECT_EQ(selector.observer(), nullptr);
}

} // namespace
