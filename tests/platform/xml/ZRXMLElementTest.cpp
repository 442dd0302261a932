/*
 * Checks how ZRXMLElement turns QVariant values into XML text and how parsed elements turn back
 * into QVariant maps, lists and attribute values. Writing goes through elementForObject and
 * elementWithName, with xmlString giving the text that is compared. Reading starts from
 * ZRXMLDocument::fromString and uses dictionaryRepresentation or the lookups by attribute and
 * child name. The round-trip test joins both directions and shows that structure survives while
 * numbers, booleans and dates come back as strings. The tests share no fixture, but one of them
 * replaces the process's log sink for a while and has to put it back.
 */
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Pins the exact text for each value type. Stored elements are read back from this text, so a
// change of format here also changes what dictionaryRepresentation returns for them.
TEST(ZRXMLElement, ElementForObjectWritesEachKindOfValue)
{
    struct Case {
        QVariant value;
        QString xml;
    };
    // QVariantMap keeps its keys sorted, so the children come out as inner, title, volume whatever
    // the order of these inserts. The ampersand checks that text is escaped inside nested elements
    // too.
    QVariantMap nested;
    nested.insert(QStringLiteral("volume"), 12);
    nested.insert(QStringLiteral("title"), QStringLiteral("Tides & Times"));
    nested.insert(QStringLiteral("inner"), QVariantMap{{QStringLiteral("x"), QStringLiteral("y")}});
    // Several rows guard a conversion that could silently lose data. -9007199254740993 lies just
    // beyond the integers a double holds exactly, so a detour through double would change its last
    // digit. The time 15:05:09 at an offset of 3600 seconds is written in UTC as 14:05:09. The
    // byte array needs its explicit length of 5 because it begins with a zero byte, and it is
    // written as Base64. Lists have no names for their entries, so each entry becomes an item
    // element.
    const std::vector<Case> cases = {
        {QStringLiteral("Quiet <Harbour>"), QStringLiteral("<v>Quiet &lt;Harbour&gt;</v>")},
        {QString(), QStringLiteral("<v/>")},
        {42, QStringLiteral("<v>42</v>")},
        {qint64(-9007199254740993), QStringLiteral("<v>-9007199254740993</v>")},
        {0.1, QStringLiteral("<v>0.1</v>")},
        {2.5e-7, QStringLiteral("<v>2.5e-07</v>")},
        {3.0, QStringLiteral("<v>3</v>")},
        {true, QStringLiteral("<v>1</v>")},
        {false, QStringLiteral("<v>0</v>")},
        {QDateTime(QDate(2024, 3, 1), QTime(15, 5, 9), QTimeZone(3600)),
            QStringLiteral("<v>2024-03-01 14:05:09 +0000</v>")},
        {QDate(1998, 12, 31), QStringLiteral("<v>1998-12-31</v>")},
        {QByteArray("\x00\x01pdf", 5), QStringLiteral("<v>AAFwZGY=</v>")},
        {QVariant(), QStringLiteral("<v/>")},
        {nested, QStringLiteral("<v><inner><x>y</x></inner><title>Tides &amp; Times</title><volume>12</volume></v>")},
        {QVariantList{QStringLiteral("a"), 2, QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}},
            QStringLiteral("<v><item>a</item><item>2</item><item><k>v</k></item></v>")},
        {QStringList{QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("<v><item>x</item><item>y</item></v>")},
        {QVariantList(), QStringLiteral("<v/>")},
    };
    for (const Case& c : cases) {
        // Names the row by its expected text, since the EXPECT below is the same line for every
        // row.
        SCOPED_TRACE(c.xml.toStdString());
        EXPECT_EQ(ZRXMLElement::elementForObject(c.value, QStringLiteral("v")).xmlString(), c.xml);
    }
}

