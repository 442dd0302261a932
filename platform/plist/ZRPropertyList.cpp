/*
 * Converts between QVariant trees and property lists through libplist, and reads JSON text into
 * the same QVariant shapes. Reading checks the size and nesting of the raw bytes, lets libplist
 * build a node tree, then copies that tree recursively into Qt values, so the result does not
 * depend on the tree's lifetime. Writing runs the other way: a recursive writer builds the tree,
 * carrying the path of the current value for error messages, and the finished tree is serialised
 * in one call. Numbers and dates beyond libplist's accessors take a detour through XML text in
 * both directions, so the two halves must change together.
 */
#include "platform/plist/ZRPropertyList.h"

#include "platform/plist/PropertyListShape.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QTime>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Frees a node together with everything below it, so a PlistPtr may own only a root or a node not
// yet attached to a container. Once a container takes a node, the pointer must be released or the
// node would be freed twice.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The format's reference date, 2001-01-01T00:00:00Z, in milliseconds since 1970.
constexpr qint64 referenceDateMSecs = 978307200000LL;

using zr::plist::maximumDepth;

// Shared by the writer, which recognises a UID by it, and the reader, which produces it; a round
// trip depends on both using the same key. As a namespace-scope object it may not be constructed
// yet when static initialisers elsewhere run, so reading and writing should not start from those.
const QString uidKey = QStringLiteral("CF$UID");

ZRError makeError(qint64 code, const QString& description)
{
    return ZRError::errorWithSender(ZRPropertyListErrorDomain, code, description);
}

// libplist 2.2 keeps 64-bit dates and integers inside but its setters and
// getters stop at 32-bit seconds and signed 64-bit integers. Its XML reader and
// writer handle the full range, so values beyond those limits pass through the
// XML text of a single node.
PlistPtr nodeFromXMLElement(const QByteArray& element)
{
    // The element is inserted without escaping, so callers pass only text they formatted
    // themselves from numbers or dates. The result is null when libplist cannot parse it.
    const QByteArray xml = "<plist version=\"1.0\">" + element + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return PlistPtr(node);
}

// Serialises one node as a document of its own. The text is copied before libplist's buffer is
// released, and is empty when no buffer was produced.
QByteArray xmlOfNode(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const QByteArray text(xml, xml ? qsizetype(length) : 0);
    if (xml)
        plist_to_xml_free(xml);
    return text;
}

// Matches the bare opening tag, without attributes, and takes the first occurrence, which suffices
// because the XML comes from a single scalar node. A missing tag gives empty text, which
// integerFromNode takes as not negative and dateFromNode turns into an invalid date.
QByteArray elementText(const QByteArray& xml, const char* tag)
{
    const QByteArray open = QByteArray("<") + tag + ">";
    const qsizetype start = xml.indexOf(open);
    const qsizetype end = xml.indexOf(QByteArray("</") + tag + ">");
    if (start < 0 || end < start)
        return {};
    return xml.mid(start + open.size(), end - start - open.size()).trimmed();
}

// ---------------------------------------------------------------- writing

class Writer {
public:
    // A writer serves a single value: its error is never cleared, so a second value would inherit
    // the first one's failure.
    explicit Writer(ZRPropertyList::Format format)
        : m_format(format)
    { }

    // Answers a node the caller owns. The path is built up by the containers on the way down: in
    // {"a": [1, QUrl]} the URL is reported at "/a/1". Slashes inside keys are not escaped, so the
    // path is meant for people rather than for lookup.
    PlistPtr node(const QVariant& value, const QString& path);
    const ZRError& error() const { return m_error; }

private:
    // Records only the first failure and answers null. Containers pass the null straight up, and
    // their PlistPtr frees the partly built tree on the way.
    PlistPtr fail(const QString& path, const QString& reason)
    {
        if (m_error.isNull()) {
            m_error = makeError(ZRPropertyList::ErrorUnsupportedValue,
                QStringLiteral("Cannot write %1 at \"%2\" to a property list")
                    .arg(reason, path.isEmpty() ? QStringLiteral("/") : path));
            m_error.setUserInfoValue(QStringLiteral("path"), path.isEmpty() ? QStringLiteral("/") : path);
        }
        return nullptr;
    }
    PlistPtr dateNode(const QDateTime& date, const QString& path);
    PlistPtr dictionaryNode(const QVariantMap& map, const QString& path);
    template <typename Container> PlistPtr arrayNode(const Container& items, const QString& path);

    // Consulted for dates alone; the other nodes are built alike for both formats.
    ZRPropertyList::Format m_format;
    ZRError m_error;
};

