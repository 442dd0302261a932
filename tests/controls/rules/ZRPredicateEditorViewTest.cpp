// The rule editor's catalogue of templates and its stack of rows.

#include "tests/controls/rules/RulesTestSupport.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QComboBox>
#include <QProcess>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zr::test::rules;

namespace {

// Positions count the separators. With "400", "SPACER", "401" as subtypes, "401" is at 2 and not
// at 1, and the same holds for entities, attributes and pop-up items. A position can therefore be
// used unchanged in the pop-ups built from the same lists.
TEST(PredicateCatalogue, AnswersByTemplatePosition)
{
    const auto view = smallView();
    EXPECT_EQ(view->entities(), (QStringList{"Articles", "SPACER", "Authors", "Keywords", "Found In"}));
    const QStringList attributes = view->attributesForEntityAtIndex(ArticlesEntity);
    ASSERT_EQ(attributes.size(), 12);
    EXPECT_EQ(attributes.at(1), "SPACER");
    // Without a name, the attribute shows its property.
    EXPECT_EQ(attributes.at(NotesAttribute), "notes");
    EXPECT_EQ(view->attributeAtIndex(RatingAttribute, ArticlesEntity).value("attribute_property"), "rating");
    EXPECT_EQ(view->indexForAttributeWithProperty("startpage", ArticlesEntity), PagesAttribute);
    // A property that no attribute of the entity has gives the not-found value, not a nearby
    // position.
    EXPECT_EQ(view->indexForAttributeWithProperty("volume", ArticlesEntity), ZRPredicateNotFound);

    EXPECT_EQ(view->subtypesForEntityAtIndex(ArticlesEntity), (QStringList{"400", "SPACER", "401"}));
    // The display names come from the publication class, looked up by subtype number, while the
    // separator passes through untouched, so both lists keep the same positions.
    EXPECT_EQ(view->subtypeNamesForEntityAtIndex(ArticlesEntity),
        (QStringList{ZRPublication::entityDisplayNameForPublicationSubtype(400), "SPACER",
            ZRPublication::entityDisplayNameForPublicationSubtype(401)}));
    EXPECT_EQ(view->indexForSubtype("401", ArticlesEntity), 2);
    EXPECT_EQ(view->indexForSubtype("999", ArticlesEntity), ZRPredicateNotFound);
    EXPECT_EQ(view->popupItemsForEntityAtIndex(ArticlesEntity, OpenAccessAttribute),
        (QStringList{"is open", "SPACER", "is closed"}));
    EXPECT_EQ(view->popupItemAtIndex(2, ArticlesEntity, OpenAccessAttribute), "is closed");
    EXPECT_EQ(view->indexOfPopupItem("is closed", ArticlesEntity, OpenAccessAttribute), 2);
    EXPECT_EQ(view->indexOfPopupItem("is free", ArticlesEntity, OpenAccessAttribute), ZRPredicateNotFound);
}

TEST(PredicateCatalogue, EdgeCasesAnswerNothingRatherThanGuess)
{
    const auto view = smallView();
    // The first attribute is not named "type": no subtypes.
    EXPECT_TRUE(view->subtypesForEntityAtIndex(AuthorsEntity).isEmpty());
    EXPECT_TRUE(view->subtypeNamesForEntityAtIndex(AuthorsEntity).isEmpty());
    // Items on an attribute that is no pop-up are not offered.
    EXPECT_TRUE(view->popupItemsForEntityAtIndex(ArticlesEntity, NotesAttribute).isEmpty());
    // A negative attribute index reads the first attribute.
    EXPECT_EQ(view->valueTypeForEntityAtIndex(ArticlesEntity, -1), "TYPE_POPUP");
    // An entity position beyond the list gives an empty type and does not read past the end.
    EXPECT_EQ(view->valueTypeForEntityAtIndex(99, 0), "");

    struct Case {
        QVariantMap rule;
        qsizetype index;
    };
    // Entity and entity type have to match together. Leaving out either one, or giving a type the
    // templates do not list, such as 300, finds nothing even though the other half fits.
    const Case cases[] = {
        {{{"entity", "Author"}, {"entity_type", "0"}}, AuthorsEntity},
        {{{"entity", "Publication"}, {"entity_type", "400"}}, ArticlesEntity},
        // Stored as a number, compared as its text.
        {{{"entity", "Publication"}, {"entity_type", 400}}, ArticlesEntity},
        {{{"entity", "Publication"}}, ZRPredicateNotFound},
        {{{"entity", "Publication"}, {"entity_type", "300"}}, ZRPredicateNotFound},
        {{{"entity_type", "0"}}, ZRPredicateNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->indexForEntity(c.rule), c.index) << QVariant(c.rule).toString().toStdString();
}

TEST(PredicateCatalogue, AMissingOrMalformedFileIsLoggedAndLeavesEmptyPopups)
{
    // One entry per way to fail: no file at all, JSON cut short, an array at the top level, an
    // object without "templates", and "templates" that is not a list.
    const char* const broken[] = {nullptr, "{\"templates\": [", "[1, 2]", "{\"other\": []}", "{\"templates\": 3}"};
    for (const char* text : broken) {
        SCOPED_TRACE(text ? text : "missing");
        const QString path = text ? writeTemplateFile(text, "Broken.json") : zr::test::homePath("Missing.json");
        // Started before the view is built, because the message is logged while the view is
        // constructed. Exactly one message is expected for each broken file.
        LogCapture log;
        ZRPredicateEditorView view(path, nullptr);
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_EQ(log.messages().first(),
            "Misconfigured predicate templates, make sure that PredicateEditor.json is a valid json (located at:"
                + path + ")");
        EXPECT_TRUE(view.templates().isEmpty());
        // The view still has to make its one row when there are no templates to fill it.
        view.setRules({});
        ASSERT_EQ(view.editors().size(), 1);
        ZRPredicateEditorRule* row = view.editors().first();
        EXPECT_EQ(row->entityPopup()->count(), 0);
        EXPECT_EQ(row->attributePopup()->count(), 0);
        // With empty pop-ups nothing is chosen, so the row leaves these keys out and does not
        // write them with empty values.
        const QVariantMap rule = row->configuration();
        EXPECT_FALSE(rule.contains("entity"));
        EXPECT_FALSE(rule.contains("attribute_property"));
    }
}

TEST(PredicateCatalogue, ThePopupsHoldSeparatorsAtTheirTemplatePositions)
{
    const auto view = smallView();
    view->setRules({});
    ZRPredicateEditorRule& row = *view->editors().first();
    EXPECT_EQ(row.entityPopup()->count(), 5);
    // QComboBox marks a separator with this text under the accessible description role, which is
    // how one is told from an ordinary entry.
    EXPECT_EQ(row.entityPopup()->itemData(1, Qt::AccessibleDescriptionRole).toString(), "separator");
    EXPECT_EQ(row.entityPopup()->itemText(AuthorsEntity), "Authors");
    EXPECT_EQ(row.attributePopup()->count(), 12);
    EXPECT_EQ(row.attributePopup()->itemText(RatingAttribute), "Rating");
    // For a pop-up attribute the operator pop-up holds the attribute's own items. The separator
    // between them counts as an entry, hence three entries and "is closed" at 2.
    chooseAttribute(row, ArticlesEntity, OpenAccessAttribute);
    EXPECT_EQ(row.operatorPopup()->count(), 3);
    EXPECT_EQ(row.operatorPopup()->itemText(2), "is closed");
}

// --- Rows

TEST(PredicateRows, StackTouchingAndGrowByTwoPointsARow)
{
    const auto view = smallView();
    view->setRules({});
    // Starts at 2 because setRules() has already made the first row; three additions give four.
    for (int n = 2; n <= 4; ++n)
        view->add(view->editors().last());
    ASSERT_EQ(view->editors().size(), 4);
    const int h = view->editors().first()->view()->height();
    // The rows touch, so the extra two points per row gather below the last one. With rows 30 high
    // the last ends at 120 and the view is 128 high.
    EXPECT_EQ(view->height(), 4 * h + 2 * 4);
    for (int index = 0; index < 4; ++index) {
        QWidget* row = view->editors().at(index)->view();
        EXPECT_EQ(row->pos(), QPoint(0, index * h)) << index;
        EXPECT_EQ(row->width(), view->width());
    }
}

TEST(PredicateRows, TheOnlyRowCannotBeRemoved)
{
    const auto view = smallView();
    view->setRules({});
    // isHidden() reports the button's own state even though the view is never shown.
    const auto removeHidden = [&] {
        QList<bool> hidden;
        for (ZRPredicateEditorRule* rule : view->editors())
            hidden.append(rule->removeRuleButton()->isHidden());
        return hidden;
    };
    EXPECT_EQ(removeHidden(), QList<bool>{true});
    // Adding and removing are asked of the row here, not of the view, so this also covers the way
    // from the row to the view. The first row's button has to come back as soon as there are two
    // rows, and the one left over loses its button again.
    view->editors().first()->add();
    EXPECT_EQ(removeHidden(), (QList<bool>{false, false}));
    view->editors().first()->remove();
    EXPECT_EQ(removeHidden(), QList<bool>{true});
}

TEST(PredicateRows, RemovingMovesTheRowsBelowUpAndKeepsTheirRules)
{
    const auto view = smallView();
    view->setRules({});
    for (int n = 0; n < 3; ++n)
        view->add(nullptr);
    // A copy of the list, so the indices keep naming the same rows after the removal. rows[1] is
    // not used again once it has been removed.
    const QList<ZRPredicateEditorRule*> rows = view->editors();
    for (ZRPredicateEditorRule* rule : rows)
        chooseAttribute(*rule, ArticlesEntity, TitleAttribute);
    // The texts mark two rows, so the check on rules() below can tell that the right row went and
    // the others kept their values.
    rows[0]->textField()->setText("first");
    rows[2]->textField()->setText("third");
    const int h = rows[0]->view()->height();
    view->remove(rows[1]);
    ASSERT_EQ(view->editors(), (QList<ZRPredicateEditorRule*>{rows[0], rows[2], rows[3]}));
    // Each later row moves up into the place the one above it leaves, two
    // points apart.
    EXPECT_EQ(rows[2]->view()->pos(), QPoint(0, h));
    // With rows 30 high, the row that stood at 60 moves to 30 and the one that stood at 90 moves
    // to 62. The height becomes 96, which is three rows and two points for each.
    EXPECT_EQ(rows[3]->view()->pos(), QPoint(0, 2 * h + 2));
    EXPECT_EQ(view->height(), 3 * h + 6);
    EXPECT_EQ(view->rules().at(1).toMap().value("value"), "third");
    // Row numbers count from 1 and follow the position. The third row is now the second, and the
    // accessible names of its controls have to change with it.
    EXPECT_EQ(rows[2]->rowNumber(), 2);
    EXPECT_EQ(rows[2]->attributePopup()->accessibleName(), "Rule 2 attribute");

    // A controller that is no row of the view removes nothing; the rows are
    // laid out again, touching.
    ZRPredicateEditorRule stranger;
    view->remove(&stranger);
    EXPECT_EQ(view->editors().size(), 3);
    // With rows 30 high this row goes from 62 back to 60, as in a fresh layout.
    EXPECT_EQ(rows[3]->view()->pos(), QPoint(0, 2 * h));
}

TEST(PredicateRows, SetRulesMakesOneRowPerRuleOrOneResetRow)
{
    const auto view = smallView();
    const QVariantMap author{{"entity", "Author"}, {"entity_type", "0"}, {"attribute_property", "name_string"},
        {"attribute_type", "TEXT"}, {"value_type", 0}, {"operator", "is"}, {"value", "Curie"}};
    // The rules are complete, with every key in the type a row writes, so what comes back can be
    // compared for equality.
    view->setRules({author, author, author});
    EXPECT_EQ(view->editors().size(), 3);
    EXPECT_EQ(view->rules(), (QVariantList{author, author, author}));
    // The rules are replaced, not added to: three rows become one, with no value left over from
    // before and the rating back at 3.
    view->setRules({});
    ASSERT_EQ(view->editors().size(), 1);
    EXPECT_EQ(view->editors().first()->textField()->text(), "");
    EXPECT_EQ(view->editors().first()->ratingField()->rating(), 3);
}

// The control Tab moves to.
QWidget* nextTabStop(QWidget* from)
{
    // The focus chain is a ring that also holds widgets Tab does not stop at. The walk ends when
    // it is back at the start, and then there is no next stop. A widget with a focus proxy is
    // passed over because the focus goes to the proxy.
    for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
        if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy())
            return next;
    }
    return nullptr;
}

