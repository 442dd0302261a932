/*
 * Migrates the library package of the previous program version into the open library. The importer
 * checks the request, takes a process-wide flag so that one migration runs at a time, and starts
 * an operation. The operation walks the package: the database is copied to a temporary folder,
 * brought to the current schema, attached to the live database and merged in one transaction,
 * while support folders are copied file by file. The copied rows are then replayed to the
 * controllers, the library collection is reloaded and the attached files are linked. Single items
 * that fail are collected and reported as one error at the end.
 */
#include "ZRFoundation/import/migration/ZRImporterTomely2Library.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/foundation/ZRZIPAccess.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The initialiser is the registration itself, so it runs during static initialisation and the
// constant's value is not read here. The factory creates a new importer around the delegate it is
// given.
const bool registered
    = ZRImportController::registerImporter(ZRImportController::ImporterSlot::PreviousVersionLibrary,
        [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
            return ZRPlugin::create<ZRImporterTomely2Library>(delegate);
        });

// Goes unquoted into the SQL text as a schema prefix ("TM2.PDF"), so it has to remain a plain SQL
// identifier.
const QString attachedSchema = QStringLiteral("TM2");
// Serves twice: as the entry looked for in the package and as the file name of the temporary copy.
const QString databaseEntry = QStringLiteral("Database.tomelydb");
// Known but not copied: iterateLocalFilesAtPath passes over it without the warning that unknown
// entries get.
const QString imagesEntry = QStringLiteral("Images");
const QString ezproxyBlacklistKey = QStringLiteral("ezproxy_blacklist");

// A support folder deeper or larger than this is not a library's: the copy
// stops there.
constexpr int maximumSupportFolderDepth = 32;
constexpr qint64 maximumSupportFolderItems = 500000;

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterTomely2Library", text);
}

// The process-wide state of the importer class.
struct ClassState {
    // Guards the fields below. They are reached through stateValue and setStateValue, which hold
    // it just for one copy or one move.
    std::mutex lock;
    QStringList programNames{QStringLiteral("tomely2"), QStringLiteral("tomely2-test")};
    std::shared_ptr<ZRAppServices> appServices;
    QString firstRunKey = QStringLiteral("tomely3_first_run");
    std::function<bool()> mergeProbe;
    ZRImporterTomely2Library::AlertPresenter presenter;
    std::function<void()> terminationHandler;
};

ClassState& state()
{
    // Allocated once and not deleted, so the state outlives static destruction and late callers
    // still find it. The initialisation of a local static is thread-safe.
    static ClassState* const instance = new ClassState;
    return *instance;
}

// Taken when a migration is scheduled, given back when it ends.
std::atomic<bool> migrating{false};

// Answers a copy, so the lock is released before the caller uses the value. This matters for the
// handlers: the mutex is not recursive, and a probe or presenter that called one of the setters
// while the lock was held would deadlock.
template <class T> T stateValue(T ClassState::*member)
{
    ClassState& s = state();
    const std::lock_guard lock(s.lock);
    return s.*member;
}

template <class T> void setStateValue(T ClassState::*member, T value)
{
    ClassState& s = state();
    const std::lock_guard lock(s.lock);
    s.*member = std::move(value);
}

// Letter case is ignored, so "database.TOMELYDB" matches too. On a case-sensitive file system two
// entries of one folder can therefore match the same name.
bool entryIs(const QString& name, const QString& expected)
{
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

// The comma-separated parts of the last value stored under the key in the
// schema ("" the live database), empty parts left out.
QStringList metadataParts(ZRLibraryStoreCoordinator& library, const QString& schemaPrefix, const QString& key)
{
    // Several rows may carry the same key; the order by ROWID makes the last one decide. A failed
    // query is treated like a missing key and gives no parts.
    const std::optional<QList<QVariantMap>> rows = library.executeQuery(
        QStringLiteral("SELECT value FROM %1Metadata WHERE key = ? ORDER BY ROWID;").arg(schemaPrefix), {key});
    if (!rows || rows->isEmpty())
        return {};
    QStringList parts = rows->constLast().value(QStringLiteral("value")).toString().split(QLatin1Char(','));
    // A null QString compares equal to an empty one, so this removes the gaps: "a,,b" gives "a"
    // and "b", and an empty value gives no parts at all.
    parts.removeAll(QString());
    return parts;
}

// Null when there is no library or when the controller found is not of this type;
// checkLibraryPublications then ends without a check.
std::shared_ptr<ZRCollectionsController> collectionsControllerOf(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    return library ? std::dynamic_pointer_cast<ZRCollectionsController>(
                         library->controllerOfClass(ZRCollectionsController::controllerClassName))
                   : nullptr;
}

} // namespace

// --- Importer

ZRImporterTomely2Library::ZRImporterTomely2Library() = default;

QString ZRImporterTomely2Library::className() const
{
    return QStringLiteral("ZRImporterTomely2Library");
}

QString ZRImporterTomely2Library::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationTomely2Library");
}

QString ZRImporterTomely2Library::name() const
{
    return QStringLiteral("Tomely2 Library");
}

QString ZRImporterTomely2Library::dialogName() const
{
    return name();
}

