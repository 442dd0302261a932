/*
 * Builds error recovery options that quit the program or show the library folder, and carries out
 * both actions. Quitting goes through a replaceable function, and showing a folder goes over a
 * replaceable D-Bus connection, with opening the folder as the fallback. Both replacements are
 * kept in function-local statics guarded by one mutex, which is held only while they are copied or
 * replaced.
 */
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRTexts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include <mutex>

namespace zr::views {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

std::mutex terminatorMutex;

// Built on first use, so it is ready even during static initialisation elsewhere. Callers hold
// terminatorMutex while using the reference.
std::function<void()>& chosenTerminator()
{
    static std::function<void()> terminator;
    return terminator;
}

std::function<QDBusConnection()>& chosenBus()
{
    static std::function<QDBusConnection()> bus;
    return bus;
}

bool fileManagerAvailable(const QDBusConnection& bus)
{
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return false;
    if (interface->isServiceRegistered(fileManagerService).value())
        return true;
    // A file manager that is not running still counts if the bus can start it on demand; the call
    // itself then launches it.
    return interface->activatableServiceNames().value().contains(fileManagerService);
}

} // namespace

void terminateApplication()
{
    std::function<void()> terminator;
    {
        const std::lock_guard lock(terminatorMutex);
        // The copy is called after the lock is released, since a terminator that sets another one
        // would otherwise deadlock on this non-recursive mutex.
        terminator = chosenTerminator();
    }
    if (terminator)
        terminator();
    else
        QCoreApplication::quit();
}

void setApplicationTerminator(std::function<void()> terminator)
{
    const std::lock_guard lock(terminatorMutex);
    chosenTerminator() = std::move(terminator);
}

void setFileManagerBus(std::function<QDBusConnection()> bus)
{
    const std::lock_guard lock(terminatorMutex);
    chosenBus() = std::move(bus);
}

bool revealInFileManager(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QUrl folder = QUrl::fromLocalFile(path);
    std::function<QDBusConnection()> chosen;
    {
        const std::lock_guard lock(terminatorMutex);
        chosen = chosenBus();
    }
    QDBusConnection bus = chosen ? chosen() : QDBusConnection::sessionBus();
    if (bus.isConnected() && fileManagerAvailable(bus)) {
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService,
            QStringLiteral("/org/freedesktop/FileManager1"), fileManagerService, QStringLiteral("ShowItems"));
        call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
        // Not waited for: the file manager answers when it has shown the window.
        if (bus.send(call))
            return true;
        ZRLogWarning(QStringLiteral("The file manager could not be asked to show %1").arg(path));
    }
    return ZRErrorRecoveryOptions::openURL(folder);
}

void addQuitApplicationOption(ZRErrorRecoveryOptions& options)
{
    options.addOption(ui::localized("Quit"), [] {
        terminateApplication();
        return true;
    });
}

void addRevealLibraryOption(ZRErrorRecoveryOptions& options, bool terminate)
{
    // The flag is captured by value because the handler can run after this function has returned.
    // Revealing comes before quitting, and its result is ignored, so a failed reveal does not hold
    // up the quit.
    options.addOption(ui::localized(terminate ? "Quit and Reveal Library" : "Reveal Library"), [terminate] {
        const QString folder = ZRLibraryLocations::sharedLibraryDBDirectory();
        if (!folder.isEmpty())
            revealInFileManager(folder);
        if (terminate)
            terminateApplication();
        return true;
    });
}

} // namespace zr::views
