#pragma once

#include "platform/scripting/ZRScriptValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// The four-character codes of the standard commands and their parameters.
namespace zr::script {
inline const QString coreSuite = QStringLiteral("core");
inline const QString requiredSuite = QStringLiteral("aevt");
inline const QString miscSuite = QStringLiteral("misc");
inline const QString getCommand = QStringLiteral("getd");
inline const QString setCommand = QStringLiteral("setd");
inline const QString countCommand = QStringLiteral("cnte");
inline const QString makeCommand = QStringLiteral("crel");
inline const QString deleteCommand = QStringLiteral("delo");
inline const QString selectCommand = QStringLiteral("slct");
inline const QString openCommand = QStringLiteral("odoc");
inline const QString saveCommand = QStringLiteral("save");
inline const QString closeCommand = QStringLiteral("clos");
// set: the new value; count and make: the class; save: the destination.
inline const QString dataParameter = QStringLiteral("data");
inline const QString classParameter = QStringLiteral("kocl");
inline const QString inParameter = QStringLiteral("kfil");
// The standard suite's classes and properties: documents and windows, a
// document's path, file, text and modified flag, a window's bounds, an
// object's name.
inline const QString documentClass = QStringLiteral("docu");
inline const QString windowClass = QStringLiteral("cwin");
inline const QString pathProperty = QStringLiteral("ppth");
inline const QString fileProperty = QStringLiteral("file");
inline const QString textProperty = QStringLiteral("ctxt");
inline const QString modifiedProperty = QStringLiteral("imod");
inline const QString boundsProperty = QStringLiteral("pbnd");
inline const QString nameProperty = QStringLiteral("pnam");
} // namespace zr::script

// One request to a scripted application: a command (event class and id), its
// direct object and its named parameters.
struct ZRScriptCommand {
    ZRScriptTarget target;
    QString eventClass;
    QString eventID;
    std::optional<ZRScriptValue> directObject;
    QHash<QString, ZRScriptValue> parameters;

    // "core/save", for logs.
    QString name() const { return eventClass + QLatin1Char('/') + eventID; }
};

// What carries requests to the applications it serves. A backend may throw;
// the bridge catches and logs.
class ZRScriptingBackend {
public:
    virtual ~ZRScriptingBackend();
    virtual bool serves(const ZRScriptTarget& target) const = 0;
    virtual ZRScriptValue send(const ZRScriptCommand& command) = 0;
};

// Sends scripting requests to applications through the backends that serve
// them. An application no backend serves cannot be addressed: each request to
// it has no answer. Every operation answers nothing when the request fails, the
// application answers an error, or (where a type is expected) the answer is of
// another kind; nothing is ever raised to the caller.
class ZRScriptingBridge {
public:
    ZRScriptingBridge();
    ~ZRScriptingBridge();
    ZRScriptingBridge(const ZRScriptingBridge&) = delete;
    ZRScriptingBridge& operator=(const ZRScriptingBridge&) = delete;

    // The bridge of the process (no backend on a desktop without one).
    static ZRScriptingBridge& shared();

    void addBackend(std::shared_ptr<ZRScriptingBackend> backend);
    void removeBackend(const std::shared_ptr<ZRScriptingBackend>& backend);

    bool canAddress(const ZRScriptTarget& target) const;

    // The command's answer as the application gave it (an error included);
    // nothing when no backend serves the target or the backend threw.
    std::optional<ZRScriptValue> send(const ZRScriptCommand& command);
    // send(), with errors counted as no answer.
    std::optional<ZRScriptValue> perform(const ZRScriptCommand& command);

    std::optional<ZRScriptValue> get(const ZRScriptReference& reference);
    // get(), answering only a value of the expected kind.
    std::optional<ZRScriptValue> get(const ZRScriptReference& reference, ZRScriptValue::Kind expected);
    bool set(const ZRScriptReference& reference, const ZRScriptValue& value);
    // The number of objects the reference selects; nothing unless the answer
    // is a number.
    std::optional<qint64> count(const ZRScriptReference& reference);
    // A new element of the class with the properties (by their codes) inside
    // the container; its reference.
    std::optional<ZRScriptValue> make(const ZRScriptReference& container, const QString& classCode,
                                      const QHash<QString, ZRScriptValue>& properties = {});
    bool remove(const ZRScriptReference& reference);
    bool select(const ZRScriptReference& reference);
    std::optional<ZRScriptValue> open(const ZRScriptTarget& target, const QString& path);
    // Saves the object, into the destination file when given.
    std::optional<ZRScriptValue> save(const ZRScriptReference& reference, const std::optional<QString>& in = {});
    std::optional<ZRScriptValue> close(const ZRScriptReference& reference);
    std::optional<ZRScriptValue> command(const ZRScriptTarget& target, const QString& eventClass,
                                         const QString& eventID, const std::optional<ZRScriptValue>& directObject,
                                         const QHash<QString, ZRScriptValue>& parameters = {});

private:
    std::shared_ptr<ZRScriptingBackend> backendFor(const ZRScriptTarget& target) const;

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<ZRScriptingBackend>> m_backends;
};
