/*
 * Turns publications, attached files, ranks and labels into what their list cells show. In the
 * publication and file cells setObjectValue unpacks the model object into title, subtitle and,
 * except in the library cell, icon, and the layout inherited from ZRImageTextCell places them. The
 * navigation cell makes room for its buttons by changing those rectangles, and its tracking
 * methods share a frame and two pressed flags from press to release. The library cell picks its
 * icon from the publication's status on each request. Rank and label cells skip the text layout
 * and paint ticks or a dot computed from their value.
 */
#include "ZRFoundation/controls/cells/ZRPublicationCells.h"

#include "ZRFoundation/controls/bars/ZRColorLabelPicker.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/layout/ZRMultirowView.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTexts.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool publicationCellHasContent(const QString& text)
{
    return !text.trimmed().isEmpty();
}

QImage publicationCellNamed(const char* name)
{
    return zr::cells::cachedNamedImage(QString::fromLatin1(name));
}

} // namespace

// --- Publication cell

ZRPublicationCell::ZRPublicationCell()
    : ZRImageTextCell(Bare{})
{
    setup();
}

ZRPublicationCell::ZRPublicationCell(Bare bare)
    : ZRImageTextCell(bare)
{ }

// The Bare base constructor skips ZRImageTextCell's own setup, so the inset, title margin and
// right margin stay 0 here: the icon starts at the cell's left edge and the title 4 points after
// it.
void ZRPublicationCell::setup()
{
    setTitleSize(11);
    setSubtitleSize(10);
    setIconMargin(4);
    setSubtitleMargin(2);
}

std::unique_ptr<ZRCell> ZRPublicationCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPublicationCell(*this));
}

void ZRPublicationCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    m_publication = zr::cells::objectFromValue<ZRPublication>(value);
    if (!m_publication)
        return;
    const ZRPublication& publication = *m_publication;
    setTitle(publication.title());
    // Relies on setTitle keeping a null string null. A title that is empty but not null does not
    // get the fallback.
    if (title().isNull())
        setTitle(zr::cells::localizedFormat("Untitled %@", {publication.entityDisplayName()}));
    const QString reference
        = publication.isChapter() ? publication.publication_string() : publication.full_publication_string();
    const QString authors = publication.full_author_string();
    // Blank parts are left out together with the separator, so a reference R and authors A give "R
    // | A", and either one alone appears without the bar.
    if (publicationCellHasContent(reference) && publicationCellHasContent(authors))
        setSubtitle(zr::cells::localizedFormat("%@ | %@", {reference, authors}));
    else if (publicationCellHasContent(reference))
        setSubtitle(reference);
    else if (publicationCellHasContent(authors))
        setSubtitle(authors);
    else
        setSubtitle(zr::ui::localized("No publication details available"));
    const QString thumbnail = publication.imageRepresentation();
    // An empty path, a folder or a file that is gone gives a null image without an attempt to load
    // it.
    const QImage picture = thumbnail.isEmpty() || !QFileInfo(thumbnail).isFile() ? QImage() : QImage(thumbnail);
    // Setting a null icon matters too: it clears the picture of the publication the cell showed
    // before. The title then starts at 4 instead of after the picture.
    setIcon(picture.isNull() ? QImage() : zr::views::imageByScalingProportionallyToSize(picture, QSize(32, 32), false));
}

// --- Navigation cell

namespace {

struct RevealImages {
    QImage right = publicationCellNamed("reveal_right");
    QImage left = publicationCellNamed("reveal_left");
    QImage whiteRight = publicationCellNamed("reveal_white_right");
    QImage whiteLeft = publicationCellNamed("reveal_white_left");
    QImage blueRight = publicationCellNamed("reveal_blue_right");
    QImage blueLeft = publicationCellNamed("reveal_blue_left");
    QImage loupe = publicationCellNamed("loupe");
};

// The images are loaded once, on the first call, and shared by the navigation cells from then on.
const RevealImages& revealImages()
{
    static const RevealImages images;
    return images;
}

QRectF revealCentredRect(const QRectF& inset, qreal x, const QImage& image)
{
    const QSizeF size = image.deviceIndependentSize();
    return zr::cells::integral(
        QRectF(x, inset.y() + inset.height() / 2 - size.height() / 2, size.width(), size.height()));
}

} // namespace

