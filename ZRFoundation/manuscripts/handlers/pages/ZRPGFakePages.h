#pragma once

#include "ZRFoundation/manuscripts/handlers/pages/ZRPGDocumentModel.h"

#include <QHash>
#include <QList>
#include <QVariantMap>

#include <mutex>

// A Pages document held in memory, for tests and benchmarks: characters as
// Pages counts them, some of them hidden from the body text it hands out (as
// Pages counts objects in the text that its body text leaves out), each with
// its character properties; the paragraph settings made, the selection, and
// every call in order. Each call can be switched to fail, at once or from its
// n-th use on.
class ZRPGFakePages : public ZRPGDocumentModel {
public:
    enum class Call {
        BodyText, CharacterCount, Characters, SelectCharacters, SelectInsertionPoint, SelectAfterLast,
        SetSelectionText, DeleteCharacters, SetInsertionPointText, SetCharacterProperty, SetParagraphProperty,
        RulerUnits,
    };
    struct ParagraphSetting {
        qint64 from = 0;
        qint64 to = 0;
        ParagraphProperty property = ParagraphProperty::LeftIndent;
        double value = 0;
        bool operator==(const ParagraphSetting&) const = default;
    };

    // The document's text; each character listed in `hidden` (0-based
    // indexes of the text) is counted by Pages but left out of the body text.
    void setText(const QString& text, const QList<qsizetype>& hidden = {});
    void setHasDocument(bool has);
    void setRulerUnits(std::optional<RulerUnits> units);
    // The call fails from its `fromUse`-th use on (1: at once); 0 lets it work.
    void failCall(Call call, int fromUse = 1);
    // The call fails at its `use`-th use alone.
    void failUse(Call call, int use);

    // Every character Pages counts, hidden ones included.
    QString fullText() const;
    QVariant characterPropertyAt(qint64 number, CharacterProperty property) const;
    QList<ParagraphSetting> paragraphSettings() const;
    // The selected characters (from > to: the insertion point after `to`).
    std::pair<qint64, qint64> selection() const;
    // Every character range selected, in order.
    QList<std::pair<qint64, qint64>> selectedRanges() const;
    QList<Call> calls() const;
    int callCount(Call call) const;
    void clearCalls();

    bool hasDocument() override;
    std::optional<QString> bodyText() override;
    std::optional<qint64> characterCount() override;
    std::optional<QStringList> characters(qint64 from, qint64 to) override;
    bool selectCharacters(qint64 from, qint64 to) override;
    bool selectInsertionPointAfter(qint64 number) override;
    bool selectInsertionPointAfterLastCharacter() override;
    bool setSelectionText(const QString& text) override;
    bool deleteCharacters(qint64 from, qint64 to) override;
    bool setInsertionPointText(qint64 after, const QString& text) override;
    bool setCharacterProperty(qint64 from, qint64 to, CharacterProperty property, const QVariant& value) override;
    bool setParagraphProperty(qint64 from, qint64 to, ParagraphProperty property, double value) override;
    std::optional<RulerUnits> rulerUnits() override;

private:
    struct Character {
        QChar character;
        bool hidden = false;
        QHash<int, QVariant> properties;
    };
    bool enter(Call call);
    bool validRange(qint64 from, qint64 to) const;
    void insertAt(qsizetype index, const QString& text);

    mutable std::mutex m_mutex;
    QList<Character> m_characters;
    bool m_hasDocument = true;
    std::optional<RulerUnits> m_units = RulerUnits::Centimeters;
    QList<ParagraphSetting> m_paragraphs;
    qint64 m_selectionFrom = 1;
    qint64 m_selectionTo = 0;
    QList<std::pair<qint64, qint64>> m_selectedRanges;
    QList<Call> m_calls;
    QHash<int, int> m_failFrom;
    QHash<int, int> m_uses;
    QHash<int, int> m_failOnce;
};
