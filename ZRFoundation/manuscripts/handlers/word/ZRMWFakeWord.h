#pragma once

#include "ZRFoundation/manuscripts/handlers/word/ZRMWDocumentModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <mutex>

class ZRPasteboard;

// A word processor in this process with Word's positions, for the handler's
// tests and benchmarks. Each story is a text in which a field is written
// "\x13 code \x14 result \x15" ("\x13 code \x15" without a result), so that a
// field with a code of c characters spans c + 2 positions, c + r + 3 with a
// result of r; a note's reference mark is one "\x02" in the main text.
// Tables, text boxes, shapes and inline shapes sit over fixed spans of the
// main text (moved by insertions and deletions before them); text boxes have
// a story of their own. The text of a range leaves the field markers and codes
// out, as Word's does. The RTF of a paste goes through the fake's pasteboard,
// whose contents are put back afterwards. Every command can be made to fail,
// and the calls are counted.
class ZRMWFakeWord : public ZRMWDocumentModel {
public:
    enum class Call {
        CountObjects,
        FieldCodeSpan,
        FieldResultSpan,
        FieldCode,
        FieldResult,
        SetFieldCode,
        DeleteField,
        FontAtFieldResult,
        SetFontOfFieldResult,
        PasteRTF,
        PasteAdjustsWordSpacing,
        SetPasteAdjustsWordSpacing,
        SelectBehindField,
        MakeField,
        ObjectSpan,
        HasStory,
        StoryWords,
        StoryContent,
        SetStoryContent,
        DeleteStoryCharacter,
        MainTextEnd,
        EndOfDocumentPosition,
        MainTextContent,
        IsValidMainTextSpan,
        DeleteMainText,
        InsertMainText,
        SelectionSpan,
        SelectionStoryType,
        SelectMainText,
        SetSelectionContent,
        TypeText,
        MakeNote,
        ConvertNotes,
        RevisionSetting,
        SetRevisionSetting,
        CustomPropertyCount,
        CustomPropertyName,
        CustomPropertyValue,
        SetCustomPropertyValue,
        MakeCustomProperty,
        DocumentPath,
    };
    static constexpr int callKinds = int(Call::DocumentPath) + 1;

    static constexpr char16_t fieldBegin = 0x13;
    static constexpr char16_t fieldSeparator = 0x14;
    static constexpr char16_t fieldEnd = 0x15;
    static constexpr char16_t noteMark = 0x02;

    ZRMWFakeWord();
    ~ZRMWFakeWord() override;

    // Building the main text.
    void appendText(const QString& text);
    void appendField(const QString& code, const QString& result);
    // A note at the end of the main text; its story may hold fields (use
    // fieldText). Answers the note's index among its kind.
    qint64 appendNote(quint64 kind, const QString& story);
    // An object over main-text positions [start, end); a text box gets the story.
    void addObject(quint64 kind, ZRMWSpan span, const QString& story = {});
    // "\x13 code \x14 result \x15" for stories built by hand.
    static QString fieldText(const QString& code, const QString& result);

    QString mainStory() const;
    QString storyOf(quint64 kind, qint64 index) const;
    qint64 noteCount(quint64 kind) const;

    // The selection: a span of the main text, or of a note's or text box's
    // story; `other` puts it in a story no citation may go (a header).
    void setSelection(ZRMWSpan span, quint64 storyKind = 0, qint64 storyIndex = 0);
    void setSelectionInOtherStory();
    // A field at the current selection would be made there; the next
    // selection the handler left.
    ZRMWSpan currentSelection() const;

    // A command fails its next `times` calls (-1: always, 0: never again).
    void setFailing(Call call, int times = -1);
    int callCount(Call call) const;
    int totalCalls() const;
    void resetCallCounts();

    // Rewrites the text answered for a main-text range (to make it longer or
    // shorter than the range); none answers no text.
    using ContentFilter = std::function<std::optional<QString>(ZRMWSpan span, const QString& text)>;
    void setContentFilter(ContentFilter filter);

    void setFont(const ZRMWFont& font);
    ZRMWFont lastFontSet() const;
    int fontSets() const;
    void setPasteAdjust(bool value);
    bool pasteAdjust() const;
    // Every value the setting was given, in order.
    QList<bool> pasteAdjustHistory() const;
    // The pasteboard the pastes go through (a memory one unless set).
    void setPasteboard(std::shared_ptr<ZRPasteboard> pasteboard);
    std::shared_ptr<ZRPasteboard> pasteboard() const;
    // The RTF of each paste, in order, and what the pasteboard held while it
    // was pasted.
    QList<QByteArray> pastedRTF() const;

    void setRevisions(bool shown, bool tracked);
    bool revisionsShown() const;
    bool revisionsTracked() const;
    // Every value "track revisions" was set to, in order.
    QList<bool> trackedHistory() const;
    QList<bool> shownHistory() const;

    void addCustomProperty(const QVariant& name, const QVariant& value);
    QList<std::pair<QVariant, QVariant>> customProperties() const;
    void setDocumentPath(const QVariant& path);
    void setDocumentName(const QVariant& name);
    // Saves the document as a minimal .docx: the main text in one paragraph
    // with fields as "w:fldChar" and "w:instrText", the notes' parts, and the
    // text-valued custom properties in "docProps/custom.xml".
    bool saveAsDocx(const QString& path) const;

