/*
 * Checks the two XML forms that ZRManagedObjectXML gives managed objects: a plain one that follows
 * the columns and can be read back, and a qorva one whose elements and their order depend on the
 * entity. The plain tests fill an object, write it and, where reading matters, set the values on
 * an object from the element. The qorva tests mostly compare child names as ordered lists, so a
 * missing, extra or moved element makes them fail. The publication tests share an article that a
 * test changes before it asks for the element again. The last test needs a coordinator with saved
 * authors, because a stored link finds its author by identifier.
 */
#include "ZRFoundation/model/records/ZRManagedObjectXML.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/model/records/RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::records;

namespace {

// Keeps document order and duplicates, so comparing the result with a list checks order and count
// as well as presence.
QStringList childNames(const ZRXMLElement& element)
{
    QStringList names;
    for (const ZRXMLElement& child : element.childElements())
        names.append(child.name());
    return names;
}

// A child without a text comes out as a marker that no test expects. A failed lookup therefore
// shows in the failure message and can't pass for an empty text.
QString childText(const ZRXMLElement& element, const QString& name)
{
    return element.childElementText(name).value_or(QStringLiteral("<missing>"));
}

// The element as another process reads it: written out and parsed again.
ZRXMLElement reparsed(const ZRXMLElement& element)
{
    ZRError error;
    const ZRXMLDocument document
        = ZRXMLDocument::fromString(element.xmlString(), ZRXMLDocument::NoParseOptions, &error);
    // An EXPECT records the parser's message but doesn't end the test, so the caller goes on with
    // whatever root the document gives.
    EXPECT_FALSE(document.isNull()) << error.localizedDescription().toStdString();
    return document.rootElement();
}

// The map is taken by value, so the caller's dictionary keeps its date. Both sides of a comparison
// have to go through here, or the key would be missing on one side.
QVariantMap withoutCreationDate(QVariantMap map)
{
    map.remove(QStringLiteral("created_at"));
    return map;
}

TEST(XMLName, IsTheClassNameWithoutPrefixLowerCased)
{
    EXPECT_EQ(ZRManagedObjectXML::xmlName(ZRAuthor::staticClass()), QStringLiteral("author"));
    EXPECT_EQ(ZRManagedObjectXML::xmlName(ZROrderedAuthor::staticClass()), QStringLiteral("orderedauthor"));
    EXPECT_EQ(ZRManagedObjectXML::xmlName(ZRCitationItem::staticClass()), QStringLiteral("citationitem"));
    // The name comes from the class object and not from the C++ type name: TestPublication is
    // written as "publication".
    EXPECT_EQ(ZRManagedObjectXML::xmlName(TestPublication::staticClass()), QStringLiteral("publication"));
}

TEST(PlainXML, EveryColumnRoundTripsWithArraysAsItems)
{
    const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
    // The ampersand and the angle brackets have to be escaped on writing; otherwise the element
    // could not be parsed again with the same text.
    keyword->setName(QStringLiteral("Optics & <Lasers>"));
    keyword->setCreated_by(QStringLiteral("me"));
    keyword->setPublication_count(3);
    keyword->setIs_mine(true);
    keyword->setUpdated_at(QDateTime::fromString(QStringLiteral("2024-03-01T14:05:09Z"), Qt::ISODate));
    // A list and a map inside one column, so the round trip also has to rebuild nested values with
    // their kinds.
    keyword->setExtensible_properties(
        QVariantMap{{QStringLiteral("tags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
            {QStringLiteral("nested"), QVariantMap{{QStringLiteral("note"), QStringLiteral("x")}}}});

    const ZRXMLElement element = reparsed(ZRManagedObjectXML::xmlRepresentation(*keyword));
    EXPECT_EQ(element.name(), QStringLiteral("keyword"));
    // Dates are written with a space between date and time and a numeric offset, so 14:05:09Z
    // becomes "14:05:09 +0000".
    EXPECT_EQ(childText(element, QStringLiteral("updated_at")), QStringLiteral("2024-03-01 14:05:09 +0000"));
    EXPECT_EQ(childText(element, QStringLiteral("is_mine")), QStringLiteral("1"));
    const ZRXMLElement tags
        = element.elementForName(QStringLiteral("extensible_properties")).elementForName(QStringLiteral("tags"));
    // The two entries "a" and "b" have no names of their own, so both become children called
    // "item".
    EXPECT_EQ(childNames(tags), (QStringList{QStringLiteral("item"), QStringLiteral("item")}));

    const auto copy = ZRManagedObject::newObject<ZRKeyword>();
    ZRManagedObjectXML::setValuesFromXMLRepresentation(*copy, element);
    // Comparing the dictionaries instead of single getters covers whatever columns they hold,
    // apart from the creation date. A column that is written but not read back with its type would
    // show here.
    EXPECT_EQ(withoutCreationDate(copy->dictionaryRepresentation()),
        withoutCreationDate(keyword->dictionaryRepresentation()));
    // The identifier is read like other columns, so the copy takes over the identity of the
    // original.
    EXPECT_EQ(copy->uuid(), keyword->uuid());
    EXPECT_EQ(copy->publication_count(), 3);
}

TEST(PlainXML, RowIDAndContainerAreNeverRead)
{
    const auto publication = TestPublication::make();
    // Differs from the 1 in the element below, so an overwritten row id would be noticed.
    publication->setRowUID(5);
    ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("publication"));
    element.addChild(ZRXMLElement::elementWithName(QStringLiteral("ROWID"), QStringLiteral("1")));
    element.addChild(ZRXMLElement::elementWithName(QStringLiteral("bundle"), QStringLiteral("OTHER-UUID")));
    // An ordinary column beside the two that are passed over. It shows that the reading itself
    // took place, without which the checks on the row id and the container would prove nothing.
    element.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QStringLiteral("Read")));
    ZRManagedObjectXML::setValuesFromXMLRepresentation(*publication, element);
    EXPECT_EQ(publication->rowUID(), std::optional<qint64>(5));
    EXPECT_FALSE(publication->value(QStringLiteral("bundle")).isValid());
    EXPECT_EQ(publication->value(QStringLiteral("title")), QVariant(QStringLiteral("Read")));
}

