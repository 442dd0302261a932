/*
 * Checks a store that keeps keys with a text or binary value in two tables, Metadata and
 * LocalMetadata, behind a cache in memory. The tests write through the store's methods and look at
 * the rows with storedValue and rowCount, or place rows with insertRow, which the cache does not
 * notice. Emptying the cache in between makes the next read come from the table. While the store
 * is suspended, changes go to a queue, and a later pass writes them. Further tests cover key
 * prefixes, the global and local identifiers, and several threads at work on one store.
 */
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/storage/library/MetadataTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace zr::test::storage;

namespace {

// --- Newest row, writes and removals

TEST(LibraryMetadata, TheNewestRowOfAKeyIsItsValueInEitherTable)
{
    auto store = MetadataTestStore::opened();
    // The flag picks the table: false is Metadata, true is LocalMetadata. Both allow several rows
    // for one key, and the row inserted last counts.
    for (const bool local : {false, true}) {
        store->insertRow(QStringLiteral("k"), QStringLiteral("old"), local);
        store->insertRow(QStringLiteral("k"), QStringLiteral("new"), local);
    }
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("k")), QStringLiteral("new"));
    EXPECT_EQ(store->localMetadataValueForKey(QStringLiteral("k")), QStringLiteral("new"));
}

TEST(LibraryMetadata, AChangedValueLeavesOneRowAndAnUnchangedOneCostsNoStatement)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("k"), QStringLiteral("a"));
    store->insertRow(QStringLiteral("k"), QStringLiteral("b"));
    // Starts from two rows for the key, so a count of 1 shows that a write clears out all the
    // older rows and not just the newest.
    store->setMetadataValue(QStringLiteral("c"), QStringLiteral("k"));
    EXPECT_EQ(store->rowCount(QStringLiteral("k")), 1);
    EXPECT_EQ(store->storedValue(QStringLiteral("k")), QStringLiteral("c"));

    StatementTrace trace(store->db());
    store->setMetadataValue(QStringLiteral("c"), QStringLiteral("k"));
    // Written once before the trace is cleared, so that what is counted below are the repeats
    // alone.
    store->setMetadataIntegerValue(0, QStringLiteral("zero"));
    trace.clear();
    // Zero is also what a missing key reads as. The store must still tell a stored zero from
    // nothing at all: the first write made a row, and this repeat costs no statement.
    store->setMetadataIntegerValue(0, QStringLiteral("zero"));
    store->setMetadataValue(QStringLiteral("c"), QStringLiteral("k"));
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")) + trace.count(QStringLiteral("DELETE")), 0)
        << trace.statements().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(store->rowCount(QStringLiteral("zero")), 1);
}

TEST(LibraryMetadata, NewDataUnderTheSameTextIsWritten)
{
    auto store = MetadataTestStore::opened();
    store->setMetadata(QStringLiteral("v"), QStringLiteral("k"), QByteArrayLiteral("one"));
    // The text is the same as before and just the data differs. A check for unchanged values that
    // looked at the text alone would drop this write and leave "one" in place.
    store->setMetadata(QStringLiteral("v"), QStringLiteral("k"), QByteArrayLiteral("two"));
    store->clearMetadataCache();
    EXPECT_EQ(store->metadataForKey(QStringLiteral("k")).value(QStringLiteral("data")).toByteArray(),
        QByteArrayLiteral("two"));
    EXPECT_EQ(store->rowCount(QStringLiteral("k")), 1);
}

TEST(LibraryMetadata, AnEmptyTextRemovesEveryRowAndTypedReadsAnswerUnset)
{
    auto store = MetadataTestStore::opened();
    const QString key = QStringLiteral("k");
    store->insertRow(key, QStringLiteral("1"));
    store->insertRow(key, QStringLiteral("2"));
    store->setMetadataDictionaryValue(QVariantMap{{QStringLiteral("a"), 1}}, QStringLiteral("d"));
    // The two rows hold 1 and 2, and the newer one is read.
    ASSERT_EQ(store->metadataIntegerValueForKey(key), 2);

    // A null text is a request to remove, as is an absent dictionary on the next line. Both rows
    // of the key have to go; if the older one stayed, its value would come back.
    store->setMetadataValue(QString(), key);
    store->setMetadataDictionaryValue(std::nullopt, QStringLiteral("d"));
    EXPECT_EQ(store->rowCount(key), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("d")), 0);
    // From here on the answers come from the tables, not from what the removal left in memory.
    store->clearMetadataCache();
    EXPECT_TRUE(store->metadataValueForKey(key).isNull());
    // The typed reads have no error to report for a missing key: false, zero, an invalid date or
    // an absent container stands for unset. For booleans and numbers that looks the same as a
    // stored false or zero.
    EXPECT_FALSE(store->metadataBoolValueForKey(key));
    EXPECT_EQ(store->metadataIntegerValueForKey(key), 0);
    EXPECT_EQ(store->metadataFloatValueForKey(key), 0.0);
    EXPECT_FALSE(store->metadataDateValueForKey(key).isValid());
    EXPECT_FALSE(store->metadataArrayValueForKey(key).has_value());
    EXPECT_FALSE(store->metadataDictionaryValueForKey(QStringLiteral("d")).has_value());
    EXPECT_TRUE(store->metadataForKey(key).isEmpty());
}

