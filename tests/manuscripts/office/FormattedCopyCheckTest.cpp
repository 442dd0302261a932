// Formatted copies checked against programs nobody here wrote: a Markdown
// manuscript with Pandoc citations formatted by us and by pandoc's citeproc
// with the same CSL file and the same publications as CSL JSON, and RTF
// manuscripts that LibreOffice wrote, whose formatted copies unrtf and
// LibreOffice read back.
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <iostream>

namespace zr::test::manuscripts {
namespace {

const QString debianStyles = QStringLiteral("/usr/share/citation-style-language/styles");

QByteArray runProgram(const QString& program, const QStringList& arguments, int seconds = 120)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(process.waitForFinished(seconds * 1000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text's lines with their white space made single blanks, empty lines
// left out: paragraphs and bibliography entries, whatever the line breaks
// between them.
QStringList lines(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList kept;
    for (QString line : text.split(u'\n')) {
        line = line.replace(space, QStringLiteral(" ")).trimmed();
        if (!line.isEmpty())
            kept.append(line);
    }
    return kept;
}

// Fifty people, each the author of one paper: names, years, titles and pages
// that differ, with a few shared surnames and years for the styles'
// disambiguation.
struct Paper {
    QString authors;
    QString title;
    QString year;
    QString pages;
};

QList<Paper> papers()
{
    const QStringList surnames{QStringLiteral("Smith"), QStringLiteral("Okafor"), QStringLiteral("Lindqvist"),
        QStringLiteral("García"), QStringLiteral("Nakamura"), QStringLiteral("Dubois"), QStringLiteral("Kowalski"),
        QStringLiteral("Haddad"), QStringLiteral("Moreau"), QStringLiteral("Petrov")};
    const QStringList given{QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Chloe"),
        QStringLiteral("David"), QStringLiteral("Eva")};
    const QStringList topics{QStringLiteral("tides"), QStringLiteral("glaciers"), QStringLiteral("coral reefs"),
        QStringLiteral("river deltas"), QStringLiteral("sea ice")};
    QList<Paper> made;
    for (int i = 0; i < 50; ++i) {
        QString authors = surnames.at(i % 10) + QStringLiteral(", ") + given.at(i / 10);
        if (i % 7 == 0)
            authors += QStringLiteral(" and ") + surnames.at((i + 3) % 10) + QStringLiteral(", ") + given.at((i + 1) % 5);
        made.append({authors,
            QStringLiteral("A study of %1, part %2").arg(topics.at(i % 5)).arg(i + 1),
            QString::number(1990 + (i * 7) % 30), QStringLiteral("%1-%2").arg(10 + i).arg(20 + i)});
    }
    return made;
}

class FormattedCopyCheck : public ManuscriptLibrary {
protected:
    void SetUp() override
    {
        for (const QString& program : {QStringLiteral("soffice"), QStringLiteral("unrtf"), QStringLiteral("pandoc")})
            ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program.toStdString();
        ManuscriptLibrary::SetUp();
        home = QDir(zr::test::testHomePath());
        handler->keepsMetadata = false;
    }

    // The manuscript's style becomes the Debian CSL file of that name.
    void useDebianStyle(const QString& file)
    {
        ASSERT_TRUE(QFileInfo::exists(QDir(debianStyles).filePath(file))) << file.toStdString();
        const QUrl manifest = writeFile(QStringLiteral("styles-%1.json").arg(file),
            QStringLiteral(R"({"version": 1, "package": "%1", "default": ["%2"]})").arg(debianStyles, file).toUtf8());
        ZRBuiltinStyles::setManifestPath(manifest.toLocalFile());
        // Known by the identifier the file gives itself, as the style
        // library knows it once it has read the file.
        static const QRegularExpression id(QStringLiteral("<id>([^<]+)</id>"));
        const QString identifier
            = id.match(QString::fromUtf8(contents(QDir(debianStyles).filePath(file)))).captured(1);
        ASSERT_FALSE(identifier.isEmpty()) << file.toStdString();
        auto made = TestStyleSource::style(identifier, 0);
        made->setFilename(file);
        styles->all.append(made);
        handler->setManuscriptStyle(made);
    }

    // The papers in the library (cite keys paper1 to paper50), the library's
    // cite-tag format set to the format.
    QList<std::shared_ptr<ZRPublication>> storedPapers(qint32 format)
    {
        library->setMetadataValue(QString::number(format), ZRQuotivaAppCitekeyFormatKey);
        QList<std::shared_ptr<ZRPublication>> stored;
        int n = 0;
        for (const Paper& paper : papers()) {
            auto made = publications()->newPublicationOfType(400, 400, false);
            made->setTitle(paper.title);
            made->setYear(paper.year);
            made->setPages(paper.pages);
            made->setCitekey(QStringLiteral("paper%1").arg(++n));
            EXPECT_TRUE(made->save());
            publications()->setAuthorsFromNames(paper.authors, 0, made);
            EXPECT_TRUE(made->save());
            stored.append(made);
        }
        return stored;
    }

    // Formats the manuscript in the frame; the status texts it showed.
    QStringList formatCopy()
    {
        QStringList shown;
        std::mutex lock;
        const quint64 observer = handler->addActivityObserver([&](const QString& key) {
            if (key != QStringLiteral("modificationStatusString"))
                return;
            const std::lock_guard guard(lock);
            shown.append(handler->modificationStatusString());
        });
        EXPECT_TRUE(handler->formatManuscript());
        EXPECT_TRUE(waitUntilFree());
        handler->removeActivityObserver(observer);
        return shown;
    }

    QDir home;
};

// The key a Pandoc tag cites by ("[@Smith:2010ab]" cites "Smith:2010ab").
QString pandocKey(const QString& tag)
{
    static const QRegularExpression key(QStringLiteral("@([^;\\]\\s]+)"));
    return key.match(tag).captured(1);
}

TEST_F(FormattedCopyCheck, AMarkdownManuscriptFormatsAsPandocFormatsIt)
{
    struct Style {
        QString file;
        // Numeric styles must agree; author-date ones are compared and their
        // differences listed.
        bool numeric;
    };
    const QList<Style> cases{{QStringLiteral("ieee.csl"), true}, {QStringLiteral("vancouver.csl"), true},
        {QStringLiteral("apa.csl"), false}, {QStringLiteral("chicago-author-date.csl"), false}};

    const auto stored = storedPapers(ZRCitekeyFormatter::PandocCitekeyFormat);
    document->url = writeFile(QStringLiteral("Paper.md"), "# Paper\n");
    handler->setPermanentManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    ASSERT_EQ(handler->manuscriptCitekeyFormat(), quint32(ZRCitekeyFormatter::PandocCitekeyFormat));

    // Fifty tags over fifty paragraphs: most cite one paper, every fifth two,
    // and some papers are cited again.
    QString markdown = QStringLiteral("# Tides and ice\n\n");
    QJsonArray items;
    QHash<QString, bool> described;
    const auto tagOf = [&](const QList<std::shared_ptr<ZRPublication>>& cited) {
        const QString tag = handler->citationTagForPublications(cited, std::nullopt);
        for (const auto& publication : cited) {
            const QString key = handler->citationTagForPublications({publication}, std::nullopt);
            if (!described.contains(key)) {
                described.insert(key, true);
                items.append(QJsonObject::fromVariantMap(
                    ZRCSLItemMapping::cslItemForPublication(*publication, pandocKey(key))));
            }
        }
        return tag;
    };
    for (int i = 0; i < 50; ++i) {
        QList<std::shared_ptr<ZRPublication>> cited{stored.at((i * 3) % 50)};
        if (i % 5 == 4)
            cited.append(stored.at((i * 3 + 1) % 50));
        const QString tag = tagOf(cited);
        ASSERT_TRUE(tag.startsWith(QStringLiteral("[@"))) << tag.toStdString();
        markdown += QStringLiteral("Paragraph %1 says something %2.\n\n").arg(i + 1).arg(tag);
    }
    const QString manuscript = home.filePath(QStringLiteral("Paper.md"));
    {
        QFile file(manuscript);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(markdown.toUtf8());
    }
    // The test document's text is what the editor shows: the file's.
    document->mainText = markdown;
    const QString json = home.filePath(QStringLiteral("items.json"));
    {
        QFile file(json);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(items).toJson());
    }
    ASSERT_TRUE(handler->manuscriptIsPlainText());

    for (const Style& style : cases) {
        SCOPED_TRACE(style.file.toStdString());
        useDebianStyle(style.file);
        const QStringList shown = formatCopy();
        const QString copy = home.filePath(QStringLiteral("Paper-formatted.md"));
        const QStringList ours = lines(QString::fromUtf8(contents(copy)));
        ASSERT_FALSE(ours.isEmpty()) << shown.join(u'|').toStdString();
        const QStringList theirs = lines(QString::fromUtf8(runProgram(QStringLiteral("pandoc"),
            {QStringLiteral("--citeproc"), QStringLiteral("--csl"), QDir(debianStyles).filePath(style.file),
                QStringLiteral("--bibliography"), json, QStringLiteral("-f"), QStringLiteral("markdown"),
                QStringLiteral("-t"), QStringLiteral("plain"), QStringLiteral("--wrap=none"), manuscript})));
        // pandoc writes the heading without its mark.
        QStringList theirsText = theirs;
        theirsText.removeIf([](const QString& line) { return line.startsWith(u'#') || (line.startsWith(u'-') && line.count(u'-') == line.size()); });
        QStringList oursText = ours;
        oursText.removeIf([](const QString& line) { return line.startsWith(u'#'); });
        theirsText.removeIf([](const QString& line) { return line == QStringLiteral("Tides and ice"); });

        // Paragraphs first, in order, then the bibliography.
        ASSERT_GE(oursText.size(), 50);
        ASSERT_GE(theirsText.size(), 50);
        QStringList differences;
        for (qsizetype i = 0; i < std::max(oursText.size(), theirsText.size()); ++i) {
            const QString a = oursText.value(i);
            const QString b = theirsText.value(i);
            if (a != b)
                differences.append(QStringLiteral("  ours:   %1\n  pandoc: %2").arg(a, b));
        }
        EXPECT_FALSE(QString::fromUtf8(contents(copy)).contains(QStringLiteral("[@")));
        if (style.numeric) {
            EXPECT_TRUE(differences.isEmpty()) << differences.size() << " lines differ:\n"
                                               << differences.join(u'\n').toStdString();
        } else {
            // Each paragraph still names the first author of what it cites.
            for (int i = 0; i < 50; ++i) {
                const QString surname
                    = papers().at((i * 3) % 50).authors.section(u',', 0, 0);
                EXPECT_TRUE(oursText.value(i).contains(surname)) << oursText.value(i).toStdString();
            }
            std::cout << style.file.toStdString() << ": " << differences.size() << " of " << theirsText.size()
                      << " lines differ from pandoc's\n"
                      << differences.join(u'\n').toStdString() << "\n";
        }
    }
}

// The RTF of a text file as LibreOffice writes it, read as a manuscript.
QString officeRTF(const QDir& home, const QString& name, const QByteArray& text)
{
    const QString source = home.filePath(name + QStringLiteral(".txt"));
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("lo-profile"))).toString();
    runProgram(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral("rtf"), QStringLiteral("--outdir"), home.path(), source},
        300);
    QFile::remove(source);
    return home.filePath(name + QStringLiteral(".rtf"));
}