QString ZRImporterTomely2Library::shortName() const
{
    return QStringLiteral("Tomely2");
}

QStringList ZRImporterTomely2Library::supportedFileExtensions() const
{
    return {QStringLiteral("tomely2")};
}

QStringList ZRImporterTomely2Library::supportedMimeTypes() const
{
    return {QStringLiteral("application/tomely2-library")};
}

bool ZRImporterTomely2Library::canHandleString(const QString&) const
{
    return false;
}

// The base class is set up first, so the identifier written here is the one that stands.
void ZRImporterTomely2Library::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

// Files and folders can both be chosen here. The choice is narrowed later: importFileURLs checks
// the name, and iterateLocalFilesAtPath refuses what is not a readable folder.
ZRImportPanel ZRImporterTomely2Library::openPanel()
{
    ZRImportPanel panel;
    panel.prompt = localized("Import Library.tomely2");
    panel.accessoryView = accessoryView();
    panel.resolvesAliases = true;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    return panel;
}

// Answers true only when an operation was started. Each refusal answers false at once, while its
// alert is shown later on the main queue, so the answer never waits for the user. Only the first
// URL is used.
bool ZRImporterTomely2Library::importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    if (urls.isEmpty())
        return false;
    // Cleaning removes a trailing slash. Without it the file name of "/a/X.tomely2/" would be
    // empty and the name check below would refuse the package.
    const QString chosen = QDir::cleanPath(urls.constFirst().toLocalFile());

    if (isTM2Running()) {
        // Read once and captured, so that the button's label and what the button does agree even
        // if the stored state changes while the alert is open.
        const bool firstRun = isFirstRun();
        // The alert may be answered after the importer is gone. A weak pointer lets it go; a late
        // answer then does nothing.
        const std::weak_ptr<ZRImporterTomely2Library> weakSelf
            = std::static_pointer_cast<ZRImporterTomely2Library>(shared_from_this());
        presentAlert({localized("Please try again after closing Tomely2"),
                         localized("Please close Tomely 2 before migrating your library. After the migration has "
                                   "completed, it is safe to use both Tomely 2 and 3 at the same time."),
                         firstRun ? localized("Quit Tomely 3") : localized("Cancel Tomely2 Import"),
                         localized("I have closed Tomely2")},
            [weakSelf, urls, observer, firstRun](bool alternate) {
                // The retry goes through all checks again, the one for the running program
                // included, so the alert returns as long as that program is open. The result of
                // the retry is dropped, because the first caller has long had its false.
                if (alternate) {
                    if (const auto self = weakSelf.lock())
                        self->importFileURLs(urls, observer);
                } else if (firstRun) {
                    const std::function<void()> terminate = stateValue(&ClassState::terminationHandler);
                    if (terminate)
                        terminate();
                    else
                        QCoreApplication::quit();
                }
            });
        return false;
    }
    if (!entryIs(QFileInfo(chosen).fileName(), packageName)) {
        presentAlert({localized("Wrong File/Folder"),
            localized("The Tomely2 library you import must use the filename Library.tomely2"), localized("Close"),
            QString()});
        return false;
    }
    // Taken here, not when the operation begins: a second request made
    // before the first operation has started is refused as well.
    if (migrating.exchange(true)) {
        presentAlert({localized("Tomely is migrating"),
            localized("Tomely 3 is already migration a Tomely2 library. Please wait until it has finished."),
            localized("Close"), QString()});
        return false;
    }
    const std::function<bool()> mergeProbe = stateValue(&ClassState::mergeProbe);
    // Asked only once the flag is held. This way out starts no operation, so didFinishOperation
    // will not run for it and the flag has to be given back here; otherwise every later request
    // would be refused as already migrating.
    if (mergeProbe && mergeProbe()) {
        migrating = false;
        presentAlert({localized("Tomely is synchronising"),
            localized("Please wait with migrating your Tomely2 library until library has finished synchronising."),
            localized("Close"), QString()});
        return false;
    }

    auto operation = std::make_shared<ZRImportOperationTomely2Library>(chosen,
        std::static_pointer_cast<ZRImporterTomely2Library>(shared_from_this()), observer);
    // From here on the flag belongs to the operation and is cleared in didFinishOperation.
    runOperation(operation);
    return true;
}

// The base class handles every operation; only a migration clears the flag and may raise the
// alert. The alert depends on the database alone: a migration that left out single files has an
// error set but shows no alert here.
void ZRImporterTomely2Library::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRImporter::didFinishOperation(operation);
    const auto migration = std::dynamic_pointer_cast<ZRImportOperationTomely2Library>(operation);
    if (!migration)
        return;
    migrating = false;
    if (!migration->encounteredDBDuringImport()) {
        presentAlert({localized("Could not find database"),
            localized("No valid Tomely2 database was found during the setup, so no publications were migrated."),
            localized("Close"), QString()});
    }
}

bool ZRImporterTomely2Library::isMigrating()
{
    return migrating.load();
}

