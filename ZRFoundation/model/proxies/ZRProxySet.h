#pragma once

#include <QHash>
#include <QList>

#include <memory>

// A set of proxies by identity: a member is an object, never an equal copy of
// it, so a member cannot be lost by a change of its name or identifiers. The
// set owns its members.
template <class T>
class ZRProxySet {
public:
    using Storage = QHash<const T*, std::shared_ptr<T>>;

    ZRProxySet() = default;
    ZRProxySet(std::initializer_list<std::shared_ptr<T>> members)
    {
        for (const auto& member : members)
            insert(member);
    }

    // NO for an empty argument or a member already present.
    bool insert(const std::shared_ptr<T>& member)
    {
        if (!member || m_members.contains(member.get()))
            return false;
        m_members.insert(member.get(), member);
        return true;
    }
    bool remove(const T* member) { return m_members.remove(member) > 0; }
    bool contains(const T* member) const { return m_members.contains(member); }
    qsizetype size() const { return m_members.size(); }
    bool isEmpty() const { return m_members.isEmpty(); }
    void clear() { m_members.clear(); }
    void unite(const ZRProxySet& other)
    {
        for (const auto& member : other.m_members)
            m_members.insert(member.get(), member);
    }
    void subtract(const ZRProxySet& other)
    {
        for (auto it = other.m_members.keyBegin(); it != other.m_members.keyEnd(); ++it)
            m_members.remove(*it);
    }
    QList<std::shared_ptr<T>> values() const { return m_members.values(); }

    typename Storage::const_iterator begin() const { return m_members.cbegin(); }
    typename Storage::const_iterator end() const { return m_members.cend(); }

    friend bool operator==(const ZRProxySet& a, const ZRProxySet& b)
    {
        if (a.size() != b.size())
            return false;
        for (auto it = a.m_members.keyBegin(); it != a.m_members.keyEnd(); ++it)
            if (!b.m_members.contains(*it))
                return false;
        return true;
    }

private:
    Storage m_members;
};
