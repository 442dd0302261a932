/*
 * Sends scripting commands through the bridge to an in-memory application and checks both the
 * typed answers and the state they leave behind. The fixture registers one fake application under
 * process 4242 and an identifier; tests prepare its objects directly, address them through
 * references built from app(), and read the result back from the bridge or the fake. Failures show
 * up as an empty optional, and log lines are collected through a sink so that a test can look for
 * the reported reason.
 */
#include "platform/core/ZRLog.h"
#include "platform/scripting/ZRFakeScriptableApplication.h"
#include "platform/scripting/ZRScriptingBridge.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Kind = ZRScriptValue::Kind;

class ScriptingBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<ZRFakeScriptableApplication>(4242, QStringLiteral("org.example.Writer"));
        bridge.addBackend(fake);
        zr::log::setSink([this](ZRLogFlag, const QString& line) {
            // The sink takes the lock because the line may arrive on a thread other than the one
            // that reads logLines.
            const std::lock_guard lock(logMutex);
            logLines.append(line);
        });
    }
    void TearDown() override
    {
        // Pending lines are delivered first, then the sink goes, since it captures this and must
        // not be called once the fixture is destroyed.
        zr::log::flush();
        zr::log::setSink({});
    }
    QString log()
    {
        // Flushing has to come before the lock: the sink takes the same mutex, and waiting for it
        // here with the mutex held could deadlock.
        zr::log::flush();
        const std::lock_guard lock(logMutex);
        return logLines.join(QLatin1Char('\n'));
    }
    // The process number must equal the one given to the fake in SetUp(), or the bridge finds no
    // backend for the reference.
    ZRScriptReference app() const { return ZRScriptReference(ZRScriptTarget::process(4242)); }

    ZRScriptingBridge bridge;
    std::shared_ptr<ZRFakeScriptableApplication> fake;
    std::mutex logMutex;
    QStringList logLines;
};

// A value as stored in the fake and the kind it is then asked for; name labels the case in failure
// output.
struct TypedAnswerCase {
    const char* name;
    ZRScriptValue stored;
    Kind kind;
};

TEST_F(ScriptingBridgeTest, AnswersComeTypedAndAnotherKindIsNoAnswer)
{
    const ZRScriptReference somewhere = ZRScriptReference(ZRScriptTarget::process(4242)).element("docu", 1);
    const TypedAnswerCase cases[] = {
        {"text", ZRScriptValue::text(zr::test::u("Müller")), Kind::Text},
        {"number", ZRScriptValue::number(12.5), Kind::Number},
        {"boolean", ZRScriptValue::boolean(true), Kind::Boolean},
        {"list", ZRScriptValue::list({ZRScriptValue::number(1), ZRScriptValue::text("a")}), Kind::List},
        {"reference", ZRScriptValue::reference(somewhere), Kind::Reference},
        {"missing value", ZRScriptValue::missing(), Kind::Missing},
        {"null", ZRScriptValue::null(), Kind::Null},
    };
    const quint64 document = fake->addObject("docu", {});
    for (const TypedAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same property of the same object, so the reference used below
        // stays valid throughout the loop.
        fake->setProperty(document, "xxxx", c.stored);
        const auto answer = bridge.get(app().element("docu", 1).property("xxxx"), c.kind);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.stored);
        // Asked as another kind, the same answer is none.
        const Kind other = c.kind == Kind::Text ? Kind::Number : Kind::Text;
        EXPECT_FALSE(bridge.get(app().element("docu", 1).property("xxxx"), other).has_value());
    }
}