bool ZRImporterTomely2Library::isTM2Running()
{
    // Services set through setAppServices take precedence over the shared ones. A program counts
    // as running when its identifier equals one of the names exactly, letter case included.
    std::shared_ptr<ZRAppServices> services = stateValue(&ClassState::appServices);
    if (!services)
        services = ZRAppServices::sharedAppServices();
    const QStringList names = previousVersionProgramNames();
    for (const ZRApplicationInfo& app : services->runningApps()) {
        if (names.contains(app.bundleIdentifier))
            return true;
    }
    return false;
}

// Once setup is completed the answer is false, whatever the key holds. Before that it is true when
// the key reads as true or has no value, and false when it holds a non-empty value that reads as
// false. The answer chooses the buttons of the alert in importFileURLs and the kind of replay in
// replayCopiedRows.
bool ZRImporterTomely2Library::isFirstRun()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const QString key = firstRunKey();
    const bool setupCompleted = library->metadataBoolValueForKey(setupCompletedKey);
    if (library->metadataBoolValueForKey(key))
        return !setupCompleted;
    return library->metadataForKey(key).isEmpty() && !setupCompleted;
}

QStringList ZRImporterTomely2Library::previousVersionProgramNames()
{
    return stateValue(&ClassState::programNames);
}

void ZRImporterTomely2Library::setPreviousVersionProgramNames(const QStringList& names)
{
    setStateValue(&ClassState::programNames, names);
}

void ZRImporterTomely2Library::setAppServices(std::shared_ptr<ZRAppServices> services)
{
    setStateValue(&ClassState::appServices, std::move(services));
}

QString ZRImporterTomely2Library::firstRunKey()
{
    return stateValue(&ClassState::firstRunKey);
}

void ZRImporterTomely2Library::setFirstRunKey(const QString& key)
{
    setStateValue(&ClassState::firstRunKey, key);
}

void ZRImporterTomely2Library::setMergeInProgressProbe(std::function<bool()> probe)
{
    setStateValue(&ClassState::mergeProbe, std::move(probe));
}

void ZRImporterTomely2Library::setAlertPresenter(AlertPresenter presenter)
{
    setStateValue(&ClassState::presenter, std::move(presenter));
}

void ZRImporterTomely2Library::setTerminationHandler(std::function<void()> handler)
{
    setStateValue(&ClassState::terminationHandler, std::move(handler));
}

// Returns at once. The presenter is looked up when the block runs on the main queue, so one set in
// the meantime is used. With no presenter the alert is only logged and the callback is not called:
// neither the retry nor the quitting happens. A presenter always gets a callable function, a no-op
// when the caller gave none.
void ZRImporterTomely2Library::presentAlert(
    const ZRTomely2LibraryAlert& alert, std::function<void(bool alternate)> dismissed)
{
    zr::performAsynchronousBlockInMainQueue([alert, dismissed = std::move(dismissed)] {
        const AlertPresenter presenter = stateValue(&ClassState::presenter);
        if (!presenter) {
            ZRLogWarning(QStringLiteral("%1: %2").arg(alert.message, alert.informativeText));
            return;
        }
        presenter(alert, dismissed ? dismissed : [](bool) { });
    });
}

// --- Operation

const QStringList& ZRImportOperationTomely2Library::copiedTables()
{
    // Each table named here must exist in the live library and have a uuid column, by which rows
    // are matched; a single missing table rolls back the whole copy. Metadata is absent because
    // its rows are matched by key, in a statement of their own.
    static const QStringList tables{QStringLiteral("Annotation"), QStringLiteral("Author"),
        QStringLiteral("Bookmark"), QStringLiteral("Citation"), QStringLiteral("CitationItem"),
        QStringLiteral("Collection"), QStringLiteral("CollectionItem"), QStringLiteral("Keyword"),
        QStringLiteral("KeywordItem"), QStringLiteral("NameVariant"), QStringLiteral("OrderedAuthor"),
        QStringLiteral("PDF"), QStringLiteral("Publication"), QStringLiteral("Review"), QStringLiteral("SyncEvent"),
        QStringLiteral("UsageEvent")};
    return tables;
}

// The copied tables that have a searchresult column; of these only rows with the value 0 are
// taken. Naming a table without that column would make its INSERT fail and undo the whole
// migration.
const QStringList& ZRImportOperationTomely2Library::searchResultTables()
{
    static const QStringList tables{QStringLiteral("Annotation"), QStringLiteral("Author"), QStringLiteral("Keyword"),
        QStringLiteral("PDF"), QStringLiteral("Publication"), QStringLiteral("Review")};
    return tables;
}

// Compared without regard to letter case in iterateLocalFilesAtPath, but a folder is copied under
// the spelling it has in the package.
const QStringList& ZRImportOperationTomely2Library::supportFolders()
{
    static const QStringList folders{QStringLiteral("Downloads"), QStringLiteral("Icons"), QStringLiteral("OCR"),
        QStringLiteral("Spotlight"), QStringLiteral("Styles"), QStringLiteral("Support"),
        QStringLiteral("Thumbnails")};
    return folders;
}

