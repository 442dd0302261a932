/*
 * Checks how a path is written relative to a folder, as a table of path, folder and expected text
 * run through one parameterized test. Texts are UTF-8 literals turned into QString on both sides,
 * so non-ASCII names compare as characters.
 */
#include "ZRFoundation/foundation/Paths.h"

#include <gtest/gtest.h>

namespace {

struct RelativeCase {
    const char* path;
    const char* directory;
    const char* expected;
};

class PathRelativeToDirectory : public ::testing::TestWithParam<RelativeCase> { };

TEST_P(PathRelativeToDirectory, ExpressesThePathFromTheFolder)
{
    const RelativeCase& c = GetParam();
    EXPECT_EQ(zr::pathRelativeToDirectory(QString::fromUtf8(c.path), QString::fromUtf8(c.directory)),
        QString::fromUtf8(c.expected));
}

// With only the root in common the path comes back unchanged. A shared prefix counts by whole
// component, so "/ab/c" is not inside "/a".
INSTANTIATE_TEST_SUITE_P(Paths, PathRelativeToDirectory,
    ::testing::Values(
        RelativeCase{"/home/u/Library.tomely3/Files/A/paper.pdf", "/home/u/Library.tomely3", "Files/A/paper.pdf"},
        RelativeCase{"/home/u/Library.tomely3/Files/paper.pdf", "/home/u/Library.tomely3/Inbox", "../Files/paper.pdf"},
        RelativeCase{"/a", "/a/b/c", "../.."}, RelativeCase{"/a/b", "/a/b", ""}, RelativeCase{"/a/b/", "/a/b", ""},
        RelativeCase{"/a//b/./c/../d", "/a/", "b/d"},
        RelativeCase{"/home/u/paper.pdf", "/var/lib", "/home/u/paper.pdf"}, RelativeCase{"/ab/c", "/a", "/ab/c"},
        RelativeCase{"/a/b", "/", "a/b"}, RelativeCase{"relative/paper.pdf", "/a", "relative/paper.pdf"},
        RelativeCase{"/home/u/Überblick/é.pdf", "/home/u", "Überblick/é.pdf"}));

} // namespace
