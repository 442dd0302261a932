/*
 * Turns a list of publications into a row of rounded tokens on a bar, folding the middle ones into
 * a counting token when space runs out. The publication list is the source of truth: adding or
 * removing an entry goes through setRepresentedPublications, which rebuilds the tokens, so a token
 * held from before a change no longer belongs to the bar. Each token controller owns its box,
 * while the bar is only the box's parent widget during display. A press on a token's delete image
 * goes out as an action through ZRActionRouter rather than changing the list here.
 */
#include "Quotiva/Sources/ZRTokenBar.h"

#include "Quotiva/Sources/ZRActionRouter.h"
#include "Quotiva/Sources/ZRBox.h"
#include "Quotiva/Sources/ZRSearchTokenField.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <cmath>

namespace {

// The named image "token_delete_blue": a small blue disc with a white cross.
QPixmap tokenDeleteImage()
{
    QPixmap image(12, 12);
    // A new pixmap starts with undefined pixels, so the corners around the disc must be cleared
    // before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.45f, 0.58f, 0.85f));
    painter.drawEllipse(QRectF(0, 0, 12, 12));
    painter.setPen(QPen(Qt::white, 1.4));
    painter.drawLine(QPointF(4, 4), QPointF(8, 8));
    painter.drawLine(QPointF(8, 4), QPointF(4, 8));
    return image;
}

QString tokenBarMoreText(qsizetype hidden)
{
    QString format = QCoreApplication::translate("Quotiva", "%@ more...");
    // A translation without the placeholder would make indexOf return -1 below, so the English
    // text takes its place.
    if (!format.contains(QStringLiteral("%@")))
        format = QStringLiteral("%@ more...");
    return format.replace(format.indexOf(QStringLiteral("%@")), 2, QString::number(hidden));
}

} // namespace

// --- ZRTokenController

ZRTokenController::ZRTokenController(std::shared_ptr<ZRPublication> publication)
    : m_publication(std::move(publication))
    , m_tokenString(QStringLiteral("..."))
    , m_box(new ZRBox)
{
    m_label = new QLabel(m_box);
    m_imageView = new QLabel(m_box);
    m_imageView->setPixmap(tokenDeleteImage());
    m_imageView->setAlignment(Qt::AlignCenter);
    // layOutToken reads the height back from the box, so it must be set first; the width here is
    // provisional.
    m_box->resize(tokenHeight * 3, tokenHeight);
    m_box->installEventFilter(this);
    layOutToken();
}

ZRTokenController::~ZRTokenController()
{
    // The label and image are children of the box and go with it. If a parent widget has already
    // deleted the box, the QPointer is null and the delete does nothing.
    delete m_box.data();
}

std::shared_ptr<ZRTokenController> ZRTokenController::tokenControllerWithPublication(
    std::shared_ptr<ZRPublication> publication)
{
    return std::make_shared<ZRTokenController>(std::move(publication));
}

std::shared_ptr<ZRTokenController> ZRTokenController::tokenControllerWithString(const QString& string)
{
    auto token = std::make_shared<ZRTokenController>(nullptr);
    // A null string keeps the "..." set by the constructor, while an empty but non-null one
    // replaces it.
    if (!string.isNull())
        token->setTokenString(string);
    return token;
}

QString ZRTokenController::tokenString() const
{
    return m_publication ? ZRQueryToken::displayedStringForPublication(m_publication.get()) : m_tokenString;
}

// With a publication present the text is stored but not displayed, since tokenString prefers the
// publication.
void ZRTokenController::setTokenString(const QString& string)
{
    m_tokenString = string;
    layOutToken();
}

void ZRTokenController::layOutToken()
{
    const double height = m_box->height();
    m_box->setFillColorTop(QColor::fromRgbF(0.849f, 0.886f, 0.955f));
    m_box->setBorderColor(QColor::fromRgbF(0.593f, 0.698f, 0.888f));
    m_box->setBorderWidth(1);
    m_box->setCornerRadius(height * 0.5);
    double deleteWidth = height;
    // Without a publication there is nothing to delete, so the image goes and the right margin
    // shrinks to half the height.
    if (!m_publication && m_imageView) {
        delete m_imageView;
        m_imageView = nullptr;
    }
    if (!m_imageView)
        deleteWidth = height * 0.5;
    m_label->setText(tokenString());
    const QSize label = m_label->sizeHint();
    const double labelWidth = std::floor(label.width());
    // At height 22 a label 60 wide gives 60 + 11 + 22 + 1 = 94 with the image, which then starts
    // at x 71, and 60 + 11 + 11 + 1 = 83 without it.
    m_box->resize(int(labelWidth + height * 0.5 + deleteWidth + 1), int(height));
    m_label->setGeometry(int(height * 0.5), int((height - label.height()) * 0.5), label.width(), label.height());
    if (m_imageView)
        m_imageView->setGeometry(int(labelWidth + height * 0.5), 0, int(deleteWidth), int(height));
}

bool ZRTokenController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box || event->type() != QEvent::MouseButtonPress)
        return false;
    // Presses on the label and the image reach the box in its coordinates.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (m_imageView && m_imageView->geometry().contains(at))
        ZRActionRouter::tryToPerform(QByteArrayLiteral("deleteToken:"), this, m_box->parentWidget());
    // Every press on the box is consumed, also one beside the image.
    return true;
}

// --- ZRTokenBarController

ZRTokenBarController::ZRTokenBarController()
    : m_bar(new ZRQuotivaStatusBar)
{
    m_bar->setGeometry(0, 0, 300, 34);
}

