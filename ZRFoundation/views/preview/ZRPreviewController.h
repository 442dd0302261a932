#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <memory>

class QObject;
class QWidget;
class ZRPreviewWindow;

// Something the preview window can show: the file to preview (or a web
// address) and the window's title.
class ZRPreviewItem {
public:
    virtual ~ZRPreviewItem();
    virtual QUrl previewItemURL() const = 0;
    virtual QString previewItemTitle() const = 0;
    // The picture shown while the window zooms; null for none.
    virtual QImage previewTransitionImage() const { return {}; }
};

using ZRPreviewItems = QList<std::shared_ptr<const ZRPreviewItem>>;

// An object that can take control of the preview window when it opens. The
// window asks the focused widget and its parents in turn, and last the
// shared controller, which always accepts.
class ZRPreviewPanelControl {
public:
    virtual ~ZRPreviewPanelControl();
    virtual bool acceptsPreviewPanelControl(ZRPreviewWindow* window) = 0;
    virtual void beginPreviewPanelControl(ZRPreviewWindow* window) = 0;
    virtual void endPreviewPanelControl(ZRPreviewWindow* window) = 0;
};

// The one controller of the process's preview window: it holds the items,
// answers the window's questions and opens, closes and toggles it. Main
// thread only.
class ZRPreviewController : public ZRPreviewPanelControl {
public:
    static ZRPreviewController& sharedQuickLookController();

    // The window, made on first use; null until then.
    static ZRPreviewWindow* sharedPreviewWindowIfMade();
    static ZRPreviewWindow* sharedPreviewWindow();

    // The controller that takes control for `focus`: the first of the widget
    // and its parents that is a panel control and accepts, else the shared
    // controller.
    static ZRPreviewPanelControl* panelControlForWidget(QWidget* focus, ZRPreviewWindow* window);

    bool quickLookPanelVisible() const;
    void reloadData();
    const ZRPreviewItems& displayedItems() const { return m_displayedItems; }
    void setDisplayedItems(const ZRPreviewItems& items);
    QRect startRect() const { return m_startRect; }
    void setStartRect(const QRect& rect) { m_startRect = rect; }
    QObject* observer() const { return m_observer; }
    void setObserver(QObject* observer) { m_observer = observer; }
    ZRPreviewWindow* previewPanel() const;

    void toggleQuickLookPanel();
    void hideQuickLookPanel();
    void showQuickLookPanel();
    // A second request while the window shows closes it and keeps the items.
    void quickLookItem(const std::shared_ptr<const ZRPreviewItem>& item, const QRect& fromRect, QObject* observer);
    void quickLookItems(const ZRPreviewItems& items, const QRect& fromRect, QObject* observer);

    bool acceptsPreviewPanelControl(ZRPreviewWindow* window) override;
    void beginPreviewPanelControl(ZRPreviewWindow* window) override;
    void endPreviewPanelControl(ZRPreviewWindow* window) override;

    // The window's data source and delegate.
    int numberOfPreviewItems() const { return int(m_displayedItems.size()); }
    std::shared_ptr<const ZRPreviewItem> previewItemAtIndex(int index) const;
    QRect sourceFrameOnScreenForPreviewItem(const ZRPreviewItem*) const { return m_startRect; }
    QImage transitionImageForPreviewItem(const ZRPreviewItem* item) const;

private:
    ZRPreviewController() = default;

    QPointer<ZRPreviewWindow> m_previewPanel;
    ZRPreviewItems m_displayedItems;
    QRect m_startRect;
    QPointer<QObject> m_observer;
};
