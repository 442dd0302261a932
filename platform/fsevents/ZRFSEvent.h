#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// Flags of a file-system event. The values are the ones the rest of the
// framework tests for (a root that moved is 0x20, an event about a file
// 0x10000); only the flags this platform can report are named.
enum ZRFSEventFlag : std::uint32_t {
    ZRFSEventFlagNone = 0,
    // Events were lost (the kernel queue overflowed); the folder must be looked
    // at again as a whole. Reported with the watched path.
    ZRFSEventFlagMustScanSubDirs = 0x01,
    ZRFSEventFlagKernelDropped = 0x04,
    // A watched folder, or a folder above it, was moved, renamed or removed.
    ZRFSEventFlagRootChanged = 0x20,
    // The file system of a watched path was unmounted.
    ZRFSEventFlagUnmount = 0x80,
    ZRFSEventFlagItemCreated = 0x100,
    ZRFSEventFlagItemRemoved = 0x200,
    // Permissions, owner, times or extended attributes changed.
    ZRFSEventFlagItemInodeMetaMod = 0x400,
    ZRFSEventFlagItemRenamed = 0x800,
    ZRFSEventFlagItemModified = 0x1000,
    ZRFSEventFlagItemIsFile = 0x10000,
    ZRFSEventFlagItemIsDir = 0x20000,
    ZRFSEventFlagItemIsSymlink = 0x40000,
};

// One change reported by a ZRFSEventObserver.
class ZRFSEvent {
public:
    ZRFSEvent() = default;
    ZRFSEvent(std::uint64_t eventId, QDateTime eventDate, QString eventPath, std::uint32_t eventFlags);
    static ZRFSEvent eventWithEventId(
        std::uint64_t eventId, const QDateTime& eventDate, const QString& eventPath, std::uint32_t eventFlags);

    // Grows through the life of the process; events of one observer arrive in
    // the order of their ids.
    std::uint64_t eventId() const { return m_eventId; }
    void setEventId(std::uint64_t eventId) { m_eventId = eventId; }
    // When the observer received the event, not when the change happened.
    const QDateTime& eventDate() const { return m_eventDate; }
    void setEventDate(const QDateTime& eventDate) { m_eventDate = eventDate; }
    // Without a trailing "/".
    const QString& eventPath() const { return m_eventPath; }
    void setEventPath(const QString& eventPath) { m_eventPath = eventPath; }
    // ZRFSEventFlag values or'ed together.
    std::uint32_t eventFlags() const { return m_eventFlags; }
    void setEventFlags(std::uint32_t eventFlags) { m_eventFlags = eventFlags; }

    // "<ZRFSEvent { eventId = %ld, eventPath = %@, eventFlags = %ld } >"
    QString description() const;

    friend bool operator==(const ZRFSEvent&, const ZRFSEvent&) = default;

private:
    std::uint64_t m_eventId = 0;
    QDateTime m_eventDate;
    QString m_eventPath;
    std::uint32_t m_eventFlags = 0;
};
