#pragma once

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <functional>

// Character classes and small text rules of the CSL processor.
namespace zr::csl {

// A set of texts for the small groups disambiguation looks through again and
// again: a short list while it holds few texts, a hash beyond that. (A hash
// of strings takes a block of over a thousand bytes for its first entry, and
// each such block makes the allocator tidy up all its small free blocks.)
class TextSet {
public:
    // YES when the text was not in the set yet.
    bool insert(const QString& text)
    {
        if (m_hashed.isEmpty()) {
            for (const QString& held : std::as_const(m_listed)) {
                if (held == text)
                    return false;
            }
            if (m_listed.size() < listedAtMost) {
                m_listed.append(text);
                return true;
            }
            for (const QString& held : std::as_const(m_listed))
                m_hashed.insert(held);
            m_listed.clear();
        }
        if (m_hashed.contains(text))
            return false;
        m_hashed.insert(text);
        return true;
    }
    qsizetype size() const { return m_hashed.isEmpty() ? m_listed.size() : m_hashed.size(); }

private:
    static constexpr qsizetype listedAtMost = 16;
    QVarLengthArray<QString, listedAtMost> m_listed;
    QSet<QString> m_hashed;
};

// Tab and the space separators (Unicode category Zs); line breaks are not
// white space here.
bool isWhitespace(QChar c);
// Unicode punctuation (categories P*).
bool isPunctuation(QChar c);
// Letters, marks and numbers.
bool isAlphanumeric(QChar c);
// "+-,.;?!": punctuation that separates parts of a reference.
bool isSeparatorPunctuation(QChar c);
// The separators and ":": marks that, met twice at a seam, are written once.
bool isUndoubledPunctuation(QChar c);
// ".?!"
bool isEndOfSentencePunctuation(QChar c);
// "?!"
bool isEndOfSentencePunctuationExceptPeriod(QChar c);
// "-‐‑‒–—,;/+": what separates pages in a page value.
bool isPageRangeSeparator(QChar c);
bool containsPageRangeSeparator(const QString& text);

bool startsWithWhitespace(const QString& text);
bool endsWithWhitespace(const QString& text);

// Whether a text holds numbers and nothing else: numbers that may carry a
// prefix or suffix of letters ("D2", "2b", "L2d"), separated by commas,
// hyphens (or en dashes) or ampersands, with or without spaces ("2, 3",
// "2-4", "2 & 4"). "2nd" is numeric; "second" and "2nd edition" are not.
bool isNumericText(const QString& text);
// The pieces of a numeric text (see `isNumericText`) in order: numbers with
// their affixes, and the separators between them as written.
struct NumericPiece {
    QString text;
    bool separator = false;
};
QList<NumericPiece> numericPieces(const QString& text);

// Lower-case roman numerals; "0" for zero, the decimal digits for 6,000 and
// above (and for negative numbers).
QString romanString(qint64 number);

// Whether the value holds a number (an integer or a floating-point type); a
// text of digits does not count.
bool isNumberValue(const QVariant& value);

// The truth value of a variable: booleans as they are, numbers when not zero,
// texts when they begin (after blanks, a sign and zeros) with Y, y, T, t or a
// digit 1-9; anything else is false.
bool truthValue(const QVariant& value);

// A sort key's text as it orders first, the way a reader looks a name up:
// letters without accents or case ("Émile" files with "Emile", "Ødegård"
// with "Odegard", "ß" as "ss"), punctuation left out and white space as one
// space between words, which orders before any letter ("Dubois, J., Hall"
// before "Dubois, J. R.", "Dale, Z." before "Dalebout, A."); symbols and
// digits stay.
QString sortFoldedText(const QString& text);

// How sort keys order: by their folded texts, runs of digits by their numeric
// value (so "9" sorts before "10"); texts that fold alike are still told
// apart, case-insensitively, then by the case, with the numeric comparison
// when the two texts differ in length. -1, 0 or 1.
int compareSortTexts(const QString& text, const QString& other);
// The same with the folded texts made beforehand, so that a sort folds each
// text once.
int compareSortTexts(const QString& text, const QString& folded, const QString& other, const QString& otherFolded);

// Texts that many items read on one thread repeat (an author's name, a
// journal, a publisher, the memo key of a sort key): `sharedText` answers the
// copy kept of an equal text, or keeps this one, so that every item holding it
// holds one copy. Names, other values and keys are kept apart, so that many
// values of one item each do not crowd out the names or the few keys. A table
// keeps at most `sharedTextLimit` texts: when full it lets go of the texts
// only it still holds, and starts over when most are still held elsewhere; it
// holds no text for longer than that.
enum class SharedTextKind { Name, Value, Key };
inline constexpr qsizetype sharedTextLimit = 16384;
QString sharedText(const QString& text, SharedTextKind kind);

// The text with every typewriter apostrophe (') written as the typographic
// one (’): "O’Brien", "children’s".
QString withTypographicApostrophes(const QString& text);

// The key under which an item answers the end of a date range of a date
// variable ("issued"): the composed-date code of the end, or an empty text
// for a range left open ("1987–"). The variable itself answers the start.
QString dateRangeEndKey(const QString& dateVariable);

// Whether the first word (the first run of letters, digits and apostrophes)
// has no capital: "the", "2nd", not "iPhone" nor "Mars".
bool firstWordIsLowercase(const QString& text);

// Where the first word starts: the first letter or digit (the text's length
// when it has none).
qsizetype firstWordStart(const QString& text);
// Upper-cases the first letter of the first word (after any opening quote
// or bracket); the rest stays as it is.
QString sentenceCase(const QString& text);
// Upper-cases the first letter of every word in lower case, except the stop
// words (articles, conjunctions, prepositions, also of several words such as
// "according to") that neither begin nor end the text nor follow a colon,
// question or exclamation mark. Words with a capital
// of their own ("iPad", "DNA") stay as they are. `isProtected`, when given,
// says which UTF-16 positions must not change (text marked as not to be
// case-converted). Without `stopWordsLower` every word in lower case gets its
// capital, stop words too.
QString titleCase(
    const QString& text, const std::function<bool(qsizetype)>& isProtected = {}, bool stopWordsLower = true);

} // namespace zr::csl
