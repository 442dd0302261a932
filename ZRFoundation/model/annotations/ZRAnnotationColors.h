#pragma once

#include "platform/core/ZRExceptions.h"

#include <QColor>
#include <QMap>

#include <optional>

// Raised for a colour index outside 0 to 9.
class ZRUnexpectedColorException : public ZRException {
public:
    explicit ZRUnexpectedColorException(qint32 index)
        : ZRException("ZRUnexpectedColorException", QStringLiteral("Unexpected color value encountered:%1").arg(index))
    { }
};

// Annotations store their colour as an index 0 to 9; these turn an index into
// its RGB colour and a colour into the nearest index.
namespace zr::annotations {

// The colour of an index, or none outside 0 to 9.
std::optional<QColor> annotationColor(qint32 index);
// The colour of an index; raises ZRUnexpectedColorException outside 0 to 9.
QColor colorForAnnotationColor(qint32 index);
// Slightly lighter when selected.
QColor colorForAnnotationColor(qint32 index, bool selected);
// Indexes 1 to 9 and their colours (0 is left out).
const QMap<qint32, QColor>& annotationColorTable();
// The index of the table whose colour lies nearest in RGB (alpha aside); 1
// for no colour. Never 0: colour 0's light grey answers 6.
qint32 closestAnnotationColorToColor(const std::optional<QColor>& color);

} // namespace zr::annotations
