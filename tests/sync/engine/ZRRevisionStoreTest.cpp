/*
 * Puts a revision store through its two on-disk forms, a JSON object and an XML property list,
 * with real files under the test home path. A store is built on a path, read or added to, and then
 * judged by the raw bytes or by a second store on the same path, because the first answers from
 * memory once it has loaded. Several tests share one file name, and one of them expects it to be
 * absent, so they depend on a test home without leftovers.
 */
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QString pathIn(const QString& name)
{
    return QDir(zr::test::testHomePath()).filePath(name);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The assertion leaves only this helper: the calling test is marked failed but goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads like an empty one, so a comparison with expected content
    // fails instead of stopping the test.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sorts before B as text, which the property list test relies on when it compares a sorted list.
const QString revisionA = QStringLiteral("0B4E2A6C-1F3D-4C55-9A7E-2D8B6F1C3A90");
const QString revisionB = QStringLiteral("7D1C9E3B-5A2F-4E88-B6D0-9C3A1E7F5B24");

TEST(ZRRevisionStore, MissingFileIsAnEmptyStoreAndTheFirstAddWritesCompactJSON)
{
    const QString path = pathIn(QStringLiteral("mergedpatches.json"));
    ZRRevisionStore store(path);
    // The constructor gets nothing but the path and no file exists yet, so the form follows from
    // the path: .json here, .plist in the property list test.
    EXPECT_FALSE(store.usingPropertyList());
    EXPECT_TRUE(store.storedRevisions().isEmpty());
    EXPECT_FALSE(QFile::exists(path)); // reading writes nothing
    ASSERT_TRUE(store.addStoredRevisions({revisionA}));
    EXPECT_EQ(readFile(path), QByteArray("{\"revisions\":[\"") + revisionA.toUtf8() + "\"]}");
}

// Damaged and foreign files read as empty with their log line; the next add
// overwrites them in the valid form.
TEST(ZRRevisionStore, ForeignOrDamagedJSONReadsAsEmptyWithItsLogLine)
{
    struct Case {
        QByteArray content;
        const char* logLine;
    };
    // The first two are valid JSON of the wrong shape, a text where the array belongs and an array
    // at the root. The last two do not parse at all. Each pair has its own log line, matched
    // letter for letter.
    const std::vector<Case> cases = {
        {"{\"revisions\":\"" + revisionA.toUtf8() + "\"}", "revision store json file has unexpeted format"},
        {"[\"" + revisionA.toUtf8() + "\"]", "revision store json file has unexpeted format"},
        {"{\"revisions\":[\"" + revisionA.toUtf8(), "Error reading revisions store file data"},
        {"\x89PNG\r\n", "Error reading revisions store file data"},
    };
    int index = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.content.toStdString());
        // Each case has its own file, store-0.json to store-3.json, so none reads what an earlier
        // add wrote.
        const QString path = pathIn(QStringLiteral("store-%1.json").arg(index++));
        writeFile(path, item.content);
        // The capture has to exist before the first read, since that read is what logs.
        zr::test::LogCapture log;
        ZRRevisionStore store(path);
        EXPECT_TRUE(store.storedRevisions().isEmpty());
        EXPECT_EQ(log.count(QString::fromLatin1(item.logLine)), 1);
        ASSERT_TRUE(store.addStoredRevisions({revisionB}));
        // Only B is in the file: nothing is salvaged from the damaged content, not even a readable
        // A.
        EXPECT_EQ(readFile(path), QByteArray("{\"revisions\":[\"") + revisionB.toUtf8() + "\"]}");
    }
}

TEST(ZRRevisionStore, NullsAndNonTextsAreDropped)
{
    const QString path = pathIn(QStringLiteral("mergedpatches.json"));
    writeFile(path, "{\"revisions\":[null,\"" + revisionA.toUtf8() + "\",12]}");
    {
        ZRRevisionStore store(path);
        EXPECT_EQ(store.storedRevisions(), QSet<QString>({revisionA}));
        // A null string is dropped on the way in as well, so two entries are handed over and one
        // is new.
        ASSERT_TRUE(store.addStoredRevisions({QString(), revisionB}));
        EXPECT_EQ(store.storedRevisions(), QSet<QString>({revisionA, revisionB}));
    }
    ZRRevisionStore reread(path);
    EXPECT_EQ(reread.storedRevisions(), QSet<QString>({revisionA, revisionB}));
    EXPECT_FALSE(readFile(path).contains("null"));
}

