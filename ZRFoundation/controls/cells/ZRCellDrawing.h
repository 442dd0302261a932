#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/ui/ZRCell.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QPainter;

// How one line of a list cell is drawn: its font and colour, truncated at the
// tail when it does not fit.
struct ZRTextAttributes {
    QFont font;
    QColor color;
};

// Drawing helpers shared by the list cells. Main thread.
namespace zr::cells {

// The system font at the point size (bold when asked).
QFont systemFontOfSize(qreal pointSize, bool bold = false);

// The text's size in the attributes' font, through the process's text
// measurer; an empty text measures as zero.
QSizeF sizeOfText(const QString& text, const ZRTextAttributes& attributes);

// The text on one line into the rectangle, cut with an ellipsis at the tail
// when it is wider; nothing for an empty rectangle or text.
void drawText(QPainter& painter, const QString& text, const QRectF& rect, const ZRTextAttributes& attributes,
    Qt::Alignment alignment = Qt::AlignLeft);

// A name from a synced library or an online service as one plain line:
// line breaks and tabs become blanks, bidirectional embedding, override and
// isolate controls go (they would reorder the row's other texts), and only
// the first 1,024 characters are kept, more than any row can show.
QString displayLine(const QString& text);

// The rectangle made integral; the empty rectangle when its width or height
// is zero or negative.
QRectF integral(const QRectF& rect);

// The image drawn whole into the rectangle at the opacity (nothing for a
// null image or an empty rectangle).
void drawImage(QPainter& painter, const QImage& image, const QRectF& rect, qreal opacity = 1.0);

// The named image, loaded once per name (a null image when there is none).
QImage cachedNamedImage(const QString& name);
// The size of the named image in points (0 by 0 without one).
QSizeF namedImageSize(const QString& name);

// The named template image tinted for the cell's state: white in a selected
// row of the focused view, dark grey text colour in a selected row otherwise;
// not selected, the accent colour for images blue by default, else the dark
// grey text colour. Null when there is no image of that name.
QImage iconFromTemplateImageNamed(const QString& name, bool blueDefault, const ZRCellState& state);

// The colour of marks that follow the selection: the accent colour in a row
// not selected, white in a selected row of the focused view, else the dark
// grey text colour.
QColor primaryColor(const ZRCellState& state);

// The model object a cell's value holds: a std::shared_ptr of the class
// itself or of ZRManagedObject; null for anything else.
template <class T> std::shared_ptr<T> objectFromValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<T>>())
        return value.value<std::shared_ptr<T>>();
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<ZRManagedObject>>())
        return std::dynamic_pointer_cast<T>(value.value<std::shared_ptr<ZRManagedObject>>());
    return nullptr;
}

// The text localized with each "%@" replaced by the next argument, in order.
QString localizedFormat(const char* englishText, const QStringList& arguments);

// A file's size as the lists show it ("12 KB"); empty for a missing file.
QString fileSizeStringAtPath(const QString& path);

} // namespace zr::cells
