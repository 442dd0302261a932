// The local engine over a real bibliography: biblatex-examples.bib of
// Debian's texlive-bibtex-extra imported through the BibTeX importer into a
// temporary library whose full-text indexes the library's own full-text
// controller keeps. For a table of queries the expected entries are computed
// from the same file by Debian's python3-bibtexparser; the engine must answer
// exactly those. A saved search on the engine, run through the controller of
// the built-in engines, links the library's own publications. Skipped when
// the file or the Python package is missing.

#include "tests/search/local/SqliteShellSupport.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/search/local/ZRLocalSearchIndexes.h"
#include "ZRFoundation/search/local/ZRSearchEngineLocal.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

using zr::test::u;

namespace {

const QString examplesPath
    = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/biblatex/biblatex/biblatex-examples.bib");
const QString debianPython = QStringLiteral("/usr/bin/python3");

// The peer's reading. Each query comes with its meaning as a small tree
// ({"au": name}, {"ti": phrase}, {"dp": year}, {"kw": word}, {"pg": digits},
// {"id": prefix}, {"key": citation key}, {"nothing": ""},
// {"and"|"or"|"minus": [a, b]}, {"not": a}); the script
// answers, per query, the keys of the entries it means, and the keys and
// values of every entry.
const char* const peerScript = R"py(
import json, re, sys, unicodedata
import bibtexparser
from bibtexparser.bparser import BibTexParser
from bibtexparser.customization import convert_to_unicode, splitname

def canonical(text):
    text = unicodedata.normalize('NFKD', text)
    text = ''.join(c for c in text if not unicodedata.combining(c))
    # The library's canonical form writes an ampersand as the word "and".
    text = text.replace('{', '').replace('}', '').replace('&', ' and ').lower()
    return ' '.join(re.sub(r'[\W_]+', ' ', text).split())

def people(value):
    found = []
    for name in re.split(r'\s+and\s+', ' '.join(value.split())):
        if not name.strip():
            continue
        parts = splitname(name, strict_mode=False)
        found.append({'first': ' '.join(parts.get('first', [])),
                      'last': ' '.join(parts.get('von', []) + parts.get('last', [])),
                      'family': ' '.join(parts.get('last', []))})
    return found

parser = BibTexParser(common_strings=True, ignore_nonstandard_types=False)
parser.customization = convert_to_unicode
with open(sys.argv[1], encoding='utf-8') as f:
    database = bibtexparser.load(f, parser=parser)
plan = json.loads(sys.argv[2])
roles = plan['roles']
entries = {}
for e in database.entries:
    if e['ENTRYTYPE'] in plan['skipped_types']:
        continue
    persons = []
    for role in roles:
        persons += people(e.get(role, ''))
    date = e.get('date', e.get('year', ''))
    pages = e.get('pages', '')
    entries[e['ID']] = {
        'type': e['ENTRYTYPE'],
        'title': canonical(e.get('title', '')),
        'people': [canonical(p['first'] + ' ' + p['last']).split() for p in persons],
        # Family names without their particles ("van"), as the library keeps them.
        'authors': [p['family'] for p in people(e.get('author', ''))],
        'year': date[:4],
        'keywords': [canonical(k) for k in e.get('keywords', '').split(',') if k.strip()],
        'startpage': re.split(r'[-\u2013,]', pages)[0].strip() if pages else '',
        # An ISSN names the journal, which holds it in the library; a DOI
        # has a column of its own ("doi:"): "id:" is tried on ISBNs.
        'identifiers': [e['isbn']] if 'isbn' in e else [],
        'doi': e.get('doi', ''),
    }

def matches(tree):
    (kind, value), = tree.items()
    if kind == 'and':
        return matches(value[0]) & matches(value[1])
    if kind == 'or':
        return matches(value[0]) | matches(value[1])
    if kind == 'minus':
        return matches(value[0]) - matches(value[1])
    if kind == 'not':
        return set(entries) - matches(value)
    found = set()
    for key, e in entries.items():
        if kind == 'au':
            hit = any(canonical(value) in words for words in e['people'])
        elif kind == 'ti':
            hit = (' ' + canonical(value) + ' ') in (' ' + e['title'] + ' ')
        elif kind == 'dp':
            hit = e['year'] == value
        elif kind == 'keyword':
            hit = any(canonical(value) in k for k in e['keywords'])
        elif kind == 'key':
            hit = key == value
        elif kind == 'nothing':
            hit = False
        elif kind == 'word':
            hit = canonical(value) in e['title'].split()
        elif kind == 'tag':
            hit = False  # a file brings no tags of the user's
        elif kind == 'doi':
            hit = value in e['doi']
        elif kind == 'pg':
            hit = value in e['startpage']
        elif kind == 'id':
            hit = any(i.startswith(value) for i in e['identifiers'])
        if hit:
            found.add(key)
    return found

answers = {query: sorted(matches(tree)) for query, tree in plan['queries'].items()}
print(json.dumps({'answers': answers, 'entries': entries}))
)py";

