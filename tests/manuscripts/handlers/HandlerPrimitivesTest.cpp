/*
 * Exercises the basic operations of ZRAppHandler (documents, key presses, pasting, finding)
 * against in-memory fakes, so no real application, keyboard or pasteboard is touched. The fixture
 * builds a fake scriptable application behind a ZRScriptingBridge and hands the handler that
 * bridge together with a key poster, an activation, a pasteboard and a clock. A test sets the
 * state of the fakes, calls the handler, then compares its answer with what the fakes recorded.
 * The key poster and the handler share one pasteboard, so each recorded press also shows what a
 * pasting application would have read. The application services are installed on ZRAppHandler
 * itself, not on one handler, so they are set before each test and cleared after it.
 */
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/scripting/ZRFakeScriptableApplication.h"
#include "platform/x11/ZRWindowActivation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Kind = ZRScriptValue::Kind;
// The fake application is registered under this process id and the handler's application carries
// the same one. A different id, such as writerPid + 1, addresses an application that the bridge
// has no backend for.
constexpr qint64 writerPid = 5151;

ZRMutableStyledString primitivesStyled(const QString& text)
{
    ZRMutableStyledString styled;
    styled.appendString(text, {ZRItalicStyleName});
    return styled;
}

struct PostedKey {
    quint16 code;
    quint64 flags;
    std::optional<QString> pasteboardText;
    // Equality leaves pasteboardText out on purpose: the tables below write {} for it, while a
    // recorded press carries whatever the pasteboard held. A test that cares about the text
    // compares that field by itself.
    bool operator==(const PostedKey& other) const { return code == other.code && flags == other.flags; }
};

// Key presses recorded with what the general pasteboard offered at that moment.
class PrimitivesKeyPoster : public ZRKeyPoster {
public:
    // The reason is written only when the answer is no, and the caller must then pass a valid
    // pointer. The focus test expects this exact wording in the handler's log line.
    bool isAvailable(QString* reason) const override
    {
        if (!available)
            *reason = QStringLiteral("synthesized key presses reach no application under Wayland");
        return available;
    }
    // A press is recorded even when it is reported as failed, because the count is compared after
    // the push. With failAt = 2 the first press gives size 1 and succeeds, the second gives 2 and
    // fails, the third succeeds again. The default 0 never matches, since the size is at least 1
    // by then. The lock is needed because the pasting test inserts from a worker thread.
    bool post(quint16 code, quint64 flags) override
    {
        const std::lock_guard lock(mutex);
        posted.push_back({code, flags, pasteboard ? pasteboard->plainText() : std::nullopt});
        return failAt != int(posted.size());
    }
    // Returns a copy taken under the lock, so the caller can inspect it while another thread may
    // still be posting.
    std::vector<PostedKey> keys()
    {
        const std::lock_guard lock(mutex);
        return posted;
    }
    bool available = true;
    int failAt = 0;  // the 1-based press that fails
    std::shared_ptr<ZRPasteboard> pasteboard;
    std::mutex mutex;
    std::vector<PostedKey> posted;
};

// Activation that hands the focus to the process, or lets another window
// take it right after.
class PrimitivesActivation : public ZRWindowActivation {
public:
    // Answers true even when a stealer takes the focus, so a caller learns of the theft only by
    // asking focusedProcess() afterwards. A refused activation is still counted and leaves the
    // previous focus as it was.
    bool activateProcess(qint64 pid) override
    {
        ++activations;
        if (!canActivate)
            return false;
        focused = stealer ? *stealer : pid;
        return true;
    }
    // Empty until the first activation that succeeds.
    std::optional<qint64> focusedProcess() const override { return focused; }
    bool canActivate = true;
    std::optional<qint64> stealer;
    std::optional<qint64> focused;
    int activations = 0;
};

// A clock whose sleeps return at once, noted.
class PrimitivesSleepLog : public ZRClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // Runs the hand-off at once on the calling thread. The delay is dropped and not noted, so
    // sleeps holds nothing but the durations given to sleepFor.
    void schedule(std::chrono::nanoseconds, std::function<void()> handOff) override { handOff(); }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        const std::lock_guard lock(mutex);
        sleeps.push_back(duration);
    }
    std::vector<std::chrono::nanoseconds> slept()
    {
        const std::lock_guard lock(mutex);
        return sleeps;
    }
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> sleeps;
};