PlistPtr Writer::node(const QVariant& value, const QString& path)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return fail(path, QStringLiteral("an empty value"));
    case QMetaType::Bool:
        return PlistPtr(plist_new_bool(value.toBool()));
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // A negative number goes in as its two's complement bits: -1 becomes 18446744073709551615,
        // which the setter takes as signed. integerFromNode undoes this on reading.
        return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
        // 9223372036854775807 still fits the setter. One more would have the bit pattern of
        // -9223372036854775808, so it is handed over as decimal text, which keeps it positive.
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            return PlistPtr(plist_new_uint(number));
        return nodeFromXMLElement("<integer>" + QByteArray::number(number) + "</integer>");
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return PlistPtr(plist_new_real(value.toDouble()));
    case QMetaType::QString: {
        const QString text = value.toString();
        // libplist takes C strings; a NUL would silently cut the text short.
        if (text.contains(QChar(0)))
            return fail(path, QStringLiteral("a string holding U+0000"));
        return PlistPtr(plist_new_string(text.toUtf8().constData()));
    }
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        // The length is passed explicitly, so zero bytes inside the data survive, unlike in
        // strings.
        return PlistPtr(plist_new_data(data.constData(), uint64_t(data.size())));
    }
    case QMetaType::QDateTime:
        return dateNode(value.toDateTime(), path);
    case QMetaType::QVariantMap:
        return dictionaryNode(value.toMap(), path);
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        // Copying into a map lets hashes share the dictionary code, UID recognition included, and
        // gives the output a stable key order.
        QVariantMap map;
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return dictionaryNode(map, path);
    }
    case QMetaType::QVariantList:
        return arrayNode(value.toList(), path);
    case QMetaType::QStringList:
        return arrayNode(value.toStringList(), path);
    default:
        return fail(path, QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName())));
    }
}

PlistPtr Writer::dateNode(const QDateTime& date, const QString& path)
{
    if (!date.isValid())
        return fail(path, QStringLiteral("an invalid date"));
    // The year is judged after conversion to UTC: 9999-12-31T23:30 at one hour behind UTC is
    // already in year 10000 and is refused.
    const QDateTime utc = date.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return fail(path, QStringLiteral("a date outside the years 1 to 9999"));
    // Splits into whole seconds rounded down and a fraction from 0 to 999. For 1500 ms before the
    // reference date, division gives -1 and -500, which the correction turns into -2 and 500.
    // Without it the fraction would be negative, and dropping it for XML would move early dates
    // forward instead of back.
    const qint64 sinceReference = utc.toMSecsSinceEpoch() - referenceDateMSecs;
    qint64 seconds = sinceReference / 1000;
    qint64 milliseconds = sinceReference % 1000;
    if (milliseconds < 0) {
        seconds -= 1;
        milliseconds += 1000;
    }
    // The XML form holds whole seconds; libplist would round the fraction up
    // rather than drop it, so it is dropped here.
    if (m_format == ZRPropertyList::Format::XML)
        milliseconds = 0;
    // Both comparisons are strict because dateFromNode reads the two extreme values as a sign that
    // the getter clamped. Dates from about December 1932 to January 2069 fit here; the others go
    // through XML text, which carries whole seconds.
    if (seconds > std::numeric_limits<int32_t>::min() && seconds < std::numeric_limits<int32_t>::max())
        return PlistPtr(plist_new_date(int32_t(seconds), int32_t(milliseconds * 1000)));
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch((seconds * 1000) + referenceDateMSecs, Qt::UTC);
    PlistPtr node
        = nodeFromXMLElement("<date>" + whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() + "</date>");
    return node ? std::move(node) : fail(path, QStringLiteral("a date libplist cannot hold"));
}

PlistPtr Writer::dictionaryNode(const QVariantMap& map, const QString& path)
{
    // A one-entry map counts as a UID only when its value is a non-negative integer. toLongLong
    // would also convert "5" or 5.0, so strings and floating-point values are excluded by type;
    // {"CF$UID": "5"} stays an ordinary dictionary, as does one holding -1.
    if (map.size() == 1 && map.constBegin().key() == uidKey) {
        const QVariant& number = map.constBegin().value();
        bool isInteger = false;
        const qint64 uid = number.toLongLong(&isInteger);
        if (isInteger && uid >= 0 && number.metaType().id() != QMetaType::Double
            && number.metaType().id() != QMetaType::Float && number.metaType().id() != QMetaType::QString)
            return PlistPtr(plist_new_uid(uint64_t(uid)));
    }
    PlistPtr dictionary(plist_new_dict());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Keys reach libplist as C strings, so a NUL would cut the key short and could make two
        // different keys collide.
        if (it.key().contains(QChar(0)))
            return fail(path, QStringLiteral("a key holding U+0000"));
        PlistPtr item = node(it.value(), path + QLatin1Char('/') + it.key());
        if (!item)
            return nullptr;
        // The dictionary takes over the item, hence release(); the key is copied by libplist, so
        // the temporary UTF-8 buffer need only last for the call.
        plist_dict_set_item(dictionary.get(), it.key().toUtf8().constData(), item.release());
    }
    return dictionary;
}

