#pragma once

#include "ZRFoundation/search/query/ZRQueryFieldCodeDetection.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"

#include <QVarLengthArray>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Reads the query language: free words, "quoted phrases", brackets, the
// operators AND (also "&&", "+", or nothing between operands), OR ("|", "||",
// a "?" prefix) and NOT ("!=", a "!" or "-" prefix), and field codes
// ("au:smith", "smith[au]"). Operators have no precedence and group to the
// right: «a AND b OR c» is a AND (b OR c).
//
// Any text gives tokens and a tree (or none): an opening bracket without
// partner is stepped over, a closing one ends the chain there. Work is linear
// in the text, and groups nest at most maximumNestingDepth levels deep:
// brackets beyond that are dropped, their contents staying in the outermost
// group kept. A parser is made for one query and runs on the caller's thread.
class ZRQueryParser {
public:
    static constexpr int maximumNestingDepth = 64;

    // The tree of the text; null when it gives no term.
    std::shared_ptr<ZRQueryTerm> parseQueryString(const QString& query);

    // The tokens in query order: words and phrases (with or without field
    // code), "OR", "NOT", "(" and ")". Empty for an empty text.
    QStringList tokenizeQueryString(const QString& query) const;
    // The tokens of a stretch of text holding no bracket, quote or newline.
    QStringList parsedTokensForWord(const QString& word) const;

    // The tree of a list of tokens, which may hold terms as well as strings.
    std::shared_ptr<ZRQueryTerm> parseTokens(const QList<ZRQueryExpression>& tokens);

    // The steps of parseTokens. collapseBrackets replaces every bracketed group
    // of inputArray by one term (or by nothing for a group that gives none),
    // innermost first, in one walk. collapseTokensInRange replaces the range
    // (its brackets included) by the term of its tokens and answers it.
    // processTokenArray builds the chain of the tokens from the index up to
    // the end or to a closing bracket.
    void collapseBrackets();
    std::shared_ptr<ZRQueryTerm> collapseTokensInRange(qsizetype location, qsizetype length);
    std::shared_ptr<ZRQueryTerm> processTokenArray(const QList<ZRQueryExpression>& tokens, qsizetype index) const;

    const QList<ZRQueryExpression>& inputArray() const { return m_inputArray; }
    // The levels of groups the last collapseBrackets made, at most
    // maximumNestingDepth.
    int maximumBracketDepth() const { return m_maximumDepth; }
    // The work done since the parser was made: tokens looked at while
    // collapsing and building chains, and terms made. It grows with the
    // number of tokens, whatever their nesting.
    qsizetype steps() const { return m_steps; }

private:
    template <typename List> void tokenizeInto(const QString& query, List& tokens) const;
    template <typename List> void appendWordTokens(QStringView word, List& tokens) const;
    std::shared_ptr<ZRQueryTerm> buildChain(
        QList<ZRQueryExpression>::const_iterator begin, QList<ZRQueryExpression>::const_iterator end) const;

    // A token the tokenizer made of one word it had already run the field-code
    // detection on, with what that gave: its term takes the result instead
    // of detecting again. Found by the token's characters (held here, so
    // they stay where they are), as tokens are moved but not changed.
    struct KnownOperand {
        QString token;
        zr::search::query::DetectedOperand operand;
    };
    void rememberOperand(const QString& token, zr::search::query::DetectedOperand operand) const;
    const zr::search::query::DetectedOperand* knownOperand(const QString& token) const;
    void sortOperands();
    void forgetOperands();
    static constexpr qsizetype knownOperandsLookedThrough = 16;

    QList<ZRQueryExpression> m_inputArray;
    mutable QVarLengthArray<KnownOperand, 16> m_knownOperands;
    mutable bool m_knownOperandsSorted = false;
    int m_maximumDepth = 0;
    mutable qsizetype m_steps = 0;
};

// A text for the log: strings as they are, terms as their description.
QString ZRQueryTokensDescription(const QList<ZRQueryExpression>& tokens);
