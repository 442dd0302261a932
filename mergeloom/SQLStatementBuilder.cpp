/*
 * Assembles SQL as text and runs none of it. Names and literals both pass through one quoting
 * helper, and the statement functions combine its results with fixed keywords. Row values in the
 * update are left as parameters for the caller to bind, while the revision insert carries its
 * values inside the text. Conditions and sub-selects are inserted as given, so their callers must
 * quote whatever those contain.
 */
#include "mergeloom/SQLStatementBuilder.h"

#include <boost/format.hpp>

namespace trigger {

namespace {

// Wraps text in the quote character and writes each one inside it twice, as SQL expects: O'Brien
// with a single quote becomes 'O''Brien'. Empty text gives just the two outer quotes.
std::string doubled(const std::string& text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (const char c : text) {
        out += c;
        if (c == quote) {
            out += quote;
        }
    }
    out += quote;
    return out;
}

} // namespace

std::string SQLStatementBuilder::quoteIdentifier(const std::string& name)
{
    return doubled(name, '"');
}

std::string SQLStatementBuilder::quoteLiteral(const std::string& text)
{
    return doubled(text, '\'');
}

std::string SQLStatementBuilder::qualifiedName(const std::string& schema, const std::string& table)
{
    // Schema and table are quoted separately, since a dot inside one pair of quotes would be part
    // of a single name.
    return schema.empty() ? quoteIdentifier(table) : quoteIdentifier(schema) + "." + quoteIdentifier(table);
}

std::string SQLStatementBuilder::columnList(const std::vector<std::string>& columns)
{
    std::string out;
    for (const auto& column : columns) {
        // Empty only before the first column, because even an empty name adds two quote
        // characters.
        if (!out.empty()) {
            out += ',';
        }
        out += quoteIdentifier(column);
    }
    return out;
}

std::string SQLStatementBuilder::placeholders(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // A count of 3 gives ?,?,? and 0 gives an empty string.
        out += i == 0 ? "?" : ",?";
    }
    return out;
}

std::string SQLStatementBuilder::insertRevision(const std::string& localParent, const std::string& remoteParent,
    double modifiedDate, const std::string& uuid, const std::string& device)
{
    // The texts are written as SQL literals with their quotes doubled: revision and device ids
    // arrive with remote data, and an id holding a quote must not end the literal.
    const std::string id = quoteLiteral(uuid);
    const std::string dev = quoteLiteral(device);
    // An omitted parent column takes its default instead of storing an empty string. In each form
    // %f writes six decimals, so 12.5 becomes 12.500000.
    if (!localParent.empty() && !remoteParent.empty()) {
        return (boost::format("INSERT INTO revisionLog(modifiedDate, uuid, localParent, remoteParent, device) "
                              "VALUES(%f,%s,%s,%s,%s);")
            % modifiedDate % id % quoteLiteral(localParent) % quoteLiteral(remoteParent) % dev)
            .str();
    }
    if (!localParent.empty()) {
        return (boost::format("INSERT INTO revisionLog(modifiedDate, uuid, localParent, device) VALUES(%f,%s,%s,%s);")
            % modifiedDate % id % quoteLiteral(localParent) % dev)
            .str();
    }
    if (!remoteParent.empty()) {
        return (boost::format("INSERT INTO revisionLog(modifiedDate, uuid, remoteParent, device) VALUES(%f,%s,%s,%s);")
            % modifiedDate % id % quoteLiteral(remoteParent) % dev)
            .str();
    }
    return (boost::format("INSERT INTO revisionLog(modifiedDate, uuid, device) VALUES(%f,%s,%s);") % modifiedDate % id
        % dev)
        .str();
}

std::string SQLStatementBuilder::copyRows(const std::string& targetSchema, const std::string& sourceSchema,
    const std::string& table, const std::vector<std::string>& columns, const std::string& condition)
{
    // One list serves both sides, so values pair up by name even if the two tables order their
    // columns differently.
    const std::string list = columnList(columns);
    return "INSERT INTO " + qualifiedName(targetSchema, table) + " (" + list + ") SELECT " + list + " FROM "
        + qualifiedName(sourceSchema, table) + " WHERE " + condition;
}

std::string SQLStatementBuilder::updateColumn(
    const std::string& schema, const std::string& table, const std::string& column, const std::string& keyColumn)
{
    // Bind the new value first and the key second.
    return "UPDATE " + qualifiedName(schema, table) + " SET " + quoteIdentifier(column) + " = ? WHERE "
        + quoteIdentifier(keyColumn) + " = ?";
}

std::string SQLStatementBuilder::deleteWhereIn(
    const std::string& schema, const std::string& table, const std::string& keyColumn, const std::string& subSelect)
{
    return "DELETE FROM " + qualifiedName(schema, table) + " WHERE " + quoteIdentifier(keyColumn) + " IN (" + subSelect
        + ")";
}

} // namespace trigger
