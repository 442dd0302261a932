/*
 * Carries one import from the sheet to the queued operations. importFileURLs keeps the observer
 * and opens the sheet, import schedules the download, and the download's callbacks move the
 * sheet's state on until downloadDidFinish hands the bytes to the BibTeX parser. These steps run
 * on different threads, so the state changes only through changeState, under m_stateMutex. The
 * sheet ends with 1 when the data was handed over; with another code the delegate hears that
 * nothing was scheduled.
 */
#include "ZRFoundation/import/citeulike/ZRImporterCiteULike.h"

#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/files/web/ZRDownloadOperation.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace {

// Runs while static objects are initialised. The registry is a local static of a function, so it
// exists by then whatever the order of the source files. The importer itself is made later, when
// loadPlugins calls the factory.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::CiteULike,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterCiteULike>(delegate); });

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterCiteULike", text);
}

// Guards only the pointer below, which all importers share; the presenter's methods are called
// after it is released.
std::mutex presenterMutex;
std::shared_ptr<ZRCiteULikeSheetPresenter> installedPresenter;

} // namespace

// Hears the library's download for the importer, which it does not keep alive.
class ZRImporterCiteULike::DownloadObserver : public ZRDownloadOperationObserver {
public:
    explicit DownloadObserver(const std::weak_ptr<ZRImporterCiteULike>& importer)
        : m_importer(importer)
    {
    }
    void downloadOperationDidStart(const std::shared_ptr<ZRDownloadOperation>&) override
    {
        // The locked pointer keeps the importer alive for the length of the call; once the
        // importer is gone, the event is dropped.
        if (const auto importer = m_importer.lock())
            importer->downloadDidStart();
    }
    void downloadOperationDidProgress(const std::shared_ptr<ZRDownloadOperation>& operation) override
    {
        // The progress is read from the observed kind of operation; for another kind the cast
        // gives null and the sheet keeps its last value.
        const auto observed = std::dynamic_pointer_cast<ZRObservedDownloadOperation>(operation);
        if (const auto importer = m_importer.lock(); importer && observed)
            importer->downloadDidProgress(observed->progress());
    }
    void downloadOperationDidFail(const std::shared_ptr<ZRDownloadOperation>&) override
    {
        if (const auto importer = m_importer.lock())
            importer->downloadDidFail();
    }
    void downloadOperationDidFinish(const std::shared_ptr<ZRDownloadOperation>& operation) override
    {
        if (const auto importer = m_importer.lock())
            importer->downloadDidFinish(operation->data());
    }

private:
    std::weak_ptr<ZRImporterCiteULike> m_importer;
};

void ZRImporterCiteULike::setSheetPresenter(std::shared_ptr<ZRCiteULikeSheetPresenter> presenter)
{
    const std::lock_guard lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

std::shared_ptr<ZRCiteULikeSheetPresenter> ZRImporterCiteULike::presenter()
{
    // The caller gets its own reference, so a presenter replaced meanwhile lives until the caller
    // is done with it.
    const std::lock_guard lock(presenterMutex);
    return installedPresenter;
}

ZRImporterCiteULike::ZRImporterCiteULike() = default;

QString ZRImporterCiteULike::className() const
{
    return QStringLiteral("ZRImporterCiteULike");
}

QString ZRImporterCiteULike::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationCiteULike");
}

QString ZRImporterCiteULike::name() const
{
    return QStringLiteral("CiteULike Library");
}

QString ZRImporterCiteULike::shortName() const
{
    return QStringLiteral("CiteULike");
}

QString ZRImporterCiteULike::dialogName() const
{
    return localized("CiteULike Library");
}

void ZRImporterCiteULike::setupPlugin()
{
    ZRImporterBibTeX::setupPlugin();
    // Set after the base class's set-up, so that this identifier is the one that stands.
    setIdentifier(importerIdentifier);
}

void ZRImporterCiteULike::init()
{
    ZRImporterBibTeX::init();
    operationQueue()->setMaxConcurrentOperationCount(2);
}

QString ZRImporterCiteULike::reimportMessage()
{
    return localized("Are you sure you wish to import your CiteULike library again?");
}

QString ZRImporterCiteULike::reimportInformativeText()
{
    return localized("Tomely cannot yet recognise the records it imported from CiteULike before, so importing the "
                     "library again may add duplicates. Do you want to continue?");
}