TEST(PlainXML, KeyListWritesOnlyThoseKeysWithValues)
{
    const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
    keyword->setName(QStringLiteral("Optics"));
    const ZRXMLElement element = ZRManagedObjectXML::xmlRepresentationForKeys(
        *keyword, {QStringLiteral("name"), QStringLiteral("created_by"), QStringLiteral("canonical_name")});
    // created_by was asked for but has no value, so it gives no element. canonical_name has one
    // although the test set just the name, and it comes first although it was asked for last: the
    // order of the key list doesn't decide the order of the elements.
    EXPECT_EQ(childNames(element), (QStringList{QStringLiteral("canonical_name"), QStringLiteral("name")}));
}

// A child takes effect when its name is among the keys and is also a column. Here created_by fails
// the first condition and no_column the second, while name and publication_count meet both.
TEST(PlainXML, ReadingTakesOnlyTheGivenKeysAndReadsColumnsByTheirType)
{
    const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
    keyword->setName(QStringLiteral("Old"));
    keyword->setCreated_by(QStringLiteral("me"));
    const QDateTime updated = QDateTime::fromString(QStringLiteral("2020-01-02T03:04:05Z"), Qt::ISODate);
    keyword->setUpdated_at(updated);
    // Starts from an element that came out of the parser, so the children below are added to a
    // parsed element.
    const ZRXMLElement element = reparsed(ZRXMLElement::elementWithName(QStringLiteral("keyword")));
    ZRXMLElement root = element;
    root.addChild(ZRXMLElement::elementWithName(QStringLiteral("name"), QStringLiteral("New")));
    root.addChild(ZRXMLElement::elementWithName(QStringLiteral("created_by"), QStringLiteral("someone")));
    root.addChild(ZRXMLElement::elementWithName(QStringLiteral("publication_count"), QStringLiteral("7")));
    root.addChild(ZRXMLElement::elementWithName(QStringLiteral("updated_at"), QStringLiteral("last week")));
    root.addChild(ZRXMLElement::elementWithName(QStringLiteral("no_column"), QStringLiteral("x")));
    // Has the same name as a requested column. The value must come from the child, so the name
    // ends as "New" and not as this text.
    root.setAttribute(QStringLiteral("name"), QStringLiteral("from attribute"));

    ZRManagedObjectXML::setValuesFromXMLRepresentation(*keyword, root,
        {QStringLiteral("name"), QStringLiteral("publication_count"), QStringLiteral("updated_at"),
            QStringLiteral("no_column")});
    EXPECT_EQ(keyword->name(), QStringLiteral("New"));
    EXPECT_EQ(keyword->created_by(), QStringLiteral("me")) << "not among the keys";
    // The element holds the text "7", but the column is numeric, so the value read is a 64-bit
    // integer and not a string.
    EXPECT_EQ(keyword->value(QStringLiteral("publication_count")), QVariant(qint64(7)));
    EXPECT_EQ(keyword->updated_at(), updated) << "a text that is no date leaves the date";
}

