#include "platform/pasteboard/ZRPasteboard.h"

#include "platform/core/ZRLog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

ZRPasteboard::~ZRPasteboard() = default;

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
    setContents({{plainTextType, text.toUtf8()}});
}

std::optional<QString> ZRPasteboard::plainText() const
{
    for (const QString& type : {plainTextType, QStringLiteral("text/plain")}) {
        if (types().contains(type)) {
            if (auto data = dataForType(type))
                return QString::fromUtf8(*data);
        }
    }
    return std::nullopt;
}

QStringList ZRMemoryPasteboard::types() const
{
    const std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto& [type, data] : m_contents)
        names.append(type);
    return names + m_unreadable;
}

std::optional<QByteArray> ZRMemoryPasteboard::dataForType(const QString& type) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& [name, data] : m_contents) {
        if (name == type)
            return data;
    }
    return std::nullopt;
}

void ZRMemoryPasteboard::setContents(const ZRPasteboardRepresentation& contents)
{
    const std::lock_guard lock(m_mutex);
    m_contents = contents;
    m_unreadable.clear();
    ++m_changes;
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

namespace {

// Runs the work on the main thread, where the clipboard lives, and waits.
template <typename Work>
auto onMainThread(Work work) -> decltype(work())
{
    using Result = decltype(work());
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return work();
    Result result{};
    QMetaObject::invokeMethod(application, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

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
        auto* data = new QMimeData;
        for (const auto& [type, bytes] : contents)
            data->setData(type, bytes);
        board->setMimeData(data);
        return 0;
    });
}

std::shared_ptr<ZRPasteboard> ZRClipboardPasteboard::general()
{
    static const auto shared = std::make_shared<ZRClipboardPasteboard>();
    return shared;
}