// --- Typed encodings

TEST(LibraryMetadata, BooleansAreWrittenAsOneAndZeroAndReadYesOnlyForOneOrYES)
{
    struct Case {
        const char* stored;
        bool reads;
    };
    // Just the exact texts "1" and "YES" read as true. Nothing is trimmed, folded or parsed as a
    // number, so " 1", "yes" and "11" are all false.
    const Case cases[] = {
        {"1", true},
        {"YES", true},
        {"yes", false},
        {"true", false},
        {"0", false},
        {"NO", false},
        {" 1", false},
        {"11", false},
        {"", false},
    };
    auto store = MetadataTestStore::opened();
    int n = 0;
    for (const Case& c : cases) {
        // A key per case, because the cache would otherwise answer the first case's value for all
        // the others.
        const QString key = QStringLiteral("b%1").arg(n++);
        // The row is inserted directly, since setMetadataBoolValue would write nothing but "1" or
        // "0".
        store->insertRow(key, QString::fromLatin1(c.stored));
        EXPECT_EQ(store->metadataBoolValueForKey(key), c.reads) << c.stored;
    }
    store->setMetadataBoolValue(true, QStringLiteral("on"));
    // The last argument sends the value to the local table, so it has to be passed again when the
    // value is read.
    store->setMetadataBoolValue(false, QStringLiteral("off"), true);
    EXPECT_EQ(store->storedValue(QStringLiteral("on")), QStringLiteral("1"));
    EXPECT_EQ(store->storedValue(QStringLiteral("off"), true), QStringLiteral("0"));
    EXPECT_FALSE(store->metadataBoolValueForKey(QStringLiteral("off"), true));
}

TEST(LibraryMetadata, IntegersAreWrittenInDecimalAndReadFromTheLeadingNumber)
{
    struct Case {
        const char* stored;
        qint64 reads;
    };
    // Reading skips leading blanks, takes at most one sign and then digits up to the first other
    // character: "  +8 apples" gives 8 and "12.9" gives 12. A blank after the sign, or a second
    // sign, leaves no digits and gives 0. Numbers beyond 64 bits stop at the nearest limit instead
    // of wrapping round.
    const Case cases[] = {
        {"42", 42},
        {"-17", -17},
        {"  +8 apples", 8},
        {"12.9", 12},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"+-3", 0},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    auto store = MetadataTestStore::opened();
    int n = 0;
    for (const Case& c : cases) {
        const QString key = QStringLiteral("i%1").arg(n++);
        store->insertRow(key, QString::fromLatin1(c.stored));
        EXPECT_EQ(store->metadataIntegerValueForKey(key), c.reads) << c.stored;
    }
    // This is one past 2 to the power of 53 in size, which a double cannot hold exactly. If the
    // value passed through a floating-point type on its way, the last digit would change.
    store->setMetadataIntegerValue(-9007199254740993, QStringLiteral("big"));
    EXPECT_EQ(store->storedValue(QStringLiteral("big")), QStringLiteral("-9007199254740993"));
    // Makes the next read parse the text from the table instead of returning the number just set.
    store->clearMetadataCache();
    EXPECT_EQ(store->metadataIntegerValueForKey(QStringLiteral("big")), -9007199254740993);

    // The schema version is an ordinary metadata value under its own key and is stored as decimal
    // text like other integers.
    store->setSchemaVersion(7);
    EXPECT_EQ(store->storedValue(ZRLibrarySchemaVersionKey), QStringLiteral("7"));
    EXPECT_EQ(store->schemaVersion(), 7u);
}

TEST(LibraryMetadata, FloatsAreWrittenWithSixDecimalsAndReadAtSinglePrecision)
{
    auto store = MetadataTestStore::opened();
    store->setMetadataFloatValue(0.1, QStringLiteral("f"));
    EXPECT_EQ(store->storedValue(QStringLiteral("f")), QStringLiteral("0.100000"));
    store->clearMetadataCache();
    // The text is read as a float and then widened, so the result is the double nearest to 0.1f,
    // about 0.10000000149, and not 0.1. Code that compares such a value with a double constant has
    // to allow for that.
    EXPECT_EQ(store->metadataFloatValueForKey(QStringLiteral("f")), double(0.1f));
    EXPECT_NE(store->metadataFloatValueForKey(QStringLiteral("f")), 0.1);

    struct Case {
        const char* stored;
        double reads;
    };
    // As with integers, leading blanks and trailing text are ignored, so " -2.5e1x" gives -25. The
    // range is that of a float: "1e-50" is too small and becomes 0, and "-1e50" is too large and
    // becomes negative infinity, although a double could hold both.
    const Case cases[] = {{"10.0", 10.0}, {" -2.5e1x", -25.0}, {"0.5", 0.5}, {"abc", 0.0}, {"3", 3.0}, {"1e-50", 0.0},
        {"-1e50", -std::numeric_limits<double>::infinity()}};
    int n = 0;
    for (const Case& c : cases) {
        const QString key = QStringLiteral("f%1").arg(n++);
        store->insertRow(key, QString::fromLatin1(c.stored));
        EXPECT_EQ(store->metadataFloatValueForKey(key), c.reads) << c.stored;
    }
}

