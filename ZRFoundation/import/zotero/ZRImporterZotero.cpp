#include "ZRFoundation/import/zotero/ZRImporterZotero.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/foundation/Paths.h"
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
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <future>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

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

// A batch stores at most this many items and files, and this much of their
// content, in one transaction: a crash loses at most the batch in flight and
// the library's write lock is never held for long.
constexpr qsizetype maximumBatchRecords = 500;
constexpr qint64 maximumBatchBytes = 64 * 1024 * 1024;
// The client's threads wait while this much waits to be stored (besides the
// two batches the store works on: one stored, the next one read), so a
// large library is never held in memory whole.
constexpr qsizetype maximumWaitingRecords = 2000;
constexpr qint64 maximumWaitingBytes = 128 * 1024 * 1024;
// A batch's records are made in parts of at least this many items, at most
// this many parts at once.
constexpr qsizetype smallestPart = 16;
constexpr qsizetype mostParts = 4;

// Names tried for one file before giving up, should other writers keep
// taking them.
constexpr int maximumNameAttempts = 16;

// Renames without ever replacing what already has the new name.
bool renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that kind of rename: a second link is refused a
    // taken name too.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

// Where a batch's files ended up: each one's final path (empty for one not
// renamed); done once every written one is in place and its folder synced.
struct Placement {
    QStringList paths;
    bool done = false;
};

// Writes the content under a new hidden name in the folder of the name it is
// to have (the rename to that is then atomic); empty when it cannot be
// written. Its batch flushes it to the disk with the batch's other files.
QString writeHidden(const QByteArray& data, const QString& wanted)
{
    const QString folder = QFileInfo(wanted).absolutePath();
    QFile out;
    for (int attempt = 0; attempt < maximumNameAttempts && !out.isOpen(); ++attempt) {
        out.setFileName(folder
            + QStringLiteral("/.import-%1.part")
                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!out.isOpen() || out.write(data) != data.size() || !out.flush()) {
        if (out.isOpen())
            out.remove();
        return {};
    }
    return out.fileName();
}

// Puts a batch's written files (hidden name, wanted path) in place: their
// bytes are flushed to the disk together (one flush per file as it arrived
// cost a journal commit each and held up the library's own writes
// meanwhile), then each is renamed to its wanted name (the first free variant
// of it, should that be taken by now; nothing is replaced), then each folder
// is synced once. Only then does a name the library uses point at the file,
// and at all of it. A file that could not be written (no hidden name) is left
// out; any other failure stops the placing.
Placement placeOnDisk(const QList<std::pair<QString, QString>>& files)
{
    Placement placement;
    placement.paths.resize(files.size());
    QStringList written;
    for (const auto& [hidden, wanted] : files)
        if (!hidden.isEmpty())
            written.append(hidden);
    if (!zr::syncEachToDisk(written, true))
        return placement;
    QSet<QString> folders;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& hidden = files[i].first;
        if (hidden.isEmpty())
            continue;
        const QFileInfo wanted(files[i].second);
        const QString folder = wanted.absolutePath();
        for (int attempt = 1; placement.paths[i].isEmpty(); ++attempt) {
            const QString path = folder + u'/' + zr::uniqueFilename(wanted.fileName(), folder);
            if (renameWithoutReplacing(hidden, path))
                placement.paths[i] = path;
            else if (errno != EEXIST || attempt == maximumNameAttempts)
                return placement;
        }
        folders.insert(folder);
    }
    if (!zr::syncEachToDisk(folders.values(), false))
        return placement;
    placement.done = true;
    return placement;
}

bool sameFile(const ZRPDF& a, const ZRPDF& b)
{
    return sameText(a.uuid(), b.uuid()) || sameText(a.md5(), b.md5()) || sameText(a.original_path(), b.original_path())
        || sameText(a.fingerprint(), b.fingerprint());
}

} // namespace

// --- Attachments written as they arrive

std::shared_ptr<ZRImporterZotero::StagedFile> ZRImporterZotero::StagedFile::write(
    const QByteArray& data, const QString& wantedPath)
{
    const std::shared_ptr<StagedFile> staged(new StagedFile);
    ZRDispatchQueue::global().async([staged, data, wantedPath] { staged->finish(writeHidden(data, wantedPath)); });
    return staged;
}

