#pragma once

#include <QHash>
#include <QList>

#include <cstddef>
#include <deque>
#include <utility>

// A dictionary bounded to a capacity that forgets its oldest insertions: once
// a new key would take it beyond the capacity, the key inserted longest ago is
// removed, so it never holds more entries than its capacity. Storing a value
// under a key it already holds replaces the value and makes that key the newest
// insertion. Not synchronised: callers that share one guard it (a statement
// cache uses it on its own queue).
template <typename Key, typename Value> class ZRLimitedMutableDictionary {
public:
    explicit ZRLimitedMutableDictionary(std::size_t maximumCapacity)
        : m_capacity(maximumCapacity)
    { }

    // The value under the key; a default-constructed value when there is none.
    Value objectForKeyedSubscript(const Key& key) const { return m_entries.value(key).value; }
    bool containsKey(const Key& key) const { return m_entries.contains(key); }

    // Stores the value under the key and records the insertion; drops the
    // oldest insertions while there are more entries than the capacity.
    void setObject(const Value& value, const Key& key)
    {
        const quint64 insertion = m_insertionCount++;
        m_entries.insert(key, Entry{value, insertion});
        m_history.emplace_back(insertion, key);
        while (std::size_t(m_entries.size()) > m_capacity && !m_history.empty()) {
            const auto [oldest, oldestKey] = m_history.front();
            m_history.pop_front();
            // A record is stale when its key was stored again later (or
            // cleared); only a key's latest insertion can evict it.
            const auto entry = m_entries.constFind(oldestKey);
            if (entry != m_entries.cend() && entry->insertion == oldest)
                m_entries.erase(entry);
        }
        // Keep the history from growing without bound when the same keys are
        // stored again and again below the capacity.
        if (m_history.size() > 2 * std::size_t(m_entries.size()) + 16)
            compactHistory();
    }

    // The values, oldest insertion first.
    QList<Value> allValues() const
    {
        QList<Value> values;
        values.reserve(m_entries.size());
        for (const auto& [insertion, key] : m_history) {
            const auto entry = m_entries.constFind(key);
            if (entry != m_entries.cend() && entry->insertion == insertion)
                values.append(entry->value);
        }
        return values;
    }

    std::size_t count() const { return std::size_t(m_entries.size()); }
    std::size_t capacity() const { return m_capacity; }
    bool hasContent() const { return !m_entries.isEmpty(); }

    // Empties the entries and the history; the insertion count goes on.
    void clear()
    {
        m_entries.clear();
        m_history.clear();
    }

private:
    struct Entry {
        Value value;
        quint64 insertion = 0;
    };

    void compactHistory()
    {
        std::deque<std::pair<quint64, Key>> live;
        for (auto& record : m_history) {
            const auto entry = m_entries.constFind(record.second);
            if (entry != m_entries.cend() && entry->insertion == record.first)
                live.push_back(std::move(record));
        }
        m_history = std::move(live);
    }

    std::size_t m_capacity;
    quint64 m_insertionCount = 0;
    QHash<Key, Entry> m_entries;
    std::deque<std::pair<quint64, Key>> m_history;
};
