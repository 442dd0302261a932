/*
 * Checks where the file controller would place a PDF and how it would name it, given the syntax
 * tokens, the settings and the publication's values. Folder and name are first tested apart,
 * through virtualSubdirectoryPathForPDF() and virtualFilenameForPDF(), and then joined by
 * proposedPathForPDF(), which can also create the folders. Tables of cases run in turn on one
 * controller, so each turn sets anew the options it depends on. The fixed structure, downloads,
 * online records and a library without a recorded folder follow rules of their own and are tested
 * separately.
 */
#include "tests/files/library/LibraryFilesTestSupport.h"

#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include <QUuid>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace zr::test::files;

namespace {

// Two levels, as in "Articles/Journal of Things": the classification, then the publication's
// bundle string.
const QStringList folderSyntax{QStringLiteral("ZR_CLASSIFICATION"), QStringLiteral("ZR_BUNDLE")};
// Yields names such as "2001 Title"; the year comes from the publication helper, which fills in
// 2001 unless a test gives another.
const QStringList nameSyntax{
    QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_SEPARATOR_SPACE"), QStringLiteral("ZR_TITLE")};

class FileNaming : public LibraryFilesTest {
protected:
    void SetUp() override
    {
        // The base set-up makes the library first; a test that needs another syntax replaces this
        // one afterwards.
        LibraryFilesTest::SetUp();
        useSyntax(folderSyntax, nameSyntax);
    }
};

TEST_F(FileNaming, AMissingSyntaxIsTheDefaultSetAndIsWrittenBackToTheLibrary)
{
    // With both keys gone, loadNamingSyntax() finds nothing stored and has to fall back on the
    // default.
    store->removeMetadataForKey(ZRLibrarySubdirectorySyntaxKey);
    store->removeMetadataForKey(ZRLibraryFilenameSyntaxKey);
    controller->loadNamingSyntax();
    const QStringList folders{QStringLiteral("ZR_CLASSIFICATION"), QStringLiteral("ZR_FIRST_AUTHOR")};
    EXPECT_EQ(controller->subdirectorySyntax(), folders);
    EXPECT_EQ(controller->filenameSyntax().first(), QStringLiteral("ZR_FIRST_AUTHOR"));
    // Read from the store and not from the controller, since the point is that the default was
    // saved.
    const std::optional<QVariantList> stored = store->metadataArrayValueForKey(ZRLibrarySubdirectorySyntaxKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2);
    EXPECT_TRUE(store->metadataArrayValueForKey(ZRLibraryFilenameSyntaxKey));
    // Tokens are listed by the property they read, while separators appear as their literal text:
    // " " and " - ".
    EXPECT_EQ(controller->propertiesReferencedInSyntax(),
        (QSet<QString>{QStringLiteral("typePluralName"), QStringLiteral("firstAuthorLastName"),
            QStringLiteral("year"), QStringLiteral(" "), QStringLiteral(" - "), QStringLiteral("title")}));
}

TEST_F(FileNaming, TheDefaultSyntaxNamesByFirstAuthorYearAndTitle)
{
    store->removeMetadataForKey(ZRLibrarySubdirectorySyntaxKey);
    store->removeMetadataForKey(ZRLibraryFilenameSyntaxKey);
    controller->loadNamingSyntax();
    const auto article = publication(QStringLiteral("On Things"));
    article->setTempAuthorArray({QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Smith")}}});
    const auto file = attach(article, outside(QStringLiteral("download.pdf")));
    // The three flags say, in order, whether to create the folders, whether the path is relative
    // to the library folder, and whether a taken name gets a number. Here the folders are the
    // classification "Articles" and the author "Smith", and the name is built from "Smith", " ",
    // "2001", " - " and "On Things".
    EXPECT_EQ(controller->proposedPathForPDF(*file, article.get(), false, true, false),
        QStringLiteral("Articles/Smith/Smith 2001 - On Things.pdf"));
}

// One row of the folder table. The expected path stands last, so a row has to spell out the fields
// before it even where it wants their defaults.
struct FolderCase {
    const char* description;
    std::function<void(ZRPublication&)> setUp;
    QStringList syntax = folderSyntax;
    bool windows = false;
    bool supplemental = false;
    QString expected;
};

TEST_F(FileNaming, FoldersFollowTheSyntaxAndItsLimits)
{
    // Longer than the 100 characters allowed for one level, so the cut shows.
    const QString long150(150, QLatin1Char('j'));
    const QString long100(100, QLatin1Char('a'));
    // The Windows option changes more than the limit. Without it a level that is too long is cut
    // to 100 characters; with it a level that does not fit is dropped whole. The path is also
    // reduced to plain characters: "ü" loses its accent and becomes "u", while "Ł" has no such
    // base letter and disappears.
    const QList<FolderCase> cases{
        {"trimmed ends", [](ZRPublication& p) { p.setBundle_string(QStringLiteral("Journal of Things.")); }, folderSyntax,
            false, false, QStringLiteral("Articles/Journal of Things")},
        {"no value is Unknown", [](ZRPublication&) { }, folderSyntax, false, false, QStringLiteral("Articles/Unknown")},
        {"cut to 100", [&](ZRPublication& p) { p.setBundle_string(long150); }, folderSyntax, false, false,
            QStringLiteral("Articles/") + long150.left(100)},
        {"chapters file under books",
            [](ZRPublication& p) {
                // Type and subtype together make this a chapter; its first level is then "Books"
                // instead of "Articles".
                p.setType(-1000);
                p.setSubtype(-1000);
                p.setBundle_string(QStringLiteral("Handbook"));
            },
            folderSyntax, false, false, QStringLiteral("Books/Handbook")},
        {"a manuscript's classification",
            [](ZRPublication& p) {
                // The manuscript flag decides the first level, whatever the type of the
                // publication says.
                p.setManuscript(true);
                p.setBundle_string(QStringLiteral("Drafts"));
            },
            folderSyntax, false, false, QStringLiteral("Manuscripts/Drafts")},
        {"prohibited characters go", [](ZRPublication& p) { p.setBundle_string(QStringLiteral("A/B: C?*")); },
            folderSyntax, false, false, QStringLiteral("Articles/AB C")},
        {"supplemental one level deeper", [](ZRPublication& p) { p.setBundle_string(QStringLiteral("J")); },
            folderSyntax, false, true, QStringLiteral("Articles/J/Supplemental")},
        {"Windows: accents and non-ASCII go", [](ZRPublication& p) { p.setBundle_string(QStringLiteral("Müller Łódź")); },
            folderSyntax, true, false, QStringLiteral("Articles/Muller odz")},
        {"Windows: a level that fits", [&](ZRPublication& p) { p.setBundle_string(long100.left(99)); },
            {QStringLiteral("ZR_BUNDLE")}, true, false, long100.left(99)},
        {"Windows: a level of 150 never fits", [&](ZRPublication& p) { p.setBundle_string(long150); },
            {QStringLiteral("ZR_BUNDLE"), QStringLiteral("ZR_PUBLISHER")}, true, false, QStringLiteral("Unknown")},
        {"Windows: 100 characters leave room for 9",
            [&](ZRPublication& p) {
                // The levels share one budget: 100 and 9 characters, 109 without the slash, still
                // fit.
                p.setBundle_string(long100);
                p.setPublisher(QStringLiteral("123456789"));
            },
            {QStringLiteral("ZR_BUNDLE"), QStringLiteral("ZR_PUBLISHER")}, true, false,
            long100 + QStringLiteral("/123456789")},
        {"Windows: 100 characters leave no room for 10",
            [&](ZRPublication& p) {
                // One character more than in the case above, 110 in all, and the second level is
                // left out altogether instead of being shortened to 9.
                p.setBundle_string(long100);
                p.setPublisher(QStringLiteral("1234567890"));
            },
            {QStringLiteral("ZR_BUNDLE"), QStringLiteral("ZR_PUBLISHER")}, true, false, long100},
        {"an unknown token adds nothing", [](ZRPublication& p) { p.setBundle_string(QStringLiteral("J")); },
            {QStringLiteral("ZR_NO_SUCH_TOKEN"), QStringLiteral("ZR_BUNDLE")}, false, false, QStringLiteral("J")},
    };
    set(ZROrganizeBySubdirectoriesKey, true);
    for (const FolderCase& item : cases) {
        SCOPED_TRACE(item.description);
        // Syntax and options stay on the controller from one case to the next, so both are set on
        // each turn.
        useSyntax(item.syntax, nameSyntax);
        set(ZRUseWindowsFilepathsKey, item.windows);
        const auto article = publication(QStringLiteral("T"));
        item.setUp(*article);
        // The last argument marks the file as primary; a file that is not primary counts as
        // supplemental.
        const auto file = attach(article, outside(QStringLiteral("a.pdf")), !item.supplemental);
        EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(*file, article.get()), item.expected);
    }
}

TEST_F(FileNaming, WithoutSubdirectoriesOnlyManuscriptsGetAFolderOfTheirOwn)
{
    set(ZROrganizeBySubdirectoriesKey, false);
    const auto article = publication(QStringLiteral("T"));
    article->setBundle_string(QStringLiteral("J"));
    // Attached as supplemental on purpose: without subdirectories it gets no "Supplemental" level,
    // while the same file does get one at the end of the test.
    const auto file = attach(article, outside(QStringLiteral("a.pdf")), false);
    EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(*file, article.get()), QStringLiteral("Files"));
    article->setManuscript(true);
    EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(*file, article.get()), QStringLiteral("Manuscripts"));
    // The file belongs to a manuscript, but without a publication passed in the answer is the
    // plain folder.
    EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(*file, nullptr), QStringLiteral("Files"));
    // No file gives an empty path, not the "Files" folder.
    EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(nullptr), QString());

    set(ZROrganizeBySubdirectoriesKey, true);
    set(ZRAvoidFilenameSpacesKey, true);
    // Left set, the flag would make the first level "Manuscripts" again.
    article->setManuscript(false);
    article->setBundle_string(QStringLiteral("Journal of Things"));
    // Blanks are replaced in folder names as well as in file names.
    EXPECT_EQ(controller->virtualSubdirectoryPathForPDF(*file, article.get()),
        QStringLiteral("Articles/Journal_of_Things/Supplemental"));
}

