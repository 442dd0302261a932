/*
 * Answers questions about a mounted volume, the machine, the desktop and a PDF by reading the
 * mount table, udev, small system files and the program's own services. The longest path is
 * propertiesForPath: it finds the mount entry holding a path, deviceChain turns the entry's device
 * number into a list of DeviceNode values, and CheckParents folds that list into map keys and one
 * text built with AddPart. The nodes hold copied strings, so no udev handle outlives deviceChain.
 * An absent attribute travels as a null QString, distinct from an empty one, and AddPart relies on
 * that difference.
 */
#include "ZRFoundation/views/system/ZRSystemQueries.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "platform/hotkeys/ZRScreenSaver.h"
#include "platform/mounts/ZRMountTable.h"
#include "platform/pdf/ZRPDFDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <libudev.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <memory>

namespace {

// A device's chain of parents is short; a longer one is not followed.
constexpr int systemMaximumChainLength = 64;
// Firmware texts and sysfs attributes are short; more is not read.
constexpr qint64 systemMaximumAttributeBytes = 4096;

// A missing attribute gives a null string, an existing but blank one an empty string. The limit is
// applied after decoding, so it counts UTF-16 units.
QString systemAttribute(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? QString::fromUtf8(value).left(int(systemMaximumAttributeBytes)) : QString();
}

QString systemProperty(udev_device* device, const char* name)
{
    const char* value = udev_device_get_property_value(device, name);
    return value ? QString::fromUtf8(value) : QString();
}

// The strings udev hands out belong to the device, so they are copied here while the device is
// still held.
ZRWorkspace::DeviceNode systemNodeOf(udev_device* device)
{
    ZRWorkspace::DeviceNode node;
    const auto text = [](const char* value) { return value ? QString::fromUtf8(value) : QString(); };
    node.subsystem = text(udev_device_get_subsystem(device));
    node.sysname = text(udev_device_get_sysname(device));
    node.devtype = text(udev_device_get_devtype(device));
    // An attribute that exists but is empty is still stored: CheckParents chooses between "rev"
    // and "firmware_rev" by presence, not by content.
    for (const char* name : {"model", "rev", "firmware_rev", "vendor", "serial", "manufacturer", "loop/backing_file"}) {
        const QString value = systemAttribute(device, name);
        if (!value.isNull())
            node.attributes.insert(QString::fromLatin1(name), value);
    }
    for (const char* name : {"ID_PART_TABLE_TYPE", "ID_BUS"}) {
        const QString value = systemProperty(device, name);
        if (!value.isEmpty())
            node.properties.insert(QString::fromLatin1(name), value);
    }
    return node;
}

// The interconnect a device stands for, or none.
QString systemConnectionOf(const ZRWorkspace::DeviceNode& node)
{
    // The port is recognised by its name alone, after the subsystem tests: "ata3" matches,
    // "ata3.00" does not.
    static const QRegularExpression ataPort(QStringLiteral("^ata\\d+$"));
    if (node.subsystem == QLatin1String("usb") && node.devtype == QLatin1String("usb_device"))
        return QStringLiteral("USB");
    if (node.subsystem == QLatin1String("nvme"))
        return QStringLiteral("NVMe");
    if (node.subsystem == QLatin1String("virtio"))
        return QStringLiteral("Virtio");
    if (node.subsystem == QLatin1String("mmc"))
        return QStringLiteral("MMC");
    if (ataPort.match(node.sysname).hasMatch())
        return QStringLiteral("ATA");
    return {};
}

} // namespace

