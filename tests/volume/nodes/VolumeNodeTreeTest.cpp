/*
 * Exercises the node tree that presents a publication library as folders and files, from its JSON
 * configuration down to the BibTeX files written to disk. A typical test sets the organisation
 * levels, creates works through the fixture, then looks up a folder by path and compares its
 * listing or file paths with the expected text. The order matters because a folder keeps the
 * children it first built until it is invalidated, so works must exist before the first listing.
 * Parameterised suites cover malformed configurations, level keys and classification, while the
 * last tests follow an export from its node to its digest-named file and its removal.
 */
#include "tests/volume/nodes/VolumeTreeTestSupport.h"

#include "ZRFoundation/foundation/Digests.h"

#include <QFileInfo>

#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using zr::test::u;
using zr::test::volume::VolumeLibrary;
using Node = ZRLibraryFileSystemNode::NodePointer;

// The expected listings put this folder last, after the alphabetical entries. It is shown among a
// folder's children but is not part of subdirectoryNodes, so counts taken from the two differ by
// one.
const QString exportFolder = ZRLibraryFileSystemDirectoryNameExport;

// Adds nothing to the fixture. It gives the plain tests a suite of their own, since GoogleTest
// wants one fixture class per suite name.
class VolumeTree : public VolumeLibrary { };

// --- The configuration

struct RefusedConfiguration {
    const char* label;
    QByteArray json;
    const char* named; // what the error names
};

// GoogleTest finds this by argument lookup when it prints a parameter, so a failing case shows its
// label instead of the raw bytes of the struct.
void PrintTo(const RefusedConfiguration& c, std::ostream* out)
{
    *out << c.label;
}

// Builds from the innermost list outwards, wrapping the text so far in a new folder on each pass.
// With 2 levels the result is L1 holding L0, which holds an empty list; with 0 it is just the
// empty list. The last number is thus the outermost folder.
QByteArray nested(int levels)
{
    QByteArray json = "[]";
    for (int i = 0; i < levels; ++i)
        json = "[{\"objectType\":\"ZRLibraryFileSystemNodeStatic\",\"name\":\"L" + QByteArray::number(i)
            + "\",\"subdirectoryNodes\":" + json + "}]";
    return json;
}

// The library fixture already brings the test base class, so only the parameter interface is mixed
// in.
class VolumeConfiguration : public VolumeLibrary, public testing::WithParamInterface<RefusedConfiguration> { };

TEST_P(VolumeConfiguration, AnUnusableConfigurationBuildsNothingAndSaysWhy)
{
    const RefusedConfiguration& c = GetParam();
    // A good configuration is loaded first so that there is a tree to lose. Without it the last
    // check could not tell a kept tree from one that was never built.
    ASSERT_TRUE(tree->loadDefaultConfiguration());
    QString error;
    EXPECT_FALSE(tree->loadConfiguration(c.json, &error));
    // Only the telling part of the message is compared, so its wording may change as long as it
    // still names the offending class, key or name.
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.named))) << error.toStdString();
    // The configuration loaded before stays.
    EXPECT_TRUE(tree->nodeAtPath(QStringLiteral("Library/All Publications")));
}

// Each text breaks one rule, and its third field is what the error must mention. Papers beside
// papers is refused because paths are looked up without regard to case, so the two siblings could
// not be told apart. The nesting case uses 100 levels, well beyond the 16 that the message gives
// as the limit.
INSTANTIATE_TEST_SUITE_P(Texts, VolumeConfiguration,
    testing::Values(
        RefusedConfiguration {"no JSON", "[{", "no JSON"},
        RefusedConfiguration {"root not a list", R"({"objectType":"ZRLibraryFileSystemNodeStatic","name":"A"})", "root"},
        RefusedConfiguration {"unknown class",
            R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":"A","subdirectoryNodes":[{"objectType":"ZRNoSuchNode","name":"B"}]}])",
            "ZRNoSuchNode"},
        RefusedConfiguration {"unknown key", R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":"A","colour":1}])",
            "colour"},
        RefusedConfiguration {"no name", R"([{"objectType":"ZRLibraryFileSystemNodeStatic"}])", "no usable name"},
        RefusedConfiguration {"dot dot name", R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":".."}])",
            "no usable name"},
        RefusedConfiguration {"names equal ignoring case",
            R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":"Papers"},{"objectType":"ZRLibraryFileSystemNodeStatic","name":"papers"}])",
            "papers"},
        RefusedConfiguration {"children not a list",
            R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":"A","fileNodes":{"x":1}}])", "list of nodes"},
        RefusedConfiguration {"100 levels of nesting", nested(100), "deeper than 16"}));

