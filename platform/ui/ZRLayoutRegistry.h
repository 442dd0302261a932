#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

// An object that a layout builds gets awakeFromLayout() once the whole layout
// stands and its outlets and actions are connected: the defaults of an object
// loaded from a layout are set there, apart from those of one made in code.
class ZRLayoutAwakable {
public:
    virtual ~ZRLayoutAwakable();
    virtual void awakeFromLayout() = 0;
};

// Layouts by name: each name has a factory that builds the layout's widget tree
// for an owner, sets the owner's outlets and connects its actions, and answers
// the layout's top-level objects (the owner takes them over). Programs register
// their layouts at start; a view controller loads the layout named after its
// class.
class ZRLayoutRegistry {
public:
    using Factory = std::function<QList<QObject*>(QObject* owner)>;

    static ZRLayoutRegistry& shared();

    void registerLayout(const QString& name, Factory factory);
    void unregisterLayout(const QString& name);
    bool hasLayout(const QString& name) const;

    // Builds the layout for the owner and then awakens every top-level object
    // and every object below them that is ZRLayoutAwakable, the owner last when
    // it is one too. An unknown name answers false and builds nothing.
    bool load(const QString& name, QObject* owner, QList<QObject*>* topLevelObjects = nullptr) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, Factory> m_factories;
};
