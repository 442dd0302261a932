// The companion's library search checked against a search engine nobody here
// wrote: Debian's recollindex and recollq over the metadata texts and the
// PDFs of the same generated library. For each typed text the test gives the
// query a recoll user would type for what our search means by it (each word
// we keep as a prefix, all of them required); the hits must be the same
// publications, apart from the differences each case names with its rule.
#include "Quotiva/Sources/ZRSearchController.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

namespace zr::test::publications {
namespace {

constexpr auto recollTestLimit = std::chrono::minutes(10);
constexpr int recollPublicationCount = 5000;
constexpr int recollPDFCount = 400;

// Words of the metadata: accented ones, capitals, one letter, digits inside
// words, hyphens and apostrophes, stop words, and words that hold AND or OR.
const QStringList metadataWords{u("glacier"), u("moraine"), u("lichen"), u("tundra"), u("fjord"), u("basalt"),
    u("aquifer"), u("sediment"), u("estuary"), u("isotope"), u("plankton"), u("dolomite"), u("organ"), u("organic"),
    u("gantry"), u("café"), u("naïve"), u("façade"), u("p53"), u("x-ray"), u("near-field"), u("vitamin"), u("D"),
    u("x"), u("theory"), u("thermal"), u("Arctic"), u("Ångström"), u("crème"), u("über"), u("android"), u("core"),
    u("the"), u("of"), u("in"), u("and")};
// Words of the PDFs, some of them in no metadata text.
const QStringList pdfWords{u("glacier"), u("moraine"), u("lichen"), u("tundra"), u("xenolith"), u("basalt"),
    u("permafrost"), u("sediment"), u("café"), u("ice"), u("theory"), u("the"), u("of"), u("Arctic")};
const QStringList recollAuthors{u("Anna Müller"), u("Jonas Muller"), u("José García"), u("Sean O'Brien"),
    u("Karl Smith"), u("Ines Ångström"), u("Zoë Novak"), u("Li Chen"), u("Ada Okafor"), u("Piotr Łukasz")};
const QStringList recollJournals{u("Journal of Glaciology"), u("Arctic Research"), u("Boreas"),
    u("Quaternary Science Reviews"), u("The Cryosphere")};

QString recollSentence(QRandomGenerator& random, const QStringList& words, int length)
{
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked.append(words.at(random.bounded(int(words.size()))));
    return picked.join(QLatin1Char(' '));
}

QString recollRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// How our hits may differ from recoll's for a case, and why.
enum class Difference {
    // The same publications.
    None,
    // The index keeps no stop word of its own list and no term of one
    // letter; a prefix of such a word typed as the last word still stands
    // for the longer words that begin with it ("The" finds "theory", "d"
    // finds "dolomite"), while recoll also finds the word itself. Our hits
    // are among recoll's, and each publication only recoll lists holds the
    // word alone.
    WordNotIndexed,
    // Nothing is left to search once the stop words and the query syntax
    // are gone: our search lists nothing and asks no index; recoll is not
    // asked either.
    NothingToSearch,
};

class QuotivaRecollTest : public SpotlightLibraryFixture {
protected:
    QuotivaRecollTest()
        : SpotlightLibraryFixture(QStringLiteral("LIB-RECOLL"))
    {
    }

    void TearDown() override
    {
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        SpotlightLibraryFixture::TearDown();
    }

