/*
 * Answers small questions about fonts, icons and menus, and clears menus. No state is kept here,
 * and what can't be found comes back as an empty optional, a null icon or a null pointer. The
 * program's icon goes through the general desktop entry reader once its entry is located.
 */
#include "ZRFoundation/controls/text/ZRInterfaceHelpers.h"

#include <QAction>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>

namespace zr::ui {

QFont boldFont(const QFont& font)
{
    if (font.bold())
        return font;
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QFont plainFont(const QFont& font)
{
    if (!font.bold() && !font.italic())
        return font;
    QFont plain = font;
    plain.setBold(false);
    plain.setItalic(false);
    return plain;
}

std::optional<QFont> assistantFontAtSize(qreal pointSize)
{
    const QString family = QStringLiteral("Open Sans");
    if (!QFontDatabase::families().contains(family))
        return std::nullopt;
    const QStringList styles = QFontDatabase::styles(family);
    if (!styles.contains(QStringLiteral("Light")))
        return std::nullopt;
    // This call takes a whole point size, so 12 is only a start and the fractional size is set
    // afterwards.
    QFont font = QFontDatabase::font(family, QStringLiteral("Light"), 12);
    font.setPointSizeF(pointSize);
    return font;
}

QIcon appIcon()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        return {};
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
    if (entry.isEmpty())
        return {};
    return desktopEntryIcon(entry);
}

QIcon desktopEntryIcon(const QString& entryPath)
{
    if (entryPath.isEmpty() || !QFileInfo::exists(entryPath))
        return {};
    QSettings desktop(entryPath, QSettings::IniFormat);
    const QString icon = desktop.value(QStringLiteral("Desktop Entry/Icon")).toString();
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    return QIcon::hasThemeIcon(icon) ? QIcon::fromTheme(icon) : QIcon();
}

void removeAllItemsExceptPlaceholder(QMenu& menu)
{
    const QList<QAction*> items = menu.actions();
    if (items.isEmpty())
        return;
    const qsizetype first = items.first()->isVisible() ? 0 : 1;
    for (qsizetype i = first; i < items.size(); ++i) {
        menu.removeAction(items[i]);
        // removeAction only detaches. Items the menu owns are deleted, or they would live on until
        // the menu dies; items with another parent stay alive for their owner.
        if (items[i]->parent() == &menu)
            delete items[i];
    }
}

QAction* superMenuItem(const QMenu& menu)
{
    QAction* item = menu.menuAction();
    for (QObject* holder : item->associatedObjects()) {
        // The menu's action is associated with whatever it was added to; a menu bar is no QMenu
        // and so does not count.
        if (holder != &menu && qobject_cast<QMenu*>(holder))
            return item;
    }
    return nullptr;
}

bool menuUpdatingOnlyKeyEquivalents(std::uint32_t properties)
{
    constexpr std::uint32_t wanted = (1u << 0) | (1u << 2) | (1u << 4);
    constexpr std::uint32_t costly = (1u << 1) | (1u << 3) | (1u << 5);
    // All three wanted bits are required, but only all three costly bits together give false: 0x15
    // and 0x17 answer true, 0x3F false.
    return (properties & wanted) == wanted && (properties & costly) != costly;
}

} // namespace zr::ui
