#include "ZRFoundation/search/query/ZRQueryParser.h"

#include "ZRFoundation/search/query/ZRQueryFieldCodeDetection.h"
#include "platform/core/ZRLog.h"

#include <QVarLengthArray>

#include <algorithm>
#include <optional>
#include <type_traits>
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
    // Letters, digits and most punctuation lie between the delimiters: one
    // test tells most characters apart.
    const char16_t u = c.unicode();
    if (u > u')' && u < 0x85)
        return false;
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('"') || isNewline(c);
}

template <std::size_t N> bool isOneOf(QStringView text, const QLatin1StringView (&words)[N])
{
    for (const QLatin1StringView word : words) {
        if (text == word)
            return true;
    }
    return false;
}

constexpr QLatin1StringView andWords[] = {QLatin1StringView("AND"), QLatin1StringView("&&")};
constexpr QLatin1StringView orWords[] = {QLatin1StringView("OR"), QLatin1StringView("|"), QLatin1StringView("||")};
constexpr QLatin1StringView notWords[] = {QLatin1StringView("NOT"), QLatin1StringView("!=")};
constexpr QLatin1StringView andJoins[] = {QLatin1StringView("+"), QLatin1StringView("AND"), QLatin1StringView("&&")};
constexpr QLatin1StringView orJoins[] = {QLatin1StringView("OR"), QLatin1StringView("||"), QLatin1StringView("|")};
constexpr QLatin1StringView notJoins[] = {QLatin1StringView("NOT"), QLatin1StringView("-")};

bool isFieldCodeStandingAlone(const QString& code)
{
    // These codes are two to four letters, beginning with one of these.
    if (code.size() < 2 || code.size() > 4 || !zr::search::query::holdsCharacter(u"DIA", code.front().unicode()))
        return false;
    return code == ZRQueryTermFieldCodeDatePublished || code == ZRQueryTermFieldCodeDOI
        || code == ZRQueryTermFieldCodeISBN || code == ZRQueryTermFieldCodeIdentifier
        || code == ZRQueryTermFieldCodeAffiliation;
}

const QString* stringToken(const ZRQueryExpression& token)
{
    return std::get_if<QString>(&token);
}

const QString* stringToken(const QString& token)
{
    return &token;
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
    m_inputArray.clear();
    // Room for the tokens a query of this length usually gives (a token and
    // its space take three characters or more), so the list is seldom grown.
    m_inputArray.reserve(std::clamp<qsizetype>(query.size() / 3 + 4, 16, 256));
    forgetOperands();
    tokenizeInto(query, m_inputArray);
    sortOperands();
    ZRLogInfo(QStringLiteral("Preparsed tokens: %1").arg(ZRQueryTokensDescription(m_inputArray)));
    if (m_inputArray.isEmpty())
        return nullptr;
    collapseBrackets();
    return buildChain(m_inputArray.cbegin(), m_inputArray.cend());
}

template <typename List> void ZRQueryParser::tokenizeInto(const QString& query, List& tokens) const
{
    const qsizetype length = query.size();
    qsizetype position = 0;
    while (position < length) {
        qsizetype end = position;
        while (end < length && !isDelimiter(query.at(end)))
            ++end;
        if (end > position) {
            appendWordTokens(QStringView(query).sliced(position, end - position), tokens);
            position = end;
            continue;
        }
        const QChar delimiter = query.at(position++);
        if (isNewline(delimiter))
            continue;
        if (delimiter == QLatin1Char('(')) {
            tokens.append(openBracket);
            continue;
        }
        if (delimiter == QLatin1Char(')')) {
            tokens.append(closeBracket);
            continue;
        }
        // A phrase runs to the next double quote, or to the end of the text.
        // An empty one ("" followed by more text) is the token «""», and its
        // closing quote is stepped past like any other.
        qsizetype close = position;
        while (close < length && query.at(close) != QLatin1Char('"'))
            ++close;
        QString phrase;
        // A short field-code prefix just before the phrase ("ti:", "1au:") is
        // the phrase's code.
        if (!tokens.isEmpty()) {
            if (const QString* last = stringToken(tokens.constLast());
                last && last->endsWith(QLatin1Char(':')) && last->size() <= 5) {
                phrase = *last;
                tokens.removeLast();
            }
        }
        phrase.reserve(phrase.size() + close - position + 2);
        phrase += QLatin1Char('"');
        phrase += QStringView(query).sliced(position, close - position);
        phrase += QLatin1Char('"');
        position = close < length ? close + 1 : length;
        tokens.append(phrase);
    }
}

QStringList ZRQueryParser::tokenizeQueryString(const QString& query) const
{
    QStringList tokens;
    tokenizeInto(query, tokens);
    return tokens;
}

