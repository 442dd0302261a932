/*
 * Tests how an application record is turned into a handler object, how that handler finds the
 * running application it serves, and how package versions and desktop entries get into such
 * records. The handler table, the aliases, the application services, the coordinator providers and
 * the cached instances are static state of ZRAppHandler, so the fixture installs its own before
 * each test and clears them after it. Most registry tests fill the table with made-up classes,
 * pass in a record and compare the class that was chosen. The later tests use real ZRAppServices
 * objects against dpkg-query, a running sqlite3, a scripted dpkg-query and a small made-up proc
 * directory.
 */
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/manuscripts/handlers/generic/ZRGenericAppHandler.h"

#include "tests/manuscripts/engine/TestDocument.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using zr::test::LogCapture;
using zr::test::u;

// Running applications in a list; the versions are the list's own.
class FakeAppServices : public ZRAppServices {
public:
    // The handlers ask for this list when appDictionary() is called, so a test may change it after
    // a handler has been made.
    QList<ZRApplicationInfo> running;
    // Empty unless a test sets it; the generic handler takes its application from here.
    std::optional<ZRApplicationInfo> front;

    QList<ZRApplicationInfo> runningApps() const override { return running; }
    // Does nothing, so the versions a test wrote into a record stay as they are and no package
    // query is started.
    void fillPackageVersions(ZRApplicationInfo&) const override { }
    std::optional<ZRApplicationInfo> frontWindowApp() const override { return front; }
};

// The handler table is shared by the whole process, so a class left in it by one test could be
// chosen in the next. The static helpers make a table entry, make an application record and name
// the class chosen for it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept in a member as well, so that a test can still change the running applications once
        // the services are installed.
        services = std::make_shared<FakeAppServices>();
        ZRAppHandler::setAppServices(services);
        ZRAppHandler::setCoordinatorProviders([] { return nullptr; }, [] { return nullptr; });
    }
    void TearDown() override
    {
        // Instances are cached per class, so they are dropped together with the settings they were
        // made from. A handler of this test would otherwise live on into the next one.
        ZRAppHandler::setHandlerClasses({});
        ZRAppHandler::setIdentifierAliases({});
        ZRAppHandler::setAppServices(nullptr);
        ZRAppHandler::setCoordinatorProviders({}, {});
        ZRAppHandler::resetAppHandlers();
    }

    // A handler class whose instances are plain base handlers that report
    // the class's name.
    static ZRAppHandlerClass declared(const QString& name, const QString& identifier, const QString& build = {},
        const QString& release = {}, const QString& path = {})
    {
        // The aggregate takes the path before the two versions, while the parameters have it last.
        // A condition left empty does not restrict the class: one without a build fits build 15.1
        // as well as a record with no version.
        ZRAppHandlerClass made{name, identifier, path, build, release, {}};
        // The capture copies the entry while its make is still empty, so the declaration an
        // instance reports has no factory in it. A capture by reference would point at a local
        // variable that is gone once declared() has returned.
        made.make = [made] {
            struct Named : ZRAppHandler {
                ZRAppHandlerClass declaration;
                ZRAppHandlerClass appHandlerClass() const override { return declaration; }
            };
            auto handler = std::make_shared<Named>();
            handler->declaration = made;
            return std::shared_ptr<ZRAppHandler>(handler);
        };
        return made;
    }

    // An omitted version is a null string here, and the desktop entry stays unset; tests about
    // aliases fill it in afterwards.
    static ZRApplicationInfo app(const QString& identifier, const QString& build = {}, const QString& release = {},
        const QString& path = QStringLiteral("/usr/bin/app"))
    {
        ZRApplicationInfo info{path, identifier, 100};
        info.buildVersion = build;
        info.releaseVersion = release;
        return info;
    }

    // Runs the full lookup, so an instance is made and cached as a side effect. An application
    // that fits no class gives the name of the generic handler, which is why the pointer is used
    // without a check.
    static QString chosen(const ZRApplicationInfo& info)
    {
        return ZRAppHandler::appHandlerForAppDictionary(info)->appHandlerClass().name;
    }

    std::shared_ptr<FakeAppServices> services;
};

TEST_F(Registry, UnknownApplicationsGetTheGenericHandler)
{
    // No class declares this identifier. The pointers are compared, not just the class, so a
    // second generic object made for the occasion would fail.
    const auto handler = ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Unknown")));
    EXPECT_EQ(handler, ZRAppHandler::genericAppHandler());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRGenericAppHandler>(handler));
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Processing..."));
}