std::unique_ptr<ZRCell> ZRPublicationNavigationCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPublicationNavigationCell(*this));
}

QRectF ZRPublicationNavigationCell::leftRevealRectForBounds(const QRectF& bounds) const
{
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    return revealCentredRect(inset, inset.x() + iconMargin(), revealImages().left);
}

QRectF ZRPublicationNavigationCell::rightRevealRectForBounds(const QRectF& bounds) const
{
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    // The size comes from the unpressed image; drawInterior paints the white and blue variants
    // into this same rectangle.
    const QImage& image = m_showLoupe ? revealImages().loupe : revealImages().right;
    return revealCentredRect(
        inset, inset.x() + inset.width() - image.deviceIndependentSize().width() - iconMargin(), image);
}

QRectF ZRPublicationNavigationCell::iconRectForBounds(const QRectF& bounds) const
{
    const QRectF rect = ZRPublicationCell::iconRectForBounds(bounds);
    // An empty rectangle means there is no icon, so nothing has to move past the left button.
    if (!m_showLeft || rect.isEmpty())
        return rect;
    return rect.translated(revealImages().left.deviceIndependentSize().width() + 2 * iconMargin(), 0);
}

QRectF ZRPublicationNavigationCell::titleRectForBounds(const QRectF& bounds) const
{
    QRectF rect = ZRPublicationCell::titleRectForBounds(bounds);
    if (rect.isEmpty())
        return rect;
    // The title follows the icon past the left button instead of running
    // under it.
    if (m_showLeft) {
        // The base title rectangle uses the icon's width but not its x, so the move made in
        // iconRectForBounds does not reach it and is repeated here. With a button 16 wide and a
        // margin of 4 the shift is 24: an icon at 0 goes to 24 and a title at 36 goes to 60.
        const qreal shift = revealImages().left.deviceIndependentSize().width() + 2 * iconMargin();
        // setLeft keeps the right edge in place, so the title gets narrower by the shift rather
        // than sliding out of the cell.
        rect.setLeft(rect.left() + shift);
    }
    if (m_showRight) {
        const QImage& image = m_showLoupe ? revealImages().loupe : revealImages().right;
        rect.setWidth(rect.width() - image.deviceIndependentSize().width() - 2 * iconMargin());
    }
    return zr::cells::integral(rect);
}

QRectF ZRPublicationNavigationCell::subtitleRectForBounds(const QRectF& bounds) const
{
    // The base starts from the virtual titleRectForBounds, so this rectangle already carries the
    // shift past the left button.
    QRectF rect = ZRPublicationCell::subtitleRectForBounds(bounds);
    if (m_showRight && !rect.isEmpty()) {
        const QImage& image = m_showLoupe ? revealImages().loupe : revealImages().right;
        rect.setWidth(rect.width() - image.deviceIndependentSize().width() - 2 * iconMargin());
    }
    return zr::cells::integral(rect);
}

void ZRPublicationNavigationCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    // The base call comes first: it stores the row's state and paints icon and texts, and the
    // buttons go on top.
    ZRPublicationCell::drawInterior(painter, frame, state);
    const RevealImages& images = revealImages();
    const auto drawButton = [&](const QRectF& rect, bool pressed, bool left) {
        // The loupe has one image for all three looks, so for it the pressed state shows in the
        // circle alone.
        const QImage& plain = left ? images.left : (m_showLoupe ? images.loupe : images.right);
        const QImage& white = left ? images.whiteLeft : (m_showLoupe ? images.loupe : images.whiteRight);
        const QImage& blue = left ? images.blueLeft : (m_showLoupe ? images.loupe : images.blueRight);
        const QImage* image = &plain;
        // A default QColor is invalid, which stands for no circle in the test below.
        QColor circle;
        // On a selected row a pressed button is blue on a white circle and a released one plain
        // white. On other rows a pressed button is white on a grey circle, and a released one uses
        // the normal image.
        if (state.highlighted && pressed) {
            image = &blue;
            circle = Qt::white;
        } else if (state.highlighted) {
            image = &white;
        } else if (pressed) {
            image = &white;
            circle = left ? QColor(Qt::gray) : QColor(Qt::lightGray);
        }
        if (circle.isValid()) {
            // Saved and restored so that the pen, brush and antialiasing do not carry over to
            // whatever is painted next with this painter.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(circle);
            // One point wider than the image's height on each side: a rectangle 16 high gets a
            // circle of 18 around the same centre.
            const qreal diameter = rect.height() + 2;
            painter.drawEllipse(
                QRectF(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2, diameter, diameter));
            painter.restore();
        }
        zr::cells::drawImage(painter, *image, rect);
    };
    if (m_showLeft)
        drawButton(leftRevealRectForBounds(frame), m_downLeft, true);
    if (m_showRight)
        drawButton(rightRevealRectForBounds(frame), m_downRight, false);
}

int ZRPublicationNavigationCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    // The base's answer wins, so a point that lies in both a text or icon rectangle and a button
    // counts as content, not as trackable.
    if (const int hit = ZRPublicationCell::hitTest(point, frame))
        return hit;
    if ((m_showLeft && leftRevealRectForBounds(frame).contains(point))
        || (m_showRight && rightRevealRectForBounds(frame).contains(point)))
        return ZRCellHit::TrackableArea;
    return ZRCellHit::None;
}

// Sets the pressed flags from the pointer's position within m_currentFrame, so startTracking must
// have stored the frame first. A button that is not shown keeps its flag unchanged.
void ZRPublicationNavigationCell::updateTracking(const QPointF& point)
{
    if (m_showLeft)
        m_downLeft = leftRevealRectForBounds(m_currentFrame).contains(point);
    if (m_showRight)
        m_downRight = rightRevealRectForBounds(m_currentFrame).contains(point);
}

bool ZRPublicationNavigationCell::startTracking(const QPointF& point, const QRectF& frame)
{
    // Kept for the whole press: the frames passed to the later tracking calls are ignored.
    m_currentFrame = frame;
    updateTracking(point);
    return true;
}

bool ZRPublicationNavigationCell::continueTracking(const QPointF&, const QPointF& current, const QRectF&)
{
    // Both flags are computed afresh for each point, so a button is released when the pointer
    // slides off it and pressed again when it returns.
    updateTracking(current);
    return true;
}

void ZRPublicationNavigationCell::stopTracking(const QPointF&, const QPointF&, const QRectF&, bool mouseIsUp)
{
    // Read before the flags are cleared, and based on the last tracked point, since the final
    // point passed here is not tested. The flags are cleared before the action runs, so the action
    // finds the cell unpressed.
    const bool pressed = m_downLeft || m_downRight;
    m_downLeft = m_downRight = false;
    // Either button runs the same action with the cell's publication. Releasing outside both, or
    // an end of tracking without the mouse going up, runs nothing.
    if (mouseIsUp && pressed && m_action)
        m_action(publicationValue());
}

// --- Library cell

ZRPublicationLibraryCell::ZRPublicationLibraryCell()
    : ZRPublicationCell(Bare{})
{
    setup();
}

void ZRPublicationLibraryCell::setup()
{
    setTitleSize(13);
    setSubtitleSize(10);
    setIconMargin(30);
    setSubtitleMargin(2);
}

std::unique_ptr<ZRCell> ZRPublicationLibraryCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPublicationLibraryCell(*this));
}

void ZRPublicationLibraryCell::setObjectValue(const QVariant& value)
{
    // Calls ZRCell directly, past ZRPublicationCell's version, so no thumbnail is loaded and
    // neither the "Untitled" title nor the missing-details subtitle is set.
    ZRCell::setObjectValue(value);
    const auto publication = zr::cells::objectFromValue<ZRPublication>(value);
    setPublicationValue(publication);
    if (!publication)
        return;
    setTitle(publication->title());
    QString reference = publication->full_publication_string();
    // The kind of entry stands in for a blank reference, so the subtitle still has a first part:
    // kind "Book" with authors A gives "Book | A".
    if (!publicationCellHasContent(reference))
        reference = publication->entityDisplayName();
    const QString authors = publication->full_author_string();
    setSubtitle(publicationCellHasContent(authors) ? reference + QStringLiteral(" | ") + authors : reference);
}

