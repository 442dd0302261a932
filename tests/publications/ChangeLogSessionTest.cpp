// A scripted session of edits on a new library through its controllers, and
// the rows the change capture wrote for it, compared row for row with the
// recorded log in tests/fixtures/changelog/session.txt.
//
// The capture logs an insertion without its values, so the rows the session
// leaves in every table follow the log in the fixture: a row written with a
// wrong value is caught there.
//
// To record the fixture again (after a deliberate change of what is stored
// or captured), run the test with TOMELY_WRITE_CHANGE_LOG_FIXTURE=1 set:
//   TOMELY_WRITE_CHANGE_LOG_FIXTURE=1 build/tests/publications_tests --gtest_filter='ChangeLogSession.*'
// and review the difference in git before committing it.

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/plist/Gzip.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace zr::test::publications {
namespace {

using zr::test::controllers::controllerOf;

const char* const writeFixtureVariable = "TOMELY_WRITE_CHANGE_LOG_FIXTURE";

QString fixturePath()
{
    return QDir(zr::test::fixturesPath()).filePath(QStringLiteral("changelog/session.txt"));
}

// Turns the capture rows into lines that are the same on every run and
// still tell rows apart: each uuid, device and revision becomes its kind and
// its number in order of first appearance (so a row naming the wrong object
// reads differently), and a number that is a time taken during the session
// becomes "date" (a time from anywhere else stays as it is).
class LogNormaliser {
public:
    LogNormaliser(double sessionStart, double sessionEnd)
        : m_start(sessionStart)
        , m_end(sessionEnd)
    { }

    QString uuids(const QString& text) { return replaced(text, m_uuids, QStringLiteral("U")); }
    QString device(const QVariant& value) { return token(value, m_devices, QStringLiteral("D")); }
    QString revision(const QVariant& value) { return token(value, m_revisions, QStringLiteral("R")); }

    QString value(const QVariant& value)
    {
        if (value.isNull())
            return QStringLiteral("NULL");
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Double:
            return isSessionTime(value.toDouble()) ? QStringLiteral("date")
                                                   : QString::number(value.toDouble(), 'g', 17);
        case QMetaType::QByteArray:
            return data(value.toByteArray());
        default:
            return QLatin1Char('\'') + escaped(uuids(value.toString())) + QLatin1Char('\'');
        }
    }

private:
    // Gzipped property lists are compared by their text, whose uuids and
    // times vary like any other's; other data byte for byte.
    QString data(const QByteArray& bytes)
    {
        if (zr::isGzippedData(bytes)) {
            ZRError error;
            const QByteArray inflated = zr::ungzippedData(bytes, &error);
            if (error.isNull())
                return QStringLiteral("gz'%1'").arg(escaped(times(uuids(QString::fromUtf8(inflated)))));
        }
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(bytes.toHex()));
    }

    static QString times(QString text)
    {
        static const QRegularExpression pattern(
            QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})?"));
        return text.replace(pattern, QStringLiteral("date"));
    }

    // Seconds since 1970 or since 2001, or milliseconds since 1970, within
    // the session (a second of slack either side for rounding).
    bool isSessionTime(double number) const
    {
        constexpr double referenceOffset = 978307200.0;
        for (const double seconds : {number, number + referenceOffset, number / 1000.0}) {
            if (seconds >= m_start - 1.0 && seconds <= m_end + 1.0)
                return true;
        }
        return false;
    }

    static QString escaped(QString text)
    {
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        text.replace(QLatin1Char('|'), QLatin1String("\\|"));
        return text;
    }

    static QString token(const QVariant& value, QHash<QString, QString>& known, const QString& kind)
    {
        if (value.isNull())
            return QStringLiteral("NULL");
        const QString text = value.toString();
        auto found = known.find(text);
        if (found == known.end())
            found = known.insert(text, kind + QString::number(known.size() + 1));
        return found.value();
    }

    static QString replaced(const QString& text, QHash<QString, QString>& known, const QString& kind)
    {
        static const QRegularExpression pattern(
            QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
        QString out;
        qsizetype last = 0;
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            out += text.mid(last, match.capturedStart() - last);
            out += token(match.captured().toUpper(), known, kind);
            last = match.capturedEnd();
        }
        out += text.mid(last);
        return out;
    }

    double m_start;
    double m_end;
    QHash<QString, QString> m_uuids;
    QHash<QString, QString> m_devices;
    QHash<QString, QString> m_revisions;
};