TEST(LibraryMetadata, DatesAreSecondsSince1970AndRoundTrip)
{
    auto store = MetadataTestStore::opened();
    // The 123 milliseconds are there to show that fractions of a second survive. They are stored
    // as the decimals .123000.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    store->setMetadataDateValue(date, QStringLiteral("d"));
    EXPECT_EQ(store->storedValue(QStringLiteral("d")), QStringLiteral("1700000000.123000"));
    store->clearMetadataCache();
    // Dates need double precision when read. Near 1.7 billion neighbouring floats lie 128 seconds
    // apart, so the single-precision read used for float values could not give this date back.
    EXPECT_EQ(store->metadataDateValueForKey(QStringLiteral("d")), date);

    // An invalid date is stored as zero and comes back as the start of 1970, a valid date. A key
    // that was never set answers an invalid one instead, so the two can be told apart.
    store->setMetadataDateValue(QDateTime(), QStringLiteral("none"));
    EXPECT_EQ(store->storedValue(QStringLiteral("none")), QStringLiteral("0.000000"));
    EXPECT_EQ(store->metadataDateValueForKey(QStringLiteral("none")), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    // Times before 1970 are negative: -86400.5 seconds are one day and half a second before the
    // start, or -86400500 milliseconds.
    store->insertRow(QStringLiteral("before"), QStringLiteral("-86400.5"));
    EXPECT_EQ(
        store->metadataDateValueForKey(QStringLiteral("before")), QDateTime::fromMSecsSinceEpoch(-86400500, Qt::UTC));
}

TEST(LibraryMetadata, ArraysAndDictionariesAreGzippedXMLPropertyListsInData)
{
    auto store = MetadataTestStore::opened();
    // Mixes a text, a number and a nested list, so the round trip shows that types and nesting are
    // kept.
    const QVariantMap dictionary{{QStringLiteral("name"), QStringLiteral("Ada")},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}};
    const QVariantList array{QStringLiteral("x"), 2.5, true};
    store->setMetadataDictionaryValue(dictionary, QStringLiteral("dict"));
    store->setMetadataArrayValue(array, QStringLiteral("array"));

    // Asks the table directly, because the typed read would hide which column the dictionary was
    // stored in.
    const auto rows = store->executeQuery(QStringLiteral("SELECT value, data FROM Metadata WHERE key = 'dict'"));
    ASSERT_TRUE(rows && rows->size() == 1);
    // Containers live in the data column alone; the row has no text value.
    EXPECT_FALSE(rows->first().contains(QStringLiteral("value")));
    const QByteArray data = rows->first().value(QStringLiteral("data")).toByteArray();
    // Asserted first, because the next line unpacks the data and would mean nothing for bytes that
    // are not gzipped.
    ASSERT_TRUE(zr::isGzippedData(data));
    EXPECT_TRUE(zr::ungzippedData(data).startsWith("<?xml"));

    store->clearMetadataCache();
    EXPECT_EQ(store->metadataDictionaryValueForKey(QStringLiteral("dict")), dictionary);
    EXPECT_EQ(store->metadataArrayValueForKey(QStringLiteral("array")), array);
    // A text key has no data to read as a dictionary.
    store->setMetadataValue(QStringLiteral("text"), QStringLiteral("plain"));
    EXPECT_FALSE(store->metadataDictionaryValueForKey(QStringLiteral("plain")).has_value());

    // A value no property list can hold leaves the stored one alone.
    store->setMetadataDictionaryValue(
        QVariantMap{{QStringLiteral("url"), QUrl(QStringLiteral("https://example.org"))}}, QStringLiteral("dict"));
    EXPECT_EQ(store->metadataDictionaryValueForKey(QStringLiteral("dict")), dictionary);
    EXPECT_EQ(store->rowCount(QStringLiteral("dict")), 1);

    // An absent array is a request to remove, so the row goes. That differs from the value above
    // that could not be encoded, which changed nothing.
    store->setMetadataArrayValue(std::nullopt, QStringLiteral("array"));
    EXPECT_EQ(store->rowCount(QStringLiteral("array")), 0);
}

// --- The cache

TEST(LibraryMetadata, EveryKeyIsReadOnceAlsoWhenItIsMissing)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("k"), QStringLiteral("v"));
    // The two keys are asked for three times each, six reads in all, but the trace may count just
    // two queries. The second of them found no row, so the absence of a key is remembered as well.
    StatementTrace trace(store->db());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store->metadataValueForKey(QStringLiteral("k")), QStringLiteral("v"));
        EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("missing")).isNull());
    }
    EXPECT_EQ(trace.count(QStringLiteral("SELECT")), 2);

    // Another connection's row is seen once the cache is emptied.
    store->insertRow(QStringLiteral("missing"), QStringLiteral("now here"));
    // The row exists by now, but the remembered absence still answers. Emptying the cache on the
    // next line is what makes it visible.
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("missing")).isNull());
    store->clearMetadataCache();
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("missing")), QStringLiteral("now here"));
}

