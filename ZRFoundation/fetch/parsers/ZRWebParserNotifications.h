#pragma once

#include "platform/core/ZRError.h"

#include <QString>
#include <QVariant>

class ZRManagedObject;
class ZRNotification;

// The names of the web parsers' notifications.
inline const QString ZRTomelyParseHTMLForDOIDidSucceedNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForDOIDidSucceed_Notification");
inline const QString ZRTomelyParseHTMLForDOIDidFailNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForDOIDidFail_Notification");
inline const QString ZRTomelyParseHTMLForDublinCoreDataDidSucceedNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForDublinCoreDataDidSucceed_Notification");
inline const QString ZRTomelyParseHTMLForDublinCoreDataDidFailNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForDublinCoreDataDidFail_Notification");
inline const QString ZRTomelyParseHTMLForPDFURLDidSucceedNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForPDFURLDidSucceed_Notification");
inline const QString ZRTomelyParseHTMLForPDFURLDidFailNotification
    = QStringLiteral("ZR_Tomely_ParseHTMLForPDFURLDidFail_Notification");

// Posting them, on the main thread, with what was found as object. The
// success forms post nothing without data and carry {ZRTomelyUUIDKey: the
// publication's uuid} when a publication is given; the failure forms carry
// the uuid and the error, each only when present, and no userInfo when
// neither is.
namespace zr::fetch {

void postHTMLParsingSuccessNotificationForDOI(const QString& doi, const ZRManagedObject* publication);
void postHTMLParsingFailureNotificationForDOI(
    const QString& doi, const ZRManagedObject* publication, const ZRError& error);
void postHTMLParsingSuccessNotificationForDublinCoreData(
    const QVariant& publications, const ZRManagedObject* publication);
void postHTMLParsingFailureNotificationForDublinCoreData(
    const QVariant& publications, const ZRManagedObject* publication, const ZRError& error);
void postHTMLParsingSuccessNotificationForPDFURL(const QUrl& url, const ZRManagedObject* publication);
void postHTMLParsingFailureNotificationForPDFURL(
    const QUrl& url, const ZRManagedObject* publication, const ZRError& error);

} // namespace zr::fetch

// Observers of the parse notifications of one parser kind; add…Observer
// registers one for any sender in the default notification centre under the
// observer's address (remove it with removeObserver(observer)).
class ZRWebParserDOINotificationObserver {
public:
    virtual ~ZRWebParserDOINotificationObserver() = default;
    virtual void didFailToParseHTMLForDOI(const ZRNotification&) { }
    virtual void didSucceedToParseHTMLForDOI(const ZRNotification&) { }
};
class ZRWebParserDublinCoreNotificationObserver {
public:
    virtual ~ZRWebParserDublinCoreNotificationObserver() = default;
    virtual void didFailToParseHTMLForDublinCoreData(const ZRNotification&) { }
    virtual void didSucceedToParseHTMLForDublinCoreData(const ZRNotification&) { }
};
class ZRWebParserPDFNotificationObserver {
public:
    virtual ~ZRWebParserPDFNotificationObserver() = default;
    virtual void didFailToParseHTMLForPDFURL(const ZRNotification&) { }
    virtual void didSucceedToParseHTMLForPDFURL(const ZRNotification&) { }
};

namespace zr::fetch {

void addWebParserDOIObserver(ZRWebParserDOINotificationObserver* observer);
void addWebParserDublinCoreObserver(ZRWebParserDublinCoreNotificationObserver* observer);
void addWebParserPDFObserver(ZRWebParserPDFNotificationObserver* observer);

} // namespace zr::fetch
