#include "ZRFoundation/import/bibtex/ZRBtparseReader.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    QByteArray key;
    int line = 0;
    QList<QByteArray> values;
};

QList<Seen> readAll(const QByteArray& bytes, ZRBtparseResult& result)
{
    QList<Seen> seen;
    result = zrReadWithBtparse(bytes, QByteArray(), [&](const ZRBtparseEntry& entry) {
        Seen one{entry.key.toByteArray(), entry.line, {}};
        for (const ZRBtparseField& field : entry.fields)
            one.values.append(field.value.toByteArray());
        seen.append(one);
    });
    return seen;
}

} // namespace

// A NUL byte in a braced value makes btparse abort its process (the parser
// above the reader makes it a blank first): the reader names the entry and
// reads on after it, with the macros and line numbers of the input.
TEST(ZRBtparseReader, AnEntryOnWhichBtparseAbortsIsNamedAndTheReadingGoesOn)
{
    QByteArray text("@string{j = {Journal}}\n");
    for (int i = 1; i <= 3; ++i)
        text += "@misc{before" + QByteArray::number(i) + ", note = j}\n";
    text += "@misc{broken,\n note = {x";
    text += '\0';
    text += "y}}\n\n";
    for (int i = 1; i <= 3; ++i)
        text += "@misc{after" + QByteArray::number(i) + ", note = j # { " + QByteArray::number(i) + "}}\n";
    ZRBtparseResult result;
    const QList<Seen> seen = readAll(text, result);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.completed);
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0], (ZRBtparseSkippedEntry{5, "broken"}));
    // The string definition and six entries, each once, at its own line.
    ASSERT_EQ(seen.size(), 7);
    EXPECT_EQ(seen[0].line, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(seen[i].key, "before" + QByteArray::number(i));
        EXPECT_EQ(seen[i].line, 1 + i);
        EXPECT_EQ(seen[i].values, QList<QByteArray>{"Journal"});
        EXPECT_EQ(seen[i + 3].key, "after" + QByteArray::number(i));
        EXPECT_EQ(seen[i + 3].line, 7 + i);
        EXPECT_EQ(seen[i + 3].values, QList<QByteArray>{"Journal " + QByteArray::number(i)});
    }
    EXPECT_EQ(result.lastLine, 10);
}

// Every entry aborts btparse, several on one line: each is named once, in
// input order.
TEST(ZRBtparseReader, EntriesThatAllAbortAreEachNamedOnce)
{
    QByteArray text;
    for (int i = 0; i < 20; ++i)
        text += "@misc{k" + QByteArray::number(i) + ", note = {" + QByteArray(1, '\0') + "}} ";
    ZRBtparseResult result;
    EXPECT_TRUE(readAll(text, result).isEmpty());
    EXPECT_TRUE(result.completed);
    ASSERT_EQ(result.skipped.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(result.skipped[i], (ZRBtparseSkippedEntry{1, "k" + QByteArray::number(i)}));
}
