/*
 * Drives a real dialog program on the test X server: text is pasted through the handler, Return
 * closes the dialog, and what the dialog prints shows what reached it. The inserting code runs on
 * a worker thread, because this process's main loop must stay free to answer clipboard requests.
 * Each insertion test starts its dialog first, then connects a handler to that process, then
 * inserts. A last test compares the key table with two independent listings of the same layouts.
 * The keyboard layout, clipboard and focus belong to the whole display, so the tests share them.
 */
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "platform/keyboard/ZRKeyboard.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/x11/ZRWindowActivation.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <thread>

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, ahead of the steps that need the display.
#define SKIP_WITHOUT_X()                                                                                              \
    do {                                                                                                               \
        if (!qEnvironmentVariableIsEmpty("TOMELY_HANDLER_X11_SKIP"))                                                   \
            GTEST_SKIP() << qEnvironmentVariable("TOMELY_HANDLER_X11_SKIP").toStdString();                            \
    } while (0)

// The handler of whatever program the test started.
class X11ProgramHandler : public ZRAppHandler {
public:
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    ZRApplicationInfo app;
};

// zenity's entry dialog, front and focused; what it printed once closed.
class ZenityEntry {
public:
    // True only once the window has been activated. A window not yet mapped is retried after 100
    // ms of main loop, so 80 tries wait at least 8 seconds before giving up.
    bool start()
    {
        process.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Cite here")});
        if (!process.waitForStarted(20000))
            return false;
        // Its window appears in its own time: a bounded number of tries.
        for (int attempt = 0; attempt < 80; ++attempt) {
            if (ZRWindowActivation::x11()->activateProcess(process.processId()))
                return true;
            zr::test::runMainLoopFor(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Something must already have pressed Return, since this only waits for the dialog to close.
    // On a timeout the marker text is returned, which equals none of the expected outputs.
    QString finish()
    {
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            return QStringLiteral("(did not finish)");
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // A failed assertion leaves a test with its dialog still open; killing it here keeps the
    // window from holding the focus in the next test.
    ~ZenityEntry()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

void setLayout(const QString& layout)
{
    // Starts at -1 so that a run which reports no exit code fails the assertion too. That
    // assertion leaves only this function, and the caller carries on.
    int exitCode = -1;
    ZRXvfbSession::run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}, 20000, &exitCode);
    ASSERT_EQ(exitCode, 0) << layout.toStdString();
}

// Reads the clipboard from a separate process, so the data really passes through the X server in
// the requested type.
QByteArray clipboardAs(const QString& type)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                         QStringLiteral("-t"), type});
    // The clipboard is served by this process's main loop.
    zr::test::runMainLoopUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    return xclip.readAllStandardOutput();
}

// Inserts through the pasteboard on a worker while the main loop serves
// the clipboard, then presses Return.
bool insertAndConfirm(X11ProgramHandler& handler, const QString& text)
{
    // Written by the worker and polled by the main thread, hence atomic. The result is stored
    // before this flag, so a loop that ends on the flag sees the final result.
    std::atomic<bool> done = false;
    std::atomic<bool> inserted = false;
    std::thread worker([&] {
        // Return is pressed only after a successful insertion; a refused one leaves the dialog
        // open.
        inserted = handler.insertPlainText(text) && handler.pressKeyCode(zr::keys::returnKey, 0);
        done = true;
    });
    zr::test::runMainLoopUntil([&] { return done.load(); }, std::chrono::seconds(60));
    // The worker refers to this function's locals, so it must have ended before they go out of
    // scope.
    worker.join();
    return inserted;
}

// The layout is a setting of the whole server, so it is reset on both sides of each test, whatever
// layout the test chose.
class HandlerX11Test : public ::testing::Test {
protected:
    void SetUp() override { setLayout(QStringLiteral("us")); }
    void TearDown() override { setLayout(QStringLiteral("us")); }

    // Needs a started entry, for its process id, and the layout already set, as the key table is
    // created here.
    void serve(X11ProgramHandler& handler, const ZenityEntry& entry)
    {
        handler.app = ZRApplicationInfo{QStringLiteral("/usr/bin/zenity"), QStringLiteral("zenity"),
                                        entry.process.processId()};
        // Shared with the lambda below, which keeps the table alive after this function returns.
        auto table = std::make_shared<ZRKeyCodeTable>(ZRKeyboardLayoutSource::x11());
        ZRAppHandlerDesktop desktop;
        desktop.keyCodeForCharacter = [table](char16_t c) { return table->keyCodeForCharacter(c); };
        handler.setDesktop(desktop);
    }
};

