// The engine writing to a real WebDAV server (lighttpd on 127.0.0.1), which
// makes no missing folder on upload and refuses MKCOL of an existing one.
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "tests/sync/WebDAVShareFixture.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>

namespace {

using namespace zr::test::engine;

// The server serves `remoteFolder` itself, so the tests upload over HTTP and then read the result
// straight from disk.
class WebDAVEngine : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The skip leaves `SetUp` at once with `dav` still null; the test bodies are not run then,
        // so they need no null check.
        if (!zr::test::sync::WebDAVShare::available())
            GTEST_SKIP() << "lighttpd is not installed";
        ASSERT_TRUE(share.start(remoteFolder, zr::test::homePath(QStringLiteral("lighttpd"))));
        dav = ZRWebDAVFileAccessController::createWithURL(QUrl(share.url()));
        ASSERT_TRUE(dav);
        // `uploadedPatchesWithError` answers from this store, which is why it must be set before a
        // patch is sent.
        dav->setRevisionStore(std::make_shared<ZRRevisionStore>(zr::test::homePath(QStringLiteral("dav.plist"))));
    }
    zr::test::sync::WebDAVShare share;
    std::shared_ptr<ZRWebDAVFileAccessController> dav;
};

TEST_F(WebDAVEngine, TheFirstPatchUploadMakesThePatchesFolder)
{
    ASSERT_FALSE(QFileInfo::exists(QDir(remoteFolder).filePath(QStringLiteral("Patches"))));
    addPublication(*a, QStringLiteral("one"));
    // The ID is read before the refresh, because the refresh closes this revision and the library
    // moves on to another one.
    const QString revision = a->currentRevisionID();
    a->refreshRevisionID(true, true);
    ZRError error;
    offMainThread([&] { engine->uploadPatches({revision}, *dav, &error); });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    EXPECT_EQ(remoteNames(QStringLiteral("Patches")), QStringList{revision});
    EXPECT_EQ(zipEntryNames(readBytes(QDir(remoteFolder).filePath(QStringLiteral("Patches/") + revision))),
        QStringList{revision});
    EXPECT_TRUE(dav->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()).contains(revision));
}

TEST_F(WebDAVEngine, AnExistingCheckpointsFolderAnsweredWith405StillGetsTheCheckpoint)
{
    // Made on disk beforehand, so that the engine's attempt to create the folder is refused and
    // the upload has to go on regardless.
    ASSERT_TRUE(QDir().mkpath(QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints"))));
    addPublication(*a, QStringLiteral("kept"));
    a->refreshRevisionID(true, true);
    offMainThread([&] { engine->updateCheckpointFileIfNeededWithRemoteFileWriter(*dav); });
    // The name is computed from the clock after the upload, so the comparison needs a clock that
    // has not moved since.
    EXPECT_EQ(remoteNames(QStringLiteral("CompressedCheckpoints")),
        QStringList{ZRRemoteLibraryManager::checkpointNameForDate(clock->now())});
}

} // namespace