QStringList ZRQueryParser::parsedTokensForWord(const QString& word) const
{
    QStringList tokens;
    appendWordTokens(word, tokens);
    return tokens;
}

template <typename List> void ZRQueryParser::appendWordTokens(QStringView word, List& tokens) const
{
    // Only tokens that become terms of this parser are worth remembering.
    constexpr bool remember = std::is_same_v<List, QList<ZRQueryExpression>>;
    using zr::search::query::DetectedOperand;
    // The words gathered for the next token, joined by single spaces: the
    // pieces are cut from the word at single spaces, so what they make is
    // the stretch of the word from the first kept piece to the last one,
    // and it becomes a string once, when it is a token.
    const QChar* bufferBegin = nullptr;
    const QChar* bufferEnd = nullptr;
    auto bufferIsEmpty = [&] { return bufferBegin == bufferEnd; };
    auto setBuffer = [&](QStringView piece) {
        bufferBegin = piece.data();
        bufferEnd = piece.data() + piece.size();
    };
    // The detection of the buffer while it holds exactly one detected word.
    std::optional<DetectedOperand> bufferOperand;
    auto flush = [&] {
        if (!bufferIsEmpty()) {
            QString token = QStringView(bufferBegin, bufferEnd).toString();
            if constexpr (remember) {
                if (bufferOperand)
                    rememberOperand(token, std::move(*bufferOperand));
            }
            tokens.append(std::move(token));
        }
        bufferBegin = bufferEnd = nullptr;
        bufferOperand.reset();
    };
    auto appendToBuffer = [&](QStringView piece) {
        // An empty piece adds nothing to an empty buffer, and only its
        // joining space to one that holds words.
        if (bufferIsEmpty())
            setBuffer(piece);
        else
            bufferEnd = piece.data() + piece.size();
    };
    auto take = [&](QStringView piece) {
        // Operator words are one to three characters and begin with one of
        // these; most words are told apart by that alone.
        const bool operatorLike = piece.size() >= 1 && piece.size() <= 3
            && zr::search::query::holdsCharacter(u"A&O|N!", piece.front().unicode());
        if (operatorLike && isOneOf(piece, andWords)) {
            flush();
        } else if (operatorLike && isOneOf(piece, orWords)) {
            flush();
            tokens.append(orWord);
        } else if (operatorLike && isOneOf(piece, notWords)) {
            flush();
            tokens.append(notWord);
        } else if (piece.size() >= 2 && piece.startsWith(u'?')) {
            flush();
            tokens.append(orWord);
            setBuffer(piece.sliced(1));
        } else if (piece.size() >= 2 && (piece.startsWith(u'!') || piece.startsWith(u'-'))) {
            flush();
            tokens.append(notWord);
            setBuffer(piece.sliced(1));
        } else if (piece.endsWith(u']') && piece.contains(u'[')) {
            // A tag closes the words before it into one token: «john smith[au]».
            bufferOperand.reset();
            appendToBuffer(piece);
            flush();
        } else {
            DetectedOperand operand = zr::search::query::detectFieldCodeOf(piece);
            if (operand.fieldCode.isEmpty()) {
                const bool alone = bufferIsEmpty();
                appendToBuffer(piece);
                if (alone)
                    bufferOperand = std::move(operand);
                else
                    bufferOperand.reset();
            } else if (isFieldCodeStandingAlone(operand.fieldCode)) {
                flush();
                const QString token = piece.toString();
                tokens.append(token);
                if constexpr (remember)
                    rememberOperand(token, std::move(operand));
            } else {
                // The code covers the words that follow: «au:john smith».
                flush();
                setBuffer(piece);
                bufferOperand = std::move(operand);
            }
        }
    };
    // The pieces between single spaces (empty ones too), each split again at
    // "+" with an AND between its parts.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i < word.size() && word.at(i) != QLatin1Char(' '))
            continue;
        const QStringView piece = word.sliced(start, i - start);
        start = i + 1;
        qsizetype partStart = 0;
        for (qsizetype j = 0; j <= piece.size(); ++j) {
            if (j < piece.size() && piece.at(j) != QLatin1Char('+'))
                continue;
            if (partStart > 0)
                take(andWord);
            take(piece.sliced(partStart, j - partStart));
            partStart = j + 1;
        }
    }
    flush();
}

void ZRQueryParser::rememberOperand(const QString& token, zr::search::query::DetectedOperand operand) const
{
    if (operand.wholeWord)
        operand.text = token;
    m_knownOperands.append({token, std::move(operand)});
    m_knownOperandsSorted = false;
}