// For "/u/Papers/Library.tomely2" m_path becomes "/u/Papers". The folder around the package
// matters because the paths of attached files in the old database are resolved against it, not
// against the package.
ZRImportOperationTomely2Library::ZRImportOperationTomely2Library(const QString& packagePath,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRImportOperation(QUrl::fromLocalFile(QFileInfo(packagePath).path()), delegate, observer)
    , m_path(QFileInfo(packagePath).path())
    , m_packagePath(packagePath)
{ }

ZRImportOperationTomely2Library::~ZRImportOperationTomely2Library() = default;

QString ZRImportOperationTomely2Library::className() const
{
    return QStringLiteral("ZRImportOperationTomely2Library");
}

QString ZRImportOperationTomely2Library::progressStage() const
{
    const std::lock_guard lock(m_mutex);
    return m_progressStage;
}

// The closing line for the uncounted rest is added to a copy and not stored, so the size of this
// list can be one more than the items it names. Use skippedCount for the true number.
QStringList ZRImportOperationTomely2Library::skippedItems() const
{
    const std::lock_guard lock(m_mutex);
    if (m_moreSkipped == 0)
        return m_skipped;
    return m_skipped + QStringList{QStringLiteral("… and %1 more").arg(m_moreSkipped)};
}

qint64 ZRImportOperationTomely2Library::skippedCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_skipped.size() + m_moreSkipped;
}

// Null once the delegate is gone, since the operation does not keep it alive.
std::shared_ptr<ZRLibraryStoreCoordinator> ZRImportOperationTomely2Library::library() const
{
    const std::shared_ptr<ZROperationDelegate> owner = delegate();
    return owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
}

// A null stage keeps the current text and is reported only when the rounded percentage changes;
// any other stage is always reported. With 1000 entries the steps 0.00075 and 0.0015 both round to
// 0 percent and send nothing new.
void ZRImportOperationTomely2Library::setStage(double progress, const QString& stage)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!stage.isNull())
            m_progressStage = stage;
    }
    m_progress = progress;
    // One report per step of a percent: a library of many files would
    // otherwise queue a main-thread block for each.
    const int percent = int(std::lround(progress * 100));
    if (stage.isNull() && percent == m_reportedPercent)
        return;
    m_reportedPercent = percent;
    tellObserver();
}

void ZRImportOperationTomely2Library::tellObserver()
{
    const std::shared_ptr<ZRImportObserver> observer = importOperationObserver();
    if (!observer)
        return;
    const std::shared_ptr<ZROperation> self = sharedOperation();
    // The block holds the observer and the operation, so both live until the main queue reaches
    // it. The observer reads the operation's state at that moment, which may be further on than
    // when the report was queued.
    zr::performAsynchronousBlockInMainQueue([observer, self] { observer->didUpdateImport(self); });
}

void ZRImportOperationTomely2Library::noteSkipped(const QString& item)
{
    ZRLogWarning(item);
    const std::lock_guard lock(m_mutex);
    // A hostile library can fail any number of items: the first ones say
    // enough, the rest are counted.
    if (m_skipped.size() < maximumSkippedItemsListed)
        m_skipped.append(item);
    else
        ++m_moreSkipped;
}

// The order matters: rows are committed and replayed before the collection is checked, and files
// are linked only if a database came in. The first error set stands: one from the table copy is
// kept, then comes the missing database, and last the list of skipped items, which marks a
// migration that did take place but is incomplete.
void ZRImportOperationTomely2Library::performOperation()
{
    const std::shared_ptr<ZRLibraryManager> manager = ZRLibraryManager::defaultManager();
    const bool fixedOrganization = manager->fixedFileOrganization();
    // Forced on for the run and put back by the guard below at the end of the inner block, also
    // when that block is left by an exception.
    manager->setFixedFileOrganization(true);
    {
        const auto restore = qScopeGuard([&] { manager->setFixedFileOrganization(fixedOrganization); });

        if (!iterateLocalFilesAtPath(m_packagePath))
            ZRLogWarning(QStringLiteral("Copying local Library.tomely2 files and directories failed"));
        if (encounteredDBDuringImport()) {
            setStage(progress(), localized("Updating Publications"));
            checkLibraryPublications(m_copiedPublications);
            linkAttachedFiles();
        }
    }
    ZRLogInfo(QStringLiteral("Import of Tomely2 Library Done!"));

    if (!error().isNull())
        return;
    if (!encounteredDBDuringImport()) {
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorNoDatabase,
            QStringLiteral("No Tomely2 database could be migrated from %1").arg(m_path)));
        return;
    }
    const QStringList skipped = skippedItems();
    if (!skipped.isEmpty()) {
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorIncomplete,
            QStringLiteral("The Tomely2 library was migrated without %1 item(s):\n%2")
                .arg(skippedCount())
                .arg(skipped.join(QLatin1Char('\n')))));
    }
}