TEST(OnlineServiceXML, AuthorWritesNumbersAlwaysAndTextsWithContent)
{
    const auto author = temporaryAuthor(QStringLiteral("Berg"), QStringLiteral("Jan"));
    author->setNonDroppingParticle(QStringLiteral("van"));
    // An empty text counts as no content, so there is no nickname among the children below.
    author->setNickname(QStringLiteral(""));
    author->setEmail(QStringLiteral("jan@example.org"));
    author->setUrl(QStringLiteral("https://example.org/jan"));
    author->setQorvaID(QStringLiteral("Q-7"));

    const ZRXMLElement element = ZRManagedObjectXML::qorvaXMLRepresentation(*author);
    EXPECT_EQ(element.name(), QStringLiteral("author"));
    // institutional, is_me, label and flagged are written although the test never sets them, since
    // a zero is still a value for a number. Texts need content. The last name, first name and
    // particle have no elements under their own names; the combined names stand for them.
    EXPECT_EQ(childNames(element),
        (QStringList{QStringLiteral("name_string"), QStringLiteral("fullname"), QStringLiteral("canonical_fullname"),
            QStringLiteral("email"), QStringLiteral("institutional"), QStringLiteral("is_me"), QStringLiteral("label"),
            QStringLiteral("flagged"), QStringLiteral("url")}));
    EXPECT_EQ(childText(element, QStringLiteral("flagged")), QStringLiteral("0"));
    EXPECT_EQ(childText(element, QStringLiteral("fullname")), author->fullname());
    EXPECT_EQ(childText(element, QStringLiteral("name_string")), author->name_string());
    // Compared with the getter and not with the literal, so the test doesn't depend on the form in
    // which the setter keeps the identifier. The check for a non-empty identifier below keeps two
    // missing values from passing as equal.
    EXPECT_EQ(element.stringValueForAttributeName(QStringLiteral("qorva_id")), author->qorvaID());
    EXPECT_FALSE(author->qorvaID().isEmpty());
}

// Authors, reviews and publications carry the identifier as an attribute. A keyword has it as a
// child instead, and the empty attribute list shows that it isn't written in both places.
TEST(OnlineServiceXML, KeywordCarriesItsIdentifierAsAChild)
{
    const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
    keyword->setName(QStringLiteral("Optics"));
    keyword->setQorvaID(QStringLiteral("K-1"));
    const ZRXMLElement element = ZRManagedObjectXML::qorvaXMLRepresentation(*keyword);
    EXPECT_EQ(childNames(element),
        (QStringList{QStringLiteral("canonical_name"), QStringLiteral("name"), QStringLiteral("qorva_id")}));
    EXPECT_EQ(childText(element, QStringLiteral("qorva_id")), keyword->qorvaID());
    EXPECT_TRUE(element.attributes().isEmpty());
}

