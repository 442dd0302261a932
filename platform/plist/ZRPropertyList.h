#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists in their XML and binary forms, and JSON text, as QVariant
// values:
//
//   dictionary  QVariantMap (QVariantHash is written too)
//   array       QVariantList (QStringList is written too)
//   string      QString
//   integer     qint64; quint64 for a value above the qint64 range
//   real        double
//   boolean     bool
//   date        QDateTime in UTC (milliseconds kept; the XML form holds whole seconds)
//   data        QByteArray
//
// A keyed-archive reference (UID) reads as a one-entry map {"CF$UID": number},
// the form the XML format spells it in; such a map is written back as a UID.
//
// Nothing else is a property-list value: writing a null QVariant, a QUrl, a
// QDate, an invalid date or a string holding U+0000 fails with an error naming
// where in the value it sits, and writes nothing.
class ZRPropertyList {
public:
    enum class Format { XML, Binary };

    enum ErrorCode : qint64 {
        ErrorUnreadable = 1, // input is not a property list (or not JSON) of a supported form
        ErrorUnsupportedValue = 2, // the value holds something a property list cannot
        ErrorTooLarge = 3, // input or output beyond the 4 GiB the format library handles
    };

    // Reads an XML or binary property list, telling the two apart by the binary
    // form's "bplist" signature. Answers an invalid QVariant and fills `error`
    // when the data is not a property list.
    static QVariant read(const QByteArray& data, ZRError* error = nullptr, Format* format = nullptr);

    // Writes the value as a property list; an empty result and `error` when the
    // value holds something a property list cannot.
    static QByteArray write(const QVariant& value, Format format = Format::XML, ZRError* error = nullptr);

    // Reads JSON text (UTF-8) into the same shapes: objects become QVariantMap,
    // arrays QVariantList, integral numbers qint64, other numbers double; null
    // becomes an invalid QVariant. The top level must be an object or an array.
    static QVariant readJSON(const QByteArray& data, ZRError* error = nullptr);
};

inline const QString ZRPropertyListErrorDomain = QStringLiteral("ZRPropertyList");
