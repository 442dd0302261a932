/*
 * Builds file-system event values and renders them as one line of text.
 */
#include "platform/fsevents/ZRFSEvent.h"

#include <utility>

// Date and path are taken by value and moved into place, so a caller passing temporaries pays for
// no copy.
ZRFSEvent::ZRFSEvent(std::uint64_t eventId, QDateTime eventDate, QString eventPath, std::uint32_t eventFlags)
    : m_eventId(eventId)
    , m_eventDate(std::move(eventDate))
    , m_eventPath(std::move(eventPath))
    , m_eventFlags(eventFlags)
{ }

ZRFSEvent ZRFSEvent::eventWithEventId(
    std::uint64_t eventId, const QDateTime& eventDate, const QString& eventPath, std::uint32_t eventFlags)
{
    return ZRFSEvent(eventId, eventDate, eventPath, eventFlags);
}

QString ZRFSEvent::description() const
{
    // Flags print in decimal: a created file, 0x10100, shows as 65792.
    return QStringLiteral("<ZRFSEvent { eventId = %1, eventPath = %2, eventFlags = %3 } >")
        .arg(m_eventId)
        .arg(m_eventPath)
        .arg(m_eventFlags);
}
