#pragma once

#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zr::test::search {

// The bytes of a fixture file below the fixtures' "search" folder
// ("scholar/results.html"); a failure when it cannot be read.
inline QByteArray searchFixtureBytes(const QString& path)
{
    QFile file(zr::test::fixturesPath() + QStringLiteral("/search/") + path);
    // EXPECT is used because ASSERT needs a function that returns void. After a failed open the
    // test is marked as failed and goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A member operation without a service: a batch answers the records of the
// scripted total that fall in its range, as titles "record <index>".
class ScriptedEngineOperation : public ZRSearchEnginePluginOperation {
public:
    using ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation;

    QString className() const override { return QStringLiteral("ScriptedEngineOperation"); }

    QVariant fetchInfoForQuery() override
    {
        // Kept so that a test can check which offset the paging worked out, independently of the
        // records returned.
        fetchedOffset = static_cast<qint64>(offset());
        if (reportsIntermediate)
            reportIntermediateResults();
        if (warning)
            registerWarning(QStringLiteral("scripted warning"));
        // An error does not end the fetch: records are still returned after it unless the total is
        // negative.
        if (failure)
            setError(*failure);
        // A negative total stands for a fetch without an answer: no total is reported and the
        // result is an invalid variant, which differs from the empty list that a total of 0 gives.
        if (total < 0)
            return QVariant();
        setTotalResultCount(total);
        QVariantList records;
        // The range is cut off at the total. With a total of 100, offset 25 and batch size 25 give
        // records 25 to 49; a total of 3 at offset 0 gives 0 to 2; an offset at or past the total
        // gives an empty list.
        for (qint64 index = fetchedOffset; index < std::min(total, fetchedOffset + batchSize()); ++index)
            records.append(QStringLiteral("record %1").arg(index));
        return records;
    }
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override
    {
        static_cast<void>(assumedQuality);
        QList<std::shared_ptr<ZRPublication>> parsed;
        qint64 index = 0;
        for (const QVariant& record : records.toList()) {
            auto publication = std::make_shared<ZRPublication>();
            publication->setTitle(record.toString());
            // The callback is asked before the record is added, so the publication it refuses is
            // left out and the earlier ones are kept.
            if (!shouldContinue(publication, index++))
                break;
            parsed.append(publication);
        }
        return parsed;
    }

    qint64 total = 0;
    bool reportsIntermediate = false;
    bool warning = false;
    std::optional<ZRError> failure;
    // Stays at -1 until a fetch has run, which tells "not fetched" from a fetch at offset 0.
    qint64 fetchedOffset = -1;
};

// An engine of the test's choosing whose operations are scripted.
class ScriptedEngine : public ZRSearchEnginePlugin {
public:
    // Holds the values for operations still to be made; each new operation gets its own copy.
    struct Script {
        qint64 total = 0;
        bool reportsIntermediate = false;
        bool warning = false;
        std::optional<ZRError> failure;
    };

    explicit ScriptedEngine(QString name = QStringLiteral("Scripted"),
        QString identifier = QStringLiteral("com.test.scripted"), std::optional<qint64> quality = std::nullopt,
        QString shortName = QString())
        : m_name(std::move(name))
        , m_fixedIdentifier(std::move(identifier))
        , m_fixedQuality(quality)
        , m_shortName(std::move(shortName))
    { }

    QString className() const override { return QStringLiteral("ScriptedEngine"); }
    QString name() const override { return m_name; }
    // Only a null short name falls back to the name. An empty but non-null one is returned as it
    // is.
    QString shortName() const override { return m_shortName.isNull() ? m_name : m_shortName; }
    // The base setup runs first so that the identifier and quality chosen by the test have the
    // last word. Without a fixed quality the base default stays.
    void setupPlugin() override
    {
        ZRSearchEnginePlugin::setupPlugin();
        setIdentifier(m_fixedIdentifier);
        if (m_fixedQuality)
            setQuality(*m_fixedQuality);
    }
    void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>&) override
    {
        ++warningsTold;
    }

    Script script;
    // Both counters are atomic because an engine's work may run on a different thread from the
    // test that reads them.
    std::atomic<int> warningsTold = 0;
    std::atomic<int> operationsMade = 0;

protected:
    // Only search operations are supplied. No match operation is overridden here, so a match on
    // this engine starts nothing.
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override
    {
        ++operationsMade;
        auto operation = std::make_shared<ScriptedEngineOperation>(query, settings, operationDelegate(), observer);
        operation->total = script.total;
        operation->reportsIntermediate = script.reportsIntermediate;
        operation->warning = script.warning;
        operation->failure = script.failure;
        return operation;
    }

private:
    QString m_name;
    QString m_fixedIdentifier;
    std::optional<qint64> m_fixedQuality;
    QString m_shortName;
};