// unrtf's text without its banner and the document dates it writes. unrtf
// writes its text in Latin-1, shows the fallback character of a "\uN"
// (the inserted texts write "?" there, as most RTF writers do) instead of the
// character, and ends the line after a tab.
QString unrtfText(const QString& path)
{
    QStringList shown = QString::fromLatin1(runProgram(QStringLiteral("unrtf"), {QStringLiteral("--text"), path})).split(u'\n');
    while (!shown.isEmpty() && (shown.first().startsWith(QStringLiteral("###")) || shown.first().trimmed().isEmpty()))
        shown.removeFirst();
    if (!shown.isEmpty() && shown.first().startsWith(QStringLiteral("-----")))
        shown.removeFirst();
    return shown.join(u'\n');
}

TEST_F(FormattedCopyCheck, RTFCopiesOfLibreOfficeDocumentsReadBackFormattedAndKeepEverythingElse)
{
    storedPapers(200);
    QByteArray text;
    for (int i = 0; i < 12; ++i)
        text += "Paragraph " + QByteArray::number(i + 1) + " cites \\cite{paper" + QByteArray::number(i * 4 + 1)
            + "} in its middle, with accents: caf\xc3\xa9 na\xc3\xafve.\n";
    const QString manuscript = officeRTF(home, QStringLiteral("Paper"), text);
    const QByteArray original = contents(manuscript);
    ASSERT_TRUE(original.startsWith("{\\rtf1")) << original.left(200).toStdString();
    document->url = QUrl::fromLocalFile(manuscript);
    document->mainText = QString::fromUtf8(text);
    handler->setPermanentManuscriptFromURL();
    ASSERT_TRUE(handler->manuscriptIsRTF());
    useDebianStyle(QStringLiteral("ieee.csl"));

    const QStringList shown = formatCopy();

    const QString copy = home.filePath(QStringLiteral("Paper-formatted.rtf"));
    const QByteArray written = contents(copy);
    ASSERT_FALSE(written.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(contents(manuscript), original);
    const std::optional<ZRRTFText> read = ZRRTFText::fromData(written);
    ASSERT_TRUE(read);
    const QStringList ourLines = lines(read->string());

    // unrtf and LibreOffice read the formatted text we read.
    // Compared as words, every character beyond ASCII standing as "?".
    const auto asciiWords = [](const QStringList& text) {
        QString words = text.join(u' ');
        for (QChar& c : words)
            if (c.unicode() >= 0x80)
                c = u'?';
        return words;
    };
    const QString unrtfWords = asciiWords(lines(unrtfText(copy)));
    const QString ourLatin1Words = asciiWords(ourLines);
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("lo-profile"))).toString();
    const QString textFolder = home.filePath(QStringLiteral("as-text"));
    runProgram(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), textFolder, copy},
        300);
    QString officeText = QString::fromUtf8(contents(QDir(textFolder).filePath(QStringLiteral("Paper-formatted.txt"))));
    if (officeText.startsWith(QChar(0xFEFF)))
        officeText.remove(0, 1);
    const QStringList officeLines = lines(officeText);
    EXPECT_EQ(officeLines, ourLines) << officeLines.join(u'\n').toStdString();
    EXPECT_EQ(unrtfWords, ourLatin1Words);
    ASSERT_GE(ourLines.size(), 24);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ourLines.at(i),
            QStringLiteral("Paragraph %1 cites [%2] in its middle, with accents: café naïve.").arg(i + 1).arg(i + 1));
    }
    EXPECT_FALSE(read->string().contains(QStringLiteral("\\cite")));
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(ourLines.at(12 + i).startsWith(QStringLiteral("[%1]").arg(i + 1))) << ourLines.at(12 + i).toStdString();

    // Outside the tags' spans the copy is the original byte for byte: the
    // head (font table, styles, document settings) before the first tag, and
    // every stretch between two tags, in order.
    const std::optional<ZRRTFText> before = ZRRTFText::fromData(original);
    ASSERT_TRUE(before);
    static const QRegularExpression tag(QStringLiteral("\\\\cite\\{[^}]*\\}"));
    qint64 from = 0;
    qint64 at = 0;
    auto tags = tag.globalMatch(before->string());
    int stretches = 0;
    while (tags.hasNext()) {
        const auto match = tags.next();
        const qint64 begin = before->sourceSpanAtOffset(match.capturedStart()).begin;
        const QByteArray stretch = original.mid(from, begin - from);
        const qint64 found = written.indexOf(stretch, at);
        if (stretches == 0) {
            EXPECT_EQ(found, 0) << "the head differs";
        }
        ASSERT_GE(found, at) << "stretch " << stretches << " is not in the copy: " << stretch.toStdString();
        at = found + stretch.size();
        from = before->sourceSpanAtOffset(match.capturedEnd() - 1).end;
        ++stretches;
    }
    EXPECT_EQ(stretches, 12);
    // The rest up to the closing brace, where the bibliography goes in.
    const QByteArray rest = original.mid(from, original.lastIndexOf('}') - from);
    EXPECT_GE(written.indexOf(rest, at), at) << rest.toStdString();

    // The user saves the copy from LibreOffice: formatting again keeps that
    // file as the backup and writes the same copy anew.
    const QString edited = home.filePath(QStringLiteral("edited"));
    runProgram(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral("rtf"), QStringLiteral("--outdir"), edited, copy},
        300);
    const QByteArray saved = contents(QDir(edited).filePath(QStringLiteral("Paper-formatted.rtf")));
    ASSERT_FALSE(saved.isEmpty());
    ASSERT_NE(saved, written);
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(saved), saved.size());
    }
    const QStringList again = formatCopy();
    EXPECT_TRUE(again.contains(QStringLiteral("Saving modified version of formatted manuscript...")))
        << again.join(u'|').toStdString();
    EXPECT_EQ(contents(copy), written);
    const QStringList backups
        = home.entryList({QStringLiteral("Paper-formatted-*.rtf")}, QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1) << backups.join(u' ').toStdString();
    EXPECT_EQ(contents(home.filePath(backups.first())), saved);
}

