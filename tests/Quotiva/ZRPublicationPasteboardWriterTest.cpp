/*
 * Checks how a preference number becomes a pasteboard kind and what a write of that kind leaves on
 * a clipboard held in memory. The kinds are tested by plain lookup; the other tests build
 * publications through the library fixture, hand them to ZRWritePublicationsToPasteboard and read
 * the pasteboard back. Text kinds are compared as plain text, while the full representation is
 * turned back into managed objects from the fixture's store. A refused write has to leave the
 * earlier contents and the change count alone.
 */
#include "Quotiva/Sources/ZRPublicationPasteboardWriter.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zr::test::quotiva {
namespace {

class PasteboardWriterTest : public zr::test::publications::PublicationsLibrary { };

TEST(PasteboardWriterKinds, ThePreferenceNamesTheKindAndAnyOtherValueTheFullRepresentation)
{
    // Preferences 0 to 5 have a kind of their own; 6, -1 and 99 lie outside that range and must
    // fall back to the full representation.
    const QList<std::pair<qint64, ZRPublicationPasteboardKind>> table{{0, ZRPublicationPasteboardKind::references},
        {1, ZRPublicationPasteboardKind::titles}, {2, ZRPublicationPasteboardKind::formattedCitekeys},
        {3, ZRPublicationPasteboardKind::endnoteCitation}, {4, ZRPublicationPasteboardKind::pdfs},
        {5, ZRPublicationPasteboardKind::quotivaCitation}, {6, ZRPublicationPasteboardKind::representation},
        {-1, ZRPublicationPasteboardKind::representation}, {99, ZRPublicationPasteboardKind::representation}};
    for (const auto& [preference, kind] : table)
        EXPECT_EQ(ZRPublicationPasteboardKindForPreference(preference), kind) << preference;
}

TEST_F(PasteboardWriterTest, CiteKeysGoOnTheClipboardInTheFormattersSyntax)
{
    const auto first = publication({{u("title"), u("Alpha")}, {u("citekey"), u("Smith:2001ab")}});
    const auto second = publication({{u("title"), u("Beta")}, {u("citekey"), u("Jones:1999cd")}});
    const QStringList keys{first->universalCitekey(), second->universalCitekey()};
    // The expected text comes from the formatters themselves, so the table pins which formatter
    // serves which kind and not the syntax it produces. Titles are the plain case: one per line,
    // in the order given.
    const QList<std::pair<ZRPublicationPasteboardKind, QString>> table{
        {ZRPublicationPasteboardKind::formattedCitekeys,
            ZRCitekeyFormatter::bibtexCitekeyFormatter().formattedCitekeyWithCitekeys(keys)},
        {ZRPublicationPasteboardKind::endnoteCitation,
            ZRCitekeyFormatter::endnoteCitekeyFormatter().formattedCitekeyWithCitekeys(keys)},
        {ZRPublicationPasteboardKind::quotivaCitation,
            ZRCitekeyFormatter::tomelyCitekeyFormatter().formattedCitekeyWithCitekeys(keys)},
        {ZRPublicationPasteboardKind::titles, u("Alpha\nBeta")}};
    for (const auto& [kind, expected] : table) {
        ZRMemoryPasteboard pasteboard;
        ASSERT_TRUE(ZRWritePublicationsToPasteboard(pasteboard, kind, {first, second})) << int(kind);
        EXPECT_EQ(pasteboard.types(), QStringList{ZRPasteboard::plainTextType});
        EXPECT_EQ(pasteboard.plainText(), expected) << int(kind);
    }
}

TEST_F(PasteboardWriterTest, NothingIsWrittenForNoPublicationsOrNoFileOnDisk)
{
    ZRMemoryPasteboard pasteboard;
    pasteboard.setPlainText(u("kept"));
    EXPECT_FALSE(ZRWritePublicationsToPasteboard(pasteboard, ZRPublicationPasteboardKind::titles, {}));
    const auto without = publication({{u("title"), u("No File")}});
    EXPECT_FALSE(ZRWritePublicationsToPasteboard(pasteboard, ZRPublicationPasteboardKind::pdfs, {without}));
    EXPECT_EQ(pasteboard.plainText(), u("kept"));
    // The count of 1 is the setPlainText above; a refused write that cleared and rewrote the same
    // text would raise it.
    EXPECT_EQ(pasteboard.changeCount(), 1);
}

TEST_F(PasteboardWriterTest, TheFullRepresentationNamesThePublicationsInOrder)
{
    const auto first = publication({{u("title"), u("Alpha")}});
    const auto second = publication({{u("title"), u("Beta")}});
    ZRMemoryPasteboard pasteboard;
    // Beta goes in before Alpha, the reverse of their creation, so a writer or reader that sorted
    // by age would fail.
    ASSERT_TRUE(ZRWritePublicationsToPasteboard(pasteboard, ZRPublicationPasteboardKind::representation, {second, first}));
    const auto archive = pasteboard.dataForType(ZRPublicationsPasteboardType);
    ASSERT_TRUE(archive);
    const auto objects = ZRManagedObject::managedObjectsForPasteboardRepresentation(*archive, store);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.at(0)->uuid(), second->uuid());
    EXPECT_EQ(objects.at(1)->uuid(), first->uuid());
}

} // namespace
} // namespace zr::test::quotiva
