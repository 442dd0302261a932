/*
 * Turns the text a user typed into a query for the full-text table: `lexed` cuts it into tokens,
 * Parser walks them by recursive descent, and each word or phrase passes through the TermFilter
 * before it is quoted. The grammar has a method per precedence level: parseOr calls parseAnd,
 * which calls parsePrimary, which returns to parseOr for parentheses. Each level hands back a
 * Clause that the level above joins, so the result grows from the inside out. An absent clause
 * means failure, with the reason in Parser::error; a clause without terms is a valid outcome and
 * gives an empty query.
 */
#include "platform/searchindex/ZRFullTextQuery.h"

#include "platform/searchindex/ZRTermFilter.h"

#include <QList>

namespace zr::searchindex {

bool isQueryQuote(QChar character)
{
    // The straight double quote and the typed ones keyboards and word
    // processors put in its place.
    switch (character.unicode()) {
    case 0x0022:
    case 0x201C:
    case 0x201D:
    case 0x201E:
        return true;
    default:
        return false;
    }
}

namespace {

// `text` is filled for Word and Phrase alone; the other kinds carry an empty string.
struct Token {
    enum Kind { Word, Phrase, And, Or, Not, Open, Close } kind;
    QString text;
};

// Has no failure of its own: misplaced operators and parentheses are left to the parser. For
// example, cat AND(dog gives Word cat, And, Open, Word dog.
QList<Token> lexed(const QString& text)
{
    QList<Token> tokens;
    qsizetype position = 0;
    const qsizetype length = text.size();
    while (position < length) {
        const QChar character = text.at(position);
        if (character.isSpace()) {
            ++position;
        } else if (character == QLatin1Char('(')) {
            tokens.append(Token{Token::Open, QString()});
            ++position;
        } else if (character == QLatin1Char(')')) {
            tokens.append(Token{Token::Close, QString()});
            ++position;
        } else if (isQueryQuote(character)) {
            qsizetype end = position + 1;
            // Opening and closing quotes are not told apart, so a phrase begun with a typed quote
            // may end at a straight one. Without a closing quote the phrase takes the rest, and
            // `position` becomes length + 1, which ends the outer loop.
            while (end < length && !isQueryQuote(text.at(end)))
                ++end;
            tokens.append(Token{Token::Phrase, text.mid(position + 1, end - position - 1)});
            position = end + 1;
        } else {
            // The branches above have taken each character that would stop this scan at once, so
            // `end` moves at least one character and the outer loop always advances.
            qsizetype end = position;
            while (end < length && !text.at(end).isSpace() && text.at(end) != QLatin1Char('(')
                   && text.at(end) != QLatin1Char(')') && !isQueryQuote(text.at(end)))
                ++end;
            const QString word = text.mid(position, end - position);
            // Operators count only in capitals and as whole words; "and", or AND inside quotes, is
            // treated as text to search for.
            if (word == QLatin1String("AND"))
                tokens.append(Token{Token::And, QString()});
            else if (word == QLatin1String("OR"))
                tokens.append(Token{Token::Or, QString()});
            else if (word == QLatin1String("NOT"))
                tokens.append(Token{Token::Not, QString()});
            else
                tokens.append(Token{Token::Word, word});
            position = end;
        }
    }
    return tokens;
}

// What a clause of the query became: nothing to ask (all its terms were
// dropped), something that can match no document, or a query.
struct Clause {
    // The first two differ inside an AND: an Empty clause drops out of it, while a Nothing clause
    // makes the whole AND match nothing.
    enum Kind { Empty, Nothing, Query } kind = Empty;
    QString text;
    // Set when `text` has an operator outside parentheses, so that `grouped` must wrap it before
    // it is joined to another clause.
    bool compound = false;
};

// Several terms inside one pair of quotes form a phrase: the table wants them side by side in this
// order. A quote within a term is doubled, the table's escape for it, so it cannot end the string
// early.
QString quoted(const QStringList& terms)
{
    QString joined = terms.join(QLatin1Char(' '));
    joined.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + joined + QLatin1Char('"');
}

QString grouped(const Clause& clause)
{
    return clause.compound ? QLatin1Char('(') + clause.text + QLatin1Char(')') : clause.text;
}

class Parser {
public:
    Parser(QList<Token> tokens, const TermFilter& filter)
        : m_tokens(std::move(tokens))
        , m_filter(filter)
    { }

    std::optional<Clause> parse()
    {
        std::optional<Clause> clause = parseOr(0);
        // parseAnd stops only at OR, ")" or the end, and parseOr consumes each OR, so a token left
        // over here is a ")" that no "(" opened.
        if (clause && m_position < m_tokens.size())
            return fail(QueryErrorSyntax, QStringLiteral("The search text has a \")\" without \"(\"."));
        return clause;
    }

