/*
 * Draws a publication as a two-line table row and turns presses on its parts into changes of the
 * model. setObjectValue copies the texts, label and rating out of the publication, drawInterior
 * paints them, and the tracking methods flag the publication, switch its read mark or rate it.
 * Drawing and mouse handling meet in rowLayoutForFrame, so what is seen and what can be clicked
 * have to be moved together. The cell state must be set before anything is measured or painted,
 * since fonts, colours and icons are read from it. The search-result variant at the end swaps the
 * icon, leaves out the stars and read mark, and takes its progress bar from a shared source of
 * fetch states.
 */
#include "ZRFoundation/controls/cells/ZRPublicationTableCell.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/fetch/service/ZRFetchService.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTextMeasurer.h"
#include "platform/ui/ZRTexts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QString publicationRowReadMark = QStringLiteral("ListSC-MarkedAsRead-Template");
const QString publicationRowStar = QStringLiteral("ListSC-Star-Template");
const QString publicationRowStarPlaceholder = QStringLiteral("ListSC-Star-Placeholder-Template");
const QString publicationRowPrivate = QStringLiteral("ListSC-Private-Template");

// The title starts this far right of the inset frame, past the status column.
constexpr qreal publicationRowTitleIndent = 24;
// Used by the rating rectangle, the drawing loop and the conversion from mouse position to rating,
// which agree only while they share this count.
constexpr int publicationRowStarCount = 5;

// Text of nothing but white space counts as empty, so a title of blanks gets the fallback too.
bool publicationRowHasContent(const QString& text)
{
    return !text.trimmed().isEmpty();
}

// The title shown: "Untitled" when it has no content.
QString publicationRowShownTitle(const QString& title)
{
    // setObjectValue has already replaced a publication's blank title by one with its entity name,
    // so this plain form mainly serves a cell without a publication.
    return publicationRowHasContent(title) ? title : zr::ui::localized("Untitled");
}

} // namespace

ZRPublicationTableCell::ZRPublicationTableCell()
    : ZRImageTextCell(Bare{})
{
    setup();
}

// The margins feed the layout arithmetic: the title margin of -2 lifts the title's bottom 2 points
// above the middle of the row, and the subtitle margin of 2 pushes the second line's texts down.
// The inset is horizontal only, so the inset frame keeps the full row height.
void ZRPublicationTableCell::setup()
{
    // The larger title of the newer look; the rows keep their height.
    setTitleSize(13);
    setSubtitleSize(11);
    setInsetSize(QSizeF(6, 0));
    setIconMargin(7);
    setTitleMargin(-2);
    setSubtitleMargin(2);
    m_label = 0;
    m_rating = 0;
}

std::unique_ptr<ZRCell> ZRPublicationTableCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPublicationTableCell(*this));
}

void ZRPublicationTableCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    m_publication = zr::cells::objectFromValue<ZRPublication>(value);
    setIcon({});
    // A cell serves one row after another, so the previous row's progress must not carry over. A
    // progress therefore has to be set after the object value, not before it.
    m_progress = 0;
    if (!m_publication) {
        setTitle({});
        setSubtitle({});
        m_authorString.clear();
        m_label = 0;
        return;
    }
    const ZRPublication& publication = *m_publication;
    setTitle(publication.title());
    if (!publicationRowHasContent(title()))
        setTitle(zr::cells::localizedFormat("Untitled %@", {publication.entityDisplayName()}));
    m_authorString = publication.author_string();
    setSubtitle(publication.isChapter() ? publication.publication_string() : publication.full_publication_string());
    // The note appears only when authors and reference are both blank; with authors alone, the
    // second line simply ends after them.
    if (!publicationRowHasContent(m_authorString) && !publicationRowHasContent(subtitle()))
        setSubtitle(zr::ui::localized("No publication details available"));
    m_label = publication.label();
    // While the stars of this row are dragged, its rating is the one under
    // the mouse, also when the row is redrawn.
    m_rating = m_tracking && m_publication == m_trackedPublication ? m_trackedRating : publication.rating();
}