ZRTokenBarController::~ZRTokenBarController()
{
    // The animations act on the token boxes, so they stop before the tokens are released.
    if (m_arrival)
        m_arrival->stop();
    m_tokenControllers.clear();
    m_ellipsisToken.reset();
    // A bar placed in a window belongs to its parent widget; only a parentless one is deleted
    // here.
    if (m_bar && !m_bar->parentWidget())
        delete m_bar.data();
}

void ZRTokenBarController::setRepresentedPublications(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    m_publications = publications;
    reloadData();
}

void ZRTokenBarController::reloadData()
{
    if (m_arrival)
        m_arrival->stop();
    QList<std::shared_ptr<ZRTokenController>> tokens;
    for (const auto& publication : m_publications)
        tokens.append(ZRTokenController::tokenControllerWithPublication(publication));
    // The new boxes have no parent yet, so this detaches only what the bar held before. The old
    // controllers still own their boxes and delete them when the list is replaced at the end.
    for (QWidget* child : m_bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
    }
    const qsizetype count = tokens.size();
    if (count == 0)
        return;
    const double barHeight = m_bar->height();
    const double lastWidth = tokens.last()->tokenBox()->width();
    double available = m_bar->width() - 20;
    double x = 10;
    m_ellipsisToken.reset();
    QList<std::shared_ptr<ZRTokenController>> shown;
    for (qsizetype index = 0; index < count; ++index) {
        // Room kept for the last token plus the gaps of 5 before it: two while an ellipsis could
        // still stand in between, one for the next to last token.
        const double reserve = index < count - 2 ? lastWidth + 10 : index == count - 2 ? lastWidth + 5 : 0;
        auto ellipsis = ZRTokenController::tokenControllerWithString(tokenBarMoreText(count - 1 - index));
        auto candidate = tokens.at(index);
        if (index != count - 1
            && candidate->tokenBox()->width() + ellipsis->tokenBox()->width() + reserve > available) {
            // Take four tokens 90 wide, a 70 wide ellipsis and a bar of 300. Token 0 needs 90 + 70
            // + 100 = 260 of 280 and fits; token 1 needs 260 of the remaining 185 and does not. "2
            // more..." stands for tokens 1 and 2, and index becomes 2 so that the loop's increment
            // goes on to token 3, the last.
            m_ellipsisToken = ellipsis;
            candidate = ellipsis;
            index = count - 2;
        }
        ZRBox* view = candidate->tokenBox();
        view->setParent(m_bar);
        view->move(int(x), int((barHeight - view->height()) * 0.5));
        view->show();
        shown.append(candidate);
        available -= view->width() + 5;
        x += view->width() + 5;
    }
    m_tokenControllers = shown;
}

void ZRTokenBarController::addTokenForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    setRepresentedPublications(QList<std::shared_ptr<ZRPublication>>(m_publications) << publication);
    // The list now has at least one entry and the layout always ends with the last publication, so
    // this is the token just added.
    ZRBox* view = m_tokenControllers.last()->tokenBox();
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QGraphicsOpacityEffect(view);
    fade->setOpacity(0);
    view->setGraphicsEffect(fade);
    auto* fadeIn = new QPropertyAnimation(fade, "opacity", group);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    const QPoint laidOut = view->pos();
    QPoint from = laidOut;
    // Without an ellipsis the token rises from the bar's lower edge; with one it comes in from the
    // right while the ellipsis narrows to its laid-out width.
    if (!m_ellipsisToken) {
        from.setY(m_bar->height());
    } else {
        from.setX(m_bar->width());
        ZRBox* ellipsis = m_ellipsisToken->tokenBox();
        auto* shrink = new QPropertyAnimation(ellipsis, "size", group);
        shrink->setStartValue(QSize(ellipsis->width() + view->width(), ellipsis->height()));
        shrink->setEndValue(ellipsis->size());
        ellipsis->resize(shrink->startValue().toSize());
    }
    auto* slide = new QPropertyAnimation(view, "pos", group);
    slide->setStartValue(from);
    slide->setEndValue(laidOut);
    view->move(from);
    // The group holds only property animations, which the cast relies on; a new kind of animation
    // added to it would break this.
    for (int index = 0; index < group->animationCount(); ++index)
        static_cast<QPropertyAnimation*>(group->animationAt(index))->setDuration(arrivalMilliseconds);
    m_arrival = group;
    // The group deletes itself when it ends or is stopped, which clears the QPointer m_arrival.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZRTokenBarController::removeToken(const ZRTokenController* token)
{
    qsizetype position = -1;
    for (qsizetype index = 0; index < m_tokenControllers.size(); ++index)
        if (m_tokenControllers.at(index).get() == token)
            position = index;
    if (position < 0 || token == m_ellipsisToken.get() || m_publications.isEmpty())
        return;
    const qsizetype ellipsisAt = m_ellipsisToken ? m_tokenControllers.indexOf(m_ellipsisToken) : -1;
    // Tokens before the ellipsis share their index with the list, and the one after it is the last
    // publication. With four publications shown as token, ellipsis, token, position 2 means entry
    // 3.
    const qsizetype entry = ellipsisAt >= 0 && position > ellipsisAt ? m_publications.size() - 1 : position;
    if (entry >= m_publications.size())
        return;
    auto publications = m_publications;
    publications.removeAt(entry);
    setRepresentedPublications(publications);
}

void ZRTokenBarController::removeLastToken()
{
    if (m_publications.isEmpty())
        return;
    auto publications = m_publications;
    publications.removeLast();
    setRepresentedPublications(publications);
}
