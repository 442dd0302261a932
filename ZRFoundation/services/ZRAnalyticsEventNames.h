#pragma once

#include <QString>

// The notification through which any part of the framework hands a usage
// event to the analytics recorder, and the keys of its user information. The
// values are spelled as the recorder has always read them.
inline const QString ZRAnalyticsEventNotification = QStringLiteral("ZRAnalyiticsEventNotification");
// The event's name (text, required).
inline const QString ZRAnalyticsEventNameKey = QStringLiteral("ZRAnalyiticsEventNameKey");
// The event's properties (a map, optional).
inline const QString ZRAnalyticsEventPropertiesKey = QStringLiteral("ZRAnalyiticsEventPropertiesKey");
// A profile counter raised by 1 with the event (text, optional).
inline const QString ZRAnalyticsProfileNameKey = QStringLiteral("ZRAnalyiticsProfileNameKey");
// Profile properties set once the event is handed over (a map, optional).
inline const QString ZRAnalyticsEventSetKey = QStringLiteral("ZRAnalyiticsEventSetKey");
