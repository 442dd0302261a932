/*
 * Prepares messages about publications and hands them to the desktop's mail program. The public
 * send methods first refuse an empty list with a beep, then build a body and, where wanted,
 * temporary copies of the PDFs, and meet in one sending method. That method runs xdg-email when it
 * is installed and otherwise opens a mailto address, which can't carry attachments. Dialogs, the
 * beep, address opening and client detection go through replaceable functions. Copies stay on disk
 * after sending and are swept later by age, since a mail program may read them after the call has
 * returned.
 */
#include "ZRFoundation/services/mail/ZREmailController.h"

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using zr::ui::localized;

// One row of the client table. Rows of clients that exist only on macOS keep
// their names and icons but are never detected on this system.
struct MailClientRow {
    // Number by which the rest of the class refers to the client. It is independent of the row's
    // place in the table.
    qint32 code;
    const char* identifierTest;
    // True asks for the whole identifier, false for a part of it. The whole comparison is made
    // against a lower-case identifier, so identifierTest must be in lower case.
    bool identifierEquals;
    const char* pathTest;
    const char* name;
    const char* icon;
    // False takes the row out of detection but keeps it for looking up a name or icon by code.
    bool detectable;
};

// Detection takes the first row that fits, so a more specific text must stand before one it
// contains: row 8 comes before row 7, and row 11 before row 10. The row for code 4 has no test
// texts and can't be detected.
constexpr MailClientRow mailClientTable[] = {
    {0, "com.apple.mail", true, "mail.app", "Apple Mail", "toolstrip_mail", false},
    {1, "entourage", false, "entourage", "Entourage", "toolstrip_entourage", false},
    {2, "mailplane", false, "mailplane", "Mailplane", "toolstrip_mailplane", false},
    {5, "outlook", false, "outlook", "Outlook", "toolstrip_outlook", false},
    {6, "postbox", false, "postbox", "Postbox", "toolstrip_postbox", false},
    {3, "thunderbird", false, "thunderbird", "Thunderbird", "toolstrip_thunderbird", true},
    {8, "sparrowlite", false, "sparrow lite", "Sparrow", "toolstrip_sparrow", false},
    {7, "sparrow", false, "sparrow", "Sparrow", "toolstrip_sparrow", false},
    {9, "mailsmith", false, "mailsmith", "Mailsmith", "toolstrip_mail", false},
    {11, "it.bloop.airmail2", false, "airmail 2", "Airmail 2", "toolstrip_mail", false},
    {10, "it.bloop.airmail", false, "airmail", "Airmail", "toolstrip_mail", false},
    {4, nullptr, false, nullptr, "Gmail", "toolstrip_mail", false},
};

// Gives a pointer into the constant table, valid for the life of the process, or null for a code
// without a row. Callers supply their own neutral name or icon then.
const MailClientRow* mailClientRow(qint32 code)
{
    for (const MailClientRow& row : mailClientTable)
        if (row.code == code)
            return &row;
    return nullptr;
}

// One day, 86400 seconds, is how long a copy stays available to a mail program that reads it late.
constexpr qint64 staleCopyAgeSeconds = 24 * 60 * 60;

// Null when the publication has no file or the file is of another class; callers must test for it.
std::shared_ptr<ZRPDF> primaryFileOf(const ZRPublication& publication)
{
    return std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
}

QString joinedTexts(const QStringList& texts)
{
    return texts.join(QStringLiteral("\n\n"));
}

ZREmailController::Presenter desktopPresenter()
{
    ZREmailController::Presenter presenter;
    presenter.beep = [] { QApplication::beep(); };
    presenter.showAlert = [](const ZREmailController::Alert& alert) {
        // Widgets need a QApplication. Under a plain core application, or none, the text goes to
        // the log instead.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            ZRLogWarning(QStringLiteral("%1: %2").arg(alert.messageText, alert.informativeText));
            return;
        }
        QMessageBox box(QMessageBox::Critical, alert.messageText, alert.messageText, QMessageBox::NoButton,
            QApplication::activeWindow());
        box.setInformativeText(alert.informativeText);
        box.addButton(alert.defaultButton, QMessageBox::AcceptRole);
        // exec() waits until the box is closed, so sendWithoutMailProgram() opens the mailto
        // address only after the user has dismissed the notice.
        box.exec();
    };
    presenter.openAddress = [](const QString& address) {
        // Strict mode doesn't repair the address, so it must arrive fully percent-encoded, as
        // mailtoAddress() makes it.
        return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
    };
    presenter.showErrorSheet = [](const ZREmailController::Alert& alert) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            ZRLogError(QStringLiteral("%1: %2").arg(alert.messageText, alert.informativeText));
            return;
        }
        QWidget* window = QApplication::activeWindow();
        if (window) {
            window->raise();
            window->activateWindow();
        }
        // Made on the heap because open() returns at once, while the box is still showing.
        // WA_DeleteOnClose frees it when the user closes it.
        auto* box = new QMessageBox(QMessageBox::Critical, alert.messageText, alert.messageText,
            QMessageBox::NoButton, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(alert.informativeText);
        box->addButton(alert.defaultButton, QMessageBox::AcceptRole);
        // Window modality needs a parent window to block; without an active one the box blocks the
        // whole application.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    };
    return presenter;
}

} // namespace