struct PeerQuery {
    const char* query;
    const char* meaning; // JSON
};

// Word, phrase, year, keyword, page and identifier look-ups, the set algebra
// along a chain (evaluated from its end) and NOT alone. The file's keywords
// come with its records: "mh:" looks them up, "kw:" the user's own tags,
// which an imported file has none of.
const PeerQuery peerQueries[] = {
    {"au:knuth", R"({"au": "knuth"})"},
    {"au:aristotle", R"({"au": "aristotle"})"},
    {"au:colli", R"({"au": "colli"})"},
    {"au:gennep", R"({"au": "gennep"})"},
    {"ti:\"rites of passage\"", R"({"ti": "rites of passage"})"},
    {"ti:\"information theory\"", R"({"ti": "information theory"})"},
    {"ti:\"of the\"", R"({"ti": "of the"})"},
    {"ti:\"computers and typesetting\"", R"({"ti": "computers & typesetting"})"},
    {"dp:1986", R"({"dp": "1986"})"},
    {"dp:2006", R"({"dp": "2006"})"},
    {"mh:primary", R"({"keyword": "primary"})"},
    {"mh:secondary", R"({"keyword": "secondary"})"},
    {"kw:primary", R"({"tag": "primary"})"},
    {"pg:9", R"({"pg": "9"})"},
    {"pg:204", R"({"pg": "204"})"},
    {"id:0-822", R"({"id": "0-822"})"},
    {"id:0-", R"({"id": "0-"})"},
    {"doi:10.1063", R"({"doi": "10.1063"})"},
    {"au:knuth NOT dp:1986", R"({"minus": [{"au": "knuth"}, {"dp": "1986"}]})"},
    {"au:knuth AND dp:1986", R"({"and": [{"au": "knuth"}, {"dp": "1986"}]})"},
    {"au:aristotle OR au:averroes", R"({"or": [{"au": "aristotle"}, {"au": "averroes"}]})"},
    {"dp:2006 AND au:herrmann OR au:yoon", R"({"and": [{"dp": "2006"}, {"or": [{"au": "herrmann"}, {"au": "yoon"}]}]})"},
    {"dp:1986 OR dp:2006 NOT mh:primary",
        R"({"or": [{"dp": "1986"}, {"minus": [{"dp": "2006"}, {"keyword": "primary"}]}]})"},
    // Operands on the entry's own row, read as one condition; an entry
    // without a date is kept by NOT.
    {"dp:1986 OR dp:2006", R"({"or": [{"dp": "1986"}, {"dp": "2006"}]})"},
    {"ti:\"of the\" NOT dp:1986", R"({"minus": [{"ti": "of the"}, {"dp": "1986"}]})"},
    {"doi:10.1063 OR pg:204 AND ti:\"information theory\"",
        R"({"or": [{"doi": "10.1063"}, {"and": [{"pg": "204"}, {"ti": "information theory"}]}]})"},
    {"mh:primary AND dp:1907 OR ti:\"de anima\"",
        R"({"and": [{"keyword": "primary"}, {"or": [{"dp": "1907"}, {"ti": "de anima"}]}]})"},
    {"leptons", R"({"word": "leptons"})"},
    {"typesetting", R"({"word": "typesetting"})"},
    {"crystallography", R"({"word": "crystallography"})"},
    {"\"rites of passage\"", R"({"ti": "rites of passage"})"},
    {"rites of passage", R"({"and": [{"word": "rites"}, {"word": "passage"}]})"},
    // Words and phrases of the text of the primary PDF the test gives
    // "weinberg"; "weak" is a word of a title too. Its words are in another
    // order in "interactions of weak", and it has no supplementary file.
    {"gauge theory of weak",
        R"({"or": [{"key": "weinberg"}, {"and": [{"word": "gauge"}, {"and": [{"word": "theory"}, {"word": "weak"}]}]}]})"},
    {"weak interactions", R"({"or": [{"key": "weinberg"}, {"and": [{"word": "weak"}, {"word": "interactions"}]}]})"},
    {"\"theory of weak\"", R"({"key": "weinberg"})"},
    {"pdf:gauge theory of the weak", R"({"key": "weinberg"})"},
    {"pdf:\"theory of weak\"", R"({"key": "weinberg"})"},
    {"pdf:\"interactions of weak\"", R"({"nothing": ""})"},
    {"suppl:gauge", R"({"nothing": ""})"},
    {"NOT au:knuth", R"({"not": {"au": "knuth"}})"},
    {"NOT (dp:1986 OR mh:primary)", R"({"not": {"or": [{"dp": "1986"}, {"keyword": "primary"}]}})"},
};