namespace {

// Held in a function's static so that it exists from the first call on, whatever the order in
// which other statics are initialised.
ZRPublicationTableCell::ImportedRecordLookup& publicationRowImportedLookup()
{
    static ZRPublicationTableCell::ImportedRecordLookup lookup;
    return lookup;
}

} // namespace

// Applies to every cell of this kind, not to one instance. Setting an empty lookup brings back the
// search through the managed objects controller.
void ZRPublicationTableCell::setImportedRecordLookup(ImportedRecordLookup lookup)
{
    publicationRowImportedLookup() = std::move(lookup);
}

// Finds the library's record for a search result by the uuid stored at import. Null means no
// publication, no uuid or no match; the cast also gives null for an object of another class.
// Nothing is cached here, so each call searches again.
std::shared_ptr<ZRPublication> ZRPublicationTableCell::importedPublication() const
{
    if (!m_publication)
        return nullptr;
    const QString uuid = m_publication->imported_uuid();
    if (uuid.isEmpty())
        return nullptr;
    if (const auto& lookup = publicationRowImportedLookup())
        return lookup(uuid);
    return std::dynamic_pointer_cast<ZRPublication>(
        ZRManagedObjectsController::objectWithUUID(uuid, ZRPublicationsController::controllerClassName));
}

// A search result counts as loaded without an import date. True also guarantees that m_publication
// is set, which icon() and toolTip() rely on before they dereference it.
bool ZRPublicationTableCell::isLoaded() const
{
    return m_publication && (m_publication->imported_date().isValid() || m_publication->searchresult());
}

// The first matching case wins, so a publication that is both flagged and unread shows the flag.
// The spinner case comes first because it also catches a missing publication. The search for the
// imported record stands after the cheaper tests of the publication's own fields. A read
// publication or a search result with none of these marks falls to the base's icon, which
// setObjectValue has cleared.
QImage ZRPublicationTableCell::icon() const
{
    const ZRPublication* publication = m_publication.get();
    QString name;
    if (!isLoaded()) {
        name = QStringLiteral("ListSC-Spinner-Template");
    } else if (publication->marked_duplicate()) {
        name = QStringLiteral("ListSC-Duplicate-Template");
    } else if (publication->flagged()) {
        name = QStringLiteral("ListSC-Flagged-Template");
    } else if (publication->pinned()) {
        name = QStringLiteral("S-List-PinnedBadge-Template");
    } else if (const auto imported = importedPublication(); imported && imported->pinned()) {
        name = QStringLiteral("S-List-PinnedBadge-Template");
    } else if (publication->read_status() != ZRReadStatusUnread || publication->searchresult()) {
        return ZRImageTextCell::icon();
    } else {
        name = QStringLiteral("S-List-NewBadge-Template");
    }
    // The template is tinted for the current cell state, so the state has to be up to date. If no
    // image results, the base's icon stands in.
    const QImage tinted = zr::cells::iconFromTemplateImageNamed(name, false, cellState());
    return tinted.isNull() ? ZRImageTextCell::icon() : tinted;
}

// Used for measuring as well as for drawing: a change of font here also moves the second line and
// its clickable parts. A selected row is white only while its view has the focus.
ZRTextAttributes ZRPublicationTableCell::titleAttributes() const
{
    const ZRCellState& state = cellState();
    QColor color = zr::darkGrayTextColor();
    if (state.highlighted)
        color = state.firstResponder ? QColor(Qt::white) : zr::extraDarkGrayTextColor();
    return {zr::cells::systemFontOfSize(titleSize()), color};
}

// One point larger than the reference beside it: 12 against 11 with the sizes from setup().
ZRTextAttributes ZRPublicationTableCell::authorStringAttributes() const
{
    const ZRCellState& state = cellState();
    QColor color = zr::accentedHighlightColor();
    if (state.highlighted)
        color = state.firstResponder ? QColor(Qt::white) : zr::extraDarkGrayTextColor();
    return {zr::cells::systemFontOfSize(subtitleSize() + 1), color};
}

