#include "ZRFoundation/import/zotero/ZRImporterZotero.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/import/ZRZoteroAPIClient.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::Zotero,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterZotero>(delegate); });

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterZotero", text);
}

// Equal texts, a missing one matching nothing.
bool sameText(const QString& a, const QString& b)
{
    return !a.isEmpty() && a == b;
}

bool sameFile(const ZRPDF& a, const ZRPDF& b)
{
    return sameText(a.uuid(), b.uuid()) || sameText(a.md5(), b.md5()) || sameText(a.original_path(), b.original_path())
        || sameText(a.fingerprint(), b.fingerprint());
}

} // namespace

QString ZRImporterZotero::className() const
{
    return QStringLiteral("ZRImporterZotero");
}

QString ZRImporterZotero::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationZotero");
}

QString ZRImporterZotero::name() const
{
    return QStringLiteral("Zotero Library");
}

QString ZRImporterZotero::shortName() const
{
    return QStringLiteral("Zotero");
}

QString ZRImporterZotero::dialogName() const
{
    return QStringLiteral("Zotero Library");
}

void ZRImporterZotero::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

ZRImportPanel ZRImporterZotero::openPanel()
{
    ZRImportPanel none;
    none.canChooseFiles = false;
    none.canChooseDirectories = false;
    none.allowsMultipleSelection = false;
    return none;
}

QString ZRImportOperationZotero::className() const
{
    return QStringLiteral("ZRImportOperationZotero");
}

void ZRImporterZotero::setConfiguration(const std::optional<ZRZoteroConfiguration>& configuration)
{
    const std::lock_guard lock(m_mutex);
    m_configuration = configuration;
}

std::shared_ptr<ZRZoteroAuthenticationController> ZRImporterZotero::OAuthController() const
{
    const std::lock_guard lock(m_mutex);
    return m_OAuthController;
}

std::shared_ptr<ZRImportObserver> ZRImporterZotero::observer() const
{
    const std::lock_guard lock(m_mutex);
    return m_observer;
}

// --- Starting

bool ZRImporterZotero::importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer)
{
    static_cast<void>(urls);
    resetPlugin();
    tellDelegateOfPreparation();
    openOAuthSheetWithObserver(observer);
    return true;
}

void ZRImporterZotero::openOAuthSheetWithObserver(const std::shared_ptr<ZRImportObserver>& observer)
{
    std::shared_ptr<ZRZoteroAuthenticationController> controller;
    std::optional<ZRZoteroConfiguration> configured;
    {
        const std::lock_guard lock(m_mutex);
        if (observer)
            m_observer = observer;
        controller = m_OAuthController;
        configured = m_configuration;
    }
    if (!controller) {
        const ZRZoteroConfiguration configuration = configured ? *configured : ZRZoteroConfiguration::current();
        if (!configuration.hasCredentials())
            return finishRun(ZRError::errorWithSender(className(), authenticationFailedCode,
                localized("Failed to authenticate with Zotero"),
                localized("The Zotero consumer key and secret are not configured."),
                localized("Set zotero_consumer_key and TOMELY_ZOTERO_CONSUMER_SECRET (or keep the secret in the "
                          "secret store).")));
        controller = ZRZoteroAuthenticationController::create(
            std::dynamic_pointer_cast<ZRImporterZotero>(shared_from_this()), configuration);
        const std::lock_guard lock(m_mutex);
        m_OAuthController = controller;
    }
    if (controller->accessToken())
        return zoteroAuthenticationControllerDidAuthenticate(controller->zoteroAccessToken());
    zr::performOnMainThread([controller] { controller->authorizeWithAuthenticationSheetModalForWindow(nullptr); });
}

// --- Sign-in results

void ZRImporterZotero::zoteroAuthenticationControllerDidAuthenticate(const std::optional<ZROAuth1Token>& token)
{
    static_cast<void>(token);
    if (const auto listener = observer())
        zr::performOnMainThread([listener] { listener->didUpdateImport(nullptr); });
    else
        zr::performOnMainThread([] {
            ZROAuthController::presentMessage(localized("The Zotero import has started"),
                localized("The import goes on in the background. Newly imported publications appear in the Last "
                          "Import collection. Depending on the size of your Zotero library, a complete import may "
                          "take a while."));
        });
    importZoteroDocuments();
}

void ZRImporterZotero::zoteroAuthenticationControllerDidFailToAuthenticate(const ZRError& error)
{
    ZRError failure = ZRError::errorWithSender(
        className(), authenticationFailedCode, localized("Failed to authenticate with Zotero"));
    if (!error.isNull())
        failure.setUnderlyingError(error);
    setLastErrors({});
    finishRun(failure);
}

