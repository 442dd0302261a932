#include "Quotiva/Sources/ZRListController.h"

#include "ZRFoundation/controls/text/ZRInterfaceHelpers.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/ui/ZRImageStore.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int actionImageSide = 32;
const QPoint actionImageOrigin(10, 6);

// Keeps the list as wide as the visible part of the scroll area, so that a
// scroll bar coming or going changes the rows' width.
class ZRListScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Resize && widget())
            widget()->resize(viewport()->width(), widget()->height());
        return QScrollArea::viewportEvent(event);
    }
};

bool namedImageExists(const QString& name)
{
    return !name.isEmpty() && QFile::exists(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
}

} // namespace

// --- ZRListController

ZRListController::ZRListController() = default;

ZRListController::~ZRListController()
{
    if (m_listView) {
        m_listView->setDataSource(nullptr);
        m_listView->setDelegate(nullptr);
    }
    delete m_scrollArea.data();
}

QWidget* ZRListController::view()
{
    if (!m_scrollArea) {
        auto* area = new ZRListScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(false);
        auto* list = new ZRListView;
        list->setDataSource(this);
        list->setDelegate(this);
        area->setWidget(list);
        ZRActionRouter::setNextResponder(area, this);
        m_scrollArea = area;
        m_listView = list;
    }
    return m_scrollArea;
}

ZRListView* ZRListController::listView()
{
    view();
    return m_listView;
}

void ZRListController::reloadData()
{
    listView()->refreshLayoutWithAnimation(false);
}

void ZRListController::selectDefaultItem()
{
    listView()->selectItem(nullptr);
    listView()->selectNextItem();
}

QString ZRListController::statusString() const
{
    return QStringLiteral("No information available");
}

qsizetype ZRListController::numberOfRowsInListView(ZRListView&)
{
    return 0;
}

ZRListViewRow ZRListController::listViewItemAtIndex(ZRListView&, qsizetype)
{
    return {};
}

void ZRListController::postListContentDidChangeNotification()
{
    ZRNotificationCenter::defaultCenter().post(ZRListContentDidChangeNotification, ZRObjectReference::variant(this));
}

void ZRListController::requestAttentionForNewRows(const QList<std::shared_ptr<ZRQListItem>>& rowsBefore,
    const QList<std::shared_ptr<ZRQListItem>>& rowsNow, const QList<std::shared_ptr<ZRActionItem>>& warnings)
{
    for (const auto& warning : warnings) {
        const std::shared_ptr<ZRQListItem> row = warning;
        if (!warning || !rowsNow.contains(row) || rowsBefore.contains(row))
            continue;
        QPointer<ZRListController> self(this);
        // The request keeps the row alive until it fires.
        QTimer::singleShot(attentionDelayMs, [warning, self] { warning->requestUserAttention(self.data()); });
    }
}

// --- ZRActionItem

ZRActionItem::ZRActionItem()
{
    setSelectable(true);
    setAnimateDoubleAction(true);
    setDoubleAction({});
}

std::shared_ptr<ZRActionItem> ZRActionItem::actionItemWithMessage(
    const QString& message, const QString& actionImageName, const QString& actionBadgeName)
{
    auto item = std::make_shared<ZRActionItem>();
    item->setMessageString(message);
    item->setActionImageName(actionImageName);
    item->setActionBadgeName(actionBadgeName);
    return item;
}

std::shared_ptr<ZRActionItem> ZRActionItem::actionItemWithMessage(const QString& message,
    const QString& actionImageName, const QString& actionBadgeName, const QByteArray& doubleAction,
    const QString& extraMessage)
{
    auto item = actionItemWithMessage(message, actionImageName, actionBadgeName);
    item->setDoubleAction(doubleAction);
    item->setExtraMessageString(extraMessage);
    return item;
}

void ZRActionItem::setActionImageName(const QString& name)
{
    if (name == m_actionImageName)
        return;
    m_actionImageName = name;
    updateMessageViews();
    emit actionImageChanged();
}

void ZRActionItem::setActionBadgeName(const QString& name)
{
    if (name == m_actionBadgeName)
        return;
    m_actionBadgeName = name;
    updateMessageViews();
    emit actionImageChanged();
}

QImage ZRActionItem::image() const
{
    if (namedImageExists(m_actionImageName))
        return zr::ui::namedImage(m_actionImageName);
    if (!QFileInfo(m_actionImageName).isFile())
        return {};
    // An application is known by its desktop entry; any other file by the
    // icon of its type.
    if (m_actionImageName.endsWith(QLatin1String(".desktop"))) {
        const QIcon icon = zr::ui::desktopEntryIcon(m_actionImageName);
        return icon.isNull() ? QImage() : icon.pixmap(128, 128).toImage();
    }
    return zr::views::iconForFileAtPath(m_actionImageName, QSize(128, 128));
}

QImage ZRActionItem::badge() const
{
    return namedImageExists(m_actionBadgeName) ? zr::ui::namedImage(m_actionBadgeName) : QImage();
}

QWidget* ZRActionItem::makeView()
{
    QWidget* row = ZRMessageItem::makeView();
    row->resize(300, 44);
    if (auto* layout = qobject_cast<QBoxLayout*>(row->layout()))
        layout->setContentsMargins(actionImageOrigin.x() + actionImageSide + 8, 4, 28, 4);
    m_actionImageView = new QLabel(row);
    m_actionImageView->setGeometry(QRect(actionImageOrigin, QSize(actionImageSide, actionImageSide)));
    m_actionImageView->setScaledContents(true);
    return row;
}

void ZRActionItem::updateMessageViews()
{
    ZRMessageItem::updateMessageViews();
    if (m_actionImageView)
        m_actionImageView->setPixmap(QPixmap::fromImage(actionImage()));
}

void ZRActionItem::performDoubleClick()
{
    ZRQListItem::performDoubleClick();
    if (doubleAction().isEmpty())
        requestUserAttention(this);
}

void ZRActionItem::requestUserAttention(QObject*)
{
    ZR_REQUIRE_MAIN_THREAD();
    ++m_attentionRequests;
    const QRect frame = m_actionImageView ? m_actionImageView->geometry() : QRect();
    // Four image widths wide: the image swings 0.16 of its own width.
    const QRectF target(actionImageOrigin, QSizeF(4.0 * frame.width(), frame.height()));
    if (m_actionImageView)
        zr::views::shakeAlong(m_actionImageView, target);
}
