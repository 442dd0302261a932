/*
 * Splits text into folded terms with SQLite's own FTS5 tokenizer and marks which of them the index
 * keeps. The constructor borrows the tokenizer from an in-memory connection and runs the stop
 * words through it; terms() and filteredText() then both go through tokenize(), and
 * distinctTermCount() works on what filteredText() returned. If a setup step fails, the tokenizer
 * stays null and tokenize() answers with an empty list.
 */
#include "platform/searchindex/ZRTermFilter.h"

#include <sqlite3.h>

namespace zr::searchindex {

namespace {

// FTS5 hands out its API through SQL: the statement writes the pointer into the address bound
// here, under the type name "fts5_api_ptr". If that does not happen, api is still null and the
// caller gives up.
fts5_api* fts5Interface(sqlite3* database)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

struct Collector {
    QList<QByteArray> tokens;
};

int collectToken(void* context, int flags, const char* token, int length, int, int)
{
    // unicode61 gives no colocated synonyms; those of any other tokenizer are skipped.
    if (flags & FTS5_TOKEN_COLOCATED)
        return SQLITE_OK;
    // The bytes are copied because the token buffer belongs to the tokenizer and is reused.
    // Returning anything but SQLITE_OK would stop the split.
    static_cast<Collector*>(context)->tokens.append(QByteArray(token, length));
    return SQLITE_OK;
}

} // namespace

TermFilter::TermFilter(int minimumTermLength, const QStringList& stopWords)
    : m_minimumTermLength(minimumTermLength)
{
    // A private in-memory connection lends its tokenizer module; the
    // tokenizer made from it lives as long as the connection.
    if (sqlite3_open_v2(":memory:", &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that has to be closed; the null makes the
        // destructor's close do nothing.
        sqlite3_close(m_database);
        m_database = nullptr;
        return;
    }
    fts5_api* api = fts5Interface(m_database);
    if (!api)
        return;
    void* userData = nullptr;
    fts5_tokenizer module{};
    if (api->xFindTokenizer(api, "unicode61", &userData, &module) != SQLITE_OK)
        return;
    const char* arguments[] = {"remove_diacritics", "2"};
    Fts5Tokenizer* tokenizer = nullptr;
    if (module.xCreate(userData, arguments, 2, &tokenizer) != SQLITE_OK)
        return;
    // Both members are set only after xCreate succeeded, so a tokenizer always comes with its
    // module.
    m_module = new fts5_tokenizer(module);
    m_tokenizer = tokenizer;
    // One stop word can give several: "don't" is split into "don" and "t", and both are stored.
    for (const QString& word : stopWords) {
        for (const QByteArray& token : [&] {
                 Collector collector;
                 const QByteArray utf8 = word.toUtf8();
                 m_module->xTokenize(m_tokenizer, &collector, FTS5_TOKENIZE_DOCUMENT, utf8.constData(),
                                     int(utf8.size()), collectToken);
                 return collector.tokens;
             }()) {
            m_stopWords.insert(QString::fromUtf8(token));
        }
    }
}

TermFilter::~TermFilter()
{
    if (m_tokenizer)
        m_module->xDelete(m_tokenizer);
    delete m_module;
    sqlite3_close(m_database);
}

QList<TermFilter::Term> TermFilter::tokenize(const QByteArray& utf8) const
{
    QList<Term> terms;
    if (!m_tokenizer)
        return terms;
    Collector collector;
    {
        // Callers on different threads share one tokenizer, so one text is split at a time; the
        // collector is local and needs no lock afterwards.
        const std::lock_guard lock(m_mutex);
        m_module->xTokenize(m_tokenizer, &collector, FTS5_TOKENIZE_DOCUMENT, utf8.constData(), int(utf8.size()),
                            collectToken);
    }
    terms.reserve(collector.tokens.size());
    for (const QByteArray& token : collector.tokens) {
        Term term;
        term.folded = QString::fromUtf8(token);
        // The length in characters, as the user counts them, not in UTF-16 units.
        qsizetype characters = 0;
        for (const char byte : token) {
            // UTF-8 continuation bytes are skipped: "мир" has six bytes but counts as three
            // characters.
            if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
                ++characters;
        }
        term.kept = characters >= m_minimumTermLength && !m_stopWords.contains(term.folded);
        terms.append(std::move(term));
    }
    return terms;
}

QList<TermFilter::Term> TermFilter::terms(const QString& text) const
{
    return tokenize(text.toUtf8());
}

QString TermFilter::filteredText(const QString& text) const
{
    QString filtered;
    for (const Term& term : terms(text)) {
        if (!term.kept)
            continue;
        if (!filtered.isEmpty())
            filtered.append(QLatin1Char(' '));
        // With a minimum length of 3 and the stop word "the", "The Café is open" becomes "cafe
        // open".
        filtered.append(term.folded);
    }
    return filtered;
}

qsizetype TermFilter::distinctTermCount(const QString& filteredText) const
{
    if (filteredText.isEmpty())
        return 0;
    QSet<QStringView> distinct;
    for (const QStringView term : QStringView(filteredText).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        distinct.insert(term);
    return distinct.size();
}

} // namespace zr::searchindex
