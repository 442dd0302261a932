#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QWidget;

// Library metadata: sound effects are on unless it reads as false.
inline const QString ZRPlayAudioEffectsKey = QStringLiteral("play_audioeffects");

// One sound that plays once. `finished` is called once when it has stopped,
// with YES when it played to its end.
class ZRSoundPlayer {
public:
    virtual ~ZRSoundPlayer() = default;
    // NO when the file cannot be loaded as a sound.
    virtual bool load(const QString& path) = 0;
    virtual void play(std::function<void(bool finished)> finished) = 0;
};

// The shared player of interface sounds: each sound is kept in the playlist
// until it has finished. Main thread.
class ZRSoundController {
public:
    using PlayerFactory = std::function<std::unique_ptr<ZRSoundPlayer>()>;

    static ZRSoundController& sharedSoundController();

    // Plays the resource "name.type" of the main bundle, looked up as named
    // and then, for a type the player cannot play, as "name.wav". Nothing
    // without such a resource or when it cannot be loaded.
    void playSoundWithName(const QString& name, const QString& type);
    // The player's notice: the sound leaves the playlist, whatever the flag.
    void soundDidFinishPlaying(const ZRSoundPlayer* sound, bool finished);

    QList<const ZRSoundPlayer*> playlist() const;
    // Tests put their own players in place; an empty factory restores the
    // real one (QSoundEffect).
    void setPlayerFactory(PlayerFactory factory);

private:
    ZRSoundController();

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<ZRSoundPlayer>> m_playlist;
    PlayerFactory m_factory;
};

namespace zr::sound {

// The platform's boolean reading of a text: after leading blanks it begins
// with Y, y, T, t or a digit 1 to 9.
bool textReadsAsTrue(const QString& text);
// Whether the default library lets sounds play ("play_audioeffects": none
// means on).
bool soundEffectsEnabled();
// The sound when the library lets sounds play.
void playSoundWithName(const QString& name, const QString& type);
// The error sound: "error" of type "caf".
void playErrorSound();

// Whether the application is in full screen: its main window (the active
// window, else the first visible top-level window) is.
bool applicationIsFullScreen();

} // namespace zr::sound
