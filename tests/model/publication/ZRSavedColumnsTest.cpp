// What a save writes for a whole row is read by column index, each run of
// kept columns under one lock, and the columns a class answers itself
// through its own hook. Both roads must give what the by-name hook gives for
// every column, or rows would be written otherwise than they were.

#include "tests/model/publication/PublicationTestSupport.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ColumnStorage.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <functional>

using namespace zr::test::publication;

namespace {

class ZRSavedColumns : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    std::shared_ptr<TestCoordinator> coordinator;
};

struct SavedColumnsCase {
    const char* name;
    // The object, given some values the way the class's users give them.
    std::function<std::shared_ptr<ZRManagedObject>(const std::shared_ptr<TestCoordinator>&)> make;
};

// Loaded values of every kept column: texts, and for number columns numbers
// of another width or written as a text, which a class may box on saving.
void fillKeptColumns(ZRManagedObject& object)
{
    const zr::model::ColumnTable& table = object.columnTable();
    for (int i = 0; i < table.size(); ++i) {
        const zr::model::ColumnTable::Column& column = table.columns.at(i);
        if (column.kind != zr::model::ColumnTable::Kind::Slot)
            continue;
        if (!column.scalar)
            object.setColumnValue(QStringLiteral("text %1").arg(i), column.name);
        else if (i % 2)
            object.setColumnValue(3.75 + i, column.name);
        else
            object.setColumnValue(QString::number(i + 7), column.name);
    }
}

const SavedColumnsCase savedColumnsCases[] = {
    {"TemporaryPublication",
        [](const std::shared_ptr<TestCoordinator>&) -> std::shared_ptr<ZRManagedObject> {
            auto publication = ZRPublication::temporaryPublication();
            fillKeptColumns(*publication);
            return publication;
        }},
    {"StoredPublication",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Tides")}});
            fillKeptColumns(*publication);
            publication->setRating(4);
            return publication;
        }},
    {"AuthorWithPartsSetAfterItsCode",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto author = ZRManagedObject::newObject<ZRAuthor>(coordinator);
            author->setName_string(QStringLiteral("[1] Curie [4] Marie "));
            // A part's setter clears the code and the columns derived from it,
            // which the author's own hook rebuilds for the save.
            author->setLastName(QStringLiteral("Sklodowska-Curie"));
            return author;
        }},
    {"AuthorFilledAsLoaded",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto author = ZRManagedObject::newObject<ZRAuthor>(coordinator);
            fillKeptColumns(*author);
            author->setFirstName(QStringLiteral("Lise"));
            return author;
        }},
    {"FileWithViewSettings",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
            fillKeptColumns(*file);
            file->setView_settings(QVariantMap{{QStringLiteral("zoom"), 1.5}, {QStringLiteral("page"), 12}});
            return file;
        }},
    {"CollectionWithConfiguration",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto collection = ZRManagedObject::newObject<ZRCollection>(coordinator);
            fillKeptColumns(*collection);
            collection->setConfigurationPropertyValue(QStringLiteral("date"), QStringLiteral("sortKey"));
            return collection;
        }},
    {"Keyword",
        [](const std::shared_ptr<TestCoordinator>& coordinator) -> std::shared_ptr<ZRManagedObject> {
            auto keyword = ZRManagedObject::newObject<ZRKeyword>(coordinator);
            fillKeptColumns(*keyword);
            return keyword;
        }},
};

class ZRSavedColumnsByIndex : public ZRSavedColumns, public ::testing::WithParamInterface<SavedColumnsCase> { };

TEST_P(ZRSavedColumnsByIndex, GiveWhatTheHookGivesForEveryColumn)
{
    const std::shared_ptr<ZRManagedObject> object = GetParam().make(coordinator);
    ASSERT_TRUE(object);
    const zr::model::ColumnTable& table = object->columnTable();
    ASSERT_GT(table.size(), 5);
    QStringList names;
    QList<int> indexes;
    // In the table's order, and once more backwards, so runs of kept columns
    // are cut at other places.
    for (int i = 0; i < table.size(); ++i) {
        names.append(table.columns.at(i).name);
        indexes.append(i);
    }
    for (int i = table.size() - 1; i >= 0; --i) {
        names.append(table.columns.at(i).name);
        indexes.append(i);
    }
    QVariantList values;
    object->columnValuesForSave(names, indexes, values);
    ASSERT_EQ(values.size(), names.size());
    int answered = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QVariant expected = object->columnValueForKey(names.at(i));
        EXPECT_EQ(values.at(i).metaType(), expected.metaType()) << names.at(i).toStdString();
        EXPECT_EQ(values.at(i), expected) << names.at(i).toStdString();
        answered += expected.isValid() ? 1 : 0;
    }
    EXPECT_GT(answered, 4) << "the fixture gives the object values";
}

INSTANTIATE_TEST_SUITE_P(Classes, ZRSavedColumnsByIndex, ::testing::ValuesIn(savedColumnsCases),
    [](const ::testing::TestParamInfo<SavedColumnsCase>& info) { return std::string(info.param.name); });

