#pragma once

#include "platform/ui/ZRLayoutRegistry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;

// Delayed calls made with an object as their target, cancelled together when
// the object asks or goes.
class ZRDelayedCalls {
public:
    explicit ZRDelayedCalls(QObject* target);
    ~ZRDelayedCalls();
    // Runs the call on the main loop after the delay (seconds; below 0 counts as 0).
    void perform(double seconds, std::function<void()> call);
    void cancelAll();
    int pendingCount() const;

private:
    QObject* m_target;
    QList<QPointer<QTimer>> m_timers;
};

// The base of the view controllers that load their view from a layout and
// report to a delegate. The layout's name follows the class's name: the name
// cut before its first "Controller", ignoring case ("ZRPredicateEditorController"
// loads "ZRPredicateEditor"); a name without it loads the layout named alike.
class ZRViewController : public QObject, public ZRLayoutAwakable {
    Q_OBJECT
public:
    // An empty layout name takes defaultNibName().
    explicit ZRViewController(QObject* delegate = nullptr, const QString& nibName = {});
    ~ZRViewController() override;

    QObject* delegate() const { return m_delegate.data(); }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    QString nibName() const { return m_nibName; }
    QString defaultNibName() const;
    static QString nibNameForClassName(const QString& className);

    // The view, built from the layout on first use (its first top-level
    // widget; the controller keeps the layout's other top-level objects and
    // deletes what has no parent when it goes); null when there is no layout
    // of that name or it holds no widget.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // Called once the layout stands: registerForNotifications, then
    // restoreStateFromPreferences.
    virtual void awakeFromNib();
    virtual void registerForNotifications();
    virtual void storeStateInPreferences();
    virtual void restoreStateFromPreferences();
    virtual void storeViewSettingsInPreferences();
    virtual void restoreViewSettingsFromPreferences();

    ZRDelayedCalls& delayedCalls() { return m_delayedCalls; }

    void awakeFromLayout() override { awakeFromNib(); }

private:
    QPointer<QObject> m_delegate;
    QString m_nibName;
    QPointer<QWidget> m_view;
    QList<QPointer<QWidget>> m_otherWidgets;
    ZRDelayedCalls m_delayedCalls{this};
};

// The same for window controllers. The delegate is held plainly: it is not
// cleared when the delegate goes, only at teardown.
class ZRWindowController : public QObject, public ZRLayoutAwakable {
    Q_OBJECT
public:
    explicit ZRWindowController(QObject* delegate = nullptr, const QString& nibName = {});
    // A controller of a window made in code (owned).
    explicit ZRWindowController(QWidget* window, QObject* delegate = nullptr);
    ~ZRWindowController() override;

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    QString windowNibName() const { return m_nibName; }
    QString defaultNibName() const;

    // The window, built from the layout on first use (its first top-level widget).
    QWidget* window();

    virtual void awakeFromNib();
    virtual void registerForNotifications();
    virtual void storeStateInPreferences();
    virtual void restoreStateFromPreferences();

    ZRDelayedCalls& delayedCalls() { return m_delayedCalls; }

    void awakeFromLayout() override { awakeFromNib(); }

private:
    QObject* m_delegate = nullptr;
    QString m_nibName;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_otherWidgets;
    ZRDelayedCalls m_delayedCalls{this};
};
