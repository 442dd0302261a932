/*
 * Builds full-text indexes in a temporary folder and checks them from two sides: through the
 * index's own search, and through plain SQLite or the sqlite3 shell on the same file. Text passes
 * a term filter (minimum length and stop words) before it is stored, and queries pass it too, so
 * many expected counts follow from which words survive. Searches deliver document ids in batches
 * that append to a caller's list. Further tests cover reopening, damaged files, text extraction,
 * cancelling and two connections writing at once.
 */
#include "platform/searchindex/ZRFullTextIndex.h"

#include "tests/support/TextPDF.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

using namespace zr::searchindex;

namespace {

const QString indexName = QStringLiteral("Test Index");
// Terms need at least two letters, and three words are stop words. The term counts expected below
// depend on these values.
const IndexProperties properties{2, {QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("with")}};

QUrl documentURL(int number)
{
    return QUrl(QStringLiteral("x-tomely-test://publication/%1").arg(number));
}

// Collects the ids of a whole search. A query that gives no search object fails the test and
// returns an empty list.
QList<qint64> allHits(const Index& index, const QString& query)
{
    const std::unique_ptr<Search> search = index.search(query);
    EXPECT_TRUE(search) << query.toStdString();
    QList<qint64> ids;
    if (search) {
        // findMatches() appends to ids and returns true while more may follow; the batch that
        // makes it return false can still add hits.
        while (search->findMatches(1000, std::chrono::seconds(60), &ids)) { }
    }
    return ids;
}

// The rows a plain SQLite connection finds for a raw table query.
QList<qint64> rawHits(const QString& path, const QString& match)
{
    // A separate read-only connection goes around the index's query filter, so it shows what is
    // really stored in the table.
    sqlite3* database = nullptr;
    QList<qint64> ids;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, "SELECT rowid FROM terms WHERE terms MATCH ?1 ORDER BY rowid", -1, &statement,
                           nullptr);
        const QByteArray utf8 = match.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.append(sqlite3_column_int64(statement, 0));
        // The statement has to be finalized before the close, which otherwise refuses with
        // SQLITE_BUSY and leaves the connection open.
        sqlite3_finalize(statement);
    }
    // Also needed when opening failed, since SQLite usually hands out a handle even then; closing
    // a null handle does nothing.
    sqlite3_close(database);
    return ids;
}

// Gives each test a fresh folder, deleted with the fixture, and a path in it where no index exists
// yet.
class ZRFullTextIndexTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("All.spotlightIndex"));
    }

    QTemporaryDir m_folder;
    QString m_path;
};

} // namespace

TEST_F(ZRFullTextIndexTest, KeepsOnlyTheTermsTheFilterKeepsAndFindsDocumentsByThem)
{
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->addText(documentURL(1), QStringLiteral("The growth of lung tumours in a mouse model")));
    ASSERT_TRUE(index->addText(documentURL(2), QStringLiteral("Cancer of the lung: a review, with statistics")));
    ASSERT_TRUE(index->addText(documentURL(3), QStringLiteral("Éléphants à Paris")));
    const qint64 first = index->documentID(documentURL(1));
    const qint64 second = index->documentID(documentURL(2));
    const qint64 third = index->documentID(documentURL(3));
    EXPECT_GT(first, 0);
    // Zero stands for a URL that is not in the index; real ids are positive.
    EXPECT_EQ(index->documentID(documentURL(4)), 0);
    EXPECT_EQ(index->documentURL(second), documentURL(2));

    EXPECT_EQ(allHits(*index, QStringLiteral("lung")), (QList<qint64>{first, second}));
    EXPECT_EQ(allHits(*index, QStringLiteral("tum* AND lung")), QList<qint64>{first});
    // The phrase contains stop words that are not stored, so it can match only because the query
    // is filtered like the text.
    EXPECT_EQ(allHits(*index, QStringLiteral("\"cancer of the lung\"")), QList<qint64>{second});
    EXPECT_EQ(allHits(*index, QStringLiteral("lung NOT cancer")), QList<qint64>{first});
    // Accents and case don't matter: the stored text is "Éléphants à Paris".
    EXPECT_EQ(allHits(*index, QStringLiteral("elephants paris")), QList<qint64>{third});
    // The stop word alone is no query: it matches nothing instead of everything.
    EXPECT_TRUE(allHits(*index, QStringLiteral("the")).isEmpty());
    // Stop words and one-letter words never reach the table.
    EXPECT_TRUE(rawHits(m_path, QStringLiteral("\"the\"")).isEmpty());
    // The quotes make this a plain term in the query; "a" falls to the minimum length, as it isn't
    // in the stop word list.
    EXPECT_TRUE(rawHits(m_path, QStringLiteral("\"a\"")).isEmpty());
    EXPECT_EQ(rawHits(m_path, QStringLiteral("\"lung\"")), (QList<qint64>{first, second}));
    // growth lung tumours in mouse model: "in" stays (two letters), "a", "of" and "the" go.
    EXPECT_EQ(index->termCount(first), 6);
    EXPECT_EQ(index->termCount(0), 0);
}