namespace ZRWorkspace {

QString AddPart(const QString& description, const QString& part)
{
    // Null means there is nothing to add, and the description may stay null too. propertiesForPath
    // later reads a null result as no device text at all.
    if (part.isNull())
        return description;
    const QString trimmed = part.trimmed();
    if (description.isNull())
        return trimmed;
    // An empty part counts as contained in any text, so a blank attribute leaves no dangling "; ".
    // With "Disk 500" the part "disk" changes nothing.
    if (description.contains(trimmed, Qt::CaseInsensitive))
        return description;
    // The longer text replaces the shorter: "Disk" and "Fast Disk" give "Fast Disk". An empty
    // description is replaced the same way, so the result never starts with a separator.
    if (trimmed.contains(description, Qt::CaseInsensitive))
        return trimmed;
    return QStringLiteral("%1; %2").arg(description, trimmed);
}

std::optional<QList<DeviceNode>> deviceChain(const QString& majorMinor)
{
    const QStringList numbers = majorMinor.split(u':');
    bool majorOk = false;
    bool minorOk = false;
    // value() answers an empty string for a missing field, so "8" fails the number test instead of
    // reading out of range; "8:1" gives major 8 and minor 1.
    const unsigned major = numbers.value(0).toUInt(&majorOk);
    const unsigned minor = numbers.value(1).toUInt(&minorOk);
    // On Linux major 0 marks file systems without a block device behind them, so there is no chain
    // to look up.
    if (numbers.size() != 2 || !majorOk || !minorOk || major == 0)
        return std::nullopt;
    std::unique_ptr<udev, decltype(&udev_unref)> manager(udev_new(), udev_unref);
    if (!manager)
        return std::nullopt;
    // Declared after the manager and therefore released before it, on the early return as well.
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_devnum(manager.get(), 'b', makedev(major, minor)), udev_device_unref);
    if (!device)
        return std::nullopt;
    QList<DeviceNode> chain;
    // Parents belong to their child: only the device itself is released.
    for (udev_device* current = device.get(); current && chain.size() < systemMaximumChainLength;
         current = udev_device_get_parent(current))
        chain.append(systemNodeOf(current));
    return chain;
}

// Builds the text and the keys in one pass, from the device outwards. A disk with model "Disk",
// rev "1.0" and vendor "Acme" turns a null description into "Disk; 1.0; Acme"; a node without
// these attributes leaves it as it was.
QString CheckParents(const QList<DeviceNode>& chain, const QString& description, QVariantMap& volume)
{
    QString text = description;
    for (const DeviceNode& node : chain) {
        // insert replaces an earlier value, so when a partition and its disk both report a scheme,
        // the one higher up the chain stays.
        const QString scheme = node.properties.value(QStringLiteral("ID_PART_TABLE_TYPE")).toString();
        if (!scheme.isEmpty())
            volume.insert(NSWorkspace_VQpartitionscheme, scheme);
        const QString image = node.attributes.value(QStringLiteral("loop/backing_file")).toString().trimmed();
        if (!image.isEmpty())
            volume.insert(NSWorkspace_VQimagefilepath, image);
        const QString connection = systemConnectionOf(node);
        // Connections accumulate instead of replacing each other: USB met after ATA gives "ATA;
        // USB", and a second node of the same kind adds nothing.
        if (!connection.isEmpty())
            volume.insert(NSWorkspace_VQconnectiontype,
                AddPart(volume.value(NSWorkspace_VQconnectiontype).toString(), connection));
        const auto attribute = [&node](const char* name) {
            const auto found = node.attributes.constFind(QString::fromLatin1(name));
            return found == node.attributes.constEnd() ? QString() : found->toString();
        };
        const bool usbDevice = node.subsystem == QLatin1String("usb") && node.devtype == QLatin1String("usb_device");
        if (!usbDevice) {
            text = AddPart(text, attribute("model"));
            // An existing "rev" wins even when it is blank; "firmware_rev" is the fallback for
            // nodes that have no "rev" at all.
            text = AddPart(text, node.attributes.contains(QStringLiteral("rev")) ? attribute("rev") : attribute("firmware_rev"));
            text = AddPart(text, attribute("vendor"));
        } else {
            text = AddPart(text, attribute("serial"));
            text = AddPart(text, attribute("manufacturer"));
        }
        // The bus controller ends the walk.
        if (node.subsystem == QLatin1String("pci"))
            break;
    }
    return text;
}

