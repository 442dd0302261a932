/*
 * Provides the two sides of the online peer tests: a Python service on a loopback port, and a
 * machine with its own library folder, keyring and signed-in client. The service can be questioned
 * directly, past the client under test, to see what really reached it. A machine is driven through
 * start(), then refreshes and announced edits, then stop(), and can be started again on the same
 * folder. Because the coordinators, library root and default secret store are process-wide,
 * start() points them at its machine and only one may run at a time.
 */
#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/online/files/ZRTomelyOnlineHostedFiles.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zr::test::online {

using namespace std::chrono_literals;

// The collections peer (Python, with python-jsonpatch applying the patches
// and python3-multipart reading the uploads) on a loopback port, ended by its
// own process handle.
class CollectionsPeer : public zr::test::LoopbackPythonPeer {
public:
    explicit CollectionsPeer(const QString& email)
        : LoopbackPythonPeer(zr::test::fixturesPath() + QStringLiteral("/online/collections_peer.py"), {email})
    {
    }
    // The test's side door: another user's edit, a dropped record, the state.
    QJsonDocument side(const QByteArray& method, const QString& what, const QJsonObject& body = {}) const
    {
        // The request is sent synchronously, so the answer is the service's state at that moment.
        // An answer that isn't JSON yields a null document, which the callers below see as an
        // empty object or array.
        ZRHTTPRequest request(QUrl(baseURL().toString() + QStringLiteral("/_peer/") + what));
        request.method = method;
        if (!body.isEmpty()) {
            request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
            request.setHeader("Content-Type", "application/json");
        }
        return QJsonDocument::fromJson(zr::http::send(request).data);
    }
    QJsonArray records(const QString& collection) const
    {
        // The state is an object keyed by collection UUID; an unknown collection gives an empty
        // array.
        return side("GET", QStringLiteral("state")).object().value(collection).toArray();
    }
    QJsonObject record(const QString& collection, const QString& uuid) const
    {
        // Fetches the whole state on each call, which lets tests poll it inside a wait. A record
        // that isn't there comes back as an empty object, so its fields read as empty strings or
        // zero.
        for (const QJsonValue& value : records(collection))
            if (value.toObject().value(QStringLiteral("public_uuid")).toString() == uuid)
                return value.toObject();
        return {};
    }
    // Every hosted file by its URL: name, type, size.
    QJsonObject files() const { return side("GET", QStringLiteral("files")).object(); }
};

// One machine: its own library folder, its own keyring and its own client
// signed in to the shared service. The stores of the process are shared
// objects, so one machine runs at a time; each start opens its library from
// what it stored before, as a restarted program would.
class PeerMachine {
public:
    PeerMachine(QString root, QString email)
        : m_root(std::move(root))
        , m_email(std::move(email))
    {
    }
    // Calling stop() again after an explicit stop does no harm: the pointers are null by then and
    // only the coordinators are reset once more.
    ~PeerMachine() { stop(); }

