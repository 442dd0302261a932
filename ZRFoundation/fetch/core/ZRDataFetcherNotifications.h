/*
 * The vocabulary of the fetch notifications: their names, the keys of their userInfo, the
 * functions that post them, and the interfaces that receive them. A fetcher reports through a
 * posting function; the notification centre then calls the matching method of each observer
 * registered with an add function. Sender and receiver share nothing but the name and key
 * constants, so a new notification needs a name here, a posting form, an observer method and a
 * line in the add function. Registration is not tied to an observer's lifetime and must be undone
 * explicitly.
 */
#pragma once

#include "platform/core/ZRError.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class ZRManagedObject;
class ZRNotification;

// The user-information keys of the fetch notifications.
inline const QString ZRTomelyErrorKey = QStringLiteral("ZR_Tomely_Error_Key");
// Both lengths are stored as qint64, exactly as the poster gave them, and they come together in
// every progress notification posted by these functions.
inline const QString ZRTomelyProgressExpectedContentLengthKey
    = QStringLiteral("ZR_Tomely_Progress_Expected_Content_Length_Key");
inline const QString ZRTomelyProgressReceivedContentLengthKey
    = QStringLiteral("ZR_Tomely_Progress_Received_Content_Length_Key");
// A bool that both related-articles forms set, whether true or false.
inline const QString ZRTomelyDataRetrievedFromCacheKey = QStringLiteral("ZR_Tomely_Data_Retrieved_From_Cache_Key");
// The MIME type of a download that answered something other than asked for.
inline const QString ZRTomelyMIMETypeKey = QStringLiteral("ZR_Tomely_MIME_Type_Key");

// The names of the fetch notifications (the two progress names are spelled
// as the observers of earlier versions know them).
inline const QString ZRTomelyFetchCrossRefDataDidFailNotification
    = QStringLiteral("ZR_Tomely_FetchCrossRefDataDidFail_Notification");
inline const QString ZRTomelyFetchCrossRefDataDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchCrossRefDataDidSucceed_Notification");
// The search has a success name only; there is no failure or progress name beside it.
inline const QString ZRTomelyFetchCrossRefSearchDataDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchCrossRefSearchDataDidSucceed_Notification");
inline const QString ZRTomelyFetchPDFDidFailNotification = QStringLiteral("ZR_Tomely_FetchPDFDidFail_Notification");
inline const QString ZRTomelyFetchHTMLDidFailNotification = QStringLiteral("ZR_Tomely_FetchHTMLDidFail_Notification");
// Web archives report failure and success but have no progress name, unlike PDF and HTML.
inline const QString ZRTomelyFetchWebarchiveDidFailNotification
    = QStringLiteral("ZR_Tomely_FetchWebarchiveDidFail_Notification");
inline const QString ZRTomelyFetchPDFDidProgressNotification
    = QStringLiteral("ZR_Tomely_FetchPDFDidProgres_Notification");
inline const QString ZRTomelyFetchHTMLDidProgressNotification
    = QStringLiteral("ZR_Tomely_FetchHTMLDidProgres_Notification");
inline const QString ZRTomelyFetchPDFDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchPDFDidSucceed_Notification");
inline const QString ZRTomelyFetchHTMLDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchHTMLDidSucceed_Notification");
inline const QString ZRTomelyFetchWebarchiveDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchWebarchiveDidSucceed_Notification");
inline const QString ZRTomelyFetchAltmetricsDataDidFailNotification
    = QStringLiteral("ZR_Tomely_FetchAltmetricsDataDidFail_Notification");
inline const QString ZRTomelyFetchAltmetricsDataDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchAltmetricsDataDidSucceed_Notification");
inline const QString ZRTomelyFetchRelatedArticlesDidSucceedNotification
    = QStringLiteral("ZR_Tomely_FetchRelatedArticlesDidSucceed_Notification");
inline const QString ZRTomelyFetchRelatedArticlesDidFailNotification
    = QStringLiteral("ZR_Tomely_FetchRelatedArticlesDidFail_Notification");

