// One computer of the end-to-end peer sync check, as a long-running process:
// its user's folders come from the environment (HOME and the XDG folders the
// check sets), its library lives in HOME/Library.tomely3, its shared folder in
// HOME/Shared, its TLS identity is this computer's own (made below HOME), its
// passwords are kept in the in-memory store unless TOMELY_PEER_E2E_KEYRING is
// set (then in the Secret Service the check runs) or TOMELY_PEER_E2E_LASTING
// is (then in a file below HOME, so that a computer killed and started again
// still knows its pairings, as it would with the desktop's keyring). It serves
// its shared folder on 127.0.0.1 and knows the others through the peer browser.
// With TOMELY_PEER_E2E_AVAHI set it announces and browses through the Avahi
// daemon of the system bus instead and serves on every address: the others
// are then found as a network finds them, by a ".local" host name and the
// addresses it resolved to.
//
//   sync_e2e_peer ID [GLOBAL-ID]
//
// It prints "ready PORT DATABASE" once its server listens, then reads one command a
// line from stdin and answers on stdout (each answer one line, starting with
// the command's name; events, such as the host being asked, come as they
// happen):
//
//   meet ID PORT          the computer ID is at PORT of 127.0.0.1; tell it of us
//   link ID               ask ID to pair: "code NNNN", later "linked ID 0|1 CODE"
//   host approve|deny|hold  how the user here answers a pairing request (a
//                         request held so far gets the new answer)
//   sync ID [TAG]         the whole sync with ID, its pull included: "synced
//                         ID STATE ERROR", after TAG and a space when given
//   state ID              link and sync states, port, sync error and what is
//                         stored for ID
//   revoke ID             ID forgets this computer
//   move ID PORT          ID was found again at another port (as a service
//                         browser reports it)
//   answer ID             send ID an approval of a pairing, asked for or not
//   sql STATEMENT         one statement through the library's connection
//   edit SEED COUNT       COUNT random edits drawn from SEED, as the library
//                         check's program makes them: "edited 0|1"
//   retitle UUID TITLE STAMP  a publication's new title, its change dated
//                         STAMP (seconds since 1970): "retitled 0|1"
//   quit
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerFileAccessController.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/discovery/ZRServiceBrowser.h"
#include "platform/discovery/ZRServicePublisher.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/sync/e2e/SeededEdits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using zr::test::storage::TestLibraryStore;
using namespace std::chrono_literals;

std::mutex outputLock;

void say(const QString& line)
{
    const std::lock_guard lock(outputLock);
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString describe(const ZRError& error)
{
    if (error.isNull())
        return QStringLiteral("-");
    return QStringLiteral("%1/%2/%3").arg(error.domain()).arg(error.code()).arg(error.localizedDescription().simplified());
}

QString homeFolder()
{
    return qEnvironmentVariable("HOME");
}

QString userOf(const QString& id)
{
    return ZRLibraryPeer::userName(ZRLibraryFileServerServerType, id);
}

// A secret store that outlives the process: one JSON file below HOME,
// written whole (0600) on every change. Only this check's computers use it.
class LastingSecretStore : public ZRSecretStore {
public:
    explicit LastingSecretStore(QString path)
        : m_path(std::move(path))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject services = QJsonDocument::fromJson(file.readAll()).object();
        for (auto service = services.begin(); service != services.end(); ++service) {
            const QJsonObject accounts = service.value().toObject();
            for (auto account = accounts.begin(); account != accounts.end(); ++account)
                m_items[service.key()][account.key()] = QByteArray::fromBase64(account.value().toString().toLatin1());
        }
    }
    std::optional<QByteArray> secret(const QString& service, const QString& account) override
    {
        const std::lock_guard lock(m_lock);
        const QHash<QString, QByteArray> accounts = m_items.value(service);
        const auto found = accounts.constFind(account);
        if (found == accounts.cend())
            return std::nullopt;
        return *found;
    }
    bool setSecret(const QString& service, const QString& account, const QByteArray& secret, const QString&) override
    {
        const std::lock_guard lock(m_lock);
        m_items[service][account] = secret;
        return save();
    }
    bool removeSecret(const QString& service, const QString& account) override
    {
        const std::lock_guard lock(m_lock);
        if (m_items.contains(service))
            m_items[service].remove(account);
        return save();
    }
    QStringList accounts(const QString& service) override
    {
        const std::lock_guard lock(m_lock);
        QStringList names = m_items.value(service).keys();
        names.sort();
        return names;
    }

private:
    bool save()
    {
        QJsonObject services;
        for (auto service = m_items.cbegin(); service != m_items.cend(); ++service) {
            QJsonObject accounts;
            for (auto account = service->cbegin(); account != service->cend(); ++account)
                accounts.insert(account.key(), QString::fromLatin1(account.value().toBase64()));
            services.insert(service.key(), accounts);
        }
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(services).toJson(QJsonDocument::Compact));
        return file.commit();
    }

    QString m_path;
    std::mutex m_lock;
    QHash<QString, QHash<QString, QByteArray>> m_items;
};

