#pragma once

#include <QString>
#include <QStringView>

// The field-code detection a term runs on a word when it is made, also used
// by the tokenizer to decide where a word with a code starts a new token.
namespace zr::search::query {

struct DetectedOperand {
    // The word without its prefix or tag, trimmed of spaces and tabs; the
    // identifier alone when one was detected.
    QString text;
    // Null for all fields.
    QString fieldCode;
    // From detectFieldCodeOf: the operand is the word itself, and text is
    // left null.
    bool wholeWord = false;
};

// In order: a code of the dictionary as a "[code]" tag at the end or a
// "code:" prefix (whichever code comes first in the dictionary; the tag when
// both are the same code); then the prefixes "intitle:", "author:" and
// "patent:"; then, for a word without code or with "ALL", a year or year
// span (DP), a DOI, an ISBN, an arXiv identifier (ID), an e-mail address
// (AD), an "arxiv:" prefix (ID), or a number of six digits or more (ID).
DetectedOperand detectFieldCode(const QString& word);
// The same for a word not yet held as a string of its own; where the operand
// is the word itself, wholeWord tells so instead (the caller has that string,
// or will).
DetectedOperand detectFieldCodeOf(QStringView word);

// The first place of the character in the text; -1 for none. For the short
// words of a query: QStringView's own character search goes the way of its
// general string search, many times slower on them.
inline qsizetype indexOfCharacter(QStringView text, char16_t character)
{
    const char16_t* const begin = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (begin[i] == character)
            return i;
    }
    return -1;
}

inline bool holdsCharacter(QStringView text, char16_t character)
{
    return indexOfCharacter(text, character) >= 0;
}

} // namespace zr::search::query
