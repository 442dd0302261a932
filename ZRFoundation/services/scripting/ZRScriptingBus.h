#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <memory>

class ZRManagedObject;
class ZRPersistentStoreCoordinator;

// The library's objects on the session bus, for scripts of the user's own
// session (never the system bus). One virtual object answers the whole tree
// under "/com/halvorsek/tomely3":
// - the root lists the element keys (ElementKeys of
//   "com.halvorsek.tomely3.Application");
// - "/com/halvorsek/tomely3/<key>" lists the paths of its elements
//   (Elements of "com.halvorsek.tomely3.Elements");
// - "/com/halvorsek/tomely3/<key>/<uuid, '-' as '_'>" is one object, whose
//   class interface ("com.halvorsek.tomely3.Publication" and the others) is
//   read and set through org.freedesktop.DBus.Properties.
// Requests are answered on the main thread; texts from callers are bounded
// (1 MiB), and a path that names nothing answers
// org.freedesktop.DBus.Error.UnknownObject.
class ZRScriptingBus : public QDBusVirtualObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("com.halvorsek.tomely3");
    static inline const QString rootPath = QStringLiteral("/com/halvorsek/tomely3");
    static constexpr qsizetype maximumTextLength = 1024 * 1024;

    explicit ZRScriptingBus(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator, QObject* parent = nullptr);
    ~ZRScriptingBus() override;

    // Registers the tree and the service name on the connection; NO (logged)
    // when the connection is not the session bus or either is taken.
    bool registerOn(QDBusConnection connection);

    // The object's path; empty for an object without an element key or with a
    // uuid a path cannot hold.
    static QString objectPathForObject(const ZRManagedObject& object);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct Resolved;
    Resolved resolve(const QString& path) const;
    QDBusMessage answer(const QDBusMessage& message);

    std::shared_ptr<ZRPersistentStoreCoordinator> m_coordinator;
};
