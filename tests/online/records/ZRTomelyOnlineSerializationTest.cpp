/*
 * Pins down how publications become JSON records and are read back, and how two records are
 * compared and turned into a patch. The patch tests work on hand-written JSON and need no library.
 * The sanitizing and reading tests feed in records that are too deep, too large or of the wrong
 * kind and expect a bounded result or an error. The tests on the library fixture store
 * publications and then check both the record and the rows, since serializing and reading must
 * leave no extra publication behind, while merging must reach the database.
 */
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/online/records/OnlineRecordsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace zr::test::online {
namespace {

using S = ZRTomelyOnlineSerialization;

// A typing error in a test's JSON is reported with the text, because it would otherwise read as an
// empty object and could make a comparison pass for the wrong reason.
QJsonObject recordOf(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Has no such check: text that does not parse gives an empty array, which shows up as a difference
// from a patch that has at least its version test.
QJsonArray arrayOf(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// Compact text makes a failed comparison readable. Expected patches go through the same parser and
// writer, so spacing and key order inside an object do not matter, but the order of the operations
// does.
std::string textOf(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// Both records and the expected patch as JSON text. The patch is written for version 7, the number
// the loop below passes in.
struct PatchCase {
    const char* name;
    const char* oldRecord;
    const char* newRecord;
    const char* patch;
};

TEST(OnlineRecordPatch, EachEditGivesItsOperationsAfterOneVersionTest)
{
    // The number in the test comes from the caller and not from the records: versions 3 and 4
    // still give 7 and no operation of their own. In the case on removals, a nested object is
    // finished before the outer level removes anything, so "bundle.y" goes before "a". The integer
    // 9007199254740993 is 2 to the power of 53 plus 1, which no double can hold; compared as
    // doubles it would equal 9007199254740992 and the change would be lost.
    const PatchCase cases[] = {
        {"equal records", R"({"title":"A","bundle":{"title":"J"}})", R"({"title":"A","bundle":{"title":"J"}})",
            R"([{"op":"test","path":"_version","value":7}])"},
        {"changed title", R"({"title":"A"})", R"({"title":"B"})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"title","value":"B"}])"},
        {"change inside the container", R"({"bundle":{"title":"J","issn":"1"}})", R"({"bundle":{"title":"K","issn":"1"}})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"bundle.title","value":"K"}])"},
        {"new container", R"({"title":"A"})", R"({"title":"A","bundle":{"title":"J"}})",
            R"([{"op":"test","path":"_version","value":7},{"op":"add","path":"bundle","value":{"title":"J"}}])"},
        {"one more author", R"({"authors":[{"lastname":"X"}]})", R"({"authors":[{"lastname":"X"},{"lastname":"Y"}]})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"authors","value":[{"lastname":"X"},{"lastname":"Y"}]}])"},
        {"removed key has no value", R"({"title":"A","notes":"n"})", R"({"title":"A"})",
            R"([{"op":"test","path":"_version","value":7},{"op":"remove","path":"notes"}])"},
        {"versions differ", R"({"_version":3,"title":"A"})", R"({"_version":4,"title":"A"})",
            R"([{"op":"test","path":"_version","value":7}])"},
        {"a version only the old record has is removed", R"({"_version":3})", R"({})",
            R"([{"op":"test","path":"_version","value":7},{"op":"remove","path":"_version"}])"},
        {"removals follow additions on each level", R"({"a":1,"bundle":{"x":1,"y":2}})", R"({"b":2,"bundle":{"x":2,"z":3}})",
            R"([{"op":"test","path":"_version","value":7},{"op":"add","path":"b","value":2},{"op":"replace","path":"bundle.x","value":2},{"op":"add","path":"bundle.z","value":3},{"op":"remove","path":"bundle.y"},{"op":"remove","path":"a"}])"},
        {"an object in place of a text is replaced whole", R"({"bundle":"J"})", R"({"bundle":{"title":"J"}})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"bundle","value":{"title":"J"}}])"},
        {"one and one point zero are equal", R"({"rating":1})", R"({"rating":1.0})",
            R"([{"op":"test","path":"_version","value":7}])"},
        {"true is not one", R"({"flagged":1})", R"({"flagged":true})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"flagged","value":true}])"},
        {"large integers are not rounded", R"({"n":9007199254740993})", R"({"n":9007199254740992.0})",
            R"([{"op":"test","path":"_version","value":7},{"op":"replace","path":"n","value":9007199254740992}])"},
    };
    for (const PatchCase& c : cases) {
        // One call for each case, with nothing stored between them, so the cases may stand in any
        // order.
        const QJsonArray patch = S::createPatchBetween(recordOf(c.oldRecord), recordOf(c.newRecord), qint64(7));
        EXPECT_EQ(textOf(patch), textOf(arrayOf(c.patch))) << c.name;
    }
}

TEST(OnlineRecordPatch, NestedValuesCompareAsJSONWhereverTheyLie)
{
    // Objects and arrays of plain values are compared in one go where they
    // are alike, and entry by entry where they are not: each case is
    // answered the same at the top, inside an author and inside a list.
    struct EqualityCase {
        const char* name;
        const char* left;
        const char* right;
        bool equal;
    };
    // The pairs that are easy to get wrong are numbers written differently but equal, such as 1
    // and 1.0 or -0.0 and 0, and values of different kinds that a loose comparison would call
    // equal, such as true and 1 or null and false. Escaped and plain spellings of the same text
    // must be equal too.
    const EqualityCase cases[] = {
        {"the same", R"({"lastname":"Quist","count":2,"me":false})", R"({"lastname":"Quist","count":2,"me":false})", true},
        {"one and one point zero", R"({"lastname":"Quist","count":1})", R"({"lastname":"Quist","count":1.0})", true},
        {"minus zero", R"({"n":-0.0})", R"({"n":0})", true},
        {"true is not one", R"({"me":true})", R"({"me":1})", false},
        {"another text", R"({"lastname":"Quist"})", R"({"lastname":"Quist-Larsen"})", false},
        {"a text beyond Latin-1", R"({"lastname":"Ærø \u00e9\ud83d\ude00"})", R"({"lastname":"Ærø é😀"})", true},
        {"a key more", R"({"a":1})", R"({"a":1,"b":2})", false},
        {"another key", R"({"a":1})", R"({"b":1})", false},
        {"large integers", R"({"n":9007199254740993})", R"({"n":9007199254740992.0})", false},
        {"null is not false", R"({"n":null})", R"({"n":false})", false},
    };
    for (const EqualityCase& c : cases) {
        const QJsonObject left = recordOf(c.left);
        const QJsonObject right = recordOf(c.right);
        // In the two nested placings an equal entry comes first, so the comparison has to go on
        // past it to reach the pair that matters.
        const std::pair<QJsonValue, QJsonValue> placings[] = {
            {left, right},
            {QJsonObject {{"authors", QJsonArray {QJsonObject {{"x", 1}}, left}}},
                QJsonObject {{"authors", QJsonArray {QJsonObject {{"x", 1}}, right}}}},
            {QJsonArray {"x", left}, QJsonArray {"x", right}},
        };
        for (const auto& [a, b] : placings) {
            // Asked in both directions, because a comparison that walks the keys of one side alone
            // would miss the additional key on the other: {"a":1} is contained in {"a":1,"b":2}
            // but not equal to it.
            EXPECT_EQ(S::jsonValuesEqual(a, b), c.equal) << c.name;
            EXPECT_EQ(S::jsonValuesEqual(b, a), c.equal) << c.name;
        }
    }
    // Arrays are compared by position, so order and length count. Each pair is tried bare and as
    // the value of a key.
    const EqualityCase lists[] = {
        {"numbers of both kinds", R"([1,2.0,"a",true,null])", R"([1.0,2,"a",true,null])", true},
        {"large integers", R"([9007199254740993])", R"([9007199254740992.0])", false},
        {"true is not one", R"([true])", R"([1])", false},
        {"another order", R"([1,2])", R"([2,1])", false},
        {"one more", R"([1])", R"([1,1])", false},
    };
    for (const EqualityCase& c : lists) {
        EXPECT_EQ(S::jsonValuesEqual(arrayOf(c.left), arrayOf(c.right)), c.equal) << c.name;
        EXPECT_EQ(S::jsonValuesEqual(QJsonObject {{"l", arrayOf(c.left)}}, QJsonObject {{"l", arrayOf(c.right)}}), c.equal)
            << c.name;
    }
    // Keys beyond the Basic Multilingual Plane sort one way by UTF-16 and
    // another by code point; an object built from a map and one built key by
    // key are equal however each keeps its keys.
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    // U+FFFD is a single UTF-16 unit, while the other key, U+1F600, starts with the unit D83D. By
    // units the other key sorts first, and by code point it sorts last.
    const QString high = QString(QChar(0xFFFD));
    const QJsonObject fromMap = QJsonObject::fromVariantMap({{astral, 1}, {high, 2}, {"a", 3}});
    QJsonObject keyByKey;
    keyByKey.insert(high, 2);
    keyByKey.insert("a", 3);
    keyByKey.insert(astral, 1);
    EXPECT_TRUE(S::jsonValuesEqual(fromMap, keyByKey));
    // Inserting a key that is present replaces its value. The keys stay the same and a single
    // value differs, so this shows that the values are compared and not just the keys.
    keyByKey.insert(astral, 4);
    EXPECT_FALSE(S::jsonValuesEqual(fromMap, keyByKey));
}

TEST(OnlineRecordPatch, IntegersBeyondDoublesStayExact)
{
    // Made from a qint64 and not parsed, so the exact integer reaches the comparison whatever the
    // parser does with large numbers.
    const QJsonValue big(qint64(9007199254740993));
    EXPECT_FALSE(S::jsonValuesEqual(big, QJsonValue(9007199254740992.0)));
    EXPECT_TRUE(S::jsonValuesEqual(big, QJsonValue(qint64(9007199254740993))));
    EXPECT_TRUE(S::jsonValuesEqual(QJsonValue(2), QJsonValue(2.0)));
    EXPECT_FALSE(S::jsonValuesEqual(QJsonValue(true), QJsonValue(1)));
    // Entry 0 is the version test, so the change is entry 1. The value is read with toInteger,
    // because reading it as a double would round it to 9007199254740992 and hide a loss.
    const QJsonArray patch = S::createPatchBetween(QJsonObject {{"n", 1}}, QJsonObject {{"n", big}}, qint64(1));
    EXPECT_EQ(patch.at(1).toObject().value("value").toInteger(), 9007199254740993);
}

TEST(OnlineRecordPatch, RewritingReplacesOnlyTheFirstVersionTest)
{
    // The version test stands third, after a test of another path, so it has to be found by
    // operation and path together and not by position. The same test follows again and must keep
    // its 3.
    QJsonArray patch = arrayOf(R"([{"op":"replace","path":"title","value":"B"},{"op":"test","path":"title","value":1},)"
                               R"({"op":"test","path":"_version","value":3},{"op":"test","path":"_version","value":3}])");
    S::rewritePatch(patch, 9);
    EXPECT_EQ(textOf(patch),
        textOf(arrayOf(R"([{"op":"replace","path":"title","value":"B"},{"op":"test","path":"title","value":1},)"
                       R"({"op":"test","path":"_version","value":9},{"op":"test","path":"_version","value":3}])")));
    // With no version test in the patch nothing is rewritten, and none is added.
    QJsonArray without = arrayOf(R"([{"op":"remove","path":"a"}])");
    S::rewritePatch(without, 9);
    EXPECT_EQ(textOf(without), R"([{"op":"remove","path":"a"}])");
}

TEST(OnlineRecordSanitizing, DropsLocalKeysDottedKeysNullsAndSubsectionEntriesAtEveryDepth)
{
    // The list shrinks from three entries to one: the null and the "subsection" source are
    // dropped, and the last entry loses its "uuid" but keeps "k". A key with a full stop has to
    // go, since patch paths use the full stop to separate levels and "a.b" would read as "b"
    // inside "a".
    EXPECT_EQ(S::sanitizeDictionary(recordOf(
                  R"({"a.b":1,"uuid":"x","n":null,"list":[null,{"source_id":"subsection"},{"uuid":"y","k":2}]})")),
        recordOf(R"({"list":[{"k":2}]})"));
    // The same rules inside the container, in an object below it and in an array within an array,
    // where [[null,1]] becomes [[1]].
    EXPECT_EQ(S::sanitizeDictionary(recordOf(
                  R"({"bundle":{"subsection":"s","searchresult":1,"t":"J","x":{"a.":1,"b":[[null,1]]}}})")),
        recordOf(R"({"bundle":{"t":"J","x":{"b":[[1]]}}})"));
}

// Server records are hostile: nesting far beyond any record, huge keys of
// full stops and many authors are handled in bounded depth.
QJsonObject nestedRecord(int depth)
{
    // Built from the inside outwards in a loop, so making the record needs no deep recursion. A
    // depth of 2 gives {"x":{"x":{"leaf":1}}}.
    QJsonObject inner {{"leaf", 1}};
    for (int i = 0; i < depth; ++i)
        inner = QJsonObject {{"x", inner}};
    return inner;
}

TEST(OnlineRecordSanitizing, DeepNestingIsCutAtTheRecordDepth)
{
    // Far beyond the bound, so the result does not depend on its exact value.
    const QJsonObject deep = nestedRecord(10000);
    EXPECT_FALSE(S::depthIsWithin(deep, S::maximumRecordDepth));
    // Sanitizing cuts the record down to the bound and still gives a result, whereas deserialize
    // below refuses the same record, returning null and filling in the error.
    const QJsonObject sanitized = S::sanitizeDictionary(deep);
    EXPECT_TRUE(S::depthIsWithin(sanitized, S::maximumRecordDepth));
    ZRError error;
    EXPECT_EQ(S::deserialize(deep, QString(), &error), nullptr);
    EXPECT_FALSE(error.domain().isEmpty());

    // A patch between two deep records replaces the object at the bound.
    QJsonObject other = nestedRecord(10000);
    // The two records agree in shape down to "x.x", where one has an object and the other the
    // number 2. The kinds differ, so the object is replaced whole and the path stops there: the
    // version test and one operation.
    const QJsonArray patch = S::createPatchBetween(deep, QJsonObject {{"x", QJsonObject {{"x", 2}}}}, qint64(1));
    ASSERT_EQ(patch.size(), 2);
    EXPECT_EQ(patch.at(1).toObject().value("path").toString(), "x.x");
    // Two records built separately to the same depth count as equal, which leaves just the version
    // test.
    EXPECT_EQ(S::createPatchBetween(deep, other, qint64(1)).size(), 1);
}

TEST(OnlineRecordReading, RecordsReadWithTheirFallbacks)
{
    // A key of ten thousand full stops would be that many levels if it were split as a path. It
    // must neither stop the record from being read nor cost much.
    const QString dots(10000, QLatin1Char('.'));
    QJsonObject record = recordOf(R"({"title":"T","type":12345,"subtype":12345,"url":"https://example.org/a",)"
                                  R"("external_urls":[{"source_id":"com.halvorsek.hosted.supplement","remote_id":"f1"},)"
                                  R"({"source_id":"doi","remote_id":"d"},{"source_id":"com.halvorsek.hosted.supplement","remote_id":"f2"}],)"
                                  R"("public_uuid":"pub-1","_version":12,"notes":"N","rating":3,"label":2,"flagged":1})");
    record.insert(dots, 1);
    const auto publication = S::deserialize(record, QStringLiteral("online--readinglist"));
    ASSERT_TRUE(publication);
    // A type and a subtype that are not known both fall back to 999, and the record is read all
    // the same.
    EXPECT_EQ(publication->type(), 999);
    EXPECT_EQ(publication->subtype(), 999);
    EXPECT_EQ(publication->read_status(), 0);
    EXPECT_EQ(publication->externalURLForSource(ZRExternalURLSourceUserDefined), "https://example.org/a");
    // Supplements share one source in the record and get numbers when read, counted among
    // themselves: the DOI entry between them takes no number, so "f2" becomes 1 and not 2.
    EXPECT_EQ(publication->externalURLForSource("com.halvorsek.hosted.supplement.0"), "f1");
    EXPECT_EQ(publication->externalURLForSource("com.halvorsek.hosted.supplement.1"), "f2");
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString(), "pub-1");
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).toLongLong(), 12);
    EXPECT_EQ(publication->notes(), "N");
    EXPECT_EQ(publication->rating(), 3);
    EXPECT_EQ(publication->label(), 2);
    EXPECT_TRUE(publication->flagged());
    EXPECT_EQ(publication->subsection(), "online--readinglist");

    // Versions the service cannot mean, and URL lists of the wrong kind.
    const char* hostile[] = {R"({"_version":"12","external_urls":{"a":1}})", R"({"_version":-1,"external_urls":"x"})",
        R"({"_version":1e300,"created_at":"0000-01-01T00:00:00.000+0000"})",
        R"({"_version":12.5,"created_at":"99999-01-01T00:00:00.000+0000"})"};
    // A version given as text, a negative one, one too large for 64 bits and one with a fraction
    // are each left unset, while the record itself is still read. The odd years in "created_at"
    // and external URLs that are no list must not make it fail either.
    for (const char* json : hostile) {
        const auto read = S::deserialize(recordOf(json), QString());
        ASSERT_TRUE(read) << json;
        EXPECT_FALSE(read->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).isValid()) << json;
        EXPECT_TRUE(read->externalURLs().isEmpty()) << json;
    }
}

TEST(OnlineRecordReading, LargeRecordsReadWhole)
{
    // One hundred thousand authors and a title of 1 << 20, or 1048576, characters: nothing may be
    // cut off because of its length. The bound on records concerns depth and not size.
    QJsonArray authors;
    for (int i = 0; i < 100000; ++i)
        authors.append(QJsonObject {{"lastname", QStringLiteral("Author%1").arg(i)}});
    const QString title(1 << 20, QLatin1Char('t'));
    const auto publication = S::deserialize(QJsonObject {{"title", title}, {"authors", authors}}, QString());
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title().size(), title.size());
    EXPECT_EQ(publication->tempAuthorArray().size(), 100000);
}

