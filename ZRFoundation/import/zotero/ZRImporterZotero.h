#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/import/zotero/ZRZoteroAuthenticationController.h"

#include <QHash>
#include <QVariantMap>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class ZRImportPublicationStore;
class ZRPDF;
class ZRPDFsController;
class ZRPersistentStoreCoordinator;
class ZRPublication;

// Imports the user's Zotero library: signs in with OAuth 1.0a, reads every
// item through the Zotero API client, makes each regular item (in its BibTeX
// form) a publication of the library, downloads each PDF attachment into the
// library's file tree and attaches it to the publication of its parent item
// (the library's own publication when the item duplicates one). Collections
// are not imported. Every run ends with didFinishImport, failures with their
// error in lastErrors (a cancelled run with ZROperationCancelledError).
class ZRImporterZotero : public ZRImporter, public ZRZoteroAuthenticationControllerDelegate {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.zotero");
    // A sign-in that failed or could not start.
    static constexpr qint64 authenticationFailedCode = 1006;

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QString shortName() const override;
    QString dialogName() const override;
    bool requiresInternetConnection() const override { return true; }
    void setupPlugin() override;
    // No file panel: nothing to choose.
    ZRImportPanel openPanel() override;

    // The file addresses are ignored; answers YES.
    bool importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer) override;

    void openOAuthSheetWithObserver(const std::shared_ptr<ZRImportObserver>& observer);
    void importZoteroDocuments();
    // Stops the run going on (or about to list the library): nothing more is
    // asked of the server, what has arrived is still stored, and the run ends
    // once the requests already sent have answered.
    void cancelImport();
    // The plug-in controller's cancel: cancelImport when the run going on is
    // for that observer (any run, for cancelRuns).
    void cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer) override;
    void cancelRuns() override;
    void importPublication(const QVariantMap& entry, const QString& itemKey);
    void addPDFToPublication(const std::shared_ptr<ZRPDF>& pdf, const std::shared_ptr<ZRPublication>& publication);

    void zoteroAuthenticationControllerDidAuthenticate(const std::optional<ZROAuth1Token>& token) override;
    void zoteroAuthenticationControllerDidFailToAuthenticate(const ZRError& error) override;
    void zoteroAuthenticationControllerWasCancelled() override;
    // A request token that could not be had ends the run.
    void OAuthControllerDidCompleteRequestForToken(ZROAuthController& controller,
        const std::optional<ZROAuth1Token>& requestToken, const ZRError& error) override;

    std::shared_ptr<ZRZoteroAuthenticationController> OAuthController() const;
    // Tests give the sign-in their own configuration; by default the current one.
    void setConfiguration(const std::optional<ZRZoteroConfiguration>& configuration);

    // Handlers of the API client (public for the tests of their edge cases).
    void didReceiveItem(const QString& bibtex, const QString& itemKey, const ZRError& error);
    void didReceiveAttachment(const QByteArray& data, const QString& filename, const QString& itemKey,
        const QString& parentItemKey, const ZRError& error);
    void didFinishListing();
    // The entries of each BibTeX text, as each text read alone gives them;
    // texts of one plain entry are read in one go (a run whose entries do not
    // line up is split in halves, down to texts read alone).
    static QList<QList<QVariantMap>> entriesOfTexts(const QStringList& texts);

