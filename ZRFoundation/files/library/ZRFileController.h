#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class ZRError;
class ZRFileOperation;
class ZRPDFsController;
class ZRPDF;
class ZRPublication;
class ZRSimpleLibraryStoreCoordinator;

// The publication properties whose change re-organises the publication's
// files, whatever the naming syntaxes hold.
inline const QStringList ZRFileControllerUpdateTriggerProperties = {QStringLiteral("type"),
    QStringLiteral("is_primary"), QStringLiteral("manuscript"), QStringLiteral("authors"), QStringLiteral("editors"),
    QStringLiteral("bundle"), QStringLiteral("abbreviation"), QStringLiteral("title"),
    QStringLiteral("attributed_title"), QStringLiteral("subtitle"), QStringLiteral("attributed_subtitle"),
    QStringLiteral("publisher"), QStringLiteral("year"), QStringLiteral("publication_date"), QStringLiteral("citekey"),
    QStringLiteral("doi"), QStringLiteral("volume"), QStringLiteral("number"), QStringLiteral("pages"),
    QStringLiteral("startpage"), QStringLiteral("endpage")};

// Posted (default centre, on the operation's thread) when a removal begins;
// the object is the path to be removed.
inline const QString ZRTomelyWillDeleteFileNotification = QStringLiteral("ZRTomelyWillDeleteFileNotification");
// Posted when an operation has placed a file, on the main thread and to other
// processes: {ZRTomelyUUIDKey: record uuid, "path": new relative path,
// "originalPath": the source path}.
inline const QString ZRTomelyDidUpdateFileNotification = QStringLiteral("ZR_TomelyDidUpdateFile_Notification");
inline const QString ZRTomelyUUIDKey = QStringLiteral("ZR_Tomely_UUID_Key");
// The extensible property of a record (or its publication) that came out of
// the online library's trash: its file lives in the local library folder.
inline const QString ZRTomelyOnlineTrashedFromKey = QStringLiteral("trashedFromOnlineCollection");

// The error of a file that has no place: the folder of its library is not
// recorded, so the file stays where it is.
inline const QString ZRFileControllerErrorDomain = QStringLiteral("ZRFileControllerErrorDomain");
inline constexpr qint64 ZRFileControllerErrorNoLibraryFolder = 1;

// Library metadata keys of the file settings.
inline const QString ZRCopyFilesUponImportKey = QStringLiteral("copy_files_upon_import");
inline const QString ZROrganizeBySubdirectoriesKey = QStringLiteral("organize_by_subdirectories");
inline const QString ZRRenameFilesKey = QStringLiteral("rename_files");
inline const QString ZRAvoidFilenameSpacesKey = QStringLiteral("avoid_filename_spaces");
inline const QString ZRUseWindowsFilepathsKey = QStringLiteral("use_windows_filepaths");
inline const QString ZRLibrarySubdirectorySyntaxKey = QStringLiteral("library_subdirectory_syntax");
inline const QString ZRLibraryFilenameSyntaxKey = QStringLiteral("library_filename_syntax");
// The per-machine user default.
inline const QString ZRDeleteFilesUponImportKey = QStringLiteral("delete_files_upon_import");

// What file operations tell whoever scheduled them.
class ZRFileOperationObserver : public ZROperationObserver {
public:
    virtual void fileOperationDidStart(const std::shared_ptr<ZRFileOperation>& operation);
    virtual void fileOperationDidFail(const std::shared_ptr<ZRFileOperation>& operation);
    virtual void fileOperationDidFinish(const std::shared_ptr<ZRFileOperation>& operation);
};

// The process-wide file controller: it names and places every attached file
// of the library (the naming side), turns stored paths into absolute ones
// while repairing stale paths and keeping the missing mark (the stored-path
// side), and copies, aliases, moves and removes files as records come, change
// and go, as persisted operations that resume after a restart.
//
// Naming results are a contract: importers, fetchers, exporters and the
// library volume rely on them character for character.
//
// Settings are read from the library metadata at every call, so a change
// takes effect at once; the two syntaxes are loaded into the controller
// (loadNamingSyntax) and used from there. The naming options (token ->
// publication property, default syntaxes) come from the resource
// "Configuration/FileRenamingOptions.plist", read once.
//
// Every method may be called from any thread.
class ZRFileController : public ZROperationQueueController, public ZRManagedObjectObserver {
public:
    // Operation types.
    enum OperationType : qint32 { Copy = 0, Alias = 1, Organize = 2, Remove = 3 };
    static constexpr qint32 eventSubtype = 1;

