#pragma once

#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/plugins/ZRPluginController.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class ZRCollection;
class ZRPublication;

// Posted once per stored publication, after the save pass that stored it has
// committed; object none, userInfo {"publication": the stored publication as
// a ZRObjectReference of ZRPublication}.
inline const QString ZRImportFinishedNotification = QStringLiteral("ZRImportFinishedNotification");
inline const QString ZRImportFinishedPublicationKey = QStringLiteral("publication");
// The library metadata date of the last import.
inline const QString ZRLastImportDateKey = QStringLiteral("last_import_date");

// The limits of the XML reader for imported documents (bytes of an XML
// document, bytes of an HTML page, attributes of one element); unset or not
// above 0, the reader's defaults hold (512 MB, 64 MB, 1024).
inline const QString ZRXMLMaximumDocumentSizeDefaultsKey = QStringLiteral("xml_maximum_document_size");
inline const QString ZRXMLMaximumHTMLDocumentSizeDefaultsKey = QStringLiteral("xml_maximum_html_document_size");
inline const QString ZRXMLMaximumAttributesPerElementDefaultsKey = QStringLiteral("xml_maximum_attributes_per_element");

// The one place where records enter the library. It picks the importer that
// recognises the input from its fixed registry, follows the importers' runs
// (ZRPluginController), stores each finished operation's publication in one
// transaction per save pass, files it in the target collection or its folder
// collection, attaches its file, announces it, and tells the caller's
// observer of the progress and end. It also owns the file-type mapping
// ("Configuration/FileMapping.plist": extension → "mime-type",
// "default-subtype", "kind"), which it registers as the foundation's MIME
// lookup and the file records' kinds.
class ZRImportController : public ZRPluginController {
public:
    // The registry, in dispatch order; importers take their place as they
    // land, each registering its slot from its own source file.
    enum class ImporterSlot {
        BibTeX = 1,
        EndNoteXML,
        EndNoteTagged,
        TomelyArchive,
        RIS,
        PubMed,
        CrossRef,
        Media,
        PDF,
        CiteULike,
        Mendeley,
        Zotero,
        PreviousVersionLibrary,
    };
    using ImporterFactory = std::function<std::shared_ptr<ZRImporter>(const std::weak_ptr<ZRPluginDelegate>& delegate)>;
    static bool registerImporter(ImporterSlot slot, ImporterFactory factory);

    static inline const QString mediaImporterIdentifier = QStringLiteral("com.halvorsek.tomely.importer.media");

    // The one import controller of the process, made on first use. From then
    // on the XML reader's limits follow the user's settings.
    static std::shared_ptr<ZRImportController> sharedImportController();
    // Sets the XML reader's limits from the settings below.
    static void applyXMLLimitSettings();

    ZRImportController();

    QString className() const override;
    // Localized "Importing".
    QString actionString() const override;
    // The registered importers in slot order, then the base.
    void loadPlugins() override;

    // --- Choosing an importer (enabled importers only, in registry order)

    std::shared_ptr<ZRImporter> pluginForExtension(const QString& extension) const;
    std::shared_ptr<ZRImporter> pluginForMimeType(const QString& mimeType) const;
    std::shared_ptr<ZRImporter> pluginForString(const QString& text) const;
    // Falls back to defaultImporter().
    std::shared_ptr<ZRImporter> pluginForFileURL(const QUrl& url) const;
    // The enabled media importer; null when it is disabled or absent.
    std::shared_ptr<ZRImporter> defaultImporter() const;

    // --- Running imports