ZRTextAttributes ZRPublicationTableCell::subtitleAttributes() const
{
    const ZRCellState& state = cellState();
    QColor color = QColor(Qt::darkGray);
    if (state.highlighted)
        color = state.firstResponder ? QColor(Qt::white) : zr::extraDarkGrayTextColor();
    return {zr::cells::systemFontOfSize(subtitleSize()), color};
}

QRectF ZRPublicationTableCell::progressRectForFrame(const QRectF& frame) const
{
    return zr::cells::integral(QRectF(frame.x(), frame.y() + 13, 15, 3));
}

// Without an icon the rectangle is empty and contains no point, so such a row has no clickable
// status area.
QRectF ZRPublicationTableCell::iconRectForFrame(const QRectF& frame) const
{
    const QImage image = icon();
    if (image.isNull())
        return {};
    const QSizeF size = image.deviceIndependentSize();
    return zr::cells::integral(QRectF(frame.x(), frame.y() + iconMargin(), size.width(), size.height()));
}

// Expects the second line's rectangle and measures from its right end. For a line from 6 to 394, a
// mark 16 wide and a right margin of 4, x is 6 + 388 - 16 - 4 - 3 = 371.
QRectF ZRPublicationTableCell::statusRectForFrame(const QRectF& frame) const
{
    const QSizeF size = zr::cells::namedImageSize(publicationRowReadMark);
    return zr::cells::integral(QRectF(
        frame.x() + frame.width() - size.width() - rightMargin() - 3, frame.y() + 3, size.width(), size.height()));
}

// Neighbouring stars overlap by 3 points. With stars 16 wide the step is 13, so five take 5 * 13 +
// 3 = 68 points; with the read mark at 371 they begin at 371 - 34 - 52 = 285 and end at 353.
QRectF ZRPublicationTableCell::ratingRectForFrame(const QRectF& frame) const
{
    const QRectF status = statusRectForFrame(frame);
    const QSizeF star = zr::cells::namedImageSize(publicationRowStar);
    const qreal step = star.width() - 3;
    return zr::cells::integral(QRectF(status.x() - 34 - (publicationRowStarCount - 1) * step, status.y(),
        publicationRowStarCount * step + 3, star.height()));
}

QRectF ZRPublicationTableCell::labelRectForFrame(const QRectF& frame) const
{
    return QRectF(frame.x() + 5, frame.y() + 8, 6, 6);
}

// Takes the inset frame, not the cell's frame. The text's bottom is tied to the middle of the row:
// in a row 40 high with text 16 high, y is -2 + 20 - 16 = 2 and the bottom is 18, before rounding.
QRectF ZRPublicationTableCell::titleRectForFrame(const QRectF& insetFrame) const
{
    const qreal height = zr::cells::sizeOfText(publicationRowShownTitle(title()), titleAttributes()).height();
    const qreal x = insetFrame.x() + publicationRowTitleIndent;
    // Counted from the cell's left edge (the inset frame's less the inset),
    // so the title keeps its width in any column.
    qreal width = insetFrame.width() - (publicationRowTitleIndent + insetSize().width()) - rightMargin();
    // Leaves room for the private mark, which drawRatingAndStatus paints above the second line at
    // the right end.
    if (m_publication && m_publication->isPrivate())
        width -= 8;
    return zr::cells::integral(
        QRectF(x, insetFrame.y() + titleMargin() + insetFrame.height() / 2 - height, width, height));
}

