/*
 * Tests the message framing between index client and server, the private folder that holds the
 * server's socket, and the rule for index paths. A frame is a four-byte big-endian length followed
 * by that many bytes of payload; encodedFrame builds it, and FrameReader collects appended bytes
 * until next can hand out a whole message. The folder test changes XDG_RUNTIME_DIR for the whole
 * process while it runs.
 */
#include "platform/searchindex/ZRSearchKitProtocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zr::searchindex;

TEST(ZRSearchKitProtocol, FramesCarryNameObjectAndUserInformation)
{
    // The user information mixes a string, a boolean and a nested map, so the comparison after the
    // round trip also covers the types of the values.
    const Message request{ZRSearchKitIndexRequestNotificationName, QStringLiteral("0F6A3D0E-1111-2222-3333-444455556666"),
                          {{ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeAdd},
                           {ZRSearchKitOperationInfoFlushKey, true},
                           {ZRSearchKitOperationInfoDocumentPropertiesKey, QVariantMap{{"uuid", "A"}}}}};
    const Message ping{ZRSearchKitPingNotificationName, {}, {}};
    const std::optional<QByteArray> first = encodedFrame(request);
    const std::optional<QByteArray> second = encodedFrame(ping);
    ASSERT_TRUE(first && second);

    // Frames arrive cut anywhere; the reader waits for whole ones.
    FrameReader reader;
    const QByteArray stream = *first + *second;
    Message message;
    QList<Message> read;
    // Feeding one byte at a time cuts the stream at each possible place, inside the length as well
    // as inside the payload.
    for (const char byte : stream) {
        reader.append(QByteArray(1, byte));
        while (reader.next(&message) == FrameReader::Read)
            read.append(message);
    }
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0), request);
    EXPECT_EQ(read.at(1).name, ZRSearchKitPingNotificationName);
    // A message sent without an object must come back with an invalid variant, not with an empty
    // string.
    EXPECT_FALSE(read.at(1).object.isValid());
    EXPECT_EQ(reader.next(&message), FrameReader::NeedMore);
}

TEST(ZRSearchKitProtocol, RefusesOversizedAndUndecodableFrames)
{
    Message message;
    {
        FrameReader reader;
        QByteArray header(4, Qt::Uninitialized);
        // Only the header is supplied, so the refusal must come from the announced length alone; a
        // reader that first waited for the payload would answer NeedMore.
        qToBigEndian<quint32>(quint32(maximumFrameSize + 1), header.data());
        reader.append(header);
        ZRError error;
        EXPECT_EQ(reader.next(&message, &error), FrameReader::Invalid);
        EXPECT_FALSE(error.isNull());
        // A broken stream stays broken, whatever follows.
        reader.append(*encodedFrame({ZRSearchKitPingNotificationName, {}, {}}));
        EXPECT_EQ(reader.next(&message), FrameReader::Invalid);
    }
    {
        FrameReader reader;
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian<quint32>(8, frame.data());
        // The hex escape ends before "g", which is no hex digit, so the literal is 1 + 7 = 8 bytes
        // and fills the announced length. The frame is therefore complete, and it is the decoding
        // that fails.
        frame.append(QByteArray("\x01garbage", 8));
        reader.append(frame);
        EXPECT_EQ(reader.next(&message), FrameReader::Invalid);
    }
    {
        // An empty payload is an empty dictionary: no name.
        FrameReader reader;
        reader.append(QByteArray(4, '\0'));
        EXPECT_EQ(reader.next(&message), FrameReader::Invalid);
    }
    // The value alone is as large as a whole frame may be, so the name and key push it over the
    // limit and no frame is produced.
    EXPECT_FALSE(encodedFrame({ZRSearchKitPingNotificationName, {}, {{"big", QByteArray(maximumFrameSize, 'x')}}}));
}

TEST(ZRSearchKitProtocol, TheServerFolderIsPrivateToThisUser)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = serverFolder();
    EXPECT_EQ(folder, runtime.filePath(QStringLiteral("tomely")));
    struct stat status {};
    // Nothing here creates the folder, so a successful stat shows that serverFolder did.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(serverSocketPath(folder), folder + QStringLiteral("/tomely_index.socket"));

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // An existing folder that others can read is refused with an error; its permissions are not
    // quietly tightened.
    ZRError error;
    EXPECT_TRUE(serverFolder(&error).isNull());
    EXPECT_FALSE(error.isNull());
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    // A link in the folder's place is refused even when it leads to a private folder.
    QDir(folder).removeRecursively();
    // QTemporaryDir makes its folder accessible to the owner alone, which leaves the link itself
    // as the only ground for refusal.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_TRUE(serverFolder().isNull());
    QFile::remove(folder);

    // Without the variable a folder of this user's in the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = serverFolder();
    EXPECT_EQ(fallback, QDir(QDir::tempPath()).filePath(QStringLiteral("tomely-%1").arg(::getuid())));
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ZRSearchKitProtocol, AcceptsOnlyIndexFilesInASpotlightFolder)
{
    // The path must be absolute, free of "." and ".." segments, directly inside a folder named
    // Spotlight, and end in a non-empty name plus ".spotlightIndex".
    // "Spotlight/../Spotlight/PDF.spotlightIndex" would resolve to a good place but is still
    // refused, while a doubled slash is tolerated.
    const struct {
        const char* path;
        bool acceptable;
    } cases[] = {
        {"/home/u/Library/Spotlight/PDF.spotlightIndex", true},
        {"/home/u/Library//Spotlight/All.spotlightIndex", true},
        {"Library/Spotlight/PDF.spotlightIndex", false},
        {"/home/u/Library/Spotlight/../../.bashrc", false},
        {"/home/u/Library/Spotlight/../Spotlight/PDF.spotlightIndex", false},
        {"/home/u/Library/Spotlight/./PDF.spotlightIndex", false},
        {"/home/u/Library/Other/PDF.spotlightIndex", false},
        {"/home/u/Library/Spotlight/PDF.sqlite", false},
        {"/home/u/Library/Spotlight/.spotlightIndex", false},
        {"/Spotlight/PDF.spotlightIndex", true},
        {"/PDF.spotlightIndex", false},
        {"", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(isAcceptableIndexPath(QString::fromUtf8(entry.path)), entry.acceptable) << entry.path;
}