// One change-log row, normalised.
struct Change {
    QString table;
    QString object;
    QString type;
    QString column;
    QString line;
};

// Consecutive updates that give several rows of one table the same columns
// (the people of a trashed publication recounted, say) come in the order of
// a hash, which differs between runs: such a run is put in the order of its
// lines. Any other order stays as it was written.
void putSiblingUpdatesInOrder(QList<Change>& changes)
{
    struct Block {
        qsizetype from;
        qsizetype to; // past the end
        QStringList columns;
    };
    QList<Block> blocks;
    for (qsizetype i = 0; i < changes.size();) {
        qsizetype j = i + 1;
        if (changes.at(i).type == QLatin1String("2")) {
            while (j < changes.size() && changes.at(j).type == QLatin1String("2")
                && changes.at(j).table == changes.at(i).table && changes.at(j).object == changes.at(i).object)
                ++j;
        }
        Block block{i, j, {}};
        for (qsizetype k = i; k < j; ++k)
            block.columns.append(changes.at(k).column);
        blocks.append(block);
        i = j;
    }
    for (qsizetype b = 0; b < blocks.size();) {
        qsizetype e = b + 1;
        const Change& first = changes.at(blocks.at(b).from);
        while (e < blocks.size() && first.type == QLatin1String("2")
            && changes.at(blocks.at(e).from).type == QLatin1String("2")
            && changes.at(blocks.at(e).from).table == first.table && blocks.at(e).columns == blocks.at(b).columns)
            ++e;
        if (e - b > 1) {
            QList<QList<Change>> run;
            for (qsizetype k = b; k < e; ++k)
                run.append(changes.mid(blocks.at(k).from, blocks.at(k).to - blocks.at(k).from));
            std::sort(run.begin(), run.end(), [](const QList<Change>& left, const QList<Change>& right) {
                return left.first().line < right.first().line;
            });
            qsizetype at = blocks.at(b).from;
            for (const QList<Change>& block : run) {
                for (const Change& change : block)
                    changes[at++] = change;
            }
        }
        b = e;
    }
}

// The capture rows of the store in the order they were written: the change
// log, then the revisions. Whether a save logs its `updated_at` depends on
// whether the clock moved on since the row's last write (an insert and the
// save after it often fall in one millisecond), so those rows are left out;
// the rows at the end hold every `updated_at`.
QStringList capturedRows(ZRPersistentStoreCoordinator& store, LogNormaliser& normaliser)
{
    QList<Change> changes;
    const auto rows = store.executeQuery(
        QStringLiteral("SELECT modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision "
                       "FROM changeLog ORDER BY ROWID"));
    EXPECT_TRUE(rows);
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        const auto column = [&](const char* name) { return row.value(QLatin1String(name)); };
        if (column("modColumn").toString() == QLatin1String("updated_at"))
            continue;
        // Each field normalised in its order, so tokens are numbered in the
        // order they appear.
        Change change;
        change.table = column("modTable").toString();
        const QString date = normaliser.value(column("modifiedDate"));
        change.object = normaliser.uuids(column("modUUID").toString());
        change.type = column("modType").toString();
        change.column = column("modColumn").isNull() ? QStringLiteral("-") : column("modColumn").toString();
        const QString value = normaliser.value(column("modValue"));
        const QString device = normaliser.device(column("device"));
        const QString revision = normaliser.revision(column("dbRevision"));
        change.line = QStringList{QStringLiteral("change"), date, change.table, change.object, change.type,
            change.column, value, device, revision}
                          .join(QLatin1Char('|'));
        changes.append(change);
    }
    putSiblingUpdatesInOrder(changes);
    QStringList lines;
    for (const Change& change : changes)
        lines.append(change.line);

    const auto revisions = store.executeQuery(
        QStringLiteral("SELECT modifiedDate, uuid, localParent, remoteParent, device FROM revisionLog ORDER BY ROWID"));
    EXPECT_TRUE(revisions);
    for (const QVariantMap& row : revisions.value_or(QList<QVariantMap>())) {
        const auto column = [&](const char* name) { return row.value(QLatin1String(name)); };
        QStringList fields{QStringLiteral("revision")};
        for (const char* name : {"modifiedDate", "uuid", "localParent", "remoteParent"})
            fields.append(QLatin1String(name) == QLatin1String("modifiedDate") ? normaliser.value(column(name))
                                                                               : normaliser.revision(column(name)));
        fields.append(normaliser.device(column("device")));
        lines.append(fields.join(QLatin1Char('|')));
    }
    return lines;
}