TEST(ZRXMLElement, KeysThatAreNotXMLNames)
{
    // The element name passed by the caller must be a valid XML name, so a space in it or an empty
    // name throws. Contrast this with bad keys inside a map, which are skipped further down.
    EXPECT_THROW(
        ZRXMLElement::elementForObject(QStringLiteral("x"), QStringLiteral("two words")), ZRInvalidArgumentException);
    EXPECT_THROW(ZRXMLElement::elementForObject(QStringLiteral("x"), QString()), ZRInvalidArgumentException);

    QStringList warnings;
    // The lambda holds a reference to the local list, so the sink must be replaced before the test
    // returns. Filtering on the warning flag keeps other log lines out of the count.
    zr::log::setSink([&](ZRLogFlag flag, const QString& line) {
        if (flag == ZRLogFlagWarning)
            warnings.append(line);
    });
    // One usable key and one with a space. The entry under the bad key is left out and the rest of
    // the map is still written, so a single odd key does not cost the whole record.
    const QVariantMap properties{{QStringLiteral("good"), 1}, {QStringLiteral("my key"), 2}};
    const ZRXMLElement element = ZRXMLElement::elementForObject(properties, QStringLiteral("extensible_properties"));
    // Flush before resetting the sink, so that lines still pending reach the lambda and the count
    // below is complete.
    zr::log::flush();
    zr::log::setSink({});
    EXPECT_EQ(element.xmlString(), QStringLiteral("<extensible_properties><good>1</good></extensible_properties>"));
    // This has to be an ASSERT because first() on an empty list is not allowed. The warning must
    // quote the key so that the dropped entry can be traced.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("\"my key\"")));
}

// Guards overload resolution as much as formatting. C++ prefers the built-in conversion from a
// char pointer to bool over a class conversion to QString, so without a suitable overload the
// literal "text" could be written as 1.
TEST(ZRXMLElement, ElementWithNameForBooleansIntegersAndText)
{
    EXPECT_EQ(ZRXMLElement::elementWithName(QStringLiteral("is_book"), true).xmlString(),
        QStringLiteral("<is_book>1</is_book>"));
    EXPECT_EQ(ZRXMLElement::elementWithName(QStringLiteral("is_book"), false).xmlString(),
        QStringLiteral("<is_book>0</is_book>"));
    EXPECT_EQ(
        ZRXMLElement::elementWithName(QStringLiteral("pages"), 12).xmlString(), QStringLiteral("<pages>12</pages>"));
    EXPECT_EQ(ZRXMLElement::elementWithName(QStringLiteral("n"), qint64(-5)).xmlString(), QStringLiteral("<n>-5</n>"));
    EXPECT_EQ(ZRXMLElement::elementWithName(QStringLiteral("t"), "text").xmlString(), QStringLiteral("<t>text</t>"));
}

TEST(ZRXMLElement, DictionaryRepresentationOfPlainElements)
{
    // Each child shows a different shape: plain text, nothing at all, a repeated name, nested
    // elements, text with an attribute, a list of item elements, and text mixed with markup.
    const ZRXMLDocument document
        = ZRXMLDocument::fromString(QStringLiteral("<record id='7' lang='en'>"
                                                   "  <title>Quiet Harbour</title>"
                                                   "  <empty/>"
                                                   "  <creator>Berg</creator><creator>Dahl</creator>"
                                                   "  <date><year>2011</year><month>5</month></date>"
                                                   "  <isbn type='print'>978</isbn>"
                                                   "  <tags><item>sea</item><item>trade</item></tags>"
                                                   "  <note>mixed <b>bold</b> text</note>"
                                                   "</record>"));
    ASSERT_FALSE(document.isNull());
    // Attributes and children share one map. A name that occurs twice, like creator, collects into
    // a list, while item children make their parent a list directly. Text beside an attribute goes
    // under "value", as in isbn. For note, the loose text is dropped and just the b child remains.
    // The spaces between the children leave no entry.
    const QVariantMap expected{
        {QStringLiteral("id"), QStringLiteral("7")},
        {QStringLiteral("lang"), QStringLiteral("en")},
        {QStringLiteral("title"), QStringLiteral("Quiet Harbour")},
        {QStringLiteral("empty"), QStringLiteral("")},
        {QStringLiteral("creator"), QVariantList{QStringLiteral("Berg"), QStringLiteral("Dahl")}},
        {QStringLiteral("date"),
            QVariantMap{
                {QStringLiteral("year"), QStringLiteral("2011")}, {QStringLiteral("month"), QStringLiteral("5")}}},
        {QStringLiteral("isbn"),
            QVariantMap{
                {QStringLiteral("type"), QStringLiteral("print")}, {QStringLiteral("value"), QStringLiteral("978")}}},
        {QStringLiteral("tags"), QVariantList{QStringLiteral("sea"), QStringLiteral("trade")}},
        {QStringLiteral("note"), QVariantMap{{QStringLiteral("b"), QStringLiteral("bold")}}},
    };
    EXPECT_EQ(document.rootElement().dictionaryRepresentation(), expected);
}