    // Opens the library and signs in. The order matters: the machine's keyring is in place before
    // the client is created, and the old coordinators are dropped and the root set before new ones
    // are asked for, or they could belong to the previous machine's folder. GoogleTest's fatal
    // assertions need a void function, so nothing is returned, and a failed one ends start()
    // alone.
    void start(const QUrl& service)
    {
        ZRSecretStore::setDefaultStore(m_secrets);
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory(m_root);
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        ZRError error;
        library = ZRLibraryStoreCoordinator::defaultCoordinator();
        ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
        ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        // Publications come from two databases: the user's own from the library, and the copies in
        // shared collections, with their files, from the non-resident one. A controller of an
        // unexpected type casts to null, and the assertion below catches all four at once.
        libraryPublications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
        copies = std::dynamic_pointer_cast<ZRPublicationsController>(
            nonResident->controllerOfClass(ZRPublicationsController::controllerClassName));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            nonResident->controllerOfClass(ZRCollectionsController::controllerClassName));
        pdfs = std::dynamic_pointer_cast<ZRPDFsController>(nonResident->controllerOfClass(ZRPDFsController::controllerClassName));
        ASSERT_TRUE(libraryPublications && copies && collections && pdfs);
        client = ZRTomelyOnlineClient::create(service);
        ASSERT_TRUE(client);
        client->setClientID(QStringLiteral("peer-client"));
        client->setClientSecret(QStringLiteral("peer-client-dummy-secret"));
        bool done = false;
        ZRError failure;
        client->logInWithEmail(m_email, QStringLiteral("any password"), [&] { done = true; },
            [&](const ZRError& e) {
                failure = e;
                done = true;
            });
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, 30s));
        ASSERT_FALSE(failure) << failure.debugDescription().toStdString();
        hosted = std::dynamic_pointer_cast<ZRTomelyOnlineHostedFiles>(client->hostedFilesAPI());
        ASSERT_TRUE(hosted);
        // Sign-in can finish before the hosting permissions are known to the hosted files object.
        // Waiting for both keeps a test from attaching a file while hosting still counts as not
        // permitted.
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return hosted->fileHostingSharedCollections() && hosted->fileHostingReadingList(); }, 30s))
            << "the service's permissions reached the hosted files";
    }
    // Takes the machine down from the outside in: pending work, client, controllers, databases,
    // and last the process-wide coordinators. Closing a database earlier would pull it from under
    // requests still being answered.
    void stop()
    {
        if (client) {
            settle();
            client->refreshQueue()->waitUntilAllOperationsAreFinished();
            // Gives callbacks already queued for the main loop a chance to run while the client
            // still exists.
            zr::test::runMainLoopFor(50ms);
            client.reset();
            hosted.reset();
        }
        pdfs.reset();
        copies.reset();
        collections.reset();
        libraryPublications.reset();
        // The null checks matter when start() ended early at an assertion, or when the machine was
        // never started.
        if (nonResident)
            nonResident->closeDatabase();
        if (library)
            library->closeDatabase();
        nonResident.reset();
        library.reset();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    }

    // Until no hosted file is in flight and no request or patch is pending.
    void settle()
    {
        // Needs a client, though hosted may still be null. The patch semaphore rests at 1 with no
        // waiters: a value of 0 means a patch is on its way, and a waiter means another is queued
        // behind it, so either keeps the wait going.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                // Checked again on each turn, because a finished request may have its result
                // handled on the main loop and start the next one there.
                client->httpClient().waitUntilIdle();
                return (!hosted || hosted->ongoingHostedOperations().isEmpty()) && client->patchDispatchSemaphore().value() == 1
                    && client->patchDispatchSemaphore().waiterCount() == 0;
            },
            30s));
        // One more round after the condition holds, for late main-loop work that follows the last
        // answer.
        client->httpClient().waitUntilIdle();
        zr::test::runMainLoopFor(100ms);
    }
    // Returns a null error on success, so callers assert that the result is false. It settles
    // before returning, because a refresh can set off downloads, deletions and patches that
    // outlast its own callback.
    ZRError refresh(const std::shared_ptr<ZRCollection>& collection)
    {
        bool done = false;
        ZRError result;
        client->refreshCollection(collection, [&](const ZRError& error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, 30s));
        settle();
        return result;
    }
    std::shared_ptr<ZRCollection> sharedCollection(const QString& uuid)
    {
        for (const auto& collection : collections->collectionsOfType(ZRCollectionTypeTomelyOnlineShared))
            if (collection->tomelyOnlineUUID() == uuid)
                return collection;
        return nullptr;
    }
    std::shared_ptr<ZRPublication> copyIn(const std::shared_ptr<ZRCollection>& collection, const QString& uuid)
    {
        // Members that aren't publications fail the cast and are passed over; null means that no
        // copy with this UUID is in the collection.
        for (const auto& member : collections->publicationsInCollection(collection, false, false))
            if (const auto copy = std::dynamic_pointer_cast<ZRPublication>(member); copy && copy->tomelyOnlineUUID() == uuid)
                return copy;
        return nullptr;
    }
    // Posts the update notification for an edit the test has already saved, naming the changed
    // properties. The tests then wait for the upload or patch that follows from it.
    void announce(const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties)
    {
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), object, properties);
    }

    // Created with the machine and not in start(), so the keyring outlives a stop and restart,
    // while two machines never share one.
    const std::shared_ptr<ZRMemorySecretStore> m_secrets = std::make_shared<ZRMemorySecretStore>();
    // The pointers from here down to hosted are set by start() and cleared by stop(). Objects a
    // test obtained through them should be looked up again after a restart.
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRLibraryStoreCoordinator> nonResident;
    std::shared_ptr<ZRPublicationsController> libraryPublications;
    std::shared_ptr<ZRPublicationsController> copies;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRPDFsController> pdfs;
    std::shared_ptr<ZRTomelyOnlineClient> client;
    std::shared_ptr<ZRTomelyOnlineHostedFiles> hosted;

private:
    // Fixed for the machine's life, which is why a second start() finds the library that the first
    // one stored.
    QString m_root;
    QString m_email;
};

} // namespace zr::test::online
