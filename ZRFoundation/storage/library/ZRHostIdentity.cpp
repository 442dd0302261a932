/*
 * Derives an identifier for the machine from system files and turns it into a keyed digest. hostID
 * tries the machine id files first, then a network hardware address, then the host name, and keeps
 * the digest for the life of the process. A missing or unreadable file reads as empty text, which
 * is what moves the search on to its next source.
 */
#include "ZRFoundation/storage/library/ZRHostIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace {

// Fixed for good: a new key would give every machine a new host identifier.
const QByteArray hostIDKey = QByteArrayLiteral("com.halvorsek.tomely3.host-identifier");

QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read, and trimming drops the line end, which would otherwise become
    // part of the hashed text.
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

QString machineID(const QDir& root)
{
    for (const char* path : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
        const QString identifier = firstLine(root.filePath(QLatin1String(path)));
        // A system booted before its identifier was written reads "uninitialized".
        if (!identifier.isEmpty() && identifier != QLatin1String("uninitialized"))
            return identifier;
    }
    return {};
}

QString hardwareAddress(const QDir& root)
{
    const QDir interfaces(root.filePath(QStringLiteral("sys/class/net")));
    QString fallback;
    const QStringList names = interfaces.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (name == QLatin1String("lo"))
            continue;
        const QString address = firstLine(interfaces.filePath(name + QStringLiteral("/address"))).toLower();
        if (address.isEmpty() || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        // Virtual interfaces (bridges, tunnels) come and go; a device stays.
        if (QFileInfo::exists(interfaces.filePath(name + QStringLiteral("/device"))))
            return address;
        // With br0 (no device entry) and eth0 (with one), br0 comes first by name and is only
        // remembered here; eth0 is then returned. Without eth0 the answer is br0's address.
        if (fallback.isEmpty())
            fallback = address;
    }
    return fallback;
}

} // namespace

QString ZRHostIdentity::machineIdentifier(const QString& systemRoot)
{
    const QDir root(systemRoot);
    const QString identifier = machineID(root);
    return identifier.isEmpty() ? hardwareAddress(root) : identifier;
}

QString ZRHostIdentity::hostIDForMachineIdentifier(const QString& machineIdentifier)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(machineIdentifier.toUtf8(), hostIDKey, QCryptographicHash::Sha256).toHex());
}

QString ZRHostIdentity::hostID()
{
    // A local static is initialised once even when several threads call together, so an interface
    // that appears later does not change the identifier within the process.
    static const QString identifier = [] {
        QString machine = machineIdentifier();
        if (machine.isEmpty())
            machine = QSysInfo::machineHostName();
        return hostIDForMachineIdentifier(machine);
    }();
    return identifier;
}
