/*
 * Finds the applications registered for a file's MIME type, puts them in order and turns them into
 * menus that are cached by type. A request looks in the cache first, then runs look-up, ordering,
 * menu building and caching in turn. The delayed warm-up takes the same path for PDFs, but does
 * the look-up on a background queue and passes plain entries to the main thread for the menu. Both
 * ways meet in the locked cache, where the first menu stored for a type wins. Choosing an item
 * emits a signal with the application's path.
 */
#include "ZRFoundation/controls/menus/ZROpenWithMenuManager.h"

#include "ZRFoundation/controls/menus/ZRMenuItem.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

const QString pdfMimeType = QStringLiteral("application/pdf");

QIcon applicationIcon(const QString& icon)
{
    if (icon.isEmpty())
        return {};
    QIcon found = QDir::isAbsolutePath(icon) ? QIcon(icon) : QIcon::fromTheme(icon);
    if (found.isNull())
        return {};
    // Rendered once at 16 by 16, so the menu item holds a small picture whatever the size of the
    // source.
    return QIcon(found.pixmap(16, 16));
}

QString desktopIdWithoutSuffix(const QString& id)
{
    // 8 is the length of ".desktop": "viewer.desktop" becomes "viewer".
    return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
}

} // namespace

ZROpenWithMenuManager* ZROpenWithMenuManager::defaultManager()
{
    static ZROpenWithMenuManager* manager = new ZROpenWithMenuManager;
    return manager;
}

ZROpenWithMenuManager::ZROpenWithMenuManager(std::chrono::milliseconds warmUpDelay, QObject* parent)
    : QObject(parent)
{
    m_cachedMenus.reserve(50);
    if (warmUpDelay.count() < 0)
        return;
    QPointer<ZROpenWithMenuManager> self(this);
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Low).after(warmUpDelay, [self] {
        // Only the look-ups run here; the manager may be gone by then only
        // in tests, which make their own.
        if (self)
            self->warmUpDefaultMenu();
    });
}

ZROpenWithMenuManager::~ZROpenWithMenuManager()
{
    const std::lock_guard<std::mutex> guard(m_cacheLock);
    // Cached menus belong to the manager, so callers must neither delete them nor use them after
    // it is gone.
    qDeleteAll(m_cachedMenus);
    m_cachedMenus.clear();
}

bool ZROpenWithMenuManager::isOnRemovableMedia(const QString& path)
{
    // The closing slash keeps "/mediafiles/a" from matching "/media/".
    for (const char* root : {"/Volumes/", "/media/", "/run/media/"}) {
        if (path.startsWith(QLatin1String(root)))
            return true;
    }
    return false;
}

