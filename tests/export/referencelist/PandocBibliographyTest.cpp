// Twenty varied publications formatted through the citation formatter in APA
// and Chicago author-date, against pandoc --citeproc (Debian's pandoc) given
// the same style file and the same data as CSL-JSON. Entries must read the
// same after white space is normalised, except where our processor departs on
// purpose; the departures are listed in the fixture "pandoc-departures.txt"
// (style, item and why), and any other difference fails.
#include "tests/citations/styles/StyleTestSupport.h"
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace zr::test::model;

namespace {

// The particle is kept apart from the family name because both sides need it as a value of its
// own. It may be empty.
struct Person {
    QString family;
    QString given;
    QString particle;
};

// One publication in neutral form, from which both inputs are made: cslType goes to pandoc, type
// and subtype to our formatter. They must describe the same kind of work, or the two sides would
// format different things. Empty strings mean that the value is absent.
struct Item {
    QString id;
    QString cslType;
    qint64 type;
    qint64 subtype;
    QList<Person> authors;
    QList<Person> editors;
    int year;
    QString title;
    QString container;
    QString volume;
    QString issue;
    QString pages;
    QString publisher;
    QString place;
    QString doi;
};

// Called anew wherever the data is needed. Both the JSON and the stored publications are built in
// this order, so the two processors start from the same sequence.
QList<Item> items()
{
    // The only person with a particle; the van must reach both processors as a dropping particle,
    // since the kind of particle affects how a name is sorted and written.
    const Person berg{QStringLiteral("Berg"), QStringLiteral("Jan"), QStringLiteral("van")};
    const Person smith{QStringLiteral("Smith"), QStringLiteral("Anna")};
    // Shares the family name with Anna Smith. Items i01 and i07 are by these two and both from
    // 2001, so the family name and year alone do not tell them apart.
    const Person smith2{QStringLiteral("Smith"), QStringLiteral("Bruno")};
    const Person lee{QStringLiteral("Lee"), QStringLiteral("Min-Jun")};
    const Person ostrom{QStringLiteral("Åström"), QStringLiteral("Karl Johan")};
    const Person okafor{QStringLiteral("Okafor"), QStringLiteral("Chidi")};
    const Person garcia{QStringLiteral("García Márquez"), QStringLiteral("Lucía")};
    const Person nguyen{QStringLiteral("Nguyen"), QStringLiteral("Thi")};
    const Person muller{QStringLiteral("Müller"), QStringLiteral("Hans-Peter")};
    const Person patel{QStringLiteral("Patel"), QStringLiteral("Ravi")};
    const Person jones{QStringLiteral("Jones"), QStringLiteral("Ellen")};
    const Person brown{QStringLiteral("Brown"), QStringLiteral("Tom")};
    const QString journal = QStringLiteral("Journal of Limnology");
    const QString article = QStringLiteral("article-journal");
    // Some rows depend on each other. Items i08 and i09 have the same author and year, which
    // author-date styles separate by a suffix such as 2020a and 2020b. Item i06 has eight authors,
    // a long name list, and i19 has an issue and pages that are not plain numbers. Changing a name
    // or year here can alter the order or suffix of other entries.
    return {
        {QStringLiteral("i01"), article, 400, 400, {smith}, {}, 2001, QStringLiteral("Grazing by zooplankton in shallow lakes"), journal, QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("101-115"), {}, {}, QStringLiteral("10.1000/j.2001.3")},
        {QStringLiteral("i02"), article, 400, 400, {smith, lee}, {}, 2003, QStringLiteral("Nutrient cycling in alpine streams"), journal, QStringLiteral("14"), QStringLiteral("1"), QStringLiteral("1-20"), {}, {}, {}},
        {QStringLiteral("i03"), article, 400, 400, {berg, ostrom, okafor}, {}, 2010, QStringLiteral("Ice cover and oxygen depletion"), QStringLiteral("Freshwater Biology"), QStringLiteral("55"), QStringLiteral("7"), QStringLiteral("1450-1462"), {}, {}, QStringLiteral("10.1111/fwb.2010")},
        {QStringLiteral("i04"), QStringLiteral("book"), 0, 0, {garcia}, {}, 1998, QStringLiteral("Rivers of the Andes"), {}, {}, {}, {}, QStringLiteral("Andes Press"), QStringLiteral("Lima"), {}},
        {QStringLiteral("i05"), QStringLiteral("book"), 0, 0, {muller, patel}, {}, 2015, QStringLiteral("Statistics for ecologists"), {}, {}, {}, {}, QStringLiteral("Springer"), QStringLiteral("Berlin"), {}},
        {QStringLiteral("i06"), article, 400, 400, {nguyen, jones, brown, lee, smith, okafor, patel, muller}, {}, 2019, QStringLiteral("A global survey of lake temperatures"), QStringLiteral("Nature Climate Change"), QStringLiteral("9"), QStringLiteral("2"), QStringLiteral("88-95"), {}, {}, QStringLiteral("10.1038/s41558-019")},
        {QStringLiteral("i07"), article, 400, 400, {smith2}, {}, 2001, QStringLiteral("Phosphorus budgets of small ponds"), journal, QStringLiteral("12"), QStringLiteral("4"), QStringLiteral("200-210"), {}, {}, {}},
        {QStringLiteral("i08"), article, 400, 400, {jones}, {}, 2020, QStringLiteral("Microplastics in river sediments"), QStringLiteral("Water Research"), QStringLiteral("170"), {}, QStringLiteral("115-130"), {}, {}, {}},
        {QStringLiteral("i09"), article, 400, 400, {jones}, {}, 2020, QStringLiteral("Microplastics in lake sediments"), QStringLiteral("Water Research"), QStringLiteral("171"), {}, QStringLiteral("40-52"), {}, {}, {}},
        {QStringLiteral("i10"), QStringLiteral("book"), 0, 0, {brown}, {}, 2008, QStringLiteral("The natural history of wetlands"), {}, {}, {}, {}, QStringLiteral("Oxford University Press"), QStringLiteral("Oxford"), {}},
        {QStringLiteral("i11"), article, 400, 400, {okafor, nguyen}, {}, 2012, QStringLiteral("Fish migration and dams"), QStringLiteral("Ecology Letters"), QStringLiteral("15"), QStringLiteral("11"), QStringLiteral("1230-1241"), {}, {}, {}},
        {QStringLiteral("i12"), article, 400, 400, {patel}, {}, 1995, QStringLiteral("Early records of algal blooms"), journal, QStringLiteral("6"), QStringLiteral("2"), QStringLiteral("33-41"), {}, {}, {}},
        {QStringLiteral("i13"), QStringLiteral("book"), 0, 0, {ostrom}, {}, 2021, QStringLiteral("Northern lakes"), {}, {}, {}, {}, QStringLiteral("Nordic Academic Press"), QStringLiteral("Lund"), {}},
        {QStringLiteral("i14"), article, 400, 400, {lee, smith2}, {}, 2017, QStringLiteral("Remote sensing of turbidity"), QStringLiteral("Remote Sensing of Environment"), QStringLiteral("190"), {}, QStringLiteral("1-12"), {}, {}, QStringLiteral("10.1016/j.rse.2017")},
        {QStringLiteral("i15"), article, 400, 400, {berg}, {}, 2005, QStringLiteral("Diatoms as indicators"), journal, QStringLiteral("16"), QStringLiteral("2"), QStringLiteral("77-90"), {}, {}, {}},
        {QStringLiteral("i16"), QStringLiteral("book"), 0, 0, {smith, jones, brown}, {}, 2011, QStringLiteral("Field methods in hydrology"), {}, {}, {}, {}, QStringLiteral("Wiley"), QStringLiteral("Hoboken"), {}},
        {QStringLiteral("i17"), article, 400, 400, {muller}, {}, 2002, QStringLiteral("Groundwater recharge"), QStringLiteral("Hydrogeology Journal"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("5-17"), {}, {}, {}},
        {QStringLiteral("i18"), article, 400, 400, {garcia, berg}, {}, 2014, QStringLiteral("Sediment transport in the Amazon"), QStringLiteral("Geomorphology"), QStringLiteral("210"), {}, QStringLiteral("20-31"), {}, {}, {}},
        {QStringLiteral("i19"), article, 400, 400, {nguyen}, {}, 2022, QStringLiteral("Lake heatwaves"), QStringLiteral("Limnology and Oceanography"), QStringLiteral("67"), QStringLiteral("S1"), QStringLiteral("S10-S22"), {}, {}, {}},
        {QStringLiteral("i20"), article, 400, 400, {patel, okafor}, {}, 1999, QStringLiteral("Wetland loss in South Asia"), QStringLiteral("Ambio"), QStringLiteral("28"), QStringLiteral("5"), QStringLiteral("400-408"), {}, {}, {}},
    };
}

QJsonArray namesJSON(const QList<Person>& people)
{
    QJsonArray names;
    for (const Person& person : people) {
        QJsonObject name{{QStringLiteral("family"), person.family}, {QStringLiteral("given"), person.given}};
        // The key is left out when there is no particle, matching publicationOf, which does the
        // same for the stored author.
        if (!person.particle.isEmpty())
            name.insert(QStringLiteral("dropping-particle"), person.particle);
        names.append(name);
    }
    return names;
}

QJsonObject itemJSON(const Item& item)
{
    // CSL-JSON nests dates twice, a list of dates that are each a list of parts, so the year 2001
    // becomes [[2001]].
    QJsonObject json{{QStringLiteral("id"), item.id}, {QStringLiteral("type"), item.cslType},
        {QStringLiteral("title"), item.title}, {QStringLiteral("author"), namesJSON(item.authors)},
        {QStringLiteral("issued"), QJsonObject{{QStringLiteral("date-parts"), QJsonArray{QJsonArray{item.year}}}}}};
    const QList<std::pair<const char*, QString>> fields = {{"container-title", item.container}, {"volume", item.volume},
        {"issue", item.issue}, {"page", item.pages}, {"publisher", item.publisher}, {"publisher-place", item.place},
        {"DOI", item.doi}};
    for (const auto& [key, value] : fields) {
        // Leaving an empty value out lets the style see the variable as missing. For i08, which
        // has no issue, the style can then skip the issue together with its punctuation.
        if (!value.isEmpty())
            json.insert(QLatin1String(key), value);
    }
    return json;
}

// The entries of pandoc's HTML bibliography as plain text.
QStringList pandocEntries(const QString& html)
{
    QStringList entries;
    // The lazy match ends an entry at its first closing div, so the dot must also match line
    // breaks inside the entry. Capture 1 is the item id, capture 2 the entry's inner HTML.
    static const QRegularExpression entry(QStringLiteral("<div id=\"ref-([^\"]+)\" class=\"csl-entry\"[^>]*>(.*?)</div>"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto match = entry.globalMatch(html); match.hasNext();) {
        const auto found = match.next();
        QString text = found.captured(2);
        // Tags go before the entities are decoded; otherwise a decoded angle bracket in the text
        // could be taken for the start of a tag.
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        // The ampersand is decoded last. Done earlier, an escaped entity such as &amp;lt; would
        // first become &lt; and then wrongly turn into a bracket.
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        entries.append(text.simplified());
    }
    return entries;
}

// Prepares a library with the shared items as fake publications and the citations controller that
// the formatter reads them through.
class PandocBibliography : public zr::test::styles::StyleLibraryFixture {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp at once and GoogleTest then leaves out the test body, so a
        // machine without pandoc or the style files reports a skip instead of a failure.
        if (QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty())
            GTEST_SKIP() << "pandoc is not installed";
        if (!QFileInfo::exists(QStringLiteral("/usr/share/citation-style-language/styles/apa.csl")))
            GTEST_SKIP() << "citation-style-language-styles is not installed";
        StyleLibraryFixture::SetUp();
        ZRBuiltinStyles::setManifestPath({});
        store = TestCoordinator::library(QStringLiteral("cited.db"));
        publications = FakeControllers::publications(store);
        citations = std::dynamic_pointer_cast<ZRCitationsController>(
            store->controllerOfClass(ZRCitationsController::controllerClassName));
        // List order equals the order of items, and the stored objects are kept alive by the
        // shared pointers in list.
        for (const Item& item : items())
            list.append(publicationOf(item));
    }

    // Builds our side's counterpart of itemJSON. A field added to one of the two has to be added
    // to the other, or the comparison reports a difference that comes from the data.
    std::shared_ptr<FakePublication> publicationOf(const Item& item)
    {
        auto p = std::make_shared<FakePublication>(item.id);
        p->m_type = item.type;
        p->m_subtype = item.subtype;
        p->m_title = ZRMutableStyledString::styledStringFromHTML(item.title);
        // Dates are stored as a composed code, here made from a year without month or day, just as
        // the JSON holds only the year.
        p->m_publicationDate = ZRComposedDate::composedDateWithYear(QString::number(item.year), {}, {}).stringCode();
        p->m_volume = item.volume;
        p->m_number = item.issue;
        p->m_pages = item.pages;
        p->m_publisher = item.publisher;
        p->m_place = item.place;
        p->m_doi = item.doi;
        for (qsizetype i = 0; i < item.authors.size(); ++i) {
            const Person& person = item.authors.at(i);
            QVariantMap name{{ZRLastNameKey, person.family}, {ZRFirstNameKey, person.given}};
            if (!person.particle.isEmpty())
                name.insert(ZRDroppingParticleKey, person.particle);
            // Authors are linked under role 0 with their position as order, so i03 keeps Berg,
            // Åström, Okafor as 0, 1, 2.
            p->m_links[0].append(link(store, savedAuthor(store, name), p->uuid(), 0, i));
        }
        // The container title is not a plain field on our side: it becomes a publication of its
        // own that the article points to as its bundle. Books have no container and get no bundle.
        if (!item.container.isEmpty()) {
            auto journal = std::make_shared<FakePublication>(item.id + QStringLiteral("-journal"));
            journal->m_type = -100;
            journal->m_subtype = -100;
            journal->m_title = ZRMutableStyledString::styledStringFromHTML(item.container);
            p->m_bundle = journal;
        }
        publications->add(p);
        return p;
    }

    // Each style's departures: "<style file> <item id>" lines of the fixture.
    static QSet<QString> departures()
    {
        QFile file(zr::test::fixturesPath() + QStringLiteral("/csl/pandoc-departures.txt"));
        QSet<QString> listed;
        // If the fixture cannot be opened the set stays empty, so every difference counts as
        // unexpected.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
                const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
                // Only the first two words form the key; the rest of the line is the explanation.
                // Blank lines and lines starting with a hash sign are skipped.
                if (words.size() >= 2 && !line.startsWith(u'#'))
                    listed.insert(words.at(0) + u' ' + words.at(1));
            }
        }
        return listed;
    }

    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> store;
    std::shared_ptr<FakePublicationsController> publications;
    std::shared_ptr<ZRCitationsController> citations;
    QList<std::shared_ptr<ZRPublicationProtocol>> list;
};