// The full-text controller's indexes as the engine queries them.
class ControllerIndexes : public ZRLocalSearchIndexes {
public:
    explicit ControllerIndexes(std::shared_ptr<ZRSpotlightController> controller)
        : m_controller(std::move(controller))
    { }
    QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString& text, qint64 indexType) override
    {
        return m_controller->performQuery(text, indexType);
    }

private:
    std::shared_ptr<ZRSpotlightController> m_controller;
};

class LocalEnginePeer : public zr::test::search::SavedSearchLibrary {
protected:
    void SetUp() override
    {
        ZRUserDefaults::setStandardUserDefaultsPath(zr::test::homePath(u("defaults.plist")));
        SavedSearchLibrary::SetUp();
        if (HasFatalFailure())
            return;
        if (!QFile::exists(examplesPath) || !peerInstalled())
            GTEST_SKIP() << "biblatex-examples.bib (texlive-bibtex-extra) or python3-bibtexparser is not installed";

        // The full-text controller on folders of the test's home and this library.
        const QString queueRows = zr::test::homePath(u("QueueEvents.queuedb"));
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([queueRows] { return queueRows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        ZRSpotlightSetUpPauseInterval = 0;
        const ZRSpotlightLocations locations{.spotlightDirectory = zr::test::homePath(u("Local/Spotlight")),
            .ocrDirectory = zr::test::homePath(u("Local/OCR")),
            .metadataDirectory = zr::test::homePath(u(".cache/Metadata/Tomely3/LocalEnginePeer")),
            .libraryPath = zr::test::homePath(u("Shared/Library.tomely3"))};
        ASSERT_TRUE(QDir().mkpath(locations.ocrDirectory));
        indexer = ZRSpotlightController::make(locations);
        indexer->setLibraryStore(store);
        indexer->start();
        ASSERT_TRUE(indexer->waitUntilStarted(std::chrono::seconds(60)));

        importExamples();
        if (HasFatalFailure())
            return;
        attachPrimaryPDF(u("weinberg"), u("the gauge theory of weak interactions"));
        if (HasFatalFailure())
            return;
        indexer->rebuildSpotlightIndex();
        indexer->waitForScheduledWork();
        ASSERT_TRUE(indexer->waitUntilIndexed(std::chrono::seconds(120)));

        installBuiltInEngines();
        local = std::dynamic_pointer_cast<ZRSearchEngineLocal>(m_engines->localSearchEngine());
        ASSERT_TRUE(local);
        local->setLibraryStore(store);
        local->setSearchIndexes(std::make_shared<ControllerIndexes>(indexer));
    }

    static bool peerInstalled()
    {
        QProcess python;
        python.start(debianPython, {u("-c"), u("import bibtexparser")});
        return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    }

    void TearDown() override
    {
        if (indexer) {
            indexer->cancelAllOperations();
            indexer->resumeAllOperations();
            indexer->waitUntilAllOperationsAreFinished();
            indexer->waitForScheduledWork();
            indexer->closeIndexesAndWaitUntilDone();
        }
        indexer.reset();
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        ZRUserDefaults::setStandardUserDefaultsPath(QString());
    }

    // The file read by the BibTeX importer and stored as an import stores a
    // batch: through the library's store, in one transaction.
    void importExamples()
    {
        const auto importing = ZRPluginController::create<ZRImportController>();
        const auto bibtex = std::dynamic_pointer_cast<ZRImporterBibTeX>(
            importing->pluginWithIdentifier(ZRImporterBibTeX::importerIdentifier));
        ASSERT_TRUE(bibtex);
        const auto records = importing->importedPublicationsFromFileURLs({QUrl::fromLocalFile(examplesPath)}, bibtex, nullptr);
        ASSERT_GT(records.size(), 80);
        const auto storing = ZRImportPublicationStore::storeForCoordinator(store);
        ASSERT_TRUE(storing);
        ASSERT_TRUE(store->transaction([&] {
            for (const auto& record : records) {
                if (auto stored = storing->addPublicationToLibrary(record))
                    imported.append(stored);
            }
            return true;
        }));
        ASSERT_EQ(imported.size(), records.size());
    }

    // A one-page PDF of the text, the primary file of the entry.
    void attachPrimaryPDF(const QString& key, const QString& text)
    {
        const QString path = zr::test::homePath(u("Files/") + key + u(".pdf"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{text}}}));
        std::shared_ptr<ZRPublication> owner;
        for (const auto& publication : imported)
            if (publication->citekey() == key)
                owner = publication;
        ASSERT_TRUE(owner);
        const auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        ASSERT_TRUE(files);
        const auto file = files->newPDFWithOriginalPath(path, false);
        ASSERT_TRUE(file);
        file->setPath(path);
        file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        ASSERT_TRUE(file->save());
    }

