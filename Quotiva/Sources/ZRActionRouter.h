#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Something that takes actions by name: the rows' clicks and double clicks,
// the window's commands. Qt has no chain of responders, so the companion keeps
// one of its own (ZRActionRouter).
class ZRActionResponder {
public:
    using Handler = std::function<void(QObject* sender)>;
    virtual ~ZRActionResponder() = default;
    // The actions this responder takes, by name.
    virtual QHash<QByteArray, Handler> actionTable() const { return {}; }
    // Runs the action when the table has it; answers whether it did.
    bool tryToPerformAction(const QByteArray& action, QObject* sender);
};

// The order in which an action is offered: from a widget up through its
// parents, each widget before the controller that sits between it and its
// parent (a list item for its row, a list controller for its list); then the
// controller of the widget's window; then the application delegate.
namespace ZRActionRouter {

// The controller that takes the view's actions before the view's parent does;
// none clears it.
void setNextResponder(QWidget* view, ZRActionResponder* responder);
ZRActionResponder* nextResponder(const QWidget* view);
void setWindowController(QWidget* window, ZRActionResponder* controller);
ZRActionResponder* windowController(const QWidget* window);
void setApplicationDelegate(ZRActionResponder* delegate);
ZRActionResponder* applicationDelegate();

// Offers the action along the order above, starting at `from` (none: only the
// application delegate), skipping `skipped`; answers whether someone took it.
bool tryToPerform(const QByteArray& action, QObject* sender, QWidget* from, const ZRActionResponder* skipped = nullptr);

// The report that nobody took an action: QApplication::beep() unless a test
// put something else in its place (none restores the beep).
void noResponderFor(const QByteArray& action);
void setNoResponderHandler(std::function<void(const QByteArray& action)> handler);

} // namespace ZRActionRouter
