#include "ZRFoundation/foundation/ClassRegistry.h"

#include "platform/core/ZRExceptions.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace zr {

namespace {

struct ClassTable {
    std::mutex lock;
    QHash<QString, QString> superclassOf;
};

ClassTable& table()
{
    static ClassTable instance;
    return instance;
}

} // namespace

void registerClass(const QString& className, const QString& superclassName)
{
    if (className.isEmpty())
        throw ZRInvalidArgumentException(QStringLiteral("registerClass: empty class name"));
    if (className == superclassName)
        throw ZRInvalidArgumentException(
            QStringLiteral("registerClass: %1 cannot be its own superclass").arg(className));
    ClassTable& t = table();
    const std::lock_guard lock(t.lock);
    t.superclassOf.insert(className, superclassName);
}

void unregisterClass(const QString& className)
{
    ClassTable& t = table();
    const std::lock_guard lock(t.lock);
    t.superclassOf.remove(className);
}

QStringList subclassesForClass(const QString& className)
{
    ClassTable& t = table();
    const std::lock_guard lock(t.lock);
    QStringList descendants;
    for (auto it = t.superclassOf.cbegin(); it != t.superclassOf.cend(); ++it) {
        if (it.key() == className)
            continue;
        QSet<QString> seen{it.key()};
        for (QString ancestor = it.value(); !ancestor.isEmpty() && !seen.contains(ancestor);
             ancestor = t.superclassOf.value(ancestor)) {
            if (ancestor == className) {
                descendants.append(it.key());
                break;
            }
            seen.insert(ancestor);
        }
    }
    std::sort(descendants.begin(), descendants.end());
    return descendants;
}

} // namespace zr