// Takes the cell's full frame and applies the inset itself; passing an already inset frame would
// shift everything twice. Title and status icon are placed in the inset frame, whereas label, read
// mark and stars are placed in the second line, so their positions depend on the title's height.
ZRPublicationRowLayout ZRPublicationTableCell::rowLayoutForFrame(const QRectF& frame) const
{
    ZRPublicationRowLayout layout;
    layout.inset = zr::ui::insetRect(frame, insetSize().width(), insetSize().height());
    layout.title = titleRectForFrame(layout.inset);
    // The second line starts under the title, also where the title is too
    // narrow to be drawn.
    const qreal titleHeight = zr::cells::sizeOfText(publicationRowShownTitle(title()), titleAttributes()).height();
    // Repeats the vertical formula of titleRectForFrame, and the two must change together.
    // Otherwise the second line would jump when a column becomes too narrow for the title.
    const qreal titleTop = layout.inset.y() + titleMargin() + layout.inset.height() / 2 - titleHeight;
    const qreal titleBottom
        = layout.title.isEmpty() ? std::ceil(titleTop + titleHeight) : layout.title.y() + layout.title.height();
    layout.secondLine = layout.inset;
    layout.secondLine.setTop(titleBottom);
    // A row too low for a second line gets a height of 0 rather than a negative one.
    layout.secondLine.setHeight(std::max<qreal>(0, layout.inset.bottom() - titleBottom));
    layout.statusIcon = iconRectForFrame(layout.inset);
    layout.label = labelRectForFrame(layout.secondLine);
    layout.readMark = statusRectForFrame(layout.secondLine);
    layout.rating = ratingRectForFrame(layout.secondLine);
    return layout;
}

void ZRPublicationTableCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    // Must come first: the title's attributes, the tint of the icon and the layout below all read
    // the stored state.
    setCellState(state);
    QRectF f = zr::ui::insetRect(frame, insetSize().width(), insetSize().height());
    const QRectF title = drawTitle(painter, f);
    // The bar takes the place of the icon, which is why the mouse methods ignore the icon's
    // rectangle while there is progress.
    if (m_progress > 0)
        drawProgress(painter, f);
    else
        drawIcon(painter, f);
    // Computed from the full frame, since rowLayoutForFrame does the inset that f already has.
    const ZRPublicationRowLayout layout = rowLayoutForFrame(frame);
    f = layout.secondLine;
    drawLabel(painter, f);
    const QRectF ratingAndStatus = drawRatingAndStatus(painter, f);
    // The second line starts under the title, also when a narrow column
    // leaves no room to draw the title.
    const qreal titleX = title.isEmpty() ? f.x() + publicationRowTitleIndent : title.x();
    // The width is cut before the rectangle is moved. For a cell 400 wide with the inset of 6, a
    // title at 30 and 122 points taken by the stars and marks, 388 - 122 - 30 leaves 236, so the
    // texts run from 30 to 266 and stop short of the stars' area at 272.
    f.setWidth(f.width() - (ratingAndStatus.isEmpty() ? 0 : ratingAndStatus.width()) - (titleX - frame.x()));
    f.moveLeft(titleX);
    if (publicationRowHasContent(m_authorString)) {
        // The reference starts 16 points after the authors, with the separator in the middle of
        // that gap. Authors ending at 148 put the line near 156 and the reference at 164. Without
        // authors the reference starts under the title.
        const QRectF authors = drawAuthorString(painter, f);
        f.setWidth(f.width() - authors.width());
        if (publicationRowHasContent(subtitle()))
            drawSeparator(painter, authors, 0.4);
        f.moveLeft(authors.x() + authors.width() + 16);
    }
    f.translate(0, 2);
    if (publicationRowHasContent(subtitle()))
        drawReferenceString(painter, f);
}

QRectF ZRPublicationTableCell::drawTitle(QPainter& painter, const QRectF& frame)
{
    const QRectF rect = titleRectForFrame(frame);
    zr::cells::drawText(painter, publicationRowShownTitle(title()), rect, titleAttributes());
    return rect;
}

QRectF ZRPublicationTableCell::drawProgress(QPainter& painter, const QRectF& frame)
{
    const QRectF rect = progressRectForFrame(frame);
    const ZRCellState& state = cellState();
    const bool whiteBar = state.highlighted && state.firstResponder;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = whiteBar ? QColor(Qt::white) : QColor(Qt::black);
    track.setAlphaF(0.16);
    painter.setBrush(track);
    painter.drawRoundedRect(rect, 1, 1);
    QColor bar = zr::cells::primaryColor(state);
    if (state.highlighted)
        bar = state.firstResponder ? QColor(Qt::white) : zr::darkGrayTextColor();
    painter.setBrush(bar);
    QRectF filled = rect;
    // The clamp keeps the bar inside its track for a progress outside 0 to 1. A progress of 0.33
    // fills about 5 of the 15 points.
    filled.setWidth(rect.width() * std::clamp(m_progress, 0.0, 1.0));
    painter.drawRoundedRect(filled, 1, 1);
    painter.restore();
    return rect;
}

