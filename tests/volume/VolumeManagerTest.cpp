/*
 * Checks the volume manager's mount options, mount point, missing driver and failure alert. The
 * manager is steered from outside, through environment variables that VolumeEnvironment puts back
 * afterwards, or by handing didFailToMount a made-up error. The alert test looks for the message
 * box among the application's top-level widgets, clicks one button a round and compares the
 * addresses that reach the replaced opener.
 */
#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"
#include "platform/fuse/ZRFuseFileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cerrno>

namespace {

using zr::test::u;

// An environment variable set for one test.
class VolumeEnvironment {
public:
    // The old value is read before the new one is written. Whether the variable existed is kept
    // apart, because qgetenv gives an empty array both for an unset variable and for an empty one.
    VolumeEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~VolumeEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Spins the main loop until a message box is visible and returns null if the wait ends without
// one, so callers check the result. With several on screen, the last one in the widget list is
// returned.
QMessageBox* volumeAlertOnScreen()
{
    QMessageBox* found = nullptr;
    zr::test::runMainLoopUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible())
                found = box;
        }
        return found != nullptr;
    });
    return found;
}

TEST(VolumeManager, MountsWithTheLinuxFormsOfTheVolumesOptions)
{
    // The whole list is compared, so the order counts too. The space in the library's name stays
    // as it is within one entry.
    EXPECT_EQ(ZRLibraryFileSystemManager::mountOptions(),
        (QStringList {u("auto_cache"), u("fsname=Tomely Library"), u("subtype=tomely")}));
}

TEST(VolumeManager, TheMountPointIsInTheDocumentsFolderOfTheSession)
{
    const QString documents = zr::test::homePath(u("Papers and Notes"));
    QDir().mkpath(documents);
    QDir().mkpath(zr::test::homePath(u(".config")));
    QFile dirs(zr::test::homePath(u(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers and Notes\"\n");
    dirs.close();
    // The variable and the file written above name the same folder, so the expected path is the
    // same whichever of them is consulted.
    const VolumeEnvironment documentsFolder("XDG_DOCUMENTS_DIR", QFile::encodeName(documents));
    ZRLibraryFileSystemManager manager;
    EXPECT_EQ(manager.mountPoint(), documents + u("/Tomely Virtual Library"));
}

TEST(VolumeManager, WithoutTheDriverNothingIsLoaded)
{
    const QString bin = zr::test::homePath(u("empty-bin"));
    QDir().mkpath(bin);
    const VolumeEnvironment path("PATH", QFile::encodeName(bin));
    // A precondition: with PATH reduced to an empty folder the driver must count as absent,
    // otherwise mount() below would not test the refusal.
    ASSERT_FALSE(ZRLibraryFileSystemManager::isFileSystemDriverInstalled());
    ZRLibraryFileSystemManager manager;
    manager.mount();
    EXPECT_FALSE(manager.isMounted());
    EXPECT_FALSE(manager.libraryFileSystem());
    EXPECT_FALSE(manager.fileSystem());
    EXPECT_FALSE(QFileInfo::exists(manager.mountPoint()));
}

TEST(VolumeManager, AFailedMountShowsTheThreeButtonAlertAndEachButtonDoesItsPart)
{
    const VolumeEnvironment support("TOMELY_SUPPORT_EMAIL", "help@example.org");
    const VolumeEnvironment page("TOMELY_FUSE_INFORMATION_ADDRESS", "http://127.0.0.1:9/fuse");
    QList<QUrl> opened;
    ZRErrorRecoveryOptions::setOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    struct Case {
        const char* button;
        QList<QUrl> opened;
    };
    for (const Case& test : {Case {"OK", {}}, Case {"About FUSE on Debian", {QUrl(u("http://127.0.0.1:9/fuse"))}},
             Case {"Contact Support", {QUrl(u("mailto:help@example.org"))}}}) {
        SCOPED_TRACE(test.button);
        opened.clear();
        // A fresh manager each round, so the failure count and the alert belong to that round
        // alone.
        ZRLibraryFileSystemManager manager;
        int failures = 0;
        QObject::connect(&manager, &ZRLibraryFileSystemManager::mountFailed, [&] { ++failures; });
        manager.didFailToMount(
            ZRError(zr::fuse::FileSystem::errorDomain, ENOENT, u("The volume cannot be mounted at /x: No such file")));
        EXPECT_EQ(failures, 1);
        EXPECT_FALSE(manager.isMounted());
        // The box may be deleted once it is answered. QPointer then turns null, which the wait
        // after the click accepts just as it accepts a hidden box.
        QPointer<QMessageBox> box = volumeAlertOnScreen();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), u("Failed to open Tomely library in the Finder"));
        EXPECT_EQ(box->informativeText(), u("The volume cannot be mounted at /x: No such file"));
        QStringList titles;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            titles.append(button->text());
            if (button->text() == QLatin1String(test.button))
                chosen = button;
        }
        // Sorted so that the check does not depend on the order in which buttons() returns them.
        titles.sort();
        EXPECT_EQ(titles, (QStringList {u("About FUSE on Debian"), u("Contact Support"), u("OK")}));
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), u("Contact Support"));
        ASSERT_TRUE(chosen);
        chosen->click();
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return box.isNull() || !box->isVisible(); }));
        EXPECT_EQ(opened, test.opened);
    }
    // The opener writes to a list local to this test, so it is taken out before that list goes
    // away.
    ZRErrorRecoveryOptions::setOpener({});
}

} // namespace