// Every row the library's tables hold, table by table in name order and row
// by row in the order they were written, with each column that has a value.
QStringList storedRows(ZRPersistentStoreCoordinator& store, LogNormaliser& normaliser)
{
    static const QStringList bookkeeping{QStringLiteral("changeLog"), QStringLiteral("revisionLog"),
        QStringLiteral("Metadata"), QStringLiteral("LocalMetadata")};
    QStringList tables = store.db()->tables();
    tables.sort();
    QStringList lines;
    for (const QString& table : tables) {
        if (bookkeeping.contains(table) || table.startsWith(QLatin1String("sqlite_")))
            continue;
        QStringList columns = store.db()->columnsForTable(table);
        columns.removeAll(QStringLiteral("ROWID"));
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
        const auto rows = store.executeQuery(
            QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY ROWID").arg(quoted.join(QLatin1Char(',')), table));
        EXPECT_TRUE(rows) << table.toStdString();
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
            QStringList fields{QStringLiteral("row"), table};
            for (const QString& column : columns) {
                const QVariant value = row.value(column);
                if (!value.isNull())
                    fields.append(column + QLatin1Char('=') + normaliser.value(value));
            }
            lines.append(fields.join(QLatin1Char('|')));
        }
    }
    return lines;
}

// Where the recorded and the captured rows part: the first line that differs
// with a few around it, and both counts; empty when they are the same.
std::string firstDifference(const QStringList& recorded, const QStringList& captured)
{
    qsizetype at = 0;
    while (at < recorded.size() && at < captured.size() && recorded.at(at) == captured.at(at))
        ++at;
    if (at == recorded.size() && at == captured.size())
        return {};
    QString report = QStringLiteral("%1 rows recorded, %2 captured; first difference at row %3\n")
                         .arg(recorded.size())
                         .arg(captured.size())
                         .arg(at + 1);
    const auto excerpt = [&](const char* title, const QStringList& lines) {
        report += QLatin1String(title);
        for (qsizetype i = std::max<qsizetype>(0, at - 2); i < std::min(lines.size(), at + 4); ++i)
            report += QStringLiteral("  %1%2: %3\n")
                          .arg(i == at ? QStringLiteral("> ") : QStringLiteral("  "))
                          .arg(i + 1)
                          .arg(lines.at(i));
    };
    excerpt("recorded:\n", recorded);
    excerpt("captured:\n", captured);
    return report.toStdString();
}

