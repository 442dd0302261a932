#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "tests/import/ImportTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

// xampl.bib of Debian's texlive-base read by our parser and entry mapping and
// by bibutils' bib2xml (Debian bibutils) into MODS; skipped when either is
// missing.
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

struct PeerRecord {
    QString title;
    QString year;
    QString firstAuthorFamily;
};

// The MODS records of bib2xml's output by citekey: the main title, the year
// issued and the family name of the first author (nested related items,
// such as the host journal or book, are not read).
std::optional<QMap<QString, PeerRecord>> peerRecords(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("bib2xml"));
    if (tool.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QProcess process;
    process.start(tool, {path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    QMap<QString, PeerRecord> records;
    QXmlStreamReader xml(process.readAllStandardOutput());
    QString key;
    PeerRecord record;
    int depth = 0;
    bool inAuthorName = false;
    QString family;
    bool isAuthor = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto name = xml.name();
            if (name == QLatin1String("mods")) {
                key = xml.attributes().value(QLatin1String("ID")).toString();
                record = {};
                depth = 1;
            } else if (depth == 3 && name == QLatin1String("title")) {
                record.title = xml.readElementText();
                --depth;
            } else if (depth == 3 && name == QLatin1String("subTitle")) {
                // bib2xml cuts a title at its colon.
                record.title += u' ' + xml.readElementText();
                --depth;
            } else if (depth == 3 && name == QLatin1String("dateIssued")) {
                record.year = xml.readElementText().left(4);
                --depth;
            } else if (depth == 2 && name == QLatin1String("name")) {
                inAuthorName = true;
                family.clear();
                isAuthor = false;
            } else if (inAuthorName && name == QLatin1String("namePart")
                && xml.attributes().value(QLatin1String("type")) == QLatin1String("family")) {
                family = xml.readElementText();
                --depth;
            } else if (inAuthorName && name == QLatin1String("roleTerm")) {
                isAuthor = xml.readElementText() == QLatin1String("author");
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("name") && inAuthorName) {
                inAuthorName = false;
                if (isAuthor && record.firstAuthorFamily.isEmpty())
                    record.firstAuthorFamily = family;
            } else if (xml.name() == QLatin1String("mods")) {
                records.insert(key, record);
            }
        }
    }
    return records;
}

// Letters and digits only, lower case: the two readers spell TeX accents,
// dashes and braces their own ways.
QString comparable(const QString& text)
{
    QString result;
    for (const QChar character : text.normalized(QString::NormalizationForm_D)) {
        if (character.isLetterOrNumber())
            result.append(character.toLower());
    }
    return result;
}

QString firstAuthorFamily(const ZRPublication& publication)
{
    for (const QVariant& list : publication.tempAuthorArray()) {
        const QVariantList names = list.toMap().value(QStringLiteral("citation_authors")).toList();
        if (!names.isEmpty())
            return names.first().toMap().value(QStringLiteral("lastName")).toString();
    }
    return QString();
}

TEST(BibTeXImportPeerTest, XamplEntriesAgreeWithBib2xml)
{
    const auto peer = peerRecords(xamplPath);
    if (!peer)
        GTEST_SKIP() << "xampl.bib (texlive-base) or bib2xml (bibutils) is not installed";
    ZRError error;
    QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromFilePath(xamplPath, QStringLiteral("UTF-8"), &error);
    // The file's preamble is read as an item of its own, which holds no record.
    ASSERT_EQ(entries.removeIf([](const QVariantMap& item) { return item.contains(QStringLiteral("preamble")); }), 1);
    // bib2xml also makes a record of the file's @preamble; only records named
    // by a citekey count.
    static const QRegularExpression citekey(QStringLiteral("^[A-Za-z][-A-Za-z0-9]*$"));
    QStringList peerKeys = peer->keys();
    peerKeys.removeIf([](const QString& key) { return !citekey.match(key).hasMatch(); });
    QStringList keys;
    int titles = 0;
    int years = 0;
    int authors = 0;
    for (const QVariantMap& entry : entries) {
        const auto publication = ZRBibTeXRecordParsing::parseBibTeXRecord(entry, nullptr);
        const QString key = publication->citekey();
        keys.append(key);
        const PeerRecord other = peer->value(key);
        // Entries that inherit through "crossref" are completed by bib2xml
        // and not by BibTeX readers: compare what both hold.
        if (!publication->title().isEmpty() && !other.title.isEmpty()) {
            // bib2xml reads the math operator "\log" as the letter "\l"
            // followed by "og".
            const QString peerTitle = QString(other.title).replace(QStringLiteral("\u0142og"), QStringLiteral("log"));
            EXPECT_EQ(comparable(publication->title()), comparable(peerTitle)) << key.toStdString();
            ++titles;
        }
        // bib2xml garbles xampl's "\noopsort" years; only plain years count.
        static const QRegularExpression plainYear(QStringLiteral("^[0-9]{4}$"));
        const auto date = publication->composedPublicationDate();
        if (date && plainYear.match(other.year).hasMatch()) {
            EXPECT_EQ(QString::number(date->year()), other.year) << key.toStdString();
            ++years;
        }
        if (const QString family = firstAuthorFamily(*publication); !family.isEmpty()) {
            EXPECT_EQ(comparable(family), comparable(other.firstAuthorFamily)) << key.toStdString();
            ++authors;
        }
    }
    keys.sort();
    peerKeys.sort();
    EXPECT_EQ(keys, peerKeys);
    std::printf("xampl.bib: %lld entries, %d titles, %d years, %d first authors compared\n",
        static_cast<long long>(keys.size()), titles, years, authors);
}

} // namespace