TEST_F(ScriptingBridgeTest, ElementsAreCountedFromOneAndIndexZeroGoesOutUnchanged)
{
    // A new document goes to the front, so the one added last is element 1. Index -1 counts from
    // the end and gives the one added first; 4 is past the three documents and has no answer.
    fake->addDocument("/d/third.txt");
    fake->addDocument("/d/second.txt");
    fake->addDocument("/d/first.txt");
    EXPECT_EQ(bridge.get(app().element("docu", 1).property("ppth"), Kind::Text)->toText(), "/d/first.txt");
    EXPECT_EQ(bridge.get(app().element("docu", 2).property("ppth"), Kind::Text)->toText(), "/d/second.txt");
    EXPECT_EQ(bridge.get(app().element("docu", -1).property("ppth"), Kind::Text)->toText(), "/d/third.txt");
    EXPECT_FALSE(bridge.get(app().element("docu", 4).property("ppth")).has_value());

    // Index 0 names no element when counting from one, yet the command must reach the application
    // with the 0 intact and not be corrected or rejected by the bridge.
    ASSERT_TRUE(bridge.save(app().element("docu", 0)).has_value());
    const ZRScriptCommand sent = fake->receivedCommands().constLast();
    const auto reference = sent.directObject->toReference();
    ASSERT_TRUE(reference.has_value());
    // The path has two steps; the second is the index specifier checked below.
    ASSERT_EQ(reference->path().size(), 2);
    EXPECT_EQ(reference->path()[1].kind, ZRScriptSpecifier::Kind::Index);
    EXPECT_EQ(reference->path()[1].index, 0);
}

TEST_F(ScriptingBridgeTest, WhoseSelectsByPathOrFile)
{
    const quint64 a = fake->addDocument("/d/a.txt");
    fake->addDocument("/d/b.txt");
    // With its path property missing, a.txt can't be found by "ppth", but the fake still matches
    // it by "file". The two selectors therefore give 0 and 1 for the same path.
    fake->setProperty(a, "ppth", ZRScriptValue::missing());
    const ZRScriptReference byPath = app().elements("docu").whose("ppth", ZRScriptValue::text("/d/a.txt"));
    const ZRScriptReference byFile = app().elements("docu").whose("file", ZRScriptValue::text("/d/a.txt"));
    EXPECT_EQ(bridge.count(byPath), 0);
    EXPECT_EQ(bridge.count(byFile), 1);
    EXPECT_EQ(bridge.count(app().elements("docu")), 2);
    // A filtered selection can be narrowed further: at(1) picks the first match, not the first
    // document.
    EXPECT_EQ(bridge.get(byFile.at(1).property("pnam"), Kind::Text)->toText(), "a.txt");
}

TEST_F(ScriptingBridgeTest, StandardCommandsChangeTheApplication)
{
    const auto opened = bridge.open(fake->target(), "/d/opened.txt");
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->toReference().has_value());
    // The answer to open is itself a reference, and the commands that follow address the document
    // through it.
    const ZRScriptReference document = *opened->toReference();
    EXPECT_EQ(bridge.get(document.property("ppth"), Kind::Text)->toText(), "/d/opened.txt");

    EXPECT_TRUE(bridge.set(document.property("ctxt"), ZRScriptValue::text("new text")));
    EXPECT_EQ(bridge.get(document.property("ctxt"), Kind::Text)->toText(), "new text");

    ASSERT_TRUE(bridge.save(document, QStringLiteral("/d/copy.txt")).has_value());
    ASSERT_EQ(fake->savedDocuments().size(), 1);
    EXPECT_EQ(fake->savedDocuments()[0].second, "/d/copy.txt");

    EXPECT_TRUE(bridge.select(document));
    // The whole list can be compared because the opened document is the only one at this point.
    EXPECT_EQ(fake->selection(), fake->objects("docu"));

    const auto made = bridge.make(app(), "docu", {{"ppth", ZRScriptValue::text("/d/made.txt")}});
    ASSERT_TRUE(made && made->toReference());
    EXPECT_EQ(bridge.count(app().elements("docu")), 2);
    // Removing the made document brings the count from 2 back to 1 and leaves the opened one for
    // the close below.
    EXPECT_TRUE(bridge.remove(*made->toReference()));
    EXPECT_EQ(bridge.count(app().elements("docu")), 1);

    ASSERT_TRUE(bridge.close(document).has_value());
    EXPECT_EQ(bridge.count(app().elements("docu")), 0);
    // The window goes together with its document.
    EXPECT_EQ(bridge.count(app().elements("cwin")), 0);
    // A closed document is no longer there to save.
    EXPECT_FALSE(bridge.save(document).has_value());
}

