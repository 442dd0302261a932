#pragma once

#include <QByteArray>

// A message to another application as a value: whom it is for (an
// application signature), its class and identifier, one text parameter and
// how it is sent. All codes are four-character codes.
struct ZRAppEvent {
    QByteArray targetSignature;
    QByteArray eventClass;
    QByteArray eventID;
    // The keyword and type of the one parameter ("TEXT", "TEXT") and its bytes.
    QByteArray parameterKeyword;
    QByteArray parameterType;
    QByteArray parameterData;
    bool waitsForReply = false;
    bool mayInteract = false;
    bool maySwitchLayer = true;
    bool normalPriority = true;
    bool defaultTimeout = true;

    bool operator==(const ZRAppEvent&) const = default;

    // The hand-over of an EndNote XML document to the Bookends reference
    // manager: for 'BERB', class 'TMLY', identifier 'dxml', the document as
    // UTF-8 text without a terminating zero, no reply, no interaction.
    static ZRAppEvent bookendsXMLEvent(const QString& xml);
};

// Delivers application events. Linux has no such service; the tests stand
// in a fake, and without a sender nothing can be delivered.
class ZRAppEventSender {
public:
    virtual ~ZRAppEventSender() = default;
    // 0 when the event was delivered, otherwise the failure's code.
    virtual int sendEvent(const ZRAppEvent& event) = 0;
};
