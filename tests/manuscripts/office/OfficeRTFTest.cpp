// The RTF layer of manuscripts read against documents that real programs
// write: LibreOffice's RTF of Debian's licence texts and pandoc's RTF of the
// same texts, each compared with what unrtf makes of it.
#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QStringList licences = {QStringLiteral("Apache-2.0"), QStringLiteral("GPL-3"), QStringLiteral("MPL-2.0"),
    QStringLiteral("Artistic"), QStringLiteral("BSD"), QStringLiteral("CC0-1.0")};
const QString licenceFolder = QStringLiteral("/usr/share/common-licenses");

QByteArray run(const QString& program, const QStringList& arguments, int seconds = 120)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(process.waitForFinished(seconds * 1000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Runs of white space made one space, the ends trimmed.
QString normalized(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// What unrtf's text output can show of a text: it leaves out the characters
// outside ASCII that RTF writes as control words ("\\emdash", "\\bullet"),
// so they go from ours too before comparing.
QString asciiOnly(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() < 0x80)
            kept.append(c);
    return kept;
}

// unrtf's text without the lines it adds of its own (its banner, the font
// count, the document dates and the rule under them). unrtf writes a link
// field as its target in quotes where the field shows its result; pandoc's
// links show their target, so the quotes go.
QString unrtfText(const QString& path)
{
    const QString output = QString::fromLatin1(run(QStringLiteral("unrtf"), {QStringLiteral("--text"), path}));
    QStringList lines = output.split(u'\n');
    while (!lines.isEmpty() && (lines.first().startsWith(QStringLiteral("###")) || lines.first().trimmed().isEmpty()))
        lines.removeFirst();
    if (!lines.isEmpty() && lines.first().startsWith(QStringLiteral("-----")))
        lines.removeFirst();
    static const QRegularExpression quotedLink(QStringLiteral("\"((?:https?|ftp)://[^\"\\s]*)\""));
    return lines.join(u'\n').replace(quotedLink, QStringLiteral("\\1"));
}

// Where two texts first differ, with some of each around it, for failures.
std::string firstDifference(const QString& ours, const QString& theirs)
{
    qsizetype at = 0;
    while (at < ours.size() && at < theirs.size() && ours.at(at) == theirs.at(at))
        ++at;
    if (at == ours.size() && at == theirs.size())
        return "no difference";
    return QStringLiteral("at %1: ours \"%2\" unrtf's \"%3\"")
        .arg(at)
        .arg(ours.mid(std::max<qsizetype>(0, at - 40), 80), theirs.mid(std::max<qsizetype>(0, at - 40), 80))
        .toStdString();
}

class OfficeRTF : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& program : {QStringLiteral("soffice"), QStringLiteral("unrtf"), QStringLiteral("pandoc")})
            ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty()) << program.toStdString();
        home = QDir(zr::test::testHomePath());
        for (const QString& licence : licences)
            ASSERT_TRUE(QFile::copy(QDir(licenceFolder).filePath(licence), home.filePath(licence + QStringLiteral(".txt"))))
                << licence.toStdString();
    }

    // Every character of every word maps to the very byte that wrote it.
    static void expectWordsMapToTheirBytes(const ZRRTFText& text, const std::string& name)
    {
        static const QRegularExpression word(QStringLiteral("[A-Za-z0-9]+"));
        int words = 0;
        auto matches = word.globalMatch(text.string());
        while (matches.hasNext()) {
            const auto match = matches.next();
            ++words;
            for (qsizetype offset = match.capturedStart(); offset < match.capturedEnd(); ++offset) {
                const auto span = text.sourceSpanAtOffset(offset);
                ASSERT_EQ(text.source().mid(span.begin, span.end - span.begin), QByteArray(1, char(text.string().at(offset).unicode())))
                    << name << " at " << offset;
            }
        }
        EXPECT_GT(words, 100) << name;
    }

    QDir home;
};

TEST_F(OfficeRTF, LibreOfficeDocumentsReadAsUnrtfReadsThem)
{
    const QString out = home.filePath(QStringLiteral("office"));
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("lo-profile"))).toString();
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
        QStringLiteral("--convert-to"), QStringLiteral("rtf"), QStringLiteral("--outdir"), out};
    for (const QString& licence : licences)
        arguments.append(home.filePath(licence + QStringLiteral(".txt")));
    run(QStringLiteral("soffice"), arguments, 300);

    for (const QString& licence : licences) {
        const QString path = QDir(out).filePath(licence + QStringLiteral(".rtf"));
        const std::string name = licence.toStdString();
        ZRError error;
        const auto text = ZRRTFText::fromFile(path, &error);
        ASSERT_TRUE(text) << name << ": " << error.debugDescription().toStdString();
        const QString ours = normalized(text->string());
        const QString theirs = normalized(unrtfText(path));
        EXPECT_TRUE(ours == theirs) << name << " " << firstDifference(ours, theirs);
        // The licence's own words, as the text file has them.
        QFile original(home.filePath(licence + QStringLiteral(".txt")));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(normalized(text->string()), normalized(QString::fromUtf8(original.readAll()))) << name;
        expectWordsMapToTheirBytes(*text, name);
        // LibreOffice names its fonts: every character has one.
        for (const auto& run : text->formatRuns())
            EXPECT_FALSE(run.format.fontName.isEmpty()) << name << " at " << run.location;

        // The same file inside an RTFD package reads the same.
        const QString package = QDir(out).filePath(licence + QStringLiteral(".rtfd"));
        ASSERT_TRUE(QDir().mkpath(package));
        ASSERT_TRUE(QFile::copy(path, QDir(package).filePath(QStringLiteral("TXT.rtf"))));
        const auto packaged = ZRRTFText::fromPackage(package);
        ASSERT_TRUE(packaged) << name;
        EXPECT_EQ(packaged->string(), text->string()) << name;
    }
}

TEST_F(OfficeRTF, PandocDocumentsReadAsUnrtfReadsThem)
{
    for (const QString& licence : licences) {
        const QString path = home.filePath(licence + QStringLiteral(".pandoc.rtf"));
        // Plain quotes, so that unrtf's text (which writes other characters
        // as their fallbacks) can be compared character by character.
        run(QStringLiteral("pandoc"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("markdown-smart"),
                                          QStringLiteral("-t"), QStringLiteral("rtf"), QStringLiteral("-o"), path,
                                          home.filePath(licence + QStringLiteral(".txt"))});
        const std::string name = licence.toStdString();
        ZRError error;
        const auto text = ZRRTFText::fromFile(path, &error);
        ASSERT_TRUE(text) << name << ": " << error.debugDescription().toStdString();
        const QString ours = normalized(asciiOnly(text->string()));
        const QString theirs = normalized(unrtfText(path));
        EXPECT_TRUE(ours == theirs) << name << " " << firstDifference(ours, theirs);
        expectWordsMapToTheirBytes(*text, name);
    }
}

} // namespace