QUrl ZRImporterCiteULike::libraryAddressForUser(const QString& userName)
{
    // Slashes and spaces are escaped too, so the name stays one path segment: "a b/c" becomes
    // "a%20b%2Fc" and the path "/bibtex/user/a%20b%2Fc/".
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(userName));
    return QUrl(zr::web::serviceAddress(zr::web::configuredValueOr(hostKey, defaultHost),
                    QStringLiteral("/bibtex/user/") + escaped + u'/'),
        QUrl::StrictMode);
}

// --- The sheet

std::shared_ptr<ZRImportObserver> ZRImporterCiteULike::keptObserver() const
{
    const std::lock_guard lock(m_stateMutex);
    // Null once the observer is gone, as it is held weakly.
    return m_observer.lock();
}

ZRCiteULikeSheetState ZRImporterCiteULike::sheetState() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_state;
}

// The change runs with m_stateMutex held, and the mutex is not recursive: a change that called
// sheetState, keptObserver or changeState would deadlock. The presenter gets a copy after the lock
// is released, so it may call back into the importer.
void ZRImporterCiteULike::changeState(const std::function<void(ZRCiteULikeSheetState&)>& change)
{
    ZRCiteULikeSheetState changed;
    {
        const std::lock_guard lock(m_stateMutex);
        change(m_state);
        changed = m_state;
    }
    if (const auto shown = presenter())
        shown->sheetStateDidChange(changed);
}

bool ZRImporterCiteULike::importFileURLs(const QList<QUrl>&, const std::shared_ptr<ZRImportObserver>& observer)
{
    // Clears what an earlier import left on the sheet. It takes the state lock itself, so it must
    // stay outside the block below.
    resetPlugin();
    {
        const std::lock_guard lock(m_stateMutex);
        m_observer = observer;
    }
    tellDelegateOfPreparation();
    // Comes before showSheet, so that a presenter drawing from sheetState finds the sheet open.
    changeState([](ZRCiteULikeSheetState& state) { state.open = true; });
    if (const auto shown = presenter())
        shown->showSheet(std::static_pointer_cast<ZRImporterCiteULike>(shared_from_this()));
    return true;
}

void ZRImporterCiteULike::resetPlugin()
{
    ZRImporterBibTeX::resetPlugin();
    // The user name is left alone, so a name typed earlier is still there when the sheet opens
    // again.
    changeState([](ZRCiteULikeSheetState& state) {
        state.showsProgress = false;
        state.progressAnimating = false;
        state.importButtonShown = true;
    });
}

void ZRImporterCiteULike::controlTextDidChange(const QString& userName)
{
    changeState([&](ZRCiteULikeSheetState& state) {
        state.userName = userName;
        state.importEnabled = !userName.isEmpty();
    });
}

void ZRImporterCiteULike::import()
{
    const QString stored = settingsStore()->metadataValueForKey(accountKey);
    const QString userName = sheetState().userName.trimmed();
    // With "reader1" stored, " reader1 " is trimmed and asks first, while "Reader1" does not, as
    // case counts. Without a presenter nobody can agree, which counts as a refusal. A refusal
    // leaves the state as it was and the sheet open.
    if (!stored.isEmpty() && userName == stored) {
        const auto shown = presenter();
        if (!shown
            || !shown->confirm(reimportMessage(), reimportInformativeText(), localized("Import"), localized("Cancel")))
            return;
    }
    // Must come before the download is scheduled: downloadDidStart acts only if it finds this
    // progress text.
    changeState([](ZRCiteULikeSheetState& state) {
        state.importEnabled = false;
        state.showsProgress = true;
        state.progressText = localized("Contacting CiteULike...");
        state.progressAnimating = true;
        state.progressDeterminate = false;
        state.progress = 0;
    });
    {
        // The importer owns the download observer, which points back only weakly, so the two do
        // not keep each other alive.
        const std::lock_guard lock(m_stateMutex);
        m_downloadObserver
            = std::make_shared<DownloadObserver>(std::static_pointer_cast<ZRImporterCiteULike>(shared_from_this()));
    }
    ZRDownloadController::sharedInstance()->scheduleDownloadOperationWithURL(
        libraryAddressForUser(userName), m_downloadObserver, true);
    // Stored once the download is scheduled, not when it succeeds, so trying the same name again
    // after a failure also asks first.
    settingsStore()->setMetadataValue(userName, accountKey);
}

