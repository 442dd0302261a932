/*
 * Hooks callbacks to line edit signals, tests and drops a field's focus, and treats the first
 * action of a button's menu as the button's face; a null widget yields an empty answer or no
 * effect.
 */
#include "ZRFoundation/views/extensions/ZRControlExtensions.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace zr::views {

QMetaObject::Connection notifyObserverWhenEditingChangesText(
    QLineEdit* field, QObject* observer, std::function<void()> changed)
{
    if (!field || !observer || !changed)
        return {};
    // textEdited stays silent when code calls setText, so the callback may rewrite the field
    // without calling itself again.
    return QObject::connect(field, &QLineEdit::textEdited, observer, [changed = std::move(changed)] { changed(); });
}

QMetaObject::Connection notifyObserverWhenTextEditingEnds(
    QLineEdit* field, QObject* observer, std::function<void()> ended)
{
    if (!field || !observer || !ended)
        return {};
    return QObject::connect(field, &QLineEdit::editingFinished, observer, [ended = std::move(ended)] { ended(); });
}

bool isEditing(const QLineEdit* field)
{
    if (!field || field->isReadOnly())
        return false;
    QWidget* window = field->window();
    // The window remembers its focus widget even while inactive; hasFocus adds that the keyboard
    // is there now.
    return window && window->focusWidget() == field && field->hasFocus();
}

void endEditing(QLineEdit* field)
{
    if (field && field->hasFocus())
        field->clearFocus();
}

QIcon shownImage(const QPushButton* button)
{
    if (!button || !button->menu() || button->menu()->actions().isEmpty())
        return {};
    return button->menu()->actions().first()->icon();
}

void setShownImage(QPushButton* button, const QIcon& image)
{
    if (!button || !button->menu() || button->menu()->actions().isEmpty())
        return;
    button->menu()->actions().first()->setIcon(image);
    // The button keeps an icon of its own, while shownImage reads the action's, so both are set
    // together.
    button->setIcon(image);
}

} // namespace zr::views
