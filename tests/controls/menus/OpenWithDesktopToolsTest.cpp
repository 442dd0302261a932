/*
 * Builds a private machine of 200 desktop entries and holds the application lookups against what
 * xdg-mime and gio print for the same three MIME types. The fixture points the XDG directories
 * into the test's home, writeMachine() fills them, and update-desktop-database has to run after
 * that and before the first lookup. For each type the test compares the default, then the set of
 * registered applications, then the entry list for a sample file. The external programs inherit
 * the process environment, so both sides read the same directories.
 */
#include "ZRFoundation/controls/menus/ZROpenWithMenuManager.h"
#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using zr::test::homePath;
using zr::test::ScopedEnvironmentVariable;

// 200 valid desktop entries of a machine of the test's own, their
// mimeinfo.cache made by update-desktop-database, and defaults in the user's
// and the system's mimeapps.list: what our menus say must be what the
// desktop's own tools say.
class DesktopTools : public ::testing::Test {
protected:
    // The base directories move into the test's home so that the host's own applications stay out
    // of the counts. xdg-mime reads the four session variables to decide which desktop's helper to
    // ask, so the session the tests run in must not show through them.
    DesktopTools()
        : m_dataDirs("XDG_DATA_DIRS", homePath(QStringLiteral("system/share")))
        , m_configDirs("XDG_CONFIG_DIRS", homePath(QStringLiteral("system/xdg")))
        , m_desktop("XDG_CURRENT_DESKTOP", QString())
        , m_session("DESKTOP_SESSION", QString())
        , m_kde("KDE_FULL_SESSION", QString())
        , m_gnome("GNOME_DESKTOP_SESSION_ID", QString())
    {
    }

    static QString applications() { return homePath(QStringLiteral("system/share/applications")); }