TEST_F(HandlerX11Test, PastedTextReachesTheFrontWindowAndTheClipboardComesBack)
{
    SKIP_WITHOUT_X();
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end: 8 signature bytes, 4 length bytes and 4 type bytes make 16.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Adds the values 0 to 255 and then 0 to 43, 316 bytes in all, so a restore that treated the
    // image as text would show.
    for (int i = 0; i < 300; ++i)
        png.append(char(i % 256));
    // What the user had copied, put there by another program.
    const struct {
        const char* type;
        QByteArray data;
    } cases[] = {{"UTF8_STRING", QByteArray("the user's own text")}, {"image/png", png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const QString type = QString::fromUtf8(c.type);
        QProcess owner;
        owner.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-t"), type});
        ASSERT_TRUE(owner.waitForStarted(10000));
        owner.write(c.data);
        // xclip reads until its input ends, then leaves a background process owning the selection,
        // which is why the foreground one can be waited for.
        owner.closeWriteChannel();
        ASSERT_TRUE(owner.waitForFinished(10000));
        // Makes sure the clipboard holds the data beforehand; otherwise the final comparison would
        // say nothing about restoring it.
        ASSERT_EQ(clipboardAs(type), c.data);

        ZenityEntry entry;
        ASSERT_TRUE(entry.start());
        X11ProgramHandler handler;
        serve(handler, entry);
        // Has characters that the us layout has no keys for, so typing key by key could not
        // produce it.
        const QString text = zr::test::u("Müller 2020 ⟨α⟩");
        EXPECT_TRUE(insertAndConfirm(handler, text));
        EXPECT_EQ(entry.finish(), text + QLatin1Char('\n'));
        EXPECT_EQ(clipboardAs(type), c.data);
    }
}

TEST_F(HandlerX11Test, ALayoutWithoutLatinLettersStillPastes)
{
    SKIP_WITHOUT_X();
    // Puts Cyrillic in the first group and Latin in the second. It comes before serve() so that
    // the key table is created under this layout.
    setLayout(QStringLiteral("ru,us"));
    ZenityEntry entry;
    ASSERT_TRUE(entry.start());
    X11ProgramHandler handler;
    serve(handler, entry);
    EXPECT_TRUE(insertAndConfirm(handler, QStringLiteral("Smith 2020")));
    EXPECT_EQ(entry.finish(), QStringLiteral("Smith 2020\n"));
}

// The X activation, after which another program's window takes the focus.
class FocusThief : public ZRWindowActivation {
public:
    explicit FocusThief(qint64 thief) : m_thief(thief) { }
    bool activateProcess(qint64 pid) override
    {
        // Returns the result of the real activation, so the caller is told it succeeded although
        // the focus has moved on. Only asking for the focused process reveals the change.
        const bool activated = ZRWindowActivation::x11()->activateProcess(pid);
        ZRWindowActivation::x11()->activateProcess(m_thief);
        return activated;
    }
    std::optional<qint64> focusedProcess() const override { return ZRWindowActivation::x11()->focusedProcess(); }

private:
    const qint64 m_thief;
};

TEST_F(HandlerX11Test, AWindowTakingTheFocusBeforeThePressReceivesNothing)
{
    SKIP_WITHOUT_X();
    ZenityEntry served;
    ASSERT_TRUE(served.start());
    ZenityEntry thief;
    ASSERT_TRUE(thief.start());
    X11ProgramHandler handler;
    serve(handler, served);
    // Starts from the desktop that serve() installed, so the key lookup stays and only the
    // activation is replaced. Calling serve() afterwards would discard the replacement.
    ZRAppHandlerDesktop desktop = handler.desktop();
    desktop.activation = std::make_shared<FocusThief>(thief.process.processId());
    handler.setDesktop(desktop);
    EXPECT_FALSE(insertAndConfirm(handler, QStringLiteral("first line\nsecond line")));

    // The thief's entry is still empty: Return closes it with nothing typed.
    ASSERT_TRUE(ZRWindowActivation::x11()->activateProcess(thief.process.processId()));
    // Posted directly, without the handler, whose activation would move the focus again. Had a
    // Return reached the thief earlier, its dialog would be gone and the activation above would
    // fail.
    ASSERT_TRUE(ZRKeyPoster::xtest()->post(zr::keys::returnKey, 0));
    EXPECT_EQ(thief.finish(), QStringLiteral("\n"));
}

// The first keysym of each X key code, as xmodmap lists them.
QHash<int, QString> xmodmapFirstKeysyms()
{
    QHash<int, QString> keysyms;
    const QString table = ZRXvfbSession::run(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        // A line such as "keycode  38 = a A" becomes "keycode", "38", "=", "a", "A" and stores 38
        // with "a". Keys without a keysym give only three parts and are left out.
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() >= 4 && parts[0] == QStringLiteral("keycode") && parts[2] == QStringLiteral("="))
            keysyms.insert(parts[1].toInt(), parts[3]);
    }
    return keysyms;
}