TEST(OnlineRecordReading, DateCorrectionThresholds)
{
    // The middle of the year at noon in UTC, so that no time zone can move a date into a
    // neighbouring year and the year alone decides the case.
    const auto at = [](int year) { return QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC); };
    struct DateCase {
        const char* name;
        int created;
        int imported; // 0: none
        int updated;
        int expected; // 0: now
    };
    // A creation date from 2001 on wins, even over an earlier import date. One before that is
    // passed over: an import date that is set stays, here 2000, and otherwise the update date is
    // taken if it is late enough. With 1999 created, nothing imported and 2000 updated, no date is
    // left and the present is used.
    const DateCase cases[] = {
        {"created before 2001, updated 2005", 1999, 0, 2005, 2005},
        {"created before 2001, updated 2000", 1999, 0, 2000, 0},
        {"imported 2000 stays", 1999, 2000, 2005, 2000},
        {"created 2001 wins", 2001, 2000, 2005, 2001},
    };
    for (const DateCase& c : cases) {
        const auto publication = ZRPublicationsController::newTemporaryPublication();
        // Zero leaves the import date unset, which is what lets the update date be used.
        if (c.imported)
            publication->setImported_date(at(c.imported));
        publication->setUpdated_at(at(c.updated));
        // The creation date goes in through the map, as it would come from a record, and the
        // result is read from the import date.
        S::ensureCorrectDatesForPublication(publication, QVariantMap {{QStringLiteral("created_at"), QVariant(at(c.created))}});
        // The present cannot be matched exactly, so for that case a year of 2026 or later is
        // enough. It is well apart from the 1999 and 2000 in the same row.
        if (c.expected)
            EXPECT_EQ(publication->imported_date(), at(c.expected)) << c.name;
        else
            EXPECT_GE(publication->imported_date().date().year(), 2026) << c.name;
    }
}

