#pragma once

#include <QColor>
#include <QtGlobal>

// Shades of a colour for drawing states (pressed, highlighted) from one base
// colour. Both work on hue, saturation and brightness (HSV) and keep the hue and
// the alpha; the results are HSV colours.
namespace zr {

// Saturation up by 0.12 when the colour has any (at most 1), brightness down by
// 0.1 (at least 0). An invalid colour comes back unchanged.
QColor darkerColor(const QColor& color);

// Saturation down by 0.04 (at least 0), brightness up by 0.08 (at most 1). An
// invalid colour comes back unchanged.
QColor slightlyLighterColor(const QColor& color);
// Saturation down by 0.12 (at least 0), brightness up by 0.15 (at most 1).
QColor lighterColor(const QColor& color);

// The colours of the views. Each is opaque unless its alpha is given.
// The accent (0, 0.467, 0.765) marks on, selected and active elements.
QColor accentedHighlightColor();
QColor activeTableViewColor(); // (29, 103, 216) / 255
QColor activeTableViewDividerTextColor(); // (103, 115, 127) / 255
QColor darkGrayIconColor(); // white 0.27
QColor darkGrayTextColor(); // white 0.2
QColor extraDarkGrayTextColor(); // white 0.1
QColor grayTextColor(); // white 0.5
QColor lightGrayTextColor(); // white 0.608
QColor tableViewBatchColor(); // white 0 at alpha 0.15: count badges in lists
QColor tableViewBatchHighlightedColor(); // white 1 at alpha 0.1: the badge on a selected row
QColor tableViewBorderColor(); // white 0.827
QColor tableViewDropColor(); // (88, 101, 120) / 255
QColor tableViewInactiveSelectionColor(); // white 0.7
QColor viewBackgroundColor(); // white 0.85
QColor noteEditorBackgroundColor(); // the note yellow (1, 0.918, 0.502)

// The colour of a colour label: 1 red, 2 orange, 3 yellow, 4 green, 5 blue,
// 6 purple, 7 grey; invalid for 0 (no label) and any other value. Every view
// that shows a label takes its colour from here.
QColor colorForLabel(qint64 label);

} // namespace zr
