// The machine queries, compared with what util-linux, udev and poppler's
// own tools say of the same volumes and files.

#include "ZRFoundation/views/system/ZRSystemQueries.h"

#include "platform/pdf/ZRPDFDocument.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

struct ToolRun {
    // Stays -1 when the program does not start, runs past a minute or crashes, so a comparison
    // with 0 covers all of these.
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return run;
    // exitCode() has no meaning after a crash, so the exit status is looked at first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// findmnt's view of the file system holding the path.
QJsonObject findmntOf(const QString& path)
{
    // With -T findmnt accepts any path and looks up the mount that holds it; without it the path
    // would have to be a mount point or a source.
    const ToolRun run = runTool(QStringLiteral("findmnt"), {QStringLiteral("-J"), QStringLiteral("-T"), path});
    // Each step of the JSON lookup gives an empty value when something is absent, so a failed run
    // or an unknown path ends as an empty object, which callers test with isEmpty().
    return QJsonDocument::fromJson(run.output).object().value(QStringLiteral("filesystems")).toArray().at(0).toObject();
}

TEST(AddPart, JoinsWithoutRepeatingWhatIsThere)
{
    struct Case {
        QString description;
        QString part;
        QString joined;
    };
    // Containment is tested without regard to case and in both directions. "apple" is already in
    // "Apple SSD" and changes nothing, while "USB 2.0" contains "USB" and replaces it. Otherwise
    // the trimmed part is added after "; ", and an empty side leaves the other alone.
    const Case cases[] = {
        {QStringLiteral("Apple SSD"), QStringLiteral("apple"), QStringLiteral("Apple SSD")},
        {QStringLiteral("USB"), QStringLiteral("USB 2.0"), QStringLiteral("USB 2.0")},
        {QStringLiteral("Samsung"), QStringLiteral("1.0"), QStringLiteral("Samsung; 1.0")},
        {QString(), QStringLiteral("  WD Blue \n"), QStringLiteral("WD Blue")},
        {QStringLiteral("WD Blue"), QString(), QStringLiteral("WD Blue")},
        {QStringLiteral("WD Blue"), QStringLiteral(" 1.0\t"), QStringLiteral("WD Blue; 1.0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRWorkspace::AddPart(c.description, c.part), c.joined) << c.description.toStdString() << " + " << c.part.toStdString();
    // Two null strings must give a null string, which the table above cannot show because
    // EXPECT_EQ treats null and empty strings as equal.
    EXPECT_TRUE(ZRWorkspace::AddPart(QString(), QString()).isNull());
}

// The device type comes last here, though it is the third member of DeviceNode, so that the many
// nodes without one can leave it out.
ZRWorkspace::DeviceNode node(const char* subsystem, const char* sysname, QVariantMap attributes = {},
    QVariantMap properties = {}, const char* devtype = "")
{
    return {QString::fromLatin1(subsystem), QString::fromLatin1(sysname), QString::fromLatin1(devtype), attributes, properties};
}

TEST(CheckParents, DescribesTheDeviceUpToThePCIDeviceOnly)
{
    using Map = QVariantMap;
    struct Case {
        const char* name;
        QList<ZRWorkspace::DeviceNode> chain;
        QString description;
        Map volume;
    };
    // Each chain runs from the volume's own block device up through its parents. In the first one
    // the model, the firmware revision and the vendor of the first PCI node are joined, and the
    // bridge above it adds nothing because the walk ends at that PCI node.
    const Case cases[] = {
        {"nvme partition",
            {node("block", "nvme0n1p2", {}, {{"ID_PART_TABLE_TYPE", "gpt"}}, "partition"),
                node("block", "nvme0n1", {}, {{"ID_PART_TABLE_TYPE", "gpt"}}, "disk"),
                node("nvme", "nvme0", {{"model", "Samsung SSD 970 EVO  "}, {"firmware_rev", "2B2QEXM7"}}),
                node("pci", "0000:01:00.0", {{"vendor", "0x144d"}}),
                node("pci", "0000:00:1d.0", {{"model", "a bridge above the device"}, {"vendor", "0x8086"}})},
            QStringLiteral("Samsung SSD 970 EVO; 2B2QEXM7; 0x144d"),
            {{NSWorkspace_VQpartitionscheme, "gpt"}, {NSWorkspace_VQconnectiontype, "NVMe"}}},
        {"usb stick",
            {node("block", "sdb1", {}, {{"ID_PART_TABLE_TYPE", "dos"}}, "partition"),
                node("block", "sdb", {}, {}, "disk"),
                node("scsi", "6:0:0:0", {{"model", "Cruzer Blade"}, {"rev", "1.00"}, {"vendor", "SanDisk"}}),
                node("usb", "1-2:1.0", {}, {}, "usb_interface"),
                node("usb", "1-2", {{"serial", "4C530001"}, {"manufacturer", " SanDisk "}}, {}, "usb_device"),
                node("pci", "0000:00:14.0")},
            QStringLiteral("Cruzer Blade; 1.00; SanDisk; 4C530001"),
            {{NSWorkspace_VQpartitionscheme, "dos"}, {NSWorkspace_VQconnectiontype, "USB"}}},
        {"sata disk",
            {node("block", "sda", {}, {}, "disk"), node("scsi", "0:0:0:0", {{"model", "WDC WD10"}, {"vendor", "ATA"}}),
                node("", "target0:0:0"), node("", "host0"), node("", "ata1"), node("pci", "0000:00:17.0")},
            QStringLiteral("WDC WD10; ATA"), {{NSWorkspace_VQconnectiontype, "ATA"}}},
        {"loop image",
            {node("block", "loop3", {{"loop/backing_file", "/home/ann/disk.img\n"}}, {}, "disk")}, QString(),
            {{NSWorkspace_VQimagefilepath, "/home/ann/disk.img"}}},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, compared as a whole afterwards, so a key that should not have
        // been set fails the test just as a missing one does. In the USB case the manufacturer "
        // SanDisk " adds nothing to the description, since the vendor has already put it there.
        QVariantMap volume;
        EXPECT_EQ(ZRWorkspace::CheckParents(c.chain, QString(), volume), c.description) << c.name;
        EXPECT_EQ(volume, c.volume) << c.name;
    }
}

TEST(PropertiesForPath, AgreesWithFindmntForTheRootAndATmpfs)
{
    // The root may be on a disk or on something else, depending on the machine; /dev/shm is
    // normally a tmpfs and so covers a file system without a device.
    for (const QString& path : {QStringLiteral("/"), QStringLiteral("/dev/shm")}) {
        const QJsonObject expected = findmntOf(path);
        // Without this check a failed findmnt would yield empty strings to compare with, and the
        // cause would be hard to see.
        ASSERT_FALSE(expected.isEmpty()) << "findmnt knows no file system of " << path.toStdString();
        const std::optional<QVariantMap> volume = ZRWorkspace::propertiesForPath(path);
        ASSERT_TRUE(volume.has_value()) << path.toStdString();
        EXPECT_EQ(volume->value(NSWorkspace_VQfstypename).toString(), expected.value(QStringLiteral("fstype")).toString());
        EXPECT_EQ(volume->value(NSWorkspace_VQmntonname).toString(), expected.value(QStringLiteral("target")).toString());
        EXPECT_EQ(volume->value(NSWorkspace_VQmntfromname).toString(), expected.value(QStringLiteral("source")).toString());
        // A source such as "tmpfs" or "overlay" is no device node, so there must be no device
        // description at all, not an empty one.
        if (!expected.value(QStringLiteral("source")).toString().startsWith(QLatin1String("/dev/")))
            EXPECT_FALSE(volume->contains(NSWorkspace_VQdeviceinfo)) << path.toStdString();
    }
}

TEST(PropertiesForPath, TheDeviceOfTheRootAgreesWithLsblk)
{
    const QString source = findmntOf(QStringLiteral("/")).value(QStringLiteral("source")).toString();
    // In a container the root is often an overlay, and lsblk has nothing to say about that.
    if (!source.startsWith(QLatin1String("/dev/")))
        GTEST_SKIP() << "the root is not on a block device here: " << source.toStdString();
    // With -d lsblk leaves out the devices that depend on this one, so the first entry of the
    // array is the source itself.
    const ToolRun run = runTool(QStringLiteral("lsblk"),
        {QStringLiteral("-J"), QStringLiteral("-d"), QStringLiteral("-o"), QStringLiteral("NAME,MODEL,VENDOR,TRAN,PTTYPE"), source});
    const QJsonObject device = QJsonDocument::fromJson(run.output).object().value(QStringLiteral("blockdevices")).toArray().at(0).toObject();
    ASSERT_FALSE(device.isEmpty()) << run.errors.toStdString();
    const std::optional<QVariantMap> volume = ZRWorkspace::propertiesForPath(QStringLiteral("/"));
    ASSERT_TRUE(volume.has_value());
    const QString description = volume->value(NSWorkspace_VQdeviceinfo).toString();
    // lsblk's values are looked for inside the description and not compared with it, because the
    // description joins several parts. A field that lsblk leaves null becomes an empty string and
    // is not checked.
    for (const char* field : {"model", "vendor"}) {
        const QString value = device.value(QString::fromLatin1(field)).toString().trimmed();
        if (!value.isEmpty())
            EXPECT_TRUE(description.contains(value, Qt::CaseInsensitive)) << field << " " << value.toStdString() << " in "
                                                                         << description.toStdString();
    }
    const QString transport = device.value(QStringLiteral("tran")).toString();
    // The case may differ between the two: lsblk says "nvme" where the volume says "NVMe".
    if (!transport.isEmpty())
        EXPECT_TRUE(volume->value(NSWorkspace_VQconnectiontype).toString().contains(transport, Qt::CaseInsensitive));
    const QString scheme = device.value(QStringLiteral("pttype")).toString();
    if (!scheme.isEmpty())
        EXPECT_EQ(volume->value(NSWorkspace_VQpartitionscheme).toString(), scheme);
}

TEST(PropertiesForPath, ALoopMountedImageNamesItsFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a loop device needs root";
    // Declared before the unmount guard below, and so destroyed after it: the image is unmounted
    // before the folder is deleted.
    QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("volume.img"));
    const QString mountPoint = folder.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mountPoint);
    // truncate only sets the length, so the 8 MiB image is a sparse file without written blocks.
    ASSERT_EQ(runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), image}).exitCode, 0);
    // -F makes mkfs.ext4 accept a regular file in place of a block device.
    const ToolRun format = runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
    if (format.exitCode != 0)
        GTEST_SKIP() << "mkfs.ext4 cannot make the image: " << format.errors.toStdString();
    const ToolRun mount = runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
    // Even root may be refused here, for example in a container without loop devices, so this
    // skips the test and does not fail it.
    if (mount.exitCode != 0)
        GTEST_SKIP() << "this machine refuses loop mounts: " << mount.errors.toStdString();
    // Created only once the mount has succeeded, and run on every way out, including a failed
    // ASSERT below.
    const zr::test::AtDestruction unmount([&] { runTool(QStringLiteral("umount"), {mountPoint}); });
    const std::optional<QVariantMap> volume = ZRWorkspace::propertiesForPath(mountPoint);
    ASSERT_TRUE(volume.has_value());
    const QJsonObject expected = findmntOf(mountPoint);
    EXPECT_EQ(volume->value(NSWorkspace_VQfstypename).toString(), QStringLiteral("ext4"));
    EXPECT_EQ(volume->value(NSWorkspace_VQmntfromname).toString(), expected.value(QStringLiteral("source")).toString());
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before it is compared with the backing file's.
    EXPECT_EQ(volume->value(NSWorkspace_VQimagefilepath).toString(), QFileInfo(image).canonicalFilePath());
}

