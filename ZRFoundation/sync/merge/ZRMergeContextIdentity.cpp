// Who this computer is, as libraries record it.

#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// A small system file, read whole (these files are a line long; a larger one is no such file).
QString readSystemFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

QString ZRMergeContext::hostID()
{
    return ZRHostIdentity::hostID();
}

QString ZRMergeContext::hostIDMD5()
{
    const QString identifier = hostID();
    return identifier.isEmpty() ? QString() : zr::md5DigestString(identifier.toUtf8());
}

QString ZRMergeContext::hostIDSHA1()
{
    const QString identifier = hostID();
    return identifier.isEmpty() ? QString() : zr::sha1DigestString(identifier.toUtf8());
}

QString ZRMergeContext::machineSerialNumber(const QString& systemRoot)
{
    const QString serial = readSystemFile(QDir(systemRoot).filePath(QStringLiteral("sys/class/dmi/id/product_serial")));
    // Firmware without a serial number fills in a placeholder such as "System Serial Number".
    if (serial.isEmpty() || serial.toLower().startsWith(QStringLiteral("system serial")))
        return {};
    return serial;
}

QString ZRMergeContext::machineMacAddress(const QString& systemRoot)
{
    // The routing table: a header line, then one line per route; the default route has the
    // destination 00000000.
    QFile routes(QDir(systemRoot).filePath(QStringLiteral("proc/net/route")));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    QString interface;
    for (int line = 0; line < 1024 && !routes.atEnd(); ++line) {
        const QStringList fields
            = QString::fromUtf8(routes.readLine(1024)).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (line > 0 && fields.size() > 1 && fields.at(1) == QStringLiteral("00000000")) {
            interface = fields.at(0);
            break;
        }
    }
    // The name becomes a path: nothing that could leave the folder.
    if (interface.isEmpty() || interface.contains(QLatin1Char('/')) || interface.startsWith(QLatin1Char('.')))
        return {};
    const QString address
        = readSystemFile(QDir(systemRoot).filePath(QStringLiteral("sys/class/net/%1/address").arg(interface))).toLower();
    static const QRegularExpression format(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    return format.match(address).hasMatch() ? address : QString();
}

QString ZRMergeContext::hostDeviceName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Unnamed Computer") : name;
}

QString ZRMergeContext::userName()
{
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString ZRMergeContext::databaseIdentifierKeyWithBundleID(const QString& bundleID, const QString& hostID, qint64 userID)
{
    return QStringLiteral("library_id_%1_%2_%3").arg(bundleID, hostID).arg(userID);
}

QString ZRMergeContext::databaseIdentifierKey()
{
    return databaseIdentifierKeyWithBundleID(ZRTomelyBundleIdentifier, hostID(), userID());
}
