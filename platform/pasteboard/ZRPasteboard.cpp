/*
 * Holds typed data for copy, paste and drag in three forms: in memory under a lock, on the desktop
 * clipboard, and in the data of a drag. What a form writes is a list of items, each with its bytes
 * or with an owner that is asked for them on the first read. For the clipboard and drags that list
 * sits inside a mime data object handed to Qt, so later writes change it in place. Clipboard calls
 * move to the main thread and wait there, while the helpers for plain text and for saving and
 * restoring use just the virtual methods.
 */
#include "platform/pasteboard/ZRPasteboard.h"

#include "platform/core/ZRLog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

ZRPasteboardOwner::~ZRPasteboardOwner() = default;

// A type named twice becomes one item, at its first place with its last bytes: A=1, B=2, A=3 gives
// A=3, B=2. The add has to come before the setData, which fills only items that are present.
ZRPasteboardItems ZRPasteboardItems::fromRepresentation(const ZRPasteboardRepresentation& contents)
{
    ZRPasteboardItems items;
    for (const auto& [type, data] : contents) {
        items.add({type}, {});
        items.setData(data, type);
    }
    return items;
}

QStringList ZRPasteboardItems::types() const
{
    QStringList names;
    for (const Item& item : m_items)
        names.append(item.type);
    return names;
}

bool ZRPasteboardItems::contains(const QString& type) const
{
    for (const Item& item : m_items) {
        if (item.type == type)
            return true;
    }
    return false;
}

// Keeps type names unique, also within one call, which the first-match lookups of setData and
// dataForType rely on. With A present, adding A, B, B leaves A, B. The new owner of A matters only
// while A has no data, because written data is looked at first.
void ZRPasteboardItems::add(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    for (const QString& type : types) {
        bool present = false;
        for (Item& item : m_items) {
            if (item.type == type) {
                item.owner = owner;
                present = true;
            }
        }
        if (!present)
            m_items.append({type, std::nullopt, owner});
    }
}