TEST_F(ZRFullTextIndexTest, ReplacesTheTextOfTheSameURLAndRemovesDocuments)
{
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->addText(documentURL(1), QStringLiteral("lung lung cancer")));
    const qint64 id = index->documentID(documentURL(1));
    ASSERT_TRUE(index->setProperties(documentURL(1), {{QStringLiteral("uuid"), QStringLiteral("A-1")}}));
    // Distinct terms are counted: "lung lung cancer" gives 2.
    EXPECT_EQ(index->termCount(id), 2);
    ASSERT_TRUE(index->addText(documentURL(1), QStringLiteral("heart disease in mice")));
    // New text for a known URL keeps the id and the properties; only the terms are replaced.
    // "heart disease in mice" gives 4, as "in" has two letters and is no stop word.
    EXPECT_EQ(index->documentID(documentURL(1)), id);
    EXPECT_EQ(index->documentCount(), 1);
    EXPECT_TRUE(allHits(*index, QStringLiteral("lung")).isEmpty());
    EXPECT_EQ(allHits(*index, QStringLiteral("heart")), QList<qint64>{id});
    EXPECT_EQ(index->termCount(id), 4);
    EXPECT_EQ(index->documentProperties(id).value(QStringLiteral("uuid")), QStringLiteral("A-1"));
    // Properties need an existing document; setting them does not add one.
    EXPECT_FALSE(index->setProperties(documentURL(2), {{QStringLiteral("uuid"), QStringLiteral("B")}}));

    EXPECT_TRUE(index->remove(documentURL(1)));
    EXPECT_EQ(index->documentID(documentURL(1)), 0);
    EXPECT_TRUE(allHits(*index, QStringLiteral("heart")).isEmpty());
    // The raw query shows that the row has left the table and isn't merely hidden from searches.
    EXPECT_TRUE(rawHits(m_path, QStringLiteral("\"heart\"")).isEmpty());
    ZRError error;
    // Removing a document that is no longer there is an error, not a silent success.
    EXPECT_FALSE(index->remove(documentURL(1), &error));
    EXPECT_EQ(error.code(), IndexErrorWrite);
}

TEST_F(ZRFullTextIndexTest, ReadsTheDocumentsOfABatchOfIdsInTheirOrder)
{
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    QList<qint64> ids;
    for (int number = 1; number <= 3; ++number) {
        ASSERT_TRUE(index->addText(documentURL(number), QStringLiteral("lung")));
        ids.append(index->documentID(documentURL(number)));
    }
    ASSERT_TRUE(index->setProperties(documentURL(1), {{QStringLiteral("uuid"), QStringLiteral("A-1")}}));
    ASSERT_TRUE(index->setProperties(documentURL(3), {{QStringLiteral("uuid"), QStringLiteral("C-3")},
        {QStringLiteral("md5"), QStringLiteral("ff")}}));
    // Asked out of order, with an unknown id and one twice.
    const QList<Index::Document> documents = index->documents({ids[2], 9999, ids[0], ids[1], ids[2]});
    // Five ids give four documents: 9999 is skipped without leaving a gap, and ids[2] appears both
    // times it was asked for.
    ASSERT_EQ(documents.size(), 4);
    const QList<qint64> order{ids[2], ids[0], ids[1], ids[2]};
    for (qsizetype i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(documents[i].id, order[i]);
        EXPECT_EQ(documents[i].url, index->documentURL(order[i]));
        EXPECT_EQ(documents[i].properties, index->documentProperties(order[i]));
    }
    EXPECT_EQ(documents[0].properties.value(QStringLiteral("md5")), QStringLiteral("ff"));
    // Position 2 holds ids[1], the document that was given no properties.
    EXPECT_TRUE(documents[2].properties.isEmpty());
    EXPECT_TRUE(index->documents({}).isEmpty());
    EXPECT_TRUE(index->documents({9999}).isEmpty());
}