QRectF ZRPublicationTableCell::drawIcon(QPainter& painter, const QRectF& frame)
{
    const QImage image = icon();
    if (image.isNull())
        return {};
    const QRectF rect = iconRectForFrame(frame);
    zr::cells::drawImage(painter, image, rect);
    return rect;
}

QRectF ZRPublicationTableCell::drawLabel(QPainter& painter, const QRectF& frame)
{
    // Label 0 is tested by itself, so it draws no dot whatever colour is returned for it; other
    // labels without a valid colour draw none either.
    const QColor color = zr::colorForLabel(m_label);
    if (m_label == 0 || !color.isValid())
        return {};
    const QRectF rect = labelRectForFrame(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    painter.restore();
    return rect;
}

// Returns the area that the second line's texts must keep clear of, reaching to the right end of
// the line. drawInterior uses only its width.
QRectF ZRPublicationTableCell::drawRatingAndStatus(QPainter& painter, const QRectF& frame)
{
    const ZRCellState& state = cellState();
    const QRectF status = statusRectForFrame(frame);
    const bool read = m_publication && m_publication->read_status() == ZRReadStatusRead;
    // An unread publication still shows the mark faintly, stronger on a selected row, so the place
    // to click stays visible.
    zr::cells::drawImage(painter, zr::cells::iconFromTemplateImageNamed(publicationRowReadMark, false, state), status,
        read ? 1.0 : (state.highlighted ? 0.32 : 0.08));
    // drawSeparator adds 8 to the right edge of the rectangle it gets, so the line lands at -19 +
    // 1 + 8, or 10 points left of the read mark.
    drawSeparator(painter, QRectF(status.x() - 19, status.y(), 1, status.height()), 0.08);

    const QImage star = zr::cells::iconFromTemplateImageNamed(publicationRowStar, true, state);
    const QSizeF starSize = zr::cells::namedImageSize(publicationRowStar);
    const qreal step = starSize.width() - 3;
    qreal x = status.x() - 34 + status.width() - starSize.width();
    qreal leftmost = x;
    // Runs from the fifth star leftwards, leaving the first star's position in leftmost. Stars up
    // to the rating are drawn in full; the others use the placeholder on a selected row and a
    // dimmed star elsewhere, less dim while a rating is being dragged.
    for (int n = publicationRowStarCount; n >= 1; --n, x -= step) {
        const QRectF rect = zr::cells::integral(QRectF(x, status.y(), starSize.width(), starSize.height()));
        leftmost = x;
        if (n <= m_rating)
            zr::cells::drawImage(painter, star, rect);
        else if (state.highlighted)
            zr::cells::drawImage(
                painter, zr::cells::iconFromTemplateImageNamed(publicationRowStarPlaceholder, true, state), rect);
        else
            zr::cells::drawImage(painter, star, rect, m_tracking ? 0.24 : 0.08);
    }
    if (m_publication && m_publication->isPrivate()) {
        const QImage mark = zr::cells::iconFromTemplateImageNamed(publicationRowPrivate, true, state);
        const QSizeF size = mark.deviceIndependentSize();
        zr::cells::drawImage(painter, mark,
            zr::cells::integral(QRectF(frame.x() + frame.width() - size.width() - rightMargin(),
                status.y() - size.height() - 4, size.width(), size.height())));
    }
    // One more step is added as a gap before the first star. With the first star at 285, a step of
    // 13 and the line ending at 394, the area starts at 272 and is 122 wide.
    const qreal left = leftmost - step;
    return QRectF(left, status.y(), frame.x() + frame.width() - left, status.height());
}

// The authors get at most half of the space, so that a long list leaves room for the reference.
// The returned width is the one really used, and the caller places the separator and reference by
// it.
QRectF ZRPublicationTableCell::drawAuthorString(QPainter& painter, const QRectF& frame)
{
    const ZRTextAttributes attributes = authorStringAttributes();
    const QSizeF size = zr::cells::sizeOfText(m_authorString, attributes);
    const QRectF rect = zr::cells::integral(
        QRectF(frame.x(), frame.y() + subtitleMargin(), std::min(frame.width() / 2, size.width()), size.height()));
    zr::cells::drawText(painter, m_authorString, rect, attributes);
    return rect;
}

QRectF ZRPublicationTableCell::drawReferenceString(QPainter& painter, const QRectF& frame)
{
    const ZRTextAttributes attributes = subtitleAttributes();
    const qreal height = zr::cells::sizeOfText(subtitle(), attributes).height();
    const QRectF rect
        = zr::cells::integral(QRectF(frame.x(), frame.y() + subtitleMargin(), frame.width() - rightMargin(), height));
    zr::cells::drawText(painter, subtitle(), rect, attributes);
    return rect;
}

// The line stands 8 points to the right of the given rectangle, from 2 points below its top down
// to its bottom. A selected row triples the opacity up to 1: 0.08 becomes 0.24, and 0.4 becomes 1.
QRectF ZRPublicationTableCell::drawSeparator(QPainter& painter, const QRectF& rect, qreal alpha)
{
    const QRectF q = zr::cells::integral(zr::ui::insetRect(rect, 0, 2));
    const ZRCellState& state = cellState();
    QColor color = state.highlighted && state.firstResponder ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(state.highlighted ? std::min(1.0, 3 * alpha) : alpha);
    const qreal x = q.x() + q.width() + 8;
    painter.save();
    QPen pen(color);
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.drawLine(
        QPointF(zr::ui::halfPointSnapped(x), q.y() + q.height() + 2), QPointF(zr::ui::halfPointSnapped(x), q.y()));
    painter.restore();
    return q;
}

// Tests the same rectangles as startTracking; a part added to one must be added to the other, or
// its press is reported as trackable and then refused.
int ZRPublicationTableCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    const ZRPublicationRowLayout layout = rowLayoutForFrame(frame);
    if ((m_progress <= 0 && layout.statusIcon.contains(point)) || layout.label.contains(point)
        || layout.readMark.contains(point) || layout.rating.contains(point))
        return ZRCellHit::TrackableArea;
    return ZRImageTextCell::hitTest(point, frame);
}

