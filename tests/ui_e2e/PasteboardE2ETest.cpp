/*
 * Copies publications to the system clipboard with the pasteboard writers and has outside programs
 * read them back: xclip for the raw targets, unrtf and LibreOffice for RTF, bibtool and Python for
 * BibTeX. The fixture makes two publications, alpha and beta, which the clipboard tests share;
 * what is read is saved to an artifact file when a program needs a path. The programs run beside a
 * live main loop, since the owner of an X clipboard delivers its data on request. The last test
 * turns to typing, and follows cite tags and key completion in a text view through a recording
 * delegate.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/views/pasteboard/PasteboardTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using zr::test::u;

// Runs a program while the main loop goes on, so that this process can answer
// the clipboard requests the program makes; its standard output.
QByteArray pasteboardRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    // A blocking wait would stall both sides: xclip waits for data that this process can hand over
    // only from its main loop. If the program does not start, the result is empty and exitCode
    // keeps the value the caller gave it.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    zr::test::runMainLoopUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    // After 60 seconds the program is killed, and waitForFinished lets the exit status settle
    // before it is read. A killed or crashed program reports -1, so it cannot be mistaken for a
    // normal exit with 0.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// What another program reads from the clipboard under a target.
QByteArray pasteboardClip(const QString& target)
{
    // Only standard output is returned, so a target that is not on offer reads as empty.
    return pasteboardRun(u("xclip"), {u("-o"), u("-selection"), u("clipboard"), u("-t"), target});
}

QStringList pasteboardTargets()
{
    // TARGETS is the standard X target that lists what the clipboard's owner offers, one name a
    // line in xclip's output. The order is kept for pasteboardInOrder.
    return QString::fromUtf8(pasteboardClip(u("TARGETS"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the types come in the list in this order (others may stand between).
bool pasteboardInOrder(const QStringList& list, const QStringList& types)
{
    // Each search starts behind the previous hit. In A B C D the types A, C are found at 0 and 2
    // and pass; for C, A the second search starts at 3, finds no A and fails. A type named twice
    // has to be there twice.
    qsizetype from = 0;
    for (const QString& type : types) {
        const qsizetype at = list.indexOf(type, from);
        if (at < 0)
            return false;
        from = at + 1;
    }
    return true;
}

// Makes the missing parent folders and replaces an older file. The file object is closed on
// return, so the data is flushed before another program opens the path that is handed back.
QString pasteboardWrite(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
    return path;
}

class PasteboardE2ETest : public zr::test::pasteboard::ItalicStyleLibrary {
protected:
    void SetUp() override
    {
        // Checked before the base class is set up, so that without a display no library is
        // created.
        if (!zr::e2e::skipReason().isEmpty())
            GTEST_SKIP() << zr::e2e::skipReason().toStdString();
        ItalicStyleLibrary::SetUp();
        // A failed ASSERT in the base class leaves only that method, so the failure has to be
        // asked for here before the library is used.
        if (HasFatalFailure())
            return;
        alpha = publication(u("Alpha Study"), u("Alpha:2001"));
        beta = publication(u("Beta Survey of Müller"), u("Beta:2002"));
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well. With no publications controller
        // there is nothing for the base class to take down.
        if (publications)
            ItalicStyleLibrary::TearDown();
    }

    // The title is read as HTML, so markup in it would become styling. Both publications get the
    // year 2001, whatever their key says. A failed save is reported with EXPECT, as ASSERT cannot
    // be used in a function that returns a value.
    std::shared_ptr<ZRPublication> publication(const QString& title, const QString& key)
    {
        auto made = publications->newPublicationOfType(400, 400, false);
        made->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        made->setValue(key, u("citekey"));
        made->setValue(2001, u("year"));
        EXPECT_TRUE(made->save());
        return made;
    }

    std::shared_ptr<ZRPublication> alpha;
    std::shared_ptr<ZRPublication> beta;
    ZRClipboardPasteboard clipboard;
};

TEST_F(PasteboardE2ETest, OtherProgramsSeeEachWritersTypesInOrderAndItsText)
{
    using namespace zr::pasteboard;
    const QString strings = ZRPasteboard::plainTextType;
    struct Case {
        const char* name;
        // Writing and the expected text are stored as functions, because each write has to happen
        // in its own turn of the loop, just before the clipboard is read.
        std::function<void()> write;
        QStringList types;
        std::function<QString()> text;
    };
    // The expected texts differ in their separators: references are parted by one line break,
    // titles by a blank line, and the cite tag puts both keys in one pair of braces. The address
    // case offers the URI list ahead of plain text, and its text is the URL of beta, the last
    // publication. The system form has no text.
    const QList<Case> table{
        {"references", [&] { writeReferenceForPublications(clipboard, {alpha, beta}); },
            {strings, ZRPasteboard::rtfType, ZRPasteboard::applicationRTFType, ZRPasteboard::htmlType,
                ZRPublicationPasteboardType, ZRCiteKeyPasteboardType},
            [] { return u("Alpha Study\nBeta Survey of Müller"); }},
        {"titles", [&] { writeTitlesForPublications(clipboard, {alpha, beta}); },
            {strings, ZRPasteboard::rtfType, ZRPublicationPasteboardType},
            [] { return u("Alpha Study\n\nBeta Survey of Müller"); }},
        {"own cite tag", [&] { writeQuotivaCitationForPublications(clipboard, {alpha, beta}); },
            {strings, ZRPublicationPasteboardType}, [] { return u("{Alpha:2001, Beta:2002}"); }},
        {"formatted keys", [&] { writeFormattedCitekeyForPublications(clipboard, {alpha, beta}); },
            {strings, ZRPublicationPasteboardType},
            [] { return ZRCitekeyFormatter::formatterWithCitekeyFormat(200).formattedCitekeyWithCitekeys(
                     {u("Alpha:2001"), u("Beta:2002")}); }},
        {"endnote", [&] { writeEndnoteCitationForPublications(clipboard, {alpha, beta}); },
            {strings, ZRPublicationPasteboardType},
            [&] { return u("{%1; %2}").arg(alpha->endnoteKey(), beta->endnoteKey()); }},
        {"address", [&] { writeManagedObjectURLForPublications(clipboard, {alpha, beta}); },
            {ZRPasteboard::uriListType, strings, ZRPublicationPasteboardType},
            [&] { return beta->managedObjectURL().toString(); }},
        {"system form", [&] { writeRepresentationForPublications(clipboard, {alpha}, {}, false); },
            {ZRPublicationPasteboardType}, [] { return QString(); }},
    };
    for (const Case& c : table) {
        c.write();
        const QStringList targets = pasteboardTargets();
        EXPECT_TRUE(pasteboardInOrder(targets, c.types)) << c.name << ": " << targets.join(u(" ")).toStdString();
        // An empty expected text skips the comparison. Otherwise the text is fetched under both
        // names, the MIME type and the older X target, since programs differ in which they ask
        // for. Trimming drops a line end around the text but not the breaks within it.
        if (!c.text().isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(pasteboardClip(u("text/plain"))).trimmed(), c.text()) << c.name;
            EXPECT_EQ(QString::fromUtf8(pasteboardClip(u("UTF8_STRING"))).trimmed(), c.text()) << c.name;
        }
        // The application must also be able to read its own copy back as publications, whichever
        // writer made it.
        EXPECT_FALSE(zr::pasteboard::copiedPublications(clipboard).isEmpty()) << c.name;
    }
}

TEST_F(PasteboardE2ETest, TheReferenceRTFReadsAsItsTextAndOpensInTheWordProcessorWithItsItalics)
{
    zr::pasteboard::writeReferenceForPublications(clipboard, {alpha, beta});
    const QByteArray rtf = pasteboardClip(ZRPasteboard::rtfType);
    // Any RTF document opens with this group; the message shows just the first 80 bytes of what
    // came instead.
    ASSERT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(80).toStdString();
    const QString path = pasteboardWrite(zr::e2e::artifactFolder() + u("/references.rtf"), rtf);

    int code = -1;
    const QString plain = QString::fromUtf8(pasteboardRun(u("unrtf"), {u("--text"), path}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(plain.contains(u("Alpha Study\nBeta Survey of M"))) << plain.toStdString();
    // unrtf writes the "?" fallback of a Unicode escape; the word processor
    // below reads the escape itself.

    const QString out = zr::e2e::artifactFolder() + u("/office");
    // The office gets a profile of its own below the test home. Its exit code is only reported in
    // the message further down; the proof of the conversion is the HTML file it leaves.
    pasteboardRun(u("soffice"),
        {u("-env:UserInstallation=file://") + zr::test::homePath(u("office-profile")), u("--headless"),
            u("--convert-to"), u("html"), u("--outdir"), out, path},
        &code);
    // LibreOffice keeps the base name, so references.rtf becomes references.html in the output
    // folder.
    QFile html(out + u("/references.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << "soffice exit " << code;
    // Collapsing runs of white space, line breaks included, lets the searches below match a title
    // that the HTML writer wrapped over two lines.
    const QString page = QString::fromUtf8(html.readAll()).simplified();
    EXPECT_TRUE(page.contains(u("<i>Alpha Study</i>"))) << page.toStdString();
    EXPECT_TRUE(page.contains(u("<i>Beta Survey of Müller</i>"))) << page.toStdString();
}

TEST_F(PasteboardE2ETest, TheBibTeXCopyParsesIntoTheExportersKeysAndFields)
{
    zr::pasteboard::writeBibTeXRecordForPublications(clipboard, {alpha, beta});
    const QByteArray copied = pasteboardClip(u("text/plain"));
    // A BibTeX record begins with an at sign, so this stops early on an empty or foreign
    // clipboard, before the parsers run.
    ASSERT_TRUE(copied.contains("@")) << copied.toStdString();
    const QString path = pasteboardWrite(zr::e2e::artifactFolder() + u("/copied.bib"), copied);

    int code = -1;
    const QString checked = QString::fromUtf8(pasteboardRun(u("bibtool"), {u("-q"), path}, &code));
    EXPECT_EQ(code, 0);
    // bibtool writes keys in lower case.
    EXPECT_TRUE(checked.contains(u("alpha:2001"), Qt::CaseInsensitive)
        && checked.contains(u("beta:2002"), Qt::CaseInsensitive))
        << checked.toStdString();
    // Exactly two records, one for each publication; a record lost or written twice changes the
    // count.
    EXPECT_EQ(checked.count(u("@Article"), Qt::CaseInsensitive), 2);

    // The system's Python, which has the distribution's bibtexparser.
    const QByteArray parsed = pasteboardRun(u("/usr/bin/python3"),
        {u("-c"),
            u("import bibtexparser, json, sys\n"
              "db = bibtexparser.load(open(sys.argv[1], encoding='utf-8'))\n"
              "print(json.dumps([[e['ID'], e.get('title', '')] for e in db.entries]))\n"),
            path},
        &code);
    EXPECT_EQ(code, 0);
    // Output that is not JSON gives an empty array, so a failed parse shows up in the size check,
    // which prints the raw output. That check has to stop the test, because the lines after it
    // index both entries.
    const QJsonArray entries = QJsonDocument::fromJson(parsed).array();
    ASSERT_EQ(entries.size(), 2) << parsed.toStdString();
    // Here the keys are compared with their case, which bibtool's output did not allow, and in the
    // order in which the publications were copied.
    EXPECT_EQ(entries.at(0).toArray().at(0).toString(), u("Alpha:2001"));
    EXPECT_TRUE(entries.at(0).toArray().at(1).toString().contains(u("Alpha Study")));
    EXPECT_EQ(entries.at(1).toArray().at(0).toString(), u("Beta:2002"));
    // Searching for a part of the title allows for markup around it, and stopping before the ü
    // makes the result independent of how the exporter encodes that letter.
    EXPECT_TRUE(entries.at(1).toArray().at(1).toString().contains(u("Survey of M"))) << parsed.toStdString();
}

TEST_F(PasteboardE2ETest, EveryAddressOfAFileListNamesAFileOnDisk)
{
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(
        library()->controllerOfClass(ZRPDFsController::controllerClassName));
    // Alpha's file is really written; beta gets a record with a path but no file behind it.
    const QList<std::pair<std::shared_ptr<ZRPublication>, bool>> owners{{alpha, true}, {beta, false}};
    for (const auto& [owner, onDisk] : owners) {
        // The first four characters of the keys give the names "Alph paper.pdf" and "Beta
        // paper.pdf".
        const QString path = zr::test::homePath(u("Files/%1 paper.pdf").arg(owner->citekey().left(4)));
        if (onDisk)
            pasteboardWrite(path, "%PDF-1.4\n");
        auto file = files->newPDFWithOriginalPath(path, false);
        file->setPath(path);
        file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        ASSERT_TRUE(file->save());
        // Done after the save, so that the publication does not go on answering from files it
        // looked up before this record existed.
        owner->clearPDFCache();
    }
    zr::pasteboard::writePDFsForPublications(clipboard, {alpha, beta});
    EXPECT_TRUE(pasteboardInOrder(pasteboardTargets(), {ZRPasteboard::uriListType, ZRPublicationPasteboardType}));
    // Lines of a URI list end in a carriage return and a line feed; splitting at the line feed
    // alone would leave the carriage return on the address.
    const QStringList lines
        = QString::fromUtf8(pasteboardClip(ZRPasteboard::uriListType)).split(u("\r\n"), Qt::SkipEmptyParts);
    // One address for two publications: beta's record names a file that is not on disk, and the
    // writer is expected to leave it out.
    ASSERT_EQ(lines.size(), 1) << lines.join(u(" | ")).toStdString();
    for (const QString& line : lines) {
        const QUrl url(line);
        EXPECT_TRUE(url.isLocalFile()) << line.toStdString();
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << line.toStdString();
    }
}

// Offers, for every word, the suggestions whose automatic key starts with the
// word's text after the brace.
class PasteboardViewDelegate : public ZRCiteKeyTextViewDelegate {
public:
    class Item : public ZRCiteKeySuggestion {
    public:
        Item(QString title, QString key)
            : m_title(std::move(title))
            , m_key(std::move(key))
        {
        }
        QString title() const override { return m_title; }
        QString autoCitekey() const override { return m_key; }
        // The added x makes this key differ from the automatic one. A written tag of {Smith:2001x}
        // thus shows that the completion matched on autoCitekey but inserted forcedCitekey.
        QString forcedCitekey() override { return m_key + u("x"); }

    private:
        QString m_title;
        QString m_key;
    };

    bool answersPublicationsMatchingPartialWord() const override { return true; }
    ZRCiteKeySuggestionList textViewPublicationsMatchingPartialWord(const ZRCiteKeyTextView*, const QString& word) override
    {
        // Guards the word list, which the view appends to through this call while the test reads
        // it through words(), whichever thread each call comes from.
        const std::lock_guard lock(m_mutex);
        // Recorded before any filtering, so the test can see that the view asked even when nothing
        // is offered, as with "{Zz".
        m_words.append(word);
        ZRCiteKeySuggestionList found;
        // "{Sm" becomes "Sm" and finds both items, "{Smith:20" finds only the first. A word
        // without a brace, or the brace alone, leaves nothing to look for; without the check
        // below, the empty prefix would match both items.
        const QString wanted = word.startsWith(QLatin1Char('{')) ? word.mid(1) : QString();
        if (wanted.isEmpty())
            return found;
        for (const auto& item : m_items) {
            if (item->autoCitekey().startsWith(wanted, Qt::CaseInsensitive))
                found.append(item);
        }
        return found;
    }
    // Returns a copy made under the lock, so the caller can search it while more words arrive.
    QStringList words()
    {
        const std::lock_guard lock(m_mutex);
        return m_words;
    }

private:
    std::mutex m_mutex;
    QStringList m_words;
    ZRCiteKeySuggestionList m_items{std::make_shared<Item>(u("Smith on Stars"), u("Smith:2001")),
        std::make_shared<Item>(u("Smyth on Seas"), u("Smyth:1999"))};
};

// Collects the ranges of link text as document positions, with the end exclusive. In "See {Roe:1}
// here" the tag starts at 4 and has 7 characters, which gives (4, 11).
QList<std::pair<int, int>> pasteboardLinks(const ZRCiteKeyTextView& view)
{
    QList<std::pair<int, int>> links;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                continue;
            const int start = it.fragment().position();
            const int end = start + it.fragment().length();
            // Qt splits text into fragments wherever the format changes, so one tag may come in
            // pieces; touching pieces are joined into one range. Two tags with nothing between
            // them would be joined as well. Ranges in different paragraphs stay apart, because the
            // block separator takes up a position.
            if (!links.isEmpty() && links.last().second == start)
                links.last().second = end;
            else
                links.append({start, end});
        }
    }
    return links;
}

TEST_F(PasteboardE2ETest, TypedNotesMarkTheirTagsAndCompleteKeysInBraces)
{
    struct Case {
        const char* typed;
        QStringList keys; // pressed after the list opened
        const char* offeredWord; // a word the delegate was asked, or null
        QStringList offered; // the list's texts, empty: no list
        const char* written;
        QList<std::pair<int, int>> links;
    };
    // In the second row Down and Return pick the first suggestion and the completion adds the
    // closing brace: "a " takes 2 characters and "{Smith:2001x}" 13, hence the link (2, 15). In
    // the last row the view asks but gets no suggestion, so no list opens and the unclosed brace
    // becomes no link.
    const QList<Case> table{
        {"See {Roe:1} here", {}, nullptr, {}, "See {Roe:1} here", {{4, 11}}},
        {"a {Sm", {u("Down"), u("Return")}, "{Sm", {u("Smith on Stars"), u("Smyth on Seas")}, "a {Smith:2001x}",
            {{2, 15}}},
        {"{Smith:20", {u("Down"), u("Return")}, "{Smith:20", {u("Smith on Stars")}, "{Smith:2001x}", {{0, 13}}},
        {"b {Zz", {}, "{Zz", {}, "b {Zz", {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.typed);
        // A new delegate for each case starts with an empty word list, so words from an earlier
        // case cannot satisfy the wait below.
        auto delegate = std::make_shared<PasteboardViewDelegate>();
        ZRCiteKeyTextView view;
        view.setTextViewDelegate(delegate);
        view.resize(520, 260);
        ASSERT_TRUE(zr::e2e::showAndActivate(view));
        view.setFocus();
        ZRXvfbSession::run(u("xdotool"), {u("type"), u("--delay"), u("40"), QString::fromUtf8(c.typed)}, 20000);
        // The typed text has to arrive complete and unchanged, which also shows that an open list
        // inserts nothing before a key picks from it.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return view.string() == QString::fromUtf8(c.typed); }, 10s))
            << view.string().toStdString();
        if (c.offeredWord) {
            EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return delegate->words().contains(u(c.offeredWord)); }, 10s))
                << delegate->words().join(u(" ")).toStdString();
        }
        if (!c.offered.isEmpty()) {
            // The exact list is awaited, not just a visible popup: while "{Smith:20" is being
            // typed, the early prefixes still offer both titles, and the keys must go to the final
            // list.
            ASSERT_TRUE(zr::test::runMainLoopUntil(
                [&] { return view.completer()->popup()->isVisible() && view.completions() == c.offered; }, 10s))
                << view.completions().join(u(" ")).toStdString();
            if (QByteArray(c.typed) == "a {Sm")
                EXPECT_FALSE(zr::e2e::screenshot(*view.completer()->popup(), u("completion-list")).isEmpty());
            for (const QString& key : c.keys) {
                ZRXvfbSession::run(u("xdotool"), {u("key"), key}, 10000);
                // Gives the view time to handle one key before the next is sent, so Return finds
                // the row that Down selected.
                zr::test::runMainLoopFor(200ms);
            }
        } else {
            // That no list opens cannot be waited for as an event, so the main loop runs for a
            // fixed time before the popup is checked.
            zr::test::runMainLoopFor(300ms);
            EXPECT_FALSE(view.completer()->popup()->isVisible());
        }
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return view.string() == u(c.written); }, 10s))
            << view.string().toStdString();
        // Compared after the wait for the final text, because the ranges depend on what the
        // completion wrote.
        EXPECT_EQ(pasteboardLinks(view), c.links);
        if (QByteArray(c.typed) == "a {Sm")
            EXPECT_FALSE(zr::e2e::screenshot(view, u("completed-note")).isEmpty());
    }
}

} // namespace
