#pragma once

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

// The stored form of dictionaries and arrays: an XML property list compressed
// with gzip. Failures answer an empty value and are logged; callers that need to
// tell an empty dictionary or array from a failure pass `ok`.
namespace zr {

// The dictionary as a gzipped XML property list; empty when the dictionary holds
// something a property list cannot.
QByteArray gzippedDictionary(const QVariantMap& dictionary);

// Reads a dictionary from gzipped data holding a property list (XML or binary) or
// JSON text; plain, not gzipped, property lists and JSON are read as well. Empty
// when the data is empty or does not hold a dictionary.
QVariantMap dictionaryWithGzippedData(const QByteArray& data, bool* ok = nullptr);

// The array as a gzipped XML property list; empty when the array holds something
// a property list cannot.
QByteArray gzippedArray(const QVariantList& array);

// Reads an array from gzipped data holding a property list (XML or binary); empty
// when the data is not that.
QVariantList arrayWithGzippedData(const QByteArray& data, bool* ok = nullptr);

} // namespace zr