ZREmailController& ZREmailController::sharedEmailController()
{
    // The controller is made on first use and never deleted, so it remains usable while other
    // static objects are destroyed at exit. Old attachments are swept once before it is made.
    static ZREmailController* shared = [] {
        removeStaleTemporaryCopies();
        return new ZREmailController;
    }();
    return *shared;
}

ZREmailController::ZREmailController()
    : m_presenter(desktopPresenter())
    , m_clientLookup(&zr::mail::defaultMailClientApplication)
{ }

void ZREmailController::setPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
}

void ZREmailController::setFileController(std::shared_ptr<ZRFileController> controller)
{
    m_fileController = std::move(controller);
}

void ZREmailController::setClientLookup(std::function<zr::mail::ZRMailClientApplication()> lookup)
{
    m_clientLookup = std::move(lookup);
}

std::shared_ptr<ZRFileController> ZREmailController::fileController() const
{
    // An installed controller takes precedence; the shared one is asked for on each call and not
    // stored.
    return m_fileController ? m_fileController : ZRFileController::sharedInstance();
}

zr::mail::ZRMailClientApplication ZREmailController::clientApplication() const
{
    // Without a lookup function an empty application is returned, which clientCodeForApplication()
    // reads as ZREmailClientOther.
    return m_clientLookup ? m_clientLookup() : zr::mail::ZRMailClientApplication();
}

// --- The default client

qint32 ZREmailController::clientCodeForApplication(const QString& desktopId, const QString& executable)
{
    // Both texts are lowered so that a table text matches whatever the case. An executable
    // "/usr/bin/thunderbird" with an empty identifier gives 3 through the path test alone.
    const QString identifier = desktopId.toLower();
    const QString path = executable.toLower();
    for (const MailClientRow& row : mailClientTable) {
        // Skipping rows without an identifier test also keeps the null texts of such a row away
        // from the string conversions below.
        if (!row.detectable || !row.identifierTest)
            continue;
        const QString identifierTest = QString::fromLatin1(row.identifierTest);
        // An empty identifier or path never counts as a match, and one of the two tests is enough.
        const bool identifierMatches = !identifier.isEmpty()
            && (row.identifierEquals ? identifier == identifierTest
                                     : identifier.contains(identifierTest, Qt::CaseInsensitive));
        const bool pathMatches
            = !path.isEmpty() && path.contains(QString::fromLatin1(row.pathTest), Qt::CaseInsensitive);
        if (identifierMatches || pathMatches)
            return row.code;
    }
    return ZREmailClientOther;
}

qint32 ZREmailController::defaultEmailClient() const
{
    const zr::mail::ZRMailClientApplication application = clientApplication();
    return clientCodeForApplication(application.desktopId, application.executable);
}

QString ZREmailController::nameForClient(qint32 code)
{
    const MailClientRow* row = mailClientRow(code);
    return row ? QString::fromLatin1(row->name) : localized("Unknown");
}

QString ZREmailController::fallbackIconNameForClient(qint32 code)
{
    const MailClientRow* row = mailClientRow(code);
    return row ? QString::fromLatin1(row->icon) : QStringLiteral("toolstrip_mail");
}

QString ZREmailController::defaultEmailClientName() const
{
    return nameForClient(defaultEmailClient());
}

