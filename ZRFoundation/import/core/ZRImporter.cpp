/*
 * Turns files, folders and text into import operations, and files the publications of a folder
 * import in collections that mirror the folder tree. importFileURLs tells files from folders,
 * importFilesFromDirectory walks a folder, and both hand each accepted file to importFileAtURL,
 * which makes and runs one operation. With automatic collections on, that operation carries the
 * node of its folder; a file the library already has goes straight to processCollectionNode
 * instead. Collection work from all importers shares one queue and one lock. The base class claims
 * no extension, MIME type or text, which is left to subclasses.
 */
#include "ZRFoundation/import/core/ZRImporter.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

// A dropped folder is outside input: the walk stops after this many entries.
constexpr qsizetype maximumFolderEntries = 1'000'000;

// Held while the presenter is replaced or copied, not while an alert is showing.
std::mutex presenterMutex;
ZRImporter::KeywordAlertPresenter keywordAlertPresenter;

// The proxies of a folder tree by name.
struct TreeIndex {
    QHash<QString, QList<std::shared_ptr<ZRCollectionProxy>>> collections;
    QHash<QString, QList<std::shared_ptr<ZRPublicationProxy>>> publications;

    explicit TreeIndex(const ZRCollectionProxyTree& tree)
    {
        // Breadth first: nodes leave at the front and children join at the back, so among proxies
        // of one name the one nearest the root comes first in its list.
        QList<std::shared_ptr<ZRCollectionProxy>> pending = tree.rootNodes();
        while (!pending.isEmpty()) {
            const std::shared_ptr<ZRCollectionProxy> proxy = pending.takeFirst();
            collections[proxy->name()].append(proxy);
            // Proxies of the same name are all kept, so the folder import can tell a single match
            // from several.
            for (const std::shared_ptr<ZRPublicationProxy>& publication : proxy->publications().values())
                publications[publication->name()].append(publication);
            pending.append(proxy->children());
        }
    }
};

// Decides whether a folder takes part in filing: processCollectionNode passes over proxies for
// which this is false.
bool holdsPublications(ZRCollectionProxy& proxy)
{
    return !proxy.allPublications(false).isEmpty();
}

} // namespace

ZRImporter::ZRImporter() = default;

QString ZRImporter::className() const
{
    return QStringLiteral("ZRImporter");
}

QString ZRImporter::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperation");
}

// Answers 0 for every plugin, so importers have no order among themselves at this level.
int ZRImporter::compare(const ZRPlugin& other) const
{
    static_cast<void>(other);
    return 0;
}

QStringList ZRImporter::supportedFileExtensions() const
{
    return {};
}

QStringList ZRImporter::supportedMimeTypes() const
{
    return {};
}

bool ZRImporter::canHandleFileWithExtension(const QString& extension) const
{
    // Only the extension asked for is lowered: "PDF" finds an entry "pdf", but an entry "PDF"
    // would never be found, so subclasses must list theirs in lower case.
    return supportedFileExtensions().contains(extension.toLower());
}

bool ZRImporter::canHandleFileWithMimeType(const QString& mimeType) const
{
    // Compared exactly, case included.
    return supportedMimeTypes().contains(mimeType);
}

bool ZRImporter::canHandleFileWithURL(const QUrl& url) const
{
    // The suffix is what follows the last dot, so "refs.tar.gz" is judged by "gz", and a name
    // without a dot by an empty extension.
    return canHandleFileWithExtension(QFileInfo(url.path()).suffix());
}

// importString does not ask this, so a caller that needs the answer has to ask first.
bool ZRImporter::canHandleString(const QString& text) const
{
    static_cast<void>(text);
    return false;
}

// Only describes the panel and returns the description by value; showing it is up to the caller.
ZRImportPanel ZRImporter::openPanel()
{
    ZRImportPanel panel;
    panel.prompt = QCoreApplication::translate("ZRImporter", "Import");
    panel.accessoryView = accessoryView();
    panel.canChooseFiles = canChooseFiles();
    panel.canChooseDirectories = canChooseDirectories();
    panel.allowsMultipleSelection = canChooseMultiple();
    return panel;
}

bool ZRImporter::importKeywords() const
{
    return importKeywordsCheckBoxState();
}

void ZRImporter::toggleImportKeywords()
{ }

void ZRImporter::storeImportKeywordsSetting(
    const QString& key, const QString& message, const QString& informativeText)
{
    // A null value means no choice is stored yet, so the user is asked. Declining clears the check
    // box and returns before the store below, so the question comes again for as long as the key
    // stays unset.
    if (settingsStore()->metadataValueForKey(key).isNull()) {
        const bool confirmed = presentKeywordAlert(message, informativeText,
            QCoreApplication::translate("ZRImporter", "Import"),
            QCoreApplication::translate("ZRImporter", "Don't Import"));
        if (!confirmed) {
            setImportKeywordsCheckBoxState(false);
            return;
        }
    }
    // What is stored is the state of the check box, not the answer to the alert: confirming with
    // the box cleared stores false.
    setSettingsBool(importKeywordsCheckBoxState(), key);
}

