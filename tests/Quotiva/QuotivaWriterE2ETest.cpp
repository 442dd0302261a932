// A citation chosen from the keyboard reaches a LibreOffice Writer document,
// as a person does it: the sample library, Writer in front with a document,
// the companion's hot key, a search, Return on the hit and Return on "Insert
// Citation", then the document saved by Writer and read back from its file.
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool writerUntil(const std::function<bool()>& check, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (check())
            return true;
        QThread::msleep(100);
    }
    return check();
}

QString writerRun(const QStringList& command, int* exitCode = nullptr)
{
    return ZRXvfbSession::run(command.first(), command.mid(1), 20000, exitCode).trimmed();
}

// The text of a saved document's body: tags dropped (a citation field's
// code is an attribute), line breaks and paragraph ends as new lines.
QString writerText(const QString& contentXML)
{
    const qsizetype body = contentXML.indexOf(QStringLiteral("<office:text"));
    QString text = body < 0 ? QString() : contentXML.mid(body);
    text.replace(QStringLiteral("<text:line-break/>"), QStringLiteral("\n"));
    text.replace(QStringLiteral("</text:p>"), QStringLiteral("\n"));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return text;
}

// What the sqlite3 shell of the system answers for a query on a database
// file, as another program reads it while the companion holds it open: the
// rows as JSON objects (none for an empty answer).
QJsonArray writerShellRows(const QString& database, const QString& query)
{
    int code = -1;
    QString error;
    const QString out = ZRXvfbSession::run(QStringLiteral("sqlite3"), {QStringLiteral("-json"), database, query}, 20000, &code, &error);
    EXPECT_EQ(code, 0) << query.toStdString() << ": " << error.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

class QuotivaWriterE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"soffice", "xdotool", "trayer", "unzip", "import"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        }
        if (!m_session.start())
            GTEST_SKIP() << m_session.reason().toStdString();
        m_artifacts = QStringLiteral(TOMELY_QUOTIVA_ARTIFACTS_DIR "/")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_artifacts).removeRecursively();
        QDir().mkpath(m_artifacts);

        // A home of its own with every XDG folder inside, as `make run` has.
        m_home = QDir(zr::test::testHomePath()).filePath(QStringLiteral("writer-home"));
        QDir(m_home).removeRecursively();
        m_environment = QProcessEnvironment::systemEnvironment();
        const QStringList folders{QStringLiteral(".config"), QStringLiteral(".local/share"), QStringLiteral(".cache"),
            QStringLiteral(".local/state"), QStringLiteral("runtime"), QStringLiteral("manuscript")};
        for (const QString& folder : folders)
            ASSERT_TRUE(QDir().mkpath(QDir(m_home).filePath(folder)));
        QFile::setPermissions(QDir(m_home).filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("HOME"), m_home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home + QStringLiteral("/.local/state"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        m_environment.insert(QStringLiteral("TOMELY_SAMPLE_LIBRARY_HOME"), m_home);
        m_environment.insert(QStringLiteral("DISPLAY"), m_session.display());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess sample;
        sample.setProcessEnvironment(m_environment);
        sample.setProcessChannelMode(QProcess::ForwardedChannels);
        sample.start(QStringLiteral(TOMELY_SAMPLE_LIBRARY_PROGRAM), {});
        ASSERT_TRUE(sample.waitForFinished(280000)) << "the sample library is made";
        ASSERT_EQ(sample.exitCode(), 0);

        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                   QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                   QStringLiteral("pixel"), QStringLiteral("--width"),
                                                   QStringLiteral("120"), QStringLiteral("--height"), QStringLiteral("32")});
        ASSERT_TRUE(m_tray.waitForStarted(10000));
    }

    void TearDown() override
    {
        for (QProcess* p : {&m_companion, &m_writer, &m_tray}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_session.stop();
    }

    QString office(const QString& profile) const
    {
        return QStringLiteral("-env:UserInstallation=file://") + QDir(m_home).filePath(profile);
    }

    QString visibleWindow(const QString& namePattern) const
    {
        return writerRun({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), namePattern})
            .section(QLatin1Char('\n'), 0, 0);
    }

    void key(const QString& keys) const { writerRun({QStringLiteral("xdotool"), QStringLiteral("key"), keys}); }
    // Typed as a person types, a key every 60 ms.
    void type(const QString& text) const
    {
        writerRun({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }

    void screenshot(const QString& name) const
    {
        writerRun({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"),
            m_artifacts + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    // Writer on a document, started from its desktop entry as the desktop
    // starts it, with the pipe the companion's Writer handler connects to;
    // answers its window once it shows the document.
    QString startWriter(const QString& document)
    {
        QProcessEnvironment writerEnvironment = m_environment;
        writerEnvironment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"),
            QStringLiteral("/usr/share/applications/libreoffice-writer.desktop"));
        m_writer.setProcessEnvironment(writerEnvironment);
        m_writer.start(QStringLiteral("soffice"),
            {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                office(QStringLiteral("office-profile")), QStringLiteral("--accept=pipe,name=tomely-writer;urp;"), document});
        if (!m_writer.waitForStarted(10000))
            return {};
        const QString title = QRegularExpression::escape(QFileInfo(document).fileName());
        QString window;
        writerUntil([&] { return !(window = visibleWindow(QStringLiteral("^") + title + QStringLiteral(" - "))).isEmpty(); }, 90);
        return window;
    }

    bool startCompanion()
    {
        m_companion.setProcessEnvironment(m_environment);
        m_companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_companion.start(QStringLiteral(TOMELY_QUOTIVA_PROGRAM), {});
        if (!m_companion.waitForStarted(10000))
            return false;
        QThread::sleep(3);
        return true;
    }

    // The hot key over the window in front; answers whether the citation
    // window came.
    bool openCitationWindow(const QString& front)
    {
        writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), front});
        key(QStringLiteral("ctrl+m"));
        return writerUntil([&] { return !visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20);
    }

    // The library's database file: the one that holds the imported
    // publications (the non-resident database beside it holds none).
    QString libraryDatabase() const
    {
        QDirIterator files(m_home, {QStringLiteral("*.tomelydb")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QJsonArray rows = writerShellRows(path,
                QStringLiteral("SELECT count(*) AS n FROM Publication WHERE title LIKE 'Fundamental Algorithms%'"));
            if (!rows.isEmpty() && rows.first().toObject().value(QStringLiteral("n")).toInteger() > 0)
                return path;
        }
        return {};
    }

    ZRXvfbSession m_session;
    QProcessEnvironment m_environment;
    QProcess m_tray;
    QProcess m_writer;
    QProcess m_companion;
    QString m_home;
    QString m_artifacts;
};

} // namespace

TEST_F(QuotivaWriterE2ETest, ACitationChosenFromTheKeyboardIsInTheDocumentWriterSaves)
{
    // The manuscript: an OpenDocument text, which Writer saves without asking
    // about the format.
    const QString folder = QDir(m_home).filePath(QStringLiteral("manuscript"));
    const QString text = QDir(folder).filePath(QStringLiteral("Manuscript.txt"));
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("A manuscript that cites.\n");
    }
    QProcess convert;
    convert.setProcessEnvironment(m_environment);
    convert.start(QStringLiteral("soffice"), {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                                 office(QStringLiteral("office-convert")), QStringLiteral("--convert-to"),
                                                 QStringLiteral("odt"), QStringLiteral("--outdir"), folder, text});
    ASSERT_TRUE(convert.waitForFinished(120000));
    const QString document = QDir(folder).filePath(QStringLiteral("Manuscript.odt"));
    ASSERT_TRUE(QFileInfo::exists(document));

    // Writer as the desktop starts it from its entry, which is how the
    // companion knows the running Writer.
    const QString writer = startWriter(document);
    ASSERT_FALSE(writer.isEmpty()) << "Writer shows the document";

    ASSERT_TRUE(startCompanion());

    // A click in the document gives Writer the focus; the text cursor goes to
    // the end of the line, where the citation goes.
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), writer});
    writerRun({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--window"), writer,
        QStringLiteral("400"), QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    QThread::sleep(1);
    key(QStringLiteral("ctrl+End"));

    key(QStringLiteral("ctrl+m"));
    ASSERT_TRUE(writerUntil([&] { return !visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20))
        << "the citation window opens over Writer";
    QThread::sleep(2);
    type(QStringLiteral("knuth"));
    QThread::sleep(2);
    screenshot(QStringLiteral("search"));
    // Return on the hit shows its actions, Return on the first inserts.
    key(QStringLiteral("Return"));
    QThread::msleep(1500);
    screenshot(QStringLiteral("actions"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(writerUntil([&] { return visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20))
        << "the window goes once the citation is in";
    QThread::sleep(2);
    screenshot(QStringLiteral("inserted"));

    // Writer saves the document; the citation is in its text.
    const QDateTime before = QFileInfo(document).lastModified();
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), writer});
    key(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(writerUntil([&] { return QFileInfo(document).lastModified() != before; }, 30)) << "Writer saved";
    QThread::sleep(1);
    int code = -1;
    const QString content = ZRXvfbSession::run(QStringLiteral("unzip"), {QStringLiteral("-p"), document, QStringLiteral("content.xml")}, 20000, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(content.contains(QStringLiteral("A manuscript that cites.")));
    EXPECT_TRUE(content.contains(QStringLiteral("{Knuth:1973"))) << content.right(2000).toStdString();

    // The window again: with a citation in the document its first row is
    // "Format Manuscript", and Return formats it in the chosen style.
    key(QStringLiteral("ctrl+m"));
    ASSERT_TRUE(writerUntil([&] { return !visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20));
    QThread::sleep(4);
    screenshot(QStringLiteral("document-actions"));
    key(QStringLiteral("Return"));
    QThread::sleep(6);
    screenshot(QStringLiteral("formatted"));
    const QDateTime unformatted = QFileInfo(document).lastModified();
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), writer});
    key(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(writerUntil([&] { return QFileInfo(document).lastModified() != unformatted; }, 30)) << "Writer saved";
    QThread::sleep(1);
    const QString formatted = writerText(
        ZRXvfbSession::run(QStringLiteral("unzip"), {QStringLiteral("-p"), document, QStringLiteral("content.xml")}, 20000, &code));
    ASSERT_EQ(code, 0);

    // pandoc's citeproc on the same BibTeX entry (xampl.bib's "inbook-minimal",
    // which the sample library imported) and the same style file. One
    // difference, explained: pandoc's BibTeX reader turns an English title
    // into sentence case as it reads it ("Fundamental algorithms"), where the
    // library keeps the title as the file writes it; the comparison ignores
    // letter case for that.
    const QString style = QStringLiteral("/usr/share/citation-style-language/styles/apa.csl");
    if (QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty() || !QFileInfo::exists(style))
        GTEST_SKIP() << "pandoc or the system's APA style is missing: the formatting is not compared";
    const QString markdown = QDir(folder).filePath(QStringLiteral("cites.md"));
    {
        QFile out(markdown);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("A manuscript that cites [@inbook-minimal].\n");
    }
    const QString expected = writerRun({QStringLiteral("pandoc"), QStringLiteral("--citeproc"),
        QStringLiteral("--bibliography=/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib"),
        QStringLiteral("--csl=") + style, QStringLiteral("-t"), QStringLiteral("plain"), QStringLiteral("--wrap=none"), markdown});
    ASSERT_FALSE(expected.isEmpty());
    const QStringList pandocLines = expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList ourLines = formatted.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(pandocLines.size(), 2) << expected.toStdString();
    ASSERT_EQ(ourLines.size(), 2) << formatted.toStdString();
    // The citation in the sentence, then the reference list.
    // The citation went where the text cursor was, right after the stop.
    EXPECT_EQ(ourLines.at(0).simplified(), QStringLiteral("A manuscript that cites.(Knuth, 1973)"));
    EXPECT_TRUE(pandocLines.at(0).contains(QStringLiteral("(Knuth, 1973)")));
    EXPECT_EQ(ourLines.at(1).simplified().toLower(), pandocLines.at(1).simplified().toLower());
}

// Copied from the citation window with another program in front, two
// publications reach the X clipboard as their references, which other
// programs read (xclip) and which pandoc's citeproc writes alike for the same
// BibTeX entries and style (letter case aside, as above).
TEST_F(QuotivaWriterE2ETest, TwoPublicationsCopiedFromTheWindowAreOnTheClipboardAsTheirReferences)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty())
        GTEST_SKIP() << "xclip or xmessage is not installed (scripts/install-deps)";
    QProcess front;
    front.setProcessEnvironment(m_environment);
    front.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("front"), QStringLiteral("in front")});
    ASSERT_TRUE(front.waitForStarted(10000));
    QString window;
    ASSERT_TRUE(writerUntil([&] {
        window = writerRun({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--classname"), QStringLiteral("front")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, 20));
    ASSERT_TRUE(startCompanion());
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

    key(QStringLiteral("ctrl+m"));
    ASSERT_TRUE(writerUntil([&] { return !visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20));
    QThread::sleep(2);
    // A hit chosen, the search typed on, the second hit chosen: the actions
    // of both, the first of which copies them.
    type(QStringLiteral("knuth"));
    QThread::sleep(2);
    key(QStringLiteral("Right"));
    QThread::msleep(500);
    type(QStringLiteral("aamport"));
    QThread::sleep(2);
    key(QStringLiteral("Right"));
    QThread::msleep(1500);
    screenshot(QStringLiteral("copy-actions"));
    key(QStringLiteral("Return"));
    QString copied;
    ASSERT_TRUE(writerUntil([&] {
        copied = writerRun({QStringLiteral("xclip"), QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
            QStringLiteral("-t"), QStringLiteral("text/plain")});
        return !copied.isEmpty();
    }, 20)) << "the references are on the clipboard; it offers: "
            << writerRun({QStringLiteral("xclip"), QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                   QStringLiteral("-t"), QStringLiteral("TARGETS")})
                   .toStdString();
    // A reference list, sorted as the style sorts it.
    const QStringList ours = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(ours.size(), 2) << copied.toStdString();
    EXPECT_EQ(ours.at(0), QStringLiteral("Aamport, L. A. (1986). The Gnats and Gnus Document Preparation System. G-Animal\u2019s Journal."));
    EXPECT_TRUE(ours.at(1).startsWith(QStringLiteral("Knuth, D. E. (1973)."))) << copied.toStdString();

    // pandoc on the same two entries (xampl.bib's "article-minimal" and
    // "inbook-minimal") and style. Explained differences: pandoc's BibTeX
    // reader sentence-cases English titles (letter case is ignored) and
    // drops the journal's "\mbox{G-Animal's}", a command it does not know,
    // where the library's TeX conversion keeps its argument as BibTeX prints
    // it; so the Knuth line is compared whole and the Aamport line up to the
    // journal.
    const QString style = QStringLiteral("/usr/share/citation-style-language/styles/apa.csl");
    if (QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty() || !QFileInfo::exists(style))
        GTEST_SKIP() << "pandoc or the system's APA style is missing: the references are not compared";
    const QString markdown = QDir(m_home).filePath(QStringLiteral("copied.md"));
    {
        QFile out(markdown);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("---\nnocite: \"@article-minimal, @inbook-minimal\"\n---\n");
    }
    const QStringList pandoc = writerRun({QStringLiteral("pandoc"), QStringLiteral("--citeproc"),
        QStringLiteral("--bibliography=/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib"),
        QStringLiteral("--csl=") + style, QStringLiteral("-t"), QStringLiteral("plain"), QStringLiteral("--wrap=none"), markdown})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(pandoc.size(), 2) << pandoc.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ours.at(1).toLower(), pandoc.at(1).simplified().toLower());
    const QString aamportUpToJournal = QStringLiteral("Aamport, L. A. (1986). The Gnats and Gnus Document Preparation System.");
    EXPECT_TRUE(pandoc.at(0).toLower().startsWith(aamportUpToJournal.toLower())) << pandoc.at(0).toStdString();
    front.kill();
    front.waitForFinished(5000);
}


// A .docx from a colleague's library cites a publication this library lacks:
// the citation window's document actions offer "Resolve Problems", the
// problem list offers adding it, and once Return chose "Add all…" the
// library file holds it, as the sqlite3 shell reads it.
TEST_F(QuotivaWriterE2ETest, APublicationMissingFromTheLibraryIsAddedFromTheProblemList)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps)";
    const QString database = libraryDatabase();
    ASSERT_FALSE(database.isEmpty()) << "the sample library's database is under " << m_home.toStdString();
    const QString missingQuery = QStringLiteral(
        "SELECT title, author_string, searchresult FROM Publication WHERE doi = '10.5555/tidal-friction.2019'");
    ASSERT_TRUE(writerShellRows(database, missingQuery).isEmpty()) << "the cited publication is not in the library yet";

    // The colleague's document: one citation field whose code carries the
    // cited publication's details, as the Word handler writes it.
    const QString document = QDir(m_home).filePath(QStringLiteral("manuscript/Colleague.docx"));
    {
        auto model = std::make_shared<ZRMWFakeWord>();
        ZRMWHandler writer;
        writer.setDocumentModel(model);
        model->appendText(QStringLiteral("Tides slow the Earth "));
        const qint64 end = model->mainStory().size();
        model->setSelection({end, end});
        const QString citation = QStringLiteral(
            "<citation><uuid>6C1B2F4E-5D0A-4E61-9B7C-1A2B3C4D5E6F</uuid><priority>1</priority><publications>"
            "<publication><type>400</type><subtype>400</subtype><doi>10.5555/tidal-friction.2019</doi>"
            "<title>Tidal Friction in Shallow Seas</title>"
            "<authors><author><lastName>Okonkwo</lastName><firstName>Adaeze</firstName></author></authors>"
            "</publication></publications><cites><cite/></cites></citation>");
        ASSERT_TRUE(writer.insertText(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("(Okonkwo, 2019)")), citation));
        model->appendText(QStringLiteral("."));
        ASSERT_TRUE(model->saveAsDocx(document));
    }

    const QString writer = startWriter(document);
    ASSERT_FALSE(writer.isEmpty()) << "Writer shows the document";
    ASSERT_TRUE(startCompanion());
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), writer});
    writerRun({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--window"), writer,
        QStringLiteral("400"), QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    QThread::sleep(1);
    ASSERT_TRUE(openCitationWindow(writer)) << "the citation window opens over Writer";
    // The window reads the document's citations before it lists what it
    // can do with it; "Resolve Problems" is the last of the rows.
    QThread::sleep(5);
    for (int i = 0; i < 10; ++i)
        key(QStringLiteral("Down"));
    QThread::msleep(800);
    screenshot(QStringLiteral("resolve-problems"));
    key(QStringLiteral("Return"));
    QThread::msleep(1500);
    screenshot(QStringLiteral("problems"));
    EXPECT_TRUE(writerShellRows(database, missingQuery).isEmpty()) << "opening the problem list adds nothing";

    // The problem list selects "Add all the Missing Publications to your
    // Library" while some are missing.
    key(QStringLiteral("Return"));
    QJsonArray added;
    ASSERT_TRUE(writerUntil([&] { return !(added = writerShellRows(database, missingQuery)).isEmpty(); }, 30))
        << "the publication reaches the library file";
    QThread::msleep(1500);
    screenshot(QStringLiteral("problems-resolved"));
    ASSERT_EQ(added.size(), 1);
    const QJsonObject row = added.first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("Tidal Friction in Shallow Seas"));
    EXPECT_EQ(row.value(QStringLiteral("searchresult")).toInteger(), 0) << "a library publication, not a search result";
    // Its author came with it.
    EXPECT_EQ(row.value(QStringLiteral("author_string")).toString(), QStringLiteral("Adaeze Okonkwo"));
    // ... as an author of the library, linked to it.
    const QJsonArray people = writerShellRows(database,
        QStringLiteral("SELECT a.surname FROM Author a JOIN OrderedAuthor o ON o.author_id = a.uuid "
                       "JOIN Publication p ON o.object_id = p.uuid WHERE p.doi = '10.5555/tidal-friction.2019'"));
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people.first().toObject().value(QStringLiteral("surname")).toString(), QStringLiteral("Okonkwo"));
}

