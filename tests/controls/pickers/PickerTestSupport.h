#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>

#include <QStringList>

// Reading a picker's outline as the tests compare it.
namespace zr::test::pickers {

// The row of that title anywhere in the outline, depth first; invalid when
// none shows.
inline QModelIndex rowTitled(ZRRelatedObjectsPicker& picker, const QString& title, const QModelIndex& parent = {})
{
    QAbstractItemModel& model = picker.model();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == title)
            return index;
        if (const QModelIndex below = rowTitled(picker, title, index); below.isValid())
            return below;
    }
    return {};
}

// The shown rows, indented two spaces a level, marked "+" on, "~" mixed and
// "-" off; a row with children ends in " [open]" or " [closed]".
inline QStringList shownRows(ZRRelatedObjectsPicker& picker, const QModelIndex& parent = {}, int depth = 0)
{
    QStringList lines;
    QAbstractItemModel& model = picker.model();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const int state = index.data(Qt::CheckStateRole).toInt();
        const QString mark = state == Qt::Checked ? QStringLiteral("+")
            : state == Qt::PartiallyChecked       ? QStringLiteral("~")
                                                  : QStringLiteral("-");
        QString line = QString(depth * 2, QLatin1Char(' ')) + mark + index.data(Qt::DisplayRole).toString();
        const bool open = picker.outlineView()->isExpanded(index);
        if (model.rowCount(index) > 0)
            line += open ? QStringLiteral(" [open]") : QStringLiteral(" [closed]");
        lines << line;
        if (open)
            lines << shownRows(picker, index, depth + 1);
    }
    return lines;
}

// The update notifications of publications that name exactly `keys`, as
// the titles of their publications in order.
class UpdateRecorder {
public:
    explicit UpdateRecorder(QStringList keys)
        : m_keys(std::move(keys))
    {
        ZRNotificationCenter::defaultCenter().addObserver(this, QString(), {}, [this](const ZRNotification& note) {
            if (note.userInfo().value(ZRTomelyPropertyKey).toStringList() != m_keys)
                return;
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(note.sharedObject<ZRManagedObject>()))
                titles << publication->title();
        });
    }
    ~UpdateRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(this, QString()); }
    // The titles once the notifications queued so far are delivered.
    QStringList delivered()
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        return titles;
    }
    QStringList titles;

private:
    QStringList m_keys;
};

} // namespace zr::test::pickers
