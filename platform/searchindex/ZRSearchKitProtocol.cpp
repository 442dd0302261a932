/*
 * Holds what both ends of the search service's local socket share: the framing of messages, the
 * private folder with the socket and lock paths, the check of who is at the other end, and the
 * rule for index paths. A message travels as a four-byte big-endian length followed by an encoded
 * map, written by encodedFrame and taken apart by FrameReader::next. The reader keeps unread bytes
 * between calls and, once it has refused a frame, stays refused.
 */
#include "platform/searchindex/ZRSearchKitProtocol.h"

#include "platform/notifications/ZRNotificationPayload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zr::searchindex {

namespace {

const QString nameKey = QStringLiteral("Name");
const QString objectKey = QStringLiteral("Object");
const QString userInfoKey = QStringLiteral("UserInfo");

ZRError protocolError(const QString& description)
{
    return ZRError(ProtocolErrorDomain, 1, description);
}

} // namespace

std::optional<QByteArray> encodedFrame(const Message& message, ZRError* error)
{
    QVariantMap envelope{{nameKey, message.name}, {userInfoKey, message.userInfo}};
    // The object travels as a string, the only type the reader accepts for it, and its key is left
    // out when there is none.
    if (message.object.isValid())
        envelope.insert(objectKey, message.object.toString());
    std::optional<QByteArray> payload = ZRNotificationPayload::encode(envelope, error);
    if (!payload)
        return std::nullopt;
    // The bound covers the payload without its four length bytes. The reader applies the same
    // bound, and a longer frame would end its stream for good.
    if (payload->size() > maximumFrameSize) {
        zrSetError(error, protocolError(QStringLiteral("The message is too long to send.")));
        return std::nullopt;
    }
    QByteArray frame(4, Qt::Uninitialized);
    // A payload of 300 bytes gets the prefix 00 00 01 2C and makes a frame of 304 bytes.
    qToBigEndian<quint32>(quint32(payload->size()), frame.data());
    frame.append(*payload);
    return frame;
}

// Takes at most one frame per call, so a caller repeats it until the answer is no longer Read.
// NeedMore leaves the buffer as it was, and `message` is written only for Read. After the first
// Invalid, later calls answer Invalid without setting `error` again.
FrameReader::Result FrameReader::next(Message* message, ZRError* error)
{
    if (m_broken)
        return Invalid;
    if (m_buffer.size() < 4)
        return NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Checked before waiting for the payload, so an oversized length is refused at once instead of
    // letting the buffer fill towards it.
    if (length > maximumFrameSize) {
        m_broken = true;
        m_buffer.clear();
        zrSetError(error, protocolError(QStringLiteral("A frame of %1 bytes passes the bound.").arg(length)));
        return Invalid;
    }
    if (m_buffer.size() < qsizetype(4 + length))
        return NeedMore;
    const QByteArray payload = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + length);
    const std::optional<QVariantMap> envelope = ZRNotificationPayload::decode(payload, error);
    const QVariant name = envelope ? envelope->value(nameKey) : QVariant();
    const QVariant object = envelope ? envelope->value(objectKey) : QVariant();
    const QVariant userInfo = envelope ? envelope->value(userInfoKey) : QVariant();
    // The name is required; object and user info may be missing, and missing user info becomes an
    // empty map.
    if (!envelope || name.typeId() != QMetaType::QString
        || (object.isValid() && object.typeId() != QMetaType::QString)
        || (userInfo.isValid() && userInfo.typeId() != QMetaType::QVariantMap)) {
        m_broken = true;
        m_buffer.clear();
        // `decode` was given `error` itself, so only a wrong shape is reported here.
        if (envelope)
            zrSetError(error, protocolError(QStringLiteral("The message is not of the expected shape.")));
        return Invalid;
    }
    message->name = name.toString();
    message->object = object;
    message->userInfo = userInfo.toMap();
    return Read;
}

QString serverFolder(ZRError* error)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const uid_t user = ::getuid();
    QString base;
    QString folder;
    // A relative value is ignored like an unset one. The fallback lies in a temporary folder that
    // users may share, hence the user id in the name.
    if (!runtime.isEmpty() && QFileInfo(QFile::decodeName(runtime)).isAbsolute()) {
        base = QFile::decodeName(runtime);
        folder = QDir(base).filePath(QStringLiteral("tomely"));
    } else {
        base = QDir::tempPath();
        folder = QDir(base).filePath(QStringLiteral("tomely-%1").arg(user));
    }
    const QByteArray encoded = QFile::encodeName(folder);
    // An existing folder is accepted at this point, since the checks below apply to it just as to
    // a new one. Only the last level is made; the base must exist.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        zrSetError(error, protocolError(QStringLiteral("Could not make the folder %1.").arg(folder)));
        return {};
    }
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test. The mask refuses access for group or others: 0700 leaves 0, while 0750 leaves 0050.
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user
        || (status.st_mode & 0077) != 0) {
        zrSetError(error, protocolError(QStringLiteral("The folder %1 is not a private folder of this user.").arg(folder)));
        return {};
    }
    return folder;
}

QString serverSocketPath(const QString& folder)
{
    return QDir(folder).filePath(ZRSearchKitServerProgramName + QStringLiteral(".socket"));
}

QString serverLockPath(const QString& folder)
{
    return QDir(folder).filePath(ZRSearchKitServerProgramName + QStringLiteral(".lock"));
}

// The kernel supplies these credentials, not the peer's messages. Failure is nullopt rather than a
// number, because 0 is a real user id.
std::optional<uint> peerUserID(qintptr socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return uint(credentials.uid);
}

const QStringList& englishStopWords()
{
    // Split once, on the first call. Each literal but the last must end in a space, or two words
    // would merge across the break; a double space would add an empty word.
    static const QStringList words = QString::fromLatin1(
        "a again all almost also although always among an and another any are as at be because been before "
        "being between both but by can could did do does done due during each either enough especially etc "
        "for found from further had has have having here how however i if in into is it its itself just kg "
        "km made mainly make may mg might ml mm most mostly must nearly neither no nor obtained of often on "
        "our overall perhaps quite rather really regarding seem seen several should show showed shown shows "
        "significantly since so some such than that the their theirs them then there therefore these they "
        "this those through thus to upon use used using various very was we were what when while with within "
        "without would which about")
                                         .split(QLatin1Char(' '));
    return words;
}

// Judges the text alone, without looking at the disk: an absolute path whose last component has
// the index suffix with something before it, directly inside a folder of the index folder's name.
bool isAcceptableIndexPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Also guards the look at the second-last component below, which a path such as "/x" does not
    // have.
    if (components.size() < 2)
        return false;
    for (const QString& component : components) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    const QString& name = components.last();
    return name.endsWith(ZRSearchKitIndexFileSuffix) && name.size() > ZRSearchKitIndexFileSuffix.size()
        && components.at(components.size() - 2) == ZRSearchKitIndexFolderName;
}

} // namespace zr::searchindex