// With the desktop's default file manager in front, a publication's actions
// begin with "Show in file manager", and choosing it asks the file manager
// on the session bus to show the publication's PDF: the call, seen on a
// private bus by dbus-monitor, names the file's address.
TEST_F(QuotivaWriterE2ETest, ShowInFileManagerAsksTheFileManagerOnTheSessionBusToShowThePDF)
{
    for (const char* tool : {"dbus-daemon", "dbus-monitor", "sqlite3", "xdg-mime"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    // The sample library attached a PDF to each of its three publications
    // titled "The Gnats and Gnus Document Preparation System", which a
    // search for "gnats" finds; their files are in the library's folder.
    const QString database = libraryDatabase();
    ASSERT_FALSE(database.isEmpty());
    QStringList gnatsFiles;
    for (const QJsonValue row : writerShellRows(database,
             QStringLiteral("SELECT f.path AS path FROM PDF f JOIN Publication p ON p.uuid = f.object_id "
                            "WHERE p.title = 'The Gnats and Gnus Document Preparation System'")))
        gnatsFiles.append(QDir(m_home).filePath(QStringLiteral("Documents/Library.tomely3/") + row.toObject().value(QStringLiteral("path")).toString()));
    ASSERT_EQ(gnatsFiles.size(), 3);

    QProcess bus;
    QProcess monitor;
    QProcess files;
    const auto stop = qScopeGuard([&] {
        for (QProcess* p : {&files, &monitor, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    });

    // A session bus of this test's own.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    ASSERT_TRUE(writerUntil([&] { return bus.canReadLine() || (bus.waitForReadyRead(100) && bus.canReadLine()); }, 10));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    // The stand-in is the default file manager of this home.
    const QString entry = QDir(m_home).filePath(QStringLiteral(".local/share/applications/tomely-standin-files.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    {
        QFile out(entry);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[Desktop Entry]\nType=Application\nName=Stand-in Files\nExec=" TOMELY_FILE_MANAGER_STANDIN_PROGRAM
                  " %U\nMimeType=inode/directory;\n");
        QFile list(QDir(m_home).filePath(QStringLiteral(".config/mimeapps.list")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\ninode/directory=tomely-standin-files.desktop\n");
    }
    QProcess mime;
    mime.setProcessEnvironment(m_environment);
    mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    ASSERT_TRUE(mime.waitForFinished(10000));
    ASSERT_EQ(QString::fromUtf8(mime.readAllStandardOutput()).trimmed(), QStringLiteral("tomely-standin-files.desktop"));

    monitor.setProcessEnvironment(m_environment);
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), address,
                                                      QStringLiteral("type='method_call',interface='org.freedesktop.FileManager1'")});
    ASSERT_TRUE(monitor.waitForStarted(10000));

    QProcessEnvironment filesEnvironment = m_environment;
    filesEnvironment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), entry);
    files.setProcessEnvironment(filesEnvironment);
    files.start(QStringLiteral(TOMELY_FILE_MANAGER_STANDIN_PROGRAM), {});
    ASSERT_TRUE(files.waitForStarted(10000));
    QByteArray filesOutput;
    ASSERT_TRUE(writerUntil([&] {
        files.waitForReadyRead(100);
        filesOutput += files.readAllStandardOutput();
        return filesOutput.contains("ready\n");
    }, 20)) << "the stand-in owns the file manager's name";
    QString window;
    ASSERT_TRUE(writerUntil([&] { return !(window = visibleWindow(QStringLiteral("^Stand-in Files$"))).isEmpty(); }, 20));

    ASSERT_TRUE(startCompanion());
    ASSERT_TRUE(openCitationWindow(window));
    QThread::sleep(2);
    type(QStringLiteral("gnats"));
    QThread::sleep(2);
    key(QStringLiteral("Return"));
    QThread::msleep(1500);
    screenshot(QStringLiteral("file-manager-actions"));
    key(QStringLiteral("Return"));

    QByteArray seen;
    ASSERT_TRUE(writerUntil([&] {
        monitor.waitForReadyRead(100);
        seen += monitor.readAllStandardOutput();
        return seen.contains("member=ShowItems") && seen.contains("string \"file://");
    }, 20)) << "the file manager was asked to show something; the monitor saw: " << seen.toStdString();
    QThread::msleep(800);
    screenshot(QStringLiteral("file-manager-shown"));
    static const QRegularExpression uriLine(QStringLiteral("string \"(file://[^\"]+)\""));
    const QRegularExpressionMatch uri = uriLine.match(QString::fromUtf8(seen));
    ASSERT_TRUE(uri.hasMatch());
    const QString path = QUrl(uri.captured(1)).toLocalFile();
    EXPECT_TRUE(gnatsFiles.contains(path)) << path.toStdString() << " is not among " << gnatsFiles.join(u' ').toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_EQ(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), uri.captured(1));
    files.waitForReadyRead(1000);
    filesOutput += files.readAllStandardOutput();
    EXPECT_TRUE(filesOutput.contains("items " + uri.captured(1).toUtf8())) << filesOutput.toStdString();

}
