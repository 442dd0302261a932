/*
 * Creates real folders and a file under the test home and checks which URLs count as packages. The
 * item has to exist, be a folder and carry a package extension, so neither the name nor the folder
 * type is enough alone.
 */
#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(ZRLaunchServices, APackageIsAFolderWithAPackageExtension)
{
    const QString home = zr::test::testHomePath();
    for (const char* folder : {"Library.tomely3", "Notes.RTFD", "Papers", "Tool.app"})
        QDir(home).mkdir(QString::fromUtf8(folder));
    // Shares its extension with a real package, so just the file type can make the answer false.
    files_test::writeFile(home + QStringLiteral("/Fake.tomely3"), "a file");
    const struct {
        QUrl url;
        bool package;
    } cases[] = {
        {QUrl::fromLocalFile(home + QStringLiteral("/Library.tomely3")), true},
        {QUrl::fromLocalFile(home + QStringLiteral("/Library.tomely3/")), true},
        {QUrl::fromLocalFile(home + QStringLiteral("/Notes.RTFD")), true},
        {QUrl::fromLocalFile(home + QStringLiteral("/Tool.app")), true},
        {QUrl::fromLocalFile(home + QStringLiteral("/Papers")), false},
        {QUrl::fromLocalFile(home + QStringLiteral("/Fake.tomely3")), false},
        {QUrl::fromLocalFile(home + QStringLiteral("/Missing.tomely3")), false},
        {QUrl(QStringLiteral("https://example.org/Library.tomely3")), false},
    };
    // The URL is printed on failure because the cases share one line.
    for (const auto& c : cases)
        EXPECT_EQ(ZRLaunchServices::isPackageAtURL(c.url), c.package) << c.url.toString().toStdString();
}

} // namespace