ZRImporterZotero::StagedFile::~StagedFile()
{
    // Nobody can wait for it any more; only a file the batch never took is
    // removed, once its write is over.
    if (m_handedOver)
        return;
    const QString hidden = hiddenPath();
    if (!hidden.isEmpty())
        QFile::remove(hidden);
}

QString ZRImporterZotero::StagedFile::hiddenPath() const
{
    std::unique_lock lock(m_lock);
    m_written.wait(lock, [this] { return m_finished; });
    return m_hidden;
}

void ZRImporterZotero::StagedFile::handOver()
{
    const std::lock_guard lock(m_lock);
    m_handedOver = true;
}

void ZRImporterZotero::StagedFile::finish(const QString& hidden)
{
    {
        const std::lock_guard lock(m_lock);
        m_hidden = hidden;
        m_finished = true;
    }
    m_written.notify_all();
}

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
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = false;
    }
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
    bool cancelled = false;
    {
        const std::lock_guard lock(m_mutex);
        m_publicationMap.clear();
        m_pdfMap.clear();
        m_connectivityMap.clear();
        cancelled = m_cancelled;
    }
    if (cancelled)
        return finishRun(cancellation());
    m_queueEvents.open();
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
    // Cancelled while the listing was being started: cancelImport may have
    // found nothing to stop yet.
    {
        const std::lock_guard lock(m_mutex);
        cancelled = m_cancelled;
    }
    if (cancelled)
        client->cancelListings();
}

void ZRImporterZotero::cancelImport()
{
    std::shared_ptr<ZRZoteroAuthenticationController> controller;
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        controller = m_OAuthController;
    }
    if (controller)
        controller->client()->cancelListings();
}

void ZRImporterZotero::cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!observer || m_observer != observer)
            return;
    }
    cancelImport();
}

void ZRImporterZotero::cancelRuns()
{
    cancelImport();
}

ZRError ZRImporterZotero::cancellation() const
{
    return ZRError::errorWithSender(className(), ZROperationCancelledError, localized("The Zotero import was cancelled."));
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
    Arrival item;
    item.itemKey = itemKey;
    item.bibtex = bibtex;
    handOver(std::move(item));
}

void ZRImporterZotero::didReceiveAttachment(const QByteArray& data, const QString& filename, const QString& itemKey,
    const QString& parentItemKey, const ZRError& error)
{
    if (!error.isNull())
        return appendError(error);
    if (itemKey.isEmpty() || !pdfsController())
        return;
    Arrival file;
    file.itemKey = itemKey;
    file.data = data;
    file.parentItemKey = parentItemKey;
    file.isFile = true;
    if (prepareAttachment(file, filename))
        handOver(std::move(file));
}

void ZRImporterZotero::handOver(Arrival arrival)
{
    const qint64 size = arrival.size();
    std::unique_lock lock(m_mutex);
    // One arrival larger than the bound still passes, alone.
    m_storeRoom.wait(lock, [&] {
        return m_arrivals.isEmpty()
            || (m_arrivals.size() < maximumWaitingRecords && m_arrivalBytes + size <= maximumWaitingBytes);
    });
    m_arrivals.append(std::move(arrival));
    m_arrivalBytes += size;
    if (std::exchange(m_storing, true))
        return;
    lock.unlock();
    const std::weak_ptr<ZRImporterZotero> weak = std::dynamic_pointer_cast<ZRImporterZotero>(shared_from_this());
    m_storeQueue.async([weak] {
        if (const auto self = weak.lock())
            self->storeWaiting();
    });
}

QList<ZRImporterZotero::Arrival> ZRImporterZotero::takeBatch(bool mayEnd)
{
    QList<Arrival> batch;
    {
        const std::lock_guard lock(m_mutex);
        qint64 size = 0;
        while (!m_arrivals.isEmpty() && batch.size() < maximumBatchRecords
            && (batch.isEmpty() || size + m_arrivals.constFirst().size() <= maximumBatchBytes)) {
            size += m_arrivals.constFirst().size();
            batch.append(m_arrivals.takeFirst());
        }
        m_arrivalBytes -= size;
        if (batch.isEmpty()) {
            if (mayEnd)
                m_storing = false;
            return batch;
        }
    }
    m_storeRoom.notify_all();
    return batch;
}

