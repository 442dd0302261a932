/*
 * Builds HTML pages, tidies them through the web parser's own document reader, and records
 * notifications posted to the default centre while a recorder is in scope. A test creates its
 * recorder before starting the work, or the first notifications are missed.
 */
#pragma once

#include "ZRFoundation/fetch/parsers/ZRWebParser.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/fetch/core/FetchTestSupport.h"

#include <QStringList>

namespace zr::test::parsers {

// An article page around the given body and head markup.
inline QString articlePage(const QString& head, const QString& body)
{
    // Both values go in with one arg() call, so a %2 inside the head markup is not taken for the
    // body's place.
    return QStringLiteral("<!DOCTYPE html><html><head><title>Article</title>%1</head><body>%2</body></html>")
        .arg(head, body);
}

inline ZRXMLDocument tidiedPage(const QString& html)
{
    ZRError error;
    ZRXMLDocument document = ZRWebParserOperation::documentFromHTMLString(html, &error);
    EXPECT_FALSE(document.isNull()) << error.debugDescription().toStdString();
    return document;
}

// The notifications of the given names posted while it lives, in order.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QStringList& names)
    {
        for (const QString& name : names) {
            ZRNotificationCenter::defaultCenter().addObserver(
                this, name, {}, [this](const ZRNotification& note) { posted.append(note); });
        }
    }
    ~NotificationRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    // The observer callback holds this object's address, so a copy would not be registered itself.
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    QList<ZRNotification> posted;
};

} // namespace zr::test::parsers
