#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/import/mendeley/ZRMendeleyClient.h"

#include <QHash>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class ZRAuthor;
class ZRCollection;
class ZRPDF;
class ZRPublication;
class ZRPublicationsController;

// Imports the user's Mendeley library: signs in with OAuth 2 in the user's
// browser, reads every document page by page and makes each a publication of
// the library (or matches it to the publication an earlier import made of it,
// or to one with its DOI), makes one manual collection per folder with the
// folder tree and the folders' documents, and downloads each document's files
// into the library's file tree with their highlights, sticky notes and note.
//
// Documents are imported one after another on the serial queue
// "com.halvorsek.mendeley.import", page by page while the next page is
// fetched; the answers of the service arrive on the client's queue, where the
// paging is handled, and everything the library gets (documents, file records,
// annotations, collections) is written on the document queue, one writer that
// never holds up the paging. A downloaded file moves into the library's file
// tree as its download ends, outside that writer's transactions, and is on
// the disk before the write that records it is queued. The annotations are
// listed once per run and handed to each recorded file by its document.
// The observer hears didUpdateImport after the sign-in and after each
// document, and didFinishImport once per run, when the documents, the folders
// and every file and annotation are done, with every error of the run in
// lastErrors.
class ZRImporterMendeley : public ZRImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.mendeley");
    static inline const QString documentQueueLabel = QStringLiteral("com.halvorsek.mendeley.import");
    // The platform's general error domain (user cancelled 3072, file read 4).
    static inline const QString cocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
    static constexpr qint64 authenticationFailedCode = 1006;
    static constexpr qint64 userCancelledCode = 3072;
    static constexpr qint64 libraryReadFailedCode = 4;

    ZRImporterMendeley();

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    bool requiresInternetConnection() const override { return true; }
    void setupPlugin() override;
    void resetPlugin() override;
    // No file panel: nothing to choose.
    ZRImportPanel openPanel() override;
    // The file addresses are ignored; answers YES.
    bool importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer) override;
    // Stops the run going on when it is for that observer (any run, for
    // cancelRuns): nothing more is asked of the service, what has arrived is
    // still stored, and the run ends with ZROperationCancelledError among its
    // errors once the requests already sent have answered (a run still
    // signing in ends when the sign-in does).
    void cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer) override;
    void cancelRuns() override;

    // Tests give the sign-in their own configuration; by default the current one.
    void setConfiguration(const std::optional<ZROAuth2Configuration>& configuration);
    // How long a write that nothing waits for may wait for others to share its
    // commit; tests stretch it to see what would wait for it.
    static constexpr std::chrono::milliseconds defaultGatheringDelay{50};
    void setGatheringDelay(std::chrono::milliseconds delay);
    // The share of the documents imported so far in the current run.
    double progress() const;
    std::shared_ptr<ZRMendeleyClient> client() const;

    // The publication subtype of a Mendeley document type; the type follows from it.
    static qint64 publicationSubtypeForMendeleyDocumentType(const QString& type);
    // Among authors of one last name, the one whose given names agree with
    // the wanted name's (equal words, or an initial and a word it begins);
    // an exact match first. Null when none agrees.
    static std::shared_ptr<ZRAuthor> matchingAuthor(
        const QList<std::shared_ptr<ZRAuthor>>& candidates, const QVariantMap& wanted);