void ZRImporterZotero::storeWaiting()
{
    std::future<std::unique_ptr<PreparedBatch>> next;
    for (;;) {
        std::unique_ptr<PreparedBatch> current;
        if (next.valid()) {
            current = next.get();
        } else {
            QList<Arrival> batch = takeBatch(true);
            if (batch.isEmpty())
                return;
            current = prepareBatch(std::move(batch));
        }
        // The batch after it is read while this one is stored.
        if (QList<Arrival> following = takeBatch(false); !following.isEmpty()) {
            next = std::async(std::launch::async,
                [this, following = std::move(following)]() mutable { return prepareBatch(std::move(following)); });
        }
        if (current)
            storeBatch(*current);
    }
}

struct ZRImporterZotero::PreparedBatch {
    struct Record {
        QString itemKey;
        std::shared_ptr<ZRPublication> temporary;
        // Its stored copy, made while the batch is read.
        std::shared_ptr<ZRPublication> copy;
    };
    QList<Record> temporaries;
    QList<WrittenFile> written;
    std::future<Placement> placing;
    // What the records are stored through.
    std::shared_ptr<ZRImportPublicationStore> store;
};

std::unique_ptr<ZRImporterZotero::PreparedBatch> ZRImporterZotero::prepareBatch(QList<Arrival> batch)
{
    // Without a library nothing is placed; the files already written go
    // with the arrivals that staged them.
    if (!persistentLibraryStoreCoordinator())
        return nullptr;
    // Read and made outside the transaction, so the library's write lock
    // is held only for the writes.
    QStringList texts;
    QStringList itemKeys;
    auto prepared = std::make_unique<PreparedBatch>();
    // A file must be whole on the disk, under its final name, before the row
    // naming it is committed: the batch's files are written under hidden
    // names as they arrive, then synced together, renamed and each folder
    // synced once, beside the reading and storing of its publications; their
    // records are made, and the batch committed, only once they are in place.
    for (const Arrival& arrival : std::as_const(batch)) {
        if (arrival.isFile) {
            prepared->written.append(
                {arrival.itemKey, arrival.parentItemKey, arrival.temporary, arrival.staged, {}, arrival.wantedPath});
        } else {
            texts.append(arrival.bibtex);
            itemKeys.append(arrival.itemKey);
        }
    }
    if (texts.isEmpty() && prepared->written.isEmpty())
        return nullptr;
    QList<std::pair<std::shared_ptr<StagedFile>, QString>> staged;
    for (const WrittenFile& file : std::as_const(prepared->written))
        staged.append({file.staged, file.wantedPath});
    prepared->placing = std::async(std::launch::async, [staged = std::move(staged)] {
        QList<std::pair<QString, QString>> files;
        for (const auto& [file, wanted] : staged)
            files.append({file->hiddenPath(), wanted});
        return placeOnDisk(files);
    });
    // The texts are read while the files are put in place, in one run of
    // the reading program; a large batch's records are then made in parts
    // at once: the store waits for this batch as soon as it has stored the
    // one before, and a batch that grew while that one was stored would
    // otherwise take longer to make than its predecessor took to store.
    const QList<QList<QVariantMap>> entries = entriesOfTexts(texts);
    prepared->store = ZRImportPublicationStore::storeForCoordinator(persistentLibraryStoreCoordinator());
    const std::shared_ptr<ZRImportPublicationStore>& store = prepared->store;
    const auto makePart = [&entries, &itemKeys, &store](qsizetype from, qsizetype to) {
        QList<PreparedBatch::Record> records;
        for (qsizetype i = from; i < to; ++i) {
            for (const QVariantMap& entry : entries[i]) {
                if (std::shared_ptr<ZRPublication> temporary
                    = ZRImportOperationBibTeX::importBibTeXKeyedDictionary(entry, nullptr, true)) {
                    std::shared_ptr<ZRPublication> copy = store ? store->preparedCopyOfPublication(temporary) : nullptr;
                    records.append({itemKeys[i], std::move(temporary), std::move(copy)});
                }
            }
        }
        return records;
    };
    const qsizetype parts = std::clamp<qsizetype>(entries.size() / smallestPart, 1, mostParts);
    const auto boundary = [&](qsizetype part) { return entries.size() * part / parts; };
    std::vector<std::future<QList<PreparedBatch::Record>>> laterParts;
    for (qsizetype part = 1; part < parts; ++part)
        laterParts.push_back(std::async(std::launch::async, makePart, boundary(part), boundary(part + 1)));
    prepared->temporaries = makePart(0, boundary(1));
    for (std::future<QList<PreparedBatch::Record>>& part : laterParts)
        prepared->temporaries.append(part.get());
    return prepared;
}

