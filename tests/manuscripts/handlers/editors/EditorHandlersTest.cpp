/*
 * Runs the editor handlers against in-memory fakes and checks what reaches the scripting bridge,
 * the pasteboard and the keyboard, so no real editor is needed. The fixture makes fresh fakes
 * before each test, and serve() hands them to a handler, which has to happen before that handler
 * is asked to insert or look up anything. The key, sleep and pasteboard fakes are shared with the
 * fixture, so a test reads from them what the handler did and in which state. The first two tests
 * work on the table of handler classes and on the choice among them by identifier, version and
 * desktop entry.
 */
#include "ZRFoundation/manuscripts/handlers/editors/ZREditorHandlers.h"

#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/scripting/ZRFakeScriptableApplication.h"
#include "platform/x11/ZRWindowActivation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using zr::test::LogCapture;
// The fake application, the served application's record and the fake focus all use this id, so a
// handler that compares them finds its own editor in front.
constexpr qint64 editorPid = 6161;

// Without a release argument the version stays a null string, which the Emacs test uses as a case
// of its own.
ZRApplicationInfo runningEditor(const QString& identifier, const QString& release = {},
                                const QString& desktopEntry = {})
{
    ZRApplicationInfo info{QStringLiteral("/usr/bin/editor"), identifier, editorPid};
    info.releaseVersion = release;
    info.desktopEntryIdentifier = desktopEntry;
    return info;
}

// A handler of the class, serving a running application of the test's.
template <typename Base>
class ServedEditor : public Base {
public:
    // Overriding this virtual makes the handler under test take the record below as its running
    // application instead of looking for one on the desktop.
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    // Built from the identifier the handler class itself declares, so the record fits whichever
    // Base is given. It is public so that a test can change it, such as the release version,
    // before the handler is used.
    std::optional<ZRApplicationInfo> app = runningEditor(Base::handlerClass().appBundleIdentifier);
};

class EditorKeys : public ZRKeyPoster {
public:
    bool isAvailable(QString*) const override { return true; }
    // Takes a snapshot at the moment of the key press, because a handler may put the old
    // pasteboard content back before it returns. A pasteboard without text is recorded as an empty
    // string, and the types kept are those of the latest press.
    bool post(quint16 code, quint64 flags) override
    {
        pressed.push_back({code, flags});
        offered.push_back(pasteboard->plainText().value_or(QString()));
        types = pasteboard->types();
        return true;
    }
    // Must be set before the first key is posted, since post() reads through it unconditionally.
    std::shared_ptr<ZRPasteboard> pasteboard;
    std::vector<std::pair<quint16, quint64>> pressed;
    QStringList offered;
    QStringList types;
};

// Reports the editor as focused and lets activation succeed, so tests of key presses don't depend
// on a window system.
class EditorFocus : public ZRWindowActivation {
public:
    bool activateProcess(qint64) override { return true; }
    std::optional<qint64> focusedProcess() const override { return editorPid; }
};

// A clock that doesn't wait: sleeps are written down with their length, and delayed work runs at
// once.
class EditorSleeps : public ZRClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // The delay is ignored and the work runs inside the call, so whatever a handler puts off is
    // already done when schedule() returns.
    void schedule(std::chrono::nanoseconds, std::function<void()> handOff) override { handOff(); }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        slept.push_back(duration);
        // The hook runs while the handler believes it is waiting, which is how a test can look at
        // the state between the key press and the clean-up.
        if (duringSleep)
            duringSleep();
    }
    std::vector<std::chrono::nanoseconds> slept;
    std::function<void()> duringSleep;
};

class EditorHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application = std::make_shared<ZRFakeScriptableApplication>(editorPid, QStringLiteral("editor"));
        bridge.addBackend(application);
        general = std::make_shared<ZRMemoryPasteboard>();
        keys = std::make_shared<EditorKeys>();
        // The same object the handler gets in serve(). With another pasteboard, the snapshots
        // would miss what the handler had written.
        keys->pasteboard = general;
        sleeps = std::make_shared<EditorSleeps>();
    }
    // The handler registry is static and outlives the fixture, so what a test set or cached there
    // is dropped before the next one.
    void TearDown() override { ZRAppHandler::resetAppHandlers(); }

    // The desktop holds a plain pointer to the bridge, so the bridge has to outlive the handler's
    // use of it. Handlers are locals of the test body and go before the fixture's members do.
    void serve(ZRAppHandler& handler)
    {
        ZRAppHandlerDesktop desktop;
        desktop.bridge = &bridge;
        desktop.keys = keys;
        desktop.activation = std::make_shared<EditorFocus>();
        desktop.generalPasteboard = general;
        // The hook returns a bare key code, so a character that has no US letter key is turned
        // into noKey instead of an empty optional.
        desktop.keyCodeForCharacter = [](char16_t c) { return zr::keys::usKeyCodeForLetter(c).value_or(zr::keys::noKey); };
        handler.setDesktop(desktop);
        handler.setClock(sleeps);
    }
    // Creates the parent folders first, as opening a file for writing doesn't. The text reaches
    // the disk when the QFile closes on leaving the function, so the file is complete for the
    // caller. A failed open is reported with EXPECT because ASSERT can't be used in a function
    // that returns a value.
    static QString makeFile(const QString& relative)
    {
        const QString path = zr::test::homePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text\n");
        return path;
    }

    ZRScriptingBridge bridge;
    std::shared_ptr<ZRFakeScriptableApplication> application;
    std::shared_ptr<ZRMemoryPasteboard> general;
    std::shared_ptr<EditorKeys> keys;
    std::shared_ptr<EditorSleeps> sleeps;
};

