/*
 * Checks how Word handlers are chosen by version or path, how they turn the front document's path
 * and name into a file URL, and which features they report. The tests drive real handler classes
 * against a fake Word model, log capture and manuscript files written to the test home. Handler
 * classes and user defaults are process-wide state, so the fixture resets both around each test,
 * and a default has to be set before the handler that reads it is made.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWVersionHandlers.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using zr::test::LogCapture;

// Puts the same string in the build and the release version, so a case can't pass because the two
// disagree. The default path differs from both 2004 bundle paths; that is why "11.5" gives
// ZRMW2004Handler with the bundle path but plain ZRMWHandler without it.
ZRApplicationInfo word(const QString& build, const QString& path = QStringLiteral("/opt/word/Microsoft Word"))
{
    ZRApplicationInfo info{path, QStringLiteral("com.microsoft.Word"), 4242};
    info.buildVersion = build;
    info.releaseVersion = build;
    return info;
}

class WordVersions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRAppHandler::setHandlerClasses({});
        // The 2011 test expects its workaround to be off at first, so a value left by an earlier
        // test would break it.
        ZRUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        ZRAppHandler::resetAppHandlers();
        ZRUserDefaults::resetStandardUserDefaults();
    }
};

TEST_F(WordVersions, EachWordIsServedByTheClassOfItsVersionOrPath)
{
    const struct {
        ZRApplicationInfo app;
        QString handler;
    } cases[] = {
        {word(QStringLiteral("14.7.7")), QStringLiteral("ZRMW2011Handler")},
        {word(QStringLiteral("16.78")), QStringLiteral("ZRMW2016_Handler")},
        {word(QStringLiteral("15.41")), QStringLiteral("ZRMW2016Handler")},
        {word(QStringLiteral("12.3.6")), QStringLiteral("ZRMW2008Handler")},
        {word(QStringLiteral("11.5"), ZRMW2004Handler::bundlePath), QStringLiteral("ZRMW2004Handler")},
        {word({}, ZRMW2004AlternativeHandler::bundlePath), QStringLiteral("ZRMW2004AlternativeHandler")},
        // No version class: the plain Word handler, an unsupported version.
        {word(QStringLiteral("11.5")), QStringLiteral("ZRMWHandler")},
        {word(QStringLiteral("1.14")), QStringLiteral("ZRMWHandler")},
        {word({}), QStringLiteral("ZRMWHandler")},
    };
    for (const auto& c : cases) {
        const auto handler = ZRAppHandler::appHandlerForAppDictionary(c.app);
        // The exact class name is compared because the cast below would also accept a subclass.
        EXPECT_EQ(handler->appHandlerClass().name, c.handler) << c.app.buildVersion.toStdString();
        EXPECT_TRUE(std::dynamic_pointer_cast<ZRMWHandler>(handler)) << c.handler.toStdString();
    }
}

TEST_F(WordVersions, Word2004JoinsFolderPathAndNameWithAColon)
{
    const auto model = std::make_shared<ZRMWFakeWord>();
    ZRMW2004Handler handler;
    // Has to come before setDocumentModel, as it checks the handler while it has no model.
    EXPECT_TRUE(handler.manuscriptURL().isEmpty()) << "no Word process";
    handler.setDocumentModel(model);
    const struct {
        QVariant path;
        QVariant name;
        QString url;
    } cases[] = {
        {QStringLiteral("Macintosh HD:Users:writer:Drafts"), QStringLiteral("Chapter 1.doc"),
         QStringLiteral("file:///Users/writer/Drafts/Chapter 1.doc")},
        // A "/" in a name is a ":" in the other form.
        {QStringLiteral("HD:Papers"), QStringLiteral("A/B.doc"), QStringLiteral("file:///Papers/A:B.doc")},
        {QStringLiteral("HD:Papers"), QVariant(), QString()},
        {QStringLiteral("HD:Papers"), QVariant(12), QString()},
        {QVariant(QUrl(QStringLiteral("file:///Papers"))), QStringLiteral("A.doc"), QString()},
        {QStringLiteral(""), QStringLiteral("A.doc"), QString()},
    };
    // One handler and one model serve all cases, so both values are set each time and nothing
    // carries over. In the first case the parts join to "Macintosh HD:Users:writer:Drafts:Chapter
    // 1.doc"; the volume name drops out and the colons become slashes.
    for (const auto& c : cases) {
        model->setDocumentPath(c.path);
        model->setDocumentName(c.name);
        // Both sides are written with the same options, so escaping can't make them differ. An
        // empty expected string stands for an empty URL, the result when either part is missing,
        // empty or not a string.
        EXPECT_EQ(handler.manuscriptURL().toString(QUrl::PreferLocalFile | QUrl::FullyDecoded),
                  QUrl(c.url).toString(QUrl::PreferLocalFile | QUrl::FullyDecoded))
            << c.path.toString().toStdString() << " / " << c.name.toString().toStdString();
    }
    // The later Word handlers read the path alone.
    ZRMWHandler later;
    later.setDocumentModel(model);
    // This path already ends in the file name, so joining the name as well would give
    // "/Papers/Thesis.docx/Thesis.docx".
    model->setDocumentPath(QStringLiteral("HD:Papers:Thesis.docx"));
    model->setDocumentName(QStringLiteral("Thesis.docx"));
    EXPECT_EQ(later.manuscriptURL().toLocalFile(), QStringLiteral("/Papers/Thesis.docx"));
}

TEST_F(WordVersions, Word2011WorksAroundStyledTextOnlyWhenTheDefaultSaysSo)
{
    {
        // Each capture has its own block, so the second count starts afresh.
        const LogCapture log;
        EXPECT_FALSE(ZRMW2011Handler().worksAroundStyledTextInsertion());
        EXPECT_EQ(log.count(QStringLiteral("Working around issue")), 0);
    }
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRMW2011Handler::workAroundDefaultsKey);
    {
        const LogCapture log;
        EXPECT_TRUE(ZRMW2011Handler().worksAroundStyledTextInsertion());
        EXPECT_EQ(log.count(QStringLiteral("Working around issue with styled text insertion in MS Word 2011")), 1);
        // The other versions never read it.
        EXPECT_FALSE(ZRMW2016_Handler().worksAroundStyledTextInsertion());
    }
    // Read once, when the handler is made.
    ZRMW2011Handler made;
    ZRUserDefaults::standardUserDefaults()->setBool(false, ZRMW2011Handler::workAroundDefaultsKey);
    EXPECT_TRUE(made.worksAroundStyledTextInsertion());
}

TEST_F(WordVersions, PlainTextAndRTFManuscriptsTakeNoMetadata)
{
    const QString folder = zr::test::homePath(QStringLiteral("manuscripts"));
    QDir().mkpath(folder);
    // Name and content agree in each case, so the test doesn't show which of them decides.
    const struct {
        QString name;
        QByteArray content;
        bool metadata;
    } cases[] = {
        {QStringLiteral("notes.txt"), "Plain text {Smith, 2001 #12}\n", false},
        {QStringLiteral("paper.rtf"), "{\\rtf1\\ansi Text}", false},
        {QStringLiteral("thesis.docx"), QByteArray("PK\x03\x04", 4) + QByteArray(40, '\0'), true},
    };
    // Shared by all three cases: the docx comes last and must give true after two false answers,
    // so the answer has to follow the current manuscript.
    ZRMW2016_Handler handler;
    for (const auto& c : cases) {
        QFile file(folder + u'/' + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the buffered bytes, so the file is complete on disk before the handler
        // gets it.
        file.close();
        auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        record->setManuscriptPath(file.fileName());
        handler.setManuscript(record);
        EXPECT_EQ(handler.supportsInsertionOfMetadata(), c.metadata) << c.name.toStdString();
        // Every other capability stays.
        EXPECT_TRUE(handler.supportsInsertionOfCitations());
        EXPECT_TRUE(handler.supportsFormattingOfManuscript());
        EXPECT_TRUE(handler.supportsInsertionOfCitenotes());
        EXPECT_FALSE(handler.supportsUnsavedDocuments());
    }
}

} // namespace