QIcon ZREmailController::defaultEmailClientIcon() const
{
    // The application is looked up once, so the icon and the code used for the fallback belong to
    // the same answer.
    const zr::mail::ZRMailClientApplication application = clientApplication();
    const QString& icon = application.iconName;
    if (!icon.isEmpty()) {
        // An icon can be named by an absolute file path or by a theme name. A picture that can't
        // be loaded, or a name the theme doesn't have, falls through to the built-in icon of the
        // client.
        if (QFileInfo(icon).isAbsolute()) {
            const QPixmap picture(icon);
            if (!picture.isNull())
                return QIcon(picture);
        } else if (QIcon::hasThemeIcon(icon)) {
            return QIcon::fromTheme(icon);
        }
    }
    const qint32 code = clientCodeForApplication(application.desktopId, application.executable);
    return QIcon(QPixmap::fromImage(zr::ui::namedImage(fallbackIconNameForClient(code))));
}

// --- Texts

QString ZREmailController::subjectForPublications(const PublicationList& publications)
{
    // Any count but 1 gets the counting subject, so an empty list would give a subject with 0.
    // Callers turn empty lists away before this. With a single publication the pointer is used
    // directly and must not be null.
    if (publications.size() != 1)
        return localized("%1 great publications").arg(publications.size());
    const ZRPublication& publication = *publications.first();
    QString subject = publication.title().isEmpty() ? QString() : zr::stringByTrimmingToLength(publication.title(), 100);
    // Ratings 3 to 5 put a phrase before the title, which was already cut to its length limit, so
    // the phrase comes on top of that limit.
    switch (publication.rating()) {
    case 5: subject = localized("A brilliant paper:") + subject; break;
    case 4: subject = localized("A great paper:") + subject; break;
    case 3: subject = localized("A nice paper:") + subject; break;
    default: break;
    }
    // Empty only when there is neither a title nor a rating of 3 or more.
    return subject.isEmpty() ? localized("A paper:") : subject;
}

QString ZREmailController::urlsForPublications(const PublicationList& publications)
{
    QStringList addresses;
    for (const auto& publication : publications) {
        const QString address = publication->defaultURL();
        // Publications without an address are dropped, which avoids empty gaps between the joined
        // parts. If none has one, the result is empty and the message goes out without a body.
        if (!address.isEmpty())
            addresses << address;
    }
    return joinedTexts(addresses);
}

QString ZREmailController::summariesForPublications(const PublicationList& publications)
{
    QStringList summaries;
    for (const auto& publication : publications) {
        const QString summary = publication->summaryString();
        if (!summary.isEmpty())
            summaries << summary;
    }
    return joinedTexts(summaries);
}

QString ZREmailController::notesForPublications(const PublicationList& publications)
{
    QStringList entries;
    for (const auto& publication : publications) {
        const QString reference = ZRPublicationsController::referenceStringForPublications({publication});
        const std::shared_ptr<ZRPDF> file = primaryFileOf(*publication);
        // Stays empty for a publication without a file, so the loop over it below never touches
        // the null file pointer.
        ZRPDF::AnnotationList annotations;
        if (file) {
            // Clearing the cache first makes the list be built anew, so annotations changed since
            // the last read are included.
            file->clearAnnotationsCache();
            annotations = file->sortedAnnotations();
        }
        const QString notes = publication->notes();
        // Either notes or annotations are enough for the full form. Notes "A" with one annotation
        // "B" give the text "A", a blank line, "B" and a closing blank line.
        if (!notes.isEmpty() || !annotations.isEmpty()) {
            QString text;
            if (!notes.isEmpty())
                text += notes + QStringLiteral("\n\n");
            for (const auto& annotation : annotations)
                text += file->stringRepresentationForAnnotation(annotation.get()) + QStringLiteral("\n\n");
            // Reference and text go in with one arg() call, so a "%2" inside a reference isn't
            // taken for the second place marker.
            entries << localized("%1\n\nNotes: %2\n").arg(reference, text);
        } else {
            entries << localized("%1\n\nNo notes available\n").arg(reference);
        }
    }
    return joinedTexts(entries);
}

// --- Attachments

