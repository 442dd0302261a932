/*
 * Lays out desktop entries, mimeinfo.cache and mimeapps.list files in folders of the test's own,
 * then asks ZRLaunchServices which applications open a type and which one is the default. The
 * fixture points the system folders there through environment variables, and its helpers write the
 * files and reduce the returned URLs to file names. Files have to be written before the query they
 * are meant to shape. Some tests change them between two queries, so an answer must follow what is
 * on disk at that moment.
 */
#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using zr::test::homePath;
using zr::test::ScopedEnvironmentVariable;

// A machine of the test's own: one user data folder, one system data folder,
// one system configuration folder, nothing of the real system.
class DesktopApplications : public ::testing::Test {
protected:
    // The variables are set in the initializer list, so they are in force before the body runs.
    // The desktop name "Test" is what makes test-mimeapps.list the desktop-specific list in the
    // tests below.
    DesktopApplications()
        : m_dataDirs("XDG_DATA_DIRS", homePath(QStringLiteral("system/share")))
        , m_configDirs("XDG_CONFIG_DIRS", homePath(QStringLiteral("system/xdg")))
        , m_desktop("XDG_CURRENT_DESKTOP", QStringLiteral("Test"))
    {
        // The MIME database stays the system's.
        QDir().mkpath(homePath(QStringLiteral("system/share")));
        // With XDG_DATA_DIRS redirected, the MIME definitions would no longer be found; type names
        // and parent types are looked up through this link. If the link already exists the call
        // fails and the old one stays.
        QFile::link(QStringLiteral("/usr/share/mime"), homePath(QStringLiteral("system/share/mime")));
    }

    // XDG_DATA_HOME is not set by this fixture, so it must already be set around the test; unset,
    // the path would be just "/applications".
    static QString userApplications() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"); }
    static QString systemApplications() { return homePath(QStringLiteral("system/share/applications")); }
    static QString userConfig() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

    // Missing parent folders are created first, so ids with a subfolder work, and an existing file
    // is replaced. The text has reached the disk when this returns, because the QFile closes in
    // its destructor. A failed open ends only this helper, not the calling test.
    static void write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Writes a complete, runnable entry. The types argument is a list with a semicolon after each
    // type, and extra is appended within the same [Desktop Entry] group, so it can add keys such
    // as TryExec.
    static void entry(const QString& folder, const QString& id, const QByteArray& name, const QByteArray& types,
        const QByteArray& extra = {})
    {
        write(folder + QLatin1Char('/') + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/true %f\nMimeType="
                + types + "\n" + extra);
    }

    // Keeps the order of the result, so comparisons also check the ranking. Only the last path
    // component remains: kde/nested.desktop becomes nested.desktop.
    static QStringList names(const QList<QUrl>& applications)
    {
        QStringList found;
        for (const QUrl& url : applications)
            found.append(QFileInfo(url.toLocalFile()).fileName());
        return found;
    }

    // An empty URL gives an empty name, so a missing answer shows up as a failed comparison.
    static QString fileURLName(const QUrl& url) { return QFileInfo(url.toLocalFile()).fileName(); }

private:
    ScopedEnvironmentVariable m_dataDirs, m_configDirs, m_desktop;
};

// The default and the list are ranked separately. The list starts with the user's added delta,
// whose own entry names only text/plain, and goes on in cache order: gamma, alpha, beta, less the
// removed gamma. The default beta is not moved to the front.
TEST_F(DesktopApplications, TheUsersDefaultComesFirstAndRemovedAssociationsHideEntries)
{
    entry(systemApplications(), QStringLiteral("alpha.desktop"), "Alpha", "application/pdf;");
    entry(systemApplications(), QStringLiteral("beta.desktop"), "Beta", "application/pdf;image/png;");
    entry(systemApplications(), QStringLiteral("gamma.desktop"), "Gamma", "application/pdf;");
    entry(userApplications(), QStringLiteral("delta.desktop"), "Delta", "text/plain;");
    write(systemApplications() + QStringLiteral("/mimeinfo.cache"),
        "[MIME Cache]\napplication/pdf=gamma.desktop;alpha.desktop;beta.desktop;\nimage/png=beta.desktop;\n");
    write(homePath(QStringLiteral("system/xdg/mimeapps.list")),
        "[Default Applications]\napplication/pdf=alpha.desktop\n");
    write(userConfig() + QStringLiteral("/mimeapps.list"),
        "[Default Applications]\napplication/pdf=missing.desktop;beta.desktop;\n"
        "[Added Associations]\napplication/pdf=delta.desktop;\n"
        "[Removed Associations]\napplication/pdf=gamma.desktop;\n");

    const QUrl pdf = QUrl::fromLocalFile(homePath(QStringLiteral("paper.pdf")));
    // The file really exists and starts with a PDF header, so its name and its content agree on
    // the type.
    write(pdf.toLocalFile(), "%PDF-1.4\n%%EOF\n");
    EXPECT_EQ(ZRLaunchServices::mimeTypeForURL(pdf), QStringLiteral("application/pdf"));
    // The missing entry is skipped; the user's file outranks the system's.
    EXPECT_EQ(fileURLName(ZRLaunchServices::applicationForURL(pdf)), QStringLiteral("beta.desktop"));
    EXPECT_EQ(names(ZRLaunchServices::applicationsForURL(pdf)),
        (QStringList{QStringLiteral("delta.desktop"), QStringLiteral("alpha.desktop"), QStringLiteral("beta.desktop")}));
}

