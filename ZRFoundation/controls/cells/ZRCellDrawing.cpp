/*
 * Measures, cleans, cuts and paints what list cells show: one-line texts, named images and tinted
 * icons. A synced name passes through displayLine first, so that sizeOfText measures and drawText
 * paints the same plain line. Images come through cachedNamedImage, which also feeds the tints of
 * iconFromTemplateImageNamed. Both keep their results in function-static hashes that have no lock
 * and are not emptied here, so calls must stay on one thread.
 */
#include "ZRFoundation/controls/cells/ZRCellDrawing.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRTextMeasurer.h"
#include "platform/ui/ZRTexts.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace zr::cells {

QFont systemFontOfSize(qreal pointSize, bool bold)
{
    // Starts from the application font, so a size of zero or less keeps that font's own size; Qt
    // accepts only positive point sizes.
    QFont font = QGuiApplication::font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QSizeF sizeOfText(const QString& text, const ZRTextAttributes& attributes)
{
    if (text.isEmpty())
        return {};
    return zr::ui::textMeasurer().sizeOfText(text, attributes.font);
}

void drawText(QPainter& painter, const QString& text, const QRectF& rect, const ZRTextAttributes& attributes,
    Qt::Alignment alignment)
{
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QFontMetricsF metrics(attributes.font);
    // Text is elided only when its advance exceeds the width, so a fitting text is drawn
    // unchanged.
    const QString shown = metrics.horizontalAdvance(text) > rect.width()
        ? metrics.elidedText(text, Qt::ElideRight, rect.width())
        : text;
    painter.save();
    painter.setFont(attributes.font);
    painter.setPen(attributes.color);
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter.restore();
}

namespace {

bool isBidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

bool isLineOrTabBreak(char16_t u)
{
    return u == '\n' || u == '\r' || u == '\t' || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C;
}

} // namespace

QString displayLine(const QString& text)
{
    constexpr qsizetype longestShown = 1024;
    // Most names are one short plain line already: shared, not copied.
    if (text.size() <= longestShown) {
        bool plain = true;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Everything to drop or replace lies below U+0020 or at and above U+061C.
            if (u < 0x20 ? isLineOrTabBreak(u) : u >= 0x061C && (isBidiControl(u) || isLineOrTabBreak(u))) {
                plain = false;
                break;
            }
        }
        if (plain)
            return text;
    }
    QString line;
    line.reserve(std::min(text.size(), longestShown));
    for (const QChar c : text) {
        // The limit counts characters kept, not read: 1,030 characters with 10 controls among them
        // come out as all 1,020 others.
        if (line.size() >= longestShown)
            break;
        const char16_t u = c.unicode();
        if (isBidiControl(u))
            continue;
        // Breaks are replaced one for one, so "\r\n" becomes two blanks.
        if (isLineOrTabBreak(u))
            line.append(QLatin1Char(' '));
        else
            line.append(c);
    }
    return text.isNull() ? QString() : line;
}

QRectF integral(const QRectF& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    return zr::ui::integralRect(rect);
}

void drawImage(QPainter& painter, const QImage& image, const QRectF& rect, qreal opacity)
{
    if (image.isNull() || rect.isEmpty())
        return;
    painter.save();
    // Multiplies into the opacity already set: 0.5 inside a painter at 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(rect, image);
    painter.restore();
}

QImage cachedNamedImage(const QString& name)
{
    static QHash<QString, QImage> images;
    const auto found = images.constFind(name);
    if (found != images.constEnd())
        return found.value();
    const QImage image = zr::ui::namedImage(name);
    // A null image is stored too, so a missing name is looked up once and stays missing until the
    // process ends.
    images.insert(name, image);
    return image;
}

QSizeF namedImageSize(const QString& name)
{
    const QImage image = cachedNamedImage(name);
    // Pixels divided by the image's device pixel ratio: 32 pixels at ratio 2 count as 16 points.
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

QImage iconFromTemplateImageNamed(const QString& name, bool blueDefault, const ZRCellState& state)
{
    QColor color;
    if (state.highlighted)
        color = state.firstResponder ? QColor(Qt::white) : zr::darkGrayTextColor();
    else
        color = blueDefault ? zr::accentedHighlightColor() : zr::darkGrayTextColor();
    // Rows draw the same few images over and over: keep each tint.
    static QHash<QString, QImage> tinted;
    // The colour is part of the key, so a changed accent or text colour makes a new tint instead
    // of finding the old one. U+001F keeps name and colour apart.
    const QString key = name + QLatin1Char('\x1f') + color.name(QColor::HexArgb);
    const auto found = tinted.constFind(key);
    if (found != tinted.constEnd())
        return found.value();
    const QImage base = cachedNamedImage(name);
    const QImage image = base.isNull() ? QImage() : zr::views::imageByAddingColor(base, color);
    tinted.insert(key, image);
    return image;
}

QColor primaryColor(const ZRCellState& state)
{
    if (!state.highlighted)
        return zr::accentedHighlightColor();
    return state.firstResponder ? QColor(Qt::white) : zr::darkGrayTextColor();
}

QString localizedFormat(const char* englishText, const QStringList& arguments)
{
    const QString format = zr::ui::localized(englishText);
    QString out;
    qsizetype next = 0;
    // One pass over the format only, so a "%@" inside an argument stays as text. A lone "%" is
    // copied as it is.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('@')) {
            // Missing arguments become empty and surplus ones are ignored: "%@ of %@" with only
            // "3" gives "3 of ".
            out += next < arguments.size() ? arguments[next] : QString();
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

QString fileSizeStringAtPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    // No decimals and steps of 1,024, so 12,288 bytes show as 12 of the next unit. The C locale
    // keeps the format the same whatever the user's locale.
    return QLocale::c().formattedDataSize(info.size(), 0, QLocale::DataSizeTraditionalFormat);
}

} // namespace zr::cells
