/*
 * Fetches publications related to a given one and announces the outcome as a notification, with
 * the network query itself left to a subclass. There are two ways in: the operation, which blocks
 * its thread until the answer arrives, and fetchRelatedArticlesForPublication, which returns early
 * and reports through a handler. Both prefer a cached response, stored as a list of dictionaries,
 * and otherwise go through requestRelatedArticlesForPublication. A valid response holding an empty
 * list means "asked, nothing related", while an invalid one means there is nothing cached and a
 * request is due.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticles.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/import/dictionaries/ZRRecordDictionaryParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QCoreApplication>
#include <QStringList>

namespace zr::fetch {

// An empty list is announced as a failure, even when the run itself succeeded. That failure
// carries an empty list and a null error, so an observer cannot tell from it why nothing came.
void postRelatedArticlesNotification(const ZRManagedObject* publication,
                                     const ZRDataFetcherRelatedArticles::PublicationList& related, bool cached,
                                     const QString& sourceIdentifier)
{
    if (!related.isEmpty())
        postSuccessNotificationForFetchingRelatedArticles(publication, QVariant::fromValue(related), cached,
                                                          sourceIdentifier);
    else
        postFailureNotificationForFetchingRelatedArticles(
            publication, QVariant::fromValue(ZRDataFetcherRelatedArticles::PublicationList()), cached,
            sourceIdentifier, ZRError());
}

} // namespace zr::fetch

// --- Operation

QString ZRDataFetcherRelatedArticlesOperation::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesOperation");
}

// Runs on the operation's thread and ends in one of three ways: it cancels itself when the query,
// the fetcher or the publication is unusable, it finishes at once from the cached response, or it
// sends a request and waits for the answer.
void ZRDataFetcherRelatedArticlesOperation::performOperation()
{
    if (isCancelled())
        return;
    if (query().isEmpty()) {
        cancel();
        return;
    }
    const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcherRelatedArticles>(this->fetcher());
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object());
    if (!fetcher || !publication) {
        cancel();
        return;
    }
    // Validity decides here, not content: a cached empty list is still a valid variant, so it ends
    // the operation without a new request, leaving an invalid result.
    const QVariant cached = queryResponse();
    if (cached.isValid()) {
        const ZRDataFetcherRelatedArticles::PublicationList related = fetcher->processCachedRelatedArticles(cached);
        setResult(related.isEmpty() ? QVariant() : QVariant::fromValue(related));
        zr::fetch::postRelatedArticlesNotification(publication.get(), related, true, fetcher->identifier());
        return;
    }

    const ZRDispatchSemaphore answered(0);
    // The handler holds the operation, the publication and the semaphore by value, so an answer
    // that comes after the wait below has ended still finds them alive.
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticlesOperation>(shared_from_this());
    const QString shortName = fetcher->shortName();
    const QString source = fetcher->identifier();
    fetcher->requestRelatedArticlesForPublication(
        publication, source,
        [self, publication, answered, shortName, source](
            const ZRDataFetcherRelatedArticles::PublicationList& related, const ZRError& error) {
            ZRLogInfo(QStringLiteral("%1 (fetched): %2").arg(shortName, ZRDataFetcherRelatedArticles::titlesOf(related)));
            // With no related articles the result is an invalid variant, but the response stored
            // below is still a valid empty list as long as there was no error. That difference
            // lets a later run know the question was already answered.
            self->setResult(related.isEmpty() ? QVariant() : QVariant::fromValue(related));
            self->setError(error);
            // A failed run keeps no response, so it is not served from the
            // cache as "nothing related" afterwards.
            self->setQueryResponse(error.isNull() ? QVariant(ZRDataFetcherRelatedArticles::dictionaryRepresentations(related))
                                                  : QVariant());
            zr::fetch::postRelatedArticlesNotification(publication.get(), related, false, source);
            // Signalled last, because performOperation may return as soon as the count rises;
            // result, error and response must be set by then.
            answered.signal();
        });
    // Running out of time is just logged: no error is set here, and a late answer still goes
    // through the handler above.
    if (!answered.wait(operationWait))
        ZRLogWarning(QStringLiteral("WARNING: %1 timed out. Could not fetch %2").arg(className(), shortName));
}

// --- Fetcher

QString ZRDataFetcherRelatedArticles::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticles");
}

QString ZRDataFetcherRelatedArticles::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesOperation");
}

void ZRDataFetcherRelatedArticles::init()
{
    ZRDataFetcher::init();
    // Cache lookups run on this queue, so init has to come before the first fetch.
    m_requestQueue = ZRDispatchQueue::create(className());
    setMaxResultCount(20);
}

quint64 ZRDataFetcherRelatedArticles::maxResultCount() const
{
    return m_maxResultCount.load();
}

void ZRDataFetcherRelatedArticles::setMaxResultCount(quint64 count)
{
    // Stored and loaded atomically, so the limit can be changed while another thread reads it.
    m_maxResultCount.store(count);
}

std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherRelatedArticles::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    // shared_from_this requires the fetcher to be owned by a shared_ptr already.
    return std::make_shared<ZRDataFetcherRelatedArticlesOperation>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}

// Builds the form kept as the query response, which processCachedRelatedArticles reads back. Order
// is kept and null entries are skipped, so three entries with one null give two forms.
QVariantList ZRDataFetcherRelatedArticles::dictionaryRepresentations(const PublicationList& publications)
{
    QVariantList forms;
    forms.reserve(publications.size());
    for (const auto& publication : publications) {
        if (publication)
            forms.append(publication->completeDictionaryRepresentation());
    }
    return forms;
}

// For the log: titles A and B give "(A, B)", an empty list gives "()".
QString ZRDataFetcherRelatedArticles::titlesOf(const PublicationList& publications)
{
    QStringList titles;
    for (const auto& publication : publications) {
        if (publication)
            titles.append(publication->title());
    }
    return QLatin1Char('(') + titles.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Blocks the calling thread, first for the throttler and then for the answer. Either the document
// is usable and the error null, or the document is null and the error says why.
ZRXMLDocument ZRDataFetcherRelatedArticles::loadXMLDocument(const QUrl& url, bool tidy, ZRError* error)
{
    ZRHTTPRequest request(url);
    // The configured service may be a machine of one's own; the redirects it
    // answers with are held to the public network.
    request.refusesLocalPeers = true;
    request.trustedOrigin = url;
    request.maximumBodySize = zr::webapi::maximumAnswerSize;
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(request);
    const ZRHTTPResult answer = zr::http::send(request);
    ZRError failure = answer.error;
    const int status = answer.response.statusCode();
    // A transport error takes precedence over the status. A 404, for example, becomes an error
    // with code 404, and its body is never parsed.
    if (failure.isNull() && (status < 200 || status > 299))
        failure = ZRError::errorWithSender(
            QStringLiteral("ZRDataFetcherRelatedArticles"), status,
            QCoreApplication::translate("ZRDataFetcherRelatedArticles", "The service answered with status %1.").arg(status));
    ZRXMLDocument document;
    if (failure.isNull())
        document = ZRXMLDocument::fromData(answer.data, tidy ? ZRXMLDocument::Tidy : ZRXMLDocument::NoParseOptions,
                                           &failure);
    // The parser may return no document without giving a reason; this fills one in, so a null
    // document never comes with a null error.
    if (document.isNull() && failure.isNull())
        failure = zr::webapi::unusableAnswerError(QStringLiteral("ZRDataFetcherRelatedArticles"),
                                                  QCoreApplication::translate("ZRDataFetcherRelatedArticles",
                                                                              "The answer could not be read."));
    // Written on success too, which clears an error left in the caller's variable.
    if (error)
        *error = failure;
    // Drops a document the parser returned along with an error.
    return failure.isNull() ? document : ZRXMLDocument();
}

// Turns stored dictionaries back into publications. Without a store coordinator the list stays
// empty, and a form that yields no publication is left out, so the list can be shorter than what
// was stored.
ZRDataFetcherRelatedArticles::PublicationList ZRDataFetcherRelatedArticles::processCachedRelatedArticles(
    const QVariant& cached) const
{
    PublicationList related;
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    const auto coordinator = publications ? publications->persistentStoreCoordinator() : nullptr;
    if (coordinator) {
        ZRRecordDictionaryParsing parsing(coordinator);
        for (const QVariant& form : cached.toList()) {
            std::shared_ptr<ZRPublication> matching;
            if (const auto publication
                = parsing.publicationFromTemporaryDictionary(form.toMap(), QString(), QString(), &matching, true))
                related.append(publication);
        }
    }
    ZRLogInfo(QStringLiteral("%1 (cached): %2").arg(shortName(), titlesOf(related)));
    return related;
}

// Answers on the request queue. The handler's flag separates a cached empty list (true) from no
// usable cache (false). The handler is called unchecked, so it must not be empty.
void ZRDataFetcherRelatedArticles::fetchCachedRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const CachedRelatedArticlesHandler& handler)
{
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticles>(shared_from_this());
    m_requestQueue.async([self, publication, source, handler] {
        const auto events = ZRFetchEventController::sharedFetchEventController();
        // A null publication gives no event and thus "not cached"; this also makes it safe to
        // dereference the publication in the condition below.
        const auto latest = events && publication ? events->latestFetchEventForManagedObject(publication.get(), source)
                                                  : nullptr;
        // An event without a response is a run that failed: nothing cached.
        if (latest && latest->queryResponse().isValid() && self->fetchEventIsCurrent(*latest, *publication))
            handler(self->processCachedRelatedArticles(latest->queryResponse()), true);
        else
            handler({}, false);
    });
}

// Looks in the cache first and sends a request if that gives nothing. The handler may be empty
// here.
void ZRDataFetcherRelatedArticles::fetchRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                                                      const QString& source,
                                                                      const RelatedArticlesHandler& handler)
{
    QString query;
    // Without a usable query the handler is called at once on the caller's thread, with an empty
    // list and no error, and no notification is posted.
    const qint64 type = publication ? determineQueryInput(query, *publication, {}) : 0;
    if (type == 0 || query.isEmpty()) {
        if (handler)
            handler({}, {});
        return;
    }
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticles>(shared_from_this());
    fetchCachedRelatedArticlesForPublication(publication, source, [self, publication, source, query, handler](
                                                                      const PublicationList& cachedList, bool cached) {
        const QString identifier = self->identifier();
        if (cached) {
            // The handler runs on the global queue so that slow work in it does not hold up the
            // request queue. It therefore has no fixed order relative to the notification.
            ZRDispatchQueue::global().async([handler, cachedList] {
                if (handler)
                    handler(cachedList, {});
            });
            zr::fetch::postRelatedArticlesNotification(publication.get(), cachedList, true, identifier);
            return;
        }
        self->requestRelatedArticlesForPublication(
            publication, source,
            [self, publication, query, handler, identifier](const PublicationList& related, const ZRError& error) {
                ZRLogInfo(QStringLiteral("%1 (fetched): %2").arg(self->shortName(), titlesOf(related)));
                // A failed run records that it ran, but no response: the
                // next request asks again.
                self->persistFetchEventForManagedObject(
                    *publication, query, error.isNull() ? QVariant(dictionaryRepresentations(related)) : QVariant());
                ZRDispatchQueue::global().async([handler, related, error] {
                    if (handler)
                        handler(related, error);
                });
                zr::fetch::postRelatedArticlesNotification(publication.get(), related, false, identifier);
            });
    });
}

// Subclasses must override this. An override has to call the handler on failure and on an empty
// answer too, since performOperation otherwise waits out its whole time limit.
void ZRDataFetcherRelatedArticles::requestRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const RelatedArticlesHandler& handler)
{
    static_cast<void>(publication);
    static_cast<void>(source);
    static_cast<void>(handler);
    throw ZRAbstractMethodException();
}