    ZRError error;

private:
    // Keeps the first error only. Returning nullopt lets a parse method report and give up in one
    // statement, while its callers just pass the nullopt on.
    std::nullopt_t fail(qint64 code, const QString& description)
    {
        if (error.isNull())
            error = ZRError(QueryErrorDomain, code, description);
        return std::nullopt;
    }

    // The pointer outlives a step of m_position because the token list does not change during
    // parsing; parsePrimary relies on that when it advances before reading the token's text.
    const Token* peek() const { return m_position < m_tokens.size() ? &m_tokens.at(m_position) : nullptr; }

    std::optional<Clause> parseOr(int depth)
    {
        QList<Clause> alternatives;
        while (true) {
            std::optional<Clause> clause = parseAnd(depth);
            if (!clause)
                return std::nullopt;
            alternatives.append(*clause);
            const Token* token = peek();
            if (!token || token->kind != Token::Or)
                break;
            ++m_position;
        }
        // Returned untouched, so a lone clause keeps its kind and its compound flag.
        if (alternatives.size() == 1)
            return alternatives.first();
        QStringList texts;
        bool anyNothing = false;
        for (const Clause& clause : std::as_const(alternatives)) {
            if (clause.kind == Clause::Query)
                texts.append(grouped(clause));
            anyNothing = anyNothing || clause.kind == Clause::Nothing;
        }
        // Empty and Nothing alternatives add no documents to an OR, so they vanish beside a real
        // query. When no query is left, Nothing wins over Empty, so that an AND around this group
        // still matches nothing.
        if (texts.isEmpty())
            return Clause{anyNothing ? Clause::Nothing : Clause::Empty, {}, false};
        return Clause{Clause::Query, texts.join(QStringLiteral(" OR ")), texts.size() > 1};
    }

    std::optional<Clause> parseAnd(int depth)
    {
        QList<Clause> included;
        QList<Clause> excluded;
        // True at the start and after an AND. Leaving the loop with it set is an error, which also
        // refuses "()" and an OR with nothing on one side.
        bool needOperand = true;
        bool sawOperand = false;
        while (const Token* token = peek()) {
            if (token->kind == Token::And) {
                if (needOperand)
                    return fail(QueryErrorSyntax, QStringLiteral("The search text has an AND without a term before it."));
                ++m_position;
                needOperand = true;
            } else if (token->kind == Token::Not) {
                // NOT asks for no operand before it, so both "a AND NOT b" and "NOT b a" parse. It
                // takes a single primary: in "a NOT b c", b is excluded and c is required.
                ++m_position;
                std::optional<Clause> clause = parsePrimary(depth);
                if (!clause)
                    return std::nullopt;
                excluded.append(*clause);
                needOperand = false;
                sawOperand = true;
            } else if (token->kind == Token::Or || token->kind == Token::Close) {
                break;
            } else {
                std::optional<Clause> clause = parsePrimary(depth);
                if (!clause)
                    return std::nullopt;
                included.append(*clause);
                needOperand = false;
                sawOperand = true;
            }
        }
        if (needOperand) {
            return fail(QueryErrorSyntax, sawOperand ? QStringLiteral("The search text ends in an operator.")
                                                     : QStringLiteral("The search text has an operator without terms."));
        }
        QStringList texts;
        for (const Clause& clause : std::as_const(included)) {
            if (clause.kind == Clause::Nothing)
                return Clause{Clause::Nothing, {}, false};
            if (clause.kind == Clause::Query)
                texts.append(grouped(clause));
        }
        QStringList exclusions;
        // An excluded clause that is Empty or Nothing takes no documents away, so it is dropped.
        for (const Clause& clause : std::as_const(excluded)) {
            if (clause.kind == Clause::Query)
                exclusions.append(grouped(clause));
        }
        if (texts.isEmpty()) {
            // Only exclusions (or nothing) are left: the table cannot ask for
            // every document without some, so this matches nothing.
            if (!exclusions.isEmpty())
                return Clause{Clause::Nothing, {}, false};
            return Clause{Clause::Empty, {}, false};
        }
        QString text = texts.join(QStringLiteral(" AND "));
        if (exclusions.isEmpty())
            return Clause{Clause::Query, text, texts.size() > 1};
        // With all terms kept, a b NOT c NOT d becomes ("a" AND "b") NOT "c" NOT "d": each
        // exclusion is taken from the whole conjunction.
        if (texts.size() > 1)
            text = QLatin1Char('(') + text + QLatin1Char(')');
        for (const QString& exclusion : std::as_const(exclusions))
            text += QStringLiteral(" NOT ") + exclusion;
        return Clause{Clause::Query, text, true};
    }