TEST(PropertiesForPath, NothingForAPathThatDoesNotExist)
{
    // The answer is an empty optional, which callers can tell from a volume with no properties.
    EXPECT_FALSE(ZRWorkspace::propertiesForPath(QStringLiteral("/no/such/folder/anywhere")).has_value());
    EXPECT_FALSE(ZRWorkspace::propertiesForPath(QString()).has_value());
}

TEST(IsKindleAtPath, OnlyAReaderFolderOnRemovableMedia)
{
    QTemporaryDir root;
    const QString media = root.filePath(QStringLiteral("media"));
    const QString other = root.filePath(QStringLiteral("home"));
    struct Case {
        QString path;
        QStringList folders;
        bool kindle;
    };
    // A match needs both folders and a path exactly two levels below the media root, as in
    // media/ann/Kindle. The second case lacks "system", the third is one level too deep, the
    // fourth one too shallow, and the last has the right shape under a root that is not in the
    // list.
    const Case cases[] = {
        {media + QStringLiteral("/ann/Kindle"), {QStringLiteral("documents"), QStringLiteral("system")}, true},
        {media + QStringLiteral("/bob/Kindle"), {QStringLiteral("documents")}, false},
        {media + QStringLiteral("/cy/Kindle/documents"), {QStringLiteral("documents"), QStringLiteral("system")}, false},
        {media + QStringLiteral("/Kindle"), {QStringLiteral("documents"), QStringLiteral("system")}, false},
        {other + QStringLiteral("/ann/Kindle"), {QStringLiteral("documents"), QStringLiteral("system")}, false},
    };
    for (const Case& c : cases) {
        // The folders are made below the case's own path, so the third and fourth cases do have
        // both and can fail only because of where they are.
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(c.path + u'/' + folder));
        // The media roots are passed in, so the test needs no real removable volume.
        EXPECT_EQ(ZRWorkspace::isKindleAtPath(c.path, {media}), c.kindle) << c.path.toStdString();
    }
}

