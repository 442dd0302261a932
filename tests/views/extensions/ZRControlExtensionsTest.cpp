/*
 * Exercises the helpers for line edits and menu buttons on real widgets. Editing is tested with a
 * shown, focused window, because focus decides whether a field counts as being edited. The button
 * test needs no window and reads icons back as pixels.
 */
#include "ZRFoundation/views/extensions/ZRControlExtensions.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A shown window with two fields, so that one can have the focus while the other does not. The
// window is declared first because both fields are created as its children and deleted with it.
struct FieldWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
    FieldWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus can only arrive once the window system shows the window, so the constructor runs
        // the event loop until the window is exposed.
        zr::test::runMainLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    }
};

QIcon colourIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

TEST(FieldEditing, ObserversHearTypedChangesAndTheEndOfEditingUntilTheyGo)
{
    FieldWindow shown;
    auto observer = std::make_unique<QObject>();
    int changes = 0;
    int ends = 0;
    zr::views::notifyObserverWhenEditingChangesText(shown.field, observer.get(), [&] { ++changes; });
    zr::views::notifyObserverWhenTextEditingEnds(shown.field, observer.get(), [&] { ++ends; });
    shown.field->setFocus();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return shown.field->hasFocus(); }));
    EXPECT_TRUE(zr::views::isEditing(shown.field));
    EXPECT_FALSE(zr::views::isEditing(shown.other));

    // The key press goes straight to the field, so Qt treats it as the user's typing and not as a
    // change made by the program.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(shown.field, &a);
    shown.field->setText(QStringLiteral("set by the program")); // not the user's edit
    EXPECT_EQ(changes, 1);

    // Ending the editing takes the field out of the editing state and tells the end observer
    // exactly once.
    zr::views::endEditing(shown.field);
    EXPECT_FALSE(zr::views::isEditing(shown.field));
    EXPECT_EQ(ends, 1);

    // Destroying the observer must cut both connections: the same typing and ending afterwards
    // leave the two counters at 1.
    observer.reset();
    shown.field->setFocus();
    QApplication::sendEvent(shown.field, &a);
    zr::views::endEditing(shown.field);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ends, 1);
}

TEST(PullDownButtons, ShowTheImageOfTheirMenusFirstItem)
{
    QPushButton button;
    EXPECT_TRUE(zr::views::shownImage(&button).isNull());
    // The image belongs to the first menu item, so without a menu there is nowhere to put it, and
    // the button's own icon stays empty.
    zr::views::setShownImage(&button, colourIcon(Qt::red)); // no menu: nothing
    EXPECT_TRUE(button.icon().isNull());

    QMenu menu;
    QAction* face = menu.addAction(colourIcon(Qt::blue), QStringLiteral("face"));
    menu.addAction(colourIcon(Qt::green), QStringLiteral("second"));
    button.setMenu(&menu);
    EXPECT_EQ(zr::views::shownImage(&button).pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::blue));
    zr::views::setShownImage(&button, colourIcon(Qt::red));
    // The new image is stored in the first action itself; the second action keeps its green one.
    EXPECT_EQ(face->icon().pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(zr::views::shownImage(&button).pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(menu.actions().at(1)->icon().pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::green));
}
