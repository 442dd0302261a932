/*
 * Builds and posts the notifications that tell how a fetch went, and connects observer objects to
 * them. The named forms for single downloads only choose a notification name and pass it to one of
 * three general forms (failure, success, progress), which assemble the userInfo and hand it to the
 * default notification centre for delivery on the main thread. The related-articles pair assembles
 * a userInfo of its own and bypasses the general forms. On the receiving side, the add functions
 * tie the same name constants to the virtual methods of an observer interface. No state is kept
 * here; the registrations live in the notification centre.
 */
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

// Separates a variant that carries something from a default-constructed one (invalid) and from a
// typed one whose content is null, such as a null pointer.
bool fetchNoteHasObject(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// Every post of this file ends here, so the check for an empty name and the move to the main
// thread hold for all forms alike.
void fetchNotePost(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    // The named forms pass constants; only a caller of the general forms can bring an empty name.
    if (name.isEmpty())
        return;
    // From another thread this returns before the observers have run, so callers there can't count
    // on the observers' effects yet.
    ZRNotificationCenter::defaultCenter().postOnMainThread(name, object, userInfo);
}

// Reads the uuid at once, on the caller's thread. The queued notification then carries that value
// in its userInfo instead of the raw object pointer.
QVariantMap fetchNoteUserInfo(const ZRManagedObject* object, const QVariantMap& userInfo)
{
    QVariantMap info = userInfo;
    // Inserted after the copy, so the object's uuid replaces any value the caller put under the
    // same key. Without an object the caller's entry stays.
    if (object)
        info.insert(ZRTomelyUUIDKey, object->uuid());
    return info;
}

// Binds one notification name to one method of the observer. The call through the member pointer
// is virtual, so an override in a derived class is what runs.
template <class Observer>
void fetchNoteObserve(Observer* observer, const QString& name, void (Observer::*method)(const ZRNotification&))
{
    if (!observer)
        return;
    // The empty third argument means any sender. The handler captures the bare pointer and does
    // not keep the observer alive, so the registration has to be removed before the observer is
    // destroyed.
    ZRNotificationCenter::defaultCenter().addObserver(
        observer, name, {}, [observer, method](const ZRNotification& note) { (observer->*method)(note); });
}

} // namespace

namespace zr::fetch {

void postDownloadFailureNotification(const QString& name, const QVariant& data, const ZRManagedObject* object,
                                     const ZRError& error, const QVariantMap& userInfo)
{
    // No check of the data here, unlike in the success form: a download that failed may have
    // nothing to show, and its failure is still announced with an empty object.
    QVariantMap info = fetchNoteUserInfo(object, userInfo);
    // The key is present only for a set error, so observers must be ready for a failure without
    // one.
    if (error)
        info.insert(ZRTomelyErrorKey, QVariant::fromValue(error));
    fetchNotePost(name, data, info);
}

void postDownloadSuccessNotification(const QString& name, const QVariant& data, const ZRManagedObject* object,
                                     const QVariantMap& userInfo)
{
    // A success without a result is dropped silently: no success notification goes out, and no
    // failure in its place.
    if (!fetchNoteHasObject(data))
        return;
    fetchNotePost(name, data, fetchNoteUserInfo(object, userInfo));
}

void postDownloadProgressNotification(const QString& name, const QVariant& file, const ZRManagedObject* object,
                                      qint64 expectedLength, qint64 receivedLength)
{
    if (!fetchNoteHasObject(file))
        return;
    // For 500 of 2000 bytes with an object given, the userInfo holds expected 2000, received 500
    // and the uuid. Both lengths go out as passed, with no range check, so an observer has to test
    // the expected length before dividing by it.
    fetchNotePost(name, file,
                  fetchNoteUserInfo(object, {{ZRTomelyProgressExpectedContentLengthKey, expectedLength},
                                             {ZRTomelyProgressReceivedContentLengthKey, receivedLength}}));
}

void postDownloadFailureNotificationForCrossRefData(const QVariant& data, const ZRManagedObject* object,
                                                    const ZRError& error)
{
    postDownloadFailureNotification(ZRTomelyFetchCrossRefDataDidFailNotification, data, object, error);
}

void postDownloadSuccessNotificationForCrossRefData(const QVariant& data, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchCrossRefDataDidSucceedNotification, data, object);
}