QString ZREmailController::temporaryFolderPath()
{
    // The session's runtime folder is preferred. It must be an absolute path to an existing
    // folder; otherwise the user's cache location is taken.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isAbsolute() || !QFileInfo(base).isDir())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    QDir().mkpath(base);
    const QString folder = QDir(base).filePath(QStringLiteral("Tomely3"));
    // The result of mkdir() is not looked at, because the folder usually exists already. The
    // checks that follow decide whether it can be used.
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    // Only a real folder of this user's, closed to everyone else, holds copies
    // of the library's files.
    struct stat status {};
    // lstat() looks at the entry itself and doesn't follow links, so a symbolic link in this place
    // fails the folder test even if it points to a folder of the user's.
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        ZRLogError(QStringLiteral("%1 is no private folder of this user's").arg(folder));
        return {};
    }
    // A folder left with wider rights, such as 0755, is narrowed to 0700. If that fails, an empty
    // path is returned and no copies are made there.
    if ((status.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        ZRLogError(QStringLiteral("Could not close %1 to other users").arg(folder));
        return {};
    }
    return folder;
}

// Removes entries of the temporary folder that were last modified more than a day before the given
// time. An entry that can't be removed is logged and the sweep goes on.
void ZREmailController::removeStaleTemporaryCopies(const QDateTime& now)
{
    const QString folder = temporaryFolderPath();
    if (folder.isEmpty())
        return;
    const QDateTime limit = now.addSecs(-staleCopyAgeSeconds);
    // Hidden and System are needed to list dot files and links whose target is gone, which would
    // otherwise stay for good.
    const QFileInfoList copies
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& copy : copies) {
        // An entry exactly at the limit is kept; only older ones go.
        if (copy.lastModified() >= limit)
            continue;
        // isDir() follows links, so the second test is essential: a link to a folder is removed as
        // a file, and the contents of its target are not deleted.
        const bool removed = copy.isDir() && !copy.isSymLink() ? QDir(copy.filePath()).removeRecursively()
                                                               : QFile::remove(copy.filePath());
        if (!removed)
            ZRLogWarning(QStringLiteral("Could not remove the old mail attachment %1").arg(copy.filePath()));
    }
}

QStringList ZREmailController::annotatedPDFsForPublications(const PublicationList& publications)
{
    return temporaryPDFsForPublications(publications, true, true);
}

QStringList ZREmailController::pdfsForPublications(const PublicationList& publications)
{
    return temporaryPDFsForPublications(publications, false, true);
}

// Gives one path for each publication that has a file, in the order of the list. The path is a
// fresh copy where possible and the library's own file otherwise, so callers must treat the files
// as read-only and must not delete them.
QStringList ZREmailController::temporaryPDFsForPublications(
    const PublicationList& publications, bool includeAnnotations, bool virtualFileNames)
{
    QStringList attachments;
    if (publications.isEmpty())
        return attachments;
    removeStaleTemporaryCopies();
    const QString base = temporaryFolderPath();
    for (const auto& publication : publications) {
        // Null publications, and those without a file or file path, are passed over silently.
        const std::shared_ptr<ZRPDF> file = publication ? primaryFileOf(*publication) : nullptr;
        if (!file || file->full_path().isEmpty())
            continue;
        const QString original = file->full_path();
        // Each copy gets a folder of its own under a new UUID, so two files of the same name in
        // one message don't overwrite each other and both keep a readable name.
        const QString folder = base.isEmpty()
            ? QString()
            : QDir(base).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // Without a private folder the attachment isn't lost: the original is attached under its
        // own name.
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            attachments << original;
            continue;
        }
        QString name = virtualFileNames ? fileController()->virtualFilenameForPDF(file.get(), folder, false)
                                        : QFileInfo(original).fileName();
        // Any folder part is removed first, so the copy can't land outside its own folder; then
        // the name is reduced to plain characters.
        name = zr::stringByRemovingAccents(zr::asciiString(QFileInfo(name).fileName()));
        // A name of which the conversion leaves nothing is replaced by the original file name, as
        // an empty one would point at the folder itself.
        if (name.isEmpty())
            name = QFileInfo(original).fileName();
        const QString copy = QDir(folder).filePath(name);
        ZRError error;
        if (zr::annotations::writePDF(*file, copy, includeAnnotations, &error)) {
            attachments << copy;
        } else {
            ZRLogWarning(QStringLiteral("Could not copy %1 for a message: %2").arg(original, error.localizedDescription()));
            attachments << original;
        }
    }
    return attachments;
}

// --- Sending

