/*
 * Builds the event that carries an XML text to Bookends; fields not set here keep the struct's
 * defaults, so no reply is awaited.
 */
#include "ZRFoundation/export/bookends/ZRAppEvent.h"

#include <QString>

ZRAppEvent ZRAppEvent::bookendsXMLEvent(const QString& xml)
{
    ZRAppEvent event;
    event.targetSignature = QByteArrayLiteral("BERB");
    event.eventClass = QByteArrayLiteral("TMLY");
    event.eventID = QByteArrayLiteral("dxml");
    event.parameterKeyword = QByteArrayLiteral("TEXT");
    event.parameterType = QByteArrayLiteral("TEXT");
    // QByteArray's own terminator is no part of its data.
    event.parameterData = xml.toUtf8();
    return event;
}
