#pragma once

#include "platform/scripting/ZRScriptingBridge.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

// An application answering scripting requests in this process, for tests and
// for the demonstration of the handlers: one per process identifier, holding
// documents ("docu": path "ppth", file "file", text "ctxt", modified "imod",
// name "pnam") and windows ("cwin": document "docu", bounds "pbnd"), front
// first. It understands the standard commands (get, set, count, make, delete,
// select, open, save [in], close) and the custom ones a test installs; each
// command can be switched to fail. Objects it answers are referred to by
// their unique id ("ID  ").
class ZRFakeScriptableApplication : public ZRScriptingBackend {
public:
    enum class Failure { None, Error, Throw };
    using Properties = QHash<QString, ZRScriptValue>;
    using CustomCommand = std::function<ZRScriptValue(const ZRScriptCommand&)>;

    explicit ZRFakeScriptableApplication(qint64 processIdentifier, QString applicationIdentifier = {});

    qint64 processIdentifier() const { return m_pid; }
    QString applicationIdentifier() const { return m_applicationIdentifier; }
    ZRScriptTarget target() const { return ZRScriptTarget::process(m_pid); }

    bool serves(const ZRScriptTarget& target) const override;
    ZRScriptValue send(const ZRScriptCommand& command) override;

    // A new document with the path (as "ppth" and "file") and a window showing
    // it, both in front; answers the document's id.
    quint64 addDocument(const QString& path, const QString& text = {}, bool modified = false);
    // A document without a window, its properties as given.
    quint64 addObject(const QString& classCode, const Properties& properties);
    void setProperty(quint64 id, const QString& code, const ZRScriptValue& value);
    std::optional<ZRScriptValue> property(quint64 id, const QString& code) const;
    // The ids of the class's objects, front first.
    QList<quint64> objects(const QString& classCode) const;
    // The window showing the document.
    std::optional<quint64> windowOfDocument(quint64 documentID) const;

    void setFailure(const QString& eventClass, const QString& eventID, Failure failure);
    void setCustomCommand(const QString& eventClass, const QString& eventID, CustomCommand handler);

    // What it received, in order; the destinations of its saves; the objects
    // last selected.
    QList<ZRScriptCommand> receivedCommands() const;
    QStringList commandNames() const;
    QList<QPair<quint64, QString>> savedDocuments() const;
    QList<quint64> selection() const;

    static inline const QString idProperty = QStringLiteral("ID  ");

private:
    struct Object {
        quint64 id = 0;
        QString classCode;
        Properties properties;
    };
    // What a reference resolves to: objects (a single one after an index) or
    // a property value.
    struct Resolved {
        QList<quint64> objects;
        bool single = false;
        std::optional<ZRScriptValue> value;
        // The object and property of a property value.
        quint64 owner = 0;
        QString propertyCode;
    };

    ZRScriptValue handle(const ZRScriptCommand& command);
    std::optional<Resolved> resolve(const ZRScriptReference& reference, QString* error) const;
    ZRScriptValue referenceTo(quint64 id) const;
    int indexOf(quint64 id) const;
    quint64 insertObject(const QString& classCode, const Properties& properties);
    void removeObject(quint64 id);

    const qint64 m_pid;
    const QString m_applicationIdentifier;
    mutable std::mutex m_mutex;
    QList<Object> m_objects;
    quint64 m_nextID = 1;
    QHash<QString, Failure> m_failures;
    QHash<QString, CustomCommand> m_custom;
    QList<ZRScriptCommand> m_received;
    QList<QPair<quint64, QString>> m_saved;
    QList<quint64> m_selection;
};