TEST_F(PandocBibliography, APAAndChicagoAuthorDateReadAsPandocWritesThem)
{
    QJsonArray json;
    for (const Item& item : items())
        json.append(itemJSON(item));
    const QString itemsPath = zr::test::styles::writeFile(home.filePath(QStringLiteral("items.json")), QJsonDocument(json).toJson());
    // The document cites nothing. The nocite wildcard makes pandoc list every item of the
    // bibliography file all the same.
    const QString document = zr::test::styles::writeFile(home.filePath(QStringLiteral("cite.md")), "---\nnocite: '@*'\n...\n");
    const QSet<QString> known = departures();
    QStringList unexpected;
    int compared = 0;
    for (const QString& file : {QStringLiteral("apa.csl"), QStringLiteral("chicago-author-date.csl")}) {
        const auto record = controller->newPublicationStyleWithPublication(nullptr, true);
        record->setFilename(file);
        // Without a loaded style document there is nothing to compare, so the test stops here
        // before pandoc is started.
        ASSERT_FALSE(record->loadedCSLDocument().isNull());
        const auto front = ZRCitationFormatter::formatterWithPublicationStyle(record, citations);
        // The formatter returns one styled text with an entry on each line; taking its plain
        // string drops italics and other styling, as pandocEntries does by removing tags.
        const QStringList ours = front->styledBibliographyForPublications(list).string().split(u'\n');

        QProcess pandoc;
        // Pandoc gets the path of the very style file our record uses, so a difference cannot come
        // from two versions of the style.
        pandoc.start(QStringLiteral("pandoc"), {QStringLiteral("--citeproc"), QStringLiteral("--wrap=none"),
            QStringLiteral("-t"), QStringLiteral("html"), QStringLiteral("--csl"), record->pathInBuiltInStyles(),
            QStringLiteral("--bibliography"), itemsPath, document});
        // Allows pandoc a minute. The call also returns false when the process could not be
        // started.
        ASSERT_TRUE(pandoc.waitForFinished(60000));
        const QStringList theirs = pandocEntries(QString::fromUtf8(pandoc.readAllStandardOutput()));
        // Pandoc's error output is attached because a rejected style or data file shows up here as
        // too few entries.
        ASSERT_EQ(theirs.size(), items().size()) << pandoc.readAllStandardError().toStdString();
        // The loop below indexes both lists with one counter, so unequal lengths must end the test
        // first.
        ASSERT_EQ(ours.size(), theirs.size());
        // Entries are paired by position, not by id. The sort order is therefore tested too: one
        // entry in the wrong place makes its neighbours differ as well.
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QString mine = ours.at(i).simplified();
            if (mine == theirs.at(i)) {
                ++compared;
                continue;
            }
            const QString where = file + u' ' + QString::number(i);
            // Differences are gathered rather than asserted one by one, so a single run shows all
            // of them for both styles.
            if (!known.contains(where))
                unexpected.append(where + QStringLiteral("\n  ours:   ") + mine + QStringLiteral("\n  pandoc: ") + theirs.at(i));
        }
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u'\n').toStdString();
    // Only exact matches are counted. Two styles with 20 items make 40 pairs, of which at least
    // half must agree, so a long list of departures cannot make the test pass by itself.
    EXPECT_GE(compared, 20);
}

} // namespace