TEST_F(OnlineRecordLibrary, SerializingWritesOnlySetMarksAndOneSupplementSource)
{
    auto publication = publications->newPublicationOfType(400, 400, false);
    publication->setTitle("Paper");
    // Set on purpose: the read status must be missing from the record even though it has a value,
    // while rating, label and flag are missing because they were not set.
    publication->setRead_status(1);
    ASSERT_TRUE(publication->save());
    publication->setExternalURL("f1", "com.halvorsek.hosted.supplement.4");
    publication->setExternalURL("f2", "com.halvorsek.hosted.supplement.9");
    QJsonObject record = S::serializePublication(publication);
    for (const char* key : {"rating", "label", "flagged", "read_status", "uuid", "_version"})
        EXPECT_FALSE(record.contains(QLatin1String(key))) << key;
    // Empty lists are still written as arrays, unlike marks that are not set.
    EXPECT_TRUE(record.value("keywords").isArray());
    EXPECT_TRUE(record.value("tags").isArray());
    EXPECT_TRUE(record.value("repository_ids").isArray());
    // The numbers 4 and 9 are local. Both entries are written with the plain supplement source,
    // and order is what tells them apart from then on.
    const QJsonArray urls = record.value("external_urls").toArray();
    ASSERT_EQ(urls.size(), 2);
    for (const QJsonValue& url : urls)
        EXPECT_EQ(url.toObject().value("source_id").toString(), ZRTomelyOnlineHostedSupplementSource);

    publication->setRating(4);
    publication->setFlagged(true);
    // The version appears in the record once the publication has one; the first record above had
    // none.
    publication->setExtensiblePropertyValue(5, ZRTomelyOnlineVersionKey);
    record = S::serializePublication(publication);
    EXPECT_EQ(record.value("rating").toInteger(), 4);
    // The flag is written as true and not as 1. The two are different JSON values and would give a
    // replace operation in a patch.
    EXPECT_EQ(record.value("flagged"), QJsonValue(true));
    EXPECT_EQ(record.value("_version").toInteger(), 5);

    // Reading back numbers the supplements anew from 0, so the 4 and 9 they started with become 0
    // and 1.
    const auto back = S::deserialize(record, QString());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->flagged());
    EXPECT_EQ(back->rating(), 4);
    QStringList sources;
    for (const QVariantMap& url : back->externalURLs())
        sources.append(url.value("source_id").toString());
    // Sorted because the order of the external URLs is not what is tested here.
    sources.sort();
    EXPECT_EQ(sources, QStringList({"com.halvorsek.hosted.supplement.0", "com.halvorsek.hosted.supplement.1"}));
    // Reading a record gives a publication that is not stored, so the library still holds just the
    // one made at the start.
    EXPECT_EQ(publicationCount(), 1);
}

