#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

struct sqlite3;
struct Fts5Tokenizer;
struct fts5_tokenizer;

namespace zr::searchindex {

// The terms of a text as the index file's full-text table splits them
// ("unicode61 remove_diacritics 2": letters, digits and private-use
// characters make terms, everything else separates them; case and diacritics
// are folded), with the index's minimum term length and stop words applied.
//
// The index keeps only the terms this filter keeps, written out as plain
// words, so the file needs no tokenizer of its own and any SQLite reads and
// queries it. The split is SQLite's own tokenizer, so both sides agree.
class TermFilter {
public:
    // One term of a text: its folded form, and whether the index keeps it.
    struct Term {
        QString folded;
        bool kept = false;
    };

    // Stop words are compared folded, as terms are.
    TermFilter(int minimumTermLength, const QStringList& stopWords);
    ~TermFilter();
    TermFilter(const TermFilter&) = delete;
    TermFilter& operator=(const TermFilter&) = delete;

    // False when SQLite's tokenizer could not be made (then every text has
    // no terms).
    bool isValid() const { return m_tokenizer != nullptr; }

    int minimumTermLength() const { return m_minimumTermLength; }

    QList<Term> terms(const QString& text) const;
    // The kept terms, joined by single spaces.
    QString filteredText(const QString& text) const;
    // The kept terms without repeats.
    qsizetype distinctTermCount(const QString& filteredText) const;

private:
    QList<Term> tokenize(const QByteArray& utf8) const;

    int m_minimumTermLength;
    QSet<QString> m_stopWords;
    sqlite3* m_database = nullptr;
    fts5_tokenizer* m_module = nullptr;
    Fts5Tokenizer* m_tokenizer = nullptr;
    mutable std::mutex m_mutex;
};

} // namespace zr::searchindex