void ZRImporterZotero::zoteroAuthenticationControllerWasCancelled()
{
    setLastErrors({});
    finishRun(ZRError::errorWithSender(className(), authenticationFailedCode, localized("The Zotero sign-in was cancelled")));
}

void ZRImporterZotero::OAuthControllerDidCompleteRequestForToken(
    ZROAuthController& controller, const std::optional<ZROAuth1Token>& requestToken, const ZRError& error)
{
    static_cast<void>(controller);
    if (!requestToken)
        zoteroAuthenticationControllerDidFailToAuthenticate(error);
}

// --- The run

void ZRImporterZotero::importZoteroDocuments()
{
    const auto controller = OAuthController();
    if (!controller)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_publicationMap.clear();
        m_pdfMap.clear();
        m_connectivityMap.clear();
        m_queueEvents = std::make_shared<ZRQueueEventBatch>();
    }
    const auto client = controller->client();
    const std::weak_ptr<ZRImporterZotero> weak = std::dynamic_pointer_cast<ZRImporterZotero>(shared_from_this());
    client->itemsForUserID(
        client->userID(),
        [weak](const QString& bibtex, const QString& itemKey, const ZRError& error) {
            if (const auto self = weak.lock())
                self->didReceiveItem(bibtex, itemKey, error);
        },
        [weak](const QByteArray& data, const QString& filename, const QString& itemKey, const QString& parent,
            const ZRError& error) {
            if (const auto self = weak.lock())
                self->didReceiveAttachment(data, filename, itemKey, parent, error);
        },
        [weak] {
            if (const auto self = weak.lock())
                self->didFinishListing();
        });
}

void ZRImporterZotero::appendError(const ZRError& error)
{
    ZRLogError(QStringLiteral("ERROR:\n%1").arg(error.debugDescription()));
    const std::lock_guard lock(m_mutex);
    addLastError(error);
}

void ZRImporterZotero::didReceiveItem(const QString& bibtex, const QString& itemKey, const ZRError& error)
{
    // A page or item the client could not read: the run goes on (or ends
    // with the listing), and the error stays for the caller.
    if (!error.isNull())
        return appendError(error);
    // Records are made and consolidated here, on the client's threads;
    // only the duplicate check and storing wait for the library.
    QList<std::shared_ptr<ZRPublication>> temporaries;
    for (const QVariantMap& entry : parseInBatch(bibtex))
        if (std::shared_ptr<ZRPublication> temporary = ZRImportOperationBibTeX::importBibTeXKeyedDictionary(entry, nullptr, true))
            temporaries.append(std::move(temporary));
    if (temporaries.isEmpty())
        return;
    storeInBatch([this, temporaries, itemKey](StoredBatch& batch) {
        for (const std::shared_ptr<ZRPublication>& temporary : temporaries)
            if (const std::shared_ptr<ZRPublication> publication = storePublication(temporary))
                batch.publications.append({itemKey, publication});
    });
}