TEST(OnlineServiceXML, CollectionTellsWhetherItIsOpenAndListsItsKeywords)
{
    const auto collection = ZRManagedObject::newObject(collectionClass());
    collection->setValue(QStringLiteral("Reading"), QStringLiteral("name"));
    // The level itself is not written but turned into the open element: 2 gives "false" here, and
    // 0 gives "true" further down.
    collection->setValue(qint64(2), QStringLiteral("privacy_level"));
    // The configuration holds keywords as bare strings. Each is expanded on writing into a keyword
    // element with a name, a canonical name and a source.
    collection->setValue(QVariantMap{{QStringLiteral("keywords"), QVariantList{QStringLiteral("Ünïcode Optics")}}},
        QStringLiteral("configuration"));
    ZRXMLElement element = ZRManagedObjectXML::qorvaXMLRepresentation(*collection);
    // The exact list also shows that a collection without a description gives no description
    // element.
    EXPECT_EQ(
        childNames(element), (QStringList{QStringLiteral("name"), QStringLiteral("open"), QStringLiteral("keywords")}));
    EXPECT_EQ(childText(element, QStringLiteral("open")), QStringLiteral("false"));
    const ZRXMLElement keyword
        = element.elementForName(QStringLiteral("keywords")).elementForName(QStringLiteral("keyword"));
    EXPECT_EQ(childText(keyword, QStringLiteral("name")), QStringLiteral("Ünïcode Optics"));
    // The expected text is computed with the conversion function, so the test follows its rules
    // for accents and case without repeating them.
    EXPECT_EQ(childText(keyword, QStringLiteral("canonical_name")),
        zr::canonicalStringValue(QStringLiteral("Ünïcode Optics")));
    EXPECT_EQ(childText(keyword, QStringLiteral("source")), QStringLiteral("collection"));

    collection->setValue(qint64(0), QStringLiteral("privacy_level"));
    // The column is called collection_description, but its element is called description.
    collection->setValue(QStringLiteral("Shared with all"), QStringLiteral("collection_description"));
    element = ZRManagedObjectXML::qorvaXMLRepresentation(*collection);
    EXPECT_EQ(childText(element, QStringLiteral("open")), QStringLiteral("true"));
    EXPECT_EQ(childText(element, QStringLiteral("description")), QStringLiteral("Shared with all"));
}

TEST(OnlineServiceXML, ReviewAndOtherEntities)
{
    const auto review = ZRManagedObject::newObject(reviewClass());
    review->setValue(QStringLiteral("Sound method"), QStringLiteral("content"));
    review->setValue(qint64(4), QStringLiteral("rating"));
    review->setQorvaID(QStringLiteral("R-2"));
    const ZRXMLElement element = ZRManagedObjectXML::qorvaXMLRepresentation(*review);
    // type and privacy_level were not set and still appear, as numbers do for an author. The
    // identifier is not in this list because it is an attribute here.
    EXPECT_EQ(childNames(element),
        (QStringList{QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("privacy_level"),
            QStringLiteral("rating")}));
    EXPECT_EQ(childText(element, QStringLiteral("rating")), QStringLiteral("4"));
    EXPECT_EQ(element.stringValueForAttributeName(QStringLiteral("qorva_id")), review->qorvaID());

    // An entity without a form of its own falls back to the plain form.
    const auto link = ZRManagedObject::newObject<ZROrderedAuthor>();
    // An ordered author serves as the entity without its own form: its root name and its priority
    // column come out as in the plain form.
    link->setPriority(2);
    const ZRXMLElement plain = ZRManagedObjectXML::qorvaXMLRepresentation(*link);
    EXPECT_EQ(plain.name(), QStringLiteral("orderedauthor"));
    EXPECT_EQ(childText(plain, QStringLiteral("priority")), QStringLiteral("2"));
}