    // What the peer reads from the file, for the queries of the table.
    std::optional<QJsonObject> peerReading()
    {
        QJsonObject queries;
        for (const PeerQuery& q : peerQueries)
            queries.insert(QString::fromUtf8(q.query), QJsonDocument::fromJson(q.meaning).object());
        QJsonObject plan{{u("queries"), queries},
            {u("roles"), QJsonArray{u("author"), u("editor"), u("translator")}},
            {u("skipped_types"), QJsonArray{}}};
        QProcess python;
        python.start(debianPython, {u("-c"), QString::fromUtf8(peerScript), examplesPath,
                                       QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().toStdString();
            return std::nullopt;
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    // The cite keys of the library publications the results were copied
    // from. The import also made a book for each chapter of the file (its
    // container, without cite key of its own): such results are left out
    // here, each checked to be the container of entries of the file.
    QSet<QString> engineKeys(const QString& query)
    {
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(query, QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), local->sources());
        operation->performOperation();
        QSet<QString> keys;
        QSet<QString> uuids;
        for (const auto& copy : operation->results()) {
            const auto own = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(copy->imported_uuid()));
            EXPECT_TRUE(own) << query.toStdString();
            if (!own)
                continue;
            uuids.insert(own->uuid());
            if (!own->citekey().isEmpty()) {
                keys.insert(own->citekey());
                continue;
            }
            const auto members = own->publications();
            EXPECT_FALSE(members.isEmpty()) << query.toStdString() << ": " << own->title().toStdString();
            for (const auto& member : members)
                EXPECT_FALSE(std::dynamic_pointer_cast<ZRPublication>(member)->citekey().isEmpty()) << query.toStdString();
        }
        EXPECT_EQ(operation->totalResultCount(), uuids.size()) << query.toStdString();
        EXPECT_EQ(operation->results().size(), uuids.size()) << query.toStdString();
        // A query the engine answered with one statement (its sets combined
        // by the database) gets the same rows from Debian's sqlite3 shell on
        // the library file. (NOT alone takes the library's publications
        // without a statement of its own.)
        const auto statements = operation->executedStatements();
        if (statements.size() == 1 && !query.startsWith(u("NOT"))) {
            ++shellChecked;
            const auto shell
                = zr::test::search::shellUUIDs(store->databasePath(), statements.first().first, statements.first().second);
            EXPECT_TRUE(shell) << query.toStdString() << ": " << statements.first().first.toStdString();
            if (shell)
                EXPECT_EQ(*shell, uuids) << query.toStdString();
        }
        return keys;
    }

    static QSet<QString> keySet(const QJsonArray& array)
    {
        QSet<QString> keys;
        for (const QJsonValue& value : array)
            keys.insert(value.toString());
        return keys;
    }

    static std::string listed(QSet<QString> keys)
    {
        QStringList sorted(keys.cbegin(), keys.cend());
        sorted.sort();
        return sorted.join(u(", ")).toStdString();
    }

    qint64 publicationRows() { return number(u("SELECT COUNT(*) FROM Publication")); }

    int shellChecked = 0;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    std::shared_ptr<ZRSpotlightController> indexer;
    std::shared_ptr<ZRSearchEngineLocal> local;
    QList<std::shared_ptr<ZRPublication>> imported;
};

TEST_F(LocalEnginePeer, TheEngineAnswersTheEntriesBibtexparserFindsForEveryQuery)
{
    const auto peer = peerReading();
    ASSERT_TRUE(peer);
    const QJsonObject answers = peer->value(u("answers")).toObject();
    const QJsonObject entries = peer->value(u("entries")).toObject();
    QSet<QString> libraryKeys;
    for (const auto& publication : imported)
        libraryKeys.insert(publication->citekey());
    const QStringList peerKeys = entries.keys();
    const QSet<QString> peerKeySet(peerKeys.cbegin(), peerKeys.cend());
    EXPECT_EQ(libraryKeys, peerKeySet) << "only the library: " << listed(libraryKeys - peerKeySet)
                                       << "\n  only the peer: " << listed(peerKeySet - libraryKeys);

    for (const PeerQuery& q : peerQueries) {
        const QString query = QString::fromUtf8(q.query);
        const QSet<QString> expected = keySet(answers.value(query).toArray());
        const QSet<QString> found = engineKeys(query);
        // Only the user's tags, which no file brings, and what is meant to
        // find nothing are sought in vain.
        const bool meantEmpty = query.startsWith(u("kw:")) || QByteArray(q.meaning).contains("\"nothing\"");
        EXPECT_EQ(expected.isEmpty(), meantEmpty) << q.query;
        EXPECT_EQ(found, expected) << q.query << "\n  only the engine: " << listed(found - expected)
                                   << "\n  only the peer: " << listed(expected - found);
    }
    if (!QStandardPaths::findExecutable(u("sqlite3")).isEmpty())
        EXPECT_GE(shellChecked, 12);
}

// A saved search on the local engine, run through the controller of the
// built-in engines, holds the library's own publications (no copy is
// stored), with the titles, authors and years the peer reads from the file.
TEST_F(LocalEnginePeer, ASavedSearchHoldsTheLibraryOwnPublicationsWithTheirValues)
{
    const auto peer = peerReading();
    ASSERT_TRUE(peer);
    const QJsonObject entries = peer->value(u("entries")).toObject();
    const QString query = u("au:knuth OR ti:\"rites of passage\"");
    const QSet<QString> expected = keySet(peer->value(u("answers")).toObject().value(u("au:knuth")).toArray())
        | keySet(peer->value(u("answers")).toObject().value(u("ti:\"rites of passage\"")).toArray());
    ASSERT_GE(expected.size(), 8);
    const qint64 rows = publicationRows();

    const QList<std::shared_ptr<ZRPublication>> linked = savedSearch(query, local);
    QSet<QString> keys;
    for (const auto& publication : linked) {
        const QString key = publication->citekey();
        SCOPED_TRACE(key.toStdString());
        keys.insert(key);
        EXPECT_EQ(publication, controller->objectWithUUID(publication->uuid())) << "not the library's own object";
        EXPECT_FALSE(publication->temporary());
        const QJsonObject entry = entries.value(key).toObject();
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_EQ(zr::canonicalStringValue(publication->title()), entry.value(u("title")).toString());
        EXPECT_EQ(publication->year(), entry.value(u("year")).toString());
        QStringList families;
        for (const auto& person : publication->authors())
            families.append(person->lastName());
        QStringList peerFamilies;
        for (const QJsonValue& family : entry.value(u("authors")).toArray())
            peerFamilies.append(family.toString());
        EXPECT_EQ(families, peerFamilies);
    }
    EXPECT_EQ(keys, expected) << "only the search: " << listed(keys - expected)
                              << "\n  only the peer: " << listed(expected - keys);
    EXPECT_EQ(linked.size(), keys.size());
    EXPECT_EQ(publicationRows(), rows);
}

} // namespace
