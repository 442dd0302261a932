/*
 * Finds, reads and writes citation fields in a word-processor document by way of a
 * ZRMWDocumentModel, which does the work on the document itself. Objects are passed around as
 * references made of a kind, a number counted from 1 and a parent story, and the model looks them
 * up on each call. Reading swaps hidden or foreign parts for blanks of the same length, so that an
 * offset in the string is a document position. Writing makes a field first, then sets its code and
 * pastes its visible text. The mutex guards the model pointer and the saved revision settings, not
 * the calls to the model.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/export/referencelist/ZRStyledDocumentWriter.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

namespace {

// Deeper than this a main-text piece of the wrong length is cut or padded
// instead of being divided once more.
constexpr int mwMaximumSplitDepth = 48;

QString mwRangeText(ZRCiteRange range)
{
    return range.isNotFound() ? QStringLiteral("{NotFound, 0}")
                              : QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

// Null for a null object as well as for one of another type, so callers need to test just the
// result. The pointer is borrowed and lasts as long as the object does.
const ZRMWReference* mwReferenceOf(const ZRManuscriptObjectRef& object)
{
    return dynamic_cast<const ZRMWReference*>(object.get());
}

// Shares ownership with the object, for callers that keep the reference as the parent of new field
// references or as part of a field's place.
ZRMWReferenceRef mwSharedReferenceOf(const ZRManuscriptObjectRef& object)
{
    return std::dynamic_pointer_cast<const ZRMWReference>(object);
}

// The list's elements are non-const, hence the cast; the references are shared with the list and
// not copied.
ZRManuscriptObjectList mwObjectList(const QList<ZRMWReferenceRef>& references)
{
    ZRManuscriptObjectList list;
    list.reserve(references.size());
    for (const ZRMWReferenceRef& reference : references)
        list.append(std::const_pointer_cast<ZRMWReference>(reference));
    return list;
}

// Gives exactly `length` characters, cutting or padding at the end: "abcdef" fitted to 4 is
// "abcd", "ab" fitted to 4 is "ab" and two blanks. Text that follows thus keeps its document
// position even where this piece is inexact.
QString mwFitToLength(const QString& text, qsizetype length)
{
    return text.size() >= length ? text.left(length) : text + QString(length - text.size(), u' ');
}

// The control words that switch a style off.
QByteArray mwStyleOffWords(const QSet<QString>& styles)
{
    QByteArray words;
    if (styles.contains(ZRBoldStyleName))
        words += "\\b0";
    if (styles.contains(ZRItalicStyleName))
        words += "\\i0";
    if (styles.contains(ZRUnderlineStyleName))
        words += "\\ulnone";
    if (styles.contains(ZRStrikeThroughStyleName))
        words += "\\strike0";
    // Both styles share one off word, which would also cancel a superscript or subscript switched
    // on just before it. The off words therefore have to come before the on words of the next run.
    if (styles.contains(ZRSuperscriptStyleName) || styles.contains(ZRSubscriptStyleName))
        words += "\\nosupersub";
    if (styles.contains(ZRSmallCapsStyleName))
        words += "\\scaps0";
    return words;
}

} // namespace

// ---------------------------------------------------------------------------
// References

QString ZRMWReference::kindWord(quint64 type)
{
    switch (type) {
    case Field:
        return QStringLiteral("field");
    case Footnote:
        return QStringLiteral("footnote");
    case Endnote:
        return QStringLiteral("endnote");
    case Table:
        return QStringLiteral("table");
    case TextBox:
        return QStringLiteral("text box");
    case Shape:
        return QStringLiteral("shape");
    case InlineShape:
        return QStringLiteral("inline shape");
    default:
        return QStringLiteral("object");
    }
}

// Goes up the parents recursively, for example "field at index 2 in footnote at index 1 in active
// document". A reference without a parent belongs to the document itself.
QString ZRMWReference::description() const
{
    return QStringLiteral("%1 at index %2 in %3")
        .arg(kindWord(m_type))
        .arg(m_index)
        .arg(m_parent ? m_parent->description() : QStringLiteral("active document"));
}

ZRMWDocumentModel::~ZRMWDocumentModel() = default;

// Divides the text into words that carry their trailing white space, without gaps: "ab  c" gives
// [0, 4) and [4, 5). Leading white space is a word of its own, so " ab" gives [0, 1) and [1, 3).
// One of the two inner loops moves at least one character, so the outer loop ends.
QList<ZRMWSpan> ZRMWDocumentModel::wordSpans(const QString& text)
{
    QList<ZRMWSpan> words;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        words.append({start, end});
        start = end;
    }
    return words;
}

// ---------------------------------------------------------------------------
// The handler

ZRMWHandler::ZRMWHandler() = default;
ZRMWHandler::~ZRMWHandler() = default;

ZRAppHandlerClass ZRMWHandler::handlerClass()
{
    return {QStringLiteral("ZRMWHandler"), QStringLiteral("com.microsoft.Word"), {}, {}, {},
            [] { return std::make_shared<ZRMWHandler>(); }};
}

// Hands out a shared copy, so a model replaced in the meantime lives on until the caller is done
// with it. The lock is released before the caller uses the model. Helpers fetch the model anew, so
// a replacement in the middle of an operation reaches its later steps.
std::shared_ptr<ZRMWDocumentModel> ZRMWHandler::documentModel() const
{
    const std::lock_guard lock(m_wordMutex);
    return m_model;
}

void ZRMWHandler::setDocumentModel(std::shared_ptr<ZRMWDocumentModel> model)
{
    const std::lock_guard lock(m_wordMutex);
    m_model = std::move(model);
}

QString ZRMWHandler::titleForLog() const
{
    const auto record = manuscript();
    return record ? record->title() : QString();
}

void ZRMWHandler::reportScanProgress(double progress)
{
    setModificationSubtaskProgress(progress);
}

// Makes the references from the count alone, without asking the model: a count of 3 gives the
// numbers 1, 2 and 3, as the model counts from 1. A zero or negative count gives an empty list.
QList<ZRMWReferenceRef> ZRMWHandler::referencesWithType(quint64 kind, qint64 count, const ZRMWReferenceRef& parent) const
{
    QList<ZRMWReferenceRef> list;
    // Tested before anything is reserved, so an absurd count costs no memory. The list is then
    // left empty and not cut to the limit.
    if (count > maximumObjectCount) {
        ZRLogError(QStringLiteral("ERROR: the document '%1' counts %2 objects of kind %3, more than are read")
                       .arg(titleForLog())
                       .arg(count)
                       .arg(ZRMWReference::kindWord(kind)));
        return list;
    }
    list.reserve(qsizetype(std::max<qint64>(count, 0)));
    for (qint64 i = 1; i <= count; ++i)
        list.append(std::make_shared<ZRMWReference>(kind, quint64(i), parent));
    return list;
}

// The fields of one story, or of the main text when `story` is null. A count the model doesn't
// answer looks the same to callers as a story without fields.
QList<ZRMWReferenceRef> ZRMWHandler::fieldReferences(const ZRMWReferenceRef& story) const
{
    const auto model = documentModel();
    if (!model)
        return {};
    // These kinds have no story that fields are read from, so they are turned away without a call
    // to the model.
    if (story && (story->type() == ZRMWReference::Table || story->type() == ZRMWReference::Shape
                  || story->type() == ZRMWReference::InlineShape || story->type() == ZRMWReference::Field))
        return {};
    if (story && !model->hasStory(*story))
        return {};
    const auto count = model->countObjects(ZRMWReference::Field, story.get());
    return count ? referencesWithType(ZRMWReference::Field, *count, story) : QList<ZRMWReferenceRef>();
}

// The objects of one kind in the document, made without a parent. As with fields, an unanswered
// count gives an empty list.
QList<ZRMWReferenceRef> ZRMWHandler::documentReferences(quint64 kind) const
{
    const auto model = documentModel();
    if (!model)
        return {};
    const auto count = model->countObjects(kind, nullptr);
    return count ? referencesWithType(kind, *count, nullptr) : QList<ZRMWReferenceRef>();
}

// Everything besides fields that covers main text and has to be blanked out there. The list runs
// kind by kind and not by position, which is why manuscriptString() sorts the ranges afterwards.
QList<ZRMWReferenceRef> ZRMWHandler::allContainerReferences() const
{
    QList<ZRMWReferenceRef> all;
    for (const quint64 kind : {ZRMWReference::Footnote, ZRMWReference::Endnote, ZRMWReference::Table,
                               ZRMWReference::TextBox, ZRMWReference::Shape, ZRMWReference::InlineShape})
        all += documentReferences(kind);
    return all;
}

// Just the kinds whose stories can hold citations. Tables and shapes are left out because
// fieldReferences() answers nothing for them.
QList<ZRMWReferenceRef> ZRMWHandler::fieldContainerReferences() const
{
    QList<ZRMWReferenceRef> all;
    for (const quint64 kind : {ZRMWReference::Footnote, ZRMWReference::Endnote, ZRMWReference::TextBox})
        all += documentReferences(kind);
    return all;
}

// Turns a half-open span into location and length: [5, 9) becomes {5, 4}. A missing, reversed or
// negative span is logged and gives an empty range, which callers test with isNotFound().
ZRCiteRange ZRMWHandler::rangeOfSpan(const std::optional<ZRMWSpan>& span, const ZRMWReference& object) const
{
    if (!span) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns range values that are not all numbers:'%2' '%3'")
                       .arg(object.description(), QStringLiteral("?"), QStringLiteral("?")));
        return {};
    }
    // Has to come before the casts below, as a negative number would turn into a huge unsigned
    // one.
    if (span->end < span->start || span->start < 0) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns start and end values that are not consistent:'%2' '%3'")
                       .arg(object.description())
                       .arg(span->start)
                       .arg(span->end));
        return {};
    }
    return {quint64(span->start), quint64(span->end - span->start)};
}

// Works out the whole extent of a field, markers included, from the spans of its code and its
// result, which leave the markers out. With a begin marker at 10, a code at [11, 15) and a result
// at [16, 19), the separator is at 15 and the end marker at 19, so the range is {10, 10}. With the
// same code and an empty result at [16, 16) there is no separator, the end marker is at 15, and
// the range is {10, 6}.
ZRCiteRange ZRMWHandler::rangeForField(const ZRMWReference& field) const
{
    const auto model = documentModel();
    if (!model)
        return {};
    const auto code = model->fieldCodeSpan(field);
    const auto result = model->fieldResultSpan(field);
    // Formats the four numbers for the error messages, with "?" for a missing span. As a lambda it
    // costs nothing unless an error is logged.
    const auto values = [&] {
        const auto number = [](const std::optional<ZRMWSpan>& span, bool end) {
            return span ? QString::number(end ? span->end : span->start) : QStringLiteral("?");
        };
        return QStringLiteral("'%1' '%2' '%3' '%4'")
            .arg(number(code, false), number(code, true), number(result, false), number(result, true));
    };
    if (!code || !result) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns range values that are not all numbers:%2")
                       .arg(field.description(), values()));
        return {};
    }
    if (code->end < code->start || result->end < result->start) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns range values that are not consistent:%2")
                       .arg(field.description(), values()));
        return {};
    }
    const qint64 unionStart = std::min(code->start, result->start);
    const qint64 unionEnd = std::max(code->end, result->end);
    // Code and result must be exactly one position apart. In the example above the union [11, 19)
    // is 8 long, which is 4 + 3 + 1. Any other distance means that the two spans don't describe
    // one field, and the length worked out below would be wrong.
    if (unionEnd - unionStart != (code->end - code->start) + (result->end - result->start) + 1) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns range values that are not contiguous:%2")
                       .arg(field.description(), values()));
        return {};
    }
    // The begin marker sits one position before the union, so a union starting at 0 leaves no room
    // for it and the subtraction below would wrap around.
    if (unionStart <= 0) {
        ZRLogError(QStringLiteral("ERROR: the reference '%1' returns range values that start at 0:%2")
                       .arg(field.description(), values()));
        return {};
    }
    // With a result, the two added positions are the begin and end markers, and the separator
    // already lies inside the union. Without a result, the position between code and result is the
    // end marker, so just the begin marker is added.
    const qint64 length = unionEnd - unionStart + (result->end > result->start ? 2 : 1);
    return {quint64(unionStart - 1), quint64(length)};
}

// The object's range in the story that holds it: the main text, or for a field the note or text
// box that is its parent. An unknown kind gives an empty range, like a failed query.
ZRCiteRange ZRMWHandler::rangeInParentContainer(const ZRMWReference& object) const
{
    const auto model = documentModel();
    if (!model)
        return {};
    switch (object.type()) {
    case ZRMWReference::Field:
        return rangeForField(object);
    case ZRMWReference::Footnote:
    case ZRMWReference::Endnote:
    case ZRMWReference::TextBox:
    case ZRMWReference::Shape:
    case ZRMWReference::InlineShape:
        return rangeOfSpan(model->objectSpan(object), object);
    // A table's range is widened by the position before it while its end stays the same: [20, 50)
    // becomes {19, 31}. A table at position 0 has nothing before it and keeps its range; without
    // that test the location would wrap around.
    case ZRMWReference::Table: {
        const ZRCiteRange range = rangeOfSpan(model->objectSpan(object), object);
        if (range.isNotFound() || range.location == 0)
            return range;
        return {range.location - 1, range.length + 1};
    }
    default:
        return {};
    }
}

// Puts a story's text together word by word so that its length is the sum of the words' spans,
// then blanks out the fields. Offsets found in the string can therefore be used as positions in
// the story. A word without a valid span or content fails the whole story, as everything behind it
// would be shifted.
std::optional<QString> ZRMWHandler::contentStringOfStory(const ZRMWReferenceRef& story) const
{
    const auto model = documentModel();
    if (!model || !story || !model->hasStory(*story))
        return std::nullopt;
    const auto words = model->storyWords(*story);
    if (!words || words->size() > maximumObjectCount)
        return std::nullopt;
    QString text;
    for (const ZRMWDocumentModel::Word& word : *words) {
        const ZRCiteRange range = rangeOfSpan(word.span, *story);
        if (range.isNotFound() || !word.content)
            return std::nullopt;
        // Content of another length than its span hides something, such as a field's code. It is
        // replaced by blanks over the whole span: 5 visible characters over 12 positions become 12
        // blanks.
        if (quint64(word.content->size()) == range.length)
            text += *word.content;
        else
            text += QString(qsizetype(range.length), u' ');
        // Bounds the memory a story may take; a longer one counts as unreadable and is not cut
        // short.
        if (text.size() > maximumFieldCodeLength * 16)
            return std::nullopt;
    }
    // Fields are overwritten with as many blanks as they are long, so their visible text isn't
    // taken for plain text and the offsets of later fields stay right. A field whose range can't
    // be read is left as it stands.
    for (const ZRMWReferenceRef& field : fieldReferences(story)) {
        const ZRCiteRange range = rangeInParentContainer(*field);
        if (range.isNotFound())
            continue;
        // Both ends are held to the text's length, so a field that lies wholly beyond the text
        // comes out empty and is skipped.
        const quint64 start = std::min<quint64>(range.location, quint64(text.size()));
        const quint64 end = std::min<quint64>(range.end(), quint64(text.size()));
        if (end > start)
            text.replace(qsizetype(start), qsizetype(end - start), QString(qsizetype(end - start), u' '));
    }
    return text;
}

std::optional<QString> ZRMWHandler::contentStringForRangeInMainText(ZRCiteRange range) const
{
    return readMainTextRange(range, 0);
}

// Reads a piece of main text so that the answer has exactly range.length characters. When the
// model's text has another length, the range is divided and both halves are read in turn, which
// narrows the mismatch down to small pieces. What is still inexact at the end is cut or padded
// there, and the text around it keeps its position.
std::optional<QString> ZRMWHandler::readMainTextRange(ZRCiteRange range, int depth) const
{
    // Answered before the model is needed, since neighbouring objects leave empty pieces between
    // them.
    if (range.length == 0)
        return QString();
    const auto model = documentModel();
    if (!model || range.isNotFound())
        return std::nullopt;
    const ZRMWSpan span{qint64(range.location), qint64(range.end())};
    const auto content = model->mainTextContent(span);
    if (!content) {
        ZRLogError(QStringLiteral("ERROR: querying range %1 of document '%2' returns an AS range that is not valid: %3")
                       .arg(mwRangeText(range), titleForLog(), QStringLiteral("(no content)")));
        return std::nullopt;
    }
    const QString& text = *content;
    const qsizetype length = qsizetype(range.length);
    if (text.size() == length)
        return text;
    // Pieces this short are fitted at once and not divided further, which saves calls to the
    // model.
    if (length <= 4)
        return mwFitToLength(text, length);
    // Dividing goes on just as long as the text holds cite groups, since those are what has to sit
    // at exact positions. Text without one may be shifted a little by the fitting.
    const QList<ZRCiteGroup> tags = ZRCitekeyFormatter::tomelyCitekeyFormatter().citeGroupsForString(text);
    if (tags.isEmpty() || depth >= mwMaximumSplitDepth)
        return mwFitToLength(text, length);
    // Starts in the middle, but a split inside a cite group would hide the group from both halves.
    // It then moves to the middle of the wider gap beside that group. With a length of 40 and a
    // lone group at [18, 30), the split 20 falls inside; 10 positions are free behind the group
    // and 18 before it, so the split becomes 9. On a tie the gap behind is taken.
    qint64 split = length / 2;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const ZRCiteRange tag = tags.at(i).tagRange();
        if (tag.isNotFound() || !(tag.location <= quint64(split) && quint64(split) < tag.end()))
            continue;
        // The gaps reach to the neighbouring groups, or to the ends of the range for the first and
        // last group, so the new split doesn't land in a neighbour either.
        const qint64 before = i > 0 ? qint64(tags.at(i - 1).tagRange().end()) : 0;
        const qint64 after = i + 1 < tags.size() ? qint64(tags.at(i + 1).tagRange().location) : length;
        const qint64 tagStart = qint64(tag.location);
        const qint64 tagEnd = qint64(tag.end());
        split = after - tagEnd < tagStart - before ? (tagStart + before) / 2 : (tagEnd + after) / 2;
        break;
    }
    // A split that leaves one side empty cannot divide the range any further.
    if (split <= 0 || split >= length)
        return mwFitToLength(text, length);
    // The second half is read only if the first could be. A failure at the bottom fails the levels
    // above it as well, and each of them logs its own range on the way up.
    const auto first = readMainTextRange({range.location, quint64(split)}, depth + 1);
    const auto second = first ? readMainTextRange({range.location + quint64(split), range.length - quint64(split)}, depth + 1)
                              : std::nullopt;
    if (!first || !second) {
        ZRLogError(QStringLiteral("ERROR: the string returned for range %1 in document '%2' returns a content string "
                                  "with an inconsistent length: length %3 instead of %4")
                       .arg(mwRangeText(range), titleForLog())
                       .arg(text.size())
                       .arg(length));
        return std::nullopt;
    }
    return *first + *second;
}

// The fields of the main text alone; those in notes and text boxes come from
// metadataItemsForContainer(). Fields of other kinds are in the list too, and
// metadataStringForItem() gives an empty string for them.
ZRManuscriptObjectList ZRMWHandler::metadataItems() const
{
    return mwObjectList(fieldReferences(nullptr));
}

ZRManuscriptObjectList ZRMWHandler::containers() const
{
    return mwObjectList(fieldContainerReferences());
}

ZRManuscriptObjectList ZRMWHandler::footnotes() const
{
    return mwObjectList(documentReferences(ZRMWReference::Footnote));
}

ZRManuscriptObjectList ZRMWHandler::endnotes() const
{
    return mwObjectList(documentReferences(ZRMWReference::Endnote));
}

// An object that is no reference of this handler gives an empty list here. Passed on as null, it
// would be taken for the main text, whose fields would then be listed as the container's.
std::optional<ZRManuscriptObjectList> ZRMWHandler::metadataItemsForContainer(const ZRManuscriptObjectRef& container) const
{
    const auto reference = mwSharedReferenceOf(container);
    if (!reference)
        return ZRManuscriptObjectList{};
    return mwObjectList(fieldReferences(reference));
}

ZRManuscriptObjectRef ZRMWHandler::containerForMetadataItem(const ZRManuscriptObjectRef& item) const
{
    const auto* reference = mwReferenceOf(item);
    return reference ? std::const_pointer_cast<ZRMWReference>(reference->parentContainer()) : nullptr;
}

ZRCiteRange ZRMWHandler::rangeForMetadataItem(const ZRManuscriptObjectRef& item) const
{
    const auto* reference = mwReferenceOf(item);
    return reference ? rangeInParentContainer(*reference) : ZRCiteRange{};
}

ZRCiteRange ZRMWHandler::rangeForContainer(const ZRManuscriptObjectRef& container) const
{
    const auto* reference = mwReferenceOf(container);
    return reference ? rangeInParentContainer(*reference) : ZRCiteRange{};
}

bool ZRMWHandler::isFootnoteContainer(const ZRManuscriptObjectRef& container) const
{
    const auto* reference = mwReferenceOf(container);
    return reference && reference->isFootnote();
}

bool ZRMWHandler::isEndnoteContainer(const ZRManuscriptObjectRef& container) const
{
    const auto* reference = mwReferenceOf(container);
    return reference && reference->isEndnote();
}

// Answers no text for kinds without a story of their own, which is different from the empty string
// of an empty note.
std::optional<QString> ZRMWHandler::plainTextStringForContainer(const ZRManuscriptObjectRef& container) const
{
    const auto reference = mwSharedReferenceOf(container);
    if (!reference || (reference->type() != ZRMWReference::Footnote && reference->type() != ZRMWReference::Endnote
                       && reference->type() != ZRMWReference::TextBox))
        return std::nullopt;
    return contentStringOfStory(reference);
}

// Finds the main-text field whose result holds the selection, by binary search, since each step
// costs a call to the model. The fields must therefore be listed in document order. For a result
// at [16, 19), a caret at 16 to 19 is in the field, both ends included, while a selection from 14
// to 17 starts outside and gives null.
ZRManuscriptObjectRef ZRMWHandler::currentMetadataItem() const
{
    const auto model = documentModel();
    if (!model)
        return nullptr;
    const auto selection = model->selectionSpan();
    if (!selection || selection->start > selection->end)
        return nullptr;
    const qint64 s = selection->start;
    const qint64 e = selection->end;
    const QList<ZRMWReferenceRef> fields = fieldReferences(nullptr);
    qsizetype low = 0;
    qsizetype high = fields.size() - 1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const auto result = model->fieldResultSpan(*fields.at(middle));
        // Without this span the search can't tell which half to go on with, so it gives up.
        if (!result)
            return nullptr;
        if (e < result->start)
            high = middle - 1;
        else if (result->end < s)
            low = middle + 1;
        else if (s < result->start)
            return nullptr;
        else
            return std::const_pointer_cast<ZRMWReference>(fields.at(middle));
    }
    return nullptr;
}

// The main text with each field, note mark, table, text box and shape replaced by blanks, so that
// the string is as long as the document and offsets are positions. The objects' ranges are
// collected and sorted, nested ones dropped, and the pieces between them read and joined with the
// blanks. If one step fails, or the user cancels, there is no string at all, since a gap would
// shift the citekeys behind it.
std::optional<QString> ZRMWHandler::manuscriptString()
{
    const auto model = documentModel();
    if (!model)
        return std::nullopt;
    const QString title = titleForLog();
    const auto end = model->mainTextEnd();
    if (!end || *end < 0) {
        ZRLogError(QStringLiteral("ERROR: the document '%1' returns range end value that is not a number: %2")
                       .arg(title, end ? QString::number(*end) : QStringLiteral("?")));
        return std::nullopt;
    }
    const quint64 documentEnd = quint64(*end);
    QList<ZRMWReferenceRef> objects = fieldReferences(nullptr);
    objects += allContainerReferences();
    const qsizetype total = objects.size();
    QList<ZRCiteRange> ranges;
    ranges.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        const ZRCiteRange range = rangeInParentContainer(*objects.at(i));
        if (range.isNotFound()) {
            ZRLogError(QStringLiteral("ERROR: the document '%1' returns an invalid range for %2")
                           .arg(title, objects.at(i)->description()));
            return std::nullopt;
        }
        ranges.append(range);
        // Asking for the ranges makes up the first 95 percent of the progress: the fifth of ten
        // objects reports 0.475. Without objects the loop doesn't run, so there is no division by
        // zero.
        reportScanProgress(double(i + 1) * 0.95 / double(total));
        if (shouldCancel())
            return std::nullopt;
    }
    reportScanProgress(0.95);
    // By start, and the longer one first on equal starts. An object that encloses others thus
    // comes before them, and the pass below needs to look at just the last accepted range.
    std::stable_sort(ranges.begin(), ranges.end(), [](const ZRCiteRange& a, const ZRCiteRange& b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });
    QList<ZRCiteRange> accepted;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const ZRCiteRange& range = ranges.at(i);
        if (!accepted.isEmpty()) {
            const ZRCiteRange& last = accepted.last();
            // An object inside the last accepted one is already covered by its blanks. After {5,
            // 20}, the range {10, 2} is skipped, while {20, 10} starts inside and ends outside and
            // fails below. Two equal ranges leave one.
            if (range.location >= last.location && range.end() <= last.end())
                continue;
            if (range.location < last.end()) {
                ZRLogError(QStringLiteral("ERROR: the object %1 of document '%2' returns range '%3' that overlaps with another object")
                               .arg(i)
                               .arg(title, mwRangeText(range)));
                return std::nullopt;
            }
        }
        accepted.append(range);
    }
    // The pieces of plain text before, between and behind the objects. A document of 30 positions
    // with objects {5, 4} and {9, 11} gives {0, 5}, {9, 0} and {20, 10}. The empty piece between
    // neighbours is kept, so that piece k stands right before object k.
    QList<ZRCiteRange> pieces;
    quint64 position = 0;
    for (qsizetype i = 0; i < accepted.size(); ++i) {
        const ZRCiteRange& range = accepted.at(i);
        if (range.location < position) {
            ZRLogError(QStringLiteral("ERROR: the object %1 of document '%2' returns range '%3' that overlaps with another object")
                           .arg(i)
                           .arg(title, mwRangeText(range)));
            return std::nullopt;
        }
        pieces.append({position, range.location - position});
        position = range.end();
    }
    // Has to be tested before the last piece is made, whose unsigned length would wrap around if
    // an object reached past the end.
    if (documentEnd < position) {
        ZRLogError(QStringLiteral("ERROR: the last object of document '%1' returns range that goes beyond the end of the document (%2 < %3)")
                       .arg(title)
                       .arg(documentEnd)
                       .arg(position));
        return std::nullopt;
    }
    pieces.append({position, documentEnd - position});
    if (pieces.size() != accepted.size() + 1) {
        ZRLogError(QStringLiteral("ERROR: inconsistent number of ranges in document '%1', %2 + 1 != %3)")
                       .arg(title)
                       .arg(accepted.size())
                       .arg(pieces.size()));
        return std::nullopt;
    }
    QString text;
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        reportScanProgress(0.95 + double(k + 1) * 0.05 / double(pieces.size()));
        if (shouldCancel())
            return std::nullopt;
        const auto piece = contentStringForRangeInMainText(pieces.at(k));
        if (!piece) {
            ZRLogError(QStringLiteral("ERROR: no content returned number for range '%1' in document '%2'")
                           .arg(mwRangeText(pieces.at(k)), title));
            return std::nullopt;
        }
        text += *piece;
        // There is one piece more than there are objects, so nothing follows the last piece.
        if (k < accepted.size())
            text += QString(qsizetype(accepted.at(k).length), u' ');
    }
    return text;
}

QUrl ZRMWHandler::fileURLOfColonPath(const QString& path)
{
    // Volume first: this computer has one file system root, so the volume
    // stands for it; a "/" inside a name is written as ":" in the other form.
    const QStringList parts = path.split(u':');
    // There must be a volume and at least one name, and no part may be empty. A path written with
    // slashes alone, such as "/Users/a.docx", has no colon and is refused, as are a trailing colon
    // and two colons in a row.
    const bool valid = parts.size() >= 2 && !parts.first().isEmpty()
        && std::none_of(parts.cbegin() + 1, parts.cend(), [](const QString& part) { return part.isEmpty(); });
    if (!valid)
        return {};
    // The volume, part 0, is left out: "Disk:Users:a/b.docx" becomes "/Users/a:b.docx".
    QString posix;
    for (qsizetype i = 1; i < parts.size(); ++i)
        posix += u'/' + QString(parts.at(i)).replace(u'/', u':');
    return QUrl::fromLocalFile(posix);
}

// What the model answers decides by its type. A local file URL is used as it is and a string is
// read as a colon path, with an empty URL if it can't be translated. Anything else, a URL that
// isn't local included, goes to the base handler.
QUrl ZRMWHandler::manuscriptURL() const
{
    const auto model = documentModel();
    if (!model)
        return {};
    const QVariant path = model->documentPath();
    if (path.typeId() == QMetaType::QUrl) {
        const QUrl url = path.toUrl();
        if (url.isLocalFile())
            return url;
    }
    if (path.typeId() == QMetaType::QString) {
        const QUrl url = fileURLOfColonPath(path.toString());
        if (url.isEmpty())
            ZRLogError(QStringLiteral("ERROR: path returned by MS Word applescript bridge could not be translated into URL: %1")
                           .arg(path.toString()));
        return url;
    }
    const QUrl base = ZRAppHandler::manuscriptURL();
    ZRLogError(QStringLiteral("ERROR: path returned by MS Word app handler is not a string: %1\n--> falling back to base app "
                              "handler implementation to get manuscript URL: %2")
                   .arg(path.toString(), base.toString()));
    return base;
}

// ---------------------------------------------------------------------------
// Citation fields

std::optional<QString> ZRMWHandler::metadataOfFieldCode(const QString& code)
{
    // Takes the citation's metadata out of a field code, or answers nothing for a code that
    // doesn't start with the citation prefix. The size is tested first, so that an oversized code
    // is neither searched nor copied.
    if (code.size() > maximumFieldCodeLength) {
        ZRLogError(QStringLiteral("A field code of %1 characters is longer than a citation's metadata may be").arg(code.size()));
        return std::nullopt;
    }
    // Some word processors drop the code's leading blank when they open or
    // save a document, so the prefix is looked for after leading white space.
    qsizetype start = 0;
    while (start < code.size() && code.at(start).isSpace())
        ++start;
    // The prefix is compared without its outer white space but with one blank behind it, so that a
    // longer word with the same beginning doesn't match. At least one character must follow, or
    // the field isn't taken for a citation.
    const QString core = citationPrefix.trimmed() + u' ';
    if (code.size() - start <= core.size() || !QStringView(code).mid(start).startsWith(core))
        return std::nullopt;
    const qsizetype metadataStart = start + core.size();
    // A second prefix ends the metadata, so just the first record of a code that holds several is
    // read. This search uses the prefix in full, with its own blanks.
    qsizetype metadataEnd = code.indexOf(citationPrefix, metadataStart);
    if (metadataEnd < 0)
        metadataEnd = code.size();
    QString metadata = code.mid(metadataStart, metadataEnd - metadataStart);
    // A code that doesn't end in ">" has one more character behind the metadata, which is dropped.
    // Were the prefix " X ", the code "X <a/> " would give "<a/>".
    if (!code.endsWith(u'>') && !metadata.isEmpty())
        metadata.chop(1);
    return metadata;
}

// An empty string stands for a foreign object, a code that can't be read and a field that isn't a
// citation alike.
QString ZRMWHandler::metadataStringForItem(const ZRManuscriptObjectRef& item) const
{
    const auto* reference = mwReferenceOf(item);
    const auto model = documentModel();
    if (!reference || !model)
        return {};
    const auto code = model->fieldCode(*reference);
    if (!code)
        return {};
    return metadataOfFieldCode(*code).value_or(QString());
}

QString ZRMWHandler::visibleStringForItem(const ZRManuscriptObjectRef& item) const
{
    const auto* reference = mwReferenceOf(item);
    const auto model = documentModel();
    if (!reference || !model)
        return {};
    return model->fieldResult(*reference).value_or(QString());
}

// Replaces the field's whole code, including the temporary UUID that insertField() and
// replaceRangeInContainer() find a new field by. An empty prefix or content is refused, so a code
// can't be wiped out this way.
bool ZRMWHandler::setHiddenPrefix(const QString& prefix, const QString& content, const ZRMWReference* field)
{
    const auto model = documentModel();
    if (!model || !field || prefix.isEmpty() || content.isEmpty())
        return false;
    if (content.size() > maximumFieldCodeLength) {
        ZRLogError(QStringLiteral("Refusing to write %1 characters of citation metadata into %2")
                       .arg(content.size())
                       .arg(field->description()));
        return false;
    }
    return model->setFieldCode(*field, prefix + content);
}

// Writes the styled text as an RTF document of its own. The font table and "\f0" are written just
// for a known font name and "\fs" for a positive size; otherwise the RTF names no font or size.
QByteArray ZRMWHandler::visibleTextRTF(const ZRMutableStyledString& text, const QString& fontName, double fontSize)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n";
    QByteArray plain = "\\pard\\plain";
    if (!fontName.isEmpty()) {
        rtf += "{\\fonttbl{\\f0\\fnil ";
        zr::referencelist::appendRTFText(rtf, fontName);
        rtf += ";}}\n";
        plain += "\\f0";
    }
    // RTF counts font sizes in half points: 10.5 points are "\fs21".
    if (fontSize > 0)
        plain += "\\fs" + QByteArray::number(qRound(fontSize * 2));
    rtf += plain + ' ';
    QSet<QString> current;
    const QString& string = text.string();
    for (const ZRMutableStyledString::Run& run : text.runs()) {
        // Writes the difference to the previous run alone: from bold and italic to italic, that is
        // just "\b0". Off words go first, so that they don't cancel a style that starts with this
        // run.
        const QByteArray words = mwStyleOffWords(current - run.styles)
            + zr::referencelist::rtfStyleControlWords(run.styles - current);
        // The blank ends the last control word and isn't shown as text. Without it, the run's
        // first letters or digits would be read as part of that word.
        if (!words.isEmpty())
            rtf += words + ' ';
        current = run.styles;
        // Raw line breaks mean nothing to an RTF reader, so they become "\par"; an empty line adds
        // its "\par" and no text.
        const QStringList lines = string.mid(run.location, run.length).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                rtf += "\\par\n";
            zr::referencelist::appendRTFText(rtf, lines.at(i));
        }
    }
    rtf += "}\n";
    return rtf;
}

// Replaces the field's visible text by pasting RTF. The steps depend on their order: the font is
// read while the old result is still there, the spacing setting is off just during the paste, and
// the font is put back last.
bool ZRMWHandler::setVisibleText(const ZRMutableStyledString& text, const ZRMWReference* field)
{
    const auto model = documentModel();
    if (!model || !field || text.isEmpty())
        return false;
    ZRMutableStyledString pasted = text;
    // Text of several paragraphs gets one more line break, so that its last paragraph ends in
    // "\par" like the others: "a\nb" is pasted as "a\nb\n".
    if (text.string().contains(u'\n'))
        pasted.appendString(QStringLiteral("\n"));
    const std::optional<ZRMWFont> found = model->fontAtFieldResult(*field);
    ZRMWFont font;
    if (found)
        font = *found;
    QString fontName;
    double fontSize = 0;
    bool sizeIsNumber = false;
    // Read by way of a string, so that a size counts whether it comes as a whole number, a
    // fraction or text. Name and size are used together or not at all; if one is unusable, the RTF
    // is written without a font.
    const double size = font.size.toString().toDouble(&sizeIsNumber);
    if (font.name.typeId() == QMetaType::QString && sizeIsNumber && size > 0) {
        fontName = font.name.toString();
        fontSize = size;
    }
    ZRMWFont remembered;
    // Read once, so that remembering the font and setting it again after the paste go by the same
    // value.
    const bool worksAround = m_worksAround;
    if (worksAround) {
        remembered.name = font.name;
        remembered.size = font.size;
        // Bold and italic are remembered only if the answer is a plain yes or no. Any other answer
        // leaves them unset in the font that is put back.
        if (font.bold.typeId() == QMetaType::Bool)
            remembered.bold = font.bold;
        if (font.italic.typeId() == QMetaType::Bool)
            remembered.italic = font.italic;
    }
    const QByteArray rtf = visibleTextRTF(pasted, fontName, fontSize);
    // The setting is touched only if its present value is known, since it couldn't be put back
    // otherwise.
    const std::optional<bool> adjusts = model->pasteAdjustsWordSpacing();
    if (adjusts)
        model->setPasteAdjustsWordSpacing(false);
    bool pasted1 = model->pasteRTFIntoFieldResult(*field, rtf);
    // A failed paste is tried once more. Setting and font are restored below whatever comes of it.
    if (!pasted1)
        pasted1 = model->pasteRTFIntoFieldResult(*field, rtf);
    if (adjusts)
        model->setPasteAdjustsWordSpacing(*adjusts);
    if (worksAround)
        model->setFontOfFieldResult(*field, remembered);
    return pasted1;
}

// Finds a new field by the UUID it was made with, for stories in which the reference from
// makeField() isn't used. The stories are searched from the last to the first, and the fields
// within each in order.
ZRMWReferenceRef ZRMWHandler::findFieldWithCode(const QList<ZRMWReferenceRef>& stories, const QString& uuid) const
{
    const auto model = documentModel();
    if (!model)
        return nullptr;
    for (auto story = stories.crbegin(); story != stories.crend(); ++story) {
        for (const ZRMWReferenceRef& field : fieldReferences(*story)) {
            const auto code = model->fieldCode(*field);
            if (code && zr::zr_localizedCaseInsensitiveContainsString(*code, uuid))
                return field;
        }
    }
    return nullptr;
}

// Makes a field at the selection with a UUID as its code, finds it again, then gives it its
// metadata and visible text. The story the selection is in decides where to look for the field.
ZRManuscriptObjectRef ZRMWHandler::insertField(const ZRMutableStyledString& text, const QString& prefix, const QString& content)
{
    const auto model = documentModel();
    if (!model)
        return nullptr;
    // Asked before anything is made, so a selection in a story where citations can't go leaves the
    // document unchanged.
    const auto story = model->selectionStoryType();
    if (!story || *story == ZRMWStoryType::Other)
        return nullptr;
    const QString uuid = zr::uuid();
    const auto made = model->makeField({true, nullptr, {}}, uuid);
    // Tests just that the command was answered. In notes and text boxes the reference itself isn't
    // needed, and a null one in the main text is caught after the switch.
    if (!made)
        return nullptr;
    ZRMWReferenceRef field;
    switch (*story) {
    case ZRMWStoryType::MainText:
        field = *made;
        break;
    case ZRMWStoryType::Footnotes:
        field = findFieldWithCode(documentReferences(ZRMWReference::Footnote), uuid);
        break;
    case ZRMWStoryType::Endnotes:
        field = findFieldWithCode(documentReferences(ZRMWReference::Endnote), uuid);
        break;
    case ZRMWStoryType::TextFrame:
        field = findFieldWithCode(documentReferences(ZRMWReference::TextBox), uuid);
        break;
    case ZRMWStoryType::Other:
        break;
    }
    if (!field)
        return nullptr;
    // Overwrites the UUID, so it has to come after the search.
    setHiddenPrefix(prefix, content, field.get());
    setVisibleText(text, field.get());
    // Moves the caret out of the field, so that text typed next goes behind the citation. In other
    // stories the selection is left where it is.
    if (*story == ZRMWStoryType::MainText)
        model->selectBehindField(*field);
    return std::const_pointer_cast<ZRMWReference>(field);
}

ZRManuscriptObjectRef ZRMWHandler::appendField(const ZRMutableStyledString& text, const QString& prefix, const QString& content)
{
    const auto model = documentModel();
    if (!model)
        return nullptr;
    // An empty span at the document's end says where the field goes. No UUID is needed, because
    // the reference from makeField() is used directly.
    const auto end = model->endOfDocumentPosition();
    if (!end)
        return nullptr;
    const auto made = model->makeField({false, nullptr, {*end, *end}}, QString());
    if (!made || !*made)
        return nullptr;
    setHiddenPrefix(prefix, content, made->get());
    setVisibleText(text, made->get());
    return std::const_pointer_cast<ZRMWReference>(*made);
}

bool ZRMWHandler::insertText(const ZRMutableStyledString& text, const QString& metadata)
{
    return insertField(text, citationPrefix, metadata) != nullptr;
}

bool ZRMWHandler::appendText(const ZRMutableStyledString& text, const QString& metadata)
{
    return appendField(text, citationPrefix, metadata) != nullptr;
}

// Makes and fills the new field while the old text is still there, then deletes the old text. The
// span's positions are used unchanged for the deletion, which relies on the field being made
// behind the range.
bool ZRMWHandler::replaceRangeInMainText(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata)
{
    const auto model = documentModel();
    if (!model || range.isNotFound())
        return false;
    const ZRMWSpan span{qint64(range.location), qint64(range.end())};
    if (!model->isValidMainTextSpan(span)) {
        ZRLogError(QStringLiteral("ERROR: the range %1 of document '%2' returns an AS range that is not valid: %3")
                       .arg(mwRangeText(range), titleForLog(), QStringLiteral("(none)")));
        return false;
    }
    const auto made = model->makeField({false, nullptr, span}, QString());
    if (!made || !*made)
        return false;
    setHiddenPrefix(citationPrefix, metadata, made->get());
    setVisibleText(text, made->get());
    // Checked once more, as the document has changed since the first check.
    return model->isValidMainTextSpan(span) && model->deleteMainText(span);
}

bool ZRMWHandler::replaceRangeInContainer(ZRCiteRange range, const ZRManuscriptObjectRef& container,
                                          const ZRMutableStyledString& text, const QString& metadata)
{
    const auto model = documentModel();
    const auto story = mwSharedReferenceOf(container);
    if (!model || !story || range.isNotFound() || !model->hasStory(*story))
        return false;
    // Characters are numbered from 1, and those behind a deleted one move up, so the same number
    // is deleted again and again: {3, 2} deletes character 4 twice.
    for (quint64 i = 0; i < range.length; ++i) {
        if (!model->deleteStoryCharacter(*story, qint64(range.location) + 1))
            return false;
    }
    // The field is anchored to the character before the gap: a start of 3 gives [2, 3). At the
    // start of the story there is none, and the anchor is [0, 0).
    const qint64 start = qint64(range.location);
    const ZRMWSpan anchor{std::max<qint64>(start - 1, 0), start};
    const QString uuid = zr::uuid();
    if (!model->makeField({false, story, anchor}, uuid))
        return false;
    // Looks in this container alone; its story is the parent of the reference found.
    const ZRMWReferenceRef field = findFieldWithCode({story}, uuid);
    if (!field)
        return false;
    setHiddenPrefix(citationPrefix, metadata, field.get());
    setVisibleText(text, field.get());
    return true;
}

// Tracking is off while the code is replaced, so the change isn't recorded as a revision, and it
// is restored whether or not the write succeeds.
bool ZRMWHandler::setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item)
{
    saveRevisionsAreTrackedAndDisable();
    const bool set = setHiddenPrefix(citationPrefix, metadata, mwReferenceOf(item));
    restoreRevisionsAreTracked();
    return set;
}

bool ZRMWHandler::setTextForItem(const ZRMutableStyledString& text, const ZRManuscriptObjectRef& item)
{
    return setVisibleText(text, mwReferenceOf(item));
}

bool ZRMWHandler::deleteMetadataItem(const ZRManuscriptObjectRef& item)
{
    const auto* reference = mwReferenceOf(item);
    const auto model = documentModel();
    return reference && model && model->deleteField(*reference);
}

bool ZRMWHandler::insertPlainText(const QString& text)
{
    const auto model = documentModel();
    return model && model->typeText(text);
}

bool ZRMWHandler::appendPlainText(const QString& text)
{
    const auto model = documentModel();
    if (!model)
        return false;
    const auto end = model->endOfDocumentPosition();
    return end && model->insertMainText(*end, text);
}

bool ZRMWHandler::insertStyledText(const ZRMutableStyledString&)
{
    ZRLogInfo(QStringLiteral("NOT SUPPORTED YET"));
    return false;
}

// ---------------------------------------------------------------------------
// The manuscript record

QMap<QString, qint64> ZRMWHandler::tomelyDocumentProperties() const
{
    // Maps the names of the record's properties to their numbers in the document. The map sorts by
    // name, so "01", "02" and so on come out in the order of the chunks, which manuscriptInfo()
    // relies on when it joins them.
    QMap<QString, qint64> properties;
    const auto model = documentModel();
    if (!model)
        return properties;
    const auto count = model->customPropertyCount();
    if (!count)
        return properties;
    if (*count > maximumObjectCount) {
        ZRLogError(QStringLiteral("The document '%1' has %2 custom properties, more than are read").arg(titleForLog()).arg(*count));
        return properties;
    }
    for (qint64 i = 1; i <= *count; ++i) {
        const QVariant name = model->customPropertyName(i);
        if (name.typeId() != QMetaType::QString)
            continue;
        const QString text = name.toString();
        // The name must be the prefix and exactly two more characters, so other properties that
        // merely start alike are passed over.
        if (!text.startsWith(infoPrefix) || text.size() != infoPrefix.size() + 2)
            continue;
        const QString digits = text.right(2);
        if (!digits.at(0).isDigit())
            continue;
        // Leading digits are read: "07" is 7, "7x" is 7.
        const int number = digits.at(1).isDigit() ? digits.toInt() : digits.left(1).toInt();
        // Chunks are counted from 1, so "00" is left out. Of two properties with the same name,
        // the first one counts.
        if (number < 1 || number > 99 || properties.contains(text))
            continue;
        properties.insert(text, i);
    }
    return properties;
}

// Joins the chunks in name order and cuts the text at the first end marker. Chunks left over from
// an earlier, longer record stay in the document, and the marker keeps them out of the text.
std::optional<QString> ZRMWHandler::manuscriptInfo() const
{
    const auto model = documentModel();
    if (!model)
        return std::nullopt;
    const QMap<QString, qint64> properties = tomelyDocumentProperties();
    QString text;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QVariant value = model->customPropertyValue(it.value());
        if (value.typeId() != QMetaType::QString)
            continue;
        text += value.toString();
        // Stops a document with oversized properties from filling memory; what was read up to here
        // is still used.
        if (text.size() > maximumInfoTextSize) {
            ZRLogError(QStringLiteral("The manuscript record of document '%1' is longer than %2 characters")
                           .arg(titleForLog())
                           .arg(maximumInfoTextSize));
            break;
        }
    }
    // A record without an end marker is returned whole.
    const qsizetype end = text.indexOf(infoEndMarker);
    return end >= 0 ? text.left(end) : text;
}

bool ZRMWHandler::setManuscriptInfo(const QString& text)
{
    const auto model = documentModel();
    if (!model)
        return false;
    // Nothing to write counts as done, and the properties stay as they are.
    if (text.isEmpty())
        return true;
    // Rounds up: if a chunk held 200 characters, 400 would need 2 chunks and 401 would need 3.
    const qsizetype chunks = (text.size() + infoChunkLength - 1) / infoChunkLength;
    if (chunks > maximumInfoChunks) {
        // Chunk names have two digits: a longer record would overwrite its own start.
        ZRLogError(QStringLiteral("The manuscript record of %1 characters does not fit in %2 document properties")
                       .arg(text.size())
                       .arg(maximumInfoChunks));
        return false;
    }
    // Looked up once for the whole loop, so the numbers must stay valid while new properties are
    // added in between.
    const QMap<QString, qint64> properties = tomelyDocumentProperties();
    for (qsizetype n = 1; n <= chunks; ++n) {
        const qsizetype offset = (n - 1) * infoChunkLength;
        QString chunk = text.mid(offset, infoChunkLength);
        // Goes on top of the chunk, so the last property may be longer than infoChunkLength by the
        // marker's length.
        if (n == chunks)
            chunk += infoEndMarker;
        // Two digits with a leading zero, 7 as "07" and 12 as "12", so that sorting by name is
        // sorting by number.
        const QString name = infoPrefix + QString::number((n % 100) / 10) + QString::number(n % 10);
        const auto existing = properties.constFind(name);
        const bool written = existing != properties.cend() ? model->setCustomPropertyValue(existing.value(), chunk)
                                                           : model->makeCustomProperty(name, chunk);
        if (!written)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Notes

bool ZRMWHandler::insertCitenote(quint64 kind, std::optional<ZRCiteRange> range, const ZRMutableStyledString& text,
                                 const QString& metadata)
{
    // Makes a note at the selection and puts one citation field into it. Unlike insertField(), it
    // fails as soon as one step does, the writing of code and text included.
    const auto model = documentModel();
    if (!model)
        return false;
    // Selects the range and empties it, which leaves the caret where the text was, and the note's
    // mark goes there.
    if (range) {
        if (!model->selectMainText({qint64(range->location), qint64(range->end())}) || !model->setSelectionContent(QString()))
            return false;
    }
    const auto note = model->makeNote(kind);
    if (!note || !*note)
        return false;
    // The story is read first to be sure there is one, then emptied, so that the new field is the
    // only thing in it.
    if (!model->storyContent(**note) || !model->setStoryContent(**note, QString()))
        return false;
    if (!model->makeField({false, *note, {0, 0}}, QString()))
        return false;
    // In a story just emptied, the new field is number 1. Its reference can thus be built
    // directly, without a UUID to search for.
    const auto field = std::make_shared<ZRMWReference>(ZRMWReference::Field, 1, *note);
    if (!setHiddenPrefix(citationPrefix, metadata, field.get()) || !setVisibleText(text, field.get()))
        return false;
    // Puts the caret behind the note's mark in the main text. The note is finished by then, so a
    // failure here doesn't change the answer.
    const auto mark = model->objectSpan(**note);
    if (mark)
        model->selectMainText({mark->end, mark->end});
    return true;
}

bool ZRMWHandler::insertFootnoteWithText(const ZRMutableStyledString& text, const QString& metadata)
{
    return insertCitenote(ZRMWReference::Footnote, std::nullopt, text, metadata);
}

bool ZRMWHandler::insertEndnoteWithText(const ZRMutableStyledString& text, const QString& metadata)
{
    return insertCitenote(ZRMWReference::Endnote, std::nullopt, text, metadata);
}

// Checks the range before handing it on, because insertCitenote() deletes the text there without a
// check of its own.
bool ZRMWHandler::replaceRangeWithFootnote(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata)
{
    const auto model = documentModel();
    if (!model || range.isNotFound() || !model->isValidMainTextSpan({qint64(range.location), qint64(range.end())}))
        return false;
    return insertCitenote(ZRMWReference::Footnote, range, text, metadata);
}

bool ZRMWHandler::replaceRangeWithEndnote(ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata)
{
    const auto model = documentModel();
    if (!model || range.isNotFound() || !model->isValidMainTextSpan({qint64(range.location), qint64(range.end())}))
        return false;
    return insertCitenote(ZRMWReference::Endnote, range, text, metadata);
}

// The kind passed on is the one converted from.
bool ZRMWHandler::convertFootnotesToEndnotes()
{
    const auto model = documentModel();
    return model && model->convertNotes(ZRMWReference::Footnote);
}

bool ZRMWHandler::convertEndnotesToFootnotes()
{
    const auto model = documentModel();
    return model && model->convertNotes(ZRMWReference::Endnote);
}

// ---------------------------------------------------------------------------
// Revision settings

void ZRMWHandler::saveAndDisable(ZRMWDocumentModel::RevisionSetting setting)
{
    // Remembers the setting and turns it off if it was on. A setting the model doesn't answer
    // counts as off, so nothing is changed now or on restoring.
    const auto model = documentModel();
    if (!model)
        return;
    const bool shown = setting == ZRMWDocumentModel::RevisionSetting::Shown;
    const bool on = model->revisionSetting(setting).value_or(false);
    {
        // The lock covers just the remembered value; the model is called before and after it.
        const std::lock_guard lock(m_wordMutex);
        std::optional<bool>& saved = shown ? m_shownSaved : m_trackedSaved;
        // A second call without a restore in between keeps the first value. The setting is already
        // off by then, and remembering that would lose the user's choice.
        if (saved) {
            ZRLogInfo(shown ? QStringLiteral("saveRevisionsAreShownAndDisable called again after previous call to "
                                             "saveRevisionsAreShownAndDisable")
                            : QStringLiteral("saveRevisionsAreTrackedAndDisable called again after previous call to "
                                             "saveRevisionsAreTrackedAndDisable"));
        } else {
            saved = on;
        }
    }
    if (on)
        model->setRevisionSetting(setting, false);
}

// Ends what saveAndDisable() began. The setting is turned on again only if it was on at that time;
// a remembered "off" writes nothing.
void ZRMWHandler::restore(ZRMWDocumentModel::RevisionSetting setting)
{
    const bool shown = setting == ZRMWDocumentModel::RevisionSetting::Shown;
    std::optional<bool> saved;
    {
        const std::lock_guard lock(m_wordMutex);
        // Takes the remembered value and clears it in one step under the lock, so that one save is
        // restored at most once and the next one starts afresh.
        std::swap(saved, shown ? m_shownSaved : m_trackedSaved);
    }
    if (!saved) {
        ZRLogInfo(shown ? QStringLiteral("restoreRevisionsAreShown called without previous call to "
                                         "saveRevisionsAreShownAndDisable")
                        : QStringLiteral("restoreRevisionsAreTracked called without previous call to "
                                         "saveRevisionsAreTrackedAndDisable"));
        return;
    }
    const auto model = documentModel();
    if (*saved && model)
        model->setRevisionSetting(setting, true);
}

void ZRMWHandler::saveRevisionsAreShownAndDisable()
{
    saveAndDisable(ZRMWDocumentModel::RevisionSetting::Shown);
}

void ZRMWHandler::restoreRevisionsAreShown()
{
    restore(ZRMWDocumentModel::RevisionSetting::Shown);
}

void ZRMWHandler::saveRevisionsAreTrackedAndDisable()
{
    saveAndDisable(ZRMWDocumentModel::RevisionSetting::Tracked);
}

void ZRMWHandler::restoreRevisionsAreTracked()
{
    restore(ZRMWDocumentModel::RevisionSetting::Tracked);
}

// A missing model and an unanswered setting both count as off.
bool ZRMWHandler::revisionsAreShown() const
{
    const auto model = documentModel();
    return model && model->revisionSetting(ZRMWDocumentModel::RevisionSetting::Shown).value_or(false);
}

bool ZRMWHandler::revisionsAreTracked() const
{
    const auto model = documentModel();
    return model && model->revisionSetting(ZRMWDocumentModel::RevisionSetting::Tracked).value_or(false);
}

bool ZRMWHandler::setRevisionsShown(bool value)
{
    const auto model = documentModel();
    return model && model->setRevisionSetting(ZRMWDocumentModel::RevisionSetting::Shown, value);
}

bool ZRMWHandler::setRevisionsTracked(bool value)
{
    const auto model = documentModel();
    return model && model->setRevisionSetting(ZRMWDocumentModel::RevisionSetting::Tracked, value);
}

// The remembered value, not the present setting: nothing unless a save is waiting for its restore.
std::optional<bool> ZRMWHandler::revisionsAreShownNumber() const
{
    const std::lock_guard lock(m_wordMutex);
    return m_shownSaved;
}

std::optional<bool> ZRMWHandler::revisionsAreTrackedNumber() const
{
    const std::lock_guard lock(m_wordMutex);
    return m_trackedSaved;
}

// Turns off showing revisions until didRefreshManuscriptInfo(). Refreshing, formatting and
// unformatting share one remembered value, so each call of this sort needs its "did" counterpart
// before another operation starts.
void ZRMWHandler::willRefreshManuscriptInfo()
{
    ZRAppHandler::willRefreshManuscriptInfo();
    saveRevisionsAreShownAndDisable();
}

void ZRMWHandler::didRefreshManuscriptInfo()
{
    ZRAppHandler::didRefreshManuscriptInfo();
    restoreRevisionsAreShown();
}

void ZRMWHandler::willFormatManuscript()
{
    ZRAppHandler::willFormatManuscript();
    saveRevisionsAreShownAndDisable();
}

// Restores what willFormatManuscript() remembered, after the base handler has finished its own
// part.
void ZRMWHandler::didFormatManuscript()
{
    ZRAppHandler::didFormatManuscript();
    restoreRevisionsAreShown();
}

void ZRMWHandler::willUnformatManuscript()
{
    ZRAppHandler::willUnformatManuscript();
    saveRevisionsAreShownAndDisable();
}

void ZRMWHandler::didUnformatManuscript()
{
    ZRAppHandler::didUnformatManuscript();
    restoreRevisionsAreShown();
}