// Gives each test its own article with a type, a title and an empty subtitle. Nothing else is
// attached, so a test sees the effect of what it adds itself.
class OnlineServicePublication : public ::testing::Test {
protected:
    void SetUp() override
    {
        article = TestPublication::make({{QStringLiteral("type"), 400},
            {QStringLiteral("title"), QStringLiteral("Vortices")}, {QStringLiteral("subtitle"), QStringLiteral("")}});
    }

    // Builds a new element from the current state of the article, so a test has to call it again
    // after a change.
    ZRXMLElement element() { return ZRManagedObjectXML::qorvaXMLRepresentation(*article); }

    std::shared_ptr<TestPublication> article;
};

TEST_F(OnlineServicePublication, WritesItsKeysAndANamedSource)
{
    ZRXMLElement written = element();
    EXPECT_EQ(written.name(), QStringLiteral("publication"));
    const QStringList names = childNames(written);
    // Compares just the first four names, because the columns that follow are not what this test
    // fixes; the place of the source at the end is checked separately.
    EXPECT_EQ(names.mid(0, 4),
        (QStringList{
            QStringLiteral("uuid"), QStringLiteral("type"), QStringLiteral("subtype"), QStringLiteral("title")}));
    EXPECT_FALSE(names.contains(QStringLiteral("subtitle"))) << "empty texts are left out";
    EXPECT_EQ(childText(written, QStringLiteral("subtype")), QStringLiteral("0"));
    // The source is settled in steps that this test walks through: the PDF constant when nothing
    // is known, then the article's own source once it has one, and no source element at all once
    // there is a repository identifier.
    EXPECT_EQ(names.last(), QStringLiteral("source"));
    EXPECT_EQ(childText(written, QStringLiteral("source")), ZRExternalIDSourcePDF);
    for (const char* part : {"bundle", "authors", "editors", "keywords", "pdf", "external_ids", "repository_ids"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(part))) << part << " is empty and left out";
    // Without an identifier the attribute is left off; it is not written as an empty text.
    EXPECT_FALSE(written.stringValueForAttributeName(QStringLiteral("qorva_id")));

    article->setQorvaID(QStringLiteral("P-9"));
    EXPECT_EQ(element().stringValueForAttributeName(QStringLiteral("qorva_id")), article->qorvaID());

    article->m_source = QStringLiteral("org.example.engine");
    EXPECT_EQ(childText(element(), QStringLiteral("source")), QStringLiteral("org.example.engine"));

    article->setRepositoryID(QStringLiteral("23456789"), QStringLiteral("gov.nih.nlm.ncbi.pubmed"));
    written = element();
    EXPECT_FALSE(written.elementForName(QStringLiteral("source"))) << "repository identifiers replace the source";
    const ZRXMLElement entry
        = written.elementForName(QStringLiteral("repository_ids")).elementForName(QStringLiteral("repository_id"));
    // Here the source belongs to the single identifier, beside its value, and no longer to the
    // publication.
    EXPECT_EQ(childNames(entry), (QStringList{QStringLiteral("value"), QStringLiteral("source")}));
    EXPECT_EQ(childText(entry, QStringLiteral("value")), QStringLiteral("23456789"));
}

// An article without repository identifiers falls back to the PDF source, but a publication of
// type -100 doesn't get that fallback.
TEST_F(OnlineServicePublication, ContainerWithoutRepositoryIdentifiersHasNoSource)
{
    const auto journal = TestPublication::make({{QStringLiteral("type"), -100}});
    EXPECT_FALSE(ZRManagedObjectXML::qorvaXMLRepresentation(*journal).elementForName(QStringLiteral("source")));
}