TEST(LibraryMetadata, AFailedReadIsNotCachedAsUnset)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("k"), QStringLiteral("v"));
    // Renaming the table makes the read fail while the row itself stays intact, so it can be found
    // again once the name is back.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("ALTER TABLE Metadata RENAME TO MetadataAway")));
    {
        CapturedLog log;
        EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("k")).isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("when reading metadata value:")));
    }
    ASSERT_TRUE(store->executeSQL(QStringLiteral("ALTER TABLE MetadataAway RENAME TO Metadata")));
    // The cache is not emptied before this read. Had the failure been remembered as a missing key,
    // the answer would be null here although the row exists.
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("k")), QStringLiteral("v"));
}

TEST(LibraryMetadata, AWriteTheFileRefusesAnswersNoAndTheStoredValueStays)
{
    // The file has a path of its own because the test closes it and opens it a second time at the
    // end.
    const QString path = databasePath(QStringLiteral("Library.db"));
    auto store = MetadataTestStore::opened(path);
    ASSERT_TRUE(store->setMetadataValue(QStringLiteral("old"), QStringLiteral("k")));
    // The file refuses the key's new rows, as a read-only or damaged file
    // refuses every write.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TRIGGER RefuseK BEFORE INSERT ON Metadata WHEN NEW.key = 'k' "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END;")));

    // A write has to be undone both when it stands alone and when it is part of a larger
    // transaction, so both are tried against the same stored value.
    for (const bool enclosed : {false, true}) {
        SCOPED_TRACE(enclosed ? "inside a transaction" : "on its own");
        // Starts as true, so the check below passes only if the write really reported its failure.
        bool written = true;
        ZRError error;
        const auto write = [&] {
            written = store->setMetadata(QStringLiteral("new"), QStringLiteral("k"), QByteArray(), false, true, &error);
        };
        if (enclosed) {
            // The enclosing transaction must not commit a write that failed.
            EXPECT_FALSE(store->transaction([&] {
                write();
                return true;
            }));
        } else {
            write();
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.debugDescription().contains(QStringLiteral("refused by the file")))
            << error.debugDescription().toStdString();
        // The first check reads through the cache, the second reads the row. The cache must not
        // have taken over "new", and the old row must still be there although a write normally
        // replaces it.
        EXPECT_EQ(store->metadataValueForKey(QStringLiteral("k")), QStringLiteral("old"));
        EXPECT_EQ(store->storedValue(QStringLiteral("k")), QStringLiteral("old"));
    }

    // What the session answered is what the next session finds.
    ASSERT_TRUE(store->closeDatabase());
    store = MetadataTestStore::opened(path);
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("k")), QStringLiteral("old"));
}

TEST(LibraryMetadata, FetchingATableAnswersEveryKeyFromTheCacheAndKeepsQueuedWrites)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("a"), QStringLiteral("old"));
    store->insertRow(QStringLiteral("a"), QStringLiteral("new"));
    store->insertRow(QStringLiteral("b"), QStringLiteral("stored"));
    store->insertRow(QStringLiteral("l"), QStringLiteral("local"), true);

    // With the store suspended, the next write for "b" waits in the queue while its row still says
    // "stored". The fetch that follows reads that row and must not let it cover the waiting value.
    store->suspend();
    store->setMetadataValue(QStringLiteral("queued"), QStringLiteral("b"));
    ZRError error;
    ASSERT_TRUE(store->fetchAllMetadataThatIsLocal(false, &error)) << error.debugDescription().toStdString();
    ASSERT_TRUE(store->fetchAllMetadataThatIsLocal(true, &error));
    // With this set, a key that is not in the cache counts as missing without a query. That is
    // right only after both tables have been fetched, as above.
    store->setSkipDatabaseReadsForMetadata(true);

    StatementTrace trace(store->db());
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("a")), QStringLiteral("new"));
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("b")), QStringLiteral("queued"));
    EXPECT_EQ(store->localMetadataValueForKey(QStringLiteral("l")), QStringLiteral("local"));
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("none")).isNull());
    // Four reads and no query, the one for a key that does not exist included.
    EXPECT_EQ(trace.count(QStringLiteral("SELECT")), 0);

    store->setSkipDatabaseReadsForMetadata(false);
    store->resume();
    // The queued value outlived the fetch not just in the cache but in the queue as well, so the
    // pass still writes it.
    store->processDeferredMetadataWrites();
    EXPECT_EQ(store->storedValue(QStringLiteral("b")), QStringLiteral("queued"));

    ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TABLE LocalMetadata")));
    // Cleared, so that an error found below can come from this fetch alone. A missing table must
    // be reported and not be taken for an empty one.
    error = ZRError();
    EXPECT_FALSE(store->fetchAllMetadataThatIsLocal(true, &error));
    EXPECT_FALSE(error.isNull());
}

// --- Suspension and the deferred pass

