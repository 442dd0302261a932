#include "platform/core/ZRLog.h"
#include "platform/keyboard/ZRKeyboard.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zr::keys::noKey;

struct LayoutCase {
    const char* layout;
    const char* variant;
    const char* characters;  // UTF-8
    std::vector<quint16> codes;
};

TEST(KeyCodeTableTest, CharactersMapToTheirKeysOnTheLayout)
{
    const LayoutCase cases[] = {
        // us: letters at their places, the keypad's digits over the top row's
        {"us", "", "azyqv1\r", {0, 6, 16, 12, 9, 83, 76}},
        // de: y and z swapped
        {"de", "", "zyqa\xc3\xb6", {16, 6, 12, 0, 41}},
        // fr: a and q swapped, the top row types no digits
        {"fr", "", "aqzw\xc3\xa9", {12, 0, 13, 6, 19}},
        // ru: Cyrillic letters, no Latin ones
        {"ru", "", "\xd0\xbc\xd1\x84v", {9, 0, noKey}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.layout);
        ZRKeyCodeTable table(ZRKeyboardLayoutSource::fromNames(QString::fromUtf8(c.layout), QString::fromUtf8(c.variant)));
        const QString characters = QString::fromUtf8(c.characters);
        ASSERT_EQ(qsizetype(c.codes.size()), characters.size());
        for (qsizetype i = 0; i < characters.size(); ++i) {
            SCOPED_TRACE(characters.mid(i, 1).toStdString());
            EXPECT_EQ(table.keyCodeForCharacter(characters[i].unicode()), c.codes[size_t(i)]);
        }
        EXPECT_EQ(table.keyCodeForCharacter(0), noKey);
    }
}

// A layout source that counts its reads and fails the first `failures`.
class CountingLayoutSource : public ZRKeyboardLayoutSource {
public:
    explicit CountingLayoutSource(int failures, std::function<void()> duringRead = {})
        : m_failures(failures), m_duringRead(std::move(duringRead))
    {
    }
    std::optional<ZRKeyCharacters> read() override
    {
        const int read = ++reads;
        if (m_duringRead)
            m_duringRead();
        if (read <= m_failures)
            return std::nullopt;
        ZRKeyCharacters characters{};
        characters[0] = u'x';
        characters[5] = u'x';
        characters[9] = u'v';
        return characters;
    }
    std::atomic<int> reads = 0;

private:
    const int m_failures;
    std::function<void()> m_duringRead;
};

TEST(KeyCodeTableTest, ANotYetReadableLayoutIsTriedAgainThenKept)
{
    auto source = std::make_shared<CountingLayoutSource>(2);
    ZRKeyCodeTable table(source);
    EXPECT_EQ(table.keyCodeForCharacter(u'v'), noKey);
    EXPECT_EQ(table.keyCodeForCharacter(u'v'), noKey);
    EXPECT_FALSE(table.isBuilt());
    EXPECT_EQ(table.keyCodeForCharacter(u'v'), 9);
    // The higher of two keys typing the same character.
    EXPECT_EQ(table.keyCodeForCharacter(u'x'), 5);
    EXPECT_EQ(table.keyCodeForCharacter(u'q'), noKey);
    EXPECT_EQ(source->reads.load(), 3);
}

TEST(KeyCodeTableTest, ThreadsAskingAtOnceBuildTheTableOnce)
{
    constexpr int threads = 8;
    std::atomic<int> arrived = 0;
    // The first read holds on until every thread is inside its look-up, so
    // without the lock each of them would read the layout.
    auto source = std::make_shared<CountingLayoutSource>(0, [&] {
        while (arrived.load() < threads)
            std::this_thread::yield();
    });
    ZRKeyCodeTable table(source);
    std::vector<std::thread> workers;
    std::atomic<int> right = 0;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            ++arrived;
            if (table.keyCodeForCharacter(u'v') == 9)
                ++right;
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(source->reads.load(), 1);
    EXPECT_EQ(right.load(), threads);
}

TEST(KeyCodeTableTest, WithoutAnXDisplayNoLayoutReadsAndTheReasonIsLogged)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QStringList lines;
    std::mutex mutex;
    zr::log::setSink([&](ZRLogFlag, const QString& line) {
        const std::lock_guard lock(mutex);
        lines.append(line);
    });
    ZRKeyCodeTable table(ZRKeyboardLayoutSource::x11());
    EXPECT_EQ(table.keyCodeForCharacter(u'v'), noKey);
    EXPECT_FALSE(table.isBuilt());
    zr::log::flush();
    zr::log::setSink({});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    EXPECT_TRUE(lines.join('\n').contains("TISCopyCurrentKeyboardLayoutInputSource returned NULL"));
}

TEST(KeyCodeTableTest, TheFixedPlacesOfTheNamedKeys)
{
    const std::pair<quint16, quint16> places[] = {{0, 30}, {36, 28}, {123, 105}, {124, 106}, {126, 103}, {9, 47}};
    for (const auto& [code, evdev] : places)
        EXPECT_EQ(zr::keys::evdevCodeForKeyCode(code), evdev) << code;
    EXPECT_FALSE(zr::keys::evdevCodeForKeyCode(127).has_value());
    EXPECT_FALSE(zr::keys::evdevCodeForKeyCode(noKey).has_value());
    EXPECT_EQ(zr::keys::usKeyCodeForLetter(u'V'), 9);
    EXPECT_FALSE(zr::keys::usKeyCodeForLetter(u'1').has_value());
}

} // namespace
