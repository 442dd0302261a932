/*
 * Writes publications to a database file, closes it and reads the rows back by two independent
 * routes. The first test saves one record per valid subtype and compares the columns through a
 * second coordinator; the second reads a single row with the sqlite3 command line program to check
 * the stored types and values. Both take their records from filledPublication(), and each uses a
 * database file of its own. The writing coordinator is closed before the second reader opens the
 * file.
 */
#include "tests/model/publication/PublicationTestSupport.h"

#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

using namespace zr::test::publication;

namespace {

// Asks the validator about each number from -1100 to 1000, so a new subtype inside that range is
// picked up by itself. One outside it needs wider bounds.
QList<qint64> everySubtype()
{
    QList<qint64> subtypes;
    for (qint64 subtype = -1100; subtype <= 1000; ++subtype) {
        if (ZRPublication::isValidPublicationSubtype(subtype))
            subtypes.append(subtype);
    }
    return subtypes;
}

// A publication of the subtype with a value in columns of every storage kind.
std::shared_ptr<ZRPublication> filledPublication(const std::shared_ptr<TestCoordinator>& coordinator, qint64 subtype)
{
    auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
    // The type follows from the subtype, for example 400 for 402.
    publication->setSubtype(subtype);
    publication->setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
    publication->setTitle(QStringLiteral("Über Gezeiten № %1 — 潮汐").arg(subtype));
    publication->setAttributed_title(QStringLiteral("CO<sub>2</sub> in <i>%1</i>").arg(subtype));
    // The quote would end a string literal if the value were pasted into the statement, so this
    // text survives only when values are bound.
    publication->setDoi(QStringLiteral("10.5555/%1'; DROP TABLE Publication;--").arg(subtype));
    publication->setPublication_date(
        ZRComposedDate::composedDateWithYear(QStringLiteral("2019"), QStringLiteral("7"), QStringLiteral("14"))
            .stringCode());
    // The 789 milliseconds show whether the fraction of a second is stored.
    publication->setLastread_date(QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6, 789), Qt::UTC));
    // Compared with zero because an odd negative number leaves -1, not 1: -101 % 2 is -1 and still
    // counts as flagged.
    publication->setFlagged(subtype % 2 != 0);
    // A negative subtype would give a negative remainder, so those get 0; the others get 0 to 5.
    publication->setRating(subtype < 0 ? 0 : subtype % 6);
    publication->setRead_status(subtype > 500 ? ZRReadStatusPinned : ZRReadStatusRead);
    // Two to the power of 40 does not fit into 32 bits, so a narrower column or conversion would
    // lose it.
    publication->setOpen_access(quint64(1) << 40);
    publication->setFactor(subtype / 7.0);
    publication->setPrivacy_level(ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype));
    // Empty but not null; the shell test checks that the two stay distinct in the row.
    publication->setVolume(QString(""));
    publication->setTempKeywordArray({QStringLiteral("Moon")});
    return publication;
}

// Dates are compared as instants in milliseconds, so a different time zone representation of the
// same moment counts as equal.
bool sameColumn(const QVariant& a, const QVariant& b)
{
    if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime)
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    return ZRManagedObject::valuesEqual(a, b);
}

