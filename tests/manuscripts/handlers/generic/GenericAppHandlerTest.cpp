/*
 * Checks how the generic handler answers its capability questions from two sources: a
 * property-list table that gives a list of applications for each capability, and the application
 * that owns the front window. The fixture installs a fake service that names the front application
 * and points the handler at a table path for tests. A test writes a table, sets the path again
 * when the handler has already read one, and compares the four capability answers as one value.
 * Both settings are static, so they are put back after each test.
 */
#include "ZRFoundation/manuscripts/handlers/generic/ZRGenericAppHandler.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The front application is whatever the test last put in front, and an empty optional means there
// is none. The counter is mutable because the query is const, and it lets a test see that the
// handler asks again instead of keeping an answer.
class FrontWindowServices : public ZRAppServices {
public:
    FrontWindowServices() : ZRAppServices(QStringLiteral("/nonexistent-proc")) { }
    std::optional<ZRApplicationInfo> frontWindowApp() const override
    {
        ++asked;
        return front;
    }
    std::optional<ZRApplicationInfo> front;
    mutable int asked = 0;
};

// The executable's name serves as the identifier too, so gedit gets the path /usr/bin/gedit, the
// identifier gedit and, unless one is given, no desktop entry.
ZRApplicationInfo editor(const QString& executable, const QString& desktopEntry = {})
{
    ZRApplicationInfo info{QStringLiteral("/usr/bin/") + executable, executable, 77};
    info.desktopEntryIdentifier = desktopEntry;
    return info;
}

struct Flags {
    bool references, citations, query, formatting;
    bool operator==(const Flags&) const = default;
};

// gtest prints a failed comparison through this as four digits: 1100 means references and
// citations only.
std::ostream& operator<<(std::ostream& out, const Flags& f)
{
    return out << f.references << f.citations << f.query << f.formatting;
}

Flags flagsOf(const ZRGenericAppHandler& handler)
{
    return {handler.supportsInsertionOfFormattedReferences(), handler.supportsInsertionOfCitations(),
            handler.supportsQueryOfManuscriptInfo(), handler.supportsFormattingOfManuscript()};
}

class GenericHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<FrontWindowServices>();
        ZRAppHandler::setAppServices(services);
        tablePath = zr::test::homePath(QStringLiteral("AppSupportInformation.plist"));
        ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
    }
    void TearDown() override
    {
        // The path and the services are static and outlive the fixture, so without this later
        // tests would still use this test's table and front application.
        ZRGenericAppHandler::setAppSupportInformationFile({});
        ZRAppHandler::setAppServices(nullptr);
    }
    // The file is closed when it goes out of scope, so the table is complete on disk at return. A
    // table the handler has already read stays in use until the path is set again.
    void writeTable(const QVariant& table) const
    {
        QFile file(tablePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ZRPropertyList::write(table));
    }

    std::shared_ptr<FrontWindowServices> services;
    QString tablePath;
    ZRGenericAppHandler handler;
};