// Posting the fetch notifications. Every form posts on the main thread (at
// once when called there, else queued without waiting) with the data or file
// record as object and a userInfo of the managed object's uuid
// (ZRTomelyUUIDKey, when an object is given), the error (failures, when
// given) and the lengths (progress). An empty name posts nothing, nor do the
// success and progress forms without a data or file object.
namespace zr::fetch {

// Posts even when data is invalid or null, since a failure may leave no record. Entries of
// userInfo pass through, for example one under ZRTomelyMIMETypeKey; the object's uuid and a set
// error replace entries under their own keys.
void postDownloadFailureNotification(const QString& name, const QVariant& data, const ZRManagedObject* object,
                                     const ZRError& error, const QVariantMap& userInfo = {});
// With null or invalid data nothing is posted at all, so code waiting for either outcome would
// hear neither from this call.
void postDownloadSuccessNotification(const QString& name, const QVariant& data, const ZRManagedObject* object,
                                     const QVariantMap& userInfo = {});
// Takes no userInfo: the map is made of the two lengths and, with an object, its uuid. Each call
// posts one notification; calls are not merged or thinned out, so the caller sets the rate.
void postDownloadProgressNotification(const QString& name, const QVariant& file, const ZRManagedObject* object,
                                      qint64 expectedLength, qint64 receivedLength);

// The named forms.
void postDownloadFailureNotificationForCrossRefData(const QVariant& data, const ZRManagedObject* object,
                                                    const ZRError& error);
// The data becomes the notification's object, while the managed object is represented only by its
// uuid in the userInfo.
void postDownloadSuccessNotificationForCrossRefData(const QVariant& data, const ZRManagedObject* object);
void postDownloadSuccessNotificationForCrossRefSearchData(const QVariant& records, const ZRManagedObject* object);
void postDownloadFailureNotificationForPDF(const QVariant& file, const ZRManagedObject* object, const ZRError& error);
void postDownloadFailureNotificationForHTML(const QVariant& file, const ZRManagedObject* object, const ZRError& error);
void postDownloadFailureNotificationForWebarchive(const QVariant& file, const ZRManagedObject* object,
                                                  const ZRError& error);
// The lengths are totals as the caller counts them; nothing here adds up successive calls.
void postDownloadProgressNotificationForPDF(const QVariant& file, const ZRManagedObject* object, qint64 expected,
                                            qint64 received);
void postDownloadProgressNotificationForHTML(const QVariant& file, const ZRManagedObject* object, qint64 expected,
                                             qint64 received);
void postDownloadSuccessNotificationForPDF(const QVariant& file, const ZRManagedObject* object);
void postDownloadSuccessNotificationForHTML(const QVariant& file, const ZRManagedObject* object);
void postDownloadSuccessNotificationForWebarchive(const QVariant& file, const ZRManagedObject* object);
// As with the other failures, a null record does not hold the notification back.
void postDownloadFailureNotificationForAltmetricsData(const QVariant& record, const ZRManagedObject* object,
                                                      const ZRError& error);
void postDownloadSuccessNotificationForAltmetricsData(const QVariant& record, const ZRManagedObject* object);
// {ZRTomelyDataRetrievedFromCacheKey: cached, ZRTomelyOperationSourceKey: the
// source (when not empty), ZRTomelyUUIDKey: the publication's uuid}, and the
// error for the failure.
void postSuccessNotificationForFetchingRelatedArticles(const ZRManagedObject* publication,
                                                       const QVariant& relatedArticles, bool cached,
                                                       const QString& sourceIdentifier);
// The error is added only when set. A null publication is allowed and leaves the uuid out, so
// observers can't assume they can tell which publication was meant.
void postFailureNotificationForFetchingRelatedArticles(const ZRManagedObject* publication,
                                                       const QVariant& relatedArticles, bool cached,
                                                       const QString& sourceIdentifier, const ZRError& error);

} // namespace zr::fetch