TEST_F(DesktopApplications, DefaultsFollowPrecedenceAndFallBackToTheFirstAssociation)
{
    // Each row gives the texts of the user's plain list, the user's desktop-specific list and the
    // system list, in that order; the last field is the default expected for image/png.
    const struct {
        const char* name;
        QByteArray userList, desktopList, systemList;
        const char* expected;
    } cases[] = {
        {"no lists: first entry of the cache", {}, {}, {}, "one.desktop"},
        {"system default", {}, {}, "[Default Applications]\nimage/png=two.desktop\n", "two.desktop"},
        {"desktop-specific list before the plain one", "[Default Applications]\nimage/png=two.desktop\n",
            "[Default Applications]\nimage/png=three.desktop\n", {}, "three.desktop"},
        {"a default that is no application falls through", "[Default Applications]\nimage/png=broken.desktop\n", {},
            "[Default Applications]\nimage/png=two.desktop\n", "two.desktop"},
        {"a removed default is skipped", "[Removed Associations]\nimage/png=three.desktop\n", {},
            "[Default Applications]\nimage/png=three.desktop;two.desktop\n", "two.desktop"},
    };
    // Every case starts by deleting what the one before it left. Otherwise the test-mimeapps.list
    // of the third case would still name three.desktop in the fourth, and would outrank the lists
    // under test.
    for (const auto& c : cases) {
        QDir(homePath(QStringLiteral("system/share/applications"))).removeRecursively();
        QFile::remove(homePath(QStringLiteral("system/xdg/mimeapps.list")));
        QFile::remove(userConfig() + QStringLiteral("/mimeapps.list"));
        QFile::remove(userConfig() + QStringLiteral("/test-mimeapps.list"));
        entry(systemApplications(), QStringLiteral("one.desktop"), "One", "image/png;");
        entry(systemApplications(), QStringLiteral("two.desktop"), "Two", "image/png;");
        entry(systemApplications(), QStringLiteral("three.desktop"), "Three", "image/png;");
        // A link entry is not an application. A default naming it is passed over, and the search
        // goes on to the system list, which gives two.desktop.
        write(systemApplications() + QStringLiteral("/broken.desktop"), "[Desktop Entry]\nType=Link\nURL=x\n");
        write(systemApplications() + QStringLiteral("/mimeinfo.cache"),
            "[MIME Cache]\nimage/png=one.desktop;two.desktop;three.desktop;\n");
        // Empty text means that the list does not exist at all, rather than that it exists with
        // nothing in it.
        if (!c.userList.isEmpty())
            write(userConfig() + QStringLiteral("/mimeapps.list"), c.userList);
        if (!c.desktopList.isEmpty())
            write(userConfig() + QStringLiteral("/test-mimeapps.list"), c.desktopList);
        if (!c.systemList.isEmpty())
            write(homePath(QStringLiteral("system/xdg/mimeapps.list")), c.systemList);
        EXPECT_EQ(fileURLName(ZRLaunchServices::applicationForMimeType(QStringLiteral("image/png"))),
            QString::fromUtf8(c.expected))
            << c.name;
    }
}

