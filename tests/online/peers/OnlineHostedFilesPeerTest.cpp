/*
 * Follows one attached file through its life between two library folders and a Python service on a
 * loopback port: upload, download, an edit sent as a patch, deletion, and a restart. Both machines
 * run in this process and share its default stores, so the test is a strict sequence in which one
 * machine stops before the other starts. What a machine did is judged from two sides, by its own
 * controllers and by the records and files the service reports. Most steps start asynchronous
 * work, wait up to 30 seconds on the main loop for its visible effect, then let the machine settle
 * before reading the service.
 */
#include "tests/online/peers/PeerMachine.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace zr::test::online {
namespace {

const QString hostingPeerEmail = QStringLiteral("hedy@example.org");

// Builds 204816 bytes: a 9-byte header, 204800 patterned bytes and a 7-byte trailer. i * 31 alone
// would repeat every 256 bytes, so i / 509 shifts the pattern as it goes: byte 0 is 0, byte 1 is
// 31, and byte 509 is 164 where the plain pattern gives 163. A lost or swapped block therefore
// shows up in the comparison, and each call returns the same bytes.
QByteArray paperBytes()
{
    QByteArray bytes = "%PDF-1.4\n";
    for (int i = 0; i < 200 * 1024; ++i)
        bytes.append(char((i * 31 + i / 509) & 0xFF));
    return bytes + "\n%%EOF\n";
}

// Gives the exit code of the cmp tool: 0 for equal files, 1 for different ones, 2 for trouble such
// as a missing file. A tool that can't be started or runs past 30 seconds gives -1, so a test for
// 0 can't pass by accident.
int cmp(const QString& first, const QString& second)
{
    QProcess compare;
    compare.start(QStringLiteral("cmp"), {first, second});
    return compare.waitForFinished(30000) ? compare.exitCode() : -1;
}

// Two libraries signed in to one service: a file attached on the first goes
// up, the second finds it on its next refresh and downloads it, an edit on
// the second reaches the first as a patch, and a deletion on the second takes
// the hosted file away from the service and from the first.
TEST(OnlineHostedFilesPeer, TwoMachinesShareACopysFileItsEditsAndItsDeletion)
{
    CollectionsPeer peer(hostingPeerEmail);
    if (peer.unavailable())
        GTEST_SKIP() << "python3-jsonpatch or python3-multipart is not installed";
    ZRFeatureFlags::sharedFeatureFlags()->removeOverride(ZRFeatureFlags::onlineFlag);
    // Both machines use the same account but different library folders, so whatever the second one
    // knows of the first must have come through the service.
    PeerMachine first(QStringLiteral("Tomely3/Library_Data/HOST__FIRST"), hostingPeerEmail);
    PeerMachine second(QStringLiteral("Tomely3/Library_Data/HOST__SECOND"), hostingPeerEmail);
    const QString attachments = zr::test::homePath(QStringLiteral("first-machine-files"));
    ASSERT_TRUE(QDir().mkpath(attachments));
    const QString source = QDir(attachments).filePath(QStringLiteral("engine notes 1843.pdf"));
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(paperBytes());
    }