TEST(PredicateRows, TheTabChainRunsThroughTheRowsInOrder)
{
    const auto view = smallView();
    view->setRules({});
    view->add(nullptr);
    // nextTabStop() asks isVisible(), which is false for everything inside a window that has not
    // been shown.
    view->show();
    const QList<ZRPredicateEditorRule*> rows = view->editors();
    // The two rows get attributes with different value fields, one text field against a start and
    // an end page, so the chain has to skip the fields a row keeps hidden.
    chooseAttribute(*rows[0], ArticlesEntity, TitleAttribute);
    chooseAttribute(*rows[1], ArticlesEntity, PagesAttribute);
    const QList<QWidget*> expected{rows[0]->entityPopup(), rows[0]->attributePopup(), rows[0]->operatorPopup(),
        rows[0]->textField(), rows[0]->addRuleButton(), rows[0]->removeRuleButton(), rows[1]->entityPopup(),
        rows[1]->attributePopup(), rows[1]->operatorPopup(), rows[1]->startpageField(), rows[1]->endpageField(),
        rows[1]->addRuleButton(), rows[1]->removeRuleButton()};
    // Checks neighbouring pairs, so a failure names the place where the chain breaks. Where Tab
    // goes after the last button is not checked.
    for (qsizetype index = 1; index < expected.size(); ++index)
        EXPECT_EQ(nextTabStop(expected.at(index - 1)), expected.at(index)) << index;
}

