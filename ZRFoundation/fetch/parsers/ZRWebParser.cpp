/*
 * Turns web pages into parsed XML documents for plug-ins that extract results from them. The
 * parser creates an operation, fills in its address, text, document or publication, and only then
 * queues it, because the run picks its path from what is already set: a ready document is used
 * first, then source text, and an address alone causes a download. Finished operations come back
 * to the parser as their delegate, which passes them on to a web parser observer. Operation fields
 * sit behind one mutex, since they are set and read outside the run as well. Host exclusion rules
 * are shared by the parsers through one process-wide cache.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParser.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZROperationQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace {

// Guards the exclusion cache below. As function-local statics, the mutex and the cache are created
// on first use, so neither depends on the initialisation order of other files.
std::mutex& webParserExclusionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An unset optional means the rule file has not been read since the start or the last reset. An
// empty map is a valid cached value and does not cause another read.
std::optional<QVariantMap>& webParserExclusionsCache()
{
    static std::optional<QVariantMap> rules;
    return rules;
}

// Puts the failing address into the error's user info, so a receiver can tell which page failed
// without taking the description apart.
ZRError webParserPageError(qint64 code, const QString& description, const QUrl& url)
{
    ZRError error(ZRWebParserErrorDomain, code, description);
    error.setUserInfoValue(ZRWebParserFailingURLKey, url);
    return error;
}

// The publication's fetched web page, through the files controller of the
// publication's own library.
std::shared_ptr<ZRPDF> webParserSavedPage(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return nullptr;
    // A publication with a coordinator is looked up only through that coordinator's controller; if
    // the coordinator yields none of the right class, the result is null and the shared controller
    // is not tried. The shared one serves publications without a coordinator.
    const auto coordinator = publication->persistentLibraryStoreCoordinator();
    const auto controller = coordinator ? std::dynamic_pointer_cast<ZRPDFsController>(
                                coordinator->controllerOfClass(ZRPDFsController::controllerClassName))
                                        : ZRPDFsController::sharedPDFsController();
    return controller ? controller->fetchedHTMLSupplementForPublication(publication) : nullptr;
}

} // namespace

// --- Operation

ZRWebParserOperation::ZRWebParserOperation(const std::shared_ptr<ZRWebParser>& parser,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_parser(parser)
{
    // Room for ten results to begin with, not a limit; the list starts empty and grows as needed.
    m_results.reserve(10);
}

QString ZRWebParserOperation::className() const
{
    return QStringLiteral("ZRWebParserOperation");
}

void ZRWebParserOperation::performOperation()
{
    // Downloads only when an address is all there is. With an address and source text, for
    // example, the text is parsed and the network is left alone; with none of the three,
    // parseSource() finds nothing and the run ends without results.
    if (!url().isEmpty() && source().isNull() && sourceString().isEmpty())
        fetchSource();
    else
        parseSource();
}

void ZRWebParserOperation::fetchSource()
{
    QString text;
    bool proxyUsed = false;
    ZRError error;
    const QUrl address = url();
    // The download runs without the lock, so other threads can read the fields meanwhile. Only the
    // storing below is locked, and that scope ends before parseSource(), which takes the same
    // mutex again through source().
    const ZRXMLDocument document = DOMDocumentForURL(address, &text, nullptr, &proxyUsed, &error);
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_proxy = proxyUsed;
        m_source = document;
        // The text is kept even when no document came of it: a page that was decoded but could not
        // be parsed leaves its source here although the operation is cancelled.
        if (!text.isEmpty())
            m_sourceString = text;
    }
    if (document.isNull()) {
        ZRLogError(QStringLiteral("%1 couldn't fetch source for URL: %2\nError: %3")
                       .arg(className(), address.toString(), error.debugDescription()));
        cancel();
        return;
    }
    parseSource();
}

void ZRWebParserOperation::parseSource()
{
    // The document wins over the text, so text set next to a document is not parsed again.
    if (!source().isNull())
        parseDOMSource();
    else if (!sourceString().isEmpty())
        parseSourceString();
}

void ZRWebParserOperation::parseSourceString()
{
    if (source().isNull()) {
        ZRError error;
        const ZRXMLDocument document = documentFromHTMLString(sourceString(), &error);
        if (document.isNull()) {
            ZRLogError(QStringLiteral("%1 couldn't parse HTML to XML document: %2")
                           .arg(className(), error.debugDescription()));
            cancel();
            return;
        }
        // Stored before parseDOMSource(), which takes no argument and so has to find the document
        // in the operation's field.
        setSource(document);
    }
    parseDOMSource();
}

// Does nothing at this level: a plain operation ends with its document loaded and adds no results.
void ZRWebParserOperation::parseDOMSource()
{ }

// Hands the running operation to its delegate so that results gathered so far can be picked up
// before the end. Nothing happens when there is no delegate any more.
void ZRWebParserOperation::reportIntermediateResults()
{
    if (const auto owner = delegate())
        owner->didUpdateOperation(sharedOperation());
}

ZRXMLDocument ZRWebParserOperation::documentFromHTMLString(const QString& html, ZRError* error)
{
    return ZRXMLDocument::fromString(html, ZRXMLDocument::Tidy | ZRXMLDocument::HTML, error);
}

// Returns a null document on failure. The output pointers are optional; the proxy flag and MIME
// type are filled in even when the page is then refused, but an empty address returns at once and
// touches none of them, the error included.
ZRXMLDocument ZRWebParserOperation::DOMDocumentForURL(
    const QUrl& url, QString* parsedSourceString, QString* mimeType, bool* proxyUsed, ZRError* error)
{
    if (url.isEmpty())
        return {};
    const QString sender = QStringLiteral("ZRWebParserOperation");
    bool proxy = false;
    std::optional<ZRHTTPResponse> response;
    const QByteArray data = ZRDownloadController::sharedInstance()->HTMLForURL(url, &proxy, &response);
    if (proxyUsed)
        *proxyUsed = proxy;
    // Without a response the type stays empty and fails the test below, so data of unknown type is
    // refused.
    const QString type = response ? response->mimeType() : QString();
    if (mimeType)
        *mimeType = type;
    // The type must match exactly; a page sent as application/xhtml+xml is refused too. Missing
    // data takes precedence in the error code: an empty PDF answer gives ZRWebParserErrorNoData,
    // one with content ZRWebParserErrorNotHTML.
    if (data.isEmpty() || type != QLatin1String("text/html")) {
        ZRLogError(
            QStringLiteral("%1 couldn't fetch source for URL: %2 (MIME type: %3)").arg(sender, url.toString(), type));
        // Address and type go in through a single arg() call, which replaces both markers in one
        // pass. With chained calls, a "%2" inside the address would be taken for the second
        // marker.
        ZRError failure = webParserPageError(data.isEmpty() ? ZRWebParserErrorNoData : ZRWebParserErrorNotHTML,
            QCoreApplication::translate("ZRWebParserOperation", "Couldn't fetch source for URL: %1 (MIME type: %2)")
                .arg(url.toString(), type),
            url);
        failure.setUserInfoValue(ZRTomelyMIMETypeKey, type);
        zrSetError(error, failure);
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() is lazy: the conversion happens when the QString is built, so hasError() means
    // something only after this line. Pages in other encodings usually fail here; a Latin-1 "é" is
    // the byte 0xE9, which in UTF-8 must be followed by two continuation bytes.
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        ZRLogError(QStringLiteral("%1 couldn't parse HTML data for URL: %2").arg(sender, url.toString()));
        zrSetError(error,
            webParserPageError(ZRWebParserErrorNotUTF8,
                QCoreApplication::translate("ZRWebParserOperation", "Couldn't parse HTML data for URL: %1")
                    .arg(url.toString()),
                url));
        return {};
    }
    // Handed out before parsing, so the caller has the text even if the parser rejects it.
    if (parsedSourceString)
        *parsedSourceString = text;
    ZRError parseError;
    const ZRXMLDocument document = documentFromHTMLString(text, &parseError);
    if (document.isNull()) {
        ZRLogError(QStringLiteral("%1 couldn't parse HTML to XML document for URL: %2\nError: %3")
                       .arg(sender, url.toString(), parseError.debugDescription()));
        ZRError failure = webParserPageError(ZRWebParserErrorNotParsed,
            QCoreApplication::translate("ZRWebParserOperation", "Couldn't parse HTML to XML document for URL: %1")
                .arg(url.toString()),
            url);
        // The parser's own error travels inside the page error, so the cause stays available
        // beneath the general code.
        failure.setUnderlyingError(parseError);
        zrSetError(error, failure);
        return {};
    }
    return document;
}

QUrl ZRWebParserOperation::savedPageURLOfPublication(const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRPDF> page = webParserSavedPage(publication);
    return page ? QUrl(page->url()) : QUrl();
}

// Prepares the operation from the saved page and reports problems only to the log. The publication
// is set first, even when null, so an earlier one does not linger.
void ZRWebParserOperation::loadSavedPageOfPublication(const std::shared_ptr<ZRPublication>& publication)
{
    setPublication(publication);
    if (!publication)
        return;
    const std::shared_ptr<ZRPDF> page = webParserSavedPage(publication);
    if (!page)
        return;
    // Set before the file is read, and this decides the fallback: if the file is unreadable, empty
    // or not UTF-8, the operation holds an address but no text, and performOperation() downloads
    // the page instead.
    setUrl(QUrl(page->url()));
    const QString path = page->full_path();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("%1 couldn't read HTML contents from file \"%2\". Error: %3")
                       .arg(className(), path, file.errorString()));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        ZRLogError(QStringLiteral("%1 couldn't read HTML contents from file \"%2\". Error: %3")
                       .arg(className(), path, QStringLiteral("not UTF-8 text")));
        return;
    }
    setSourceString(text);
}

// Null once the parser has been destroyed; the operation does not keep it alive.
std::shared_ptr<ZRWebParser> ZRWebParserOperation::parser() const
{
    return m_parser.lock();
}

// This and the following accessors lock for one field at a time. Two calls in a row may therefore
// see values from before and after another thread's change.
bool ZRWebParserOperation::proxy() const
{
    return zr::lockedValue(m_fieldsMutex, m_proxy);
}

QUrl ZRWebParserOperation::url() const
{
    return zr::lockedValue(m_fieldsMutex, m_url);
}

void ZRWebParserOperation::setUrl(const QUrl& url)
{
    zr::setLockedValue(m_fieldsMutex, m_url, url);
}

QString ZRWebParserOperation::sourceString() const
{
    return zr::lockedValue(m_fieldsMutex, m_sourceString);
}

void ZRWebParserOperation::setSourceString(const QString& text)
{
    zr::setLockedValue(m_fieldsMutex, m_sourceString, text);
}

std::shared_ptr<ZRPublication> ZRWebParserOperation::publication() const
{
    return zr::lockedValue(m_fieldsMutex, m_publication);
}

void ZRWebParserOperation::setPublication(const std::shared_ptr<ZRPublication>& publication)
{
    zr::setLockedValue(m_fieldsMutex, m_publication, publication);
}

QVariantList ZRWebParserOperation::results() const
{
    return zr::lockedValue(m_fieldsMutex, m_results);
}

void ZRWebParserOperation::setResults(const QVariantList& results)
{
    zr::setLockedValue(m_fieldsMutex, m_results, results);
}

void ZRWebParserOperation::appendResults(const QVariantList& results)
{
    // One lock covers reading and extending the list. Doing the same with results() and
    // setResults() would lose whatever another thread appended in between.
    const std::lock_guard lock(m_fieldsMutex);
    m_results.append(results);
}

qint64 ZRWebParserOperation::quality() const
{
    return zr::lockedValue(m_fieldsMutex, m_quality);
}

void ZRWebParserOperation::setQuality(qint64 quality)
{
    zr::setLockedValue(m_fieldsMutex, m_quality, quality);
}

ZRXMLDocument ZRWebParserOperation::source() const
{
    return zr::lockedValue(m_fieldsMutex, m_source);
}

void ZRWebParserOperation::setSource(const ZRXMLDocument& source)
{
    zr::setLockedValue(m_fieldsMutex, m_source, source);
}

// Null when the observer is gone or is not a web parser observer, so callers have to check.
std::shared_ptr<ZRWebParserObserver> ZRWebParserOperation::webParserObserver() const
{
    return std::dynamic_pointer_cast<ZRWebParserObserver>(observer());
}

// --- Parser

QString ZRWebParser::className() const
{
    return QStringLiteral("ZRWebParser");
}

void ZRWebParser::init()
{
    ZRPlugin::init();
    setImportance(1.0);
    // Operations in this queue run one after another, not in parallel.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

double ZRWebParser::importance() const
{
    return zr::lockedValue(m_parserMutex, m_importance);
}

void ZRWebParser::setImportance(double importance)
{
    zr::setLockedValue(m_parserMutex, m_importance, importance);
}

// Refuses only publications marked as deleted. Objects with a model type other than 0 are accepted
// without a further look, and so are type 0 objects that are not publications.
bool ZRWebParser::canHandleManagedObject(const ZRManagedObject& object) const
{
    if (object.modelType() != 0)
        return true;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    return !(publication && publication->marked_deleted());
}

bool ZRWebParser::canHandleURL(const QUrl& url) const
{
    return shouldRunForHostName(zr::hostName(url));
}

// The document itself is not examined. No host is known here, so the rules are asked about an
// empty host name; canHandleString() does the same.
bool ZRWebParser::canHandleSource(const ZRXMLDocument& source) const
{
    static_cast<void>(source);
    return shouldRunForHostName(QString());
}

bool ZRWebParser::canHandleString(const QString& text) const
{
    static_cast<void>(text);
    return shouldRunForHostName(QString());
}

bool ZRWebParser::shouldRunForHostName(const QString& hostName) const
{
    return !zr::fetch::hostRulesExclude(*this, webParserExclusions(), hostName);
}

QVariantMap ZRWebParser::webParserExclusions() const
{
    // Held while the file is read, so parsers asking at the same time wait for one read instead of
    // each starting their own. The result is a copy, made before the lock is released, so a later
    // reset cannot pull it away from the caller.
    const std::lock_guard lock(webParserExclusionsMutex());
    std::optional<QVariantMap>& cache = webParserExclusionsCache();
    if (!cache)
        cache = zr::fetch::readPluginRuleFile(*this, ZRWebParserExclusionsFileName);
    return *cache;
}

// Makes the next query read the rule file again, for every parser, since the cache is shared. Maps
// already handed out keep their old rules.
void ZRWebParser::forgetWebParserExclusions()
{
    const std::lock_guard lock(webParserExclusionsMutex());
    webParserExclusionsCache().reset();
}

std::shared_ptr<ZRWebParserOperation> ZRWebParser::makeOperation(
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRWebParserOperation>(
        std::static_pointer_cast<ZRWebParser>(shared_from_this()), delegate, observer);
}

// Resets the plug-in and tells its delegate before the operation exists. The operation is returned
// unstarted, so the caller can still set its fields. Relies on shared_from_this(), so the parser
// must be owned by a shared_ptr.
std::shared_ptr<ZRWebParserOperation> ZRWebParser::newOperation(const std::shared_ptr<ZROperationObserver>& observer)
{
    resetPlugin();
    if (const auto owner = delegate())
        owner->pluginWillPrepareOperations(std::static_pointer_cast<ZRPlugin>(shared_from_this()));
    // The parser makes itself the operation's delegate, which is how didFinishOperation() gets
    // called. The pointer is weak, so a waiting operation does not hold the parser through it.
    const std::weak_ptr<ZROperationDelegate> self
        = std::static_pointer_cast<ZROperationDelegate>(std::static_pointer_cast<ZRWebParser>(shared_from_this()));
    return makeOperation(self, observer);
}

void ZRWebParser::startOperation(const std::shared_ptr<ZRWebParserOperation>& operation)
{
    if (operation)
        runOperation(operation);
}

std::shared_ptr<ZRWebParserOperation> ZRWebParser::parseURL(const QUrl& url,
    const std::shared_ptr<ZROperationObserver>& observer, const std::shared_ptr<ZRPublication>& publication)
{
    const auto operation = newOperation(observer);
    operation->setUrl(url);
    operation->setPublication(publication);
    startOperation(operation);
    return operation;
}

// A null document does not stop the run: without source text either, the operation downloads the
// address as the overload above does.
std::shared_ptr<ZRWebParserOperation> ZRWebParser::parseURL(const QUrl& url, const ZRXMLDocument& source,
    const std::shared_ptr<ZROperationObserver>& observer, const std::shared_ptr<ZRPublication>& publication)
{
    const auto operation = newOperation(observer);
    operation->setUrl(url);
    operation->setSource(source);
    operation->setPublication(publication);
    startOperation(operation);
    return operation;
}

// An empty source string counts as missing, so the page is then downloaded from the address.
std::shared_ptr<ZRWebParserOperation> ZRWebParser::parseURLSourceString(const QUrl& url, const QString& sourceString,
    const std::shared_ptr<ZROperationObserver>& observer, const std::shared_ptr<ZRPublication>& publication)
{
    const auto operation = newOperation(observer);
    operation->setUrl(url);
    operation->setSourceString(sourceString);
    operation->setPublication(publication);
    startOperation(operation);
    return operation;
}

std::shared_ptr<ZRWebParserOperation> ZRWebParser::parsePublication(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer)
{
    const auto operation = newOperation(observer);
    // The file is read here, on the caller's thread, before the operation is queued. Without a
    // saved page the operation is started all the same and finds nothing to parse.
    operation->loadSavedPageOfPublication(publication);
    startOperation(operation);
    return operation;
}

void ZRWebParser::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    // The base class handles the end first; the observer is told afterwards, and only for web
    // parser operations.
    ZRPlugin::didFinishOperation(operation);
    const auto parseOperation = std::dynamic_pointer_cast<ZRWebParserOperation>(operation);
    if (!parseOperation)
        return;
    if (const auto observer = parseOperation->webParserObserver())
        observer->didFinishOperation(parseOperation);
}

// Sorts more important parsers to the front: 2.0 against 1.0 gives -1, the reverse gives 1. Equal
// importance, or a plug-in of another kind, leaves the order to the base class.
int ZRWebParser::compare(const ZRPlugin& other) const
{
    if (const auto* otherParser = dynamic_cast<const ZRWebParser*>(&other)) {
        // Each value is copied under its own parser's lock, one after the other. Two threads
        // comparing the same pair in opposite order therefore never wait for each other while
        // holding a lock.
        const double mine = importance();
        const double theirs = otherParser->importance();
        if (mine > theirs)
            return -1;
        if (mine < theirs)
            return 1;
    }
    return ZRPlugin::compare(other);
}
