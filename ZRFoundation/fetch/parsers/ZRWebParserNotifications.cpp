/*
 * Connects the web parsers with whoever listens for their outcome. The posting functions pair a
 * notification name with the value found and leave the delivery to the general download
 * notifications. The registration functions translate the same names back into calls on an
 * observer object. A new kind of parse result needs both halves, with matching names.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QUrl>

namespace zr::fetch {

// An empty DOI becomes an invalid variant, which counts as no data, so no success is posted for
// it.
void postHTMLParsingSuccessNotificationForDOI(const QString& doi, const ZRManagedObject* publication)
{
    postDownloadSuccessNotification(
        ZRTomelyParseHTMLForDOIDidSucceedNotification, doi.isEmpty() ? QVariant() : QVariant(doi), publication);
}

// Here an empty DOI only means that the notification has no object; the failure is still posted.
void postHTMLParsingFailureNotificationForDOI(
    const QString& doi, const ZRManagedObject* publication, const ZRError& error)
{
    postDownloadFailureNotification(
        ZRTomelyParseHTMLForDOIDidFailNotification, doi.isEmpty() ? QVariant() : QVariant(doi), publication, error);
}

// The variant is passed through unchanged. The Dublin Core parser calls this only with a list that
// is not empty.
void postHTMLParsingSuccessNotificationForDublinCoreData(
    const QVariant& publications, const ZRManagedObject* publication)
{
    postDownloadSuccessNotification(
        ZRTomelyParseHTMLForDublinCoreDataDidSucceedNotification, publications, publication);
}

void postHTMLParsingFailureNotificationForDublinCoreData(
    const QVariant& publications, const ZRManagedObject* publication, const ZRError& error)
{
    postDownloadFailureNotification(
        ZRTomelyParseHTMLForDublinCoreDataDidFailNotification, publications, publication, error);
}

// An empty URL is turned into an invalid variant, just as an empty DOI is.
void postHTMLParsingSuccessNotificationForPDFURL(const QUrl& url, const ZRManagedObject* publication)
{
    postDownloadSuccessNotification(
        ZRTomelyParseHTMLForPDFURLDidSucceedNotification, url.isEmpty() ? QVariant() : QVariant(url), publication);
}

void postHTMLParsingFailureNotificationForPDFURL(
    const QUrl& url, const ZRManagedObject* publication, const ZRError& error)
{
    postDownloadFailureNotification(
        ZRTomelyParseHTMLForPDFURLDidFailNotification, url.isEmpty() ? QVariant() : QVariant(url), publication, error);
}

// A null observer is ignored. The handlers hold the raw pointer, so the observer has to be removed
// from the centre before it is destroyed. Both registrations use its address as key.
void addWebParserDOIObserver(ZRWebParserDOINotificationObserver* observer)
{
    if (!observer)
        return;
    auto& center = ZRNotificationCenter::defaultCenter();
    center.addObserver(observer, ZRTomelyParseHTMLForDOIDidFailNotification, {},
        [observer](const ZRNotification& note) { observer->didFailToParseHTMLForDOI(note); });
    center.addObserver(observer, ZRTomelyParseHTMLForDOIDidSucceedNotification, {},
        [observer](const ZRNotification& note) { observer->didSucceedToParseHTMLForDOI(note); });
}

// The same lifetime rule applies: the lambdas do not keep the observer alive.
void addWebParserDublinCoreObserver(ZRWebParserDublinCoreNotificationObserver* observer)
{
    if (!observer)
        return;
    auto& center = ZRNotificationCenter::defaultCenter();
    center.addObserver(observer, ZRTomelyParseHTMLForDublinCoreDataDidFailNotification, {},
        [observer](const ZRNotification& note) { observer->didFailToParseHTMLForDublinCoreData(note); });
    center.addObserver(observer, ZRTomelyParseHTMLForDublinCoreDataDidSucceedNotification, {},
        [observer](const ZRNotification& note) { observer->didSucceedToParseHTMLForDublinCoreData(note); });
}

// Registers failure and success separately, so an observer may override just the callback it
// needs; the defaults do nothing.
void addWebParserPDFObserver(ZRWebParserPDFNotificationObserver* observer)
{
    if (!observer)
        return;
    auto& center = ZRNotificationCenter::defaultCenter();
    center.addObserver(observer, ZRTomelyParseHTMLForPDFURLDidFailNotification, {},
        [observer](const ZRNotification& note) { observer->didFailToParseHTMLForPDFURL(note); });
    center.addObserver(observer, ZRTomelyParseHTMLForPDFURLDidSucceedNotification, {},
        [observer](const ZRNotification& note) { observer->didSucceedToParseHTMLForPDFURL(note); });
}

} // namespace zr::fetch
