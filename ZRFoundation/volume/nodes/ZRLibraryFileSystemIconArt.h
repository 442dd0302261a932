#pragma once

#include <QImage>
#include <QString>

// The volume's own icon art, drawn with QPainter: a folder whose front shows
// what the folder holds (a person for author groups, a tag for keywords, a
// flag, a star or a colour dot for the label folders, a gear for smart
// collections, a globe for websites, ...), and a page for attached files and
// the export folder. The names are the nodes' icon names; "@2x" and the
// state suffixes ("-N", "-S", "-Template") are ignored, so "L-Source-Flag-N@2x"
// and "L-Source-Flag-N" draw the same picture.
namespace zr::volume {

// The picture of the icon name at size x size pixels (premultiplied ARGB,
// transparent around the art); null for a name that has no art.
QImage drawnIconNamed(const QString& name, int size = 256);

} // namespace zr::volume
