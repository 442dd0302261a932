#pragma once

#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermToken.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

namespace zr::test::query {

// The display tokens as one text: "(,a,|,b,)".
inline QString tokenTexts(const QList<ZRQueryTermToken>& tokens)
{
    QStringList texts;
    for (const ZRQueryTermToken& token : tokens)
        texts.append(token.token());
    return texts.join(QLatin1Char(','));
}

// Every word token with its term's code: "AU=john smith", "=x".
inline QStringList codedWords(const QList<ZRQueryTermToken>& tokens)
{
    QStringList words;
    for (const ZRQueryTermToken& token : tokens) {
        if (token.type() == ZRQueryTermToken::Query)
            words.append(token.fieldCode() + QLatin1Char('=') + token.token());
    }
    return words;
}

// The deepest nesting of groups (left expressions that are terms).
inline int groupDepth(const std::shared_ptr<ZRQueryTerm>& root)
{
    int deepest = 0;
    std::vector<std::pair<std::shared_ptr<ZRQueryTerm>, int>> pending;
    if (root)
        pending.emplace_back(root, 0);
    while (!pending.empty()) {
        auto [term, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (const auto left = term->leftTerm())
            pending.emplace_back(left, depth + 1);
        if (const auto right = term->rightExpression())
            pending.emplace_back(right, depth);
    }
    return deepest;
}

} // namespace zr::test::query
