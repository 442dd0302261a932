/*
 * Drives the scripting service through a real D-Bus daemon, mostly with command-line clients, and
 * checks what they read, set and are refused. SetUp starts the daemon, takes the address it
 * prints, connects to it and registers the service there. The helpers then start tools that are
 * pointed at this address, while the test's main loop answers their calls. Outcomes are compared
 * with the tool's output, with the object in memory and, for stored values, with what a separate
 * sqlite3 process finds in the database.
 */
#include "ZRFoundation/services/scripting/ZRScriptingBus.h"
#include "ZRFoundation/services/scripting/ZRScriptingModel.h"

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The library's objects on a session bus of the test's own: a dbus-daemon it
// starts, which the Debian tools (gdbus, dbus-send, sqlite3) reach as the real
// peers they are.
class ScriptingBusTest : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        // Without forking, the daemon remains the direct child of this QProcess, so that TearDown
        // can terminate it. Descriptor 1 is standard output, which is where the address is read
        // from below.
        daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(10000)) << "dbus-daemon (Debian dbus-daemon) is needed";
        // Waiting for a whole line matters, as a partial read would give a cut-off address. The
        // line still ends in a newline, which trimmed() takes off before the address is used.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return daemon.canReadLine(); }, std::chrono::seconds(30)));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Qt keeps this connection in a registry under its name. TearDown has to use the same name
        // to close it, and a second client needs a different one.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("scripting-test")));
        ASSERT_TRUE(bus->isConnected()) << address.toStdString();
        scripting = std::make_unique<ZRScriptingBus>(store);
        ASSERT_TRUE(scripting->registerOn(*bus));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the service first, while its connection is
        // still open, then the connection, then the daemon. The base class follows last, because
        // the service was built on its store.
        scripting.reset();
        if (bus)
            QDBusConnection::disconnectFromBus(QStringLiteral("scripting-test"));
        bus.reset();
        // The daemon may never have started if SetUp failed, so its state is asked first.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(10000);
        }
        PublicationsLibrary::TearDown();
    }

    struct Run {
        int status = -1;
        QString out;
        QString err;
    };
    // Runs a tool against the test's bus while the main loop answers it.
    Run tool(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tools look up the session bus through this variable. With it, their --session option
        // means the test's daemon and not the bus of the desktop session.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString() << " is needed";
        // A blocking waitForFinished would stop the main loop. The tool would then wait for a
        // reply that the test cannot send, and the test for the tool to end.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
    }
    Run call(const QString& path, const QString& method, const QStringList& arguments = {})
    {
        // gdbus expects the arguments after the method name and reads each one as GVariant text.
        // Callers therefore write a variant holding a string as <'text'>, while a plain string
        // argument may stand without quotes.
        return tool(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                                 QStringLiteral("--dest"), ZRScriptingBus::serviceName,
                                                 QStringLiteral("--object-path"), path, QStringLiteral("--method"), method}
                + arguments);
    }
    Run get(const QString& path, const QString& interface, const QString& property)
    {
        return call(path, QStringLiteral("org.freedesktop.DBus.Properties.Get"), {interface, property});
    }
    // Asks the database file from another process, so the answer shows what was really written and
    // not what an object holds in memory.
    QString sqlite(const QString& query)
    {
        return tool(QStringLiteral("sqlite3"), {store->databasePath(), query}).out.trimmed();
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<ZRScriptingBus> scripting;
    const QString publicationInterface = QStringLiteral("com.halvorsek.tomely3.Publication");
};

} // namespace

