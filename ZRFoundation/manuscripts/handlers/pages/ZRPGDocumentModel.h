#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// What the Pages handlers ask of the first document of a Pages process, in
// Pages' own terms: its body text, its characters (numbered from 1, as Pages
// counts them, which may be more than the body text it hands out holds), the
// insertion points before and after a character, the selection, and the
// character and paragraph properties of character ranges. Every call may
// fail (none, false); nothing raises.
class ZRPGDocumentModel {
public:
    enum class CharacterProperty { Italic, Bold, Subscript, Superscript, UnderlineType, CapitalizationType };
    enum class ParagraphProperty { LeftIndent, FirstLineIndent, LineSpacing, SpaceAfter };
    enum class RulerUnits { Centimeters, Points, Picas, Other };
    // The values of the underline and capitalization types.
    static inline const QString singleUnderline = QStringLiteral("sngl");
    static inline const QString noUnderline = QStringLiteral("none");
    static inline const QString allCaps = QStringLiteral("caps");
    static inline const QString normalCaps = QStringLiteral("capn");

    virtual ~ZRPGDocumentModel();

    // Whether there is a first document answering to body text and select.
    virtual bool hasDocument() = 0;
    // The body text; none when there is none or the answer is no text.
    virtual std::optional<QString> bodyText() = 0;
    // The number of characters of the document; none when the answer is no number.
    virtual std::optional<qint64> characterCount() = 0;
    // Characters `from` through `to` of the body text, one text per character;
    // none when the answer is no list.
    virtual std::optional<QStringList> characters(qint64 from, qint64 to) = 0;
    virtual bool selectCharacters(qint64 from, qint64 to) = 0;
    // Selects the insertion point after the character (0: before character 1).
    virtual bool selectInsertionPointAfter(qint64 number) = 0;
    virtual bool selectInsertionPointAfterLastCharacter() = 0;
    virtual bool setSelectionText(const QString& text) = 0;
    virtual bool deleteCharacters(qint64 from, qint64 to) = 0;
    // Sets the text of the insertion point after the character (0: before
    // character 1).
    virtual bool setInsertionPointText(qint64 after, const QString& text) = 0;
    virtual bool setCharacterProperty(qint64 from, qint64 to, CharacterProperty property, const QVariant& value) = 0;
    virtual bool setParagraphProperty(qint64 from, qint64 to, ParagraphProperty property, double value) = 0;
    virtual std::optional<RulerUnits> rulerUnits() = 0;
};