void ZRImporter::setKeywordAlertPresenter(KeywordAlertPresenter presenter)
{
    const std::lock_guard lock(presenterMutex);
    keywordAlertPresenter = std::move(presenter);
}

bool ZRImporter::presentKeywordAlert(const QString& message, const QString& informativeText,
    const QString& defaultButton, const QString& alternateButton)
{
    // The presenter is copied so that it runs unlocked; an alert may stay open for long, and
    // setKeywordAlertPresenter would be blocked meanwhile. With none installed the answer is
    // false, which storeImportKeywordsSetting takes as a refusal.
    KeywordAlertPresenter presenter;
    {
        const std::lock_guard lock(presenterMutex);
        presenter = keywordAlertPresenter;
    }
    return presenter && presenter(message, informativeText, defaultButton, alternateButton);
}

void ZRImporter::tellDelegateOfPreparation()
{
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginWillPrepareOperations(nullptr);
}

void ZRImporter::showPreparationProgress()
{
    // Any delegate that is not a ZRPluginController gives null in the cast and hears nothing.
    if (const auto controller = std::dynamic_pointer_cast<ZRPluginController>(delegate()))
        controller->pluginWillPrepareOperations();
}

// Keeps the operation queue suspended while a batch is open, so that operations put on it wait for
// the rest of their set. Batches are counted: two nested ones take the count through 0, 1, 2, 1,
// 0, where the first step suspends the queue and the last resumes it. The importer must outlive
// the batch.
ZRImporter::SchedulingBatch::SchedulingBatch(ZRImporter& importer)
    : m_importer(importer)
{
    const std::lock_guard lock(m_importer.m_batchMutex);
    if (m_importer.m_openBatches++ == 0)
        m_importer.operationQueue()->setSuspended(true);
}

ZRImporter::SchedulingBatch::~SchedulingBatch()
{
    // Count and queue state change under one lock; otherwise a batch opened between the decrement
    // and the resume would find its queue running.
    const std::lock_guard lock(m_importer.m_batchMutex);
    if (--m_importer.m_openBatches == 0)
        m_importer.operationQueue()->setSuspended(false);
}

ZRImporter::RunQueueEvents::RunQueueEvents() = default;

ZRImporter::RunQueueEvents::~RunQueueEvents() = default;

void ZRImporter::RunQueueEvents::open()
{
    const std::lock_guard lock(m_mutex);
    // A second open keeps the batch already held, so calls need not be paired.
    if (!m_batch)
        m_batch = std::make_unique<ZRQueueEventBatch>();
}

void ZRImporter::RunQueueEvents::close()
{
    // The swap gives the batch to just one of several threads calling close; the others reset a
    // null pointer. Meanwhile open can already start a new batch.
    std::unique_ptr<ZRQueueEventBatch> closing;
    {
        const std::lock_guard lock(m_mutex);
        closing.swap(m_batch);
    }
    // Written here, outside the lock.
    closing.reset();
}

// --- Importing

bool ZRImporter::importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    tellDelegateOfPreparation();
    bool started = false;
    // Each file's import starts by clearing the errors: what was refused is
    // told after the last one.
    QList<ZRError> refusals;
    QList<ZRError> errors;
    // Lives to the end of the method, so operations for the first address wait until the last one
    // is handled and the errors are gathered.
    const SchedulingBatch batch(*this);
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        // A package is a folder that counts as one file, so this is asked before isDir; otherwise
        // its contents would be walked.
        const bool package = ZRLaunchServices::isPackageAtURL(url);
        if (package || !info.isDir()) {
            // Reading any extension applies to plain files; a package has to match by its own.
            if (canHandleFileWithURL(url) || (!package && readsFilesOfAnyExtension())) {
                // The call stands before "|| started", since the other order would skip every file
                // after the first one started.
                started = importFileAtURL(url, nullptr, observer) || started;
                errors.append(lastErrors());
            } else {
                ZRLogError(QStringLiteral("%1 does not read %2").arg(name(), info.filePath()));
                refusals.append(ZRError::errorWithSender(className(), 1001,
                    QCoreApplication::translate("ZRImporter", "“%1” is not a file the importer “%2” reads.")
                        .arg(info.fileName(), name())));
            }
        } else {
            started = importFilesFromDirectory(url, observer) || started;
            errors.append(lastErrors());
        }
    }
    // A single address that was not refused leaves its errors in place. In the other cases the
    // list is rebuilt: import errors in the order of the addresses, then the refusals.
    if (urls.size() > 1 || !refusals.isEmpty()) {
        setLastErrors({});
        for (const ZRError& error : std::as_const(errors) + refusals)
            addLastError(error);
    }
    if (started)
        return true;
    // No operation was scheduled that could report its end, so the delegate is told here on the
    // observer's behalf.
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
    return false;
}

