/*
 * Tests style records and the controller that keeps them in step with the files on disk. The first
 * group covers one record: how a CSL file fills it, which folder's file it reads, and how it
 * follows its parents to the layouts. The second covers the library as a whole: full and partial
 * refreshes, dropped, added and duplicated files, the default style and pausing. Tests write files
 * into the fixture's folders, run a load or refresh, and then look at the records, the files and
 * the stored version.
 */
#include "tests/citations/styles/StyleTestSupport.h"

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <QProcess>
#include <QStandardPaths>

using namespace zr::test::styles;

namespace {

using StyleRecords = StyleLibraryFixture;

// One file and what the record must hold after reading it: subtype is 1 for the class "note" and 0
// otherwise, and categories lists the fields expected to be kept.
struct RecordCase {
    const char* label;
    StyleText text;
    qint32 subtype;
    QStringList categories;
};

// The suite names StyleRecords and StyleLibrary are aliases of one fixture class; they group the
// tests and change nothing in the set-up.
TEST_F(StyleRecords, AFileFillsTheRecordAsItsInfoSays)
{
    // Two of the four entries have no usable field: the first has only a citation format, the
    // second an empty field. Just "history" and "law" may reach the record.
    const QString books = QStringLiteral("<category citation-format=\"author-date\"/>\n"
                                         "<category field=\"\"/>\n<category field=\"history\"/>\n"
                                         "<category field=\"law\"/>\n");
    // "NOTE" in capitals must count as note, and a root without a class attribute must be treated
    // as in-text.
    const QList<RecordCase> cases = {
        {"note in capitals", {QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("NOTE")}, 1, {}},
        {"in-text", {QStringLiteral("s2"), QStringLiteral("Two"), QStringLiteral("in-text")}, 0, {}},
        {"no class", {QStringLiteral("s3"), QStringLiteral("Three"), QString()}, 0, {}},
        {"categories", {QStringLiteral("s4"), QStringLiteral("Four"), QStringLiteral("note"), {}, books}, 1,
            {QStringLiteral("history"), QStringLiteral("law")}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto record = controller->newPublicationStyleWithPublication(nullptr, true);
        // All cases write the same f.csl, one after the other; a new record in each pass keeps
        // values of the last case from showing through.
        ASSERT_TRUE(record->updateWithCSLFileAtPath(writeStyle(home.filePath(QStringLiteral("f.csl")), c.text)));
        EXPECT_EQ(record->stylesheet_id(), c.text.identifier);
        EXPECT_EQ(record->title(), c.text.title);
        EXPECT_EQ(record->url(), QStringLiteral("https://example.org/doc"));
        EXPECT_EQ(record->subtype(), c.subtype);
        EXPECT_EQ(record->categoriesArray(), c.categories);
    }
}

TEST_F(StyleRecords, OnlyChangedValuesMarkAStoredRecordAndAMissingIdClearsIt)
{
    const QString path = writeStyle(folders.custom + QStringLiteral("/a.csl"), {QStringLiteral("id-a"), QStringLiteral("Alpha")});
    const auto stored = controller->temporaryOrExistingPublicationStyleFromPath(path);
    ASSERT_TRUE(stored);
    // The record read from the path is copied into the database, and the copy is used from here
    // on. Its row id shows that it is stored, and it must start out clean for the dirty checks to
    // mean anything.
    const auto record = std::static_pointer_cast<ZRPublicationStyle>(controller->createPersistentCopy(stored));
    ASSERT_TRUE(record && record->rowUID());
    ASSERT_FALSE(record->dirty());

    record->smartSetValue(QStringLiteral("Alpha"), QStringLiteral("title"));
    record->smartSetValue(QString(), QStringLiteral("object_id"));
    EXPECT_FALSE(record->dirty()) << "equal and both-empty values change nothing";
    // An empty value in place of "Alpha" is a real change, so it marks the record. It is left
    // unsaved here, for the reading below to overwrite.
    record->smartSetValue(QString(), QStringLiteral("title"));
    EXPECT_TRUE(record->dirty());
    EXPECT_TRUE(record->title().isEmpty());

    // The file now has no id. Reading it again must clear the identifier the record had and bring
    // the title back from empty to "Alpha".
    writeStyle(path, {QString(), QStringLiteral("Alpha")});
    ASSERT_FALSE(record->loadedCSLDocument().isNull());
    EXPECT_TRUE(record->stylesheet_id().isEmpty());
    EXPECT_EQ(record->title(), QStringLiteral("Alpha"));
    EXPECT_FALSE(record->dirty()) << "the reading saved it";
}

TEST_F(StyleRecords, UnreadableFilesLeaveTheRecordAsItWas)
{
    const auto record = controller->newPublicationStyleWithPublication(nullptr, true);
    record->setStylesheet_id(QStringLiteral("kept"));
    // The root element is never closed, so this is not well-formed XML. Its id "x" must not reach
    // the record, not even though it stands before the break.
    const QString broken = writeFile(home.filePath(QStringLiteral("broken.csl")), "<style><info><id>x</id></info>");
    // One byte more than the largest size a style file may have.
    QByteArray huge(ZRPublicationStyle::maximumStyleFileSize + 1, ' ');
    const QString oversized = writeFile(home.filePath(QStringLiteral("huge.csl")), huge);
    for (const QString& path : {broken, oversized, home.filePath(QStringLiteral("missing.csl"))}) {
        // A new error in each pass, so that one left over from the last path cannot satisfy the
        // check below.
        ZRError error;
        EXPECT_FALSE(record->updateWithCSLFileAtPath(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(record->stylesheet_id(), QStringLiteral("kept"));
    }
}

TEST_F(StyleRecords, TheFileIsLookedForInTheFoldersByPriority)
{
    setBuiltinManifest(7, {QStringLiteral("p.csl")});
    const QList<QString> folderPaths = {folders.custom, folders.libraryDefault, folders.libraryAdditional, builtinFolder()};
    // Runs from the lowest folder to the highest and leaves the earlier files in place, so each
    // pass adds one that must win over those below. The number of paths goes 1 (built-in), 2
    // (Additional), 2 (Default hides Additional) and 3 (custom).
    for (qsizetype i = folderPaths.size() - 1; i >= 0; --i) {
        writeStyle(folderPaths.at(i) + QStringLiteral("/p.csl"), {QStringLiteral("id-p"), QStringLiteral("Folder %1").arg(i)});
        const auto record = controller->newPublicationStyleWithPublication(nullptr, true);
        record->setFilename(QStringLiteral("p.csl"));
        ASSERT_FALSE(record->loadedCSLDocument().isNull());
        EXPECT_EQ(record->title(), QStringLiteral("Folder %1").arg(i)) << "the highest folder holding it wins";
        // One path each for the custom, the library (Default before
        // Additional) and the built-in folders that hold the file.
        EXPECT_EQ(record->filePathsSortedByPriority().size(), (i == 0 ? 1 : 0) + (i <= 2 ? 1 : 0) + 1);
    }
}

TEST_F(StyleRecords, TheEffectiveDocumentIsTheLastParentsAndALoopIsCutAtTheOwnDocument)
{
    // Sets up the chain leaf, middle, root. Only the root has layouts, since the other two name a
    // parent.
    writeStyle(folders.custom + QStringLiteral("/root.csl"), {QStringLiteral("root"), QStringLiteral("Root")});
    writeStyle(folders.custom + QStringLiteral("/middle.csl"),
        {QStringLiteral("middle"), QStringLiteral("Middle"), QStringLiteral("in-text"), QStringLiteral("root")});
    writeStyle(folders.custom + QStringLiteral("/leaf.csl"),
        {QStringLiteral("leaf"), QStringLiteral("Leaf"), QStringLiteral("in-text"), QStringLiteral("middle")});
    controller->loadUserStyles();
    // Parents are found among stored styles: a second reading links them all.
    for (const auto& stored : controller->allStyles())
        stored->loadedCSLDocument();

    const auto leaf = style(QStringLiteral("leaf"));
    ASSERT_TRUE(leaf);
    // Tells which file a document came from by its id; an empty string stands for no document.
    const auto effectiveIdentifier = [](ZRXMLDocument document) {
        return document.isNull() ? QString() : document.nodesForXPath(QStringLiteral(".//info/id")).value(0).stringValue();
    };
    EXPECT_EQ(effectiveIdentifier(leaf->effectiveCSLDocument()), QStringLiteral("root"));
    // The bibliography is the root's, found two steps up the chain, while the summary still comes
    // from the leaf's own file.
    EXPECT_TRUE(leaf->supportsBibliography());
    EXPECT_EQ(leaf->summary(), QStringLiteral("About Leaf"));

    // The root now names the leaf as its parent: the chain comes back.
    writeStyle(folders.custom + QStringLiteral("/root.csl"),
        {QStringLiteral("root"), QStringLiteral("Root"), QStringLiteral("in-text"), QStringLiteral("leaf")});
    // Reading the root again makes its record take up the new parent. The chain now runs leaf,
    // middle, root, leaf, and the walk has to end instead of going round; it falls back to the
    // leaf's own document, which has no bibliography.
    style(QStringLiteral("root"))->loadedCSLDocument();
    EXPECT_EQ(effectiveIdentifier(leaf->effectiveCSLDocument()), QStringLiteral("leaf"));
    EXPECT_FALSE(leaf->supportsBibliography());
}

TEST_F(StyleRecords, CategoriesShowTheirDisplayNamesAndSkipUnknownOnes)
{
    const auto record = controller->newPublicationStyleWithPublication(nullptr, true);
    // The unknown field stands in the middle, so the result also shows that it leaves no stray
    // comma and that the order is kept.
    record->setCategoriesArray({QStringLiteral("political_science"), QStringLiteral("unknown-field"), QStringLiteral("law")});
    EXPECT_EQ(record->categoriesString(), QStringLiteral("Political Science, Law"));
}

} // namespace

namespace {

using StyleLibrary = StyleLibraryFixture;

TEST_F(StyleLibrary, AFirstRefreshStoresTheBuiltInStylesFlagsTheShortListAndRecordsTheVersion)
{
    // The short list names a and b of the five styles. The fifth, e, lies in a subfolder and
    // depends on c, and old.csl is a library style that the refresh must drop.
    setBuiltinManifest(20230209, {QStringLiteral("a.csl"), QStringLiteral("b.csl")});
    for (const char* name : {"a", "b", "c", "d"})
        writeStyle(builtinFolder() + QStringLiteral("/%1.csl").arg(QLatin1String(name)),
            {QStringLiteral("id-%1").arg(QLatin1String(name)), QStringLiteral("Title %1").arg(QLatin1String(name))});
    writeStyle(builtinFolder() + QStringLiteral("/dependent/e.csl"),
        {QStringLiteral("id-e"), QStringLiteral("Title e"), QStringLiteral("in-text"), QStringLiteral("id-c")});
    writeStyle(folders.libraryDefault + QStringLiteral("/old.csl"), {QStringLiteral("id-old")});

    int announced = 0;
    ZRNotificationCenter::Token token = ZRNotificationCenter::defaultCenter().addObserver(this,
        ZRTomelyDidChangePublicationStylesNotification, {}, [&](const ZRNotification&) { ++announced; });
    ASSERT_TRUE(controller->performRefresh());
    // Removed as soon as the refresh is over, because the handler holds a reference to the local
    // counter.
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    // The identifier "id-old" is absent: the library's own styles are gone and only the built-in
    // ones are stored.
    EXPECT_EQ(storedIdentifiers(), (QStringList{QStringLiteral("id-a"), QStringLiteral("id-b"), QStringLiteral("id-c"),
                                       QStringLiteral("id-d"), QStringLiteral("id-e")}));
    QStringList shortList;
    for (const auto& flagged : controller->defaultStyles())
        shortList.append(flagged->stylesheet_id());
    EXPECT_EQ(shortList, (QStringList{QStringLiteral("id-a"), QStringLiteral("id-b")}));
    EXPECT_EQ(controller->loadedStylesVersion(), 20230209);
    EXPECT_EQ(controller->libraryStylesVersion(), 20230209) << "the built-in manifest was copied";
    EXPECT_FALSE(QFileInfo::exists(folders.libraryDefault)) << "a full refresh drops the library styles";
    EXPECT_TRUE(controller->didRefreshStyles());
    EXPECT_EQ(announced, 1);
    // Both sides must be the same object, so the dependent style was linked to the stored record
    // of its parent during the refresh.
    EXPECT_EQ(style(QStringLiteral("id-e"))->parentStyle(), style(QStringLiteral("id-c")));
}

// The three versions a refresh compares: the one last loaded, the built-in package's and the
// library folder's. The last field says whether they must lead to a full refresh.
struct VersionCase {
    const char* label;
    qint64 loaded;
    qint64 builtin;
    qint64 library;
    bool full;
};

TEST_F(StyleLibrary, WithFiveStylesTheVersionsDecideWhetherTheRefreshIsFull)
{
    const QList<VersionCase> cases = {
        {"library newest, loaded", 4, 3, 4, false},
        {"built-in newer", 3, 4, 3, true},
        {"loaded equals neither", 5, 4, 3, true},
        {"all equal", 4, 4, 4, false},
    };
    // Five styles are the least with which the versions are looked at; with fewer, a refresh is
    // full whatever they say.
    for (int i = 0; i < 5; ++i)
        writeStyle(builtinFolder() + QStringLiteral("/b%1.csl").arg(i), {QStringLiteral("builtin-%1").arg(i)});
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.label);
        setBuiltinManifest(c.builtin, {});
        // In a later pass the built-in styles may be stored already and the call may answer false;
        // five stored styles are then enough to go on.
        ASSERT_TRUE(controller->loadBuiltinStyles() || controller->allStyles().size() >= 5);
        setLibraryManifest(c.library);
        // Written again in each pass, since a full refresh in the pass before has deleted it.
        writeStyle(folders.libraryAdditional + QStringLiteral("/lib.csl"), {QStringLiteral("library-style")});
        library()->setMetadataIntegerValue(c.loaded, ZRVersionLoadedStylesKey);

        ASSERT_TRUE(controller->performRefresh());
        // A full refresh records the built-in version, a partial one leaves the number as it was.
        // With 5 loaded, 4 built-in and 3 in the library the result is 4, lower than before.
        EXPECT_EQ(controller->loadedStylesVersion(), c.full ? c.builtin : c.loaded);
        // The library file and its record go together: both are gone after a full refresh, both
        // are there after a partial one.
        EXPECT_EQ(QFileInfo::exists(folders.libraryAdditional + QStringLiteral("/lib.csl")), !c.full);
        EXPECT_EQ(style(QStringLiteral("library-style")) != nullptr, !c.full);
    }
}

TEST_F(StyleLibrary, WithFewerThanFiveStylesEveryRefreshIsFull)
{
    // All three versions are 3, which with five styles would give a partial refresh. None are
    // stored here, so the number of styles alone decides, and the library file is deleted.
    setBuiltinManifest(3, {});
    setLibraryManifest(3);
    library()->setMetadataIntegerValue(3, ZRVersionLoadedStylesKey);
    writeStyle(folders.libraryDefault + QStringLiteral("/lib.csl"), {QStringLiteral("library-style")});
    ASSERT_TRUE(controller->performRefresh());
    EXPECT_FALSE(QFileInfo::exists(folders.libraryDefault + QStringLiteral("/lib.csl")));
}

// A full refresh empties the library's style folders; a symbolic link where
// one of them goes is removed as a link, and the folder it leads to keeps
// what is in it.
TEST_F(StyleLibrary, AFullRefreshRemovesALinkedStyleFolderAsALink)
{
    setBuiltinManifest(3, {});
    setLibraryManifest(3);
    library()->setMetadataIntegerValue(3, ZRVersionLoadedStylesKey);
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    const QString kept = writeStyle(elsewhere + QStringLiteral("/kept.csl"), {QStringLiteral("kept-style")});
    // A link cannot be made where something already stands, so the folder is cleared away first.
    // Its parent folder exists because the library manifest was written there above.
    QDir(folders.libraryDefault).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, folders.libraryDefault));
    ASSERT_TRUE(controller->performRefresh());
    EXPECT_TRUE(QFileInfo::exists(kept)) << "the linked folder was emptied";
    // Asks about the entry itself and not about the folder it points to, which still exists.
    EXPECT_FALSE(QFileInfo(folders.libraryDefault).isSymLink());
}