    std::optional<Clause> parsePrimary(int depth)
    {
        const Token* token = peek();
        if (!token)
            return fail(QueryErrorSyntax, QStringLiteral("The search text ends in an operator."));
        switch (token->kind) {
        case Token::Open: {
            // Bounds the recursion. Depth starts at 0, so 32 nested parentheses pass and the 33rd
            // is refused before it is entered.
            if (depth + 1 > maximumQueryDepth)
                return fail(QueryErrorTooComplex, QStringLiteral("The search text nests parentheses too deeply."));
            ++m_position;
            std::optional<Clause> clause = parseOr(depth + 1);
            if (!clause)
                return std::nullopt;
            const Token* close = peek();
            if (!close || close->kind != Token::Close)
                return fail(QueryErrorSyntax, QStringLiteral("The search text has a \"(\" without \")\"."));
            ++m_position;
            return clause;
        }
        case Token::Word: {
            ++m_position;
            return termPart(token->text);
        }
        case Token::Phrase: {
            ++m_position;
            return phrasePart(token->text);
        }
        default:
            return fail(QueryErrorSyntax, QStringLiteral("The search text has an operator without a term after it."));
        }
    }

    // Counts words and phrases as typed, before the filter splits or drops them: a stop word
    // counts, and a word that splits into three terms counts once. The 256th passes, the 257th
    // fails.
    bool countTerm()
    {
        if (++m_termCount > maximumQueryTerms) {
            fail(QueryErrorTooComplex, QStringLiteral("The search text has too many terms."));
            return false;
        }
        return true;
    }

    std::optional<Clause> termPart(QString word)
    {
        if (!countTerm())
            return std::nullopt;
        qsizetype stars = 0;
        // Trailing stars are counted together, so ab** means the same as ab*.
        while (stars < word.size() && word.at(word.size() - 1 - stars) == QLatin1Char('*'))
            ++stars;
        const bool prefix = stars > 0;
        word.chop(stars);
        if (word.contains(QLatin1Char('*')))
            return fail(QueryErrorSyntax, QStringLiteral("A \"*\" may only end a search term."));
        const QList<TermFilter::Term> terms = m_filter.terms(word);
        QStringList kept;
        for (qsizetype index = 0; index < terms.size(); ++index) {
            // The last term of a prefix stays whatever its length: it stands
            // for the longer words that begin with it.
            if (terms.at(index).kept || (prefix && index == terms.size() - 1))
                kept.append(terms.at(index).folded);
        }
        if (kept.isEmpty())
            return Clause{};
        // A word the filter splits becomes a phrase. The star goes outside the quotes, where the
        // table reads it as a prefix mark on the last term: if foo-ba* splits into foo and ba, the
        // result is "foo ba" *.
        QString text = quoted(kept);
        if (prefix)
            text += QStringLiteral(" *");
        return Clause{Clause::Query, text, false};
    }

    std::optional<Clause> phrasePart(const QString& phrase)
    {
        if (!countTerm())
            return std::nullopt;
        QStringList kept;
        // Dropped terms leave no gap here, which suits an index that stores only the filtered
        // terms: with "of" as a stop word, "state of mind" asks for "state mind".
        for (const TermFilter::Term& term : m_filter.terms(phrase)) {
            if (term.kept)
                kept.append(term.folded);
        }
        if (kept.isEmpty())
            return Clause{};
        return Clause{Clause::Query, quoted(kept), false};
    }

    QList<Token> m_tokens;
    // Borrowed: the filter must outlive the parser.
    const TermFilter& m_filter;
    qsizetype m_position = 0;
    int m_termCount = 0;
};

} // namespace

std::optional<TranslatedQuery> translateQuery(const QString& text, const TermFilter& filter, ZRError* error)
{
    if (text.size() > maximumQueryLength) {
        zrSetError(error, ZRError(QueryErrorDomain, QueryErrorTooComplex, QStringLiteral("The search text is too long.")));
        return std::nullopt;
    }
    QList<Token> tokens = lexed(text);
    // Blank text is a query that matches nothing, not an error; passed on to the parser, it would
    // fail for want of an operand.
    if (tokens.isEmpty())
        return TranslatedQuery{};
    Parser parser(std::move(tokens), filter);
    const std::optional<Clause> clause = parser.parse();
    if (!clause) {
        zrSetError(error, parser.error);
        return std::nullopt;
    }
    // At the top level Empty and Nothing come to the same: an empty match string and no error.
    if (clause->kind != Clause::Query)
        return TranslatedQuery{};
    return TranslatedQuery{clause->text};
}

} // namespace zr::searchindex
