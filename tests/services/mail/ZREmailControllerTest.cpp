/*
 * Follows ZREmailController from a selection of publications to the mail program: finding the
 * client, writing subjects and bodies, copying PDFs into a private folder and handing the message
 * over. The fixture replaces the controller's dialogs with recording callbacks and installs shell
 * scripts as mail clients. A test picks a client with makeDefault, sends, and reads back with
 * recorded what the script was given. Tests of the fallback point PATH at an empty folder, so that
 * the controller has to explain itself or open a mailto address. Several results are read back
 * with qpdf, pypdf or Python's URL parser, so the project's own code does not vouch for itself.
 */
#include "ZRFoundation/services/mail/ZREmailController.h"

#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/files/library/LibraryFilesTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

using zr::test::ScopedEnvironmentVariable;

namespace {

// What the controller showed, opened and beeped.
struct PresenterRecord {
    int beeps = 0;
    // Alerts and errors arrive through separate callbacks and are kept apart, so a test can tell
    // an explanation about attachments from a failure of the mail program.
    QList<ZREmailController::Alert> alerts;
    QList<ZREmailController::Alert> errors;
    QStringList opened;
};

void writeExecutable(const QString& path, const QByteArray& script)
{
    // The file has to exist before its permissions can be set, and without the execute bit the
    // desktop entry could not start it.
    zr::test::files::writeFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A library with stored publications, a controller that shows nothing and a
// desktop of the test's own: desktop entries whose programs write their
// arguments, one a line, to a file, and a mimeapps.list naming one of them.
class EmailControllerTest : public zr::test::files::LibraryFilesTest {
protected:
    void SetUp() override
    {
        LibraryFilesTest::SetUp();
        email.setFileController(controller);
        // The callbacks are positional: beep, alert, open an address, error. The alert and error
        // callbacks take the same argument, so swapping them would compile and fill the wrong
        // list. The one that opens addresses answers true, which tells the controller that the
        // opening worked.
        email.setPresenter({
            [this] { ++record.beeps; },
            [this](const ZREmailController::Alert& alert) { record.alerts << alert; },
            [this](const QString& address) {
                record.opened << address;
                return true;
            },
            [this](const ZREmailController::Alert& alert) { record.errors << alert; },
        });
        bin = zr::test::homePath(QStringLiteral("bin"));
        // The script writes its arguments to a file named after itself with ".args" added. The
        // redirection truncates that file, so it holds the last run alone. printf with '%s\n' also
        // copes with arguments that begin with a dash, such as -compose.
        const QByteArray recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
        writeExecutable(bin + QStringLiteral("/thunderbird-recorder"), recorder);
        writeExecutable(bin + QStringLiteral("/generic-recorder"), recorder);
        // The id does not contain "thunderbird" but the program's path does, so detection has to
        // look at the path. %u is the place where the launcher puts the mailto address.
        addEntry(QStringLiteral("mozilla-mail.desktop"),
            QStringLiteral("Exec=%1/thunderbird-recorder -compose %u\nIcon=%2\n")
                .arg(bin, zr::test::homePath(QStringLiteral("tb.png"))));
        // Neither the id nor the path mentions Thunderbird, so this entry stands for any other
        // client.
        addEntry(QStringLiteral("org.example.Letters.desktop"), QStringLiteral("Exec=%1/generic-recorder %u\n").arg(bin));
        QImage picture(16, 16, QImage::Format_ARGB32);
        // One solid colour lets a single pixel prove later that this picture was the one loaded.
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(zr::test::homePath(QStringLiteral("tb.png"))));
    }

    // Writes the entry below XDG_DATA_HOME, where the xdg tools look for a user's applications.
    // The lines passed in follow the common head, so they must be complete key lines with their
    // own line feeds.
    void addEntry(const QString& id, const QString& lines)
    {
        zr::test::files::writeFile(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications/") + id),
            (QStringLiteral("[Desktop Entry]\nType=Application\nName=Mail\n") + lines).toUtf8());
    }
    // Replaces the whole mimeapps.list, so the last call wins and a test can change the default
    // halfway through.
    void makeDefault(const QString& id)
    {
        zr::test::files::writeFile(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("mimeapps.list")),
            QStringLiteral("[Default Applications]\nx-scheme-handler/mailto=%1\n").arg(id).toUtf8());
    }
    // Gives the arguments of the program's last run, one entry for each line. An argument that
    // holds a line feed would therefore come back as several entries.
    QStringList recorded(const QString& program) const
    {
        QString text = QString::fromUtf8(zr::test::files::contentOf(bin + QLatin1Char('/') + program + QStringLiteral(".args")));
        // The script ends each argument with a line feed. Without the chop, "-compose\nX\n" would
        // split into three entries, the last one empty.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        // Splitting an empty text would give a list with one empty string, and the tests that
        // expect no client to have run would fail.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // A stored publication whose primary file is a real one-page PDF.
    std::shared_ptr<ZRPublication> withFile(const QString& title, const QString& fileName)
    {
        const auto owner = publication(title);
        const QString path = outside(fileName);
        QDir().mkpath(QFileInfo(path).path());
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{{QStringLiteral("Page of ") + title}}}));
        const auto file = attach(owner, path);
        file->setPath(path);
        EXPECT_TRUE(file->save());
        // Comes after the save, so that nothing cached before the file was attached can answer a
        // later pdf() call.
        owner->clearCaches();
        return owner;
    }

    ZREmailController email;
    PresenterRecord record;
    QString bin;
    // xdg-email hands generic clients to xdg-open, which runs the desktop's
    // handler only with a display; no desktop of the machine takes over.
    ScopedEnvironmentVariable display{"DISPLAY", QStringLiteral(":97")};
    // As members of the fixture these settings hold from before SetUp until the fixture is
    // destroyed, so the child processes a test starts inherit them.
    ScopedEnvironmentVariable noMailer{"MAILER", QString()};
    ScopedEnvironmentVariable noDesktop{"XDG_CURRENT_DESKTOP", QString()};
    ScopedEnvironmentVariable noKde{"KDE_FULL_SESSION", QString()};
    ScopedEnvironmentVariable noGnome{"GNOME_DESKTOP_SESSION_ID", QString()};
    ScopedEnvironmentVariable noSession{"DESKTOP_SESSION", QString()};
};

} // namespace