TEST_F(GenericHandler, AStrongerCapabilityImpliesTheWeakerOnes)
{
    const struct {
        const char* key;
        Flags flags;
    } cases[] = {
        {"SupportsFormattingOfManuscript", {true, true, true, true}},
        {"SupportsQueryOfManuscriptInfo", {true, true, true, false}},
        {"SupportsInsertionOfCitations", {true, true, false, false}},
        {"SupportsInsertionOfFormattedReferences", {true, false, false, false}},
        // Keys are the capabilities' names with a capital first letter only.
        {"supportsFormattingOfManuscript", {false, false, false, false}},
    };
    // The table names org.gnome.gedit, which is the desktop entry here, while the identifier is
    // gedit. It is also the second entry of the list, so the match has to look past the first.
    services->front = editor(QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit"));
    for (const auto& c : cases) {
        writeTable(QVariantMap{{QString::fromLatin1(c.key),
                                QVariantList{QStringLiteral("org.kde.kate"), QStringLiteral("org.gnome.gedit")}}});
        // Each round writes a new table to the same path, and the handler would go on answering
        // from the one before without this.
        ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
        EXPECT_EQ(flagsOf(handler), c.flags) << c.key;
        // The rest of the base answers stay.
        EXPECT_FALSE(handler.supportsInsertionOfMetadata());
        EXPECT_FALSE(handler.supportsInsertionOfCitenotes());
    }
}

TEST_F(GenericHandler, WithoutAUsableTableEveryCapabilityIsOff)
{
    services->front = editor(QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit"));
    const Flags none{false, false, false, false};
    EXPECT_EQ(flagsOf(handler), none) << "no file";
    EXPECT_FALSE(ZRGenericAppHandler::appSupportInformation());

    // One content is cut off in the middle of a key, the other is a well-formed property list
    // whose top is a list and not a dictionary.
    const QByteArray broken[] = {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Supports"),
                                 ZRPropertyList::write(QVariantList{QStringLiteral("org.gnome.gedit")})};
    for (const QByteArray& content : broken) {
        QFile file(tablePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Without the close the content could still sit in the file's buffer when the handler
        // reads the table.
        file.close();
        ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
        EXPECT_EQ(flagsOf(handler), none) << content.left(40).toStdString();
    }
    // A key holding no list lists nothing.
    writeTable(QVariantMap{{QStringLiteral("SupportsFormattingOfManuscript"), QStringLiteral("org.gnome.gedit")}});
    ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
    EXPECT_EQ(flagsOf(handler), none);
}

TEST_F(GenericHandler, TheTableIsReadOnceAndTheFrontApplicationAtEveryCall)
{
    writeTable(QVariantMap{{QStringLiteral("SupportsFormattingOfManuscript"), QVariantList{QStringLiteral("gedit")}}});
    services->front = editor(QStringLiteral("gedit"));
    EXPECT_TRUE(handler.supportsFormattingOfManuscript());
    const int asked = services->asked;
    services->front = editor(QStringLiteral("mousepad"));
    EXPECT_FALSE(handler.supportsFormattingOfManuscript());
    // Only an increase is required, since how often one question asks the services is left open.
    EXPECT_GT(services->asked, asked);
    services->front.reset();
    EXPECT_FALSE(handler.supportsInsertionOfFormattedReferences());
    EXPECT_FALSE(handler.appDictionary());

    // A changed file is not seen until the table is read again.
    writeTable(QVariantMap{{QStringLiteral("SupportsFormattingOfManuscript"), QVariantList{QStringLiteral("mousepad")}}});
    services->front = editor(QStringLiteral("mousepad"));
    EXPECT_FALSE(handler.supportsFormattingOfManuscript());
    ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
    EXPECT_TRUE(handler.supportsFormattingOfManuscript());
}

TEST_F(GenericHandler, TheShippedTableListsDesktopEntriesOfEditors)
{
    // An empty path makes the handler use the table among the bundle's resources.
    ZRGenericAppHandler::setAppSupportInformationFile({});
    const auto table = ZRGenericAppHandler::appSupportInformation();
    ASSERT_TRUE(table) << ZRBundle::mainBundle()->resourcePath().toStdString();
    const QStringList keys{QStringLiteral("SupportsInsertionOfFormattedReferences"),
                           QStringLiteral("SupportsInsertionOfCitations"), QStringLiteral("SupportsQueryOfManuscriptInfo"),
                           QStringLiteral("SupportsFormattingOfManuscript")};
    // A misspelt key or a value of another type would switch nothing on and go unnoticed, so both
    // are checked for each entry.
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        EXPECT_TRUE(keys.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(it.value().typeId(), QMetaType::QVariantList) << it.key().toStdString();
    }
    // gedit, started from its desktop entry, under its executable's name.
    services->front = editor(QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit"));
    // The extra parentheses keep the macro from splitting its arguments at the commas in the
    // braces.
    EXPECT_EQ(flagsOf(handler), (Flags{true, true, false, false}));
    services->front = editor(QStringLiteral("xterm"));
    EXPECT_EQ(flagsOf(handler), (Flags{false, false, false, false}));
}

TEST_F(GenericHandler, PlistutilReadsTheShippedTable)
{
    if (QStandardPaths::findExecutable(QStringLiteral("plistutil")).isEmpty())
        GTEST_SKIP() << "plistutil is not installed";
    const QString shipped = ZRBundle::mainBundle()->pathForResource(QStringLiteral("AppSupportInformation"),
                                                                     QStringLiteral("plist"));
    ASSERT_FALSE(shipped.isEmpty());
    // Its binary form, made by plistutil, is the same table.
    QProcess plistutil;
    plistutil.start(QStringLiteral("plistutil"),
                    {QStringLiteral("-i"), shipped, QStringLiteral("-o"), tablePath, QStringLiteral("-f"), QStringLiteral("bin")});
    ASSERT_TRUE(plistutil.waitForFinished(20000));
    ASSERT_EQ(plistutil.exitCode(), 0);
    ZRGenericAppHandler::setAppSupportInformationFile({});
    const auto fromXML = ZRGenericAppHandler::appSupportInformation();
    ZRGenericAppHandler::setAppSupportInformationFile(tablePath);
    const auto fromBinary = ZRGenericAppHandler::appSupportInformation();
    ASSERT_TRUE(fromXML && fromBinary);
    EXPECT_EQ(*fromBinary, *fromXML);
    // Two empty tables would be equal as well, so the comparison above means something only when
    // there are entries.
    EXPECT_FALSE(fromXML->isEmpty());
}

} // namespace