// Of the seven system entries, each naming image/png, only viewer and nested survive; the other
// five each fail for a reason of their own.
TEST_F(DesktopApplications, EntriesThatAreHiddenUnrunnableOrNoApplicationsAreLeftOut)
{
    // Without a cache the folder's entries are read themselves, by id.
    entry(systemApplications(), QStringLiteral("viewer.desktop"), "Viewer", "image/png;");
    entry(systemApplications(), QStringLiteral("masked.desktop"), "Masked", "image/png;");
    entry(systemApplications(), QStringLiteral("tryexec.desktop"), "Try", "image/png;",
        "TryExec=/nonexistent/program-of-nobody\n");
    write(systemApplications() + QStringLiteral("/link.desktop"),
        "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\nMimeType=image/png;\n");
    write(systemApplications() + QStringLiteral("/noexec.desktop"),
        "[Desktop Entry]\nType=Application\nName=NoExec\nMimeType=image/png;\n");
    // The id of an entry in a subfolder joins the path with a dash, kde-nested.desktop, which
    // sorts before viewer.desktop and so puts nested first.
    entry(systemApplications(), QStringLiteral("kde/nested.desktop"), "Nested", "image/png;");
    // The user's copy of an id hides the system's.
    write(userApplications() + QStringLiteral("/masked.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    // This entry has its type, name, command and MIME type, but its comment alone takes 71680
    // bytes. Both the listing and applicationAtURL refuse it.
    QByteArray huge = "[Desktop Entry]\nType=Application\nName=Huge\nExec=true\nMimeType=image/png;\nComment=";
    huge += QByteArray(70 * 1024, 'x');
    write(systemApplications() + QStringLiteral("/huge.desktop"), huge + "\n");

    const QList<QUrl> applications = ZRLaunchServices::applicationsForMimeType(QStringLiteral("image/png"));
    EXPECT_EQ(names(applications), (QStringList{QStringLiteral("nested.desktop"), QStringLiteral("viewer.desktop")}));
    // Stops the test here if the list is empty, since first() below needs an element.
    ASSERT_EQ(applications.size(), 2);
    const auto nested = ZRLaunchServices::applicationAtURL(applications.first());
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->desktopId, QStringLiteral("kde-nested.desktop"));
    EXPECT_EQ(nested->name, QStringLiteral("Nested"));
    EXPECT_FALSE(ZRLaunchServices::applicationAtURL(QUrl::fromLocalFile(systemApplications() + "/huge.desktop")));
    // Only local files are looked up; a web address is refused although its last component matches
    // an existing entry.
    EXPECT_FALSE(ZRLaunchServices::applicationAtURL(QUrl(QStringLiteral("https://example.org/viewer.desktop"))));
}

TEST_F(DesktopApplications, ParentTypesAddTheirApplicationsAfterTheTypesOwn)
{
    entry(systemApplications(), QStringLiteral("editor.desktop"), "Editor", "text/plain;");
    entry(systemApplications(), QStringLiteral("ccode.desktop"), "C Code", "text/x-csrc;");
    // C source is a kind of plain text; the default of plain text serves it
    // when it has none of its own.
    write(userConfig() + QStringLiteral("/mimeapps.list"), "[Default Applications]\ntext/plain=editor.desktop\n");
    EXPECT_EQ(names(ZRLaunchServices::applicationsForMimeType(QStringLiteral("text/x-csrc"))),
        (QStringList{QStringLiteral("ccode.desktop"), QStringLiteral("editor.desktop")}));
    // An explicit default of the parent type outranks a mere association of the type itself:
    // ccode.desktop names text/x-csrc directly, yet editor.desktop is the answer.
    EXPECT_EQ(fileURLName(ZRLaunchServices::applicationForMimeType(QStringLiteral("text/x-csrc"))),
        QStringLiteral("editor.desktop"));
    EXPECT_TRUE(ZRLaunchServices::applicationsForMimeType(QStringLiteral("application/x-nothing-opens-this")).isEmpty());
    EXPECT_TRUE(ZRLaunchServices::applicationForMimeType(QStringLiteral("application/x-nothing-opens-this")).isEmpty());
}

TEST_F(DesktopApplications, TheEmailClientIsTheMailtoHandler)
{
    // Needs folders without any mailto handler, as the fixture clears nothing itself. The empty
    // answer must not stick, because entries are added right after it.
    EXPECT_TRUE(ZRLaunchServices::defaultEmailClient().isEmpty());
    entry(systemApplications(), QStringLiteral("letters.desktop"), "Letters", "x-scheme-handler/mailto;");
    entry(systemApplications(), QStringLiteral("post.desktop"), "Post", "x-scheme-handler/mailto;");
    // The scheme is matched in lower case and turned into a pseudo MIME type, so mail clients are
    // found by the same lookup as file types.
    EXPECT_EQ(ZRLaunchServices::mimeTypeForURL(QUrl(QStringLiteral("MAILTO:someone@example.org"))),
        QStringLiteral("x-scheme-handler/mailto"));
    // With no default set, the first id wins, letters before post; the list written next turns the
    // answer to post.
    EXPECT_EQ(fileURLName(ZRLaunchServices::defaultEmailClient()), QStringLiteral("letters.desktop"));
    write(userConfig() + QStringLiteral("/mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=post.desktop\n");
    const QUrl client = ZRLaunchServices::defaultEmailClient();
    EXPECT_EQ(fileURLName(client), QStringLiteral("post.desktop"));
    const auto application = ZRLaunchServices::applicationAtURL(client);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->exec, QStringLiteral("/usr/bin/true %f"));
}

} // namespace