bool ZREmailController::isSingleAddress(const QString& address)
{
    // A blank text is no address, even if it consists of spaces.
    if (address.trimmed().isEmpty())
        return false;
    // "?" and "&" separate the headers of a mailto address, while "," and line breaks could turn
    // one entry into several. The two Unicode separators count as line breaks here.
    for (const QChar c : address)
        if (c == QLatin1Char('?') || c == QLatin1Char('&') || c == QLatin1Char(',') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

// All three parts go in with one arg() call. In chained calls, encoded text such as "%20" in an
// earlier part would itself be read as a place marker. A subject "A & B" becomes "A%20%26%20B", so
// its "&" can't end the subject.
QString ZREmailController::mailtoAddress(const QString& recipient, const QString& subject, const QString& body)
{
    // The recipient keeps its "@" and the "," between addresses; anything that
    // could start another header of the address is encoded.
    return QStringLiteral("mailto:%1?subject=%2&body=%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(recipient, "@,")),
            QString::fromLatin1(QUrl::toPercentEncoding(subject)),
            QString::fromLatin1(QUrl::toPercentEncoding(body)));
}

bool ZREmailController::sendEmailToRecipient(
    const QString& recipient, const QString& subject, const QString& body, const QStringList& attachments)
{
    const qint32 client = defaultEmailClient();
    QStringList recipients;
    // The list is cut at commas first, so each piece is judged alone. A bad piece is logged and
    // left out, and the rest still get the message; with none left, the message opens without a
    // recipient.
    for (const QString& address : recipient.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (isSingleAddress(address))
            recipients << address.trimmed();
        else
            ZRLogWarning(QStringLiteral("The recipient \"%1\" is no single address and is left out").arg(address));
    }
    const QString mailProgram = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    // The fallback gets no paths, just whether there were attachments, since it can only tell the
    // user about them.
    if (mailProgram.isEmpty())
        return sendWithoutMailProgram(client, recipients.join(QLatin1Char(',')), subject, body, !attachments.isEmpty());

    // Each option and each value is an item of its own in the list. Spaces or quotes in a subject
    // or path therefore need no escaping here. Options with an empty value are left out.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    for (const QString& address : recipients)
        arguments << QStringLiteral("--to") << address;
    for (const QString& attachment : attachments)
        arguments << QStringLiteral("--attach") << attachment;
    const zr::mail::ZRProgramResult run = zr::mail::runProgram(mailProgram, arguments);
    // A program that never started and one that ended with an error are both reported and count as
    // not sent.
    if (!run.started || run.errorNumber != 0) {
        showScriptError(run, localized("create email message"));
        return false;
    }
    return true;
}

// Used when xdg-email isn't installed. It reports attachments that can't be sent, then opens a
// mailto address if there is text to send. True means the address was accepted for opening, not
// that a message was sent.
bool ZREmailController::sendWithoutMailProgram(
    qint32 client, const QString& recipient, const QString& subject, const QString& body, bool hasAttachments)
{
    const bool hasBody = !body.isEmpty();
    if (hasAttachments && m_presenter.showAlert) {
        Alert alert;
        alert.messageText = localized("No support for attaching files");
        // The button and the added sentence promise to continue only when there is a body, because
        // the method stops without one.
        alert.defaultButton = hasBody ? localized("Continue") : localized("OK");
        alert.informativeText = client == ZREmailClientThunderbird
            ? localized("You have set Thunderbird as your default email program. Unfortunately Thunderbird does not "
                        "support creating messages with attachments from other programs.")
            : localized("Unfortunately we currently do not support creating messages with attachments for your "
                        "email client.");
        if (hasBody)
            alert.informativeText += QLatin1Char(' ') + localized("Tomely will continue to create a new message without PDFs.");
        m_presenter.showAlert(alert);
    }
    if (!hasBody)
        return false;
    const QString address = mailtoAddress(recipient, subject, body);
    // An empty openAddress function counts as failure and isn't called.
    return m_presenter.openAddress && m_presenter.openAddress(address);
}

void ZREmailController::showScriptError(const zr::mail::ZRProgramResult& run, const QString& action)
{
    // A run that started and ended without error shows nothing, so the method may be called after
    // any run.
    if (run.errorNumber == 0 && run.started)
        return;
    Alert alert;
    alert.messageText = localized("Could not %1").arg(action);
    alert.defaultButton = localized("OK");
    alert.informativeText = localized("Tomely got an error trying to %1. The message is \"%2\".\n(%3)")
                                .arg(action, run.errorMessage)
                                .arg(run.errorNumber);
    if (m_presenter.showErrorSheet)
        m_presenter.showErrorSheet(alert);
}

// Doesn't test the list itself: callers must have turned an empty one away through
// beepWhenEmpty(). An empty body or attachment list is fine and just leaves out the matching
// options.
bool ZREmailController::sendUnlessEmpty(
    const PublicationList& publications, const QString& body, const QStringList& attachments)
{
    return sendEmailToRecipient(QString(), subjectForPublications(publications), body, attachments);
}

bool ZREmailController::emailPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // A null publication gives false without a beep, before a list is made that would hold a null
    // pointer.
    return publication && emailPublications({publication});
}

namespace {

// Returns the condition it was given, so callers can beep and leave within one if statement. The
// beep function may be empty.
bool beepWhenEmpty(const ZREmailController::Presenter& presenter, bool empty)
{
    if (empty && presenter.beep)
        presenter.beep();
    return empty;
}

// An empty text stays empty instead of becoming bare line breaks, so the sender sees that there is
// no body. "X" with "\n" after it becomes two line breaks, "X" and one more.
QString framedBody(const QString& text, const char* after)
{
    return text.isEmpty() ? QString() : QStringLiteral("\n\n") + text + QString::fromLatin1(after);
}

} // namespace

bool ZREmailController::emailPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    const QString references = ZRPublicationsController::referenceStringForPublications(publications);
    // References make the body and the plain copies the attachments. Without xdg-email the user is
    // told about the missing files and the references are still sent on.
    return sendUnlessEmpty(publications, framedBody(references, "\n\n"), pdfsForPublications(publications));
}

