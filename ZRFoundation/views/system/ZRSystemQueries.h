#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zr::pdf {
class Document;
}

// Keys of a volume description; each key's value is its own name.
inline const QString NSWorkspace_VQfstypename = QStringLiteral("NSWorkspace_VQfstypename");
inline const QString NSWorkspace_VQmntonname = QStringLiteral("NSWorkspace_VQmntonname");
inline const QString NSWorkspace_VQmntfromname = QStringLiteral("NSWorkspace_VQmntfromname");
inline const QString NSWorkspace_VQdeviceinfo = QStringLiteral("NSWorkspace_VQdeviceinfo");
inline const QString NSWorkspace_VQconnectiontype = QStringLiteral("NSWorkspace_VQconnectiontype");
inline const QString NSWorkspace_VQpartitionscheme = QStringLiteral("NSWorkspace_VQpartitionscheme");
inline const QString NSWorkspace_VQimagefilepath = QStringLiteral("NSWorkspace_VQimagefilepath");
// Never filled here: network volumes name their server in the mounted-from name.
inline const QString NSWorkspace_VQserverURL = QStringLiteral("NSWorkspace_VQserverURL");

// Queries about the volumes, the desktop and the documents around the program.
namespace ZRWorkspace {

// The description of the volume holding the path: file-system type, mount
// point and mounted-from name (the mount table), and for a block device the
// device's model, revision and vendor, the connections met on the way up its
// parents (stopping at the PCI device), the partition scheme and, for a loop
// device, the image file behind it. Nothing when the path's file system
// cannot be read (the path does not exist).
std::optional<QVariantMap> propertiesForPath(const QString& path);

// Whether the path is an e-book reader's volume: a folder named Kindle
// directly under a user's folder of a removable-media root (/media/<user>,
// /run/media/<user>) with the folders "documents" and "system" in it.
bool isKindleAtPath(const QString& path, const QStringList& mediaRoots = {QStringLiteral("/media"), QStringLiteral("/run/media")});

// Whether the desktop's screen saver is running (asked of the session bus).
bool screenSaverActive();
// The desktop has no media-centre mode in front of everything: always NO.
bool frontRowActive();

// One device on the way from a block device up to the machine, as the
// device manager describes it.
struct DeviceNode {
    QString subsystem;
    QString sysname;
    QString devtype;
    // Sysfs attributes read (model, rev, vendor, serial, manufacturer,
    // firmware_rev, loop/backing_file) and the device manager's properties.
    QVariantMap attributes;
    QVariantMap properties;
};

// The chain of the block device "major:minor", itself first, then its parents
// up to the root; none when the device manager does not know it.
std::optional<QList<DeviceNode>> deviceChain(const QString& majorMinor);

// Walks the chain from the device upwards, filling the connection types, the
// partition scheme and the image path into the description and answering the
// device text grown by each node's model, revision and vendor and a USB
// device's serial number and manufacturer. The walk stops after the PCI
// device: nothing above it is read.
QString CheckParents(const QList<DeviceNode>& chain, const QString& description, QVariantMap& volume);

// The description D with the part added: trimmed; D when it already holds the
// part (ignoring case), the part when that holds D, else "D; part".
QString AddPart(const QString& description, const QString& part);

} // namespace ZRWorkspace

namespace ZRHost {

// The machine's model (the firmware's product name); "Unknown" without one.
QString machineType(const QString& productNamePath = QStringLiteral("/sys/class/dmi/id/product_name"));
// The pretty host name (PRETTY_HOSTNAME of machine-info), else the host
// name; "Unnamed Mac" when both are empty.
QString machineName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));
// An IPv4 address of this computer; "127.0.0.1" when it has none.
QString ipv4Address();

} // namespace ZRHost

namespace ZRPDFDocumentExtensions {

// Whether a page, from the first on, has a text of more than 5 characters.
bool containsText(const zr::pdf::Document& document);

} // namespace ZRPDFDocumentExtensions
