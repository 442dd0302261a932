#include "ZRFoundation/export/bibtex/ZRExportOperationBibTeX.h"

#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/export/bibtex/BibTeXExportTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// Braces that pair up are written as they stand, as groups that keep their
// letters' case, and a reading drops them as TeX grouping; braces without a
// partner come back as themselves.
QString withoutBalancedBraces(const QString& text)
{
    QList<qsizetype> open;
    QSet<qsizetype> paired;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{')) {
            open.append(i);
        } else if (text[i] == QLatin1Char('}') && !open.isEmpty()) {
            paired.insert(open.takeLast());
            paired.insert(i);
        }
    }
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!paired.contains(i))
            result.append(text[i]);
    }
    return result;
}

// What a library holds that BibTeX makes hard: accents, Greek, math, the
// characters LaTeX reads as markup, braces balanced and not, very long
// abstracts, seasons and institutions.
struct Sample {
    QString citekey;
    QString title;
    QVariantList authors;
    QString note;
    QString abstract;
};

QList<Sample> samples(qsizetype abstractLength)
{
    const QStringList titles{u("Caf\u00e9 society in S\u00e3o Paulo and Z\u00fcrich"), u("The \u03b1-helix and \u03b2-sheet of \u0394G"),
        u("Costs of 50% & more: #1 results"), u("A {DNA} study of E. coli"), u("Unbalanced } brace and { another"),
        u("Stra\u00dfe, \u00f8re, \u0141\u00f3d\u017a and \u00c5ngstr\u00f6m"), u("Math $x^2 + y^2$ in a title"),
        u("Erd\u0151s numbers and Ha\u0161ek"), u("Seasons: the spring issue")};
    QList<Sample> list;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        Sample sample;
        sample.citekey = QStringLiteral("key%1").arg(i);
        sample.title = titles[i];
        sample.authors = {QVariantMap{{u("lastName"), u("World Health Organization")}, {u("institutional"), true}},
            QVariantMap{{u("lastName"), u("M\u00fcller")}, {u("firstName"), u("J\u00f6rg")}}};
        sample.note = u("Note ") + titles[(i + 1) % titles.size()];
        QString abstract;
        while (abstract.size() < abstractLength)
            abstract += titles[(i + 2) % titles.size()] + u(" ");
        sample.abstract = abstract.trimmed();
        list.append(sample);
    }
    return list;
}

std::shared_ptr<ZRPublication> publicationFor(const Sample& sample)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setSubtype(400);
    publication->setCitekey(sample.citekey);
    publication->setTitle(sample.title);
    publication->setTempAuthorArray(sample.authors);
    publication->setTempBundleDict({{u("title"), u("Journal of \u00c9tudes & Essais")}});
    publication->setYear(u("2001"));
    publication->setNotes(sample.note);
    publication->setSummary(sample.abstract);
    return publication;
}

using zr::test::bibtex::Settings;

class ExportRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = zr::test::testHomePath();
        m_path = QDir(m_folder).filePath(u("export.bib"));
        ZRExportPublicationList publications;
        for (const Sample& sample : samples(m_abstractLength))
            publications.append(publicationFor(sample));
        // A record with nothing to write, between two others.
        auto sparse = ZRPublication::temporaryPublication();
        sparse->setSubtype(1);
        sparse->setCitekey(sparseKey);
        publications.insert(1, sparse);
        m_settings->record = m_recordType;
        auto operation = std::make_shared<ZRExportOperationBibTeX>(publications, ZRExportCollectionList{},
            QUrl::fromLocalFile(m_path), m_settings, std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        ASSERT_TRUE(operation->error().isNull());
    }

    // The program's output, or nothing (the test is skipped) when the tool is
    // not installed.
    std::optional<QString> run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return std::nullopt;
        QProcess process;
        process.setWorkingDirectory(m_folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        if (exitCode)
            *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAll());
    }

    // Each sample's texts as a reading of `path` by our parser gives them,
    // the journal and the notes under the names the file gives them.
    void expectOriginalTexts(const QString& path, const QString& journal = u("journal"), const QString& notes = u("annote"))
    {
        ZRError error;
        const QList<QVariantMap> items = BDSKBibTeXParser::itemsFromFilePath(path, u("UTF-8"), &error);
        EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        QHash<QString, QVariantMap> byKey;
        for (const QVariantMap& item : items)
            byKey.insert(item.value(u("citekey")).toString(), item);
        EXPECT_TRUE(byKey.contains(sparseKey)) << "the record with nothing to write";
        for (const Sample& sample : samples(m_abstractLength)) {
            SCOPED_TRACE(sample.citekey.toStdString());
            ASSERT_TRUE(byKey.contains(sample.citekey));
            const QVariantMap& item = byKey[sample.citekey];
            EXPECT_EQ(ZRMutableStyledString::styledStringFromHTML(item.value(u("title")).toString()).string().toStdString(),
                withoutBalancedBraces(sample.title).toStdString());
            // The institution comes back braced, one name to the name grammar.
            EXPECT_EQ(item.value(u("author")).toString(), u("{World Health Organization} and M\u00fcller, J\u00f6rg"));
            EXPECT_EQ(item.value(notes).toString().toStdString(), withoutBalancedBraces(sample.note).toStdString());
            EXPECT_EQ(item.value(u("abstract")).toString().toStdString(), withoutBalancedBraces(sample.abstract).toStdString());
            EXPECT_EQ(item.value(journal).toString(), u("Journal of \u00c9tudes & Essais"));
        }
    }

    static inline const QString sparseKey = QStringLiteral("Prisc");
    // Long enough for the writer to cut the abstracts into pieces.
    qsizetype m_abstractLength = 6000;
    qint64 m_recordType = ZRBibTeXRecordTypeComplete;
    QString m_folder;
    QString m_path;
    // The operation holds its delegate weakly.
    const std::shared_ptr<Settings> m_settings = [] {
        auto settings = std::make_shared<Settings>();
        settings->record = ZRBibTeXRecordTypeComplete;
        return settings;
    }();
};

