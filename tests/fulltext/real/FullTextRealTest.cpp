// The full-text indexes of a generated library checked against programs
// outside this system: recollindex and recollq over the same texts and
// PDFs, pdftotext for the words of the PDFs, plistutil for the metadata
// files; and a process killed while it extracts a file.
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/fulltext/ZRSpotlightOperation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

namespace zr::test::publications {
namespace {

// Builds a repeatable random library, lets the indexer and recoll index it, and compares the
// answers as sets of uuids, which both sides share because the corpus files are named by uuid. The
// fixture starts the indexer suspended, so a test decides when queued work runs. The kill test
// takes two processes: the parent starts this same test binary with a filter for the disabled
// child test, and the two meet in one defaults file. The parent polls that file for the child's
// mark, kills the child, then acts as the next process to start.
constexpr auto realTestLimit = std::chrono::minutes(10);
// A file takes the publication with its own number, so there must be at least as many publications
// as PDFs.
constexpr int realPublicationCount = 2000;
constexpr int realPDFCount = 200;
constexpr int realLockedCount = 4;
constexpr int realQueryCount = 30;

// Ten stems times five endings give 50 distinct lower-case words of plain letters, which splitting
// into words leaves whole.
const QStringList realVocabulary = [] {
    QStringList words;
    const QStringList stems{QStringLiteral("basalt"), QStringLiteral("moraine"), QStringLiteral("estuar"),
        QStringLiteral("lichen"), QStringLiteral("plankton"), QStringLiteral("isotop"), QStringLiteral("dolomit"),
        QStringLiteral("fjord"), QStringLiteral("tundra"), QStringLiteral("aquifer")};
    const QStringList endings{QStringLiteral("ic"), QStringLiteral("ology"), QStringLiteral("ous"),
        QStringLiteral("ites"), QStringLiteral("ation")};
    for (const QString& stem : stems)
        for (const QString& ending : endings)
            words.append(stem + ending);
    return words;
}();

// Draws with replacement, so words may repeat within a sentence. Each word takes one number from
// the caller's generator, so the order of the calls decides the content.
QString realSentence(QRandomGenerator& random, int length)
{
    QStringList words;
    for (int i = 0; i < length; ++i)
        words.append(realVocabulary.at(random.bounded(int(realVocabulary.size()))));
    return words.join(QLatin1Char(' '));
}

// Lower-case words of letters alone, as both indexers split plain text.
QSet<QString> realWordsOf(const QString& text)
{
    QSet<QString> words;
    // Digits, punctuation and accented letters end a word: "GPL-3.0" gives just "gpl". Both sides
    // of a comparison must go through this same split.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.insert(it.next().captured().toLower());
    return words;
}

// Runs a program to its end and returns its standard output, also when the program failed; a
// caller that cares must pass exitCode. A crashed or killed program reports -1 there.
QString realRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    // Callers parse the output as hits, words or XML, so warnings on standard error must stay out
    // of it.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // The limit is in milliseconds, ten minutes. Qt's default of 30 seconds could cut off the
    // conversion of 200 files.
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        // The second wait collects the killed process, so that the exit status read next is the
        // final one.
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

class FullTextRealLibrary : public SpotlightLibraryFixture {
protected:
    FullTextRealLibrary()
        : SpotlightLibraryFixture(QStringLiteral("LIB-REAL"))
    {
    }

