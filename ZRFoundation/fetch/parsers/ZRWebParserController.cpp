/*
 * Picks the web parsers that accept a page, starts one operation for each, and keeps a registry of
 * which parser runs under which key. A start goes through choice, the network check and
 * registration before the parser gets the page; when its operation ends, the plug-in callback
 * tells the observer and then removes the registry entry. Start and end therefore have to arrive
 * at the same key. After construction the registry is touched only inside sync blocks of the parse
 * queue, so a test and its change cannot interleave with another thread's. The rest downloads
 * three rule files and stores the answers that are not empty.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"

#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace {

// Fixes the parser class at compile time but leaves the creation for later: the makers can be
// listed before a controller exists, and loadPlugins passes the delegate in.
template <class Parser> ZRWebParserController::ParserMaker webParserMaker()
{
    return [](const std::weak_ptr<ZRPluginDelegate>& delegate) -> std::shared_ptr<ZRWebParser> {
        return ZRPlugin::create<Parser>(delegate);
    };
}

// The publication wins over the address. Two pages parsed for one publication share its uuid, so a
// parser busy with the first is refused for the second. Without a publication an empty address
// gives an empty key, which registerRunningParser refuses, so such a parse never starts.
QString webParserKey(const std::shared_ptr<ZRPublication>& publication, const QUrl& url)
{
    return publication ? publication->uuid() : url.toString(QUrl::FullyEncoded);
}

} // namespace

QList<ZRWebParserController::ParserMaker> ZRWebParserController::builtInParsers()
{
    // This is only the order of creation; choose sorts the parsers again for each page.
    return {
        webParserMaker<ZRWebParserDublinCore>(), webParserMaker<ZRWebParserDOI>(), webParserMaker<ZRWebParserPDF>()};
}

ZRWebParserController::ZRWebParserController(QList<ParserMaker> makers)
    : m_makers(std::move(makers))
    , m_parseRunQueue(ZRDispatchQueue::create(QStringLiteral("ZRWebParserController.parse.queue")))
{
    // A starting capacity, not a limit on the number of keys.
    m_runningParsersPerManagedObjectOrURL.reserve(20);
}

std::shared_ptr<ZRWebParserController> ZRWebParserController::sharedWebParserController()
{
    // The static initializer runs once, even when several threads make the first call together.
    // The downloads start here and not in the constructor because updateWebParserConfigFiles calls
    // shared_from_this, which needs a controller already owned by a shared pointer.
    static const std::shared_ptr<ZRWebParserController> controller = [] {
        auto made = ZRPluginController::create<ZRWebParserController>();
        made->updateWebParserConfigFiles();
        return made;
    }();
    return controller;
}

QString ZRWebParserController::className() const
{
    return QStringLiteral("ZRWebParserController");
}

QString ZRWebParserController::actionString() const
{
    // Translated on the first call and then kept, so a translator installed later does not change
    // the text.
    static const QString text = QCoreApplication::translate("ZRWebParserController", "Parsing");
    return text;
}

void ZRWebParserController::loadPlugins()
{
    // The controller must already be owned by a shared pointer here. The parsers get a weak
    // reference, so this handle does not keep the controller alive.
    const std::weak_ptr<ZRPluginDelegate> delegate(shared_from_this());
    for (const ParserMaker& make : m_makers) {
        // An empty maker, or one that answers null, is skipped without stopping the others.
        if (const auto parser = make ? make(delegate) : nullptr)
            appendPlugin(parser);
    }
    // Comes last so that the base's loading finds the parsers already appended.
    ZRPluginController::loadPlugins();
}

// --- Choice

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::choose(
    const std::function<bool(const ZRWebParser&)>& accepts) const
{
    // Plug-ins of another kind fail the cast and are left out before the predicate is asked.
    QList<std::shared_ptr<ZRWebParser>> chosen;
    for (const auto& plugin : plugins()) {
        const auto parser = std::dynamic_pointer_cast<ZRWebParser>(plugin);
        if (parser && accepts(*parser))
            chosen.append(parser);
    }
    // The stable sort leaves parsers that compare as equal in the order plugins() gave them, so
    // repeated calls over the same plug-ins answer the same order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return chosen;
}

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::pluginsForURL(const QUrl& url) const
{
    return choose([&](const ZRWebParser& parser) { return parser.canHandleURL(url); });
}

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::pluginsForSource(const ZRXMLDocument& source) const
{
    return choose([&](const ZRWebParser& parser) { return parser.canHandleSource(source); });
}

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::pluginsForString(const QString& text) const
{
    return choose([&](const ZRWebParser& parser) { return parser.canHandleString(text); });
}

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::pluginsForURL(
    const QUrl& url, const ZRXMLDocument& source) const
{
    return choose(
        [&](const ZRWebParser& parser) { return parser.canHandleURL(url) && parser.canHandleSource(source); });
}

QList<std::shared_ptr<ZRWebParser>> ZRWebParserController::pluginsForURL(const QUrl& url, const QString& text) const
{
    return choose([&](const ZRWebParser& parser) { return parser.canHandleURL(url) && parser.canHandleString(text); });
}

// --- Registry

bool ZRWebParserController::registerRunningParser(const ZRWebParser& parser, const QString& key)
{
    // An empty key would put unrelated pages under one entry, where they would block each other.
    if (key.isEmpty())
        return false;
    const QString parserID = parser.identifier();
    bool registered = false;
    m_parseRunQueue.sync([&] {
        // operator[] creates a missing entry, but no empty set stays behind: a new set never
        // contains the parser, so the insert below always follows. The reference is used only
        // inside this block, as a later insertion into the hash could move the set.
        QSet<QString>& running = m_runningParsersPerManagedObjectOrURL[key];
        if (running.contains(parserID))
            return;
        if (running.isEmpty())
            running.reserve(5);
        running.insert(parserID);
        registered = true;
    });
    return registered;
}

void ZRWebParserController::unregisterRunningParser(const ZRWebParser& parser, const QString& key)
{
    if (key.isEmpty())
        return;
    // A key or parser that is not registered is ignored, so a second call for the same run does no
    // harm.
    const QString parserID = parser.identifier();
    m_parseRunQueue.sync([&] {
        const auto it = m_runningParsersPerManagedObjectOrURL.find(key);
        if (it == m_runningParsersPerManagedObjectOrURL.end())
            return;
        it->remove(parserID);
        // The key goes with its last parser, so a lookup answers nullopt and never an empty set.
        // With two parsers under one uuid, the first call leaves one identifier and the second
        // erases the entry.
        if (it->isEmpty())
            m_runningParsersPerManagedObjectOrURL.erase(it);
    });
}

std::optional<QSet<QString>> ZRWebParserController::runningParsersForKey(const QString& key) const
{
    // The answer is a copy taken on the queue and may be outdated as soon as it is returned. Code
    // that wants to start a parser must rely on the result of registerRunningParser, not on a look
    // here first.
    std::optional<QSet<QString>> running;
    m_parseRunQueue.sync([&] {
        const auto it = m_runningParsersPerManagedObjectOrURL.constFind(key);
        if (it != m_runningParsersPerManagedObjectOrURL.constEnd())
            running = *it;
    });
    return running;
}

std::optional<QSet<QString>> ZRWebParserController::runningParsersForURL(const QUrl& url) const
{
    // Finds only parses started without a publication; those with one are registered under its
    // uuid, even when they were given an address.
    if (url.isEmpty())
        return std::nullopt;
    // Must be the same encoding as in webParserKey, or a running parser would not be found.
    return runningParsersForKey(url.toString(QUrl::FullyEncoded));
}

std::optional<QSet<QString>> ZRWebParserController::runningParsersForManagedObject(const ZRManagedObject* object) const
{
    if (!object)
        return std::nullopt;
    return runningParsersForKey(object->uuid());
}

bool ZRWebParserController::parserIsParsingSourceForURL(const ZRWebParser& parser, const QUrl& url) const
{
    const auto running = runningParsersForURL(url);
    return running && running->contains(parser.identifier());
}

bool ZRWebParserController::parserIsParsingSourceForManagedObject(
    const ZRWebParser& parser, const ZRManagedObject& object) const
{
    const auto running = runningParsersForManagedObject(&object);
    return running && running->contains(parser.identifier());
}

// --- Starting

bool ZRWebParserController::networkAllows(const ZRWebParser& parser)
{
    if (!parser.requiresInternetConnection())
        return true;
    const auto network = ZRNetworkStatusController::sharedNetworkStatusController();
    // Without a network controller the network counts as reachable.
    return !network || network->networkIsReachable();
}

std::shared_ptr<ZRWebParserOperation> ZRWebParserController::parsePublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRWebParser>& parser,
    const std::shared_ptr<ZROperationObserver>& observer)
{
    if (!publication || !parser)
        return nullptr;
    const QUrl page = ZRWebParserOperation::savedPageURLOfPublication(publication);
    if (page.isEmpty())
        return nullptr;
    // Every check that can refuse stands before the registration. A refusal after it would leave
    // an entry that no finishing operation removes, and the parser would stay blocked for this
    // publication.
    if (!parser->shouldRunForHostName(zr::hostName(page)) || !networkAllows(*parser))
        return nullptr;
    if (!registerRunningParser(*parser, publication->uuid()))
        return nullptr;
    // From here on the entry is released by pluginDidFinishOperation when the operation ends.
    return parser->parsePublication(publication, observer);
}

std::optional<QList<std::shared_ptr<ZRWebParserOperation>>> ZRWebParserController::parsePublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer)
{
    // Nullopt means there was no publication or no saved page; an empty list means there was a
    // page but no parser was started for it.
    if (!publication)
        return std::nullopt;
    const QUrl page = ZRWebParserOperation::savedPageURLOfPublication(publication);
    if (page.isEmpty())
        return std::nullopt;
    QList<std::shared_ptr<ZRWebParserOperation>> started;
    for (const auto& parser : pluginsForURL(page)) {
        if (!parser->canHandleManagedObject(*publication) || !networkAllows(*parser))
            continue;
        // A parser already running for the publication is passed over, and the others still start.
        if (!registerRunningParser(*parser, publication->uuid()))
            continue;
        started.append(parser->parsePublication(publication, observer));
    }
    return started;
}

// The shared body of the three public variants. The start kind decides which of the page's forms
// the parsers are asked about and which one they are handed; the other arguments are not read.
QList<std::shared_ptr<ZRWebParserOperation>> ZRWebParserController::parseWebPage(Start start, const QUrl& url,
    const ZRXMLDocument& source, const QString& text, const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZROperationObserver>& observer)
{
    QList<std::shared_ptr<ZRWebParser>> parsers;
    switch (start) {
    case Start::ByURL:
        parsers = pluginsForURL(url);
        break;
    case Start::BySource:
        parsers = pluginsForURL(url, source);
        break;
    case Start::ByText:
        parsers = pluginsForURL(url, text);
        break;
    }
    // One key serves all parsers of this call; the registry tells them apart by identifier.
    const QString key = webParserKey(publication, url);
    QList<std::shared_ptr<ZRWebParserOperation>> started;
    for (const auto& parser : parsers) {
        if (publication && !parser->canHandleManagedObject(*publication))
            continue;
        // Candidates of the PDF-link parser are asked of the page's server.
        if (start == Start::ByText && std::dynamic_pointer_cast<ZRWebParserPDF>(parser))
            continue;
        // The order matters: registration runs only when the network allows the parser, so a
        // parser skipped for lack of network leaves no entry.
        if (!networkAllows(*parser) || !registerRunningParser(*parser, key))
            continue;
        // The publication goes onto the operation before it is queued, so that
        // its end unregisters under the key registered here.
        switch (start) {
        case Start::ByURL:
            started.append(parser->parseURL(url, observer, publication));
            break;
        case Start::BySource:
            started.append(parser->parseURL(url, source, observer, publication));
            break;
        case Start::ByText:
            started.append(parser->parseURLSourceString(url, text, observer, publication));
            break;
        }
    }
    return started;
}

QList<std::shared_ptr<ZRWebParserOperation>> ZRWebParserController::parseWebPageURL(const QUrl& url,
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer)
{
    // The empty document and text are placeholders that a start by address does not look at.
    return parseWebPage(Start::ByURL, url, {}, {}, publication, observer);
}

QList<std::shared_ptr<ZRWebParserOperation>> ZRWebParserController::parseWebPageURL(const QUrl& url,
    const ZRXMLDocument& source, const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZROperationObserver>& observer)
{
    return parseWebPage(Start::BySource, url, source, {}, publication, observer);
}

QList<std::shared_ptr<ZRWebParserOperation>> ZRWebParserController::parseWebPageURLSourceString(const QUrl& url,
    const QString& sourceString, const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZROperationObserver>& observer)
{
    return parseWebPage(Start::ByText, url, {}, sourceString, publication, observer);
}

// --- Plug-in delegate

void ZRWebParserController::pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin)
{
    // No progress is shown while a parser prepares.
    static_cast<void>(plugin);
}

void ZRWebParserController::pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    // Operations that are not web parses get this base handling and nothing more.
    ZRPluginController::pluginDidFinishOperation(operation);
    const auto parseOperation = std::dynamic_pointer_cast<ZRWebParserOperation>(operation);
    if (!parseOperation)
        return;
    // The observer hears the result while the parser still counts as
    // running: what it starts from the result is then running before this
    // parser stops, and an observer following the object's running parsers
    // never sees a moment with none between the two.
    if (const auto observer = parseOperation->webParserObserver())
        observer->didFinishParsing(parseOperation);
    // The key is computed anew from the operation, so the publication, or the address when there
    // is none, must still be what it was at the start; otherwise the old entry would remain.
    if (const auto parser = parseOperation->parser())
        unregisterRunningParser(*parser, webParserKey(parseOperation->publication(), parseOperation->url()));
}

void ZRWebParserController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    // Observers of another type are served by the base call alone, as the cast below gives null
    // for them.
    ZRPluginController::pluginDidFinishWithoutScheduledOperationsForObserver(observer);
    if (const auto parseObserver = std::dynamic_pointer_cast<ZRWebParserObserver>(observer))
        parseObserver->didFinishParsing(nullptr);
}

void ZRWebParserController::saveFinishedOperationsAfterProcessingOperation(
    const std::shared_ptr<ZROperation>& operation)
{
    // The observers hear of the finished parses before the base does its own saving.
    for (const auto& finished : finishedOperations(operation)) {
        const auto parseOperation = std::dynamic_pointer_cast<ZRWebParserOperation>(finished);
        if (!parseOperation)
            continue;
        if (const auto observer = parseOperation->webParserObserver())
            observer->didUpdateParsing(parseOperation);
    }
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
}

// --- Rule files

void ZRWebParserController::fetchRuleFile(const QString& fileName, RuleFileCompletion handler)
{
    // Without a host the handler is still called, at once and with an empty map.
    // updateWebParserConfigFiles counts on this, since its report waits for every handler.
    const QString host = zr::web::configuredValue(zr::web::configurationHostKey);
    if (host.isEmpty()) {
        if (handler)
            handler({}, ZRError());
        return;
    }
    // For the name PDFParserRules the path becomes /tomely/PDFParserRules.json on the configured
    // host.
    const QUrl url(zr::web::serviceAddress(host, QStringLiteral("/tomely/%1.json").arg(fileName)));
    fetchRemotePluginConfigFile(fileName, url, std::move(handler));
}

void ZRWebParserController::fetchWebParserExclusionsWithCompletionHandler(RuleFileCompletion handler)
{
    fetchRuleFile(ZRWebParserExclusionsFileName, std::move(handler));
}

void ZRWebParserController::fetchPDFParserRulesWithCompletionHandler(RuleFileCompletion handler)
{
    fetchRuleFile(ZRPDFParserRulesFileName, std::move(handler));
}

void ZRWebParserController::fetchPDFParserURLExclusionsWithCompletionHandler(RuleFileCompletion handler)
{
    fetchRuleFile(ZRPDFParserURLExclusionsFileName, std::move(handler));
}

void ZRWebParserController::updateWebParserConfigFiles(std::function<void(const QStringList& stored)> done)
{
    // Three downloads side by side; the last one to end reports.
    struct Progress {
        // Guards the count and the list of names, as the handlers may run on different threads.
        std::mutex mutex;
        // Must equal the number of fetches started below: too high and the report never comes, too
        // low and it comes before the last file is over.
        int remaining = 3;
        QStringList stored;
        std::function<void(const QStringList&)> done;
    };
    const auto progress = std::make_shared<Progress>();
    progress->done = std::move(done);
    // A pending download does not keep the controller alive. If it is gone by then, nothing is
    // stored, but the handler still counts down.
    const std::weak_ptr<ZRPluginController> weakSelf = shared_from_this();
    // Makes one handler per file name; all of them share the same progress.
    const auto store = [weakSelf, progress](const QString& fileName) {
        return [weakSelf, progress, fileName](const QVariantMap& rules, const ZRError&) {
            bool stored = false;
            // An empty map, as from a missing host, is not persisted.
            if (const auto self = weakSelf.lock(); self && !rules.isEmpty())
                stored = self->persistRemotePluginConfigDict(rules, fileName, nullptr);
            std::function<void(const QStringList&)> report;
            QStringList names;
            {
                // The file has been stored before the lock is taken, so the handlers wait for each
                // other only over the bookkeeping.
                const std::lock_guard lock(progress->mutex);
                if (stored)
                    progress->stored.append(fileName);
                // Stored or not, each handler counts once. The count goes 3, 2, 1, 0, and only the
                // handler that reaches 0 takes the callback, so it runs once; if the second file
                // failed, it gets the other two names.
                if (--progress->remaining == 0) {
                    report = progress->done;
                    names = progress->stored;
                }
            }
            // Called after the lock is released, so a slow callback does not hold the mutex. It is
            // empty for the earlier handlers, and for the last one when the caller passed no
            // callback.
            if (report)
                report(names);
        };
    };
    // Progress and callback must be complete before this first fetch, because a handler can run
    // inside the call. Without a configured host all three do, and the callback gets an empty list
    // before this method returns.
    fetchWebParserExclusionsWithCompletionHandler(store(ZRWebParserExclusionsFileName));
    fetchPDFParserRulesWithCompletionHandler(store(ZRPDFParserRulesFileName));
    fetchPDFParserURLExclusionsWithCompletionHandler(store(ZRPDFParserURLExclusionsFileName));
}