TEST(EmailClientDetection, OnlyClientsOfThisSystemAreDetected)
{
    // The word is searched in the id and in the program's path without regard to case:
    // "mozilla-mail.desktop" matches through "/opt/THUNDERBIRD/bin". Code 3 is Thunderbird and 12
    // is the answer for whatever is not recognised, empty texts included.
    struct Case {
        const char* desktopId;
        const char* executable;
        qint32 code;
    } cases[] = {
        {"thunderbird.desktop", "/usr/bin/thunderbird", 3},
        {"org.mozilla.Thunderbird.desktop", "", 3},
        {"mozilla-mail.desktop", "/opt/THUNDERBIRD/bin", 3},
        {"", "/usr/lib/thunderbird/thunderbird-bin", 3},
        // Clients that exist only on macOS never match, whatever the names say.
        {"com.apple.mail", "/Applications/Mail.app", 12},
        {"outlook.desktop", "/opt/outlook/outlook", 12},
        {"postbox.desktop", "", 12},
        {"it.bloop.airmail2.desktop", "", 12},
        {"org.gnome.Evolution.desktop", "/usr/bin/evolution", 12},
        {"", "", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZREmailController::clientCodeForApplication(QString::fromLatin1(c.desktopId),
                      QString::fromLatin1(c.executable)),
            c.code)
            << c.desktopId << " " << c.executable;
    EXPECT_EQ(ZREmailController::nameForClient(3), QStringLiteral("Thunderbird"));
    // A code can have a name although detection does not yield it here: the airmail2 id in the
    // table gives 12, not 11.
    EXPECT_EQ(ZREmailController::nameForClient(11), QStringLiteral("Airmail 2"));
    EXPECT_EQ(ZREmailController::nameForClient(12), QStringLiteral("Unknown"));
    EXPECT_EQ(ZREmailController::fallbackIconNameForClient(3), QStringLiteral("toolstrip_thunderbird"));
    EXPECT_EQ(ZREmailController::fallbackIconNameForClient(12), QStringLiteral("toolstrip_mail"));
}

TEST_F(EmailControllerTest, TheDefaultClientIsTheEntryXdgMimeNames)
{
    makeDefault(QStringLiteral("mozilla-mail.desktop"));
    // Asks xdg-mime directly first, so a broken desktop set-up shows up here and not as a fault of
    // the controller.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                QStringLiteral("x-scheme-handler/mailto")});
    ASSERT_TRUE(query.waitForFinished(30000)) << "xdg-mime (xdg-utils) is needed";
    ASSERT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QStringLiteral("mozilla-mail.desktop"));

    const auto application = zr::mail::defaultMailClientApplication();
    EXPECT_EQ(application.desktopId, QStringLiteral("mozilla-mail.desktop"));
    // The program is the first word of the Exec line, without -compose and %u.
    EXPECT_EQ(application.executable, bin + QStringLiteral("/thunderbird-recorder"));
    EXPECT_EQ(email.defaultEmailClient(), 3) << "found by its program's path";
    EXPECT_EQ(email.defaultEmailClientName(), QStringLiteral("Thunderbird"));
    // The pixel in the middle is compared, which avoids edges that scaling might have blended.
    const QImage icon = email.defaultEmailClientIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull()) << "the entry's own icon file";
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(Qt::blue));

    // The same controller is asked again after the default has changed, so an answer kept from the
    // first lookup would fail.
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    EXPECT_EQ(email.defaultEmailClient(), 12);
    EXPECT_EQ(email.defaultEmailClientName(), QStringLiteral("Unknown"));
}