TEST(LibraryMetadata, WhileSuspendedWritesAndRemovalsAreQueuedAndWrittenByThePass)
{
    auto store = MetadataTestStore::opened();
    // Three rows that exist before suspension, one of them local. With these the pass has to
    // delete and replace rows, not just add new ones.
    store->insertRow(QStringLiteral("removed"), QStringLiteral("r"));
    store->insertRow(QStringLiteral("replaced"), QStringLiteral("old"));
    store->insertRow(QStringLiteral("local"), QStringLiteral("old"), true);
    store->suspend();

    StatementTrace trace(store->db());
    // While suspended the store does not ask the database even for a key it has never seen; it
    // answers null, as the count of zero queries shows.
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("unknown")).isNull());
    EXPECT_EQ(trace.count(QStringLiteral("SELECT")), 0);

    store->setMetadataValue(QStringLiteral("new"), QStringLiteral("written"));
    store->setMetadataValue(QStringLiteral("new"), QStringLiteral("replaced"));
    store->setLocalMetadataValue(QStringLiteral("new"), QStringLiteral("local"));
    // Set and removed again before any pass, so in the end neither a row nor a value may be left
    // of it.
    store->setMetadataValue(QStringLiteral("short-lived"), QStringLiteral("transient"));
    store->removeMetadataForKey(QStringLiteral("transient"));
    store->removeMetadataForKey(QStringLiteral("removed"));
    // Queued changes are visible at once to readers of this store, although the trace has seen no
    // write.
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("written")), QStringLiteral("new"));
    EXPECT_EQ(store->localMetadataValueForKey(QStringLiteral("local")), QStringLiteral("new"));
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("transient")).isNull());
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")) + trace.count(QStringLiteral("DELETE")), 0);

    // Nothing is written while suspended, even when the timer fires.
    store->processDeferredWritesAndReschedule();
    // The pass did no work but arranged the next one, as the two counters show. If it failed to
    // reschedule itself, the queue would never be written after resuming.
    EXPECT_EQ(store->objectPasses, 0);
    EXPECT_EQ(store->scheduledPasses, 1);

    store->resume();
    // Resumed but not yet written: the removal still holds.
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("removed")).isNull());
    store->processDeferredWritesAndReschedule();
    EXPECT_EQ(store->objectPasses, 1);
    EXPECT_EQ(store->scheduledPasses, 2);

    // What the tables must hold for a key after the pass: the number of rows and the text, where a
    // null pointer stands for no value.
    struct Expected {
        const char* key;
        bool local;
        qint64 rows;
        const char* value;
    };
    // Both "replaced" and "local" had an old row, so a count of 1 shows that the pass deletes it
    // before or while adding the new one.
    const Expected expected[] = {
        {"written", false, 1, "new"},
        {"replaced", false, 1, "new"},
        {"local", true, 1, "new"},
        {"transient", false, 0, nullptr},
        {"removed", false, 0, nullptr},
    };
    for (const Expected& e : expected) {
        const QString key = QString::fromLatin1(e.key);
        EXPECT_EQ(store->rowCount(key, e.local), e.rows) << e.key;
        EXPECT_EQ(store->storedValue(key, e.local), e.value ? QString::fromLatin1(e.value) : QString()) << e.key;
    }

    // The pass emptied its queues: another pass writes nothing.
    trace.clear();
    store->processDeferredMetadataWrites();
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")) + trace.count(QStringLiteral("DELETE")), 0);
}

TEST(LibraryMetadata, AWriteAfterResumingIsNotUndoneByARemovalQueuedWhileSuspended)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("k"), QStringLiteral("old"));
    store->suspend();
    // The removal is queued and then overtaken by a write made after resuming. The later write
    // must cancel it, otherwise the pass would delete the row that holds "after".
    store->removeMetadataForKey(QStringLiteral("k"));
    store->resume();
    store->setMetadataValue(QStringLiteral("after"), QStringLiteral("k"));
    store->processDeferredMetadataWrites();
    EXPECT_EQ(store->rowCount(QStringLiteral("k")), 1);
    EXPECT_EQ(store->storedValue(QStringLiteral("k")), QStringLiteral("after"));
}

// --- Prefixes