TEST(HostQueries, ModelAndNameFromTheirFilesWithTheirFallbacks)
{
    QTemporaryDir folder;
    // The QFile is closed when the lambda returns, so the content is on disk before the query
    // reads the returned path.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    EXPECT_EQ(ZRHost::machineType(write(QStringLiteral("product"), "ThinkPad X1 Carbon Gen 9\n")), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    // A file with nothing but white space gives the same fallback as one that can't be opened.
    EXPECT_EQ(ZRHost::machineType(write(QStringLiteral("blank"), " \n")), QStringLiteral("Unknown"));
    EXPECT_EQ(ZRHost::machineType(folder.filePath(QStringLiteral("missing"))), QStringLiteral("Unknown"));

    // Lines with other keys are passed over, and the quotes round the value are removed while the
    // apostrophe inside it stays. The next case has no quotes, and its value runs to the end of
    // the line, blanks included.
    EXPECT_EQ(ZRHost::machineName(write(QStringLiteral("info1"), "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n")),
        QStringLiteral("Ann's Laptop"));
    EXPECT_EQ(ZRHost::machineName(write(QStringLiteral("info2"), "PRETTY_HOSTNAME=Lab PC 3\n")), QStringLiteral("Lab PC 3"));
    // An empty PRETTY_HOSTNAME counts as not set. The system's host name comes next, and the fixed
    // text only if that is empty too.
    const QString hostName = QSysInfo::machineHostName();
    EXPECT_EQ(ZRHost::machineName(write(QStringLiteral("info3"), "PRETTY_HOSTNAME=\n")),
        hostName.isEmpty() ? QStringLiteral("Unnamed Mac") : hostName);
    // The address differs from machine to machine, so only its dotted form can be checked.
    EXPECT_TRUE(ZRHost::ipv4Address().contains(u'.'));
}

