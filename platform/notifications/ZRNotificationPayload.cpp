/*
 * Turns a user-information dictionary into a tagged byte string and back. Encoding passes through
 * a Writer, which recurses over nested containers and carries the path of the current value so
 * that a refusal can name it. Decoding passes through a Reader, which checks the format byte and
 * the top-level tag, then recurses tag by tag and refuses leftover bytes. Both keep a failure text
 * that the public functions wrap in a ZRError, and both must agree on tags, stream settings and
 * nesting limit. An empty dictionary and an empty byte array stand for each other and bypass both
 * classes.
 */
#include "platform/notifications/ZRNotificationPayload.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QVariantHash>
#include <QVariantList>

namespace {

const QString errorDomain = QStringLiteral("ZRNotificationPayload");
constexpr qint64 unsupportedValueError = 1;
constexpr qint64 malformedPayloadError = 2;
// Written as the first byte. The Reader refuses any other value, so a changed layout needs a new
// number here.
constexpr quint8 formatVersion = 1;

// These numbers travel in the payload, running from 1 for a string to 12 for a dictionary.
// Inserting or reordering entries would change what bytes already sent mean, so new tags belong at
// the end.
enum Tag : quint8 {
    TagString = 1,
    TagBool,
    TagInt32,
    TagUInt32,
    TagInt64,
    TagUInt64,
    TagDouble,
    TagFloat,
    TagDate,
    TagData,
    TagArray,
    TagDictionary,
};

// Appends to a byte array it does not own, which must outlive it. The write methods that return
// bool stop at the first refusal and leave its reason in m_failure; the bytes written up to then
// are incomplete and must be dropped.
class Writer {
public:
    explicit Writer(QByteArray* bytes)
        : m_stream(bytes, QIODevice::WriteOnly)
    {
        // The three settings have to match those in the Reader's constructor, or numbers would be
        // read with another width or byte order.
        m_stream.setVersion(QDataStream::Qt_6_4);
        m_stream.setByteOrder(QDataStream::BigEndian);
        m_stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    }

    const QString& failure() const { return m_failure; }

    void writeHeader() { m_stream << formatVersion; }

    // Writes the tag, the entry count and then each key with its value. A QVariantMap iterates in
    // key order, so equal dictionaries give equal bytes. Each value goes one level deeper, and its
    // path grows by a dot and the key, as in "userInfo.Documents".
    bool writeDictionary(const QVariantMap& map, const QString& path, int depth)
    {
        if (!enter(path, depth))
            return false;
        m_stream << TagDictionary << static_cast<quint32>(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeBytes(it.key().toUtf8());
            if (!writeValue(it.value(), path + QLatin1Char('.') + it.key(), depth + 1))
                return false;
        }
        return true;
    }

private:
    bool enter(const QString& path, int depth)
    {
        // The top dictionary has depth 0, so depths 0 to 63 pass and a container at depth 64 is
        // refused. Plain values never come through here and may sit inside the deepest container.
        if (depth < ZRNotificationPayload::maximumDepth)
            return true;
        m_failure
            = QStringLiteral("%1 is nested deeper than %2 levels").arg(path).arg(ZRNotificationPayload::maximumDepth);
        return false;
    }

    // The length counts bytes, not characters: a key "é" is two bytes in UTF-8 and is written with
    // length 2. An empty array is just a length of 0.
    void writeBytes(const QByteArray& bytes)
    {
        m_stream << static_cast<quint32>(bytes.size());
        m_stream.writeRawData(bytes.constData(), static_cast<int>(bytes.size()));
    }

    bool writeList(const QVariantList& list, const QString& path, int depth)
    {
        if (!enter(path, depth))
            return false;
        m_stream << TagArray << static_cast<quint32>(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!writeValue(list.at(i), QStringLiteral("%1[%2]").arg(path).arg(i), depth + 1))
                return false;
        }
        return true;
    }