TEST(LibraryMetadata, PrefixQueriesTakeUnderscoreAndPercentLiterally)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(QStringLiteral("library_id_a"), QStringLiteral("0"));
    // Matches the prefix "library_id_" only if the underscores are taken as wildcards, as LIKE
    // does by default. It must therefore be missing from the result and survive the removal below.
    store->insertRow(QStringLiteral("libraryXidXb"), QStringLiteral("x"));
    store->insertRow(QStringLiteral("library_id_a"), QStringLiteral("1"));
    store->insertRow(QStringLiteral("LIBRARY_ID_c"), QStringLiteral("3"));
    // A row without a text still counts as a match and appears in the result as an invalid value,
    // so callers cannot assume that every entry holds a text.
    store->insertRow(QStringLiteral("library_id_null"), QVariant());
    store->insertRow(QStringLiteral("100%_done"), QStringLiteral("p"));
    store->insertRow(QStringLiteral("100x_done"), QStringLiteral("q"));
    store->insertRow(QStringLiteral("a\\b"), QStringLiteral("s"));

    // The answer has an entry per row, not per key: "library_id_a" gives both "0" and "1". Case is
    // ignored, which brings in "LIBRARY_ID_c".
    const QVariantList values = store->metadataValuesWithKeyPrefix(QStringLiteral("library_id_"));
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values.at(0).toString(), QStringLiteral("0"));
    EXPECT_EQ(values.at(1).toString(), QStringLiteral("1"));
    EXPECT_EQ(values.at(2).toString(), QStringLiteral("3"));
    EXPECT_FALSE(values.at(3).isValid());
    // The percent sign stands for itself, so "100%_done" is found and "100x_done" is not. The same
    // goes for the backslash on the next line.
    EXPECT_EQ(store->metadataValuesWithKeyPrefix(QStringLiteral("100%")), QVariantList{QStringLiteral("p")});
    EXPECT_EQ(store->metadataValuesWithKeyPrefix(QStringLiteral("a\\")), QVariantList{QStringLiteral("s")});
    // A single quote in the prefix is ordinary text too: the query finds nothing, and the quote
    // does not end the string inside the statement.
    EXPECT_TRUE(store->metadataValuesWithKeyPrefix(QStringLiteral("'")).isEmpty());

    // Deleting by prefix follows the same rule, and cached values go with the rows.
    ASSERT_EQ(store->metadataValueForKey(QStringLiteral("LIBRARY_ID_c")), QStringLiteral("3"));
    store->removeMetadataValuesWithKeyPrefix(QStringLiteral("library_id_"));
    EXPECT_EQ(store->rowCount(QStringLiteral("library_id_a")), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("LIBRARY_ID_c")), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("libraryXidXb")), 1);
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("LIBRARY_ID_c")).isNull());
    store->removeMetadataValuesWithKeyPrefix(QStringLiteral("100%"));
    EXPECT_EQ(store->rowCount(QStringLiteral("100x_done")), 1);
}

TEST(LibraryMetadata, RemovingCachedKeysByPrefixBindsTheKeys)
{
    auto store = MetadataTestStore::opened();
    // A key named like a column: spliced into the statement in double quotes
    // it would read as that column and match every row.
    store->insertRow(QStringLiteral("key"), QStringLiteral("1"));
    store->insertRow(QStringLiteral("Keynote"), QStringLiteral("2"));
    store->insertRow(QStringLiteral("other"), QStringLiteral("3"));
    // Never read, so it is not in the cache, and it does not start with the prefix either. It
    // would vanish if the statement matched more rows than it should.
    store->insertRow(QStringLiteral("kettle"), QStringLiteral("never read"));
    store->insertRow(QStringLiteral("keyring"), QStringLiteral("4"), true);
    store->insertRow(QStringLiteral("keep"), QStringLiteral("5"), true);
    // Read first, so that these keys are in the cache when the removal looks for them; the two
    // local keys below are read for the same reason.
    for (const char* key : {"key", "Keynote", "other"})
        store->metadataValueForKey(QString::fromLatin1(key));
    store->localMetadataValueForKey(QStringLiteral("keyring"));
    store->localMetadataValueForKey(QStringLiteral("keep"));

    // One call covers both tables and ignores case: "KEY" takes "key" and "Keynote" from Metadata
    // and "keyring" from LocalMetadata. "keep" shares just two letters with the prefix and stays.
    store->removeMetadataValuesForKeyPrefix(QStringLiteral("KEY"));
    EXPECT_EQ(store->rowCount(QStringLiteral("key")), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("Keynote")), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("keyring"), true), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("other")), 1);
    EXPECT_EQ(store->rowCount(QStringLiteral("kettle")), 1);
    EXPECT_EQ(store->rowCount(QStringLiteral("keep"), true), 1);
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("Keynote")).isNull());

    // Suspended, the removal waits for the pass.
    store->metadataValueForKey(QStringLiteral("other"));
    store->suspend();
    // Readers see the removal at once while the row stays in the table, so a count of 1 is right
    // until the pass has run.
    store->removeMetadataValuesForKeyPrefix(QStringLiteral("oth"));
    EXPECT_TRUE(store->metadataValueForKey(QStringLiteral("other")).isNull());
    EXPECT_EQ(store->rowCount(QStringLiteral("other")), 1);
    store->resume();
    store->processDeferredMetadataWrites();
    EXPECT_EQ(store->rowCount(QStringLiteral("other")), 0);
    EXPECT_EQ(store->rowCount(QStringLiteral("kettle")), 1);
}

TEST(LibraryMetadata, ManyCachedKeysAreRemovedAcrossSeveralStatements)
{
    auto store = MetadataTestStore::opened();
    // One transaction around all the inserts spares SQLite a commit for each of the 1200 rows.
    ASSERT_TRUE(store->transaction([&] {
        for (int i = 0; i < 1200; ++i)
            store->insertRow(QStringLiteral("bulk_%1").arg(i), QString::number(i));
        return true;
    }));
    // Brings all 1200 keys into the cache, from which the removal takes its list.
    for (int i = 0; i < 1200; ++i)
        store->metadataValueForKey(QStringLiteral("bulk_%1").arg(i));
    store->removeMetadataValuesForKeyPrefix(QStringLiteral("bulk_"));
    // Counts the whole table, so a row lost between two statements would show whatever its key.
    // This relies on a newly opened store having no rows of its own in Metadata.
    const auto rows = store->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Metadata"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->first().value(QStringLiteral("n")).toLongLong(), 0);
}

