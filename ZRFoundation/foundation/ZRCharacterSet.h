#pragma once

#include <QString>

#include <functional>
#include <memory>

// A set of characters (Unicode code points), asked one character at a time.
// Either an explicit list of characters or a rule; copies are cheap.
class ZRCharacterSet {
public:
    // The empty set.
    ZRCharacterSet();

    // The characters of the text.
    static ZRCharacterSet characterSetWithCharactersInString(const QString& characters);
    // The characters for which the rule answers true.
    static ZRCharacterSet characterSetWithPredicate(std::function<bool(char32_t)> predicate);

    bool characterIsMember(char32_t c) const;

    // The characters not in this set.
    ZRCharacterSet invertedSet() const;

private:
    explicit ZRCharacterSet(std::function<bool(char32_t)> predicate);
    std::shared_ptr<const std::function<bool(char32_t)>> m_predicate;
};
