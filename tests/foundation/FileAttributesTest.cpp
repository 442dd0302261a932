/*
 * Reads comments, sources and authors back from a file's extended attributes. The fixture makes an
 * empty file in a temporary directory of its own, and set() writes raw attributes to it with
 * setxattr before the zr functions are asked for them.
 */
#include "ZRFoundation/foundation/FileAttributes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace {

class FileAttributesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        path = directory.filePath(QStringLiteral("paper.pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // NO when the file system refuses user attributes.
    bool set(const char* name, const QByteArray& value)
    {
        // Flags of 0 let setxattr create the attribute or replace an existing one. The size leaves
        // out the terminating zero byte.
        return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
    }

    QTemporaryDir directory;
    QString path;
};

TEST_F(FileAttributesTest, AFileWithoutAttributesReadsAsEmpty)
{
    EXPECT_TRUE(zr::spotlightCommentsForFile(path).isNull());
    EXPECT_TRUE(zr::spotlightSourcesForFile(path).isEmpty());
    EXPECT_TRUE(zr::spotlightAuthorsForFile(path).isEmpty());
    EXPECT_TRUE(zr::spotlightSourcesForFile(QStringLiteral("/nonexistent/file")).isEmpty());
}

TEST_F(FileAttributesTest, FreedesktopAttributesAreRead)
{
    // The first write doubles as a probe: if it fails the test is skipped, and after it succeeds
    // the later writes are asserted.
    if (!set("user.xdg.comment", "space; memory \xc3\xa9"))
        GTEST_SKIP() << "the file system refuses user attributes";
    ASSERT_TRUE(set("user.xdg.referrer.url", "https://example.org/list"));
    ASSERT_TRUE(set("user.dublincore.creator", "Olsen, Kari"));
    EXPECT_EQ(zr::spotlightCommentsForFile(path), QStringLiteral("space; memory \u00e9"));
    EXPECT_EQ(zr::spotlightSourcesForFile(path), QStringList{QStringLiteral("https://example.org/list")});
    // The origin is added after the referrer was read alone, so the second read shows that the
    // origin comes first whatever the order of writing.
    ASSERT_TRUE(set("user.xdg.origin.url", "https://example.org/files/paper.pdf"));
    EXPECT_EQ(zr::spotlightSourcesForFile(path),
        (QStringList{
            QStringLiteral("https://example.org/files/paper.pdf"), QStringLiteral("https://example.org/list")}));
    EXPECT_EQ(zr::spotlightAuthorsForFile(path), QStringList{QStringLiteral("Olsen, Kari")});
}

} // namespace