const zr::search::query::DetectedOperand* ZRQueryParser::knownOperand(const QString& token) const
{
    const QChar* characters = token.constData();
    auto same = [&](const KnownOperand& known) {
        return known.token.constData() == characters && known.token.size() == token.size();
    };
    // A short query's list is looked through; a long one's was sorted by
    // where the characters are, and is searched.
    if (m_knownOperands.size() <= knownOperandsLookedThrough) {
        for (const KnownOperand& known : m_knownOperands) {
            if (same(known))
                return &known.operand;
        }
        return nullptr;
    }
    if (!m_knownOperandsSorted)
        return nullptr;
    auto before = [](const KnownOperand& known, const QChar* at) { return std::less<>()(known.token.constData(), at); };
    const auto found = std::lower_bound(m_knownOperands.cbegin(), m_knownOperands.cend(), characters, before);
    return found != m_knownOperands.cend() && same(*found) ? &found->operand : nullptr;
}

void ZRQueryParser::sortOperands()
{
    if (m_knownOperands.size() <= knownOperandsLookedThrough)
        return;
    std::sort(m_knownOperands.begin(), m_knownOperands.end(), [](const KnownOperand& a, const KnownOperand& b) {
        return std::less<>()(a.token.constData(), b.token.constData());
    });
    m_knownOperandsSorted = true;
}