// Builds a proxy tree of the folder for the collections, then walks the folder itself and
// schedules the files this importer reads. The answer tells whether an import was started; a file
// the library already has is only filed and does not count.
bool ZRImporter::importFilesFromDirectory(const QUrl& directoryURL, const std::shared_ptr<ZRImportObserver>& observer)
{
    const QString folder = QDir::cleanPath(directoryURL.toLocalFile());
    const QStringList extensions = supportedFileExtensions();
    // The folder is checked against the library the import goes to.
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRCollectionProxyTree> tree = ZRCollectionProxyTree::create(QStringLiteral("Imported docs"),
        QUrl::fromLocalFile(folder), QSet<QString>(extensions.cbegin(), extensions.cend()), recursiveFileImport(),
        library ? ZRProxyLibrary::forCoordinator(library) : nullptr);
    const TreeIndex index(*tree);
    const std::shared_ptr<ZRLibraryStoreCoordinator> defaults = ZRLibraryStoreCoordinator::defaultCoordinator();
    // The setting comes from the default library, not from the one the import goes to.
    const bool automaticCollections = defaults && defaults->metadataBoolValueForKey(ZRAutoImportCollectionsKey);
    const std::shared_ptr<ZRImportPublicationStore> store = ZRImportPublicationStore::storeForCoordinator(library);
    const QString rootName = QFileInfo(folder).fileName();

    // Finds the node of the folder an entry lies in. Depth 1 is the dropped folder itself and
    // gives the first root node. Below that the key begins with the root's name: for "a/b.pdf"
    // inside "Docs" the depth is 2 and the key "Docs/a". Null when the tree has no such node.
    auto nodeFor = [&](const QString& relativePath, int depth) -> std::shared_ptr<ZRCollectionProxy> {
        if (depth > 1) {
            const QList<std::shared_ptr<ZRCollectionProxy>> named
                = index.collections.value(rootName + u'/' + QFileInfo(relativePath).path());
            return named.isEmpty() ? nullptr : named.constFirst();
        }
        const ZRCollectionProxy::List roots = tree->rootNodes();
        return roots.isEmpty() ? nullptr : roots.constFirst();
    };

    bool started = false;
    QStringList skippedPackages;
    qsizetype entries = 0;
    // Links to folders are listed but not followed, as FollowSymlinks is not set, so a link back
    // to a parent cannot make the walk circle.
    QDirIterator walk(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Counted before any filter, so folders and the contents of skipped packages use up the
        // limit too.
        if (++entries > maximumFolderEntries) {
            ZRLogWarning(QStringLiteral("The folder %1 holds more than %2 entries; the rest are not imported")
                             .arg(folder)
                             .arg(maximumFolderEntries));
            break;
        }
        if (std::any_of(skippedPackages.cbegin(), skippedPackages.cend(),
                [&path](const QString& package) { return path.startsWith(package); }))
            continue;
        const QString relativePath = QDir(folder).relativeFilePath(path);
        const int depth = int(relativePath.count(u'/')) + 1;
        const QFileInfo info = walk.fileInfo();
        const QUrl url = QUrl::fromLocalFile(path);
        const std::shared_ptr<ZRCollectionProxy> node = automaticCollections ? nodeFor(relativePath, depth) : nullptr;
        if (ZRLaunchServices::isPackageAtURL(url)) {
            // The slash keeps the match to the contents: "/d/a.pkg/" covers "/d/a.pkg/x" but not
            // "/d/a.pkg2". A package is noted even when the importer does not read it, so its
            // inner files are not imported as loose ones. This relies on the walk giving a folder
            // before its contents.
            skippedPackages.append(path + u'/');
            if (canHandleFileWithURL(url))
                started = importFileAtURL(url, node, observer) || started;
            continue;
        }
        if (info.isDir())
            continue;
        // Without recursion only depth 1 is imported, although the walk still visits the levels
        // below.
        if ((depth >= 2 && !recursiveFileImport()) || !canHandleFileWithURL(url))
            continue;
        if (automaticCollections && store) {
            const QList<std::shared_ptr<ZRPublicationProxy>> proxies = index.publications.value(path);
            // Just one proxy with a uid counts as a file the library may already have. With none
            // or several, or when the uid finds no publication, the file is imported as new.
            if (proxies.size() == 1 && !proxies.constFirst()->localUID().isEmpty()) {
                if (const std::shared_ptr<ZRPublication> existing
                    = store->publicationWithUUID(proxies.constFirst()->localUID())) {
                    // No operation is made for an existing publication; without a node there is
                    // nothing to file either, and the file is passed over.
                    if (node) {
                        const std::shared_ptr<ZRPDFsController> files
                            = std::dynamic_pointer_cast<ZRPDFsController>(existing->persistentLibraryStoreCoordinator()
                                    ? existing->persistentLibraryStoreCoordinator()->controllerOfClass(
                                        ZRPDFsController::controllerClassName)
                                    : nullptr);
                        processCollectionNode(
                            node, existing, files ? files->primaryPDFForPublication(existing) : nullptr);
                    }
                    continue;
                }
            }
        }
        started = importFileAtURL(url, node, observer) || started;
    }
    return started;
}