TEST_F(EditorHandlersTest, EachHandlerDeclaresItsApplicationAndCapabilities)
{
    // Rows are compared with handlerClasses() by position, so a new or moved handler needs its row
    // at the same index.
    const struct {
        QString name;
        QString identifier;
        const char* rcqfp;  // formatted references, citations, query, formatting, plain text
        qint64 type, subtype;
    } cases[] = {
        {"ZRPG5Handler", "com.apple.iWork.Pages", "YYNNN", 400, 400},
        {"ZRPG56Handler", "com.apple.iWork.Pages", "YYNNN", 400, 400},
        {"ZRTEHandler", "com.apple.TextEdit", "YYYNN", 400, 400},
        {"ZRTMHandler", "com.macromates.textmate", "YYYYY", 400, 400},
        {"ZRTWHandler", "com.barebones.textwrangler", "YYYYY", 400, 400},
        {"ZRBBHandler", "com.barebones.bbedit", "YYYYY", 400, 400},
        {"ZRIAWHandler", "jp.informationarchitects.WriterForMacOSX", "YYYYY", 400, 400},
        {"ZRIAW3Handler", "pro.writer.mac", "YYYYY", 400, 400},
        {"ZRTXSHandler", "TeXShop", "YYYYY", 400, 400},
        {"ZRSEEHandler", "de.codingmonkeys.SubEthaEdit", "YYYYY", 400, 400},
        {"ZRWRHandler", "com.hogbaysoftware.WriteRoom.mac", "YYYYN", 400, 400},
        {"ZREMHandler", "org.gnu.Emacs", "YYNNN", 400, 400},
        {"ZRCOTHandler", "com.aynimac.CotEditor", "YYYYY", 400, 400},
        {"ZRMVHandler", "org.vim.MacVim", "YYYNY", 400, 400},
        {"ZRBWHandler", "com.metaclassy.byword", "YYYYY", 400, 400},
        {"ZRKYHandler", "com.apple.iWork.Keynote", "YNNNN", 300, 314},
        {"ZRPWHandler", "com.microsoft.Powerpoint", "YNNNN", 300, 314},
        {"MNAppHandler", "com.manuscripts.Manuscripts", "NYNNY", 400, 400},
        {"MNSAAppHandler", "com.manuscripts.Manuscripts-setapp", "NYNNY", 400, 400},
        {"MNMASAppHandler", "com.manuscripts.Manuscripts-mas", "NYNNY", 400, 400},
    };
    const QList<ZRAppHandlerClass> classes = zr::editors::handlerClasses();
    // Stops the test on a different length, since the loop indexes this table with the other
    // list's positions and could run past its end.
    ASSERT_EQ(classes.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < classes.size(); ++i) {
        const auto& c = cases[i];
        const ZRAppHandlerClass& declared = classes.at(i);
        EXPECT_EQ(declared.name, c.name);
        EXPECT_EQ(declared.appBundleIdentifier, c.identifier) << c.name.toStdString();
        // Tests for null rather than empty: these handlers are chosen without a bundle path or
        // build version, and even an empty but non-null string would fail here.
        EXPECT_TRUE(declared.appBundlePath.isNull() && declared.appBuildVersionPrefix.isNull()) << c.name.toStdString();
        const auto handler = declared.make();
        ASSERT_TRUE(handler);
        EXPECT_EQ(handler->appHandlerClass().name, c.name);
        // Joins the five answers in the column's order. TextEdit answers yes, yes, yes, no, no,
        // which gives YYYNN.
        const QString flags = QString(handler->supportsInsertionOfFormattedReferences() ? "Y" : "N")
            + (handler->supportsInsertionOfCitations() ? "Y" : "N") + (handler->supportsQueryOfManuscriptInfo() ? "Y" : "N")
            + (handler->supportsFormattingOfManuscript() ? "Y" : "N") + (handler->manuscriptIsPlainText() ? "Y" : "N");
        EXPECT_EQ(flags, QString::fromLatin1(c.rcqfp)) << c.name.toStdString();
        EXPECT_EQ(handler->publicationType(), c.type) << c.name.toStdString();
        EXPECT_EQ(handler->publicationSubtype(), c.subtype) << c.name.toStdString();
        // The expected metadata support follows from the class name: the three rows that start
        // with MN take it and the rest don't.
        const bool manuscripts = c.name.startsWith(u"MN");
        EXPECT_EQ(handler->supportsInsertionOfMetadata(), manuscripts) << c.name.toStdString();
        EXPECT_FALSE(handler->supportsInsertionOfCitenotes()) << c.name.toStdString();
        // Unsaved documents are expected where the handler can't query the manuscript, except for
        // the MN classes. Pages has N in the third place and supports them, TextEdit has Y and
        // doesn't, and the MN rows have N but still don't.
        EXPECT_EQ(handler->supportsUnsavedDocuments(), !manuscripts && !handler->supportsQueryOfManuscriptInfo())
            << c.name.toStdString();
    }
    // Index 1 is ZRPG56Handler, which shares its identifier with the row before it. This release
    // prefix is what sets the two apart.
    EXPECT_EQ(classes.at(1).appReleaseVersionPrefix, QStringLiteral("5.6"));
}