    // The model.
    std::optional<qint64> countObjects(quint64 kind, const ZRMWReference* parent) override;
    std::optional<ZRMWSpan> fieldCodeSpan(const ZRMWReference& field) override;
    std::optional<ZRMWSpan> fieldResultSpan(const ZRMWReference& field) override;
    std::optional<QString> fieldCode(const ZRMWReference& field) override;
    std::optional<QString> fieldResult(const ZRMWReference& field) override;
    bool setFieldCode(const ZRMWReference& field, const QString& code) override;
    bool deleteField(const ZRMWReference& field) override;
    std::optional<ZRMWFont> fontAtFieldResult(const ZRMWReference& field) override;
    bool setFontOfFieldResult(const ZRMWReference& field, const ZRMWFont& font) override;
    bool pasteRTFIntoFieldResult(const ZRMWReference& field, const QByteArray& rtf) override;
    std::optional<bool> pasteAdjustsWordSpacing() override;
    bool setPasteAdjustsWordSpacing(bool value) override;
    bool selectBehindField(const ZRMWReference& field) override;
    std::optional<ZRMWReferenceRef> makeField(const ZRMWFieldPlace& place, const QString& code) override;
    std::optional<ZRMWSpan> objectSpan(const ZRMWReference& object) override;
    bool hasStory(const ZRMWReference& object) override;
    std::optional<QList<Word>> storyWords(const ZRMWReference& story) override;
    std::optional<QString> storyContent(const ZRMWReference& story) override;
    bool setStoryContent(const ZRMWReference& story, const QString& text) override;
    bool deleteStoryCharacter(const ZRMWReference& story, qint64 number) override;
    std::optional<qint64> mainTextEnd() override;
    std::optional<qint64> endOfDocumentPosition() override;
    std::optional<QString> mainTextContent(ZRMWSpan span) override;
    bool isValidMainTextSpan(ZRMWSpan span) override;
    bool deleteMainText(ZRMWSpan span) override;
    bool insertMainText(qint64 position, const QString& text) override;
    std::optional<ZRMWSpan> selectionSpan() override;
    std::optional<ZRMWStoryType> selectionStoryType() override;
    bool selectMainText(ZRMWSpan span) override;
    bool setSelectionContent(const QString& text) override;
    bool typeText(const QString& text) override;
    std::optional<ZRMWReferenceRef> makeNote(quint64 kind) override;
    bool convertNotes(quint64 fromKind) override;
    std::optional<bool> revisionSetting(RevisionSetting setting) override;
    bool setRevisionSetting(RevisionSetting setting, bool value) override;
    std::optional<qint64> customPropertyCount() override;
    QVariant customPropertyName(qint64 index) override;
    QVariant customPropertyValue(qint64 index) override;
    bool setCustomPropertyValue(qint64 index, const QString& value) override;
    bool makeCustomProperty(const QString& name, const QString& value) override;
    QVariant documentPath() override;
    QVariant documentName() override;

private:
    struct Note {
        quint64 kind;
        QString story;
    };
    struct Object {
        quint64 kind;
        ZRMWSpan span;
        QString story;
    };
    struct FieldPositions {
        qsizetype begin;
        qsizetype separator; // -1 without a result
        qsizetype end;
    };

    bool enter(Call call);
    // Types or sets the text over the selection in its story (the two differ
    // only in the call they count).
    bool replaceSelection(Call call, const QString& text);
    QString* storyText(const ZRMWReference* story);
    qsizetype noteSlot(quint64 kind, qint64 index) const;
    qsizetype objectSlot(quint64 kind, qint64 index) const;
    static QList<FieldPositions> fieldsOf(const QString& story);
    std::optional<FieldPositions> fieldAt(const ZRMWReference& field, QString** story);
    static QString visibleText(const QString& story, qsizetype start, qsizetype end);
    void insertIntoStory(QString* story, qsizetype position, const QString& text);
    void removeFromStory(QString* story, qsizetype start, qsizetype length);

    mutable std::mutex m_mutex;
    QString m_main;
    QList<Note> m_notes; // in the order of their marks
    QList<Object> m_objects;
    // The selection's story: 0 the main text, else a note or text box kind.
    quint64 m_selectionKind = 0;
    qint64 m_selectionIndex = 0;
    bool m_selectionOther = false;
    ZRMWSpan m_selection;
    std::array<int, callKinds> m_counts{};
    std::array<int, callKinds> m_failing{};
    ContentFilter m_contentFilter;
    ZRMWFont m_font;
    ZRMWFont m_lastFontSet;
    int m_fontSets = 0;
    bool m_pasteAdjust = true;
    QList<bool> m_pasteAdjustHistory;
    std::shared_ptr<ZRPasteboard> m_pasteboard;
    QList<QByteArray> m_pasted;
    bool m_shown = false;
    bool m_tracked = false;
    QList<bool> m_shownHistory;
    QList<bool> m_trackedHistory;
    QList<std::pair<QVariant, QVariant>> m_properties;
    QVariant m_path;
    QVariant m_name;
};
