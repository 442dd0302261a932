/*
 * Checks how record dictionaries become publications. The first tests call static parsing
 * functions on values held in memory: single values converted by key, then a whole record whose
 * relations land in the publication's temporary arrays and dictionaries. The later tests share a
 * fixture that builds a parser on a library store, import dictionaries through it, and compare the
 * answer, the out-parameter and the outcome with the rows left in the database. They cover
 * refused, new, known, duplicate and memory-only records, and end with matching file descriptions
 * to stored PDF rows.
 */
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/StringCode.h"
#include "ZRFoundation/import/dictionaries/ZRRecordDictionaryParsing.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QUuid>

namespace {

using Parsing = ZRRecordDictionaryParsing;
using Outcome = ZRRecordDictionaryParsing::Outcome;

// --- Online-service records

TEST(QorvaRecordMapping, ValuesAreConvertedByKey)
{
    // An invalid `expected` means that the conversion yields no value for that key, as for `uuid`
    // or `rating` below.
    struct Case {
        const char* key;
        QVariant value;
        QVariant expected;
    };
    // Integer keys read the number at the start of the text: "12 journal" gives 12, and "none",
    // which has no digits, gives 0 rather than an invalid value. The boolean keys accept words as
    // well as digits, and "YES" shows that upper case is accepted.
    const Case cases[] = {
        {"type", QStringLiteral("12 journal"), qint64(12)},
        {"subtype", QStringLiteral("-3"), qint64(-3)},
        {"open_access", QStringLiteral("none"), qint64(0)},
        {"flagged", QStringLiteral("YES"), true},
        {"flagged", QStringLiteral("0"), false},
        {"institutional", QStringLiteral("true"), true},
        {"factor", QStringLiteral("2.5"), 2.5F},
        {"publication_date", QStringLiteral("2001-02-03"), QStringLiteral("2001-02-03")},
        {"title", QStringLiteral("A title"), QStringLiteral("A title")},
        {"uuid", QStringLiteral("X"), QVariant()},
        {"rating", 5, QVariant()},
        {"keywords", QVariantList{}, QVariant()},
        {"canonical_fullname", QStringLiteral("x"), QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant converted = Parsing::parseQorvaNode(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(converted, c.expected) << c.key << " " << c.value.toString().toStdString();
        // QVariant equality converts between numeric types, so an int 12 would equal a qint64 12.
        // Comparing the meta types as well pins the exact type; invalid results have no type worth
        // checking.
        if (c.expected.isValid()) {
            EXPECT_EQ(converted.metaType(), c.expected.metaType()) << c.key;
        }
    }
}

TEST(QorvaRecordMapping, RecordFillsColumnsAndTemporaryRelations)
{
    // The author entry below carries lastName and firstName only inside the encoded `name_string`,
    // so finding both keys in the parsed author shows that the code was decoded.
    const QVariantMap name{{QStringLiteral("lastName"), QStringLiteral("Curie")},
        {QStringLiteral("firstName"), QStringLiteral("Marie")}};
    // Several lists mix usable and unusable entries on purpose: two of the three keywords have no
    // name, one repository id has no source, and one external id names the Qorva source itself.
    const QVariantMap record{
        {QStringLiteral("title"), QStringLiteral("Radioactive substances")},
        {QStringLiteral("type"), QStringLiteral("400")},
        {QStringLiteral("qorva_id"), QStringLiteral("Q-1")},
        {QStringLiteral("rotation"), 90},
        {QStringLiteral("is_book"), true},
        {QStringLiteral("uuid"), QStringLiteral("NOT-KEPT")},
        {QStringLiteral("bundle"),
            QVariantMap{{QStringLiteral("title"), QStringLiteral("Thesis")}, {QStringLiteral("uuid"), QStringLiteral("B")}}},
        {QStringLiteral("authors"),
            QVariantList{QVariantMap{{QStringLiteral("name_string"), zr::stringCodeWithName(name)},
                {QStringLiteral("fullname"), QStringLiteral("Marie Curie")}, {QStringLiteral("is_me"), true},
                {QStringLiteral("label"), 3}, {QStringLiteral("privacy_level"), 2},
                {QStringLiteral("institutional"), QStringLiteral("no")}}}},
        {QStringLiteral("editors"), QVariantList{}},
        {QStringLiteral("keywords"),
            QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("physics")}},
                QVariantMap{{QStringLiteral("name"), QString()}}, QVariantMap{{QStringLiteral("uuid"), QStringLiteral("K")}}}},
        {QStringLiteral("repository_ids"),
            QVariantList{QVariantMap{{QStringLiteral("source"), QStringLiteral("pubmed")}, {QStringLiteral("value"), QStringLiteral("1")}},
                QVariantMap{{QStringLiteral("source"), QStringLiteral("pubmed")}, {QStringLiteral("value"), QStringLiteral("2")}},
                QVariantMap{{QStringLiteral("value"), QStringLiteral("no source")}}}},
        {QStringLiteral("external_ids"),
            QVariantList{QVariantMap{{QStringLiteral("source"), ZRExternalIDSourceQorva}, {QStringLiteral("value"), QStringLiteral("own")}},
                QVariantMap{{QStringLiteral("source"), QStringLiteral("issn")}, {QStringLiteral("value"), QStringLiteral("1234-5678")}}}},
    };
    // The starting quality of 90 is higher than the 75 expected afterwards, so a parser that
    // merely raised the quality would fail here.
    const auto given = ZRPublicationsController::newTemporaryPublication();
    given->setQuality(90);
    const auto publication = Parsing::parseQorvaDictionary(record, given);
    // Comparing shared pointers compares identity: the parser must fill the publication it was
    // handed, not answer a new one.
    ASSERT_EQ(publication, given);
    EXPECT_EQ(publication->title(), QStringLiteral("Radioactive substances"));
    EXPECT_EQ(publication->type(), 400);
    EXPECT_NE(publication->uuid(), QStringLiteral("NOT-KEPT"));
    // Always 75, also over a better record.
    EXPECT_EQ(publication->quality(), 75);