TEST_F(EmailControllerTest, SubjectsCountRateAndCutTitles)
{
    // The cut falls on blanks, which go before the "...".
    const QString longTitle = QString(95, QLatin1Char('a')) + QStringLiteral("     ") + QString(50, QLatin1Char('c'));
    // The long title has 150 characters: 95 letters, 5 blanks and 50 letters. Its first 100 end in
    // the blanks, which are dropped, leaving 95 letters and "...". A title of exactly 100
    // characters is not cut and keeps its blanks. Ratings of 5, 4 and 3 choose brilliant, great
    // and nice. Lower ones leave the title bare, or give "A paper:" if there is no title.
    struct Case {
        QString title;
        qint64 rating;
        QString subject;
    } cases[] = {
        {QStringLiteral("Tides"), 5, QStringLiteral("A brilliant paper:Tides")},
        {QStringLiteral("Tides"), 4, QStringLiteral("A great paper:Tides")},
        {QStringLiteral("Tides"), 3, QStringLiteral("A nice paper:Tides")},
        {QStringLiteral("Tides"), 2, QStringLiteral("Tides")},
        {QString(), 0, QStringLiteral("A paper:")},
        {QString(), 5, QStringLiteral("A brilliant paper:")},
        {longTitle, 0, QString(95, QLatin1Char('a')) + QStringLiteral("...")},
        {longTitle.left(100), 3, QStringLiteral("A nice paper:") + longTitle.left(100)},
    };
    for (const Case& c : cases) {
        const auto one = publication(c.title);
        one->setRating(c.rating);
        EXPECT_EQ(ZREmailController::subjectForPublications({one}), c.subject) << c.title.size() << " " << c.rating;
    }
    const auto a = publication(QStringLiteral("A"));
    // The same publication given three times counts as three, so the number is the length of the
    // list, not of its distinct entries.
    EXPECT_EQ(ZREmailController::subjectForPublications({a, a, a}), QStringLiteral("3 great publications"));
    // Zero takes the plural wording too, and the ratings play no part once the list does not hold
    // exactly one publication.
    EXPECT_EQ(ZREmailController::subjectForPublications({}), QStringLiteral("0 great publications"));
}

TEST_F(EmailControllerTest, BodiesJoinAddressesSummariesAndNotes)
{
    const auto linked = publication(QStringLiteral("Linked"));
    linked->setUrl(QStringLiteral("https://example.org/linked"));
    const auto bare = publication(QStringLiteral("Bare"));
    const auto other = publication(QStringLiteral("Other"));
    other->setUrl(QStringLiteral("https://example.org/other"));
    // The publication without an address is skipped altogether. Had it added an empty entry, four
    // line feeds would stand between the two addresses instead of two.
    EXPECT_EQ(ZREmailController::urlsForPublications({linked, bare, other}),
        QStringLiteral("https://example.org/linked\n\nhttps://example.org/other"));
    EXPECT_TRUE(ZREmailController::urlsForPublications({bare}).isEmpty());

    const QString summaries = ZREmailController::summariesForPublications({linked, other});
    EXPECT_EQ(summaries, linked->summaryString() + QStringLiteral("\n\n") + other->summaryString());

    const auto annotated = withFile(QStringLiteral("Annotated"), QStringLiteral("annotated.pdf"));
    annotated->setNotes(QStringLiteral("Read twice"));
    const auto file = std::dynamic_pointer_cast<ZRPDF>(annotated->pdf());
    ASSERT_TRUE(file);
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    note->setRect(QRectF(50, 600, 17, 17));
    note->setContents(QStringLiteral("Check the method"));
    ASSERT_TRUE(note->save());
    // The expected text comes from the file object itself, so the test checks how the parts are
    // joined and not how a note is worded.
    const QString expectedNote = file->stringRepresentationForAnnotation(note.get());
    // Makes sure the text really holds the note; an empty one would let the comparison below pass
    // without proving anything.
    ASSERT_TRUE(expectedNote.contains(QStringLiteral("Check the method")));

    const QString notes = ZREmailController::notesForPublications({annotated, bare});
    const QString annotatedReference = ZRPublicationsController::referenceStringForPublications({annotated});
    const QString bareReference = ZRPublicationsController::referenceStringForPublications({bare});
    // A publication's block is its reference, a blank line and then its notes or the sentence that
    // there are none. The final block ends in one line feed and five stand between the blocks,
    // which fits one as the block's end and four as the separator.
    EXPECT_EQ(notes, annotatedReference + QStringLiteral("\n\nNotes: Read twice\n\n") + expectedNote
            + QStringLiteral("\n\n\n\n\n") + bareReference + QStringLiteral("\n\nNo notes available\n"));
}

