#pragma once

#include <QHash>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QString>

#include <chrono>
#include <mutex>

class QAction;
class ZRPDF;

// One application that can open a file, as an "Open With" menu lists it.
struct ZROpenWithEntry {
    // The application: its desktop entry file.
    QString path;
    QString displayName;
    QString desktopId;
    // A theme icon name or an image path; empty for none.
    QString icon;
    // Desktop entries carry no version.
    QString version = QStringLiteral("1.0");
    bool isDefault = false;
};

// Builds the "Open With" menus of attached files: the default application
// first, titled with " (default)" and Ctrl+Alt+O, a separator, then the
// others by name. Menus are built once per MIME type and kept for the life
// of the process (the PDF menu from a sample PDF of the resources); every
// caller of a type gets the same menu. Menus are made on the main thread;
// the application look-ups may run on any thread.
class ZROpenWithMenuManager : public QObject {
    Q_OBJECT
public:
    // The shared manager, made on first use (on the main thread); its PDF
    // menu is warmed up 15 seconds later.
    static ZROpenWithMenuManager* defaultManager();

    // A manager with its own cache; warmUpDelay < 0 schedules no warm-up.
    explicit ZROpenWithMenuManager(std::chrono::milliseconds warmUpDelay = std::chrono::seconds(15),
        QObject* parent = nullptr);
    ~ZROpenWithMenuManager() override;

    // The cached menu of "application/pdf", built from the sample PDF when
    // there is none yet; null (logged, nothing cached) without the sample.
    QMenu* defaultOpenWithMenu();
    // The menu of an attached file: PDFs share the default menu, other files
    // one menu per MIME type; a file without MIME type gets a new menu every
    // time (the caller's), a file whose path is unknown none.
    QMenu* openWithMenuForPDF(ZRPDF* file);
    // A new, uncached menu (the caller's); null for an empty path.
    QMenu* openWithMenuForFileAtPath(const QString& path);
    QHash<QString, QMenu*> cachedMenusForMimeType() const;

    // The applications of the file, in menu order (see orderedEntries()).
    static QList<ZROpenWithEntry> applicationEntriesForFileAtPath(const QString& path);
    // Entries named alike are told apart first, then all are sorted by name
    // ignoring case. Entries with one desktop id are one application: the
    // copy on removable media ("/Volumes", "/media", "/run/media") is left out,
    // else the later one. Entries with different ids keep their place and
    // get the id in brackets.
    static QList<ZROpenWithEntry> orderedEntries(QList<ZROpenWithEntry> entries);
    static bool isOnRemovableMedia(const QString& path);
    // The menu of ordered entries (the caller's).
    QMenu* menuForEntries(const QList<ZROpenWithEntry>& entries);

    // The action of every application item: the host decides what it opens.
    Q_INVOKABLE void openWithApplication(QAction* sender);

    // The warm-up's work: the PDF applications looked up on the calling
    // thread, the menu made and cached on the main thread unless one is.
    void warmUpDefaultMenu();

signals:
    void openWithApplicationRequested(const QString& applicationPath);

private:
    QString samplePDFPath() const;
    QMenu* cachedMenu(const QString& mimeType) const;
    // Caches the menu unless one is cached already; answers the cached one.
    QMenu* cacheMenu(const QString& mimeType, QMenu* menu);

    mutable std::mutex m_cacheLock;
    QHash<QString, QMenu*> m_cachedMenus;
    // One menu is filled at a time.
    std::mutex m_fillLock;
};