private:
    struct Run;
    struct DownloadedFile;

    void openOAuth2Browser(const std::shared_ptr<Run>& run);
    void mendeleyAuthenticationControllerDidAuthenticate(const std::shared_ptr<Run>& run);
    void mendeleyAuthenticationControllerDidFailToAuthenticate(const std::shared_ptr<Run>& run, const ZRError& error);
    void importMendeleyDocuments(const std::shared_ptr<Run>& run);
    // A page of documents; `total` is what the progress counts against.
    void importDocuments(const std::shared_ptr<Run>& run, const QJsonArray& documents, qint64 total);
    std::shared_ptr<ZRPublication> importDocument(const std::shared_ptr<Run>& run, const QJsonObject& document);
    void importAuthors(
        const std::shared_ptr<Run>& run, const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication);
    void importKeywords(const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication);
    void setContainer(
        const std::shared_ptr<Run>& run, const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication);
    void importFolders(const std::shared_ptr<Run>& run);
    void importCollections(const std::shared_ptr<Run>& run, const QJsonArray& folders);
    void fillCollection(const std::shared_ptr<Run>& run, const std::shared_ptr<ZRCollection>& collection,
        const QString& folderID);
    // Files and annotations of one document.
    void importPDFs(const std::shared_ptr<Run>& run, const std::shared_ptr<ZRPublication>& publication,
        const QString& documentID);
    void importFile(const std::shared_ptr<Run>& run, const QJsonObject& file, qsizetype index,
        const std::shared_ptr<ZRPublication>& publication);
    // Moves a download into the library's file tree, durably, outside any
    // transaction; answers its temporary record, or null (the file is gone).
    std::shared_ptr<ZRPDF> placeDownloadedFile(const std::shared_ptr<Run>& run, const QString& downloadPath,
        const QJsonObject& file, qsizetype index, const std::shared_ptr<ZRPublication>& publication);
    // Records a placed file; answers whether its piece of work is done (else
    // it ends when the annotations have come).
    bool recordDownloadedFile(const std::shared_ptr<Run>& run, const DownloadedFile& downloaded);
    void listAnnotations(const std::shared_ptr<Run>& run);
    // Hands the run's annotations to the files waiting for them; answers how many there were.
    int annotationsListed(const std::shared_ptr<Run>& run, QHash<QString, QJsonArray> byDocument);
    void importAnnotations(const QJsonArray& annotations, const std::shared_ptr<ZRPDF>& file,
        const std::shared_ptr<ZRPublication>& publication);

    // Writes to the library go to the document queue, which performs all
    // that wait in one write transaction; each answers how many pieces of
    // work it ended (they end after the commit). A write that nothing waits
    // for (a file's record, a folder's members) may wait the gathering delay
    // for others to share its commit: files come one by one. Any other write
    // is performed at once, with whatever has gathered.
    void queueWrite(const std::shared_ptr<Run>& run, std::function<int()> write, bool gather = false);
    void performWrites(const std::shared_ptr<Run>& run);
    void updateProgress(const std::shared_ptr<Run>& run, double progress);
    // Work under way in the run: the end is reported when the last piece ends.
    void beginWork(const std::shared_ptr<Run>& run);
    void endWork(const std::shared_ptr<Run>& run);
    void recordError(const std::shared_ptr<Run>& run, const ZRError& error);
    void cancelRun(const std::shared_ptr<Run>& run);
    // Whether the run was cancelled, as the client's page walks ask it.
    static ZRMendeleyClient::StopTest stopTest(const std::shared_ptr<Run>& run);
    // Ends the run at once (a sign-in that failed or was cancelled).
    void finishImportingWithError(const std::shared_ptr<Run>& run, const ZRError& error);
    void reportEnd(const std::shared_ptr<Run>& run);

    std::shared_ptr<ZRPublicationsController> publicationsController() const;
    template <class Controller> std::shared_ptr<Controller> controller() const;

    const ZRDispatchQueue m_documentQueue;
    // Downloaded files on their way into the library, side by side.
    const ZRDispatchQueue m_fileQueue;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRImportObserver> m_observer;
    std::optional<ZROAuth2Configuration> m_configuration;
    std::shared_ptr<ZRMendeleyClient> m_client;
    std::shared_ptr<Run> m_run;
    double m_progress = 0;
    std::chrono::milliseconds m_gatheringDelay = defaultGatheringDelay;
};

class ZRImportOperationMendeley : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;
    QString className() const override;
};