// The first matching case decides, so the order is the priority: a flagged publication that is
// also unread shows the flag, and one without a valid import date shows the busy image whatever
// else is set. A status matched by no case gives a null image. The highlight comes from cellState,
// which has to be current before this is called; drawInterior stores it before it asks for the
// icon.
QImage ZRPublicationLibraryCell::icon() const
{
    const ZRPublication* publication = publicationValue().get();
    const char* normal = nullptr;
    const char* alternate = nullptr;
    if (!publication || !publication->imported_date().isValid()) {
        normal = alternate = "icon_busy";
    } else if (publication->marked_duplicate()) {
        normal = "TableView-DuplicateIcon-S";
        alternate = "TableView-DuplicateIcon-N";
    } else if (publication->flagged()) {
        normal = "flagged";
        alternate = "flagged_white";
    } else if (publication->read_status() == ZRReadStatusPinned) {
        normal = "S-List-PinnedBadge-S";
        alternate = "S-List-PinnedBadge-N";
    } else if (publication->read_status() == ZRReadStatusUnread) {
        normal = "dot_blue";
        alternate = "dot_white";
    } else if (publication->read_status() == ZRReadStatusOpened) {
        normal = "dot_blue_half";
        alternate = "dot_white_half";
    }
    m_image = normal ? publicationCellNamed(normal) : QImage();
    m_alternateImage = alternate ? publicationCellNamed(alternate) : QImage();
    return cellState().highlighted ? m_alternateImage : m_image;
}

QRectF ZRPublicationLibraryCell::iconRectForBounds(const QRectF& bounds) const
{
    const QImage image = icon();
    if (image.isNull())
        return {};
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    // At the view's left edge, not the row's: indented rows keep their
    // status images in one column.
    return revealCentredRect(inset, insetSize().width(), image);
}

QRectF ZRPublicationLibraryCell::titleRectForBounds(const QRectF& bounds) const
{
    const QRectF inset = zr::ui::insetRect(bounds, insetSize().width(), insetSize().height());
    const qreal height = zr::cells::sizeOfText(title(), titleAttributes()).height();
    // A fixed offset instead of the icon's width, so titles line up whether or not a status image
    // is shown. A row 300 wide at x 20 with no inset gets x 46 and width 300 - 26 = 274.
    const qreal x = inset.x() + 26;
    return zr::cells::integral(QRectF(x, inset.y() + titleMargin() + inset.height() / 2 - height,
        inset.width() - (x - bounds.x()) - rightMargin(), height));
}

// Greys the title of a publication without a valid import date. On a selected row it is white
// while the view has the focus and dark grey otherwise. With no publication the base colours
// stand.
ZRTextAttributes ZRPublicationLibraryCell::titleAttributes() const
{
    ZRTextAttributes attributes = ZRPublicationCell::titleAttributes();
    const ZRPublication* publication = publicationValue().get();
    if (publication && !publication->imported_date().isValid()) {
        const ZRCellState& state = cellState();
        if (state.highlighted)
            attributes.color = state.firstResponder ? QColor(Qt::white) : QColor(Qt::darkGray);
        else
            attributes.color = QColor(Qt::gray);
    }
    return attributes;
}

// --- File cell

ZRPDFCell::ZRPDFCell()
    : ZRImageTextCell(Bare{})
{
    setup();
}

void ZRPDFCell::setup()
{
    setTitleSize(12);
    setSubtitleSize(10);
    setIconMargin(4);
    // Shortens the title at the right, and with it the subtitle, which takes its width from the
    // title's rectangle.
    setRightMargin(30);
}

std::unique_ptr<ZRCell> ZRPDFCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRPDFCell(*this));
}

void ZRPDFCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    // A plain string is the title itself; the steps below are for values that hold a ZRPDF.
    if (value.metaType() == QMetaType::fromType<QString>()) {
        setTitle(value.toString());
        return;
    }
    m_pdf = zr::cells::objectFromValue<ZRPDF>(value);
    if (!m_pdf)
        return;
    const QString path = ZRAttachedFileLocator::sharedLocator()->pathForPDF(*m_pdf);
    const QString caption = m_pdf->caption();
    // The stored path supplies the name, while the size and folder below use the path the locator
    // found. A caption that is empty but not null is still used.
    setTitle(caption.isNull() ? QFileInfo(m_pdf->path()).fileName() : caption);
    // The inner call yields the directory and the outer one its last component: "/a/b/c.pdf" gives
    // "/a/b" and then "b". The folder is mentioned just for aliases.
    const QString folder = path.isEmpty() ? QString() : QFileInfo(QFileInfo(path).path()).fileName();
    const QString folderText
        = !folder.isEmpty() && m_pdf->is_alias() ? zr::cells::localizedFormat(" in folder %@", {folder}) : QString();
    setSubtitle(zr::cells::localizedFormat("%@%@", {zr::cells::fileSizeStringAtPath(path), folderText}));
    const QImage fileIcon = m_pdf->thumbnailIcon();
    // A file without a thumbnail gets the spinner image in its place.
    setIcon(fileIcon.isNull() ? publicationCellNamed("cell_spinner_gray") : fileIcon);
}