namespace {

// The key of a text that holds one plain entry ("@type{key," at its start),
// empty for any other text: one with string macros, a preamble or a comment,
// whose reading could change the entries of the texts read with it.
QString plainEntryKey(const QString& bibtex)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*@\\s*[A-Za-z]+\\s*[{(]\\s*([^,\\s{}()]+)\\s*,"));
    static const QRegularExpression shared(QStringLiteral("@\\s*(string|preamble|comment)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (bibtex.contains(shared))
        return {};
    const QRegularExpressionMatch match = leading.match(bibtex);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QList<QVariantMap> ZRImporterZotero::parseInBatch(const QString& bibtex)
{
    const auto text = std::make_shared<WaitingText>();
    text->bibtex = bibtex;
    {
        const std::lock_guard lock(m_mutex);
        m_waitingTexts.append(text);
    }
    // The text is read by whoever holds the parse lock when it is taken next.
    const std::lock_guard parsing(m_parseMutex);
    if (!text->parsed) {
        QList<std::shared_ptr<WaitingText>> texts;
        {
            const std::lock_guard lock(m_mutex);
            texts.swap(m_waitingTexts);
        }
        parseTogether(texts);
    }
    return text->entries;
}

void ZRImporterZotero::parseTogether(const QList<std::shared_ptr<WaitingText>>& texts)
{
    QStringList bibtex;
    for (const std::shared_ptr<WaitingText>& text : texts)
        bibtex.append(text->bibtex);
    const QList<QList<QVariantMap>> entries = entriesOfTexts(bibtex);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        texts[i]->entries = entries.value(i);
        texts[i]->parsed = true;
    }
}

QList<QList<QVariantMap>> ZRImporterZotero::entriesOfTexts(const QStringList& texts)
{
    // Every reading starts a program, so texts of one plain entry each are
    // read in one go; the entries come back in their order, one per text, each
    // with the key its text starts with. Anything else (a text of its own
    // kind, a reading error, entries that do not line up) is read text by
    // text, as each would be read alone.
    QList<QList<QVariantMap>> entries(texts.size());
    QList<bool> read(texts.size(), false);
    QList<qsizetype> together;
    QStringList keys;
    QString joined;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString key = plainEntryKey(texts[i]);
        if (key.isEmpty())
            continue;
        together.append(i);
        keys.append(key);
        joined += texts[i] + QLatin1Char('\n');
    }
    if (together.size() > 1) {
        ZRError error;
        const QList<QVariantMap> all = BDSKBibTeXParser::itemsFromString(joined, &error);
        bool linedUp = error.isNull() && all.size() == together.size();
        for (qsizetype i = 0; linedUp && i < all.size(); ++i)
            linedUp = all[i].value(QStringLiteral("citekey")).toString() == keys[i];
        for (qsizetype i = 0; linedUp && i < all.size(); ++i) {
            entries[together[i]] = {all[i]};
            read[together[i]] = true;
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ZRError error;
        if (!read[i])
            entries[i] = BDSKBibTeXParser::itemsFromString(texts[i], &error);
    }
    return entries;
}

void ZRImporterZotero::storeInBatch(StoreStep step)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waitingSteps.append(std::move(step));
    }
    // The step is run by whoever holds the store lock when it is taken next:
    // this thread or one before it. Either way it is stored when this returns.
    const std::lock_guard storing(m_storeMutex);
    QList<StoreStep> steps;
    {
        const std::lock_guard lock(m_mutex);
        steps.swap(m_waitingSteps);
    }
    if (steps.isEmpty())
        return;
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return;
    StoredBatch batch;
    const bool committed = coordinator->immediateWriteTransaction([&] {
        for (const StoreStep& waiting : steps)
            waiting(batch);
        return true;
    });
    // Nothing of a batch that was rolled back is in the library: none of it
    // is linked at the end, and the run says so.
    if (!committed)
        return appendError(storeFailure(*coordinator));
    const std::lock_guard lock(m_mutex);
    for (const auto& [itemKey, publication] : batch.publications)
        m_publicationMap.insert(itemKey, publication);
    for (const StoredBatch::File& file : batch.files) {
        m_pdfMap.insert(file.itemKey, file.record);
        m_connectivityMap.insert(file.itemKey, file.parentItemKey);
    }
}

std::shared_ptr<ZRPublication> ZRImporterZotero::duplicateOf(const std::shared_ptr<ZRPublication>& publication) const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    const auto controller = coordinator ? std::dynamic_pointer_cast<ZRPublicationsController>(
                                              coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))
                                        : nullptr;
    if (!controller)
        return nullptr;
    auto found = controller->publicationsMatchingPublication(publication);
    if (found.isEmpty() && publication->doi().isEmpty() && publication->url().isEmpty())
        found = controller->publicationsWithTitle(publication->title());
    return found.isEmpty() ? nullptr : found.first();
}

void ZRImporterZotero::importPublication(const QVariantMap& entry, const QString& itemKey)
{
    const std::shared_ptr<ZRPublication> temporary
        = ZRImportOperationBibTeX::importBibTeXKeyedDictionary(entry, nullptr, true);
    const std::shared_ptr<ZRPublication> publication = temporary ? storePublication(temporary) : nullptr;
    if (!publication)
        return;
    const std::lock_guard lock(m_mutex);
    m_publicationMap.insert(itemKey, publication);
}

std::shared_ptr<ZRPublication> ZRImporterZotero::storePublication(const std::shared_ptr<ZRPublication>& temporary)
{
    // An item the library already has adds nothing, but its attachments go
    // to the library's publication.
    if (std::shared_ptr<ZRPublication> publication = duplicateOf(temporary))
        return publication;
    const auto store = ZRImportPublicationStore::storeForCoordinator(persistentLibraryStoreCoordinator());
    return store ? store->addPublicationToLibrary(temporary) : nullptr;
}

std::shared_ptr<ZRPDFsController> ZRImporterZotero::pdfsController() const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    return coordinator ? std::dynamic_pointer_cast<ZRPDFsController>(
                             coordinator->controllerOfClass(ZRPDFsController::controllerClassName))
                       : nullptr;
}

