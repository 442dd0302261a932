/*
 * Represents listed and rule-based sets alike as one immutable predicate behind a shared pointer,
 * which copies and inverted sets share.
 */
#include "ZRFoundation/foundation/ZRCharacterSet.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <vector>

ZRCharacterSet::ZRCharacterSet()
    : ZRCharacterSet([](char32_t) { return false; })
{ }

ZRCharacterSet::ZRCharacterSet(std::function<bool(char32_t)> predicate)
    : m_predicate(std::make_shared<const std::function<bool(char32_t)>>(std::move(predicate)))
{ }

ZRCharacterSet ZRCharacterSet::characterSetWithCharactersInString(const QString& characters)
{
    std::vector<char32_t> members;
    // Decoding to UCS-4 joins surrogate pairs, so a character beyond U+FFFF becomes one member,
    // not two.
    for (const char32_t c : QStringView(characters).toUcs4())
        members.push_back(c);
    // binary_search() in the predicate relies on this order, and unique() drops only neighbouring
    // duplicates.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return ZRCharacterSet(
        [members = std::move(members)](char32_t c) { return std::binary_search(members.begin(), members.end(), c); });
}

ZRCharacterSet ZRCharacterSet::characterSetWithPredicate(std::function<bool(char32_t)> predicate)
{
    // Calling an empty std::function would throw, so a missing rule gives the empty set.
    if (!predicate)
        return ZRCharacterSet();
    return ZRCharacterSet(std::move(predicate));
}

bool ZRCharacterSet::characterIsMember(char32_t c) const
{
    return (*m_predicate)(c);
}

ZRCharacterSet ZRCharacterSet::invertedSet() const
{
    return ZRCharacterSet([inner = m_predicate](char32_t c) { return !(*inner)(c); });
}
