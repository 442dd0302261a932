#include "ZRFoundation/controls/menus/ZRMenuItem.h"

#include "ZRFoundation/controls/cells/ZRCellDrawing.h"

#include <QMetaObject>

namespace zr::menus {

namespace {

constexpr const char* targetProperty = "zrMenuTarget";
constexpr const char* actionProperty = "zrMenuAction";
constexpr qsizetype longestMenuTitle = 60;

} // namespace

QString plainMenuTitle(const QString& title)
{
    QString line = zr::cells::displayLine(title);
    if (line.size() > longestMenuTitle) {
        const qsizetype head = longestMenuTitle / 2;
        const qsizetype tail = longestMenuTitle - head - 1;
        line = line.left(head) + QChar(0x2026) + line.right(tail);
    }
    line.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return line;
}

QObject* targetOf(const QAction* item)
{
    return item ? item->property(targetProperty).value<QPointer<QObject>>().data() : nullptr;
}

QByteArray actionOf(const QAction* item)
{
    return item ? item->property(actionProperty).toByteArray() : QByteArray();
}

void setTargetAndAction(QAction* item, QObject* target, const char* action)
{
    if (!item)
        return;
    item->setProperty(targetProperty, QVariant::fromValue(QPointer<QObject>(target)));
    item->setProperty(actionProperty, QByteArray(action ? action : ""));
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    if (!target || !action || !*action)
        return;
    QObject::connect(item, &QAction::triggered, item, [item] {
        QObject* const receiver = targetOf(item);
        const QByteArray name = actionOf(item);
        if (receiver && !name.isEmpty())
            QMetaObject::invokeMethod(receiver, name.constData(), Qt::DirectConnection, Q_ARG(QAction*, item));
    });
}

QKeySequence shortcutForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers mask)
{
    if (keyEquivalent.isEmpty())
        return {};
    const QKeySequence key(keyEquivalent.left(1).toUpper());
    if (key.isEmpty())
        return {};
    return QKeySequence(key[0].key() | mask);
}

} // namespace zr::menus
