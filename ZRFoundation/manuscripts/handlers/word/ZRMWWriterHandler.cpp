/*
 * Answers the Word handler's document requests on a Writer document. Objects arrive as references
 * with a type, a number counted from 1 and perhaps a parent; the helpers turn these into a Writer
 * story and a place in its layout, counted from 0. Reads take a layout from the document and
 * compute spans or texts, while changes go straight to the document. The handler supplies the
 * model: it uses the document set on it, or else the current one of a lazily made office
 * connection, and guards both with one mutex.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWWriterHandler.h"

#include "platform/core/ZRLog.h"
#include "platform/office/ZROffice.h"

namespace {

using WriterLayout = ZRWriterDocument::Layout;

// The story of an object's parent: the main text without one, a note's text.
std::optional<ZRWriterStory> writerStoryOf(const ZRMWReference* story)
{
    if (!story)
        return ZRWriterStory{};
    if (story->isFootnote())
        return ZRWriterStory{ZRWriterStory::Footnote, qint64(story->index())};
    if (story->isEndnote())
        return ZRWriterStory{ZRWriterStory::Endnote, qint64(story->index())};
    if (story->type() == ZRMWReference::TextBox)
        return ZRWriterStory{ZRWriterStory::TextFrame, qint64(story->index())};
    // Any other parent, such as a table, gives no story. Callers then fail instead of working on
    // the main text by mistake.
    return std::nullopt;
}

// The story inside a note or text box; none for the main text and the other
// kinds.
std::optional<ZRWriterStory> writerOwnStoryOf(const ZRMWReference& object)
{
    const auto story = writerStoryOf(&object);
    return story && story->kind != ZRWriterStory::MainText ? story : std::nullopt;
}

// Looks a field up by its number in its parent's story: field 3 is fieldmarks.at(2). The number is
// checked at both ends first, since 0 would become -1 and at() needs an existing entry.
std::optional<ZRWriterDocument::Fieldmark> writerFieldOf(ZRWriterDocument& document, const ZRMWReference& field)
{
    const auto story = writerStoryOf(field.parentContainer().get());
    if (field.type() != ZRMWReference::Field || !story || field.index() < 1)
        return std::nullopt;
    const auto layout = document.layout(*story);
    if (!layout || field.index() > quint64(layout->fieldmarks.size()))
        return std::nullopt;
    return layout->fieldmarks.at(qsizetype(field.index() - 1));
}

// The result can be shorter than the span it was read from: 0x13, "A", 0x14, "B", 0x15 take five
// positions but give "AB". Never use its length to compute positions.
QString writerVisible(QString text)
{
    // The marks of fieldmarks are no characters of the text.
    return text.remove(QChar(0x13)).remove(QChar(0x14)).remove(QChar(0x15));
}

QString writerRevisionSettingName(ZRMWDocumentModel::RevisionSetting setting)
{
    return setting == ZRMWDocumentModel::RevisionSetting::Shown ? QStringLiteral("ShowChanges")
                                                                 : QStringLiteral("RecordChanges");
}

} // namespace

ZRMWWriterModel::ZRMWWriterModel(std::shared_ptr<ZRWriterDocument> document) : m_document(std::move(document)) { }

std::optional<qint64> ZRMWWriterModel::countObjects(quint64 kind, const ZRMWReference* parent)
{
    // Inside a parent only fields can be counted. Any other kind, or a parent without a story,
    // gives no value rather than 0.
    if (parent) {
        const auto story = kind == ZRMWReference::Field ? writerStoryOf(parent) : std::nullopt;
        const auto layout = story ? m_document->layout(*story) : std::nullopt;
        return layout ? std::optional<qint64>(layout->fieldmarks.size()) : std::nullopt;
    }
    switch (kind) {
    case ZRMWReference::Field:
    case ZRMWReference::Footnote:
    case ZRMWReference::Endnote:
    case ZRMWReference::Table:
    case ZRMWReference::TextBox:
    case ZRMWReference::Shape:
    case ZRMWReference::InlineShape: {
        // Read only for the kinds listed above, so a kind unknown here is answered with 0 even
        // when the layout can't be read.
        const auto layout = m_document->mainTextLayout();
        if (!layout)
            return std::nullopt;
        switch (kind) {
        case ZRMWReference::Field:
            return layout->fieldmarks.size();
        case ZRMWReference::Footnote:
            return layout->footnoteAnchors.size();
        case ZRMWReference::Endnote:
            return layout->endnoteAnchors.size();
        case ZRMWReference::Table:
            return layout->tableSpans.size();
        case ZRMWReference::TextBox:
            return layout->frameSpans.size();
        case ZRMWReference::Shape:
            return layout->shapeSpans.size();
        // Only InlineShape gets here, because the outer switch has already let through just the
        // seven listed kinds. A kind added to the outer list needs its own case here too, or it
        // would be counted as inline shapes.
        default:
            return layout->inlineShapeSpans.size();
        }
    }
    default:
        return 0;
    }
}

std::optional<ZRMWSpan> ZRMWWriterModel::fieldCodeSpan(const ZRMWReference& field)
{
    const auto mark = writerFieldOf(*m_document, field);
    if (!mark)
        return std::nullopt;
    // The code takes no positions: it is a parameter of the fieldmark.
    return ZRMWSpan{mark->start + 1, mark->start + 1};
}

std::optional<ZRMWSpan> ZRMWWriterModel::fieldResultSpan(const ZRMWReference& field)
{
    const auto mark = writerFieldOf(*m_document, field);
    if (!mark)
        return std::nullopt;
    // Without a separator there is no result, so the span is empty and lies just behind the end
    // mark.
    if (mark->separator < 0)
        return ZRMWSpan{mark->end + 1, mark->end + 1};
    // Leaves out both marks: with the separator at 11 and the end mark at 15, the result is 12 to
    // 15, three characters. The end of a span is exclusive.
    return ZRMWSpan{mark->separator + 1, mark->end};
}

std::optional<QString> ZRMWWriterModel::fieldCode(const ZRMWReference& field)
{
    const auto mark = writerFieldOf(*m_document, field);
    return mark ? std::optional<QString>(mark->code) : std::nullopt;
}

std::optional<QString> ZRMWWriterModel::fieldResult(const ZRMWReference& field)
{
    const auto mark = writerFieldOf(*m_document, field);
    return mark ? std::optional<QString>(mark->result) : std::nullopt;
}

bool ZRMWWriterModel::setFieldCode(const ZRMWReference& field, const QString& code)
{
    // Needs no layout, so only the lower bound of the number is checked here. One beyond the last
    // field is passed on, and the document's answer is returned.
    const auto story = writerStoryOf(field.parentContainer().get());
    if (field.type() != ZRMWReference::Field || !story || field.index() < 1)
        return false;
    return m_document->setFieldmarkCode(qsizetype(field.index() - 1), code, *story);
}

// Finds an object's place in the main text; its parent is not looked at. Fields give no value
// here, as their places come from fieldCodeSpan and fieldResultSpan.
std::optional<ZRMWSpan> ZRMWWriterModel::objectSpan(const ZRMWReference& object)
{
    const auto layout = m_document->mainTextLayout();
    if (!layout || object.index() < 1)
        return std::nullopt;
    const QList<std::pair<qint64, qint64>>* spans = nullptr;
    switch (object.type()) {
    case ZRMWReference::Table:
        spans = &layout->tableSpans;
        break;
    case ZRMWReference::TextBox:
        spans = &layout->frameSpans;
        break;
    case ZRMWReference::Shape:
        spans = &layout->shapeSpans;
        break;
    case ZRMWReference::InlineShape:
        spans = &layout->inlineShapeSpans;
        break;
    default:
        break;
    }
    // The pointer is set only for the kinds stored as start and end pairs. Notes are stored as
    // single anchors and are handled further down.
    if (spans) {
        if (object.index() > quint64(spans->size()))
            return std::nullopt;
        const auto& [start, end] = spans->at(qsizetype(object.index() - 1));
        return ZRMWSpan{start, end};
    }
    if (object.type() != ZRMWReference::Footnote && object.type() != ZRMWReference::Endnote)
        return std::nullopt;
    const QList<qint64>& anchors = object.isFootnote() ? layout->footnoteAnchors : layout->endnoteAnchors;
    if (object.index() < 1 || object.index() > quint64(anchors.size()))
        return std::nullopt;
    const qint64 anchor = anchors.at(qsizetype(object.index() - 1));
    // An anchor takes one position, so a note anchored at 42 spans 42 to 43.
    return ZRMWSpan{anchor, anchor + 1};
}

std::optional<qint64> ZRMWWriterModel::mainTextEnd()
{
    const auto layout = m_document->mainTextLayout();
    // The layout's text holds one character for each position, so its length is the position
    // behind the last one, and the largest end a span may have.
    return layout ? std::optional<qint64>(layout->positions.size()) : std::nullopt;
}

std::optional<qint64> ZRMWWriterModel::endOfDocumentPosition()
{
    return mainTextEnd();
}

std::optional<QString> ZRMWWriterModel::mainTextContent(ZRMWSpan span)
{
    const auto layout = m_document->mainTextLayout();
    // An empty span is accepted, also at the very end of the text. A negative, reversed or
    // overlong one gives no value instead of a shortened text.
    if (!layout || span.start < 0 || span.end < span.start || span.end > layout->positions.size())
        return std::nullopt;
    return writerVisible(layout->positions.mid(qsizetype(span.start), qsizetype(span.end - span.start)));
}

bool ZRMWWriterModel::isValidMainTextSpan(ZRMWSpan span)
{
    const auto end = mainTextEnd();
    return end && span.start >= 0 && span.start <= span.end && span.end <= *end;
}

std::optional<bool> ZRMWWriterModel::revisionSetting(RevisionSetting setting)
{
    return m_document->booleanSetting(writerRevisionSettingName(setting));
}

bool ZRMWWriterModel::setRevisionSetting(RevisionSetting setting, bool value)
{
    return m_document->setBooleanSetting(writerRevisionSettingName(setting), value);
}

std::optional<qint64> ZRMWWriterModel::customPropertyCount()
{
    const auto properties = m_document->userProperties();
    return properties ? std::optional<qint64>(properties->size()) : std::nullopt;
}

// Properties are numbered from 1, so number 1 reads at(0). An invalid variant means that the list
// couldn't be read or the number is out of range.
QVariant ZRMWWriterModel::customPropertyName(qint64 index)
{
    const auto properties = m_document->userProperties();
    if (!properties || index < 1 || index > properties->size())
        return {};
    return properties->at(qsizetype(index - 1)).first;
}

QVariant ZRMWWriterModel::customPropertyValue(qint64 index)
{
    const auto properties = m_document->userProperties();
    if (!properties || index < 1 || index > properties->size())
        return {};
    return properties->at(qsizetype(index - 1)).second;
}

bool ZRMWWriterModel::setCustomPropertyValue(qint64 index, const QString& value)
{
    // The document sets properties by name, not by number, so the number is first turned into the
    // name. An unusable number gives an invalid variant, fails the type check and writes nothing.
    const QVariant name = customPropertyName(index);
    return name.typeId() == QMetaType::QString && m_document->setUserProperty(name.toString(), value);
}

bool ZRMWWriterModel::makeCustomProperty(const QString& name, const QString& value)
{
    return m_document->setUserProperty(name, value);
}

QVariant ZRMWWriterModel::documentPath()
{
    const QUrl url = m_document->url();
    // The variant holds a QUrl, not a string, so callers that test for a string must allow for
    // this. An empty URL becomes an invalid variant.
    return url.isEmpty() ? QVariant() : QVariant(url);
}

bool ZRMWWriterModel::deleteField(const ZRMWReference& field)
{
    // A field is known by its number alone. Once field 2 is deleted, a reference to field 3 names
    // what was field 4 before, so delete several fields from the last to the first.
    const auto story = writerStoryOf(field.parentContainer().get());
    if (field.type() != ZRMWReference::Field || !story || field.index() < 1)
        return false;
    return m_document->deleteFieldmark(qsizetype(field.index() - 1), *story);
}

std::optional<ZRMWFont> ZRMWWriterModel::fontAtFieldResult(const ZRMWReference& field)
{
    const auto story = writerStoryOf(field.parentContainer().get());
    if (field.type() != ZRMWReference::Field || !story || field.index() < 1)
        return std::nullopt;
    const auto font = m_document->fontAtFieldmarkResult(qsizetype(field.index() - 1), *story);
    if (!font)
        return std::nullopt;
    // Only the first two members come from the document; the other two stay at their defaults.
    return ZRMWFont{font->first, font->second, {}, {}};
}

bool ZRMWWriterModel::pasteRTFIntoFieldResult(const ZRMWReference& field, const QByteArray& rtf)
{
    const auto story = writerStoryOf(field.parentContainer().get());
    if (field.type() != ZRMWReference::Field || !story || field.index() < 1)
        return false;
    return m_document->replaceFieldmarkResult(qsizetype(field.index() - 1), rtf, *story);
}

bool ZRMWWriterModel::selectBehindField(const ZRMWReference& field)
{
    const auto mark = writerFieldOf(*m_document, field);
    return mark && m_document->select(mark->end + 1, mark->end + 1);
}

// There are three outcomes. No value means that nothing was inserted; a null reference means that
// the field is in, but the caller must look for it by its code; a real reference carries the new
// field's number in the main text. Test the optional and the pointer separately.
std::optional<ZRMWReferenceRef> ZRMWWriterModel::makeField(const ZRMWFieldPlace& place, const QString& code)
{
    if (place.story) {
        const auto story = writerStoryOf(place.story.get());
        if (!story || !m_document->insertFieldmark(place.span.end, code, *story))
            return std::nullopt;
        // Found again by its code, as in the other word processor.
        return ZRMWReferenceRef();
    }
    qint64 position = place.span.end;
    // The end of the live selection replaces the position in place.span, so the field goes behind
    // the selected text, which stays.
    if (place.atSelection) {
        const auto selection = m_document->selectionInStory();
        if (!selection)
            return std::nullopt;
        if (selection->story.kind != ZRWriterStory::MainText) {
            // In a note or text frame: found again by its code.
            if (!m_document->insertFieldmark(selection->end, code, selection->story))
                return std::nullopt;
            return ZRMWReferenceRef();
        }
        position = selection->end;
    }
    const auto layout = m_document->mainTextLayout();
    // A position equal to the length is allowed and puts the field at the end of the text.
    if (!layout || position < 0 || position > layout->positions.size())
        return std::nullopt;
    // Counted before the insertion, so the new field doesn't count itself. With marks starting at
    // 5, 20 and 40 and a position of 20, only the first lies before it and the new field is number
    // 2; the one at 20 moves behind it and becomes number 3.
    const qint64 index = 1 + std::count_if(layout->fieldmarks.cbegin(), layout->fieldmarks.cend(),
                                           [position](const ZRWriterDocument::Fieldmark& mark) { return mark.start < position; });
    if (!m_document->insertFieldmark(position, code))
        return std::nullopt;
    return std::make_shared<ZRMWReference>(ZRMWReference::Field, quint64(index));
}

bool ZRMWWriterModel::hasStory(const ZRMWReference& object)
{
    const auto story = writerOwnStoryOf(object);
    // The kind alone is not enough: the layout must also be readable, so a note whose number the
    // document can't resolve to a layout has no story.
    return story && m_document->layout(*story).has_value();
}

std::optional<QList<ZRMWDocumentModel::Word>> ZRMWWriterModel::storyWords(const ZRMWReference& story)
{
    const auto own = writerOwnStoryOf(story);
    const auto layout = own ? m_document->layout(*own) : std::nullopt;
    if (!layout)
        return std::nullopt;
    const QString& text = layout->positions;
    QList<Word> words;
    // Words are split on the raw text with its fieldmark marks, so that the spans remain true
    // positions in the story. The marks are taken out only afterwards, from each word's text.
    for (const ZRMWSpan& span : wordSpans(text))
        words.append({span, writerVisible(text.mid(qsizetype(span.start), qsizetype(span.end - span.start)))});
    return words;
}

std::optional<QString> ZRMWWriterModel::storyContent(const ZRMWReference& story)
{
    const auto own = writerOwnStoryOf(story);
    const auto layout = own ? m_document->layout(*own) : std::nullopt;
    return layout ? std::optional<QString>(writerVisible(layout->positions)) : std::nullopt;
}

bool ZRMWWriterModel::setStoryContent(const ZRMWReference& story, const QString& text)
{
    const auto own = writerOwnStoryOf(story);
    const auto layout = own ? m_document->layout(*own) : std::nullopt;
    // The old text goes first, its fieldmarks included, as the range covers the whole layout. If
    // the insertion then fails, the result is false although the deletion has already been done.
    if (!layout || !m_document->deleteText(0, layout->positions.size(), *own))
        return false;
    return text.isEmpty() || m_document->insertText(0, text, *own);
}

bool ZRMWWriterModel::deleteStoryCharacter(const ZRMWReference& story, qint64 number)
{
    const auto own = writerOwnStoryOf(story);
    // Characters are numbered from 1, so number 1 deletes positions 0 to 1. The upper end is left
    // to the document to check.
    return own && number >= 1 && m_document->deleteText(number - 1, number, *own);
}

std::optional<ZRMWReferenceRef> ZRMWWriterModel::makeNote(quint64 kind)
{
    if (kind != ZRMWReference::Footnote && kind != ZRMWReference::Endnote)
        return std::nullopt;
    const auto selection = m_document->selection();
    const auto layout = m_document->mainTextLayout();
    if (!selection || !layout)
        return std::nullopt;
    // The note goes to the end of the selection, so the selected text is kept and stands before
    // the anchor.
    const qint64 position = selection->second;
    const QList<qint64>& anchors = kind == ZRMWReference::Footnote ? layout->footnoteAnchors : layout->endnoteAnchors;
    // Works as for a new field: with anchors at 8 and 30 and a position of 30, one lies before it,
    // so the new note is number 2. It must be counted before the note is inserted.
    const qint64 index = 1 + std::count_if(anchors.cbegin(), anchors.cend(), [position](qint64 anchor) { return anchor < position; });
    if (!m_document->insertNote(kind == ZRMWReference::Footnote ? ZRWriterStory::Footnote : ZRWriterStory::Endnote, position))
        return std::nullopt;
    return std::make_shared<ZRMWReference>(kind, quint64(index));
}

bool ZRMWWriterModel::convertNotes(quint64 fromKind)
{
    // Checked first because the conversion below takes everything that isn't a footnote for an
    // endnote.
    if (fromKind != ZRMWReference::Footnote && fromKind != ZRMWReference::Endnote)
        return false;
    return m_document->convertNotes(fromKind == ZRMWReference::Footnote ? ZRWriterStory::Footnote : ZRWriterStory::Endnote);
}

bool ZRMWWriterModel::deleteMainText(ZRMWSpan span)
{
    // Refuses negative and reversed spans only. An end beyond the text is not caught here;
    // isValidMainTextSpan checks that.
    return span.start >= 0 && span.start <= span.end && m_document->deleteText(span.start, span.end);
}

bool ZRMWWriterModel::insertMainText(qint64 position, const QString& text)
{
    return m_document->insertText(position, text);
}

std::optional<ZRMWSpan> ZRMWWriterModel::selectionSpan()
{
    const auto selection = m_document->selection();
    return selection ? std::optional<ZRMWSpan>(ZRMWSpan{selection->first, selection->second}) : std::nullopt;
}

std::optional<ZRMWStoryType> ZRMWWriterModel::selectionStoryType()
{
    const auto selection = m_document->selectionInStory();
    // An unreadable selection counts as Other instead of giving no value, so the caller treats it
    // as a place that takes no citation.
    if (!selection)
        return ZRMWStoryType::Other;
    switch (selection->story.kind) {
    case ZRWriterStory::MainText:
        return ZRMWStoryType::MainText;
    case ZRWriterStory::Footnote:
        return ZRMWStoryType::Footnotes;
    case ZRWriterStory::Endnote:
        return ZRMWStoryType::Endnotes;
    case ZRWriterStory::TextFrame:
        return ZRMWStoryType::TextFrame;
    }
    return ZRMWStoryType::Other;
}

bool ZRMWWriterModel::selectMainText(ZRMWSpan span)
{
    return span.start >= 0 && span.start <= span.end && m_document->select(span.start, span.end);
}

bool ZRMWWriterModel::setSelectionContent(const QString& text)
{
    // In whichever story the selection stands.
    const auto selection = m_document->selectionInStory();
    // The deletion comes first so that the start is still valid for the insertion. Replacing 10 to
    // 14 with "abc" deletes those four positions, inserts at 10 and leaves the cursor at 13. All
    // three calls need the selection's story, as positions count within their own story.
    if (!selection || !m_document->deleteText(selection->start, selection->end, selection->story)
        || !m_document->insertText(selection->start, text, selection->story))
        return false;
    const qint64 behind = selection->start + text.size();
    return m_document->select(behind, behind, selection->story);
}

bool ZRMWWriterModel::typeText(const QString& text)
{
    return setSelectionContent(text);
}

// ---------------------------------------------------------------------------

ZRAppHandlerClass ZRMWWriterHandler::handlerClass()
{
    // The "7." stands in the fifth member, which the Word version classes leave empty; the bundle
    // path and the build prefix are the empty ones here.
    return {QStringLiteral("ZRMWWriterHandler"), writerIdentifier, {}, {}, QStringLiteral("7."),
            [] { return std::make_shared<ZRMWWriterHandler>(); }};
}

std::shared_ptr<ZROfficeConnection> ZRMWWriterHandler::connection() const
{
    // Held while connecting, so that two threads can't both make a connection. As long as the
    // stored one is null, each call tries again, which lets an office started later be found.
    const std::lock_guard lock(m_writerMutex);
    if (!m_connection)
        m_connection = ZROfficeConnection::connectToRunningOffice(pipeName);
    return m_connection;
}

void ZRMWWriterHandler::setConnection(std::shared_ptr<ZROfficeConnection> connection)
{
    const std::lock_guard lock(m_writerMutex);
    // Passing null drops the stored connection, and the next call of connection() makes a new one.
    m_connection = std::move(connection);
}

void ZRMWWriterHandler::setDocument(std::shared_ptr<ZRWriterDocument> document)
{
    const std::lock_guard lock(m_writerMutex);
    m_document = std::move(document);
}

std::shared_ptr<ZRWriterDocument> ZRMWWriterHandler::frontDocument() const
{
    {
        // The lock must end with this block. connection() takes the same mutex, which is not
        // recursive, so calling it with the lock held would deadlock.
        const std::lock_guard lock(m_writerMutex);
        if (m_document)
            return m_document;
    }
    const auto office = connection();
    // The result isn't stored, so each call asks the office again and follows the user to another
    // document.
    return office ? office->currentDocument() : nullptr;
}

std::shared_ptr<ZRMWDocumentModel> ZRMWWriterHandler::documentModel() const
{
    // A model supplied by the base class comes before the Writer document. Otherwise each call
    // makes a new model that shares ownership of the document.
    if (auto model = ZRMWHandler::documentModel())
        return model;
    const auto document = frontDocument();
    return document ? std::make_shared<ZRMWWriterModel>(document) : nullptr;
}

bool ZRMWWriterHandler::openURL(const QUrl& url)
{
    const auto office = connection();
    if (!office || !url.isLocalFile())
        return false;
    // A document that is already open counts as success and isn't loaded a second time.
    if (office->documentWithURL(url))
        return true;
    return office->loadDocument(url) != nullptr;
}

bool ZRMWWriterHandler::saveFrontDocument()
{
    const auto document = frontDocument();
    return document && document->store();
}

bool ZRMWWriterHandler::saveAndCloseDocumentWithURL(const QUrl& url)
{
    const auto office = connection();
    const auto document = office ? office->documentWithURL(url) : nullptr;
    // The order matters: if storing fails, the document isn't closed and its changes stay open in
    // the office.
    return document && document->store() && document->close();
}

bool ZRMWWriterHandler::saveCopyOfDocumentWithURL(const QUrl& url, const QUrl& target, bool onlyIfModified)
{
    const auto office = connection();
    const auto document = office ? office->documentWithURL(url) : nullptr;
    if (!document)
        return false;
    // An unknown modified state counts as unmodified. False therefore also means that no copy was
    // needed, not only that writing one failed.
    if (onlyIfModified && !document->isModified().value_or(false))
        return false;
    return document->storeToURL(target);
}