TEST(ZRPublicationStore, EveryKindReadsBackEqualThroughAFreshCoordinator)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("kinds.db"));
    // Keeps the written objects alive past their coordinator's scope. They are found by uuid
    // because the select below asks for no order.
    QHash<QString, std::shared_ptr<ZRPublication>> written;
    {
        auto coordinator = TestCoordinator::library(QStringLiteral("kinds.db"));
        for (qint64 subtype : everySubtype()) {
            auto publication = filledPublication(coordinator, subtype);
            ASSERT_TRUE(publication->save()) << subtype;
            written.insert(publication->uuid(), publication);
        }
        coordinator->closeDatabase();
    }
    // One entry per subtype, and also proof that no two records share a uuid. A change to the set
    // of valid subtypes has to be followed here and at the loaded count.
    ASSERT_EQ(written.size(), 99);

    auto fresh = std::make_shared<TestCoordinator>(path);
    ASSERT_TRUE(fresh->openDatabase());
    const auto loaded = fresh->selectManagedObjectsForEntity(QStringLiteral("Publication"));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 99);
    for (const std::shared_ptr<ZRManagedObject>& object : *loaded) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        ASSERT_TRUE(publication);
        const std::shared_ptr<ZRPublication> original = written.value(publication->uuid());
        ASSERT_TRUE(original) << publication->uuid().toStdString();
        // Filling an object from its row must not count as a change.
        EXPECT_FALSE(publication->dirty());
        for (const QString& column : ZRPublication::publicationColumns()) {
            // Computed from the coordinator, which the written objects lost.
            if (column == QLatin1String("searchresult"))
                continue;
            EXPECT_TRUE(sameColumn(original->columnValueForKey(column), publication->columnValueForKey(column)))
                << original->subtype() << " " << column.toStdString() << ": "
                << original->columnValueForKey(column).toString().toStdString() << " / "
                << publication->columnValueForKey(column).toString().toStdString();
        }
        EXPECT_EQ(publication->tempKeywordArray(), original->tempKeywordArray());
        EXPECT_EQ(publication->entityDisplayName(), original->entityDisplayName());
    }
    fresh->closeDatabase();
}

// The row as another reader sees it: the sqlite3 shell of the system.
TEST(ZRPublicationStore, TheSqliteShellReadsTheRowAsWritten)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "no sqlite3 shell on this machine";
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("shell.db"));
    QString uuid;
    {
        auto coordinator = TestCoordinator::library(QStringLiteral("shell.db"));
        // For 402 the helper gives type 400, not flagged and status read, which are the values
        // expected from the row below.
        auto publication = filledPublication(coordinator, 402);
        publication->setRating(0);
        ASSERT_TRUE(publication->save());
        uuid = publication->uuid();
        coordinator->closeDatabase();
    }
    QProcess process;
    // The arguments go to the program as a list, so no command shell interprets the quotes.
    // typeof(volume) is selected because it tells empty text from NULL.
    process.start(shell,
        {QStringLiteral("-json"), path,
            QStringLiteral("SELECT type, subtype, title, doi, rating, flagged, read_status, open_access, factor, "
                           "privacy_level, volume, typeof(volume) AS volume_type, lastread_date, publication_date, "
                           "times_read FROM Publication WHERE uuid = '%1'")
                .arg(uuid)});
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("type")).toInteger(), 400);
    EXPECT_EQ(row.value(QStringLiteral("subtype")).toInteger(), 402);
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("Über Gezeiten № 402 — 潮汐"));
    EXPECT_EQ(row.value(QStringLiteral("doi")).toString(), QStringLiteral("10.5555/402'; DROP TABLE Publication;--"));
    // Zero is written as 0, not as NULL.
    EXPECT_TRUE(row.value(QStringLiteral("rating")).isDouble());
    // toInteger() answers 0 for a JSON null too, so this line means a stored zero only together
    // with the type check above it.
    EXPECT_EQ(row.value(QStringLiteral("rating")).toInteger(), 0);
    EXPECT_EQ(row.value(QStringLiteral("flagged")).toInteger(), 0);
    EXPECT_EQ(row.value(QStringLiteral("times_read")).toInteger(), 0);
    EXPECT_EQ(row.value(QStringLiteral("read_status")).toInteger(), 2);
    EXPECT_EQ(row.value(QStringLiteral("open_access")).toInteger(), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("factor")).toDouble(), 402 / 7.0);
    EXPECT_EQ(row.value(QStringLiteral("volume_type")).toString(), QStringLiteral("text"));
    EXPECT_EQ(row.value(QStringLiteral("volume")).toString(), QString());
    // The column holds seconds since the Unix epoch with a fraction. The tolerance of half a
    // millisecond means the .789 must be there.
    EXPECT_NEAR(row.value(QStringLiteral("lastread_date")).toDouble(),
        QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6, 789), Qt::UTC).toMSecsSinceEpoch() / 1000.0, 0.0005);
    EXPECT_EQ(row.value(QStringLiteral("publication_date")).toString().size(), 26);
}

} // namespace