TEST_F(VolumeTree, TheConfigurationResourceHoldsTheLibraryWithItsFolders)
{
    const Node root = at(QStringLiteral("Library"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->className(), QStringLiteral("ZRLibraryFileSystemNodeLibrary"));
    EXPECT_EQ(root->iconName(), QStringLiteral("TBar-AllPublications-Template@2x"));
    EXPECT_EQ(listing(root),
        (QStringList {QStringLiteral("All Publications"), QStringLiteral("Authors"), QStringLiteral("Collections"),
            QStringLiteral("Keywords"), QStringLiteral("Labels"), QStringLiteral("Last Import"),
            QStringLiteral("Last Read"), QStringLiteral("Sources")}));
    EXPECT_FALSE(root->objectIdentifier().isEmpty());
    // A static folder keeps its configured children through invalidation.
    const Node all = tree->nodeAtPath(QStringLiteral("library/all publications"));
    root->invalidateChildNodes();
    // Node pointers are compared, so a rebuilt folder with the same name would fail here. Dynamic
    // folders behave the other way and hand out new nodes after invalidation.
    EXPECT_EQ(tree->nodeAtPath(QStringLiteral("Library/All Publications")), all);
}

TEST_F(VolumeTree, AStaticFolderWithoutChildrenInItsDictionaryListsNone)
{
    // Replaces the whole tree with a single root entry. The missing subdirectoryNodes key counts
    // as no children and is not an error.
    ASSERT_TRUE(tree->loadConfiguration(R"([{"objectType":"ZRLibraryFileSystemNodeStatic","name":"Empty"}])"));
    const Node empty = tree->nodeAtPath(QStringLiteral("Empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->childNodes().isEmpty());
}

TEST_F(VolumeTree, TheBaseAndTheDynamicKindRefuseWhatASubclassMustSupply)
{
    // The PDF node comes from the configuration alone, with no record behind it. That is enough,
    // because the calls below must throw whatever the node stands for, instead of returning an
    // empty list as the static folder does.
    ASSERT_TRUE(tree->loadConfiguration(R"([{"objectType":"ZRLibraryFileSystemNodePDF","name":"a.pdf"}])"));
    const Node file = tree->nodeAtPath(QStringLiteral("a.pdf"));
    ASSERT_TRUE(file);
    EXPECT_THROW(file->subdirectoryNodes(), ZRInvalidNodeTypeException);
    EXPECT_THROW(file->fileNodes(), ZRInvalidNodeTypeException);
}

// --- All Publications

TEST_F(VolumeTree, AllPublicationsFollowsTheFileOrganisationByYearThenFirstAuthor)
{
    // No levels are set here, so the fixture's own organisation applies: year, then first author.
    // Cells has two authors but is expected under Jones alone, as only the first one decides the
    // folder.
    work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    work(QStringLiteral("Cells"), QStringLiteral("2001"), {QStringLiteral("Jones, Bo"), QStringLiteral("Smith, Ann")});
    work(QStringLiteral("Anonymous"), QStringLiteral("2001"));
    work(QStringLiteral("Proteins"), QStringLiteral("1999"), {QStringLiteral("Jones, Bo")});
    // The false argument creates the work without a file. It is the only live work of Smith in
    // 1999, so a 1999/Smith folder in the result would mean that works without files are being
    // counted.
    work(QStringLiteral("Without file"), QStringLiteral("1999"), {QStringLiteral("Smith, Ann")}, false);
    auto deleted = work(QStringLiteral("Deleted"), QStringLiteral("1999"), {QStringLiteral("Smith, Ann")});
    // This work does have a file, so the deletion mark alone must keep it out of 1999/Smith. The
    // mark has to be saved before the folder is first listed.
    deleted->setMarked_deleted(true);
    ASSERT_TRUE(deleted->save());

    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    // The file name is built from first author, year and title. Without an author that part is
    // dropped, giving 2001 - Anonymous.pdf, while the folder level still needs a name and becomes
    // Unknown.
    EXPECT_EQ(filePaths(all), (QStringList {QStringLiteral("1999/Jones/Jones 1999 - Proteins.pdf"),
                                  QStringLiteral("2001/Jones/Jones 2001 - Cells.pdf"),
                                  QStringLiteral("2001/Smith/Smith 2001 - Genes.pdf"),
                                  QStringLiteral("2001/Unknown/2001 - Anonymous.pdf")}));
    const Node unknown = tree->nodeAtPath(QStringLiteral("Library/All Publications/2001/Unknown"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->className(), QStringLiteral("ZRLibraryFileSystemNodeUnknownGroup"));
    EXPECT_EQ(unknown->iconName(), QStringLiteral("L-Source-Me-N@2x"));
    // Folders list sub-folders or files, each with its export folder.
    EXPECT_EQ(listing(tree->nodeAtPath(QStringLiteral("Library/All Publications/2001"))),
        (QStringList {QStringLiteral("Jones"), QStringLiteral("Smith"), QStringLiteral("Unknown"), exportFolder}));
    EXPECT_EQ(listing(tree->nodeAtPath(QStringLiteral("Library/All Publications/2001/Smith"))),
        (QStringList {QStringLiteral("Smith 2001 - Genes.pdf"), exportFolder}));
}

TEST_F(VolumeTree, WithoutOrganisationLevelsAllPublicationsIsOneFlatFolderOfFiles)
{
    // An empty list of levels also changes the file names: the files are numbered 1.pdf and 2.pdf
    // instead of being named by author, year and title.
    organise({});
    work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    work(QStringLiteral("Cells"), QStringLiteral("1999"), {QStringLiteral("Jones, Bo")});
    EXPECT_EQ(listing(at(QStringLiteral("Library/All Publications"))),
        (QStringList {QStringLiteral("1.pdf"), QStringLiteral("2.pdf"), exportFolder}));
    // Empty although the listing above shows the export folder, because that folder is added to
    // the children separately.
    EXPECT_TRUE(at(QStringLiteral("Library/All Publications"))->subdirectoryNodes().isEmpty());
}

TEST_F(VolumeTree, ThreePublicationsWithoutAuthorsShareOneUnknownFolderOfPlaceholders)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    for (const char* title : {"A", "B", "C"})
        work(QString::fromUtf8(title), QStringLiteral("2001"));
    const Node unknown = at(QStringLiteral("Library/All Publications/Unknown"));
    ASSERT_TRUE(unknown);
    const auto group = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeUnknownGroup>(unknown);
    ASSERT_TRUE(group);
    // The group holds one item per publication, not one shared item for the missing author, and
    // each is a placeholder because there is no person to refer to.
    ASSERT_EQ(group->group().size(), 3);
    for (const auto& item : group->group())
        EXPECT_TRUE(item.isPlaceholder());
    EXPECT_EQ(group->iconName(), QStringLiteral("L-Source-Me-N@2x"));
    EXPECT_EQ(filePaths(unknown).size(), 3);
}

// Names that differ only in case used to share one key, and one of the
// folders vanished with its files.
TEST_F(VolumeTree, SurnamesThatDifferOnlyInCaseShareOneFolderThatListsBoth)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    work(QStringLiteral("Upper"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    // Differs from the other surname only in the case of its first letter. The years and titles
    // differ as well, so the two files cannot be mistaken for one or given numbers.
    work(QStringLiteral("Lower"), QStringLiteral("2002"), {QStringLiteral("smith, bo")});
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    const QStringList paths = filePaths(all);
    ASSERT_EQ(paths.size(), 2) << paths.join(QLatin1Char(' ')).toStdString();
    // Takes the part before the first slash of each path. Either spelling of the folder is
    // accepted, as long as both files are under the same one.
    EXPECT_EQ(paths.at(0).section(QLatin1Char('/'), 0, 0), paths.at(1).section(QLatin1Char('/'), 0, 0));
    EXPECT_EQ(all->subdirectoryNodes().size(), 1);
}

// A surname made only of trim characters is named "Unknown" too, and shares
// the folder of the publications without authors, whichever comes first.
class VolumeUnknownFolder : public VolumeLibrary, public testing::WithParamInterface<bool> { };

TEST_P(VolumeUnknownFolder, ListsThePublicationsWithoutAuthorsAndThoseOfUnnamedAuthors)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    const bool withoutAuthorsFirst = GetParam();
    // The parameter moves the work without authors before or after the one with dashes for a
    // surname; the works themselves are the same in both runs.
    if (withoutAuthorsFirst)
        work(QStringLiteral("Anonymous"), QStringLiteral("2001"));
    work(QStringLiteral("Dashes"), QStringLiteral("2002"), {QStringLiteral("--, Ann")});
    if (!withoutAuthorsFirst)
        work(QStringLiteral("Anonymous"), QStringLiteral("2001"));
    const Node unknown = at(QStringLiteral("Library/All Publications/Unknown"));
    ASSERT_TRUE(unknown);
    // The publication that comes first decides the class of the shared folder: an unknown group
    // for the one without authors, an author group for the one whose surname trims to nothing. The
    // listing checked next must be the same either way.
    EXPECT_EQ(unknown->className(), withoutAuthorsFirst ? QStringLiteral("ZRLibraryFileSystemNodeUnknownGroup")
                                                        : QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"));
    EXPECT_EQ(listing(unknown), (QStringList {QStringLiteral("2001 - Anonymous.pdf"), QStringLiteral("2002 - Dashes.pdf"),
                                    exportFolder}));
}

INSTANTIATE_TEST_SUITE_P(Orders, VolumeUnknownFolder, testing::Bool());

TEST_F(VolumeTree, FilesWithOneNameAreNumberedInUuidOrderAndKeepTheirNumbers)
{
    organise({QStringLiteral("ZR_YEAR")});
    const auto first = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    // The title differs from the others in case only, which must still count as the same file name
    // and receive a number.
    const auto second = work(QStringLiteral("GENES"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const auto third = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const Node all = at(QStringLiteral("Library/All Publications/2001"));
    ASSERT_TRUE(all);
    // The expected order is worked out from the records, because their identifiers need not sort
    // in the order of creation.
    QStringList uuids {first->pdf()->uuid(), second->pdf()->uuid(), third->pdf()->uuid()};
    uuids.sort();
    // Maps each record's identifier to its file name. Names are lowered because the work titled
    // GENES may receive any of the three numbers, depending on where its identifier sorts.
    const auto namesByRecord = [&] {
        QMap<QString, QString> names;
        for (const auto& node : all->fileNodes())
            names.insert(node->objectIdentifier(), node->name().toLower());
        return names;
    };
    const QMap<QString, QString> before = namesByRecord();
    // Keys in the map are unique, so a size of three also shows that no record is listed twice in
    // place of another.
    ASSERT_EQ(before.size(), 3);
    // The lowest identifier keeps the plain name, the next gets -1 and the highest -2.
    EXPECT_EQ(before.value(uuids.at(0)), QStringLiteral("smith 2001 - genes.pdf"));
    EXPECT_EQ(before.value(uuids.at(1)), QStringLiteral("smith 2001 - genes-1.pdf"));
    EXPECT_EQ(before.value(uuids.at(2)), QStringLiteral("smith 2001 - genes-2.pdf"));
    // Forces the files to be listed anew. As the numbers follow the identifiers, a record must
    // come back under the same name, so a path that someone has open still leads to the same file.
    all->invalidateChildNodes();
    EXPECT_EQ(namesByRecord(), before);
}

// One publication and the folder it must end up in. The type goes to the new work, while
// subdirectories goes to the organisation as its second setting and decides whether types are told
// apart at all.
struct ClassificationCase {
    const char* label;
    bool manuscript;
    qint64 type;
    bool subdirectories;
    const char* folder;
    const char* groupClass;
};

void PrintTo(const ClassificationCase& c, std::ostream* out)
{
    *out << c.label;
}

class VolumeClassification : public VolumeLibrary, public testing::WithParamInterface<ClassificationCase> { };

TEST_P(VolumeClassification, PutsEachPublicationInItsClassFolder)
{
    const ClassificationCase& c = GetParam();
    organise({QStringLiteral("ZR_CLASSIFICATION")}, c.subdirectories);
    auto made = work(QStringLiteral("Work"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")}, true, c.type);
    if (c.manuscript) {
        made->setValue(1, QStringLiteral("manuscript"));
        ASSERT_TRUE(made->save());
    }
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    const auto folders = all->subdirectoryNodes();
    // Exactly one folder is expected, so a manuscript that was also listed under its type would
    // fail here.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->name(), QString::fromUtf8(c.folder));
    EXPECT_EQ(folders.first()->className(), QString::fromUtf8(c.groupClass));
    EXPECT_EQ(filePaths(folders.first()).size(), 1);
}

// The manuscript mark outranks both other inputs: type 400 goes to Manuscripts with and without
// subdirectories. Otherwise the flag decides first, so that types -1000 and 400 both land in Files
// when it is off, and in Books and Articles when it is on.
INSTANTIATE_TEST_SUITE_P(Publications, VolumeClassification,
    testing::Values(
        ClassificationCase {"manuscript organised", true, 400, true, "Manuscripts", "ZRLibraryFileSystemNodeManuscriptsGroup"},
        ClassificationCase {"manuscript flat", true, 400, false, "Manuscripts", "ZRLibraryFileSystemNodeManuscriptsGroup"},
        ClassificationCase {"chapter organised", false, -1000, true, "Books", "ZRLibraryFileSystemNodeBooksGroup"},
        ClassificationCase {"chapter flat", false, -1000, false, "Files", "ZRLibraryFileSystemNodeFilesGroup"},
        ClassificationCase {"article organised", false, 400, true, "Articles", "ZRLibraryFileSystemNodeArticlesGroup"},
        ClassificationCase {"book organised", false, 0, true, "Articles", "ZRLibraryFileSystemNodeArticlesGroup"},
        ClassificationCase {"article flat", false, 400, false, "Files", "ZRLibraryFileSystemNodeFilesGroup"}));

struct LevelCase {
    const char* key;
    // "<folder>=<group class>:<title of its one file>", sorted by folder.
    QStringList folders;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << c.key;
}

class VolumeLevels : public VolumeLibrary, public testing::WithParamInterface<LevelCase> { };

// One publication with authors, an editor, a publisher and a journal, one
// with none of them; All Publications grouped by one level key.
TEST_P(VolumeLevels, GroupThePublicationsByTheirValueOfTheLevel)
{
    const LevelCase& c = GetParam();
    // The library stays organised by year for every case, so the folders of the other keys can
    // only come from the syntax given to the node further down.
    organise({QStringLiteral("ZR_YEAR")});
    const auto full = work(QStringLiteral("Genes"), QStringLiteral("2001"),
        {QStringLiteral("Smith, Ann"), QStringLiteral("Jones, Bo")});
    // The argument 1 makes Brown an editor. The cases rely on this person staying out of the
    // authors: the last author is expected to be Jones, and Brown appears only for the editor key.
    publications->addAuthor(person(QStringLiteral("Brown, Cy")), 1, full);
    full->setPublisher(QStringLiteral("Elsevier"));
    ASSERT_TRUE(full->save());
    auto journal = publications->newPublicationOfType(-100, -100, false);
    journal->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Nature")));
    journal->setAbbreviation(QStringLiteral("Nat."));
    ASSERT_TRUE(journal->save());
    publications->addPublicationToBundle(full, journal);
    // Called after the journal is linked, so that nothing the publication cached before then can
    // hide the journal from the grouping.
    full->clearCaches();
    work(QStringLiteral("Cells"), QStringLiteral("2002"));

    ASSERT_TRUE(tree->loadConfiguration(R"([{"objectType":"ZRLibraryFileSystemNodeAllPublications","name":"All"}])"));
    const auto all = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(tree->nodeAtPath(QStringLiteral("All")));
    ASSERT_TRUE(all);
    // Must come before the first listing, because the children are built once and then kept.
    all->setSubordinateSubdirectorySyntax({QStringLiteral("ZR_PUBLICATION_ALL"), QString::fromUtf8(c.key)});
    QStringList folders;
    for (const auto& folder : all->subdirectoryNodes()) {
        const auto names = filePaths(folder);
        // Dropping 23 characters removes the prefix ZRLibraryFileSystemNode, leaving for example
        // YearGroup. A single file is cut down to its title, so Smith 2001 - Genes.pdf becomes
        // Genes; with several files the full names are joined by commas, which makes an unexpected
        // extra file visible in the failure.
        folders.append(folder->name() + QLatin1Char('=') + folder->className().mid(23) + QLatin1Char(':')
            + (names.size() == 1 ? names.first().section(QStringLiteral(" - "), 1).section(QLatin1Char('.'), 0, 0)
                                 : names.join(QLatin1Char(','))));
    }
    folders.sort();
    EXPECT_EQ(folders, c.folders);
    // Every publication must go into a group, even one without a value for the key, so no file may
    // lie directly in the top folder.
    EXPECT_TRUE(all->fileNodes().isEmpty());
}

// A missing value usually gives an unknown group, but a missing publisher stays in a publisher
// group that is merely named Unknown. The abbreviation Nat. loses its final dot as a folder name.
// Both works share one classification, hence the joined full names there, and a title key yields
// no folders at all.
INSTANTIATE_TEST_SUITE_P(Keys, VolumeLevels,
    testing::Values(
        LevelCase {"ZR_YEAR", {QStringLiteral("2001=YearGroup:Genes"), QStringLiteral("2002=YearGroup:Cells")}},
        LevelCase {"ZR_PUBLISHER",
            {QStringLiteral("Elsevier=PublisherGroup:Genes"), QStringLiteral("Unknown=PublisherGroup:Cells")}},
        LevelCase {"ZR_AUTHOR_FIRST", {QStringLiteral("Smith=AuthorGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_AUTHOR_LAST", {QStringLiteral("Jones=AuthorGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_AUTHOR_ALPHA", {QStringLiteral("S=AuthorGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_EDITOR_FIRST", {QStringLiteral("Brown=EditorGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_BUNDLE_NAME", {QStringLiteral("Nature=BundleGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_BUNDLE_ABBR", {QStringLiteral("Nat=BundleGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_BUNDLE_ALPHA", {QStringLiteral("N=BundleGroup:Genes"), QStringLiteral("Unknown=UnknownGroup:Cells")}},
        LevelCase {"ZR_CLASSIFICATION", {QStringLiteral("Articles=ArticlesGroup:2002 - Cells.pdf,Smith 2001 - Genes.pdf")}},
        LevelCase {"ZR_TITLE", {}}));

// The controller's lists of an author's or a container's publications leave
// manuscripts out; the organised files do not, nor may the volume.
TEST_F(VolumeTree, AManuscriptIsListedInTheFoldersOfItsAuthorAndItsContainer)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR"), QStringLiteral("ZR_BUNDLE")});
    const auto draft = work(QStringLiteral("Draft"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    draft->setManuscript(true);
    ASSERT_TRUE(draft->save());
    auto journal = publications->newPublicationOfType(-100, -100, false);
    journal->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Nature")));
    ASSERT_TRUE(journal->save());
    publications->addPublicationToBundle(draft, journal);
    draft->clearCaches();
    // Both levels must find the manuscript: Smith from the first author and Nature from the
    // journal. The Authors folder checked next has a single level, so the journal is absent from
    // that path.
    EXPECT_EQ(filePaths(at(QStringLiteral("Library/All Publications"))),
        QStringList {QStringLiteral("Smith/Nature/Smith 2001 - Draft.pdf")});
    EXPECT_EQ(filePaths(at(QStringLiteral("Library/Authors"))), QStringList {QStringLiteral("Smith/Smith 2001 - Draft.pdf")});
}

TEST_F(VolumeTree, ChildrenStayTheSameUntilInvalidatedAndThenFollowTheLibrary)
{
    organise({QStringLiteral("ZR_YEAR")});
    work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    const auto first = all->childNodes();
    // The new work falls in another year, so it would add a folder if the kept children were not
    // returned.
    work(QStringLiteral("Cells"), QStringLiteral("1999"), {QStringLiteral("Jones, Bo")});
    EXPECT_EQ(all->childNodes(), first);
    all->invalidateChildNodes();
    EXPECT_TRUE(all->needsReload());
    const auto second = all->childNodes();
    EXPECT_EQ(listing(all), (QStringList {QStringLiteral("1999"), QStringLiteral("2001"), exportFolder}));
    // Even the 2001 folder, whose contents did not change, must be a new node. The first list is
    // still held here, so its nodes stay alive and a new node cannot happen to reuse one of their
    // addresses.
    for (const auto& node : second)
        EXPECT_FALSE(first.contains(node)) << node->name().toStdString();
}

// Several callers asked for the same folder at once used to build it each,
// one set of nodes replacing another under the first caller's feet.
TEST_F(VolumeTree, CallersAtOnceSeeOneBuildOfAFolder)
{
    organise({QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_FIRST_AUTHOR")});
    // The years run from 1990 to 1997 and the authors from 0 to 4. Since 8 and 5 have no common
    // factor, the 40 works cover each pair of year and author exactly once, and every year folder
    // has five author folders to build.
    for (int i = 0; i < 40; ++i)
        work(QStringLiteral("Work %1").arg(i), QString::number(1990 + i % 8), {QStringLiteral("Author%1, A").arg(i % 5)});
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    constexpr int callers = 8;
    // Sized before the threads start, so each one appends to its own entry and the outer vector
    // never moves. That is why no lock is needed here.
    std::vector<QList<Node>> seen(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            for (const auto& year : all->childNodes()) {
                seen[size_t(i)].append(year);
                // Descends into the year folders only, so two levels of building are put under
                // contention while the export folder is recorded but not opened.
                if (year->name() != exportFolder)
                    seen[size_t(i)].append(year->childNodes());
            }
        });
    }
    // All threads must be joined before the results are read, and before the locals they captured
    // by reference go away.
    for (auto& thread : threads)
        thread.join();
    // The lists hold node pointers, so equality means that all callers got the very same nodes in
    // the same order. A folder built twice would show up as different pointers even with equal
    // names.
    for (int i = 1; i < callers; ++i)
        EXPECT_EQ(seen[size_t(i)], seen[0]) << i;
    // Eight year folders and the export folder.
    EXPECT_EQ(all->childNodes().size(), 9);
}

// --- Files

TEST_F(VolumeTree, AFileNodeNamesItsFileInAsciiAndGivesItsPathAndSize)
{
    organise({QStringLiteral("ZR_YEAR")});
    const auto made = work(u("Über Ærø"), QStringLiteral("2001"), {u("Müller, Jörg")});
    const Node all = at(QStringLiteral("Library/All Publications/2001"));
    ASSERT_TRUE(all);
    // Looked up in capitals and in plain ASCII, which shows that the accents are already gone from
    // the name that is matched.
    const auto node = std::dynamic_pointer_cast<ZRLibraryFileSystemNodePDF>(
        all->childNodeWithName(QStringLiteral("MULLER 2001 - UBER AERO.PDF")));
    ASSERT_TRUE(node);
    // Accents are dropped and the ligature is written as two capitals, so the word after Uber
    // becomes AEro.
    EXPECT_EQ(node->name(), QStringLiteral("Muller 2001 - Uber AEro.pdf"));
    EXPECT_FALSE(node->isDirectory());
    const auto record = std::dynamic_pointer_cast<ZRPDF>(made->pdf());
    ASSERT_TRUE(record);
    EXPECT_EQ(node->objectIdentifier(), record->uuid());
    EXPECT_EQ(QFileInfo(node->pdfPath()).canonicalFilePath(), QFileInfo(record->full_path()).canonicalFilePath());
    EXPECT_EQ(node->pdfFileSize(), QFileInfo(record->full_path()).size());
    // Rules out a missing file, for which both canonical paths above would be empty and both sizes
    // zero, and the comparisons would pass without proving anything.
    EXPECT_GT(node->pdfFileSize(), 0);
    ASSERT_EQ(node->publications().size(), 1);
    EXPECT_EQ(node->publications().first()->uuid(), made->uuid());
}

TEST_F(VolumeTree, APublicationNodeIsOneEntryNamedByTheTitle)
{
    const auto made = work(QStringLiteral("Genes and Cells"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    // The node is made directly by its factory, with the folder as its parent, so it does not
    // appear in any listing here. Its name is the bare title, without author, year or extension.
    const auto node = std::dynamic_pointer_cast<ZRLibraryFileSystemNodePublication>(
        ZRLibraryFileSystemNodePublication::fileNodeWithPublication(made, all));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name(), QStringLiteral("Genes and Cells"));
    EXPECT_FALSE(node->isDirectory());
    EXPECT_EQ(node->objectIdentifier(), made->uuid());
    ASSERT_EQ(node->publications().size(), 1);
    EXPECT_EQ(node->publications().first()->uuid(), made->uuid());
    // A null publication gives a null node, so callers have to check the result.
    EXPECT_FALSE(ZRLibraryFileSystemNodePublication::fileNodeWithPublication(nullptr, all));
}

TEST_F(VolumeTree, HostileTitlesAndNamesGiveSafeFolderAndFileNames)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    const QString nul(QChar(0));
    // The three works cover parent references with an embedded null character, names of 10000
    // characters made only of slashes or direction marks, and names that consist of nothing but a
    // dot or a slash.
    work(QStringLiteral("../../etc") + nul + QStringLiteral("passwd"), QStringLiteral("2001"), {QStringLiteral(".., ..")});
    work(QString(10000, QLatin1Char('/')), QStringLiteral("2001"), {QString(10000, QChar(0x202E)) + QStringLiteral(", A")});
    work(QStringLiteral("."), QStringLiteral("2001"), {QStringLiteral("/, /")});
    const Node all = at(QStringLiteral("Library/All Publications"));
    ASSERT_TRUE(all);
    const QStringList paths = filePaths(all);
    // None of the works may be lost, even when hardly anything usable is left of its title or
    // surname.
    EXPECT_EQ(paths.size(), 3);
    for (const QString& path : paths) {
        const QStringList components = path.split(QLatin1Char('/'));
        // One folder and one file name are expected. A slash that survived in either name would
        // add a component.
        EXPECT_EQ(components.size(), 2) << path.toStdString();
        for (const QString& component : components) {
            EXPECT_FALSE(component.isEmpty());
            EXPECT_NE(component, QStringLiteral("."));
            EXPECT_NE(component, QStringLiteral(".."));
            EXPECT_FALSE(component.contains(QChar(0)));
            EXPECT_LE(component.size(), 255);
        }
    }
}

// --- Authors and keywords

TEST_F(VolumeTree, TheAuthorsFolderHasOneFolderPerSurnameWithTheFilesOfEveryone)
{
    work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    // Cells is listed for both of its authors, but its file name begins with the first author in
    // both places, so the Jones folder shows a file that starts with Smith.
    work(QStringLiteral("Cells"), QStringLiteral("2002"), {QStringLiteral("Smith, Bo"), QStringLiteral("Jones, Cy")});
    work(QStringLiteral("Hidden"), QStringLiteral("2003"), {QStringLiteral("Hidden, Di")}, false);
    const Node authorsFolder = at(QStringLiteral("Library/Authors"));
    ASSERT_TRUE(authorsFolder);
    // The author of the work without a file gets no folder. There is no export folder at this
    // level either; it belongs to the surname folders below.
    EXPECT_EQ(listing(authorsFolder), (QStringList {QStringLiteral("Jones"), QStringLiteral("Smith")}));
    EXPECT_EQ(listing(tree->nodeAtPath(QStringLiteral("Library/Authors/Smith"))),
        (QStringList {QStringLiteral("Smith 2001 - Genes.pdf"), QStringLiteral("Smith 2002 - Cells.pdf"), exportFolder}));
    EXPECT_EQ(listing(tree->nodeAtPath(QStringLiteral("Library/Authors/Jones"))),
        (QStringList {QStringLiteral("Smith 2002 - Cells.pdf"), exportFolder}));
}

TEST_F(VolumeTree, KeywordFoldersListTheirTagsFilesAndTagsOfOneFolderNameAreNumbered)
{
    const auto genes = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const auto cells = work(QStringLiteral("Cells"), QStringLiteral("2002"), {QStringLiteral("Jones, Bo")});
    const auto bare = work(QStringLiteral("Bare"), QStringLiteral("2003"), {QStringLiteral("Brown, Cy")}, false);
    // Dropping the slash turns this tag into CD, the same folder name as the next tag, so one of
    // the two has to be numbered.
    const auto slashed = keywords->newTagWithName(QStringLiteral("C/D"), false);
    const auto plain = keywords->newTagWithName(QStringLiteral("CD"), false);
    ASSERT_TRUE(slashed && plain);
    publications->addKeyword(slashed, ZRKeywordsController::tagItemType, genes);
    publications->addKeyword(plain, ZRKeywordsController::tagItemType, cells);
    publications->addKeyword(plain, ZRKeywordsController::tagItemType, bare);
    const Node keywordsFolder = at(QStringLiteral("Library/Keywords"));
    ASSERT_TRUE(keywordsFolder);
    EXPECT_EQ(listing(keywordsFolder), (QStringList {QStringLiteral("CD"), QStringLiteral("CD-1")}));
    // The tag with the lower identifier gets the plain name, so which folder is which has to be
    // worked out at run time.
    const bool slashedFirst = slashed->uuid() < plain->uuid();
    const Node slashedFolder = keywordsFolder->childNodeWithName(slashedFirst ? QStringLiteral("CD") : QStringLiteral("CD-1"));
    const Node plainFolder = keywordsFolder->childNodeWithName(slashedFirst ? QStringLiteral("CD-1") : QStringLiteral("CD"));
    ASSERT_TRUE(slashedFolder && plainFolder);
    EXPECT_EQ(slashedFolder->objectIdentifier(), slashed->uuid());
    EXPECT_EQ(listing(slashedFolder), (QStringList {QStringLiteral("Smith 2001 - Genes.pdf"), exportFolder}));
    // The tag's publication without a file is the folder's but gives no file.
    const auto plainNode = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(plainFolder);
    ASSERT_TRUE(plainNode);
    EXPECT_EQ(plainNode->publications().size(), 2);
    EXPECT_EQ(listing(plainFolder), (QStringList {QStringLiteral("Jones 2002 - Cells.pdf"), exportFolder}));
}

// --- The export folder and its BibTeX file

TEST_F(VolumeTree, TheExportFolderHoldsOneBibTeXFileNamedAfterItsFolder)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Genetics, Ann")});
    const Node folder = at(QStringLiteral("Library/All Publications/Genetics/") + exportFolder);
    ASSERT_TRUE(folder);
    // The file takes the name of the folder that contains the export folder. The surname was
    // chosen to differ from the title, so the two cannot be confused.
    EXPECT_EQ(listing(folder), QStringList {QStringLiteral("Genetics.bib")});
    EXPECT_EQ(exportFolder.size(), 8);
    EXPECT_EQ(exportFolder.at(0).unicode(), 0x03A9);
}

TEST_F(VolumeTree, TheBibTeXFileIsWrittenPrivatelyUnderItsDigestAndReusedOnlyWhileItsContentMatches)
{
    organise({QStringLiteral("ZR_FIRST_AUTHOR")});
    const auto b = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Genetics, Ann")});
    const auto a = work(QStringLiteral("Cells"), QStringLiteral("1999"), {QStringLiteral("Genetics, Ann")});
    // The work created first gets the key that must come last in the file, so plain creation order
    // would fail the checks below.
    b->setValue(QStringLiteral("zz2001"), QStringLiteral("citekey"));
    a->setValue(QStringLiteral("AA1999"), QStringLiteral("citekey"));
    ASSERT_TRUE(a->save() && b->save());
    const auto node = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(
        at(QStringLiteral("Library/All Publications/Genetics/") + exportFolder + QStringLiteral("/genetics.bib")));
    ASSERT_TRUE(node);
    const QString path = tree->bibTeXFilePathForNode(node);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(exports).absoluteFilePath());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(exports).constData(), &status), 0);
    // The mask removes the file type bits. What is left must give the owner full access and
    // everyone else none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // The name is the digest of the content, so equal content always leads to the same path and
    // changed content to another one.
    EXPECT_EQ(QFileInfo(path).fileName(), zr::md5DigestString(text) + QStringLiteral(".bib"));
    // Splitting at the at sign gives one piece before the first record and one per record, hence
    // three pieces for two publications. The piece at 0 holds no record.
    const QList<QByteArray> records = text.split('@');
    ASSERT_EQ(records.size(), 3) << text.toStdString();
    EXPECT_TRUE(records.at(1).contains("AA1999")) << text.toStdString();
    EXPECT_TRUE(records.at(1).endsWith("}\n\n")) << text.toStdString();
    EXPECT_TRUE(records.at(2).contains("zz2001"));
    EXPECT_EQ(tree->exportsWritten(), 1);

    // Asked again, the same file; another folder of the same publications
    // shares it.
    EXPECT_EQ(tree->bibTeXFilePathForNode(node), path);
    const auto authorsCopy = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(
        tree->nodeAtPath(QStringLiteral("Library/Authors/Genetics/") + exportFolder + QStringLiteral("/Genetics.bib")));
    ASSERT_TRUE(authorsCopy);
    // The author folder holds the same two publications, so its text and digest are equal and the
    // existing file serves both nodes without a second write.
    EXPECT_EQ(tree->bibTeXFilePathForNode(authorsCopy), path);
    EXPECT_EQ(tree->exportsWritten(), 1);

    // A file changed under the name is written again; one removed too.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The name still promises the old digest while the content no longer matches. Reuse must
    // therefore compare the content and not just find the file, and the counter goes up to 2.
    file.write("@misc{planted}");
    file.close();
    EXPECT_EQ(tree->bibTeXFilePathForNode(node), path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    file.close();
    EXPECT_EQ(tree->exportsWritten(), 2);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(tree->bibTeXFilePathForNode(node), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(tree->exportsWritten(), 3);

    // The folder is emptied when the tree goes (the volume is unmounted) and
    // when a new one starts.
    const auto emptied = [&] { return QDir(exports).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    EXPECT_FALSE(emptied());
    // The nodes obtained above are still held at this point, and they must not keep the tree or
    // its files alive.
    tree.reset();
    EXPECT_TRUE(emptied());
    QFile leftOver(QDir(exports).filePath(QStringLiteral("left.bib")));
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    // Opens the folder to others so that the new tree has to restore the narrow mode itself, as
    // well as remove the file left behind.
    ASSERT_TRUE(QFile::setPermissions(exports, QFile::permissions(exports) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    tree = std::make_shared<ZRLibraryFileSystemTree>(exports);
    EXPECT_TRUE(emptied());
    ASSERT_EQ(::stat(QFile::encodeName(exports).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(VolumeTree, AFolderWithoutPublicationsExportsNothing)
{
    // No works are created, yet the export folder and its file node are still offered under the
    // empty folder.
    ASSERT_TRUE(tree->loadConfiguration(R"([{"objectType":"ZRLibraryFileSystemNodeAllPublications","name":"All"}])"));
    const auto node = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeBibTeX>(
        tree->nodeAtPath(QStringLiteral("All/") + exportFolder + QStringLiteral("/All.bib")));
    ASSERT_TRUE(node);
    // An empty path is the answer for nothing to export. No file is created for it, as the counter
    // below confirms.
    EXPECT_TRUE(tree->bibTeXFilePathForNode(node).isEmpty());
    EXPECT_TRUE(node->filePath().isEmpty());
    EXPECT_EQ(tree->exportsWritten(), 0);
}

} // namespace