// Empty bytes count as data here: the item then answers with them and its owner is no longer
// asked.
bool ZRPasteboardItems::setData(const QByteArray& data, const QString& type)
{
    for (Item& item : m_items) {
        if (item.type == type) {
            item.data = data;
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> ZRPasteboardItems::dataForType(const QString& type)
{
    for (Item& item : m_items) {
        if (item.type != type)
            continue;
        if (item.data)
            return item.data;
        // The lock keeps the owner alive during the call; an owner that is already gone means no
        // data.
        if (const auto owner = item.owner.lock()) {
            // The owner may write other types meanwhile; look the item up again.
            const std::optional<QByteArray> given = owner->pasteboardDataForType(type);
            // An answer of none is not stored, so the next read asks the owner again. The answer
            // is returned even when the type vanished during the call and setData finds nothing to
            // fill.
            if (given)
                setData(*given, type);
            return given;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ZRPasteboard::~ZRPasteboard() = default;

bool ZRPasteboard::setString(const QString& text, const QString& type)
{
    return setData(text.toUtf8(), type);
}

// Reading each type makes the owners deliver now, so the saved copy holds plain bytes and can be
// restored after the owners are gone.
ZRPasteboardRepresentation ZRPasteboard::savedRepresentation() const
{
    ZRPasteboardRepresentation saved;
    for (const QString& type : types()) {
        if (auto data = dataForType(type))
            saved.append({type, *data});
    }
    return saved;
}

void ZRPasteboard::restoreWithRepresentation(const ZRPasteboardRepresentation& representation)
{
    setContents(representation);
}

void ZRPasteboard::setPlainText(const QString& text)
{
    // Also as bare "text/plain": X programs ask for UTF8_STRING, which Qt
    // offers only for that type.
    const QByteArray bytes = text.toUtf8();
    setContents({{plainTextType, bytes}, {QStringLiteral("text/plain"), bytes}});
}

// Prefers the type that names its charset. When that one is offered but gives no data, the loop
// goes on to the bare type instead of giving up.
std::optional<QString> ZRPasteboard::plainText() const
{
    const QStringList offered = types();
    for (const QString& type : {plainTextType, QStringLiteral("text/plain")}) {
        if (offered.contains(type)) {
            if (auto data = dataForType(type))
                return QString::fromUtf8(*data);
        }
    }
    return std::nullopt;
}

QStringList ZRMemoryPasteboard::types() const
{
    const std::lock_guard lock(m_mutex);
    // The unreadable types follow the items. dataForType searches the items alone, which is why
    // such a type is offered and still gives none.
    return m_items.types() + m_unreadable;
}

std::optional<QByteArray> ZRMemoryPasteboard::dataForType(const QString& type) const
{
    // The owner may be called while this lock is held. The mutex is recursive so that the owner
    // can write back to this pasteboard on the same thread without blocking itself.
    const std::lock_guard lock(m_mutex);
    return m_items.dataForType(type);
}

void ZRMemoryPasteboard::setContents(const ZRPasteboardRepresentation& contents)
{
    const std::lock_guard lock(m_mutex);
    m_items = ZRPasteboardItems::fromRepresentation(contents);
    m_unreadable.clear();
    ++m_changes;
}

void ZRMemoryPasteboard::declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    const std::lock_guard lock(m_mutex);
    m_items.clear();
    m_items.add(types, owner);
    m_unreadable.clear();
    ++m_changes;
}

// Does not raise the change count, and neither does setData: both extend the present contents,
// while setContents and declareTypes replace them.
void ZRMemoryPasteboard::addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    const std::lock_guard lock(m_mutex);
    m_items.add(types, owner);
}

bool ZRMemoryPasteboard::setData(const QByteArray& data, const QString& type)
{
    const std::lock_guard lock(m_mutex);
    return m_items.setData(data, type);
}

void ZRMemoryPasteboard::addUnreadableType(const QString& type)
{
    const std::lock_guard lock(m_mutex);
    m_unreadable.append(type);
}

int ZRMemoryPasteboard::changeCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_changes;
}

ZRPasteboardMimeData::ZRPasteboardMimeData(ZRPasteboardItems items)
    : m_items(std::move(items))
{
}

QStringList ZRPasteboardMimeData::formats() const
{
    return m_items.types();
}

bool ZRPasteboardMimeData::hasFormat(const QString& type) const
{
    return m_items.contains(type);
}

// An invalid QVariant tells Qt that there is no data, whereas empty bytes still make a valid one.
// The items are mutable because this const read may store an owner's answer.
QVariant ZRPasteboardMimeData::retrieveData(const QString& type, QMetaType preferredType) const
{
    Q_UNUSED(preferredType);
    const std::optional<QByteArray> data = m_items.dataForType(type);
    return data ? QVariant(*data) : QVariant();
}

namespace {

// Runs the work on the main thread, where the clipboard lives, and waits.
template <typename Work>
auto onMainThread(Work work) -> decltype(work())
{
    using Result = decltype(work());
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the thread one is already on would wait for itself, so the work
    // runs directly there, as it does when no application object exists.
    if (!application || QThread::currentThread() == application->thread())
        return work();
    // The result needs a default value to be assigned into, so the work cannot return void; work
    // with nothing to report returns 0. Capturing by reference holds because the caller waits
    // until the work is done, which takes a running event loop on the main thread.
    Result result{};
    QMetaObject::invokeMethod(application, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// The cast gives null both without an application and with one that is not graphical, so callers
// have to test the result.
QClipboard* clipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        ZRLogError(QStringLiteral("The clipboard needs a graphical application object"));
        return nullptr;
    }
    return QGuiApplication::clipboard();
}

} // namespace

QStringList ZRClipboardPasteboard::types() const
{
    // The mime data belongs to the clipboard and can be replaced later, so the names are copied
    // out before leaving the main thread.
    return onMainThread([] {
        QClipboard* board = clipboard();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        return data ? data->formats() : QStringList();
    });
}

std::optional<QByteArray> ZRClipboardPasteboard::dataForType(const QString& type) const
{
    return onMainThread([&type]() -> std::optional<QByteArray> {
        QClipboard* board = clipboard();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        if (!data || !data->hasFormat(type))
            return std::nullopt;
        // Ours: a type declared without data has none (Qt would say empty).
        if (auto* own = dynamic_cast<ZRPasteboardMimeData*>(const_cast<QMimeData*>(data)))
            return own->items().dataForType(type);
        return data->data(type);
    });
}

void ZRClipboardPasteboard::setContents(const ZRPasteboardRepresentation& contents)
{
    onMainThread([&contents] {
        QClipboard* board = clipboard();
        if (!board)
            return 0;
        if (contents.isEmpty()) {
            board->clear();
            return 0;
        }
        // The clipboard takes ownership of the new object, so nothing here deletes it.
        board->setMimeData(new ZRPasteboardMimeData(ZRPasteboardItems::fromRepresentation(contents)));
        return 0;
    });
}

namespace {

// The clipboard's data when this process wrote it through a pasteboard.
ZRPasteboardMimeData* ownClipboardData(QClipboard* board)
{
    return board ? dynamic_cast<ZRPasteboardMimeData*>(const_cast<QMimeData*>(board->mimeData())) : nullptr;
}

} // namespace

void ZRClipboardPasteboard::declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    onMainThread([&] {
        QClipboard* board = clipboard();
        if (!board)
            return 0;
        ZRPasteboardItems items;
        items.add(types, owner);
        board->setMimeData(new ZRPasteboardMimeData(std::move(items)));
        return 0;
    });
}

void ZRClipboardPasteboard::addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    onMainThread([&] {
        QClipboard* board = clipboard();
        if (!board)
            return 0;
        if (ZRPasteboardMimeData* own = ownClipboardData(board)) {
            own->items().add(types, owner);
            return 0;
        }
        // Another program's contents: copied first, so that they stay beside
        // the added types.
        ZRPasteboardItems items;
        if (const QMimeData* present = board->mimeData()) {
            // The bytes are read now because the present object goes away when setMimeData
            // replaces it. Afterwards the contents are ours, and setData can write to the copied
            // types too.
            for (const QString& format : present->formats()) {
                items.add({format}, {});
                items.setData(present->data(format), format);
            }
        }
        items.add(types, owner);
        board->setMimeData(new ZRPasteboardMimeData(std::move(items)));
        return 0;
    });
}

// False for another program's contents: writing needs a declareTypes, addTypes or non-empty
// setContents before it.
bool ZRClipboardPasteboard::setData(const QByteArray& data, const QString& type)
{
    return onMainThread([&] {
        ZRPasteboardMimeData* own = ownClipboardData(clipboard());
        return own && own->items().setData(data, type);
    });
}

std::shared_ptr<ZRPasteboard> ZRClipboardPasteboard::general()
{
    static const auto shared = std::make_shared<ZRClipboardPasteboard>();
    return shared;
}

ZRDragPasteboard::ZRDragPasteboard()
    : m_owned(std::make_unique<ZRPasteboardMimeData>())
{
    // Set in the body because m_data is declared, and so initialised, before m_owned. Both name
    // one object: m_owned decides who deletes it, m_data is used for access.
    m_data = m_owned.get();
}

ZRDragPasteboard::ZRDragPasteboard(const QMimeData* dropped)
    : m_data(dropped)
    , m_readOnly(true)
{
}

ZRDragPasteboard::~ZRDragPasteboard() = default;

// The static cast holds because a pasteboard that is not read only got m_data from m_owned.
ZRPasteboardMimeData* ZRDragPasteboard::writable() const
{
    if (m_readOnly || !m_data)
        return nullptr;
    return static_cast<ZRPasteboardMimeData*>(const_cast<QMimeData*>(m_data.data()));
}

QStringList ZRDragPasteboard::types() const
{
    return m_data ? m_data->formats() : QStringList();
}

std::optional<QByteArray> ZRDragPasteboard::dataForType(const QString& type) const
{
    if (!m_data || !m_data->hasFormat(type))
        return std::nullopt;
    if (ZRPasteboardMimeData* own = writable())
        return own->items().dataForType(type);
    return m_data->data(type);
}

void ZRDragPasteboard::setContents(const ZRPasteboardRepresentation& contents)
{
    if (ZRPasteboardMimeData* own = writable())
        own->items() = ZRPasteboardItems::fromRepresentation(contents);
}

void ZRDragPasteboard::declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    if (ZRPasteboardMimeData* own = writable()) {
        own->items().clear();
        own->items().add(types, owner);
    }
}

void ZRDragPasteboard::addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner)
{
    if (ZRPasteboardMimeData* own = writable())
        own->items().add(types, owner);
}

bool ZRDragPasteboard::setData(const QByteArray& data, const QString& type)
{
    ZRPasteboardMimeData* own = writable();
    return own && own->items().setData(data, type);
}

QMimeData* ZRDragPasteboard::takeMimeData()
{
    // Only ownership leaves. m_data still names the object until its new owner deletes it; then
    // the QPointer turns null, reads give nothing and writes are refused.
    return m_owned.release();
}