// XML text carries no types, so the values expected back are strings: 12 becomes "12" and true
// becomes "1". Code that reads stored records has to convert them itself.
TEST(ZRXMLElement, ElementForObjectRoundTripsThroughDictionaryRepresentation)
{
    // The list under "single" has one entry on purpose. Written as an item element, it is still
    // recognised as a list when read, whereas a bare child element would come back as a plain
    // string.
    const QVariantMap properties{
        {QStringLiteral("title"), QStringLiteral("Sparse Lattices & Duals")},
        {QStringLiteral("volume"), 12},
        {QStringLiteral("factor"), 1.25},
        {QStringLiteral("flagged"), true},
        {QStringLiteral("imported_date"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
        {QStringLiteral("bundle"),
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Journal")},
                {QStringLiteral("issn"), QStringLiteral("1234-5678")}}},
        {QStringLiteral("tags"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("single"), QVariantList{QStringLiteral("only")}},
    };
    const ZRXMLElement element = ZRXMLElement::elementForObject(properties, QStringLiteral("record"));
    // Through text and back, as stored elements travel.
    const ZRXMLDocument reread = ZRXMLDocument::fromString(element.xmlString());
    ASSERT_FALSE(reread.isNull());
    const QVariantMap expected{
        {QStringLiteral("title"), QStringLiteral("Sparse Lattices & Duals")},
        {QStringLiteral("volume"), QStringLiteral("12")},
        {QStringLiteral("factor"), QStringLiteral("1.25")},
        {QStringLiteral("flagged"), QStringLiteral("1")},
        {QStringLiteral("imported_date"), QStringLiteral("2020-01-02 03:04:05 +0000")},
        {QStringLiteral("bundle"),
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Journal")},
                {QStringLiteral("issn"), QStringLiteral("1234-5678")}}},
        {QStringLiteral("tags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("single"), QVariantList{QStringLiteral("only")}},
    };
    // The reparsed tree and the tree built in memory must read the same, so callers need not care
    // whether an element has been through text.
    EXPECT_EQ(reread.rootElement().dictionaryRepresentation(), expected);
    EXPECT_EQ(element.dictionaryRepresentation(), expected);
}

TEST(ZRXMLElement, PublicationElementsReadTheirListsAndContainer)
{
    // Under an element named publication, containers such as authors and keywords read as lists of
    // their entries without using item elements. The identifiers come in two forms: a source
    // attribute with text, and separate value and source children.
    const ZRXMLDocument document = ZRXMLDocument::fromString(QStringLiteral(
        "<publication qorva_id='p-17'>"
        " <title>Quiet Harbour</title><type>400</type>"
        " <bundle><title>Journal of Tides</title>"
        "  <external_ids><external_id source='org.iso.issn'>1234-5678</external_id></external_ids></bundle>"
        " <authors>"
        "  <author order='0' primary='1'><name_string>[1] Berg [4] Jan </name_string><is_me>0</is_me></author>"
        " </authors>"
        " <editors/>"
        " <keywords><keyword><name>sea</name><source>repository</source></keyword>"
        "  <keyword><name>trade</name><source>user</source></keyword></keywords>"
        " <pdf><md5>abc</md5><is_book>0</is_book></pdf>"
        " <external_ids><external_id><value>10.1000/x</value><source>org.doi</source></external_id></external_ids>"
        " <repository_ids><repository_id><value>42</value><source>pubmed</source></repository_id></repository_ids>"
        " <external_urls><external_url><value>http://e.org</value><source>web</source></external_url>"
        "  <external_url><value>http://f.org</value><source>pdf</source></external_url></external_urls>"
        "</publication>"));
    ASSERT_FALSE(document.isNull());
    const QVariantMap publication = document.rootElement().dictionaryRepresentation();

    EXPECT_EQ(publication.value(QStringLiteral("qorva_id")), QStringLiteral("p-17"));
    EXPECT_EQ(publication.value(QStringLiteral("title")), QStringLiteral("Quiet Harbour"));
    // One-entry lists are still lists; an empty list element is an empty list.
    const QVariantList authors = publication.value(QStringLiteral("authors")).toList();
    // Stops here if the list is empty, because first() below needs an entry.
    ASSERT_EQ(authors.size(), 1);
    EXPECT_EQ(authors.first().toMap(),
        (QVariantMap{{QStringLiteral("order"), QStringLiteral("0")}, {QStringLiteral("primary"), QStringLiteral("1")},
            {QStringLiteral("name_string"), QStringLiteral("[1] Berg [4] Jan ")},
            {QStringLiteral("is_me"), QStringLiteral("0")}}));
    // The type is checked as well as the emptiness, because toList() on a string or an invalid
    // variant also gives an empty list and the next line alone would pass.
    EXPECT_EQ(publication.value(QStringLiteral("editors")).typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(publication.value(QStringLiteral("editors")).toList().isEmpty());
    // No entry is invented for a list the XML does not contain, so contains() tells an absent list
    // from an empty one.
    EXPECT_FALSE(publication.contains(QStringLiteral("translators")));
    EXPECT_EQ(publication.value(QStringLiteral("keywords")).toList().size(), 2);
    EXPECT_EQ(publication.value(QStringLiteral("keywords")).toList().at(1).toMap().value(QStringLiteral("source")),
        QStringLiteral("user"));
    // With value and source as child elements, the entry has the same two keys as the attribute
    // form used in the bundle below, so readers can treat both alike.
    EXPECT_EQ(publication.value(QStringLiteral("repository_ids")).toList(),
        (QVariantList{QVariantMap{
            {QStringLiteral("value"), QStringLiteral("42")}, {QStringLiteral("source"), QStringLiteral("pubmed")}}}));
    EXPECT_EQ(publication.value(QStringLiteral("external_urls")).toList().size(), 2);
    EXPECT_EQ(publication.value(QStringLiteral("external_ids")).toList().size(), 1);
    EXPECT_EQ(publication.value(QStringLiteral("pdf")).toMap().value(QStringLiteral("md5")), QStringLiteral("abc"));

    // The container reads by the same rules; its identifier keeps its source
    // attribute and its text as "value".
    const QVariantMap bundle = publication.value(QStringLiteral("bundle")).toMap();
    EXPECT_EQ(bundle.value(QStringLiteral("title")), QStringLiteral("Journal of Tides"));
    EXPECT_EQ(bundle.value(QStringLiteral("external_ids")).toList(),
        (QVariantList{QVariantMap{{QStringLiteral("source"), QStringLiteral("org.iso.issn")},
            {QStringLiteral("value"), QStringLiteral("1234-5678")}}}));

    // The same children under another element name read generically.
    const ZRXMLDocument other = ZRXMLDocument::fromString(
        QStringLiteral("<record><authors><author><name>A</name></author></authors></record>"));
    // Under record, the single author child stays a named entry in a map instead of becoming a
    // one-entry list. The list reading therefore depends on the name of the enclosing element.
    EXPECT_EQ(other.rootElement().dictionaryRepresentation().value(QStringLiteral("authors")).toMap(),
        (QVariantMap{{QStringLiteral("author"), QVariantMap{{QStringLiteral("name"), QStringLiteral("A")}}}}));
}

TEST(ZRXMLElement, AttributeReadings)
{
    // The parser turns the escaped ampersand in delimiter into a plain one, which leaves a
    // character reference as literal text. The newline expected below shows that
    // stringValueForAttributeName decodes that reference in a second step.
    const ZRXMLDocument style = ZRXMLDocument::fromString(QStringLiteral(
        "<group delimiter='&amp;#x0A;' prefix=' (' n='12px' neg=' -3' yes='Yes' t='true' one='01' zero='0'"
        " plus='+7' no='no' blank=''/>"));
    const ZRXMLElement group = style.rootElement();
    EXPECT_EQ(group.stringValueForAttributeName(QStringLiteral("delimiter")), QStringLiteral("\n"));
    EXPECT_EQ(group.stringValueForAttributeName(QStringLiteral("prefix")), QStringLiteral(" ("));
    EXPECT_EQ(group.stringValueForAttributeName(QStringLiteral("blank")), QStringLiteral(""));
    // An absent attribute gives nullopt, which keeps it distinct from one that is present but
    // blank.
    EXPECT_EQ(group.stringValueForAttributeName(QStringLiteral("missing")), std::nullopt);

    struct Case {
        const char* name;
        qint64 integer;
        bool truth;
    };
    // Integers are read from the start of the text: "12px" gives 12, " -3" gives -3 past the
    // leading space, and words give 0. Truth is judged separately, so "Yes" and "true" are true
    // although their integer is 0, and "+7" is true as a nonzero number.
    const std::vector<Case> cases = {
        {"n", 12, true},
        {"neg", -3, true},
        {"yes", 0, true},
        {"t", 0, true},
        {"one", 1, true},
        {"zero", 0, false},
        {"plus", 7, true},
        {"no", 0, false},
        {"blank", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(group.integerValueForAttributeName(QString::fromUtf8(c.name)), c.integer);
        // The default passed is the opposite of the expected answer, so a reading that wrongly
        // fell back to the default would fail. This also shows that the default applies to absent
        // attributes and not to present ones with unclear text.
        EXPECT_EQ(group.boolValueForAttributeName(QString::fromUtf8(c.name), !c.truth), c.truth);
    }
    EXPECT_EQ(group.integerValueForAttributeName(QStringLiteral("missing")), 0);
    EXPECT_TRUE(group.boolValueForAttributeName(QStringLiteral("missing"), true));
    EXPECT_FALSE(group.boolValueForAttributeName(QStringLiteral("missing"), false));
}

TEST(ZRXMLElement, ChildLookupByName)
{
    // The default namespace declared on style applies to its descendants too, yet the lookups
    // below use bare names. Callers need not know the namespace.
    const ZRXMLDocument document = ZRXMLDocument::fromString(
        QStringLiteral("<style xmlns='http://purl.org/net/xbiblio/csl'><info><title>A</title></info>"
                       "<citation><layout>first</layout><layout>second</layout></citation><bibliography/></style>"));
    const ZRXMLElement style = document.rootElement();
    const ZRXMLElement citation = style.elementForName(QStringLiteral("citation"));
    ASSERT_FALSE(citation.isNull());
    // With two layout children, elementForName returns the first in document order and
    // elementsForName returns both.
    EXPECT_EQ(citation.elementForName(QStringLiteral("layout")).stringValue(), QStringLiteral("first"));
    EXPECT_EQ(citation.elementsForName(QStringLiteral("layout")).size(), 2);
    EXPECT_TRUE(style.elementForName(QStringLiteral("missing")).isNull());
    EXPECT_EQ(
        style.elementForName(QStringLiteral("info")).childElementText(QStringLiteral("title")), QStringLiteral("A"));
    // An empty child yields an empty string and an absent one yields nullopt, so the caller can
    // tell the two apart.
    EXPECT_EQ(style.childElementText(QStringLiteral("bibliography")), QStringLiteral(""));
    EXPECT_EQ(style.childElementText(QStringLiteral("missing")), std::nullopt);
}

} // namespace