// --- Rank cell

std::unique_ptr<ZRCell> ZRRankCell::copy() const
{
    return std::make_unique<ZRRankCell>(*this);
}

double ZRRankCell::floatValue() const
{
    bool ok = false;
    const double value = objectValue().toDouble(&ok);
    // A value that is missing or does not convert to a number counts as rank 0.
    return ok ? value : 0;
}

void ZRRankCell::setFloatValue(double value)
{
    // The limit to 0 to 1 applies to values set here; one passed straight to setObjectValue is
    // stored as it is.
    setObjectValue(std::clamp(value, 0.0, 1.0));
}

QList<QRectF> ZRRankCell::tickRectsForFrame(const QRectF& frame) const
{
    const QRectF r = zr::ui::insetRect(frame, 7, m_small ? 3 : 7);
    // With r 100 wide and a value of 0.5 the length is 50, and ticks 3 wide start every 5 points
    // from 0 to 45, ten in all. The minimum of 1 means a rank of 0 still shows one tick.
    const qreal length = std::max(1.0, std::floor(floatValue() * r.width()));
    QList<QRectF> ticks;
    // Bounded by the frame's width: a value can ask for no more.
    for (qreal x = r.x(); x < r.x() + length && ticks.size() < 10000; x += 5)
        ticks.append(zr::cells::integral(QRectF(x, r.y() + r.height() / 2 - 2, 3, 5)));
    return ticks;
}

void ZRRankCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    const QColor color = zr::cells::primaryColor(state);
    for (const QRectF& tick : tickRectsForFrame(frame))
        painter.fillRect(tick, color);
}

// --- Label cell

std::unique_ptr<ZRCell> ZRLabelCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRLabelCell(*this));
}

void ZRLabelCell::setLabel(qint64 label)
{
    m_label = label;
    // Names ZRCell's version explicitly: this class's own setObjectValue calls setLabel, and the
    // two would call each other without end.
    ZRCell::setObjectValue(label);
}

// Accepts a publication or a bare number. Either way the label's number is what ends up stored as
// the object value, not the publication. A value that does not convert gives 0, which shows no
// dot.
void ZRLabelCell::setObjectValue(const QVariant& value)
{
    if (const auto publication = zr::cells::objectFromValue<ZRPublication>(value))
        setLabel(publication->label());
    else
        setLabel(value.toLongLong());
}

QRectF ZRLabelCell::dotRectForFrame(const QRectF& frame) const
{
    if (m_label == 0 || !zr::colorForLabel(m_label).isValid())
        return {};
    // 2 left of and 3 above the middle: on whole points the 5-point dot
    // stays 5 points and sits a point above the centre.
    const qreal d = 2;
    // In a 21 by 21 frame at 0 the centre 10.5 is floored to 10, so the dot spans 8 to 13 across
    // and 7 to 12 down.
    return zr::cells::integral(
        QRectF(std::floor(frame.center().x()) - d, std::floor(frame.center().y()) - d - 1, 5, 5));
}

void ZRLabelCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    setCellState(state);
    const QRectF dot = dotRectForFrame(frame);
    // Covers label 0 and labels without a valid colour, for which dotRectForFrame returns an empty
    // rectangle.
    if (dot.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(zr::colorForLabel(m_label));
    painter.drawEllipse(dot);
    painter.restore();
}

QString ZRLabelCell::accessibleText() const
{
    // Labels without a valid colour give no text, so a screen reader is not told of a dot that is
    // not drawn.
    return zr::colorForLabel(m_label).isValid() ? ZRColorLabelPicker::nameOfLabel(m_label) : QString();
}