template <typename Container> PlistPtr Writer::arrayNode(const Container& items, const QString& path)
{
    PlistPtr array(plist_new_array());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // For a QStringList this wraps the string in a QVariant; for a QVariantList it is a plain
        // copy, not a variant inside a variant. The index becomes the path step.
        PlistPtr item = node(QVariant(items[i]), path + QLatin1Char('/') + QString::number(i));
        if (!item)
            return nullptr;
        plist_array_append_item(array.get(), item.release());
    }
    return array;
}

// ---------------------------------------------------------------- reading

QDateTime dateFromNode(plist_t node)
{
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // Either extreme may be a clamped value, so neither is trusted as the real number of seconds.
    if (seconds != std::numeric_limits<int32_t>::min() && seconds != std::numeric_limits<int32_t>::max()) {
        // The binary reader splits a date before the reference date into seconds
        // rounded toward zero and the size of the fraction, so the fraction counts
        // backwards there. (XML dates carry no fraction.)
        const qint64 fraction = (qint64(microseconds) + 500) / 1000;
        // Microseconds are rounded to the nearest millisecond: -1 second with 499999 microseconds
        // gives a fraction of 500 and a total of -1500 ms, that is 1.5 seconds before the
        // reference date.
        const qint64 milliseconds = qint64(seconds) * 1000 + (seconds < 0 ? -fraction : fraction);
        return QDateTime::fromMSecsSinceEpoch(milliseconds + referenceDateMSecs, Qt::UTC);
    }
    // The getter clamps to 32-bit seconds; the XML text of the node carries the
    // real date (to the second), as "Y-MM-DDTHH:MM:SSZ" with an unpadded year.
    const QByteArray text = elementText(xmlOfNode(node), "date");
    const qsizetype t = text.indexOf('T');
    const QList<QByteArray> day = text.left(t).split('-');
    const QList<QByteArray> time = text.mid(t + 1).chopped(text.endsWith('Z') ? 1 : 0).split(':');
    // Text of another form answers an invalid date, which convertNode reports as an error. A
    // negative year is refused this way too, since its leading minus makes split('-') yield four
    // parts.
    if (t < 0 || day.size() != 3 || time.size() != 3)
        return {};
    return QDateTime(QDate(day[0].toInt(), day[1].toInt(), day[2].toInt()),
        QTime(time[0].toInt(), time[1].toInt(), time[2].toInt()), Qt::UTC);
}

// Answers qint64 whenever the value fits and quint64 only above that range, so callers can tell
// large values by type. The XML text is produced only for numbers with the top bit set, which
// keeps the common case cheap.
QVariant integerFromNode(plist_t node)
{
    uint64_t number = 0;
    plist_get_uint_val(node, &number);
    if (number <= uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(number);
    // Above the signed range the same bits are either a negative number or a large
    // unsigned one; only the node's own XML text tells which.
    if (elementText(xmlOfNode(node), "integer").startsWith('-'))
        return qint64(number);
    return quint64(number);
}

// Copies a node and its children into `out`; the nodes remain owned by the tree. The root is depth
// 0, and each container adds one. On false, `error` is set and `out` must not be used.
bool convertNode(plist_t node, int depth, QVariant& out, ZRError& error)
{
    if (depth > maximumDepth) {
        error = makeError(ZRPropertyList::ErrorUnreadable,
            QStringLiteral("Property list is nested deeper than %1 levels").arg(maximumDepth));
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = bool(value);
        return true;
    }
    case PLIST_UINT:
        out = integerFromNode(node);
        return true;
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = value;
        return true;
    }
    case PLIST_KEY: {
        char* key = nullptr;
        plist_get_key_val(node, &key);
        out = QString::fromUtf8(key);
        // The key getter allocates a copy that has to be freed, while the string and data getters
        // below return pointers into the node that must not be.
        std::free(key);
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        out = QString::fromUtf8(text, text ? qsizetype(length) : 0);
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        out = QByteArray(data, data ? qsizetype(length) : 0);
        return true;
    }
    case PLIST_DATE:
        out = dateFromNode(node);
        if (!out.toDateTime().isValid()) {
            error
                = makeError(ZRPropertyList::ErrorUnreadable, QStringLiteral("Property list holds an unreadable date"));
            return false;
        }
        return true;
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        out = QVariantMap{{uidKey, qint64(uid)}};
        return true;
    }
    case PLIST_ARRAY: {
        const uint32_t count = plist_array_get_size(node);
        QVariantList list;
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            QVariant item;
            if (!convertNode(plist_array_get_item(node, i), depth + 1, item, error))
                return false;
            list.append(std::move(item));
        }
        out = std::move(list);
        return true;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // A failure is carried in `ok` rather than returned at once, because the current key and
        // the iterator are plain allocations that must be freed first.
        bool ok = true;
        while (ok && iterator) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // A null item marks the end of the dictionary.
            if (!item) {
                std::free(key);
                break;
            }
            QVariant value;
            ok = convertNode(item, depth + 1, value, error);
            if (ok)
                map.insert(QString::fromUtf8(key), std::move(value));
            std::free(key);
        }
        std::free(iterator);
        if (!ok)
            return false;
        out = std::move(map);
        return true;
    }
    case PLIST_NONE:
    default:
        error
            = makeError(ZRPropertyList::ErrorUnreadable, QStringLiteral("Property list holds a value of unknown type"));
        return false;
    }
}

