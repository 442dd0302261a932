// Ranking and merging of real catalogue answers: fourteen PubMed records, as
// the catalogue exported them (MEDLINE text and efetch XML), merged as one
// batch of a saved search into a library that already holds two of them.

#include "platform/xml/ZRXMLDocument.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "tests/model/collections/SearchCollectionFixture.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

namespace zr::test::collections {
namespace {

// The common form into which both parsers put a record, so that the rest of the test need not know
// its source format. A field the source lacks stays an empty string.
struct CatalogueRecord {
    QString pmid;
    QString title;
    QString abstract;
    QString journal;
    QString doi;
    QString year;
    // One map per author as built by person(), in the order of the source. The order counts
    // because a first author scores higher than later ones.
    QVariantList authors;
};

QVariantMap person(const QString& last, const QString& first)
{
    return {{ZRLastNameKey, last}, {ZRFirstNameKey, first}};
}

// MEDLINE text: records apart by blank lines, "TAG - value" lines, values
// continued on lines indented by six blanks.
QList<CatalogueRecord> medlineRecords(const QString& path)
{
    QFile file(path);
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
    // If the file does not open, no records come back and the count check in the test stops it.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QList<CatalogueRecord> records;
    // The pattern also takes in several blank lines in a row, so they separate two records just
    // once.
    for (const QString& block : text.split(QRegularExpression(QStringLiteral("\n\\s*\n")), Qt::SkipEmptyParts)) {
        QList<std::pair<QString, QString>> fields;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            // Continuation lines are tested first and joined to the last value with one blank.
            // Otherwise the tag fills the first four columns, the hyphen stands in the fifth and
            // the value starts at the seventh: "TI  - Some title" gives "TI" and "Some title". The
            // size check keeps at(4) within the line.
            if (line.startsWith(QLatin1String("      ")) && !fields.isEmpty())
                fields.last().second += QLatin1Char(' ') + line.trimmed();
            else if (line.size() > 5 && line.at(4) == QLatin1Char('-'))
                fields.append({line.left(4).trimmed(), line.mid(6).trimmed()});
        }
        // A block without a single tagged line is no record and must not take up a position in the
        // ranking.
        if (fields.isEmpty())
            continue;
        CatalogueRecord record;
        // When a tag occurs more than once the last value wins, except for authors, which
        // accumulate.
        for (const auto& [tag, value] : fields) {
            // Some values are cut down: a date such as "2003 Nov 22" keeps its first four
            // characters, and an AID counts only if it ends in " [doi]", whose six characters are
            // removed. A name is split at its first ", ", and what follows stays in the first name
            // even if it contains further commas.
            if (tag == QLatin1String("PMID"))
                record.pmid = value;
            else if (tag == QLatin1String("TI"))
                record.title = value;
            else if (tag == QLatin1String("AB"))
                record.abstract = value;
            else if (tag == QLatin1String("JT"))
                record.journal = value;
            else if (tag == QLatin1String("DP"))
                record.year = value.left(4);
            else if (tag == QLatin1String("AID") && value.endsWith(QLatin1String(" [doi]")))
                record.doi = value.chopped(6);
            else if (tag == QLatin1String("FAU"))
                record.authors.append(person(value.section(QLatin1String(", "), 0, 0), value.section(QLatin1String(", "), 1)));
        }
        records.append(record);
    }
    return records;
}

QList<CatalogueRecord> efetchRecords(const QString& path)
{
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromFile(path, ZRXMLDocument::NoParseOptions, &error);
    EXPECT_FALSE(document.isNull()) << path.toStdString();
    QList<CatalogueRecord> records;
    // Takes the first match and gives an empty string if there is none. simplified() folds the
    // line breaks and indentation of the XML into single blanks, so that titles and names compare
    // as plain text.
    const auto text = [](const ZRXMLNode& node, const char* xpath) {
        const QList<ZRXMLNode> nodes = node.nodesForXPath(QString::fromLatin1(xpath));
        return nodes.isEmpty() ? QString() : nodes.first().stringValue().simplified();
    };
    for (const ZRXMLNode& article : document.nodesForXPath(QStringLiteral("/PubmedArticleSet/PubmedArticle"))) {
        CatalogueRecord record;
        record.pmid = text(article, "MedlineCitation/PMID");
        record.title = text(article, "MedlineCitation/Article/ArticleTitle");
        record.journal = text(article, "MedlineCitation/Article/Journal/Title");
        record.year = text(article, "MedlineCitation/Article/Journal/JournalIssue/PubDate/Year");
        // The DOI may stand in either of two places; the union accepts both, and the first node
        // returned is used.
        record.doi = text(article, "PubmedData/ArticleIdList/ArticleId[@IdType='doi'] | "
                                   "MedlineCitation/Article/ELocationID[@EIdType='doi']");
        // An abstract can be divided into several AbstractText elements, which are joined here
        // into one text so that query words are found in any of them.
        QStringList paragraphs;
        for (const ZRXMLNode& paragraph : article.nodesForXPath(QStringLiteral("MedlineCitation/Article/Abstract/AbstractText")))
            paragraphs.append(paragraph.stringValue().simplified());
        record.abstract = paragraphs.join(QLatin1Char(' '));
        // The condition skips entries without a last name, such as groups listed under a
        // collective name.
        for (const ZRXMLNode& author : article.nodesForXPath(QStringLiteral("MedlineCitation/Article/AuthorList/Author[LastName]")))
            record.authors.append(person(text(author, "LastName"), text(author, "ForeName")));
        records.append(record);
    }
    return records;
}

// In the order the catalogue listed them.
QList<CatalogueRecord> catalogueAnswer()
{
    const QString folder = zr::test::fixturesPath() + QStringLiteral("/search/pubmed/");
    QList<CatalogueRecord> records;
    // The order of the names fixes the position of each record and so its score. The test also
    // addresses records 2, 3 and 4 by index, so adding, removing or moving a file changes the
    // expected values.
    for (const char* name : {"medline-result1.txt", "medline-result2.txt", "medline-result3.txt"})
        records += medlineRecords(folder + QString::fromLatin1(name));
    for (const char* name : {"efetch-pubmed1.xml", "efetch-pubmed2.xml", "efetch-pubmed4.xml", "efetch-pubmed5.xml",
             "efetch-pubmed6.xml", "efetch-pubmed7.xml"})
        records += efetchRecords(folder + QString::fromLatin1(name));
    return records;
}

// Turns a record into a result outside any database. Its quality of 80 lies between 75 and 90, so
// it may fill empty values of a library copy but not overwrite existing ones.
std::shared_ptr<ZRPublication> searchResult(const CatalogueRecord& record)
{
    auto result = ZRManagedObject::newObject<ZRPublication>(nullptr);
    result->setTitle(record.title);
    result->setDoi(record.doi);
    result->setSummary(record.abstract);
    result->setBundle_string(record.journal);
    result->setYear(record.year);
    result->setTempAuthorArray(record.authors);
    result->setQuality(80);
    result->setTempRepositoryDict({{ZRRepositoryIDSourcePUBMED, record.pmid}});
    return result;
}

class SearchRealResultsTest : public SearchCollectionTest {
protected:
    // Saves a publication that can take merged values: quality 40 is below the limit of 50 and it
    // is not marked as edited. The summary and the PubMed identifier are left unset, so the test
    // can see whether a merge fills them.
    std::shared_ptr<ZRPublication> libraryCopy(const QString& title, const QString& doi, const QString& journal,
        const QString& year)
    {
        auto publication = ZRManagedObject::newObject<ZRPublication>(store);
        publication->setTitle(title);
        publication->setDoi(doi);
        publication->setBundle_string(journal);
        publication->setYear(year);
        publication->setQuality(40);
        EXPECT_TRUE(publication->save());
        return publication;
    }
};

TEST_F(SearchRealResultsTest, CatalogueAnswerMergesIntoLibraryCopiesAndRanksByPositionAndQueryWords)
{
    const QList<CatalogueRecord> records = catalogueAnswer();
    // Must be fatal, because the checks below use fixed indexes and positions up to 13.
    ASSERT_EQ(records.size(), 14);

    const auto search = newSearch();
    // The word order is part of the expected scores: "python" comes first and weighs 1.5,
    // "structure" weighs 1.
    search->setQuery(QStringLiteral("python structure"));
    // Adds the query-word score to the position score; the expected sums below contain both.
    search->setIncludeMetadataForRanking(true);
    LibraryResultsStore results(*this);
    // Lets the publications' own comparison decide what counts as the same work, so this test
    // covers that rule together with the merge.
    results.sameWork = [](const ZRPublication& result, const ZRPublication& library) {
        return result.matchesPublication(library);
    };
    const QString bioinformatics = QStringLiteral("Bioinformatics (Oxford, England)");
    // The same DOI under another spelling of the title; the same title and
    // journal without DOI; the same title under another DOI (another work).
    const auto byDOI = libraryCopy(QStringLiteral("GenomeDiagram: a Python package for the visualisation of genomic data"),
        QStringLiteral("10.1093/BIOINFORMATICS/btk021"), bioinformatics, QStringLiteral("2006"));
    const auto byTitle = libraryCopy(QStringLiteral("PDB file parser and structure class implemented in Python."),
        QString(), bioinformatics, QStringLiteral("2003"));
    const auto otherWork = libraryCopy(QStringLiteral("Open source clustering software."),
        QStringLiteral("10.1093/bioinformatics/bth999"), bioinformatics, QStringLiteral("2004"));
    // The DOI of byDOI is written partly in capitals. DOI names are case-insensitive, so it stands
    // for the same work in either spelling.
    results.library = {byDOI, byTitle, otherWork};

    const auto pubmed = std::make_shared<FakeEngine>(ZRRepositoryIDSourcePUBMED, 80);
    ZRSearchEngineOperation batch{.delegate = pubmed, .results = {}, .offset = 0, .batchNum = 0, .batchSize = 14,
        .totalResultCount = 14, .canFetchMoreResults = false, .query = search->query(), .settings = std::nullopt};
    // Leads from a stored title back to its PubMed identifier. This needs distinct titles in the
    // answer, since a repeated title would replace the earlier entry.
    QHash<QString, QString> pmidOfTitle;
    for (const CatalogueRecord& record : records) {
        // The index in this list is the position that gets scored, as the offset is 0.
        batch.results.append(searchResult(record));
        pmidOfTitle.insert(record.title, record.pmid);
    }
    ASSERT_TRUE(search->mergeResultsOfOperation(batch, results));

    // The two library copies were recognised and took what they lacked from a
    // result of quality 80 (empty values only); the other work was not touched.
    EXPECT_EQ(batch.results.at(2)->imported_uuid(), byDOI->uuid());
    EXPECT_EQ(batch.results.at(4)->imported_uuid(), byTitle->uuid());
    // Result 3 has the same title as otherWork but a different DOI, and the differing DOI has to
    // prevent the match.
    EXPECT_TRUE(batch.results.at(3)->imported_uuid().isEmpty());
    EXPECT_EQ(byDOI->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("16377612"));
    EXPECT_EQ(byTitle->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("14630660"));
    EXPECT_TRUE(otherWork->repositoryIDForSource(ZRRepositoryIDSourcePUBMED).isEmpty());
    EXPECT_TRUE(byDOI->title().startsWith(QLatin1String("GenomeDiagram: a Python package for the visualisation")));
    // The title above kept the library's spelling because it was not empty, while the empty
    // summary was filled from the record.
    EXPECT_EQ(byDOI->summary(), records.at(2).abstract);
    EXPECT_EQ(byTitle->summary(), records.at(4).abstract);
    EXPECT_TRUE(otherWork->summary().isEmpty());

    // Priorities: the position score of an engine of quality 80 (80000 at the
    // top, 5 % less per place) plus the query-word score ("python" weighs 1.5:
    // 100 in the title, 50 again for the title as container text, 20 in the
    // abstract; "structure" the same at weight 1; times 100). Worked out from
    // the records by hand: "python" in title and abstract adds 25500,
    // "structure" in the title too 42500, only in the abstract 3000 or 2000,
    // "Ultrastructure" in the title 15000.
    const QList<std::pair<QString, qint64>> expected{{QStringLiteral("14630660"), 65498 + 42500},
        {QStringLiteral("16403221"), 76098 + 25500}, {QStringLiteral("16377612"), 72386 + 25500},
        {QStringLiteral("12230038"), 80000 + 3000}, {QStringLiteral("14871861"), 68856 + 3000},
        {QStringLiteral("11748933"), 53625 + 15000}, {QStringLiteral("23039619"), 62304},
        {QStringLiteral("12091962"), 59265}, {QStringLiteral("9997"), 56375}, {QStringLiteral("11700088"), 51010},
        {QStringLiteral("27797938"), 48522}, {QStringLiteral("28775130"), 46155},
        {QStringLiteral("30108519"), 43904}, {QStringLiteral("29963580"), 41763 + 2000}};
    QList<std::pair<QString, qint64>> ranked;
    for (const auto& link : collectionsController->collectionItemsForCollection(search)) {
        const auto stored = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(stored);
        // The links lead to the stored results, not to the library copies: byDOI spells its title
        // differently from the record, so that title would not be found here. An unknown title
        // gives an empty identifier and fails the comparison.
        ranked.append({pmidOfTitle.value(stored->title()), link->priority()});
    }
    // The order of the links is not relied on. No two expected priorities are equal, so the sorted
    // order is unambiguous; the closest are 43904 and 41763 + 2000 = 43763.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Query words can outweigh position: the record at position 4 scores 80000 x e^(-0.2), cut to
    // 65498, plus 42500, which makes 107998 and puts it ahead of the catalogue's first record with
    // 83000. The one at position 8 reaches 68625 and passes positions 5 to 7.
    EXPECT_EQ(ranked, expected);
}

} // namespace
} // namespace zr::test::collections
