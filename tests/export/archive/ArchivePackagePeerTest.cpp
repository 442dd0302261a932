// A normal-mode package checked by Info-ZIP's unzip and zipinfo and by
// Python's json, then read back member by member by our ZIP reader.

#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/export/archive/ArchiveTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace zr::test::exporting;

using zr::test::u;

class ArchivePackagePeer : public ArchiveFixture { };

// The two files named paper.pdf force a renamed member, and the accented title and file name check
// that text survives both the JSON and the ZIP directory. Three independent readers must then
// agree on the names and contents.
TEST_F(ArchivePackagePeer, UnzipZipinfoPythonAndOurReaderAgreeOnThePackage)
{
    // The tools are looked up before anything is built, so a machine without them skips the test
    // instead of failing it.
    const QString unzip = toolPath(u("unzip"));
    const QString zipinfo = toolPath(u("zipinfo"));
    const QString python = toolPath(u("python3"));
    if (unzip.isEmpty() || zipinfo.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "unzip, zipinfo or python3 is not installed";

    auto first = publication(u("Caf\u00e9 & Co"));
    auto second = publication(u("Second"));
    attach(first, u("one/paper.pdf"), "%PDF first", true);
    attach(second, u("two/paper.pdf"), "%PDF second", true);
    attach(second, u("two/notes \u00e9.txt"), "notes", false);
    auto op = operation({first, second}, true, true, 0);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();

    int status = -1;
    // With -t unzip reads every member and compares its checksum, and its exit status is 0 only
    // when no error was found.
    runTool(unzip, {u("-t"), u("-q"), destination}, {}, &status);
    EXPECT_EQ(status, 0);
    // With -1 zipinfo prints bare names, one to a line. They are sorted because member order is
    // not part of the check; '-' sorts before '.', which puts paper-1.pdf ahead of paper.pdf.
    QStringList entries = QString::fromUtf8(runTool(zipinfo, {u("-1"), destination}, {}, &status)).split(u("\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(status, 0);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u("Contents/Resources/notes \u00e9.txt"), u("Contents/Resources/paper-1.pdf"),
                           u("Contents/Resources/paper.pdf"), u("archive.inkwright")}));

    // Python reads the record file as JSON and lists every exported path.
    const QString script = u(
        "import json,sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "a=json.loads(z.read('archive.inkwright').decode('utf-8'))\n"
        "paths=[]\n"
        "for p in a['publications'].values():\n"
        "  if 'pdf' in p: paths.append(p['pdf']['exported_pdf_path'])\n"
        "  for s in p.get('supplements',[]): paths.append(s['exported_pdf_path'])\n"
        "print(a['library']['uuid'])\n"
        "print('\\n'.join(sorted(paths)))\n");
    const QStringList lines = QString::fromUtf8(runTool(python, {u("-c"), script, destination}, {}, &status))
                                  .split(u("\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(status, 0);
    // One line for the library's uuid and three for the exported files: two primary and one
    // supplemental.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], library()->localID());

    ZRZIPArchive reader(destination);
    QStringList contents;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        ZRError error;
        contents.append(QString::fromUtf8(reader.dataForFileAtPath(lines[index], &error)));
        EXPECT_TRUE(error.isNull()) << lines[index].toStdString();
    }
    // The paths come sorted by name, which gives "notes", "%PDF second", "%PDF first"; sorting the
    // contents makes the comparison independent of which file got the renamed path.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{u("%PDF first"), u("%PDF second"), u("notes")}));
}

} // namespace