// The host's dialog, answered as the check says; a request the user has
// not answered yet waits for the next answer given.
class ScriptedHost : public ZRLibraryFileServerPermissionDelegate {
public:
    void didRequestPermissionForPeer(const std::shared_ptr<ZRServedPeer>& peer, const QString& code,
        std::function<void(unsigned)> completion) override
    {
        say(QStringLiteral("asked %1 %2").arg(peer->userName(), code));
        const QString mode = answer;
        if (mode == QLatin1String("approve"))
            completion(0);
        else if (mode == QLatin1String("deny"))
            completion(1);
        else
            held.append(std::move(completion));
    }
    void setAnswer(const QString& given)
    {
        answer = given;
        if (answer != QLatin1String("approve") && answer != QLatin1String("deny"))
            return;
        const auto waiting = std::exchange(held, {});
        for (const auto& completion : waiting)
            completion(answer == QLatin1String("approve") ? 0 : 1);
    }
    QList<std::function<void(unsigned)>> held;
    void didReceiveError(const ZRError& error) override { say(QStringLiteral("host-error %1").arg(describe(error))); }
    void didCancelPermissionRequestForPeer(const std::shared_ptr<ZRServedPeer>& peer) override
    {
        say(QStringLiteral("cancelled %1").arg(peer->userName()));
    }
    QString answer = QStringLiteral("hold");
};

class Computer {
public:
    Computer(QString id, std::shared_ptr<TestLibraryStore> store)
        : id(std::move(id))
        , store(std::move(store))
    {
    }

