#pragma once

#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <initializer_list>

// The marker the joining of a suffix leaves on the suffix's characters: a
// period that ends a suffix swallows punctuation that would follow it.
inline const QString ZRCSLSuffixMarkerName = QStringLiteral("csl_suffix");
// The marker on rendered terms, date parts, names and the item's own prefix
// and suffix: a separator at the end of such text belongs to it (an
// abbreviating period) and is never replaced by a following separator.
inline const QString ZRCSLPeriodNotEndOfSentenceMarkerName = QStringLiteral("period_not_end_of_sentence");

// The display an element's output takes in a bibliography entry (its
// "display" attribute): carried as style names by the finished text's runs,
// so that a writer can set each part in its own block.
inline const QString ZRCSLDisplayBlockStyleName = QStringLiteral("csl-block");
inline const QString ZRCSLDisplayLeftMarginStyleName = QStringLiteral("csl-left-margin");
inline const QString ZRCSLDisplayRightInlineStyleName = QStringLiteral("csl-right-inline");
inline const QString ZRCSLDisplayIndentStyleName = QStringLiteral("csl-indent");

// A set of the style names ZRMutableStyledString defines (and the display
// names above), kept as bits: the
// styles an element gives its text are made for every element of every item,
// and a hash set of names for each would cost a heap block (and the heap's
// upkeep) every time. Names that are no such style are not kept.
class ZRCSLTextStyles {
public:
    ZRCSLTextStyles() = default;
    ZRCSLTextStyles(const QSet<QString>& names); // NOLINT(google-explicit-constructor): a set of names is one
    ZRCSLTextStyles(std::initializer_list<QString> names);

    void insert(const QString& name);
    bool isEmpty() const { return m_bits == 0; }
    quint32 bits() const { return m_bits; }
    QSet<QString> names() const;
    bool operator==(const ZRCSLTextStyles&) const = default;

private:
    quint32 m_bits = 0;
};

// Styled text while a citation item renders: text whose characters carry style
// names (those of ZRMutableStyledString) and the two joining markers above.
// The rendering edits it at both ends and inside (quotes, tabs, punctuation);
// the attributes are kept as runs of characters that carry the same ones, of
// which a rendered text has a few, where a word for each character would
// make every entry's text a large heap block. `styledString()` gives the
// finished ZRMutableStyledString without the markers.
//
// Style names other than the ones ZRMutableStyledString defines and the
// display names are not kept.
class ZRCSLStyledText {
public:
    ZRCSLStyledText() = default;
    explicit ZRCSLStyledText(const QString& text, ZRCSLTextStyles styles = {});

    static ZRCSLStyledText fromStyledString(const ZRMutableStyledString& styled);
    // The HTML subset of styled text; null or empty text gives empty text.
    static ZRCSLStyledText fromHTML(const QString& html);

    // The finished styled text; the markers are dropped.
    ZRMutableStyledString styledString() const;
    // Styles by their bits, shared by every run that carries them.
    using StyleSets = QHash<quint32, QSet<QString>>;
    // Appends the finished text to `styled`, as `styledString()` would give
    // it; the runs take their style sets from `sets`, which keeps them for
    // later calls, so that text finished bit by bit (a bibliography entry
    // by entry) holds one set per kind of run, as one whole text would.
    void appendToStyledString(ZRMutableStyledString& styled, StyleSets& sets) const;
    QString htmlString() const { return styledString().htmlString(); }

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    QChar firstCharacter() const { return m_text.isEmpty() ? QChar() : m_text.front(); }
    QChar lastCharacter() const { return m_text.isEmpty() ? QChar() : m_text.back(); }

    // Styles and markers at a UTF-16 index (none outside the text).
    QSet<QString> stylesAtIndex(qsizetype index) const;
    bool hasSuffixMarkerAtIndex(qsizetype index) const;
    bool hasPeriodNotEndOfSentenceMarkerAtIndex(qsizetype index) const;

    void append(const QString& text, ZRCSLTextStyles styles = {});
    void append(const ZRCSLStyledText& other);
    void insert(qsizetype position, const QString& text, ZRCSLTextStyles styles = {});
    void insert(qsizetype position, const ZRCSLStyledText& other);
    void remove(qsizetype position, qsizetype length);
    // The new text takes the attributes of the first character it replaces
    // (of the character before it when it replaces nothing).
    void replace(qsizetype position, qsizetype length, const QString& text);
    // Replaces one character, keeping its styles and markers.
    void setCharacter(qsizetype index, QChar c);
    // Removes every occurrence of the character.
    void removeAll(QChar c);
    void removeLast() { remove(m_text.size() - 1, 1); }
    void removeFirst() { remove(0, 1); }

    // Adds the styles to every character.
    void addStyles(ZRCSLTextStyles styles);
    // Gives the text the formatting of the element that renders it: italics,
    // bold or small caps over text of the value that already carries the
    // same, or that is marked to take no formatting, set it back to normal.
    // `setBackToNormal` holds the styles the element sets to normal inside
    // an element that gives them: the text shows them undone.
    void applyFormatting(ZRCSLTextStyles styles, ZRCSLTextStyles setBackToNormal = {});
    // Gives the characters of a range that have no display yet the display
    // the name stands for (one of the display names above).
    void setDisplay(const QString& displayName, qsizetype position, qsizetype length);
    // The display name of a character (null when it has none).
    QString displayAtIndex(qsizetype index) const;
    // Replaces the styles of a range (markers and display stay).
    void setStyles(ZRCSLTextStyles styles, qsizetype position, qsizetype length);
    void markSuffix(qsizetype position, qsizetype length);
    void markPeriodNotEndOfSentence(qsizetype position, qsizetype length);
    void removeMarkers();

    // Gives back the room the text grew into beyond its length, for text
    // that is kept (a memoised output) rather than edited further.
    void squeeze();

    // Case conversions; characters styled "no case" keep their case.
    void convertToLowercase();
    void convertToUppercase();
    void convertToSentenceCase();
    // Title case; without `stopWordsLower` every word in lower case gets its
    // capital.
    void convertToTitleCase(bool stopWordsLower = true);

    bool operator==(const ZRCSLStyledText&) const = default;

private:
    // Characters in a row that carry the same attributes. The runs cover the
    // text in order; none is empty, and no two neighbours carry the same
    // attributes, so that equal texts have equal runs.
    struct Run {
        qsizetype length = 0;
        quint32 attributes = 0;
        bool operator==(const Run&) const = default;
    };
    using Runs = QVarLengthArray<Run, 4>;

    quint32 attributesAt(qsizetype index) const;
    // Makes `position` a boundary between runs; answers the index of the run
    // that starts there (the number of runs at the end of the text).
    qsizetype splitAt(qsizetype position);
    void insertRun(qsizetype position, qsizetype length, quint32 attributes);
    // Changes the attributes of the characters of a range.
    template <class Change> void changeAttributes(qsizetype position, qsizetype length, Change change);
    void mergeRuns();
    void setBits(quint32 bits, qsizetype position, qsizetype length);
    bool isProtected(qsizetype index) const;
    void convertRuns(QString (*conversion)(const QString&));

    QString m_text;
    Runs m_runs;
};
