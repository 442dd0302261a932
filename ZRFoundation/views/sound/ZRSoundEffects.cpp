/*
 * Plays sounds from the bundle's Sounds folder and keeps each player alive until it is done. The
 * functions in zr::sound check the library's setting and pass on to the shared controller, which
 * finds the file, makes a player and puts it in the playlist that owns it. When the player reports
 * its end or a failure, a queued call on the application's thread takes it out again. One lock
 * guards the playlist and the factory, and it is not held while a player loads, starts or is
 * destroyed.
 */
#include "ZRFoundation/views/sound/ZRSoundEffects.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

// A sound effect loaded from a file. QSoundEffect reads the file itself, so
// the sound does not depend on the file staying where it is only while loading.
class ZRQtSoundPlayer final : public ZRSoundPlayer {
public:
    // QSoundEffect may still be loading on return, so true means only that no error is known yet.
    // A later one comes through statusChanged in play().
    bool load(const QString& path) override
    {
        m_effect.setSource(QUrl::fromLocalFile(path));
        return m_effect.status() != QSoundEffect::Error;
    }

    void play(std::function<void(bool finished)> finished) override
    {
        m_finished = std::move(finished);
        // The signal comes at the start as well as at the end; only the change to not playing
        // counts as finished.
        QObject::connect(&m_effect, &QSoundEffect::playingChanged, &m_effect, [this] {
            if (!m_effect.isPlaying())
                report(true);
        });
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
            if (m_effect.status() == QSoundEffect::Error)
                report(false);
        });
        m_effect.play();
    }

private:
    void report(bool finished)
    {
        if (!m_finished)
            return;
        // The notice lets the player go: nothing of it is touched afterwards.
        auto notice = std::move(m_finished);
        // A moved-from std::function has no specified content. Clearing it makes the test above
        // reliable, so one play() gives at most one notice.
        m_finished = nullptr;
        notice(finished);
    }

    QSoundEffect m_effect;
    std::function<void(bool)> m_finished;
};

} // namespace

ZRSoundController& ZRSoundController::sharedSoundController()
{
    static ZRSoundController* shared = new ZRSoundController();
    return *shared;
}

ZRSoundController::ZRSoundController()
{
    // Room for ten at once without reallocation, not a limit.
    m_playlist.reserve(10);
}

void ZRSoundController::setPlayerFactory(PlayerFactory factory)
{
    std::lock_guard guard(m_lock);
    m_factory = std::move(factory);
}

void ZRSoundController::playSoundWithName(const QString& name, const QString& type)
{
    const std::shared_ptr<const ZRBundle> bundle = ZRBundle::mainBundle();
    QString path = bundle->pathForResource(name, type, QStringLiteral("Sounds"));
    // error.caf, if missing, is looked for as error.wav. A type of "WAV" in any case gets no
    // second search, and with no file found the call stays silent.
    if (path.isNull() && type.compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
        path = bundle->pathForResource(name, QStringLiteral("wav"), QStringLiteral("Sounds"));
    if (path.isNull())
        return;
    PlayerFactory factory;
    {
        // Copied so that the factory runs outside the lock. An empty factory means the Qt player.
        std::lock_guard guard(m_lock);
        factory = m_factory;
    }
    std::unique_ptr<ZRSoundPlayer> player = factory ? factory() : std::make_unique<ZRQtSoundPlayer>();
    if (!player || !player->load(path))
        return;
    ZRSoundPlayer* sound = player.get();
    {
        // Owned by the playlist before it starts, so the player outlives this call and its finish
        // notice finds it there. The raw pointer was taken earlier because the move empties
        // player.
        std::lock_guard guard(m_lock);
        m_playlist.push_back(std::move(player));
    }
    sound->play([this, sound](bool finished) {
        // Let the player finish its own notice before it goes.
        QMetaObject::invokeMethod(qApp, [this, sound, finished] { soundDidFinishPlaying(sound, finished); }, Qt::QueuedConnection);
    });
}

void ZRSoundController::soundDidFinishPlaying(const ZRSoundPlayer* sound, bool /*finished*/)
{
    // Declared outside the locked block, so the player is destroyed after the lock is released.
    std::unique_ptr<ZRSoundPlayer> leaving;
    {
        std::lock_guard guard(m_lock);
        // The pointer is only compared, not followed, so a notice for a player already removed
        // does nothing.
        const auto found = std::find_if(m_playlist.begin(), m_playlist.end(), [sound](const auto& p) { return p.get() == sound; });
        if (found == m_playlist.end())
            return;
        leaving = std::move(*found);
        m_playlist.erase(found);
    }
}

// A snapshot: the list does not own the players, and a pointer is good only until its sound
// finishes.
QList<const ZRSoundPlayer*> ZRSoundController::playlist() const
{
    std::lock_guard guard(m_lock);
    QList<const ZRSoundPlayer*> sounds;
    for (const auto& player : m_playlist)
        sounds.append(player.get());
    return sounds;
}

namespace zr::sound {

// Only the first character after leading blanks decides: " yes", "True" and "10" are true, "no",
// "0" and "01" are false.
bool textReadsAsTrue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QChar first = trimmed.front();
    return first == u'Y' || first == u'y' || first == u'T' || first == u't' || (first >= u'1' && first <= u'9');
}

bool soundEffectsEnabled()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const QString value = library ? library->metadataValueForKey(ZRPlayAudioEffectsKey) : QString();
    // On by default: without a library or a stored value sounds play, and a stored "NO" turns them
    // off.
    return value.isNull() || textReadsAsTrue(value);
}

// The setting is tested only here; calling the controller directly plays regardless.
void playSoundWithName(const QString& name, const QString& type)
{
    if (soundEffectsEnabled())
        ZRSoundController::sharedSoundController().playSoundWithName(name, type);
}

void playErrorSound()
{
    playSoundWithName(QStringLiteral("error"), QStringLiteral("caf"));
}

bool applicationIsFullScreen()
{
    QWidget* main = QApplication::activeWindow();
    // With no active window, as when another application is in front, the first visible top-level
    // window without a parent is judged instead. If there is none, the answer is false.
    if (!main) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow() && !window->parentWidget()) {
                main = window;
                break;
            }
        }
    }
    return main && zr::views::isFullScreen(main);
}

} // namespace zr::sound
