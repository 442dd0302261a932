/*
 * Holds a word-processor document in memory as strings and answers document-model calls from it,
 * with call counts and failures that can be set per call. A story is raw text in which marker
 * characters delimit fields and stand for notes; m_notes keeps the notes in the order of their
 * marks in m_main. The setup and inspection methods near the top read or change this state under
 * m_mutex without being counted, while the model methods also pass through enter(), which counts
 * the call and may refuse it. Edits go through insertIntoStory() and removeFromStory(), which keep
 * notes and object spans in step with the main text. saveAsDocx() writes the same state as a
 * zipped package of XML parts.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"

#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "platform/pasteboard/ZRPasteboard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Turns <, >, & and the double quote into entities, so the result fits both element text and
// double-quoted attributes, such as the property names in saveAsDocx().
QString fakeXMLEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Gives no run for empty text, so callers can flush an empty buffer freely. The xml:space
// attribute keeps leading and trailing blanks, which matter because one sentence may be split over
// several runs.
QString fakeRun(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(fakeXMLEscaped(text));
}

// The runs of a story: its text, its fields as field characters and codes;
// each note mark calls `note` for its run.
QString fakeRunsOf(const QString& story, const std::function<QString()>& note)
{
    // Text waits in `pending` until a field or note interrupts it, so what stands before a marker
    // is written before the marker's own runs.
    QString runs;
    QString pending;
    QString code;
    // Text is outside a field, Code lies between the begin mark and the separator, and Result
    // between the separator and the end mark. A story of a, begin, X, separator, b, end, c gives
    // the runs a, begin, code X, separate, b, end, c.
    enum { Text, Code, Result } state = Text;
    for (const QChar c : story) {
        const char16_t u = c.unicode();
        if (u == ZRMWFakeWord::fieldBegin) {
            runs += fakeRun(pending);
            pending.clear();
            code.clear();
            runs += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>");
            state = Code;
        } else if ((u == ZRMWFakeWord::fieldSeparator || u == ZRMWFakeWord::fieldEnd) && state == Code) {
            // A field without a separator closes straight from Code: its end mark writes the code,
            // a "separate" and an "end", so the output has the same shape as that of a field with
            // an empty result.
            runs += QStringLiteral("<w:r><w:instrText xml:space=\"preserve\">%1</w:instrText></w:r>").arg(fakeXMLEscaped(code));
            runs += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>");
            state = Result;
            if (u == ZRMWFakeWord::fieldEnd) {
                runs += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
                state = Text;
            }
        } else if (u == ZRMWFakeWord::fieldEnd && state == Result) {
            runs += fakeRun(pending);
            pending.clear();
            runs += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
            state = Text;
        } else if (u == ZRMWFakeWord::noteMark && state == Text && note) {
            // Text before the mark is flushed first, or the reference would land ahead of it. When
            // `note` is null, as for the stories of notes themselves, this branch is skipped and
            // the mark is kept as an ordinary character.
            runs += fakeRun(pending);
            pending.clear();
            runs += note();
        } else if (state == Code) {
            code += c;
        } else {
            pending += c;
        }
    }
    return runs + fakeRun(pending);
}

// Creates the missing parent folders first, since opening a file for writing does not. Success
// means the file opened and write() took the whole UTF-8 data; an existing file is replaced.
bool fakeWriteFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const QByteArray data = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool fakeIsNoteKind(quint64 kind)
{
    return kind == ZRMWReference::Footnote || kind == ZRMWReference::Endnote;
}

} // namespace

// The pasteboard is set from the start because pasteRTFIntoFieldResult() uses it without a null
// check.
ZRMWFakeWord::ZRMWFakeWord()
    : m_font{QStringLiteral("Times New Roman"), 12.0, false, false},
      m_pasteboard(std::make_shared<ZRMemoryPasteboard>()),
      m_path(QStringLiteral("Macintosh HD:Users:writer:Manuscript.docx"))
{
}

ZRMWFakeWord::~ZRMWFakeWord() = default;

// Joins code and result with the field markers. An empty result drops the separator too, and
// fieldsOf() then reports the separator as -1, which the field methods treat as a field without a
// result.
QString ZRMWFakeWord::fieldText(const QString& code, const QString& result)
{
    if (result.isEmpty())
        return QChar(fieldBegin) + code + QChar(fieldEnd);
    return QChar(fieldBegin) + code + QChar(fieldSeparator) + result + QChar(fieldEnd);
}

void ZRMWFakeWord::appendText(const QString& text)
{
    const std::lock_guard lock(m_mutex);
    m_main += text;
}

void ZRMWFakeWord::appendField(const QString& code, const QString& result)
{
    const std::lock_guard lock(m_mutex);
    m_main += fieldText(code, result);
}

// Adds the mark and the note under one lock, both at the end, so the nth mark in m_main keeps
// belonging to the nth entry of m_notes. Returns the note's number among its own kind, from 1:
// after a footnote and an endnote, a further footnote gets 2.
qint64 ZRMWFakeWord::appendNote(quint64 kind, const QString& story)
{
    const std::lock_guard lock(m_mutex);
    m_main += QChar(noteMark);
    m_notes.append({kind, story});
    return std::count_if(m_notes.cbegin(), m_notes.cend(), [kind](const Note& note) { return note.kind == kind; });
}

// The span counts raw positions in m_main, markers included. Objects are numbered per kind in the
// order they are added here, not by where their spans lie.
void ZRMWFakeWord::addObject(quint64 kind, ZRMWSpan span, const QString& story)
{
    const std::lock_guard lock(m_mutex);
    m_objects.append({kind, span, story});
}

QString ZRMWFakeWord::mainStory() const
{
    const std::lock_guard lock(m_mutex);
    return m_main;
}

// `index` counts from 1 within the kind. An index without a match gives a null string, which
// isEmpty() does not tell apart from an empty story.
QString ZRMWFakeWord::storyOf(quint64 kind, qint64 index) const
{
    const std::lock_guard lock(m_mutex);
    if (fakeIsNoteKind(kind)) {
        const qsizetype slot = noteSlot(kind, index);
        return slot >= 0 ? m_notes.at(slot).story : QString();
    }
    const qsizetype slot = objectSlot(kind, index);
    return slot >= 0 ? m_objects.at(slot).story : QString();
}

qint64 ZRMWFakeWord::noteCount(quint64 kind) const
{
    const std::lock_guard lock(m_mutex);
    return std::count_if(m_notes.cbegin(), m_notes.cend(), [kind](const Note& note) { return note.kind == kind; });
}

// Kind 0 means the main text; otherwise kind and index name a story the way storyText() looks it
// up. The span is stored unchecked, and methods that edit at the selection test it against the
// story later.
void ZRMWFakeWord::setSelection(ZRMWSpan span, quint64 storyKind, qint64 storyIndex)
{
    const std::lock_guard lock(m_mutex);
    m_selection = span;
    m_selectionKind = storyKind;
    m_selectionIndex = storyIndex;
    m_selectionOther = false;
}

// Only raises the flag: span, kind and index stay, so currentSelection() and selectionSpan() go on
// returning the old span. setSelection() and selectMainText() lower the flag again.
void ZRMWFakeWord::setSelectionInOtherStory()
{
    const std::lock_guard lock(m_mutex);
    m_selectionOther = true;
}

ZRMWSpan ZRMWFakeWord::currentSelection() const
{
    const std::lock_guard lock(m_mutex);
    return m_selection;
}

// A positive number makes that many of the next calls fail, 0 lets them pass, and a negative
// number makes them fail until it is set anew; enter() does the counting down.
void ZRMWFakeWord::setFailing(Call call, int times)
{
    const std::lock_guard lock(m_mutex);
    m_failing[size_t(call)] = times;
}

int ZRMWFakeWord::callCount(Call call) const
{
    const std::lock_guard lock(m_mutex);
    return m_counts[size_t(call)];
}

int ZRMWFakeWord::totalCalls() const
{
    const std::lock_guard lock(m_mutex);
    int total = 0;
    for (const int count : m_counts)
        total += count;
    return total;
}

// Clears the counts only; failures set by setFailing() stay in force.
void ZRMWFakeWord::resetCallCounts()
{
    const std::lock_guard lock(m_mutex);
    m_counts.fill(0);
}

// The filter is applied in mainTextContent() alone, and an empty one switches it off.
void ZRMWFakeWord::setContentFilter(ContentFilter filter)
{
    const std::lock_guard lock(m_mutex);
    m_contentFilter = std::move(filter);
}

// Sets the font that fontAtFieldResult() reports for any field it finds. setFontOfFieldResult()
// does not change it; that call is recorded apart, for lastFontSet() and fontSets().
void ZRMWFakeWord::setFont(const ZRMWFont& font)
{
    const std::lock_guard lock(m_mutex);
    m_font = font;
}

ZRMWFont ZRMWFakeWord::lastFontSet() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastFontSet;
}

int ZRMWFakeWord::fontSets() const
{
    const std::lock_guard lock(m_mutex);
    return m_fontSets;
}

// Changes the setting without an entry in the history, so pasteAdjustHistory() shows just the
// changes made through setPasteAdjustsWordSpacing().
void ZRMWFakeWord::setPasteAdjust(bool value)
{
    const std::lock_guard lock(m_mutex);
    m_pasteAdjust = value;
}

bool ZRMWFakeWord::pasteAdjust() const
{
    const std::lock_guard lock(m_mutex);
    return m_pasteAdjust;
}

QList<bool> ZRMWFakeWord::pasteAdjustHistory() const
{
    const std::lock_guard lock(m_mutex);
    return m_pasteAdjustHistory;
}

// Must not be given null, because pasting dereferences the pointer directly.
void ZRMWFakeWord::setPasteboard(std::shared_ptr<ZRPasteboard> pasteboard)
{
    const std::lock_guard lock(m_mutex);
    m_pasteboard = std::move(pasteboard);
}

std::shared_ptr<ZRPasteboard> ZRMWFakeWord::pasteboard() const
{
    const std::lock_guard lock(m_mutex);
    return m_pasteboard;
}

QList<QByteArray> ZRMWFakeWord::pastedRTF() const
{
    const std::lock_guard lock(m_mutex);
    return m_pasted;
}

// Sets both values without touching the histories; these grow only through setRevisionSetting().
void ZRMWFakeWord::setRevisions(bool shown, bool tracked)
{
    const std::lock_guard lock(m_mutex);
    m_shown = shown;
    m_tracked = tracked;
}

bool ZRMWFakeWord::revisionsShown() const
{
    const std::lock_guard lock(m_mutex);
    return m_shown;
}

bool ZRMWFakeWord::revisionsTracked() const
{
    const std::lock_guard lock(m_mutex);
    return m_tracked;
}

QList<bool> ZRMWFakeWord::trackedHistory() const
{
    const std::lock_guard lock(m_mutex);
    return m_trackedHistory;
}

QList<bool> ZRMWFakeWord::shownHistory() const
{
    const std::lock_guard lock(m_mutex);
    return m_shownHistory;
}

// Takes variants, so names and values that are not strings can be stored as well. Such entries
// count and can be read through the model, but saveAsDocx() leaves them out.
void ZRMWFakeWord::addCustomProperty(const QVariant& name, const QVariant& value)
{
    const std::lock_guard lock(m_mutex);
    m_properties.append({name, value});
}

QList<std::pair<QVariant, QVariant>> ZRMWFakeWord::customProperties() const
{
    const std::lock_guard lock(m_mutex);
    return m_properties;
}

void ZRMWFakeWord::setDocumentPath(const QVariant& path)
{
    const std::lock_guard lock(m_mutex);
    m_path = path;
}

void ZRMWFakeWord::setDocumentName(const QVariant& name)
{
    const std::lock_guard lock(m_mutex);
    m_name = name;
}

// Builds the parts as strings, writes them to a temporary folder and zips that folder to `path`.
// The lock is held throughout, so the parts describe one state of the document.
bool ZRMWFakeWord::saveAsDocx(const QString& path) const
{
    const std::lock_guard lock(m_mutex);
    const QString w = QStringLiteral("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"");
    const QString header = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    // Walks through m_notes in step with the marks met in m_main.
    qsizetype noteIndex = 0;
    int footnoteIds = 0;
    int endnoteIds = 0;
    QString footnotes;
    QString endnotes;
    // Building the body also fills `footnotes` and `endnotes` through the callback, so it has to
    // run before notesPart() is given those strings.
    const QString body = fakeRunsOf(m_main, [&] {
        // A mark with no entry left in m_notes yields no run.
        if (noteIndex >= m_notes.size())
            return QString();
        const Note& note = m_notes.at(noteIndex++);
        const bool foot = note.kind == ZRMWReference::Footnote;
        // Each kind has its own ids from 1, since notesPart() gives -1 and 0 to the separators. A
        // footnote, an endnote and a footnote get the ids 1, 1 and 2.
        const int id = foot ? ++footnoteIds : ++endnoteIds;
        // The element name fills in the tags of both the note and its reference. The story's runs
        // are put in by the last arg() call, so a "%1" typed in a note is not taken for a
        // placeholder.
        const QString element = foot ? QStringLiteral("footnote") : QStringLiteral("endnote");
        (foot ? footnotes : endnotes) += QStringLiteral("<w:%1 w:id=\"%2\"><w:p><w:r><w:%1Ref/></w:r>%3</w:p></w:%1>")
                                             .arg(element)
                                             .arg(id)
                                             .arg(fakeRunsOf(note.story, nullptr));
        return QStringLiteral("<w:r><w:%1Reference w:id=\"%2\"/></w:r>").arg(element).arg(id);
    });
    const auto notesPart = [&](const QString& element, const QString& notes) {
        // The three strings go into one arg() call, which replaces the placeholders in a single
        // pass; chained calls would also replace a "%2" or "%3" occurring in the note text.
        return header + QStringLiteral("<w:%1s %2><w:%1 w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:%1>"
                                       "<w:%1 w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:%1>%3</w:%1s>")
                            .arg(element, w, notes);
    };
    QString properties;
    // Property ids start at 2 because 0 and 1 are reserved in this format.
    int pid = 2;
    for (const auto& [name, value] : m_properties) {
        // Values are written as vt:lpwstr, so pairs that do not hold two strings are passed over.
        // They use up no pid, and the written ids stay consecutive.
        if (name.typeId() != QMetaType::QString || value.typeId() != QMetaType::QString)
            continue;
        // The pid goes in first and alone; name and value follow together in one pass, so a
        // percent sign in the name cannot swallow the value.
        properties += QStringLiteral("<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"%1\" name=\"%2\"><vt:lpwstr>%3</vt:lpwstr></property>")
                          .arg(pid++)
                          .arg(fakeXMLEscaped(name.toString()), fakeXMLEscaped(value.toString()));
    }
    const QString office = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    const QString types = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    // The folder and its contents are deleted when this object goes out of scope, which happens
    // after the compressor has returned.
    QTemporaryDir folder;
    const QString root = folder.path();
    // The && chain stops at the first part that cannot be written, and then nothing is compressed.
    // The part names here must agree with the content types and relationship targets inside the
    // strings.
    const bool written = folder.isValid()
        && fakeWriteFile(root + QStringLiteral("/[Content_Types].xml"),
                         header + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                                 "<Override PartName=\"/word/document.xml\" ContentType=\"%1wordprocessingml.document.main+xml\"/>"
                                                 "<Override PartName=\"/word/footnotes.xml\" ContentType=\"%1wordprocessingml.footnotes+xml\"/>"
                                                 "<Override PartName=\"/word/endnotes.xml\" ContentType=\"%1wordprocessingml.endnotes+xml\"/>"
                                                 "<Override PartName=\"/docProps/custom.xml\" ContentType=\"%1custom-properties+xml\"/></Types>")
                                      .arg(types))
        && fakeWriteFile(root + QStringLiteral("/_rels/.rels"),
                         header + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                 "<Relationship Id=\"rId1\" Type=\"%1officeDocument\" Target=\"word/document.xml\"/>"
                                                 "<Relationship Id=\"rId2\" Type=\"%1custom-properties\" Target=\"docProps/custom.xml\"/></Relationships>")
                                      .arg(office))
        && fakeWriteFile(root + QStringLiteral("/word/_rels/document.xml.rels"),
                         header + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                 "<Relationship Id=\"rId1\" Type=\"%1footnotes\" Target=\"footnotes.xml\"/>"
                                                 "<Relationship Id=\"rId2\" Type=\"%1endnotes\" Target=\"endnotes.xml\"/></Relationships>")
                                      .arg(office))
        && fakeWriteFile(root + QStringLiteral("/word/document.xml"),
                         header + QStringLiteral("<w:document %1><w:body><w:p>%2</w:p></w:body></w:document>").arg(w, body))
        && fakeWriteFile(root + QStringLiteral("/word/footnotes.xml"), notesPart(QStringLiteral("footnote"), footnotes))
        && fakeWriteFile(root + QStringLiteral("/word/endnotes.xml"), notesPart(QStringLiteral("endnote"), endnotes))
        && fakeWriteFile(root + QStringLiteral("/docProps/custom.xml"),
                         header + QStringLiteral("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                                                 "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">%1</Properties>")
                                      .arg(properties));
    return written && ZRZIPCompressor().compressFileAtPath(root, path);
}

// ---------------------------------------------------------------------------
// Inner workings (the lock is held)

bool ZRMWFakeWord::enter(Call call)
{
    // Counted before the failure test, so refused calls appear in callCount() as well. Callers put
    // enter() first in their conditions for the same reason: a call with a bad argument still
    // counts.
    ++m_counts[size_t(call)];
    int& failing = m_failing[size_t(call)];
    if (failing == 0)
        return true;
    // With 2 set, two calls fail and the third passes. A negative number is never changed, so it
    // goes on failing.
    if (failing > 0)
        --failing;
    return false;
}

// Translates a number within one kind, from 1, to a position in the mixed list, from 0. With
// footnote, endnote, footnote, the second footnote is slot 2. An index of 0 or one past the last
// gives -1, as `seen` is at least 1 when compared.
qsizetype ZRMWFakeWord::noteSlot(quint64 kind, qint64 index) const
{
    qint64 seen = 0;
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        if (m_notes.at(i).kind == kind && ++seen == index)
            return i;
    }
    return -1;
}

// Same counting as noteSlot(), over m_objects.
qsizetype ZRMWFakeWord::objectSlot(quint64 kind, qint64 index) const
{
    qint64 seen = 0;
    for (qsizetype i = 0; i < m_objects.size(); ++i) {
        if (m_objects.at(i).kind == kind && ++seen == index)
            return i;
    }
    return -1;
}

// Finds the raw text a reference stands for; null means the main text. Footnotes, endnotes and
// text boxes have stories here, other types give null. The pointer leads into m_notes or
// m_objects, so it must not be kept across a change to those lists.
QString* ZRMWFakeWord::storyText(const ZRMWReference* story)
{
    if (!story)
        return &m_main;
    if (fakeIsNoteKind(story->type())) {
        const qsizetype slot = noteSlot(story->type(), qint64(story->index()));
        return slot >= 0 ? &m_notes[slot].story : nullptr;
    }
    if (story->type() == ZRMWReference::TextBox) {
        const qsizetype slot = objectSlot(story->type(), qint64(story->index()));
        return slot >= 0 ? &m_objects[slot].story : nullptr;
    }
    return nullptr;
}

// Lists complete fields in text order as positions of begin, separator and end, with -1 for a
// missing separator. A field is added only when its end mark is reached. A begin mark inside an
// open field starts afresh, so of nested fields only the innermost is listed.
QList<ZRMWFakeWord::FieldPositions> ZRMWFakeWord::fieldsOf(const QString& story)
{
    QList<FieldPositions> fields;
    qsizetype begin = -1;
    qsizetype separator = -1;
    for (qsizetype i = 0; i < story.size(); ++i) {
        const char16_t c = story.at(i).unicode();
        if (c == fieldBegin) {
            begin = i;
            separator = -1;
        } else if (c == fieldSeparator && begin >= 0) {
            separator = i;
        } else if (c == fieldEnd && begin >= 0) {
            fields.append({begin, separator, i});
            begin = -1;
        }
    }
    return fields;
}

// Resolves a field reference within the story of its parent, or the main text if it has none.
// Numbers run from 1, so field 1 is entry 0 of the list. `story` may be null and is written only
// on success.
std::optional<ZRMWFakeWord::FieldPositions> ZRMWFakeWord::fieldAt(const ZRMWReference& field, QString** story)
{
    if (field.type() != ZRMWReference::Field)
        return std::nullopt;
    QString* text = storyText(field.parentContainer().get());
    if (!text)
        return std::nullopt;
    const QList<FieldPositions> fields = fieldsOf(*text);
    if (field.index() < 1 || field.index() > quint64(fields.size()))
        return std::nullopt;
    if (story)
        *story = text;
    return fields.at(qsizetype(field.index() - 1));
}

QString ZRMWFakeWord::visibleText(const QString& story, qsizetype start, qsizetype end)
{
    // Field markers and codes are not part of the text; results are.
    QString text;
    bool inCode = false;
    // The scan starts at 0 even when `start` is later, because only the markers before it tell
    // whether `start` lies inside a code. For a, begin, X, separator, b, end, c, the range 2 to 7
    // gives "bc": the X at 2 is recognised as code. Note marks are kept in the text.
    for (qsizetype i = 0; i < story.size() && i < end; ++i) {
        const char16_t c = story.at(i).unicode();
        if (c == fieldBegin) {
            inCode = true;
            continue;
        }
        if (c == fieldSeparator || c == fieldEnd) {
            inCode = false;
            continue;
        }
        if (!inCode && i >= start)
            text += story.at(i);
    }
    return text;
}

// Inserts raw text and, in the main story, shifts the object spans. Neither m_notes nor
// m_selection is adjusted, so a caller that inserts a note mark must add the note too, as
// makeNote() does.
void ZRMWFakeWord::insertIntoStory(QString* story, qsizetype position, const QString& text)
{
    story->insert(position, text);
    if (story != &m_main)
        return;
    const qint64 length = text.size();
    for (Object& object : m_objects) {
        // Text inserted exactly at the start pushes the object along, while text inserted exactly
        // at its end stays outside. With three characters and the span 5 to 8, position 5 gives 8
        // to 11, position 6 gives 5 to 11, and position 8 changes nothing.
        const bool startMoves = object.span.start >= position;
        if (startMoves)
            object.span.start += length;
        // The second condition is for empty spans: 5 to 5 with an insertion at 5 must become 8 to
        // 8, or the end would fall behind the start.
        if (object.span.end > position || (startMoves && object.span.end == position))
            object.span.end += length;
    }
}

// Removes raw text and, for the main story, first brings notes and object spans into line. The
// marks have to be looked up before the text is cut, because afterwards they are gone.
void ZRMWFakeWord::removeFromStory(QString* story, qsizetype start, qsizetype length)
{
    if (story == &m_main) {
        // Notes whose marks go go with them.
        qsizetype noteIndex = 0;
        QList<qsizetype> gone;
        for (qsizetype i = 0; i < m_main.size(); ++i) {
            if (m_main.at(i).unicode() != noteMark)
                continue;
            if (i >= start && i < start + length)
                gone.append(noteIndex);
            ++noteIndex;
        }
        // Goes from the last to the first, as each removal shifts the later entries and would
        // spoil higher indexes still waiting.
        for (auto it = gone.crbegin(); it != gone.crend(); ++it)
            m_notes.removeAt(*it);
        const qint64 end = start + length;
        for (Object& object : m_objects) {
            // Positions past the cut move back, those inside it fall to its start, and earlier
            // ones stay. Cutting 3 characters at 4 turns 9 into 6, 5 into 4 and leaves 3. An
            // object whose text is cut entirely remains, with an empty span.
            const auto moved = [&](qint64 position) {
                return position >= end ? position - length : position > start ? qint64(start) : position;
            };
            object.span = {moved(object.span.start), moved(object.span.end)};
        }
    }
    story->remove(start, length);
}

// ---------------------------------------------------------------------------
// The model

std::optional<qint64> ZRMWFakeWord::countObjects(quint64 kind, const ZRMWReference* parent)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::CountObjects))
        return std::nullopt;
    // Fields are counted per story, so `parent` chooses where to look. The other kinds belong to
    // the document as a whole, and asking for them within a parent gives no answer.
    if (kind == ZRMWReference::Field) {
        QString* story = storyText(parent);
        return story ? std::optional<qint64>(fieldsOf(*story).size()) : std::nullopt;
    }
    if (parent)
        return std::nullopt;
    if (fakeIsNoteKind(kind))
        return std::count_if(m_notes.cbegin(), m_notes.cend(), [kind](const Note& note) { return note.kind == kind; });
    return std::count_if(m_objects.cbegin(), m_objects.cend(), [kind](const Object& object) { return object.kind == kind; });
}

// Covers the code without its markers, in raw positions: begin 1, separator 3 and end 5 give 2 to
// 3. Without a separator the end mark closes the code.
std::optional<ZRMWSpan> ZRMWFakeWord::fieldCodeSpan(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::FieldCodeSpan))
        return std::nullopt;
    const auto found = fieldAt(field, nullptr);
    if (!found)
        return std::nullopt;
    return ZRMWSpan{found->begin + 1, found->separator >= 0 ? found->separator : found->end};
}

std::optional<ZRMWSpan> ZRMWFakeWord::fieldResultSpan(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::FieldResultSpan))
        return std::nullopt;
    const auto found = fieldAt(field, nullptr);
    if (!found)
        return std::nullopt;
    // An empty result sits one position behind the code and its closing mark.
    if (found->separator < 0)
        return ZRMWSpan{found->end + 1, found->end + 1};
    return ZRMWSpan{found->separator + 1, found->end};
}

std::optional<QString> ZRMWFakeWord::fieldCode(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::FieldCode))
        return std::nullopt;
    QString* story = nullptr;
    const auto found = fieldAt(field, &story);
    if (!found)
        return std::nullopt;
    const qsizetype codeEnd = found->separator >= 0 ? found->separator : found->end;
    return story->mid(found->begin + 1, codeEnd - found->begin - 1);
}

std::optional<QString> ZRMWFakeWord::fieldResult(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::FieldResult))
        return std::nullopt;
    QString* story = nullptr;
    const auto found = fieldAt(field, &story);
    if (!found)
        return std::nullopt;
    // A field without a separator exists and has an empty result, which differs from the nullopt
    // for a field that was not found.
    if (found->separator < 0)
        return QString();
    return story->mid(found->separator + 1, found->end - found->separator - 1);
}

bool ZRMWFakeWord::setFieldCode(const ZRMWReference& field, const QString& code)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetFieldCode))
        return false;
    QString* story = nullptr;
    const auto found = fieldAt(field, &story);
    if (!found)
        return false;
    const qsizetype codeEnd = found->separator >= 0 ? found->separator : found->end;
    // Only the code is exchanged; the markers and any result stay. Both edits start right behind
    // the begin mark, which neither of them moves, so the positions found earlier still hold.
    removeFromStory(story, found->begin + 1, codeEnd - found->begin - 1);
    insertIntoStory(story, found->begin + 1, code);
    return true;
}

bool ZRMWFakeWord::deleteField(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DeleteField))
        return false;
    QString* story = nullptr;
    const auto found = fieldAt(field, &story);
    if (!found)
        return false;
    // The +1 takes in the end mark. In the main text, notes whose marks lie in the field's result
    // go as well.
    removeFromStory(story, found->begin, found->end - found->begin + 1);
    return true;
}

std::optional<ZRMWFont> ZRMWFakeWord::fontAtFieldResult(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::FontAtFieldResult) || !fieldAt(field, nullptr))
        return std::nullopt;
    return m_font;
}

bool ZRMWFakeWord::setFontOfFieldResult(const ZRMWReference& field, const ZRMWFont& font)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetFontOfFieldResult) || !fieldAt(field, nullptr))
        return false;
    // Recorded but not applied: fontAtFieldResult() still returns the font given to setFont().
    m_lastFontSet = font;
    ++m_fontSets;
    return true;
}

bool ZRMWFakeWord::pasteRTFIntoFieldResult(const ZRMWReference& field, const QByteArray& rtf)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::PasteRTF))
        return false;
    QString* story = nullptr;
    const auto found = fieldAt(field, &story);
    if (!found)
        return false;
    // As Word pastes: through the pasteboard, whose contents come back after.
    const ZRPasteboardRepresentation saved = m_pasteboard->savedRepresentation();
    m_pasteboard->setContents({{ZRPasteboard::rtfType, rtf}});
    const std::optional<QByteArray> data = m_pasteboard->dataForType(ZRPasteboard::rtfType);
    // Restored before the data is judged, so that the early return for unreadable RTF leaves the
    // old contents in place too.
    m_pasteboard->restoreWithRepresentation(saved);
    const auto text = data ? ZRRTFText::fromData(*data) : std::nullopt;
    if (!text)
        return false;
    // Keeps the bytes read back from the pasteboard, and only for RTF that could be parsed. The
    // story itself receives just the plain string.
    m_pasted.append(*data);
    // Cuts the old separator and result but keeps the end mark, which then sits where the
    // separator was. Both kinds of field now look alike, and one insertion of separator plus text
    // completes them: begin, X, separator, b, end becomes begin, X, end and then begin, X,
    // separator, new text, end.
    if (found->separator >= 0)
        removeFromStory(story, found->separator, found->end - found->separator);
    insertIntoStory(story, found->separator >= 0 ? found->separator : found->end, QChar(fieldSeparator) + text->string());
    return true;
}

std::optional<bool> ZRMWFakeWord::pasteAdjustsWordSpacing()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::PasteAdjustsWordSpacing))
        return std::nullopt;
    return m_pasteAdjust;
}

bool ZRMWFakeWord::setPasteAdjustsWordSpacing(bool value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetPasteAdjustsWordSpacing))
        return false;
    m_pasteAdjust = value;
    m_pasteAdjustHistory.append(value);
    return true;
}

bool ZRMWFakeWord::selectBehindField(const ZRMWReference& field)
{
    const std::lock_guard lock(m_mutex);
    // Works for fields of the main text only; a field with a parent is refused.
    if (!enter(Call::SelectBehindField) || field.parentContainer())
        return false;
    const auto found = fieldAt(field, nullptr);
    if (!found)
        return false;
    // An empty selection just past the end mark, so text typed next lands outside the field.
    m_selection = {found->end + 1, found->end + 1};
    m_selectionKind = 0;
    return true;
}

// Inserts a field without a result at the end of the selection or of the given span, replacing
// nothing. There are three outcomes: nullopt for failure, a null reference for a field made in
// another story, and a reference with its number for the main text.
std::optional<ZRMWReferenceRef> ZRMWFakeWord::makeField(const ZRMWFieldPlace& place, const QString& code)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::MakeField))
        return std::nullopt;
    QString* story = nullptr;
    ZRMWReferenceRef parent;
    qint64 position = 0;
    if (place.atSelection) {
        if (m_selectionOther)
            return std::nullopt;
        if (m_selectionKind != 0)
            parent = std::make_shared<ZRMWReference>(m_selectionKind, quint64(m_selectionIndex));
        story = storyText(parent.get());
        position = m_selection.end;
    } else {
        parent = place.story;
        story = storyText(parent.get());
        position = place.span.end;
    }
    if (!story || position < 0 || position > story->size())
        return std::nullopt;
    // Taken before the insertion, so the new field is not among them. With fields beginning at 2
    // and 10, a new one at 6 gets number 2, and the old second field becomes number 3.
    const QList<FieldPositions> before = fieldsOf(*story);
    const qint64 index = 1 + std::count_if(before.cbegin(), before.cend(),
                                           [position](const FieldPositions& field) { return field.begin < position; });
    insertIntoStory(story, qsizetype(position), fieldText(code, QString()));
    // Word names a new field of the main text only.
    if (parent)
        return ZRMWReferenceRef();
    return std::make_shared<ZRMWReference>(ZRMWReference::Field, quint64(index));
}

std::optional<ZRMWSpan> ZRMWFakeWord::objectSpan(const ZRMWReference& object)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::ObjectSpan))
        return std::nullopt;
    if (fakeIsNoteKind(object.type())) {
        const qsizetype slot = noteSlot(object.type(), qint64(object.index()));
        if (slot < 0)
            return std::nullopt;
        // The slot in m_notes equals the number of marks before the note's own, whatever their
        // kinds, so all marks are counted here and not just those of one kind. The span covers the
        // single mark character.
        qsizetype seen = -1;
        for (qsizetype i = 0; i < m_main.size(); ++i) {
            if (m_main.at(i).unicode() == noteMark && ++seen == slot)
                return ZRMWSpan{i, i + 1};
        }
        return std::nullopt;
    }
    const qsizetype slot = objectSlot(object.type(), qint64(object.index()));
    return slot >= 0 ? std::optional<ZRMWSpan>(m_objects.at(slot).span) : std::nullopt;
}

// False can mean either a failure set for this call or a reference without a story.
bool ZRMWFakeWord::hasStory(const ZRMWReference& object)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::HasStory))
        return false;
    return storyText(&object) != nullptr;
}

std::optional<QList<ZRMWDocumentModel::Word>> ZRMWFakeWord::storyWords(const ZRMWReference& story)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::StoryWords))
        return std::nullopt;
    const QString* text = storyText(&story);
    if (!text)
        return std::nullopt;
    QList<Word> words;
    // Spans count raw positions, while the text leaves out markers and codes, so a word's text can
    // be shorter than its span.
    for (const ZRMWSpan& span : wordSpans(*text))
        words.append({span, visibleText(*text, qsizetype(span.start), qsizetype(span.end))});
    return words;
}

std::optional<QString> ZRMWFakeWord::storyContent(const ZRMWReference& story)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::StoryContent))
        return std::nullopt;
    const QString* text = storyText(&story);
    return text ? std::optional<QString>(visibleText(*text, 0, text->size())) : std::nullopt;
}

bool ZRMWFakeWord::setStoryContent(const ZRMWReference& story, const QString& text)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetStoryContent))
        return false;
    QString* own = storyText(&story);
    // The main text is refused because assigning it outright would bypass the upkeep of notes and
    // object spans. For other stories the raw text is replaced as a whole, along with any fields
    // in it.
    if (!own || own == &m_main)
        return false;
    *own = text;
    return true;
}

bool ZRMWFakeWord::deleteStoryCharacter(const ZRMWReference& story, qint64 number)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DeleteStoryCharacter))
        return false;
    QString* text = storyText(&story);
    // Characters are numbered from 1 in the raw text, so markers and codes count too; number 1 is
    // position 0.
    if (!text || number < 1 || number > text->size())
        return false;
    removeFromStory(text, qsizetype(number - 1), 1);
    return true;
}

std::optional<qint64> ZRMWFakeWord::mainTextEnd()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::MainTextEnd))
        return std::nullopt;
    return m_main.size();
}

// Same value as mainTextEnd(), but with its own counter and failure setting.
std::optional<qint64> ZRMWFakeWord::endOfDocumentPosition()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::EndOfDocumentPosition))
        return std::nullopt;
    return m_main.size();
}

std::optional<QString> ZRMWFakeWord::mainTextContent(ZRMWSpan span)
{
    const std::lock_guard lock(m_mutex);
    // Spans are half-open, so an end equal to the size is valid, and so is an empty span.
    if (!enter(Call::MainTextContent) || span.start < 0 || span.end < span.start || span.end > m_main.size())
        return std::nullopt;
    const QString text = visibleText(m_main, qsizetype(span.start), qsizetype(span.end));
    // The filter receives the span and its visible text, and its answer is returned in place of
    // the text. It is called while the lock is held.
    return m_contentFilter ? m_contentFilter(span, text) : std::optional<QString>(text);
}

bool ZRMWFakeWord::isValidMainTextSpan(ZRMWSpan span)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::IsValidMainTextSpan))
        return false;
    return span.start >= 0 && span.start <= span.end && span.end <= m_main.size();
}

bool ZRMWFakeWord::deleteMainText(ZRMWSpan span)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DeleteMainText) || span.start < 0 || span.end < span.start || span.end > m_main.size())
        return false;
    removeFromStory(&m_main, qsizetype(span.start), qsizetype(span.end - span.start));
    return true;
}

bool ZRMWFakeWord::insertMainText(qint64 position, const QString& text)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::InsertMainText) || position < 0 || position > m_main.size())
        return false;
    insertIntoStory(&m_main, qsizetype(position), text);
    return true;
}

std::optional<ZRMWSpan> ZRMWFakeWord::selectionSpan()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectionSpan))
        return std::nullopt;
    return m_selection;
}

std::optional<ZRMWStoryType> ZRMWFakeWord::selectionStoryType()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectionStoryType))
        return std::nullopt;
    // Tested first, because the stored kind is still that of the earlier selection while the flag
    // is up.
    if (m_selectionOther)
        return ZRMWStoryType::Other;
    switch (m_selectionKind) {
    case 0:
        return ZRMWStoryType::MainText;
    case ZRMWReference::Footnote:
        return ZRMWStoryType::Footnotes;
    case ZRMWReference::Endnote:
        return ZRMWStoryType::Endnotes;
    case ZRMWReference::TextBox:
        return ZRMWStoryType::TextFrame;
    default:
        return ZRMWStoryType::Other;
    }
}

bool ZRMWFakeWord::selectMainText(ZRMWSpan span)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectMainText) || span.start < 0 || span.end < span.start || span.end > m_main.size())
        return false;
    m_selection = span;
    m_selectionKind = 0;
    m_selectionOther = false;
    return true;
}

// Common path of setSelectionContent() and typeText(), which pass the Call to be counted. It takes
// the lock itself, so those two do not.
bool ZRMWFakeWord::replaceSelection(Call call, const QString& text)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(call) || m_selectionOther)
        return false;
    const auto parent = m_selectionKind ? std::make_shared<ZRMWReference>(m_selectionKind, quint64(m_selectionIndex)) : nullptr;
    QString* story = storyText(parent.get());
    if (!story || m_selection.end > story->size())
        return false;
    removeFromStory(story, qsizetype(m_selection.start), qsizetype(m_selection.end - m_selection.start));
    insertIntoStory(story, qsizetype(m_selection.start), text);
    // The selection collapses behind the new text: replacing 3 to 7 with two characters leaves 5
    // to 5.
    m_selection = {m_selection.start + text.size(), m_selection.start + text.size()};
    return true;
}

bool ZRMWFakeWord::setSelectionContent(const QString& text)
{
    return replaceSelection(Call::SetSelectionContent, text);
}

bool ZRMWFakeWord::typeText(const QString& text)
{
    return replaceSelection(Call::TypeText, text);
}

std::optional<ZRMWReferenceRef> ZRMWFakeWord::makeNote(quint64 kind)
{
    const std::lock_guard lock(m_mutex);
    // Notes can be made from the main text only, so a selection in any other story is refused.
    if (!enter(Call::MakeNote) || !fakeIsNoteKind(kind) || m_selectionKind != 0 || m_selectionOther)
        return std::nullopt;
    const qsizetype position = qsizetype(m_selection.end);
    if (position > m_main.size())
        return std::nullopt;
    // Marks before the insertion point give the new note's place in m_notes. With marks at 1 and 3
    // and the selection ending at 2, the slot is 1, between the two existing notes.
    qsizetype slot = 0;
    for (qsizetype i = 0; i < position; ++i) {
        if (m_main.at(i).unicode() == noteMark)
            ++slot;
    }
    insertIntoStory(&m_main, position, QString(QChar(noteMark)));
    // Mark and note must be added together, or each later mark would be paired with the wrong
    // entry. Later notes of the same kind move up by one number.
    m_notes.insert(slot, {kind, QString()});
    m_selection = {position + 1, position + 1};
    qint64 index = 0;
    // Runs through the slot itself, so the new note is included and the number starts at 1.
    for (qsizetype i = 0; i <= slot; ++i) {
        if (m_notes.at(i).kind == kind)
            ++index;
    }
    return std::make_shared<ZRMWReference>(kind, quint64(index));
}

bool ZRMWFakeWord::convertNotes(quint64 fromKind)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::ConvertNotes) || !fakeIsNoteKind(fromKind))
        return false;
    const quint64 toKind = fromKind == ZRMWReference::Footnote ? ZRMWReference::Endnote : ZRMWReference::Footnote;
    // Only the kind changes; marks and order stay. Numbers can shift all the same: with footnote,
    // endnote, footnote, converting the footnotes leaves three endnotes, and the former endnote 1
    // is now endnote 2. Having nothing to convert counts as success.
    for (Note& note : m_notes) {
        if (note.kind == fromKind)
            note.kind = toKind;
    }
    return true;
}

std::optional<bool> ZRMWFakeWord::revisionSetting(RevisionSetting setting)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::RevisionSetting))
        return std::nullopt;
    return setting == RevisionSetting::Shown ? m_shown : m_tracked;
}

// Each accepted call is added to the history, even if the value stays the same.
bool ZRMWFakeWord::setRevisionSetting(RevisionSetting setting, bool value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetRevisionSetting))
        return false;
    if (setting == RevisionSetting::Shown) {
        m_shown = value;
        m_shownHistory.append(value);
    } else {
        m_tracked = value;
        m_trackedHistory.append(value);
    }
    return true;
}

std::optional<qint64> ZRMWFakeWord::customPropertyCount()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::CustomPropertyCount))
        return std::nullopt;
    return m_properties.size();
}

// Properties are numbered from 1. An invalid variant is returned for a refused call as well as for
// a number out of range.
QVariant ZRMWFakeWord::customPropertyName(qint64 index)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::CustomPropertyName) || index < 1 || index > m_properties.size())
        return {};
    return m_properties.at(qsizetype(index - 1)).first;
}

QVariant ZRMWFakeWord::customPropertyValue(qint64 index)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::CustomPropertyValue) || index < 1 || index > m_properties.size())
        return {};
    return m_properties.at(qsizetype(index - 1)).second;
}

bool ZRMWFakeWord::setCustomPropertyValue(qint64 index, const QString& value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetCustomPropertyValue) || index < 1 || index > m_properties.size())
        return false;
    // The stored value becomes a string, whatever type it had before.
    m_properties[qsizetype(index - 1)].second = value;
    return true;
}

bool ZRMWFakeWord::makeCustomProperty(const QString& name, const QString& value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::MakeCustomProperty))
        return false;
    // Appended without a search for the name, so the same name can occur more than once.
    m_properties.append({name, value});
    return true;
}

// Returns the variant as it was stored, which need not hold a string; an invalid one also stands
// for a failed call.
QVariant ZRMWFakeWord::documentPath()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DocumentPath))
        return {};
    return m_path;
}

QVariant ZRMWFakeWord::documentName()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DocumentPath))
        return {};
    return m_name;
}
