/*
 * Gives view and window controllers a widget built from a named layout on first request, and
 * delayed calls tied to their lifetime. The first view() or window() loads the layout with the
 * controller as owner, and takeOver sorts the objects into the main widget, other widgets and
 * child objects. Destruction removes the notification observers, cancels the delayed calls and
 * then deletes the widgets that still have no parent.
 */
#include "ZRFoundation/controls/bases/ZRViewController.h"

#include "platform/notifications/ZRNotificationCenter.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

ZRDelayedCalls::ZRDelayedCalls(QObject* target)
    : m_target(target)
{ }

ZRDelayedCalls::~ZRDelayedCalls()
{
    cancelAll();
}

void ZRDelayedCalls::perform(double seconds, std::function<void()> call)
{
    // NaN is tested on its own because std::max(NaN, 0.0) compares false and would return the NaN.
    const double delay = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    auto* timer = new QTimer(m_target);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, call = std::move(call)] {
        // Deletion is left to the event loop because this code runs inside the timer's own signal.
        timer->deleteLater();
        call();
    });
    // Timers that have fired and been deleted leave null entries; dropping them here keeps the
    // list from growing with each call.
    m_timers.removeAll(nullptr);
    m_timers.append(timer);
    // QTimer takes its milliseconds as an int, so the delay is capped at 2.0e9, about 23 days:
    // 0.25 s gives 250, and an infinite delay still converts within range.
    timer->start(int(std::min(delay * 1000.0, 2.0e9)));
}

void ZRDelayedCalls::cancelAll()
{
    for (const QPointer<QTimer>& timer : std::as_const(m_timers)) {
        if (timer) {
            timer->stop();
            delete timer.data();
        }
    }
    m_timers.clear();
}

int ZRDelayedCalls::pendingCount() const
{
    // A single-shot timer is inactive once it fires, so one still waiting for its deferred
    // deletion is not counted.
    return int(std::count_if(
        m_timers.begin(), m_timers.end(), [](const QPointer<QTimer>& timer) { return timer && timer->isActive(); }));
}

namespace {

// The first widget of a layout is the controller's view or window; the
// controller keeps the other top-level objects: plain objects as its children,
// widgets (which only widgets can parent) until it goes.
void takeOver(const QList<QObject*>& objects, QPointer<QWidget>& main, QList<QPointer<QWidget>>& others, QObject* owner)
{
    for (QObject* object : objects) {
        // An object that already has a parent is left alone, since that parent deletes it.
        if (!object || object->parent())
            continue;
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            if (!main)
                main = widget;
            else
                others.append(widget);
        } else {
            object->setParent(owner);
        }
    }
}

void deleteUnparented(QPointer<QWidget>& main, QList<QPointer<QWidget>>& others)
{
    // A widget given a parent since loading belongs to that parent and is skipped; one deleted
    // elsewhere reads as null.
    for (const QPointer<QWidget>& widget : std::as_const(others)) {
        if (widget && !widget->parent())
            delete widget.data();
    }
    others.clear();
    if (main && !main->parent())
        delete main.data();
}

} // namespace

QString ZRViewController::nibNameForClassName(const QString& className)
{
    // A name that begins with "Controller" is cut at 0 and gives an empty name.
    const qsizetype cut = className.indexOf(QLatin1String("Controller"), 0, Qt::CaseInsensitive);
    return cut < 0 ? className : className.left(cut);
}

ZRViewController::ZRViewController(QObject* delegate, const QString& nibName)
    : m_delegate(delegate)
    , m_nibName(nibName)
{ }

ZRViewController::~ZRViewController()
{
    m_delegate.clear();
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    m_delayedCalls.cancelAll();
    deleteUnparented(m_view, m_otherWidgets);
}

QString ZRViewController::defaultNibName() const
{
    // metaObject() answers for the most derived class that declares Q_OBJECT, so a subclass
    // without the macro takes its base's layout name.
    return nibNameForClassName(QString::fromLatin1(metaObject()->className()));
}

QWidget* ZRViewController::view()
{
    // The QPointer turns null when the view is deleted elsewhere, and the next call then loads the
    // layout again. A failed load is not remembered either, so the next call retries it.
    if (m_view)
        return m_view;
    const QString name = m_nibName.isEmpty() ? defaultNibName() : m_nibName;
    QList<QObject*> objects;
    if (!ZRLayoutRegistry::shared().load(name, this, &objects))
        return nullptr;
    takeOver(objects, m_view, m_otherWidgets, this);
    return m_view;
}

void ZRViewController::awakeFromNib()
{
    registerForNotifications();
    restoreStateFromPreferences();
}

void ZRViewController::registerForNotifications()
{ }
void ZRViewController::storeStateInPreferences()
{ }
void ZRViewController::restoreStateFromPreferences()
{ }
void ZRViewController::storeViewSettingsInPreferences()
{ }
void ZRViewController::restoreViewSettingsFromPreferences()
{ }

ZRWindowController::ZRWindowController(QObject* delegate, const QString& nibName)
    : m_delegate(delegate)
    , m_nibName(nibName)
{ }

// With a window given here, window() returns it without loading a layout, and the destructor
// deletes it if it has no parent by then.
ZRWindowController::ZRWindowController(QWidget* window, QObject* delegate)
    : m_delegate(delegate)
    , m_window(window)
{ }

ZRWindowController::~ZRWindowController()
{
    m_delegate = nullptr;
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    m_delayedCalls.cancelAll();
    deleteUnparented(m_window, m_otherWidgets);
}

QString ZRWindowController::defaultNibName() const
{
    return ZRViewController::nibNameForClassName(QString::fromLatin1(metaObject()->className()));
}

QWidget* ZRWindowController::window()
{
    if (m_window)
        return m_window;
    const QString name = m_nibName.isEmpty() ? defaultNibName() : m_nibName;
    QList<QObject*> objects;
    if (!ZRLayoutRegistry::shared().load(name, this, &objects))
        return nullptr;
    takeOver(objects, m_window, m_otherWidgets, this);
    return m_window;
}

void ZRWindowController::awakeFromNib()
{
    registerForNotifications();
    restoreStateFromPreferences();
}

void ZRWindowController::registerForNotifications()
{ }
void ZRWindowController::storeStateInPreferences()
{ }
void ZRWindowController::restoreStateFromPreferences()
{ }