// The set lives in memory once loaded: an add of what is stored still
// rewrites the file, from memory, whatever others did to it meanwhile.
TEST(ZRRevisionStore, AddingStoredRevisionsRewritesTheFileFromMemory)
{
    const QString path = pathIn(QStringLiteral("mergedpatches.json"));
    ZRRevisionStore store(path);
    ASSERT_TRUE(store.addStoredRevisions({revisionA, revisionB}));
    writeFile(path, "garbage");
    // Still two, although the file now holds garbage: the answer does not come from disk.
    EXPECT_EQ(store.storedRevisions().size(), 2);
    ASSERT_TRUE(store.addStoredRevisions({revisionA}));
    // Only a fresh store shows what the file holds. B must be there too, though the last add named
    // A alone.
    ZRRevisionStore reread(path);
    EXPECT_EQ(reread.storedRevisions(), QSet<QString>({revisionA, revisionB}));
}

TEST(ZRRevisionStore, PropertyListStoreIsAnXMLArray)
{
    const QString path = pathIn(QStringLiteral("uploadedpatches.plist"));
    ZRRevisionStore store(path);
    EXPECT_TRUE(store.usingPropertyList());
    ASSERT_TRUE(store.addStoredRevisions({revisionA, revisionB}));
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml"));
    // Starts as the wrong value, so the check for XML passes only if the read sets it.
    ZRPropertyList::Format format = ZRPropertyList::Format::Binary;
    const QVariant root = ZRPropertyList::read(bytes, nullptr, &format);
    EXPECT_EQ(format, ZRPropertyList::Format::XML);
    ASSERT_EQ(root.typeId(), QMetaType::QVariantList);
    QStringList texts;
    for (const QVariant& value : root.toList())
        texts.append(value.toString());
    // The store hands out a set, so the order in the file is not part of the check.
    texts.sort();
    EXPECT_EQ(texts, QStringList({revisionA, revisionB}));

    // A property list whose root is not an array is an empty store.
    writeFile(path, ZRPropertyList::write(QVariantMap{{QStringLiteral("revisions"), QVariantList{revisionA}}}));
    EXPECT_TRUE(ZRRevisionStore(path).storedRevisions().isEmpty());
}

TEST(ZRRevisionStore, FailedWriteAnswersNoAndKeepsTheRevisionsInMemory)
{
    // Nobody creates the folder, so the write has nowhere to go. The same is asked of both forms.
    ZRRevisionStore store(pathIn(QStringLiteral("missing-folder/uploadedpatches.plist")));
    EXPECT_FALSE(store.addStoredRevisions({revisionA}));
    EXPECT_EQ(store.storedRevisions(), QSet<QString>({revisionA}));
    ZRRevisionStore json(pathIn(QStringLiteral("missing-folder/mergedpatches.json")));
    EXPECT_FALSE(json.addStoredRevisions({revisionB}));
    EXPECT_EQ(json.storedRevisions(), QSet<QString>({revisionB}));
}

TEST(ZRRevisionStore, OversizedFileReadsAsEmpty)
{
    const QString path = pathIn(QStringLiteral("mergedpatches.json"));
    QByteArray huge = "{\"revisions\":[\"" + revisionA.toUtf8() + "\"],\"pad\":\"";
    // The padding alone is as long as the limit, so the whole file is over it. The JSON is well
    // formed and holds a revision, which leaves the size as the reason for an empty answer.
    huge.append(QByteArray(ZRRevisionStore::maximumFileSize, 'x'));
    huge.append("\"}");
    writeFile(path, huge);
    zr::test::LogCapture log;
    EXPECT_TRUE(ZRRevisionStore(path).storedRevisions().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("too large")), 1);
}

TEST(ZRRevisionStore, AddsFromManyThreadsAllLand)
{
    const QString path = pathIn(QStringLiteral("mergedpatches.json"));
    ZRRevisionStore store(path);
    std::vector<std::thread> threads;
    // Eight threads with 25 distinct names each make 200 entries, so a lost add shows as a smaller
    // count.
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&store, thread] {
            for (int index = 0; index < 25; ++index)
                store.addStoredRevisions({QStringLiteral("rev-%1-%2").arg(thread).arg(index)});
        });
    }
    // The threads hold a reference to the store and must end before it is counted or destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(store.storedRevisions().size(), 200);
    EXPECT_EQ(ZRRevisionStore(path).storedRevisions().size(), 200);
    // Nothing but the store is left in the folder (the rewrites are renames).
    EXPECT_EQ(QDir(zr::test::testHomePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("merged")),
              QStringList({QStringLiteral("mergedpatches.json")}));
}

} // namespace