    // Values such as `rotation` are read back from the temporary property dictionary. External ids
    // join them there with their source as the key, so the "issn" entry becomes `issn` =
    // "1234-5678", while the entry with the Qorva source is left out.
    const QVariantMap properties = publication->tempPropertyDict();
    EXPECT_EQ(properties.value(QStringLiteral("qorva_id")).toString(), QStringLiteral("Q-1"));
    EXPECT_EQ(properties.value(QStringLiteral("rotation")).toInt(), 90);
    EXPECT_TRUE(properties.value(QStringLiteral("is_book")).toBool());
    EXPECT_EQ(properties.value(QStringLiteral("issn")).toString(), QStringLiteral("1234-5678"));
    EXPECT_FALSE(properties.contains(ZRExternalIDSourceQorva));
    // `qorva_id` must be found in the temporary properties alone; asking the publication for it as
    // an ordinary value answers an invalid QVariant.
    EXPECT_FALSE(publication->value(QStringLiteral("qorva_id")).isValid());

    // The bundle went in with a title and a uuid; comparing the whole map shows that the uuid was
    // dropped and nothing else was added.
    EXPECT_EQ(publication->tempBundleDict(), (QVariantMap{{QStringLiteral("title"), QStringLiteral("Thesis")}}));
    ASSERT_EQ(publication->tempAuthorArray().size(), 1);
    const QVariantMap author = publication->tempAuthorArray().first().toMap();
    EXPECT_EQ(author.value(QStringLiteral("lastName")).toString(), QStringLiteral("Curie"));
    EXPECT_EQ(author.value(QStringLiteral("firstName")).toString(), QStringLiteral("Marie"));
    // The text "no" must have become a real boolean. A missing key would answer an invalid
    // QVariant, which differs from `QVariant(false)`, so this also proves that the key was kept.
    EXPECT_EQ(author.value(QStringLiteral("institutional")), QVariant(false));
    for (const char* gone : {"name_string", "fullname", "is_me", "label", "privacy_level"})
        EXPECT_FALSE(author.contains(QString::fromLatin1(gone))) << gone;
    EXPECT_TRUE(publication->tempEditorArray().isEmpty());
    // Three entries went in. The one with a null name and the one holding just a uuid are dropped,
    // which leaves "physics".
    ASSERT_EQ(publication->tempKeywordArray().size(), 1);
    EXPECT_EQ(publication->tempKeywordArray().first().toMap().value(QStringLiteral("name")), QStringLiteral("physics"));
    // A later entry of the same source wins.
    EXPECT_EQ(publication->tempRepositoryDict(), (QVariantMap{{QStringLiteral("pubmed"), QStringLiteral("2")}}));
}