    // Leaves the indexer started but suspended. A test that relies on queued work has to resume
    // it; the child test calls its operation directly and does not.
    void startIndexer()
    {
        indexer = ZRSpotlightController::make(locations);
        indexer->setLibraryStore(store);
        indexer->start();
        ASSERT_TRUE(indexer->waitUntilStarted(realTestLimit));
        // The library is indexed once, by the full reindex.
        indexer->suspendAllOperations();
    }

};

TEST_F(FullTextRealLibrary, QueriesFindWhatRecollFindsInTheSameTextsAndFiles)
{
    const QDir home(zr::test::testHomePath());
    const QString corpus = home.filePath(QStringLiteral("corpus"));
    // The sources lie beside the corpus, not in it: recoll indexes everything under the corpus
    // folder and would otherwise find the plain texts as well as their PDFs.
    const QString texts = home.filePath(QStringLiteral("sources"));
    ASSERT_TRUE(QDir().mkpath(corpus + QStringLiteral("/meta")) && QDir().mkpath(corpus + QStringLiteral("/pdfs"))
        && QDir().mkpath(texts));
    // The fixed seed makes a failure repeatable. Texts, publications and queries draw from this
    // one sequence in turn, so an additional draw early on changes all that follows.
    QRandomGenerator random(20261228);

    // The PDFs: the licence texts of the system, then generated texts, made
    // by LibreOffice.
    QStringList sources;
    for (const QFileInfo& licence : QDir(QStringLiteral("/usr/share/common-licenses")).entryInfoList(QDir::Files)) {
        // Links would bring the same licence in twice under different names. At most 200 / 4 = 50
        // licences are taken; generated texts fill the rest.
        if (licence.isSymLink() || sources.size() >= realPDFCount / 4)
            continue;
        // The number is padded to three digits, so the third source is pdf002.txt. The converter
        // keeps the base name, and the library loop below rebuilds it to find pdf002.pdf.
        const QString copy = QDir(texts).filePath(QStringLiteral("pdf%1.txt").arg(sources.size(), 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(licence.filePath(), copy));
        sources.append(copy);
    }
    ASSERT_GE(sources.size(), 8);
    while (sources.size() < realPDFCount) {
        const QString path = QDir(texts).filePath(QStringLiteral("pdf%1.txt").arg(sources.size(), 3, 10, QLatin1Char('0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Twenty lines of ten words: 200 draws from a vocabulary of 50, so a text holds most words
        // several times over.
        for (int line = 0; line < 20; ++line)
            file.write((realSentence(random, 10) + QLatin1Char('\n')).toUtf8());
        sources.append(path);
    }
    const QString made = home.filePath(QStringLiteral("made"));
    // A profile of its own keeps the conversion apart from an office already running under the
    // user's profile. The option takes a file URL, not a path.
    QStringList conversion{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(home.filePath(QStringLiteral("office-profile"))).toString(),
        QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), made};
    // One run converts all the sources, which saves starting the office 200 times.
    conversion += sources;
    int exitCode = -1;
    realRun(QStringLiteral("soffice"), conversion, &exitCode);
    ASSERT_EQ(exitCode, 0);

    // The library: publications, a file for each of the first, a few of
    // them locked, one scanned with its OCR text.
    QList<std::shared_ptr<ZRPublication>> works;
    // Braced lists are evaluated from left to right, so the title's four words are drawn before
    // the summary's twelve.
    for (int number = 0; number < realPublicationCount; ++number)
        works.append(publication({{QStringLiteral("title"), realSentence(random, 4)},
            {QStringLiteral("summary"), realSentence(random, 12)}}));
    QList<std::shared_ptr<ZRPDF>> attachments;
    QSet<QString> lockedUUIDs;
    QString scannedUUID;
    for (int number = 0; number < realPDFCount; ++number) {
        const QString pdf = QDir(made).filePath(QStringLiteral("pdf%1.pdf").arg(number, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
        // Created without a path because the target name needs the uuid, which exists only once
        // the object does; the path is set after the file is in place.
        auto file = files->newPDFWithOriginalPath(QString(), false);
        const QString placed = corpus + QStringLiteral("/pdfs/") + file->uuid() + QStringLiteral(".pdf");
        // Numbers 196 to 199 are locked, the last four of 200.
        if (number >= realPDFCount - realLockedCount) {
            // The first password is the one needed to open the file, the second is the owner's. No
            // password is given to either indexer, so the words of these files must not be found.
            ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("secret"),
                QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--"), pdf, placed}), 0);
            lockedUUIDs.insert(file->uuid());
        } else {
            ASSERT_TRUE(QFile::copy(pdf, placed));
        }
        file->setOriginal_path(placed);
        file->setObject_id(works[number]->uuid());
        file->setIs_primary(true);
        // File 1 is made from a licence, as at least eight are required, and is not among the
        // locked ones. It thus has text of its own that differs from its OCR text.
        if (number == 1) {
            file->setNeeds_ocr(true);
            scannedUUID = file->uuid();
            QFile ocr(QDir(locations.ocrDirectory).filePath(file->uuid() + QStringLiteral(".txt")));
            ASSERT_TRUE(ocr.open(QIODevice::WriteOnly));
            ocr.write("recognised wombatlike characters");
        }
        ASSERT_TRUE(file->save());
        attachments.append(file);
    }
    for (const auto& work : works) {
        QFile text(corpus + QStringLiteral("/meta/") + work->uuid() + QStringLiteral(".txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(work->metadataRepresentation().toUtf8());
    }

    startIndexer();
    // The events left by the saves above and any pending operations are cleared while the indexer
    // is suspended. Resuming comes after the reindex is requested, so the reindex is the work that
    // runs.
    ASSERT_TRUE(queueStore->executeSQL(QStringLiteral("DELETE FROM QueueEvent")));
    indexer->cancelAllOperations();
    indexer->reindexAllManagedObjects();
    indexer->resumeAllOperations();
    ASSERT_TRUE(indexer->waitUntilIndexed(realTestLimit));

    // Recoll over the same texts and files, without stemming.
    const QString configuration = home.filePath(QStringLiteral("recoll"));
    ASSERT_TRUE(QDir().mkpath(configuration));
    {
        // The block closes the file, which flushes the settings to disk before recollindex reads
        // them.
        QFile settings(configuration + QStringLiteral("/recoll.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("topdirs = " + QFile::encodeName(corpus) + "\nindexstemminglanguages = \n");
    }
    // The configuration folder also holds recoll's index, so the user's own stays untouched; -z
    // starts from an empty index.
    realRun(QStringLiteral("recollindex"), {QStringLiteral("-c"), configuration, QStringLiteral("-z")}, &exitCode);
    ASSERT_EQ(exitCode, 0);

    // Query words: from the licences and the generated texts, three letters
    // or more (the index drops shorter terms) and no stop word (the index
    // drops those too; recoll keeps both).
    const QStringList stopWords = indexer->stopWords();
    QStringList pool;
    for (int number = 0; number < 10; ++number) {
        QFile source(sources[number]);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // Five letters is the minimum applied here, so the words lie well clear of the index's
        // limit for short terms.
        for (const QString& word : realWordsOf(QString::fromUtf8(source.readAll())))
            if (word.size() >= 5 && !stopWords.contains(word) && !pool.contains(word))
                pool.append(word);
    }
    // A QSet has a different order in each process. Without the sort, the same seed would pick
    // different queries from run to run.
    pool.sort();
    QStringList queries;
    while (queries.size() < realQueryCount / 2)
        queries.append(pool.at(random.bounded(int(pool.size()))));
    // Seven letters make a true prefix of the longer words: "basaltites" becomes "basalti", which
    // must find "basaltic" too.
    while (queries.size() < realQueryCount)
        queries.append(realVocabulary.at(random.bounded(int(realVocabulary.size()))).left(7));

    // Two empty sets are equal, so the comparisons alone would pass if nothing were found. The
    // total must exceed 30, more than one hit per query on average.
    int compared = 0;
    for (const QString& query : std::as_const(queries)) {
        SCOPED_TRACE(query.toStdString());
        QSet<QString> recollPublications;
        QSet<QString> recollFiles;
        // The trailing asterisk asks recoll for a prefix match, which is how performQuery is
        // expected to match. -b prints bare URLs and -n 0 lifts the limit on results, which would
        // otherwise cut the set short.
        const QString answer = realRun(QStringLiteral("recollq"),
            {QStringLiteral("-c"), configuration, QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("0"),
                QStringLiteral("-s"), QString(), query + QLatin1Char('*')});
        for (const QString& line : answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The parent folder tells a publication from a file, and the base name is the uuid. A
            // line whose path ends in neither folder is ignored.
            const QFileInfo hit(QUrl(line.trimmed()).toLocalFile());
            if (hit.path().endsWith(QStringLiteral("/meta")))
                recollPublications.insert(hit.completeBaseName());
            else if (hit.path().endsWith(QStringLiteral("/pdfs")))
                recollFiles.insert(hit.completeBaseName());
        }
        QSet<QString> ourPublications;
        for (const auto& object : indexer->performQuery(query, ZRSpotlightIndexTypePublication))
            ourPublications.insert(object->uuid());
        QSet<QString> ourFiles;
        for (const auto& object : indexer->performQuery(query, ZRSpotlightIndexTypePDF))
            ourFiles.insert(object->uuid());
        // The scanned file is indexed from its OCR text, recoll reads the
        // file itself.
        recollFiles.remove(scannedUUID);
        ourFiles.remove(scannedUUID);
        EXPECT_EQ(ourPublications, recollPublications);
        EXPECT_EQ(ourFiles, recollFiles);
        // intersect() changes ourFiles itself, so this check must stay after the comparison. It
        // also catches a locked file that both sides found, which the comparison would let pass.
        EXPECT_TRUE(ourFiles.intersect(lockedUUIDs).isEmpty());
        compared += recollPublications.size() + recollFiles.size();
    }
    // The queries do find documents.
    EXPECT_GT(compared, realQueryCount);
    // The generator's vocabulary lacks this word; it was written to the OCR text of one file, so a
    // hit shows that this text was indexed.
    const auto scanned = indexer->performQuery(QStringLiteral("wombatlike"), ZRSpotlightIndexTypePDF);
    ASSERT_EQ(scanned.size(), 1);
    EXPECT_EQ(scanned.first()->uuid(), scannedUUID);

    // pdftotext reads the words our extractor indexes.
    for (const auto& file : attachments) {
        if (lockedUUIDs.contains(file->uuid()))
            continue;
        SCOPED_TRACE(file->full_path().toStdString());
        QString ours;
        ASSERT_TRUE(zr::searchindex::extractText(file->full_path(), &ours));
        const QString theirs = realRun(QStringLiteral("pdftotext"), {file->full_path(), QStringLiteral("-")});
        // Compared as sets, so differences in word order, repetition and line layout between the
        // two extractors do not count. The scanned file takes part, since here the PDF itself is
        // read.
        EXPECT_EQ(realWordsOf(ours), realWordsOf(theirs));
    }

    // plistutil reads every metadata file.
    int metadataFiles = 0;
    // The iterator does not enter subfolders, so the count covers the files directly in the
    // metadata folder, one expected for each publication.
    for (QDirIterator it(locations.metadataDirectory, {QStringLiteral("*.tomelypub")}, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        const QString uuid = QFileInfo(path).completeBaseName();
        const QString xml = realRun(QStringLiteral("plistutil"), {QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("xml")}, &exitCode);
        EXPECT_EQ(exitCode, 0) << path.toStdString();
        EXPECT_TRUE(xml.contains(uuid)) << path.toStdString();
        ++metadataFiles;
    }
    EXPECT_EQ(metadataFiles, realPublicationCount);
}

// The child of the next test: indexes the file it is given with the
// operation, under the defaults file it is given.
TEST_F(FullTextRealLibrary, DISABLED_ChildIndexesOneFile)
{
    // The parent passes both paths through the environment. Run by hand without them, the test
    // fails at the check below.
    const QString defaults = qEnvironmentVariable("TOMELY_REAL_CHILD_DEFAULTS");
    const QString pdf = qEnvironmentVariable("TOMELY_REAL_CHILD_PDF");
    ASSERT_FALSE(defaults.isEmpty() || pdf.isEmpty());
    // Must come before the indexer starts and the file is marked, or the mark would go to a
    // defaults file the parent does not watch.
    ZRUserDefaults::setStandardUserDefaultsPath(defaults);
    startIndexer();
    auto file = files->newPDFWithOriginalPath(pdf, false);
    ASSERT_TRUE(file->save());
    auto operation = std::make_shared<ZRSpotlightOperation>(QStringLiteral("child-event"), indexer,
        std::weak_ptr<ZROperationObserver>(), QStringList{file->uuid()}, 4, ZRSpotlightOperationTypeIndex);
    // Runs on this thread, past the suspended queue. The parent expects to kill the process during
    // this call.
    operation->performOperation();
}

TEST_F(FullTextRealLibrary, AProcessKilledWhileItExtractsListsTheFileUntilItChanges)
{
    // Long enough to read that the kill lands inside the reading.
    const QString pdf = zr::test::homePath(QStringLiteral("long.pdf"));
    QList<QList<zr::test::TextLine>> pages;
    QRandomGenerator random(3);
    // 3000 pages of 30 lines of eight words come to 720,000 words.
    for (int page = 0; page < 3000; ++page) {
        QList<zr::test::TextLine> lines;
        for (int line = 0; line < 30; ++line)
            lines.append({realSentence(random, 8), 72, 720.0 - line * 20, 10});
        pages.append(lines);
    }
    ASSERT_TRUE(zr::test::writeTextPDF(pdf, pages));
    const QString defaults = zr::test::homePath(QStringLiteral("shared-defaults.plist"));

    QProcess child;
    // The environment set on a process replaces the inherited one, so the two variables are added
    // to a copy of the system's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOMELY_REAL_CHILD_DEFAULTS"), defaults);
    environment.insert(QStringLiteral("TOMELY_REAL_CHILD_PDF"), pdf);
    child.setProcessEnvironment(environment);
    // The filter must spell out the child test's full name, prefix included. After a rename it
    // would match nothing, and the child would end without a mark.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=FullTextRealLibrary.DISABLED_ChildIndexesOneFile")});
    ASSERT_TRUE(child.waitForStarted());
    ZRUserDefaults::setStandardUserDefaultsPath(defaults);
    bool marked = false;
    // synchronize() brings in what the child wrote. The short wait is both the 5 ms pause between
    // polls and what lets QProcess notice the child's end, as no event loop runs here.
    while (!marked && child.state() == QProcess::Running) {
        ZRUserDefaults::standardUserDefaults()->synchronize();
        marked = ZRSearchKitBlacklister::URLOfFileLastIndexed() == QUrl::fromLocalFile(pdf);
        if (!marked)
            child.waitForFinished(5);
    }
    ASSERT_TRUE(marked) << "the child ended before it marked the file";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    // On Unix a death by signal counts as a crash exit. A child that had finished its work before
    // the signal would show a normal exit and fail here.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // What the next process does when it starts.
    ZRUserDefaults::resetStandardUserDefaults();
    // Turns the mark the dead child left behind into an entry in the list of crashing files and
    // clears the mark, as the two checks below confirm.
    ZRSearchKitBlacklister::markMostRecentlyIndexedFileAsCrashing();
    EXPECT_TRUE(ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(QUrl::fromLocalFile(pdf)));
    EXPECT_FALSE(ZRSearchKitBlacklister::URLOfFileLastIndexed().isValid());

    // A changed file is tried again.
    ASSERT_TRUE(zr::test::writeTextPDF(pdf, {{zr::test::TextLine{QStringLiteral("short now")}}}));
    // The path is the same and only the content differs, so an entry must not hold for the path
    // alone.
    EXPECT_FALSE(ZRSearchKitBlacklister::hasFileAtURLPreviouslyCrashedSearchKit(QUrl::fromLocalFile(pdf)));
}

} // namespace
} // namespace zr::test::publications