// The search has its own success name, so observers of the plain CrossRef data are not called for
// search records. There is no named failure form for it.
void postDownloadSuccessNotificationForCrossRefSearchData(const QVariant& records, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchCrossRefSearchDataDidSucceedNotification, records, object);
}

void postDownloadFailureNotificationForPDF(const QVariant& file, const ZRManagedObject* object, const ZRError& error)
{
    postDownloadFailureNotification(ZRTomelyFetchPDFDidFailNotification, file, object, error);
}

void postDownloadFailureNotificationForHTML(const QVariant& file, const ZRManagedObject* object, const ZRError& error)
{
    postDownloadFailureNotification(ZRTomelyFetchHTMLDidFailNotification, file, object, error);
}

void postDownloadFailureNotificationForWebarchive(const QVariant& file, const ZRManagedObject* object,
                                                  const ZRError& error)
{
    postDownloadFailureNotification(ZRTomelyFetchWebarchiveDidFailNotification, file, object, error);
}

void postDownloadProgressNotificationForPDF(const QVariant& file, const ZRManagedObject* object, qint64 expected,
                                            qint64 received)
{
    postDownloadProgressNotification(ZRTomelyFetchPDFDidProgressNotification, file, object, expected, received);
}

void postDownloadProgressNotificationForHTML(const QVariant& file, const ZRManagedObject* object, qint64 expected,
                                             qint64 received)
{
    postDownloadProgressNotification(ZRTomelyFetchHTMLDidProgressNotification, file, object, expected, received);
}

void postDownloadSuccessNotificationForPDF(const QVariant& file, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchPDFDidSucceedNotification, file, object);
}

void postDownloadSuccessNotificationForHTML(const QVariant& file, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchHTMLDidSucceedNotification, file, object);
}

void postDownloadSuccessNotificationForWebarchive(const QVariant& file, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchWebarchiveDidSucceedNotification, file, object);
}

void postDownloadFailureNotificationForAltmetricsData(const QVariant& record, const ZRManagedObject* object,
                                                      const ZRError& error)
{
    postDownloadFailureNotification(ZRTomelyFetchAltmetricsDataDidFailNotification, record, object, error);
}

void postDownloadSuccessNotificationForAltmetricsData(const QVariant& record, const ZRManagedObject* object)
{
    postDownloadSuccessNotification(ZRTomelyFetchAltmetricsDataDidSucceedNotification, record, object);
}

namespace {

// Made apart from fetchNoteUserInfo because there are no caller entries to merge: the map starts
// from the cached flag, and the rest is added only when known.
QVariantMap relatedArticlesUserInfo(const ZRManagedObject* publication, bool cached, const QString& sourceIdentifier)
{
    // Always present, also as false, so an observer can read it without testing for the key.
    QVariantMap info{{ZRTomelyDataRetrievedFromCacheKey, cached}};
    // An empty source leaves the key out. With cached true, no source and no publication, the map
    // has just the one entry.
    if (!sourceIdentifier.isEmpty())
        info.insert(ZRTomelyOperationSourceKey, sourceIdentifier);
    if (publication)
        info.insert(ZRTomelyUUIDKey, publication->uuid());
    return info;
}

} // namespace

void postSuccessNotificationForFetchingRelatedArticles(const ZRManagedObject* publication,
                                                       const QVariant& relatedArticles, bool cached,
                                                       const QString& sourceIdentifier)
{
    // Goes straight to fetchNotePost without the check for a data object, so a success is posted
    // even when relatedArticles is null or invalid.
    fetchNotePost(ZRTomelyFetchRelatedArticlesDidSucceedNotification, relatedArticles,
                  relatedArticlesUserInfo(publication, cached, sourceIdentifier));
}

void postFailureNotificationForFetchingRelatedArticles(const ZRManagedObject* publication,
                                                       const QVariant& relatedArticles, bool cached,
                                                       const QString& sourceIdentifier, const ZRError& error)
{
    // The same userInfo as for a success, so observers can read the flag, source and uuid the same
    // way in both handlers.
    QVariantMap info = relatedArticlesUserInfo(publication, cached, sourceIdentifier);
    if (error)
        info.insert(ZRTomelyErrorKey, QVariant::fromValue(error));
    fetchNotePost(ZRTomelyFetchRelatedArticlesDidFailNotification, relatedArticles, info);
}