std::optional<QVariantMap> propertiesForPath(const QString& path)
{
    // The call is a probe: its success shows that the path can be reached, and the numbers it
    // fills in are not used.
    struct statvfs statistics {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &statistics) != 0)
        return std::nullopt;
    const std::optional<QList<ZRMountTable::Entry>> table = ZRMountTable::current();
    if (!table)
        return std::nullopt;
    const std::optional<ZRMountTable::Entry> entry = ZRMountTable::entryContaining(*table, path);
    if (!entry)
        return std::nullopt;
    QVariantMap volume{
        {NSWorkspace_VQfstypename, entry->fileSystemType},
        {NSWorkspace_VQmntonname, entry->mountPoint},
    };
    // Sources that are not device files, such as network shares or tmpfs, skip the device walk. A
    // failed walk is no error either: the mount table's keys are still returned.
    if (entry->source.startsWith(QLatin1String("/dev/"))) {
        if (const std::optional<QList<DeviceNode>> chain = deviceChain(entry->device)) {
            // The null start lets the first part stand without a separator. The call also writes
            // the connection, scheme and image keys straight into the map.
            const QString description = CheckParents(*chain, QString(), volume);
            if (!description.isNull())
                volume.insert(NSWorkspace_VQdeviceinfo, description);
        }
    }
    volume.insert(NSWorkspace_VQmntfromname, entry->source);
    return volume;
}

bool isKindleAtPath(const QString& path, const QStringList& mediaRoots)
{
    // Cleaning removes a trailing slash and "..", which would otherwise change the number of
    // components counted below.
    const QString clean = QDir::cleanPath(path);
    bool onMedia = false;
    for (const QString& root : mediaRoots) {
        // The added slash keeps "/media2" from passing as "/media".
        const QString prefix = QDir::cleanPath(root) + u'/';
        if (!clean.startsWith(prefix))
            continue;
        const QStringList rest = clean.mid(prefix.size()).split(u'/');
        // "/media/user/Kindle" leaves "user" and "Kindle" and fits. "/media/Kindle" leaves one
        // component and "/media/user/Kindle/documents" three, so neither does.
        if (rest.size() == 2 && !rest[0].isEmpty() && rest[1] == QLatin1String("Kindle"))
            onMedia = true;
    }
    if (!onMedia)
        return false;
    const QDir folder(clean);
    return QFileInfo(folder.filePath(QStringLiteral("documents"))).isDir()
        && QFileInfo(folder.filePath(QStringLiteral("system"))).isDir();
}

bool screenSaverActive() { return zr::hotkeys::screenSaverActive(); }

bool frontRowActive() { return false; }

} // namespace ZRWorkspace

namespace ZRHost {

namespace {

// Reads at most the size limit from the start of the file; a file that cannot be opened gives a
// null string, which the callers treat like an empty one.
QString systemFileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(systemMaximumAttributeBytes));
}

} // namespace

QString machineType(const QString& productNamePath)
{
    // Trimming drops the line end that sysfs puts after the value, and turns a blank name into the
    // "Unknown" case.
    const QString name = systemFileText(productNamePath).trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString machineName(const QString& machineInfoPath)
{
    // machine-info is a shell-style assignment list; the value may be quoted.
    const QStringList lines = systemFileText(machineInfoPath).split(u'\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // sizeof counts the terminating zero, so one is taken off to skip the 16 characters of the
        // key.
        QString value = trimmed.mid(int(sizeof("PRETTY_HOSTNAME=") - 1)).trimmed();
        // Quotes are removed only as a matching pair; the length test keeps a lone quote from
        // serving as both ends.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // An empty assignment does not end the search: a later line may still give a name, and
        // after the last one the host name is used.
        if (!value.isEmpty())
            return value;
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Unnamed Mac") : host;
}

QString ipv4Address()
{
    const QString address = ZRNetworkStatusController::sharedNetworkStatusController()->currentIPAddress();
    // The dot tells a dotted IPv4 address from an empty answer or a plain IPv6 one, which both
    // fall back to loopback.
    return address.contains(u'.') ? address : QStringLiteral("127.0.0.1");
}

} // namespace ZRHost

namespace ZRPDFDocumentExtensions {

// Stops at the first page with enough text, so later pages are not fetched. The length is taken
// without trimming here, and a page that cannot be had is passed over.
bool containsText(const zr::pdf::Document& document)
{
    constexpr qsizetype minimumTextLength = 6;
    for (int index = 0; index < document.pageCount(); ++index) {
        const zr::pdf::Page* page = document.page(index);
        if (page && page->text().size() >= minimumTextLength)
            return true;
    }
    return false;
}

} // namespace ZRPDFDocumentExtensions