void ZRImporterZotero::storeBatch(PreparedBatch& prepared)
{
    QList<WrittenFile>& written = prepared.written;
    std::future<Placement>& placing = prepared.placing;
    const QList<PreparedBatch::Record>& temporaries = prepared.temporaries;
    // Every file in the list is one this batch made; nothing else goes.
    const auto removeWritten = [&written] {
        for (const WrittenFile& file : std::as_const(written))
            if (!file.path.isEmpty())
                QFile::remove(file.path);
    };
    qsizetype unwritten = 0;
    const auto takePlacement = [&] {
        const Placement placement = placing.get();
        for (qsizetype i = 0; i < written.size(); ++i) {
            // From here the batch answers for the file, under whichever name.
            written[i].staged->handOver();
            // Written by now: the placing waited for every file.
            const QString hidden = written[i].staged->hiddenPath();
            written[i].path = placement.paths[i].isEmpty() ? hidden : placement.paths[i];
            if (hidden.isEmpty())
                ++unwritten;
            if (placement.paths[i].isEmpty())
                continue;
            written[i].temporary->setOriginal_path(placement.paths[i]);
            // Named inside the library folder from its first row: a record
            // with only its original path is repaired (written again) the
            // first time its file is looked for.
            const QString library = ZRFileController::sharedInstance()->libraryPathForPDF(written[i].temporary.get());
            if (zr::pathIsInsideFolder(placement.paths[i], library))
                written[i].temporary->setPath(zr::pathRelativeToDirectory(placement.paths[i], library));
        }
        return placement.done;
    };
    bool filesPlaced = true;
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator) {
        takePlacement();
        return removeWritten();
    }

    QList<std::pair<QString, std::shared_ptr<ZRPublication>>> publications;
    struct Recorded {
        const WrittenFile* file;
        std::shared_ptr<ZRPDF> record;
        // Its parent's publication, when known by now: the file went to it
        // (or stays with nothing, as the file is there already) with its
        // first row, instead of with a second write at the end.
        std::shared_ptr<ZRPublication> parent;
    };
    QList<Recorded> records;
    // A file placed in the library folder whose record the library refuses
    // would be named by no record: the whole batch is rolled back instead,
    // its files removed, and the refusal reported.
    ZRError refusal;
    bool allRecorded = true;
    const bool committed = coordinator->immediateWriteTransaction([&] {
        for (const PreparedBatch::Record& record : std::as_const(temporaries))
            if (const std::shared_ptr<ZRPublication> publication
                = storePublication(prepared.store, record.temporary, record.copy))
                publications.append({record.itemKey, publication});
        filesPlaced = takePlacement();
        if (filesPlaced && !written.isEmpty()) {
            QHash<QString, std::shared_ptr<ZRPublication>> stored;
            {
                const std::lock_guard lock(m_mutex);
                for (const WrittenFile& file : std::as_const(written))
                    if (const auto found = m_publicationMap.constFind(file.parentItemKey);
                        found != m_publicationMap.cend())
                        stored.insert(file.parentItemKey, *found);
            }
            for (const auto& [itemKey, publication] : std::as_const(publications))
                stored.insert(itemKey, publication);
            for (const WrittenFile& file : std::as_const(written)) {
                if (file.path.isEmpty())
                    continue;
                const std::shared_ptr<ZRPublication> parent = stored.value(file.parentItemKey);
                if (parent && prepareToAttach(*file.temporary, parent))
                    file.temporary->setObject_id(parent->uuid());
                const std::shared_ptr<ZRPDF> record = recordAttachment(file, &refusal);
                if (!record) {
                    allRecorded = false;
                    return false;
                }
                records.append({&file, record, parent});
            }
        }
        return true;
    });
    if (placing.valid())
        filesPlaced = takePlacement();
    for (qsizetype i = 0; i < unwritten; ++i)
        appendError(ZRError::errorWithSender(className(), ZRHTTPErrorCannotWriteToFile,
            localized("The Zotero attachment could not be written to the library folder.")));
    if (!filesPlaced) {
        appendError(ZRError::errorWithSender(className(), ZRHTTPErrorCannotWriteToFile,
            localized("The Zotero attachments could not be written to the library folder.")));
        removeWritten();
    }
    // Nothing of a batch that was rolled back is in the library: none of it
    // is linked at the end, its files are not kept, and the run says so.
    // (A batch rolled back on purpose answers YES: its rollback succeeded.)
    if (!committed || !allRecorded) {
        removeWritten();
        return appendError(allRecorded ? storeFailure(*coordinator) : refusal);
    }
    const std::lock_guard lock(m_mutex);
    for (const auto& [itemKey, publication] : std::as_const(publications))
        m_publicationMap.insert(itemKey, publication);
    for (const Recorded& recorded : std::as_const(records)) {
        m_pdfMap.insert(recorded.file->itemKey, recorded.record);
        if (recorded.parent)
            recorded.parent->clearPDFCache();
        else
            m_connectivityMap.insert(recorded.file->itemKey, recorded.file->parentItemKey);
    }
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

