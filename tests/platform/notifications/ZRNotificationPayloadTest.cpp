/*
 * Checks that a map of user information survives encode and decode, and that both refuse what does
 * not fit the format. Both return an optional: an empty one means refusal, and the ZRError passed
 * in then carries the domain and the message. The first tests send maps through encode and back
 * through decode. The malformed bytes are mostly written by hand through craft and writeKey, since
 * encode would not produce them.
 */
#include "platform/notifications/ZRNotificationPayload.h"

#include "tests/platform/notifications/NotificationTestValues.h"

#include <QDataStream>
#include <QIODevice>
#include <QUrl>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ZRNotificationPayload, EveryPropertyListKindComesBackWithItsType)
{
    const QVariantMap original = zr::test::everyPropertyListKind();
    ZRError error;
    const std::optional<QByteArray> bytes = ZRNotificationPayload::encode(original, &error);
    ASSERT_TRUE(bytes) << error.debugDescription().toStdString();
    const std::optional<QVariantMap> decoded = ZRNotificationPayload::decode(*bytes, &error);
    ASSERT_TRUE(decoded) << error.debugDescription().toStdString();
    zr::test::expectSameValue(original, *decoded, QStringLiteral("userInfo"));
}

TEST(ZRNotificationPayload, NoUserInformationIsNoBytes)
{
    // An empty map gives an optional that holds zero bytes, so success must be tested on the
    // optional and not on the length.
    const std::optional<QByteArray> bytes = ZRNotificationPayload::encode({});
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->isEmpty());
    const std::optional<QVariantMap> decoded = ZRNotificationPayload::decode(QByteArray());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEmpty());
}

TEST(ZRNotificationPayload, RelatedTypesArriveAsTheirPropertyListKind)
{
    // The quarter second shows that milliseconds are kept. At an offset of 3600 seconds the same
    // instant reads 13:00:00.250, and it is expected back as 12:00:00.250 UTC.
    const QDateTime instant(QDate(2020, 2, 29), QTime(12, 0, 0, 250), Qt::UTC);
    // Sent and received differ in type on purpose: a short comes back as int, a long as qlonglong,
    // a hash as a map.
    const struct {
        const char* label;
        QVariant sent;
        QVariant received;
    } cases[] = {
        {"string list", QStringList{QStringLiteral("a"), QStringLiteral("b")},
            QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"hash", QVariantHash{{QStringLiteral("k"), 1}}, QVariantMap{{QStringLiteral("k"), 1}}},
        {"short", QVariant::fromValue<short>(-7), -7},
        {"long", QVariant::fromValue<long>(-8), qlonglong(-8)},
        {"unsigned long", QVariant::fromValue<unsigned long>(9), qulonglong(9)},
        {"date with an offset", instant.toOffsetFromUtc(3600), instant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<QByteArray> bytes = ZRNotificationPayload::encode({{QStringLiteral("v"), c.sent}});
        ASSERT_TRUE(bytes);
        const std::optional<QVariantMap> decoded = ZRNotificationPayload::decode(*bytes);
        ASSERT_TRUE(decoded);
        zr::test::expectSameValue(c.received, decoded->value(QStringLiteral("v")), QStringLiteral("v"));
    }
}

TEST(ZRNotificationPayload, RefusesValuesThatAreNotPropertyListsAndSaysWhere)
{
    // Starts with one list and wraps it maximumDepth times, so maximumDepth + 1 lists lie around
    // the number.
    QVariant deep = QVariantList{1};
    for (int i = 0; i < ZRNotificationPayload::maximumDepth; ++i)
        deep = QVariantList{deep};
    // The path in the message names a map key after a dot and a list position in brackets, counted
    // from zero: in userInfo.a[1].b the integer at a[0] passes and the map after it holds the URL.
    const struct {
        const char* label;
        QVariantMap userInfo;
        const char* where;
    } cases[] = {
        {"url inside a list inside a map",
            {{QStringLiteral("a"), QVariantList{1, QVariantMap{{QStringLiteral("b"), QUrl(QStringLiteral("x:y"))}}}}},
            "userInfo.a[1].b holds a value of type QUrl"},
        {"no value", {{QStringLiteral("gap"), QVariant()}}, "userInfo.gap holds a value of type (none)"},
        {"invalid date", {{QStringLiteral("when"), QDateTime()}}, "userInfo.when is an invalid date"},
        {"too deep", {{QStringLiteral("deep"), deep}}, "nested deeper than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZRError error;
        EXPECT_FALSE(ZRNotificationPayload::encode(c.userInfo, &error));
        EXPECT_EQ(error.domain(), QStringLiteral("ZRNotificationPayload"));
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.where)))
            << error.localizedDescription().toStdString();
    }
}

