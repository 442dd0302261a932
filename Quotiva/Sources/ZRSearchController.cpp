/*
 * Runs the library search for one typed text against the publication index and the PDF index and
 * ranks what they find. startQuery moves to a worker thread, which opens the indexes, schedules
 * the PDF query and runs the publication query itself; when the latter finishes, a fresh PDF query
 * replaces the earlier one. A query fetches matches in batches, has its delegate, the controller,
 * turn them into publications, merges them under its mutex and reports on the main thread. The
 * controller passes the reports on as a notification, and listeners then read allResults and
 * expectsMoreResults. Starting and stopping queries belongs to the main thread, searching to
 * worker threads.
 */
#include "Quotiva/Sources/ZRSearchController.h"

#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRFullTextQuery.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

const QRegularExpression& searchWhiteSpace()
{
    // Built on first use and then shared. C++ makes the initialisation of a local static
    // thread-safe, which counts here because query texts are prepared on the main thread and on
    // workers.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return whiteSpace;
}

// The first word of a text: its first run of characters that are not white
// space (the characters searchWhiteSpace matches), found without splitting
// the whole text.
QString firstWord(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    // A text that is empty or all white space gives an empty word, which the scoring treats as
    // matching nothing.
    return text.mid(start, end - start);
}

// Characters of the query language that typed text must not bring in: the
// parentheses, the asterisk and the double quotes.
bool isSearchSyntaxCharacter(QChar character)
{
    return character == QLatin1Char('(') || character == QLatin1Char(')') || character == QLatin1Char('*')
           || zr::searchindex::isQueryQuote(character);
}

// "(cell*" becomes "cell", and a word made of such characters alone becomes empty, which
// preparedQueryString then drops.
QString withoutSearchSyntax(const QString& word)
{
    QString plain;
    plain.reserve(word.size());
    for (const QChar character : word) {
        if (!isSearchSyntaxCharacter(character))
            plain.append(character);
    }
    return plain;
}

// Apostrophes inside a typed word, which the library's canonical metadata
// texts leave out ("O'Brien" is indexed as "obrien").
bool isWordApostrophe(QChar character)
{
    // Besides the plain apostrophe these are the grave accent, the modifier letter apostrophe and
    // the two curly single quotation marks.
    switch (character.unicode()) {
    case 0x0027:
    case 0x0060:
    case 0x02BC:
    case 0x2018:
    case 0x2019:
        return true;
    default:
        return false;
    }
}

// Identifies a hit for the removal of duplicates. Hits with an object are keyed by its uuid, so
// two PDFs of one publication count as one result; the prefixes keep uuids and URLs apart.
QString searchResultKey(const ZRSearchKitQueryResult& result)
{
    if (result.object)
        return QStringLiteral("o:") + result.object->uuid();
    return QStringLiteral("u:") + result.properties.value(ZRSearchKitQueryResultsURLKey).toUrl().toString();
}

bool publicationIsSearchable(const ZRPublication& publication)
{
    return !publication.searchresult() && !publication.manuscript() && !publication.archived()
           && !publication.marked_deleted();
}

} // namespace

// --- ZRSearchKitQueryDelegate

std::optional<ZRSearchKitQueryResult> ZRSearchKitQueryDelegate::searchKitQueryReplacementObjectForResultObject(
    ZRSearchKitQuery&, const QVariantMap& resultObject)
{
    // By default a hit is kept as it is, without an object, so searchResultKey falls back to its
    // URL.
    return ZRSearchKitQueryResult{resultObject, nullptr};
}

std::shared_ptr<void> ZRSearchKitQueryDelegate::searchKitQueryWillReplaceResultObjects(
    ZRSearchKitQuery&, const QList<QVariantMap>&)
{
    return nullptr;
}

void ZRSearchKitQueryDelegate::searchKitQueryDidUpdate(ZRSearchKitQuery&) { }

void ZRSearchKitQueryDelegate::searchKitQueryDidFinish(ZRSearchKitQuery&) { }

// --- ZRSearchKitQuery

std::shared_ptr<ZRSearchKitQuery> ZRSearchKitQuery::searchKitQueryWithIndex(
    std::shared_ptr<ZRSearchIndex> index, const QString& queryString)
{
    return std::make_shared<ZRSearchKitQuery>(std::move(index), queryString);
}

ZRSearchKitQuery::ZRSearchKitQuery(std::shared_ptr<ZRSearchIndex> index, QString queryString)
    : m_searchIndex(std::move(index))
    , m_queryString(std::move(queryString))
{
}

ZRSearchKitQuery::~ZRSearchKitQuery() = default;