TEST_F(StyleLibrary, ADroppedFileMovesToTheCustomFolderUnlessItsNameIsTakenThenItStays)
{
    // Dropped straight into the library's Styles folder, beside Default and Additional and not
    // inside them.
    const QString dropped = writeStyle(folders.libraryStyles + QStringLiteral("/mine.csl"), {QStringLiteral("mine")});
    ASSERT_TRUE(controller->loadUserStyles());
    EXPECT_FALSE(QFileInfo::exists(dropped));
    // The file was moved and loaded in one call: its record is stored, flagged and has its path in
    // the custom folder.
    ASSERT_TRUE(style(QStringLiteral("mine")));
    EXPECT_TRUE(style(QStringLiteral("mine"))->flagged());
    EXPECT_EQ(style(QStringLiteral("mine"))->pathInCustomStyles(), folders.custom + QStringLiteral("/mine.csl"));

    // Same file name, other identifier. The custom folder already holds a mine.csl, so this file
    // is neither moved nor loaded, and the first style stays as it was.
    writeStyle(dropped, {QStringLiteral("mine-v2")});
    controller->loadUserStyles();
    EXPECT_TRUE(QFileInfo::exists(dropped)) << "the user's dropped file is never deleted";
    EXPECT_FALSE(style(QStringLiteral("mine-v2")));
    EXPECT_TRUE(style(QStringLiteral("mine")));
}