    static constexpr quint64 windowsFilenameLength = 46;
    static constexpr quint64 filenameLength = 240;
    static constexpr quint64 windowsSubdirectoryNameLength = 110;
    static constexpr quint64 subdirectoryNameLength = 100;
    static constexpr quint64 totalPathLength = 1000;

    // The one controller of the process, made on first use; it becomes the
    // shared attached-file locator, so ZRPDF::full_path() resolves through it.
    static std::shared_ptr<ZRFileController> sharedInstance();

    ZRFileController();
    ~ZRFileController() override;

    QString className() const override { return QStringLiteral("ZRFileController"); }

    // The library store whose metadata holds the settings and syntaxes (the
    // default library coordinator when none is set); setting it reloads the
    // syntaxes.
    void setLibraryStore(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store);
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> libraryStore() const;
    // The file-record controller of the library store; null without one.
    std::shared_ptr<ZRPDFsController> pdfsController() const;
    // Whether library sync is on (the sync engine installs the answer; NO
    // without one, as in the companion application).
    static void setSyncEnabledProvider(std::function<bool()> provider);

    // --- Settings and limits

    bool shouldCopy() const;
    bool shouldDeleteOriginal() const;
    bool shouldUseSubdirectories() const;
    bool shouldRenameFiles() const;
    bool shouldAvoidSpaces() const;
    bool shouldBeWindowsCompatible() const;
    bool usesFixedFileStructure() const;
    quint64 maximumFilenameLength() const;
    quint64 maximumSubdirectoryNameLength() const;
    quint64 maximumTotalPathLength() const { return totalPathLength; }
    // The shared library folder.
    QString libraryFolderPath() const;

    // --- Syntaxes

    // Reloads both syntaxes from the library metadata; a syntax the library
    // lacks is the options' default, written back to the metadata. The
    // syntaxes also load on first use, and again once the library the
    // controller serves is another one.
    void loadNamingSyntax();
    // Stores new settings, reloads the syntaxes and re-organises every file.
    void updateNamingSyntax(bool organizeBySubdirectories, bool renameFiles, const QStringList& subdirectorySyntax,
        const QStringList& filenameSyntax, bool avoidSpaces, bool windowsCompatiblePaths);
    QStringList subdirectorySyntax() const;
    QStringList filenameSyntax() const;
    QVariantMap syntaxOptions() const;
    // The properties the tokens of both syntaxes read.
    QSet<QString> propertiesReferencedInSyntax() const;
    // Always empty (kept for callers that ask).
    QSet<QString> propertiesReferencesInFilenameSyntax() const { return {}; }

    // --- Names and paths. The forms without a publication ask the record for
    // its publication; callers that hold both (importers with temporary
    // records) pass it. Null results for a null record.

    QString virtualSubdirectoryPathForPDF(const ZRPDF* file) const;
    QString virtualSubdirectoryPathForPDF(const ZRPDF& file, const ZRPublication* publication) const;
    QString virtualFilenameForPDF(const ZRPDF* file, const QString& directory, bool unique) const;
    QString virtualFilenameForPDF(
        const ZRPDF& file, const ZRPublication* publication, const QString& directory, bool unique) const;
    QString defaultSubdirectoryPathForPDF(const ZRPDF& file, bool removePrefix) const;
    QString defaultFilenameForPDF(const ZRPDF& file, bool removePrefix) const;
    QString proposedSubdirectoryPathForPDF(const ZRPDF* file) const;
    QString proposedFilenameForPDF(
        const ZRPDF* file, const QString& directory, bool unique, bool removePrefix = true) const;
    // The place of the record's file in its library folder. Empty when the
    // library's folder is not recorded (never a path below the root of the
    // disk); `error` (may be null) then tells why.
    QString proposedPathForPDF(
        const ZRPDF* file, bool createDirectories, bool relative, bool unique, ZRError* error = nullptr) const;
    QString proposedPathForPDF(const ZRPDF& file, const ZRPublication* publication, bool createDirectories,
        bool relative, bool unique, ZRError* error = nullptr) const;
    QString proposedDownloadPathForPDF(const ZRPDF* file) const;
    // The folder a relative stored path of the record is resolved against.
    QString libraryPathForPDF(const ZRPDF* file) const;

