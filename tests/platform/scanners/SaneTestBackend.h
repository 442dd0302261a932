#pragma once

#include "platform/scanners/ZRSaneDeviceBrowser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace zr::test::sane {

// What SANE's test backend shows in this process and what scanimage -L
// prints of the same configuration: each line's device name and description.
struct TestBackendListing {
    std::optional<QList<ZRScannerDevice>> devices;
    QList<std::pair<QString, QString>> listed;
};

// The test backend with `count` devices in a private configuration folder
// (SANE_CONFIG_DIR for the reading only). SANE remembers its configuration
// folder for the life of the process, so the folder outlives the call.
// Nothing when scanimage (sane-utils) is not installed.
inline std::optional<TestBackendListing> testBackendListing(int count)
{
    const QString scanimage = QStandardPaths::findExecutable(QStringLiteral("scanimage"));
    if (scanimage.isEmpty())
        return std::nullopt;
    static QTemporaryDir config;
    EXPECT_TRUE(config.isValid());
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(QDir(config.path()).filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("dll.conf", "test\n");
    write("test.conf", "number_of_devices " + QByteArray::number(count) + "\n");
    const QByteArray previous = qgetenv("SANE_CONFIG_DIR");
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(config.path()));

    TestBackendListing listing;
    listing.devices = ZRSaneDeviceBrowser::saneDevices();
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(scanimage, {QStringLiteral("-L")});
    EXPECT_TRUE(process.waitForFinished(120000));
    if (previous.isNull())
        qunsetenv("SANE_CONFIG_DIR");
    else
        qputenv("SANE_CONFIG_DIR", previous);

    static const QRegularExpression line(QStringLiteral("device `([^']+)' is a (.*)"));
    for (const QString& text : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch match = line.match(text); match.hasMatch())
            listing.listed.append({match.captured(1), match.captured(2)});
    }
    return listing;
}

} // namespace zr::test::sane