// Lets a test choose whether the application counts as confined, and keeps the URLs that the
// handler passes to the services together with the process id they were meant for.
class RecordingAppServices : public ZRAppServices {
public:
    RecordingAppServices() : ZRAppServices(QStringLiteral("/nonexistent-proc")) { }
    bool isSandboxed(const ZRApplicationInfo&) const override { return sandboxed; }
    // Reports success without opening anything, so a true answer from the handler on this route
    // says only that the request arrived here.
    bool openURLs(const QList<QUrl>& urls, const ZRApplicationInfo& app) override
    {
        opened.append({urls, app.processIdentifier});
        return true;
    }
    bool sandboxed = false;
    QList<std::pair<QList<QUrl>, qint64>> opened;
};

// Takes the served application from a field, so that a test can change its process id or bundle
// identifier between calls, or reset it to have no application at all.
class PrimitivesHandler : public ZRAppHandler {
public:
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    std::optional<ZRApplicationInfo> app;
};

class HandlerPrimitivesTest : public ::testing::Test {
protected:
    // The order matters: useLayout copies the keys, activation and general pointers into the
    // handler's desktop, so those objects and the handler must exist before it is called. Creating
    // them later would leave the handler with null pointers.
    void SetUp() override
    {
        fake = std::make_shared<ZRFakeScriptableApplication>(writerPid, QStringLiteral("writer"));
        bridge.addBackend(fake);
        services = std::make_shared<RecordingAppServices>();
        ZRAppHandler::setAppServices(services);
        handler = std::make_shared<PrimitivesHandler>();
        handler->app = ZRApplicationInfo{QStringLiteral("/usr/bin/writer"), QStringLiteral("writer"), writerPid};
        general = std::make_shared<ZRMemoryPasteboard>();
        keys = std::make_shared<PrimitivesKeyPoster>();
        keys->pasteboard = general;
        activation = std::make_shared<PrimitivesActivation>();
        useLayout(QStringLiteral("us"));
        clock = std::make_shared<ZRManualClock>();
        handler->setClock(clock);
    }
    void TearDown() override { ZRAppHandler::setAppServices(nullptr); }

    // Replaces the whole desktop, not just the layout. A call without the second argument
    // therefore also removes a find pasteboard set earlier. The lambda owns the key table through
    // its shared pointer, so the table lives as long as the desktop keeps the function.
    void useLayout(const QString& layout, std::shared_ptr<ZRPasteboard> find = nullptr)
    {
        auto table = std::make_shared<ZRKeyCodeTable>(ZRKeyboardLayoutSource::fromNames(layout));
        handler->setDesktop({&bridge, keys, activation, general, std::move(find),
                             [table](char16_t character) { return table->keyCodeForCharacter(character); }});
    }
    ZRScriptReference writer() const { return ZRScriptReference(ZRScriptTarget::process(writerPid)); }
    QStringList sent() const { return fake->commandNames(); }

    // The handler is given the address of this member. Declared before the handler, it is
    // destroyed after the fixture has let go of its handler pointer.
    ZRScriptingBridge bridge;
    std::shared_ptr<ZRFakeScriptableApplication> fake;
    std::shared_ptr<RecordingAppServices> services;
    std::shared_ptr<PrimitivesHandler> handler;
    std::shared_ptr<ZRMemoryPasteboard> general;
    std::shared_ptr<PrimitivesKeyPoster> keys;
    std::shared_ptr<PrimitivesActivation> activation;
    std::shared_ptr<ZRManualClock> clock;
};

// --- Documents