TEST(QorvaRecordMapping, NoDictionaryAndNoPropertiesLeaveNothing)
{
    EXPECT_EQ(Parsing::parseQorvaDictionary(std::nullopt, nullptr), nullptr);
    // With no publication passed in, the parser makes one. The record has no type, so the new
    // publication reports 999, and its sole external id is of the source that is skipped.
    const auto made = Parsing::parseQorvaDictionary(
        QVariantMap{{QStringLiteral("external_ids"),
            QVariantList{QVariantMap{{QStringLiteral("source"), ZRExternalIDSourceQorva}, {QStringLiteral("value"), QStringLiteral("own")}}}}},
        nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), 999);
    // With nothing to keep, the property is not set at all; an empty dictionary stored under this
    // key would be a valid QVariant and fail.
    EXPECT_FALSE(made->extensiblePropertyForKey(QStringLiteral("tempPropertyDict")).isValid());
}

// --- Import-form dictionaries and files

class RecordDictionaries : public zr::test::publications::PublicationsLibrary {
protected:
    // The base fixture has to be set up first, because the parser is constructed from its `store`.
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        parsing = std::make_unique<Parsing>(store);
    }

    static QString newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    // Builds the smallest record these tests import. Both `type` and `subtype` are present because
    // a record without a subtype is refused, and `notes` and `rating` serve the check of archived
    // columns. The `doi` key is left out, not stored empty, when none is given.
    static QVariantMap record(const QString& title, const QString& doi = {})
    {
        QVariantMap dictionary{{QStringLiteral("type"), 400}, {QStringLiteral("subtype"), 400},
            {QStringLiteral("title"), title}, {QStringLiteral("notes"), QStringLiteral("archived note")},
            {QStringLiteral("rating"), 4}};
        if (!doi.isEmpty())
            dictionary.insert(QStringLiteral("doi"), doi);
        return dictionary;
    }

    // Rows whose type is -1, lower or NULL are not counted.
    qint64 publicationRows() { return number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type > -1")); }
    // Counts the sync events that tie a record's remote uuid to the library it came from. Both
    // must match, so the same remote uuid from another library does not count.
    qint64 originRows(const QString& remote, const QString& source)
    {
        return number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE subtype = 150 AND type = 0 AND "
                                     "remote_id = ? AND source_id = ?"),
            {remote, source});
    }

    // A primary or supplementary file row of the publication.
    void attach(const std::shared_ptr<ZRPublication>& owner, const QString& md5, const QString& fingerprint, bool primary)
    {
        // A failing ASSERT in this helper leaves the helper, not the calling test. The path is
        // built from the digest, and no file is created for it.
        ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path, md5, "
                                                     "fingerprint, mime_type) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {newUUID(), owner->uuid(), primary ? 1 : 0, QStringLiteral("/nowhere/") + md5, md5, fingerprint,
                QStringLiteral("application/pdf")}));
        // The row was inserted with plain SQL, behind the publication's back, so anything it had
        // cached must be dropped before its files are looked at again.
        owner->clearCaches();
    }

    std::unique_ptr<Parsing> parsing;
};

TEST_F(RecordDictionaries, MissingTypeAnswersNothingAndLeavesTheOutParameter)
{
    // A non-null starting value makes an overwritten or cleared out-parameter visible. This
    // publication is also the single row counted at the end.
    auto sentinel = publication({{QStringLiteral("title"), QStringLiteral("Sentinel")}});
    std::shared_ptr<ZRPublication> matching = sentinel;
    QVariantMap dictionary = record(QStringLiteral("No subtype"));
    dictionary.remove(QStringLiteral("subtype"));
    EXPECT_EQ(parsing->publicationFromTemporaryDictionary(dictionary, newUUID(), QStringLiteral("LIB"), &matching,
                  true, false, false),
        nullptr);
    EXPECT_EQ(matching, sentinel);
    EXPECT_EQ(publicationRows(), 1);
}