bool ZRPublicationTableCell::startTracking(const QPointF& point, const QRectF& frame)
{
    // Kept apart from m_publication because the cell may be given another row's value during the
    // drag. The release then still acts on the publication that was pressed.
    m_trackedPublication = m_publication;
    m_trackedRating = m_rating;
    const ZRPublicationRowLayout layout = rowLayoutForFrame(frame);
    if ((m_progress <= 0 && layout.statusIcon.contains(point)) || layout.label.contains(point)
        || layout.readMark.contains(point))
        return true;
    // Only a press on the stars sets m_tracking and changes the shown rating at once. The parts
    // accepted above wait for the release.
    if (layout.rating.contains(point)) {
        m_tracking = true;
        m_rating = m_trackedRating = calculateRatingAtPoint(point, frame);
        return true;
    }
    m_trackedPublication.reset();
    return false;
}

// Returning true keeps the tracking alive off the stars as well; there the last rating reached
// stays as it is.
bool ZRPublicationTableCell::continueTracking(const QPointF&, const QPointF& current, const QRectF& frame)
{
    if (rowLayoutForFrame(frame).rating.contains(current))
        m_rating = m_trackedRating = calculateRatingAtPoint(current, frame);
    return true;
}

void ZRPublicationTableCell::stopTracking(const QPointF&, const QPointF& stop, const QRectF& frame, bool)
{
    // Read before the flag is cleared, as it decides below whether the dragged rating or the
    // stored one is the starting value.
    const bool dragged = m_tracking;
    m_tracking = false;
    const std::shared_ptr<ZRPublication> publication = m_trackedPublication ? m_trackedPublication : m_publication;
    m_trackedPublication.reset();
    if (!publication)
        return;
    // A drag that ends away from the stars keeps its last rating. Stored 2, pressed on the fourth
    // star and released over the title, the publication is saved with 4.
    qint64 rating = dragged ? m_trackedRating : publication->rating();
    const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller());
    const ZRPublicationRowLayout layout = rowLayoutForFrame(frame);
    if (m_progress <= 0 && layout.statusIcon.contains(stop)) {
        // Without a publications controller the click on the icon has no effect; the rating below
        // is written through the publication itself and needs none.
        if (controller) {
            if (publication->flagged())
                controller->unflagPublication(publication);
            else
                controller->flagPublication(publication);
        }
    } else if (layout.label.contains(stop)) {
        // The label is changed with the label controls, not here.
    } else if (layout.readMark.contains(stop)) {
        if (controller) {
            if (publication->lastread_date().isValid())
                controller->markPublicationAsUnread(publication);
            else
                controller->markPublicationAsRead(publication);
        }
    } else if (layout.rating.contains(stop)) {
        rating = calculateRatingAtPoint(stop, frame);
    }
    m_rating = rating;
    // Releasing on the rating already stored neither saves nor posts a notification. Observers are
    // told after the save.
    if (rating != publication->rating()) {
        publication->setMyRating(rating);
        // The rating would otherwise stay in memory only.
        publication->save();
        zr::postNotificationForUpdatingManagedObject(
            ZRNotificationCenter::defaultCenter(), publication, QStringLiteral("myRating"));
    }
}

