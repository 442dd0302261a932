// A citation chosen from the keyboard reaches a LibreOffice Writer document,
// as a person does it: the sample library, Writer in front with a document,
// the companion's hot key, a search, Return on the hit and Return on "Insert
// Citation", then the document saved by Writer and read back from its file.
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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

    void screenshot(const QString& name) const
    {
        writerRun({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"),
            m_artifacts + QLatin1Char('/') + name + QStringLiteral(".png")});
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
    QProcessEnvironment writerEnvironment = m_environment;
    writerEnvironment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"),
        QStringLiteral("/usr/share/applications/libreoffice-writer.desktop"));
    m_writer.setProcessEnvironment(writerEnvironment);
    m_writer.start(QStringLiteral("soffice"),
        {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
            office(QStringLiteral("office-profile")),
            // The pipe the companion's Writer handler connects to.
            QStringLiteral("--accept=pipe,name=tomely-writer;urp;"),
            document});
    ASSERT_TRUE(m_writer.waitForStarted(10000));
    QString writer;
    ASSERT_TRUE(writerUntil([&] { return !(writer = visibleWindow(QStringLiteral("^Manuscript.odt - "))).isEmpty(); }, 90))
        << "Writer shows the document";

    m_companion.setProcessEnvironment(m_environment);
    m_companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_companion.start(QStringLiteral(TOMELY_QUOTIVA_PROGRAM), {});
    ASSERT_TRUE(m_companion.waitForStarted(10000));
    QThread::sleep(3);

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
    writerRun({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
        QStringLiteral("knuth")});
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
    m_companion.setProcessEnvironment(m_environment);
    m_companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_companion.start(QStringLiteral(TOMELY_QUOTIVA_PROGRAM), {});
    ASSERT_TRUE(m_companion.waitForStarted(10000));
    QThread::sleep(3);
    writerRun({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

    key(QStringLiteral("ctrl+m"));
    ASSERT_TRUE(writerUntil([&] { return !visibleWindow(QStringLiteral("^Quotiva Search$")).isEmpty(); }, 20));
    QThread::sleep(2);
    // A hit chosen, the search typed on, the second hit chosen: the actions
    // of both, the first of which copies them.
    writerRun({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("knuth")});
    QThread::sleep(2);
    key(QStringLiteral("Right"));
    QThread::msleep(500);
    writerRun({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("aamport")});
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

