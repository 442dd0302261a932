#pragma once

#include "ZRFoundation/services/mail/ZRMailClientApplication.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZRAuthor;
class ZRFileController;
class ZRPDF;
class ZRPublication;

// New e-mail messages about publications in the user's mail client: their
// references, web addresses, summaries or notes as text, their attached files
// (plain or with the library's annotations) as attachments, or authors'
// addresses as recipients. Messages go to `xdg-email`, which hands them to
// the desktop's mail client; without it a "mailto:" address is opened.
// Main thread: it shows alerts.
class ZREmailController {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;

    enum ClientCode : qint32 {
        ZREmailClientAppleMail = 0,
        ZREmailClientEntourage = 1,
        ZREmailClientMailplane = 2,
        ZREmailClientThunderbird = 3,
        ZREmailClientGmail = 4,
        ZREmailClientOutlook = 5,
        ZREmailClientPostbox = 6,
        ZREmailClientSparrow = 7,
        ZREmailClientSparrowLite = 8,
        ZREmailClientMailsmith = 9,
        ZREmailClientAirmail = 10,
        ZREmailClientAirmail2 = 11,
        ZREmailClientOther = 12,
    };

    // A modal alert: its style is critical.
    struct Alert {
        QString messageText;
        QString defaultButton;
        QString informativeText;
    };
    // What the controller shows and opens, replaceable for a program without
    // a display. The defaults beep, show a modal message box, open the address
    // with the desktop and show the error over the active window.
    struct Presenter {
        std::function<void()> beep;
        std::function<void(const Alert&)> showAlert;
        std::function<bool(const QString& address)> openAddress;
        std::function<void(const Alert&)> showErrorSheet;
    };

    // Made on first use; removes copies left from earlier sends.
    static ZREmailController& sharedEmailController();
    ZREmailController();

    void setPresenter(Presenter presenter);
    const Presenter& presenter() const { return m_presenter; }
    // The file controller that names copies (the shared one by default).
    void setFileController(std::shared_ptr<ZRFileController> controller);
    // How the default client is found (the desktop's by default).
    void setClientLookup(std::function<zr::mail::ZRMailClientApplication()> lookup);

    // --- The default client, computed on every call.
    qint32 defaultEmailClient() const;
    QString defaultEmailClientName() const;
    QIcon defaultEmailClientIcon() const;
    // The table's first row whose tests match the lower-cased desktop id or
    // the lower-cased program path; 12 without one. Clients that exist only
    // on macOS never match here.
    static qint32 clientCodeForApplication(const QString& desktopId, const QString& executable);
    static QString nameForClient(qint32 code);
    static QString fallbackIconNameForClient(qint32 code);

    // --- Sending. Every operation answers whether the message was handed to
    // the mail client. Operations on lists beep and answer NO for an empty one.
    bool emailPublication(const std::shared_ptr<ZRPublication>& publication);
    bool emailPublications(const PublicationList& publications);
    bool emailAnnotatedPDFsForPublications(const PublicationList& publications);
    bool emailPDFsForPublications(const PublicationList& publications);
    bool emailURLsForPublications(const PublicationList& publications);
    bool emailReferencesForPublications(const PublicationList& publications);
    bool emailSummariesForPublications(const PublicationList& publications);
    bool emailNotesForPublications(const PublicationList& publications);
    bool emailPDF(const std::shared_ptr<ZRPDF>& file);
    bool emailPDFs(const QList<std::shared_ptr<ZRPDF>>& files);
    bool emailAuthors(const QList<std::shared_ptr<ZRAuthor>>& authors);

    // --- The texts.
    static QString subjectForPublications(const PublicationList& publications);
    static QString urlsForPublications(const PublicationList& publications);
    static QString summariesForPublications(const PublicationList& publications);
    static QString notesForPublications(const PublicationList& publications);

    // --- Attachments: copies in a private folder, one fresh folder each.
    QStringList annotatedPDFsForPublications(const PublicationList& publications);
    QStringList pdfsForPublications(const PublicationList& publications);
    QStringList temporaryPDFsForPublications(
        const PublicationList& publications, bool includeAnnotations, bool virtualFileNames);
    // "Tomely3" in the runtime folder (else the cache folder), mode 0700;
    // empty when no such folder of the user's can be made.
    static QString temporaryFolderPath();
    // Removes the copies whose folder was last changed before `now` less a day.
    static void removeStaleTemporaryCopies(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Hands the message to the mail client.
    bool sendEmailToRecipient(
        const QString& recipient, const QString& subject, const QString& body, const QStringList& attachments);
    // The "mailto:" address of the message, every part percent-encoded.
    static QString mailtoAddress(const QString& recipient, const QString& subject, const QString& body);
    // Whether the text is one address that may go on its own into a message
    // header: no "?", "&", "," or line break, and not empty.
    static bool isSingleAddress(const QString& address);
    // Shows the failure of a run (nothing for error number 0).
    void showScriptError(const zr::mail::ZRProgramResult& run, const QString& action);

private:
    bool sendUnlessEmpty(const PublicationList& publications, const QString& body, const QStringList& attachments);
    bool sendWithoutMailProgram(
        qint32 client, const QString& recipient, const QString& subject, const QString& body, bool hasAttachments);
    zr::mail::ZRMailClientApplication clientApplication() const;
    std::shared_ptr<ZRFileController> fileController() const;

    Presenter m_presenter;
    std::shared_ptr<ZRFileController> m_fileController;
    std::function<zr::mail::ZRMailClientApplication()> m_clientLookup;
};