    // --- Stored paths. Records are changed (repaired paths, the missing mark)
    // and saved unless temporary; nil results for a null record.

    QString pathForPDF(ZRPDF* file);
    QString pathForPDFWithoutUI(ZRPDF* file);
    QString aliasPathForPDF(ZRPDF* file);
    QString locateMissingPDFByDefaultPath(ZRPDF& file) const;
    void updatePDF(ZRPDF& file, const QString& path);
    void updateAvailabilityOfPDF(ZRPDF& file, bool fileExists);

    // --- File operations

    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }
    QString operationType() const override { return QStringLiteral("ZRFileOperation"); }
    double persistedOperationsRestoreDelay() const override { return m_restoreDelay; }
    void setPersistedOperationsRestoreDelay(double seconds) { m_restoreDelay = seconds; }

    void scheduleFileOperationForPDF(const std::shared_ptr<ZRPDF>& file, qint32 type);
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;
    void scheduleFileOperationWithPath(const QString& sourcePath, const QString& destinationPath, qint32 type,
        const std::weak_ptr<ZRFileOperationObserver>& observer = {});
    // One organise operation per file record of the library store.
    void reorganizeAllFiles();

    // Model-change handlers (registered by registerForNotifications()).
    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;
    void databaseDidChange(const ZRNotification& notification) override;

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // Follows the model and database notifications of the default centre.
    void registerForNotifications();
    void cleanup() override;

private:
    struct Token {
        QString name;
        QString property;
        bool separator = false;
        bool classification = false;
    };
    // The settings one naming call reads, once.
    struct Settings {
        bool subdirectories = false;
        bool rename = false;
        bool avoidSpaces = false;
        bool windows = false;
        bool fixed = false;
        // The property texts read so far in this call, when it keeps them.
        std::vector<std::pair<QString, QString>>* read = nullptr;
    };
    struct Syntax {
        QStringList subdirectoryTokens;
        QStringList filenameTokens;
        std::vector<Token> subdirectory;
        std::vector<Token> filename;
    };

    std::shared_ptr<const Syntax> syntax() const;
    Settings settings() const;
    QString subdirectoryPath(const ZRPDF& file, const ZRPublication* publication, const Settings& settings) const;
    QString filename(const ZRPDF& file, const ZRPublication* publication, const QString& directory, bool unique,
        const Settings& settings) const;
    std::shared_ptr<const Syntax> compiledSyntax(const QStringList& subdirectory, const QStringList& filename) const;
    bool metadataFlag(const QString& key) const;
    QString fileExtensionForPDF(const ZRPDF& file) const;
    std::shared_ptr<ZRPublication> publicationOf(const ZRPDF& file) const;
    QString libraryPath(const ZRPDF& file, const ZRPublication* publication) const;
    // The file records of a publication that its changes move.
    void scheduleOrganizeForPublication(const std::shared_ptr<ZRPublication>& publication);
    void scheduleOperationInBackground(const std::shared_ptr<ZRPDF>& file, qint32 type);
    std::shared_ptr<ZROperation> makeOperation(const std::shared_ptr<ZRQueueEvent>& event,
        const std::weak_ptr<ZROperationObserver>& observer);
    QString resolvedPath(ZRPDF& file, bool repairs);

    // The load, with the defaults written back to the metadata or not.
    void loadNamingSyntax(bool writeDefaults);

    QVariantMap m_syntaxOptions;
    mutable std::mutex m_syntaxLock;
    // Set by the first load; read only through syntax(), which loads first.
    std::shared_ptr<const Syntax> m_syntax;
    // The library the syntaxes were loaded for; none loaded yet while unset.
    std::optional<std::weak_ptr<ZRSimpleLibraryStoreCoordinator>> m_syntaxStore;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_libraryStore;
    double m_restoreDelay = 3.0;
    bool m_registered = false;
};