    bool start(ZRError* error)
    {
        const auto defaults = ZRUserDefaults::standardUserDefaults();
        defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
        defaults->setBool(false, ZRWifiOnlySyncingKey);
        const std::optional<ZRTLSIdentity> identity = ZRLibraryFileServer::thisComputersIdentity(error);
        if (!identity)
            return false;
        std::shared_ptr<ZRSecretStore> secrets;
        if (qEnvironmentVariableIsSet("TOMELY_PEER_E2E_KEYRING"))
            secrets = ZRSecretStore::defaultStore();
        else if (qEnvironmentVariableIsSet("TOMELY_PEER_E2E_LASTING"))
            secrets = std::make_shared<LastingSecretStore>(QDir(homeFolder()).filePath(QStringLiteral("secrets.json")));
        else
            secrets = std::make_shared<ZRMemorySecretStore>();
        here = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, secrets);
        remote = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, secrets);
        shared = QDir(homeFolder()).filePath(QStringLiteral("Shared"));
        QDir().mkpath(shared);

        ZRLibraryPeerBrowser::Configuration peers;
        peers.fileServerID = id;
        peers.permissionsAtRemotePeers = remote;
        peers.permissionsOnThisMachine = here;
        const bool overAvahi = qEnvironmentVariableIsSet("TOMELY_PEER_E2E_AVAHI");
        peers.makeServiceBrowser = [overAvahi] {
            return overAvahi ? ZRServiceBrowser::createDefault() : ZRServiceBrowser::createDirectAddress();
        };
        // Two computers on one local network, whatever this machine's routes.
        auto network = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
        network->setReachableViaLocalNetwork(true);
        peers.reachability = network;
        const QString sharedFolder = shared;
        const ZRTLSIdentity own = *identity;
        peers.makeController = [this, sharedFolder, own](const std::shared_ptr<ZRLibraryPeer>& peer)
            -> std::shared_ptr<ZRLibraryPeerController> {
            auto controller = ZRLibraryPeerFileAccessController::create(peer);
            if (!controller)
                return nullptr;
            controller->setPermissionsAtRemotePeers(remote);
            controller->setPermissionsOnThisMachine(here);
            controller->setClientIdentity(own);
            controller->setFileServer(server);
            controller->setSharedLibraryFileAccessController(ZRSharedLibraryFileAccessController::create(sharedFolder, id));
            return controller;
        };
        peers.sessionID = [this] { return server ? server->sessionID() : QString(); };
        browser = ZRLibraryPeerBrowser::create(peers);

        ZRLibraryFileServer::Configuration configuration;
        configuration.documentRoot = shared;
        configuration.peerUserName = userOf(id);
        configuration.libraryIdentifier = id;
        configuration.identity = own;
        configuration.permissionsOnThisMachine = here;
        configuration.permissionsAtRemotePeers = remote;
        configuration.peers = browser;
        configuration.defaults = defaults;
        configuration.sync = [this](const std::shared_ptr<ZRFileAccessController>& access, ZRError* failure) {
            return syncWith(access, failure);
        };
        configuration.localRevisions = [this] { return localRevisions(); };
        configuration.name = id;
        configuration.fileServerID = id;
        configuration.publisher = overAvahi ? ZRServicePublisher::createDefault() : ZRServicePublisher::createDirectAddress();
        configuration.systemDomainName = QStringLiteral("(none)");
        configuration.listenAddress = overAvahi ? QString() : QStringLiteral("127.0.0.1");
        configuration.firstPort = quint16(qEnvironmentVariableIntValue("TOMELY_PEER_E2E_PORT"));
        server = ZRLibraryFileServer::create(configuration);
        server->setPermissionDelegate(host);
        if (!server->start(error))
            return false;
        if (!server->checkSharedLibraryDirectories()) {
            *error = ZRError(QStringLiteral("SyncE2EPeer"), 1, QStringLiteral("cannot make the shared folders"));
            return false;
        }
        // Without a daemon the server's broadcast reaches only this
        // process's own browser, which takes from it the local peer it
        // advertises to the others.
        const QDeadlineTimer deadline(10000);
        while (!browser->localPeer() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!browser->localPeer()) {
            *error = ZRError(QStringLiteral("SyncE2EPeer"), 2, QStringLiteral("the browser took no local peer"));
            return false;
        }
        return true;
    }

    bool syncWith(const std::shared_ptr<ZRFileAccessController>& access, ZRError* failure)
    {
        // One run at a time: the pull the peer asks for and a sync started
        // here share the library.
        const std::lock_guard lock(syncLock);
        const auto engine = ZRRemoteLibraryManager::make();
        engine->setLibraryStoreCoordinator(store);
        // A run the engine declines (the peer's permission check failed) is
        // no sync: the server must not go on to ask the peer for its pull.
        auto aborted = std::make_shared<std::atomic<bool>>(false);
        const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerSyncAborted,
            ZRObjectReference::variant(access.get()), [aborted](const ZRNotification&) { aborted->store(true); });
        ZRError error;
        engine->syncWithFileAccessController(access, &error);
        ZRNotificationCenter::defaultCenter().removeObserver(token);
        engine->setLibraryStoreCoordinator(nullptr);
        if (error.isNull() && aborted->load()) {
            // The permission check's own failure, which it gave the peer.
            const auto peerAccess = std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(access);
            const auto peer = peerAccess ? peerAccess->peer() : nullptr;
            error = peer && !peer->syncError().isNull()
                ? peer->syncError()
                : ZRError(QStringLiteral("SyncE2EPeer"), 3, QStringLiteral("the sync was declined"));
        }
        if (!error.isNull()) {
            say(QStringLiteral("sync-error %1").arg(describe(error)));
            if (failure)
                *failure = error;
            return false;
        }
        return true;
    }

    QSet<QString> localRevisions() const
    {
        QSet<QString> names;
        for (const QString& name : QDir(QDir(shared).filePath(QStringLiteral("Patches"))).entryList(QDir::Files))
            names.insert(name);
        return names;
    }

    std::shared_ptr<ZRLibraryPeer> peer(const QString& other) const { return browser->peerWithUserName(userOf(other)); }

    std::shared_ptr<ZRLibraryPeerFileAccessController> controllerOf(const QString& other) const
    {
        const auto found = peer(other);
        return found ? std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(found->peerController()) : nullptr;
    }

    // A peer as this computer meets it at a port of 127.0.0.1.
    std::shared_ptr<ZRLibraryPeer> meet(const QString& other, int port)
    {
        auto made = ZRLibraryPeer::create(other, QStringLiteral("127.0.0.1"), ZRLibraryFileServerBonjourDomain,
            ZRLibraryFileServerServerType, other, port, {}, 0, browser);
        made->setAddress(QStringLiteral("127.0.0.1"));
        return browser->didAddCachedPeer(made);
    }

    void command(const QStringList& words, const QString& line)
    {
        const QString name = words.value(0);
        if (name == QLatin1String("meet") && words.size() == 3) {
            const auto met = meet(words.at(1), words.at(2).toInt());
            browser->advertiseSelfToPeer(met);
            say(QStringLiteral("met %1").arg(met->userName()));
        } else if (name == QLatin1String("host") && words.size() == 2) {
            say(QStringLiteral("host %1").arg(words.at(1)));
            host->setAnswer(words.at(1));
        } else if (name == QLatin1String("link") && words.size() == 2) {
            const auto found = peer(words.at(1));
            if (!found)
                return say(QStringLiteral("code none"));
            const QString other = words.at(1);
            const qint64 code = found->link([other](bool linked, const ZRError& error) {
                say(QStringLiteral("linked %1 %2 %3").arg(other).arg(linked ? 1 : 0).arg(describe(error)));
            });
            say(code == ZRLibraryPeer::notFound ? QStringLiteral("code none")
                                                : QStringLiteral("code %1").arg(QString::asprintf("%04d", int(code))));
        } else if (name == QLatin1String("sync") && (words.size() == 2 || words.size() == 3)) {
            const auto found = peer(words.at(1));
            const QString other = words.at(1);
            // A tag marks the answer, for a check that may give up on one.
            const QString tag = words.size() == 3 ? words.at(2) + QLatin1Char(' ') : QString();
            std::thread([this, found, other, tag] {
                if (!found)
                    return say(QStringLiteral("%1synced %2 none").arg(tag, other));
                found->setSyncError(ZRError());
                server->initiateSyncForPeer(found);
                // The pull the peer makes and the sync after it end later.
                const auto deadline = std::chrono::steady_clock::now() + 100s;
                while (found->syncState() != 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(20ms);
                say(QStringLiteral("%1synced %2 %3 %4").arg(tag, other).arg(found->syncState()).arg(describe(found->syncError())));
            }).detach();
        } else if (name == QLatin1String("state") && words.size() == 2) {
            const auto found = peer(words.at(1));
            const QString user = userOf(words.at(1));
            const auto pin = remote->pinnedCertificate(user);
            say(QStringLiteral("state %1 link=%2 sync=%8 port=%3 error=%4 here=%5 there=%6 pin=%7")
                    .arg(words.at(1))
                    .arg(found ? int(found->peerLinkState()) : -1)
                    .arg(found ? found->port() : -1)
                    .arg(found ? describe(found->syncError()) : QStringLiteral("-"))
                    .arg(here->passwordForAccount(user).value_or(QStringLiteral("-")))
                    .arg(remote->passwordForAccount(user).value_or(QStringLiteral("-")))
                    .arg(pin ? QString::fromLatin1(QCryptographicHash::hash(*pin, QCryptographicHash::Sha256).toHex().left(16))
                             : QStringLiteral("-"))
                    .arg(found ? int(found->syncState()) : -1)
                + QStringLiteral(" host=%1 addresses=%2")
                      .arg(found && !found->host().isEmpty() ? found->host() : QStringLiteral("-"),
                          found && !found->addresses().isEmpty() ? found->addresses().join(QLatin1Char(','))
                                                                  : QStringLiteral("-")));
        } else if (name == QLatin1String("revoke") && words.size() == 2) {
            const auto controller = controllerOf(words.at(1));
            if (!controller)
                return say(QStringLiteral("revoked none"));
            const QString other = words.at(1);
            controller->revokePermissions([other](const QVariantMap&, const ZRError& error) {
                say(QStringLiteral("revoked %1 %2").arg(other, describe(error)));
            });
        } else if (name == QLatin1String("move") && words.size() == 3) {
            const auto found = peer(words.at(1));
            if (!found)
                return say(QStringLiteral("moved none"));
            found->setPort(words.at(2).toInt());
            // As a browser's new resolution does: the next request goes to the new place.
            found->setFileAccessController(nullptr);
            say(QStringLiteral("moved %1 %2").arg(words.at(1)).arg(found->port()));
        } else if (name == QLatin1String("answer") && words.size() == 2) {
            // An approval sent unasked: only a pairing this computer's peer
            // requested, over the certificate it met then, may be approved.
            const auto controller = controllerOf(words.at(1));
            if (!controller)
                return say(QStringLiteral("answered none"));
            const QString other = words.at(1);
            controller->sendSyncPermissionAnswer(true, QString(), [other](const QVariantMap& answer, const ZRError& error) {
                say(QStringLiteral("answered %1 %2 %3")
                        .arg(other, describe(error),
                            QString::fromUtf8(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact))));
            });
        } else if (name == QLatin1String("sql") && line.size() > 4) {
            const bool done = store->executeSQL(line.mid(4), {});
            say(QStringLiteral("sql %1").arg(done ? 0 : 1));
        } else if (name == QLatin1String("edit") && words.size() == 3) {
            const bool done = zr::test::e2e::edit(*store, words.at(1).toUInt(), words.at(2).toInt(), QString());
            say(QStringLiteral("edited %1").arg(done ? 0 : 1));
        } else if (name == QLatin1String("retitle") && words.size() >= 4) {
            const QString title = words.mid(2, words.size() - 3).join(QLatin1Char(' '));
            const bool done = zr::test::e2e::retitle(*store, words.at(1), title, words.last().toDouble());
            say(QStringLiteral("retitled %1").arg(done ? 0 : 1));
        } else if (name == QLatin1String("quit")) {
            server->stop();
            say(QStringLiteral("bye"));
            QCoreApplication::exit(0);
        } else {
            say(QStringLiteral("unknown %1").arg(line));
        }
    }

    QString id;
    std::shared_ptr<TestLibraryStore> store;
    QString shared;
    std::shared_ptr<ZRPeerPermissionsManager> here;
    std::shared_ptr<ZRPeerPermissionsManager> remote;
    std::shared_ptr<ZRLibraryPeerBrowser> browser;
    std::shared_ptr<ZRLibraryFileServer> server;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::mutex syncLock;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || homeFolder().isEmpty()) {
        std::fprintf(stderr, "usage: sync_e2e_peer ID [GLOBAL-ID]\n");
        return 2;
    }
    const QString id = arguments.at(1);
    // The check keeps each computer's log for a failing run's reader.
    zr::log::setVerboseLogging(true);
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__PEER"));
    auto store = TestLibraryStore::make(QDir(homeFolder()).filePath(QStringLiteral("Library.tomely3")));
    ZRError error;
    if (!store->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    if (arguments.size() > 2
        && !ZRLibraryProperties::_libraryDatabasePropertiesAtPath(store->databasePath(), arguments.at(2), QString(), true)) {
        std::fprintf(stderr, "cannot set the global id\n");
        return 1;
    }
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(store);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(store);
    ZRDatabaseMerging::sharedInstance();

    Computer computer(id, store);
    if (!computer.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(describe(error)));
        return 1;
    }
    say(QStringLiteral("ready %1 %2").arg(computer.server->port()).arg(store->databasePath()));

    // Commands arrive on their own thread and run on the main one; the
    // process ends when stdin closes, so a dead check leaves nothing behind.
    std::thread reader([&computer] {
        std::string text;
        while (std::getline(std::cin, text)) {
            const QString line = QString::fromStdString(text).trimmed();
            if (line.isEmpty())
                continue;
            QMetaObject::invokeMethod(qApp, [&computer, line] {
                computer.command(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), line);
            }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    reader.detach();
    const int status = QCoreApplication::exec();
    computer.server->stop();
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
    store->closeDatabase();
    std::fflush(stdout);
    std::_Exit(status);
}