TEST_F(OnlineServicePublication, TemporaryAuthorsAreOrderedByTheirPlace)
{
    // Temporary authors are dictionaries without a stored priority, so the index in the list
    // becomes the order: Berg gets 0 and Lange 1.
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")},
                                                         {QStringLiteral("is_primary"), 0}},
                                            QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Lange")}}},
        QStringLiteral("tempAuthorArray"));
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Doe")}}},
        QStringLiteral("tempTranslatorArray"));
    const ZRXMLElement written = element();
    const QList<ZRXMLElement> authors = written.elementForName(QStringLiteral("authors")).childElements();
    ASSERT_EQ(authors.size(), 2);
    EXPECT_EQ(authors.at(0).stringValueForAttributeName(QStringLiteral("order")), QStringLiteral("0"));
    EXPECT_EQ(authors.at(0).stringValueForAttributeName(QStringLiteral("primary")), QStringLiteral("1"))
        << "an is_primary entry counts whatever its value";
    EXPECT_EQ(authors.at(1).stringValueForAttributeName(QStringLiteral("order")), QStringLiteral("1"));
    EXPECT_FALSE(authors.at(1).stringValueForAttributeName(QStringLiteral("primary")));
    EXPECT_TRUE(childText(authors.at(1), QStringLiteral("name_string")).contains(QStringLiteral("Lange")));
    // The translators get an element of their own beside the authors, while a role without entries
    // gives no element instead of an empty one.
    EXPECT_TRUE(written.elementForName(QStringLiteral("translators")));
    EXPECT_FALSE(written.elementForName(QStringLiteral("editors")));
}

TEST_F(OnlineServicePublication, KeywordsAndTagsNameTheirSource)
{
    // The second entry has an empty name and must be skipped. The count of two below is therefore
    // one repository keyword plus the tag added next.
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("optics")}},
                                            QVariantMap{{QStringLiteral("name"), QStringLiteral("")}}},
        QStringLiteral("tempKeywordArray"));
    const auto tag = ZRManagedObject::newObject<ZRKeyword>();
    tag->setName(QStringLiteral("to read"));
    article->m_tags = {tag};

    QList<ZRXMLElement> keywords = element().elementForName(QStringLiteral("keywords")).childElements();
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(childText(keywords.at(0), QStringLiteral("name")), QStringLiteral("optics"));
    // Keywords and tags end up in one list, repository keywords first, so the source child is what
    // tells them apart.
    EXPECT_EQ(childText(keywords.at(0), QStringLiteral("source")), QStringLiteral("repository"));
    EXPECT_EQ(childText(keywords.at(1), QStringLiteral("name")), QStringLiteral("to read"));
    EXPECT_EQ(childText(keywords.at(1), QStringLiteral("source")), QStringLiteral("user"));

    const auto stored = ZRManagedObject::newObject<ZRKeyword>();
    stored->setName(QStringLiteral("fibres"));
    // With a stored keyword present the temporary list is ignored: one stored keyword and one tag
    // make two, whereas a merged list would have three.
    article->m_repositoryKeywords = {stored};
    keywords = element().elementForName(QStringLiteral("keywords")).childElements();
    ASSERT_EQ(keywords.size(), 2) << "repository keywords replace the temporary ones";
    EXPECT_EQ(childText(keywords.at(0), QStringLiteral("name")), QStringLiteral("fibres"));
}