bool ZREmailController::emailAnnotatedPDFsForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    // With no body, the attachments are the whole message. Without xdg-email this ends with the
    // notice and returns false.
    return sendUnlessEmpty(publications, QString(), annotatedPDFsForPublications(publications));
}

bool ZREmailController::emailPDFsForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    return sendUnlessEmpty(publications, QString(), pdfsForPublications(publications));
}

bool ZREmailController::emailURLsForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    // The beep depends on the list, not on the text: publications without any address still open a
    // message with a subject and no body.
    return sendUnlessEmpty(publications, framedBody(urlsForPublications(publications), "\n"), {});
}

bool ZREmailController::emailReferencesForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    const QString references = ZRPublicationsController::referenceStringForPublications(publications);
    return sendUnlessEmpty(publications, framedBody(references, "\n"), {});
}

bool ZREmailController::emailSummariesForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    return sendUnlessEmpty(publications, framedBody(summariesForPublications(publications), "\n"), {});
}

bool ZREmailController::emailNotesForPublications(const PublicationList& publications)
{
    if (beepWhenEmpty(m_presenter, publications.isEmpty()))
        return false;
    // notesForPublications() writes an entry for every publication, also for one without notes, so
    // this body isn't empty for a list that has passed the test.
    return sendUnlessEmpty(publications, framedBody(notesForPublications(publications), "\n"), {});
}

bool ZREmailController::emailPDF(const std::shared_ptr<ZRPDF>& file)
{
    return file && emailPDFs({file});
}

bool ZREmailController::emailPDFs(const QList<std::shared_ptr<ZRPDF>>& files)
{
    PublicationList publications;
    for (const auto& file : files) {
        // Files that are null or belong to no publication are dropped, so the list built here
        // holds no null pointers.
        const auto publication = file ? std::dynamic_pointer_cast<ZRPublication>(file->publication()) : nullptr;
        if (publication)
            publications << publication;
    }
    // Subject and body are left empty, and so is the recipient, for the user to fill in.
    return sendEmailToRecipient(QString(), QString(), QString(), pdfsForPublications(publications));
}

bool ZREmailController::emailAuthors(const QList<std::shared_ptr<ZRAuthor>>& authors)
{
    QStringList addresses;
    for (const auto& author : authors) {
        const QString address = author ? author->email() : QString();
        if (address.isEmpty())
            continue;
        // Each address is tested before joining because sendEmailToRecipient() cuts the joined
        // text at commas again. An address with a comma of its own would otherwise come apart into
        // two recipients.
        if (isSingleAddress(address))
            addresses << address;
        else
            ZRLogWarning(QStringLiteral("The address \"%1\" is no single address and is left out").arg(address));
    }
    // The test is on the collected addresses, so authors without a usable address lead to the beep
    // just like an empty list.
    if (beepWhenEmpty(m_presenter, addresses.isEmpty()))
        return false;
    return sendEmailToRecipient(addresses.join(QLatin1Char(',')), QString(), QString(), {});
}