// One row of the name table. The folder is never created; only its length matters, because folder
// and name share a limit on the whole path.
struct NameCase {
    const char* description;
    std::function<void(ZRPublication&)> setUp;
    QStringList syntax = nameSyntax;
    QString folder;
    bool windows = false;
    bool spaces = false;
    QString expected;
};

TEST_F(FileNaming, NamesFollowTheSyntaxTheLimitsAndTheBudget)
{
    const QString long300(300, QLatin1Char('t'));
    // Thirty characters, no two alike, so the result shows exactly where the name was cut.
    const QString title30 = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // The limits apply to the name before its extension, so a cut to 240 gives 244 characters with
    // ".pdf". In a deep folder the name gets 1000 less the folder's length less 8: a folder of 980
    // leaves 12. For a folder of 995 that would be -3, so the lower bound of 8 applies. A
    // separator is written only once there is text before it, which is why a missing year also
    // removes the dash and the space around it.
    const QList<NameCase> cases{
        {"year and title", [](ZRPublication&) { }, nameSyntax, {}, false, false, QStringLiteral("2001 Title.pdf")},
        {"separators only after text", [](ZRPublication& p) { p.setYear(QString()); },
            {QStringLiteral("ZR_SEPARATOR_DASH"), QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_SEPARATOR_SPACE"),
                QStringLiteral("ZR_TITLE")},
            {}, false, false, QStringLiteral("Title.pdf")},
        {"the misspelled subtitle token", [](ZRPublication& p) { p.setSubtitle(QStringLiteral("Sub")); },
            {QStringLiteral("ZR_TITLE"), QStringLiteral("ZR_SEPARATOR_DASH"), QStringLiteral("ZR_SUBTTITLE")}, {},
            false, false, QStringLiteral("Title - Sub.pdf")},
        {"cut to 240", [&](ZRPublication& p) { p.setTitle(long300); }, {QStringLiteral("ZR_TITLE")}, {}, false,
            false, long300.left(240) + QStringLiteral(".pdf")},
        {"Windows: cut to 46", [&](ZRPublication& p) { p.setTitle(long300); }, {QStringLiteral("ZR_TITLE")}, {},
            true, false, long300.left(46) + QStringLiteral(".pdf")},
        {"a deep folder leaves a budget of 20 minus 8", [&](ZRPublication& p) { p.setTitle(title30); },
            {QStringLiteral("ZR_TITLE")}, QString(980, QLatin1Char('d')), false, false,
            title30.left(12) + QStringLiteral(".pdf")},
        {"a folder past 992 still leaves 8 characters", [&](ZRPublication& p) { p.setTitle(title30); },
            {QStringLiteral("ZR_TITLE")}, QString(995, QLatin1Char('d')), false, false,
            title30.left(8) + QStringLiteral(".pdf")},
        {"trimmed ends", [](ZRPublication& p) { p.setTitle(QStringLiteral("(Title) -.")); }, nameSyntax, {}, false,
            false, QStringLiteral("2001 (Title).pdf")},
        {"blanks become underscores", [](ZRPublication& p) { p.setTitle(QStringLiteral("A Title")); }, nameSyntax, {},
            false, true, QStringLiteral("2001_A_Title.pdf")},
        {"prohibited characters go", [](ZRPublication& p) { p.setTitle(QStringLiteral("Why? A: \"B\"/C")); },
            {QStringLiteral("ZR_TITLE")}, {}, false, false, QStringLiteral("Why A BC.pdf")},
    };
    set(ZRRenameFilesKey, true);
    for (const NameCase& item : cases) {
        SCOPED_TRACE(item.description);
        // The name syntax changes with the case, while the folder syntax must not be empty:
        // without one the files would keep their own names.
        useSyntax(folderSyntax, item.syntax);
        set(ZRUseWindowsFilepathsKey, item.windows);
        set(ZRAvoidFilenameSpacesKey, item.spaces);
        const auto article = publication(QStringLiteral("Title"));
        item.setUp(*article);
        const auto file = attach(article, outside(QStringLiteral("download.pdf")));
        EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), item.folder, false), item.expected);
    }
}