TEST_F(OnlineServicePublication, AttachedFileIsWrittenWithItsBookFlag)
{
    // The static cast makes no check at run time, so the class passed to newObject() has to be the
    // one named in the cast.
    auto file = std::static_pointer_cast<TestAttachedFile>(ZRManagedObject::newObject(TestAttachedFile::staticClass()));
    file->setValue(QStringLiteral("Main text"), QStringLiteral("caption"));
    file->setValue(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), QStringLiteral("md5"));
    file->m_url = QStringLiteral("https://example.org/a.pdf");
    file->m_book = true;
    article->m_pdf = file;
    const ZRXMLElement pdf = element().elementForName(QStringLiteral("pdf"));
    // privacy_level, rotation and pages are written although they were not set. The address and
    // the book flag come from the file object's members and follow the columns.
    EXPECT_EQ(childNames(pdf),
        (QStringList{QStringLiteral("caption"), QStringLiteral("md5"), QStringLiteral("privacy_level"),
            QStringLiteral("rotation"), QStringLiteral("pages"), QStringLiteral("url"), QStringLiteral("is_book")}));
    EXPECT_EQ(childText(pdf, QStringLiteral("is_book")), QStringLiteral("1"));
}

TEST_F(OnlineServicePublication, ContainerElementIsNamedBundle)
{
    const auto journal
        = TestPublication::make({{QStringLiteral("type"), -100}, {QStringLiteral("title"), QStringLiteral("J")}});
    journal->setQorvaID(QStringLiteral("J-1"));
    // Inside an article the container is written under the name "bundle" and not "publication",
    // which is its root name when written alone. It keeps its identifier attribute.
    article->m_bundle = journal;
    const ZRXMLElement bundle = element().elementForName(QStringLiteral("bundle"));
    // Ends the test when the container is missing, since the checks after it would then read from
    // an absent element.
    ASSERT_TRUE(bundle);
    EXPECT_EQ(childText(bundle, QStringLiteral("title")), QStringLiteral("J"));
    EXPECT_EQ(bundle.stringValueForAttributeName(QStringLiteral("qorva_id")), journal->qorvaID());
}

TEST_F(OnlineServicePublication, TemporaryContainerCarriesTheISSN)
{
    article->setExtensiblePropertyValue(
        QVariantMap{{QStringLiteral("title"), QStringLiteral("Journal of Optics")}, {QStringLiteral("type"), -100}},
        QStringLiteral("tempBundleDict"));
    // The ISSN is stored with the article's temporary properties and not in the container's
    // dictionary, yet it has to be written inside the container.
    article->setTempPropertyDict({{ZRExternalIDSourceISSN, QStringLiteral("1234-5678")}});
    const ZRXMLElement bundle = element().elementForName(QStringLiteral("bundle"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(childText(bundle, QStringLiteral("title")), QStringLiteral("Journal of Optics"));
    EXPECT_EQ(childText(bundle, QStringLiteral("type")), QStringLiteral("-100"));
    // An external identifier has its value as the element's own text and its source as an
    // attribute, unlike a repository identifier, which uses two children.
    const ZRXMLElement issn
        = bundle.elementForName(QStringLiteral("external_ids")).elementForName(QStringLiteral("external_id"));
    EXPECT_EQ(issn.stringValue(), QStringLiteral("1234-5678"));
    EXPECT_EQ(issn.stringValueForAttributeName(QStringLiteral("source")), QStringLiteral("org.iso.issn"));
}

// The article lies in the journal and the journal in the article. Writing must stop when it meets
// the article again, or it would never end; the journal is thus written without a container of its
// own.
TEST_F(OnlineServicePublication, ContainerChainThatComesBackEnds)
{
    const auto journal = TestPublication::make({{QStringLiteral("type"), -100}});
    journal->m_bundle = article;
    article->m_bundle = journal;
    const ZRXMLElement bundle = element().elementForName(QStringLiteral("bundle"));
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle.elementForName(QStringLiteral("bundle")));
    // Cuts the loop before the test ends, because objects that hold each other through shared
    // pointers are never freed.
    journal->m_bundle.reset();
}

TEST_F(OnlineServicePublication, ReadsBackAsADictionaryWithItsLists)
{
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")}}},
        QStringLiteral("tempAuthorArray"));
    article->setExtensiblePropertyValue(
        QVariantMap{{QStringLiteral("title"), QStringLiteral("J")}, {QStringLiteral("type"), -100}},
        QStringLiteral("tempBundleDict"));
    const QVariantMap read = reparsed(element()).dictionaryRepresentation();
    EXPECT_EQ(read.value(QStringLiteral("title")), QVariant(QStringLiteral("Vortices")));
    // A list with a single entry must still come back as a list and not collapse into the entry
    // itself.
    const QVariantList authors = read.value(QStringLiteral("authors")).toList();
    ASSERT_EQ(authors.size(), 1);
    // The order was written as an attribute. In the dictionary it stands beside the child elements
    // as an ordinary key, and its value is a text, not a number.
    EXPECT_EQ(authors.at(0).toMap().value(QStringLiteral("order")), QVariant(QStringLiteral("0")));
    EXPECT_EQ(
        read.value(QStringLiteral("bundle")).toMap().value(QStringLiteral("title")), QVariant(QStringLiteral("J")));
}