TEST_F(EmailControllerTest, EmptySelectionsBeepAndSendNothing)
{
    // A working client is set up on purpose, so that a message sent by mistake would leave a
    // recording.
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    const std::function<bool()> operations[] = {
        [this] { return email.emailPublications({}); },
        [this] { return email.emailAnnotatedPDFsForPublications({}); },
        [this] { return email.emailPDFsForPublications({}); },
        [this] { return email.emailURLsForPublications({}); },
        [this] { return email.emailReferencesForPublications({}); },
        [this] { return email.emailSummariesForPublications({}); },
        [this] { return email.emailNotesForPublications({}); },
        [this] { return email.emailAuthors({}); },
    };
    int index = 0;
    for (const auto& operation : operations) {
        EXPECT_FALSE(operation()) << index;
        // The index grows inside the comparison, which GoogleTest evaluates once. The beeps must
        // therefore rise by exactly one for each operation, reaching 8 after the last.
        EXPECT_EQ(record.beeps, ++index);
    }
    // Authors without an address are treated like an empty selection, although the list has two
    // entries, and cause the ninth beep.
    const auto silent = ZRManagedObject::newObject<ZRAuthor>();
    EXPECT_FALSE(email.emailAuthors({silent, silent}));
    EXPECT_EQ(record.beeps, index + 1);
    // For a null pointer the answer must be false; the beeps are not checked here.
    EXPECT_FALSE(email.emailPublication(nullptr));
    EXPECT_FALSE(email.emailPDF(nullptr));
    EXPECT_TRUE(recorded(QStringLiteral("generic-recorder")).isEmpty()) << "no client was started";
}

TEST_F(EmailControllerTest, CopiesGoIntoFreshFoldersOfAPrivateFolderNamedInASCII)
{
    // The letters outside ASCII are here for the copy's name, where Æ becomes AE and ø becomes o.
    const auto first = withFile(QStringLiteral("First"), zr::test::u("Ærø.pdf"));
    const auto second = withFile(QStringLiteral("Second"), QStringLiteral("second.pdf"));
    const auto none = publication(QStringLiteral("No file"));

    const QString folder = ZREmailController::temporaryFolderPath();
    ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR"))) << folder.toStdString();
    struct stat status {};
    // The mask keeps the nine permission bits and drops the file type. 0700 means that other users
    // can neither list nor enter the folder.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700);

    // The publication without a file is left out, so three publications give two paths in the
    // order of the selection.
    const QStringList copies = email.temporaryPDFsForPublications({first, none, second}, false, false);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(QFileInfo(copies[0]).fileName(), QStringLiteral("AEro.pdf"));
    EXPECT_EQ(QFileInfo(copies[1]).fileName(), QStringLiteral("second.pdf"));
    // A folder for each copy lets files of the same name be sent together without one overwriting
    // the other.
    EXPECT_NE(QFileInfo(copies[0]).path(), QFileInfo(copies[1]).path());
    for (const QString& copy : copies) {
        EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).path(), folder) << "directly inside the private folder";
        // 36 is the length of a UUID written without braces: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(QFileInfo(copy).dir().dirName().size(), 36);
    }
    EXPECT_EQ(zr::test::files::contentOf(copies[1]), zr::test::files::contentOf(outside(QStringLiteral("second.pdf"))));

    // Unlike the call above, this one names the copy by the library's own naming, so the expected
    // name is asked from the file controller for the same folder.
    const QStringList named = email.pdfsForPublications({second});
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(QFileInfo(named[0]).fileName(), controller->virtualFilenameForPDF(
        std::dynamic_pointer_cast<ZRPDF>(second->pdf()).get(), QFileInfo(named[0]).path(), false));
}