TEST_F(FileNaming, ANameWithoutTextIsUntitledWithTheRowIdentifier)
{
    set(ZRRenameFilesKey, true);
    // Neither title nor year is given, so no token yields text and the separator is dropped as
    // well.
    const auto article = publication(QString(), QString());
    const auto file = attach(article, outside(QStringLiteral("x.pdf")));
    // The row identifier is optional and is read below, so the test stops here if there is none.
    ASSERT_TRUE(article->rowUID());
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false),
        QStringLiteral("Untitled-%1.pdf").arg(*article->rowUID()));
}

TEST_F(FileNaming, WithoutRenamingOrASubdirectorySyntaxFilesKeepTheirNames)
{
    const auto article = publication(QStringLiteral("Title"));
    const auto file = attach(article, outside(QStringLiteral("my paper.pdf")));
    set(ZRRenameFilesKey, false);
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false), QStringLiteral("my paper.pdf"));
    set(ZRRenameFilesKey, true);
    // An empty folder syntax also switches renaming off, although the setting is on and a name
    // syntax is present.
    useSyntax({}, nameSyntax);
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false), QStringLiteral("my paper.pdf"));
    // The stored path's extension wins over the original's.
    file->setPath(QStringLiteral("Files/converted.djvu"));
    // The stem still comes from the original name, "my paper"; only the extension is taken from
    // the stored path.
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false), QStringLiteral("my paper.djvu"));
    const auto unnamed = records->newPDFWithOriginalPath(QString(), false);
    // With no original name and no publication there is neither a row identifier nor an extension
    // to add.
    EXPECT_EQ(controller->virtualFilenameForPDF(*unnamed, nullptr, {}, false), QStringLiteral("Untitled"));
}