TEST_F(Registry, TheMoreSpecificVersionPrefixWinsInEitherOrder)
{
    const auto general = declared(QStringLiteral("Word"), QStringLiteral("com.microsoft.Word"));
    const auto fourteen = declared(QStringLiteral("Word14"), QStringLiteral("com.microsoft.Word"), QStringLiteral("14."));
    for (const auto& order : {QList{general, fourteen}, QList{fourteen, general}}) {
        ZRAppHandler::setHandlerClasses(order);
        EXPECT_EQ(chosen(app(QStringLiteral("com.microsoft.Word"), QStringLiteral("14.0.7"))), QStringLiteral("Word14"));
        EXPECT_EQ(chosen(app(QStringLiteral("com.microsoft.Word"), QStringLiteral("15.1"))), QStringLiteral("Word"));
        // A missing version never begins with a prefix.
        EXPECT_EQ(chosen(app(QStringLiteral("com.microsoft.Word"))), QStringLiteral("Word"));
    }
}

// Both classes declare the same identifier and nothing else, so neither is more specific. The
// order of the table decides, and the lookup logs the names of the two, one per line.
TEST_F(Registry, EquallySpecificClassesWarnAndTheFirstWins)
{
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("First"), QStringLiteral("org.example.Editor")),
        declared(QStringLiteral("Second"), QStringLiteral("org.example.Editor"))});
    // The capture begins after the table is set, so the warning counted is the one the lookup
    // gives.
    const LogCapture log;
    EXPECT_EQ(chosen(app(QStringLiteral("org.example.Editor"))), QStringLiteral("First"));
    EXPECT_EQ(log.count(QStringLiteral("WARNING: undefined behavior. The following subclasses of ZRAppHandler have the "
                                       "same specifications:\n\tFirst\n\tSecond\n")),
        1);
}

// Versions narrow down a class that has matched by its identifier; they match nothing by
// themselves. Here "1" is a prefix of both versions "1.0", and the lookup still ends at the
// generic class, with no identifier as with the identifier "x".
TEST_F(Registry, AClassDeclaringOnlyVersionsIsNeverChosen)
{
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("VersionsOnly"), {}, QStringLiteral("1"), QStringLiteral("1"))});
    EXPECT_EQ(chosen(app({}, QStringLiteral("1.0"), QStringLiteral("1.0"))), QStringLiteral("ZRGenericAppHandler"));
    EXPECT_EQ(chosen(app(QStringLiteral("x"), QStringLiteral("1.0"), QStringLiteral("1.0"))),
        QStringLiteral("ZRGenericAppHandler"));
}

TEST_F(Registry, AClassWithNSInItsNameIsChosenLikeAnyOther)
{
    // The explicit table holds no class derived at run time, so nothing is
    // skipped for its name.
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("MNSAAppHandler"), QStringLiteral("com.manuscripts.Manuscripts-setapp"))});
    EXPECT_EQ(chosen(app(QStringLiteral("com.manuscripts.Manuscripts-setapp"))), QStringLiteral("MNSAAppHandler"));
}

TEST_F(Registry, OneInstancePerClassUntilReset)
{
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"))});
    // The variables first and generic keep the old objects alive across the reset, so a new object
    // cannot get the same address and the comparisons by pointer mean something.
    const auto first = ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Editor")));
    EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Editor"))), first);
    const auto generic = ZRAppHandler::genericAppHandler();
    ZRAppHandler::resetAppHandlers();
    const auto again = ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Editor")));
    EXPECT_NE(again, first);
    EXPECT_NE(ZRAppHandler::genericAppHandler(), generic);
}

// An identifier that is empty and one that is null are told apart. The empty one gets a generic
// instance of its own, which is kept for the next lookup; the null one gets the shared instance of
// genericAppHandler(). Testing both with isEmpty() in the lookup would merge the two cases.
TEST_F(Registry, TheEmptyIdentifierIsServedByACachedGenericInstance)
{
    const auto forEmpty = ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("")));
    EXPECT_EQ(forEmpty->appHandlerClass().name, QStringLiteral("ZRGenericAppHandler"));
    EXPECT_NE(forEmpty, ZRAppHandler::genericAppHandler());
    EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral(""))), forEmpty);
    // An application with no identifier at all is no candidate's.
    EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(app(QString())), ZRAppHandler::genericAppHandler());
}

