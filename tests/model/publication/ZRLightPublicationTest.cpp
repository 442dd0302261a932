/*
 * Fills ZRLightPublication records through their setters and compares what
 * dictionaryRepresentation() gives back. Each test builds its own record on the stack, so no
 * library is opened and the tests can run in any order. Together they fix which keys the
 * dictionary form holds, how unset, null and empty values differ in it, and which data stays on
 * the object without reaching the dictionary.
 */
#include "ZRFoundation/model/publication/ZRLightPublication.h"

#include <gtest/gtest.h>

namespace {

TEST(ZRLightPublication, TitleAloneGivesTheTitleAndTheIntegerFields)
{
    ZRLightPublication publication;
    // The title goes in as HTML, yet both title keys are expected as plain text: the italics do
    // not reach the dictionary form.
    publication.setAttributedTitle(
        ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<i>Vortices</i> in fibres")));
    const QVariantMap representation = publication.dictionaryRepresentation();
    // Comparing the whole map also proves what is absent. Unset texts leave no key, while the
    // three integer fields appear as 0 although nothing set them.
    EXPECT_EQ(representation,
        (QVariantMap{{QStringLiteral("attributed_title"), QStringLiteral("Vortices in fibres")},
            {QStringLiteral("title"), QStringLiteral("Vortices in fibres")}, {QStringLiteral("open_access"), 0},
            {QStringLiteral("subtype"), 0}, {QStringLiteral("type"), 0}}));
    // QVariant compares numbers by value, so the map comparison above would accept an int 0 here.
    // This line pins the stored type as well.
    EXPECT_EQ(representation.value(QStringLiteral("open_access")).metaType().id(), QMetaType::ULongLong);
}

TEST(ZRLightPublication, RepresentationHoldsTheAcceptableKeysOnly)
{
    ZRLightPublication publication;
    // This one setter yields two keys, attributed_title and title, so the 23 setters down to the
    // year account for the 24 keys expected below.
    publication.setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("T")));
    publication.setAttributedSubtitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<b>S</b>")));
    publication.setCopyright(QStringLiteral("CC BY"));
    publication.setDoi(QStringLiteral("10.1000/1"));
    publication.setEndpage(QStringLiteral("12"));
    publication.setIsbn(QStringLiteral("978-3-16-148410-0"));
    publication.setKind(QStringLiteral("Article"));
    publication.setMonth(QStringLiteral("3"));
    publication.setNumber(QStringLiteral("4"));
    publication.setOpen_access(1);
    publication.setPages(QStringLiteral("1-12"));
    publication.setPmcid(QStringLiteral("PMC1"));
    publication.setPublication_date(QStringLiteral("20000020130315000000000111"));
    publication.setPublisher(QStringLiteral("Halvorsek"));
    publication.setStandardizedLanguage(QStringLiteral("en"));
    publication.setStartpage(QStringLiteral("1"));
    publication.setSubtype(401);
    publication.setSummary(QStringLiteral("Abstract"));
    publication.setType(400);
    publication.setUrl(QStringLiteral("https://example.org/a"));
    publication.setVersion(QStringLiteral("2"));
    publication.setVolume(QStringLiteral("7"));
    publication.setYear(QStringLiteral("2013"));
    // Not part of the representation:
    publication.setPlace(QStringLiteral("Oslo"));
    publication.setRepresentsWebContent(true);
    publication.setComposedAcceptedDate(ZRComposedDate::composedDate());
    publication.tempAuthorArray().append(QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")}});
    publication.tempBundleDict().insert(QStringLiteral("title"), QStringLiteral("Journal"));

    const QVariantMap representation = publication.dictionaryRepresentation();
    const QStringList keys = ZRLightPublication::acceptableDictionaryKeys();
    // A fatal check, because first() and last() below need a list that is not empty.
    ASSERT_EQ(keys.size(), 24);
    EXPECT_EQ(keys.first(), QStringLiteral("attributed_title"));
    EXPECT_EQ(keys.last(), QStringLiteral("year"));
    QStringList sortedKeys = keys;
    // QVariantMap returns its keys in ascending order, so the list is sorted before the two are
    // compared.
    sortedKeys.sort();
    EXPECT_EQ(representation.keys(), sortedKeys) << "every acceptable key, and no other";
    EXPECT_EQ(representation.value(QStringLiteral("attributed_subtitle")), QVariant(QStringLiteral("S")));
    EXPECT_EQ(representation.value(QStringLiteral("type")).toLongLong(), 400);
    EXPECT_EQ(representation.value(QStringLiteral("open_access")).toULongLong(), 1u);
    // The place and the temporary author are still held by the object; they are merely left out of
    // its dictionary.
    EXPECT_EQ(publication.value(QStringLiteral("place")), QVariant(QStringLiteral("Oslo")));
    EXPECT_EQ(publication.tempAuthorArray().size(), 1);
}

TEST(ZRLightPublication, EmptyTextIsAValueButUnsetIsNot)
{
    ZRLightPublication publication;
    publication.setDoi(QStringLiteral(""));
    // A null QString counts as unset, unlike the empty but non-null text given to the DOI one line
    // earlier.
    publication.setVolume(QString());
    const QVariantMap representation = publication.dictionaryRepresentation();
    EXPECT_TRUE(representation.contains(QStringLiteral("doi")));
    EXPECT_FALSE(representation.contains(QStringLiteral("volume")));
    EXPECT_FALSE(representation.contains(QStringLiteral("title")));
}

TEST(ZRLightPublication, OutsideIdentifiersAreNeverAnswered)
{
    ZRLightPublication publication;
    // The entry is put straight into the temporary dictionary, and the lookup by the same source
    // must still answer null.
    publication.tempURLDict().insert(
        QStringLiteral("com.halvorsek.tomely2.publisher"), QStringLiteral("https://x.org"));
    // For repository identifiers the setter itself keeps nothing, as the empty dictionary at the
    // end shows.
    publication.setRepositoryID(QStringLiteral("123"), QStringLiteral("gov.nih.nlm.ncbi.pubmed"));
    EXPECT_TRUE(publication.externalURLForSource(QStringLiteral("com.halvorsek.tomely2.publisher")).isNull());
    EXPECT_TRUE(publication.repositoryIDForSource(QStringLiteral("gov.nih.nlm.ncbi.pubmed")).isNull());
    EXPECT_TRUE(publication.tempRepositoryDict().isEmpty());
}

} // namespace