TEST_F(EmailControllerTest, TheAnnotatedCopyIsACheckedPDF)
{
    const auto annotated = withFile(QStringLiteral("Annotated"), QStringLiteral("annotated.pdf"));
    const auto file = std::dynamic_pointer_cast<ZRPDF>(annotated->pdf());
    const auto note = zr::annotations::newAnnotationForPDF<ZRNote>(*file, 0, false);
    note->setRect(QRectF(50, 600, 17, 17));
    note->setContents(QStringLiteral("Placed in the copy"));
    // Saving the note stores it with the library's records and leaves the PDF unchanged, as the
    // last expectation shows. Making the annotated copy has to write it in.
    ASSERT_TRUE(note->save());

    const QStringList copies = email.annotatedPDFsForPublications({annotated});
    ASSERT_EQ(copies.size(), 1);
    ASSERT_NE(copies[0], file->full_path()) << "a copy, not the library's file";
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), copies[0]});
    ASSERT_TRUE(check.waitForFinished(60000));
    // qpdf exits with 0 if it found neither errors nor warnings in the file's structure.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    // pypdf reads the notes of the first page back.
    const auto notesOn = [](const QString& path) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
            "import sys\nfrom pypdf import PdfReader\n"
            "page = PdfReader(sys.argv[1]).pages[0]\n"
            "print([str(a.get_object().get('/Contents')) for a in page.get('/Annots', [])])\n"), path});
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Python prints the list in its own notation, so one note reads ['Placed in the copy'] and
        // a page without notes reads [].
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(notesOn(copies[0]), QStringLiteral("['Placed in the copy']"));
    EXPECT_EQ(notesOn(file->full_path()), QStringLiteral("[]")) << "the library's file is left alone";
}

TEST_F(EmailControllerTest, CopiesOlderThanADayGoAtTheNextSend)
{
    const QString folder = ZREmailController::temporaryFolderPath();
    // The two names have the UUID shape of the folders the controller makes for its copies.
    const QString old = folder + QStringLiteral("/00000000-0000-0000-0000-000000000001");
    const QString recent = folder + QStringLiteral("/00000000-0000-0000-0000-000000000002");
    zr::test::files::writeFile(old + QStringLiteral("/old.pdf"));
    zr::test::files::writeFile(recent + QStringLiteral("/recent.pdf"));
    // Two days back is 172800 seconds before now, well past the limit of one day.
    const timespec twoDaysAgo{::time(nullptr) - 2 * 24 * 60 * 60, 0};
    const timespec times[2] = {twoDaysAgo, twoDaysAgo};
    // The times are set after the file is written, because creating a file renews its folder's
    // modification time. File and folder are both aged, so the result does not depend on which of
    // them is looked at.
    for (const QString& path : {old + QStringLiteral("/old.pdf"), old})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const auto owner = withFile(QStringLiteral("Fresh"), QStringLiteral("fresh.pdf"));
    // Making the copies is enough to start the clean-up; no message is sent in this test.
    EXPECT_EQ(email.pdfsForPublications({owner}).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent + QStringLiteral("/recent.pdf")));
}

TEST_F(EmailControllerTest, ThunderbirdGetsBothFilesAsAttachments)
{
    makeDefault(QStringLiteral("mozilla-mail.desktop"));
    const auto first = withFile(QStringLiteral("First"), QStringLiteral("first.pdf"));
    const auto second = withFile(QStringLiteral("Second"), QStringLiteral("second.pdf"));

    ASSERT_TRUE(email.emailPDFsForPublications({first, second}));
    // The recording is read right after the call, so the call must not return before the client's
    // script has run.
    const QStringList arguments = recorded(QStringLiteral("thunderbird-recorder"));
    ASSERT_EQ(arguments.size(), 2) << arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(arguments[0], QStringLiteral("-compose"));
    const QString folder = ZREmailController::temporaryFolderPath();
    // Thunderbird takes one compose argument made of fields, with the attachments as a quoted list
    // separated by commas.
    const qsizetype at = arguments[1].indexOf(QStringLiteral("attachment='"));
    ASSERT_GE(at, 0) << arguments[1].toStdString();
    // 12 is the length of "attachment='", and chopped(1) drops the closing quote. This works as
    // long as the attachments are the last field and no path contains a comma.
    const QStringList files = arguments[1].mid(at + 12).chopped(1).split(QLatin1Char(','));
    ASSERT_EQ(files.size(), 2);
    for (const QString& attached : files) {
        EXPECT_TRUE(attached.startsWith(folder)) << attached.toStdString();
        // The copies must outlast the call, since a real client opens them after the command has
        // returned.
        EXPECT_TRUE(QFileInfo::exists(attached));
    }
    // The subject counts the two publications and has its blanks written as %20.
    EXPECT_TRUE(arguments[1].contains(QStringLiteral("subject=2%20great%20publications")));
    EXPECT_TRUE(record.alerts.isEmpty());
    EXPECT_TRUE(record.errors.isEmpty());
}

