#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace zr {

// Orders two texts as a file browser orders file names: by the collation rules
// of the locale, runs of digits by their numeric value ("Chapter 2" before
// "Chapter 10"), case ignored, accents still told apart. Answers -1, 0 or 1.
int finderCompare(const QString& text, const QString& other, const QLocale& locale);
// The same in the current locale.
int finderCompare(const QString& text, const QString& other);

// How far the other text is from holding the words of the text, lower being
// closer: both texts in canonical form (letter case folded, line breaks as spaces), each word of the
// text costs the edit distance to the nearest word of the other text (an
// exact match costs 0, a missing word its length), and the sum is divided by
// the length of the text's canonical form without white space. 0 when every
// word occurs, 1 when none comes near; 1 for a text without words. The work
// is bounded: the first 64 words of the text (each up to 64 characters) are
// weighed against the words of the first 4,096 characters of the other text.
double normalizedScoreComparingWithString(const QString& text, const QString& other);

// The weighted word distance behind normalizedScoreComparingWithString, not
// yet divided by the text's length: each word of the text that occurs in the
// other text earns `matchGain` (subtracted), a word with no nearer word than
// its own length costs that length times `missingCost`, and any other word
// costs its edit distance to the nearest word. The same bounds apply.
double compareWithString(const QString& text, const QString& other, double matchGain, double missingCost);

// The words of one text made ready once for weighing against many others
// (the hits of one search): the same answers as the two functions above.
class WordComparison {
public:
    explicit WordComparison(const QString& text);
    double normalizedScoreComparingWithString(const QString& other) const;
    double compareWithString(const QString& other, double matchGain, double missingCost) const;

private:
    QStringList m_words;
    qsizetype m_length = 0;
};

} // namespace zr