TEST_F(EditorHandlersTest, TheRegistryChoosesByIdentifierVersionAndDesktopEntry)
{
    // Both tables are static, so they are set before the first lookup and nothing from an earlier
    // test decides the result. The lookups still expect the built-in handlers although the lists
    // given are empty.
    ZRAppHandler::setHandlerClasses({});
    ZRAppHandler::setIdentifierAliases({});
    // Release 5.6.2 begins with 5.6, so the class with that prefix wins over ZRPG5Handler, which
    // is listed earlier. The last row has the same identifier as an Emacs row but no desktop entry
    // and gets the generic handler, so it is the entry that leads to Emacs.
    const struct {
        ZRApplicationInfo app;
        QString handler;
    } cases[] = {
        {runningEditor("com.apple.iWork.Pages", "3.0.3"), "ZRPG08Handler"},
        {runningEditor("com.apple.iWork.Pages", "4.3"), "ZRPG09Handler"},
        {runningEditor("com.apple.iWork.Pages", "5.6.2"), "ZRPG56Handler"},
        // Equally specific: the first listed, Pages 5's.
        {runningEditor("com.apple.iWork.Pages", "5.2"), "ZRPG5Handler"},
        {runningEditor("com.manuscripts.Manuscripts-mas"), "MNMASAppHandler"},
        {runningEditor("com.microsoft.Powerpoint"), "ZRPWHandler"},
        // Linux desktop entries through the alias table.
        {runningEditor("emacs-gtk", "28.2", "emacs"), "ZREMHandler"},
        {runningEditor("gvim", "9.0.1378", "gvim"), "ZRMVHandler"},
        // The class a front window names.
        {runningEditor("emacs-gtk", "28.2+1", "Emacs"), "ZREMHandler"},
        {runningEditor("vim.gtk3", "9.0.1378", "Gvim"), "ZRMVHandler"},
        {runningEditor("emacs-gtk"), "ZRGenericAppHandler"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(c.app)->appHandlerClass().name, c.handler)
            << c.app.bundleIdentifier.toStdString() << " " << c.app.releaseVersion.toStdString();
}

// A sandboxed TextEdit reports paths inside its container, while callers use the home folder's.
// The mapping has to work both ways: from the open document to a URL, and from a URL to the open
// document.
TEST_F(EditorHandlersTest, TextEditFilesInItsContainerAreTheHomeFolderFiles)
{
    ServedEditor<ZRTEHandler> handler;
    serve(handler);
    const QString home = zr::test::testHomePath();
    // Paths are mapped relative to this folder, so it must be the one the test paths are built
    // from.
    handler.setHomeFolder(home);
    const QString contained = home + QStringLiteral("/Library/Containers/com.apple.TextEdit/Data/Documents/Draft.rtf");
    application->addDocument(contained);
    EXPECT_EQ(handler.manuscriptURL().toLocalFile(), home + QStringLiteral("/Documents/Draft.rtf"));

    const auto found = handler.documentReferenceForURL(QUrl::fromLocalFile(home + QStringLiteral("/Documents/Draft.rtf")));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->toReference());
    // The reference was found through the home folder path, yet its own path is still the
    // container's, which shows that the URL was translated and not the document.
    EXPECT_EQ(bridge.get(found->toReference()->property(QStringLiteral("ppth")), ZRScriptValue::Kind::Text)->toText(),
              contained);
    // Two kinds of failure are kept apart. A local file that isn't open gives a Null script value,
    // while a URL that is no local file gives an empty optional.
    const auto missing = handler.documentReferenceForURL(QUrl::fromLocalFile(home + QStringLiteral("/Other.rtf")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is(ZRScriptValue::Kind::Null));
    const auto outside = handler.documentReferenceForURL(QUrl::fromLocalFile(QStringLiteral("/srv/Other.rtf")));
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->is(ZRScriptValue::Kind::Null));
    EXPECT_FALSE(handler.documentReferenceForURL(QUrl(QStringLiteral("https://example.org/Draft.rtf"))));
    // A path outside the container stays as it is.
    application->addDocument(QStringLiteral("/srv/Shared.txt"));
    // The document added last is the one reported, so this reads Shared.txt although Draft.rtf is
    // still open.
    EXPECT_EQ(handler.manuscriptURL().toLocalFile(), QStringLiteral("/srv/Shared.txt"));
}

