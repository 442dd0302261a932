#pragma once

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// One object of the active document, named by kind and 1-based position
// among the objects of that kind in its parent's story; it holds nothing of
// the word processor and is resolved again on every use. A list of references
// is a snapshot: objects inserted or deleted afterwards shift the indices.
class ZRMWReference : public ZRManuscriptObject {
public:
    enum Kind : quint64 {
        Field = 1,
        Footnote = 2,
        Endnote = 3,
        Table = 4,
        TextBox = 5,
        Shape = 6,
        InlineShape = 7,
    };

    ZRMWReference(quint64 type, quint64 index, std::shared_ptr<const ZRMWReference> parent = nullptr)
        : m_type(type), m_index(index), m_parent(std::move(parent))
    {
    }

    quint64 type() const { return m_type; }
    quint64 index() const { return m_index; }
    // The note or text box whose story holds the object; none for the main text.
    const std::shared_ptr<const ZRMWReference>& parentContainer() const { return m_parent; }
    bool isFootnote() const { return m_type == Footnote; }
    bool isEndnote() const { return m_type == Endnote; }
    // "field at index 3 in footnote at index 1 in active document"
    QString description() const override;
    static QString kindWord(quint64 type);

private:
    quint64 m_type;
    quint64 m_index;
    std::shared_ptr<const ZRMWReference> m_parent;
};
using ZRMWReferenceRef = std::shared_ptr<const ZRMWReference>;

// Positions [start, end) of one story: the main text, or the story inside a
// note or text box. Positions are the word processor's own.
struct ZRMWSpan {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const ZRMWSpan&) const = default;
};

enum class ZRMWStoryType { MainText, Footnotes, Endnotes, TextFrame, Other };

// Where a new field goes: over a span of a story (null story: the main text),
// or at the selection. The field is made where the span ends; the span's own
// text stays.
struct ZRMWFieldPlace {
    bool atSelection = false;
    ZRMWReferenceRef story;
    ZRMWSpan span;
};

// The character format found at a position; a value that is not there or of
// the wrong kind is an invalid variant.
struct ZRMWFont {
    QVariant name;
    QVariant size;
    QVariant bold;
    QVariant italic;
};

// The objects, properties and commands of a word processor's active document
// that the Word handler uses. Every call may fail (none, false); nothing
// raises. Counts, spans and texts are asked anew at each call.
class ZRMWDocumentModel {
public:
    virtual ~ZRMWDocumentModel();

    // Objects: fields in a story (no parent: the main text), or the
    // document's notes, tables, text boxes, shapes and inline shapes.
    virtual std::optional<qint64> countObjects(quint64 kind, const ZRMWReference* parent) = 0;
    virtual std::optional<ZRMWSpan> fieldCodeSpan(const ZRMWReference& field) = 0;
    virtual std::optional<ZRMWSpan> fieldResultSpan(const ZRMWReference& field) = 0;
    // The field's code; its result (the empty text when it has none).
    virtual std::optional<QString> fieldCode(const ZRMWReference& field) = 0;
    virtual std::optional<QString> fieldResult(const ZRMWReference& field) = 0;
    virtual bool setFieldCode(const ZRMWReference& field, const QString& code) = 0;
    virtual bool deleteField(const ZRMWReference& field) = 0;
    // The character format at the start of the field's result.
    virtual std::optional<ZRMWFont> fontAtFieldResult(const ZRMWReference& field) = 0;
    virtual bool setFontOfFieldResult(const ZRMWReference& field, const ZRMWFont& font) = 0;
    // Puts RTF (of our own writing) in place of the field's result.
    virtual bool pasteRTFIntoFieldResult(const ZRMWReference& field, const QByteArray& rtf) = 0;
    // The word processor's "adjust word spacing on paste" setting; none where
    // it has no such setting.
    virtual std::optional<bool> pasteAdjustsWordSpacing() = 0;
    virtual bool setPasteAdjustsWordSpacing(bool value) = 0;
    // Puts the insertion point directly behind the field.
    virtual bool selectBehindField(const ZRMWReference& field) = 0;
    // Makes a field with the code (none: an empty code) at the place; the new
    // field's reference when the word processor names it, null when it made
    // the field without naming it; none when the command failed.
    virtual std::optional<ZRMWReferenceRef> makeField(const ZRMWFieldPlace& place, const QString& code) = 0;

    // Where a note, table, text box or shape sits in the main text: a note's
    // reference mark, a table's text, a box's or shape's anchor.
    virtual std::optional<ZRMWSpan> objectSpan(const ZRMWReference& object) = 0;
    // Whether the object has a story of its own (notes, text boxes, shapes,
    // inline shapes).
    virtual bool hasStory(const ZRMWReference& object) = 0;
    // The words of the story, each with its span and its content (none when
    // the content is not a text).
    struct Word {
        std::optional<ZRMWSpan> span;
        std::optional<QString> content;
    };
    virtual std::optional<QList<Word>> storyWords(const ZRMWReference& story) = 0;
    // The words of a text as a word processor counts them: a run of
    // characters other than white space with the white space after it.
    static QList<ZRMWSpan> wordSpans(const QString& text);
    virtual std::optional<QString> storyContent(const ZRMWReference& story) = 0;
    virtual bool setStoryContent(const ZRMWReference& story, const QString& text) = 0;
    // Removes the character with the 1-based number from the story.
    virtual bool deleteStoryCharacter(const ZRMWReference& story, qint64 number) = 0;

    // The main text.
    virtual std::optional<qint64> mainTextEnd() = 0;
    virtual std::optional<qint64> endOfDocumentPosition() = 0;
    // The text of a main-text range; none when the range is not valid. The
    // text may be longer or shorter than the range.
    virtual std::optional<QString> mainTextContent(ZRMWSpan span) = 0;
    virtual bool isValidMainTextSpan(ZRMWSpan span) = 0;
    virtual bool deleteMainText(ZRMWSpan span) = 0;
    virtual bool insertMainText(qint64 position, const QString& text) = 0;

    // The selection.
    virtual std::optional<ZRMWSpan> selectionSpan() = 0;
    virtual std::optional<ZRMWStoryType> selectionStoryType() = 0;
    virtual bool selectMainText(ZRMWSpan span) = 0;
    // Replaces the selection's text.
    virtual bool setSelectionContent(const QString& text) = 0;
    virtual bool typeText(const QString& text) = 0;

    // Notes: a new note of the kind at the selection; its reference.
    virtual std::optional<ZRMWReferenceRef> makeNote(quint64 kind) = 0;
    // Turns every note of the kind into a note of the other kind.
    virtual bool convertNotes(quint64 fromKind) = 0;

    // "show revisions" and "track revisions" of the document.
    enum class RevisionSetting { Shown, Tracked };
    virtual std::optional<bool> revisionSetting(RevisionSetting setting) = 0;
    virtual bool setRevisionSetting(RevisionSetting setting, bool value) = 0;

    // Custom document properties, 1-based; name and value may be of any kind.
    virtual std::optional<qint64> customPropertyCount() = 0;
    virtual QVariant customPropertyName(qint64 index) = 0;
    virtual QVariant customPropertyValue(qint64 index) = 0;
    virtual bool setCustomPropertyValue(qint64 index, const QString& value) = 0;
    virtual bool makeCustomProperty(const QString& name, const QString& value) = 0;

    // The document's path: a colon-separated path with the volume first in
    // Word, any value when it answers something else.
    virtual QVariant documentPath() = 0;
    // The document's file name; nothing where the path names the file itself.
    virtual QVariant documentName() { return {}; }
};