// Observers of the fetch notifications of each fetcher kind; add…Observer
// registers one, for any sender, in the default notification centre under
// the observer's address (remove it with removeObserver(observer)).
class ZRCrossRefFetcherNotificationObserver {
public:
    // The destructor does not unregister. The notification centre's handlers hold the bare
    // pointer, so removeObserver has to come before the observer goes away.
    virtual ~ZRCrossRefFetcherNotificationObserver() = default;
    // The handlers have empty bodies instead of being pure, so an observer overrides just the
    // outcomes it cares about; the others are still registered and do nothing.
    virtual void didFailToFetchCrossRefData(const ZRNotification&) { }
    virtual void didSucceedToFetchCrossRefData(const ZRNotification&) { }
};
// A class may implement several of these interfaces, but each base part has its own address. An
// observer added as a PDF observer is therefore registered under the address of that part, and
// removal should pass a pointer of the same interface type.
class ZRPDFFetcherNotificationObserver {
public:
    virtual ~ZRPDFFetcherNotificationObserver() = default;
    virtual void didFailToFetchPDF(const ZRNotification&) { }
    // May be called many times in one download, on the main thread when posted by the functions
    // above, so an override should be quick.
    virtual void didProgressToFetchPDF(const ZRNotification&) { }
    virtual void didSucceedToFetchPDF(const ZRNotification&) { }
};
class ZRHTMLFetcherNotificationObserver {
public:
    virtual ~ZRHTMLFetcherNotificationObserver() = default;
    virtual void didFailToFetchHTML(const ZRNotification&) { }
    virtual void didProgressToFetchHTML(const ZRNotification&) { }
    virtual void didSucceedToFetchHTML(const ZRNotification&) { }
};
class ZRWebarchiveFetcherNotificationObserver {
public:
    virtual ~ZRWebarchiveFetcherNotificationObserver() = default;
    virtual void didFailToFetchWebarchive(const ZRNotification&) { }
    virtual void didSucceedToFetchWebarchive(const ZRNotification&) { }
};
// Has no failure method because no failure notification is defined for the search. An observer
// that waits for a result needs another way to learn that none will come.
class ZRCrossRefSearchFetcherNotificationObserver {
public:
    virtual ~ZRCrossRefSearchFetcherNotificationObserver() = default;
    virtual void didSucceedToFetchCrossRefSearchData(const ZRNotification&) { }
};
class ZRAltmetricsFetcherNotificationObserver {
public:
    virtual ~ZRAltmetricsFetcherNotificationObserver() = default;
    virtual void didFailToFetchAltmetricsData(const ZRNotification&) { }
    virtual void didSucceedToFetchAltmetricsData(const ZRNotification&) { }
};
class ZRRelatedArticlesFetcherNotificationObserver {
public:
    virtual ~ZRRelatedArticlesFetcherNotificationObserver() = default;
    // The notification's object can be null or invalid here and in the success method, because
    // neither related-articles form checks it.
    virtual void didFailToFetchRelatedArticles(const ZRNotification&) { }
    virtual void didSucceedToFetchRelatedArticles(const ZRNotification&) { }
};

namespace zr::fetch {

// Registers both methods at once, for the fetches of every managed object. An observer interested
// in one object compares the uuid in the userInfo, which is absent when the poster gave no object.
void addCrossRefFetcherObserver(ZRCrossRefFetcherNotificationObserver* observer);
void addPDFFetcherObserver(ZRPDFFetcherNotificationObserver* observer);
void addHTMLFetcherObserver(ZRHTMLFetcherNotificationObserver* observer);
void addWebarchiveFetcherObserver(ZRWebarchiveFetcherNotificationObserver* observer);
// Separate from addCrossRefFetcherObserver: an observer that wants both the data and the search
// results has to implement both interfaces and be added twice.
void addCrossRefSearchFetcherObserver(ZRCrossRefSearchFetcherNotificationObserver* observer);
void addAltmetricsFetcherObserver(ZRAltmetricsFetcherNotificationObserver* observer);
// A null observer is ignored, as in the other add functions.
void addRelatedArticlesFetcherObserver(ZRRelatedArticlesFetcherNotificationObserver* observer);

} // namespace zr::fetch