TEST_F(ScriptingBusTest, APublicationIsIntrospectedReadAndSetFromGdbus)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Tides")}});
    const QString path = ZRScriptingBus::objectPathForObject(*work);

    const Run introspection = tool(QStringLiteral("gdbus"),
        {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
            ZRScriptingBus::serviceName, QStringLiteral("--object-path"), path});
    ASSERT_EQ(introspection.status, 0) << introspection.err.toStdString();
    EXPECT_TRUE(introspection.out.contains(QStringLiteral("interface com.halvorsek.tomely3.Publication")))
        << introspection.out.toStdString();
    // gdbus prints the access, the D-Bus signature and the name of a property. The signature s is
    // a string, and ao is an array of object paths.
    EXPECT_TRUE(introspection.out.contains(QStringLiteral("readwrite s plainTitle")));
    EXPECT_TRUE(introspection.out.contains(QStringLiteral("readonly s bibTeXString")));
    EXPECT_TRUE(introspection.out.contains(QStringLiteral("readonly ao manualCollections")));

    const Run title = get(path, publicationInterface, QStringLiteral("plainTitle"));
    ASSERT_EQ(title.status, 0) << title.err.toStdString();
    // A reply is printed as a tuple, and Get returns a variant. This gives the round brackets with
    // the trailing comma, and the angle brackets around the value.
    EXPECT_EQ(title.out.trimmed(), QStringLiteral("(<'Tides'>,)"));

    const Run set = call(path, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
        {publicationInterface, QStringLiteral("plainTitle"), QStringLiteral("<'Tides of the North Sea'>")});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    EXPECT_EQ(work->title(), QStringLiteral("Tides of the North Sea"));
    // The object was checked in memory above. This second check makes sure that setting the
    // property also saved it.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT title FROM %1 WHERE uuid = '%2'").arg(work->entityName(), work->uuid())),
        QStringLiteral("Tides of the North Sea"));

    const Run names = call(path, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
        {publicationInterface, QStringLiteral("authorNames"), QStringLiteral("<'Lee, Ann and Berg, Tom'>")});
    ASSERT_EQ(names.status, 0) << names.err.toStdString();
    // The one text is split at "and" into two people, and the comma parts surname from first name.
    // Each entry is a surname with its position, so Lee is at 0 and Berg at 1.
    EXPECT_EQ(people(work, 0), (QStringList{QStringLiteral("Lee@0"), QStringLiteral("Berg@1")}));
    const Run read = get(path, publicationInterface, QStringLiteral("authorNames"));
    // The expected text comes from the publication itself, which leaves the format of names open.
    // The search for Berg that follows makes sure that the text is not empty.
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("(<'%1'>,)").arg(work->full_author_string())) << read.out.toStdString();
    EXPECT_TRUE(read.out.contains(QStringLiteral("Berg")));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM Author")), QStringLiteral("2"));

    const Run all = call(path, QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), {publicationInterface});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    // An empty array has no element that shows its type, so gdbus writes the type in front as @ao.
    // Properties without a value are still listed, as an empty array or an empty string, since
    // D-Bus has no null.
    EXPECT_TRUE(all.out.contains(QStringLiteral("'manualCollections': <@ao []>"))) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains(QStringLiteral("'plainTitle': <'Tides of the North Sea'>")));
    EXPECT_TRUE(all.out.contains(QStringLiteral("'defaultURLString': <''>")));
}

TEST_F(ScriptingBusTest, ElementKeysAndElementsAreListed)
{
    const auto first = publication({{QStringLiteral("title"), QStringLiteral("First")}});
    const auto second = publication({{QStringLiteral("title"), QStringLiteral("Second")}});
    const Run keys = tool(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=com.halvorsek.tomely3"),
            ZRScriptingBus::rootPath, QStringLiteral("com.halvorsek.tomely3.Application.ElementKeys")});
    ASSERT_EQ(keys.status, 0) << keys.err.toStdString();
    // The expected keys come from the model's own list, so a key added there is covered here
    // without a change. dbus-send prints each text of the reply as string "…".
    for (const QString& key : zr::scripting::elementKeys())
        EXPECT_TRUE(keys.out.contains(QStringLiteral("string \"%1\"").arg(key))) << key.toStdString();

    const Run elements = call(ZRScriptingBus::rootPath + QStringLiteral("/allPublications"),
        QStringLiteral("com.halvorsek.tomely3.Elements.Elements"));
    ASSERT_EQ(elements.status, 0) << elements.err.toStdString();
    EXPECT_TRUE(elements.out.contains(ZRScriptingBus::objectPathForObject(*first)));
    EXPECT_TRUE(elements.out.contains(ZRScriptingBus::objectPathForObject(*second)));
}

TEST_F(ScriptingBusTest, PathsThatNameNothingAnswerUnknownObject)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Tides")}});
    // A real, saved file that is not primary. Its path under allPrimaryFiles must fail because of
    // its kind, and not because its identifier is unknown.
    const auto supplement = ZRManagedObject::newObject<ZRPDF>(store);
    supplement->setIs_primary(false);
    ASSERT_TRUE(supplement->save());
    // An element of a D-Bus object path may hold only letters, digits and underscores, so the
    // hyphens of a UUID are replaced.
    const QString supplementUUID = QString(supplement->uuid()).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString workUUID = QString(work->uuid()).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString root = ZRScriptingBus::rootPath;
    // Each path fails for its own reason: an identifier that belongs to nothing, a supplement
    // among the primary files, a publication among the authors, an element key that does not
    // exist, and a step below a valid object.
    const QString paths[] = {
        root + QStringLiteral("/allPublications/00000000_0000_0000_0000_000000000000"),
        root + QStringLiteral("/allPrimaryFiles/") + supplementUUID,
        root + QStringLiteral("/allAuthors/") + workUUID,
        root + QStringLiteral("/allNothing/") + workUUID,
        root + QStringLiteral("/allPublications/") + workUUID + QStringLiteral("/deeper"),
    };
    for (const QString& path : paths) {
        const Run run = get(path, publicationInterface, QStringLiteral("plainTitle"));
        EXPECT_NE(run.status, 0) << path.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")))
            << path.toStdString() << ": " << run.err.toStdString();
    }
    // From here on the path is valid, so the errors are about the property and no longer about the
    // object.
    const Run readOnly = call(root + QStringLiteral("/allPublications/") + workUUID,
        QStringLiteral("org.freedesktop.DBus.Properties.Set"),
        {publicationInterface, QStringLiteral("bibTeXString"), QStringLiteral("<'x'>")});
    EXPECT_TRUE(readOnly.err.contains(QStringLiteral("PropertyReadOnly"))) << readOnly.err.toStdString();
    // gdbus itself lets this through, because Set takes a variant and a variant may hold a number.
    // The refusal has to come from the service, which wants a string for the title.
    const Run wrongType = call(root + QStringLiteral("/allPublications/") + workUUID,
        QStringLiteral("org.freedesktop.DBus.Properties.Set"),
        {publicationInterface, QStringLiteral("plainTitle"), QStringLiteral("<42>")});
    EXPECT_TRUE(wrongType.err.contains(QStringLiteral("InvalidArgs"))) << wrongType.err.toStdString();
    EXPECT_EQ(work->title(), QStringLiteral("Tides"));
}

