#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "tests/import/ImportTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

using namespace zr::test::importing;

// One EndNote XML record per reference type (tests/fixtures/import), read by
// our importer and by bibutils' endx2xml (Debian bibutils) into MODS; skipped
// when endx2xml is missing.
struct PeerRecord {
    QString title;
    QStringList authorFamilies;
    QString year;
    QString volume;
    QString startPage;
    QString endPage;
    QString journal;
    QString doi;
};

// The MODS records in document order (endx2xml keeps the records' order).
std::optional<QList<PeerRecord>> peerRecords(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("endx2xml"));
    if (tool.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(tool, {path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    QList<PeerRecord> records;
    QXmlStreamReader xml(process.readAllStandardOutput());
    QStringList open;
    QString nameFamily;
    bool personalName = false;
    QString hostType;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("relatedItem"))
                hostType.clear();
            open.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        open.append(name);
        const QString path = open.join(u'/');
        if (name == QLatin1String("mods") && open.size() == 2) {
            records.append(PeerRecord());
            continue;
        }
        if (records.isEmpty())
            continue;
        PeerRecord& record = records.last();
        if (name == QLatin1String("relatedItem"))
            hostType = type;
        if (name == QLatin1String("name")) {
            nameFamily.clear();
            personalName = type == QLatin1String("personal");
        }
        auto text = [&xml, &open] {
            open.removeLast();
            return xml.readElementText(QXmlStreamReader::IncludeChildElements);
        };
        if (path.endsWith(QLatin1String("mods/titleInfo/title")))
            record.title = text();
        else if (path.endsWith(QLatin1String("relatedItem/titleInfo/title")) && hostType == QLatin1String("host"))
            record.journal = text();
        else if (path.endsWith(QLatin1String("mods/name/namePart")) && type == QLatin1String("family"))
            nameFamily = text();
        else if (path.endsWith(QLatin1String("mods/name/role/roleTerm"))) {
            // Corporate authors (a hearing's committee) are not compared.
            if (text() == QLatin1String("author") && personalName)
                record.authorFamilies.append(nameFamily);
        } else if (path.endsWith(QLatin1String("mods/originInfo/dateIssued")))
            record.year = text().left(4);
        else if (path.endsWith(QLatin1String("mods/identifier")) && type == QLatin1String("doi"))
            record.doi = text();
        else if (name == QLatin1String("detail") && type == QLatin1String("volume") && record.volume.isEmpty()) {
            open.removeLast();
            xml.readNextStartElement();
            record.volume = xml.readElementText();
            xml.skipCurrentElement();
        } else if (name == QLatin1String("start"))
            record.startPage = text();
        else if (name == QLatin1String("end"))
            record.endPage = text();
    }
    if (xml.hasError())
        return std::nullopt;
    return records;
}

QStringList authorFamilies(const ZRPublication& publication)
{
    QStringList families;
    for (const QVariant& entry : publication.temporaryAuthorArrayForType(0)) {
        const QVariantMap name = entry.toMap();
        if (!name.contains(QStringLiteral("role")))
            families.append(name.value(QStringLiteral("lastName")).toString());
    }
    return families;
}

class EndnoteXMLPeerTest : public ImportFixture { };

TEST_F(EndnoteXMLPeerTest, EveryReferenceTypeAgreesWithEndx2xml)
{
    const QString fixture = importFixture(QStringLiteral("endnote-types.xml"));
    const auto peer = peerRecords(fixture);
    if (!peer)
        GTEST_SKIP() << "endx2xml (bibutils) is not installed";
    const auto publications = importFile(
        std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(ZRImporterEndnoteXML::importerIdentifier)),
        fixture);
    ASSERT_EQ(publications.size(), peer->size());
    ASSERT_EQ(publications.size(), 45);

    // Kinds whose values our reference-type table deliberately moves, so the
    // two readers answer differently:
    // - contributors: films make their authors directors (editors), edited
    //   books make them editors, patents keep only the applicant and attorney;
    const QList<qint64> rolesMoved{322, 500};
    // - volume: web pages and blogs read it as the access date, theses as
    //   their kind, films take the running time (pages) as their volume;
    const QList<qint64> volumeMoved{403, 10, 322};
    // - pages: artwork, web pages, blogs, figures and charts put them in
    //   front of the abstract, films into the volume.
    const QList<qint64> pagesMoved{300, 403, 310, 311, 322};
    int authors = 0;
    int volumes = 0;
    int pages = 0;
    int journals = 0;
    for (qsizetype index = 0; index < publications.size(); ++index) {
        const ZRPublication& ours = *publications.at(index);
        const PeerRecord& theirs = peer->at(index);
        const std::string label = ours.title().toStdString();
        EXPECT_EQ(ours.title(), theirs.title) << label;
        EXPECT_EQ(QString::number(ours.composedPublicationDate()->year()), theirs.year) << label;
        EXPECT_EQ(ours.doi(), theirs.doi) << label;
        // endx2xml lists no personal authors for bills, cases, hearings and
        // statutes (it reads them as their issuing bodies).
        const bool editedBook = ours.type() == 0 && authorFamilies(ours).isEmpty();
        if (!theirs.authorFamilies.isEmpty() && !rolesMoved.contains(ours.subtype()) && !editedBook) {
            EXPECT_EQ(authorFamilies(ours), theirs.authorFamilies) << label;
            ++authors;
        }
        // endx2xml keeps a volume and pages only for some kinds.
        if (!theirs.volume.isEmpty() && !volumeMoved.contains(ours.subtype())) {
            EXPECT_EQ(ours.volume(), theirs.volume) << label;
            ++volumes;
        }
        if (!theirs.startPage.isEmpty() && !pagesMoved.contains(ours.subtype())) {
            EXPECT_EQ(ours.startpage(), theirs.startPage) << label;
            EXPECT_EQ(ours.endpage(), theirs.endPage) << label;
            ++pages;
        }
        // Our container title is the periodical's full title; endx2xml names
        // a host only for kinds that have one.
        if (!theirs.journal.isEmpty()) {
            EXPECT_EQ(ours.tempBundleDict().value(QStringLiteral("title")).toString(), theirs.journal) << label;
            ++journals;
        }
    }
    // Enough of each field was compared to mean something.
    EXPECT_GE(authors, 30);
    EXPECT_GE(volumes, 10);
    EXPECT_GE(pages, 10);
    EXPECT_GE(journals, 10);
}

} // namespace
