/*
 * Checks how an entity model is built from JSON text, from a file and from a named resource. The
 * first test follows a valid model into its entity descriptions, where inherited and own
 * properties form one ordered list. The next runs a table of faulty texts and compares the error's
 * domain, code and message for each. The last two cover files that cannot be found and the
 * resources by name, whose concrete entities must match fixed lists.
 */
#include "ZRFoundation/storage/store/ZREntityModel.h"

#include "platform/core/ZRError.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::storage;

namespace {

TEST(EntityModel, ReadsEntitiesInOrderWithInheritedPropertiesFirst)
{
    ZRError error;
    // Event stands before its parent Base, so the parent cannot be looked up among the entities
    // already read when Event is met.
    const auto model = ZREntityModel::modelWithJSON(R"({"entities": [
        {"name": "Event", "parent": "Base", "attributes": [{"name": "details", "type": 1000}],
         "relationships": [{"name": "owner", "destination": "Base"}]},
        {"name": "Base", "abstract": true, "attributes": [{"name": "uuid", "type": 700, "indexed": true}]}
    ]})",
        QStringLiteral("inline"), &error);
    ASSERT_TRUE(model) << error.debugDescription().toStdString();
    ASSERT_EQ(model->entities().size(), 2);
    const ZREntityDescription& event = model->entities().at(0);
    EXPECT_EQ(event.name(), QStringLiteral("Event"));
    EXPECT_FALSE(event.isAbstract());
    EXPECT_EQ(event.parentEntityName(), QStringLiteral("Base"));
    // One inherited attribute, one own attribute and one relationship, in that order: uuid,
    // details, owner. The positions used below depend on it.
    ASSERT_EQ(event.properties().size(), 3);
    EXPECT_EQ(event.properties().at(0).name(), QStringLiteral("uuid"));
    EXPECT_TRUE(event.properties().at(0).isIndexed());
    EXPECT_EQ(event.properties().at(1).attributeType(), quint64(ZRBinaryDataAttributeType));
    EXPECT_FALSE(event.properties().at(1).isIndexed());
    EXPECT_TRUE(event.properties().at(2).isRelationship());
    EXPECT_EQ(event.properties().at(2).destinationEntityName(), QStringLiteral("Base"));
    EXPECT_TRUE(model->entityNamed(QStringLiteral("Base"))->isAbstract());
    EXPECT_FALSE(model->entityNamed(QStringLiteral("Missing")));
}

TEST(EntityModel, RejectsInvalidModelsNamingTheFault)
{
    // One faulty text with the error code it must give and a fragment of the message. Only a
    // fragment is compared, so the wording around it may change.
    struct Case {
        const char* json;
        qint64 code;
        const char* mentions;
    };
    // Text that does not parse, or has no entities list, is MalformedJSON; a list that can be read
    // but breaks a rule is InvalidContent. An inherited attribute counts as the entity's own: B
    // takes x from A with type 700 and declares x with 300, so x is there twice although the types
    // differ.
    const Case cases[] = {
        {R"({"entities": [)", ZREntityModel::MalformedJSON, "offset"},
        {R"({"tables": []})", ZREntityModel::MalformedJSON, "entities"},
        {R"({"entities": [{"name": "A", "parent": "Nowhere"}]})", ZREntityModel::InvalidContent, "Nowhere"},
        {R"({"entities": [{"name": "A", "parent": "B"}, {"name": "B", "parent": "A"}]})", ZREntityModel::InvalidContent,
            "cycle"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": 700}]},
                          {"name": "B", "parent": "A", "attributes": [{"name": "x", "type": 300}]}]})",
            ZREntityModel::InvalidContent, "twice"},
        {R"({"entities": [{"name": "A"}, {"name": "A"}]})", ZREntityModel::InvalidContent, "twice"},
        // Names go into SQL unquoted.
        {R"({"entities": [{"name": "A; DROP TABLE Publication"}]})", ZREntityModel::InvalidContent, "valid name"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x) --", "type": 700}]}]})",
            ZREntityModel::InvalidContent, "valid name"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x"}]}]})", ZREntityModel::InvalidContent, "type code"},
        {R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": -1}]}]})", ZREntityModel::InvalidContent,
            "type code"},
        {R"({"entities": [{"name": "A", "relationships": [{"name": "b", "destination": "B"}]}]})",
            ZREntityModel::InvalidContent, "unknown entity B"},
    };
    for (const Case& c : cases) {
        // A new error for each row, so that nothing left by an earlier row can satisfy the checks
        // of a later one.
        ZRError error;
        EXPECT_FALSE(ZREntityModel::modelWithJSON(c.json, QStringLiteral("case.json"), &error)) << c.json;
        EXPECT_EQ(error.domain(), QStringLiteral("ZREntityModel")) << c.json;
        EXPECT_EQ(error.code(), c.code) << c.json;
        // The source name handed in with the text has to turn up in the message, so that a reader
        // can tell which model is at fault.
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("case.json"))) << c.json;
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.mentions)))
            << c.json << " -> " << error.localizedDescription().toStdString();
    }
}

TEST(EntityModel, MissingFileIsAnError)
{
    ZRError error;
    EXPECT_FALSE(ZREntityModel::modelWithContentsOfFile(databasePath(QStringLiteral("none.json")), &error));
    EXPECT_EQ(error.code(), ZREntityModel::FileUnreadable);
    EXPECT_FALSE(ZREntityModel::modelNamed(QStringLiteral("NoSuchModel"), &error));
    EXPECT_EQ(error.code(), ZREntityModel::FileUnreadable);
}

TEST(EntityModel, TheThreeModelResourcesLoad)
{
    // The tables are the concrete entities alone; an abstract entity in a model is not listed
    // here.
    const struct {
        const char* name;
        QStringList tables;
    } models[] = {
        {"Tomely",
            {QStringLiteral("Publication"), QStringLiteral("Author"), QStringLiteral("OrderedAuthor"),
                QStringLiteral("NameVariant"), QStringLiteral("Keyword"), QStringLiteral("KeywordItem"),
                QStringLiteral("Collection"), QStringLiteral("CollectionItem"), QStringLiteral("Citation"),
                QStringLiteral("CitationItem"), QStringLiteral("Annotation"), QStringLiteral("PDF"),
                QStringLiteral("Bookmark"), QStringLiteral("Review"), QStringLiteral("SyncEvent"),
                QStringLiteral("UsageEvent"), QStringLiteral("CollaborativeProperty"), QStringLiteral("Metadata"),
                QStringLiteral("LocalMetadata")}},
        {"Tomely-QueueEvent", {QStringLiteral("QueueEvent"), QStringLiteral("FetchEvent")}},
        {"Tomely-PublicationStyle", {QStringLiteral("PublicationStyle")}},
    };
    for (const auto& expected : models) {
        ZRError error;
        const auto model = ZREntityModel::modelNamed(QLatin1String(expected.name), &error);
        // Stops the test at a model that does not load, because the loop below dereferences it.
        ASSERT_TRUE(model) << error.debugDescription().toStdString();
        QStringList concrete;
        for (const ZREntityDescription& entity : model->entities()) {
            if (!entity.isAbstract())
                concrete.append(entity.name());
        }
        // Both lists are sorted, so the order inside the model does not matter, but a missing,
        // extra or doubled entity still fails the comparison.
        concrete.sort();
        QStringList tables = expected.tables;
        tables.sort();
        EXPECT_EQ(concrete, tables) << expected.name;
    }
}

} // namespace