// --- Tables

TEST(LibraryMetadata, TellsWhetherTheTablesAreThereAndHaveTheirUUIDColumn)
{
    auto store = MetadataTestStore::opened();
    ZRError error;
    EXPECT_TRUE(store->localMetadataTableExistsWithError(&error));
    EXPECT_TRUE(store->metadataTableHasUUIDColumn(&error));
    // A yes comes without an error. The two questions share one error variable, so this covers
    // both.
    EXPECT_TRUE(error.isNull());

    ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TABLE LocalMetadata")));
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TABLE Metadata")));
    // The table is back but without the UUID column, so the last check is about the missing column
    // and not about a missing table.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TABLE Metadata (key TEXT, value TEXT, data BLOB)")));
    EXPECT_FALSE(store->localMetadataTableExistsWithError(&error));
    EXPECT_FALSE(store->metadataTableHasUUIDColumn(&error));
}

// --- Identifiers

TEST(LibraryMetadata, TheGlobalIdentifierIsMadeOnceAndStored)
{
    const QString path = databasePath(QStringLiteral("Library.db"));
    QString made;
    {
        auto store = MetadataTestStore::opened(path);
        // Opening a new library gives it no identifier. It is refreshGlobalID that makes one and
        // stores it.
        EXPECT_TRUE(store->globalID().isEmpty());
        EXPECT_TRUE(store->refreshGlobalID());
        made = store->globalID();
        EXPECT_TRUE(zr::isUUID(made)) << made.toStdString();
        EXPECT_EQ(made, made.toUpper());
        EXPECT_EQ(store->storedValue(ZRLibraryGlobalIDKey), made);
        // A second refresh finds the stored identifier and keeps it. Were a new one made each
        // time, the library would change its identity.
        store->refreshGlobalID();
        EXPECT_EQ(store->globalID(), made);
        // Closed before the same file is opened again, so the identifier read below comes from the
        // file and not from this store's memory.
        store->closeDatabase();
    }
    auto reopened = MetadataTestStore::opened(path);
    EXPECT_EQ(reopened->globalID(), made);
}

TEST(LibraryMetadata, ATransientGlobalIdentifierIsAnsweredButNotWritten)
{
    auto store = MetadataTestStore::opened();
    const QString identifier = ZRLibraryMetadataStore::newGlobalID();
    // The identifier is put into memory only. Both globalID and the plain metadata read answer it,
    // yet the table has no row, so it would be gone in the next session.
    store->setGlobalIDTransiently(identifier);
    EXPECT_EQ(store->globalID(), identifier);
    EXPECT_EQ(store->metadataValueForKey(ZRLibraryGlobalIDKey), identifier);
    EXPECT_EQ(store->rowCount(ZRLibraryGlobalIDKey), 0);

    const QString stored = ZRLibraryMetadataStore::newGlobalID();
    // A normal set takes the place of the transient identifier and writes a row.
    store->setGlobalID(stored);
    EXPECT_EQ(store->globalID(), stored);
    EXPECT_EQ(store->storedValue(ZRLibraryGlobalIDKey), stored);
}

TEST(LibraryMetadata, TheLocalIdentifierComesFromTheTableThenTheFolderThenTheChangeLog)
{
    // One library per case, described by what it offers. A null creatorRow means no stored row,
    // and a null device means that the change log table is not even created.
    struct Case {
        const char* name;
        const char* folder;
        const char* creatorRow;
        const char* device;
        const char* expected; // nullptr: newLocalID()
    };
    // The folder name counts only if it has exactly one separator with something after it.
    // "HOST__FOLDER" gives FOLDER, while "A__B__C" and "Plain" are passed over for the change log.
    // "HOST__" has nothing after the separator and no change log to turn to, so a new identifier
    // is used.
    const Case cases[] = {
        {"stored row", "HOST__FOLDER", "STORED", "DEVICE", "STORED"},
        {"folder", "HOST__FOLDER", nullptr, "DEVICE", "FOLDER"},
        {"two separators", "A__B__C", nullptr, "DEVICE", "DEVICE"},
        {"no separator", "Plain", nullptr, "DEVICE", "DEVICE"},
        {"empty second half", "HOST__", nullptr, nullptr, nullptr},
        {"nothing", "Plain", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The folder that may carry the identifier lies two levels above the database file. The
        // case name comes first in the path, so two cases with the same folder name do not share a
        // file.
        const QString path = QDir(zr::test::testHomePath())
                                 .filePath(QStringLiteral("%1/%2/Library.tomely3/Database.tomelydb")
                                               .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.folder)));
        auto store = MetadataTestStore::opened(path);
        if (c.creatorRow)
            store->insertRow(ZRLibraryCreatorIDKey, QString::fromLatin1(c.creatorRow), true);
        if (c.device) {
            ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TABLE changeLog (device TEXT)")));
            // The second row shows which entry of the change log is used: the first device is
            // expected, never 'LATER'.
            ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO changeLog (device) VALUES (?), ('LATER')"),
                {QString::fromLatin1(c.device)}));
        }
        // newLocalID gives the same answer throughout the process, so the test can know beforehand
        // what the store will fall back to.
        const QString expected = c.expected ? QString::fromLatin1(c.expected) : ZRLibraryMetadataStore::newLocalID();
        EXPECT_EQ(store->localID(), expected) << c.name;
        // Found values are cached, not written.
        if (!c.creatorRow) {
            EXPECT_EQ(store->rowCount(ZRLibraryCreatorIDKey, true), 0) << c.name;
        }
    }
}