TEST_F(EmailControllerTest, AnyOtherClientGetsAMailtoAddressWithTheAttachments)
{
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    const auto first = withFile(QStringLiteral("First"), QStringLiteral("first.pdf"));
    const auto second = withFile(QStringLiteral("Second"), QStringLiteral("second.pdf"));

    ASSERT_TRUE(email.emailPDFsForPublications({first, second}));
    const QStringList arguments = recorded(QStringLiteral("generic-recorder"));
    // The generic entry passes %u alone, so the whole message has to fit into one mailto address.
    ASSERT_EQ(arguments.size(), 1) << arguments.join(QLatin1Char('|')).toStdString();
    const QUrl address(arguments[0]);
    EXPECT_EQ(address.scheme(), QStringLiteral("mailto"));
    // The attachments are repeated "attach" items, one for each file, so the values are fetched as
    // a list.
    const QStringList attached = QUrlQuery(address).allQueryItemValues(QStringLiteral("attach"), QUrl::FullyDecoded);
    ASSERT_EQ(attached.size(), 2) << arguments[0].toStdString();
    for (const QString& path : attached)
        EXPECT_TRUE(path.startsWith(ZREmailController::temporaryFolderPath())) << path.toStdString();
}

TEST_F(EmailControllerTest, AddressesGoAsTheBodyWithLineFeeds)
{
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    const auto one = publication(QStringLiteral("Tides of the North Sea"));
    one->setUrl(QStringLiteral("https://example.org/one"));
    const auto two = publication(QStringLiteral("Glaciers"));
    // This address has an & of its own. If it were not encoded, "b=2" would be read as a separate
    // item and the body would end after "a=1".
    two->setUrl(QStringLiteral("https://example.org/two?a=1&b=2"));
    ASSERT_TRUE(email.emailURLsForPublications({one, two}));
    const QStringList arguments = recorded(QStringLiteral("generic-recorder"));
    ASSERT_EQ(arguments.size(), 1);
    const QUrlQuery query{QUrl(arguments[0])};
    // Decoding happens after the query has been split into items, so an encoded & inside a value
    // cannot divide it.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("2 great publications"));
    // Our line feeds reach the client as the CR LF pairs a mailto address
    // carries, never as bare carriage returns (xdg-email, a shell script,
    // drops the last one).
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
        QStringLiteral("\r\n\r\nhttps://example.org/one\r\n\r\nhttps://example.org/two?a=1&b=2"));
}

TEST_F(EmailControllerTest, ARecipientThatIsNoSingleAddressIsLeftOut)
{
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    const auto sneaky = ZRManagedObject::newObject<ZRAuthor>();
    // Placed unencoded in a mailto address, the part after the question mark would become a bcc
    // header.
    sneaky->setEmail(QStringLiteral("a@b?bcc=c@d"));
    const auto plain = ZRManagedObject::newObject<ZRAuthor>();
    plain->setEmail(QStringLiteral("x@example.org"));
    // The send still succeeds, because one usable recipient remains once the other is dropped.
    ASSERT_TRUE(email.emailAuthors({sneaky, plain}));
    const QStringList arguments = recorded(QStringLiteral("generic-recorder"));
    ASSERT_EQ(arguments.size(), 1);
    const QUrlQuery query{QUrl(arguments[0])};
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("to")), QStringList{QStringLiteral("x@example.org")});
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("bcc")));

    // The three refused texts hold a query separator, a line feed that could start a new header
    // line, and a comma that divides two addresses. Dots and a plus sign are ordinary in the part
    // before the @ and must pass.
    EXPECT_FALSE(ZREmailController::isSingleAddress(QStringLiteral("a@b&body=x")));
    EXPECT_FALSE(ZREmailController::isSingleAddress(QStringLiteral("a@b\nBcc: c@d")));
    EXPECT_FALSE(ZREmailController::isSingleAddress(QStringLiteral("a@b,c@d")));
    EXPECT_TRUE(ZREmailController::isSingleAddress(QStringLiteral("Ann.Lee+lab@example.org")));
}

