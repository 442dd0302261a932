/*
 * Simulates a word processor document in memory and connects it to the manuscript engine through
 * ZRAppHandler, with a test library around both. The handler's primitives read and edit one shared
 * TestDocument, whose fields and note references are kept as UTF-16 ranges, so an edit of the text
 * has to move the ranges behind it. Switches on the document make operations fail, while counters,
 * lists and callbacks record what the engine did. The fixture opens two databases, builds the
 * styles, notification centre, log and handler on top of them, and takes them down in an order
 * that respects the raw pointers and captured references between them.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace zr::test::manuscripts {

namespace {

// Gives null for a null reference and for an object of another kind, such as a note. The
// primitives below rely on this to answer a foreign object with an empty value or false.
std::shared_ptr<TestItem> asItem(const ZRManuscriptObjectRef& object)
{
    return std::dynamic_pointer_cast<TestItem>(object);
}

std::shared_ptr<TestContainer> asContainer(const ZRManuscriptObjectRef& object)
{
    return std::dynamic_pointer_cast<TestContainer>(object);
}

// Qt sizes are signed and ZRCiteRange is built from unsigned values, so the casts are spelled out.
// Callers pass sizes of strings, which are not negative.
ZRCiteRange rangeOf(qsizetype location, qsizetype length)
{
    return {quint64(location), quint64(length)};
}

} // namespace

std::shared_ptr<TestItem> TestDocument::addItem(
    const QString& name, const QString& before, const QString& visible, const QString& metadata)
{
    mainText += before;
    auto item = std::make_shared<TestItem>();
    item->name = name;
    item->metadata = metadata;
    item->visible = visible;
    // The start is taken after `before` was appended and before the visible text is. On an empty
    // document, " " followed by "(Smith 2010)" gives location 1 and length 12, and the text ends
    // at 13.
    item->range = rangeOf(mainText.size(), visible.size());
    mainText += visible;
    items.append(item);
    return item;
}

std::shared_ptr<TestContainer> TestDocument::addNote(const QString& name, const QString& before, bool endnote,
    const QList<std::tuple<QString, QString, QString>>& fields)
{
    mainText += before;
    auto note = std::make_shared<TestContainer>();
    note->name = name;
    note->endnote = endnote;
    // The reference covers exactly the one dagger character appended next. Replacing that range
    // later lets replaceRangeInMainText recognise the note by an equal location and length.
    note->reference = rangeOf(mainText.size(), 1);
    mainText += QChar(0x2020);
    for (const auto& [fieldName, visible, metadata] : fields) {
        auto item = std::make_shared<TestItem>();
        item->name = fieldName;
        item->metadata = metadata;
        item->visible = visible;
        // One space precedes each field in the note's own text, and the ranges count from the
        // start of that text. Two fields "Smith" and "Jones" get the ranges {1, 5} and {7, 5}.
        note->text += QStringLiteral(" ");
        item->range = rangeOf(note->text.size(), visible.size());
        note->text += visible;
        // The link back is weak because the note already owns its items; a strong one would keep
        // both alive forever. It is also how later calls tell a note's field from one of the main
        // text.
        item->container = note;
        note->items.append(item);
    }
    containers.append(note);
    return note;
}

// Only fields and note references that start at or behind the end of the old range move, by the
// difference in length. Replacing {5, 3} by ten characters gives a delta of 7: a field at 8 goes
// to 15, one at 5 stays. The range is passed by value, so a caller may hand in a field's own
// range. Lengths are not touched here, so a caller that rewrites a field sets its new length
// afterwards.
void TestDocument::replaceMainText(ZRCiteRange range, const QString& text)
{
    const qsizetype location = qsizetype(range.location);
    const qsizetype delta = text.size() - qsizetype(range.length);
    mainText.replace(location, qsizetype(range.length), text);
    for (const auto& item : items)
        if (qsizetype(item->range.location) >= location + qsizetype(range.length))
            item->range.location = quint64(qsizetype(item->range.location) + delta);
    for (const auto& note : containers)
        if (qsizetype(note->reference.location) >= location + qsizetype(range.length))
            note->reference.location = quint64(qsizetype(note->reference.location) + delta);
}

// The factory makes a handler with a TestDocument of its own. A handler created by the engine from
// this class therefore does not see the document of the fixture's handler.
ZRAppHandlerClass TestDocumentHandler::handlerClass()
{
    return {QStringLiteral("TestDocumentHandler"), identifier, {}, {}, {},
        [] { return std::make_shared<TestDocumentHandler>(); }};
}

bool TestDocumentHandler::setManuscriptInfo(const QString& text)
{
    // Counted before the refusal is checked, so infoWrites includes refused attempts, while `info`
    // keeps its earlier value.
    ++document->infoWrites;
    if (document->refuseInfo)
        return false;
    document->info = text;
    return true;
}

// Holds the fields of the main text only; those inside notes are reached through
// metadataItemsForContainer. The result is a list of its own, so deleting a field while walking it
// does not disturb the walk, though the objects are shared.
ZRManuscriptObjectList TestDocumentHandler::metadataItems() const
{
    return {document->items.cbegin(), document->items.cend()};
}

ZRManuscriptObjectList TestDocumentHandler::containers() const
{
    return {document->containers.cbegin(), document->containers.cend()};
}

// Footnotes and endnotes live in one list and are told apart by their flag, so convertNotes
// changes this answer without moving a note.
ZRManuscriptObjectList TestDocumentHandler::footnotes() const
{
    ZRManuscriptObjectList notes;
    for (const auto& container : document->containers)
        if (!container->endnote)
            notes.append(container);
    return notes;
}

ZRManuscriptObjectList TestDocumentHandler::endnotes() const
{
    ZRManuscriptObjectList notes;
    for (const auto& container : document->containers)
        if (container->endnote)
            notes.append(container);
    return notes;
}

std::optional<ZRManuscriptObjectList> TestDocumentHandler::metadataItemsForContainer(
    const ZRManuscriptObjectRef& container) const
{
    const auto note = asContainer(container);
    // An object that is no note gives nullopt, whereas a note without fields gives an empty list.
    if (!note)
        return std::nullopt;
    return ZRManuscriptObjectList(note->items.cbegin(), note->items.cend());
}

ZRManuscriptObjectRef TestDocumentHandler::containerForMetadataItem(const ZRManuscriptObjectRef& item) const
{
    const auto field = asItem(item);
    // A field of the main text has an unset weak link, so lock() yields null for it, the same
    // answer as for an object that is no field.
    return field ? field->container.lock() : nullptr;
}

QString TestDocumentHandler::metadataStringForItem(const ZRManuscriptObjectRef& item) const
{
    const auto field = asItem(item);
    return field ? field->metadata : QString();
}

QString TestDocumentHandler::visibleStringForItem(const ZRManuscriptObjectRef& item) const
{
    const auto field = asItem(item);
    // The callback runs before the text is fetched. A test can thus change the field, or the
    // switches, in the middle of an engine pass, and this very read already returns the changed
    // text.
    if (field && document->whenVisibleRead)
        document->whenVisibleRead(*field);
    return field ? field->visible : QString();
}

ZRCiteRange TestDocumentHandler::rangeForMetadataItem(const ZRManuscriptObjectRef& item) const
{
    const auto field = asItem(item);
    return field ? field->range : ZRCiteRange{};
}

// This is the place of the reference mark in the main text, not a range of the note's own text.
ZRCiteRange TestDocumentHandler::rangeForContainer(const ZRManuscriptObjectRef& container) const
{
    const auto note = asContainer(container);
    return note ? note->reference : ZRCiteRange{};
}

std::optional<QString> TestDocumentHandler::plainTextStringForContainer(const ZRManuscriptObjectRef& container) const
{
    const auto note = asContainer(container);
    return note ? std::optional<QString>(note->text) : std::nullopt;
}

bool TestDocumentHandler::isFootnoteContainer(const ZRManuscriptObjectRef& container) const
{
    const auto note = asContainer(container);
    return note && !note->endnote;
}

bool TestDocumentHandler::isEndnoteContainer(const ZRManuscriptObjectRef& container) const
{
    const auto note = asContainer(container);
    return note && note->endnote;
}

// Takes the field out of the list that owns it and notes its name. The visible characters stay in
// the story's text and the other ranges are left alone.
bool TestDocumentHandler::deleteMetadataItem(const ZRManuscriptObjectRef& item)
{
    const auto field = asItem(item);
    if (!field || document->refuseDeletes)
        return false;
    document->deleted.append(field->name);
    // The weak link decides which list holds the field: the note's when it locks, the main text's
    // otherwise.
    if (const auto note = field->container.lock())
        note->items.removeAll(field);
    else
        document->items.removeAll(field);
    return true;
}

bool TestDocumentHandler::saveCopyOfDocumentWithURL(const QUrl& source, const QUrl& target, bool onlyIfModified)
{
    if (document->refuseCopies || source != document->url)
        return false;
    // Tests for null, not for empty: an empty but non-null unsavedText counts as a modification
    // and is written as an empty file. Without onlyIfModified a copy is written even when there
    // are no unsaved changes.
    if (onlyIfModified && document->unsavedText.isNull())
        return false;
    QFile file(target.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(document->unsavedText.toUtf8());
    document->copiesWritten.append(target.toLocalFile());
    return true;
}

// Appends at the end of the main text, which stands for the cursor, with a space in front;
// appendText does the same without the space. The field's number is the count of main text fields
// plus one, so the first is "field 1".
bool TestDocumentHandler::insertText(const ZRMutableStyledString& text, const QString& metadata)
{
    if (document->refuseWrites)
        return false;
    document->addItem(QStringLiteral("field %1").arg(document->items.size() + 1), QStringLiteral(" "), text.string(),
        metadata);
    return true;
}

bool TestDocumentHandler::setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item)
{
    const auto field = asItem(item);
    if (!field || document->refuseWrites)
        return false;
    // Here the hidden text takes up room in the range. Metadata growing from 40 to 55 characters
    // lengthens the field by 15 and pushes later fields of the same story 15 further. The old size
    // is needed for this, so the new metadata is stored only afterwards.
    if (document->hiddenTextCounts) {
        const qint64 change = qint64(metadata.size()) - qint64(field->metadata.size());
        const auto note = field->container.lock();
        // Both branches are existing lists, so the reference binds without a copy. The list is
        // const but its pointers lead to mutable items, whose ranges can still be moved.
        const QList<std::shared_ptr<TestItem>>& story = note ? note->items : document->items;
        for (const auto& other : story)
            if (other != field && other->range.location > field->range.location)
                other->range.location = quint64(qint64(other->range.location) + change);
        field->range.length = quint64(qint64(field->range.length) + change);
    }
    field->metadata = metadata;
    return true;
}

bool TestDocumentHandler::setTextForItem(const ZRMutableStyledString& text, const ZRManuscriptObjectRef& item)
{
    // Counted ahead of every check, so a test can tell a refused write from one that was never
    // tried.
    ++document->textWriteAttempts;
    const auto field = asItem(item);
    if (!field || document->refuseWrites)
        return false;
    // The story's text follows the field's new text.
    const auto note = field->container.lock();
    // The end of the old range, fixed before anything changes. It serves both as the bounds check
    // and as the point from which other fields of a note are moved.
    const qsizetype end = qsizetype(field->range.location + field->range.length);
    // The story's text is edited only when the range really indexes it. With hiddenTextCounts the
    // ranges include characters that mainText does not hold, and a range reaching past the end
    // cannot be replaced either; in those cases just the field's visible text changes.
    if (!document->hiddenTextCounts && !note && end <= document->mainText.size()) {
        document->replaceMainText(field->range, text.string());
        field->range.length = quint64(text.string().size());
    } else if (!document->hiddenTextCounts && note && end <= note->text.size()) {
        // Same shift as in replaceMainText, but within the note. Replacing {1, 5} by eight
        // characters gives a delta of 3, so a field at 7 moves to 10. The main text and the note's
        // reference are unaffected.
        const qsizetype delta = text.string().size() - qsizetype(field->range.length);
        note->text.replace(qsizetype(field->range.location), qsizetype(field->range.length), text.string());
        for (const auto& other : note->items)
            if (qsizetype(other->range.location) >= end)
                other->range.location = quint64(qsizetype(other->range.location) + delta);
        field->range.length = quint64(text.string().size());
    }
    field->visible = text.string();
    // Runs last, so the callback sees the new visible text together with the settled ranges, and
    // may itself flip a switch that affects the next write.
    if (document->whenTextSet)
        document->whenTextSet(*field);
    return true;
}

bool TestDocumentHandler::insertNote(const ZRMutableStyledString& text, const QString& metadata, bool endnote)
{
    if (document->refuseWrites)
        return false;
    const QString kind = endnote ? QStringLiteral("endnote") : QStringLiteral("footnote");
    // The number counts notes of both kinds: after one footnote, the first endnote is named
    // "endnote 2". The note gets one field, behind the space that addNote puts before it.
    document->addNote(QStringLiteral("%1 %2").arg(kind).arg(document->containers.size() + 1), QStringLiteral(" "),
        endnote, {{QStringLiteral("note field"), text.string(), metadata}});
    return true;
}

bool TestDocumentHandler::insertPlainText(const QString& text)
{
    if (document->refuseWrites)
        return false;
    // Pasted text is recorded as well as appended; appendPlainText leaves no such record, which
    // lets a test tell the two calls apart.
    document->pasted.append(text);
    document->mainText += text;
    return true;
}

bool TestDocumentHandler::appendPlainText(const QString& text)
{
    if (document->refuseWrites)
        return false;
    document->mainText += text;
    return true;
}

bool TestDocumentHandler::appendText(const ZRMutableStyledString& text, const QString& metadata)
{
    if (document->refuseWrites)
        return false;
    document->addItem(QStringLiteral("field %1").arg(document->items.size() + 1), QString(), text.string(), metadata);
    return true;
}

bool TestDocumentHandler::replaceRangeInMainText(
    ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata)
{
    // A range ending exactly at the end of the text is accepted. The check comes before any edit,
    // so a refused call leaves the document as it was.
    if (document->refuseWrites || qsizetype(range.location + range.length) > document->mainText.size())
        return false;
    document->replaceMainText(range, text.string());
    // A field made over a note's reference takes the place of the note.
    document->containers.removeIf([&](const std::shared_ptr<TestContainer>& note) {
        return note->reference.location == range.location && note->reference.length == range.length;
    });
    auto item = std::make_shared<TestItem>();
    item->name = QStringLiteral("field %1").arg(document->items.size() + 1);
    item->metadata = metadata;
    item->visible = text.string();
    // The start is unchanged by the replacement; only the length follows the new text.
    item->range = {range.location, quint64(text.string().size())};
    // Keeps the fields in text order, which metadataItems passes on. With fields at 3 and 20, a
    // new one at 10 is inserted at index 1.
    qsizetype at = 0;
    while (at < document->items.size() && document->items.at(at)->range.location < range.location)
        ++at;
    document->items.insert(at, item);
    return true;
}

// The range counts in the note's own text, so it is checked against that text and not against
// mainText. The new field is linked to the note, which later lets deletion and rewriting find the
// right story.
bool TestDocumentHandler::replaceRangeInContainer(ZRCiteRange range, const ZRManuscriptObjectRef& container,
    const ZRMutableStyledString& text, const QString& metadata)
{
    const auto note = asContainer(container);
    if (!note || document->refuseWrites || qsizetype(range.location + range.length) > note->text.size())
        return false;
    note->text.replace(qsizetype(range.location), qsizetype(range.length), text.string());
    auto item = std::make_shared<TestItem>();
    item->name = QStringLiteral("note field");
    item->metadata = metadata;
    item->visible = text.string();
    item->range = {range.location, quint64(text.string().size())};
    item->container = note;
    note->items.append(item);
    return true;
}

bool TestDocumentHandler::replaceRangeWithNote(
    ZRCiteRange range, const ZRMutableStyledString& text, const QString& metadata, bool endnote)
{
    if (document->refuseWrites || qsizetype(range.location + range.length) > document->mainText.size())
        return false;
    // The range's fields go; the mark of the new note stands in their place.
    document->items.removeIf([&](const std::shared_ptr<TestItem>& item) {
        return item->range.location >= range.location
            && item->range.location + item->range.length <= range.location + range.length;
    });
    document->replaceMainText(range, QString(QChar(0x2020)));
    auto note = std::make_shared<TestContainer>();
    note->name = QStringLiteral("%1 %2")
                     .arg(endnote ? QStringLiteral("endnote") : QStringLiteral("footnote"))
                     .arg(document->containers.size() + 1);
    note->endnote = endnote;
    note->reference = {range.location, 1};
    auto item = std::make_shared<TestItem>();
    item->name = QStringLiteral("note field");
    item->metadata = metadata;
    item->visible = text.string();
    // Same layout as in addNote: a space first, so the field starts at 1.
    note->text = QStringLiteral(" ");
    item->range = {1, quint64(text.string().size())};
    note->text += text.string();
    item->container = note;
    note->items.append(item);
    // Notes are kept in the order of their references, so the new one goes before the first note
    // that stands at or behind its place.
    qsizetype at = 0;
    while (at < document->containers.size() && document->containers.at(at)->reference.location < range.location)
        ++at;
    document->containers.insert(at, note);
    return true;
}

// Gives every note the same kind, so a document with both kinds ends with one. Texts, references
// and fields keep their places.
bool TestDocumentHandler::convertNotes(bool toEndnotes)
{
    if (document->refuseWrites)
        return false;
    for (const auto& note : document->containers)
        note->endnote = toEndnotes;
    return true;
}

bool TestDocumentHandler::openURL(const QUrl& url)
{
    // The last entry of this list is the file that saveFrontDocument writes to.
    opened.append(url);
    if (openedFrame)
        frames.insert(url, *openedFrame);
    return true;
}

bool TestDocumentHandler::replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range)
{
    // The bounds are checked first, then the characters themselves, so a range gone stale after an
    // earlier replacement is refused instead of overwriting other text. The result is plain text;
    // no field is made.
    if (document->refuseWrites || qsizetype(range.location + range.length) > document->mainText.size()
        || document->mainText.mid(qsizetype(range.location), qsizetype(range.length)) != tag)
        return false;
    document->replaceMainText(range, text.string());
    return true;
}

bool TestDocumentHandler::saveFrontDocument()
{
    if (opened.isEmpty())
        return false;
    QFile file(opened.last().toLocalFile());
    // The byte count is compared with the UTF-8 size because mainText.size() counts UTF-16 units.
    // A note mark is one unit but three bytes, so the two differ as soon as a note exists.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(document->mainText.toUtf8()) == document->mainText.toUtf8().size();
}

bool TestDocumentHandler::saveAndCloseDocumentWithURL(const QUrl& url)
{
    closed.append(url);
    return true;
}

std::optional<QRectF> TestDocumentHandler::frameValueForDocumentWithURL(const QUrl& url) const
{
    // nullopt means that no frame is known for the file, which differs from a stored frame that
    // happens to be empty.
    return frames.contains(url) ? std::optional<QRectF>(frames.value(url)) : std::nullopt;
}

bool TestDocumentHandler::findAndSelectText(const QString& text, ZRCiteRange range)
{
    document->searched.append({text, range});
    return true;
}

// --- Styles

std::shared_ptr<ZRPublicationStyle> TestStyleSource::style(const QString& identifier, qint32 subtype)
{
    auto made = std::make_shared<ZRPublicationStyle>();
    made->setStylesheet_id(identifier);
    made->setTitle(identifier);
    made->setSubtype(subtype);
    return made;
}

std::shared_ptr<ZRPublicationStyle> TestStyleSource::publicationStyleForIdentifier(const QString& identifier)
{
    // The first match wins if an identifier occurs twice, and an unknown one gives null.
    for (const auto& candidate : all)
        if (candidate->stylesheet_id() == identifier)
            return candidate;
    return nullptr;
}

// --- Announcements

AnnouncementLog::AnnouncementLog(ZRDistributedNotificationCenter& center)
    : m_center(center)
{
    for (const QString& name : {QStringLiteral("ZRQuotivaApp_DidAddPublication_Notification"),
             QStringLiteral("ZRQuotivaApp_DidUpdatePublication_Notification"),
             QStringLiteral("ZRQuotivaApp_DidUpdateCitations_Notification")}) {
        // The callback captures this object, so it has to be unregistered before the log goes
        // away, which the destructor does.
        m_center.addSenderObserver(this, name, {}, [this, name](const ZRNotification& notification, const QString& sender) {
            // Other test programs share the bus: only this process's posts count.
            if (!sender.isEmpty())
                return;
            const std::lock_guard lock(m_mutex);
            // Keeps the part between the two underscores:
            // "ZRQuotivaApp_DidAddPublication_Notification" is logged as "DidAddPublication", a
            // space and the posted object.
            m_lines.append(QStringLiteral("%1 %2").arg(name.section(u'_', 1, 1), notification.object().toString()));
        });
    }
}

AnnouncementLog::~AnnouncementLog()
{
    // Uses the centre held by reference, so the centre must outlive the log.
    m_center.removeObserver(this);
}

QStringList AnnouncementLog::lines() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

bool AnnouncementLog::waitFor(int count) const
{
    // Each poll takes the lock inside lines() and releases it again. Holding it across the main
    // loop would block the observer that has to append the awaited line.
    return zr::test::runMainLoopUntil([&] { return lines().size() >= count; });
}

// --- The library

void ManuscriptLibrary::SetUp()
{
    const QString home = zr::test::testHomePath();
    library = ZRSimpleLibraryStoreCoordinator::create(nullptr, QDir(home).filePath(QStringLiteral("Library.tomelydb")));
    nonResident = ZRSimpleLibraryStoreCoordinator::create(
        nullptr, QDir(home).filePath(QStringLiteral("NonResident.tomelydb")), QStringLiteral("nr"));
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    ASSERT_EQ(nonResident->UUIDPrefix(), QStringLiteral("nr--"));
    // The providers capture the fixture, so TearDown replaces them before it is destroyed.
    ZRAppHandler::setCoordinatorProviders([this] { return library; }, [this] { return nonResident; });
    styles = std::make_shared<TestStyleSource>();
    // The short list below takes indexes 0 and 2, so "chicago-note", the one style with a non-zero
    // subtype, is found only in the full list.
    styles->all = {TestStyleSource::style(QStringLiteral("apa"), 0), TestStyleSource::style(QStringLiteral("chicago-note"), 1),
        TestStyleSource::style(QStringLiteral("ieee"), 0)};
    styles->standard = styles->all.at(0);
    styles->shortList = {styles->all.at(0), styles->all.at(2)};
    center = std::make_unique<ZRDistributedNotificationCenter>();
    announcements = std::make_unique<AnnouncementLog>(*center);
    handler = std::make_shared<TestDocumentHandler>();
    handler->setPersistentLibraryStoreCoordinator(library);
    handler->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    handler->setStyleSource(styles);
    // The handler gets a raw pointer while the fixture owns the centre, so the handler has to be
    // released first.
    handler->setNotificationCenter(center.get());
    handler->setThumbnailScheduler([](const std::shared_ptr<ZRManagedObject>&) {});
    // Shares the handler's document, so tests can set its switches directly. The file written next
    // gives it a URL; its content is not loaded, and mainText starts empty.
    document = handler->document;
    document->url = writeFile(QStringLiteral("Paper.txt"), "A manuscript.\n");
}

void ManuscriptLibrary::TearDown()
{
    ZRBuiltinStyles::setManifestPath(QString());
    // A reading or a modification that has just said it is done still holds
    // the handler until the main loop takes its reference back.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return handler.use_count() <= 1; }));
    // The handler goes before the centre it points to, and the log before the centre it
    // unregisters from.
    handler.reset();
    announcements.reset();
    center.reset();
    ZRAppHandler::setCoordinatorProviders({}, {});
    ZRAppHandler::resetAppHandlers();
}

// Writes the style file and a manifest naming it, points the built-in styles at that manifest,
// then adds a matching record and makes it the manuscript's style. The identifier goes unescaped
// into the file name, the XML and the JSON, so it must be plain text such as "my-style".
void ManuscriptLibrary::useStyle(const QString& identifier, qint32 subtype, const QByteArray& body)
{
    const QDir home(zr::test::testHomePath());
    // writeFile does not create directories. This makes both "styles", needed by the manifest, and
    // "package" below it, needed by the style file.
    ASSERT_TRUE(home.mkpath(QStringLiteral("styles/package")));
    const QString file = identifier + QStringLiteral(".csl");
    writeFile(QStringLiteral("styles/package/") + file,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<style xmlns=\"http://purl.org/net/xbiblio/csl\" "
        "version=\"1.0\" class=\""
            + QByteArray(subtype ? "note" : "in-text") + "\"><info><title>" + identifier.toUtf8() + "</title><id>"
            + identifier.toUtf8() + "</id></info>" + body + "</style>\n");
    const QUrl manifest = writeFile(QStringLiteral("styles/Manifest.json"),
        QStringLiteral(R"({"version": 1, "package": "package", "default": ["%1"]})").arg(file).toUtf8());
    ZRBuiltinStyles::setManifestPath(manifest.toLocalFile());
    auto made = TestStyleSource::style(identifier, subtype);
    // Ties the record to the file just written; the name is relative to the package directory.
    made->setFilename(file);
    styles->all.append(made);
    handler->setManuscriptStyle(made);
}

std::shared_ptr<ZRPublicationsController> ManuscriptLibrary::publications()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
}

std::shared_ptr<ZRCitationsController> ManuscriptLibrary::citationRecords()
{
    return std::dynamic_pointer_cast<ZRCitationsController>(
        library->controllerOfClass(ZRCitationsController::controllerClassName));
}

// Citekey base and year are the same for each article, so two of them differ only in title and, if
// given, DOI. An empty DOI is not set at all.
std::shared_ptr<ZRPublication> ManuscriptLibrary::article(const QString& title, const QString& doi)
{
    auto made = publications()->newPublicationOfType(400, 400, false);
    made->setTitle(title);
    made->setCitekey_base(QStringLiteral("Smith"));
    made->setYear(QStringLiteral("2010"));
    if (!doi.isEmpty())
        made->setDoi(doi);
    EXPECT_TRUE(made->save());
    return made;
}

qint64 ManuscriptLibrary::timesCited(const std::shared_ptr<ZRPublication>& publication)
{
    // Reads the stored row instead of the object in memory, so a change shows only once it has
    // been saved. A missing row gives -1, which differs from an article cited zero times.
    return count(library, QStringLiteral("SELECT times_cited FROM Publication WHERE uuid = ?"), {publication->uuid()});
}

bool ManuscriptLibrary::waitUntilFree()
{
    return zr::test::runMainLoopUntil(
        [&] { return !handler->isModifyingManuscript() && !handler->isQueryingManuscript(); });
}

QUrl ManuscriptLibrary::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(name);
    QFile file(path);
    // A non-fatal check, since gtest's ASSERT macros need a function that returns void. Opening
    // for writing truncates an existing file, and the local QFile is closed on return, so the
    // content is on disk when the caller uses the URL.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return QUrl::fromLocalFile(path);
}

std::shared_ptr<ZRPublication> ManuscriptLibrary::storedManuscript(const QString& path, bool alias)
{
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    const auto files
        = std::dynamic_pointer_cast<ZRPDFsController>(library->controllerOfClass(ZRPDFsController::controllerClassName));
    EXPECT_TRUE(publications && files);
    auto record = publications->newPublicationOfType(400, 410, false);
    record->setManuscript(true);
    // The record is saved before the file is attached, so the uuid set as the file's object_id
    // below belongs to a stored publication.
    EXPECT_TRUE(record->save());
    auto file = files->newPDFWithOriginalPath(path, true, alias);
    file->setIs_primary(true);
    file->setObject_id(record->uuid());
    EXPECT_TRUE(publications->addPDF(file, record));
    return record;
}

// Returns the first value of the first row as a number, so the query should select a single
// column. A failed query, no rows or an empty row give -1, which a COUNT never yields.
qint64 ManuscriptLibrary::count(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const QString& sql, const QVariantList& values)
{
    const auto rows = store->executeQuery(sql, values);
    if (!rows || rows->isEmpty() || rows->first().isEmpty())
        return -1;
    return rows->first().cbegin().value().toLongLong();
}

} // namespace zr::test::manuscripts
