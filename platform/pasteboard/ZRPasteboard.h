#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// What a pasteboard held, type by type in the pasteboard's order: a plain
// value with no link to the pasteboard it came from.
using ZRPasteboardRepresentation = QList<std::pair<QString, QByteArray>>;

// A pasteboard: typed data offered to other applications. The types are MIME
// types; plain text is offered as UTF-8.
class ZRPasteboard {
public:
    static inline const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");
    static inline const QString rtfType = QStringLiteral("text/rtf");

    virtual ~ZRPasteboard();

    // The types it offers now, in its order.
    virtual QStringList types() const = 0;
    // The data of a type; none when it cannot be read.
    virtual std::optional<QByteArray> dataForType(const QString& type) const = 0;
    // Replaces the contents by the given data, in that order (an empty list
    // clears it).
    virtual void setContents(const ZRPasteboardRepresentation& contents) = 0;

    // The current contents, each type with the data read for it; types whose
    // data cannot be read are left out. The pasteboard is not changed.
    ZRPasteboardRepresentation savedRepresentation() const;
    // Puts saved contents back, byte for byte under the same types.
    void restoreWithRepresentation(const ZRPasteboardRepresentation& representation);

    // Clears it and offers the text as plain text alone.
    void setPlainText(const QString& text);
    // The plain text it offers, if any.
    std::optional<QString> plainText() const;
};

// A pasteboard of this process alone (tests, and the find pasteboard of fake
// applications).
class ZRMemoryPasteboard : public ZRPasteboard {
public:
    QStringList types() const override;
    std::optional<QByteArray> dataForType(const QString& type) const override;
    void setContents(const ZRPasteboardRepresentation& contents) override;

    // Offers a type whose data cannot be read.
    void addUnreadableType(const QString& type);
    // How many times the contents were replaced.
    int changeCount() const;

private:
    mutable std::mutex m_mutex;
    ZRPasteboardRepresentation m_contents;
    QStringList m_unreadable;
    int m_changes = 0;
};

// The desktop's clipboard (QClipboard; the application object must be a
// QGuiApplication). Callable from any thread: the clipboard itself is only
// touched on the main thread.
class ZRClipboardPasteboard : public ZRPasteboard {
public:
    QStringList types() const override;
    std::optional<QByteArray> dataForType(const QString& type) const override;
    void setContents(const ZRPasteboardRepresentation& contents) override;

    // The general pasteboard of the process: the clipboard.
    static std::shared_ptr<ZRPasteboard> general();
};