TEST_F(Registry, DesktopEntriesMatchThroughTheirAlias)
{
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("Writer"), QStringLiteral("org.libreoffice.Writer"))});
    ZRAppHandler::setIdentifierAliases({{QStringLiteral("libreoffice-writer"), QStringLiteral("org.libreoffice.Writer")}});
    // The executable's name fits no declared class. Once the desktop entry is set, the alias leads
    // from it to the identifier the class declares.
    ZRApplicationInfo writer = app(QStringLiteral("soffice.bin"));
    EXPECT_EQ(chosen(writer), QStringLiteral("ZRGenericAppHandler"));
    writer.desktopEntryIdentifier = QStringLiteral("libreoffice-writer");
    EXPECT_EQ(chosen(writer), QStringLiteral("Writer"));
    // Without an alias the executable's name is compared.
    EXPECT_EQ(chosen(app(QStringLiteral("org.libreoffice.Writer"))), QStringLiteral("Writer"));
}

TEST_F(Registry, HandlersGetTheCoordinatorsAndAFailedInstanceFallsBack)
{
    const auto library = ZRSimpleLibraryStoreCoordinator::create();
    const auto nonResident = ZRSimpleLibraryStoreCoordinator::create(nullptr, {}, QStringLiteral("nr"));
    // The lambdas refer to the two local variables, so these providers are good just while the
    // test body runs; TearDown replaces them.
    ZRAppHandler::setCoordinatorProviders([&] { return library; }, [&] { return nonResident; });
    ZRAppHandlerClass broken = declared(QStringLiteral("Broken"), QStringLiteral("org.example.Broken"));
    // The factory is there but yields null. The lookup must then log the class name and hand out
    // the generic instance, so that its callers get no null pointer.
    broken.make = [] { return nullptr; };
    ZRAppHandler::setHandlerClasses({declared(QStringLiteral("Editor"), QStringLiteral("org.example.Editor")), broken});
    const auto handler = ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Editor")));
    EXPECT_EQ(handler->persistentLibraryStoreCoordinator(), library);
    EXPECT_EQ(handler->nonResistentPersistentLibraryStoreCoordinator(), nonResident);
    EXPECT_EQ(ZRAppHandler::genericAppHandler()->persistentLibraryStoreCoordinator(), library);
    const LogCapture log;
    EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(app(QStringLiteral("org.example.Broken"))),
        ZRAppHandler::genericAppHandler());
    EXPECT_EQ(log.count(QStringLiteral("Could not create an app handler instance for class 'Broken'")), 1);
}

// Asks handlers for their application directly, without the lookup. Among the running applications
// with the declared identifier, a declared path or build prefix picks the one that fits, and a
// class that declares neither gets the first in the list.
TEST_F(Registry, TheServedApplication)
{
    const auto declaredPath = declared(QStringLiteral("Pathed"), QStringLiteral("editor"), {}, {},
        QStringLiteral("/opt/editor/editor"));
    const auto versioned = declared(QStringLiteral("Versioned"), QStringLiteral("editor"), QStringLiteral("2."));
    const auto plain = declared(QStringLiteral("Plain"), QStringLiteral("editor"));
    // Calls the factory itself, so the registry neither makes nor caches this handler.
    const auto handler = [](const ZRAppHandlerClass& c) { return c.make(); };
    {
        const LogCapture log;
        // With nothing running under the identifier the result is an empty optional, unlike the
        // record without a path that the build prefix "3." gives further down.
        EXPECT_FALSE(handler(plain)->appDictionary());
        EXPECT_EQ(log.count(QStringLiteral("no app currently running with bundle id 'editor'")), 1);
    }
    // Two copies share one identifier: 1.5 comes first and 2.1 second. "Plain" takes the first,
    // while "Pathed" and "Versioned" have to pass over it.
    services->running = {app(QStringLiteral("editor"), QStringLiteral("1.5"), {}, QStringLiteral("/usr/bin/editor")),
        app(QStringLiteral("editor"), QStringLiteral("2.1"), {}, QStringLiteral("/opt/editor/editor")),
        app(QStringLiteral("other"))};
    EXPECT_EQ(handler(plain)->appDictionary()->path, QStringLiteral("/usr/bin/editor"));
    EXPECT_EQ(handler(declaredPath)->appDictionary()->path, QStringLiteral("/opt/editor/editor"));
    EXPECT_EQ(handler(versioned)->appDictionary()->buildVersion, QStringLiteral("2.1"));
    // The identifier is running, but neither 1.5 nor 2.1 begins with "3.". The answer is then a
    // record with an empty path, so a caller has to look at the path and not just at whether there
    // is a record.
    const auto newer = declared(QStringLiteral("Newer"), QStringLiteral("editor"), QStringLiteral("3."));
    const auto none = handler(newer)->appDictionary();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->path.isEmpty());
    // The generic handler serves the front window's application.
    services->front = app(QStringLiteral("front"));
    EXPECT_EQ(ZRAppHandler::genericAppHandler()->appDictionary()->bundleIdentifier, QStringLiteral("front"));
}