    // The exact meta type of the variant picks the tag, with no conversion between kinds: the
    // string "1" stays a string and does not become a number. Containers recurse with the depth
    // they were given, since the caller has already counted the step down.
    bool writeValue(const QVariant& value, const QString& path, int depth)
    {
        switch (value.metaType().id()) {
        case QMetaType::QString:
            m_stream << TagString;
            writeBytes(value.toString().toUtf8());
            return true;
        case QMetaType::Bool:
            m_stream << TagBool << static_cast<quint8>(value.toBool() ? 1 : 0);
            return true;
        // These narrow integers fit into 32 signed bits, so a quint16 of 65535 keeps its value.
        // They come back as int, not as the narrow type.
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Char:
            m_stream << TagInt32 << static_cast<qint32>(value.toInt());
            return true;
        case QMetaType::UInt:
            m_stream << TagUInt32 << static_cast<quint32>(value.toUInt());
            return true;
        // The width of long depends on the platform, so it takes the 64-bit tag and comes back as
        // qlonglong.
        case QMetaType::LongLong:
        case QMetaType::Long:
            m_stream << TagInt64 << static_cast<qint64>(value.toLongLong());
            return true;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            m_stream << TagUInt64 << static_cast<quint64>(value.toULongLong());
            return true;
        case QMetaType::Double:
            m_stream << TagDouble << value.toDouble();
            return true;
        case QMetaType::Float:
            // Written as a double so no precision setting of the stream can round it.
            m_stream << TagFloat << static_cast<double>(value.toFloat());
            return true;
        case QMetaType::QDateTime: {
            // Milliseconds since the epoch name an instant. The time zone of the date is not
            // written, and an invalid date has no such number, so it is refused first.
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                m_failure = QStringLiteral("%1 is an invalid date").arg(path);
                return false;
            }
            m_stream << TagDate << static_cast<qint64>(date.toMSecsSinceEpoch());
            return true;
        }
        case QMetaType::QByteArray:
            m_stream << TagData;
            writeBytes(value.toByteArray());
            return true;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return writeList(value.toList(), path, depth);
        case QMetaType::QVariantMap:
            return writeDictionary(value.toMap(), path, depth);
        case QMetaType::QVariantHash: {
            // Copying into a map lets one method write both kinds and replaces the hash's
            // arbitrary order by key order.
            const QVariantHash hash = value.toHash();
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
            return writeDictionary(map, path, depth);
        }
        default:
            // An invalid QVariant ends here too and is reported as "(none)". The two-argument form
            // of arg fills both places in one pass, so a percent sign in a key cannot be taken for
            // a placeholder.
            m_failure
                = QStringLiteral("%1 holds a value of type %2, which is not a property-list value")
                      .arg(path,
                          value.isValid() ? QString::fromUtf8(value.metaType().name()) : QStringLiteral("(none)"));
            return false;
        }
    }

    QDataStream m_stream;
    QString m_failure;
};

// Parses one payload with a single forward pass. Each read is followed by a check before its value
// is used, and a failure travels up as nullopt through the recursion, with the reason in
// m_failure.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes)
        , m_stream(bytes)
    {
        m_stream.setVersion(QDataStream::Qt_6_4);
        m_stream.setByteOrder(QDataStream::BigEndian);
        m_stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    }

    const QString& failure() const { return m_failure; }

    // The tag of the top level is read here instead of through readValue, so that a payload
    // holding, say, a bare string gets its own message before its body is read.
    std::optional<QVariantMap> readPayload()
    {
        quint8 version = 0;
        m_stream >> version;
        if (!ok(QStringLiteral("the format byte")))
            return std::nullopt;
        if (version != formatVersion)
            return fail(QStringLiteral("unknown format %1").arg(version));
        quint8 tag = 0;
        m_stream >> tag;
        if (!ok(QStringLiteral("the top level")))
            return std::nullopt;
        if (tag != TagDictionary)
            return fail(QStringLiteral("the top level is not a dictionary"));
        const std::optional<QVariant> top = readBody(tag, 0);
        if (!top)
            return std::nullopt;
        // One dictionary must fill the payload exactly; anything after it makes the whole payload
        // malformed.
        if (!m_stream.atEnd())
            return fail(QStringLiteral("%1 bytes follow the dictionary").arg(remaining()));
        return top->toMap();
    }

