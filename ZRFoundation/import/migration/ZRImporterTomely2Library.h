#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "platform/core/ZRError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRAppServices;
class ZRLibraryStoreCoordinator;

inline const QString ZRImporterTomely2LibraryErrorDomain = QStringLiteral("ZRImporterTomely2Library");
enum ZRImporterTomely2LibraryErrorCode : qint64 {
    // No database was met, or it could not be migrated, attached or copied.
    ZRImporterTomely2LibraryErrorNoDatabase = 1,
    // A table (or the library metadata) could not be copied: nothing was kept.
    ZRImporterTomely2LibraryErrorTableCopy = 2,
    // Items that were left out: files or folder items that could not be
    // copied, attached-file paths that leave the library folder, waits that
    // ran out. The rest of the library was migrated.
    ZRImporterTomely2LibraryErrorIncomplete = 3,
};

// One alert of the migration, as the app layer shows it (a sheet of the key
// window). An empty alternate button means there is none.
struct ZRTomely2LibraryAlert {
    QString message;
    QString informativeText;
    QString defaultButton;
    QString alternateButton;
};

// The importer that takes over a whole library of the previous product
// generation: the folder holding "Library.tomely2" (its database
// "Database.tomelydb" and support folders) with the attached files beside it.
//
// A request passes four checks (the previous version is not running, the
// chosen item is named Library.tomely2, no migration is running or scheduled,
// no sync merge is running); the first that fails shows its alert and nothing
// is scheduled. The migrating flag is taken when the operation is scheduled,
// so two requests at once schedule one migration, and it is given back when
// the operation ends.
class ZRImporterTomely2Library : public ZRImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.tomely2");
    // The name the chosen package must have (compared without case).
    static inline const QString packageName = QStringLiteral("Library.tomely2");
    // A Boolean library metadata value that ends the first run.
    static inline const QString setupCompletedKey = QStringLiteral("tomely3_setup_completed");

    // How the app layer shows an alert: on the main thread, asynchronously;
    // `dismissed` is called with YES when the alternate button was chosen.
    using AlertPresenter
        = std::function<void(const ZRTomely2LibraryAlert& alert, std::function<void(bool alternate)> dismissed)>;

    ZRImporterTomely2Library();

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QString dialogName() const override;
    QString shortName() const override;
    QStringList supportedFileExtensions() const override;
    QStringList supportedMimeTypes() const override;
    bool canHandleString(const QString& text) const override;
    bool canChooseMultiple() const override { return false; }
    void setupPlugin() override;
    ZRImportPanel openPanel() override;

    // YES when a migration of the folder holding the first URL's package was
    // scheduled; only the first URL is looked at.
    bool importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer) override;

    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Process-wide state and what the checks ask

    static bool isMigrating();
    // A process of this user runs one of the previous version's programs.
    static bool isTM2Running();
    // The default library's first run is not over yet (see the source).
    static bool isFirstRun();

    // The executable names of the previous version's programs (by default
    // "tomely2" and "tomely2-test").
    static QStringList previousVersionProgramNames();
    static void setPreviousVersionProgramNames(const QStringList& names);
    // Where running programs are read (the shared application services
    // unless set; null puts them back).
    static void setAppServices(std::shared_ptr<ZRAppServices> services);
    // The library metadata key that marks the first run; the host
    // application names it ("tomely3_first_run" unless set).
    static QString firstRunKey();
    static void setFirstRunKey(const QString& key);
    // Whether the sync engine is merging a change log; the sync engine
    // installs it (none: never merging).
    static void setMergeInProgressProbe(std::function<bool()> probe);
    static void setAlertPresenter(AlertPresenter presenter);
    // What the "Quit" button of the first run does (by default the
    // application quits).
    static void setTerminationHandler(std::function<void()> handler);

private:
    // Shows the alert on the main thread; without a presenter its texts are
    // logged and nothing else happens.
    static void presentAlert(const ZRTomely2LibraryAlert& alert, std::function<void(bool alternate)> dismissed = {});
};

// One migration run (see ZRImporterTomely2Library).
class ZRImportOperationTomely2Library : public ZRImportOperation {
public:
    // The progress before the first stage sets it.
    static constexpr double progressNotFound = 9223372036854775807.0;
    // The sixteen tables, in copy order.
    static const QStringList& copiedTables();
    // Those whose search-result rows stay behind.
    static const QStringList& searchResultTables();
    // The support folders of the package copied into the local library root.
    static const QStringList& supportFolders();

    // `packagePath` is the chosen "Library.tomely2" as it is spelt on disk
    // (its name in any case); path() answers the folder that holds it.
    ZRImportOperationTomely2Library(const QString& packagePath, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ~ZRImportOperationTomely2Library() override;

    QString className() const override;
    void performOperation() override;

    QString path() const { return m_path; }
    double progress() const { return m_progress.load(); }
    QString progressStage() const;
    bool encounteredDBDuringImport() const { return m_encounteredDB.load(); }
    // What was left out (each line names an item and why), in order: the
    // first `maximumSkippedItemsListed`, then "… and N more" for the rest.
    static constexpr qsizetype maximumSkippedItemsListed = 100;
    QStringList skippedItems() const;
    // How many items were left out, listed or not.
    qint64 skippedCount() const;

    // The package's entries: the database merged, the support folders copied.
    // Answers encounteredDBDuringImport, NO when the package cannot be listed.
    bool iterateLocalFilesAtPath(const QString& packagePath);
    // Brings the database file (a private copy) to the current schema by
    // opening it as a library store; YES when it opened.
    bool migrateDatabaseAtPath(const QString& databasePath);
    // Copies the sixteen tables and the metadata of the migrated copy into the
    // target library in one transaction and revision; answers that revision,
    // or null (nothing copied; the reason in error()).
    std::optional<QString> copyTablesAndBuildChangeLog(const QString& databasePath);

private:
    std::shared_ptr<ZRLibraryStoreCoordinator> library() const;
    void setStage(double progress, const QString& stage);
    void tellObserver();
    void noteSkipped(const QString& item);
    // Copies, migrates and merges the package's database (a private copy).
    void importDatabase(const QString& sourcePath);
    bool copySupportFolder(const QString& source, const QString& destination);
    // Reports a library collection that shows none of the copied
    // publications.
    void checkLibraryPublications(qint64 copiedPublications);
    void linkAttachedFiles();
    // Announces the copied rows through the controllers; the revision is
    // the one the table copy answered.
    void replayCopiedRows();

    const QString m_path;
    const QString m_packagePath;
    std::atomic<double> m_progress{progressNotFound};
    // The rounded percentage the observer last heard of (the run's thread).
    int m_reportedPercent = -1;
    std::atomic<bool> m_encounteredDB{false};
    mutable std::mutex m_mutex;
    QString m_progressStage;
    QStringList m_skipped;
    qint64 m_moreSkipped = 0;
    qint64 m_copiedPublications = 0;
    // The relative paths of the old library's files, read with its rows.
    QStringList m_attachedPaths;
    std::optional<QString> m_replayRevision;
};