// LibreOffice's text of an RTF file, through a text conversion.
QStringList officeLinesOf(const QDir& home, const QString& rtf)
{
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("lo-profile"))).toString();
    const QString textFolder = home.filePath(QStringLiteral("as-text"));
    runProgram(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), textFolder, rtf},
        300);
    QString text = QString::fromUtf8(contents(QDir(textFolder).filePath(QFileInfo(rtf).completeBaseName() + QStringLiteral(".txt"))));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return lines(text);
}

TEST_F(FormattedCopyCheck, AnRTFDPackageOfALibreOfficeDocumentFormatsIntoAPackageTheyRead)
{
    // A picture LibreOffice ships, as the package's attachment.
    const QString picture = QStringLiteral("/usr/share/icons/hicolor/48x48/apps/libreoffice-writer.png");
    ASSERT_TRUE(QFileInfo::exists(picture));
    storedPapers(200);
    QByteArray text;
    for (int i = 0; i < 6; ++i)
        text += "Paragraph " + QByteArray::number(i + 1) + " cites \\cite{paper" + QByteArray::number(i * 7 + 2)
            + "} and a figure, caf\xc3\xa9.\n";
    const QString rtf = officeRTF(home, QStringLiteral("Source"), text);
    const QByteArray original = contents(rtf);
    ASSERT_TRUE(original.startsWith("{\\rtf1")) << original.left(200).toStdString();
    const QString package = home.filePath(QStringLiteral("Paper.rtfd"));
    ASSERT_TRUE(QDir().mkpath(package));
    ASSERT_TRUE(QFile::copy(rtf, package + QStringLiteral("/TXT.rtf")));
    ASSERT_TRUE(QFile::copy(picture, package + QStringLiteral("/figure.png")));
    document->url = QUrl::fromLocalFile(package);
    document->mainText = QString::fromUtf8(text);
    handler->setPermanentManuscriptFromURL();
    ASSERT_TRUE(handler->manuscriptIsRTFD());
    useDebianStyle(QStringLiteral("ieee.csl"));

    const QStringList shown = formatCopy();

    const QString copy = home.filePath(QStringLiteral("Paper-formatted.rtfd"));
    const QString copyText = copy + QStringLiteral("/TXT.rtf");
    const QByteArray written = contents(copyText);
    ASSERT_FALSE(written.isEmpty()) << shown.join(u'|').toStdString();
    QStringList entries = QDir(copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("figure.png")}));
    EXPECT_EQ(contents(copy + QStringLiteral("/figure.png")), contents(picture));
    // The manuscript's package is as it was.
    EXPECT_EQ(contents(package + QStringLiteral("/TXT.rtf")), original);

    const std::optional<ZRRTFText> read = ZRRTFText::fromPackage(copy);
    ASSERT_TRUE(read);
    const QStringList ourLines = lines(read->string());
    ASSERT_GE(ourLines.size(), 12) << read->string().toStdString();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ourLines.at(i), QStringLiteral("Paragraph %1 cites [%2] and a figure, café.").arg(i + 1).arg(i + 1));
        EXPECT_TRUE(ourLines.at(6 + i).startsWith(QStringLiteral("[%1]").arg(i + 1))) << ourLines.at(6 + i).toStdString();
    }
    // LibreOffice and unrtf read the package's text as we do, compared with
    // unrtf as words, every character beyond ASCII standing as "?" (unrtf
    // shows the fallback of the inserted texts' "\\uN").
    EXPECT_EQ(officeLinesOf(home, copyText), ourLines);
    const auto asciiWords = [](const QStringList& text) {
        QString words = text.join(u' ');
        for (QChar& c : words)
            if (c.unicode() >= 0x80)
                c = u'?';
        return words;
    };
    EXPECT_EQ(asciiWords(lines(unrtfText(copyText))), asciiWords(ourLines));

    // The head LibreOffice wrote (font table, styles, document settings) up
    // to the first tag is the copy's byte for byte.
    const std::optional<ZRRTFText> before = ZRRTFText::fromData(original);
    ASSERT_TRUE(before);
    const qsizetype firstTag = before->string().indexOf(QStringLiteral("\\cite{"));
    ASSERT_GT(firstTag, 0);
    const qint64 head = before->sourceSpanAtOffset(firstTag).begin;
    ASSERT_GT(head, 100);
    EXPECT_EQ(written.left(head), original.left(head));
}

} // namespace
} // namespace zr::test::manuscripts