// Answers whether a database was migrated, not whether every entry was copied; entries left out
// are recorded through noteSkipped.
bool ZRImportOperationTomely2Library::iterateLocalFilesAtPath(const QString& packagePath)
{
    setStage(0, localized("Copying Library Files"));
    const QFileInfo package(packagePath);
    // Listing a folder needs the read permission, and reaching its entries needs the execute
    // permission.
    if (!package.isDir() || !package.isReadable() || !package.isExecutable()) {
        ZRLogError(QStringLiteral("ZRImporterTomely2Library::iterateLocalFilesAtPath failed at path=%1 with error=%2\n")
                       .arg(packagePath, QStringLiteral("not a readable folder")));
        return false;
    }
    // Hidden and System widen the listing to dot files, dangling links, pipes and devices, so that
    // the checks below get to see them. Sorting by name gives the entries a fixed order.
    const QFileInfoList entries = QDir(packagePath).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString localRoot = ZRLibraryLocations::localLibraryRootDirectory();
    const qsizetype count = entries.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QFileInfo& entry = entries.at(index);
        const QString name = entry.fileName();
        ZRLogWarning(QStringLiteral("Copying folder: %1").arg(name));
        // Has to come before the other tests: QFileInfo follows links, so a linked folder would
        // otherwise look like a real one.
        if (entry.isSymLink()) {
            // A link may lead anywhere on the disk: nothing of it is taken.
            noteSkipped(QStringLiteral("%1: a symbolic link is not copied").arg(entry.filePath()));
        } else if (entryIs(name, databaseEntry)) {
            // A link, folder, pipe or device could lead anywhere on the disk
            // or never end.
            if (!zr::isRegularFileAtPath(entry.filePath()))
                noteSkipped(QStringLiteral("%1: the database is not a regular file").arg(entry.filePath()));
            else if (!encounteredDBDuringImport())
                importDatabase(entry.filePath());
        } else if (std::any_of(supportFolders().cbegin(), supportFolders().cend(),
                       [&](const QString& folder) { return entryIs(name, folder); })) {
            if (localRoot.isEmpty())
                noteSkipped(QStringLiteral("%1: the local library folder is not known").arg(entry.filePath()));
            else
                copySupportFolder(entry.filePath(), QDir(localRoot).filePath(name));
        } else if (!entryIs(name, imagesEntry)) {
            ZRLogWarning(QStringLiteral("ZRImporterTomely2Library::iterateLocalFilesAtPath encountered  at path=%1")
                             .arg(packagePath + name));
        }
        // This walk fills the first three quarters of the progress, linkAttachedFiles the last.
        // With 4 entries the steps are 0.1875, 0.375, 0.5625 and 0.75.
        setStage(0.75 * double(index + 1) / double(count), QString());
    }

    // The replay runs while importDatabase's setting to skip database reads for metadata is still
    // on; it is switched off only afterwards, and also when no database was imported.
    replayCopiedRows();
    if (const std::shared_ptr<ZRLibraryStoreCoordinator> target = library())
        target->setSkipDatabaseReadsForMetadata(false);
    return encounteredDBDuringImport();
}

// Works on a copy, so the schema migration leaves the old library's own file as it was. Each early
// return leaves m_encounteredDB unset, and performOperation then skips the collection check and
// the linking.
void ZRImportOperationTomely2Library::importDatabase(const QString& sourcePath)
{
    setStage(progress(), localized("Migrating Tomely Database"));
    // A private folder of this run, removed on every way out: the copy holds
    // the whole library.
    const QString folder = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("tomely2-migration"));
    if (folder.isEmpty()) {
        noteSkipped(QStringLiteral("%1: no temporary folder for its copy").arg(sourcePath));
        return;
    }
    const auto removeCopy = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    const QString copy = QDir(folder).filePath(databaseEntry);
    ZRError copyError;
    // Changes not yet checkpointed live in the write-ahead log, which comes along.
    if (!zr::sqlite::copyDatabaseWithLog(sourcePath, copy, &copyError)) {
        ZRLogError(QStringLiteral("ZRImporterTomely2Library::iterateLocalFilesAtPath failed at copying %1 to %2 with "
                                  "error=%3\n")
                       .arg(sourcePath, copy, copyError.localizedDescription()));
        noteSkipped(QStringLiteral("%1: %2").arg(sourcePath, copyError.localizedDescription()));
        return;
    }
    // A copy that will not open is only logged here and adds no skipped item; the run ends with
    // performOperation's no-database error.
    if (!migrateDatabaseAtPath(copy))
        return;
    const std::optional<QString> revision = copyTablesAndBuildChangeLog(copy);
    if (!revision)
        return;
    m_encounteredDB = true;

    const std::shared_ptr<ZRLibraryStoreCoordinator> target = library();
    // The metadata rows were written behind the cache's back.
    target->clearMetadataCache();
    ZRError error;
    // The cache is emptied first, then filled for both kinds of metadata, and only then are
    // database reads switched off. In another order, lookups could miss the copied rows.
    if (!target->fetchAllMetadataThatIsLocal(true, &error))
        ZRLogError(QStringLiteral("Could not fetch local meta data, error=%1").arg(error.localizedDescription()));
    if (!target->fetchAllMetadataThatIsLocal(false, &error))
        ZRLogError(QStringLiteral("Could not fetch meta data, error=%1").arg(error.localizedDescription()));
    target->setSkipDatabaseReadsForMetadata(true);
    // Kept for replayCopiedRows, which runs after the remaining entries of the package have been
    // handled.
    m_replayRevision = *revision;
}