TEST_F(FileNaming, TheMimeTypeGivesTheExtensionOfAFileWithoutOne)
{
    set(ZRRenameFilesKey, true);
    const auto article = publication(QStringLiteral("Title"));
    const auto file = attach(article, outside(QStringLiteral("scan")));
    // Nothing tells the type yet, and no extension is made up.
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false), QStringLiteral("2001 Title"));
    file->setMime_type(QStringLiteral("application/pdf"));
    EXPECT_EQ(controller->virtualFilenameForPDF(*file, article.get(), {}, false), QStringLiteral("2001 Title.pdf"));
}

TEST_F(FileNaming, AUniqueNameCountsPastTakenOnes)
{
    set(ZRRenameFilesKey, true);
    set(ZROrganizeBySubdirectoriesKey, true);
    const auto article = publication(QStringLiteral("Title"));
    article->setBundle_string(QStringLiteral("J"));
    const auto file = attach(article, outside(QStringLiteral("a.pdf")));
    // A bare file on the disk, with no record for it, is enough to make the name count as taken.
    writeFile(inLibrary(QStringLiteral("Articles/J/2001 Title.pdf")));
    // The number goes in front of the extension.
    EXPECT_EQ(controller->proposedPathForPDF(*file, article.get(), false, true, true),
        QStringLiteral("Articles/J/2001 Title-1.pdf"));
    // Without the last flag the taken name is returned as it is, so a caller that means to write
    // there has to ask for a unique one.
    EXPECT_EQ(controller->proposedPathForPDF(*file, article.get(), false, false, false),
        inLibrary(QStringLiteral("Articles/J/2001 Title.pdf")));
}

