#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class ZRQueryTerm;

// One display token of a query tree: a word, an operator or a bracket, with
// the term it was made from. A token is a value; copies share the term.
class ZRQueryTermToken {
public:
    enum Type : int {
        Query = 0, // a word or phrase: the term's left expression
        Operator = 1, // "+" AND, "|" OR, "-" NOT
        Bracket = 2, // "(" or ")"
    };

    ZRQueryTermToken() = default;
    ZRQueryTermToken(const QString& token, std::shared_ptr<ZRQueryTerm> term, int type);

    // The word token of the term (its left expression as text).
    static ZRQueryTermToken queryTokenForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    static ZRQueryTermToken operatorForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    static ZRQueryTermToken leftBracketForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    static ZRQueryTermToken rightBracketForTerm(const std::shared_ptr<ZRQueryTerm>& term);

    const QString& token() const { return m_token; }
    void setToken(const QString& token) { m_token = token; }
    const std::shared_ptr<ZRQueryTerm>& term() const { return m_term; }
    void setTerm(std::shared_ptr<ZRQueryTerm> term) { m_term = std::move(term); }
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

    // The term's; null without term.
    QString fieldCode() const;
    QString fieldCodeDescription() const;
    // The term's searchTerm for a word token with a term; the token text
    // otherwise.
    QString searchTerm() const;
    QString description() const { return searchTerm(); }

    // A keyed archive of "token", "term" and "type"; the term is kept as its
    // query text and read back by parsing it.
    QByteArray archivedData() const;
    // None for anything that is no token archive.
    static std::optional<ZRQueryTermToken> fromArchivedData(const QByteArray& data);

private:
    QString m_token;
    std::shared_ptr<ZRQueryTerm> m_term;
    int m_type = Query;
};