TEST_F(ScriptingBusTest, TextsOverOneMebibyteAreRefused)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Tides")}});
    // A second client of the bus: the text is too long for a command line.
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("scripting-test-client"));
    ASSERT_TRUE(client.isConnected());
    const auto setTitle = [&](const QString& title) {
        QDBusMessage message = QDBusMessage::createMethodCall(ZRScriptingBus::serviceName,
            ZRScriptingBus::objectPathForObject(*work), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        // Set takes its value with the signature v. The QDBusVariant wrapper produces that; a bare
        // QString would go out as s and not match the method.
        message << publicationInterface << QStringLiteral("plainTitle") << QVariant::fromValue(QDBusVariant(title));
        // Wait through the main loop, which answers the call.
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return pending.isFinished(); }, std::chrono::seconds(60)));
        return pending.reply();
    };
    // One more than the limit. Each x is one character and also one byte in UTF-8, so the text is
    // too long by either count.
    const QDBusMessage refused = setTitle(QString(ZRScriptingBus::maximumTextLength + 1, QLatin1Char('x')));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(work->title(), QStringLiteral("Tides"));

    // The same client and the same call now succeed with 1000 characters, which leaves the length
    // as the reason for the refusal above.
    const QDBusMessage accepted = setTitle(QString(1000, QLatin1Char('y')));
    EXPECT_EQ(accepted.type(), QDBusMessage::ReplyMessage) << accepted.errorMessage().toStdString();
    EXPECT_EQ(work->title(), QString(1000, QLatin1Char('y')));
    // Letting the local variable go does not remove a named connection from Qt's registry, so it
    // is closed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("scripting-test-client"));
}

TEST_F(ScriptingBusTest, AHighlightsColourIsSetByTheColourRule)
{
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>(store);
    highlight->setPage_nr(2);
    ASSERT_TRUE(highlight->save());
    const QString path = ZRScriptingBus::objectPathForObject(*highlight);
    const QString interface = QStringLiteral("com.halvorsek.tomely3.Annotation");

    // The stored page number counts from 0 and the scripting one from 1, so the 2 set above is
    // read as 3.
    EXPECT_EQ(get(path, interface, QStringLiteral("relativePageNumber")).out.trimmed(), QStringLiteral("(<int64 3>,)"));
    // Highlights accept 4 and 6, while 7 is not among their colours and is stored as 1. The value
    // may arrive signed or unsigned, but it is read back as an int32, which gdbus prints without a
    // type name: <uint32 6> comes back as <6>.
    struct Case {
        const char* value;
        const char* stored;
    } cases[] = {{"<int32 4>", "(<4>,)"}, {"<int32 7>", "(<1>,)"}, {"<uint32 6>", "(<6>,)"}};
    for (const Case& c : cases) {
        const Run set = call(path, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
            {interface, QStringLiteral("annotationColor"), QString::fromLatin1(c.value)});
        ASSERT_EQ(set.status, 0) << c.value << set.err.toStdString();
        EXPECT_EQ(get(path, interface, QStringLiteral("annotationColor")).out.trimmed(), QString::fromLatin1(c.stored))
            << c.value;
    }
    const Run text = call(path, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
        {interface, QStringLiteral("annotationColor"), QStringLiteral("<'red'>")});
    EXPECT_TRUE(text.err.contains(QStringLiteral("InvalidArgs"))) << text.err.toStdString();
    // The last accepted case stored 6, so a 6 in the database shows that the refused text left it
    // alone.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT color FROM %1 WHERE uuid = '%2'").arg(highlight->entityName(), highlight->uuid())),
        QStringLiteral("6"))
        << "the refused value changed nothing";

    // The highlight must be listed under the key of its own class, and must be absent from the
    // list of notes asked for next.
    const Run highlights = call(ZRScriptingBus::rootPath + QStringLiteral("/allHighlightAnnotations"),
        QStringLiteral("com.halvorsek.tomely3.Elements.Elements"));
    EXPECT_TRUE(highlights.out.contains(path)) << highlights.out.toStdString();
    const Run notes = call(ZRScriptingBus::rootPath + QStringLiteral("/allNoteAnnotations"),
        QStringLiteral("com.halvorsek.tomely3.Elements.Elements"));
    EXPECT_FALSE(notes.out.contains(path));
}