// Columns the class answers itself are the ones its hook treats otherwise
// than as kept: with the plain reading the values would differ.
TEST_F(ZRSavedColumns, HookColumnsDifferFromWhatIsKept)
{
    const auto temporary = ZRPublication::temporaryPublication();
    const zr::model::ColumnTable& publicationTable = temporary->columnTable();
    const int searchresult = publicationTable.indexOf(QStringLiteral("searchresult"));
    ASSERT_GE(searchresult, 0);
    EXPECT_TRUE(publicationTable.columns.at(searchresult).savedThroughHook);
    EXPECT_FALSE(temporary->valueOfProperty(QStringLiteral("searchresult")).isValid());
    EXPECT_EQ(temporary->columnValueForKey(QStringLiteral("searchresult")), QVariant(qint32(1)));

    auto author = ZRManagedObject::newObject<ZRAuthor>(coordinator);
    author->setName_string(QStringLiteral("[1] Meitner [4] Lise "));
    author->setFirstName(QStringLiteral("Elise"));
    QVariantList values;
    author->columnValuesForSave({QStringLiteral("fullname"), QStringLiteral("name_string")},
        {author->columnTable().indexOf(QStringLiteral("fullname")),
            author->columnTable().indexOf(QStringLiteral("name_string"))},
        values);
    ASSERT_EQ(values.size(), 2);
    EXPECT_TRUE(values.at(0).toString().contains(QStringLiteral("Elise"))) << values.at(0).toString().toStdString();
    EXPECT_TRUE(values.at(1).toString().contains(QStringLiteral("Elise"))) << values.at(1).toString().toStdString();
}

// A whole new row written through the plan holds what was set, boxed as the
// number columns' getters answer.
TEST_F(ZRSavedColumns, ANewRowHoldsTheBoxedValues)
{
    auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
    publication->setTitle(QStringLiteral("Currents"));
    publication->setColumnValue(2.9, QStringLiteral("rating"));
    publication->setColumnValue(QStringLiteral("41"), QStringLiteral("times_cited"));
    ASSERT_TRUE(publication->save());
    const QVariantMap row = storedRow(coordinator, publication->uuid());
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("Currents"));
    // Rounded, as a number column reads a fraction.
    EXPECT_EQ(row.value(QStringLiteral("rating")), QVariant(qint64(3)));
    EXPECT_EQ(row.value(QStringLiteral("times_cited")), QVariant(qint64(41)));
    EXPECT_EQ(row.value(QStringLiteral("searchresult")), QVariant(qint64(0)));
}

// --- Changed columns

// Columns of the table are told by a bit, other keys by name; both keep the
// order of their first change, and a column stops counting once unregistered
// or loaded again, so a later change registers it anew.
TEST_F(ZRSavedColumns, ChangedColumnsKeepTheirOrderAndCountAgainAfterUnregistering)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Tides")}});
    const QString title = QStringLiteral("title");
    const QString updated = QStringLiteral("updated_at");
    const QString outside = QStringLiteral("no_such_column");

    publication->setTitle(QStringLiteral("Currents"));
    publication->registerChangedField(updated);
    publication->registerChangedField(outside);
    publication->setTitle(QStringLiteral("Waves"));
    publication->registerChangedField(outside);
    EXPECT_EQ(publication->changedFields(), (QStringList{title, updated, outside}));

    publication->unregisterChangedField(title);
    EXPECT_EQ(publication->changedFields(), (QStringList{updated, outside}));
    publication->setTitle(QStringLiteral("Swell"));
    EXPECT_EQ(publication->changedFields(), (QStringList{updated, outside, title}));
    publication->unregisterChangedField(outside);
    publication->unregisterChangedField(outside);
    EXPECT_EQ(publication->changedFields(), (QStringList{updated, title}));

    publication->unregisterChangedFields();
    EXPECT_TRUE(publication->changedFields().isEmpty());
    publication->setTitle(QStringLiteral("Tides again"));
    EXPECT_EQ(publication->changedFields(), QStringList{title});
}

TEST_F(ZRSavedColumns, ALoadedColumnCountsAgainWhenChangedAfterTheLoad)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Tides")}});
    publication->setTitle(QStringLiteral("Currents"));
    ASSERT_EQ(publication->changedFields(), QStringList{QStringLiteral("title")});
    // Dropping the edit loads the row again, which stops counting the column.
    publication->revert();
    EXPECT_EQ(publication->title(), QStringLiteral("Tides"));
    EXPECT_TRUE(publication->changedFields().isEmpty());

    publication->setTitle(QStringLiteral("Waves"));
    EXPECT_EQ(publication->changedFields(), QStringList{QStringLiteral("title")});
    ASSERT_TRUE(publication->save());
    EXPECT_EQ(storedRow(coordinator, publication->uuid()).value(QStringLiteral("title")).toString(),
        QStringLiteral("Waves"));
}

} // namespace