TEST_F(Registry, TheTextsHandler)
{
    // The test sets an alias but declares no handler class; the ZRTXTHandler is found without an
    // entry from here.
    ZRAppHandler::setIdentifierAliases({{QStringLiteral("texts"), QStringLiteral("io.texts.Texts")}});
    ZRApplicationInfo texts = app(QStringLiteral("texts-bin"));
    texts.desktopEntryIdentifier = QStringLiteral("texts");
    const auto handler = ZRAppHandler::appHandlerForAppDictionary(texts);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZRTXTHandler>(handler));
    EXPECT_TRUE(handler->supportsInsertionOfCitations());
    EXPECT_TRUE(handler->supportsInsertionOfFormattedReferences());
    EXPECT_FALSE(handler->supportsInsertionOfMetadata());
    EXPECT_FALSE(handler->supportsQueryOfManuscriptInfo());
    EXPECT_TRUE(handler->supportsUnsavedDocuments());
    EXPECT_TRUE(handler->manuscriptIsPlainText());
    EXPECT_EQ(handler->defaultCitekeyFormat(), 200u);
    // The handler supports no metadata, so reading the info gives nothing and writing it reports
    // false.
    EXPECT_FALSE(handler->manuscriptInfo());
    EXPECT_FALSE(handler->setManuscriptInfo(QStringLiteral("<info/>")));
    // The running copy is found through its desktop entry.
    services->running = {texts};
    // The record's own identifier is "texts-bin", so a search by the executable's name alone would
    // not find it.
    EXPECT_EQ(handler->appDictionary()->path, texts.path);
}

TEST(AppServicesVersions, UpstreamVersionOfADebianVersion)
{
    // The epoch up to the colon and the revision after the last hyphen are cut off; an earlier
    // hyphen belongs to the upstream part. "1:2.3-4-5" loses "1:" and "-5" and becomes "2.3-4",
    // and "2.0" has neither and stays as it is.
    const std::pair<const char*, const char*> cases[] = {{"3.40.1-2+deb12u2", "3.40.1"}, {"1:7.4.7-1", "7.4.7"},
        {"2.0", "2.0"}, {"1:2.3-4-5", "2.3-4"}};
    for (const auto& [debian, upstream] : cases)
        EXPECT_EQ(ZRAppServices::upstreamVersion(QString::fromLatin1(debian)), QString::fromLatin1(upstream)) << debian;
}

// A running Debian program carries the versions of the package that
// installed it, as dpkg-query prints them.
TEST(AppServicesVersions, ARunningProgramCarriesItsPackageVersions)
{
    QProcess dpkg;
    // The expected version comes from dpkg-query itself, so the test is tied to no particular one.
    // It needs a system where sqlite3 was installed as a Debian package.
    dpkg.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), QStringLiteral("sqlite3")});
    ASSERT_TRUE(dpkg.waitForFinished(10000));
    const QString version = QString::fromLatin1(dpkg.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(version.isEmpty());

    QProcess sqlite;
    // sqlite3 waits for statements on its standard input, so the process stays alive while the
    // services look for it.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral(":memory:")});
    ASSERT_TRUE(sqlite.waitForStarted(10000));
    ZRAppServices services;
    std::optional<ZRApplicationInfo> found;
    // Other sqlite3 processes may be running on the machine; the process id picks out the one
    // started here.
    for (const ZRApplicationInfo& running : services.normalAppsWithBundleIdentifier(QStringLiteral("sqlite3")))
        if (running.processIdentifier == sqlite.processId())
            found = running;
    // The end of its input makes sqlite3 exit. This comes before the ASSERT, which would leave the
    // function at once.
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(10000);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->buildVersion, version);
    EXPECT_EQ(found->releaseVersion, ZRAppServices::upstreamVersion(version));
    EXPECT_FALSE(found->releaseVersion.contains(u'-'));
}

