#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class ZRLibraryStoreCoordinator;

// A small window with an arrow pointing up at a point of the screen (the
// tray icon's lower edge), below it at a distance, in a background colour.
class ZRAttachedWindow : public QWidget {
    Q_OBJECT
public:
    ZRAttachedWindow(QWidget* content, const QPoint& attachedTo, double distance, const QColor& background);
    QPoint attachedPoint() const { return m_point; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

signals:
    void clicked();

private:
    QPoint m_point;
    QColor m_background;
};

// The pop-up under the tray icon that shows where the companion lives; a
// click into it dismisses it, recorded in the library metadata.
class ZRFirstRunController : public QObject {
    Q_OBJECT
public:
    static inline const QString dismissedKey = QStringLiteral("dismissed_statusitemlocation_notification");

    // `anchor`: the tray icon's geometry on the screen; an empty one means
    // the icon has no place to point at, and nothing is shown.
    ZRFirstRunController(std::shared_ptr<ZRLibraryStoreCoordinator> coordinator, QObject* parent = nullptr);
    void showFirstRunWindow(const QRect& anchor);
    void closeFirstRunWindow();
    bool isShown() const;
    ZRAttachedWindow* firstRunWindow() const { return m_window; }

private:
    std::shared_ptr<ZRLibraryStoreCoordinator> m_coordinator;
    QPointer<ZRAttachedWindow> m_window;
};

// The pop-up offered when the library is to be browsed as a volume and the
// file-system driver is missing: it names the distribution's package and its
// page; installing it is left to the package manager.
class ZRFuseInstallViewController : public QObject {
    Q_OBJECT
public:
    static inline const QString packageName = QStringLiteral("fuse3");
    static inline const QString moreInfoAddress = QStringLiteral("https://packages.debian.org/stable/fuse3");

    explicit ZRFuseInstallViewController(QObject* parent = nullptr);
    ~ZRFuseInstallViewController() override;
    void show(const QRect& anchor);
    void close();
    QString titleText() const;
    QString bodyText() const;
    ZRAttachedWindow* window() const { return m_window; }

signals:
    void finished();

private:
    QPointer<ZRAttachedWindow> m_window;
};