// Lets the main loop deliver what the step posted for it, so the next step
// starts from the same state on every run.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString personName(int publication, int person)
{
    static const char* const first[] = {"Ada", "Grace", "Alan", "Edsger", "Barbara", "Donald"};
    static const char* const last[] = {"Okafor", "Lindqvist", "Moreau", "Tanaka", "Ferreira", "Novak"};
    return QStringLiteral("%1 %2").arg(
        QLatin1String(first[(publication + person) % 6]), QLatin1String(last[(publication * 2 + person) % 6]));
}

TEST(ChangeLogSession, TheCaptureOfAScriptedSessionMatchesTheRecordedLog)
{
    const double start = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto store
        = zr::test::storage::openedLibrary(zr::test::storage::libraryFolder(QStringLiteral("Session.tomely3")));
    ASSERT_TRUE(store);
    const auto publications
        = controllerOf<ZRPublicationsController>(store, ZRPublicationsController::controllerClassName);
    const auto authors = controllerOf<ZRAuthorsController>(store, ZRAuthorsController::controllerClassName);
    const auto keywords = controllerOf<ZRKeywordsController>(store, ZRKeywordsController::controllerClassName);
    const auto collections = controllerOf<ZRCollectionsController>(store, ZRCollectionsController::controllerClassName);
    const auto files = controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    const auto annotations = controllerOf<ZRAnnotationsController>(store, ZRAnnotationsController::controllerClassName);
    ASSERT_TRUE(publications && authors && keywords && collections && files && annotations);
    settle();

    // Import: four records with people (one shared by two of them) and
    // keywords (one shared), each stored and given its file as an import does.
    QList<std::shared_ptr<ZRPublication>> stored;
    for (int i = 0; i < 4; ++i) {
        auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        draft->setTitle(QStringLiteral("Session record %1").arg(i));
        draft->setValue(QStringLiteral("%1").arg(2000 + i), QStringLiteral("year"));
        QVariantList people;
        for (int a = 0; a < 2; ++a)
            people.append(zr::parsedName(personName(i, a)));
        if (i % 2 == 1)
            people.append(zr::parsedName(QStringLiteral("Shared Colleague")));
        draft->setTempAuthorArray(people);
        draft->setTempKeywordArray({QVariantMap{{QStringLiteral("name"), QStringLiteral("topic %1").arg(i)}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("common topic")}}});
        const auto publication = publications->addPublicationToLibrary(draft);
        ASSERT_TRUE(publication) << i;
        const auto file
            = files->newPDFWithOriginalPath(QStringLiteral("/library/files/%1.pdf").arg(publication->uuid()), false);
        ASSERT_TRUE(file);
        file->setValue(publication->uuid(), QStringLiteral("object_id"));
        file->setValue(1, QStringLiteral("is_primary"));
        ASSERT_TRUE(file->save());
        stored.append(publication);
        settle();
    }

    // Edits of fields.
    stored[0]->setTitle(QStringLiteral("Session record zero, revised"));
    stored[0]->setVolume(QStringLiteral("12"));
    ASSERT_TRUE(stored[0]->save());
    stored[1]->setValue(QStringLiteral("A summary"), QStringLiteral("summary"));
    stored[1]->setValue(4, QStringLiteral("rating"));
    ASSERT_TRUE(stored[1]->save());
    publications->flagPublication(stored[2]);
    publications->markPublicationAsRead(stored[3]);
    settle();

    // A person renamed, and the people strings of their publications.
    const auto renamed = authors->authorsOfType(0, stored[0]).value(0);
    ASSERT_TRUE(renamed);
    renamed->setLastName(QStringLiteral("Renamed"));
    renamed->refreshCacheStrings();
    ASSERT_TRUE(renamed->save());
    publications->resetAuthorStringsForPublicationsWithAuthor(renamed);
    settle();

    // Keywords and tags added, and one removed.
    ASSERT_TRUE(publications->addKeywordWithName(QStringLiteral("added topic"), 0, stored[0]));
    ASSERT_TRUE(publications->addKeywordWithName(QStringLiteral("to read"), 99, stored[1]));
    const auto common = publications->keywordsOfType(0, stored[2]);
    std::shared_ptr<ZRKeyword> commonTopic;
    for (const auto& keyword : common) {
        if (keyword && keyword->name() == QStringLiteral("common topic"))
            commonTopic = keyword;
    }
    ASSERT_TRUE(commonTopic);
    publications->removeKeyword(commonTopic, 0, stored[2]);
    const auto own = publications->keywordsOfType(0, stored[3]);
    for (const auto& keyword : own) {
        if (keyword && keyword->name() == QStringLiteral("topic 3"))
            publications->removeKeyword(keyword, 0, stored[3]);
    }
    settle();

    // A collection with two publications, one taken out again, and a smart
    // collection, in which nothing can be filed.
    const auto reading = collections->newCollectionWithName(QStringLiteral("Reading"), ZRCollectionTypeManual, {});
    ASSERT_TRUE(reading);
    ASSERT_TRUE(publications->addPublication(stored[0], reading));
    ASSERT_TRUE(publications->addPublication(stored[1], reading));
    ASSERT_TRUE(publications->addPublication(stored[3], reading));
    publications->removePublication(stored[3], reading);
    const auto smart = collections->newCollectionWithName(QStringLiteral("Rated"), ZRCollectionTypeSmart, {});
    ASSERT_TRUE(smart);
    smart->setConfigurationPropertyValue(
        QVariantList{QVariantMap{{QStringLiteral("entity"), QStringLiteral("Publication")},
            {QStringLiteral("attribute_property"), QStringLiteral("rating")},
            {QStringLiteral("operator"), QStringLiteral(">")}, {QStringLiteral("value"), 2}}},
        QStringLiteral("rules"));
    ASSERT_TRUE(smart->save());
    EXPECT_FALSE(publications->addPublication(stored[2], smart));
    settle();

    // Trash: one publication trashed and brought back, one trashed for good.
    publications->trashPublication(stored[1]);
    settle();
    publications->untrashPublication(stored[1]);
    settle();
    publications->trashPublication(stored[2]);
    settle();
    emptyTrashAndWait(publications);
    settle();

    // A second file attached and deleted, and a note on the first file.
    auto extra = files->newPDFWithOriginalPath(QStringLiteral("/library/files/extra.pdf"), true);
    ASSERT_TRUE(extra);
    const auto attached = publications->addPDF(extra, stored[3]);
    ASSERT_TRUE(attached);
    settle();
    publications->removePDF(attached, stored[3]);
    settle();
    const auto primary = files->primaryPDFForPublication(stored[0]);
    ASSERT_TRUE(primary);
    const auto note = annotations->newNoteForPDF(*primary, 0, false);
    ASSERT_TRUE(note);
    note->setValue(QStringLiteral("Worth a second reading"), QStringLiteral("text"));
    ASSERT_TRUE(note->save());
    settle();

    const double end = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    LogNormaliser normaliser(start, end);
    QStringList captured = capturedRows(*store, normaliser);
    captured += storedRows(*store, normaliser);
    ASSERT_FALSE(captured.isEmpty());

    QFile fixture(fixturePath());
    if (qEnvironmentVariableIsSet(writeFixtureVariable)) {
        QDir().mkpath(QFileInfo(fixture).absolutePath());
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fixturePath().toStdString();
        fixture.write((captured.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        fixture.close();
        std::printf("Wrote %lld rows to %s\n", qlonglong(captured.size()), qPrintable(fixturePath()));
    }
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << fixturePath().toStdString();
    QStringList recorded = QString::fromUtf8(fixture.readAll()).split(QLatin1Char('\n'));
    if (!recorded.isEmpty() && recorded.last().isEmpty())
        recorded.removeLast();
    const std::string difference = firstDifference(recorded, captured);
    EXPECT_TRUE(difference.empty()) << difference;
}

} // namespace
} // namespace zr::test::publications