TEST_F(ZRFullTextIndexTest, ReopensWithItsPropertiesAndRefusesWhatIsNoIndexOfThatName)
{
    {
        // The inner scope destroys this index before the file is created again and reopened below.
        const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
        ASSERT_TRUE(index);
        ASSERT_TRUE(index->addText(documentURL(1), QStringLiteral("with the lung")));
    }
    ZRError error;
    // create() refuses an existing file instead of overwriting it; the open that follows still
    // finds its contents.
    EXPECT_FALSE(Index::create(m_path, indexName, properties, &error));
    EXPECT_EQ(error.code(), IndexErrorExists);

    const std::unique_ptr<Index> index = Index::open(m_path, indexName);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->properties().minimumTermLength, 2);
    EXPECT_EQ(index->properties().stopWords, properties.stopWords);
    ASSERT_TRUE(index->addText(documentURL(2), QStringLiteral("with of the heart")));
    // Only "heart" is left of the four words, so the reopened index filters with the stop words
    // stored in the file, which open() was not given.
    EXPECT_EQ(index->termCount(index->documentID(documentURL(2))), 1);

    // Cleared before each attempt, so that the code checked afterwards comes from that attempt and
    // not from the one before.
    error = {};
    // The file is a valid index, but its stored name differs from the one asked for.
    EXPECT_FALSE(Index::open(m_path, QStringLiteral("Other"), &error));
    EXPECT_EQ(error.code(), IndexErrorOpen);
    error = {};
    EXPECT_FALSE(Index::open(m_folder.filePath(QStringLiteral("missing")), indexName, &error));
    EXPECT_EQ(error.code(), IndexErrorOpen);

    const QString damaged = m_folder.filePath(QStringLiteral("Damaged.spotlightIndex"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two 4096-byte blocks of x: the file is not empty, but it has no SQLite header.
    file.write(QByteArray(8192, 'x'));
    file.close();
    error = {};
    EXPECT_FALSE(Index::open(damaged, indexName, &error));
    EXPECT_EQ(error.code(), IndexErrorOpen);

    // A plain SQLite database is no index either.
    const QString other = m_folder.filePath(QStringLiteral("Plain.spotlightIndex"));
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(other).constData(), &database);
    sqlite3_exec(database, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    error = {};
    EXPECT_FALSE(Index::open(other, indexName, &error));
    EXPECT_EQ(error.code(), IndexErrorOpen);
}

TEST_F(ZRFullTextIndexTest, GivesHitsInBatchesAndStopsWhenCancelled)
{
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    for (int number = 1; number <= 120; ++number)
        ASSERT_TRUE(index->addText(documentURL(number), QStringLiteral("common word%1").arg(number)));
    const std::unique_ptr<Search> search = index->search(QStringLiteral("common"));
    ASSERT_TRUE(search);
    QList<qint64> ids;
    // Of 120 hits, the first two calls bring 50 each and return true; the third appends the last
    // 20 and returns false.
    EXPECT_TRUE(search->findMatches(50, std::chrono::seconds(60), &ids));
    EXPECT_EQ(ids.size(), 50);
    EXPECT_TRUE(search->findMatches(50, std::chrono::seconds(60), &ids));
    EXPECT_EQ(ids.size(), 100);
    EXPECT_FALSE(search->findMatches(50, std::chrono::seconds(60), &ids));
    EXPECT_EQ(ids.size(), 120);
    // Putting the ids in a set shows that no hit was delivered twice across batches.
    EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), 120);

    // A budget already spent still gives one hit per call.
    const std::unique_ptr<Search> slow = index->search(QStringLiteral("common"));
    QList<qint64> few;
    // One hit per call guarantees progress, so a loop over findMatches() ends even with no time to
    // spend.
    EXPECT_TRUE(slow->findMatches(50, std::chrono::nanoseconds(0), &few));
    EXPECT_EQ(few.size(), 1);

    const std::unique_ptr<Search> cancelled = index->search(QStringLiteral("common"));
    QList<qint64> some;
    EXPECT_TRUE(cancelled->findMatches(10, std::chrono::seconds(60), &some));
    cancelled->cancel();
    ZRError error;
    // False is also the result at the normal end of a search, so the error code is what tells a
    // cancelled one apart. The ten ids already delivered stay in the list.
    EXPECT_FALSE(cancelled->findMatches(50, std::chrono::seconds(60), &some, &error));
    EXPECT_EQ(some.size(), 10);
    EXPECT_EQ(error.code(), IndexErrorCancelled);
    // Searches after it, on the connections searches share, are whole.
    EXPECT_EQ(allHits(*index, QStringLiteral("common")).size(), 120);
    // Terms match whole: "word7" does not find word70 to word79.
    EXPECT_EQ(allHits(*index, QStringLiteral("word7")).size(), 1);

    error = {};
    // A syntax error is reported when the search is created, which then gives null.
    EXPECT_FALSE(index->search(QStringLiteral("(common"), &error));
    EXPECT_EQ(error.domain(), QueryErrorDomain);
    // A query made up of stop words is valid, unlike the broken one above: it gives a search that
    // finds nothing. The list keeps the ten ids from the cancelled search.
    const std::unique_ptr<Search> nothing = index->search(QStringLiteral("the of"));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->findMatches(50, std::chrono::seconds(1), &some));
    EXPECT_EQ(some.size(), 10);
}

