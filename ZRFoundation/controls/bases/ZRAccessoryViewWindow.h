#pragma once

#include <QPointer>
#include <QWidget>

// A window with one accessory view at its top right. The window manager owns
// the title bar, so the accessory sits in a strip inside the window's top
// edge, 30 points from the right, and follows the window's width.
class ZRAccessoryViewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rightMargin = 30;

    explicit ZRAccessoryViewWindow(QWidget* parent = nullptr);

    QWidget* titlebarAccessoryView() const { return m_accessory.data(); }
    // Removes (and deletes) the previous accessory; null adds none. The window
    // takes the new one over with its own size unchanged.
    void setTitlebarAccessoryView(QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAccessory();

    QPointer<QWidget> m_accessory;
};