std::shared_ptr<ZRSearchKitQueryDelegate> ZRSearchKitQuery::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void ZRSearchKitQuery::setDelegate(const std::weak_ptr<ZRSearchKitQueryDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

bool ZRSearchKitQuery::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

QList<ZRSearchKitQueryResult> ZRSearchKitQuery::results() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

// Lets a reader fetch just what has been added since its last call. This relies on m_results
// growing at its end during a run: with 30 results and a count of 20, the last 10 are returned.
QList<ZRSearchKitQueryResult> ZRSearchKitQuery::resultsAfter(qsizetype count) const
{
    std::lock_guard lock(m_mutex);
    return count <= 0 ? m_results : m_results.mid(count);
}

// Claims the run: a query already started gives false, so the two ways of starting cannot both
// search. The delegate is handed out as a strong pointer and stays alive for the whole run, even
// if setDelegate clears it meanwhile.
bool ZRSearchKitQuery::beginRun(std::shared_ptr<ZRSearchKitQueryDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return false;
    m_started = true;
    m_results.clear();
    m_resultKeys.clear();
    delegate = m_delegate.lock();
    return true;
}

void ZRSearchKitQuery::startQuery()
{
    ZR_REQUIRE_MAIN_THREAD();
    std::shared_ptr<ZRSearchKitQueryDelegate> delegate;
    if (!beginRun(delegate))
        return;
    // A stop made before this call is forgotten here, so a caller has to make sure first that the
    // query is still wanted, as startQueryInMainThread does.
    m_shouldStop = false;
    auto self = shared_from_this();
    // The block holds the query itself, so the run survives its owner letting go of it.
    ZRDispatchQueue::global().async([self, delegate] { self->runQueryInSecondaryThreadWithDelegate(delegate); });
}

void ZRSearchKitQuery::runQueryOnCallingThread()
{
    ZR_FORBID_MAIN_THREAD();
    std::shared_ptr<ZRSearchKitQueryDelegate> delegate;
    if (!beginRun(delegate))
        return;
    // m_shouldStop is left as it is: a query stopped before it ran ends at
    // once instead of searching.
    runQueryInSecondaryThreadWithDelegate(delegate);
}

void ZRSearchKitQuery::stopQuery()
{
    ZR_REQUIRE_MAIN_THREAD();
    // The flag and m_search are handled under one lock. Either the search is already registered
    // and is cancelled here, or the run finds the flag set when it registers the search and
    // cancels it there.
    std::lock_guard lock(m_mutex);
    m_shouldStop = true;
    if (m_search)
        m_search->cancel();
}

void ZRSearchKitQuery::notifyUpdate()
{
    ZR_REQUIRE_MAIN_THREAD();
    // Asked for at the time of the report, not taken from the run: once the delegate is cleared,
    // reports still in the queue do nothing.
    const std::shared_ptr<ZRSearchKitQueryDelegate> reported = delegate();
    if (!reported)
        return;
    if (!finished()) {
        reported->searchKitQueryDidUpdate(*this);
        return;
    }
    // The reports of the last batches may still be queued when the run ends:
    // the first to come reports the finish, and only it, so the finish is
    // not acted on again (a new PDF query each time).
    if (!m_finishReported.exchange(true))
        reported->searchKitQueryDidFinish(*this);
}

void ZRSearchKitQuery::mergeResults(const QList<ZRSearchKitQueryResult>& kept)
{
    std::lock_guard lock(m_mutex);
    for (const ZRSearchKitQueryResult& result : kept) {
        // The first hit with a key wins and keeps its place; later ones are ignored, also across
        // batches.
        const QString key = searchResultKey(result);
        if (m_resultKeys.contains(key))
            continue;
        m_resultKeys.insert(key);
        m_results.append(result);
    }
}

void ZRSearchKitQuery::runQueryInSecondaryThreadWithDelegate(const std::shared_ptr<ZRSearchKitQueryDelegate>& delegate)
{
    ZR_FORBID_MAIN_THREAD();
    auto self = shared_from_this();
    // Without an index, or after an early stop, the search is skipped but the finish below is
    // still set and reported, so nobody waits for this query forever.
    if (m_searchIndex && !m_shouldStop) {
        m_searchIndex->performWhileLocked([&](const ZRSearchIndexRef& index, const ZRError& error) {
            if (!index) {
                ZRLogSystem(QStringLiteral("Failed to acquire spotlight index ref for SearchKitQuery: %1")
                                .arg(error.debugDescription()));
                // Leaves the block alone, not the method, so a failure to get the index also ends
                // as a finished query with no results.
                return;
            }
            // The index commits every change when it is made, so the search
            // sees the latest documents without a flush.
            const std::unique_ptr<zr::searchindex::Search> search = index->search(m_queryString);
            if (!search)
                return;
            {
                // m_search is a borrowed pointer to a local object, published so that stopQuery
                // can reach it. The lock is given up before the loop, because mergeResults takes
                // the same mutex.
                std::lock_guard lock(m_mutex);
                m_search = search.get();
                if (m_shouldStop)
                    search->cancel();
            }
            bool more = !m_shouldStop;
            while (more) {
                QList<qint64> ids;
                ++m_batchCount;
                // `more` is not tested until the loop comes round, so matches delivered together
                // with the final answer are still processed.
                more = search->findMatches(batchSize, batchWait, &ids);
                // The batch's documents in one read, and the delegate's
                // look-ups of them prepared at once, before each hit is
                // turned into its result.
                QList<QVariantMap> resultObjects;
                for (zr::searchindex::Index::Document& document : index->documents(ids)) {
                    // The URL identifies a hit that has no object and is required by the
                    // controller's replacement, so a document without a valid one is of no use.
                    if (!document.url.isValid())
                        continue;
                    document.properties.insert(ZRSearchKitQueryResultsURLKey, document.url);
                    resultObjects.append(std::move(document.properties));
                }
                // Whatever the delegate returns is held until the end of this pass, so objects it
                // loaded ahead stay alive while the hits are looked up one by one.
                const std::shared_ptr<void> prepared
                    = delegate && !resultObjects.isEmpty()
                    ? delegate->searchKitQueryWillReplaceResultObjects(*this, resultObjects)
                    : nullptr;
                QList<ZRSearchKitQueryResult> kept;
                for (const QVariantMap& resultObject : std::as_const(resultObjects)) {
                    std::optional<ZRSearchKitQueryResult> result = delegate
                        ? delegate->searchKitQueryReplacementObjectForResultObject(*this, resultObject)
                        : std::optional<ZRSearchKitQueryResult>(ZRSearchKitQueryResult{resultObject, nullptr});
                    // An empty answer from the delegate means that the hit is to be left out.
                    if (result)
                        kept.append(std::move(*result));
                }
                // A batch from which nothing was kept causes no report. The results are merged
                // before the report is queued, so the main thread finds them there.
                if (!kept.isEmpty()) {
                    mergeResults(kept);
                    zr::enqueueOnMainThread([self] { self->notifyUpdate(); });
                }
                // Checked after merging: a stop during a batch ends the run but does not throw
                // away what that batch found.
                if (m_shouldStop)
                    break;
            }
            std::lock_guard lock(m_mutex);
            // The pointer is withdrawn under the lock before `search` is destroyed at the end of
            // the block; otherwise stopQuery could call cancel on a dead object.
            m_search = nullptr;
        });
    }
    // Set before the last report is queued, since notifyUpdate decides between update and finish
    // by this flag. A stopped or failed run counts as finished too.
    m_finished = true;
    zr::enqueueOnMainThread([self] { self->notifyUpdate(); });
}

// --- ZRSearchController

const QSet<QString>& ZRSearchController::quotivaCachedStopWords()
{
    // Split once on single spaces and kept for the life of the process. The pieces of the literal
    // must therefore stay joined by exactly one space.
    static const QSet<QString> words = [] {
        const QStringList list = QStringLiteral(
            "a again all almost also although always among an and another any are as at be because been before "
            "being between both but by can could did do does done due during each either enough especially etc "
            "for found from further had has have having here how however i if in into is it its itself just kg km "
            "made mainly make may mg might ml mm most mostly must nearly neither no nor obtained of often on our "
            "overall perhaps quite rather really regarding seem seen several should show showed shown shows "
            "significantly since so some such than that the their theirs them then there therefore these they "
            "this those through thus to upon use used using various very was we were what when while with within "
            "without would which about")
                                     .split(QLatin1Char(' '));
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return words;
}

std::shared_ptr<ZRSearchController> ZRSearchController::searchControllerWithQueryString(
    const QString& queryString, std::shared_ptr<ZRSpotlightController> spotlight)
{
    return std::make_shared<ZRSearchController>(queryString, std::move(spotlight));
}

ZRSearchController::ZRSearchController(const QString& queryString, std::shared_ptr<ZRSpotlightController> spotlight)
    : m_spotlight(std::move(spotlight))
{
    setQueryString(queryString);
}

ZRSearchController::~ZRSearchController()
{
    for (const auto& query : {m_pubsQuery, m_pdfsQuery}) {
        if (query)
            query->setDelegate({});
    }
}

// The process-wide controller stands in when none was given, and it is asked for anew on each
// call. The result can be null, which the callers test for.
std::shared_ptr<ZRSpotlightController> ZRSearchController::spotlight() const
{
    return m_spotlight ? m_spotlight : ZRSpotlightController::sharedInstance();
}

QString ZRSearchController::queryString() const
{
    std::lock_guard lock(m_mutex);
    return m_queryString;
}

void ZRSearchController::setQueryString(const QString& queryString)
{
    // The words the score looks for: the typed words, lower case, operators
    // and query punctuation taken out; stop words stay.
    QString text = zr::searchKitQueryString(queryString);
    for (const QChar removed : {QLatin1Char('('), QLatin1Char(')'), QLatin1Char('*'), QLatin1Char('"')})
        text.remove(removed);
    // Taken out while still in upper case: after toLower an operator could no longer be told from
    // a typed "and" or "or".
    text.replace(QStringLiteral(" AND "), QStringLiteral(" "));
    text.replace(QStringLiteral(" OR "), QStringLiteral(" "));
    const QStringList words = text.toLower().split(searchWhiteSpace(), Qt::SkipEmptyParts);
    // The words are worked out before the lock is taken, and text and words are then replaced
    // together, so another thread does not see one without the other.
    std::lock_guard lock(m_mutex);
    m_queryString = queryString;
    m_queryWords = words;
}

QStringList ZRSearchController::queryWords() const
{
    std::lock_guard lock(m_mutex);
    return m_queryWords;
}

QString ZRSearchController::preparedQueryString() const
{
    // Each typed word is taken as plain text: the query language's operators
    // AND and OR go as whole words only (ORGAN stays ORGAN), its punctuation
    // goes, and what is left of the words becomes prefix terms that the
    // index's translation quotes one by one.
    const QSet<QString>& stopWords = quotivaCachedStopWords();
    QStringList kept;
    // For the text "the O'Brien (cells*" the stop word goes, the name becomes "(OBrien OR
    // O'Brien)" and the last word "cells"; the three pieces leave "(OBrien OR O'Brien) cells" to
    // be translated.
    for (const QString& piece : queryString().split(searchWhiteSpace(), Qt::SkipEmptyParts)) {
        const QString word = withoutSearchSyntax(piece);
        if (word.isEmpty() || word == QLatin1String("AND") || word == QLatin1String("OR") || stopWords.contains(word))
            continue;
        // A word with an apostrophe is looked for as the metadata text
        // holds it, without the apostrophe, or as typed, split where the
        // index splits text (a PDF's "O'Brien").
        QString joined = word;
        joined.removeIf(isWordApostrophe);
        // A word of nothing but apostrophes leaves nothing to look for.
        if (joined.isEmpty())
            continue;
        if (joined != word) {
            kept.append(QStringLiteral("(%1 OR %2)").arg(joined, word));
            continue;
        }
        kept.append(word);
    }
    // An empty text tells startQuery that there is nothing to ask, for example when just stop
    // words were typed.
    if (kept.isEmpty())
        return QString();
    return zr::searchKitQueryString(kept.join(QLatin1Char(' ')));
}

std::shared_ptr<ZRSearchKitQuery> ZRSearchController::pubsQuery() const
{
    std::lock_guard lock(m_mutex);
    return m_pubsQuery;
}

std::shared_ptr<ZRSearchKitQuery> ZRSearchController::pdfsQuery() const
{
    std::lock_guard lock(m_mutex);
    return m_pdfsQuery;
}

QUrl ZRSearchController::indexURLForIndexType(qint64 indexType)
{
    const QString name = ZRSpotlightController::spotlightIndexFileName(indexType);
    const QString folder = ZRSpotlightController::spotlightDirectoryPath();
    // Without a file name or a folder the result is an empty URL instead of a path pointing at the
    // wrong place.
    if (name.isEmpty() || folder.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

int ZRSearchController::pdfsQueryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pdfsQueryCount;
}

void ZRSearchController::startQuery()
{
    ZR_REQUIRE_MAIN_THREAD();
    {
        std::lock_guard lock(m_mutex);
        // A controller searches once; a further call does nothing, and a new text gets a new
        // controller from the result list.
        if (m_started)
            return;
        m_started = true;
    }
    if (preparedQueryString().isEmpty() || !spotlight()) {
        // Nothing to ask: the search ends at once with no hit.
        {
            std::lock_guard lock(m_mutex);
            m_nothingToSearch = true;
        }
        auto self = shared_from_this();
        // Queued, not posted directly: ZRResultListController sets its expect-more flag after
        // startQuery returns, and would otherwise overwrite the final answer and show progress
        // without end.
        zr::enqueueOnMainThread([self] { self->postDidUpdateResultsNotification(); });
        return;
    }
    auto self = shared_from_this();
    ZRDispatchQueue::global().async([self] { self->startQueryInSecondaryThread(); });
}

void ZRSearchController::startQueryInSecondaryThread()
{
    ZR_FORBID_MAIN_THREAD();
    const auto indexes = spotlight();
    if (!indexes)
        return;
    // Must come before either query is made, since both fetch their index from this controller
    // when they are created.
    indexes->openIndexesAndWaitUntilDone();
    auto self = shared_from_this();
    // Due half a second after the start, not after the publication query,
    // which holds this thread until it ends.
    ZRDispatchQueue::global().after(pdfQueryDelay, [self] { self->startPDFsQuery(); });
    // The query runs here at once: a hop to the main thread and back to the
    // pool before the first batch waits twice for a thread to be scheduled,
    // which on a busy machine costs more than the batch itself. A stop that
    // comes meanwhile reaches the query as it would on the main thread.
    if (const std::shared_ptr<ZRSearchKitQuery> query = makePubsQuery())
        query->runQueryOnCallingThread();
}

std::shared_ptr<ZRSearchKitQuery> ZRSearchController::makePubsQuery()
{
    const auto indexes = spotlight();
    if (!indexes)
        return nullptr;
    auto query = ZRSearchKitQuery::searchKitQueryWithIndex(
        indexes->indexForType(ZRSpotlightIndexTypePublication), preparedQueryString());
    // The stop test and the storing of the query share one lock. stopQuery therefore either finds
    // the query and stops it, or has set m_stopped already and no query is handed out.
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return nullptr;
    // A weak pointer, so that the controller, which owns the query, is not kept alive by it in
    // turn.
    query->setDelegate(weak_from_this());
    m_pubsQuery = query;
    return query;
}

void ZRSearchController::startPubsQuery()
{
    ZR_FORBID_MAIN_THREAD();
    const std::shared_ptr<ZRSearchKitQuery> query = makePubsQuery();
    if (!query)
        return;
    auto self = shared_from_this();
    zr::enqueueOnMainThread([self, query] { self->startQueryInMainThread(query); });
}

// Called after the delay and again when the publication query finishes, in whichever order those
// come. The later call replaces the earlier query, and rankedResults notices the change and starts
// its PDF list afresh.
void ZRSearchController::startPDFsQuery()
{
    ZR_FORBID_MAIN_THREAD();
    const auto indexes = spotlight();
    if (!indexes)
        return;
    auto query = ZRSearchKitQuery::searchKitQueryWithIndex(
        indexes->indexForType(ZRSpotlightIndexTypePDF), preparedQueryString());
    std::shared_ptr<ZRSearchKitQuery> replaced;
    {
        // As in makePubsQuery, the test for a stop and the exchange form one step, so a query
        // cannot slip in after a stop.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        query->setDelegate(weak_from_this());
        replaced = std::exchange(m_pdfsQuery, query);
        ++m_pdfsQueryCount;
    }
    auto self = shared_from_this();
    // Stopping and starting queries both require the main thread, and this method runs on a
    // worker.
    zr::enqueueOnMainThread([self, query, replaced] {
        // A replaced query would hold its index for nothing: it ends now.
        if (replaced) {
            replaced->setDelegate({});
            replaced->stopQuery();
        }
        self->startQueryInMainThread(query);
    });
}

void ZRSearchController::startQueryInMainThread(const std::shared_ptr<ZRSearchKitQuery>& query)
{
    ZR_REQUIRE_MAIN_THREAD();
    {
        std::lock_guard lock(m_mutex);
        // Time has passed in the main queue: the search may have been stopped or the query
        // replaced by a newer one, and such a query must not start.
        if (m_stopped || (query != m_pubsQuery && query != m_pdfsQuery))
            return;
    }
    // A query detached from this controller could report to nobody. Starting it would also clear
    // its stop flag and bring it back to life.
    if (query->delegate().get() != this)
        return;
    query->startQuery();
}

void ZRSearchController::stopSearchKitQuery(const std::shared_ptr<ZRSearchKitQuery>& query)
{
    if (!query)
        return;
    // Detached before it is stopped, so reports already queued on the main thread, and the finish
    // that the stop brings about, find no delegate and are dropped.
    query->setDelegate({});
    query->stopQuery();
}

void ZRSearchController::stopQuery()
{
    std::shared_ptr<ZRSearchKitQuery> pubs;
    std::shared_ptr<ZRSearchKitQuery> pdfs;
    {
        // The queries are copied out and stopped after the lock is released. From here on
        // makePubsQuery and startPDFsQuery decline to register new ones.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        pubs = m_pubsQuery;
        pdfs = m_pdfsQuery;
    }
    auto self = shared_from_this();
    for (const auto& query : {pubs, pdfs}) {
        stopSearchKitQuery(query);
        // The block holds the controller, so it lives on until the delayed update is posted even
        // if its owner has let go of it. A listener that no longer wants to hear from it must
        // unregister, as ZRResultListController does before stopping.
        ZRDispatchQueue::main().after(std::chrono::milliseconds(100), [self] { self->postDidUpdateResultsNotification(); });
    }
}

void ZRSearchController::postDidUpdateResultsNotification()
{
    ZR_REQUIRE_MAIN_THREAD();
    // The controller is sent along as the object, so that a listener can tell updates of the
    // current search from those of an earlier one.
    ZRNotificationCenter::defaultCenter().post(ZRSearchControllerDidUpdateResultsNotification,
        ZRObjectReference::variant(static_cast<ZRSearchController*>(this)));
}

// Turns a hit into its publication, on the worker thread that runs the query. An empty result
// drops the hit: no URL or uuid, no object found, or a publication that is not searchable.
std::optional<ZRSearchKitQueryResult> ZRSearchController::searchKitQueryReplacementObjectForResultObject(
    ZRSearchKitQuery& query, const QVariantMap& resultObject)
{
    const QString path = resultObject.value(ZRSearchKitQueryResultsURLKey).toUrl().path();
    const QString uuid = resultObject.value(QStringLiteral("uuid")).toString();
    if (path.isEmpty() || uuid.isEmpty())
        return std::nullopt;
    const std::shared_ptr<ZRSearchKitQuery> pubs = pubsQuery();
    const std::shared_ptr<ZRSearchKitQuery> pdfs = pdfsQuery();
    const auto indexes = spotlight();
    if (!indexes)
        return std::nullopt;
    std::shared_ptr<ZRPublication> publication;
    // The query tells which kind of uuid this is: a PDF hit leads through its file to the
    // publication, a publication hit directly. For a query replaced meanwhile neither branch
    // applies, the publication stays null and the hit is dropped.
    if (&query == pdfs.get()) {
        if (const auto file = std::dynamic_pointer_cast<ZRPDF>(indexes->objectWithUUID(uuid, ZRSpotlightIndexTypePDF)))
            publication = std::dynamic_pointer_cast<ZRPublication>(file->publication());
    } else if (&query == pubs.get()) {
        publication = std::dynamic_pointer_cast<ZRPublication>(
            indexes->objectWithUUID(uuid, ZRSpotlightIndexTypePublication));
    }
    if (!publication || !publicationIsSearchable(*publication))
        return std::nullopt;
    if (&query == pubs.get()) {
        bool scored = false;
        {
            std::lock_guard lock(m_mutex);
            // The lock is released before scoring, because metadataScoreForPublication reaches
            // m_mutex again through queryWords and queryString.
            scored = m_metadataScores.contains(publication.get());
        }
        if (!scored) {
            const float score = metadataScoreForPublication(*publication);
            std::lock_guard lock(m_mutex);
            // Stored before the hit is returned and so before it is merged, which is why
            // rankedResults can count on finding the score.
            m_metadataScores.insert(publication.get(), {publication, score});
        }
    }
    return ZRSearchKitQueryResult{resultObject, publication};
}

// Loads the publications of a batch with one SQL statement instead of one for each hit. This is
// purely a saving: if it returns null, the hits are still looked up singly.
std::shared_ptr<void> ZRSearchController::searchKitQueryWillReplaceResultObjects(
    ZRSearchKitQuery& query, const QList<QVariantMap>& resultObjects)
{
    if (&query != pubsQuery().get())
        return nullptr;
    const auto indexes = spotlight();
    const auto store = indexes ? indexes->libraryStore() : nullptr;
    const auto publications = store ? store->controllerOfClass(ZRPublicationsController::controllerClassName) : nullptr;
    if (!publications)
        return nullptr;
    QVariantList uuids;
    QString placeholders;
    for (const QVariantMap& resultObject : resultObjects) {
        const QString uuid = resultObject.value(QStringLiteral("uuid")).toString();
        // Publications already in memory need no reading, so a batch that is wholly cached runs no
        // SQL at all.
        if (uuid.isEmpty() || publications->cachedObjectWithUUID(uuid))
            continue;
        uuids.append(uuid);
        // Grows in step with `uuids`: three hits of which one is cached give "?, ?" and two
        // values. The counts must match for the binding to work.
        placeholders += placeholders.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    if (uuids.isEmpty())
        return nullptr;
    // Entered in the controller's identity map, where each hit's look-up
    // finds them; held here until the batch is done.
    return std::make_shared<QList<std::shared_ptr<ZRManagedObject>>>(publications->objectsForSQL(
        QStringLiteral("SELECT * FROM %1 WHERE uuid IN (%2)").arg(publications->entityName(), placeholders), uuids));
}

void ZRSearchController::searchKitQueryDidUpdate(ZRSearchKitQuery& query)
{
    // A PDF query that has been replaced no longer speaks for this search, so its report is
    // ignored.
    if (&query == pubsQuery().get() || &query == pdfsQuery().get())
        postDidUpdateResultsNotification();
}

void ZRSearchController::searchKitQueryDidFinish(ZRSearchKitQuery& query)
{
    const bool fromPubs = &query == pubsQuery().get();
    if (!fromPubs && &query != pdfsQuery().get())
        return;
    postDidUpdateResultsNotification();
    if (fromPubs) {
        // The PDF index is asked again now that the publication index is done.
        auto self = shared_from_this();
        // startPDFsQuery must not run on the main thread, where this report arrives, so it goes
        // through the queue.
        ZRDispatchQueue::global().async([self] { self->startPDFsQuery(); });
    }
}

std::optional<float> ZRSearchController::storedScoreForPublication(const ZRPublication& publication) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_metadataScores.constFind(&publication);
    if (found == m_metadataScores.cend())
        return std::nullopt;
    return found->second;
}

// A factor that lets the rating nudge the order without overturning it: 1 gives 20, 5 gives 24,
// and a rating outside 1 to 5 gives 21, the same as a rating of 2.
double ZRSearchController::ratingWeightForPublication(const ZRPublication& publication)
{
    const qint64 rating = publication.rating();
    return rating >= 1 && rating <= 5 ? 19.0 + double(rating) : 21.0;
}

// Adds up points for each typed word by the fields that contain it, then multiplies by the rating
// weight. For "smith cell", authors "Smith, J.", title "Cell growth", nothing else and no rating:
// "smith" gives 200 x 1.5 = 300, "cell" gives 200 + 50 = 250, and 550 x 21 = 11550.
float ZRSearchController::metadataScoreForPublication(const ZRPublication& publication) const
{
    // Each field and each word is folded once, in the current locale, and
    // the tests are the localized case-insensitive containment of the
    // folded word in the folded field (a missing field contains nothing).
    const QLocale locale;
    struct Folded {
        bool present = false;
        QString text;
    };
    const auto folded = [&](const QString& text) {
        return text.isNull() ? Folded{} : Folded{true, zr::zr_caseFoldedString(text, locale)};
    };
    const QString authorText = publication.full_author_string();
    const qsizetype comma = authorText.indexOf(QLatin1Char(','));
    const QString titleText = publication.canonical_title();
    const Folded authors = folded(authorText);
    // The first author is what stands before the first comma, or the whole text when there is
    // none.
    const Folded firstAuthor = folded(comma < 0 ? authorText : authorText.left(comma));
    const Folded title = folded(titleText);
    const Folded titleStart = folded(titleText.isNull() ? QString() : firstWord(titleText));
    const Folded bundle = folded(publication.bundle_string());
    const Folded keywords = folded(publication.keyword_string());
    const Folded summary = folded(publication.summary());
    const Folded notes = folded(publication.notes());
    QString word;
    // Captures `word` by reference, so the loop changes what is looked for by assigning to it. The
    // test for an empty word is needed because a string contains the empty string, which would
    // give points in each field that is present.
    const auto contains = [&word](const Folded& text) { return text.present && !word.isEmpty() && text.text.contains(word); };
    const QStringList words = queryWords();
    double total = 0;
    for (qsizetype index = 0; index < words.size(); ++index) {
        word = words.at(index).isEmpty() ? QString() : zr::zr_caseFoldedString(words.at(index), locale);
        // The first typed word weighs half as much again as the others, so the order of the words
        // affects the ranking.
        const double weight = index == 0 ? 1.5 : 1.0;
        // The better match replaces the weaker one: a first author gets 200, not 200 + 50.
        double score = contains(firstAuthor) ? 200 : contains(authors) ? 50 : 0;
        if (contains(titleStart))
            score += 200;
        else if (contains(title))
            score += 100;
        if (contains(keywords))
            score += 40;
        if (contains(summary))
            score += 20;
        if (contains(notes))
            score += 20;
        // The title counts a second time here when the bundle does not match, so a word at the
        // start of the title earns 250 in all and one further in earns 150.
        if (contains(bundle))
            score += 100;
        else if (contains(title))
            score += 50;
        total += weight * score;
    }
    // A bonus for the whole typed text standing in the title, given from three words on: three
    // words add 300, which the usual weight of 21 turns into 6300.
    if (words.size() >= 3 && zr::zr_localizedCaseInsensitiveContainsString(titleText, queryString()))
        total += 100.0 * double(words.size());
    return float(ratingWeightForPublication(publication) * total);
}

// Brings a cached ranking up to date with the hits that arrived since the last call and returns
// it. The cache is changed in place, so the caller must hold m_rankingMutex.
QList<std::shared_ptr<ZRPublication>> ZRSearchController::rankedResults(
    const std::shared_ptr<ZRSearchKitQuery>& query, RankedResults& cache, bool byScore) const
{
    using Entry = RankedResults::Entry;
    if (cache.query != query) {
        // A new query (the PDF query is made again): its list from the start.
        cache = RankedResults{};
        cache.query = query;
    }
    if (!query)
        return {};
    const QList<ZRSearchKitQueryResult> fresh = query->resultsAfter(cache.consumed);
    // Counts the hits read, including those skipped below for having no publication; the number
    // has to match positions in the query's own list, not entries in the cache.
    cache.consumed += fresh.size();
    QList<Entry> added;
    added.reserve(fresh.size());
    for (const ZRSearchKitQueryResult& result : fresh) {
        auto publication = std::dynamic_pointer_cast<ZRPublication>(result.object);
        if (!publication)
            continue;
        // A publication-index hit is scored before it is kept, so its score
        // is in the table by now.
        const float score = byScore ? storedScoreForPublication(*publication).value_or(0.0f) : 0.0f;
        // allResults uses this set to keep PDF hits from repeating publications listed already.
        cache.uuids.insert(publication->uuid());
        added.append({publication, score, publication->canonical_title()});
    }
    // By score, highest first, then by title; equal ones in the order they
    // came, so the new ones sorted alone and merged after the earlier ones
    // give the order a sort of the whole list gives.
    const auto before = [byScore](const Entry& a, const Entry& b) {
        if (byScore && a.score != b.score)
            return a.score > b.score;
        return a.title < b.title;
    };
    // Nothing new means that the cached order still holds and the list is returned as it is.
    if (!added.isEmpty()) {
        std::stable_sort(added.begin(), added.end(), before);
        QList<Entry> merged;
        merged.reserve(cache.entries.size() + added.size());
        // For equal elements std::merge takes the first range first, so the earlier entries must
        // be passed before the added ones to keep the order of arrival.
        std::merge(std::make_move_iterator(cache.entries.begin()), std::make_move_iterator(cache.entries.end()),
            std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
            before);
        cache.entries = std::move(merged);
        // The plain list is rebuilt because new hits can land anywhere between the old ones.
        cache.publications.clear();
        cache.publications.reserve(cache.entries.size());
        for (const Entry& entry : std::as_const(cache.entries))
            cache.publications.append(entry.publication);
    }
    return cache.publications;
}

QList<std::shared_ptr<ZRPublication>> ZRSearchController::mostRelevantResults() const
{
    const std::shared_ptr<ZRSearchKitQuery> query = pubsQuery();
    std::lock_guard lock(m_rankingMutex);
    return rankedResults(query, m_mostRelevant, true);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchController::leastRelevantResults() const
{
    const std::shared_ptr<ZRSearchKitQuery> query = pdfsQuery();
    std::lock_guard lock(m_rankingMutex);
    return rankedResults(query, m_leastRelevant, false);
}

// Publication hits come first by score, then the PDF hits by title, so a match in the text alone
// does not rank above a match in the metadata.
QList<std::shared_ptr<ZRPublication>> ZRSearchController::allResults() const
{
    const std::shared_ptr<ZRSearchKitQuery> pubs = pubsQuery();
    const std::shared_ptr<ZRSearchKitQuery> pdfs = pdfsQuery();
    QList<std::shared_ptr<ZRPublication>> all;
    qsizetype relevant = 0;
    {
        // One lock covers both rankings, so the uuids tested below belong to the list just built.
        // m_rankingMutex is taken before m_mutex and the query's mutex, which rankedResults needs;
        // new code must keep that order.
        std::lock_guard lock(m_rankingMutex);
        // Must run before the PDF loop, as it fills the uuid set used there. With 12 publication
        // hits and 5 PDF hits of which 2 are among them, the list has 15 entries and the log shows
        // 12 + 3.
        all = rankedResults(pubs, m_mostRelevant, true);
        relevant = all.size();
        // The PDF hits each once, without those listed already.
        for (const auto& publication : rankedResults(pdfs, m_leastRelevant, false)) {
            if (!m_mostRelevant.uuids.contains(publication->uuid()))
                all.append(publication);
        }
    }
    ZRLogInfo(QStringLiteral("All results for query '%1':   %2   =  %3   +  %4")
                  .arg(queryString())
                  .arg(all.size())
                  .arg(relevant)
                  .arg(all.size() - relevant));
    return all;
}

// True until both queries exist and have finished, so the time before the PDF query is made counts
// as searching. When a fresh PDF query replaces a finished one, the answer turns true again until
// that one ends.
bool ZRSearchController::expectsMoreResults() const
{
    std::lock_guard lock(m_mutex);
    // Without this case a search with nothing to ask would seem to run forever, since its queries
    // are never made.
    if (m_nothingToSearch)
        return false;
    return !(m_pubsQuery && m_pdfsQuery && m_pubsQuery->finished() && m_pdfsQuery->finished());
}