private:
    std::shared_ptr<ZRImportObserver> observer() const;
    ZRError cancellation() const;
    // Ends the run: the error (when there is one) joins lastErrors and the
    // observer hears the end on the main thread.
    void finishRun(const ZRError& error = {});
    void appendError(const ZRError& error);
    std::shared_ptr<ZRPDFsController> pdfsController() const;
    // The library publication the entry duplicates: one sharing its DOI or
    // web address, else (when it has neither) its title.
    std::shared_ptr<ZRPublication> duplicateOf(const std::shared_ptr<ZRPublication>& publication) const;
    // The library publication made from (or duplicated by) a temporary one,
    // stored through `store` (nothing without one). `prepared`: the stored
    // copy made ahead while the batch was read (see
    // ZRImportPublicationStore::preparedCopyOfPublication), or none.
    std::shared_ptr<ZRPublication> storePublication(const std::shared_ptr<ZRImportPublicationStore>& store,
        const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared);
    // An attachment written under a hidden name in the folder of the name it
    // is to have, on the shared pool as soon as it arrives, so that its batch
    // finds it there (and flushes it to the disk); let go before its batch
    // took it over (a run given up), it removes the file.
    class StagedFile {
    public:
        static std::shared_ptr<StagedFile> write(const QByteArray& data, const QString& wantedPath);
        StagedFile(const StagedFile&) = delete;
        StagedFile& operator=(const StagedFile&) = delete;
        ~StagedFile();
        // Waits for the write: the hidden name, empty when it failed.
        QString hiddenPath() const;
        // The batch now answers for the file (renamed, kept or removed).
        void handOver();

    private:
        StagedFile() = default;
        void finish(const QString& hidden);

        mutable std::mutex m_lock;
        mutable std::condition_variable m_written;
        bool m_finished = false;
        bool m_handedOver = false;
        QString m_hidden;
    };
    // An item or file handed over by the client, waiting for the store.
    struct Arrival {
        QString itemKey;
        // An item: its BibTeX text.
        QString bibtex;
        // A file: its content, its parent item, its temporary record, the
        // name it is to have and its write under a hidden name.
        QByteArray data;
        QString parentItemKey;
        std::shared_ptr<ZRPDF> temporary;
        QString wantedPath;
        std::shared_ptr<StagedFile> staged;
        bool isFile = false;
        // What it holds in memory while it waits.
        qint64 size() const { return data.size() + bibtex.size() * qint64(sizeof(QChar)); }
    };
    // A file this run writes into the library folder, waiting for its record.
    struct WrittenFile {
        QString itemKey;
        QString parentItemKey;
        std::shared_ptr<ZRPDF> temporary;
        std::shared_ptr<StagedFile> staged;
        // Where its bytes are once written: first a hidden name of its own
        // beside the name it is to have, then its final name, once it is in
        // place. Empty while it is not written.
        QString path;
        // The name it is to have (another when that one is taken by then).
        QString wantedPath;
    };
    // Queues the arrival for the store and returns; the client's thread
    // waits only while too much waits already.
    void handOver(Arrival arrival);
    // On the store queue: stores what waits, a batch at a time, until
    // nothing does; the next batch is read while one is stored.
    void storeWaiting();
    // Up to a batch's worth of what waits; none when nothing does (and then,
    // when `mayEnd`, the store stops until something arrives).
    QList<Arrival> takeBatch(bool mayEnd);
    // A batch read and its files being put in place, ready to be stored.
    struct PreparedBatch;
    // The batch's texts read in one run of the reading program and made
    // temporary publications, and its files put in place (null without a
    // library): outside the transaction, beside the storing of the batch
    // before it.
    std::unique_ptr<PreparedBatch> prepareBatch(QList<Arrival> batch);
    // The batch's publications and file records stored in one transaction
    // once its files are in place: a crash loses at most the batch in flight.
    void storeBatch(PreparedBatch& prepared);
    // The file's temporary record and the name it is to have in the folder
    // where the library keeps it, its write started; NO (the reason kept)
    // when the library has no place for it.
    bool prepareAttachment(Arrival& file, const QString& filename);
    // Whether the file goes to the publication (NO when the publication has
    // the same file already), its primary flag set for it: primary when the
    // publication has no primary file yet.
    bool prepareToAttach(ZRPDF& pdf, const std::shared_ptr<ZRPublication>& publication) const;
    // The stored record of a file put in place; null, with the reason in
    // `error`, when the library refuses it.
    std::shared_ptr<ZRPDF> recordAttachment(const WrittenFile& file, ZRError* error);
    // On the store queue, once everything is stored: each file whose parent
    // item was not stored yet when its record was written goes to the
    // parent's publication (the others went to it with their first row).
    void linkFiles();
    ZRError storeFailure(const ZRPersistentStoreCoordinator& coordinator) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<ZRZoteroAuthenticationController> m_OAuthController;
    std::shared_ptr<ZRImportObserver> m_observer;
    std::optional<ZRZoteroConfiguration> m_configuration;
    // The run was cancelled: set by cancelImport, cleared when a run starts.
    bool m_cancelled = false;
    // Under m_mutex, as are the changes to lastErrors during a run.
    QHash<QString, std::shared_ptr<ZRPublication>> m_publicationMap;
    QHash<QString, std::shared_ptr<ZRPDF>> m_pdfMap;
    QHash<QString, QString> m_connectivityMap;
    // The client hands items and files over on up to ten threads at once;
    // they wait here (under m_mutex) and reach the library one batch at a
    // time on the store queue, which is asked to run while any wait.
    const ZRDispatchQueue m_storeQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.zotero.store"));
    QList<Arrival> m_arrivals;
    qint64 m_arrivalBytes = 0;
    bool m_storing = false;
    std::condition_variable m_storeRoom;
    // Open from the listing's start to its end.
    RunQueueEvents m_queueEvents;
};

class ZRImportOperationZotero : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;
    QString className() const override;
};