bool ZRImportOperationTomely2Library::migrateDatabaseAtPath(const QString& databasePath)
{
    // The library store's own opening brings the file to the current schema;
    // it is a copy, so nothing of it is captured or logged.
    const std::shared_ptr<ZRLibraryStoreCoordinator> store
        = ZRLibraryStoreCoordinator::create(nullptr, databasePath, QString(), false);
    // Both switches are set before the opening, because the opening is what changes the schema.
    store->setInsertsTriggers(false);
    store->setTransactionLoggingEnabled(false);
    ZRError error;
    if (!store->openDatabaseWithError(&error)) {
        ZRLogError(QStringLiteral("ZRImporterTomely2Library::migrateDatabaseAtPath - Failed to open database at %1: %2")
                       .arg(databasePath, error.localizedDescription()));
        // A failed opening can still leave the database open, so it is closed here as well.
        if (store->isDatabaseOpen())
            store->closeDatabase();
        return false;
    }
    // Closed before the return, so this store no longer holds the file when
    // copyTablesAndBuildChangeLog attaches it.
    store->closeDatabase();
    return true;
}

// Merges the attached database into the live one in a single transaction: every table, the
// metadata and the list of file paths, or nothing. Answers the revision the rows were written
// under, or nullopt with the operation's error set. The members that later steps read are filled
// only after the commit and the detachment have succeeded.
std::optional<QString> ZRImportOperationTomely2Library::copyTablesAndBuildChangeLog(const QString& databasePath)
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> target = library();
    const std::shared_ptr<ZRSQLiteDatabase> database = target ? target->db() : nullptr;
    if (!database || !target->isDatabaseOpen()) {
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorNoDatabase,
            QStringLiteral("The library to migrate into is not open")));
        return std::nullopt;
    }
    target->refreshRevisionID(true, true);

    // No other transaction may begin between the attachment and the
    // detachment: SQLite attaches only outside of one.
    const std::lock_guard transactionLock(target->transactionRecursiveLock());
    if (!database->attachDatabaseAtPath(databasePath, attachedSchema)) {
        ZRLogError(QStringLiteral("Could not attach database at %1").arg(databasePath));
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorNoDatabase,
            QStringLiteral("Could not attach database at %1: %2").arg(databasePath, database->lastErrorMessage())));
        return std::nullopt;
    }

    QString failedStatement;
    QString failure;
    qint64 copiedPublications = 0;
    QStringList attachedPaths;
    // Runs one statement and remembers what failed and why, for the error built after the
    // rollback. Callers leave the block at the first failure, so the text names that statement.
    const auto run = [&](const QString& sql, const QVariantList& arguments) {
        ZRError error;
        if (target->executeSQL(sql, arguments, &error))
            return true;
        failedStatement = sql;
        failure = error.localizedDescription();
        return false;
    };
    // A transaction that was rolled back also answers YES: what the block
    // did decides.
    bool copiedAll = false;
    const bool ended = target->transaction([&] {
        for (const QString& table : copiedTables()) {
            // The live library's columns serve both sides of the INSERT. This works because
            // migrateDatabaseAtPath has already brought the copy to the same schema.
            std::optional<QStringList> columns = target->columnsForEntity(table);
            if (!columns) {
                failedStatement = table;
                failure = QStringLiteral("the library has no such table");
                return false;
            }
            // Row ids are numbered separately in each database and would collide. Left out, they
            // are assigned anew by the live library.
            columns->removeIf([](const QString& column) { return column.compare(ZRSQLiteRowID, Qt::CaseInsensitive) == 0; });
            const QString list = columns->join(QLatin1Char(','));
            // Rows whose uuid is already present keep the library's version, so a second migration
            // adds only what is new. For columns uuid and name, Author becomes: INSERT INTO Author
            // (uuid,name) SELECT uuid,name FROM TM2.Author WHERE uuid NOT IN (SELECT uuid FROM
            // Author) AND searchresult == 0.
            QString sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3.%1 WHERE uuid NOT IN (SELECT uuid FROM %1)")
                              .arg(table, list, attachedSchema);
            if (searchResultTables().contains(table))
                sql += QStringLiteral(" AND searchresult == 0");
            if (!run(sql, {})) {
                ZRLogError(QStringLiteral("ZRImporterTomely2Library::copyTablesAndBuildChangeLog - copying sql "
                                          "statement %1 failed")
                               .arg(sql));
                return false;
            }
            // Read right after its own INSERT, before the next table's statement replaces the
            // number.
            if (table == QLatin1String("Publication"))
                copiedPublications = database->lastNumberOfChanges();
        }
        // Matched by key instead of uuid: a setting the library already has wins over the old one.
        const QString metadata
            = QStringLiteral("INSERT INTO Metadata (uuid, data, key, value) SELECT uuid, data, key, value FROM "
                             "%1.Metadata WHERE %1.Metadata.key NOT IN (SELECT key FROM Metadata)")
                  .arg(attachedSchema);
        if (!run(metadata, {})) {
            ZRLogError(
                QStringLiteral("ZRImporterTomely2Library::copyMetadata - copying sql statement %1 failed").arg(metadata));
            return false;
        }
        // The one setting that is merged instead of chosen. "a.org,b.org" here and "b.org,c.org"
        // in the old library give "a.org,b.org,c.org". If the row was only just copied, both lists
        // are equal and the duplicates fall away. If neither side has the key, the UPDATE changes
        // no row, which is no failure.
        QStringList parts = metadataParts(*target, QString(), ezproxyBlacklistKey);
        parts.append(metadataParts(*target, attachedSchema + QLatin1Char('.'), ezproxyBlacklistKey));
        parts.removeDuplicates();
        const QString update = QStringLiteral("UPDATE Metadata SET value = ? WHERE key = ?;");
        if (!run(update, {parts.join(QLatin1Char(',')), ezproxyBlacklistKey})) {
            ZRLogError(QStringLiteral("ZRImporterTomely2Library::update table - failed to concate field %1 with query %2")
                           .arg(ezproxyBlacklistKey, update));
            return false;
        }
        // The files the old library holds, linked once the rows are in.
        const QString files = QStringLiteral("SELECT path FROM %1.PDF WHERE searchresult == 0 ORDER BY ROWID;")
                                  .arg(attachedSchema);
        ZRError readError;
        const std::optional<QList<QVariantMap>> rows = target->executeQuery(files, {}, &readError);
        if (!rows) {
            failedStatement = files;
            failure = readError.localizedDescription();
            return false;
        }
        attachedPaths.clear();
        for (const QVariantMap& row : *rows)
            attachedPaths.append(row.value(QStringLiteral("path")).toString());
        // Set as the last step, so that any earlier return leaves it false and the outcome counts
        // as not committed.
        copiedAll = true;
        return true;
    });
    const bool committed = ended && copiedAll;
    if (committed)
        target->setLocalMetadataValue(target->localID(), ZRLibraryCreatorIDKey);
    // Done after success and failure alike and still under the transaction lock, so the schema
    // name is free again before another attachment.
    const bool detached = database->detachDatabaseWithName(attachedSchema);

    if (!committed) {
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorTableCopy,
            QStringLiteral("The Tomely2 library could not be copied, nothing of it was kept: %1 (%2)")
                .arg(failedStatement, failure.isEmpty() ? QStringLiteral("the transaction was not committed") : failure)));
        return std::nullopt;
    }
    if (!detached) {
        ZRLogError(QStringLiteral("Failed to detach database at %1").arg(databasePath));
        setError(ZRError(ZRImporterTomely2LibraryErrorDomain, ZRImporterTomely2LibraryErrorNoDatabase,
            QStringLiteral("Failed to detach database at %1").arg(databasePath)));
        return std::nullopt;
    }
    m_copiedPublications = copiedPublications;
    m_attachedPaths = attachedPaths;
    // Read before the second refresh, so the answer is the revision of the copied rows and not the
    // one for later changes.
    const QString revision = target->currentRevisionID();
    target->refreshRevisionID(true, true);
    return revision;
}