// Whether pdftotext finds a page with more than 5 characters.
bool pdftotextFindsText(const QString& path)
{
    // "-" sends the text to standard output, where a form feed ends each page. Splitting there
    // gives one piece per page and an empty last one, which is too short to count. If the tool
    // fails, the output is empty and the answer is false.
    const ToolRun run = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    for (const QByteArray& page : run.output.split('\f'))
        if (QString::fromUtf8(page).trimmed().size() > 5)
            return true;
    return false;
}

TEST(ContainsText, AgreesWithPdftotext)
{
    using Lines = QList<zr::test::TextLine>;
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QList<Lines> pages;
        bool text;
    };
    // The limit applies to one page at a time: "p. 12" has 5 characters and is not enough,
    // "Figure" has 6 and is. In the last case the blank page and the 2 characters of "ab" must not
    // end the search before "Abstract" is reached.
    const Case cases[] = {
        {"a text page", {Lines{{QStringLiteral("Results and discussion")}}}, true},
        {"scanned pages", {Lines{}, Lines{}}, false},
        {"five characters", {Lines{{QStringLiteral("p. 12")}}}, false},
        {"six characters", {Lines{{QStringLiteral("Figure")}}}, true},
        {"text on the third page", {Lines{}, Lines{{QStringLiteral("ab")}}, Lines{{QStringLiteral("Abstract")}}}, true},
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(zr::test::writeTextPDF(path, c.pages)) << c.name;
        const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
        ASSERT_TRUE(document) << c.name;
        // Both answers are compared with the same expected value, so a failure shows whether the
        // library or the generated PDF is off.
        EXPECT_EQ(ZRPDFDocumentExtensions::containsText(*document), c.text) << c.name;
        EXPECT_EQ(pdftotextFindsText(path), c.text) << c.name << " (pdftotext)";
    }
}

} // namespace