// The callback fills the stream, so each case reads as the sequence of its fields. The byte order
// is set before the callback runs because the counts and lengths are multi-byte numbers.
QByteArray craft(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    write(stream);
    return bytes;
}

// A key has no tag in front of it, just its length in bytes and then the raw bytes: "k" becomes 00
// 00 00 01 6B.
void writeKey(QDataStream& stream, const QByteArray& key)
{
    stream << quint32(key.size());
    stream.writeRawData(key.constData(), int(key.size()));
}

// The type matters: streaming a quint8 writes one byte, while a plain int would write four and
// shift all that follows.
constexpr quint8 format = 1, tagString = 1, tagBool = 2, tagArray = 11, tagDictionary = 12;

TEST(ZRNotificationPayload, RefusesMalformedBytes)
{
    const QByteArray valid = *ZRNotificationPayload::encode({{QStringLiteral("k"), true}});
    // Apart from its one fault each entry keeps to the layout: format byte, dictionary tag, entry
    // count, then key, value tag and value for each entry.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"unknown format", craft([](QDataStream& s) { s << quint8(2) << tagDictionary << quint32(0); })},
        {"top level not a dictionary", craft([](QDataStream& s) { s << format << tagString << quint32(0); })},
        {"unknown tag", craft([](QDataStream& s) {
             s << format << tagDictionary << quint32(1);
             writeKey(s, "k");
             s << quint8(99);
         })},
        {"forged count", craft([](QDataStream& s) { s << format << tagDictionary << quint32(0xFFFFFFFF); })},
        {"string longer than the bytes", craft([](QDataStream& s) {
             // The key claims 1000 bytes but three follow, so the length has to be checked against
             // what is left.
             s << format << tagDictionary << quint32(1) << quint32(1000) << quint8('k') << tagBool << quint8(1);
         })},
        {"trailing bytes", valid + QByteArray(1, '\0')},
        {"repeated key", craft([](QDataStream& s) {
             // The count of two is right, so the repetition is the sole fault. The two values
             // differ, and keeping either would silently lose the other.
             s << format << tagDictionary << quint32(2);
             writeKey(s, "k");
             s << tagBool << quint8(1);
             writeKey(s, "k");
             s << tagBool << quint8(0);
         })},
        {"boolean out of range", craft([](QDataStream& s) {
             s << format << tagDictionary << quint32(1);
             writeKey(s, "k");
             s << tagBool << quint8(2);
         })},
        {"nested too deep", craft([](QDataStream& s) {
             s << format << tagDictionary << quint32(1);
             writeKey(s, "k");
             // Each array announces one element and the innermost holds a boolean, so the bytes
             // are complete and just the depth is wrong.
             for (int i = 0; i < ZRNotificationPayload::maximumDepth + 5; ++i)
                 s << tagArray << quint32(1);
             s << tagBool << quint8(1);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZRError error;
        EXPECT_FALSE(ZRNotificationPayload::decode(c.bytes, &error));
        EXPECT_EQ(error.domain(), QStringLiteral("ZRNotificationPayload"));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
}

TEST(ZRNotificationPayload, RefusesEveryTruncation)
{
    const QByteArray full = *ZRNotificationPayload::encode(zr::test::everyPropertyListKind());
    // Starts at 1 because zero bytes are valid and decode to an empty map.
    for (qsizetype length = 1; length < full.size(); ++length)
        EXPECT_FALSE(ZRNotificationPayload::decode(full.left(length))) << "accepted the first " << length << " bytes";
    // Accepting the whole payload shows that the refusals above come from the missing bytes.
    EXPECT_TRUE(ZRNotificationPayload::decode(full));
}

} // namespace
