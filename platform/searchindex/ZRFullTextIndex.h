#pragma once

#include "platform/core/ZRError.h"
#include "platform/searchindex/ZRFullTextQuery.h"
#include "platform/searchindex/ZRTermFilter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace zr::searchindex {

inline const QString IndexErrorDomain = QStringLiteral("ZRFullTextIndex");

enum IndexErrorCode : qint64 {
    IndexErrorOpen = 1, // the file cannot be opened, is no index, or holds another index name
    IndexErrorExists = 2, // create: a file is already there
    IndexErrorWrite = 3, // a change could not be committed
    IndexErrorRead = 4, // a search or a read failed
    IndexErrorCancelled = 5, // the search was cancelled
    IndexErrorExtract = 6, // the file's text could not be read
};

// The properties an index is created with.
struct IndexProperties {
    int minimumTermLength = 2;
    QStringList stopWords;
};

// How long SQLite waits for another process's write to end before a change
// fails.
inline constexpr int busyTimeoutMs = 10000;
// Plain-text files larger than this are indexed without text.
inline constexpr qint64 maximumTextFileSize = qint64(64) << 20;

class Index;
class ReadConnectionPool;

// One search of an index: its hits in batches, in document-id order. Used
// from one thread; cancel() may come from any.
class Search {
public:
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Appends up to `maximumCount` document ids to `ids`, stopping early once
    // `budget` has passed (checked after each hit, so at least one hit comes
    // when any is left). Answers whether more may come; false once the hits
    // are all given, after cancel() or an error (then `error`, if asked, is
    // set, IndexErrorCancelled for a cancel).
    bool findMatches(qsizetype maximumCount, std::chrono::nanoseconds budget, QList<qint64>* ids,
                     ZRError* error = nullptr);

    // Stops the search, also a findMatches running on another thread.
    void cancel();

    // The table query the search runs; empty for one that matches nothing.
    const QString& match() const { return m_match; }

private:
    friend class Index;
    Search() = default;

    QString m_match;
    // Borrowed from the pool while the search lives.
    std::shared_ptr<ReadConnectionPool> m_pool;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::atomic<bool> m_cancelled{false};
    bool m_done = false;
    std::mutex m_cancelMutex;
};

// A full-text index kept in one SQLite file, shared by the processes that
// open it (write-ahead log, busy timeout): a table of metadata (the index's
// name, its minimum term length and stop words), a table of documents (URL,
// properties as JSON, term count) and a full-text table
// ("unicode61 remove_diacritics 2") holding each document's filtered terms
// under the document's id. Every change commits at once.
//
// An index object may be used from several threads at once; changes run one
// at a time, searches each on a connection of their own.
class Index {
public:
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // A new file at `path` (its folder must exist); IndexErrorExists when
    // something is there.
    static std::unique_ptr<Index> create(const QString& path, const QString& name, const IndexProperties& properties,
                                         ZRError* error = nullptr);
    // The existing file for writing; IndexErrorOpen when it is missing, no
    // index of ours, damaged, or holds an index of another name.
    static std::unique_ptr<Index> open(const QString& path, const QString& name, ZRError* error = nullptr);

    const QString& path() const { return m_path; }
    const QString& name() const { return m_name; }
    IndexProperties properties() const;
    const TermFilter& filter() const { return *m_filter; }

    // Writes the log into the file and merges the full-text table's segments.
    bool flush(ZRError* error = nullptr);
    // Closes the file; later calls fail. Also done on destruction.
    void close();

    // Adds the document with the text, replacing the document's earlier text
    // (its id and properties stay).
    bool addText(const QUrl& url, const QString& text, ZRError* error = nullptr);
    // Adds the document with the text of the file `url` names (or of
    // `contentPath` when given): PDFs through the platform's PDF reader,
    // text files decoded by charset detection; a file of another type, or
    // whose text cannot be read, is added without text.
    bool addFile(const QUrl& url, const QString& contentPath = {}, ZRError* error = nullptr);
    // Removes the document; false when it is not in the index.
    bool remove(const QUrl& url, ZRError* error = nullptr);

    // 0 when the document is not in the index.
    qint64 documentID(const QUrl& url) const;
    // Invalid for an unknown id.
    QUrl documentURL(qint64 documentID) const;
    // The distinct terms kept of the document's text; 0 for an unknown id.
    qint64 termCount(qint64 documentID) const;
    qint64 documentCount() const;

    // Properties are JSON: strings, numbers, booleans, lists and maps.
    bool setProperties(const QUrl& url, const QVariantMap& properties, ZRError* error = nullptr);
    QVariantMap documentProperties(qint64 documentID) const;

    // The URL and properties of each of the documents, in the order of
    // `documentIDs`, read in one statement; an unknown id is left out.
    struct Document {
        qint64 id = 0;
        QUrl url;
        QVariantMap properties;
    };
    QList<Document> documents(const QList<qint64>& documentIDs) const;

    // A search of the user's syntax (translateQuery); null with the
    // translation's error when the text cannot be translated, or
    // IndexErrorRead when the file cannot be read.
    std::unique_ptr<Search> search(const QString& query, ZRError* error = nullptr) const;

private:
    Index() = default;
    static std::unique_ptr<Index> openConnection(const QString& path, const QString& name, bool creating,
                                                 const IndexProperties& properties, ZRError* error);
    bool addFilteredText(const QUrl& url, const QString& filteredText, qint64 termCount, ZRError* error);

    QString m_path;
    QString m_name;
    IndexProperties m_properties;
    std::unique_ptr<TermFilter> m_filter;
    // Connections for searches, kept between them.
    std::shared_ptr<ReadConnectionPool> m_readers;
    sqlite3* m_database = nullptr;
    mutable std::mutex m_mutex;
};

// The file's text as Index::addFile reads it: the pages' text of a PDF, the
// decoded text of a text file, empty for anything else. False only when the
// file cannot be read at all.
bool extractText(const QString& path, QString* text, ZRError* error = nullptr);

} // namespace zr::searchindex