// The owner of an executable is asked of dpkg-query once while the file
// stays as it is: the question scans every package's file list, and the
// citation window asks for the front application at every turn.
TEST(AppServicesVersions, PackageVersionsAreAskedOnceUntilTheExecutableChanges)
{
    const QDir home(zr::test::testHomePath());
    const QString bin = home.filePath(QStringLiteral("fake-dpkg-bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString log = home.filePath(QStringLiteral("dpkg-questions.log"));
    // The script appends to the log, so lines left over from an earlier run would be counted as
    // questions of this one.
    QFile::remove(log);
    QFile script(bin + QStringLiteral("/dpkg-query"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Logs its first argument, then answers "-S" with an owner line for the path asked about and
    // anything else with the version "1:4.2-7". The lines of the log therefore count the
    // questions.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n"
                                "if [ \"$1\" = -S ]; then echo \"fakeeditor: $2\"; else echo '1:4.2-7'; fi\n")
                     .arg(log)
                     .toUtf8());
    // Linux refuses to run a file that is still open for writing, so the script is closed first.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The directory goes in front, so this script is found before the system's dpkg-query, and the
    // rest of PATH stays usable.
    const zr::test::ScopedEnvironmentVariable path("PATH", bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    // The process id gives each test process a file of its own, even when several share the home
    // directory.
    const QString program = home.filePath(QStringLiteral("fake-editor-%1").arg(QCoreApplication::applicationPid()));
    QFile executable(program);
    ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
    executable.write("#!/bin/sh\n");
    executable.close();
    const auto questions = [&] {
        QFile file(log);
        // A log that does not exist yet counts as no questions, not as an error.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    ZRAppServices services;
    // The record is new in each round, so the versions have to be filled in anew. Three rounds may
    // still cost just one "-S" for the owner and one "-W" for the version.
    for (int time = 0; time < 3; ++time) {
        ZRApplicationInfo app;
        app.path = program;
        services.fillPackageVersions(app);
        EXPECT_EQ(app.buildVersion, u("1:4.2-7")) << time;
        EXPECT_EQ(app.releaseVersion, u("4.2")) << time;
    }
    EXPECT_EQ(questions(), (QStringList{u("-S"), u("-W")})) << "asked once";

    // An upgrade replaces the file: the package is asked for again.
    ASSERT_TRUE(executable.open(QIODevice::Append));
    // The added line changes the size of the file as well as its time.
    executable.write("exit 0\n");
    executable.close();
    ZRApplicationInfo upgraded;
    upgraded.path = program;
    services.fillPackageVersions(upgraded);
    EXPECT_EQ(upgraded.buildVersion, u("1:4.2-7"));
    // Two questions from before and two more for the changed file. The version is the same text as
    // before, so the log alone shows that it was asked for again.
    EXPECT_EQ(questions().size(), 4);
}

} // namespace

namespace {

// A process started from a desktop entry is known by that entry.
TEST(AppServicesDesktopEntries, AProcessStartedFromADesktopEntryCarriesItsIdentifier)
{
    const QDir proc(QDir(zr::test::testHomePath()).filePath(QStringLiteral("proc")));
    ASSERT_TRUE(QDir().mkpath(proc.filePath(QStringLiteral("4242"))));
    // This process gets no environ file, so a process whose environment cannot be read must still
    // be found, just without a desktop entry.
    ASSERT_TRUE(QDir().mkpath(proc.filePath(QStringLiteral("4243"))));
    // The file name of the link's target becomes the bundle identifier, "sqlite3" for both.
    // QFile::link() does not replace a link that is already there, so the test needs a home
    // directory without this tree.
    for (const QString& pid : {QStringLiteral("4242"), QStringLiteral("4243")})
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/sqlite3"), proc.filePath(pid + QStringLiteral("/exe"))));
    QFile environ(proc.filePath(QStringLiteral("4242/environ")));
    ASSERT_TRUE(environ.open(QIODevice::WriteOnly));
    // The entries of an environ file are separated by zero bytes. Writing one byte more than the
    // length takes the terminator of the string along as that separator.
    for (const char* entry : {"HOME=/home/u", "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Editor.desktop",
             "LANG=C"})
        environ.write(entry, qint64(qstrlen(entry)) + 1);
    environ.close();
    ZRAppServices services(proc.path());
    const auto started = services.appWithProcessIdentifier(4242);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->bundleIdentifier, QStringLiteral("sqlite3"));
    // The directory and the ending ".desktop" are cut off; what remains is the identifier.
    EXPECT_EQ(started->desktopEntryIdentifier, QStringLiteral("org.example.Editor"));
    const auto plain = services.appWithProcessIdentifier(4243);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->desktopEntryIdentifier.isEmpty());
    // Found by its entry as by its executable's name.
    const auto byEntry = services.normalAppsWithBundleIdentifier(QStringLiteral("org.example.Editor"));
    ASSERT_EQ(byEntry.size(), 1);
    EXPECT_EQ(byEntry.first().processIdentifier, 4242);
    // Both processes run sqlite3, so having a desktop entry must not take 4242 out of the search
    // by executable.
    EXPECT_EQ(services.normalAppsWithBundleIdentifier(QStringLiteral("sqlite3")).size(), 2);
}

} // namespace