// The first keysym of each X key code of a layout as libxkbcommon compiles
// it from the rules (`xkbcli compile-keymap`), apart from the X server: the
// keycodes section names the codes, the symbols section gives each name's
// levels.
QHash<int, QString> compiledFirstKeysyms(const QString& layout)
{
    QProcess compiler;
    compiler.start(QStringLiteral("xkbcli"), {QStringLiteral("compile-keymap"), QStringLiteral("--layout"), layout});
    // Failure gives an empty table, which the test rejects before comparing any letter.
    if (!compiler.waitForFinished(20000) || compiler.exitCode() != 0)
        return {};
    const QString keymap = QString::fromUtf8(compiler.readAllStandardOutput());
    QHash<QString, int> codes;
    // Matches lines such as "<AC01> = 38;", storing 38 under AC01. Alias lines start with a word
    // instead of "<" and do not match.
    static const QRegularExpression codeLine(QStringLiteral(R"(^\s*<([^>]+)>\s*=\s*(\d+)\s*;)"),
        QRegularExpression::MultilineOption);
    for (auto match = codeLine.globalMatch(keymap); match.hasNext();) {
        const auto found = match.next();
        codes.insert(found.captured(1), found.captured(2).toInt());
    }
    QHash<int, QString> keysyms;
    // From "key <AC01> { [ a, A ] };" this takes AC01 and "a": whatever stands between the brace
    // and the first bracket is skipped, and the capture stops at the comma.
    static const QRegularExpression symbolLine(QStringLiteral(R"(^\s*key\s+<([^>]+)>\s*\{[^\[\n]*\[\s*([^,\s\]]+))"),
        QRegularExpression::MultilineOption);
    for (auto match = symbolLine.globalMatch(keymap); match.hasNext();) {
        const auto found = match.next();
        // Without this check a name that has no code would be stored under key code 0.
        if (codes.contains(found.captured(1)))
            keysyms.insert(codes.value(found.captured(1)), found.captured(2));
    }
    return keysyms;
}

TEST_F(HandlerX11Test, TheKeyTableAgreesWithTheServersLayouts)
{
    SKIP_WITHOUT_X();
    const struct {
        const char* layout;
        const char* letters;
        // In the order of the letters: de swaps the us codes of y and z (16, 6 becomes 6, 16),
        // while fr swaps those of a and q and moves z to 13.
        std::vector<quint16> codes;
    } cases[] = {
        {"us", "yzaq", {16, 6, 0, 12}},
        {"de", "yzaq", {6, 16, 0, 12}},
        {"fr", "yzaq", {16, 13, 12, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        setLayout(QString::fromUtf8(c.layout));
        ZRKeyCodeTable table(ZRKeyboardLayoutSource::x11());
        const QString letters = QString::fromUtf8(c.letters);
        for (qsizetype i = 0; i < letters.size(); ++i)
            EXPECT_EQ(table.keyCodeForCharacter(letters[i].unicode()), c.codes[size_t(i)]) << letters[i].toLatin1();
        // The keypad's digits win over the top row's.
        EXPECT_EQ(table.keyCodeForCharacter(u'1'), 83);

        // Every letter's key is the one the server's table (xmodmap) and the
        // layout compiled from the rules (xkbcli) list the letter first on.
        const QHash<int, QString> listed = xmodmapFirstKeysyms();
        const QHash<int, QString> compiled = compiledFirstKeysyms(QString::fromUtf8(c.layout));
        ASSERT_FALSE(listed.isEmpty());
        ASSERT_FALSE(compiled.isEmpty()) << "xkbcli compile-keymap gave no keymap";
        for (char16_t letter = u'a'; letter <= u'z'; ++letter) {
            const quint16 code = table.keyCodeForCharacter(letter);
            // Has to stop the test here, because the next line dereferences the evdev code found
            // for this key.
            ASSERT_NE(code, zr::keys::noKey) << char(letter);
            // X key codes are evdev codes plus 8: evdev 30, the A key on a us keyboard, is 38 in
            // both listings.
            const int keycode = int(*zr::keys::evdevCodeForKeyCode(code)) + 8;
            for (const auto* source : {&listed, &compiled}) {
                const xkb_keysym_t keysym =
                    xkb_keysym_from_name(source->value(keycode).toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
                // Compares characters instead of keysym names. A key code absent from a source
                // yields no character and fails, as does a key that lists the capital first.
                EXPECT_EQ(xkb_keysym_to_utf32(keysym), char32_t(letter))
                    << char(letter) << " at " << keycode << (source == &listed ? " (xmodmap)" : " (xkbcli)");
            }
        }
    }
}

} // namespace
