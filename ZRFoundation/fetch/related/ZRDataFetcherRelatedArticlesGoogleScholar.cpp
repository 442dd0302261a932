/*
 * Finds similar or citing articles on Google Scholar in two steps that share the fetcher's serial
 * queue: identify the publication's record, then read the result page for that record. The request
 * step passes relatednessType to requestRelatedGoogleScholarArticlesForPublication, which calls
 * identifyPublicationOnGoogleScholar and queues the page load from its callback. A record
 * identifier is split around "related:": the similar-articles address uses the part from that word
 * on, the cited-by address the part before it. Identifications are stored on the publication, so
 * later calls can skip the title search.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesGoogleScholar.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUuid>

#include <limits>

namespace {

// The context is spelled out because a free function has no tr() of its own; translations are
// looked up under exactly this name.
QString scholarRelatedText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherRelatedArticlesGoogleScholar", text);
}

// The records of a result page, every block read.
ZRDataFetcherRelatedArticles::PublicationList scholarRelatedResults(const ZRXMLDocument& page)
{
    return ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
        page, ZRDataFetcherRelatedArticlesGoogleScholar::resultQuality,
        [](const std::shared_ptr<ZRPublication>&, qint64) { return true; });
}

// The publication's canonical title without white space, as the distance is
// measured against.
qsizetype scholarCanonicalTitleLength(const QString& title)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Only the length is used, as the divisor in chosenResult; a title of which nothing is left
    // gives 0.
    return zr::canonicalStringValue(title).remove(blanks).size();
}

// Written under a source of its own, so the identifier the result reader keeps under
// ZRRepositoryIDSourceGSCHOLAR is never overwritten. The value is either a record identifier or
// notOnGoogleScholarMark.
void storeScholarIdentification(ZRPublication& publication, const QString& identifier)
{
    publication.setRepositoryID(identifier, ZRRepositoryIDSourceGSCHOLARRelated);
}

} // namespace

// --- Operation

QString ZRDataFetcherRelatedArticlesGoogleScholarOperation::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesGoogleScholarOperation");
}

// --- Base

QString ZRDataFetcherRelatedArticlesGoogleScholar::className() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesGoogleScholar");
}

QString ZRDataFetcherRelatedArticlesGoogleScholar::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherRelatedArticlesGoogleScholarOperation");
}

// The fetcher must already be owned by a shared pointer: shared_from_this throws std::bad_weak_ptr
// otherwise.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherRelatedArticlesGoogleScholar::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRDataFetcherRelatedArticlesGoogleScholarOperation>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}

// On 0 the query is left as the caller passed it, which covers objects that are no publication as
// well as blank titles. Trimming serves the test only; the query gets the title as it stands.
qint64 ZRDataFetcherRelatedArticlesGoogleScholar::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                                      const QVariantMap& userInfo) const
{
    static_cast<void>(userInfo);
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    if (!publication || publication->title().trimmed().isEmpty())
        return 0;
    query = publication->title();
    return 6;
}

// The same title test as in determineQueryInput, so the operation road and the direct entry accept
// the same publications. The source plays no part here, unlike in the PubMed fetcher.
qint64 ZRDataFetcherRelatedArticlesGoogleScholar::requestTypeForPublication(const ZRPublication& publication,
                                                                            const QString& source)
{
    static_cast<void>(source);
    return publication.title().trimmed().isEmpty() ? 0 : 6;
}

// Takes everything from the first "related:" to the end of the line: "abc123related:XYZ" gives
// "related:XYZ". The null result also serves identifyPublicationOnGoogleScholar as its test for
// whether a stored text is a usable identifier.
QString ZRDataFetcherRelatedArticlesGoogleScholar::relatedIDForGoogleScholarID(const QString& identifier)
{
    static const QRegularExpression related(QStringLiteral("(related:.*)"));
    const QRegularExpressionMatch match = related.match(identifier);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The counterpart for cited-by pages: "abc123related:XYZ" gives "abc123". An identifier that
// begins with "related:" gives an empty text that is not null, because the pattern still matches.
QString ZRDataFetcherRelatedArticlesGoogleScholar::citedByIDForGoogleScholarID(const QString& identifier)
{
    static const QRegularExpression citedBy(QStringLiteral("(.*)related:"));
    const QRegularExpressionMatch match = citedBy.match(identifier);
    return match.hasMatch() ? match.captured(1) : QString();
}

ZRError ZRDataFetcherRelatedArticlesGoogleScholar::unidentifiedRecordErrorForPublication(const ZRPublication& publication)
{
    return ZRError(ZRDataFetcherRelatedArticlesErrorDomain, errorUnidentifiedRecord,
                   scholarRelatedText("Could not identify record '%1'").arg(publication.title()));
}

ZRError ZRDataFetcherRelatedArticlesGoogleScholar::malformedURLErrorForURLString(const QString& address)
{
    return ZRError(ZRDataFetcherRelatedArticlesErrorDomain, errorMalformedURL,
                   scholarRelatedText("Could not create URL from string '%1'").arg(address));
}

// The stored identifier wins; the temporary dictionary is read only when there is none. Empty when
// neither holds one, which callers treat as no record.
QString ZRDataFetcherRelatedArticlesGoogleScholar::googleScholarIDOf(const ZRPublication& result)
{
    const QString stored = result.repositoryIDForSource(ZRRepositoryIDSourceGSCHOLAR);
    return stored.isEmpty() ? result.tempRepositoryDict().value(ZRRepositoryIDSourceGSCHOLAR).toString() : stored;
}

// The root is taken fully encoded and the title escaped because the caller parses the address in
// strict mode. "scholar" is appended without a slash, so the root has to end in one.
QString ZRDataFetcherRelatedArticlesGoogleScholar::identificationAddress(const QString& title)
{
    return zr::scholar::serviceRoot().toString(QUrl::FullyEncoded) + QStringLiteral("scholar?hl=en&num=")
        + QString::number(identificationResultCount) + QStringLiteral("&start=0&as_sdt=1%2C5&q=")
        + zr::webapi::queryValue(title) + QStringLiteral("&oe=UTF-8");
}

QString ZRDataFetcherRelatedArticlesGoogleScholar::relatedAddress(const QString& googleScholarID, qint64 relatedBy)
{
    // The request goes to this configured host, while the search term of type 1 below names the
    // host of serviceRoot; the two are set independently.
    const QString host = zr::web::configuredValue(zr::web::scholarSearchUKHostKey);
    switch (relatedBy) {
    case 1: {
        // For the identifier "abc123related:XYZ" the term becomes "related:XYZ:", then the root's
        // host and a slash. It is escaped as a whole afterwards, so its colons and slash cannot be
        // taken for parts of the address.
        const QString query = relatedIDForGoogleScholarID(googleScholarID) + QLatin1Char(':')
            + zr::scholar::serviceRoot().host() + QLatin1Char('/');
        return zr::web::serviceAddress(host, QStringLiteral("/scholar?q=") + zr::webapi::queryValue(query)
                                                 + QStringLiteral("&hl=en&as_sdt=0,5"));
    }
    case 2:
        // Only the part before "related:" is sent here, "abc123" in the same example.
        return zr::web::serviceAddress(host, QStringLiteral("/scholar?cites=")
                                                 + zr::webapi::queryValue(citedByIDForGoogleScholarID(googleScholarID))
                                                 + QStringLiteral("&as_sdt=2005&sciodt=2007&hl=en"));
    default:
        throw ZRInvalidStateException(QStringLiteral("Unexpected relatedness type %1").arg(relatedBy));
    }
}

// Two passes, the stronger evidence first: a library match is returned at once, without any look
// at titles or distances, and only when there is none does the closest title decide. Null means
// that no result may stand for the publication.
std::shared_ptr<ZRPublication> ZRDataFetcherRelatedArticlesGoogleScholar::chosenResult(const ZRPublication& publication,
                                                                                       const PublicationList& results)
{
    // The duplicates in the publication's own library.
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(publication.controller());
    // A temporary publication is not looked for among library duplicates and goes straight to the
    // title comparison, as does one whose controller is of another type.
    if (publications && !publication.temporary()) {
        for (const auto& result : results) {
            // The question is asked from the result's side: which library items duplicate this
            // result, and is the publication, compared by UUID, one of them. Results are tried in
            // page order, so the first match wins.
            for (const auto& duplicate : publications->duplicatesForPublication(result)) {
                if (duplicate && duplicate->uuid() == publication.uuid())
                    return result;
            }
        }
    }
    // The limit is relative to this length. With 40 characters a distance of 8 gives 0.2 and is
    // accepted, while 9 gives 0.225 and is refused; short titles therefore tolerate far fewer
    // differences.
    const qsizetype length = scholarCanonicalTitleLength(publication.title());
    // Leaves before the division below, which would have a zero divisor.
    if (length == 0)
        return nullptr;
    std::shared_ptr<ZRPublication> closest;
    double closestDistance = std::numeric_limits<double>::max();
    for (const auto& result : results) {
        // A result without links carries a fresh UUID in place of a record
        // identifier: it could never be asked for its related articles.
        const QString identifier = result ? googleScholarIDOf(*result) : QString();
        if (!result || result->title().isEmpty() || identifier.isEmpty() || !QUuid::fromString(identifier).isNull())
            continue;
        const double distance = zr::compareWithString(result->title(), publication.title(), 0, 1);
        // The strict comparison keeps the earlier result when two are equally close, so page order
        // breaks ties.
        if (distance < closestDistance) {
            closestDistance = distance;
            closest = result;
        }
    }
    // A far title is some other work: taking it would keep the wrong record
    // on the publication for good.
    if (!closest || closestDistance / static_cast<double>(length) > maximumTitleDistance)
        return nullptr;
    return closest;
}

void ZRDataFetcherRelatedArticlesGoogleScholar::requestRelatedArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const QString& source, const RelatedArticlesHandler& handler)
{
    // The shared pointer keeps the fetcher alive until the queued block has run.
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticlesGoogleScholar>(shared_from_this());
    requestQueue().async([self, publication, source, handler] {
        if (publication && requestTypeForPublication(*publication, source) == 6)
            self->requestRelatedGoogleScholarArticlesForPublication(publication, self->relatednessType(), handler);
        else
            handler({}, {});
    });
}

// Answers from the publication's stored identifiers where it can and searches by title only
// otherwise. The handler runs on requestQueue, inside the block, so a slow handler holds up the
// requests behind it. The publication must not be null, as the block reads it without a check.
void ZRDataFetcherRelatedArticlesGoogleScholar::identifyPublicationOnGoogleScholar(
    const std::shared_ptr<ZRPublication>& publication, const IdentificationHandler& handler)
{
    requestQueue().async([publication, handler] {
        // The result reader's identifier first; one without a "related:" part
        // (the UUID of a result without links) leaves the identification
        // stored before to answer.
        const QString found = publication->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLAR);
        const QString identified = publication->repositoryIDForSource(ZRRepositoryIDSourceGSCHOLARRelated);
        // The mark "-" has no "related:" part either, so it falls through this loop and is dealt
        // with below.
        for (const QString& known : {found, identified}) {
            if (!known.isEmpty() && !relatedIDForGoogleScholarID(known).isNull()) {
                handler(known, {});
                return;
            }
        }
        // The mark spares a repeated search only while the result reader has stored nothing. Once
        // any identifier is found there, even one without a "related:" part, the title is searched
        // again.
        if (found.isEmpty() && identified == notOnGoogleScholarMark) {
            handler({}, unidentifiedRecordErrorForPublication(*publication));
            return;
        }
        const QString address = identificationAddress(publication->title());
        // Strict mode rejects malformed characters instead of repairing them. The host is tested
        // as well because a relative address counts as valid for QUrl.
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            ZRLogWarning(QStringLiteral("WARNING: Could not create Google Scholar identification URL: %1").arg(address));
            handler({}, malformedURLErrorForURLString(address));
            return;
        }
        ZRError error;
        const ZRXMLDocument page = loadXMLDocument(url, true, &error);
        // Nothing is stored on a failed load, so a network error is not remembered as a missing
        // record and the next call tries again.
        if (page.isNull()) {
            handler({}, error);
            return;
        }
        const PublicationList results = scholarRelatedResults(page);
        // Only a page without a single record earns the lasting mark.
        if (results.isEmpty()) {
            storeScholarIdentification(*publication, notOnGoogleScholarMark);
            handler(QString(), unidentifiedRecordErrorForPublication(*publication));
            return;
        }
        const std::shared_ptr<ZRPublication> chosen = chosenResult(*publication, results);
        const QString identifier = chosen ? googleScholarIDOf(*chosen) : QString();
        // Results came but none was close enough, or the chosen one has no identifier. No mark is
        // stored in this case, so a later call searches again.
        if (identifier.isEmpty()) {
            handler({}, unidentifiedRecordErrorForPublication(*publication));
            return;
        }
        // Stored before the handler runs, so whatever the handler starts already finds the
        // identification.
        storeScholarIdentification(*publication, identifier);
        handler(identifier, {});
    });
}

void ZRDataFetcherRelatedArticlesGoogleScholar::requestRelatedGoogleScholarArticlesForPublication(
    const std::shared_ptr<ZRPublication>& publication, qint64 relatedBy, const RelatedArticlesHandler& handler)
{
    // A programming error, told at once rather than on the request queue.
    if (relatedBy != 1 && relatedBy != 2)
        throw ZRInvalidStateException(QStringLiteral("Unexpected relatedness type %1").arg(relatedBy));
    const auto self = std::static_pointer_cast<ZRDataFetcherRelatedArticlesGoogleScholar>(shared_from_this());
    // The callback runs on requestQueue and may come without any search, when the publication
    // already carries an identifier. Capturing self keeps the fetcher alive until the page load
    // has been queued.
    identifyPublicationOnGoogleScholar(publication, [self, relatedBy, handler](const QString& identifier,
                                                                               const ZRError& error) {
        if (!error.isNull()) {
            handler({}, error);
            return;
        }
        if (identifier.isEmpty()) {
            handler({}, {});
            return;
        }
        // The type was checked before queueing, so relatedAddress does not raise its exception
        // from inside the queue.
        const QString address = relatedAddress(identifier, relatedBy);
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            ZRLogWarning(QStringLiteral("WARNING: Could not create Google Scholar related items URL: %1").arg(address));
            handler({}, malformedURLErrorForURLString(address));
            return;
        }
        // Appended to the queue rather than run in place: the identification block ends first, and
        // blocks already waiting go ahead of this load. The call does not wait, so queueing from
        // the serial queue itself cannot deadlock.
        self->requestQueue().async([url, handler] {
            ZRError loadError;
            const ZRXMLDocument page = loadXMLDocument(url, true, &loadError);
            if (page.isNull()) {
                handler({}, loadError);
                return;
            }
            // A page without records is a valid answer: an empty list without an error, and the
            // stored identification stays.
            handler(scholarRelatedResults(page), {});
        });
    });
}

// --- Members

QString ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar::className() const
{
    return QStringLiteral("ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar");
}

QString ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar::name() const
{
    return QStringLiteral("Google Scholar Related Articles Fetcher");
}

QString ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar::shortName() const
{
    return QStringLiteral("Google Scholar Related Articles");
}

// The base step runs first, as it sets up the request queue. The identifier equals the source name
// under which identifications are stored on publications, but here it names the fetcher under
// which answers are recorded.
void ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar::init()
{
    ZRDataFetcherRelatedArticlesGoogleScholar::init();
    setIdentifier(ZRRepositoryIDSourceGSCHOLARRelated);
    setImportance(1.0);
}

QString ZRDataFetcherCitedByArticlesGoogleScholar::className() const
{
    return QStringLiteral("ZRDataFetcherCitedByArticlesGoogleScholar");
}

QString ZRDataFetcherCitedByArticlesGoogleScholar::name() const
{
    return QStringLiteral("Google Scholar Cited By Articles Fetcher");
}

QString ZRDataFetcherCitedByArticlesGoogleScholar::shortName() const
{
    return QStringLiteral("Google Scholar Cited By Articles");
}

// An identifier different from the similarity fetcher's keeps the recorded answers of the two
// apart, although both use the same stored identification.
void ZRDataFetcherCitedByArticlesGoogleScholar::init()
{
    ZRDataFetcherRelatedArticlesGoogleScholar::init();
    setIdentifier(ZRRepositoryIDSourceGSCHOLARCitedBy);
    setImportance(1.0);
}
