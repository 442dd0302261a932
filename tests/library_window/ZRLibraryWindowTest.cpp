/*
 * Checks how a tomely3 link is split into a kind and a value, and how the column settings of the
 * publications table survive being stored. The column tests feed the model's default configuration
 * to a ZRTableView and read the result back from the view. The last one carries the reduced
 * settings that the view returns through the merge and into the view again, so both halves of that
 * round trip must agree on the column identifiers.
 */
#include "library_window/ZRLibraryWindow.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using zr::test::u;

namespace {

TEST(ZRPublicationAddress, ReadsTheRecordAddressesAndRefusesTheRest)
{
    struct Case {
        const char* address;
        const char* kind;
        const char* value;
    };
    // A DOI keeps its own slashes, so everything after "doi/" is the value. The qorva form needs
    // the "id" segment: "qorva/id/42" gives "42", while "qorva/42" gives two empty strings, like a
    // foreign scheme or host.
    const Case cases[] = {
        {"tomely3://publication/uuid/9063496A-A182-4387-B961-865A36E70FB4", "uuid",
            "9063496A-A182-4387-B961-865A36E70FB4"},
        {"tomely3://publication/doi/10.1000/abc/def", "doi", "10.1000/abc/def"},
        {"tomely3://publication/qorva/id/42", "qorva", "42"},
        {"tomely3://publication/citekey/Knuth:1984aa", "citekey", "Knuth:1984aa"},
        // A link of two keys opens the first.
        {"tomely3://publication/citekey/Knuth:1984aa,%20Lamport:1994bb", "citekey", "Knuth:1984aa"},
        {"tomely3://publication/uuid", "", ""},
        {"tomely3://publication/qorva/42", "", ""},
        {"tomely3://collection/uuid/ABC", "", ""},
        {"tomely3://help/kb/getting-started", "", ""},
        {"https://publication/uuid/ABC", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ZRPublicationAddress address = ZRPublicationAddress::fromURL(QUrl(u(c.address)));
        EXPECT_EQ(address.kind, u(c.kind));
        EXPECT_EQ(address.value, u(c.value));
    }
}

TEST(ZRLibraryPublicationsModel, TheDefaultColumnsNameTheModelsColumns)
{
    ZRLibraryPublicationsModel model;
    const QVariantList configuration = ZRLibraryPublicationsModel::defaultColumnConfiguration();
    // Equal counts let one index address both the view and the model in the loop below.
    ASSERT_EQ(configuration.size(), model.columnCount());
    ZRTableView table;
    table.setSourceModel(&model);
    table.setColumnConfiguration(configuration);
    // Every configured column finds its model column.
    for (int column = 0; column < model.columnCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(table.columnsModel()->headerData(column, Qt::Horizontal, Qt::UserRole),
            model.headerData(column, Qt::Horizontal, Qt::UserRole));
        EXPECT_EQ(table.columnsModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole),
            model.headerData(column, Qt::Horizontal, Qt::DisplayRole));
    }
    EXPECT_EQ(table.tableColumns().at(1).sortPrototype->selector, u("localizedCaseInsensitiveCompare:"));
}

TEST(ZRLibraryPublicationsModel, StoredSettingsKeepTheColumnsDefinitions)
{
    ZRTableView table;
    ZRLibraryPublicationsModel model;
    table.setSourceModel(&model);
    table.setColumnConfiguration(ZRLibraryPublicationsModel::defaultColumnConfiguration());
    table.hideShowColumn(u("authors"));
    // What the table gives back holds only identifiers, widths and visibility.
    QVariantList stored = table.columnConfiguration();
    // Three changes at once: the second and fourth entries trade places, an unknown identifier is
    // added at the end, and the first entry is lost.
    std::swap(stored[1], stored[3]);
    stored << QVariantMap {{u("identifier"), u("gone")}};
    stored.removeAt(0);

    const QVariantList merged = ZRLibraryPublicationsModel::columnConfigurationWithStoredSettings(stored);
    QStringList order;
    for (const QVariant& entry : merged)
        order << entry.toMap().value(u("identifier")).toString();
    // The stored order wins, "gone" is dropped, and the column whose entry was removed is back, so
    // six columns remain.
    EXPECT_EQ(order, (QStringList {u("year"), u("authors"), u("title"), u("source"), u("rating"), u("flagged")}));
    table.setColumnConfiguration(merged);
    // Title and type are not among the stored settings, so they must come from the default
    // definitions. The hidden state of "authors" must come from the stored entry.
    EXPECT_EQ(table.tableColumns().at(2).title, u("Title"));
    EXPECT_EQ(table.tableColumns().at(4).type, zr::tables::ZRTableColumnType::Rating);
    EXPECT_TRUE(table.tableColumns().at(1).hidden);
    EXPECT_FALSE(table.tableColumns().at(0).hidden);
}

} // namespace