void ZRImporterZotero::didReceiveAttachment(const QByteArray& data, const QString& filename, const QString& itemKey,
    const QString& parentItemKey, const ZRError& error)
{
    if (!error.isNull())
        return appendError(error);
    if (itemKey.isEmpty() || !pdfsController())
        return;
    storeInBatch([this, data, filename, itemKey, parentItemKey](StoredBatch& batch) {
        if (const std::shared_ptr<ZRPDF> stored = storeAttachment(data, filename))
            batch.files.append({itemKey, stored, parentItemKey});
    });
}

std::shared_ptr<ZRPDF> ZRImporterZotero::storeAttachment(const QByteArray& data, const QString& filename)
{
    const auto controller = pdfsController();
    if (!controller)
        return nullptr;
    const std::shared_ptr<ZRPDF> temporary = controller->newPDFWithOriginalPath(filename, true);
    temporary->setIs_primary(true);
    const QString path = ZRFileController::sharedInstance()->proposedPathForPDF(*temporary, nullptr, true, false, true);
    if (path.isEmpty())
        return nullptr;
    if (!QFileInfo::exists(path)) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            appendError(ZRError::errorWithSender(className(), ZRHTTPErrorCannotWriteToFile,
                localized("The Zotero attachment could not be written to the library folder.")));
            return nullptr;
        }
    }
    temporary->setOriginal_path(path);
    temporary->setMime_type(zr::mimeTypeForExtension(QFileInfo(path).suffix()));
    const auto stored = std::dynamic_pointer_cast<ZRPDF>(controller->createPersistentCopy(temporary));
    if (stored)
        static_cast<void>(stored->full_path());
    return stored;
}

void ZRImporterZotero::didFinishListing()
{
    QList<std::pair<std::shared_ptr<ZRPDF>, std::shared_ptr<ZRPublication>>> links;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_connectivityMap.constBegin(); it != m_connectivityMap.constEnd(); ++it)
            links.append({m_pdfMap.value(it.key()), m_publicationMap.value(it.value())});
        m_publicationMap.clear();
        m_pdfMap.clear();
        m_connectivityMap.clear();
    }
    if (const auto coordinator = persistentLibraryStoreCoordinator(); coordinator && !links.isEmpty()) {
        const std::lock_guard storing(m_storeMutex);
        const bool committed = coordinator->immediateWriteTransaction([&] {
            for (const auto& [pdf, publication] : links)
                addPDFToPublication(pdf, publication);
            return true;
        });
        if (!committed)
            appendError(storeFailure(*coordinator));
    }
    std::shared_ptr<ZRQueueEventBatch> queueEvents;
    {
        const std::lock_guard lock(m_mutex);
        queueEvents.swap(m_queueEvents);
    }
    // Closed (its events written) before the run is reported finished.
    queueEvents.reset();
    finishRun();
}

ZRError ZRImporterZotero::storeFailure(const ZRPersistentStoreCoordinator& coordinator) const
{
    const ZRError error = coordinator.lastDatabaseError();
    return error.isNull() ? ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
                                localized("The Zotero items could not be stored in the library."))
                          : error;
}

void ZRImporterZotero::addPDFToPublication(
    const std::shared_ptr<ZRPDF>& pdf, const std::shared_ptr<ZRPublication>& publication)
{
    // A parent that could not be imported: the file stays in the library
    // folder with its record, attached to nothing.
    if (!pdf || !publication)
        return;
    const auto store = ZRImportPublicationStore::storeForCoordinator(persistentLibraryStoreCoordinator());
    const auto controller = pdfsController();
    if (!store || !controller)
        return;
    // Asked of the library, not of the publication's cached lists: files
    // attached a moment ago count too. A file the publication already has
    // (as primary or supplementary file) is not attached again; another one
    // becomes a supplementary file when there is a primary one.
    const auto attached = controller->allPDFsForPublication(publication);
    for (const std::shared_ptr<ZRPDF>& file : attached)
        if (file && sameFile(*file, *pdf))
            return;
    pdf->setIs_primary(!controller->primaryPDFForPublication(publication));
    if (store->addPDFToPublication(pdf, publication))
        publication->clearPDFCache();
}

void ZRImporterZotero::finishRun(const ZRError& error)
{
    if (!error.isNull()) {
        const std::lock_guard lock(m_mutex);
        addLastError(error);
    }
    const auto listener = observer();
    const std::shared_ptr<ZRPlugin> self = shared_from_this();
    zr::performOnMainThread([listener, self, error] {
        if (listener)
            return listener->didFinishImport(self);
        if (error.isNull())
            ZROAuthController::presentMessage(localized("Zotero import finished"),
                localized("Your Zotero library has been successfully imported. Newly imported publications can be "
                          "found in the Last Import collection."));
        else
            ZROAuthController::presentErrorAlert(error);
    });
}