void ZRImporterCiteULike::cancel()
{
    endSheet(0);
}

void ZRImporterCiteULike::endSheet(int returnCode)
{
    changeState([](ZRCiteULikeSheetState& state) { state.open = false; });
    if (const auto shown = presenter())
        shown->endSheet(returnCode);
    sheetDidEnd(returnCode);
}

void ZRImporterCiteULike::sheetDidEnd(int returnCode)
{
    // With 1, importCiteULikeLibraryData has already started operations or had the delegate told
    // that there are none; a second report would end the import twice for the observer.
    if (returnCode == 1)
        return;
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidFinishWithoutScheduledOperationsForObserver(keptObserver());
}

// --- The download

// The start and progress of a download arrive on the main queue, its end on
// a background queue: a late start or progress must not cover the end.
void ZRImporterCiteULike::downloadDidStart()
{
    changeState([](ZRCiteULikeSheetState& state) {
        // The text doubles as the phase. If the end came first, it already reads "Processing..."
        // or "Failed...", and this late start changes nothing. Text set here and text compared
        // must therefore come from the same localized string.
        if (state.progressText != localized("Contacting CiteULike..."))
            return;
        state.progressText = localized("Downloading data from CiteULike...");
        state.progressDeterminate = true;
    });
}

void ZRImporterCiteULike::downloadDidProgress(double progress)
{
    changeState([progress](ZRCiteULikeSheetState& state) {
        if (state.progressText == localized("Downloading data from CiteULike..."))
            state.progress = progress;
    });
}

void ZRImporterCiteULike::downloadDidFail()
{
    // The sheet is not ended here: it stays open with the message, and the delegate hears of the
    // end when the sheet is closed.
    changeState([](ZRCiteULikeSheetState& state) {
        state.progressText = localized("Failed to download data from CiteULike");
        state.progressAnimating = false;
    });
    if (const auto shown = presenter())
        shown->signalFailure();
}

void ZRImporterCiteULike::downloadDidFinish(const QByteArray& data)
{
    changeState([](ZRCiteULikeSheetState& state) {
        state.progressText = localized("Processing CiteULike library...");
    });
    // Runs before the sheet ends, on the thread of the callback, so the processing text shows
    // while the data is parsed.
    importCiteULikeLibraryData(data);
    endSheet(1);
}

void ZRImporterCiteULike::importCiteULikeLibraryData(const QByteArray& data)
{
    const std::shared_ptr<ZRImportObserver> observer = keptObserver();
    const QString failureLog = QStringLiteral("Error parsing BibTeX records:\n%1");
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call: data ending in the single byte C3, the first half of an accented letter, is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when its result becomes a QString; with auto here, hasError would
    // be asked before anything was decoded.
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        // One bad sequence refuses the whole library, so no record is imported with replacement
        // characters in its text.
        importParsedEntries({}, ZRError::errorWithSender(className(), -500, QStringLiteral("not UTF-8 text")),
            failureLog, observer);
        return;
    }
    ZRError parseError;
    const QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromString(text, &parseError);
    // Entries and error can both be present, so both are passed on: the entries that could be read
    // are imported and the error is still recorded.
    importParsedEntries(entries, parseError, failureLog, observer);
}

std::shared_ptr<ZRImportOperation> ZRImporterCiteULike::newEntryOperation(
    const QVariantMap& entry, const std::shared_ptr<ZRImportObserver>& observer)
{
    // Always for the observer of the sheet's import.
    static_cast<void>(observer);
    return std::make_shared<ZRImportOperationCiteULike>(entry, weak_from_this(), keptObserver());
}

// --- Operation

QString ZRImportOperationCiteULike::className() const
{
    return QStringLiteral("ZRImportOperationCiteULike");
}

void ZRImportOperationCiteULike::processSourceDictionary()
{
    // A cancelled operation keeps no publication, and the import controller passes over such
    // operations when it stores.
    if (isCancelled())
        return;
    std::shared_ptr<ZRPDF> file;
    // The false keeps the entry's keywords from becoming tags. The file stays null when no linked
    // file opens as a PDF, and the controller then stores the publication alone.
    const std::shared_ptr<ZRPublication> publication = importBibTeXKeyedDictionary(sourceDictionary(), &file, false);
    setPublication(publication);
    setResult(publicationResult(publication));
    setPdf(file);
}