    void importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImporter>& importer,
        const std::shared_ptr<ZRImportObserver>& observer);
    // The same on this thread: the temporary publications made, nothing
    // stored.
    QList<std::shared_ptr<ZRPublication>> importedPublicationsFromFileURLs(const QList<QUrl>& urls,
        const std::shared_ptr<ZRImporter>& importer, const std::shared_ptr<ZRImportObserver>& observer);
    // With the importer pluginForString() picks; none when none does.
    QList<std::shared_ptr<ZRPublication>> importedPublicationsFromString(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer);
    QList<std::shared_ptr<ZRPublication>> importedPublicationsFromString(const QString& text,
        const std::shared_ptr<ZRImporter>& importer, const std::shared_ptr<ZRImportObserver>& observer);

    // --- Target collection

    std::shared_ptr<ZRCollection> targetCollection() const;
    void setTargetCollection(const std::shared_ptr<ZRCollection>& collection);

    // --- File types

    // The mapping, loaded once (under a lock) and kept; none while the
    // resource cannot be read (asked again at the next call).
    std::optional<QVariantMap> supportedFileTypes() const;
    // MIME type → extension; when extensions share a type, the last in key
    // order wins.
    std::optional<QVariantMap> supportedMimeTypes() const;
    QString extensionForMimeType(const QString& mimeType) const;
    bool isSupportedMimeType(const QString& mimeType) const;
    // A PDF type always; "text/html..." never; else whether the mapping's
    // first entry of the type makes the publication's subtype by default.
    bool isPrimaryMimetype(const QString& mimeType, const ZRPublication& publication) const;
    // Where the mapping is read from (tests point it elsewhere); empty: the
    // resources' "Configuration/FileMapping.plist".
    void setFileMappingPath(const QString& path);

    // --- Other

    void registerLastImportDate();

    // Imports the DOIs in one CrossRef query. Records whose DOI the library
    // holds already are reported in `existingPublications` (the library's
    // copies); the others are stored, and filed when the target is a manual
    // collection, or handed to the online service for an online shared
    // collection or the reading list, and reported in `newPublications`.
    // NO without DOIs, when CrossRef gave no answer or no record (its error
    // in `error`), and when the new records could not be stored.
    static bool importDeduplicatedPublicationsForDOIs(const QSet<QString>& dois,
        QList<std::shared_ptr<ZRPublication>>* newPublications,
        QList<std::shared_ptr<ZRPublication>>* existingPublications, const std::shared_ptr<ZRCollection>& target,
        ZRError* error);
    // Every import operation that made a file record hands it here; the file
    // controller's consolidation, an empty step for now.
    void consolidatePDF(const std::shared_ptr<ZRPDF>& pdf);

    // Uploads a publication to an online collection and calls back with an
    // error or the stored publication. The online-service client installs it;
    // without one every upload fails as signed out.
    using OnlineUploader = std::function<void(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRCollection>& collection,
        const std::function<void(const ZRError& error, const std::shared_ptr<ZRPublication>& stored)>& callback)>;
    static void setOnlineUploader(OnlineUploader uploader);
    static OnlineUploader installedOnlineUploader();
    // The uploads that failed; their publications were stored locally.
    QList<ZRError> onlineUploadErrors() const;

    // --- Plug-in delegate

    void pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer) override;
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override;
    // A large import is stored in passes of this many records while its
    // other records are still being made: their temporaries are let go pass
    // by pass instead of all waiting for one pass at the end, and storing
    // starts while the reading goes on. After each pass the library's memory
    // lets go of the records nobody holds, so what a pass holds bounds the
    // import's memory (2,500 a pass held some 40 MB more than 1,000 on the
    // texlive corpus). Each pass costs a commit and a checkpoint of the
    // write-ahead log, which much smaller passes pay too often.
    static constexpr qsizetype storedPassSize = 1000;
    qsizetype saveBatchSize() const override;

protected:
    void init() override;

private:
    // What one save pass stored, and why it stored nothing when it failed.
    struct StoredPass {
        QList<std::shared_ptr<ZRPublication>> stored;
        qsizetype records = 0;
        ZRError error;
    };
    // What the save passes of one import stored so far.
    struct ImportTally {
        qsizetype records = 0;
        qsizetype stored = 0;
        ZRError error;
    };

    std::shared_ptr<ZRImporter> firstImporter(const std::function<bool(const ZRImporter&)>& test) const;
    // Stores the operations' publications in one transaction, all or none:
    // answers the stored ones to announce once it has committed, or none and
    // the reason when any record could not be stored or the commit failed.
    StoredPass storeFinishedOperations(
        const QList<std::shared_ptr<ZROperation>>& operations, const std::shared_ptr<ZRCollection>& target);
    // The error an import's observer is told: how many of its records could
    // not be stored, and why.
    ZRError importStoreError(const ImportTally& tally) const;
    // Hands the publications to the online service; answers those that must
    // be stored locally because the upload failed.
    QList<std::shared_ptr<ZROperation>> uploadFinishedOperations(
        const QList<std::shared_ptr<ZROperation>>& operations, const std::shared_ptr<ZRCollection>& target);
    QString fileMappingPath() const;
    // Lets the library's memory forget the stored records nobody holds.
    void releaseStoredRecords() const;
    // Stores one pass taken by a save, counts it in its run's tally and
    // announces it; on the storing queue.
    void storePass(const std::shared_ptr<ZROperation>& operation, QList<std::shared_ptr<ZROperation>> finished,
        quint64 run, const std::shared_ptr<ZRCollection>& target);
    // Waits until no pass is being stored.
    void waitForStoredPasses();

    mutable std::mutex m_fieldsMutex;
    std::shared_ptr<ZRCollection> m_targetCollection;
    QString m_fileMappingPath;
    QList<ZRError> m_onlineUploadErrors;
    // By run (ZRPluginController::runOfOperation), until the import's end is told.
    QHash<quint64, ImportTally> m_importTallies;
    // Passes are stored here, one at a time, in the order the saves took them.
    const ZRDispatchQueue m_storingQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomely.import.store"));
    std::mutex m_passMutex;
    std::condition_variable m_passDone;
    int m_passesInFlight = 0;

    // The mapping's one loading at a time.
    mutable std::mutex m_mappingMutex;
    mutable std::optional<QVariantMap> m_supportedFileTypes;
    mutable std::optional<QVariantMap> m_supportedMimeTypes;
};