// Reads the plain texts at the positions in one run of the reading program.
// The entries must come back one per text, in their order, each with the key
// its text starts with; when they do not (a reading error, a text whose
// entry swallows the next), each half is read the same way, down to a text
// read alone, so a few bad texts cost a few more runs, not one run a text.
void readTogether(const QStringList& texts, const QStringList& keys, QList<qsizetype> positions,
    QList<QList<QVariantMap>>& entries)
{
    if (positions.size() == 1) {
        entries[positions.first()] = BDSKBibTeXParser::itemsFromString(texts[positions.first()], nullptr);
        return;
    }
    QString joined;
    for (const qsizetype i : std::as_const(positions))
        joined += texts[i] + QLatin1Char('\n');
    ZRError error;
    const QList<QVariantMap> all = BDSKBibTeXParser::itemsFromString(joined, &error);
    bool linedUp = error.isNull() && all.size() == positions.size();
    for (qsizetype i = 0; linedUp && i < all.size(); ++i)
        linedUp = all[i].value(QStringLiteral("citekey")).toString() == keys[positions[i]];
    if (linedUp) {
        for (qsizetype i = 0; i < all.size(); ++i)
            entries[positions[i]] = {all[i]};
        return;
    }
    const qsizetype half = positions.size() / 2;
    readTogether(texts, keys, positions.first(half), entries);
    readTogether(texts, keys, positions.sliced(half), entries);
}

} // namespace

QList<QList<QVariantMap>> ZRImporterZotero::entriesOfTexts(const QStringList& texts)
{
    // Every reading starts a program, so texts of one plain entry each are
    // read in one go. Any other text is read alone, as it would be.
    QList<QList<QVariantMap>> entries(texts.size());
    QStringList keys(texts.size());
    QList<qsizetype> together;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        keys[i] = plainEntryKey(texts[i]);
        if (keys[i].isEmpty())
            entries[i] = BDSKBibTeXParser::itemsFromString(texts[i], nullptr);
        else
            together.append(i);
    }
    if (!together.isEmpty())
        readTogether(texts, keys, together, entries);
    return entries;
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
    const std::shared_ptr<ZRPublication> publication = temporary
        ? storePublication(
            ZRImportPublicationStore::storeForCoordinator(persistentLibraryStoreCoordinator()), temporary, nullptr)
        : nullptr;
    if (!publication)
        return;
    const std::lock_guard lock(m_mutex);
    m_publicationMap.insert(itemKey, publication);
}