TEST_F(FileNaming, ASyntaxThatNamesNoFolderPutsTheFileIntoTheLibraryFolderItself)
{
    set(ZROrganizeBySubdirectoriesKey, true);
    useSyntax({}, nameSyntax);
    const auto article = publication(QStringLiteral("Title"));
    const auto file = attach(article, outside(QStringLiteral("a.pdf")));
    const QString relative = controller->proposedPathForPDF(*file, article.get(), false, true, false);
    EXPECT_FALSE(relative.isEmpty());
    // A leading slash would show that an empty folder had been joined to the name.
    EXPECT_FALSE(relative.contains(u'/')) << relative.toStdString();
    // Folder and name are joined by exactly one slash even though the folder part is empty.
    EXPECT_EQ(controller->proposedPathForPDF(*file, article.get(), false, false, false).toStdString(),
        inLibrary(relative).toStdString());
}

TEST_F(FileNaming, FilesPlacedAtOnceEachGetTheirFolderThoughTheyShareNewParents)
{
    set(ZROrganizeBySubdirectoriesKey, true);
    // Whether the threads really collide is a matter of timing, so the attempt is repeated.
    constexpr int rounds = 20;
    constexpr int placers = 4;
    for (int round = 0; round < rounds; ++round) {
        const auto article = publication(QStringLiteral("Title %1").arg(round));
        // A new journal in each round makes sure that its folders do not exist yet.
        article->setBundle_string(QStringLiteral("Journal %1").arg(round));
        // One primary file and supplemental ones: the supplemental folder
        // lies inside the primary one's, and neither exists yet.
        QList<std::shared_ptr<ZRPDF>> files;
        for (int i = 0; i < placers; ++i)
            files.append(attach(article, outside(QStringLiteral("f%1.pdf").arg(i)), i == 0));
        // A starting gate: each thread counts itself in and spins until all four are there, so
        // that the calls overlap as far as possible.
        std::atomic<int> ready = 0;
        // Given its full size before the threads start; each writes its own element and the list
        // never grows under them.
        QStringList proposed(placers);
        std::vector<std::thread> threads;
        for (int i = 0; i < placers; ++i) {
            // The index is captured by value, since the loop changes it while the threads are
            // running.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < placers)
                    std::this_thread::yield();
                // Creates the folders but does not ask for unique names, so supplemental files may
                // be given the same path; only the folders matter here.
                proposed[i] = controller->proposedPathForPDF(*files[i], article.get(), true, false, false);
            });
        }
        // Results may be read only after the joins, when no thread writes any more.
        for (std::thread& thread : threads)
            thread.join();
        for (const QString& path : std::as_const(proposed))
            EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir()) << path.toStdString();
    }
}

