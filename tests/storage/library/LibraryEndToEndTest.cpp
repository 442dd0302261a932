#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "tests/storage/library/LibraryManagerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zr::test::manager;

namespace {

const QString hostA = QStringLiteral("aaaa1111bbbb2222cccc3333dddd4444eeee5555ffff6666aaaa1111bbbb2222");
const QString hostB = QStringLiteral("9999888877776666555544443333222211110000ffffeeeeddddccccbbbbaaaa");
const QString markerKey = QStringLiteral("end_to_end_marker");

class LibraryEndToEndTest : public ManagerTestBase {
protected:
    void TearDown() override
    {
        // The shared local databases must not stay open on files of this
        // test's home, which goes away with the test; other tests take them to
        // be open where they lie without a library manager, as once made.
        ZRLibraryStoreCoordinator::nonResidentCoordinator()->closeDatabase();
        const auto queueEvents = ZRPersistentQueueEventStoreCoordinator::defaultCoordinator();
        const auto styles = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
        queueEvents->closeDatabase();
        styles->closeDatabase();
        ManagerTestBase::TearDown();
        queueEvents->openDatabase();
        styles->openDatabase();
    }

    // The shared local databases of this process may have been opened by an
    // earlier test; closed, they open again where this test's manager says.
    static void closeSharedLocalDatabases()
    {
        ZRLibraryStoreCoordinator::nonResidentCoordinator()->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::defaultCoordinator()->closeDatabase();
        ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator()->closeDatabase();
    }
};

TEST_F(LibraryEndToEndTest, ASecondMachineAttachesFromTheCheckpointUnderItsOwnLocalID)
{
    // Machine A makes a new library in a shared folder, uses it, closes and
    // reopens it.
    const QString shared = storeSharedFolder();
    const std::shared_ptr<ZRLibraryManager> machineA = ZRLibraryManager::create();
    machineA->setHostID(hostA);
    const std::shared_ptr<ZRLibraryStoreCoordinator> libraryA = ZRLibraryStoreCoordinator::create();
    machineA->setPersistentLibraryStoreCoordinator(libraryA);

    ZRError error;
    const QString globalID = machineA->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error);
    ASSERT_EQ(globalID.size(), 36) << error.debugDescription().toStdString();
    const QString rootA = ZRLibraryLocations::storedLocalLibraryRootDirectory();
    EXPECT_TRUE(QFileInfo(rootA).fileName().startsWith(hostA + QStringLiteral("__")));
    closeSharedLocalDatabases();

    ASSERT_TRUE(machineA->openLibrary());
    EXPECT_EQ(libraryA->databasePath(), databaseOfRoot(rootA));
    EXPECT_TRUE(QFileInfo::exists(rootA + QStringLiteral("/Library.tomely3/NonResident.tomelydb")));
    EXPECT_TRUE(QFileInfo::exists(rootA + QStringLiteral("/Library.tomely3/QueueEvents.queuedb")));
    EXPECT_TRUE(QFileInfo::exists(rootA + QStringLiteral("/Library.tomely3/PublicationStyles.queuedb")));
    const QString localA = libraryA->localID();
    machineA->setName(QStringLiteral("Tide Papers"));
    libraryA->setMetadataValue(QStringLiteral("kept"), markerKey);
    ASSERT_TRUE(machineA->closeLibrary());

    ASSERT_TRUE(machineA->openLibrary());
    EXPECT_EQ(machineA->globalID(), globalID);
    EXPECT_EQ(machineA->name(), QStringLiteral("Tide Papers"));
    EXPECT_EQ(libraryA->metadataValueForKey(markerKey), QStringLiteral("kept"));
    EXPECT_EQ(libraryA->localID(), localA);
    ASSERT_TRUE(machineA->closeLibrary());

    // The sync leaves a full copy of the database in the shared folder.
    const QString checkpoint = ZRLibraryRebuilding::generateNewCheckpointDBPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(checkpoint).path()));
    ASSERT_TRUE(QFile::copy(databaseOfRoot(rootA), checkpoint));

    // Machine B: another host and another process (so another local id), which
    // knows the shared folder but has no local root yet.
    ZRLibraryMetadataStore::resetNewLocalID();
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
    const std::shared_ptr<ZRLibraryManager> machineB = ZRLibraryManager::create();
    machineB->setHostID(hostB);
    const std::shared_ptr<ZRLibraryStoreCoordinator> libraryB = ZRLibraryStoreCoordinator::create();
    machineB->setPersistentLibraryStoreCoordinator(libraryB);

    ZRError answer(QStringLiteral("unset"), -1);
    machineB->initializeNewLibrary(false, [&](const ZRError& result) { answer = result; });
    ASSERT_TRUE(answer.isNull()) << answer.debugDescription().toStdString();
    const QString rootB = ZRLibraryLocations::storedLocalLibraryRootDirectory();
    EXPECT_TRUE(QFileInfo(rootB).fileName().startsWith(hostB + QStringLiteral("__")));

    ASSERT_TRUE(machineB->openLibrary());
    EXPECT_EQ(libraryB->databasePath(), databaseOfRoot(rootB));
    EXPECT_EQ(machineB->globalID(), globalID);
    EXPECT_EQ(machineB->name(), QStringLiteral("Tide Papers"));
    EXPECT_EQ(libraryB->metadataValueForKey(markerKey), QStringLiteral("kept"));
    const QString localB = libraryB->localID();
    EXPECT_NE(localB, localA);
    ASSERT_TRUE(machineB->closeLibrary());

    // Both machines' databases are found on disk: one library, two creators.
    machineB->refreshAvailableLocalLibraryDatabasePaths();
    const QMap<QString, QString> expectedRoots = {{hostA, rootA}, {hostB, rootB}};
    EXPECT_EQ(machineB->availableLocalLibraryDatabasePathsByGlobalID().value(globalID), expectedRoots);
    const std::optional<QVariantMap> propertiesA
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(databaseOfRoot(rootA));
    const std::optional<QVariantMap> propertiesB
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(databaseOfRoot(rootB));
    ASSERT_TRUE(propertiesA && propertiesB);
    EXPECT_EQ(propertiesA->value(ZRLibraryGlobalIDKey).toString(), globalID);
    EXPECT_EQ(propertiesB->value(ZRLibraryGlobalIDKey).toString(), globalID);
    EXPECT_EQ(propertiesA->value(ZRLibraryCreatorIDKey).toString(), localA);
    EXPECT_EQ(propertiesB->value(ZRLibraryCreatorIDKey).toString(), localB);
}

} // namespace