    // The uuids of the publications our search lists for the typed text,
    // once both indexes have answered.
    QSet<QString> ourHits(const QString& typed)
    {
        const auto search = ZRSearchController::searchControllerWithQueryString(typed, indexer);
        search->startQuery();
        const bool completed = zr::test::runMainLoopUntil(
            [&] { return !search->expectsMoreResults() && (!search->pubsQuery() || search->pdfsQueryCount() == 2); },
            std::chrono::minutes(2));
        const auto pubs = search->pubsQuery();
        const auto pdfs = search->pdfsQuery();
        EXPECT_TRUE(completed) << typed.toStdString() << ": publication query " << (pubs ? (pubs->finished() ? "finished" : "running") : "missing")
                               << ", PDF query " << (pdfs ? (pdfs->finished() ? "finished" : "running") : "missing")
                               << ", PDF queries made " << search->pdfsQueryCount();
        // The last batches of hits reach the list on the main queue after the
        // queries have ended (a batch may wait up to a second): the list is
        // read once it has stopped growing.
        qsizetype listed = -1;
        auto unchangedSince = std::chrono::steady_clock::now();
        zr::test::runMainLoopUntil(
            [&] {
                const qsizetype now = search->allResults().size();
                if (now != listed) {
                    listed = now;
                    unchangedSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - unchangedSince > std::chrono::milliseconds(1500);
            },
            std::chrono::seconds(30));
        QSet<QString> uuids;
        for (const auto& publication : search->allResults())
            uuids.insert(publication->uuid());
        search->stopQuery();
        return uuids;
    }

    // The publications of recollq's hits. The files are named by numbers
    // ("meta/00042", "pdfs/00007"), which `owners` maps to publications:
    // recoll searches file names too, and a uuid's letters would be hits
    // ("CAFE5EF3" for "cafe", "D1AC" for "d").
    // `documents` gets the names of the hit files of each publication.
    QSet<QString> recollHits(const QString& configuration, const QString& query, const QHash<QString, QString>& owners,
        QMultiHash<QString, QString>* documents)
    {
        QSet<QString> uuids;
        const QString answer = recollRun(QStringLiteral("recollq"),
            {QStringLiteral("-c"), configuration, QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("0"),
                QStringLiteral("-s"), QString(), query});
        for (const QString& line : answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QFileInfo hit(QUrl(line.trimmed()).toLocalFile());
            const QString name = hit.dir().dirName() + QLatin1Char('/') + hit.completeBaseName();
            const QString owner = owners.value(name);
            EXPECT_FALSE(owner.isEmpty()) << "a hit outside the corpus: " << line.toStdString();
            if (owner.isEmpty())
                continue;
            uuids.insert(owner);
            documents->insert(owner, name);
        }
        return uuids;
    }
};

TEST_F(QuotivaRecollTest, TypedSearchesFindWhatRecollFindsInTheSameTextsAndPDFs)
{
    for (const char* tool : {"recollindex", "recollq"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            << tool << " is missing: Debian recollcmd (scripts/install-deps)";
    const QDir home(zr::test::testHomePath());
    const QString corpus = home.filePath(QStringLiteral("corpus"));
    ASSERT_TRUE(QDir().mkpath(corpus + QStringLiteral("/meta")) && QDir().mkpath(corpus + QStringLiteral("/pdfs")));
    QRandomGenerator random(20261229);

    // The library: each publication with two authors (linked author
    // records), a title, a summary and, for some, notes naming a journal.
    // One publication in 40 is one the search never lists: in the trash,
    // archived or a manuscript, in turn.
    QList<std::shared_ptr<ZRAuthor>> people;
    for (const QString& name : recollAuthors)
        people.append(author(name));
    QList<std::shared_ptr<ZRPublication>> works;
    QSet<QString> excluded;
    for (int number = 0; number < recollPublicationCount; ++number) {
        QString title = recollSentence(random, metadataWords, 3 + random.bounded(4));
        title[0] = title[0].toUpper();
        QVariantMap values{{u("title"), title}, {u("summary"), recollSentence(random, metadataWords, 10)}};
        if (number % 3 == 0)
            values.insert(u("notes"), recollJournals.at(random.bounded(int(recollJournals.size()))));
        if (number % 40 == 7)
            values.insert(u("manuscript"), 1);
        auto work = publication(values);
        const int first = random.bounded(int(people.size()));
        const int second = (first + 1 + random.bounded(int(people.size()) - 1)) % int(people.size());
        controller->setAuthors({people.at(first), people.at(second)}, 0, work);
        if (number % 40 == 17)
            work->setMarked_deleted(true);
        if (number % 40 == 27)
            work->setArchived(true);
        ASSERT_TRUE(work->save());
        if (number % 40 == 7 || number % 40 == 17 || number % 40 == 27)
            excluded.insert(work->uuid());
        works.append(work);
    }
    ASSERT_GT(excluded.size(), 300);

    // PDFs on some of them, excluded ones among them; the text of each
    // file, for the listed differences.
    QHash<QString, QString> owners;
    QHash<QString, QString> texts;
    for (int number = 0; number < recollPDFCount; ++number) {
        const auto& owner = works.at(number * 12 + 7 * (number % 2));
        auto file = files->newPDFWithOriginalPath(QString(), false);
        const QString name = QStringLiteral("pdfs/%1").arg(number, 5, 10, QLatin1Char('0'));
        const QString placed = corpus + QLatin1Char('/') + name + QStringLiteral(".pdf");
        QList<zr::test::TextLine> lines;
        for (int line = 0; line < 4; ++line)
            lines.append({recollSentence(random, pdfWords, 8), 72, 720.0 - line * 20, 11});
        ASSERT_TRUE(zr::test::writeTextPDF(placed, {lines}));
        file->setOriginal_path(placed);
        file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        ASSERT_TRUE(file->save());
        owners.insert(name, owner->uuid());
        for (const zr::test::TextLine& line : std::as_const(lines))
            texts[name] += line.text + QLatin1Char('\n');
    }
    // Our indexes, filled once by a full reindex.
    startIndexer(recollTestLimit);
    indexer->suspendAllOperations();
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    indexer->cancelAllOperations();
    indexer->reindexAllManagedObjects();
    indexer->resumeAllOperations();
    ASSERT_TRUE(indexer->waitUntilIndexed(recollTestLimit));

    // The metadata texts the index operation read, one file a publication.
    for (qsizetype number = 0; number < works.size(); ++number) {
        const auto& work = works.at(number);
        const auto stored = controller->objectWithUUID(work->uuid());
        ASSERT_TRUE(stored);
        const QString metadata = stored->metadataRepresentation();
        const QString name = QStringLiteral("meta/%1").arg(number, 5, 10, QLatin1Char('0'));
        owners.insert(name, work->uuid());
        QFile text(corpus + QLatin1Char('/') + name + QStringLiteral(".txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(metadata.toUtf8());
        texts.insert(name, metadata);
    }
    // The authors are part of the metadata texts (canonical: "muller").
    const qsizetype withAuthors = std::count_if(texts.cbegin(), texts.cend(), [](const QString& text) {
        return text.contains(u("muller")) || text.contains(u("garcia")) || text.contains(u("novak"))
            || text.contains(u("okafor")) || text.contains(u("smith")) || text.contains(u("chen"));
    });
    EXPECT_GT(withAuthors, recollPublicationCount / 2);

    // Recoll over the same texts and files, without stemming, under a
    // configuration of its own.
    const QString configuration = home.filePath(QStringLiteral("recoll"));
    ASSERT_TRUE(QDir().mkpath(configuration));
    {
        QFile settings(configuration + QStringLiteral("/recoll.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("topdirs = " + QFile::encodeName(corpus) + "\nindexstemminglanguages = \n");
    }
    int exitCode = -1;
    recollRun(QStringLiteral("recollindex"), {QStringLiteral("-c"), configuration, QStringLiteral("-z")}, &exitCode);
    ASSERT_EQ(exitCode, 0);

    const struct {
        const char* typed;
        // What a recoll user types for the same search.
        const char* recoll;
        Difference difference;
        // The word of a WordNotIndexed case.
        const char* word = nullptr;
    } cases[] = {
        // Capitals and accents: both fold case and diacritics.
        {"glacier", "glacier*", Difference::None},
        {"GLACIER", "glacier*", Difference::None},
        {"Glacier moraine", "glacier* moraine*", Difference::None},
        {"müller", "müller*", Difference::None},
        {"Muller", "muller*", Difference::None},
        {"MÜLLER", "muller*", Difference::None},
        {"jose garcia", "jose* garcia*", Difference::None},
        {"José García", "josé* garcía*", Difference::None},
        {"angstrom", "angstrom*", Difference::None},
        {"cafe", "cafe*", Difference::None},
        {"naïve façade", "naive* facade*", Difference::None},
        {"ÜBER crème", "uber* creme*", Difference::None},
        {"zoe lukasz", "zoe* lukasz*", Difference::None},
        // Stop words go by exact comparison.
        {"the glacier", "glacier*", Difference::None},
        {"The glacier", "the* glacier*", Difference::WordNotIndexed, "the"},
        {"of the in", "", Difference::NothingToSearch},
        {"a", "", Difference::NothingToSearch},
        // One-letter words that are not stop words are prefixes too.
        {"d", "d*", Difference::WordNotIndexed, "d"},
        {"vitamin D", "vitamin* d*", Difference::WordNotIndexed, "d"},
        {"x", "x*", Difference::WordNotIndexed, "x"},
        // Hyphens, apostrophes, digits inside words. The metadata text is
        // the canonical one (lower case, no accents, a hyphen a space): a
        // hyphenated word is searched as its parts in a row, without those
        // of one letter; recoll, given the hyphenated word, finds nothing in
        // such a text, so it is given the parts.
        {"x-ray", "ray*", Difference::None},
        {"near-field", "\"near field*\"", Difference::None},
        // An apostrophe is left out of the metadata text ("obrien"), and
        // of the word searched there.
        {"o'brien", "obrien*", Difference::None},
        {"p53", "p53*", Difference::None},
        {"P53 isotope", "p53* isotope*", Difference::None},
        // Upper-case operators are no operators of the user's: AND and OR
        // go as whole words, and every word left is required.
        {"ORGAN", "organ*", Difference::None},
        {"organ OR gantry", "organ* gantry*", Difference::None},
        {"lichen AND tundra", "lichen* tundra*", Difference::None},
        {"lichen and tundra", "lichen* tundra*", Difference::None},
        {"ANDROID CORE", "android* core*", Difference::None},
        {"NEAR field", "near* field*", Difference::None},
        {"lichen -tundra", "lichen* tundra*", Difference::None},
        {"tundra:", "tundra*", Difference::None},
        // Quotes typed are no phrases, parentheses and stars no syntax.
        {"\"lichen tundra\"", "lichen* tundra*", Difference::None},
        {"\u201Cfjord basalt\u201D", "fjord* basalt*", Difference::None},
        {"(fjord) basalt*", "fjord* basalt*", Difference::None},
        // Words while typing, the journal and keywords, the PDFs.
        {"plank", "plank*", Difference::None},
        {"Journal glaciology", "journal* glaciology*", Difference::None},
        {"xenolith", "xenolith*", Difference::None},
        {"xenolith permafrost", "xenolith* permafrost*", Difference::None},
    };
    static_assert(std::size(cases) == 40);

    qsizetype compared = 0;
    qsizetype differing = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.typed);
        const QSet<QString> ours = ourHits(u(testCase.typed));
        EXPECT_TRUE(QSet<QString>(ours).intersect(excluded).isEmpty()) << "excluded publications are never listed";
        if (testCase.difference == Difference::NothingToSearch) {
            EXPECT_TRUE(ours.isEmpty());
            continue;
        }
        // Recoll lists the excluded publications too: they are taken out.
        QMultiHash<QString, QString> documents;
        QSet<QString> theirs = recollHits(configuration, u(testCase.recoll), owners, &documents);
        theirs.subtract(excluded);
        compared += theirs.size();
        if (testCase.difference == Difference::WordNotIndexed) {
            EXPECT_TRUE(theirs.contains(ours)) << "ours are among recoll's";
            EXPECT_FALSE(ours.isEmpty()) << "the longer words are found";
            const QSet<QString> onlyTheirs = theirs - ours;
            // Only recoll's: each file recoll found holds the word alone,
            // and no longer word beginning with it, which our search would
            // have found in that file's index.
            const QRegularExpression alone(QStringLiteral("\\b%1\\b").arg(u(testCase.word)),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpression longer(QStringLiteral("\\b%1\\w").arg(u(testCase.word)),
                QRegularExpression::CaseInsensitiveOption);
            for (const QString& uuid : onlyTheirs) {
                for (const QString& name : documents.values(uuid)) {
                    EXPECT_TRUE(texts.value(name).contains(alone)) << name.toStdString() << " holds no '" << testCase.word << "'";
                    EXPECT_FALSE(texts.value(name).contains(longer))
                        << name.toStdString() << " holds a longer word beginning with '" << testCase.word << "'";
                }
            }
            differing += onlyTheirs.size();
            std::printf("%-24s ours %5lld  recoll %5lld  only recoll's %5lld (the word '%s' alone)\n", testCase.typed,
                qlonglong(ours.size()), qlonglong(theirs.size()), qlonglong(onlyTheirs.size()), testCase.word);
            continue;
        }
        std::printf("%-24s ours %5lld  recoll %5lld\n", testCase.typed, qlonglong(ours.size()), qlonglong(theirs.size()));
        EXPECT_FALSE(theirs.isEmpty()) << "the case compares hits";
        EXPECT_EQ(ours.size(), theirs.size());
        const QSet<QString> onlyOurs = ours - theirs;
        const QSet<QString> onlyTheirs = theirs - ours;
        EXPECT_TRUE(onlyOurs.isEmpty()) << "only ours: " << QStringList(onlyOurs.cbegin(), onlyOurs.cend()).join(u(" ")).left(400).toStdString();
        EXPECT_TRUE(onlyTheirs.isEmpty()) << "only recoll's: " << QStringList(onlyTheirs.cbegin(), onlyTheirs.cend()).join(u(" ")).left(400).toStdString();
    }
    // The searches do find publications, and the listed difference shows.
    EXPECT_GT(compared, 5000);
    EXPECT_GT(differing, 0);
}

} // namespace
} // namespace zr::test::publications