QList<ZROpenWithEntry> ZROpenWithMenuManager::orderedEntries(QList<ZROpenWithEntry> entries)
{
    // Telling same-named entries apart renames and drops entries, so it is
    // done before sorting: a sort's comparator may do neither.
    QHash<QString, QList<qsizetype>> byName;
    // Groups hold indexes into the list, so "Viewer" and "viewer" meet here while the entries stay
    // where they are.
    for (qsizetype index = 0; index < entries.size(); ++index)
        byName[entries.at(index).displayName.toCaseFolded()].append(index);
    // Entries are marked rather than removed, because removal would shift the indexes held by the
    // groups.
    QList<bool> dropped(entries.size(), false);
    for (const QList<qsizetype>& group : std::as_const(byName)) {
        if (group.size() < 2)
            continue;
        for (qsizetype a = 0; a < group.size(); ++a) {
            for (qsizetype b = a + 1; b < group.size(); ++b) {
                const qsizetype first = group.at(a);
                const qsizetype second = group.at(b);
                if (dropped.at(first) || dropped.at(second) || entries.at(first).desktopId != entries.at(second).desktopId)
                    continue;
                // With "/media/usb/viewer.desktop" first and
                // "/usr/share/applications/viewer.desktop" second, the first is dropped. If both
                // or neither are on removable media, the second goes. A dropped entry takes no
                // part in later pairs, so one entry of each id survives in the group.
                const bool firstIsCopy = isOnRemovableMedia(entries.at(first).path)
                    && !isOnRemovableMedia(entries.at(second).path);
                dropped[firstIsCopy ? first : second] = true;
            }
        }
        // A name left with one entry needs no id. Two survivors named "Viewer" with ids
        // "a.desktop" and "b.desktop" become "Viewer (a)" and "Viewer (b)".
        qsizetype kept = 0;
        for (const qsizetype index : group)
            kept += dropped.at(index) ? 0 : 1;
        if (kept < 2)
            continue;
        for (const qsizetype index : group) {
            if (!dropped.at(index))
                entries[index].displayName += QStringLiteral(" (%1)").arg(desktopIdWithoutSuffix(entries.at(index).desktopId));
        }
    }
    QList<ZROpenWithEntry> ordered;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (!dropped.at(index))
            ordered.append(entries.at(index));
    }
    // Entries that compare equal keep their look-up order. The comparison goes by character code,
    // not by locale, so an accented capital sorts after "Z".
    std::stable_sort(ordered.begin(), ordered.end(), [](const ZROpenWithEntry& a, const ZROpenWithEntry& b) {
        return QString::compare(a.displayName, b.displayName, Qt::CaseInsensitive) < 0;
    });
    return ordered;
}

QList<ZROpenWithEntry> ZROpenWithMenuManager::applicationEntriesForFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Works without the manager's state, which lets the warm-up run it off the main thread.
    const QUrl url = QUrl::fromLocalFile(path);
    const QString mimeType = ZRLaunchServices::mimeTypeForURL(url);
    const QString defaultPath = ZRLaunchServices::applicationForMimeType(mimeType).toLocalFile();
    QList<ZROpenWithEntry> entries;
    for (const QUrl& application : ZRLaunchServices::applicationsForMimeType(mimeType)) {
        const std::optional<ZRDesktopApplication> found = ZRLaunchServices::applicationAtURL(application);
        if (!found)
            continue;
        ZROpenWithEntry entry;
        entry.path = found->path;
        entry.displayName = found->name;
        entry.desktopId = found->desktopId;
        entry.icon = found->icon;
        // With no default application the path is empty, and the first test then keeps every entry
        // unmarked.
        entry.isDefault = !defaultPath.isEmpty() && found->path == defaultPath;
        entries.append(entry);
    }
    return orderedEntries(entries);
}

QMenu* ZROpenWithMenuManager::menuForEntries(const QList<ZROpenWithEntry>& entries)
{
    auto* menu = new QMenu(tr("Open With"));
    const std::lock_guard<std::mutex> guard(m_fillLock);
    // The separator goes in first as the dividing line: the default is inserted above it, the
    // others are appended below. Entries A, B (default) and C give B, separator, A, C. An empty
    // list still gives a menu, holding just the separator.
    menu->addSeparator();
    for (const ZROpenWithEntry& entry : entries) {
        if (entry.path.isEmpty())
            continue;
        const QString title = entry.isDefault ? entry.displayName + tr(" (default)") : entry.displayName;
        // The method is looked up by this name when the item is triggered, so renaming
        // openWithApplication without changing the string compiles but breaks the call.
        QAction* item = ZRMenuItem::menuItemWithTitle(title, this, "openWithApplication",
            entry.isDefault ? QStringLiteral("o") : QString(), Qt::ControlModifier | Qt::AltModifier);
        // Adding an action to a menu does not transfer ownership; the parent makes the item go
        // with the menu.
        item->setParent(menu);
        item->setIcon(applicationIcon(entry.icon));
        // openWithApplication reads the path back from here.
        item->setData(entry.path);
        if (entry.isDefault) {
            QList<QAction*> actions = menu->actions();
            menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), item);
        } else {
            menu->addAction(item);
        }
    }
    return menu;
}

QMenu* ZROpenWithMenuManager::openWithMenuForFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return menuForEntries(applicationEntriesForFileAtPath(path));
}