// Each name gets a registration of its own, all under the same observer address. A null observer
// registers nothing, as fetchNoteObserve tests it each time.
void addCrossRefFetcherObserver(ZRCrossRefFetcherNotificationObserver* observer)
{
    using O = ZRCrossRefFetcherNotificationObserver;
    fetchNoteObserve<O>(observer, ZRTomelyFetchCrossRefDataDidFailNotification, &O::didFailToFetchCrossRefData);
    fetchNoteObserve<O>(observer, ZRTomelyFetchCrossRefDataDidSucceedNotification, &O::didSucceedToFetchCrossRefData);
}

void addPDFFetcherObserver(ZRPDFFetcherNotificationObserver* observer)
{
    using O = ZRPDFFetcherNotificationObserver;
    // The method must match the name by hand: the handlers share one signature, so a swapped pair
    // would still compile.
    fetchNoteObserve<O>(observer, ZRTomelyFetchPDFDidFailNotification, &O::didFailToFetchPDF);
    fetchNoteObserve<O>(observer, ZRTomelyFetchPDFDidProgressNotification, &O::didProgressToFetchPDF);
    fetchNoteObserve<O>(observer, ZRTomelyFetchPDFDidSucceedNotification, &O::didSucceedToFetchPDF);
}

void addHTMLFetcherObserver(ZRHTMLFetcherNotificationObserver* observer)
{
    using O = ZRHTMLFetcherNotificationObserver;
    fetchNoteObserve<O>(observer, ZRTomelyFetchHTMLDidFailNotification, &O::didFailToFetchHTML);
    fetchNoteObserve<O>(observer, ZRTomelyFetchHTMLDidProgressNotification, &O::didProgressToFetchHTML);
    fetchNoteObserve<O>(observer, ZRTomelyFetchHTMLDidSucceedNotification, &O::didSucceedToFetchHTML);
}

void addWebarchiveFetcherObserver(ZRWebarchiveFetcherNotificationObserver* observer)
{
    using O = ZRWebarchiveFetcherNotificationObserver;
    fetchNoteObserve<O>(observer, ZRTomelyFetchWebarchiveDidFailNotification, &O::didFailToFetchWebarchive);
    fetchNoteObserve<O>(observer, ZRTomelyFetchWebarchiveDidSucceedNotification, &O::didSucceedToFetchWebarchive);
}

void addCrossRefSearchFetcherObserver(ZRCrossRefSearchFetcherNotificationObserver* observer)
{
    using O = ZRCrossRefSearchFetcherNotificationObserver;
    // Success is the only outcome this interface can hear of.
    fetchNoteObserve<O>(observer, ZRTomelyFetchCrossRefSearchDataDidSucceedNotification,
                        &O::didSucceedToFetchCrossRefSearchData);
}

void addAltmetricsFetcherObserver(ZRAltmetricsFetcherNotificationObserver* observer)
{
    using O = ZRAltmetricsFetcherNotificationObserver;
    fetchNoteObserve<O>(observer, ZRTomelyFetchAltmetricsDataDidFailNotification, &O::didFailToFetchAltmetricsData);
    fetchNoteObserve<O>(observer, ZRTomelyFetchAltmetricsDataDidSucceedNotification,
                        &O::didSucceedToFetchAltmetricsData);
}

void addRelatedArticlesFetcherObserver(ZRRelatedArticlesFetcherNotificationObserver* observer)
{
    using O = ZRRelatedArticlesFetcherNotificationObserver;
    // Both handlers receive the cached flag, so they can tell stored results from newly fetched
    // ones.
    fetchNoteObserve<O>(observer, ZRTomelyFetchRelatedArticlesDidFailNotification, &O::didFailToFetchRelatedArticles);
    fetchNoteObserve<O>(observer, ZRTomelyFetchRelatedArticlesDidSucceedNotification,
                        &O::didSucceedToFetchRelatedArticles);
}

} // namespace zr::fetch