// Records what a search tells its observer, and on which thread.
class RecordingSearchObserver : public ZRSearchEngineObserver {
public:
    void didRefreshSearch(const ZRSearchEngineOperation& operation) override { record(refreshed, operation); }
    void didFinishSearchOperation(const ZRSearchEngineOperation& operation) override
    {
        {
            // The inner block releases the mutex before record() takes it again; std::mutex is not
            // recursive, so holding it across that call could deadlock. The thread is stored
            // first, so once a batch shows up in the finished list its thread id is already there.
            const std::lock_guard lock(m_mutex);
            finishThreads.push_back(std::this_thread::get_id());
        }
        record(finished, operation);
    }
    void didUpdateSearch(const ZRSearchEngineOperation& operation) override { record(updated, operation); }

    // Waits until `count` batches are in the list (bounded by a generous limit).
    bool waitFor(const std::vector<ZRSearchEngineOperation>& list, size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return list.size() >= count; });
    }
    // Copies under the lock, for reading a list while reports may still be coming in.
    std::vector<ZRSearchEngineOperation> snapshot(const std::vector<ZRSearchEngineOperation>& list)
    {
        const std::lock_guard lock(m_mutex);
        return list;
    }

    // Reading these lists directly takes no lock, so it should wait until no more reports are due.
    std::vector<ZRSearchEngineOperation> refreshed;
    std::vector<ZRSearchEngineOperation> finished;
    std::vector<ZRSearchEngineOperation> updated;
    std::vector<std::thread::id> finishThreads;

private:
    void record(std::vector<ZRSearchEngineOperation>& list, const ZRSearchEngineOperation& operation)
    {
        const std::lock_guard lock(m_mutex);
        list.push_back(operation);
        // Every waiter is woken because different threads may be waiting for different lists or
        // counts.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The saved search as the observer of its query, told as it is; the test
// also hears of each batch once the search had it.
class SavedSearchRelay : public RecordingSearchObserver {
public:
    explicit SavedSearchRelay(std::shared_ptr<ZRSearchCollection> search)
        : m_search(std::move(search))
    { }
    void didFinishSearchOperation(const ZRSearchEngineOperation& operation) override
    {
        // The search must come first: waitFor() on this relay then returns only after the saved
        // search has handled the batch. Refreshes and updates are recorded but not passed on to
        // the search.
        m_search->didFinishSearchOperation(operation);
        RecordingSearchObserver::didFinishSearchOperation(operation);
    }

private:
    std::shared_ptr<ZRSearchCollection> m_search;
};

// The last names of the record's people in their order, before consolidation
// (each keyed by its role) or after it (the names themselves).
inline QStringList lastNamesOfPeople(const ZRPublication& publication)
{
    QStringList names;
    for (const QVariant& entry : publication.tempAuthorArray()) {
        const QVariantMap map = entry.toMap();
        // Before consolidation the name sits one level down, under the role key; afterwards the
        // entry is the name. An entry without a last name adds an empty string, so positions still
        // match the people.
        const QVariantMap name = map.contains(QStringLiteral("contributors/node"))
            ? map.value(QStringLiteral("contributors/node")).toMap()
            : map;
        names.append(name.value(QStringLiteral("lastName")).toString());
    }
    return names;
}

// Keeps order and duplicates. Each pointer is dereferenced, so the list must not hold null
// entries.
inline QStringList titlesOf(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    QStringList titles;
    for (const auto& publication : publications)
        titles.append(publication->title());
    return titles;
}

} // namespace zr::test::search