private:
    // Measured from the stream's device, so it is right after raw reads as well as after typed
    // ones: 10 bytes with the position at 6 leave 4.
    qint64 remaining() const { return m_bytes.size() - m_stream.device()->pos(); }

    // Keeps the first reason, which is the closest to the cause. Returning nullopt_t lets callers
    // write "return fail(...)" whatever optional they return.
    std::nullopt_t fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        return std::nullopt;
    }

    // A QDataStream keeps its error status until it is reset, so one check after a read also
    // covers the reads before it.
    bool ok(const QString& what)
    {
        if (m_stream.status() == QDataStream::Ok)
            return true;
        fail(QStringLiteral("it ends inside %1").arg(what));
        return false;
    }

    // A count may not promise more elements than bytes remain (each takes at
    // least one), so a forged count cannot make us allocate.
    std::optional<quint32> readCount(qint64 minimumElementSize)
    {
        quint32 count = 0;
        m_stream >> count;
        if (!ok(QStringLiteral("a length")))
            return std::nullopt;
        // The product is taken in 64 bits, where the largest count times 5 cannot overflow. A
        // dictionary claiming 2 entries needs 10 bytes, so it is refused when 9 are left.
        if (static_cast<qint64>(count) * minimumElementSize > remaining()) {
            fail(QStringLiteral("a length of %1 exceeds the %2 bytes left").arg(count).arg(remaining()));
            return std::nullopt;
        }
        return count;
    }

    std::optional<QByteArray> readBytes()
    {
        const std::optional<quint32> size = readCount(1);
        if (!size)
            return std::nullopt;
        // readCount has already bounded the size by the bytes left, so this buffer is never larger
        // than the payload itself.
        QByteArray bytes(static_cast<qsizetype>(*size), Qt::Uninitialized);
        if (m_stream.readRawData(bytes.data(), static_cast<int>(*size)) != static_cast<int>(*size)) {
            fail(QStringLiteral("it ends inside a string or data value"));
            return std::nullopt;
        }
        return bytes;
    }

    // T decides both how many bytes are read and which type the variant gets, so a qint64 comes
    // back as qlonglong.
    template <class T> std::optional<QVariant> readNumber()
    {
        T number{};
        m_stream >> number;
        if (!ok(QStringLiteral("a number")))
            return std::nullopt;
        return QVariant::fromValue(number);
    }

    std::optional<QVariant> readValue(int depth)
    {
        quint8 tag = 0;
        m_stream >> tag;
        if (!ok(QStringLiteral("a value")))
            return std::nullopt;
        return readBody(tag, depth);
    }

    // Kept apart from readValue because readPayload has already consumed the tag. The depth is
    // that of the value itself and matters only for arrays and dictionaries.
    std::optional<QVariant> readBody(quint8 tag, int depth)
    {
        switch (tag) {
        case TagString: {
            const std::optional<QByteArray> bytes = readBytes();
            if (!bytes)
                return std::nullopt;
            return QVariant(QString::fromUtf8(*bytes));
        }
        case TagBool: {
            quint8 flag = 0;
            m_stream >> flag;
            if (!ok(QStringLiteral("a boolean")))
                return std::nullopt;
            // Just 0 and 1 are written for a boolean, so another byte shows a malformed payload.
            if (flag > 1)
                return fail(QStringLiteral("a boolean holds %1").arg(flag));
            return QVariant(flag == 1);
        }
        case TagInt32:
            return readNumber<qint32>();
        case TagUInt32:
            return readNumber<quint32>();
        case TagInt64:
            return readNumber<qint64>();
        case TagUInt64:
            return readNumber<quint64>();
        case TagDouble:
            return readNumber<double>();
        case TagFloat: {
            double number = 0;
            m_stream >> number;
            if (!ok(QStringLiteral("a number")))
                return std::nullopt;
            // Widening a float to double is exact, so narrowing it again gives the number that was
            // written.
            return QVariant(static_cast<float>(number));
        }
        case TagDate: {
            qint64 milliseconds = 0;
            m_stream >> milliseconds;
            if (!ok(QStringLiteral("a date")))
                return std::nullopt;
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
            if (!date.isValid())
                return fail(QStringLiteral("a date is out of range"));
            return QVariant(date);
        }
        case TagData: {
            const std::optional<QByteArray> bytes = readBytes();
            if (!bytes)
                return std::nullopt;
            return QVariant(*bytes);
        }
        case TagArray: {
            // The same limit as in the Writer, tested before the elements are read, so it also
            // bounds how deep this recursion goes.
            if (depth >= ZRNotificationPayload::maximumDepth)
                return fail(QStringLiteral("it nests deeper than %1 levels").arg(ZRNotificationPayload::maximumDepth));
            const std::optional<quint32> count = readCount(1);
            if (!count)
                return std::nullopt;
            QVariantList list;
            list.reserve(static_cast<qsizetype>(*count));
            for (quint32 i = 0; i < *count; ++i) {
                std::optional<QVariant> element = readValue(depth + 1);
                if (!element)
                    return std::nullopt;
                list.append(std::move(*element));
            }
            return QVariant(list);
        }
        case TagDictionary: {
            if (depth >= ZRNotificationPayload::maximumDepth)
                return fail(QStringLiteral("it nests deeper than %1 levels").arg(ZRNotificationPayload::maximumDepth));
            // A key length (4 bytes) and a value tag (1) at the least.
            const std::optional<quint32> count = readCount(5);
            if (!count)
                return std::nullopt;
            QVariantMap map;
            for (quint32 i = 0; i < *count; ++i) {
                const std::optional<QByteArray> key = readBytes();
                if (!key)
                    return std::nullopt;
                std::optional<QVariant> element = readValue(depth + 1);
                if (!element)
                    return std::nullopt;
                map.insert(QString::fromUtf8(*key), std::move(*element));
            }
            // Inserting an existing key replaces its value, so a repeat shows as a smaller map:
            // two entries named "a" give size 1 against a count of 2.
            if (map.size() != static_cast<qsizetype>(*count))
                return fail(QStringLiteral("a dictionary repeats a key"));
            return QVariant(map);
        }
        default:
            return fail(QStringLiteral("unknown value tag %1").arg(tag));
        }
    }

    // A reference, not a copy: the byte array passed to the constructor must outlive the Reader.
    const QByteArray& m_bytes;
    QDataStream m_stream;
    QString m_failure;
};

} // namespace

std::optional<QByteArray> ZRNotificationPayload::encode(const QVariantMap& userInfo, ZRError* error)
{
    QByteArray bytes;
    // The early return leaves out even the format byte, which decode relies on when it takes zero
    // bytes for an empty dictionary.
    if (userInfo.isEmpty())
        return bytes;
    Writer writer(&bytes);
    writer.writeHeader();
    if (!writer.writeDictionary(userInfo, QStringLiteral("userInfo"), 0)) {
        zrSetError(error,
            ZRError(errorDomain, unsupportedValueError,
                QStringLiteral("The user information cannot cross processes: %1").arg(writer.failure())));
        return std::nullopt;
    }
    return bytes;
}

// A failure returns nullopt and never a partly filled dictionary; the reason goes to `error`.
std::optional<QVariantMap> ZRNotificationPayload::decode(const QByteArray& bytes, ZRError* error)
{
    if (bytes.isEmpty())
        return QVariantMap();
    Reader reader(bytes);
    std::optional<QVariantMap> map = reader.readPayload();
    if (!map) {
        zrSetError(error,
            ZRError(errorDomain, malformedPayloadError,
                QStringLiteral("Malformed notification user information: %1").arg(reader.failure())));
    }
    return map;
}