void ZRQueryParser::forgetOperands()
{
    m_knownOperands.clear();
    m_knownOperandsSorted = false;
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::parseTokens(const QList<ZRQueryExpression>& tokens)
{
    m_inputArray = tokens;
    forgetOperands();
    collapseBrackets();
    return buildChain(m_inputArray.cbegin(), m_inputArray.cend());
}

void ZRQueryParser::collapseBrackets()
{
    // One walk: the tokens of the open brackets are the tail of one list,
    // each open bracket remembering where its own begin. A closing bracket
    // turns the innermost open bracket's tokens into their term, so inner
    // groups collapse before the groups around them and each token is looked
    // at once. A closing bracket with nothing open stays in the list (it ends
    // the chain there) and does not count below depth 0.
    //
    // Levels are counted from the inside: a group whose term would hold
    // maximumNestingDepth levels of groups is not made, its brackets are
    // dropped and its tokens stay where they are, in the list around it, so
    // what they held stays in the outermost group kept. A chain that ends in
    // a group takes the group's chain as its rest (brackets around the right
    // side of a chain say what the chain means anyway), so the brackets a long
    // chain's description writes around its right side cost no level.
    struct Open {
        std::size_t start = 0;
        int levels = 0; // held by its groups before its last token
    };
    m_maximumDepth = 0;
    const bool bracketed = std::any_of(m_inputArray.cbegin(), m_inputArray.cend(), [](const ZRQueryExpression& token) {
        const QString* text = stringToken(token);
        return text && (*text == openBracket || *text == closeBracket);
    });
    if (!bracketed)
        return;
    QList<ZRQueryExpression> tokens;
    tokens.reserve(m_inputArray.size());
    QVarLengthArray<int, 32> groupLevels; // per token: the levels of a group, -1 for others
    QVarLengthArray<Open, 8> open{Open{}};
    auto cost = [&](std::size_t index) { return groupLevels[index] < 0 ? 0 : groupLevels[index] + 1; };
    auto append = [&](ZRQueryExpression token, int levels) {
        Open& list = open.back();
        if (tokens.size() > qsizetype(list.start))
            list.levels = std::max(list.levels, cost(std::size_t(tokens.size()) - 1));
        tokens.append(std::move(token));
        groupLevels.push_back(levels);
    };
    // The levels of the term the innermost open bracket's tokens give: a last
    // group that becomes the rest of the chain before it adds none.
    auto levelsOf = [&](const Open& list) {
        const std::size_t end = std::size_t(tokens.size());
        if (end == list.start)
            return 0;
        int lastCost = cost(end - 1);
        if (groupLevels[end - 1] >= 0 && end - list.start >= 2) {
            const QString* before = stringToken(tokens.at(qsizetype(end) - 2));
            const TermPtr& group = std::get<TermPtr>(tokens.at(qsizetype(end) - 1));
            if (group && group->rightExpression() && !(before && (*before == notWord || *before == QLatin1String("-"))))
                lastCost = groupLevels[end - 1];
        }
        return std::max(list.levels, lastCost);
    };

    for (ZRQueryExpression& token : m_inputArray) {
        ++m_steps;
        const QString* text = stringToken(token);
        if (text && *text == openBracket) {
            open.push_back(Open{std::size_t(tokens.size())});
            continue;
        }
        if (text && *text == closeBracket && open.size() > 1) {
            const Open group = open.back();
            open.pop_back();
            const int levels = levelsOf(group);
            Open& around = open.back();
            if (levels >= maximumNestingDepth) {
                if (group.start > around.start && std::size_t(tokens.size()) > group.start)
                    around.levels = std::max(around.levels, cost(group.start - 1));
                around.levels = std::max(around.levels, group.levels);
                continue;
            }
            const TermPtr term = buildChain(tokens.cbegin() + qsizetype(group.start), tokens.cend());
            tokens.resize(qsizetype(group.start));
            groupLevels.resize(qsizetype(group.start));
            if (term) {
                append(term, levels);
                m_maximumDepth = std::max(m_maximumDepth, levels + 1);
            }
            continue;
        }
        append(std::move(token), -1);
    }
    ZRLogInfo(QStringLiteral("Maximum bracket depth: %1").arg(m_maximumDepth));
    if (open.size() > 1) {
        // Brackets never closed stay, before what followed them.
        QList<ZRQueryExpression> result;
        result.reserve(tokens.size() + open.size());
        qsizetype next = 1;
        for (qsizetype i = 0; i <= tokens.size(); ++i) {
            while (next < open.size() && open[next].start == std::size_t(i)) {
                result.append(openBracket);
                ++next;
            }
            if (i < tokens.size())
                result.append(std::move(tokens[i]));
        }
        tokens = std::move(result);
    }
    m_inputArray = std::move(tokens);
    ZRLogInfo(QStringLiteral("After collapsing: %1").arg(ZRQueryTokensDescription(m_inputArray)));
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::collapseTokensInRange(qsizetype location, qsizetype length)
{
    if (location < 0 || length < 0 || location + length > m_inputArray.size())
        return nullptr;
    const TermPtr term = buildChain(m_inputArray.cbegin() + location, m_inputArray.cbegin() + location + length);
    m_inputArray.remove(location, length);
    if (term)
        m_inputArray.insert(location, term);
    return term;
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::processTokenArray(
    const QList<ZRQueryExpression>& tokens, qsizetype index) const
{
    if (index < 0 || index >= tokens.size())
        return nullptr;
    return buildChain(tokens.cbegin() + index, tokens.cend());
}

std::shared_ptr<ZRQueryTerm> ZRQueryParser::buildChain(
    QList<ZRQueryExpression>::const_iterator begin, QList<ZRQueryExpression>::const_iterator end) const
{
    // The chain is read left to right into its operands, then made from its
    // end: each term holds the rest, with no call per token.
    struct Step {
        ZRQueryExpression left;
        // What the tokenizer's detection gave for the word, when it ran one.
        const zr::search::query::DetectedOperand* known = nullptr;
        unsigned operatorType = ZRQueryTermOperatorTypeAND;
        bool negation = false;
    };
    QVarLengthArray<Step, 16> steps;
    for (auto position = begin; position != end;) {
        ++m_steps;
        const ZRQueryExpression& token = *position;
        auto next = position + 1;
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
                steps.push_back({QString(), nullptr, ZRQueryTermOperatorTypeNOT, true});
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
                step.known = knownOperand(*text);
            }
        } else {
            ZRLogInfo(QStringLiteral("Processing token %1 (term)")
                          .arg(std::get<TermPtr>(token) ? std::get<TermPtr>(token)->description() : QString()));
            step.left = token;
        }
        if (next != end) {
            const QString* following = stringToken(*next);
            // Joining words are one to three characters and begin with one
            // of these; most operands are told apart by that alone.
            if (following
                && (following->size() < 1 || following->size() > 3
                    || !zr::search::query::holdsCharacter(u"+A&O|N-", following->front().unicode())))
                following = nullptr;
            if (following) {
                // An operator after an operand overrides one written as its prefix.
                if (isOneOf(*following, andJoins)) {
                    ++next;
                } else if (isOneOf(*following, orJoins)) {
                    ++next;
                    step.operatorType = ZRQueryTermOperatorTypeOR;
                } else if (isOneOf(*following, notJoins)) {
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
            // A chain ending in a group: the group's chain is the rest. The
            // chain here is always a term this loop made, seen by nobody else
            // yet: it is read without its lock (the group is another's).
            if (chain && !chain->m_right && chain->m_operatorType == ZRQueryTermOperatorTypeAND) {
                if (const auto* group = std::get_if<TermPtr>(&chain->m_left);
                    group && *group && (*group)->rightExpression())
                    chain = TermPtr(*group);
            }
            if (it->known)
                chain = ZRQueryTerm::createDetected(
                    it->known->text, it->known->fieldCode, std::move(chain), it->operatorType);
            else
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
