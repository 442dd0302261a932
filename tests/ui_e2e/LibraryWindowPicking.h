#pragma once

#include "library_window/ZRLibraryWindow.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"

#include <QItemSelectionModel>

// The library stores open with a library window to pick in, and the outside
// programs the end-to-end tests drive and read the library with.
namespace zr::e2e {

inline void xdotool(const QStringList& arguments)
{
    ZRXvfbSession::run(QStringLiteral("xdotool"), arguments, 10000);
}

inline QString sqlite3(const QString& database, const QString& sql)
{
    return ZRXvfbSession::run(QStringLiteral("sqlite3"), {database, sql}, 10000).trimmed();
}

// A click of the first button on the middle of the widget.
inline void clickWidget(const QWidget& widget)
{
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1")});
}

class LibraryWindowPicking : public zr::test::menus::OpenLibraryStores {
protected:
    QString database() const { return library->databasePath(); }
    // Exactly those publications selected in the window's table.
    static void selectAll(ZRLibraryWindow& window, const QList<std::shared_ptr<ZRPublication>>& chosen)
    {
        window.table()->clearSelection();
        for (const auto& publication : chosen) {
            const int row = window.publicationsModel().rowForUUID(publication->uuid());
            window.table()->selectionModel()->select(
                window.table()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};

} // namespace zr::e2e