// True means the operation was handed over, not that the import succeeded; that is known only once
// the operation has run.
bool ZRImporter::importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
    const std::shared_ptr<ZRImportObserver>& observer)
{
    const std::shared_ptr<ZRImportOperation> operation = newImportOperation(url, observer);
    // Node and tree are set before runOperation, after which the operation may already be at work.
    // The operation holds the node weakly, so the tree has to come along to keep it alive.
    operation->setTargetCollectionNode(collectionNode);
    operation->setTargetCollectionTree(collectionNode ? collectionNode->tree() : nullptr);
    runOperation(operation);
    return true;
}

bool ZRImporter::importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    showPreparationProgress();
    runOperation(newImportOperation(text, observer));
    return true;
}

std::shared_ptr<ZRImportOperation> ZRImporter::newImportOperation(
    const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    // The importer is passed weakly, so an operation does not keep it alive. It must be owned by a
    // shared_ptr, or the operation gets an empty delegate.
    return std::make_shared<ZRImportOperation>(url, weak_from_this(), observer);
}

std::shared_ptr<ZRImportOperation> ZRImporter::newImportOperation(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperation>(text, weak_from_this(), observer);
}

// --- Folder collections

const ZRDispatchQueue& ZRImporter::sharedCollectionImportQueue()
{
    // One queue for all importers, so filings from separate imports line up in the same place.
    static const ZRDispatchQueue queue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.importer.collections"), 0);
    return queue;
}

void ZRImporter::waitForCollectionImports()
{
    // The empty block waits its turn behind the filings already queued, so they are done when this
    // returns. Called from a block on that same queue, it would wait for itself.
    sharedCollectionImportQueue().sync([] {});
}

// Files the publication in the collection of its folder, finding or making the collections above
// it from the root down. The work is only queued here, so nothing need be filed yet when this
// returns.
void ZRImporter::processCollectionNode(const std::shared_ptr<ZRCollectionProxy>& node,
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPDF>& pdf)
{
    static_cast<void>(pdf);
    if (!node || !publication)
        return;
    // The captured shared pointers keep node and publication alive until the block has run.
    sharedCollectionImportQueue().async([node, publication] {
        // The tree guards its proxies' registrations with one lock.
        const std::lock_guard treeLock(ZRCollectionProxyTree::publicLock());
        const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator
            = publication->persistentLibraryStoreCoordinator();
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            coordinator ? coordinator->controllerOfClass(ZRCollectionsController::controllerClassName) : nullptr);
        const std::shared_ptr<ZRImportPublicationStore> store
            = ZRImportPublicationStore::storeForCoordinator(coordinator);
        if (!collections || !store)
            return;
        // The collection of the nearest folder above that has one; null until the first is found,
        // when new collections go under the collections divider. With "Docs", "Docs/a" and
        // "Docs/a/b" all holding publications, "a" is made under "Docs" and "b" under "a".
        std::shared_ptr<ZRCollection> parent;
        for (const std::shared_ptr<ZRCollectionProxy>& proxy : node->pathFromRoot()) {
            if (!holdsPublications(*proxy))
                continue;
            // A uid noted for an earlier file of the folder finds its collection again; if that
            // collection no longer exists, a new one is made.
            std::shared_ptr<ZRCollection> collection
                = proxy->localUID().isEmpty() ? nullptr : collections->collectionWithUUID(proxy->localUID());
            if (!collection) {
                // Proxy names carry the path from the root, so "Docs/a" becomes a collection named
                // "a".
                collection = collections->newCollectionWithName(QFileInfo(proxy->name()).fileName(),
                    ZRCollectionTypeManual, parent ? parent : collections->collectionsDivider());
            }
            // Going on would hang the deeper collections in the wrong place, so the filing stops;
            // collections already made stay.
            if (!collection)
                return;
            // Noted on the proxy so that the next file of this folder reuses the collection;
            // without it each file would make another.
            proxy->setLocalUID(collection->uuid());
            // The folders above only get their collections; the publication itself goes into that
            // of its own folder.
            if (proxy == node)
                store->addPublicationToCollection(publication, collection);
            parent = collection;
        }
    });
}