TEST_F(EditorHandlersTest, IAWriterMatchesByFileReferenceOnce)
{
    ServedEditor<ZRIAW3Handler> handler;
    serve(handler);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/writer/Notes on rivers.md"));
    const quint64 id = application->addDocument(QStringLiteral("/home/writer/Notes on rivers.md"));
    // Matched by the path text alone, iA Writer has no such document.
    const auto byPath = handler.documentReferenceForURL(url);
    ASSERT_TRUE(byPath);
    EXPECT_TRUE(byPath->is(ZRScriptValue::Kind::Null));
    // The match needs the encoded form of the URL, in which the spaces of the name become %20, as
    // in Notes%20on%20rivers.md. The name has spaces so that an unencoded comparison would show
    // up.
    application->setProperty(id, QStringLiteral("file"), ZRScriptValue::text(url.toString(QUrl::FullyEncoded)));
    const auto byReference = handler.documentReferenceForURL(url);
    ASSERT_TRUE(byReference);
    EXPECT_TRUE(byReference->is(ZRScriptValue::Kind::Reference));
    EXPECT_FALSE(handler.documentReferenceForURL(QUrl(QStringLiteral("https://example.org/a.md"))));
    // The same URL matched a moment ago. When the application answers this event with an error,
    // the result is an empty optional, not Null, so a failed question isn't taken for a file that
    // isn't open.
    application->setFailure(QStringLiteral("core"), QStringLiteral("cnte"), ZRFakeScriptableApplication::Failure::Error);
    EXPECT_FALSE(handler.documentReferenceForURL(url));
}

TEST_F(EditorHandlersTest, TextMateAndTextWranglerUseTheirOwnTerms)
{
    // A second application on the fixture's bridge with its own process id and name, so the insert
    // command is answered here and not by the general fake.
    auto textMate = std::make_shared<ZRFakeScriptableApplication>(7171, QStringLiteral("TextMate"));
    bridge.addBackend(textMate);
    QStringList inserted;
    textMate->setCustomCommand(QStringLiteral("ISTR"), QStringLiteral("ISTR"), [&](const ZRScriptCommand& command) {
        inserted.append(command.directObject->toText());
        return ZRScriptValue::boolean(true);
    });
    ServedEditor<ZRTMHandler> tm;
    serve(tm);
    EXPECT_TRUE(tm.insertPlainText(QStringLiteral("{Lee, 2001 #3}")));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("{Lee, 2001 #3}")});
    // The text went through the script command alone, with no paste key pressed.
    EXPECT_TRUE(keys->pressed.empty());
    EXPECT_FALSE(tm.saveFrontDocument());
    EXPECT_FALSE(tm.saveAndCloseDocumentWithURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))));
    // An error from the command has to come back as a failed insertion, so that the caller doesn't
    // take the citation as placed.
    textMate->setFailure(QStringLiteral("ISTR"), QStringLiteral("ISTR"), ZRFakeScriptableApplication::Failure::Error);
    EXPECT_FALSE(tm.insertPlainText(QStringLiteral("x")));

    ServedEditor<ZRBBHandler> bb;
    serve(bb);
    const quint64 id = application->addDocument(QStringLiteral("/srv/by path.txt"));
    // The two properties differ on purpose, to show which one the handler reads.
    application->setProperty(id, QStringLiteral("file"), ZRScriptValue::text(QStringLiteral("/srv/by file.txt")));
    EXPECT_EQ(bb.manuscriptURL().toLocalFile(), QStringLiteral("/srv/by file.txt"));
    application->setProperty(id, QStringLiteral("file"), ZRScriptValue::missing());
    // The document still has its path, but without a file value the handler gives an empty URL and
    // doesn't fall back to it.
    EXPECT_TRUE(bb.manuscriptURL().isEmpty());
}

