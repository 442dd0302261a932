/*
 * Binds a menu item to a target and a method name, and calls that method when the item is
 * triggered. The setter and the readers agree on where a binding lives: inside the item if it is a
 * BoundAction, otherwise in one process-wide table behind a mutex. The trigger handler captures
 * just the item and reads the binding back at that moment. Titles and shortcuts are also brought
 * into menu form here.
 */
#include "ZRFoundation/controls/menus/ZRMenuItem.h"

#include "ZRFoundation/controls/cells/ZRCellDrawing.h"

#include <QHash>
#include <QMetaObject>

#include <mutex>
#include <optional>

namespace zr::menus {

namespace {

constexpr qsizetype longestMenuTitle = 60;

// The target and action of items of other types than the plain one, beside
// the items rather than as dynamic properties: menus of thousands of
// collections make an item for each, and a dynamic property costs an event
// and a search through the class's properties each time it is set.
struct Binding {
    QPointer<QObject> target;
    QByteArray action;
    QMetaObject::Connection triggered;
};

struct Bindings {
    std::mutex lock;
    QHash<const QAction*, Binding> items;
};

Bindings& bindings()
{
    static Bindings* const table = new Bindings; // outlives every item
    return *table;
}

std::optional<Binding> bindingOf(const QAction* item)
{
    if (const auto* bound = dynamic_cast<const detail::BoundAction*>(item))
        return Binding{bound->target, bound->action, bound->triggered};
    // The binding is copied out, so the lock is released before the caller uses it.
    Bindings& table = bindings();
    const std::lock_guard guard(table.lock);
    const auto found = table.items.constFind(item);
    return found == table.items.constEnd() ? std::nullopt : std::optional<Binding>(*found);
}

} // namespace

QString plainMenuTitle(const QString& title)
{
    QString line = zr::cells::displayLine(title);
    if (line.size() > longestMenuTitle) {
        // A title of 100 characters keeps its first 30 and last 29 around the ellipsis, 60 in all.
        const qsizetype head = longestMenuTitle / 2;
        const qsizetype tail = longestMenuTitle - head - 1;
        line = line.left(head) + QChar(0x2026) + line.right(tail);
    }
    // Doubled after eliding, so the added ampersands don't count towards the length and the cut
    // can't split a pair.
    line.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return line;
}

QObject* targetOf(const QAction* item)
{
    const std::optional<Binding> binding = item ? bindingOf(item) : std::nullopt;
    return binding ? binding->target.data() : nullptr;
}

QByteArray actionOf(const QAction* item)
{
    const std::optional<Binding> binding = item ? bindingOf(item) : std::nullopt;
    return binding ? binding->action : QByteArray();
}

void setTargetAndAction(QAction* item, QObject* target, const char* action)
{
    if (!item)
        return;
    Binding binding{target, QByteArray(action ? action : ""), {}};
    // Without a target or action name the binding is still stored but nothing is connected, which
    // clears an earlier one.
    if (target && action && *action) {
        binding.triggered = QObject::connect(item, &QAction::triggered, item, [item] {
            QObject* const receiver = targetOf(item);
            const QByteArray name = actionOf(item);
            if (receiver && !name.isEmpty())
                QMetaObject::invokeMethod(receiver, name.constData(), Qt::DirectConnection, Q_ARG(QAction*, item));
        });
    }
    if (auto* bound = dynamic_cast<detail::BoundAction*>(item)) {
        const QMetaObject::Connection earlier = bound->triggered;
        bound->target = binding.target;
        bound->action = std::move(binding.action);
        bound->triggered = binding.triggered;
        if (earlier)
            QObject::disconnect(earlier);
        return;
    }
    Bindings& table = bindings();
    // Carried out of the locked block, so that disconnecting happens without the table lock held.
    QMetaObject::Connection earlier;
    bool known = false;
    {
        const std::lock_guard guard(table.lock);
        auto found = table.items.find(item);
        known = found != table.items.end();
        if (known) {
            earlier = found->triggered;
            *found = std::move(binding);
        } else
            table.items.insert(item, std::move(binding));
    }
    // The item's earlier call goes; connections made by others stay.
    if (earlier)
        QObject::disconnect(earlier);
    // Connected once per item, however often it is rebound. Without the removal, a later item
    // allocated at the same address would inherit this binding. The item is already being
    // destroyed here, so its pointer serves purely as a key.
    if (!known) {
        QObject::connect(item, &QObject::destroyed, [item] {
            Bindings& all = bindings();
            const std::lock_guard guard(all.lock);
            all.items.remove(item);
        });
    }
}

QKeySequence shortcutForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers mask)
{
    if (keyEquivalent.isEmpty())
        return {};
    // Just the first character counts: "o" with Ctrl and Alt gives Ctrl+Alt+O.
    const QKeySequence key(keyEquivalent.left(1).toUpper());
    if (key.isEmpty())
        return {};
    return QKeySequence(key[0].key() | mask);
}

} // namespace zr::menus
