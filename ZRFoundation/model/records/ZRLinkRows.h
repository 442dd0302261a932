#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ZRPersistentStoreCoordinator;

// The light form of the rows that tie people and keywords to a publication,
// for code that only reads them (people strings, author and keyword lists):
// the columns those readers use, read straight from the table with one
// prepared statement, no stored object made per row. Whatever changes a link
// or an item goes through ZROrderedAuthor and ZRKeywordItem as before.

// One row of OrderedAuthor.
struct ZRAuthorLinkRow {
    QString authorID;
    // The role: 0 author, 1 editor, 2 photographer, 3 translator (a NULL
    // reads as 0).
    qint64 role = 0;
    qint64 priority = 0;
    bool isPrimary = false;
};

// One row of KeywordItem.
struct ZRKeywordItemRow {
    QString keywordID;
    qint64 type = 0;
};

namespace zr::model {

// The links of one role of the publication (rows whose type is exactly that
// role), by priority then row order; nothing when the query failed.
std::optional<QList<ZRAuthorLinkRow>> authorLinkRowsOfRole(
    ZRPersistentStoreCoordinator& coordinator, const QString& publication, qint64 role);
// The keyword ids of the items of one type of the publication, by priority
// then row order; nothing when the query failed.
std::optional<QStringList> keywordIDsOfItemType(
    ZRPersistentStoreCoordinator& coordinator, const QString& publication, qint64 type);

// Every link and item of those publications by publication uuid, each
// publication's by priority then row order, in one statement each. Every
// publication asked for has an entry (empty when nothing points at it);
// nothing when the query failed.
std::optional<QHash<QString, QList<ZRAuthorLinkRow>>> authorLinkRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications);
std::optional<QHash<QString, QList<ZRKeywordItemRow>>> keywordItemRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications);

} // namespace zr::model
