#include "platform/pasteboard/ZRPasteboard.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

enum class BoardKind { Memory, Clipboard };

std::shared_ptr<ZRPasteboard> makeBoard(BoardKind kind)
{
    if (kind == BoardKind::Memory)
        return std::make_shared<ZRMemoryPasteboard>();
    return std::make_shared<ZRClipboardPasteboard>();
}

class PasteboardTest : public ::testing::TestWithParam<BoardKind> { };

// What a user may have copied: text, styled text, a picture and file references.
ZRPasteboardRepresentation userContents()
{
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (int i = 0; i < 256; ++i)
        png.append(char(i));
    return {{ZRPasteboard::plainTextType, zr::test::u("Müller 2020 ⟨α⟩").toUtf8()},
            {ZRPasteboard::rtfType, QByteArray("{\\rtf1\\ansi M\\'fcller}")},
            {QStringLiteral("image/png"), png},
            {QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a%20b.pdf\r\n")}};
}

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
    board->setPlainText(QStringLiteral("inserted"));
    EXPECT_EQ(board->plainText(), QStringLiteral("inserted"));

    board->restoreWithRepresentation(saved);
    const ZRPasteboardRepresentation restored = board->savedRepresentation();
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
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(dataOf(seen, QStringLiteral("image/png")), dataOf(userContents(), QStringLiteral("image/png")));
    EXPECT_EQ(dataOf(board->savedRepresentation(), ZRPasteboard::rtfType), dataOf(userContents(), ZRPasteboard::rtfType));
}

INSTANTIATE_TEST_SUITE_P(Boards, PasteboardTest, ::testing::Values(BoardKind::Memory, BoardKind::Clipboard),
                         [](const auto& info) { return info.param == BoardKind::Memory ? "Memory" : "Clipboard"; });

TEST(MemoryPasteboardTest, ATypeWithoutReadableDataIsNotSaved)
{
    ZRMemoryPasteboard board;
    board.setContents({{ZRPasteboard::plainTextType, QByteArray("kept")}});
    board.addUnreadableType(QStringLiteral("application/x-promised"));
    ASSERT_EQ(board.types().size(), 2);
    const ZRPasteboardRepresentation saved = board.savedRepresentation();
    board.restoreWithRepresentation(saved);
    EXPECT_EQ(board.types(), QStringList{ZRPasteboard::plainTextType});
}

} // namespace