TEST_F(EditorHandlersTest, MacVimTitlesNameTheFileAndItsFolder)
{
    // One folder and one file name contain parentheses themselves. Splitting at the last opening
    // one would break the first title, inside "(2024)", and splitting at the first would break the
    // other, inside "(one)".
    const QString plain = makeFile(QStringLiteral("My Papers (2024)/notes.txt"));
    const QString spaced = makeFile(QStringLiteral("drafts/chapter (one).md"));
    const QString home = zr::test::testHomePath();
    // The " + " Vim shows for a changed buffer must not end up in the file name. Titles with no
    // closing parenthesis, no file name or no folder give an empty URL, and so does missing.txt,
    // whose folder exists but which was never created.
    const struct {
        QString title;
        QString file;
    } cases[] = {
        {"notes.txt (" + home + "/My Papers (2024)) - VIM", plain},
        {"notes.txt + (" + home + "/My Papers (2024)) - VIM", plain},
        {"chapter (one).md (" + home + "/drafts) - GVIM", spaced},
        {"chapter (one).md + (" + home + "/drafts) - GVIM", spaced},
        {"notes.txt (~/My Papers (2024))", plain},
        {"missing.txt (" + home + "/drafts) - VIM", {}},
        {"no parenthesis at all", {}},
        {"notes.txt (" + home + "/drafts", {}},
        {"(" + home + "/drafts)", {}},
        {"x (", {}},
    };
    // The title with "~" is resolved against HOME, so it has to point to the test's folder before
    // the titles are read.
    qputenv("HOME", home.toUtf8());
    for (const auto& c : cases)
        EXPECT_EQ(ZRMVHandler::fileURLOfWindowTitle(c.title).toLocalFile(), c.file) << c.title.toStdString();

    ServedEditor<ZRMVHandler> handler;
    serve(handler);
    // The window's title also carries the " + " mark, so the whole way from the window to the file
    // is tried on a changed buffer.
    const quint64 window = application->addObject(QStringLiteral("cwin"),
        {{QStringLiteral("pnam"), ZRScriptValue::text("notes.txt + (" + home + "/My Papers (2024)) - VIM")}});
    (void)window;
    // The path property gives nothing, so the title is read.
    EXPECT_EQ(handler.manuscriptURL().toLocalFile(), plain);
}

TEST_F(EditorHandlersTest, EmacsYanksFromThePasteboardAndPutsItBack)
{
    // Release 24.1 is told apart by its whole number, with a "+1" suffix ignored. A plain prefix
    // test would wrongly take 24.1.50 and 24.10 for it. An unknown version is treated like the
    // newer ones.
    const struct {
        QString version;
        bool restored;
    } cases[] = {{"28.2", true}, {"24.1", false}, {"24.1+1", false}, {"28.2+1", true}, {"24.1.50", true},
                 {"24.10", true}, {QString(), true}};
    QString duringWait;
    // The hook stays installed after the loop and holds duringWait by reference, which is fine as
    // long as that variable lives to the end of the test.
    sleeps->duringSleep = [&] { duringWait = general->plainText().value_or(QString()); };
    for (const auto& c : cases) {
        ServedEditor<ZREMHandler> handler;
        // The version is set before any insertion, since it decides whether the handler presses a
        // key at all.
        handler.app->releaseVersion = c.version;
        serve(handler);
        general->setPlainText(QStringLiteral("what the user copied"));
        // The fakes are shared by all rows, so their records are emptied to keep one row's keys
        // and sleeps out of the next.
        keys->pressed.clear();
        keys->offered.clear();
        sleeps->slept.clear();
        duringWait.clear();
        EXPECT_TRUE(handler.insertPlainText(QStringLiteral("{Lee, 2001}"))) << c.version.toStdString();
        if (c.restored) {
            // Exactly one key press is expected, Control-Y, which is yank in Emacs.
            EXPECT_EQ(keys->pressed, (std::vector<std::pair<quint16, quint64>>{
                                         {*zr::keys::usKeyCodeForLetter(u'y'), zr::keys::controlFlag}}));
            EXPECT_EQ(keys->offered, QStringList{QStringLiteral("{Lee, 2001}")});
            // Under the plain string type X programs ask for as well.
            EXPECT_EQ(keys->types, (QStringList{QStringLiteral("text/plain"), ZRPasteboard::plainTextType}));
            // One wait of half a second lies between the key press and the restoring. An X program
            // fetches the text after it gets the key, so putting the old text back at once could
            // make it yank that instead.
            EXPECT_EQ(sleeps->slept, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(500)}));
            EXPECT_EQ(duringWait, QStringLiteral("{Lee, 2001}"));
            EXPECT_EQ(general->plainText(), QStringLiteral("what the user copied")) << c.version.toStdString();
        } else {
            EXPECT_TRUE(keys->pressed.empty());
            // For 24.1 the insertion counts as done with the citation left on the pasteboard. The
            // user's earlier copy isn't put back, because without a key press the text is still to
            // be pasted.
            EXPECT_EQ(general->plainText(), QStringLiteral("{Lee, 2001}"));
        }
    }
    ServedEditor<ZREMHandler> handler;
    serve(handler);
    // Null text is refused instead of yanking nothing.
    EXPECT_FALSE(handler.insertPlainText(QString()));
    ZRMutableStyledString styled;
    styled.appendString(QStringLiteral("Lee "), {});
    styled.appendString(QStringLiteral("2001"), {ZRItalicStyleName});
    keys->offered.clear();
    EXPECT_TRUE(handler.insertStyledText(styled));
    // Both runs arrive joined as one plain string, and the italic on the year is dropped.
    EXPECT_EQ(keys->offered, QStringList{QStringLiteral("Lee 2001")});
}

