#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <optional>

class QMenu;
class QAction;

// Small helpers of fonts, the program's icon and menus.
namespace zr::ui {

// The font itself when it is already bold, else a bold copy.
QFont boldFont(const QFont& font);
// The font itself when it has no bold or italic, else a copy without them.
QFont plainFont(const QFont& font);

// "Open Sans" Light at the size (points); none when that face is not installed.
std::optional<QFont> assistantFontAtSize(qreal pointSize);

// The program's icon: the Icon of its desktop entry ("<desktop file name>.desktop"
// in the XDG applications folders), as a theme name or a path; a null icon
// when there is no entry, no Icon key or no such image.
QIcon appIcon();
// The Icon of the desktop entry file at the path, read the same way; a null
// icon when the file has no Icon key or no such image.
QIcon desktopEntryIcon(const QString& entryPath);

// Nothing for an empty menu; when the first item is hidden (a placeholder),
// every item after it goes; otherwise all go.
void removeAllItemsExceptPlaceholder(QMenu& menu);
// The item of the menu above whose submenu this menu is; null for a menu
// that is no submenu.
QAction* superMenuItem(const QMenu& menu);

// Bits of the properties a menu updates: 0 title, 1 attributed title, 2 key
// equivalent, 3 image, 4 enabled, 5 accessibility description.
bool menuUpdatingOnlyKeyEquivalents(std::uint32_t propertiesToUpdate);

} // namespace zr::ui