TEST_F(OnlineRecordLibrary, MergingARecordReplacesTheStoredValues)
{
    auto publication = publications->newPublicationOfType(400, 400, false);
    publication->setTitle("Old title");
    publication->setNotes("Old notes");
    publication->setCitekey("Old:2001");
    ASSERT_TRUE(publication->save());
    // A URL from a source the record does not have, to show that the list is replaced and not
    // added to.
    publication->setExternalURL("https://example.org/old", ZRExternalURLSourceUserDefined);
    ASSERT_EQ(publication->externalURLs().size(), 1);

    // Leaves out notes and citekey. A merge takes a missing key as an empty value, so both must be
    // cleared on the publication, although notes are not reported among the changed keys.
    const QJsonObject record = recordOf(R"({"title":"New title","type":400,"subtype":400,"_version":8,)"
                                        R"("external_urls":[{"source_id":"doi-url","remote_id":"https://example.org/new"}]})");
    QStringList changed;
    ASSERT_TRUE(S::mergeValuesFromSerializedDictionary(record, publication, QStringLiteral("online--col-1"), &changed));
    EXPECT_EQ(publication->title(), "New title");
    EXPECT_TRUE(changed.contains("title")) << changed.join(',').toStdString();
    EXPECT_FALSE(changed.contains("notes")) << changed.join(',').toStdString();
    EXPECT_TRUE(publication->notes().isEmpty());
    EXPECT_TRUE(publication->citekey().isEmpty());
    // The version and the subsection are taken over along with the values: 8 from the record, and
    // the subsection from the argument.
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).toLongLong(), 8);
    EXPECT_EQ(publication->subsection(), "online--col-1");
    EXPECT_TRUE(publication->externalURLForSource(ZRExternalURLSourceUserDefined).isEmpty());
    EXPECT_EQ(publication->externalURLForSource("doi-url"), "https://example.org/new");
    // Read straight from the table, as the object in memory would show the new title even if the
    // merge had not saved it. The test does not call save after merging.
    const auto rows = store->executeQuery(QStringLiteral("SELECT title FROM Publication WHERE uuid = ?"), {publication->uuid()});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("title").toString(), "New title");

    ZRError error;
    // Too deep a record is refused before any value is changed, so the title from the earlier
    // merge is still there. The list of changed keys may be left out by passing null.
    EXPECT_FALSE(S::mergeValuesFromSerializedDictionary(nestedRecord(200), publication, QString(), nullptr, &error));
    EXPECT_EQ(publication->title(), "New title");
}