class OnlineServiceStoredLinks : public ::testing::Test {
protected:
    void SetUp() override { coordinator = zr::test::model::TestCoordinator::library(); }

    // Comes before the coordinator, so it exists when SetUp() asks for one and is destroyed after
    // the fixture has let go of it.
    zr::test::model::FakeControllers controllers;
    std::shared_ptr<zr::test::model::TestCoordinator> coordinator;
};

TEST_F(OnlineServiceStoredLinks, StoredLinksGiveTheirPriorityAndPrimaryFlag)
{
    const auto berg = zr::test::model::savedAuthor(coordinator, {{QStringLiteral("lastName"), QStringLiteral("Berg")}});
    const auto lange
        = zr::test::model::savedAuthor(coordinator, {{QStringLiteral("lastName"), QStringLiteral("Lange")}});
    const auto article = TestPublication::make();
    // The last two arguments are the role and the priority: Lange becomes editor number 1 and
    // Berg, below, editor number 0.
    const auto second = zr::test::model::link(coordinator, lange, article->uuid(), 1, 1);
    const auto first = zr::test::model::link(coordinator, berg, article->uuid(), 1, 0);
    first->setIs_primary(true);
    // Has a coordinator to search in, but its author identifier matches no saved author.
    const auto missing = ZRManagedObject::newObject<ZROrderedAuthor>(coordinator);
    missing->setAuthor_id(QStringLiteral("NO-SUCH-AUTHOR"));
    // The link without an author sits between the other two. Lange is at index 2 in this list but
    // must get order 1, its priority, so the list index can't be the source of the order.
    article->m_links.insert(1, {first, missing, second});
    // Stored links win over temporary dictionaries of the same role.
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Temp")}}},
        QStringLiteral("tempEditorArray"));

    // Asks for a single role directly, without writing the whole publication; role 1 gives the
    // element the name "editors".
    const ZRXMLElement editors = ZRManagedObjectXML::qorvaXMLAuthorsRepresentationForType(*article, 1);
    EXPECT_EQ(editors.name(), QStringLiteral("editors"));
    const QList<ZRXMLElement> entries = editors.childElements();
    ASSERT_EQ(entries.size(), 2) << "a link without its author gives no element";
    EXPECT_EQ(entries.at(0).stringValueForAttributeName(QStringLiteral("order")), QStringLiteral("0"));
    EXPECT_EQ(entries.at(0).stringValueForAttributeName(QStringLiteral("primary")), QStringLiteral("1"));
    EXPECT_EQ(childText(entries.at(0), QStringLiteral("name_string")), berg->name_string());
    EXPECT_EQ(entries.at(1).stringValueForAttributeName(QStringLiteral("order")), QStringLiteral("1"));
    // An author who isn't primary has no such attribute at all, rather than one with the value 0.
    EXPECT_FALSE(entries.at(1).stringValueForAttributeName(QStringLiteral("primary")));
}

} // namespace