TEST_F(ZRFullTextIndexTest, ReadsTheTextOfPDFsAndTextFilesAndAddsOtherFilesWithout)
{
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    const QString pdf = m_folder.filePath(QStringLiteral("paper.pdf"));
    ASSERT_TRUE(zr::test::writeTextPDF(pdf, {{{QStringLiteral("Photosynthesis in algae")}},
                                              {{QStringLiteral("Second page chlorophyll")}}}));
    const QString latin1 = m_folder.filePath(QStringLiteral("notes.txt"));
    QFile text(latin1);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Written as Latin-1, where the umlauts are single bytes that don't form valid UTF-8 here, so
    // "münchen" is found below only if the encoding is recognized.
    text.write(QStringLiteral("Grüße aus München, über die Straße und zurück. Die Bäume blühen.").toLatin1());
    text.close();
    const QString binary = m_folder.filePath(QStringLiteral("image.bin"));
    QFile other(binary);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end. It is 8 + 3 + 5 bytes plus the closing zero of the literal, 17 in all, so the word
    // "lung" is in the file.
    other.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0 lung", 17));
    other.close();

    ASSERT_TRUE(index->addFile(QUrl::fromLocalFile(pdf)));
    ASSERT_TRUE(index->addFile(QUrl::fromLocalFile(binary)));
    // The text of another file stands for the document.
    ASSERT_TRUE(index->addFile(documentURL(9), latin1));
    const qint64 pdfID = index->documentID(QUrl::fromLocalFile(pdf));
    // The two words are on different pages, so both pages must belong to one document.
    EXPECT_EQ(allHits(*index, QStringLiteral("chlorophyll photo*")), QList<qint64>{pdfID});
    EXPECT_EQ(allHits(*index, QStringLiteral("münchen")), QList<qint64>{index->documentID(documentURL(9))});
    const qint64 binaryID = index->documentID(QUrl::fromLocalFile(binary));
    EXPECT_GT(binaryID, 0);
    // The file is in the index but contributes no terms, although readable letters occur in it.
    EXPECT_EQ(index->termCount(binaryID), 0);
    EXPECT_TRUE(allHits(*index, QStringLiteral("lung")).isEmpty());

    QString extracted;
    ZRError error;
    // For a missing or broken file, extractText() itself reports failure, whereas addFile() below
    // accepts the broken PDF.
    EXPECT_FALSE(extractText(m_folder.filePath(QStringLiteral("missing.pdf")), &extracted, &error));
    QFile broken(m_folder.filePath(QStringLiteral("broken.pdf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4\n garbage");
    broken.close();
    EXPECT_FALSE(extractText(broken.fileName(), &extracted));
    // A PDF that cannot be read is still added, without text.
    EXPECT_TRUE(index->addFile(QUrl::fromLocalFile(broken.fileName())));
    EXPECT_EQ(index->termCount(index->documentID(QUrl::fromLocalFile(broken.fileName()))), 0);
}

// The stock command-line shell reads the file the index wrote and gives the
// same hits for the same filtered query.
TEST_F(ZRFullTextIndexTest, AStockShellReadsAndQueriesTheFile)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "sqlite3 (Debian package sqlite3) is not installed";
    const std::unique_ptr<Index> index = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(index);
    for (int number = 1; number <= 40; ++number) {
        // Numbers divisible by 3 get "hearts", 13 of the 40, and the other 27 get "lungs".
        ASSERT_TRUE(index->addText(documentURL(number),
                                   QStringLiteral("The study %1 of %2").arg(number % 3 ? "lungs" : "hearts").arg(number)));
    }
    const std::unique_ptr<Search> search = index->search(QStringLiteral("lung* NOT heart"));
    ASSERT_TRUE(search);
    QList<qint64> ids;
    // Batches of 7 against 27 hits: the last one is only partly filled, which also tests the end
    // of a search.
    while (search->findMatches(7, std::chrono::seconds(60), &ids)) { }
    ASSERT_EQ(ids.size(), 27);
    QProcess process;
    // match() gives the query after filtering, so the shell runs what the index ran. Single quotes
    // are doubled because the query stands inside an SQL string literal.
    process.start(shell, {m_path, QStringLiteral("SELECT rowid FROM terms WHERE terms MATCH '%1' ORDER BY rowid;")
                                      .arg(QString(search->match()).replace(QLatin1Char('\''), QStringLiteral("''")))});
    ASSERT_TRUE(process.waitForFinished(60000));
    QList<qint64> shellIDs;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so splitting leaves an empty last piece that would
        // otherwise become id 0.
        if (!line.trimmed().isEmpty())
            shellIDs.append(line.trimmed().toLongLong());
    }
    // The shell sorts by rowid, so equality also means that the search delivers its hits in
    // ascending id order.
    EXPECT_EQ(shellIDs, ids);
    QProcess check;
    // This is an FTS5 command in the form of an INSERT and adds no row. It fails when the
    // full-text index is inconsistent, and the shell then exits with a nonzero code.
    check.start(shell, {m_path, QStringLiteral("INSERT INTO terms(terms, rank) VALUES('integrity-check', 1);")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

TEST_F(ZRFullTextIndexTest, TwoConnectionsShareTheFile)
{
    // Both objects stay open on the same file, each used by one thread, and their writes compete
    // for SQLite's single writer lock.
    const std::unique_ptr<Index> writer = Index::create(m_path, indexName, properties);
    ASSERT_TRUE(writer);
    const std::unique_ptr<Index> other = Index::open(m_path, indexName);
    ASSERT_TRUE(other);
    std::thread first([&] {
        for (int number = 0; number < 100; ++number)
            EXPECT_TRUE(writer->addText(documentURL(number), QStringLiteral("first batch")));
    });
    std::thread second([&] {
        // The number ranges don't overlap, so neither thread replaces a document of the other and
        // 200 documents must remain.
        for (int number = 100; number < 200; ++number)
            EXPECT_TRUE(other->addText(documentURL(number), QStringLiteral("second batch")));
    });
    first.join();
    second.join();
    // The counts are read after both threads have been joined and the writer flushed.
    EXPECT_TRUE(writer->flush());
    // Each connection has to see the other's work: "batch" is in all 200 texts, while "second" is
    // in the 100 written through the other one.
    EXPECT_EQ(allHits(*writer, QStringLiteral("batch")).size(), 200);
    EXPECT_EQ(allHits(*other, QStringLiteral("second")).size(), 100);
}
