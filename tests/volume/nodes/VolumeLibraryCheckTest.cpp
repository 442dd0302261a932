#include "tests/volume/nodes/VolumeTreeTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

using zr::test::u;

class VolumeLibraryCheck : public zr::test::volume::VolumeLibrary {
protected:
    // 300 publications: accented and plain surnames, one surname in two
    // cases, some without authors or year, chapters, manuscripts, and some
    // without a file.
    void fill()
    {
        const QStringList surnames {u("Müller"), QStringLiteral("Smith"), QStringLiteral("smith"), u("Øster"),
            u("Núñez"), QStringLiteral("O'Brien"), u("Dvořák"), QStringLiteral("Lee")};
        for (int i = 0; i < 300; ++i) {
            QStringList people;
            if (i % 7 != 3)
                people.append(surnames.at(i % surnames.size()) + QStringLiteral(", A%1").arg(i % 3));
            if (i % 5 == 1)
                people.append(QStringLiteral("Second, B"));
            const qint64 type = i % 11 == 4 ? -1000 : 400;
            const QString year = i % 17 == 9 ? QString() : QString::number(1990 + i % 9);
            auto made = work(u("Étude %1 – Teil").arg(i), year, people, i % 19 != 5, type);
            if (i % 13 == 6) {
                made->setManuscript(true);
                EXPECT_TRUE(made->save());
            }
            if (made->hasPDF())
                ++withFile;
        }
    }

    int withFile = 0;
};

// The volume under All Publications is the organised file tree: every
// primary file at the file controller's folder path, each component made a
// folder name by the volume's rule, under the file's ASCII name. Folders of
// names equal ignoring case are one on the volume, so paths are compared in
// lower case.
TEST_F(VolumeLibraryCheck, AllPublicationsMirrorsTheOrganisedFileTree)
{
    organise({QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_FIRST_AUTHOR")});
    fill();
    QStringList expected;
    for (const auto& object : publications->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        const auto record = publication ? std::dynamic_pointer_cast<ZRPDF>(publication->pdf()) : nullptr;
        if (!record)
            continue;
        QStringList components;
        for (const QString& component : files->virtualSubdirectoryPathForPDF(record.get()).split(QLatin1Char('/')))
            components.append(ZRLibraryFileSystemNode::directoryNameForString(component));
        components.append(ZRLibraryFileSystemNodePDF::fileNameForPDF(*record));
        expected.append(components.join(QLatin1Char('/')).toLower());
    }
    expected.sort();
    ASSERT_EQ(expected.size(), withFile);
    QStringList shown;
    for (const QString& path : filePaths(at(QStringLiteral("Library/All Publications"))))
        shown.append(path.toLower());
    shown.sort();
    const QSet<QString> shownSet(shown.cbegin(), shown.cend());
    const QSet<QString> expectedSet(expected.cbegin(), expected.cend());
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_EQ(QStringList((shownSet - expectedSet).values()), QStringList()) << "shown, not organised";
    EXPECT_EQ(QStringList((expectedSet - shownSet).values()), QStringList()) << "organised, not shown";
}

// The export of All Publications read by another program: one entry per
// publication that holds a file.
TEST_F(VolumeLibraryCheck, TheExportedBibTeXFileHasOneEntryPerPublicationWithAFile)
{
    organise({QStringLiteral("ZR_YEAR")});
    fill();
    const auto node = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(at(
        QStringLiteral("Library/All Publications/") + ZRLibraryFileSystemDirectoryNameExport + QStringLiteral("/All Publications.bib")));
    ASSERT_TRUE(node);
    const QString path = tree->bibTeXFilePathForNode(node);
    ASSERT_FALSE(path.isEmpty());

    const QString reader = QStandardPaths::findExecutable(QStringLiteral("bibtool"));
    ASSERT_FALSE(reader.isEmpty()) << "bibtool is needed";
    QProcess bibtool;
    const QString copy = zr::test::homePath(QStringLiteral("bibtool-copy.bib"));
    bibtool.start(reader, {QStringLiteral("-q"), QStringLiteral("-o"), copy, path});
    ASSERT_TRUE(bibtool.waitForFinished(60000));
    EXPECT_EQ(bibtool.exitCode(), 0);
    EXPECT_EQ(bibtool.readAllStandardError().trimmed(), QByteArray());
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    static const QRegularExpression entry(QStringLiteral("^@\\w+\\{"), QRegularExpression::MultilineOption);
    EXPECT_EQ(text.count(entry), withFile);

    // And by Debian's bibtexparser: as many distinct keys, each with its title.
    const QString python = QStringLiteral("/usr/bin/python3");
    ASSERT_TRUE(QFile::exists(python));
    const char* const script = R"py(
import sys
import bibtexparser
from bibtexparser.bparser import BibTexParser
parser = BibTexParser(common_strings=True)
parser.ignore_nonstandard_types = False
with open(sys.argv[1], encoding="utf-8") as f:
    entries = bibtexparser.load(f, parser=parser).entries
print(len(entries), len({e["ID"] for e in entries}), sum(1 for e in entries if "tude" in e.get("title", "")))
)py";
    QProcess parser;
    parser.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), path});
    ASSERT_TRUE(parser.waitForFinished(60000));
    ASSERT_EQ(parser.exitCode(), 0) << parser.readAllStandardError().toStdString();
    const QString counts = QString::fromUtf8(parser.readAllStandardOutput()).trimmed();
    EXPECT_EQ(counts, QStringLiteral("%1 %1 %1").arg(withFile));
}

} // namespace
