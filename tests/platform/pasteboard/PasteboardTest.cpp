/*
 * Runs one set of tests against the memory, clipboard and drag pasteboards, then adds tests for
 * what is special to each. Contents travel as lists of type and data pairs: a board is filled,
 * saved, overwritten and restored, and the bytes are compared. Types can also be declared before
 * their data exists, in which case an owner is asked for it when a reader wants it. The clipboard
 * board works on the clipboard shared by the whole application, so each test sets the contents it
 * relies on first.
 */
#include "platform/pasteboard/ZRPasteboard.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>
#include <thread>

namespace {

using zr::test::u;

enum class BoardKind { Memory, Clipboard, Drag };

// Returns the common base type, so the parameterised tests can use only what all three boards
// offer.
std::shared_ptr<ZRPasteboard> makeBoard(BoardKind kind)
{
    if (kind == BoardKind::Memory)
        return std::make_shared<ZRMemoryPasteboard>();
    if (kind == BoardKind::Drag)
        return std::make_shared<ZRDragPasteboard>();
    return std::make_shared<ZRClipboardPasteboard>();
}

const char* boardName(BoardKind kind)
{
    return kind == BoardKind::Memory ? "Memory" : kind == BoardKind::Drag ? "Drag" : "Clipboard";
}

// An owner that gives "late:<type>" for the types it knows and counts the
// requests.
class CountingOwner : public ZRPasteboardOwner {
public:
    explicit CountingOwner(QStringList known)
        : m_known(std::move(known))
    {
    }
    std::optional<QByteArray> pasteboardDataForType(const QString& type) override
    {
        // Counted before the type is looked up, so a request for an unknown type counts as well.
        ++requests;
        if (!m_known.contains(type))
            return std::nullopt;
        return QByteArray("late:") + type.toUtf8();
    }
    int requests = 0;

private:
    // The types this owner can answer for; any other gets nullopt, which the board passes on as no
    // data.
    QStringList m_known;
};

class PasteboardTest : public ::testing::TestWithParam<BoardKind> { };

// What a user may have copied: text, styled text, a picture and file references.
ZRPasteboardRepresentation userContents()
{
    // The length is given because the bytes contain zeros, at which a plain C string would end
    // after 8 of the 16 bytes.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Adds each byte value from 0 to 255 once, so a board that treats data as text or stops at a
    // zero is found out. The picture ends up 272 bytes long.
    for (int i = 0; i < 256; ++i)
        png.append(char(i));
    return {{ZRPasteboard::plainTextType, zr::test::u("Müller 2020 ⟨α⟩").toUtf8()},
            {ZRPasteboard::rtfType, QByteArray("{\\rtf1\\ansi M\\'fcller}")},
            {QStringLiteral("image/png"), png},
            {QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a%20b.pdf\r\n")}};
}

// Gives the data of the first entry with this name. A missing type and one with empty data both
// give an empty array, so presence has to be checked through types().
QByteArray dataOf(const ZRPasteboardRepresentation& contents, const QString& type)
{
    for (const auto& [name, data] : contents) {
        if (name == type)
            return data;
    }
    return {};
}

TEST_P(PasteboardTest, EmptyInEmptyOut)
{
    const auto board = makeBoard(GetParam());
    board->setContents(userContents());
    // The board is filled first, so this shows that restoring an empty list clears it and does not
    // merely leave it alone.
    board->restoreWithRepresentation({});
    EXPECT_TRUE(board->savedRepresentation().isEmpty());
    board->restoreWithRepresentation(board->savedRepresentation());
    EXPECT_TRUE(board->types().isEmpty());
}

TEST_P(PasteboardTest, EveryTypeComesBackByteForByte)
{
    const auto board = makeBoard(GetParam());
    board->setContents(userContents());
    const ZRPasteboardRepresentation saved = board->savedRepresentation();
    // Overwrites the board after the snapshot, so the restored bytes can only come from the saved
    // copy.
    board->setPlainText(QStringLiteral("inserted"));
    EXPECT_EQ(board->plainText(), QStringLiteral("inserted"));

    board->restoreWithRepresentation(saved);
    const ZRPasteboardRepresentation restored = board->savedRepresentation();
    // Entries are looked up by name, so neither their order nor additional types on the board
    // matter here.
    for (const auto& [type, data] : userContents()) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_TRUE(board->types().contains(type));
        EXPECT_EQ(dataOf(restored, type), data);
    }
    EXPECT_EQ(board->plainText(), zr::test::u("Müller 2020 ⟨α⟩"));
}

TEST_P(PasteboardTest, AWorkerThreadSavesAndRestores)
{
    const auto board = makeBoard(GetParam());
    board->setContents(userContents());
    std::atomic<bool> done = false;
    ZRPasteboardRepresentation seen;
    std::thread worker([&] {
        const ZRPasteboardRepresentation saved = board->savedRepresentation();
        board->setPlainText(QStringLiteral("from the worker"));
        board->restoreWithRepresentation(saved);
        seen = saved;
        done = true;
    });
    // The main loop must keep turning while the worker uses the board, as the work may have to be
    // done on the main thread. Joining first would stop the loop for as long as the worker runs.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }));
    worker.join();
    // Reading seen without a lock is fine here because the worker has been joined.
    EXPECT_EQ(dataOf(seen, QStringLiteral("image/png")), dataOf(userContents(), QStringLiteral("image/png")));
    EXPECT_EQ(dataOf(board->savedRepresentation(), ZRPasteboard::rtfType), dataOf(userContents(), ZRPasteboard::rtfType));
}

TEST_P(PasteboardTest, DeclaringReplacesTheContentsAndAddingKeepsThem)
{
    const auto board = makeBoard(GetParam());
    board->setContents(userContents());
    board->declareTypes({u("x-first"), u("x-second")});
    EXPECT_EQ(board->types(), (QStringList{u("x-first"), u("x-second")}));
    EXPECT_FALSE(board->dataForType(u("x-first"))) << "declared without data";
    EXPECT_TRUE(board->setData(QByteArray("one"), u("x-first")));
    // Data is accepted only for a declared type, and a refused write must not add the type either.
    EXPECT_FALSE(board->setData(QByteArray("never"), u("x-undeclared")));
    EXPECT_FALSE(board->types().contains(u("x-undeclared")));

    // x-first is already declared: it keeps its place and its data, and only x-third is appended.
    board->addTypes({u("x-third"), u("x-first")});
    EXPECT_EQ(board->types(), (QStringList{u("x-first"), u("x-second"), u("x-third")})) << "a type is offered once";
    EXPECT_EQ(board->dataForType(u("x-first")), QByteArray("one"));
    EXPECT_TRUE(board->setString(u("drei ✓"), u("x-third")));
    EXPECT_EQ(board->dataForType(u("x-third")), u("drei ✓").toUtf8());

    // Unlike addTypes(), a new declaration drops the earlier types together with their data.
    board->declareTypes({u("x-fourth")});
    EXPECT_EQ(board->types(), QStringList{u("x-fourth")});
    EXPECT_FALSE(board->dataForType(u("x-first")));
}

TEST_P(PasteboardTest, TheOwnerGivesMissingDataOnceAndOnlyWhileItLives)
{
    const auto board = makeBoard(GetParam());
    auto owner = std::make_shared<CountingOwner>(QStringList{u("x-late")});
    // The three types cover the three outcomes: data written by hand, data the owner can give, and
    // data nobody has.
    board->declareTypes({u("x-written"), u("x-late"), u("x-unknown")}, owner);
    board->setData(QByteArray("now"), u("x-written"));
    EXPECT_EQ(owner->requests, 0) << "nothing is asked before a reader wants it";

    EXPECT_EQ(board->dataForType(u("x-written")), QByteArray("now"));
    EXPECT_EQ(owner->requests, 0) << "written data is not asked of the owner";
    EXPECT_EQ(board->dataForType(u("x-late")), QByteArray("late:x-late"));
    EXPECT_EQ(board->dataForType(u("x-late")), QByteArray("late:x-late"));
    EXPECT_EQ(owner->requests, 1) << "the given data is kept";
    EXPECT_FALSE(board->dataForType(u("x-unknown")));

    // Declaring again throws away the data kept from the first request. Without this the read
    // below would find the kept copy and show nothing about the owner.
    board->declareTypes({u("x-late")}, owner);
    // This was the last reference held by the test, so a board that kept its owner alive would
    // still get an answer.
    owner.reset();
    EXPECT_FALSE(board->dataForType(u("x-late"))) << "a gone owner gives nothing";
}

INSTANTIATE_TEST_SUITE_P(Boards, PasteboardTest,
    ::testing::Values(BoardKind::Memory, BoardKind::Clipboard, BoardKind::Drag),
    [](const auto& info) { return boardName(info.param); });

TEST(ClipboardPasteboardTest, AddingKeepsAnotherWritersContents)
{
    // Contents put on the clipboard by someone else through Qt alone.
    auto* foreign = new QMimeData;
    foreign->setData(u("text/plain"), QByteArray("theirs"));
    // The clipboard takes ownership of the object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(foreign);
    ZRClipboardPasteboard board;
    board.addTypes({u("x-ours")});
    EXPECT_TRUE(board.setData(QByteArray("ours"), u("x-ours")));
    EXPECT_EQ(board.dataForType(u("text/plain")), QByteArray("theirs"));
    EXPECT_EQ(board.dataForType(u("x-ours")), QByteArray("ours"));
    // Reads past the board, to show that the data reached the real clipboard and not just the
    // board's own state.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(u("x-ours")), QByteArray("ours")) << "seen through Qt";
}

TEST(DragPasteboardTest, TheDragsDataReadsAsItsPasteboardAndADropIsReadOnly)
{
    ZRDragPasteboard drag;
    auto owner = std::make_shared<CountingOwner>(QStringList{u("x-late")});
    drag.declareTypes({u("x-now"), u("x-late")}, owner);
    drag.setData(QByteArray("now"), u("x-now"));
    // The caller owns the returned object, and a second call gives null.
    std::unique_ptr<QMimeData> taken(drag.takeMimeData());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(drag.takeMimeData()) << "taken once";
    EXPECT_EQ(taken->formats(), (QStringList{u("x-now"), u("x-late")}));
    // The owner has not been asked so far; the request is made from inside the mime data, which
    // therefore still needs the living owner.
    EXPECT_EQ(taken->data(u("x-late")), QByteArray("late:x-late")) << "a drop target asks, the owner answers";

    // Wraps the data without owning it: the unique_ptr stays responsible and is reset further down
    // while the board still exists.
    ZRDragPasteboard dropped(taken.get());
    EXPECT_EQ(dropped.dataForType(u("x-now")), QByteArray("now"));
    EXPECT_EQ(dropped.dataForType(u("x-late")), QByteArray("late:x-late"));
    EXPECT_FALSE(dropped.setData(QByteArray("changed"), u("x-now")));
    // A declaration would replace the types of a writable board; here the list stays as it was.
    dropped.declareTypes({u("x-other")});
    EXPECT_EQ(dropped.types(), (QStringList{u("x-now"), u("x-late")}));
    taken.reset();
    EXPECT_TRUE(dropped.types().isEmpty()) << "the drop's data is gone";
}

TEST(MemoryPasteboardTest, ATypeWithoutReadableDataIsNotSaved)
{
    ZRMemoryPasteboard board;
    board.setContents({{ZRPasteboard::plainTextType, QByteArray("kept")}});
    board.addUnreadableType(QStringLiteral("application/x-promised"));
    ASSERT_EQ(board.types().size(), 2);
    // Two types are offered but only one has data, so the snapshot holds one entry and restoring
    // it loses the other type.
    const ZRPasteboardRepresentation saved = board.savedRepresentation();
    board.restoreWithRepresentation(saved);
    EXPECT_EQ(board.types(), QStringList{ZRPasteboard::plainTextType});
}

} // namespace