// --- The library's own template file

TEST(PredicateTemplates, EveryRuleTheFileOffersIsOneTheEngineAccepts)
{
    ZRPredicateEditorView view(ZRPredicateEditorView::defaultTemplatePath(), nullptr);
    // The search engines and the tag lookup are supplied here, so the result depends on the
    // template file and not on an open library.
    view.setSearchEngines([] { return QList<ZRRuleSearchEngine>{{"PubMed", "gov.nih.nlm.ncbi.pubmed"}}; }, "local");
    view.setTagExists([](const QString&) { return true; });
    ASSERT_FALSE(view.templates().isEmpty());
    QSet<qint32> types;
    // Together with the set of types above, this guards against loops that skip everything and
    // pass without checking a rule.
    int rulesChecked = 0;
    view.setRules({});
    ZRPredicateEditorRule& row = *view.editors().first();
    for (int entity = 0; entity < view.entities().size(); ++entity) {
        if (view.entities().at(entity) == "SPACER")
            continue;
        const QStringList attributes = view.attributesForEntityAtIndex(entity);
        for (int attribute = 0; attribute < attributes.size(); ++attribute) {
            if (attributes.at(attribute) == "SPACER")
                continue;
            // One row is used for every combination, so each choice also has to replace what the
            // choice before it left in the row.
            chooseAttribute(row, entity, attribute);
            types.insert(row.type());
            for (int op = 0; op < row.operatorPopup()->count(); ++op) {
                // Entries without text are separators and cannot be chosen as an operator.
                if (row.operatorPopup()->itemText(op).isEmpty())
                    continue;
                chooseOperator(row, op);
                // All fields are filled whatever the attribute's type; the row takes the ones that
                // belong to it. The apostrophe and the semicolon have to come through into a valid
                // statement.
                row.textField()->setText("O'Brien;");
                row.numberField()->setText("3");
                row.daysField()->setText("3");
                row.startpageField()->setText("1");
                row.addKeywordName("biology");
                const QVariantMap rule = row.configuration();
                SCOPED_TRACE(QVariant(rule).toString().toStdString());
                const auto statements = ZRSmartCollection::queriesForRules({rule}, ZRSmartRuleConditionAll, true);
                ASSERT_FALSE(statements.isEmpty());
                for (const ZRSmartCollectionQuery& statement : statements)
                    EXPECT_TRUE(statement.isValid()) << statement.error.localizedDescription().toStdString();
                ++rulesChecked;
            }
        }
    }
    // Eleven is also the number of value types the jq test below lists, so each of them was met in
    // a row.
    EXPECT_EQ(types.size(), 11);
    EXPECT_GT(rulesChecked, 100);
}

} // namespace