TEST_F(HandlerPrimitivesTest, ADocumentIsFoundByPathThenByFileAndSentAsIndexZero)
{
    const quint64 byPath = fake->addDocument("/d/by-path.txt");
    const quint64 byFile = fake->addDocument("/d/by-file.txt");
    // Without a path property this document can be matched only through its file, which forces the
    // second way of looking it up.
    fake->setProperty(byFile, "ppth", ZRScriptValue::missing());
    // An empty kind means that no reference comes back at all, as for a URL that is not a file.
    // Kind::Null means that the question was valid but the document is not open. A document of 0
    // marks the rows with nothing further to check.
    const struct {
        const char* name;
        QUrl url;
        std::optional<Kind> kind;
        quint64 document;
    } cases[] = {
        {"by path", QUrl::fromLocalFile("/d/by-path.txt"), Kind::Reference, byPath},
        {"by file", QUrl::fromLocalFile("/d/by-file.txt"), Kind::Reference, byFile},
        {"not open", QUrl::fromLocalFile("/d/other.txt"), Kind::Null, 0},
        {"not a file", QUrl("https://example.org/d/by-path.txt"), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = handler->documentReferenceForURL(c.url);
        ASSERT_EQ(reference.has_value(), c.kind.has_value());
        if (!reference)
            continue;
        EXPECT_EQ(reference->kind(), *c.kind);
        if (c.document == 0)
            continue;
        const ZRScriptReference document = *reference->toReference();
        EXPECT_EQ(document.path().constLast().kind, ZRScriptSpecifier::Kind::Index);
        EXPECT_EQ(document.path().constLast().index, 0);
        // Both matching rows expect index 0 although two documents are open, so the index alone
        // proves little. Reading the id back through the reference shows that it leads to the
        // matched document.
        EXPECT_EQ(bridge.get(document.property(ZRFakeScriptableApplication::idProperty))->toNumber(), double(c.document));
    }
    // An application no backend serves cannot be addressed.
    handler->app->processIdentifier = writerPid + 1;
    EXPECT_FALSE(handler->documentReferenceForURL(QUrl::fromLocalFile("/d/by-path.txt")).has_value());
    EXPECT_FALSE(handler->saveAndCloseDocumentWithURL(QUrl::fromLocalFile("/d/by-path.txt")));
}

TEST_F(HandlerPrimitivesTest, SaveAndCloseSavesWhatMayBeModified)
{
    // Only a clear boolean false skips the save; the text "yes" is treated like a modified
    // document. The tail holds the last two commands: getd directly before clos shows that no save
    // came between, and a tail ending in save shows that a failed save stops the close.
    const struct {
        const char* name;
        ZRScriptValue modified;
        bool saveFails;
        bool answer;
        QStringList tail;
    } cases[] = {
        {"modified", ZRScriptValue::boolean(true), false, true, {"core/save", "core/clos"}},
        {"unmodified", ZRScriptValue::boolean(false), false, true, {"core/getd", "core/clos"}},
        {"not a boolean", ZRScriptValue::text("yes"), false, true, {"core/save", "core/clos"}},
        {"save fails", ZRScriptValue::boolean(true), true, false, {"core/getd", "core/save"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 document = fake->addDocument("/d/m.txt");
        fake->setProperty(document, "imod", c.modified);
        fake->setFailure("core", "save", c.saveFails ? ZRFakeScriptableApplication::Failure::Error
                                                      : ZRFakeScriptableApplication::Failure::None);
        EXPECT_EQ(handler->saveAndCloseDocumentWithURL(QUrl::fromLocalFile("/d/m.txt")), c.answer);
        EXPECT_EQ(sent().mid(sent().size() - 2), c.tail);
        // The document stays open exactly when its save failed, so unsaved changes are not closed
        // away.
        EXPECT_EQ(fake->objects("docu").contains(document), c.saveFails);
        // The row with the failing save leaves its document open, so it is closed here through the
        // bridge. That happens before the command count below is taken, and so does not disturb
        // the check that nothing is closed.
        if (c.saveFails)
            bridge.close(writer().element("docu", 1));
    }
    // A document that is not open: yes, and nothing sent but the look-up.
    const qsizetype before = sent().size();
    EXPECT_TRUE(handler->saveAndCloseDocumentWithURL(QUrl::fromLocalFile("/d/absent.txt")));
    EXPECT_FALSE(sent().mid(before).contains("core/save"));
    EXPECT_FALSE(sent().mid(before).contains("core/clos"));
}

TEST_F(HandlerPrimitivesTest, CopiesAreSavedOnlyWhenAllowed)
{
    const quint64 document = fake->addDocument("/d/src.txt");
    const QUrl source = QUrl::fromLocalFile("/d/src.txt");
    // With the last argument true, a copy is made only of a modified document. This call is
    // refused, and the same call succeeds further down once imod is set to true.
    EXPECT_FALSE(handler->saveCopyOfDocumentWithURL(source, QUrl::fromLocalFile("/d/copy.txt"), true));
    // The other two refusals have different causes: a target that is not a local file, and a
    // source that is not open. None of the three may leave a saved document behind.
    EXPECT_FALSE(handler->saveCopyOfDocumentWithURL(source, QUrl("https://example.org/copy.txt"), false));
    EXPECT_FALSE(handler->saveCopyOfDocumentWithURL(QUrl::fromLocalFile("/d/absent.txt"), QUrl::fromLocalFile("/d/c.txt"), false));
    EXPECT_TRUE(fake->savedDocuments().isEmpty());

    fake->setProperty(document, "imod", ZRScriptValue::boolean(true));
    EXPECT_TRUE(handler->saveCopyOfDocumentWithURL(source, QUrl::fromLocalFile("/d/copy.txt"), true));
    ASSERT_EQ(fake->savedDocuments().size(), 1);
    EXPECT_EQ(fake->savedDocuments()[0], (QPair<quint64, QString>(document, "/d/copy.txt")));

    // Confined: the front document is saved in place and no copy is made.
    services->sandboxed = true;
    EXPECT_FALSE(handler->saveCopyOfDocumentWithURL(source, QUrl::fromLocalFile("/d/copy2.txt"), false));
    // The answer is false although something was saved: the count goes from 1 to 2, and the new
    // entry bears the document's own path instead of that of the copy.
    ASSERT_EQ(fake->savedDocuments().size(), 2);
    EXPECT_EQ(fake->savedDocuments()[1].second, "/d/src.txt");
    const auto front = fake->receivedCommands().constLast().directObject->toReference();
    EXPECT_EQ(front->path().constLast().index, 0);
}

TEST_F(HandlerPrimitivesTest, OpeningGoesThroughTheSandboxWhenConfined)
{
    EXPECT_FALSE(handler->openURL(QUrl("https://example.org/a.txt")));
    EXPECT_TRUE(handler->openURL(QUrl::fromLocalFile("/d/opened.txt")));
    EXPECT_EQ(bridge.get(writer().element("docu", 1).property("ppth"), Kind::Text)->toText(), "/d/opened.txt");
    // An exception thrown on the way to the application must end inside openURL and come out as
    // false.
    fake->setFailure("aevt", "odoc", ZRFakeScriptableApplication::Failure::Throw);
    EXPECT_FALSE(handler->openURL(QUrl::fromLocalFile("/d/thrown.txt")));

    // The failure set above is still active, so sending odoc would throw again. The true answer
    // below can therefore come only from the application services.
    services->sandboxed = true;
    EXPECT_TRUE(handler->openURL(QUrl::fromLocalFile("/d/confined.txt")));
    ASSERT_EQ(services->opened.size(), 1);
    EXPECT_EQ(services->opened[0].first, QList<QUrl>{QUrl::fromLocalFile("/d/confined.txt")});
    EXPECT_EQ(services->opened[0].second, writerPid);
}

TEST_F(HandlerPrimitivesTest, TheWindowFrameIsReadOnlyFromFourNumbers)
{
    const quint64 document = fake->addDocument("/d/w.txt");
    const quint64 window = *fake->windowOfDocument(document);
    const QUrl url = QUrl::fromLocalFile("/d/w.txt");
    const auto n = [](double v) { return ZRScriptValue::number(v); };
    // The bounds hold left, top, right and bottom, while the frame holds an origin and a size. The
    // first row gives a width of 110 - 10 = 100 and a height of 220 - 20 = 200. Any other count, a
    // member that is not a number, or a value that is no list gives no frame instead of a partly
    // filled one.
    const struct {
        const char* name;
        ZRScriptValue bounds;
        std::optional<QRectF> frame;
    } cases[] = {
        {"four numbers", ZRScriptValue::list({n(10), n(20), n(110), n(220)}), QRectF(10, 20, 100, 200)},
        {"three", ZRScriptValue::list({n(10), n(20), n(110)}), std::nullopt},
        {"five", ZRScriptValue::list({n(10), n(20), n(110), n(220), n(1)}), std::nullopt},
        {"a text among them", ZRScriptValue::list({n(10), n(20), ZRScriptValue::text("110"), n(220)}), std::nullopt},
        {"not a list", ZRScriptValue::text("10 20 110 220"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setProperty(window, "pbnd", c.bounds);
        EXPECT_EQ(handler->frameValueForDocumentWithURL(url), c.frame);
    }
    // Writing converts the other way: 5 + 300 = 305 and 6 + 400 = 406. The last row left a text in
    // pbnd, so the write must not depend on readable old bounds.
    handler->setFrameValueForDocumentWithURL(QRectF(5, 6, 300, 400), url);
    EXPECT_EQ(fake->property(window, "pbnd"), ZRScriptValue::list({n(5), n(6), n(305), n(406)}));
    EXPECT_FALSE(handler->frameValueForDocumentWithURL(QUrl::fromLocalFile("/d/none.txt")).has_value());
}

TEST_F(HandlerPrimitivesTest, TheManuscriptIsNamedByPathThenByFile)
{
    EXPECT_TRUE(handler->manuscriptURL().isEmpty());
    const quint64 document = fake->addDocument("/d/front.txt", zr::test::u("Text of the front document: ü"));
    EXPECT_EQ(handler->manuscriptURL(), QUrl::fromLocalFile("/d/front.txt"));
    // A number where a path is expected counts as no path, and the look-up goes on to the file
    // property.
    fake->setProperty(document, "ppth", ZRScriptValue::number(3));
    fake->setProperty(document, "file", ZRScriptValue::text("/d/by-file.txt"));
    EXPECT_EQ(handler->manuscriptURL(), QUrl::fromLocalFile("/d/by-file.txt"));
    EXPECT_EQ(handler->manuscriptStringFromAppleScript(), zr::test::u("Text of the front document: ü"));
    // A value that is not text gives no string at all, which keeps it distinct from a document
    // whose text is empty.
    fake->setProperty(document, "ctxt", ZRScriptValue::list({}));
    EXPECT_FALSE(handler->manuscriptStringFromAppleScript().has_value());
}

// --- Key presses

TEST_F(HandlerPrimitivesTest, KeysArePressedByTheirPlacesWithTheirFlags)
{
    using Press = std::function<bool(ZRAppHandler&)>;
    // An empty posted means that the call must answer false and press nothing. Shift-Command adds
    // 0x20000 to the 0x100000 of Command. Codes name places on the keyboard, not characters: the
    // German layout swaps y and z, so its y has code 6, where a US keyboard has its z.
    const struct {
        const char* name;
        const char* layout;
        Press press;
        std::optional<PostedKey> posted;
    } cases[] = {
        {"Command-V", "us", [](ZRAppHandler& h) { return h.pressCommandV(); }, PostedKey{9, 0x100000, {}}},
        {"Shift-Command-G", "us", [](ZRAppHandler& h) { return h.pressShiftCommandG(); }, PostedKey{5, 0x120000, {}}},
        {"left", "us", [](ZRAppHandler& h) { return h.pressLeftArrow(); }, PostedKey{123, 0, {}}},
        {"right", "us", [](ZRAppHandler& h) { return h.pressRightArrow(); }, PostedKey{124, 0, {}}},
        {"Command-up", "us", [](ZRAppHandler& h) { return h.pressCommandUpArrow(); }, PostedKey{126, 0x100000, {}}},
        {"a y on de", "de", [](ZRAppHandler& h) { return h.pressKey(u'y', 0); }, PostedKey{6, 0, {}}},
        // A Cyrillic layout types no v: its US key, by which shortcuts match.
        {"Command-V on ru", "ru", [](ZRAppHandler& h) { return h.pressCommandV(); }, PostedKey{9, 0x100000, {}}},
        {"Command-G on ru", "ru", [](ZRAppHandler& h) { return h.pressCommandG(); }, PostedKey{5, 0x100000, {}}},
        // Code 0 is the A key; "no key" is never pressed.
        {"code 0", "us", [](ZRAppHandler& h) { return h.pressKeyCode(0, 0); }, PostedKey{0, 0, {}}},
        {"no key", "us", [](ZRAppHandler& h) { return h.pressKeyCode(0xFFFF, 0); }, std::nullopt},
        {"a character no key types", "us", [](ZRAppHandler& h) { return h.pressKey(u'\u00e9', 0); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row installs its own layout and starts from an empty record, so the count checked
        // below covers this row's press alone.
        useLayout(QString::fromUtf8(c.layout));
        keys->posted.clear();
        EXPECT_EQ(c.press(*handler), c.posted.has_value());
        const auto posted = keys->keys();
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posted[0], *c.posted) << posted[0].code << " " << posted[0].flags;
        }
    }
}

TEST_F(HandlerPrimitivesTest, NothingIsPressedUnlessTheServedWindowHoldsTheFocus)
{
    const zr::test::LogCapture log;
    // Another window (a terminal) takes the focus right after the activation.
    activation->stealer = 777;
    EXPECT_FALSE(handler->pressCommandV());
    EXPECT_TRUE(keys->keys().empty());
    EXPECT_EQ(log.count("The keyboard focus is no longer with application 'writer'"), 1);

    // Here the activation itself is refused, whereas above it succeeded and the focus was found
    // elsewhere. The two cases have separate log messages, and neither may press a key.
    activation->stealer.reset();
    activation->canActivate = false;
    EXPECT_FALSE(handler->pressCommandV());
    EXPECT_EQ(log.count("Could not activate application 'writer'"), 1);

    activation->canActivate = true;
    handler->app.reset();
    EXPECT_FALSE(handler->pressCommandV());
    EXPECT_EQ(log.count("Could not activate application ''"), 1);

    // The application has to be back before the poster is made unavailable; otherwise the handler
    // could refuse for want of an application and this case would not test the poster.
    handler->app = ZRApplicationInfo{QStringLiteral("/usr/bin/writer"), QStringLiteral("writer"), writerPid};
    keys->available = false;
    EXPECT_FALSE(handler->pressCommandV());
    EXPECT_EQ(log.count("Cannot press keys: synthesized key presses reach no application under Wayland"), 1);
    EXPECT_TRUE(keys->keys().empty());

    // With every obstacle removed the same handler presses the key once, which shows that the
    // refusals above came from the conditions and not from the set-up.
    keys->available = true;
    EXPECT_TRUE(handler->pressCommandV());
    EXPECT_EQ(keys->keys().size(), 1u);
}

// --- Pasting

TEST_F(HandlerPrimitivesTest, PastedTextIsOnThePasteboardUntilTheWaitEnds)
{
    // Two types, one of them binary, show that the whole content is put back and not just its
    // text. The length 6 is given because the bytes include a zero, at which a plain C string
    // would end.
    const ZRPasteboardRepresentation user{{ZRPasteboard::plainTextType, QByteArray("user's text")},
                                          {QStringLiteral("image/png"), QByteArray("\x89PNG\0\1", 6)}};
    const struct {
        const char* name;
        bool styled;
        std::chrono::milliseconds wait;
    } cases[] = {{"plain", false, std::chrono::milliseconds(1000)}, {"styled", true, std::chrono::milliseconds(500)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        general->setContents(user);
        keys->posted.clear();
        const QString text = zr::test::u("Müller 2020 ⟨α⟩");
        std::atomic<bool> answer = false;
        // The insertion blocks in the clock's sleep until the time is moved on, so it runs on a
        // second thread while this one advances the clock. The answer is atomic because both
        // threads use it.
        std::thread worker([&] {
            answer = c.styled ? handler->insertStyledText(primitivesStyled(text)) : handler->insertPlainText(text);
        });
        // Once the worker sleeps on the clock, the key has been pressed and the state can be
        // examined. On a timeout the worker is joined before FAIL returns, because destroying a
        // joinable std::thread terminates the program.
        if (!clock->waitForSleepers(1, std::chrono::seconds(30))) {
            worker.join();
            FAIL() << "the insertion did not wait for the application to paste";
        }
        ASSERT_EQ(keys->keys().size(), 1u);
        EXPECT_EQ(keys->keys()[0].pasteboardText, text);
        // Stops one millisecond short of the wait, at 999 for plain and 499 for styled text, where
        // the inserted text must still be there. The last millisecond wakes the worker, which then
        // restores the user's content.
        clock->advance(c.wait - std::chrono::milliseconds(1));
        EXPECT_EQ(general->plainText(), text);
        clock->advance(std::chrono::milliseconds(1));
        worker.join();
        EXPECT_TRUE(answer.load());
        EXPECT_EQ(general->savedRepresentation(), user);
    }
}

TEST_F(HandlerPrimitivesTest, PastingLeavesThePasteboardAloneOrWithTheTextWhenItMust)
{
    // This clock does not block, so the insertions can run on the test's own thread.
    const auto sleepLog = std::make_shared<PrimitivesSleepLog>();
    handler->setClock(sleepLog);
    general->setPlainText("user's text");
    const int changes = general->changeCount();
    EXPECT_FALSE(handler->insertPlainText(QString()));
    EXPECT_FALSE(handler->insertStyledText(ZRMutableStyledString()));
    // The change count also catches a write that puts the same text back, which comparing the
    // contents would not.
    EXPECT_EQ(general->changeCount(), changes);
    EXPECT_TRUE(keys->keys().empty());

    // A failed paste leaves the text there.
    activation->stealer = 777;
    EXPECT_FALSE(handler->insertPlainText("cite"));
    EXPECT_EQ(general->plainText(), QStringLiteral("cite"));
    activation->stealer.reset();

    // Scrivener reads the pasteboard late: no wait, no restore.
    handler->app->bundleIdentifier = QStringLiteral("com.literatureandlatte.scrivener3");
    general->setPlainText("user's text");
    EXPECT_TRUE(handler->insertPlainText("for scrivener"));
    EXPECT_EQ(general->plainText(), QStringLiteral("for scrivener"));
    // The failed paste above did not wait either, as the log covers every insertion so far.
    EXPECT_TRUE(sleepLog->slept().empty());

    // Any other application: the user's text is back after the wait.
    handler->app->bundleIdentifier = QStringLiteral("writer");
    EXPECT_TRUE(handler->insertPlainText("for the writer"));
    // What comes back is the content from just before this insertion, and that is the text left by
    // the previous paste, not "user's text".
    EXPECT_EQ(general->plainText(), QStringLiteral("for scrivener"));
    EXPECT_EQ(sleepLog->slept(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1)});
}

TEST_F(HandlerPrimitivesTest, FindingNeedsAFindPasteboard)
{
    const zr::test::LogCapture log;
    EXPECT_FALSE(handler->findAndSelectText("Smith2020", {}));
    EXPECT_EQ(log.count("There is no find pasteboard"), 1);
    EXPECT_TRUE(keys->keys().empty());

    auto find = std::make_shared<ZRMemoryPasteboard>();
    useLayout(QStringLiteral("us"), find);
    EXPECT_TRUE(handler->findAndSelectText("Smith2020", {}));
    EXPECT_EQ(find->plainText(), QStringLiteral("Smith2020"));
    // Command-Up is pressed before Command-G, so the search starts from the top of the document.
    // The text itself travels on the find pasteboard and is not typed.
    EXPECT_EQ(keys->keys(), (std::vector<PostedKey>{{126, 0x100000, {}}, {5, 0x100000, {}}}));

    // Find next failing, find previous is tried.
    keys->posted.clear();
    // failAt counts from the record cleared just above, so press 2 is Command-G. The handler goes
    // on to Shift-Command-G, and as that press succeeds the whole call answers true.
    keys->failAt = 2;
    EXPECT_TRUE(handler->findAndSelectText("Smith2020", {}));
    EXPECT_EQ(keys->keys(), (std::vector<PostedKey>{{126, 0x100000, {}}, {5, 0x100000, {}}, {5, 0x120000, {}}}));
}

} // namespace
