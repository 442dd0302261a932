#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

namespace zr::model {

// The columns of one stored-object class, resolved once from the entity
// model: each column's index, and how the class keeps it. Loads, saves and the
// readers of values go by index; value(name) finds the index here.
struct ColumnTable {
    enum class Kind : std::uint8_t {
        RowID,
        UUID,
        CreatedAt,
        UpdatedAt,
        ExtensibleProperties,
        // Kept in the object's column slots.
        Slot,
        // Kept in a field of the entity class (or not a value the class knows):
        // reached through the class's hooks by name.
        Other,
    };
    struct Column {
        QString name;
        Kind kind = Kind::Other;
        // No value written to the column becomes the class's value for nil.
        bool scalar = false;
        // A save reads the column through the class's columnValueForKey, not
        // as kept.
        bool savedThroughHook = false;
    };

    QList<Column> columns;
    QHash<QString, int> indexes;
    // Tells a table from one made earlier at the same address (a class made
    // again where one was freed): what keeps plans by table compares it.
    std::uint64_t serial = nextSerial();

    static std::uint64_t nextSerial()
    {
        static std::atomic<std::uint64_t> next{0};
        return next.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    int size() const { return int(columns.size()); }
    int indexOf(const QString& name) const
    {
        const auto found = indexes.constFind(name);
        return found == indexes.cend() ? -1 : *found;
    }
    // The index of a column kept in a slot, or -1.
    int slotOf(const QString& name) const
    {
        const int index = indexOf(name);
        return index >= 0 && columns.at(index).kind == Kind::Slot ? index : -1;
    }
};

// Values by column index. Only the columns that hold something take room, in
// index order: a bit per column says which, so a look-up is a bit test and a
// count of the bits below. A present column may hold an invalid QVariant, the
// explicit empty value.
class ColumnSlots {
public:
    bool isEmpty() const { return m_values.empty(); }
    qsizetype count() const { return qsizetype(m_values.size()); }

    bool contains(int index) const
    {
        const qsizetype word = index >> 6;
        return word < m_bits.size() && (m_bits.at(word) >> (index & 63)) & 1u;
    }
    // Null when the column holds nothing.
    const QVariant* find(int index) const
    {
        return contains(index) ? &m_values[std::size_t(rank(index))] : nullptr;
    }
    void set(int index, QVariant value)
    {
        const qsizetype word = index >> 6;
        // Loads fill columns in index order: past the last present column
        // the value is appended without counting.
        if (index > m_highest) {
            if (word >= m_bits.size())
                m_bits.resize(word + 1, 0);
            m_bits[word] |= std::uint64_t(1) << (index & 63);
            m_values.push_back(std::move(value));
            m_highest = index;
            return;
        }
        if (contains(index)) {
            m_values[std::size_t(rank(index))] = std::move(value);
            return;
        }
        const qsizetype position = rank(index);
        m_bits[word] |= std::uint64_t(1) << (index & 63);
        m_values.insert(m_values.begin() + position, std::move(value));
    }
    void remove(int index)
    {
        if (!contains(index))
            return;
        m_values.erase(m_values.begin() + rank(index));
        m_bits[index >> 6] &= ~(std::uint64_t(1) << (index & 63));
        if (index == m_highest)
            m_highest = highestPresent();
    }
    void clear()
    {
        m_bits.clear();
        m_values.clear();
        m_highest = -1;
    }
    // Room for this many values, for a load about to fill them.
    void reserve(qsizetype count) { m_values.reserve(std::size_t(count)); }
    // Gives back room a load reserved beyond what it kept.
    void squeeze()
    {
        if (m_values.capacity() > m_values.size() + m_values.size() / 4)
            m_values.shrink_to_fit();
    }
    // f(index, value) for each present column, in index order.
    template <class F> void forEach(F&& f) const
    {
        std::size_t position = 0;
        for (qsizetype word = 0; word < m_bits.size(); ++word) {
            std::uint64_t bits = m_bits.at(word);
            while (bits) {
                const int bit = std::countr_zero(bits);
                bits &= bits - 1;
                f(int(word * 64 + bit), m_values[position++]);
            }
        }
    }

private:
    int highestPresent() const
    {
        for (qsizetype word = m_bits.size() - 1; word >= 0; --word) {
            if (m_bits.at(word))
                return int(word * 64 + 63 - std::countl_zero(m_bits.at(word)));
        }
        return -1;
    }
    // The number of present columns below the index.
    qsizetype rank(int index) const
    {
        const qsizetype word = index >> 6;
        qsizetype count = 0;
        for (qsizetype i = 0; i < word && i < m_bits.size(); ++i)
            count += std::popcount(m_bits.at(i));
        if (word < m_bits.size())
            count += std::popcount(m_bits.at(word) & ((std::uint64_t(1) << (index & 63)) - 1));
        return count;
    }

    QVarLengthArray<std::uint64_t, 2> m_bits;
    std::vector<QVariant> m_values;
    int m_highest = -1;
};

} // namespace zr::model