TEST(EmailMailtoAddress, ARecipientNeverAddsHeadersWhenParsed)
{
    // mailtoAddress does not drop such recipients; it has to encode them so that they decode to
    // the same text inside the path.
    const QStringList recipients{QStringLiteral("a@b?bcc=c@d"), QStringLiteral("a@b&bcc=c@d"),
        QStringLiteral("a@b?body=evil&cc=e@f"), QStringLiteral("a@b,c@d")};
    for (const QString& recipient : recipients) {
        // The subject and body carry &, ? and = as well, which must stay inside their own values.
        const QString address = ZREmailController::mailtoAddress(recipient, QStringLiteral("Hi & bye"),
            QStringLiteral("line one\nline two?x=1"));
        // Python's own parser is the reader here, not ours.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
            "import sys, urllib.parse as p\n"
            "u = p.urlsplit(sys.argv[1])\n"
            "q = p.parse_qs(u.query)\n"
            "print(p.unquote(u.path)); print(sorted(q)); print(q['subject'][0]); print(repr(q['body'][0]))\n"),
            address});
        ASSERT_TRUE(python.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        // The script prints four lines: the path, the sorted names of the query items, the subject
        // and the body. The body is printed with repr, which shows its line feed as \n and keeps
        // it on one line.
        ASSERT_EQ(lines.size(), 4) << address.toStdString() << python.readAllStandardError().toStdString();
        EXPECT_EQ(lines[0], recipient);
        // These two names and no others mean that nothing in the recipient became a header such as
        // bcc or cc.
        EXPECT_EQ(lines[1], QStringLiteral("['body', 'subject']")) << address.toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("Hi & bye"));
        EXPECT_EQ(lines[3], QStringLiteral("'line one\\nline two?x=1'"));
    }
}

TEST_F(EmailControllerTest, AFailingMailProgramShowsItsErrorAndAnswersNo)
{
    makeDefault(QStringLiteral("org.example.Letters.desktop"));
    // xdg-email refuses an attachment that does not exist.
    EXPECT_FALSE(email.sendEmailToRecipient(QString(), QStringLiteral("S"), QStringLiteral("B"),
        {zr::test::homePath(QStringLiteral("missing.pdf"))}));
    // ASSERT is needed here, because the next lines take the first element of the list.
    ASSERT_EQ(record.errors.size(), 1);
    EXPECT_EQ(record.errors[0].messageText, QStringLiteral("Could not create email message"));
    EXPECT_TRUE(record.errors[0].informativeText.startsWith(
        QStringLiteral("Tomely got an error trying to create email message. The message is \"")));
    EXPECT_TRUE(record.errors[0].informativeText.contains(QStringLiteral("missing.pdf")));
    // The number in brackets is the exit code of xdg-email, which uses 2 for a file that does not
    // exist.
    EXPECT_TRUE(record.errors[0].informativeText.endsWith(QStringLiteral("\".\n(2)")))
        << record.errors[0].informativeText.toStdString();
    // The refusal comes before the client is started, so the script has recorded nothing.
    EXPECT_TRUE(recorded(QStringLiteral("generic-recorder")).isEmpty());

    email.showScriptError(zr::mail::ZRProgramResult{true, 0, {}}, QStringLiteral("x"));
    EXPECT_EQ(record.errors.size(), 1) << "error number 0 shows nothing";
}