    // The first machine: a shared collection, a copy in it, a PDF attached.
    first.start(peer.baseURL());
    // The callback sets made whatever the outcome, so the wait ends on a refusal too; the optional
    // record then tells success from failure.
    std::optional<QVariantMap> created;
    bool made = false;
    first.client->createCollectionWithName(QStringLiteral("Lab"), [&](const ZRError&, const std::optional<QVariantMap>& record) {
        created = record;
        made = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return made; }, 30s));
    ASSERT_TRUE(created);
    const QString labUUID = created->value(QStringLiteral("public_uuid")).toString();
    // The service's collection and the local one are separate objects, tied together only by the
    // UUID set here. It must be saved before a publication is added to it.
    auto lab = first.collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
    lab->setName(QStringLiteral("Lab"));
    lab->setTomelyOnlineUUID(labUUID);
    ASSERT_TRUE(lab->save());
    auto own = first.libraryPublications->newPublicationOfType(999, 999, false);
    own->setTitle(QStringLiteral("Notes on the engine"));
    ASSERT_TRUE(own->save());
    std::atomic<bool> added{false};
    std::shared_ptr<ZRPublication> copy;
    first.client->addPublication(own, lab, [&](const ZRError& error, const std::shared_ptr<ZRPublication>& made) {
        EXPECT_FALSE(error) << error.debugDescription().toStdString();
        // The copy is stored before the flag is raised, so the wait can't end with the pointer
        // still unset on success.
        copy = made;
        added = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return added.load(); }, 30s));
    ASSERT_TRUE(copy);
    const QString uuid = copy->tomelyOnlineUUID();
    ASSERT_FALSE(first.refresh(lab));
    // Looked up afresh after the refresh, by the UUID the service knows it by, so the file is
    // attached to the object the collection now holds.
    copy = first.copyIn(lab, uuid);
    ASSERT_TRUE(copy);

    auto attached = first.pdfs->newPDFWithOriginalPath(source, false);
    ASSERT_TRUE(attached);
    attached->setPath(source);
    attached->setIs_primary(true);
    attached->setMime_type(QStringLiteral("application/pdf"));
    // addPDF may hand back a different object from the one passed in. The one to keep is the one
    // it returns, because the wait below watches that object for its hosted URL; the original
    // serves only when nothing comes back.
    attached = [&] {
        const auto linked = first.copies->addPDF(attached, copy);
        return linked ? linked : attached;
    }();
    ASSERT_TRUE(attached->save());
    first.announce(copy, {QStringLiteral("pdf")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !zr::hostedfiles::hostedURL(*attached).isEmpty(); }, 30s))
        << "the attached file went up";
    // The URL can appear on the file while the patch that names it in the record is still pending.
    // Settling first lets the check of the record's pdf field see the finished state.
    first.settle();
    const QString hostedURL = zr::hostedfiles::hostedURL(*attached);
    const QJsonObject onService = peer.files().value(hostedURL).toObject();
    EXPECT_EQ(onService.value(QStringLiteral("name")).toString(), QFileInfo(source).fileName());
    EXPECT_EQ(onService.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(onService.value(QStringLiteral("size")).toInteger(), QFileInfo(source).size());
    EXPECT_EQ(peer.record(labUUID, uuid).value(QStringLiteral("pdf")).toString(), hostedURL);
    // The first machine has to be down before the second starts, since both would use the same
    // default coordinators and secret store.
    first.stop();

    // The second machine subscribes to the collection the service lists and
    // refreshes it: the copy arrives, then its file.
    second.start(peer.baseURL());
    bool listed = false;
    second.client->subscriptionsWithCallback([&](const ZRError& error, const std::optional<QVariantList>& subscriptions) {
        EXPECT_FALSE(error);
        // A missing list is treated as an empty one. The wait still ends, and the lookup of the
        // shared collection below then fails the test.
        for (const QVariant& entry : subscriptions.value_or(QVariantList{})) {
            const QVariantMap map = entry.toMap();
            auto subscribed = second.collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
            subscribed->setName(map.value(QStringLiteral("name")).toString());
            subscribed->setTomelyOnlineUUID(map.value(QStringLiteral("public_uuid")).toString());
            EXPECT_TRUE(subscribed->save());
        }
        listed = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return listed; }, 30s));
    auto theirLab = second.sharedCollection(labUUID);
    ASSERT_TRUE(theirLab);
    ASSERT_FALSE(second.refresh(theirLab));
    ASSERT_FALSE(second.refresh(theirLab));
    auto theirCopy = second.copyIn(theirLab, uuid);
    ASSERT_TRUE(theirCopy);
    EXPECT_EQ(theirCopy->title(), QStringLiteral("Notes on the engine"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return second.pdfs->allPDFsForPublication(theirCopy).size() == 1; }, 30s))
        << "the hosted file arrived on the second machine";
    second.settle();
    // The wait above has seen exactly one file, so first() has an element to return.
    const auto downloaded = second.pdfs->allPDFsForPublication(theirCopy).first();
    EXPECT_EQ(zr::hostedfiles::hostedURL(*downloaded), hostedURL);
    EXPECT_TRUE(downloaded->is_primary());
    EXPECT_EQ(QFileInfo(downloaded->full_path()).fileName(), QFileInfo(source).fileName());
    EXPECT_EQ(cmp(source, downloaded->full_path()), 0) << "the same bytes on both machines";

    // An edit on the second machine goes out as a patch.
    const qint64 versionBefore = peer.record(labUUID, uuid).value(QStringLiteral("_version")).toInteger();
    theirCopy->setTitle(QStringLiteral("Notes on the analytical engine"));
    ASSERT_TRUE(theirCopy->save());
    second.announce(theirCopy, {QStringLiteral("title")});
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return peer.record(labUUID, uuid).value(QStringLiteral("title")).toString() == theirCopy->title(); }, 30s));
    // The title matches as soon as the first patch is applied. Only after settling would a surplus
    // second patch show in the version.
    second.settle();
    EXPECT_EQ(peer.record(labUUID, uuid).value(QStringLiteral("_version")).toInteger(), versionBefore + 1) << "one patch";
    EXPECT_EQ(peer.record(labUUID, uuid).value(QStringLiteral("pdf")).toString(), hostedURL) << "the patch left the file";

    // The second machine deletes its file; its next synchronisation sends
    // the deletion and the patch that drops the primary file.
    ASSERT_TRUE(second.pdfs->deleteObject(downloaded));
    // The deleted file's URL is kept on the publication as a note of work still owed to the
    // service. It is cleared once the deletion has gone through, which is what the wait after the
    // refresh looks for.
    EXPECT_EQ(theirCopy->hostedPDFFileURLToDelete(), hostedURL);
    ASSERT_FALSE(second.refresh(theirLab));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return theirCopy->hostedPDFFileURLToDelete().isEmpty(); }, 30s))
        << "the deletion reached the service";
    // Removing the file and dropping pdf from the record are two separate steps, so both are
    // checked only when nothing is pending.
    second.settle();
    EXPECT_FALSE(peer.files().contains(hostedURL));
    EXPECT_FALSE(peer.record(labUUID, uuid).contains(QStringLiteral("pdf")));
    EXPECT_TRUE(second.pdfs->allPDFsForPublication(theirCopy).isEmpty());
    second.stop();

    // The first machine, started again, receives the edit and lets go of the
    // file the service no longer hosts.
    first.start(peer.baseURL());
    // stop() closed the databases behind the earlier lab and copy, so both are fetched again from
    // the reopened library by their UUIDs.
    lab = first.sharedCollection(labUUID);
    ASSERT_TRUE(lab);
    ASSERT_FALSE(first.refresh(lab));
    copy = first.copyIn(lab, uuid);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title(), QStringLiteral("Notes on the analytical engine"));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return first.pdfs->allPDFsForPublication(copy).isEmpty(); }, 30s))
        << "the file the service no longer hosts left the first machine";
    // The source PDF still lies on the first machine's disk, so an empty list also shows that the
    // refresh didn't upload it a second time.
    EXPECT_TRUE(peer.files().isEmpty()) << "nothing went up again";

    // A copy stored before this run is watched again: its edit goes out.
    const qint64 versionAfterRestart = peer.record(labUUID, uuid).value(QStringLiteral("_version")).toInteger();
    copy->setTitle(QStringLiteral("Notes on the engine, revised"));
    ASSERT_TRUE(copy->save());
    first.announce(copy, {QStringLiteral("title")});
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] { return peer.record(labUUID, uuid).value(QStringLiteral("title")).toString() == copy->title(); }, 30s))
        << "the edit of a copy stored before the restart reached the service";
    first.settle();
    EXPECT_EQ(peer.record(labUUID, uuid).value(QStringLiteral("_version")).toInteger(), versionAfterRestart + 1);
    first.stop();

    // The library root and the default secret store belong to the whole process; they are put back
    // so that later tests don't inherit this test's values.
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
    ZRSecretStore::setDefaultStore(nullptr);
    EXPECT_EQ(peer.finish().toStdString(), std::string()) << "the peer found nothing to complain of";
}

} // namespace
} // namespace zr::test::online
