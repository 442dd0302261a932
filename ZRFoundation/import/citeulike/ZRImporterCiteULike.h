#pragma once

#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class ZRDownloadOperation;
class ZRDownloadOperationObserver;
class ZRImporterCiteULike;

// What the CiteULike sheet shows: the input view (user name, Import) or the
// progress view (text, indicator).
struct ZRCiteULikeSheetState {
    bool open = false;
    bool showsProgress = false;
    QString userName;
    bool importEnabled = false;
    bool importButtonShown = true;
    QString progressText;
    bool progressAnimating = false;
    bool progressDeterminate = false;
    double progress = 0;
};

// The app layer's side of the sheet: it draws the state the importer keeps,
// sends the buttons and the field's edits back to the importer, and asks the
// user what the importer needs to know. Called on the thread of the action
// or download callback that changed the state.
class ZRCiteULikeSheetPresenter {
public:
    virtual ~ZRCiteULikeSheetPresenter() = default;
    // Shows the sheet, modal on the main window.
    virtual void showSheet(const std::shared_ptr<ZRImporterCiteULike>& importer) = 0;
    virtual void sheetStateDidChange(const ZRCiteULikeSheetState& state) = 0;
    // Hides the sheet and ends its modal session with the code.
    virtual void endSheet(int returnCode) = 0;
    // A modal critical alert; YES for the default button.
    virtual bool confirm(const QString& message, const QString& informativeText, const QString& defaultButton,
        const QString& alternateButton)
        = 0;
    // Shakes the sheet and plays the error sound.
    virtual void signalFailure() = 0;
};

// The CiteULike importer: asks for a user name in a sheet, downloads that
// user's library from the service as BibTeX through the shared download
// controller, and imports every entry as the BibTeX importer does (keywords
// always as library keywords). The last user name is kept in the library
// metadata only to warn against importing the same library twice.
class ZRImporterCiteULike : public ZRImporterBibTeX {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.citeulike");
    static inline const QString accountKey = QStringLiteral("importer_citeulike_account");
    // Configuration key of the service's host (zr::web::configuredValue).
    static inline const QString hostKey = QStringLiteral("citeulike_host");
    static inline const QString defaultHost = QStringLiteral("www.citeulike.org");

    static void setSheetPresenter(std::shared_ptr<ZRCiteULikeSheetPresenter> presenter);

    ZRImporterCiteULike();

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QString shortName() const override;
    QString dialogName() const override;
    void setupPlugin() override;
    QStringList supportedFileExtensions() const override { return {}; }
    QStringList supportedMimeTypes() const override { return {}; }
    bool canHandleString(const QString&) const override { return false; }
    // The importer shows its own sheet instead of an open panel.
    ZRImportPanel openPanel() override { return {}; }

    // Starts the sheet; the addresses are not read. YES.
    bool importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer) override;
    void resetPlugin() override;

    // --- The sheet's actions
    void import();
    void cancel();
    void controlTextDidChange(const QString& userName);
    void showAssistance() { }
    void endSheet(int returnCode);
    void sheetDidEnd(int returnCode);
    ZRCiteULikeSheetState sheetState() const;

    // "<service>/bibtex/user/<escaped name>/".
    static QUrl libraryAddressForUser(const QString& userName);
    // The downloaded library: its entries become operations, or the failure
    // is recorded and the delegate told that nothing was started.
    void importCiteULikeLibraryData(const QByteArray& data);

    static QString reimportMessage();
    static QString reimportInformativeText();

protected:
    void init() override;
    std::shared_ptr<ZRImportOperation> newEntryOperation(
        const QVariantMap& entry, const std::shared_ptr<ZRImportObserver>& observer) override;

private:
    class DownloadObserver;
    friend class DownloadObserver;
    void downloadDidStart();
    void downloadDidProgress(double progress);
    void downloadDidFail();
    void downloadDidFinish(const QByteArray& data);

    std::shared_ptr<ZRImportObserver> keptObserver() const;
    void changeState(const std::function<void(ZRCiteULikeSheetState&)>& change);
    static std::shared_ptr<ZRCiteULikeSheetPresenter> presenter();

    mutable std::mutex m_stateMutex;
    ZRCiteULikeSheetState m_state;
    std::weak_ptr<ZRImportObserver> m_observer;
    std::shared_ptr<DownloadObserver> m_downloadObserver;
};

// One entry of a CiteULike library: the BibTeX mapping with its linked PDF,
// quality 75, keywords never as tags.
class ZRImportOperationCiteULike : public ZRImportOperationBibTeX {
public:
    using ZRImportOperationBibTeX::ZRImportOperationBibTeX;

    QString className() const override;
    void processSourceDictionary() override;
};