// Divides the stars' rectangle into five equal units, shifted 3 points to the left. For a
// rectangle at 285 and 68 wide a unit is 13.6: a point at 285 gives 1, and one at 296 gives 14 /
// 13.6, rounded up to 2. The tiny subtraction absorbs floating-point error at a unit's edge.
qint64 ZRPublicationTableCell::calculateRatingAtPoint(const QPointF& point, const QRectF& frame) const
{
    const QRectF rect = rowLayoutForFrame(frame).rating;
    if (rect.width() <= 0)
        return 0;
    // A point on a unit's right edge still counts for that unit.
    const double value = std::ceil((point.x() - rect.x() + 3) / (rect.width() / publicationRowStarCount) - 1e-9);
    // Near the right end the shift can yield 6, as at 352 with 70 / 13.6, hence the upper limit.
    // The tracking methods ask only for points inside the rectangle, so they get at least 1 and
    // cannot clear a rating.
    return std::clamp<qint64>(qint64(value), 0, publicationRowStarCount);
}

QString ZRPublicationTableCell::toolTip(const QPointF& point, const QRectF& frame) const
{
    const ZRPublicationRowLayout layout = rowLayoutForFrame(frame);
    const ZRPublication* publication = m_publication.get();
    // The cases follow the order in icon(), so that the tip explains the image shown; a change of
    // order there belongs here too. A missing publication returns at the isLoaded() test, before
    // the first dereference.
    if (layout.statusIcon.contains(point)) {
        if (m_progress > 0)
            return zr::ui::localized("Automatically retrieving metadata and PDF...");
        if (!isLoaded())
            return zr::ui::localized("Publication has not yet been imported into your library.");
        if (publication->marked_duplicate())
            return zr::ui::localized("Publication is a duplicate of another publication already in your library.");
        if (publication->flagged())
            return zr::ui::localized("Publication has been Flagged. Click to Mark as Unflagged.");
        if (publication->pinned())
            return zr::ui::localized("Search result has been pinned.");
        if (const auto imported = importedPublication(); imported && imported->pinned())
            return zr::ui::localized("Search result has been pinned.");
        if (publication->read_status() == ZRReadStatusUnread && !publication->searchresult())
            return zr::ui::localized("Publication is new to your library.");
    }
    if (layout.readMark.contains(point)) {
        return publication && publication->lastread_date().isValid()
            ? zr::ui::localized("Publication has been Marked as Read.")
            : zr::ui::localized("Publication has not been Marked as Read.");
    }
    return {};
}

