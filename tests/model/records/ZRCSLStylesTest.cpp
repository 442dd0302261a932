/*
 * Reads the installed style files for the names they use and asks citation items for values under
 * those names. A publication is built for each row of a table of kinds, registered with a fake
 * controller and cited by its uuid, so an item reaches its data through the coordinator it shares
 * with that controller. One test holds the mapping's names against the union of the styles, the
 * next asks for values, and the last formats a cited item both directly and through its CSL-JSON
 * form and compares the texts. The fixture skips its tests when the two styles that are formatted
 * are absent.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/records/ZRCSLItemMapping.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QXmlStreamReader>

using namespace zr::test::model;

// The CSL names the mapping answers are checked against Debian's
// citation-style-language-styles package: every variable and type it names
// must be one that real styles use, and the variables APA and Chicago
// (author-date) print for each kind of publication must have values.

namespace {

const QString stylesFolder = QStringLiteral("/usr/share/citation-style-language/styles");

// Sets, because a style repeats the same names many times and one object can collect the names of
// many styles.
struct StyleNames {
    QSet<QString> variables;
    QSet<QString> types;
};

// The tokens of every "variable" and "type" attribute of a style (comments are
// not read).
void addNamesOfStyle(const QString& path, StyleNames& names)
{
    QFile file(path);
    // A file that cannot be opened adds nothing and reports nothing. The tests notice it through
    // their counts, such as the minimum of four variables asked for.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader reader(&file);
    // The reader is also at its end after a parse error, so a malformed style ends the loop and
    // keeps the names read up to that point.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // One attribute may hold several names: "author editor" adds two entries. A missing
        // attribute reads as an empty text, which splits into no tokens.
        for (const QString& token :
            attributes.value(QLatin1String("variable")).toString().split(u' ', Qt::SkipEmptyParts))
            names.variables.insert(token);
        // Types are taken from conditions alone, so a "type" attribute on another element does not
        // count as a CSL type.
        if (reader.name() == QLatin1String("if") || reader.name() == QLatin1String("else-if")) {
            for (const QString& token :
                attributes.value(QLatin1String("type")).toString().split(u' ', Qt::SkipEmptyParts))
                names.types.insert(token);
        }
    }
}

// Takes the bare style name: "apa" is read from apa.csl in the styles folder. A missing style
// gives two empty sets.
StyleNames namesOfStyle(const QString& name)
{
    StyleNames names;
    addNamesOfStyle(stylesFolder + QLatin1Char('/') + name + QStringLiteral(".csl"), names);
    return names;
}

// Both files are needed, because the tests below loop over the two styles and do not check for
// each one again.
bool stylesInstalled()
{
    return QFile::exists(stylesFolder + QStringLiteral("/apa.csl"))
        && QFile::exists(stylesFolder + QStringLiteral("/chicago-author-date.csl"));
}

// Month and day may be left out; they are then passed on as null strings.
QString styleDateCode(const QString& year, const QString& month = {}, const QString& day = {})
{
    return ZRComposedDate::composedDateWithYear(year, month, day).stringCode();
}

// One kind of publication, every field a style might print filled in.
struct Kind {
    // Names the kind in failure messages and makes the uuid of its publication, "PUB-book" for
    // example, so labels must differ from each other.
    const char* label;
    // Type and subtype are both needed to tell kinds apart: journal article, patent and conference
    // paper share type 400 and differ in the subtype. The fixture also chooses the container from
    // these two numbers.
    qint64 type;
    qint64 subtype;
    // What styles print for such a publication, as far as the mapping has it.
    QStringList variables;
    // Whether one CSL-JSON type stands for all the CSL types the publication
    // counts as. A web site counts as a book and as a web page, and styles test
    // both in one condition, which no single type reproduces.
    bool oneTypeSuffices = true;
};

const QList<Kind>& kinds()
{
    // Built on the first call and kept, so the returned reference stays valid. A row that leaves
    // out the last member gets true for oneTypeSuffices; the web page is the row that sets it to
    // false.
    static const QList<Kind> list = {
        {"journalArticle", 400, 400,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"),
                QStringLiteral("container-title"), QStringLiteral("volume"), QStringLiteral("issue"),
                QStringLiteral("page"), QStringLiteral("DOI"), QStringLiteral("URL")}},
        {"book", 0, 0,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("edition"),
                QStringLiteral("publisher"), QStringLiteral("publisher-place"), QStringLiteral("ISBN"),
                QStringLiteral("DOI"), QStringLiteral("volume")}},
        {"bookChapter", -1000, -1000,
            {QStringLiteral("author"), QStringLiteral("editor"), QStringLiteral("issued"), QStringLiteral("title"),
                QStringLiteral("container-title"), QStringLiteral("page"), QStringLiteral("publisher"),
                QStringLiteral("publisher-place"), QStringLiteral("collection-title")}},
        {"thesis", 10, 10,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("publisher"),
                QStringLiteral("publisher-place"), QStringLiteral("number"), QStringLiteral("URL")}},
        {"report", 700, 700,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("publisher"),
                QStringLiteral("publisher-place"), QStringLiteral("number"), QStringLiteral("URL")}},
        {"patent", 400, 500,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("number"),
                QStringLiteral("URL")}},
        {"webPage", -300, -300,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("URL"),
                QStringLiteral("accessed")},
            false},
        {"conferencePaper", 400, 314,
            {QStringLiteral("author"), QStringLiteral("issued"), QStringLiteral("title"), QStringLiteral("event"),
                QStringLiteral("event-place"), QStringLiteral("page"), QStringLiteral("publisher"),
                QStringLiteral("DOI")}},
    };
    return list;
}

// Holds the coordinator that authors, links and citation items are created in, and the fake
// controller through which items find their publications. Google Test makes a new fixture for each
// test, so nothing carries over between them.
class ZRCSLStyles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves at once and the test body is not run, so no test meets the null
        // coordinator that remains in that case.
        if (!stylesInstalled())
            GTEST_SKIP() << "citation-style-language-styles is not installed";
        coordinator = TestCoordinator::library();
        publications = FakeControllers::publications(coordinator);
    }

    // A publication of the kind by Jan van Berg and the World Health
    // Organization, with a container where the kind has one.
    std::shared_ptr<FakePublication> publicationOfKind(const Kind& kind)
    {
        // Every kind gets the same full set of fields, even those it has no use for. A value
        // missing later then points at the mapping and not at a gap in the data.
        auto p = std::make_shared<FakePublication>(QStringLiteral("PUB-%1").arg(QString::fromLatin1(kind.label)));
        p->m_type = kind.type;
        p->m_subtype = kind.subtype;
        // The two dates have different years on purpose. The formatting test looks for 2007, which
        // an entry dated by the accepted date, 2020, would not show.
        p->m_publicationDate = styleDateCode(QStringLiteral("2007"), QStringLiteral("3"), QStringLiteral("14"));
        p->m_acceptedDate = styleDateCode(QStringLiteral("2020"), QStringLiteral("5"), QStringLiteral("2"));
        p->m_title = styled(QStringLiteral("Grazing by <i>Daphnia</i> in lakes"));
        p->m_subtitle = styled(QStringLiteral("Studies in Limnology"));
        p->m_booktitle = styled(QStringLiteral("Handbook of Lakes"));
        p->m_volume = QStringLiteral("12");
        p->m_number = QStringLiteral("3");
        p->m_pages = QStringLiteral("101-115");
        p->m_version = QStringLiteral("2");
        p->m_publisher = QStringLiteral("Lake Press");
        p->m_place = QStringLiteral("Geneva");
        p->m_doi = QStringLiteral("10.1000/daphnia.2007");
        p->m_isbn = QStringLiteral("978-3-16-148410-0");
        p->m_documentNumber = QStringLiteral("TR-77");
        p->m_url = QStringLiteral("https://example.org/daphnia");
        p->m_citableURL = QStringLiteral("https://doi.org/10.1000/daphnia.2007");
        // The particle is kept apart from the last name. Styles may place it before or after the
        // name, so the checks look for "Berg" alone.
        const auto berg = savedAuthor(coordinator,
            {{ZRLastNameKey, QStringLiteral("Berg")}, {ZRFirstNameKey, QStringLiteral("Jan")},
                {ZRDroppingParticleKey, QStringLiteral("van")}});
        const auto who = savedAuthor(coordinator, {{ZRLastNameKey, QStringLiteral("World Health Organization")}}, true);
        const auto alembert = savedAuthor(coordinator,
            {{ZRLastNameKey, QStringLiteral("Alembert")}, {ZRFirstNameKey, QStringLiteral("Jean")},
                {ZRNonDroppingParticleKey, QStringLiteral("d'")}});
        // The key of the link list repeats the fourth argument of each link, and the last argument
        // counts the position: Berg is 0 and the organization 1.
        p->m_links[0] = {link(coordinator, berg, p->uuid(), 0, 0), link(coordinator, who, p->uuid(), 0, 1)};
        // The chapter has no link under 1 itself. Its book carries one, which is the source this
        // data offers for the "editor" that the chapter's row asks for.
        if (kind.type == -1000) {
            auto book = std::make_shared<FakePublication>(QStringLiteral("BOOK"));
            book->m_type = 0;
            book->m_subtype = 0;
            book->m_title = styled(QStringLiteral("Handbook of Lakes"));
            book->m_links[1] = {link(coordinator, alembert, book->uuid(), 1, 0)};
            p->m_bundle = book;
        } else if (kind.subtype == 314) {
            // This case must be tested before the one for positive types: a conference paper has
            // type 400 as well and would otherwise be put in the journal.
            auto proceedings = std::make_shared<FakePublication>(QStringLiteral("PROCEEDINGS"));
            proceedings->m_type = -200;
            proceedings->m_subtype = -200;
            proceedings->m_title = styled(QStringLiteral("Meeting on Lakes"));
            p->m_bundle = proceedings;
        } else if (kind.type > 0) {
            // Reached by the journal article, thesis (10), report (700) and patent. The book (0)
            // and the web page (-300) match no case and stay without a container.
            auto journal = std::make_shared<FakePublication>(QStringLiteral("JOURNAL"));
            journal->m_type = -100;
            journal->m_subtype = -100;
            journal->m_title = styled(QStringLiteral("Journal of Limnology"));
            journal->m_abbreviation = QStringLiteral("J. Limnol.");
            p->m_bundle = journal;
        }
        // Citation items store just a uuid, so the publication has to be registered before an item
        // that cites it is asked for values.
        publications->add(p);
        return p;
    }

    std::shared_ptr<ZRCitationItem> itemCiting(const std::shared_ptr<FakePublication>& p)
    {
        // The item must be made in the same coordinator as the publications controller, or it
        // could not find what it cites. It is not saved, since the tests do not read it back.
        auto item = ZRManagedObject::newObject<ZRCitationItem>(coordinator);
        item->setObject_id(p->uuid());
        // The cited page lies inside the publication's own range, 101-115.
        item->setLocator(QStringLiteral("104"));
        return item;
    }

    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
    std::shared_ptr<FakePublicationsController> publications;
};

} // namespace

TEST_F(ZRCSLStyles, EveryVariableAndTypeTheMappingNamesIsOneThatRealStylesUse)
{
    // One set for the whole folder: a name passes as soon as a single style uses it.
    StyleNames all;
    QDirIterator styles(stylesFolder, {QStringLiteral("*.csl")}, QDir::Files);
    int count = 0;
    while (styles.hasNext()) {
        addNamesOfStyle(styles.next(), all);
        ++count;
    }
    // Stops the test when few styles were found. The name checks below would then fail because of
    // the installation and not because of the mapping.
    ASSERT_GT(count, 1000);

    QStringList variables = ZRCSLItemMapping::cslVariableMappings().keys();
    // These names are added by hand to the keys of the table. A name that is in both is merely
    // checked twice.
    variables += {QStringLiteral("accessed"), QStringLiteral("URL"), QStringLiteral("container-title"),
        QStringLiteral("collection-title"), QStringLiteral("event"), QStringLiteral("page"),
        QStringLiteral("page-first"), QStringLiteral("number-of-pages"), QStringLiteral("number"),
        QStringLiteral("medium"), QStringLiteral("locator")};
    // The system's own variables; the combined editor-translator names, which
    // the processor forms itself and no style reads; and "retrieved", which
    // answers nothing.
    const QSet<QString> notInStyles
        = {QStringLiteral("editortranslator"), QStringLiteral("editor-translator"), QStringLiteral("retrieved")};
    for (const QString& variable : std::as_const(variables)) {
        if (variable.startsWith(QLatin1String("tomely")) || notInStyles.contains(variable))
            continue;
        EXPECT_TRUE(all.variables.contains(variable)) << variable.toStdString();
    }

    QSet<QString> types;
    // Asks for 4001 subtypes, a range that covers the ones in the table of kinds (-1000 to 700)
    // and many that are not there. Whatever the mapping answers for an unlisted number must be a
    // real type too.
    for (qint64 subtype = -2000; subtype <= 2000; ++subtype) {
        for (const QString& type : ZRCSLItemMapping::supportedCSLTypesForSubtype(subtype))
            types.insert(type);
    }
    // Without a lower bound the loop below would also pass on an empty set.
    EXPECT_GE(types.size(), 25);
    for (const QString& type : std::as_const(types))
        EXPECT_TRUE(all.types.contains(type)) << type.toStdString();
}

TEST_F(ZRCSLStyles, TheVariablesAPAAndChicagoPrintHaveValues)
{
    for (const char* style : {"apa", "chicago-author-date"}) {
        const StyleNames names = namesOfStyle(QString::fromLatin1(style));
        for (const Kind& kind : kinds()) {
            const auto item = itemCiting(publicationOfKind(kind));
            int asked = 0;
            for (const QString& variable : kind.variables) {
                // A variable in the kind's list that this style does not print is passed over, so
                // one list can serve both styles.
                if (!names.variables.contains(variable))
                    continue;
                ++asked;
                // Names have their own accessor and must not be asked for as plain values.
                // Presence is all that is tested: an empty list of names or an empty text would
                // count as a value.
                const bool present = ZRCSLItemMapping::cslNameVariableMappings().contains(variable)
                    ? item->namesForCSLVariableKey(variable).has_value()
                    : item->valueForCSLVariableKey(variable).isValid();
                EXPECT_TRUE(present) << style << " " << kind.label << " " << variable.toStdString();
            }
            // The style asks for most of what the kind has.
            EXPECT_GE(asked, 4) << style << " " << kind.label;
            EXPECT_FALSE(item->supportedCSLTypes().isEmpty()) << kind.label;
        }
    }
}

// Formats each kind twice, from the citation item and from its CSL-JSON copy, and expects equal
// texts. A difference means that the JSON form lost or changed something the style prints.
TEST_F(ZRCSLStyles, ThePlainItemFormatsLikeTheCitationItem)
{
    for (const char* styleName : {"apa", "chicago-author-date"}) {
        ZRError error;
        const auto style = ZRCSLDocument::documentWithContentsOfFile(
            stylesFolder + QLatin1Char('/') + QString::fromLatin1(styleName) + QStringLiteral(".csl"), &error);
        // An assertion inside the loop ends the whole test, so the second style is not tried when
        // the first cannot be read.
        ASSERT_TRUE(style) << error.localizedDescription().toStdString();
        for (const Kind& kind : kinds()) {
            const auto item = itemCiting(publicationOfKind(kind));
            const auto direct = ZRCSLFormatter::formatterWithCitationItems({item}, style, style);
            const QString entry = direct->bibliographyString().string();
            const QString citation = direct->citationString().string();

            // CSL-JSON gives an item one type, the most specific of those the
            // publication counts as; the journal article (an article and a
            // journal article) formats alike under it.
            const QStringList types = item->supportedCSLTypes();
            // Must come before the call of last() below, which needs a list with at least one
            // entry.
            ASSERT_FALSE(types.isEmpty()) << kind.label;
            const QVariantMap cslItem = item->cslItem();
            EXPECT_EQ(cslItem.value(QStringLiteral("type")).toString(), types.last()) << kind.label;
            // The values go through real JSON objects, so anything JSON cannot carry would be
            // missing from the second entry. The item's data and the details of the citation are
            // handed over separately.
            const auto fromJSON = std::make_shared<ZRCSLJSONItem>(
                QJsonObject::fromVariantMap(cslItem), QJsonObject::fromVariantMap(item->cslCite()));
            const auto plain = ZRCSLFormatter::formatterWithCitationItems({fromJSON}, style, style);
            const QString plainEntry = plain->bibliographyString().string();
            // For the web page just the comparison is left out; the checks for the title and names
            // below still apply to it.
            if (kind.oneTypeSuffices) {
                EXPECT_EQ(entry, plainEntry) << styleName << " " << kind.label;
                EXPECT_EQ(citation, plain->citationString().string()) << styleName << " " << kind.label;
            }
            EXPECT_TRUE(plainEntry.contains(QStringLiteral("Daphnia"))) << plainEntry.toStdString();

            // These checks guard against two entries that agree because both are wrong. They look
            // for single words, as punctuation and the form of names differ between the styles.
            EXPECT_TRUE(entry.contains(QStringLiteral("Berg"))) << styleName << " " << entry.toStdString();
            EXPECT_TRUE(entry.contains(QStringLiteral("World Health Organization"))) << entry.toStdString();
            EXPECT_TRUE(entry.contains(QStringLiteral("2007"))) << entry.toStdString();
            EXPECT_TRUE(entry.contains(QStringLiteral("Daphnia"))) << entry.toStdString();
            EXPECT_FALSE(entry.contains(QStringLiteral("ERROR"))) << entry.toStdString();
            EXPECT_TRUE(citation.contains(QStringLiteral("2007"))) << citation.toStdString();
        }
    }
}