// Merges one folder tree into the library's and keeps files that are already there. Symbolic links
// are noted and passed over; any other failure ends the copy of this folder, and what was copied
// until then stays. The caller ignores the answer, since noteSkipped has recorded the reason.
bool ZRImportOperationTomely2Library::copySupportFolder(const QString& source, const QString& destination)
{
    // Shared by all levels of the recursion and counting folders and links too, so the limit
    // applies to the whole tree: item 500000 is still taken, the next one ends the copy.
    qint64 items = 0;
    // Answers NO at the first item that fails; the copy stops there.
    std::function<bool(const QString&, const QString&, int)> copyFolder
        = [&](const QString& from, const QString& to, int depth) {
              // The source folder itself has depth 0, so folders down to depth 32 are copied and
              // one at depth 33 is refused.
              if (depth > maximumSupportFolderDepth) {
                  noteSkipped(QStringLiteral("%1: folders nested too deep").arg(from));
                  return false;
              }
              if (!QDir().mkpath(to)) {
                  noteSkipped(QStringLiteral("%1: the folder %2 could not be made").arg(from, to));
                  return false;
              }
              const QFileInfoList children = QDir(from).entryInfoList(
                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
              for (const QFileInfo& child : children) {
                  if (++items > maximumSupportFolderItems) {
                      noteSkipped(QStringLiteral("%1: more than %2 items").arg(source).arg(maximumSupportFolderItems));
                      return false;
                  }
                  const QString target = QDir(to).filePath(child.fileName());
                  if (child.isSymLink()) {
                      noteSkipped(QStringLiteral("%1: a symbolic link is not copied").arg(child.filePath()));
                      continue;
                  }
                  if (child.isDir()) {
                      if (!copyFolder(child.filePath(), target, depth + 1))
                          return false;
                      continue;
                  }
                  // What the library has at that place already is its own and
                  // newer: it stays.
                  if (zr::itemExistsAtPath(target))
                      continue;
                  ZRError error;
                  if (!zr::copyOrOverwriteItemAtPath(child.filePath(), target, &error)) {
                      ZRLogError(QStringLiteral("ZRImporterTomely2Library::iterateLocalFilesAtPath failed at copying %1 "
                                                "to %2 with error=%3\n")
                                     .arg(child.filePath(), target, error.localizedDescription()));
                      noteSkipped(QStringLiteral("%1: %2").arg(child.filePath(), error.localizedDescription()));
                      return false;
                  }
              }
              return true;
          };
    return copyFolder(source, destination, 0);
}

void ZRImportOperationTomely2Library::checkLibraryPublications(qint64 copiedPublications)
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> target = library();
    const std::shared_ptr<ZRCollectionsController> collections = collectionsControllerOf(target);
    if (!collections)
        return;
    // The collections are built anew after the cache is cleared; rootCollections is called for
    // that effect and its result is not needed.
    collections->clearRootCollectionsCache();
    collections->rootCollections();
    const std::shared_ptr<ZRCollection> libraryCollection = collections->libraryCollection();
    if (!libraryCollection)
        return;
    libraryCollection->setNeedsReload();
    // The rows were committed and announced before this: the collection
    // shows them now or never will.
    if (copiedPublications > 0 && libraryCollection->numberOfPublications() == 0) {
        noteSkipped(
            QStringLiteral("The library showed none of the %1 migrated publications").arg(copiedPublications));
    }
}