TEST_F(RecordDictionaries, ANewRecordIsStoredOnceWithItsOriginAndArchivedColumns)
{
    const QString remote = newUUID();
    // Starts out pointing at an unrelated publication, so the null check after the import proves
    // that the parser cleared it. That publication is the first of the two rows counted below.
    std::shared_ptr<ZRPublication> matching = publication();
    Outcome outcome = Outcome::None;
    const auto added = parsing->publicationFromTemporaryDictionary(
        record(QStringLiteral("Fresh record")), remote, QStringLiteral("LIB-A"), &matching, true, false, false, &outcome);
    ASSERT_TRUE(added);
    EXPECT_EQ(matching, nullptr);
    EXPECT_EQ(outcome, Outcome::Added);
    EXPECT_NE(added->uuid(), remote);
    EXPECT_FALSE(added->temporary());
    // The persistent copy is the stored row: one record, one new row.
    EXPECT_EQ(publicationRows(), 2);
    EXPECT_EQ(column(added, QStringLiteral("title")).toString(), QStringLiteral("Fresh record"));
    // Columns a merge never writes otherwise come along from an archive.
    EXPECT_EQ(column(added, QStringLiteral("notes")).toString(), QStringLiteral("archived note"));
    EXPECT_EQ(column(added, QStringLiteral("rating")).toInt(), 4);
    // The origin event holds the local uuid in `device_id`, the uuid from the archive in
    // `remote_id` and the library in `source_id`. The second import below depends on this link.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE subtype = 150 AND device_id = ? AND "
                                    "remote_id = ? AND source_id = ?"),
                  {added->uuid(), remote, QStringLiteral("LIB-A")}),
        1);

    // The same record again from the same library is recognised by its
    // origin although its uuid was not kept.
    const auto again = parsing->publicationFromTemporaryDictionary(
        record(QStringLiteral("Fresh record")), remote, QStringLiteral("LIB-A"), &matching, true, false, false, &outcome);
    // A known record is answered with null plus the existing publication in `matching`. The
    // out-parameter was null after the first import, so its value now comes from this call, and
    // neither a row nor a second origin is added.
    EXPECT_EQ(again, nullptr);
    ASSERT_TRUE(matching);
    EXPECT_EQ(matching->uuid(), added->uuid());
    EXPECT_EQ(publicationRows(), 2);
    EXPECT_EQ(originRows(remote, QStringLiteral("LIB-A")), 1);
}

// The row made for a new record has no relations yet: its people and
// keywords are linked without looking for links it would already have.
TEST_F(RecordDictionaries, ANewRecordsPeopleAndKeywordsAreLinkedWithoutReadingLinksBack)
{
    QVariantMap dictionary = record(QStringLiteral("Linked record"));
    dictionary.insert(ZRTempAuthorArrayKey,
        QVariantList{zr::parsedName(QStringLiteral("Ada Lovelace")), zr::parsedName(QStringLiteral("Alan Turing"))});
    dictionary.insert(
        ZRTempKeywordArrayKey, QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("logic")}}});
    std::shared_ptr<ZRPublication> matching;
    // The trace starts just before the import, so the statements run by the import are the ones
    // observed.
    zr::test::storage::StatementTrace trace(store->db());
    const auto added = parsing->publicationFromTemporaryDictionary(
        dictionary, newUUID(), QStringLiteral("LIB-L"), &matching, true, false, false);
    ASSERT_TRUE(added);
    // These counts are taken before the checks below, which query the link tables themselves.
    for (const char* table : {"OrderedAuthor", "KeywordItem"})
        EXPECT_EQ(trace.count(QStringLiteral("SELECT * FROM %1 WHERE object_id").arg(QLatin1String(table))), 0)
            << table;
    // The number after the surname is the position in the author list: Lovelace was given first
    // and gets 0, Turing gets 1.
    EXPECT_EQ(people(added, 0), (QStringList{QStringLiteral("Lovelace@0"), QStringLiteral("Turing@1")}));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM KeywordItem WHERE object_id = ? AND priority = 0"),
                  {added->uuid()}),
        1);
    EXPECT_EQ(added->author_string(), added->deepTemporaryCopy()->author_string());
}

TEST_F(RecordDictionaries, ARecordWhoseUUIDIsInTheLibraryIsHandedBack)
{
    const auto existing = publication({{QStringLiteral("title"), QStringLiteral("Here already")}});
    std::shared_ptr<ZRPublication> matching;
    // The titles differ, so recognition rests on the uuid. The stored title must stay as it was: a
    // known record is handed back without being merged.
    EXPECT_EQ(parsing->publicationFromInkwrightDictionary(
                  record(QStringLiteral("Other title")), existing->uuid(), QStringLiteral("LIB"), &matching, false),
        nullptr);
    ASSERT_TRUE(matching);
    EXPECT_EQ(matching->uuid(), existing->uuid());
    EXPECT_EQ(publicationRows(), 1);
    EXPECT_EQ(column(existing, QStringLiteral("title")).toString(), QStringLiteral("Here already"));
}

TEST_F(RecordDictionaries, PreservedUUIDsAreKept)
{
    const QString remote = newUUID();
    // The last flag, true here, keeps the uuid from the archive; with false, as in the import of a
    // new record above, the stored publication gets a different one. The call also accepts a null
    // pointer for the out-parameter.
    const auto added = parsing->publicationFromTemporaryDictionary(
        record(QStringLiteral("Kept uuid")), remote, QStringLiteral("LIB"), nullptr, true, false, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->uuid(), remote);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid = ?"), {remote}), 1);
}

