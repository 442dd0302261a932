#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/import/zotero/ZRZoteroAuthenticationController.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class ZRPDF;
class ZRPDFsController;
class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRQueueEventBatch;

// Imports the user's Zotero library: signs in with OAuth 1.0a, reads every
// item through the Zotero API client, makes each regular item (in its BibTeX
// form) a publication of the library, downloads each PDF attachment into the
// library's file tree and attaches it to the publication of its parent item
// (the library's own publication when the item duplicates one). Collections
// are not imported. Every run ends with didFinishImport, failures with their
// error in lastErrors.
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
    // texts of one plain entry are read in one go.
    static QList<QList<QVariantMap>> entriesOfTexts(const QStringList& texts);

private:
    std::shared_ptr<ZRImportObserver> observer() const;
    // Ends the run: the error (when there is one) joins lastErrors and the
    // observer hears the end on the main thread.
    void finishRun(const ZRError& error = {});
    void appendError(const ZRError& error);
    std::shared_ptr<ZRPDFsController> pdfsController() const;
    // The library publication the entry duplicates: one sharing its DOI or
    // web address, else (when it has neither) its title.
    std::shared_ptr<ZRPublication> duplicateOf(const std::shared_ptr<ZRPublication>& publication) const;
    // The library publication made from (or duplicated by) a temporary one.
    std::shared_ptr<ZRPublication> storePublication(const std::shared_ptr<ZRPublication>& temporary);
    // The attachment written into the library folder and its stored record.
    std::shared_ptr<ZRPDF> storeAttachment(const QByteArray& data, const QString& filename);

    // What one batch stored; it joins the maps once the batch is committed.
    struct StoredBatch {
        struct File {
            QString itemKey;
            std::shared_ptr<ZRPDF> record;
            QString parentItemKey;
        };
        QList<std::pair<QString, std::shared_ptr<ZRPublication>>> publications;
        QList<File> files;
    };
    using StoreStep = std::function<void(StoredBatch& batch)>;
    // A BibTeX text waiting to be read, and its entries once read.
    struct WaitingText {
        QString bibtex;
        QList<QVariantMap> entries;
        bool parsed = false;
    };
    // The entries of one item's BibTeX, read together with the texts of
    // other items waiting at the same time (see parseTogether).
    QList<QVariantMap> parseInBatch(const QString& bibtex);
    void parseTogether(const QList<std::shared_ptr<WaitingText>>& texts);
    // Items and files reach the library in batches: the thread that takes
    // the store lock runs every step waiting by then in one transaction, so
    // the library is written and synced once a batch, not once a record.
    // The step is stored (or rolled back with its batch) when this returns.
    void storeInBatch(StoreStep step);
    ZRError storeFailure(const ZRPersistentStoreCoordinator& coordinator) const;

    mutable std::mutex m_mutex;
    // The client hands items and files over on up to ten threads at once;
    // they reach the library one at a time.
    std::mutex m_storeMutex;
    std::shared_ptr<ZRZoteroAuthenticationController> m_OAuthController;
    std::shared_ptr<ZRImportObserver> m_observer;
    std::optional<ZRZoteroConfiguration> m_configuration;
    // Under m_mutex, as are the changes to lastErrors during a run.
    QHash<QString, std::shared_ptr<ZRPublication>> m_publicationMap;
    QHash<QString, std::shared_ptr<ZRPDF>> m_pdfMap;
    QHash<QString, QString> m_connectivityMap;
    QList<StoreStep> m_waitingSteps;
    std::mutex m_parseMutex;
    QList<std::shared_ptr<WaitingText>> m_waitingTexts;
    // Open from the listing's start to its end: the background work the
    // stored records start is recorded in one write before the run finishes.
    std::shared_ptr<ZRQueueEventBatch> m_queueEvents;
};

class ZRImportOperationZotero : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;
    QString className() const override;
};