TEST_F(FileNaming, CreatedFoldersTakeTheLibraryFoldersPermissions)
{
    set(ZROrganizeBySubdirectoriesKey, true);
    // No rights for others, unlike the common default for new folders, so permissions that were
    // not taken over would stand out.
    ASSERT_TRUE(QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const auto article = publication(QStringLiteral("Title"));
    article->setBundle_string(QStringLiteral("New Journal"));
    const auto file = attach(article, outside(QStringLiteral("a.pdf")));
    controller->proposedPathForPDF(*file, article.get(), true, true, true);
    // Both levels are made by the one call above, and each has to carry the permissions, not just
    // the innermost.
    for (const QString& folder : {QStringLiteral("Articles"), QStringLiteral("Articles/New Journal")}) {
        const QFileInfo info(inLibrary(folder));
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        // Qt keeps each class of rights in one hex digit; the mask compares user, group and others
        // and leaves the separate owner digit out.
        EXPECT_EQ(info.permissions() & 0x0777, QFileInfo(library).permissions() & 0x0777) << folder.toStdString();
    }
}

TEST_F(FileNaming, TheFixedStructureFilesByIdentifier)
{
    const auto file = records->newPDFWithOriginalPath(outside(QStringLiteral("paper.pdf")), true);
    file->setUuid(QStringLiteral("nr--ab12cd34-0000-4000-8000-000000000000"));
    // Outside the fixed structure the folder is named by the first two characters of the whole
    // identifier, prefix included: "nr--ab12…" gives "NR".
    EXPECT_EQ(controller->defaultSubdirectoryPathForPDF(*file, false), QStringLiteral("Files/NR"));
    ZRLibraryManager::defaultManager()->setFixedFileOrganization(true);
    const QString proposed = controller->proposedPathForPDF(file.get(), false, true, true);
    // The setting lives in the shared manager, so it is switched off before the check and cannot
    // carry over into other tests.
    ZRLibraryManager::defaultManager()->setFixedFileOrganization(false);
    // The fixed structure drops the "nr--" prefix first, then takes the folder "AB" from the start
    // of what remains and writes it all in upper case.
    EXPECT_EQ(proposed, QStringLiteral("Files/AB/AB12CD34-0000-4000-8000-000000000000.pdf"));

    bool syncing = true;
    // The provider is asked anew on each call, so changing the variable is enough to change the
    // answer.
    ZRFileController::setSyncEnabledProvider([&] { return syncing; });
    EXPECT_TRUE(controller->usesFixedFileStructure());
    EXPECT_TRUE(controller->shouldCopy()) << "files are always copied under the fixed structure";
    syncing = false;
    // The manager's own switch is off again at this point, so synchronisation alone decided both
    // answers.
    EXPECT_FALSE(controller->usesFixedFileStructure());
    // The provider refers to a local variable and must be gone before the test returns.
    ZRFileController::setSyncEnabledProvider({});
}

TEST_F(FileNaming, ADownloadIsNamedByTheRecordInTheDownloadFolder)
{
    const auto file = records->newPDFWithOriginalPath(QString(), false);
    file->setMime_type(QStringLiteral("application/pdf"));
    const QString folder = ZRLibraryLocations::downloadDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(controller->proposedDownloadPathForPDF(file.get()), folder + QLatin1Char('/') + file->uuid().toUpper()
            + QStringLiteral(".pdf"));
    // The file on the disk has no extension, yet the proposal moves on to "-1.pdf": the name is
    // compared without its extension.
    writeFile(folder + QLatin1Char('/') + file->uuid().toUpper());
    EXPECT_EQ(controller->proposedDownloadPathForPDF(file.get()), folder + QLatin1Char('/') + file->uuid().toUpper()
            + QStringLiteral("-1.pdf"));
}

// The extension of a file known only by its MIME type is the one the import
// controller's file-type table gives it, for types no other table knows too.
TEST_F(FileNaming, AnExtensionComesFromTheFileTypeTable)
{
    const QString folder = ZRLibraryLocations::downloadDirectory();
    struct Case {
        const char* mimeType;
        // Includes the dot, and is empty for a type the table does not know; the proposal is then
        // the bare identifier.
        const char* suffix;
    };
    const Case cases[] = {
        {"application/nbib", ".nbib"},
        {"application/x-endnote-refer", ".enw"},
        {"application/x-iwork-keynote-sffkey", ".key"},
        {"text/html", ".html"},
        {"image/jpeg", ".jpg"},
        {"application/x-unknown-to-the-table", ""},
    };
    for (const Case& c : cases) {
        // A new record for each type brings its own identifier, so one case cannot make another's
        // name count as taken.
        const auto file = records->newPDFWithOriginalPath(QString(), true);
        file->setMime_type(QString::fromUtf8(c.mimeType));
        EXPECT_EQ(controller->proposedDownloadPathForPDF(file.get()),
            folder + QLatin1Char('/') + file->uuid().toUpper() + QString::fromUtf8(c.suffix))
            << c.mimeType;
    }
}

TEST_F(FileNaming, OnlineRecordsResolveAgainstTheLocalLibraryFolder)
{
    const auto article = publication(QStringLiteral("Title"));
    const auto file = attach(article, outside(QStringLiteral("a.pdf")));
    // Before the property is set the file belongs to the shared library folder, which shows that
    // the property is what moves it.
    EXPECT_EQ(controller->libraryPathForPDF(file.get()), library);
    article->setExtensiblePropertyValue(true, ZRTomelyOnlineTrashedFromKey);
    ASSERT_TRUE(article->save());
    EXPECT_EQ(controller->libraryPathForPDF(file.get()), ZRLibraryLocations::localLibraryDBDirectoryPath());
    // If the two folders were the same, the check above would prove nothing.
    EXPECT_NE(ZRLibraryLocations::localLibraryDBDirectoryPath(), library);
}

// A library whose folder is not recorded has no place for a file: the path
// is refused with its reason, and no folder is made, least of all one below
// the root of the disk.
struct UnplacedCase {
    const char* description;
    // Forgets the folder the file would go to (and readies the file).
    std::function<void(ZRPublication& owner)> setUp;
    // Last in the row so that most cases can leave it out; the fixed structure builds its path
    // another way and has to refuse as well.
    bool fixedStructure = false;
};

TEST_F(FileNaming, WithoutARecordedLibraryFolderNoPathIsProposed)
{
    const auto forgetShared = [](ZRPublication&) { ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({}); };
    const std::vector<UnplacedCase> cases{
        {"the shared folder is not recorded", forgetShared},
        {"the shared folder is not recorded, fixed structure", forgetShared, true},
        {"an online file without a local root",
            [](ZRPublication& owner) {
                owner.setExtensiblePropertyValue(true, ZRTomelyOnlineTrashedFromKey);
                // A fatal assertion in a lambda leaves only the lambda, and the test itself goes
                // on.
                ASSERT_TRUE(owner.save());
                ZRLibraryLocations::setLocalLibraryRootDirectory({});
            }},
    };
    set(ZRRenameFilesKey, true);
    set(ZROrganizeBySubdirectoriesKey, true);
    for (const UnplacedCase& c : cases) {
        SCOPED_TRACE(c.description);
        // The case before may have forgotten either folder, so both are recorded again before the
        // next publication is filed.
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
        ZRLibraryLocations::setLocalLibraryRootDirectory(
            QDir(zr::applicationSupportFolder()).filePath(QStringLiteral("Tomely3/Library_Data/local")));
        // A journal of its own names the folder a path built on no library
        // would make.
        const QString journal = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto article = publication(QStringLiteral("Title"));
        article->setBundle_string(journal);
        ASSERT_TRUE(article->save());
        // The content is compared at the end, to show that a refused path leaves the source alone.
        const QString source = writeFile(outside(journal + QStringLiteral(".pdf")), QByteArrayLiteral("%PDF source"));
        const auto file = attach(article, source);
        // Shows that the same file does get a path until the folder is forgotten. The folders are
        // not created here, or the check for a missing journal folder at the end would fail for
        // the wrong reason.
        ASSERT_FALSE(controller->proposedPathForPDF(*file, article.get(), false, false, false).isEmpty())
            << "placed while the folder is known";
        // Runs after the file is attached, so that only the search for a path meets the missing
        // folder.
        c.setUp(*article);
        ZRLibraryManager::defaultManager()->setFixedFileOrganization(c.fixedStructure);
        ZRError absoluteError;
        ZRError relativeError;
        // Both forms of the call are tried, with the publication and without it, absolute and
        // relative. Both ask for the folders to be created, so a path that was not refused would
        // leave a trace on the disk.
        const QString absolute = controller->proposedPathForPDF(*file, article.get(), true, false, true, &absoluteError);
        const QString relative = controller->proposedPathForPDF(file.get(), true, true, true, &relativeError);
        // Switched off before the checks, since the manager is shared with the other tests.
        ZRLibraryManager::defaultManager()->setFixedFileOrganization(false);
        EXPECT_EQ(absolute, QString());
        EXPECT_EQ(relative, QString());
        // An empty path alone would not tell the caller why, so each call also has to name the
        // missing library folder as the reason.
        for (const ZRError& error : {absoluteError, relativeError}) {
            EXPECT_EQ(error.domain(), ZRFileControllerErrorDomain);
            EXPECT_EQ(error.code(), ZRFileControllerErrorNoLibraryFolder);
        }
        EXPECT_EQ(contentOf(source), QByteArrayLiteral("%PDF source"));
        // With an empty library folder in front, "Articles/…" would start at the root of the disk.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Articles/") + journal));
        // The old library folder still exists, but once it is no longer recorded nothing may be
        // made there either.
        EXPECT_FALSE(QFileInfo::exists(inLibrary(QStringLiteral("Articles/") + journal)));
    }
}

} // namespace