TEST_F(RecordDictionaries, ADuplicateIsAnsweredAndTheNewOneDeleted)
{
    const QString doi = QStringLiteral("10.1000/duplicate.1");
    const auto existing = publication({{QStringLiteral("title"), QStringLiteral("Library copy")}, {QStringLiteral("doi"), doi}});
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary);
        // The remote uuid must be new in each round. The first round stores an origin for it, and
        // reusing it would let the second round match by origin instead of by DOI.
        const QString remote = newUUID();
        Outcome outcome = Outcome::None;
        const auto answer = parsing->publicationFromTemporaryDictionary(
            record(QStringLiteral("Archive copy"), doi), remote, QStringLiteral("LIB-D"), nullptr, true, temporary, false, &outcome);
        ASSERT_TRUE(answer);
        // Unlike a record known by uuid or origin, a duplicate found by its DOI comes back as the
        // return value, here with no out-parameter passed.
        EXPECT_EQ(answer->uuid(), existing->uuid());
        EXPECT_EQ(outcome, Outcome::Duplicate);
        EXPECT_EQ(publicationRows(), 1);
        // Only a stored import records where the duplicate came from.
        EXPECT_EQ(originRows(remote, QStringLiteral("LIB-D")), temporary ? 0 : 1);
    }
}

TEST_F(RecordDictionaries, TemporaryIfNewStoresNothing)
{
    const QString remote = newUUID();
    Outcome outcome = Outcome::None;
    // The second of the three flags asks for a memory-only publication when the record is new. The
    // library starts empty, so the row count must stay 0, and no origin event may be written
    // either.
    const auto made = parsing->publicationFromTemporaryDictionary(
        record(QStringLiteral("Only in memory")), remote, QStringLiteral("LIB"), nullptr, true, true, false, &outcome);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->temporary());
    EXPECT_EQ(outcome, Outcome::Temporary);
    EXPECT_EQ(made->title(), QStringLiteral("Only in memory"));
    EXPECT_EQ(publicationRows(), 0);
    EXPECT_EQ(originRows(remote, QStringLiteral("LIB")), 0);
}

TEST_F(RecordDictionaries, FilesMatchByDigestThenFingerprint)
{
    const auto byDigest = publication({{QStringLiteral("title"), QStringLiteral("Digest")}});
    attach(byDigest, QStringLiteral("md5-a"), QStringLiteral("fp-a"), true);
    const auto byPrint = publication({{QStringLiteral("title"), QStringLiteral("Print")}});
    attach(byPrint, QStringLiteral("md5-b"), QStringLiteral("fp-b"), true);
    // The digest only on a supplement: listed by digest, no primary match.
    const auto supplementOnly = publication({{QStringLiteral("title"), QStringLiteral("Supplement")}});
    attach(supplementOnly, QStringLiteral("md5-c"), QStringLiteral("fp-c"), true);
    attach(supplementOnly, QStringLiteral("md5-s"), QStringLiteral("fp-s"), false);

    // Includes a uuid in the description; the last case below is written out by hand because it
    // has to lack one.
    const auto describe = [](const char* md5, const char* fingerprint) {
        return QVariantMap{{QStringLiteral("uuid"), QStringLiteral("F")}, {QStringLiteral("md5"), QString::fromLatin1(md5)},
            {QStringLiteral("fingerprint"), QString::fromLatin1(fingerprint)}};
    };
    struct Case {
        QVariantMap description;
        std::shared_ptr<ZRPublication> expected;
    };
    // In the first case the digest belongs to one publication and the fingerprint to another, and
    // the digest wins. An unknown digest falls through to the fingerprint. The last description
    // fits `byDigest` on both values yet finds nothing, because it has no uuid.
    const Case cases[] = {
        {describe("md5-a", "fp-b"), byDigest},
        {describe("md5-none", "fp-b"), byPrint},
        // Listed by digest but not matched: the fingerprint is not tried.
        {describe("md5-s", "fp-b"), nullptr},
        {describe("md5-none", "fp-none"), nullptr},
        {QVariantMap{{QStringLiteral("md5"), QStringLiteral("md5-a")}, {QStringLiteral("fingerprint"), QStringLiteral("fp-a")}},
            nullptr},
    };
    for (const Case& c : cases) {
        const auto found = Parsing::firstPublicationMatchingPDFDictionary(c.description, *controller);
        // Comparing uuids accepts a different object for the same row. A miss is turned into a
        // null string on both sides, so null pointers are not dereferenced.
        EXPECT_EQ(found ? found->uuid() : QString(), c.expected ? c.expected->uuid() : QString())
            << c.description.value(QStringLiteral("md5")).toString().toStdString();
    }
}

} // namespace
