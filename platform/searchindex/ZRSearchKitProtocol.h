#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The requests between the framework's index-server client and the index
// server program: the names and keys both sides use, the framing of one
// message on the server's local socket, and where that socket lives.
//
// Each message is a frame: a 4-byte big-endian length, then that many bytes
// of a notification payload (ZRNotificationPayload) holding the message's
// name, its object (a string, absent when none) and its user information.
// Answers go back on the connection that asked.
namespace zr::searchindex {

inline const QString ZRSearchKitIndexRequestNotificationName = QStringLiteral("ZRSearchKitIndexRequestNotification");
inline const QString ZRSearchKitPingNotificationName = QStringLiteral("ZRSearchKitServerPingNotification");
inline const QString ZRSearchKitPingBackNotificationName = QStringLiteral("ZRSearchKitServerPingBackNotification");
inline const QString ZRSearchKitTerminateNotificationName = QStringLiteral("ZRSearchKitTerminateNotification");
inline const QString ZRSearchKitServerDidFinishNotificationName = QStringLiteral("ZRSearchKitServerDidFinishNotification");
inline const QString ZRSearchKitServerDidFailNotificationName = QStringLiteral("ZRSearchKitServerDidFailNotification");
inline const QString ZRSearchKitServerDidDenyNotificationName = QStringLiteral("ZRSearchKitServerDidDenyNotification");

inline const QString ZRSearchKitOperationInfoTypeKey = QStringLiteral("Type");
inline const QString ZRSearchKitOperationInfoIndexPathKey = QStringLiteral("IndexPath");
inline const QString ZRSearchKitOperationInfoIndexNameKey = QStringLiteral("IndexName");
inline const QString ZRSearchKitOperationInfoDocumentPathKey = QStringLiteral("DocumentPath");
inline const QString ZRSearchKitOperationInfoDocumentPropertiesKey = QStringLiteral("DocumentProperties");
inline const QString ZRSearchKitOperationInfoTextFilePathKey = QStringLiteral("TextFilePath");
inline const QString ZRSearchKitOperationInfoFlushKey = QStringLiteral("Flush");
inline const QString ZRSearchKitOperationInfoAutoquitIntervalKey = QStringLiteral("AutoquitInterval");
inline const QString ZRSearchKitOperationInfoUUIDKey = QStringLiteral("UUID");

inline const QString ZRSearchKitOperationTypeAdd = QStringLiteral("Add");
inline const QString ZRSearchKitOperationTypeRemove = QStringLiteral("Remove");

// The server's program, as it is built beside the framework library.
inline const QString ZRSearchKitServerProgramName = QStringLiteral("tomely_index");
// The folder an index file must sit in, and the ending its name must have,
// for the server to touch it.
inline const QString ZRSearchKitIndexFolderName = QStringLiteral("Spotlight");
inline const QString ZRSearchKitIndexFileSuffix = QStringLiteral(".spotlightIndex");
// The name the server gives an index requested without one.
inline const QString ZRSearchKitDefaultIndexName = QStringLiteral("IADefaultIndex");

// Frames longer than this are refused and their connection closed.
inline constexpr qint64 maximumFrameSize = qint64(1) << 20;

inline const QString ProtocolErrorDomain = QStringLiteral("ZRSearchKitProtocol");

struct Message {
    QString name;
    // A string, or invalid for none.
    QVariant object;
    QVariantMap userInfo;

    bool operator==(const Message&) const = default;
};

// The frame of a message; none when the user information holds values that
// cannot travel, or the frame would pass maximumFrameSize.
std::optional<QByteArray> encodedFrame(const Message& message, ZRError* error = nullptr);

// Cuts the bytes of a connection into messages.
class FrameReader {
public:
    enum Result {
        NeedMore, // no whole frame yet
        Read, // one message was read
        Invalid, // the stream is broken (too long a frame, or an undecodable one): close it
    };

    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    Result next(Message* message, ZRError* error = nullptr);
    qsizetype bufferedSize() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// The folder of the server's socket and lock: "tomely" in XDG_RUNTIME_DIR,
// else "tomely-<uid>" in the temporary folder; made with mode 0700 when
// missing. Null with an error when it is not a folder of this user's that
// only this user may enter (a link, another owner, wider permissions).
QString serverFolder(ZRError* error = nullptr);
QString serverSocketPath(const QString& folder);
QString serverLockPath(const QString& folder);

// The user id of the process at the other end of a local socket; none when
// it cannot be told.
std::optional<uint> peerUserID(qintptr socketDescriptor);

// The 132 lower-case English words the server gives every index it creates.
const QStringList& englishStopWords();

// Whether the path may name an index file the server touches: absolute,
// without "." or ".." components, a name ending in ".spotlightIndex", in a folder
// named "Spotlight".
bool isAcceptableIndexPath(const QString& path);

} // namespace zr::searchindex