TEST_F(ExportRoundTrip, OurParserReadsBackTheTexts)
{
    expectOriginalTexts(m_path);
}

// biber takes about a minute over the long abstracts full of escaped braces
// (its time grows faster than the text): short abstracts keep it to seconds,
// and the cut pieces are read back by bibtex and by our parser above.
class BiberRoundTrip : public ExportRoundTrip {
protected:
    BiberRoundTrip() { m_abstractLength = 300; }
};

TEST_F(BiberRoundTrip, BiberReadsTheFileAndItsUTF8OutputHasTheTexts)
{
    int exitCode = -1;
    const QString output = QDir(m_folder).filePath(u("biber-out.bib"));
    const std::optional<QString> log
        = run(u("biber"), {u("--tool"), u("--output-encoding=UTF-8"), u("--output-file"), output, m_path}, &exitCode);
    if (!log)
        GTEST_SKIP() << "biber is not installed";
    EXPECT_EQ(exitCode, 0) << log->toStdString();
    EXPECT_FALSE(log->contains(u("ERROR"))) << log->toStdString();
    // biber writes biblatex's names of the two fields.
    expectOriginalTexts(output, u("journaltitle"), u("annotation"));
}

TEST_F(ExportRoundTrip, BibTeXWithPlainStyleReportsNoErrors)
{
    QFile aux(QDir(m_folder).filePath(u("paper.aux")));
    ASSERT_TRUE(aux.open(QIODevice::WriteOnly));
    aux.write("\\citation{*}\n\\bibdata{export}\n\\bibstyle{plain}\n");
    aux.close();
    int exitCode = -1;
    const std::optional<QString> log = run(u("bibtex"), {u("paper")}, &exitCode);
    if (!log)
        GTEST_SKIP() << "bibtex is not installed";
    EXPECT_FALSE(log->contains(u("error message"))) << log->toStdString();
    QFile bbl(QDir(m_folder).filePath(u("paper.bbl")));
    ASSERT_TRUE(bbl.open(QIODevice::ReadOnly));
    // Every sample and the record with nothing to write.
    EXPECT_EQ(QString::fromUtf8(bbl.readAll()).count(u("\\bibitem")), samples(m_abstractLength).size() + 1);
}

TEST_F(ExportRoundTrip, BibToolReadsTheFileWithoutErrors)
{
    int exitCode = -1;
    const std::optional<QString> log
        = run(u("bibtool"), {u("-q"), u("-o"), QDir(m_folder).filePath(u("bibtool-out.bib")), m_path}, &exitCode);
    if (!log)
        GTEST_SKIP() << "bibtool is not installed";
    EXPECT_EQ(exitCode, 0) << log->toStdString();
    EXPECT_FALSE(log->contains(u("ERROR"))) << log->toStdString();
}

// At the standard depth the record with nothing to write has no field of
// its own: readers refuse an entry without fields, and ours then lost the
// entry after it too.
class StandardDepthRoundTrip : public ExportRoundTrip {
protected:
    StandardDepthRoundTrip()
    {
        m_abstractLength = 300;
        m_recordType = ZRBibTeXRecordTypeStandard;
    }
};

TEST_F(StandardDepthRoundTrip, EveryReaderTakesEveryEntry)
{
    ZRError error;
    QStringList keys;
    for (const QVariantMap& item : BDSKBibTeXParser::itemsFromFilePath(m_path, u("UTF-8"), &error))
        keys.append(item.value(u("citekey")).toString());
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    QStringList expected;
    for (const Sample& sample : samples(m_abstractLength))
        expected.append(sample.citekey);
    expected.insert(1, sparseKey);
    EXPECT_EQ(keys, expected);

    int exitCode = -1;
    if (const std::optional<QString> log = run(u("biber"),
            {u("--tool"), u("--output-file"), QDir(m_folder).filePath(u("biber-out.bib")), m_path}, &exitCode)) {
        EXPECT_EQ(exitCode, 0) << log->toStdString();
        EXPECT_FALSE(log->contains(u("ERROR"))) << log->toStdString();
    }
    if (const std::optional<QString> log
        = run(u("bibtool"), {u("-q"), u("-o"), QDir(m_folder).filePath(u("bibtool-out.bib")), m_path}, &exitCode)) {
        EXPECT_EQ(exitCode, 0) << log->toStdString();
        EXPECT_FALSE(log->contains(u("ERROR"))) << log->toStdString();
    }
}

TEST_F(ExportRoundTrip, Bib2xmlReadsEveryEntry)
{
    int exitCode = -1;
    const std::optional<QString> xml = run(u("bib2xml"), {u("-i"), u("utf8"), m_path}, &exitCode);
    if (!xml)
        GTEST_SKIP() << "bibutils is not installed";
    EXPECT_EQ(exitCode, 0);
    for (const Sample& sample : samples(m_abstractLength))
        EXPECT_TRUE(xml->contains(u("<mods ID=\"") + sample.citekey + u("\">"))) << sample.citekey.toStdString();
}

} // namespace
