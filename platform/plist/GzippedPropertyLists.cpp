/*
 * Turns dictionaries and arrays into gzipped XML property lists and back. Writing goes through
 * ZRPropertyList and then gzippedData(); reading inflates first, parses, and then insists on the
 * expected container type. Failures are logged here and answered with an empty value, so a reader
 * that must tell an empty container from a failed read needs the ok flag. Dictionaries get more
 * than arrays: repeated ones are not encoded again, and plain or JSON data is accepted when
 * reading.
 */
#include "platform/plist/GzippedPropertyLists.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/ZRPropertyList.h"

#include <QDebug>

namespace zr {

namespace {

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

QString reason(const ZRError& error)
{
    // Inflating can give nothing without an error, when the gzip data is valid but empty; the log
    // then needs words of its own.
    return error.isNull() ? QStringLiteral("the data holds nothing") : error.debugDescription();
}

QString describe(const QVariant& value)
{
    QString text;
    // The QDebug object lives only for this statement. Its text is complete once it is destroyed,
    // before the return.
    QDebug(&text).noquote() << value;
    return text;
}

// The text after any byte-order mark and white space begins with one of these
// for JSON; property lists begin with "<" or "bplist".
bool looksLikeJSON(const QByteArray& data)
{
    // For a byte-order mark, a space and "{" the index goes from 3 to 4 and finds the brace. Data
    // of nothing but white space is not JSON and goes to the property list reader.
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() && QChar::isSpace(uchar(data[i])))
        ++i;
    return i < data.size() && (data[i] == '{' || data[i] == '[');
}

// The dictionary as a gzipped XML property list; empty when it cannot be
// written.
QByteArray encodedDictionary(const QVariantMap& dictionary)
{
    ZRError error;
    const QByteArray plist = ZRPropertyList::write(dictionary, ZRPropertyList::Format::XML, &error);
    if (plist.isEmpty()) {
        ZRLogError(QStringLiteral("Failed to convert dictionary into plist data: %1").arg(error.debugDescription()));
        return {};
    }
    // The same error object serves both steps, as this one is reached only when the first has
    // succeeded.
    const QByteArray compressed = gzippedData(plist, &error);
    if (compressed.isEmpty())
        ZRLogError(QStringLiteral("Failed to gzip dictionary plist data: %1").arg(error.debugDescription()));
    return compressed;
}

} // namespace

// Bytes for storing a dictionary, taken from one of two caches where possible. Empty only when
// encoding failed, which has been logged by then.
QByteArray gzippedDictionary(const QVariantMap& dictionary)
{
    // Most stored objects save an empty dictionary with every insert; its
    // bytes never change, so they are made once.
    if (dictionary.isEmpty()) {
        static const QByteArray empty = encodedDictionary({});
        return empty;
    }
    // Records saved one after another mostly hold the same small dictionary
    // (a citation item's two flags): the last one written is not encoded and
    // compressed again.
    thread_local QVariantMap lastDictionary;
    // One pair per thread, so no lock is needed. An empty dictionary returns earlier and does not
    // push out the remembered one.
    thread_local QByteArray lastBytes;
    // Empty bytes mean that nothing is remembered or that the last encoding failed; a failed
    // dictionary is therefore tried again instead of its failure being repeated.
    if (!lastBytes.isEmpty() && dictionary == lastDictionary)
        return lastBytes;
    QByteArray bytes = encodedDictionary(dictionary);
    lastDictionary = dictionary;
    lastBytes = bytes;
    return bytes;
}

// Reads gzipped or plain data, holding a property list or JSON. ok may be null.
QVariantMap dictionaryWithGzippedData(const QByteArray& data, bool* ok)
{
    // Set to false first, so that every early return reports failure; only the last step sets it
    // to true. Empty data fails as well, but without a log entry.
    setOk(ok, false);
    if (data.isEmpty())
        return {};
    ZRError error;
    const QByteArray plain = isGzippedData(data) ? ungzippedData(data, &error) : data;
    if (plain.isEmpty()) {
        ZRLogError(QStringLiteral("Failed to read dictionary from gzipped data: %1").arg(reason(error)));
        return {};
    }
    const QVariant value
        = looksLikeJSON(plain) ? ZRPropertyList::readJSON(plain, &error) : ZRPropertyList::read(plain, &error);
    if (!value.isValid()) {
        ZRLogError(QStringLiteral("Failed to read dictionary from gzipped data: %1").arg(error.debugDescription()));
        return {};
    }
    // toMap() would turn a value of another type into an empty map without complaint, so the type
    // is checked beforehand.
    if (value.metaType().id() != QMetaType::QVariantMap) {
        ZRLogError(QStringLiteral("Failed to read dictionary from gzipped data: it holds a %1")
                       .arg(QString::fromLatin1(value.typeName())));
        return {};
    }
    setOk(ok, true);
    return value.toMap();
}

// Encoded anew at each call. On a failure to write, the log holds the array's contents too, which
// can be long.
QByteArray gzippedArray(const QVariantList& array)
{
    ZRError error;
    const QByteArray plist = ZRPropertyList::write(array, ZRPropertyList::Format::XML, &error);
    if (plist.isEmpty()) {
        ZRLogError(QStringLiteral("Failed to convert array into plist data: %1 (Array: %2)")
                       .arg(error.debugDescription(), describe(array)));
        return {};
    }
    const QByteArray compressed = gzippedData(plist, &error);
    if (compressed.isEmpty())
        ZRLogError(QStringLiteral("Failed to gzip array plist data: %1").arg(error.debugDescription()));
    return compressed;
}

// Stricter than its dictionary counterpart: the data must be gzipped and hold a property list, not
// JSON. Empty data is logged as an error here.
QVariantList arrayWithGzippedData(const QByteArray& data, bool* ok)
{
    setOk(ok, false);
    ZRError error;
    const QByteArray plain = ungzippedData(data, &error);
    if (plain.isEmpty()) {
        ZRLogError(QStringLiteral("Failed to read array from gzipped data: %1").arg(reason(error)));
        return {};
    }
    const QVariant value = ZRPropertyList::read(plain, &error);
    if (!value.isValid()) {
        ZRLogError(QStringLiteral("Failed to read array from gzipped data: %1").arg(error.debugDescription()));
        return {};
    }
    if (value.metaType().id() != QMetaType::QVariantList) {
        ZRLogError(QStringLiteral("Failed to read array from gzipped data: it holds a %1")
                       .arg(QString::fromLatin1(value.typeName())));
        return {};
    }
    // An array that was stored empty gets here and reports true, which sets it apart from the
    // empty lists returned above.
    setOk(ok, true);
    return value.toList();
}

} // namespace zr
