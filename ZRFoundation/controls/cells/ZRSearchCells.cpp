/*
 * Fills three kinds of rows, from a scanner device, a search engine or a publication found online,
 * and lays out and draws the badge of the third. Each setObjectValue hands the value to the base
 * cell first and then derives title, subtitle and further details; a value without the expected
 * object leaves the former texts standing. For search results the number of repository identifiers
 * decides whether the badge shows. That ties the geometry together: the title gives up width for
 * the badge, and the badge is placed from the title's rectangle.
 */
#include "ZRFoundation/controls/cells/ZRSearchCells.h"

#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "platform/scanners/ZRSaneDeviceBrowser.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTexts.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

// --- Scanner cell

ZRScannerCell::ZRScannerCell()
    : ZRImageTextCell(Bare{})
{
    setup();
}

void ZRScannerCell::setup()
{
    setTitleSize(11);
    setSubtitleSize(10);
    setIconMargin(4);
    setSubtitleMargin(2);
}

std::unique_ptr<ZRCell> ZRScannerCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRScannerCell(*this));
}

QString ZRScannerCell::displayNameOfDevice(const ZRScannerDevice& device)
{
    QStringList parts;
    for (const QString& part : {device.vendor.trimmed(), device.model.trimmed()}) {
        // Blank parts are dropped so that the join leaves no stray space: an empty vendor and the
        // model " X1 " give "X1". Only when both are blank does the device's own name stand in.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.isEmpty() ? device.name : parts.join(QLatin1Char(' '));
}

bool ZRScannerCell::isNetworkDevice(const ZRScannerDevice& device)
{
    // The net backend names its devices "net:<host>:<device>".
    return device.name.startsWith(QLatin1String("net:"));
}

void ZRScannerCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    m_hasScanner = value.metaType() == QMetaType::fromType<ZRScannerDevice>();
    if (!m_hasScanner)
        return;
    const auto device = value.value<ZRScannerDevice>();
    const QString name = displayNameOfDevice(device);
    setTitle(name.isNull() ? zr::ui::localized("Unnamed Scanner") : name);
    setSubtitle(isNetworkDevice(device) ? zr::ui::localized("Network connected Scanner")
                                        : zr::ui::localized("Locally connected Scanner"));
    const QIcon themed = QIcon::fromTheme(QStringLiteral("scanner"));
    // A theme without this picture yields a null image, which is set as well, so the icon of the
    // device shown before does not stay.
    const QImage picture = themed.isNull() ? QImage() : themed.pixmap(QSize(32, 32)).toImage();
    setIcon(picture.isNull() ? QImage() : zr::views::imageByScalingProportionallyToSize(picture, QSize(32, 32), false));
}

// --- Search-engine cell

ZRSearchEngineCell::ZRSearchEngineCell()
    : ZRImageTextCell(Bare{})
{
    setup();
}

void ZRSearchEngineCell::setup()
{
    setTitleSize(13);
    setSubtitleSize(10);
    setIconMargin(4);
    setSubtitleMargin(2);
}

std::unique_ptr<ZRCell> ZRSearchEngineCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSearchEngineCell(*this));
}

void ZRSearchEngineCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    m_engine = value.metaType() == QMetaType::fromType<std::shared_ptr<ZRSearchEngine>>()
        ? value.value<std::shared_ptr<ZRSearchEngine>>()
        : nullptr;
    // A QVariant remembers the exact pointer type, so a shared_ptr to the plugin class does not
    // match the check for its base class and needs a test of its own.
    if (!m_engine && value.metaType() == QMetaType::fromType<std::shared_ptr<ZRSearchEnginePlugin>>())
        m_engine = value.value<std::shared_ptr<ZRSearchEnginePlugin>>();
    if (!m_engine)
        return;
    setTitle(m_engine->name());
    const auto plugin = std::dynamic_pointer_cast<ZRSearchEnginePlugin>(m_engine);
    // An engine that is no plugin gets an empty subtitle and a null icon, which replace those of
    // the engine shown before.
    setSubtitle(plugin ? plugin->website() : QString());
    setIcon(plugin ? plugin->icon() : QImage());
}

// --- Search-result cell

ZRSearchResultCell::ZRSearchResultCell()
    : ZRPublicationCell(Bare{})
{
    setup();
}

void ZRSearchResultCell::setup()
{
    setTitleSize(13);
    setSubtitleSize(10);
    // The icon margin serves as the full width of the icon column: icons are centred in these 30
    // points and titles start after them.
    setIconMargin(30);
    setSubtitleMargin(2);
    m_showsNumber = m_showsExactNumber = m_showsReadStatus = true;
    m_displayedNumber = 0;
    m_minimumNumber = 1;
}

std::unique_ptr<ZRCell> ZRSearchResultCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSearchResultCell(*this));
}

void ZRSearchResultCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    const auto publication = zr::cells::objectFromValue<ZRPublication>(value);
    setPublicationValue(publication);
    if (!publication) {
        // At the default minimum of 1 a count of 0 hides the badge; without the reset the former
        // result's count would stay.
        m_displayedNumber = 0;
        return;
    }
    setTitle(publication->title());
    QString part = publication->full_publication_string();
    if (part.trimmed().isEmpty())
        part = publication->entityDisplayName();
    const QString authors = publication->full_author_string();
    setSubtitle(authors.trimmed().isEmpty() ? part : part + QStringLiteral(" | ") + authors);
    m_displayedNumber = publication->repositoryIDs().size();
}

QImage ZRSearchResultCell::icon() const
{
    const QImage stored = ZRImageTextCell::icon();
    if (!stored.isNull())
        return stored;
    const ZRPublication* publication = publicationValue().get();
    const bool highlighted = cellState().highlighted;
    // A cell without a publication takes this branch too, so it shows the imported mark and not
    // the dot.
    if (!publication || !publication->searchresult())
        return zr::cells::cachedNamedImage(
            highlighted ? QStringLiteral("icon_imported_white") : QStringLiteral("icon_imported"));
    if (!m_showsReadStatus || publication->lastread_date().isValid())
        return {};
    return zr::cells::cachedNamedImage(highlighted ? QStringLiteral("dot_white") : QStringLiteral("dot_blue"));
}

QString ZRSearchResultCell::numberString() const
{
    return m_showsExactNumber ? QStringLiteral("%1x").arg(m_displayedNumber) : QStringLiteral("+");
}

ZRTextAttributes ZRSearchResultCell::numberAttributes() const
{
    return {zr::cells::systemFontOfSize(subtitleSize() - 1, true), numberForegroundColor()};
}

QColor ZRSearchResultCell::numberBackgroundColor() const
{
    // Background and foreground swap grey and white on a selected row; change both together, or
    // digits and plate end up in one colour.
    return cellState().highlighted ? QColor(Qt::white) : QColor::fromRgbF(0.5, 0.5, 0.5);
}

QColor ZRSearchResultCell::numberForegroundColor() const
{
    return cellState().highlighted ? QColor::fromRgbF(0.5, 0.5, 0.5) : QColor(Qt::white);
}

QRectF ZRSearchResultCell::iconRectForBounds(const QRectF& bounds) const
{
    const QImage image = icon();
    const QSizeF size = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    // Centred in the icon column of this cell, wherever the cell lies.
    return zr::cells::integral(QRectF(inset.x() + iconMargin() / 2 - size.width() / 2,
        inset.y() + inset.height() / 2 - size.height() / 2, size.width(), size.height()));
}

QRectF ZRSearchResultCell::titleRectForBounds(const QRectF& bounds) const
{
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    const qreal x = inset.x() + iconMargin();
    // With bounds at x 0, an inset frame 292 wide from x 4 and no right margin, the title starts
    // at 34 and is 292 - 34 = 258 wide, or 223 with a badge.
    qreal width = inset.width() - (x - bounds.x()) - rightMargin();
    if (showsBadge())
        width -= numberInset;
    const qreal height = zr::cells::sizeOfText(title(), titleAttributes()).height();
    // The bottom edge lies titleMargin below the middle of the inset frame, so taller text grows
    // upwards only.
    return zr::cells::integral(QRectF(x, inset.y() + titleMargin() + inset.height() / 2 - height, width, height));
}

QRectF ZRSearchResultCell::numberRectForBounds(const QRectF& bounds) const
{
    const QRectF title = titleRectForBounds(bounds);
    const QSizeF size = zr::cells::sizeOfText(numberString(), numberAttributes());
    // Text 12 wide starts 14 points right of the title. From 10 catalogues on it moves 4 back:
    // text 18 wide starts at 16, not 20.
    qreal x = title.x() + title.width() + size.width() + 2;
    if (m_displayedNumber > 9)
        x -= 4;
    return zr::cells::integral(
        QRectF(x, title.y() + title.height() / 2 - size.height() / 2 + 1, size.width(), size.height()));
}

void ZRSearchResultCell::drawNumberInRect(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(numberBackgroundColor());
    // The plate reaches 3 points past the text at each side: text 12 wide gets a plate of 18.
    painter.drawRoundedRect(rect.adjusted(-3, 0, 3, 0), 2, 2);
    painter.restore();
    zr::cells::drawText(painter, numberString(), rect, numberAttributes(), Qt::AlignHCenter);
}

void ZRSearchResultCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    ZRPublicationCell::drawInterior(painter, frame, state);
    if (showsBadge())
        drawNumberInRect(painter, numberRectForBounds(frame));
}

QString ZRSearchResultCell::accessibleText() const
{
    return zr::cells::joinedAccessibleText({title(), subtitle(), showsBadge() ? numberString() : QString()});
}