TEST(LibraryMetadata, TheLocalIdentifierIsForgottenOnRequestAndReadAgain)
{
    auto store = MetadataTestStore::opened();
    store->insertRow(ZRLibraryCreatorIDKey, QStringLiteral("FIRST"), true);
    EXPECT_EQ(store->localID(), QStringLiteral("FIRST"));
    // The newer row goes unnoticed at first, because the identifier already read is kept.
    // refreshLocalID forgets it and reads again, which finds the newest row.
    store->insertRow(ZRLibraryCreatorIDKey, QStringLiteral("SECOND"), true);
    EXPECT_EQ(store->localID(), QStringLiteral("FIRST"));
    EXPECT_EQ(store->refreshLocalID(), QStringLiteral("SECOND"));
}

// Puts another bundle identifier in place for as long as the object lives, so that a failed
// assertion cannot leave it behind for later tests.
class BundleIdentifierScope {
public:
    explicit BundleIdentifierScope(const QString& identifier) { ZRBundle::setMainBundleIdentifier(identifier); }
    // Sets the normal identifier, not the one found at construction. Nested scopes would therefore
    // not give back the outer one.
    ~BundleIdentifierScope() { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier); }
    // A copy would have a destructor of its own and reset the identifier while the first object
    // still needs the changed one.
    BundleIdentifierScope(const BundleIdentifierScope&) = delete;
    BundleIdentifierScope& operator=(const BundleIdentifierScope&) = delete;
};

TEST(LibraryMetadata, ANewLocalIdentifierIsMadeOncePerProcessExceptInTestContainers)
{
    const QString first = ZRLibraryMetadataStore::newLocalID();
    EXPECT_TRUE(zr::isUUID(first));
    EXPECT_EQ(first, first.toUpper());
    EXPECT_EQ(ZRLibraryMetadataStore::newLocalID(), first);

    // Drops the identifier kept for the process. The next call makes another, which is then kept
    // in turn.
    ZRLibraryMetadataStore::resetNewLocalID();
    const QString second = ZRLibraryMetadataStore::newLocalID();
    EXPECT_NE(second, first);
    EXPECT_EQ(ZRLibraryMetadataStore::newLocalID(), second);

    // With this bundle identifier nothing is kept: each call makes a new identifier. The last
    // check also rules out that the one kept for the process is answered.
    BundleIdentifierScope testContainer(QStringLiteral("com.halvorsek.tomely3.test"));
    const QString a = ZRLibraryMetadataStore::newLocalID();
    const QString b = ZRLibraryMetadataStore::newLocalID();
    EXPECT_TRUE(zr::isUUID(a));
    EXPECT_NE(a, b);
    EXPECT_NE(a, second);
}

// --- Threads

TEST(LibraryMetadata, ConcurrentWritersAndReadersLeaveOneRowPerKeyHoldingTheLastValue)
{
    auto store = MetadataTestStore::opened();
    constexpr int threads = 6;
    constexpr int rounds = 40;
    std::vector<std::thread> workers;
    // Every thread writes a key of its own and reads its neighbour's. The remainder closes the
    // ring, so the last thread, number 5, reads the key of thread 0.
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([store, t] {
            const QString own = QStringLiteral("thread_%1").arg(t);
            for (int i = 0; i < rounds; ++i) {
                store->setMetadataIntegerValue(i, own);
                // The value is not checked, since the neighbour may have got to any round. The
                // read is there to overlap with the neighbour's writes.
                store->metadataIntegerValueForKey(QStringLiteral("thread_%1").arg((t + 1) % threads));
                // Empties the cache for all threads in rounds 0, 10, 20 and 30, so reads have to
                // go back to the table while others are writing.
                if (i % 10 == 0)
                    store->clearMetadataCache();
                // No other thread writes this key, so the value just set must come back, whether
                // from the cache or, after another thread has emptied it, from the table.
                EXPECT_EQ(store->metadataIntegerValueForKey(own), i);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t) {
        const QString key = QStringLiteral("thread_%1").arg(t);
        // Forty writes per key must have replaced one another. One row holding "39", the value of
        // the last round, shows that none was doubled or written out of order.
        EXPECT_EQ(store->rowCount(key), 1) << t;
        EXPECT_EQ(store->storedValue(key), QString::number(rounds - 1)) << t;
    }
}

} // namespace
