// Interface sounds: the library's setting, the playlist that keeps each
// sound until it has finished, the WAV resource itself, and the
// application's full-screen test.

#include "ZRFoundation/views/sound/ZRSoundEffects.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/support/TestSupport.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSoundEffect>
#include <QWidget>

namespace {

// A player that only records: the test says when it has finished.
struct RecordingPlayer final : ZRSoundPlayer {
    struct Log {
        QStringList loaded;
        std::vector<std::function<void(bool)>> playing;
    };
    // The player is handed to the controller as a unique_ptr, so the test can't keep hold of it.
    // The shared log is what both sides can still reach after that.
    explicit RecordingPlayer(std::shared_ptr<Log> log)
        : log(std::move(log))
    {
    }
    // Reports success without opening the file, so these tests need neither an audio device nor a
    // decodable sound.
    bool load(const QString& path) override
    {
        log->loaded.append(path);
        return true;
    }
    // The callback is stored instead of called, so a sound counts as still playing until the test
    // invokes its entry.
    void play(std::function<void(bool)> finished) override { log->playing.push_back(std::move(finished)); }
    std::shared_ptr<Log> log;
};

class SoundEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = zr::test::openFreshDefaultLibrary();
        ASSERT_TRUE(library);
        // The lambda copies the shared pointer and not the fixture, so each player made by the
        // factory writes to this test's log.
        ZRSoundController::sharedSoundController().setPlayerFactory(
            [log = log] { return std::make_unique<RecordingPlayer>(log); });
    }
    void TearDown() override
    {
        // The controller is shared by all tests, so sounds left playing must be finished here or
        // they would show up in the next test's playlist. Entries a test has already finished are
        // null and are skipped.
        for (auto& finish : log->playing)
            if (finish)
                finish(false);
        zr::test::runMainLoopUntil([] { return ZRSoundController::sharedSoundController().playlist().isEmpty(); });
        ZRSoundController::sharedSoundController().setPlayerFactory(nullptr);
        library.reset();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    }

    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<RecordingPlayer::Log> log = std::make_shared<RecordingPlayer::Log>();
};

TEST(SoundSetting, TheBooleanReadingOfATextTable)
{
    struct Case {
        const char* text;
        bool on;
    };
    // Leading blanks are ignored, and a single "T" or a digit such as "9" is enough for on. "-1"
    // and "on" read as off, like empty or blank text.
    const Case cases[] = {{"YES", true}, {"yes", true}, {"  true", true}, {"T", true}, {"1", true}, {"9", true},
        {"NO", false}, {"0", false}, {"false", false}, {"", false}, {"  ", false}, {"-1", false}, {"on", false}};
    for (const Case& c : cases)
        EXPECT_EQ(zr::sound::textReadsAsTrue(QString::fromLatin1(c.text)), c.on) << '"' << c.text << '"';
}

TEST_F(SoundEffectsTest, TheErrorSoundPlaysUnlessTheLibrarySaysNo)
{
    struct Case {
        QString value;
        bool plays;
    };
    // The null value has to come first: it stands for a library without the setting, and once a
    // later case has stored a value the key stays set.
    const Case cases[] = {{QString(), true}, {QStringLiteral("YES"), true}, {QStringLiteral("NO"), false},
        {QStringLiteral("0"), false}, {QStringLiteral("1"), true}};
    for (const Case& c : cases) {
        if (!c.value.isNull())
            ASSERT_TRUE(library->setMetadataValue(c.value, ZRPlayAudioEffectsKey));
        // Cleared for each case so that the size is 0 or 1. The callbacks in playing pile up
        // instead and are finished in TearDown.
        log->loaded.clear();
        zr::sound::playErrorSound();
        EXPECT_EQ(log->loaded.size(), c.plays ? 1 : 0) << c.value.toStdString();
        if (c.plays && !log->loaded.isEmpty())
            EXPECT_TRUE(log->loaded.front().endsWith(QLatin1String("/Sounds/error.wav"))) << log->loaded.front().toStdString();
    }
}

TEST_F(SoundEffectsTest, EachSoundStaysInThePlaylistUntilItHasFinished)
{
    ZRSoundController& controller = ZRSoundController::sharedSoundController();
    controller.playSoundWithName(QStringLiteral("no-such-sound"), QStringLiteral("caf"));
    EXPECT_TRUE(log->loaded.isEmpty());
    EXPECT_TRUE(controller.playlist().isEmpty());

    // Asking for "caf" still starts the error sound, and the same name asked for twice gives two
    // entries in the playlist.
    controller.playSoundWithName(QStringLiteral("error"), QStringLiteral("caf"));
    controller.playSoundWithName(QStringLiteral("error"), QStringLiteral("wav"));
    ASSERT_EQ(log->playing.size(), 2u);
    EXPECT_EQ(controller.playlist().size(), 2);

    // Taking the callback out leaves null behind, so TearDown does not finish the same sound
    // twice.
    std::exchange(log->playing[0], nullptr)(true);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return controller.playlist().size() == 1; }));
    // A sound that ends with false must leave the playlist just as one that ends with true.
    std::exchange(log->playing[1], nullptr)(false);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return controller.playlist().isEmpty(); }));
}

TEST(SoundResource, TheErrorSoundIsAWAVThatSoxAndQtRead)
{
    const QString path = ZRBundle::mainBundle()->pathForResource(QStringLiteral("error"), QStringLiteral("wav"), QStringLiteral("Sounds"));
    ASSERT_FALSE(path.isNull());
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-t"), path});
    ASSERT_TRUE(soxi.waitForFinished(30000));
    EXPECT_EQ(soxi.readAllStandardOutput().trimmed(), QByteArray("wav"));

    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(path));
    // QSoundEffect loads its source asynchronously, so its status means something only once it has
    // left Null and Loading.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return effect.status() != QSoundEffect::Loading && effect.status() != QSoundEffect::Null; }));
    EXPECT_NE(effect.status(), QSoundEffect::Error);
}

TEST(ApplicationFullScreen, FollowsTheMainWindow)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return window.isVisible(); }));
    EXPECT_FALSE(zr::sound::applicationIsFullScreen());
    window.showFullScreen();
    // The window system may apply the new state later, so the answer is polled while the main loop
    // runs.
    EXPECT_TRUE(zr::test::runMainLoopUntil([] { return zr::sound::applicationIsFullScreen(); }));
    window.showNormal();
    EXPECT_TRUE(zr::test::runMainLoopUntil([] { return !zr::sound::applicationIsFullScreen(); }));
}

} // namespace