TEST_F(ScriptingBridgeTest, CustomCommandsCarryTheirNamedParameters)
{
    fake->setCustomCommand("TMly", "cite", [](const ZRScriptCommand& command) {
        // The handler joins the direct object and both parameters: "key", "see" and 3 become
        // "key|see|3". The key "cnt " ends in a space and must be spelled the same on both sides.
        return ZRScriptValue::text(command.directObject->toText() + "|" + command.parameters.value("pref").toText() + "|" +
                                   QString::number(command.parameters.value("cnt ").toNumber()));
    });
    const auto answer = bridge.command(fake->target(), "TMly", "cite", ZRScriptValue::text("key"),
                                       {{"pref", ZRScriptValue::text("see")}, {"cnt ", ZRScriptValue::number(3)}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->toText(), "key|see|3");
    // No handler is registered for "none", so there is no answer.
    EXPECT_FALSE(bridge.command(fake->target(), "TMly", "none", std::nullopt).has_value());
}

TEST_F(ScriptingBridgeTest, FailuresAndExceptionsAreNoAnswer)
{
    fake->addDocument("/d/a.txt");
    fake->setFailure("core", "save", ZRFakeScriptableApplication::Failure::Error);
    // send() hands the error through as a value of kind Error, while save() turns the same failure
    // into an empty optional.
    const auto error = bridge.send({fake->target(), "core", "save", ZRScriptValue::reference(app().element("docu", 1)), {}});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::Error);
    EXPECT_FALSE(bridge.save(app().element("docu", 1)).has_value());

    // The exception must not leave the bridge: the caller gets no answer, and the command with the
    // exception's text goes to the log.
    fake->setFailure("core", "getd", ZRFakeScriptableApplication::Failure::Throw);
    EXPECT_FALSE(bridge.get(app().element("docu", 1).property("ppth")).has_value());
    EXPECT_TRUE(log().contains("exception raised in core/getd : core/getd threw")) << log().toStdString();
}

TEST_F(ScriptingBridgeTest, OnlyServedApplicationsCanBeAddressed)
{
    fake->addDocument("/d/a.txt");
    // The same fake is reached by its identifier as well as by its process number.
    const ZRScriptReference byIdentifier(ZRScriptTarget::application("org.example.Writer"));
    EXPECT_TRUE(bridge.canAddress(byIdentifier.target()));
    EXPECT_EQ(bridge.count(byIdentifier.elements("docu")), 1);

    // No backend serves process 4243, so counting and opening give no answer; an empty target is
    // refused too.
    const ZRScriptReference stranger(ZRScriptTarget::process(4243));
    EXPECT_FALSE(bridge.canAddress(stranger.target()));
    EXPECT_FALSE(bridge.count(stranger.elements("docu")).has_value());
    EXPECT_FALSE(bridge.open(stranger.target(), "/d/b.txt").has_value());
    EXPECT_FALSE(bridge.canAddress(ZRScriptTarget{}));

    // After removal the reference that worked before has nobody to answer it.
    bridge.removeBackend(fake);
    EXPECT_FALSE(bridge.count(app().elements("docu")).has_value());
}

TEST_F(ScriptingBridgeTest, AWindowsDocumentIsFollowedToItsProperties)
{
    fake->addDocument("/d/a.txt");
    fake->addDocument("/d/b.txt");
    // Elements without an index answer as a list of references.
    const auto windows = bridge.get(app().elements("cwin"), Kind::List);
    ASSERT_TRUE(windows.has_value());
    ASSERT_EQ(windows->toList().size(), 2);
    const auto second = windows->toList()[1].toReference();
    ASSERT_TRUE(second.has_value());
    // Windows follow the order of documents, newest first: b.txt at 0, a.txt at 1. The reference
    // goes from the window to its document and on to that document's path in one request.
    EXPECT_EQ(bridge.get(second->property("docu").property("ppth"), Kind::Text)->toText(), "/d/a.txt");
}

} // namespace