namespace {

// jq's output of a filter over the template file and the entity model.
QString jqOverTemplates(const QString& filter, bool* ok)
{
    const auto bundle = ZRBundle::resourcesBundle();
    QProcess jq;
    // The arguments go to jq without a shell, so quotes and dollar signs in the filter need no
    // escaping. -c puts the result on one line, and --slurpfile wraps each file in an array, which
    // is why the filters read $t[0] and $m[0].
    jq.start(QStringLiteral("jq"),
        {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("--slurpfile"), QStringLiteral("t"),
            ZRPredicateEditorView::defaultTemplatePath(), QStringLiteral("--slurpfile"), QStringLiteral("m"),
            bundle->pathForResource(QStringLiteral("Tomely"), QStringLiteral("json"), QStringLiteral("model")), filter});
    *ok = jq.waitForFinished(30000) && jq.exitStatus() == QProcess::NormalExit && jq.exitCode() == 0;
    // A non-void function cannot use a fatal assertion, so the failure is recorded here and the
    // caller stops on ok. If jq cannot be started, waitForFinished() returns false and the test
    // fails as well.
    if (!*ok)
        ADD_FAILURE() << jq.readAllStandardError().toStdString();
    return QString::fromUtf8(jq.readAllStandardOutput()).trimmed();
}

TEST(PredicateTemplates, JqFindsEveryValueTypeAndOnlyPropertiesOfTheEntityModel)
{
    bool ok = false;
    // unique also sorts, so the expected list is in alphabetical order. Separators have no
    // attribute type and are dropped as null.
    const QString types = jqOverTemplates(
        QStringLiteral("[$t[0].templates[].attributes[]?.attribute_type | select(. != null)] | unique"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(types,
        "[\"COMPOSED_DATE\",\"DATE\",\"KEYWORD\",\"LABEL\",\"NUMBER\",\"PAGES\",\"POPUP\",\"RATING\",\"REPOSITORY\","
        "\"TEXT\",\"TYPE_POPUP\"]");
    // Each attribute's property, looked up in its entity and the entity's
    // ancestors; the ones the model lacks are listed.
    const QString missing = jqOverTemplates(QStringLiteral(R"jq(
        ($m[0].entities | map({key: .name, value: .}) | from_entries) as $entities
        | def names($entity):
            ($entities[$entity]) as $e
            | if $e == null then []
              else [$e.attributes[]?.name] + [$e.relationships[]?.name]
                   + (if $e.parent then names($e.parent) else [] end) end;
        [$t[0].templates[] | select(.name != "SPACER") | .entity as $entity | .attributes[]
         | select(.name != "SPACER") | .attribute_property as $property
         | select(names($entity) | index($property) | not) | "\($entity).\($property)"])jq"),
        &ok);
    ASSERT_TRUE(ok);
    // A property the model lacks would be listed as entity.property. In jq a position of 0 counts
    // as true, so a property that comes first in its entity's names is still taken as found.
    EXPECT_EQ(missing, "[]");
}

} // namespace
