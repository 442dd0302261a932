#pragma once

// The seeded edits of the end-to-end sync checks, made through a library's
// own connection: the program of one library and the program of one
// computer of the peer check both draw them.
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#include <cstdio>

namespace zr::test::e2e {

using zr::test::storage::TestLibraryStore;

inline QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// One value of a column of a random row of the table; empty without rows.
inline QString randomUUID(TestLibraryStore& store, const QString& table, QRandomGenerator& random)
{
    const auto rows = store.executeQuery(QStringLiteral("SELECT uuid FROM %1 ORDER BY uuid").arg(table));
    if (!rows || rows->isEmpty())
        return {};
    return rows->at(int(random.bounded(quint32(rows->size())))).value(QStringLiteral("uuid")).toString();
}

// A file of random bytes attached to a random publication: written whole
// into the library folder under a new name, then recorded with its digest.
// Nothing without publications.
inline bool attachFile(TestLibraryStore& store, QRandomGenerator& random, const QString& libraryFolder)
{
    const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
    if (publication.isEmpty())
        return true;
    // Sizes from a few bytes to past the copy's buffers.
    QByteArray bytes(int(1 + random.bounded(300000)), Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    const QString file = newID();
    const QString relative = QStringLiteral("Files/%1.pdf").arg(file);
    if (!QDir().mkpath(QDir(libraryFolder).filePath(QStringLiteral("Files"))))
        return false;
    QSaveFile out(QDir(libraryFolder).filePath(relative));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(relative));
        return false;
    }
    if (!store.executeSQL(QStringLiteral("INSERT INTO PDF (uuid, object_id, md5, is_primary, path) VALUES (?, ?, ?, 0, ?)"),
            {file, publication, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()),
                relative})) {
        std::fprintf(stderr, "cannot record %s\n", qPrintable(relative));
        return false;
    }
    return true;
}

// The edits people make: new publications, people, collections and
// keywords, links between them, changed titles and years, and deletions of
// what other libraries may be linking to meanwhile. With a library folder,
// files are attached too: written whole under a new name, then recorded.
inline bool edit(TestLibraryStore& store, quint32 seed, int count, const QString& libraryFolder)
{
    QRandomGenerator random(seed);
    const auto sql = [&store](const QString& statement, const QVariantList& values) {
        if (!store.executeSQL(statement, values)) {
            std::fprintf(stderr, "edit failed: %s\n", qPrintable(statement));
            return false;
        }
        return true;
    };
    for (int step = 0; step < count; ++step) {
        const QString word = QStringLiteral("w%1").arg(random.bounded(100000));
        switch (random.bounded(11)) {
        case 0:
        case 1:
            if (!sql(QStringLiteral("INSERT INTO Publication (uuid, title, publication_date, type, subtype) VALUES (?, ?, ?, 400, 400)"),
                    {newID(), QStringLiteral("Title ") + word, QString::number(1950 + random.bounded(75))}))
                return false;
            break;
        case 2: {
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            if (!publication.isEmpty()
                && !sql(QStringLiteral("UPDATE Publication SET title = ? WHERE uuid = ?"),
                    {QStringLiteral("Retitled ") + word, publication}))
                return false;
            break;
        }
        case 3: {
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            if (!publication.isEmpty()
                && !sql(QStringLiteral("UPDATE Publication SET publication_date = ? WHERE uuid = ?"),
                    {QString::number(1950 + random.bounded(75)), publication}))
                return false;
            break;
        }
        case 4: {
            const QString person = newID();
            if (!sql(QStringLiteral("INSERT INTO Author (uuid, surname, prename) VALUES (?, ?, ?)"),
                    {person, QStringLiteral("Family ") + word, QStringLiteral("Given")}))
                return false;
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            if (!publication.isEmpty()
                && !sql(QStringLiteral("INSERT INTO OrderedAuthor (uuid, author_id, object_id, priority, type) "
                                       "VALUES (?, ?, ?, ?, 0)"),
                    {newID(), person, publication, int(random.bounded(5))}))
                return false;
            break;
        }
        case 5:
            if (!sql(QStringLiteral("INSERT INTO Collection (uuid, name, type, editable) VALUES (?, ?, 0, 1)"),
                    {newID(), QStringLiteral("Collection ") + word}))
                return false;
            break;
        case 6: {
            const QString collection = randomUUID(store, QStringLiteral("Collection"), random);
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            if (!collection.isEmpty() && !publication.isEmpty()
                && !sql(QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id, type) VALUES (?, ?, ?, 0)"),
                    {newID(), collection, publication}))
                return false;
            break;
        }
        case 7: {
            const QString keyword = newID();
            if (!sql(QStringLiteral("INSERT INTO Keyword (uuid, name, type) VALUES (?, ?, 0)"), {keyword, word}))
                return false;
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            if (!publication.isEmpty()
                && !sql(QStringLiteral("INSERT INTO KeywordItem (uuid, keyword_id, object_id, type) VALUES (?, ?, ?, 0)"),
                    {newID(), keyword, publication}))
                return false;
            break;
        }
        case 8: {
            const QString publication = randomUUID(store, QStringLiteral("Publication"), random);
            // As the library deletes a publication: its links go with it.
            if (publication.isEmpty())
                break;
            const auto files = store.executeQuery(
                QStringLiteral("SELECT path FROM PDF WHERE object_id = ? AND path IS NOT NULL"), {publication});
            for (const char* dependent : {"OrderedAuthor", "KeywordItem", "CollectionItem", "PDF"})
                if (!sql(QStringLiteral("DELETE FROM %1 WHERE object_id = ?").arg(QLatin1String(dependent)), {publication}))
                    return false;
            if (!sql(QStringLiteral("DELETE FROM Publication WHERE uuid = ?"), {publication}))
                return false;
            for (const QVariantMap& file : files.value_or(QList<QVariantMap>()))
                QFile::remove(QDir(libraryFolder).filePath(file.value(QStringLiteral("path")).toString()));
            break;
        }
        case 9:
            if (!libraryFolder.isEmpty() && !attachFile(store, random, libraryFolder))
                return false;
            break;
        default: {
            const QString collection = randomUUID(store, QStringLiteral("Collection"), random);
            const auto editable = store.executeQuery(
                QStringLiteral("SELECT uuid FROM Collection WHERE uuid = ? AND editable = 1"), {collection});
            if (collection.isEmpty() || !editable || editable->isEmpty())
                break;
            if (!sql(QStringLiteral("DELETE FROM CollectionItem WHERE collection = ?"), {collection})
                || !sql(QStringLiteral("DELETE FROM Collection WHERE uuid = ?"), {collection}))
                return false;
            break;
        }
        }
    }
    return true;
}

// A publication's new title whose change is dated `stamp` (seconds since
// 1970), so that two libraries can tie. Only the row this change logs is
// stamped: a title already as given logs none, and an older row may have
// gone to the others already.
inline bool retitle(TestLibraryStore& store, const QString& uuid, const QString& title, double stamp)
{
    const auto last = store.executeQuery(QStringLiteral("SELECT IFNULL(max(ROWID), 0) AS last FROM changeLog"));
    const qint64 before = last && !last->isEmpty() ? last->first().value(QStringLiteral("last")).toLongLong() : -1;
    return before >= 0 && store.executeSQL(QStringLiteral("UPDATE Publication SET title = ? WHERE uuid = ?"), {title, uuid})
        && store.executeSQL(QStringLiteral("UPDATE changeLog SET modifiedDate = ? WHERE ROWID > ? AND modUUID = ? "
                                           "AND modColumn = 'title'"),
            {stamp, before, uuid});
}

} // namespace zr::test::e2e