std::shared_ptr<ZRPublication> ZRImporterZotero::storePublication(
    const std::shared_ptr<ZRImportPublicationStore>& store, const std::shared_ptr<ZRPublication>& temporary,
    const std::shared_ptr<ZRPublication>& prepared)
{
    // An item the library already has adds nothing, but its attachments go
    // to the library's publication.
    if (std::shared_ptr<ZRPublication> publication = duplicateOf(temporary))
        return publication;
    return store ? store->addPreparedPublicationToLibrary(temporary, prepared) : nullptr;
}

std::shared_ptr<ZRPDFsController> ZRImporterZotero::pdfsController() const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    return coordinator ? std::dynamic_pointer_cast<ZRPDFsController>(
                             coordinator->controllerOfClass(ZRPDFsController::controllerClassName))
                       : nullptr;
}

bool ZRImporterZotero::prepareAttachment(Arrival& file, const QString& filename)
{
    const auto controller = pdfsController();
    if (!controller)
        return false;
    file.temporary = controller->newPDFWithOriginalPath(filename, true);
    file.temporary->setIs_primary(true);
    ZRError refusal;
    const QString path
        = ZRFileController::sharedInstance()->proposedPathForPDF(*file.temporary, nullptr, true, false, true, &refusal);
    if (path.isEmpty()) {
        appendError(refusal);
        return false;
    }
    file.wantedPath = path;
    file.temporary->setMime_type(zr::mimeTypeForExtension(QFileInfo(path).suffix()));
    file.staged = StagedFile::write(file.data, path);
    return true;
}

std::shared_ptr<ZRPDF> ZRImporterZotero::recordAttachment(const WrittenFile& file, ZRError* error)
{
    const auto controller = pdfsController();
    ZRError refusal;
    const auto stored = controller
        ? std::dynamic_pointer_cast<ZRPDF>(controller->createPersistentCopy(file.temporary, {}, &refusal))
        : nullptr;
    if (!stored)
        zrSetError(error,
            refusal.isNull() ? ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
                                   localized("The Zotero items could not be stored in the library."))
                             : refusal);
    return stored;
}

void ZRImporterZotero::didFinishListing()
{
    // Every item and file has been handed over by now: once the store queue
    // has taken them all, the files go to their publications.
    m_storeQueue.sync([this] { linkFiles(); });
    // Closed (its events written) before the run is reported finished.
    m_queueEvents.close();
    bool cancelled = false;
    {
        const std::lock_guard lock(m_mutex);
        cancelled = m_cancelled;
    }
    finishRun(cancelled ? cancellation() : ZRError());
}

void ZRImporterZotero::linkFiles()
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
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator || links.isEmpty())
        return;
    const bool committed = coordinator->immediateWriteTransaction([&] {
        for (const auto& [pdf, publication] : links)
            addPDFToPublication(pdf, publication);
        return true;
    });
    if (!committed)
        appendError(storeFailure(*coordinator));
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
    if (store && prepareToAttach(*pdf, publication) && store->addPDFToPublication(pdf, publication))
        publication->clearPDFCache();
}

bool ZRImporterZotero::prepareToAttach(ZRPDF& pdf, const std::shared_ptr<ZRPublication>& publication) const
{
    const auto controller = pdfsController();
    if (!controller)
        return false;
    // Asked of the library, not of the publication's cached lists: files
    // attached a moment ago count too. A file the publication already has
    // (as primary or supplementary file) is not attached again; another one
    // becomes a supplementary file when there is a primary one among them.
    bool hasPrimary = false;
    for (const std::shared_ptr<ZRPDF>& file : controller->allPDFsForPublication(publication)) {
        if (file && sameFile(*file, pdf))
            return false;
        hasPrimary = hasPrimary || (file && file->is_primary());
    }
    pdf.setIs_primary(!hasPrimary);
    return true;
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
