/*
 * Tests the info record, a small XML text kept with a document, in both directions. For writing, a
 * test puts a manuscript on the fixture's handler, sets its style, bibliography flag, citekey
 * format or citations, and compares the exact text that results. For reading, it hands a text to
 * readEmbeddedManuscriptInfo and checks the handler's getters, including what must stay as it was.
 * The fixture starts without a manuscript, so a write test sets one first, while a successful read
 * supplies one itself.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/support/LogCapture.h"

#include <QProcess>

namespace zr::test::manuscripts {
namespace {

class ManuscriptInfo : public ManuscriptLibrary {
protected:
    // Whether xmllint reads the text as well-formed XML.
    static bool xmllintAccepts(const QString& text)
    {
        QProcess process;
        process.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
        process.write(text.toUtf8());
        // The argument "-" makes xmllint read standard input, so it needs the end of input that
        // closing the channel sends. Without it, xmllint would keep waiting until the timeout
        // below.
        process.closeWriteChannel();
        // The result is also false when xmllint cannot be started or takes over ten seconds, so a
        // machine without the tool fails these checks. The exit code means something only after a
        // normal exit, hence the order.
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

TEST_F(ManuscriptInfo, TheOneLineForm)
{
    // No style id, no bibliography, no citations: only the format.
    styles->standard = TestStyleSource::style(QString(), 0);
    handler->setTemporaryManuscriptFromURL();
    ZRAppHandler::setCitekeyFormatOfPublication(handler->manuscript(), 21);
    handler->updateEmbeddedManuscriptInfo();
    EXPECT_EQ(document->info, QStringLiteral("<info><format class=\"21\"/></info>"));
    EXPECT_TRUE(xmllintAccepts(*document->info));

    // Everything: in the order style, bibliography, format, counts.
    styles->standard = TestStyleSource::style(QStringLiteral("a&b \"style\""), 0);
    // An empty variant clears the manuscript's own style property, so the id written below is that
    // of the new standard style. Its ampersand and quotes must come out as entities to keep the
    // attribute well-formed.
    handler->manuscript()->setExtensiblePropertyValue(QVariant(), QStringLiteral("publicationStyle"));
    handler->manuscript()->setHasBibliography(true);
    handler->setCitationCount(3);
    handler->setCitedPublicationCount(2);
    // The text is taken directly because updateEmbeddedManuscriptInfo counts afresh and would
    // replace the 3 and 2 set by hand with the manuscript's real numbers.
    EXPECT_EQ(handler->manuscriptInfoText(),
        QStringLiteral("<info><style id=\"a&amp;b &quot;style&quot;\"/><hasBiblio/><format class=\"21\"/>"
                       "<count citations=\"3\" publications=\"2\"/></info>"));
    EXPECT_TRUE(xmllintAccepts(handler->manuscriptInfoText()));
    // A manuscript without citation records counts none.
    handler->updateEmbeddedManuscriptInfo();
    EXPECT_EQ(handler->citationCount(), 0u);
    EXPECT_FALSE(document->info->contains(QStringLiteral("<count")));
}

TEST_F(ManuscriptInfo, TheCountsComeFromTheManuscriptsCitations)
{
    handler->setPermanentManuscriptFromURL();
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    const auto citations = std::dynamic_pointer_cast<ZRCitationsController>(
        library->controllerOfClass(ZRCitationsController::controllerClassName));
    ASSERT_TRUE(publications && citations);
    QList<std::shared_ptr<ZRManagedObject>> cited;
    for (int i = 0; i < 3; ++i)
        cited.append(publications->newPublicationOfType(400, 400, false));
    // Two citations of three publications, one of them cited by both.
    ASSERT_TRUE(citations->newCitationOfPublications({cited.at(0), cited.at(1)}, record, false));
    ASSERT_TRUE(citations->newCitationOfPublications({cited.at(1), cited.at(2)}, record, false));
    handler->updateEmbeddedManuscriptInfo();
    // The citations hold 2 + 2 = 4 references, but the shared publication counts once, which
    // leaves 3 publications.
    EXPECT_EQ(handler->citationCount(), 2u);
    EXPECT_EQ(handler->citedPublicationCount(), 3u);
    EXPECT_EQ(document->info,
        QStringLiteral("<info><style id=\"apa\"/><format class=\"1\"/><count citations=\"2\" publications=\"3\"/></info>"));
}

TEST_F(ManuscriptInfo, ReadingTheRecordRestoresTheSettings)
{
    // No manuscript is set beforehand; the read has to provide it. Of the two format elements the
    // later one wins, so the class ends as 22 and not 21.
    ASSERT_TRUE(handler->readEmbeddedManuscriptInfo(
        QStringLiteral("<info><style id=\"chicago-note\"/><hasBiblio/><format class=\"21\"/><format class=\"22\"/>"
                       "<count citations=\"7\" publications=\"4\"/></info>")));
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    // A document that carries the record is a manuscript of the library.
    EXPECT_FALSE(record->searchresult());
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("chicago-note"));
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 22u);
    EXPECT_TRUE(handler->hasBibliography());
    EXPECT_EQ(handler->citationCount(), 7u);
    EXPECT_EQ(handler->citedPublicationCount(), 4u);
}

// One row of the table: an XML fragment to place inside the info element, and the counts expected
// after reading it over starting values of 5 and 2.
struct CountCase {
    const char* name;
    QString count;
    quint64 citations;
    quint64 publications;
};

TEST_F(ManuscriptInfo, TheCountsOfTheRecord)
{
    const CountCase cases[] = {
        {"zero citations leave the computed counts", QStringLiteral("<count citations=\"0\" publications=\"9\"/>"), 5, 2},
        {"no citations attribute", QStringLiteral("<count publications=\"9\"/>"), 5, 2},
        {"missing publications are pending", QStringLiteral("<count citations=\"6\"/>"), 6, ZRAppHandler::pendingCount},
        {"the last count wins", QStringLiteral("<count citations=\"1\" publications=\"1\"/><count citations=\"8\" publications=\"3\"/>"), 8, 3},
    };
    for (const CountCase& c : cases) {
        // All rows share one handler, so the starting values are set again each time. Otherwise
        // the 6 from the third row could pass for a result of the fourth.
        handler->setCitationCount(5);
        handler->setCitedPublicationCount(2);
        ASSERT_TRUE(handler->readEmbeddedManuscriptInfo(QStringLiteral("<info>%1</info>").arg(c.count))) << c.name;
        EXPECT_EQ(handler->citationCount(), c.citations) << c.name;
        EXPECT_EQ(handler->citedPublicationCount(), c.publications) << c.name;
    }
}

TEST_F(ManuscriptInfo, AnythingButAnInfoElementChangesNothing)
{
    const QString bomb = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE info [<!ENTITY a \"aaaaaaaaaa\">"
                                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><other>&b;</other>");
    // Entities are never expanded into the record.
    const QString declared = QStringLiteral("<!DOCTYPE info [<!ENTITY f \"22\">]><info><format class=\"&f;\"/></info>");
    // In turn: no XML at all, a root other than info, an unclosed info, an entity-laden document
    // with a foreign root, an info whose class is an entity, and a null string.
    for (const QString& text : {QStringLiteral("plain text"), QStringLiteral("<format class=\"22\"/>"),
             QStringLiteral("<info><format class=\"22\"/>"), bomb, declared, QString()}) {
        EXPECT_FALSE(handler->readEmbeddedManuscriptInfo(text)) << text.toStdString();
        // A refused text must not even leave a new manuscript behind.
        EXPECT_FALSE(handler->manuscript()) << text.toStdString();
    }
    // A text over 1 MB is refused before it is parsed.
    const QString huge = QStringLiteral("<info><format class=\"22\"/>") + QString(ZRAppHandler::maximumInfoTextSize, u' ')
        + QStringLiteral("</info>");
    // The capture has to exist before the read to catch its message. The padding alone is as long
    // as the limit, so the tags push the text over it, and being otherwise well-formed it can be
    // refused only for its size.
    const zr::test::LogCapture log;
    EXPECT_FALSE(handler->readEmbeddedManuscriptInfo(huge));
    EXPECT_FALSE(handler->manuscript());
    EXPECT_EQ(log.count(QStringLiteral("is larger than")), 1);
}

TEST_F(ManuscriptInfo, AnUnknownStyleAndAMissingBibliographyChangeNothing)
{
    handler->setPermanentManuscriptFromURL();
    handler->setManuscriptStyle(styles->all.at(2));
    handler->manuscript()->setHasBibliography(true);
    // The read still succeeds: an unknown style id is skipped and the earlier style stays. An
    // absent hasBiblio element does not clear the flag, so a record can switch the bibliography on
    // but not off.
    ASSERT_TRUE(handler->readEmbeddedManuscriptInfo(QStringLiteral("<info><style id=\"nowhere\"/><format/></info>")));
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("ieee"));
    EXPECT_TRUE(handler->hasBibliography());
    // A missing class reads as 0, which a metadata-keeping handler ignores.
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 1u);
    handler->keepsMetadata = false;
    ASSERT_TRUE(handler->readEmbeddedManuscriptInfo(QStringLiteral("<info><format class=\"301\"/></info>")));
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 301u);
}

} // namespace
} // namespace zr::test::manuscripts