TEST_F(OnlineRecordLibrary, ASavedSearchResultIsWrittenThroughACopyThatDoesNotStay)
{
    // The results of searches live in a store of their own, whose objects are
    // search results.
    const auto results = zr::test::storage::TestStoreCoordinator::opened(
        zr::test::storage::databasePath(QStringLiteral("results.db")), {}, QStringLiteral("nr--"));
    // This store is opened by the test itself, so its tables have to be created before a
    // controller can use it.
    ASSERT_TRUE(results->transaction([&] { return results->createTablesAndIndices(); }));
    const auto resultPublications = zr::test::controllers::controllerOf<ZRPublicationsController>(
        results, ZRPublicationsController::controllerClassName);
    const auto resultCollections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        results, ZRCollectionsController::controllerClassName);
    ASSERT_TRUE(resultPublications && resultCollections);
    const auto search = resultCollections->newCollectionOfType(ZRCollectionTypeSearchCollection, false);
    ASSERT_TRUE(search && search->save());
    auto result = resultPublications->newPublicationOfType(400, 400, false);
    result->setTitle("Found");
    result->setSubsection("online--col-9");
    ASSERT_TRUE(result->save());
    ASSERT_TRUE(resultPublications->addPublication(result, search));
    // Makes sure of the starting point: for a publication that is no search result, the checks
    // below would say nothing about the copy.
    ASSERT_TRUE(result->searchresult());
    // The fixture's publicationCount looks at the library, so the store of results needs a count
    // of its own.
    const auto count = [&] {
        const auto rows = results->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Publication"), {});
        return rows && !rows->isEmpty() ? rows->first().value("n").toLongLong() : -1;
    };
    ASSERT_EQ(count(), 1);

    // The controller passed in belongs to the library and not to the store the result lives in.
    // The library was empty before and must be empty afterwards, the results must still be one,
    // and the original must keep its subsection.
    const QJsonObject record = S::serializePublication(result, publications);
    EXPECT_EQ(record.value("title").toString(), "Found");
    EXPECT_EQ(publicationCount(), 0);
    EXPECT_FALSE(record.contains("searchresult"));
    EXPECT_EQ(result->subsection(), "online--col-9");
    EXPECT_EQ(count(), 1);
}

} // namespace
} // namespace zr::test::online