TEST_F(EditorHandlersTest, ManuscriptsTakesTheCitationXMLThroughItsCiteCommand)
{
    const QString metadata = QStringLiteral("<citation uuid=\"C1\"><publications><publication uuid=\"P1\"/></publications></citation>");
    for (const ZRAppHandlerClass& edition :
         {MNAppHandler::handlerClass(), MNSAAppHandler::handlerClass(), MNMASAppHandler::handlerClass()}) {
        auto app = std::make_shared<ZRFakeScriptableApplication>(8181, edition.appBundleIdentifier);
        // Each edition gets its own bridge, so a command can't reach another edition's fake. It is
        // declared before the handler, which keeps a plain pointer to it.
        ZRScriptingBridge own;
        own.addBackend(app);
        QList<ZRScriptCommand> received;
        app->setCustomCommand(QStringLiteral("CITE"), QStringLiteral("comd"), [&](const ZRScriptCommand& command) {
            received.append(command);
            return ZRScriptValue::boolean(true);
        });
        const auto handler = edition.make();
        ZRAppHandlerDesktop desktop;
        desktop.bridge = &own;
        handler->setDesktop(desktop);
        // The styled text is empty and the insertion still succeeds, since the citation travels in
        // the metadata.
        EXPECT_TRUE(handler->insertText(ZRMutableStyledString(), metadata)) << edition.name.toStdString();
        ASSERT_EQ(received.size(), 1);
        // The target must be this edition's identifier. With a shared one, the command would go to
        // another edition installed beside it.
        EXPECT_EQ(received.first().target, ZRScriptTarget::application(edition.appBundleIdentifier));
        EXPECT_EQ(received.first().parameters.value(QStringLiteral("CITs")).toText(), metadata);
        EXPECT_EQ(received.first().parameters.value(QStringLiteral("CITf")).toText(), QStringLiteral("CSFC"));
        ASSERT_TRUE(received.first().directObject && received.first().directObject->toReference());

        // Replaces the command set above under the same codes. A missing value stands for an
        // application that took the command but returned nothing, which counts as a failure.
        app->setCustomCommand(QStringLiteral("CITE"), QStringLiteral("comd"),
                              [](const ZRScriptCommand&) { return ZRScriptValue::missing(); });
        // Created just before the call, so the count covers this insertion alone and not the
        // successful one.
        const LogCapture log;
        EXPECT_FALSE(handler->insertText(ZRMutableStyledString(), metadata));
        EXPECT_EQ(log.count(QStringLiteral("ERROR: command sent by Manuscripts AppleScript bridge didn't return any result")), 1);

        EXPECT_TRUE(handler->manuscriptURL().isEmpty());
        const quint64 id = app->addDocument(QStringLiteral("/srv/paper.manuscript"));
        EXPECT_EQ(handler->manuscriptURL().toLocalFile(), QStringLiteral("/srv/paper.manuscript"));
        // As with BBEdit, a document without a file value gives an empty URL even though it has a
        // path.
        app->setProperty(id, QStringLiteral("file"), ZRScriptValue::missing());
        EXPECT_TRUE(handler->manuscriptURL().isEmpty());
    }
}

} // namespace
