#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// What a pasteboard held, type by type in the pasteboard's order: a plain
// value with no link to the pasteboard it came from.
using ZRPasteboardRepresentation = QList<std::pair<QString, QByteArray>>;

// Gives the data of a type that was declared without data, when a reader
// first asks for it (a paste, a drop, another program asking the clipboard).
// Called on the main thread; the answer is kept for later readers.
class ZRPasteboardOwner {
public:
    virtual ~ZRPasteboardOwner();
    // None when it has nothing for the type.
    virtual std::optional<QByteArray> pasteboardDataForType(const QString& type) = 0;
};

// The declared types of a pasteboard, each with its data or the owner that
// gives the data later. Not locked: its holder locks.
class ZRPasteboardItems {
public:
    struct Item {
        QString type;
        std::optional<QByteArray> data;
        std::weak_ptr<ZRPasteboardOwner> owner;
    };

    static ZRPasteboardItems fromRepresentation(const ZRPasteboardRepresentation& contents);

    QStringList types() const;
    bool contains(const QString& type) const;
    // Types already present keep their place and data (their owner changes).
    void add(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner);
    bool setData(const QByteArray& data, const QString& type);
    // The written data, else the owner's (kept); none when neither has any.
    std::optional<QByteArray> dataForType(const QString& type);
    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    QList<Item> m_items;
};

// A pasteboard: typed data offered to other applications. The types are MIME
// types or the private type names of this system; plain text is offered as
// UTF-8.
class ZRPasteboard {
public:
    static inline const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");
    static inline const QString rtfType = QStringLiteral("text/rtf");
    // The second name of RTF, which some word processors read instead.
    static inline const QString applicationRTFType = QStringLiteral("application/rtf");
    static inline const QString htmlType = QStringLiteral("text/html");
    // Addresses, one a line: links, and files as file:// addresses.
    static inline const QString uriListType = QStringLiteral("text/uri-list");

    virtual ~ZRPasteboard();

    // The types it offers now, in its order.
    virtual QStringList types() const = 0;
    // The data of a type; none when it cannot be read.
    virtual std::optional<QByteArray> dataForType(const QString& type) const = 0;
    // Replaces the contents by the given data, in that order (an empty list
    // clears it).
    virtual void setContents(const ZRPasteboardRepresentation& contents) = 0;

    // Replaces the contents by these types, without data yet: data comes with
    // setData, or from the owner when a reader asks for a type without data.
    virtual void declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) = 0;
    // Adds the types after the present ones, whose data stays.
    virtual void addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) = 0;
    // The data of a declared type; NO, and nothing changes, for a type that
    // was not declared.
    virtual bool setData(const QByteArray& data, const QString& type) = 0;
    // The text as UTF-8 data of a declared type.
    bool setString(const QString& text, const QString& type);
    // Removes every type.
    void clearContents() { setContents({}); }

    // The current contents, each type with the data read for it; types whose
    // data cannot be read are left out. The pasteboard is not changed.
    ZRPasteboardRepresentation savedRepresentation() const;
    // Puts saved contents back, byte for byte under the same types.
    void restoreWithRepresentation(const ZRPasteboardRepresentation& representation);

    // Clears it and offers the text as plain text alone (UTF-8, under the
    // charset type and bare "text/plain").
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
    void declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    void addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    bool setData(const QByteArray& data, const QString& type) override;

    // Offers a type whose data cannot be read.
    void addUnreadableType(const QString& type);
    // How many times the contents were replaced.
    int changeCount() const;

private:
    mutable std::recursive_mutex m_mutex;
    mutable ZRPasteboardItems m_items;
    QStringList m_unreadable;
    int m_changes = 0;
};

// Data offered through Qt (the clipboard, a drag) from pasteboard items: the
// formats in declared order, each type's data read from its item, and a type
// declared without data asked of its owner when a reader wants it.
class ZRPasteboardMimeData : public QMimeData {
public:
    explicit ZRPasteboardMimeData(ZRPasteboardItems items = {});

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

    // The items, changed in place while Qt holds the data.
    ZRPasteboardItems& items() { return m_items; }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferredType) const override;

private:
    mutable ZRPasteboardItems m_items;
};

// The desktop's clipboard (QClipboard; the application object must be a
// QGuiApplication). Callable from any thread: the clipboard itself is only
// touched on the main thread.
class ZRClipboardPasteboard : public ZRPasteboard {
public:
    QStringList types() const override;
    std::optional<QByteArray> dataForType(const QString& type) const override;
    void setContents(const ZRPasteboardRepresentation& contents) override;
    void declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    void addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    bool setData(const QByteArray& data, const QString& type) override;

    // The general pasteboard of the process: the clipboard.
    static std::shared_ptr<ZRPasteboard> general();
};

// The data of one drag, written before QDrag takes it (`takeMimeData`), or
// the data of a drop, read only. Main thread.
class ZRDragPasteboard : public ZRPasteboard {
public:
    // A new drag's data.
    ZRDragPasteboard();
    // The data of a drop or paste made by anyone; writing to it is refused.
    explicit ZRDragPasteboard(const QMimeData* dropped);
    ~ZRDragPasteboard() override;
    ZRDragPasteboard(const ZRDragPasteboard&) = delete;
    ZRDragPasteboard& operator=(const ZRDragPasteboard&) = delete;

    QStringList types() const override;
    std::optional<QByteArray> dataForType(const QString& type) const override;
    void setContents(const ZRPasteboardRepresentation& contents) override;
    void declareTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    void addTypes(const QStringList& types, const std::weak_ptr<ZRPasteboardOwner>& owner = {}) override;
    bool setData(const QByteArray& data, const QString& type) override;

    // Hands the drag's data to its new owner (QDrag::setMimeData); the
    // pasteboard still writes into it while it lives. Null for a drop's
    // pasteboard or when taken already.
    QMimeData* takeMimeData();

private:
    ZRPasteboardMimeData* writable() const;

    QPointer<const QMimeData> m_data;
    std::unique_ptr<ZRPasteboardMimeData> m_owned;
    bool m_readOnly = false;
};