// Recursion needs no depth count of its own, as Qt's JSON parser refuses text nested too deeply. A
// null becomes an invalid QVariant inside its array or object, and such a tree is refused by
// write() as holding an empty value.
QVariant fromJSONValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toVariant(); // qlonglong for integral numbers, else double
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (const QJsonValue& item : array)
            list.append(fromJSONValue(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJSONValue(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
    default:
        return {};
    }
}

} // namespace

QVariant ZRPropertyList::read(const QByteArray& data, ZRError* error, Format* format)
{
    if (data.isEmpty()) {
        zrSetError(error, makeError(ErrorUnreadable, QStringLiteral("No property list data")));
        return {};
    }
    // libplist takes 32-bit lengths. Without this check the casts below would wrap, and data of
    // 4294967297 bytes would be parsed as a single byte.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        zrSetError(error,
            makeError(ErrorTooLarge, QStringLiteral("Property list data of %1 bytes is too large").arg(data.size())));
        return {};
    }
    // Anything without the signature is treated as XML, so unrelated data is reported as invalid
    // XML.
    const bool binary = data.startsWith("bplist");
    // libplist recurses once per level and copies shared objects; the shape is
    // checked before it sees the data.
    const QString shapeProblem = binary ? zr::plist::binaryShapeProblem(data) : zr::plist::xmlShapeProblem(data);
    if (!shapeProblem.isEmpty()) {
        zrSetError(error, makeError(ErrorUnreadable, shapeProblem));
        return {};
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    // Takes ownership before the first return that follows parsing, so the tree is freed on each
    // path out.
    const PlistPtr owner(root);
    if (!root) {
        zrSetError(error,
            makeError(ErrorUnreadable,
                binary ? QStringLiteral("Data is not a valid binary property list")
                       : QStringLiteral("Data is not a valid XML property list")));
        return {};
    }
    QVariant value;
    ZRError conversionError;
    if (!convertNode(root, 0, value, conversionError)) {
        zrSetError(error, conversionError);
        return {};
    }
    // Set only after the whole value has been converted; on failure the caller's variable keeps
    // its earlier content.
    if (format)
        *format = binary ? Format::Binary : Format::XML;
    return value;
}

QByteArray ZRPropertyList::write(const QVariant& value, Format format, ZRError* error)
{
    Writer writer(format);
    // The tree is complete before any output is made, so an unsupported value deep inside yields
    // no partial bytes.
    const PlistPtr root = writer.node(value, QString());
    if (!root) {
        zrSetError(error, writer.error());
        return {};
    }
    char* buffer = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &buffer, &length);
    else
        plist_to_xml(root.get(), &buffer, &length);
    if (!buffer) {
        zrSetError(error, makeError(ErrorTooLarge, QStringLiteral("The property list could not be serialised")));
        return {};
    }
    // The bytes are copied out first, then the buffer goes back through the release function
    // matching the call that made it.
    QByteArray bytes(buffer, qsizetype(length));
    if (format == Format::Binary)
        plist_to_bin_free(buffer);
    else
        plist_to_xml_free(buffer);
    return bytes;
}

QVariant ZRPropertyList::readJSON(const QByteArray& data, ZRError* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A bare string or number at the top level is refused along with malformed text, but under its
    // own message, since the parser has no error or offset to report for it.
    if (parseError.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray())) {
        ZRError failure = makeError(ErrorUnreadable,
            parseError.error != QJsonParseError::NoError
                ? QStringLiteral("Data is not valid JSON: %1 at offset %2")
                      .arg(parseError.errorString())
                      .arg(parseError.offset)
                : QStringLiteral("JSON text is neither an object nor an array"));
        zrSetError(error, failure);
        return {};
    }
    return document.isObject() ? fromJSONValue(document.object()) : fromJSONValue(document.array());
}
