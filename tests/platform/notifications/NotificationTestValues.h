#pragma once

#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>

// Readable strings in assertion messages.
namespace zr::test {

// User information holding every property-list kind, with edge values, nested.
inline QVariantMap everyPropertyListKind()
{
    const QDateTime withMilliseconds(QDate(2021, 3, 14), QTime(15, 9, 26, 535), Qt::UTC);
    const QDateTime before1970(QDate(1901, 12, 31), QTime(23, 59, 59, 1), Qt::UTC);
    QVariantMap nested{
        {QStringLiteral("empty list"), QVariantList()},
        {QStringLiteral("empty map"), QVariantMap()},
        {QStringLiteral("list of lists"),
            QVariantList{
                QVariantList{1, QStringLiteral("two")}, QVariantList{QVariantMap{{QStringLiteral("3"), 3.5}}}}},
    };
    return {
        {QStringLiteral("string"), QStringLiteral("Gödel, Escher, Bach — 𝄞 \"quoted\"")},
        {QStringLiteral("empty string"), QString(QLatin1String(""))},
        {QStringLiteral("string with NUL"), QString::fromUtf8("a\0b", 3)},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("int"), std::numeric_limits<int>::min()},
        {QStringLiteral("uint"), std::numeric_limits<uint>::max()},
        {QStringLiteral("int64"), std::numeric_limits<qlonglong>::min()},
        {QStringLiteral("uint64"), std::numeric_limits<qulonglong>::max()},
        {QStringLiteral("double"), 0.1 + 0.2},
        {QStringLiteral("negative zero"), -0.0},
        {QStringLiteral("huge double"), std::numeric_limits<double>::max()},
        {QStringLiteral("float"), 1.1f},
        {QStringLiteral("date"), withMilliseconds},
        {QStringLiteral("old date"), before1970},
        {QStringLiteral("data"), QByteArray("\x00\xff\x01binary\x00", 10)},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), 2, true, withMilliseconds, QByteArray("z")}},
        {QStringLiteral(""), QStringLiteral("empty key")},
        {QStringLiteral("nested"), nested},
    };
}

// Equal values of the same types all the way down (QVariant's own == would call
// 1 and 1.0 or "1" and 1 equal).
inline void expectSameValue(const QVariant& expected, const QVariant& actual, const QString& path)
{
    ASSERT_EQ(QString::fromUtf8(expected.metaType().name()), QString::fromUtf8(actual.metaType().name()))
        << path.toStdString();
    if (expected.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap a = expected.toMap();
        const QVariantMap b = actual.toMap();
        ASSERT_EQ(a.keys(), b.keys()) << path.toStdString();
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            expectSameValue(it.value(), b.value(it.key()), path + QLatin1Char('.') + it.key());
    } else if (expected.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList a = expected.toList();
        const QVariantList b = actual.toList();
        ASSERT_EQ(a.size(), b.size()) << path.toStdString();
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSameValue(a.at(i), b.at(i), QStringLiteral("%1[%2]").arg(path).arg(i));
    } else if (expected.metaType() == QMetaType::fromType<double>()) {
        // Bit for bit, so that -0.0 stays negative.
        const double a = expected.toDouble();
        const double b = actual.toDouble();
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << path.toStdString() << ": " << a << " vs " << b;
    } else if (expected.metaType() == QMetaType::fromType<QDateTime>()) {
        EXPECT_EQ(expected.toDateTime(), actual.toDateTime()) << path.toStdString();
        EXPECT_EQ(actual.toDateTime().timeSpec(), Qt::UTC) << path.toStdString();
    } else {
        EXPECT_EQ(expected, actual) << path.toStdString();
    }
}

} // namespace zr::test