TEST_F(EmailControllerTest, WithoutXdgEmailAttachmentsAreExplainedAndAMailtoIsOpened)
{
    // An empty folder as PATH means that xdg-email cannot be found, which forces the controller
    // onto its other route.
    const QString empty = zr::test::homePath(QStringLiteral("no-programs"));
    QDir().mkpath(empty);
    ScopedEnvironmentVariable path{"PATH", empty};
    const QString thunderbirdId = QStringLiteral("thunderbird.desktop");
    // The default client is named directly, since the xdg tools cannot be asked here. The id is
    // captured by reference and has to live until the lookup is replaced further down.
    email.setClientLookup([&] { return zr::mail::ZRMailClientApplication{thunderbirdId, {}, {}, {}}; });
    const auto first = withFile(QStringLiteral("First"), QStringLiteral("first.pdf"));

    // Files only: the Thunderbird explanation with "OK", and nothing opened.
    EXPECT_FALSE(email.emailPDFsForPublications({first}));
    ASSERT_EQ(record.alerts.size(), 1);
    EXPECT_EQ(record.alerts[0].messageText, QStringLiteral("No support for attaching files"));
    EXPECT_EQ(record.alerts[0].defaultButton, QStringLiteral("OK"));
    EXPECT_TRUE(record.alerts[0].informativeText.startsWith(QStringLiteral("You have set Thunderbird")));
    EXPECT_TRUE(record.opened.isEmpty());

    // Addresses: no alert, a mailto address opened.
    first->setUrl(QStringLiteral("https://example.org/first"));
    EXPECT_TRUE(email.emailURLsForPublications({first}));
    EXPECT_EQ(record.alerts.size(), 1);
    ASSERT_EQ(record.opened.size(), 1);
    // The recipient is empty, so the question mark follows the colon at once. The subject is the
    // bare title of one publication without a rating. The body begins with two line feeds and ends
    // with one, each written as %0A, and the colon and slashes of the address are encoded too.
    EXPECT_EQ(record.opened[0], QStringLiteral("mailto:?subject=First&body=%0A%0Ahttps%3A%2F%2Fexample.org%2Ffirst%0A"));

    // A body with files and another client: "Continue" and the sentence after.
    email.setClientLookup([] { return zr::mail::ZRMailClientApplication{QStringLiteral("letters.desktop"), {}, {}, {}}; });
    // With a body there is still something to send, so after the explanation the message goes out
    // without its file and the answer is true.
    EXPECT_TRUE(email.sendEmailToRecipient(QString(), QStringLiteral("S"), QStringLiteral("B"), {first->pdf() ? std::dynamic_pointer_cast<ZRPDF>(first->pdf())->full_path() : QString()}));
    ASSERT_EQ(record.alerts.size(), 2);
    EXPECT_EQ(record.alerts[1].defaultButton, QStringLiteral("Continue"));
    EXPECT_EQ(record.alerts[1].informativeText,
        QStringLiteral("Unfortunately we currently do not support creating messages with attachments for your "
                       "email client. Tomely will continue to create a new message without PDFs."));
    ASSERT_EQ(record.opened.size(), 2);

    // The recipient text is split at the comma: "a@b?bcc=c@d" is dropped for its question mark and
    // x@y stays.
    EXPECT_FALSE(email.sendEmailToRecipient(QStringLiteral("a@b?bcc=c@d,x@y"), QStringLiteral("S"), QString(), {}));
    EXPECT_EQ(record.opened.size(), 2) << "an empty body opens nothing";
    // The same call with a body succeeds and shows that the remaining recipient went into the
    // address.
    EXPECT_TRUE(email.sendEmailToRecipient(QStringLiteral("a@b?bcc=c@d,x@y"), QStringLiteral("S"), QStringLiteral("B"), {}));
    EXPECT_EQ(record.opened.last(), QStringLiteral("mailto:x@y?subject=S&body=B"));
}

// The controller's own alert is a critical message box over the window, with
// the explanation and the one button; it is answered here as a user would.
TEST_F(EmailControllerTest, TheDesktopAlertIsACriticalMessageBox)
{
    const QString empty = zr::test::homePath(QStringLiteral("no-programs"));
    QDir().mkpath(empty);
    ScopedEnvironmentVariable path{"PATH", empty};
    // This controller is given no presenter, so it shows its own message box and nothing reaches
    // the fixture's record.
    ZREmailController desktop;
    desktop.setFileController(controller);
    desktop.setClientLookup([] { return zr::mail::ZRMailClientApplication{QStringLiteral("thunderbird.desktop"), {}, {}, {}}; });
    const auto first = withFile(QStringLiteral("First"), QStringLiteral("first.pdf"));

    QString message;
    QString informative;
    QStringList buttons;
    bool critical = false;
    // The message box blocks the call below in an event loop of its own. The timer is queued
    // beforehand and fires inside that loop, while the box is open. The captured variables are
    // still alive then, because the call has not returned.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves just this lambda, not the test around it.
        ASSERT_TRUE(box);
        message = box->text();
        informative = box->informativeText();
        critical = box->icon() == QMessageBox::Critical;
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // If this variable names a file, a picture of the box is saved there; otherwise nothing is
        // written.
        const QString shot = qEnvironmentVariable("TOMELY_MAIL_ALERT_SHOT");
        if (!shot.isEmpty())
            box->grab().save(shot);
        // The click closes the box and lets the blocked call return. It comes last, after the
        // texts, the icon and the buttons have been read.
        box->buttons().first()->click();
    });
    // With files but no body there is nothing left to send once the box is closed, so the answer
    // is false.
    EXPECT_FALSE(desktop.emailPDFsForPublications({first}));
    EXPECT_EQ(message, QStringLiteral("No support for attaching files"));
    EXPECT_TRUE(critical);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(informative,
        QStringLiteral("You have set Thunderbird as your default email program. Unfortunately Thunderbird does not "
                       "support creating messages with attachments from other programs."));
}