QString ZRPublicationTableCell::accessibleText() const
{
    QStringList parts{publicationRowShownTitle(title()), m_authorString, subtitle()};
    if (m_publication && m_publication->flagged())
        parts.append(zr::ui::localized("flagged"));
    if (m_publication && m_publication->read_status() == ZRReadStatusRead)
        parts.append(zr::ui::localized("read"));
    // Speaks the shown rating, which during a drag is the one under the mouse. A rating of 0 adds
    // nothing.
    if (m_rating == 1)
        parts.append(zr::ui::localized("1 star"));
    else if (m_rating > 1)
        parts.append(zr::cells::localizedFormat("%@ stars", {QString::number(m_rating)}));
    return zr::cells::joinedAccessibleText(parts);
}

// --- The search-result rows

namespace {

ZRFetchStateSource& sharedFetchStateSource()
{
    // The service is looked up at each call and not when the source is built, so creating the
    // source does not touch it.
    static ZRFetchStateSource source{[](const ZRPublication* publication) {
                                         return ZRFetchService::sharedInstance()->fetchServiceStateForPublication(
                                             publication);
                                     },
        [](qint64 state, const ZRPublication* publication) {
            return ZRFetchService::sharedInstance()->fetchServiceHasEncounteredState(state, publication);
        }};
    return source;
}

} // namespace

const ZRFetchStateSource& ZRFetchStateSource::shared()
{
    return sharedFetchStateSource();
}

// Replaces both functions for every search cell. Either may be empty, as fetchProgress tests each
// before calling it.
void ZRFetchStateSource::setShared(ZRFetchStateSource source)
{
    sharedFetchStateSource() = std::move(source);
}

// Without this override a copy would be a plain table cell, with stars and without the fetch
// progress.
std::unique_ptr<ZRCell> ZRPublicationSearchTableCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPublicationSearchTableCell(*this));
}

// The imported badge covers a result with a library record, a missing publication and one that is
// no search result; the null test must stand before the field is read. A result already read gets
// the general row's choice, which can still be a duplicate, flag or pin.
QImage ZRPublicationSearchTableCell::icon() const
{
    const ZRPublication* publication = publicationValue().get();
    QString name;
    if (importedPublication() || !publication || !publication->searchresult())
        name = QStringLiteral("S-List-ImportedBadge-Template");
    else if (publication->lastread_date().isValid())
        return ZRPublicationTableCell::icon();
    else
        name = QStringLiteral("S-List-NewBadge-Template");
    return zr::cells::iconFromTemplateImageNamed(name, false, cellState());
}

// Asks about the imported record, not the search result. Having met state 90 outranks the current
// state; otherwise a state of 60 gives 0.33 and one of 10 gives 0.1. A state of 0, or no source,
// leaves the progress unchanged, and so does a result that is not imported.
double ZRPublicationSearchTableCell::fetchProgress()
{
    const auto imported = importedPublication();
    if (!imported)
        return progress();
    const ZRFetchStateSource& source = ZRFetchStateSource::shared();
    // The PDF stage, the metadata stage, any stage.
    if (source.hasEncounteredState && source.hasEncounteredState(90, imported.get()))
        setProgress(0.6);
    else if (const qint64 state = source.state ? source.state(imported.get()) : 0; state >= 50)
        setProgress(0.33);
    else if (state >= 1)
        setProgress(0.1);
    return progress();
}

void ZRPublicationSearchTableCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    // Has to run before the base draws, because the base chooses between bar and icon by the
    // progress.
    fetchProgress();
    ZRPublicationTableCell::drawInterior(painter, frame, state);
}

// The empty rectangle makes the base's drawInterior reserve no width, so authors and reference can
// use the space of the stars. The private mark is left out with them.
QRectF ZRPublicationSearchTableCell::drawRatingAndStatus(QPainter&, const QRectF&)
{
    return {};
}