    static bool toolsPresent()
    {
        for (const char* tool : {"xdg-mime", "gio", "desktop-file-validate", "update-desktop-database"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        return true;
    }

    // Returns standard output only; the exit code is not looked at, so a caller that needs it runs
    // its own QProcess. A program that cannot start or takes over 60 seconds is reported with
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Every fifth program opens PDFs, every third PNGs, every seventh plain
    // text; all open their own type.
    static void writeMachine()
    {
        QDir().mkpath(applications());
        QDir().mkpath(homePath(QStringLiteral("system/xdg")));
        // XDG_DATA_DIRS no longer names /usr/share, so without this link the shared MIME database
        // would not be found there.
        QFile::link(QStringLiteral("/usr/share/mime"), homePath(QStringLiteral("system/share/mime")));
        for (int index = 0; index < 200; ++index) {
            QStringList types{QStringLiteral("application/x-tool-%1").arg(index)};
            if (index % 5 == 0)
                types << QStringLiteral("application/pdf");
            if (index % 3 == 0)
                types << QStringLiteral("image/png");
            if (index % 7 == 0)
                types << QStringLiteral("text/plain");
            // The number is padded to three digits, so 33 gives org.example.Tool033.desktop, the
            // form the mimeapps.list lines and the expected defaults use.
            QFile file(applications() + QStringLiteral("/org.example.Tool%1.desktop").arg(index, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // %f stays as it is, since arg() replaces only numbered markers. Tool 15 gets
            // "application/x-tool-15;application/pdf;image/png;", the last semicolon coming from
            // the template.
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Tool %1\nExec=/usr/bin/true %f\n"
                                      "Icon=document-open\nMimeType=%2;\n")
                           .arg(index)
                           .arg(types.join(QLatin1Char(';')))
                           .toUtf8());
        }
        // PDF gets its default from the user's list and PNG from the system's, so both places are
        // exercised; plain text is in neither. Tool120 and Tool033 do declare those types, as 120
        // divides by 5 and 33 by 3.
        QFile user(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write("[Default Applications]\napplication/pdf=org.example.Tool120.desktop\n");
        QFile system(homePath(QStringLiteral("system/xdg/mimeapps.list")));
        ASSERT_TRUE(system.open(QIODevice::WriteOnly));
        system.write("[Default Applications]\nimage/png=org.example.Tool033.desktop\n");
    }

    // Turns an application's URL into the id the command line tools print; an application that is
    // not found gives an empty string.
    static QString desktopId(const QUrl& application)
    {
        const auto found = ZRLaunchServices::applicationAtURL(application);
        return found ? found->desktopId : QString();
    }

private:
    ScopedEnvironmentVariable m_dataDirs, m_configDirs, m_desktop, m_session, m_kde, m_gnome;
};

TEST_F(DesktopTools, DefaultsAndMembersAreThoseOfXdgMimeAndGio)
{
    if (!toolsPresent())
        GTEST_SKIP() << "xdg-utils, libglib2.0-bin and desktop-file-utils are in scripts/install-deps";
    writeMachine();
    const QStringList entries = QDir(applications()).entryList({QStringLiteral("*.desktop")});
    ASSERT_EQ(entries.size(), 200);
    QStringList paths;
    for (const QString& entry : entries)
        paths << applications() + QLatin1Char('/') + entry;
    // Run directly and not through run(), because here the exit code is the result: it is nonzero
    // when an entry breaks the desktop entry format.
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), paths);
    ASSERT_TRUE(validate.waitForFinished(60000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    run(QStringLiteral("update-desktop-database"), {applications()});
    ASSERT_TRUE(QFileInfo::exists(applications() + QStringLiteral("/mimeinfo.cache")));

    // The member counts are the multiples below 200, zero included: 40 of 5, 67 of 3 and 29 of 7.
    // Plain text has no configured default, so the expected one is Tool000, the lowest numbered
    // program that declares it.
    const struct {
        QString mimeType;
        QString expectedDefault;
        qsizetype members;
    } cases[] = {
        {QStringLiteral("application/pdf"), QStringLiteral("org.example.Tool120.desktop"), 40},
        {QStringLiteral("image/png"), QStringLiteral("org.example.Tool033.desktop"), 67},
        {QStringLiteral("text/plain"), QStringLiteral("org.example.Tool000.desktop"), 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mimeType.toStdString());
        const QString ours = desktopId(ZRLaunchServices::applicationForMimeType(c.mimeType));
        EXPECT_EQ(ours, c.expectedDefault);
        EXPECT_EQ(ours, run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), c.mimeType}).trimmed());

        const QString gio = run(QStringLiteral("gio"), {QStringLiteral("mime"), c.mimeType});
        // The first match is the line naming the default, where the id follows a colon and a
        // space; the lists further down have one id to a line without that prefix.
        const QRegularExpressionMatch gioDefault = QRegularExpression(QStringLiteral(": (\\S+\\.desktop)\\n")).match(gio);
        ASSERT_TRUE(gioDefault.hasMatch()) << gio.toStdString();
        EXPECT_EQ(ours, gioDefault.captured(1));
        const qsizetype registered = gio.indexOf(QStringLiteral("Registered applications:"));
        const qsizetype recommended = gio.indexOf(QStringLiteral("Recommended applications:"));
        ASSERT_GE(registered, 0);
        QSet<QString> gioMembers;
        // Cuts out the section between the two headings; mid(1) drops the heading line itself, and
        // trimming removes the indentation before each id.
        for (const QString& line : gio.mid(registered, recommended - registered).split(QLatin1Char('\n')).mid(1))
            if (!line.trimmed().isEmpty())
                gioMembers.insert(line.trimmed());
        QSet<QString> ourMembers;
        // Sets are compared, so the order of the applications plays no part here.
        for (const QUrl& application : ZRLaunchServices::applicationsForMimeType(c.mimeType))
            ourMembers.insert(desktopId(application));
        EXPECT_EQ(ourMembers.size(), c.members);
        EXPECT_EQ(ourMembers, gioMembers);

        // The menu: the default, a separator, the others.
        const QString sample = homePath(QStringLiteral("sample.") + c.mimeType.section(QLatin1Char('/'), 1));
        QFile file(sample);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.mimeType == QLatin1String("application/pdf") ? QByteArray("%PDF-1.4\n%%EOF\n")
                : c.mimeType == QLatin1String("image/png")        ? QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")
                                                                  : QByteArray("plain words\n"));
        // Writes out the buffered bytes, so that the lookup below finds the content on disk and
        // not an empty file.
        file.close();
        const QList<ZROpenWithEntry> menuEntries = ZROpenWithMenuManager::applicationEntriesForFileAtPath(sample);
        ASSERT_EQ(menuEntries.size(), c.members);
        const auto defaults = std::count_if(menuEntries.begin(), menuEntries.end(), [](const auto& e) { return e.isDefault; });
        EXPECT_EQ(defaults, 1);
    }
}

} // namespace
