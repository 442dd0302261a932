/*
 * Passes an action name from a widget up to the first responder that takes it. Links to responders
 * are raw pointers kept as dynamic properties on the widgets, so a responder has to be unlinked
 * before it is destroyed. tryToPerform() walks these links, and each responder looks the name up
 * in its own table. The application delegate and the no-responder handler are shared by the whole
 * process.
 */
#include "Quotiva/Sources/ZRActionRouter.h"

#include "platform/core/ZRLog.h"

#include <QApplication>

namespace {

constexpr char nextResponderProperty[] = "zrNextResponder";
constexpr char windowControllerProperty[] = "zrWindowController";

ZRActionResponder*& routerApplicationDelegate()
{
    static ZRActionResponder* delegate = nullptr;
    return delegate;
}

std::function<void(const QByteArray&)>& routerNoResponderHandler()
{
    static std::function<void(const QByteArray&)> handler;
    return handler;
}

ZRActionResponder* responderProperty(const QWidget* widget, const char* name)
{
    if (!widget)
        return nullptr;
    // A widget without the property yields null. The cast is valid because setResponderProperty()
    // stored exactly a ZRActionResponder* as void*.
    return static_cast<ZRActionResponder*>(widget->property(name).value<void*>());
}

void setResponderProperty(QWidget* widget, const char* name, ZRActionResponder* responder)
{
    if (!widget)
        return;
    // An invalid QVariant removes a dynamic property, so null leaves no entry behind.
    widget->setProperty(name, responder ? QVariant::fromValue(static_cast<void*>(responder)) : QVariant());
}

} // namespace

bool ZRActionResponder::tryToPerformAction(const QByteArray& action, QObject* sender)
{
    const QHash<QByteArray, Handler> table = actionTable();
    const auto found = table.constFind(action);
    // A name listed with an empty handler counts as not taken, and the search goes on.
    if (found == table.cend() || !found.value())
        return false;
    found.value()(sender);
    return true;
}

namespace ZRActionRouter {

void setNextResponder(QWidget* view, ZRActionResponder* responder)
{
    setResponderProperty(view, nextResponderProperty, responder);
}

ZRActionResponder* nextResponder(const QWidget* view)
{
    return responderProperty(view, nextResponderProperty);
}

void setWindowController(QWidget* window, ZRActionResponder* controller)
{
    setResponderProperty(window, windowControllerProperty, controller);
}

ZRActionResponder* windowController(const QWidget* window)
{
    return responderProperty(window, windowControllerProperty);
}

void setApplicationDelegate(ZRActionResponder* delegate)
{
    routerApplicationDelegate() = delegate;
}

ZRActionResponder* applicationDelegate()
{
    return routerApplicationDelegate();
}

bool tryToPerform(const QByteArray& action, QObject* sender, QWidget* from, const ZRActionResponder* skipped)
{
    if (action.isEmpty())
        return false;
    const auto offer = [&](ZRActionResponder* responder) {
        return responder && responder != skipped && responder->tryToPerformAction(action, sender);
    };
    // parentWidget() also leads out of a dialog into its parent window, whereas the controller
    // asked afterwards is that of the window holding `from`.
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (offer(dynamic_cast<ZRActionResponder*>(widget)) || offer(nextResponder(widget)))
            return true;
    }
    if (from && offer(windowController(from->window())))
        return true;
    return offer(applicationDelegate());
}

void noResponderFor(const QByteArray& action)
{
    if (const auto& handler = routerNoResponderHandler()) {
        handler(action);
        return;
    }
    ZRLogInfo(QStringLiteral("Nobody takes the action %1").arg(QString::fromLatin1(action)));
    QApplication::beep();
}

void setNoResponderHandler(std::function<void(const QByteArray& action)> handler)
{
    routerNoResponderHandler() = std::move(handler);
}

} // namespace ZRActionRouter
