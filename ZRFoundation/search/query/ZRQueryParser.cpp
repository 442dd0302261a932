#include "ZRFoundation/search/query/ZRQueryParser.h"

#include "ZRFoundation/search/query/ZRQueryFieldCodeDetection.h"
#include "platform/core/ZRLog.h"

#include <list>
#include <vector>

namespace {

using TermPtr = std::shared_ptr<ZRQueryTerm>;

const QString andWord = QStringLiteral("AND");
const QString orWord = QStringLiteral("OR");
const QString notWord = QStringLiteral("NOT");
const QString openBracket = QStringLiteral("(");
const QString closeBracket = QStringLiteral(")");

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isDelimiter(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('"') || isNewline(c);
}

bool isOneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

bool isFieldCodeStandingAlone(const QString& code)
{
    return code == ZRQueryTermFieldCodeDatePublished || code == ZRQueryTermFieldCodeDOI
        || code == ZRQueryTermFieldCodeISBN || code == ZRQueryTermFieldCodeIdentifier
        || code == ZRQueryTermFieldCodeAffiliation;
}

const QString* stringToken(const ZRQueryExpression& token)
{
    return std::get_if<QString>(&token);
}

} // namespace

QString ZRQueryTokensDescription(const QList<ZRQueryExpression>& tokens)
{
    QStringList texts;
    for (const ZRQueryExpression& token : tokens) {
        if (const QString* text = stringToken(token))
            texts.append(*text);
        else if (const TermPtr term = std::get<TermPtr>(token))
            texts.append(term->description());
    }
    return QStringLiteral("(") + texts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::parseQueryString(const QString& query)
{
    ZRLogInfo(QStringLiteral("Parsing \"%1\"").arg(query));
    const QStringList tokens = tokenizeQueryString(query);
    ZRLogInfo(QStringLiteral("Preparsed tokens: %1").arg(tokens.join(QStringLiteral(", "))));
    if (tokens.isEmpty())
        return nullptr;
    QList<ZRQueryExpression> list;
    list.reserve(tokens.size());
    for (const QString& token : tokens)
        list.append(token);
    return parseTokens(list);
}

QStringList ZRQueryParser::tokenizeQueryString(const QString& query) const
{
    QStringList tokens;
    const qsizetype length = query.size();
    qsizetype position = 0;
    while (position < length) {
        qsizetype end = position;
        while (end < length && !isDelimiter(query.at(end)))
            ++end;
        if (end > position) {
            tokens.append(parsedTokensForWord(query.mid(position, end - position)));
            position = end;
            continue;
        }
        const QChar delimiter = query.at(position++);
        if (isNewline(delimiter))
            continue;
        if (delimiter != QLatin1Char('"')) {
            tokens.append(QString(delimiter));
            continue;
        }
        // A phrase runs to the next double quote, or to the end of the text.
        // An empty one ("" followed by more text) is the token «""», and its
        // closing quote is stepped past like any other.
        qsizetype close = position;
        while (close < length && query.at(close) != QLatin1Char('"'))
            ++close;
        QString phrase = QLatin1Char('"') + query.mid(position, close - position) + QLatin1Char('"');
        position = close < length ? close + 1 : length;
        // A short field-code prefix just before the phrase ("ti:", "1au:") is
        // the phrase's code.
        if (!tokens.isEmpty() && tokens.constLast().endsWith(QLatin1Char(':')) && tokens.constLast().size() <= 5)
            phrase.prepend(tokens.takeLast());
        tokens.append(phrase);
    }
    return tokens;
}

QStringList ZRQueryParser::parsedTokensForWord(const QString& word) const
{
    QStringList pieces;
    for (const QString& piece : word.split(QLatin1Char(' '))) {
        if (!piece.contains(QLatin1Char('+'))) {
            pieces.append(piece);
            continue;
        }
        const QStringList parts = piece.split(QLatin1Char('+'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                pieces.append(andWord);
            pieces.append(parts.at(i));
        }
    }

    QStringList tokens;
    QString buffer;
    auto flush = [&] {
        if (!buffer.isEmpty())
            tokens.append(buffer);
        buffer.clear();
    };
    auto appendToBuffer = [&](const QString& piece) {
        if (!buffer.isEmpty())
            buffer += QLatin1Char(' ');
        buffer += piece;
    };
    for (const QString& piece : pieces) {
        if (isOneOf(piece, {"AND", "&&"})) {
            flush();
        } else if (isOneOf(piece, {"OR", "|", "||"})) {
            flush();
            tokens.append(orWord);
        } else if (isOneOf(piece, {"NOT", "!="})) {
            flush();
            tokens.append(notWord);
        } else if (piece.size() >= 2 && piece.startsWith(QLatin1Char('?'))) {
            flush();
            tokens.append(orWord);
            buffer = piece.mid(1);
        } else if (piece.size() >= 2 && (piece.startsWith(QLatin1Char('!')) || piece.startsWith(QLatin1Char('-')))) {
            flush();
            tokens.append(notWord);
            buffer = piece.mid(1);
        } else if (piece.endsWith(QLatin1Char(']')) && piece.contains(QLatin1Char('['))) {
            // A tag closes the words before it into one token: «john smith[au]».
            appendToBuffer(piece);
            flush();
        } else {
            const QString code = zr::search::query::detectFieldCode(piece).fieldCode;
            if (code.isEmpty()) {
                appendToBuffer(piece);
            } else if (isFieldCodeStandingAlone(code)) {
                flush();
                tokens.append(piece);
            } else {
                // The code covers the words that follow: «au:john smith».
                flush();
                buffer = piece;
            }
        }
    }
    flush();
    return tokens;
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::parseTokens(const QList<ZRQueryExpression>& tokens)
{
    m_inputArray = tokens;
    collapseBrackets();
    return processTokenArray(m_inputArray, 0);
}

void ZRQueryParser::collapseBrackets()
{
    // One walk with a list per open bracket: a closing bracket turns the
    // innermost open list into its term, so inner groups collapse before the
    // groups around them, and each token is looked at once. A closing bracket
    // with nothing open stays in the list (it ends the chain there) and does
    // not count below depth 0.
    //
    // Levels are counted from the inside: a group whose term would hold
    // maximumNestingDepth levels of groups is not made, its brackets are
    // dropped and its tokens join the list around it, so what they held stays
    // in the outermost group kept. A chain that ends in a group takes the
    // group's chain as its rest (brackets around the right side of a chain
    // say what the chain means anyway), so the brackets a long chain's
    // description writes around its right side cost no level. Lists are
    // spliced, so a token moves once.
    struct Entry {
        ZRQueryExpression token;
        int levels = -1; // of a group: the levels its term holds
    };
    struct Open {
        std::list<Entry> tokens;
        int levels = 0; // held by the groups before the last token
    };
    auto cost = [](const Entry& entry) { return entry.levels < 0 ? 0 : entry.levels + 1; };
    auto append = [&](Open& list, Entry entry) {
        if (!list.tokens.empty())
            list.levels = std::max(list.levels, cost(list.tokens.back()));
        list.tokens.push_back(std::move(entry));
    };
    // The levels of the term a list gives: a last group that becomes the
    // rest of the chain before it adds none.
    auto levelsOf = [&](const Open& list) {
        if (list.tokens.empty())
            return 0;
        const Entry& last = list.tokens.back();
        int lastCost = cost(last);
        if (last.levels >= 0 && list.tokens.size() >= 2) {
            const QString* before = stringToken(std::prev(list.tokens.end(), 2)->token);
            const TermPtr group = std::get<TermPtr>(last.token);
            if (group && group->rightExpression() && !(before && (*before == notWord || *before == QLatin1String("-"))))
                lastCost = last.levels;
        }
        return std::max(list.levels, lastCost);
    };

    std::vector<Open> open(1);
    m_maximumDepth = 0;
    for (ZRQueryExpression& token : m_inputArray) {
        ++m_steps;
        const QString* text = stringToken(token);
        if (text && *text == openBracket) {
            open.emplace_back();
            continue;
        }
        if (text && *text == closeBracket && open.size() > 1) {
            Open group = std::move(open.back());
            open.pop_back();
            Open& around = open.back();
            const int levels = levelsOf(group);
            if (levels >= maximumNestingDepth) {
                if (!around.tokens.empty())
                    around.levels = std::max(around.levels, cost(around.tokens.back()));
                around.levels = std::max(around.levels, group.levels);
                around.tokens.splice(around.tokens.end(), group.tokens);
                continue;
            }
            QList<ZRQueryExpression> tokens;
            tokens.reserve(qsizetype(group.tokens.size()));
            for (Entry& entry : group.tokens)
                tokens.append(std::move(entry.token));
            if (const TermPtr term = processTokenArray(tokens, 0)) {
                append(around, {term, levels});
                m_maximumDepth = std::max(m_maximumDepth, levels + 1);
            }
            continue;
        }
        append(open.back(), {std::move(token)});
    }
    ZRLogInfo(QStringLiteral("Maximum bracket depth: %1").arg(m_maximumDepth));
    // Brackets never closed stay, before what followed them.
    std::list<Entry> result = std::move(open.front().tokens);
    for (std::size_t level = 1; level < open.size(); ++level) {
        result.push_back({openBracket});
        result.splice(result.end(), open[level].tokens);
    }
    m_inputArray.clear();
    m_inputArray.reserve(qsizetype(result.size()));
    for (Entry& entry : result)
        m_inputArray.append(std::move(entry.token));
    ZRLogInfo(QStringLiteral("After collapsing: %1").arg(ZRQueryTokensDescription(m_inputArray)));
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::collapseTokensInRange(qsizetype location, qsizetype length)
{
    if (location < 0 || length < 0 || location + length > m_inputArray.size())
        return nullptr;
    const TermPtr term = processTokenArray(m_inputArray.mid(location, length), 0);
    m_inputArray.remove(location, length);
    if (term)
        m_inputArray.insert(location, term);
    return term;
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::processTokenArray(
    const QList<ZRQueryExpression>& tokens, qsizetype index) const
{
    // The chain is read left to right into its operands, then made from its
    // end: each term holds the rest, with no call per token.
    struct Step {
        ZRQueryExpression left;
        unsigned operatorType = ZRQueryTermOperatorTypeAND;
        bool negation = false;
    };
    std::vector<Step> steps;
    qsizetype position = std::max<qsizetype>(index, 0);
    const qsizetype count = tokens.size();
    while (position < count) {
        ++m_steps;
        const ZRQueryExpression& token = tokens.at(position);
        qsizetype next = position + 1;
        Step step;
        if (const QString* text = stringToken(token)) {
            ZRLogInfo(QStringLiteral("Processing token %1 (string)").arg(*text));
            if (*text == openBracket) {
                position = next;
                continue;
            }
            if (*text == closeBracket)
                break;
            if (*text == notWord || *text == QLatin1String("-")) {
                steps.push_back({QString(), ZRQueryTermOperatorTypeNOT, true});
                position = next;
                continue;
            }
            const QChar first = text->isEmpty() ? QChar() : text->at(0);
            if (first == QLatin1Char('+') || first == QLatin1Char('?') || first == QLatin1Char('|')
                || first == QLatin1Char('-')) {
                step.operatorType = first == QLatin1Char('+') ? ZRQueryTermOperatorTypeAND
                    : first == QLatin1Char('-')               ? ZRQueryTermOperatorTypeNOT
                                                              : ZRQueryTermOperatorTypeOR;
                step.left = text->mid(1);
                if (std::get<QString>(step.left).isEmpty())
                    break;
            } else {
                step.left = *text;
            }
        } else {
            ZRLogInfo(QStringLiteral("Processing token %1 (term)")
                          .arg(std::get<TermPtr>(token) ? QStringLiteral("group") : QString()));
            step.left = token;
        }
        if (next < count) {
            if (const QString* following = stringToken(tokens.at(next))) {
                // An operator after an operand overrides one written as its prefix.
                if (isOneOf(*following, {"+", "AND", "&&"})) {
                    ++next;
                } else if (isOneOf(*following, {"OR", "||", "|"})) {
                    ++next;
                    step.operatorType = ZRQueryTermOperatorTypeOR;
                } else if (isOneOf(*following, {"NOT", "-"})) {
                    ++next;
                    step.operatorType = ZRQueryTermOperatorTypeNOT;
                }
            }
        }
        steps.push_back(std::move(step));
        position = next;
    }

    TermPtr chain;
    bool negated = false;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        ++m_steps;
        if (!it->negation) {
            // A chain ending in a group: the group's chain is the rest.
            if (chain && !chain->rightExpression() && chain->operatorType() == ZRQueryTermOperatorTypeAND) {
                if (TermPtr group = chain->leftTerm(); group && group->rightExpression())
                    chain = std::move(group);
            }
            chain = ZRQueryTerm::create(std::move(it->left), std::move(chain), it->operatorType);
            negated = false;
            continue;
        }
        // "NOT NOT a" is "NOT a": one negation per run.
        if (!chain || negated)
            continue;
        negated = true;
        const TermPtr rest = chain->rightExpression();
        if (!rest) {
            chain->setOperatorType(ZRQueryTermOperatorTypeNOT);
            continue;
        }
        // «NOT a OR b»: the one operator of the head cannot hold both the
        // negation and the join, so the negated operand becomes a group of
        // its own: (NOT a) OR b.
        const unsigned join = chain->operatorType();
        chain->setRightExpression(nullptr);
        chain->setOperatorType(ZRQueryTermOperatorTypeNOT);
        chain = ZRQueryTerm::create(chain, rest, join);
    }
    return chain;
}
