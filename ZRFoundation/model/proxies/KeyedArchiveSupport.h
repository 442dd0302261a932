#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The pieces of the keyed-archive form the proxy archives share: the table of
// numbered objects, the references into it and the class entries.
namespace zr::proxies::keyed {

inline const QString archiverKey = QStringLiteral("$archiver");
inline const QString versionKey = QStringLiteral("$version");
inline const QString objectsKey = QStringLiteral("$objects");
inline const QString topKey = QStringLiteral("$top");
inline const QString rootKey = QStringLiteral("root");
inline const QString classKey = QStringLiteral("$class");
inline const QString classNameKey = QStringLiteral("$classname");
inline const QString classesKey = QStringLiteral("$classes");
inline const QString uidKey = QStringLiteral("CF$UID");
inline const QString nullObject = QStringLiteral("$null");
inline const QString keyedArchiver = QStringLiteral("NSKeyedArchiver");

inline QVariantMap uid(qint64 index)
{
    return QVariantMap{{uidKey, index}};
}

inline bool isMap(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

inline bool isList(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

// The archive around its object table.
inline QVariantMap archive(const QVariantList& objects, const QVariantMap& root)
{
    return QVariantMap{{archiverKey, keyedArchiver}, {versionKey, qint64(100000)}, {objectsKey, objects},
        {topKey, QVariantMap{{rootKey, root}}}};
}

// A class entry: the class and its ancestors up to NSObject.
inline QVariantMap classEntry(const QString& name, const QStringList& ancestors = {})
{
    QVariantList classes{name};
    for (const QString& ancestor : ancestors)
        classes.append(ancestor);
    classes.append(QStringLiteral("NSObject"));
    return QVariantMap{{classNameKey, name}, {classesKey, classes}};
}

// The object number a value refers to; none for anything but a reference
// into a table of `count` objects.
inline std::optional<qint64> reference(const QVariant& value, qsizetype count)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.size() != 1 || !map.contains(uidKey))
        return std::nullopt;
    bool ok = false;
    const qint64 index = map.value(uidKey).toLongLong(&ok);
    if (!ok || index < 0 || index >= count)
        return std::nullopt;
    return index;
}

// The object table and the root's number of a keyed archive; none for
// anything else.
inline std::optional<std::pair<QVariantList, qint64>> objectsAndRoot(const QVariant& plist)
{
    if (!isMap(plist))
        return std::nullopt;
    const QVariantMap top = plist.toMap();
    if (top.value(archiverKey).toString() != keyedArchiver || !isList(top.value(objectsKey)))
        return std::nullopt;
    QVariantList objects = top.value(objectsKey).toList();
    const auto root = reference(top.value(topKey).toMap().value(rootKey), objects.size());
    if (!root || *root == 0)
        return std::nullopt;
    return std::make_pair(std::move(objects), *root);
}

// The class name of an object of the table; empty when it names none.
inline QString className(const QVariantList& objects, qint64 index)
{
    const QVariant object = objects.at(index);
    if (!isMap(object))
        return QString();
    const auto classIndex = reference(object.toMap().value(classKey), objects.size());
    if (!classIndex || *classIndex == 0)
        return QString();
    return objects.at(*classIndex).toMap().value(classNameKey).toString();
}

} // namespace zr::proxies::keyed
