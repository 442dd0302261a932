#pragma once

#include <QIcon>
#include <QMetaObject>

#include <functional>

class QLineEdit;
class QObject;
class QPushButton;

// What the pickers and sheets ask of their text fields and pull-down buttons.
// Main thread.
namespace zr::views {

// Calls `changed` each time the user changes the field's text, or `ended`
// when the user ends editing it (Return, or the focus leaving); the calls stop
// when the observer or the field goes. Answers the connection.
QMetaObject::Connection notifyObserverWhenEditingChangesText(
    QLineEdit* field, QObject* observer, std::function<void()> changed);
QMetaObject::Connection notifyObserverWhenTextEditingEnds(
    QLineEdit* field, QObject* observer, std::function<void()> ended);

// True while the field is the focus of the active window, the user typing in it.
bool isEditing(const QLineEdit* field);
// Ends editing: the field lets the focus go, which reports the end.
void endEditing(QLineEdit* field);

// The image of a pull-down button's face: that of the first item of its menu
// (null without a menu or items). Setting it changes that item's image and
// the face with it; without a menu or items nothing changes.
QIcon shownImage(const QPushButton* button);
void setShownImage(QPushButton* button, const QIcon& image);

} // namespace zr::views