// Gives the library the files its new PDF rows point to, under the same relative paths. A hard
// link takes no extra space and works only within one volume; other files are copied. Linked files
// share their content, so writing into one in place shows in both libraries.
void ZRImportOperationTomely2Library::linkAttachedFiles()
{
    const QStringList relativePaths = std::exchange(m_attachedPaths, {});
    if (relativePaths.isEmpty())
        return;
    const QString libraryFolder = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (libraryFolder.isEmpty()) {
        noteSkipped(QStringLiteral("%1 attached file(s): the library folder is not known").arg(relativePaths.size()));
        return;
    }
    // Made canonical because the resolved file paths are. If "/home/u/lib" is a link to
    // "/data/lib", comparing the unresolved form would reject every file in it.
    const QString oldLibraryFolder = QFileInfo(m_path).canonicalFilePath();
    const qsizetype count = relativePaths.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QString& relativePath = relativePaths.at(index);
        if (relativePath.isEmpty())
            continue;
        // Runs at each continue below as well, so files that are passed over move the progress
        // too. With 2 paths the steps are 0.875 and 1.0.
        const auto step = qScopeGuard([&] { setStage(0.75 + 0.25 * double(index + 1) / double(count), QString()); });
        // Stored paths come from the old database: one that is absolute or
        // climbs out would read or write anywhere on the disk.
        if (!zr::isSafeArchiveMemberPath(relativePath)) {
            noteSkipped(QStringLiteral("%1: the path leaves the library folder").arg(relativePath));
            continue;
        }
        const QString source = QDir(m_path).filePath(relativePath);
        // Where the path leads once its links are followed: a folder or file
        // of the old library may be a link to anywhere on the disk.
        const QString resolved = QFileInfo(source).canonicalFilePath();
        // The canonical path is empty when nothing exists there. A missing file is logged but not
        // noted as skipped, so it does not make the migration count as incomplete.
        if (resolved.isEmpty() || !zr::isRegularFileAtPath(resolved)) {
            ZRLogWarning(QStringLiteral("Could not find TM2 file to copy %1 ").arg(source));
            continue;
        }
        if (!zr::pathIsInsideFolder(resolved, oldLibraryFolder)) {
            noteSkipped(QStringLiteral("%1: a link leads out of the old library folder").arg(relativePath));
            continue;
        }
        const QString destination = QDir(libraryFolder).filePath(relativePath);
        const QString folder = QFileInfo(destination).path();
        // Goes on after a failure here: the link and the copy below then fail too, and the copy's
        // error is what gets noted.
        if (!QDir().mkpath(folder)) {
            ZRLogError(QStringLiteral("Failed with error:'%1' to create directory at path %2")
                           .arg(QStringLiteral("the folder could not be made"), folder));
        }
        if (zr::itemExistsAtPath(destination))
            continue;
        // The file the path leads to, so the library gets the file, not a
        // link.
        if (::linkat(AT_FDCWD, QFile::encodeName(resolved).constData(), AT_FDCWD,
                QFile::encodeName(destination).constData(), 0)
            == 0)
            continue;
        // linkat does not replace an existing file, and one may have appeared since the first
        // check. Without this second look, the copy below could overwrite it.
        if (zr::itemExistsAtPath(destination))
            continue;
        // A source on another volume cannot be linked: it is copied.
        ZRError error;
        if (!zr::copyOrOverwriteItemAtPath(resolved, destination, &error)) {
            ZRLogError(QStringLiteral("Failed with error:'%1' to link file at path %2 to %3 ")
                           .arg(error.localizedDescription(), source, destination));
            noteSkipped(QStringLiteral("%1: %2").arg(relativePath, error.localizedDescription()));
        }
    }
}

// Taking the revision out of the member makes a second call do nothing, and a run without a
// migrated database has none to replay. On a first run the replay is given no revision; otherwise
// it is handed just the one the rows were copied under.
void ZRImportOperationTomely2Library::replayCopiedRows()
{
    const std::optional<QString> revision = std::exchange(m_replayRevision, std::nullopt);
    const std::shared_ptr<ZRLibraryStoreCoordinator> target = library();
    if (!revision || !target)
        return;
    // On this thread, to its end: the controllers have announced every
    // copied object before the run reads the library collection or answers.
    if (ZRImporterTomely2Library::isFirstRun())
        target->replayMergedChangelogInsertions(1);
    else
        target->replayMergedChangelogWithIntent(1, {*revision});
}