TEST_F(StyleLibrary, ARefreshKeepsTheEarlierOfTwoIdentifiersAndTheFirstTitleOfTwoFileNames)
{
    // Five styles besides the twins, so that the number of styles does not force a full refresh.
    for (int i = 0; i < 5; ++i)
        writeStyle(folders.custom + QStringLiteral("/c%1.csl").arg(i), {QStringLiteral("custom-%1").arg(i)});
    writeStyle(folders.custom + QStringLiteral("/twin.csl"), {QStringLiteral("twin"), QStringLiteral("Twin")});
    ASSERT_TRUE(controller->loadUserStyles());
    const auto first = style(QStringLiteral("twin"));
    // A second record of the same identifier, made later, and one of another
    // identifier under the same file name.
    const auto later = controller->newPublicationStyleWithPublication(nullptr, true);
    later->setStylesheet_id(QStringLiteral("twin"));
    // Clashes with the first twin by identifier, and its creation time, a minute ahead, makes it
    // the later of the two. It also shares the file name c0.csl with custom-0.
    later->setFilename(QStringLiteral("c0.csl"));
    later->setTitle(QStringLiteral("ZZZ"));
    later->setCreated_at(QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_TRUE(controller->createPersistentCopy(later));
    const auto sameName = controller->newPublicationStyleWithPublication(nullptr, true);
    sameName->setStylesheet_id(QStringLiteral("other"));
    sameName->setFilename(QStringLiteral("twin.csl"));
    // Shares twin.csl with the first twin but sorts after "Twin" by title, so it is the one to go.
    sameName->setTitle(QStringLiteral("ZZZ other"));
    ASSERT_TRUE(controller->createPersistentCopy(sameName));
    // Makes the loaded, built-in and library versions equal, so that they do not call for a full
    // refresh either.
    library()->setMetadataIntegerValue(controller->bundledStylesVersion(), ZRVersionLoadedStylesKey);
    setLibraryManifest(controller->bundledStylesVersion());

    ASSERT_TRUE(controller->performRefresh());
    // Eight records went in and six are left: "other" is gone, and so is the second "twin".
    EXPECT_EQ(storedIdentifiers(), (QStringList{QStringLiteral("custom-0"), QStringLiteral("custom-1"),
                                       QStringLiteral("custom-2"), QStringLiteral("custom-3"),
                                       QStringLiteral("custom-4"), QStringLiteral("twin")}));
    // Compares the objects, because a matching identifier alone would not tell which of the twins
    // was kept.
    EXPECT_EQ(style(QStringLiteral("twin")), first);
}

TEST_F(StyleLibrary, TheDefaultStyleFallsBackToAPAAndIsAlwaysOnTheShortList)
{
    // The setting names a style that is not stored, and the APA style is not there to step in yet.
    // The answer is null, and the useless setting is removed.
    library()->setMetadataValue(QStringLiteral("gone"), ZRDefaultPublicationStyleKey);
    EXPECT_FALSE(controller->defaultPublicationStyle());
    EXPECT_TRUE(library()->metadataValueForKey(ZRDefaultPublicationStyleKey).isNull());

    writeStyle(folders.custom + QStringLiteral("/apa.csl"), {ZRAPAStyleIdentifier, QStringLiteral("APA")});
    controller->loadStylesFromDirectory(folders.custom, false);
    const auto apa = controller->defaultPublicationStyle();
    ASSERT_TRUE(apa);
    EXPECT_EQ(apa->stylesheet_id(), ZRAPAStyleIdentifier);
    // The fallback is written back as the setting, so the next call finds it there.
    EXPECT_EQ(library()->metadataValueForKey(ZRDefaultPublicationStyleKey), ZRAPAStyleIdentifier);
    EXPECT_TRUE(apa->flagged());
    // The flag was set and saved in the same step, leaving nothing pending on the record.
    EXPECT_FALSE(apa->dirty());
}

TEST_F(StyleLibrary, AddingAFileCopiesItIntoTheCustomFolderOnceAndRefusesClashes)
{
    // The source ends in .xml; its copy in the custom folder must end in .csl.
    const QString source = writeStyle(home.filePath(QStringLiteral("downloads/new.xml")), {QStringLiteral("new-style")});
    ZRError error;
    ASSERT_TRUE(controller->loadStyleFromCSLFileAtPath(source, &error)) << error.debugDescription().toStdString();
    const auto added = style(QStringLiteral("new-style"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->filename(), QStringLiteral("new.csl"));
    EXPECT_TRUE(added->flagged());
    EXPECT_EQ(added->pathInCustomStyles(), folders.custom + QStringLiteral("/new.csl"));

    // The same file again clashes both by name and by identifier. The message speaks of the file
    // name, so that is checked first.
    EXPECT_FALSE(controller->loadStyleFromCSLFileAtPath(source, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("There is already a CSL file 'new.csl' in your 'Styles' folder."));
    // A new file name with a known identifier gets past the first check and is refused by the
    // second.
    const QString clash = writeStyle(home.filePath(QStringLiteral("downloads/other.csl")), {QStringLiteral("new-style")});
    EXPECT_FALSE(controller->loadStyleFromCSLFileAtPath(clash, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("There is already a style with identifier 'new-style' in file 'other.csl'."));
    // Without an id the style could not be told from others, so it is refused, and the suggestion
    // names the file the user has to edit.
    const QString anonymous = writeStyle(home.filePath(QStringLiteral("downloads/anon.csl")), {QString()});
    EXPECT_FALSE(controller->loadStyleFromCSLFileAtPath(anonymous, &error));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Edit the file you want to add: %1").arg(anonymous));
}

TEST_F(StyleLibrary, ADuplicateIsADependentCopyUnderTheTitlesKey)
{
    // The source has a citation format and a field. The copy must keep the format in its file but
    // have "generic-base" in place of "law".
    const QString categories = QStringLiteral("<category citation-format=\"author-date\"/>\n<category field=\"law\"/>\n");
    writeStyle(folders.custom + QStringLiteral("/source.csl"),
        {QStringLiteral("source"), QStringLiteral("Source"), QStringLiteral("in-text"), {}, categories});
    controller->loadUserStyles();
    const auto source = style(QStringLiteral("source"));
    ASSERT_TRUE(source);

    const auto copy = controller->duplicateStyle(source, QStringLiteral("My Style"));
    ASSERT_TRUE(copy);
    // The title is turned into a key, "My Style" into "my-style", which serves both as the end of
    // the identifier and as the file name.
    EXPECT_EQ(copy->stylesheet_id(), ZRDuplicatedStyleIdentifierPrefix + QStringLiteral("my-style"));
    EXPECT_EQ(copy->filename(), QStringLiteral("my-style.csl"));
    EXPECT_EQ(copy->title(), QStringLiteral("My Style"));
    EXPECT_FALSE(copy->flagged());
    EXPECT_EQ(copy->parentStyle(), source);
    EXPECT_EQ(copy->categoriesArray(), QStringList{QStringLiteral("generic-base")});
    // Reads the file from disk, since the citation format is not among the record's categories.
    const ZRXMLDocument written = ZRPublicationStyle::styleDocumentAtPath(folders.custom + QStringLiteral("/my-style.csl"));
    EXPECT_EQ(written.nodesForXPath(QStringLiteral(".//info/category[@citation-format=\"author-date\"]")).size(), 1);
    EXPECT_TRUE(copy->supportsBibliography()) << "the layouts come from the source";

    // The same title leads to the same key, and the existing copy is returned instead of a second
    // one being made.
    EXPECT_EQ(controller->duplicateStyle(source, QStringLiteral("My Style")), copy);
    EXPECT_FALSE(controller->duplicateStyle(source, QStringLiteral("A b")));
}

TEST_F(StyleLibrary, EveryPauseMustBeLiftedBeforeARefreshRuns)
{
    // Pauses are counted: after two of them and one resume, one is still in force and the refresh
    // is refused.
    controller->pause();
    controller->pause();
    controller->resume();
    EXPECT_FALSE(controller->performRefresh());
    // The main loop runs for a while after each resume, so that a lift that takes effect late
    // would be noticed. Checked at once, the first result would prove little.
    zr::test::runMainLoopFor(std::chrono::milliseconds(2300));
    EXPECT_TRUE(controller->isPaused()) << "one resume lifts one of two pauses";
    controller->resume();
    zr::test::runMainLoopFor(std::chrono::milliseconds(2300));
    EXPECT_FALSE(controller->isPaused());
    EXPECT_TRUE(controller->performRefresh());
}

} // namespace

namespace {

// The test does not call performRefresh; the notification has to start it.
TEST_F(StyleLibraryFixture, TheUpdatersNotificationStartsABackgroundRefresh)
{
    writeStyle(folders.custom + QStringLiteral("/user.csl"), {QStringLiteral("user-style")});
    ZRNotificationCenter::defaultCenter().post(ZRUpdateControllerDidUpdateStylesNotification);
    EXPECT_FALSE(controller->didRefreshStyles()) << "the refresh runs on a background queue";
    // Keeps the main loop running while it waits, up to 20 seconds. The style is looked up only
    // after the flag is set, when the custom folder has been read.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return controller->didRefreshStyles(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(style(QStringLiteral("user-style")));
}

} // namespace