QString ZROpenWithMenuManager::samplePDFPath() const
{
    return ZRBundle::mainBundle()->pathForResource(QStringLiteral("sample"), QStringLiteral("pdf"));
}

QMenu* ZROpenWithMenuManager::cachedMenu(const QString& mimeType) const
{
    const std::lock_guard<std::mutex> guard(m_cacheLock);
    return m_cachedMenus.value(mimeType);
}

QMenu* ZROpenWithMenuManager::cacheMenu(const QString& mimeType, QMenu* menu)
{
    // Takes over the menu passed in. If another is cached for the type, the new one is deleted, so
    // callers must go on with the returned pointer. The check and the insertion share one lock, so
    // two menus can't both be stored for a type.
    const std::lock_guard<std::mutex> guard(m_cacheLock);
    const auto found = m_cachedMenus.constFind(mimeType);
    if (found != m_cachedMenus.constEnd()) {
        if (found.value() != menu)
            delete menu;
        return found.value();
    }
    m_cachedMenus.insert(mimeType, menu);
    return menu;
}

QHash<QString, QMenu*> ZROpenWithMenuManager::cachedMenusForMimeType() const
{
    const std::lock_guard<std::mutex> guard(m_cacheLock);
    // The hash is a copy, but its pointers are the cached menus themselves.
    return m_cachedMenus;
}

QMenu* ZROpenWithMenuManager::defaultOpenWithMenu()
{
    if (QMenu* menu = cachedMenu(pdfMimeType))
        return menu;
    const QString sample = samplePDFPath();
    if (sample.isEmpty() || !QFileInfo(sample).isFile()) {
        ZRLogError(QStringLiteral("Missing sample PDF for open with menu"));
        return nullptr;
    }
    QMenu* menu = openWithMenuForFileAtPath(sample);
    return menu ? cacheMenu(pdfMimeType, menu) : nullptr;
}

QMenu* ZROpenWithMenuManager::openWithMenuForPDF(ZRPDF* file)
{
    if (!file)
        return nullptr;
    // Tested before the MIME type and path, so a PDF gets the shared menu even when its own path
    // is unknown.
    if (file->is_pdf())
        return defaultOpenWithMenu();
    const QString mimeType = file->mime_type();
    // An empty type is never used as a key, since unrelated files would then share one menu.
    if (!mimeType.isEmpty()) {
        if (QMenu* menu = cachedMenu(mimeType))
            return menu;
    }
    const QString path = ZRFileController::sharedInstance()->pathForPDF(file);
    QMenu* menu = openWithMenuForFileAtPath(path);
    // For an unknown path the menu is null and nothing is cached, so the next file of the type
    // tries again.
    if (menu && !mimeType.isEmpty())
        return cacheMenu(mimeType, menu);
    return menu;
}

void ZROpenWithMenuManager::openWithApplication(QAction* sender)
{
    if (sender)
        emit openWithApplicationRequested(sender->data().toString());
}

void ZROpenWithMenuManager::warmUpDefaultMenu()
{
    // Spares a needless look-up; the check that decides is the one repeated on the main thread.
    if (cachedMenu(pdfMimeType))
        return;
    const QString sample = samplePDFPath();
    if (sample.isEmpty() || !QFileInfo(sample).isFile()) {
        ZRLogError(QStringLiteral("Missing sample PDF for open with menu"));
        return;
    }
    QList<ZROpenWithEntry> entries = applicationEntriesForFileAtPath(sample);
    QPointer<ZROpenWithMenuManager> self(this);
    // Entries cross threads by value because widgets may be made on the main thread only. By the
    // time this runs the manager may be gone, or a request may have cached the PDF menu already;
    // in either case the entries are discarded.
    zr::performOnMainThread([self, entries = std::move(entries)] {
        if (self && !self->cachedMenu(pdfMimeType))
            self->cacheMenu(pdfMimeType, self->menuForEntries(entries));
    });
}
