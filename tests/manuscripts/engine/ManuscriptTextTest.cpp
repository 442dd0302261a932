/*
 * Checks how a handler reads the text of its manuscript from plain text, RTF and RTFD, and what it
 * reports while it works. A test writes a file, makes it the document and asks for the text;
 * unsaved changes take a detour over a temporary copy that has to be gone afterwards. Input that
 * is too deep or too large gives no text, one log message and an untouched file. The remaining
 * tests cover status texts, cancelling, adding the manuscript to the library and opening the
 * unformatted one.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <future>

namespace zr::test::manuscripts {
namespace {

class ManuscriptText : public ManuscriptLibrary {
protected:
    // The document as a temporary manuscript of a file with the content.
    void open(const QString& name, const QByteArray& content)
    {
        // The URL comes first, since the temporary record is made from it.
        document->url = writeFile(name, content);
        handler->setTemporaryManuscriptFromURL();
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(handler->manuscript());
    }

    QStringList copiesLeft() const
    {
        return QDir(ZRAppHandler::temporaryCopiesFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }

    // Encodes with an external program, so the bytes under test do not depend on the code that
    // later decodes them. The checks inside are EXPECTs because an ASSERT needs a function that
    // returns void.
    static QByteArray iconv(const QString& text, const char* encoding)
    {
        QProcess process;
        process.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                                   QString::fromLatin1(encoding)});
        process.write(text.toUtf8());
        // Signals the end of the input; without it iconv would keep waiting for more and not
        // finish.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
        return process.readAllStandardOutput();
    }
};

TEST_F(ManuscriptText, UnsavedChangesAreReadFromACopyThatIsRemovedAfterwards)
{
    open(QStringLiteral("Draft.txt"), "saved text\n");
    document->unsavedText = QStringLiteral("unsaved text [@key]\n");
    // The file on disk says "saved text", so this string can only come from the copy.
    EXPECT_EQ(handler->manuscriptStringFromFile(), QStringLiteral("unsaved text [@key]\n"));
    ASSERT_EQ(document->copiesWritten.size(), 1);
    const QFileInfo copy(document->copiesWritten.first());
    EXPECT_TRUE(copy.fileName().endsWith(QStringLiteral("-tmp-quotiva.txt")));
    // The copy is removed by the time the call returns; the recorded path is what remains of it.
    EXPECT_FALSE(copy.exists());
    EXPECT_TRUE(copiesLeft().isEmpty());
    // The copies live in a folder only this user can enter.
    struct stat info {};
    // The folder outlives the copies in it, so its mode can still be read here.
    ASSERT_EQ(::stat(QFile::encodeName(copy.absolutePath()).constData(), &info), 0);
    // The mask leaves out the file type bits, so only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The copy does not lie directly in the shared temporary folder.
    EXPECT_NE(copy.absolutePath(), QDir::tempPath());
    // The manuscript file itself stays.
    EXPECT_EQ(handler->manuscriptPath(), document->url.toLocalFile());
    EXPECT_TRUE(QFileInfo::exists(document->url.toLocalFile()));
    // Without unsaved changes the file is read.
    document->unsavedText = QString();
    EXPECT_EQ(handler->manuscriptStringFromFile(), QStringLiteral("saved text\n"));
}

TEST_F(ManuscriptText, EncodingsOfPlainTextFiles)
{
    // The accented letters here exist in Latin-1 and in Mac OS Roman alike, so iconv can produce
    // both without loss.
    const QString text = QStringLiteral("Caf\u00e9 cr\u00e8me, na\u00efve r\u00e9sum\u00e9 \u00e0 la fa\u00e7on de "
                                        "Fran\u00e7ois, \u00e9t\u00e9 apr\u00e8s \u00e9t\u00e9.\n");
    // Latin-1 is recognised by its detector and named.
    open(QStringLiteral("Latin.txt"), iconv(text, "ISO-8859-1"));
    QString encoding = QStringLiteral("unchanged");
    EXPECT_EQ(handler->manuscriptStringFromTextFileWithEncoding(&encoding), text);
    // Either name is right: the two encodings differ only in the bytes 0x80 to 0x9F, and this text
    // has none of them in Latin-1.
    EXPECT_TRUE(encoding.startsWith(QStringLiteral("ISO-8859-1")) || encoding == QStringLiteral("windows-1252"))
        << encoding.toStdString();
    // Mac OS Roman is detected by nothing: read as Mac OS Roman, the
    // caller's encoding left as it was.
    open(QStringLiteral("Mac.txt"), iconv(text, "MACINTOSH"));
    // Reset, because the Latin-1 read has overwritten it; otherwise an untouched value could not
    // be told from a written one.
    encoding = QStringLiteral("unchanged");
    EXPECT_EQ(handler->manuscriptStringFromTextFileWithEncoding(&encoding), text);
    EXPECT_EQ(encoding, QStringLiteral("unchanged"));
    // UTF-8 is named as such.
    open(QStringLiteral("Utf8.txt"), text.toUtf8());
    // The variable still says "unchanged" from the case above, so the name checked next was
    // written by this call.
    EXPECT_EQ(handler->manuscriptStringFromTextFileWithEncoding(&encoding), text);
    EXPECT_EQ(encoding, QStringLiteral("UTF-8"));
}

TEST_F(ManuscriptText, RTFAndRTFDManuscripts)
{
    // A paper width of 12240 twips is 612 points, at 20 twips to the point, and \par becomes the
    // line break in the text.
    const QByteArray rtf = "{\\rtf1\\ansi\\paperw12240{\\fonttbl{\\f0 Times;}}\\f0 See [@key].\\par}";
    open(QStringLiteral("Paper.rtf"), rtf);
    EXPECT_TRUE(handler->manuscriptIsRTF());
    EXPECT_FALSE(handler->manuscriptIsPlainText());
    EXPECT_FALSE(handler->manuscriptIsRTFD());
    EXPECT_EQ(handler->manuscriptStringFromFile(), QStringLiteral("See [@key].\n"));
    QVariantMap attributes;
    const auto text = handler->manuscriptTextFromRTFFileWithDocumentAttributes(&attributes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->formatAtOffset(0).fontName, QStringLiteral("Times"));
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("PaperWidth")).toDouble(), 612);

    // An RTFD document is a folder with its text in TXT.rtf, so it is built by hand here instead
    // of with open(), which writes a single file.
    const QString package = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper.rtfd"));
    ASSERT_TRUE(QDir().mkpath(package));
    QFile inside(QDir(package).filePath(QStringLiteral("TXT.rtf")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write(rtf);
    inside.close();
    document->url = QUrl::fromLocalFile(package);
    handler->setTemporaryManuscriptFromURL();
    EXPECT_TRUE(handler->manuscriptIsRTFD());
    // The two kinds exclude each other: a package is not reported as RTF as well.
    EXPECT_FALSE(handler->manuscriptIsRTF());
    EXPECT_EQ(handler->manuscriptStringFromFile(), QStringLiteral("See [@key].\n"));
}

TEST_F(ManuscriptText, HostileRTFManuscriptsAreRefusedAndLeftAsTheyAre)
{
    // 5000 groups inside the outer one, far beyond the limit of 1000 that the log message names.
    const QByteArray deep = "{\\rtf1 " + QByteArray(5000, '{') + "x" + QByteArray(5000, '}') + "}";
    open(QStringLiteral("Deep.rtf"), deep);
    // Sends the read over a temporary copy, so the test also shows that a refused read removes its
    // copy.
    document->unsavedText = QString::fromLatin1(deep);
    const zr::test::LogCapture log;
    EXPECT_FALSE(handler->manuscriptStringFromFile());
    EXPECT_EQ(log.count(QStringLiteral("nests groups deeper than 1000")), 1);
    QFile file(document->url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte what was written, so the refusal did not touch the manuscript.
    EXPECT_EQ(file.readAll(), deep);
    EXPECT_TRUE(copiesLeft().isEmpty());
}

TEST_F(ManuscriptText, ManuscriptsOver64MiBAreNotRead)
{
    // Both names are needed because plain text and RTF are read in different ways, and the limit
    // has to hold for either.
    for (const QString& name : {QStringLiteral("Huge.txt"), QStringLiteral("Huge.rtf")}) {
        open(name, name.endsWith(QStringLiteral(".rtf")) ? QByteArray("{\\rtf1 x}") : QByteArray("plain text\n"));
        // A sparse file: its size costs no disk.
        ASSERT_TRUE(QFile::resize(document->url.toLocalFile(), ZRRTFText::maximumFileSize + 1));
        // Created anew in each round, so the second count does not include the first round's
        // message.
        const zr::test::LogCapture log;
        EXPECT_FALSE(handler->manuscriptStringFromFile()) << name.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("larger than 64 MiB")), 1) << name.toStdString();
        // The file keeps its size of one byte over the limit; it is neither cut nor rewritten.
        EXPECT_EQ(QFileInfo(document->url.toLocalFile()).size(), ZRRTFText::maximumFileSize + 1);
    }
}

TEST_F(ManuscriptText, StatusTextsAndProgress)
{
    // An idle handler says that work should stop, so a step that asks before any modification has
    // begun does not go on.
    EXPECT_TRUE(handler->shouldCancel());
    EXPECT_FALSE(handler->isActive());
    handler->setModifyingManuscript(true);
    EXPECT_FALSE(handler->shouldCancel());
    handler->setModificationSubtaskIdentifier(QStringLiteral("ScanningManuscript_MetadataItems_MetadataItemInfo"));
    handler->setModificationSubtaskProgress(0.5);
    // This subtask fills the second half of the scale: 50 + 0.5 * 50 = 75.
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Scanning manuscript 75% ..."));
    handler->setModificationSubtaskIdentifier(QStringLiteral("ScanningManuscript_MetadataItems_ManuscriptString"));
    handler->setModificationSubtaskProgress(0.999);
    // This one fills the first half: 0.999 * 50 = 49.95, cut to 49 and not rounded to 50.
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Scanning manuscript 49% ..."));
    // Progress beyond 1 leaves the text alone; taken as it is, it would show 150%.
    handler->setModificationSubtaskProgress(3);
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Scanning manuscript 49% ..."));
    // During a refresh (a query) progress shows nothing.
    handler->setQueryingManuscript(true);
    // Would show 5% outside a query, so an unchanged 49% means that the value was passed over.
    handler->setModificationSubtaskProgress(0.1);
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Scanning manuscript 49% ..."));
    handler->setQueryingManuscript(false);
    // While cancelling, any text shows as "Cancelling...".
    handler->cancel();
    EXPECT_TRUE(handler->shouldCancel());
    handler->setModificationStatusString(QStringLiteral("Inserting citation..."));
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Cancelling..."));
    // cancel() asks a running query to stop too, not just the modification.
    EXPECT_TRUE(handler->cancelQueryingManuscript());
}

TEST_F(ManuscriptText, CancelIsForTheMainThreadOnly)
{
    handler->setModifyingManuscript(true);
    const zr::test::LogCapture log;
    // The async policy guarantees another thread, and wait() makes sure that the call has returned
    // before the flag is read.
    std::async(std::launch::async, [&] { handler->cancel(); }).wait();
    // The call from the wrong thread is logged and has no effect.
    EXPECT_FALSE(handler->cancelModifyingManuscript());
    EXPECT_EQ(log.count(QStringLiteral("should ONLY be called on the main thread")), 1);
}

TEST_F(ManuscriptText, AddingTheManuscriptToTheLibrary)
{
    handler->setTemporaryManuscriptFromURL();
    EXPECT_TRUE(handler->addManuscriptToTomely());
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->searchresult());
    ASSERT_TRUE(announcements->waitFor(1));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidAddPublication %1").arg(record->uuid())});
    // Already permanent: nothing more is announced.
    EXPECT_TRUE(handler->addManuscriptToTomely());
    // Gives a second announcement time to arrive; a check right after the call could pass too
    // early.
    zr::test::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(announcements->lines().size(), 1);
    document->url = QUrl();
    // With neither a document URL nor a record there is nothing to add, and the call reports
    // false.
    handler->setManuscript(nullptr);
    EXPECT_FALSE(handler->addManuscriptToTomely());
}

TEST_F(ManuscriptText, ShowingTheUnformattedManuscript)
{
    // Overrides the opening of a URL so that the test records it and no program is launched.
    struct Opening : TestDocumentHandler {
        QList<QUrl> opened;
        bool openURL(const QUrl& url) override
        {
            opened.append(url);
            return true;
        }
    };
    auto opening = std::make_shared<Opening>();
    // This handler is not the fixture's, so the document and both stores have to be handed to it
    // before it can make a record.
    opening->document = document;
    opening->setPersistentLibraryStoreCoordinator(library);
    opening->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    opening->setTemporaryManuscriptFromURL();
    EXPECT_TRUE(opening->showUnformattedManuscript());
    // The document is the unformatted manuscript already: the call succeeds without opening
    // anything.
    EXPECT_TRUE(opening->opened.isEmpty());
    opening->setFormattedVersion(true);
    EXPECT_TRUE(opening->showUnformattedManuscript());
    // The record was made from this same document, so the manuscript opened is found under the
    // document's own URL.
    EXPECT_EQ(opening->opened, QList<QUrl>{document->url});
}

} // namespace
} // namespace zr::test::manuscripts
