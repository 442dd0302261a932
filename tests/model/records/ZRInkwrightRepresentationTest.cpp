/*
 * Tests the conversion of managed objects into record dictionaries and JSON text, and the way back
 * to the dictionary an importer uses. Going out, a level of detail decides which keys stay, dates
 * become numbers or texts, and containers and authors are nested in the publication. Coming back,
 * nested records and lists move to keys that begin with "temp", because the objects they describe
 * do not exist yet. The round trip joins both directions, and the last group covers the export
 * that removes the identity of its records.
 */
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"

#include "ZRFoundation/model/records/InkwrightJSON.h"
#include "platform/core/ZRExceptions.h"
#include "tests/model/records/RecordTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using namespace zr::test::records;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kNotes = QStringLiteral("notes");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kBundle = QStringLiteral("bundle");
const QString kAuthors = QStringLiteral("authors");

// Text that is not a JSON object gives an empty map, so a failed export shows up as missing keys.
QVariantMap parsedJSON(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).toVariant().toMap();
}

// The map is taken by value, so the caller's record keeps its keys.
QVariantMap withoutKeys(QVariantMap map, const QStringList& keys)
{
    for (const QString& key : keys)
        map.remove(key);
    return map;
}

// The steps of an archive: the record at a level, its JSON text, and the
// import dictionary the importer reads back.
QVariantMap throughJSON(const QVariantMap& record)
{
    const std::optional<QByteArray> data = zr::jsonData(record, false);
    // An EXPECT, since the ASSERT macros need a function that returns nothing. If it fails, empty
    // data is parsed and an empty dictionary goes through the conversion.
    EXPECT_TRUE(data);
    return ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(
        QJsonDocument::fromJson(data.value_or(QByteArray())).toVariant().toMap());
}

// What an importer makes of an import dictionary: a temporary publication with
// the columns and, in its extensible properties, the temporary import lists.
std::shared_ptr<TestPublication> importedPublication(const QVariantMap& dictionary)
{
    auto publication = TestPublication::make();
    publication->setValuesFromDictionaryRepresentation(dictionary);
    for (const char* key : {"tempBundleDict", "tempAuthorArray", "tempEditorArray", "tempPhotographerArray",
             "tempTranslatorArray", "tempKeywordArray", "tempTagArray", "tempAnnotationArray"}) {
        const QString name = QString::fromLatin1(key);
        // Lists that are absent are not set at all. Setting them would store an invalid value
        // under the key, and the publication would no longer look like one without that list.
        if (dictionary.contains(name))
            publication->setExtensiblePropertyValue(dictionary.value(name), name);
    }
    return publication;
}

TEST(InkwrightRecord, EmptyTextsGoBelowTheFullLevelAndDatesTakeTheirForm)
{
    // The notes are an empty text and not missing, which is the case in which the levels differ.
    const auto publication = TestPublication::make({{kTitle, QStringLiteral("T")}, {kNotes, QStringLiteral("")}});
    const QDateTime created = publication->created_at();
    ASSERT_TRUE(created.isValid());

    for (const ZRInkwrightLevelOfDetail level : {ZRInkwrightLevelOfDetailPublic, ZRInkwrightLevelOfDetailArchive}) {
        const QVariantMap record
            = ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(*publication, level);
        EXPECT_EQ(record.value(kTitle), QVariant(QStringLiteral("T"))) << level;
        EXPECT_FALSE(record.contains(kNotes)) << level;
    }
    const QVariantMap full = ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(
        *publication, ZRInkwrightLevelOfDetailFull);
    // The full level keeps the key with its empty text, so a reader can tell a cleared field from
    // one that was not written.
    ASSERT_TRUE(full.contains(kNotes));
    EXPECT_EQ(full.value(kNotes), QVariant(QStringLiteral("")));

    // The plain record holds a date as seconds since 1970 with the milliseconds as the fraction:
    // 2500 ms is written as 2.5.
    const QVariant seconds = ZRInkwrightRepresentation::inkwrightRepresentation(*publication).value(kCreatedAt);
    EXPECT_EQ(seconds.metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(seconds.toDouble(), double(created.toMSecsSinceEpoch()) / 1000.0);

    const QString text
        = ZRInkwrightRepresentation::tomelyOnlineInkwrightRepresentation(*publication).value(kCreatedAt).toString();
    // The online form writes dates as text with three digits of milliseconds and an offset without
    // a colon, as in 2013-03-15T10:00:00.250+0000.
    static const QRegularExpression format(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{4}$)"));
    EXPECT_TRUE(format.match(text).hasMatch()) << text.toStdString();
    // The text must lead back to the same moment, which works because the milliseconds are written
    // too.
    EXPECT_EQ(zr::dateFromRecordDateString(text), created);
}

// The label and the counter are present at the full level, which proves that the lower levels
// removed them and that they were not simply unset.
TEST(InkwrightRecord, LevelsLeaveOutTheClassesArchiveKeys)
{
    const auto publication = TestPublication::make({{kTitle, QStringLiteral("T")},
        {QStringLiteral("user_label"), QStringLiteral("mine")}, {QStringLiteral("update_count"), 3}});
    const QVariantMap full = ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(
        *publication, ZRInkwrightLevelOfDetailFull);
    EXPECT_TRUE(full.contains(QStringLiteral("user_label")));
    EXPECT_TRUE(full.contains(QStringLiteral("update_count")));
    for (const QVariantMap& record : {ZRInkwrightRepresentation::publicInkwrightRepresentation(*publication),
             ZRInkwrightRepresentation::archiveInkwrightRepresentation(*publication),
             ZRInkwrightRepresentation::archiveTomelyOnlineInkwrightRepresentation(*publication)}) {
        EXPECT_FALSE(record.contains(QStringLiteral("user_label")));
        EXPECT_FALSE(record.contains(QStringLiteral("update_count")));
        EXPECT_FALSE(record.contains(QStringLiteral("extensible_properties")));
        // The uuid stays at these levels; it is the anonymised export that takes it out.
        EXPECT_TRUE(record.contains(QStringLiteral("uuid")));
    }
}

TEST(InkwrightRecord, UnknownLevelIsAnInvalidState)
{
    const auto publication = TestPublication::make({{kTitle, QStringLiteral("T")}});
    // Both values lie just outside the known levels, one above and one below.
    for (const qint64 level : {3, -1}) {
        try {
            ZRInkwrightRepresentation::filterInkwrightRepresentation(
                {{kTitle, QStringLiteral("T")}}, TestPublication::staticClass(), ZRInkwrightLevelOfDetail(level));
            // Reached when the call does not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "level " << level << " was accepted";
        } catch (const ZRInvalidStateException& exception) {
            EXPECT_STREQ(exception.name(), "ZRInvalidStateException");
            EXPECT_TRUE(exception.reason().isEmpty());
        }
    }
    // The function that builds the record must refuse the level too, and not hand back an
    // unfiltered record.
    EXPECT_THROW(ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(
                     *publication, ZRInkwrightLevelOfDetail(3)),
        ZRInvalidStateException);
}

// Gives each test a journal with one author and an article, both with a controller. They are not
// yet connected: a test sets m_bundle itself when it wants the article inside the journal.
class InkwrightPublication : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal
            = TestPublication::make({{QStringLiteral("type"), -100}, {kTitle, QStringLiteral("Journal of Optics")}});
        journal->setController(controller);
        journal->m_authors = {temporaryAuthor(QStringLiteral("Editor"), QStringLiteral("Erin"))};
        article = TestPublication::make({{QStringLiteral("type"), 400}, {kTitle, QStringLiteral("Vortices")}});
        article->setController(controller);
    }

    // Builds the record anew from the article's present state, so a test can change the article
    // and call it again. Without an argument it uses the archive level.
    QVariantMap record(ZRInkwrightLevelOfDetail level = ZRInkwrightLevelOfDetailArchive) const
    {
        return ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(*article, level);
    }

    std::shared_ptr<ZRManagedObjectsController> controller = plainController();
    std::shared_ptr<TestPublication> journal;
    std::shared_ptr<TestPublication> article;
};

// A journal is written without its authors and its own container, whether it stands alone or
// inside an article. Nesting therefore ends after one step.
TEST_F(InkwrightPublication, ContainerIsWrittenAloneAndNestedInItsArticles)
{
    // A container of its own (a series) must not appear inside the journal.
    journal->m_bundle = TestPublication::make({{QStringLiteral("type"), -200}, {kTitle, QStringLiteral("Series")}});
    const QVariantMap journalRecord = ZRInkwrightRepresentation::archiveInkwrightRepresentation(*journal);
    EXPECT_FALSE(journalRecord.contains(kBundle));
    EXPECT_FALSE(journalRecord.contains(kAuthors)) << "a stored container is written without its authors";

    article->m_bundle = journal;
    for (const ZRInkwrightLevelOfDetail level :
        {ZRInkwrightLevelOfDetailPublic, ZRInkwrightLevelOfDetailArchive, ZRInkwrightLevelOfDetailFull}) {
        // The nested record must equal the journal written by itself at the same level with false
        // as the third argument, so both ways of writing it have to stay in step.
        const QVariantMap bundle = record(level).value(kBundle).toMap();
        EXPECT_EQ(
            bundle, ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(*journal, level, false))
            << level;
        EXPECT_EQ(bundle.value(kTitle), QVariant(QStringLiteral("Journal of Optics")));
        EXPECT_FALSE(bundle.contains(kBundle));
    }
}

TEST_F(InkwrightPublication, ContainerWithoutControllerIsNestedWithoutItsOwnContainer)
{
    // This journal gets no controller, unlike the one in the fixture. Its series must be left out
    // all the same.
    auto temporaryJournal = TestPublication::make({{QStringLiteral("type"), -100}, {kTitle, QStringLiteral("J")}});
    temporaryJournal->m_bundle = TestPublication::make({{kTitle, QStringLiteral("Series")}});
    article->m_bundle = temporaryJournal;
    const QVariantMap bundle = record().value(kBundle).toMap();
    EXPECT_EQ(bundle.value(kTitle), QVariant(QStringLiteral("J")));
    EXPECT_FALSE(bundle.contains(kBundle));
}

TEST_F(InkwrightPublication, PublicationThatOthersBelongToIsWrittenAlone)
{
    article->m_bundle = journal;
    article->m_authors = {temporaryAuthor(QStringLiteral("Berg"), QStringLiteral("Jan"))};
    // One contained publication is enough to make the article count as a container, although its
    // type is that of an article. Its own container and authors then stay out of the record.
    article->m_contained = {TestPublication::make()};
    EXPECT_FALSE(record().contains(kBundle));
    EXPECT_FALSE(record().contains(kAuthors));

    // Without a controller nothing is known of what belongs to it.
    article->setController(nullptr);
    EXPECT_TRUE(record().contains(kBundle));
    EXPECT_TRUE(record().contains(kAuthors));
}

// The level asked for applies to the publication; its authors are written at the archive level
// even in a full record.
TEST_F(InkwrightPublication, AuthorsAreArchiveRecordsWhateverTheLevel)
{
    const auto berg = temporaryAuthor(QStringLiteral("Berg"), QStringLiteral("Jan"));
    berg->setNonDroppingParticle(QStringLiteral("van"));
    berg->setNotes(QStringLiteral(""));
    // Shows first that the full level would keep the empty notes. Their absence from the nested
    // author below then proves that the lower level was used.
    ASSERT_TRUE(
        ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(*berg, ZRInkwrightLevelOfDetailFull)
            .contains(kNotes));
    article->m_authors = {berg, temporaryAuthor(QStringLiteral("Fontaine"), QStringLiteral("Jean"))};

    const QVariantList authors = record(ZRInkwrightLevelOfDetailFull).value(kAuthors).toList();
    ASSERT_EQ(authors.size(), 2);
    // The authors come in the order of the article's list: Berg first, then Fontaine.
    const QVariantMap first = authors.at(0).toMap();
    EXPECT_EQ(first, ZRInkwrightRepresentation::archiveInkwrightRepresentation(*berg));
    EXPECT_EQ(first.value(QStringLiteral("lastName")), QVariant(QStringLiteral("Berg")));
    EXPECT_EQ(first.value(QStringLiteral("nonDroppingParticle")), QVariant(QStringLiteral("van")));
    EXPECT_FALSE(first.contains(kNotes)) << "level 1 leaves out empty texts";
    EXPECT_EQ(first.value(kCreatedAt).metaType().id(), QMetaType::Double);
    EXPECT_EQ(authors.at(1).toMap().value(QStringLiteral("lastName")), QVariant(QStringLiteral("Fontaine")));
}

// A publication that is still being imported has no author objects yet, just dictionaries in its
// extensible properties. These are written in their place and converted on the way.
TEST_F(InkwrightPublication, TemporaryAuthorsStandInForMissingAuthorObjects)
{
    EXPECT_FALSE(record().contains(kAuthors)) << "no authors of any kind: no key";

    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC);
    // Three entries go in and two come out, as the plain text is dropped. The first carries a date
    // and a nested list to show that the conversion also reaches inside the entries.
    article->setExtensiblePropertyValue(
        QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")}, {kCreatedAt, moment},
                         {QStringLiteral("tempKeywordArray"), QVariantList{QStringLiteral("k")}}},
            QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Lange")}}, QStringLiteral("not a dictionary")},
        QStringLiteral("tempAuthorArray"));
    const QVariantList authors = record().value(kAuthors).toList();
    ASSERT_EQ(authors.size(), 2);
    const QVariantMap first = authors.at(0).toMap();
    // The moment of 2500 ms becomes 2.5 seconds, the same form as the dates of a stored author.
    EXPECT_EQ(first.value(kCreatedAt), QVariant(2.5));
    EXPECT_EQ(first.value(QStringLiteral("keywords")), QVariant(QVariantList{QStringLiteral("k")}));
    EXPECT_FALSE(first.contains(QStringLiteral("tempKeywordArray")));

    article->m_authors = {temporaryAuthor(QStringLiteral("Object"), QStringLiteral("Olga"))};
    // One author and not two or three: the temporary list is ignored as a whole and not merged
    // with the objects.
    EXPECT_EQ(record().value(kAuthors).toList().size(), 1) << "author objects win over the temporary list";
}

// The temporary container and lists are renamed to the keys a record uses, so a publication that
// was just imported is written like a stored one.
TEST_F(InkwrightPublication, TemporaryContainerAndListsTakeTheirRecordKeys)
{
    // The container holds a date and a list of its own, which need the same treatment one level
    // down: 1000 ms becomes 1.0 and tempEditorArray becomes "editors".
    article->setExtensiblePropertyValue(
        QVariantMap{{kTitle, QStringLiteral("Temporary Journal")},
            {QStringLiteral("updated_at"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)},
            {QStringLiteral("tempEditorArray"), QVariantList{QVariantMap{}}}},
        QStringLiteral("tempBundleDict"));
    const QVariantList photographers{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Lange")}}};
    article->setExtensiblePropertyValue(photographers, QStringLiteral("tempPhotographerArray"));
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("optics")}}},
        QStringLiteral("tempKeywordArray"));
    // Empty on purpose: the key is left out at the archive level but kept with an empty list at
    // the full level.
    article->setExtensiblePropertyValue(QVariantList{}, QStringLiteral("tempTagArray"));

    const QVariantMap archived = record();
    const QVariantMap bundle = archived.value(kBundle).toMap();
    EXPECT_EQ(bundle.value(kTitle), QVariant(QStringLiteral("Temporary Journal")));
    EXPECT_EQ(bundle.value(QStringLiteral("updated_at")), QVariant(1.0));
    EXPECT_TRUE(bundle.contains(QStringLiteral("editors")));
    EXPECT_EQ(archived.value(QStringLiteral("photographers")), QVariant(photographers));
    EXPECT_EQ(archived.value(QStringLiteral("keywords")).toList().size(), 1);
    EXPECT_FALSE(archived.contains(QStringLiteral("tags"))) << "an empty list is left out below level 2";
    EXPECT_EQ(record(ZRInkwrightLevelOfDetailFull).value(QStringLiteral("tags")), QVariant(QVariantList{}));
    // A key with the "temp" prefix in the result would mean that a list was written without being
    // renamed.
    for (const QString& key : archived.keys())
        EXPECT_FALSE(key.startsWith(QLatin1String("temp"))) << key.toStdString();

    // The same lists in the online form.
    const QVariantMap online = ZRInkwrightRepresentation::tomelyOnlineInkwrightRepresentation(*article);
    EXPECT_EQ(online.value(QStringLiteral("photographers")), QVariant(photographers));
    // The container's date takes the online form too: a text here, a number in the archive record
    // above.
    EXPECT_EQ(online.value(kBundle).toMap().value(QStringLiteral("updated_at")).metaType().id(), QMetaType::QString);
}

// Writes the article, reads the JSON back, builds a copy from it and writes the copy again at the
// same level. Equal records mean that nothing the record holds is lost on import.
TEST_F(InkwrightPublication, RecordsRoundTripAtEveryLevel)
{
    article->setValue(QStringLiteral("20000020130315000000000111"), QStringLiteral("publication_date"));
    article->setValue(QStringLiteral("12"), QStringLiteral("volume"));
    article->setValue(1.5, QStringLiteral("factor"));
    article->setValue(qint64(1), QStringLiteral("flagged"));
    // The empty notes and the label below do not reach the lower levels, so those records must
    // agree without them and the full record with them.
    article->setValue(QStringLiteral(""), kNotes);
    article->setValue(QStringLiteral("mine"), QStringLiteral("user_label"));
    // The 250 ms have to survive as the fraction in 1363341600.25, a value a double holds exactly.
    article->setValue(QDateTime::fromMSecsSinceEpoch(1363341600250, Qt::UTC), QStringLiteral("lastread_date"));
    article->setExtensiblePropertyValue(
        QVariantMap{{kTitle, QStringLiteral("J")}, {kCreatedAt, QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC)}},
        QStringLiteral("tempBundleDict"));
    article->setExtensiblePropertyValue(QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")},
                                            {QStringLiteral("is_primary"), 1}}},
        QStringLiteral("tempAuthorArray"));
    article->setExtensiblePropertyValue(
        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("optics")}, {QStringLiteral("type"), 0}}},
        QStringLiteral("tempKeywordArray"));

    for (const ZRInkwrightLevelOfDetail level :
        {ZRInkwrightLevelOfDetailPublic, ZRInkwrightLevelOfDetailArchive, ZRInkwrightLevelOfDetailFull}) {
        const QVariantMap written = record(level);
        const QVariantMap imported = throughJSON(written);
        EXPECT_EQ(imported.value(kCreatedAt), QVariant(article->created_at())) << level;
        EXPECT_EQ(imported.value(QStringLiteral("lastread_date")).toDateTime().toMSecsSinceEpoch(), 1363341600250);
        // The date of the nested container has to come back as a date and not as the number 5.
        EXPECT_EQ(imported.value(QStringLiteral("tempBundleDict")).toMap().value(kCreatedAt),
            QVariant(QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC)));

        const auto copy = importedPublication(imported);
        // The article has this controller, so the copy gets it too; both are then written under
        // the same conditions for containers.
        copy->setController(controller);
        // These keys belong to the single object and not to its content, so they are taken out on
        // both sides before comparing.
        const QStringList identity{QStringLiteral("uuid"), kCreatedAt, QStringLiteral("updated_at")};
        EXPECT_EQ(withoutKeys(record(level), identity),
            withoutKeys(
                ZRInkwrightRepresentation::inkwrightRepresentationFilteredToLevelOfDetail(*copy, level), identity))
            << level;
    }
}

// Converts a stored record and checks each kind of value once: dates, flags, the container, person
// lists, keywords and identifiers.
TEST(InkwrightReading, ArchiveRecordBecomesTheImportDictionary)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(QStringLiteral("records/archive-record.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap record = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    ASSERT_FALSE(record.isEmpty());
    const QVariantMap imported = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(record);

    // Builds the expected date from milliseconds since 1970 in UTC, so the result does not depend
    // on the time zone of the machine.
    const auto utc = [](qint64 msecs) { return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)); };
    EXPECT_EQ(imported.value(kCreatedAt), utc(1363341600250));
    EXPECT_EQ(imported.value(QStringLiteral("updated_at")),
        QVariant(QDateTime::fromString(QStringLiteral("2013-03-16T08:30:00Z"), Qt::ISODate)));
    // Looks for the key itself, so an invalid date stored under it would fail as well.
    EXPECT_FALSE(imported.contains(QStringLiteral("imported_date")));
    // The publication date is a text code and must pass unchanged, although its key ends in
    // "_date" like keys whose values are converted.
    EXPECT_EQ(
        imported.value(QStringLiteral("publication_date")), QVariant(QStringLiteral("20000020130315000000000111")));
    EXPECT_EQ(imported.value(QStringLiteral("is_primary")), QVariant(qlonglong(1)));
    EXPECT_FALSE(imported.contains(QStringLiteral("is_me")));

    // The nested records must not remain under their record keys next to the "temp" keys they
    // moved to.
    for (const char* key : {"bundle", "authors", "editors", "photographers", "keywords", "tags", "annotations"})
        EXPECT_FALSE(imported.contains(QString::fromLatin1(key))) << key;

    const QVariantMap bundle = imported.value(QStringLiteral("tempBundleDict")).toMap();
    EXPECT_EQ(bundle.value(kTitle), QVariant(QStringLiteral("Journal of Optics")));
    // Dates inside the container are converted as well; this one is the first moment of 2010 in
    // UTC.
    EXPECT_EQ(bundle.value(kCreatedAt), utc(1262304000000));

    const QVariantList authors = imported.value(QStringLiteral("tempAuthorArray")).toList();
    ASSERT_EQ(authors.size(), 2);
    // Half a second after the container's date, so rounding to whole seconds would be noticed.
    EXPECT_EQ(authors.at(0).toMap().value(kCreatedAt), utc(1262304000500));
    EXPECT_EQ(authors.at(1).toMap().value(QStringLiteral("is_primary")), QVariant(qlonglong(1)));
    EXPECT_FALSE(imported.contains(QStringLiteral("tempEditorArray"))) << "a person list that is no array is dropped";
    EXPECT_EQ(imported.value(QStringLiteral("tempPhotographerArray")).toList().size(), 1);
    EXPECT_FALSE(imported.contains(QStringLiteral("tempAnnotationArray")));

    // Each entry ends up as a dictionary with a name. One that has a type keeps it, and one
    // without is not given a default.
    EXPECT_EQ(imported.value(QStringLiteral("tempKeywordArray")),
        QVariant(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("optics")}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("fibres")}, {QStringLiteral("type"), 0}}}));
    EXPECT_EQ(imported.value(QStringLiteral("tempTagArray")),
        QVariant(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("to read")}}}));

    // The identifier lists become maps from source to identifier, one each for properties, URLs
    // and repositories.
    EXPECT_EQ(imported.value(QStringLiteral("tempPropertyDict")),
        QVariant(QVariantMap{{QStringLiteral("org.iso.issn"), QStringLiteral("1234-5678")}}));
    EXPECT_EQ(imported.value(QStringLiteral("tempURLDict")),
        QVariant(QVariantMap{
            {QStringLiteral("com.halvorsek.tomely2.publisher"), QStringLiteral("https://example.org/article")}}));
    EXPECT_EQ(imported.value(QStringLiteral("tempRepositoryDict"))
                  .toMap()
                  .value(QStringLiteral("gov.nih.nlm.ncbi.pubmed"))
                  .toLongLong(),
        23456789);
    EXPECT_TRUE(imported.contains(QStringLiteral("external_ids"))) << "the identifier lists stay";
}

TEST(InkwrightReading, IdentifierListsFollowTheirOwnRules)
{
    // The identifier is a number on purpose: the list of URLs refuses it, while the list of
    // identifiers accepts it.
    const QVariantList entry{
        QVariantMap{{QStringLiteral("source_id"), QStringLiteral("s")}, {QStringLiteral("remote_id"), 5}}};
    const QVariantMap urls = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(
        {{QStringLiteral("external_urls"), entry}});
    EXPECT_EQ(urls.value(QStringLiteral("tempURLDict")), QVariant(QVariantMap{})) << "URLs must be texts";
    // A list of URLs creates the URL and repository maps even when no entry is usable. The
    // property map belongs to the other list and is not created.
    EXPECT_EQ(urls.value(QStringLiteral("tempRepositoryDict")), QVariant(QVariantMap{}));
    EXPECT_FALSE(urls.contains(QStringLiteral("tempPropertyDict")));

    const QVariantMap identifiers = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(
        {{QStringLiteral("external_ids"), entry},
            {QStringLiteral("tempPropertyDict"), QVariantMap{{QStringLiteral("kept"), QStringLiteral("1")}}}});
    // The new entries are added to a property map that is already there: "kept" stays and "s" is
    // added with its number.
    EXPECT_EQ(identifiers.value(QStringLiteral("tempPropertyDict")),
        QVariant(QVariantMap{{QStringLiteral("s"), 5}, {QStringLiteral("kept"), QStringLiteral("1")}}));
}

TEST(InkwrightReading, PhotographersComeBackUnderTheirRecordKey)
{
    const QVariantList photographers{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Lange")}}};
    // The container is a text and not a dictionary, so there is nothing to import from it and no
    // key is made.
    const QVariantMap imported = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(
        {{QStringLiteral("photographers"), photographers}, {kBundle, QStringLiteral("CONTAINER-UUID")}});
    EXPECT_EQ(imported.value(QStringLiteral("tempPhotographerArray")), QVariant(photographers));
    EXPECT_FALSE(imported.contains(QStringLiteral("tempBundleDict"))) << "a container reference is no container";

    const QVariantMap written = ZRInkwrightRepresentation::convertDictionaryToInkwrightRepresentation(
        {{QStringLiteral("tempPhotographerArray"), photographers}, {kBundle, QStringLiteral("CONTAINER-UUID")}});
    // Compares the whole map, which also shows that the container reference is dropped on the way
    // out.
    EXPECT_EQ(written, (QVariantMap{{QStringLiteral("photographers"), photographers}}));
}

TEST(InkwrightReading, UnsafeValuesAreCopiedOnlyInTheirShape)
{
    // The shape decides, not the content: an empty dictionary is accepted, while an empty list in
    // its place is refused.
    EXPECT_TRUE(ZRInkwrightRepresentation::handleUnsafeDictionary(QVariantMap{}));
    EXPECT_FALSE(ZRInkwrightRepresentation::handleUnsafeDictionary(QVariantList{}));
    EXPECT_FALSE(ZRInkwrightRepresentation::handleUnsafeDictionary(QStringLiteral("x")));
    EXPECT_TRUE(ZRInkwrightRepresentation::handleUnsafeArray(QVariantList{1}));
    EXPECT_FALSE(ZRInkwrightRepresentation::handleUnsafeArray(QVariantMap{}));
    // The text "a" is wrapped as a dictionary with a name, the dictionary passes as it is, and the
    // number 3 is dropped.
    EXPECT_EQ(ZRInkwrightRepresentation::handleUnsafeKeywordArray(
                  {QStringLiteral("a"), QVariantMap{{QStringLiteral("name"), QStringLiteral("b")}}, 3}),
        (QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("a")}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("b")}}}));
}

TEST(InkwrightJSONText, IsTheCompactRecord)
{
    const auto publication = TestPublication::make({{kTitle, QStringLiteral("T")}, {QStringLiteral("factor"), 2.5}});
    const std::optional<QString> text = ZRInkwrightRepresentation::inkwrightJSONRepresentation(*publication);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(QLatin1Char('\n')));
    // Both sides pass through QJsonDocument, so numbers and dates are compared in the form JSON
    // gives them.
    EXPECT_EQ(parsedJSON(*text),
        QJsonDocument::fromVariant(ZRInkwrightRepresentation::inkwrightRepresentation(*publication))
            .toVariant()
            .toMap());

    // JSON has no form for NaN. The whole text is refused instead of leaving the value out, and
    // the error names the key at fault.
    publication->setValue(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("factor"));
    ZRError error;
    EXPECT_FALSE(ZRInkwrightRepresentation::inkwrightJSONRepresentation(*publication, &error));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("factor")));
}

class AnonymisedExport : public ::testing::Test {
protected:
    // The title equals the publication string, so the exported titles show the order the sort
    // produced. The location and import date are set to give the anonymising something to remove.
    std::shared_ptr<TestPublication> publication(const QString& date, const QString& publicationString)
    {
        auto made = TestPublication::make({{kTitle, publicationString}, {QStringLiteral("publication_date"), date},
            {QStringLiteral("location"), QStringLiteral("Shelf 3")},
            {QStringLiteral("imported_date"), QDateTime::currentDateTimeUtc()}});
        made->m_fullPublicationString = publicationString;
        made->setController(controller);
        return made;
    }

    QStringList exportedTitles(const QList<std::shared_ptr<ZRManagedObject>>& publications) const
    {
        // Goes through the finished JSON text and reads the titles from its array in order. A
        // failed export gives an empty list, which then differs from the expected titles.
        const std::optional<QString> text
            = ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications(publications, {});
        QStringList titles;
        for (const QVariant& record :
            parsedJSON(text.value_or(QString())).value(QStringLiteral("publications")).toList())
            titles.append(record.toMap().value(kTitle).toString());
        return titles;
    }

    std::shared_ptr<ZRManagedObjectsController> controller = plainController();
    // The two codes differ in the year alone, so the order between them depends on nothing else.
    const QString year2013 = QStringLiteral("20000020130000000000011111");
    const QString year2020 = QStringLiteral("20000020200000000000011111");
};

TEST_F(AnonymisedExport, RecordsKeepNoIdentityOfTheirOwn)
{
    // The nested journal comes from the same helper and so has a location and import date too, but
    // the keys are removed from the outer record alone.
    auto article = publication(year2013, QStringLiteral("A"));
    article->m_authors = {temporaryAuthor(QStringLiteral("Berg"), QStringLiteral("Jan"))};
    article->m_bundle = publication(year2013, QStringLiteral("Journal"));
    const QVariantMap record = ZRInkwrightRepresentation::anonymisedDictionaryRepresentation(*article);
    for (const char* key : {"uuid", "rowUID", "created_at", "updated_at", "imported_date", "location"})
        EXPECT_FALSE(record.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(record.value(kTitle), QVariant(QStringLiteral("A")));
    // Nested records keep theirs.
    EXPECT_TRUE(record.value(kBundle).toMap().contains(QStringLiteral("uuid")));
    EXPECT_TRUE(record.value(kAuthors).toList().value(0).toMap().contains(kCreatedAt));
}

// The undated title would come first by the alphabet, yet it is expected last: the date is
// compared before the text, and a missing date counts as the oldest.
TEST_F(AnonymisedExport, NewestFirstThenByPublicationStringIgnoringCase)
{
    const auto undated = publication(QString(), QStringLiteral("aa undated"));
    const auto old = publication(year2013, QStringLiteral("old"));
    const auto newerB = publication(year2020, QStringLiteral("beta"));
    const auto newerA = publication(year2020, QStringLiteral("Alpha"));
    EXPECT_EQ(exportedTitles({undated, old, newerB, newerA}),
        (QStringList{
            QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("old"), QStringLiteral("aa undated")}));

    // Equal dates and publication strings fall back to the canonical title.
    const auto second = publication(year2020, QStringLiteral("same"));
    // The two have the same date and the same publication string, so the canonical titles decide:
    // "Eta" goes before "zeta". Their titles are changed afterwards so that the result can tell
    // them apart.
    second->setValue(QStringLiteral("zeta"), QStringLiteral("canonical_title"));
    second->setValue(QStringLiteral("second"), kTitle);
    const auto first = publication(year2020, QStringLiteral("same"));
    first->setValue(QStringLiteral("Eta"), QStringLiteral("canonical_title"));
    first->setValue(QStringLiteral("first"), kTitle);
    EXPECT_EQ(exportedTitles({second, first}), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(AnonymisedExport, DocumentCarriesAuxiliaryDataOnlyWithContent)
{
    const QList<std::shared_ptr<ZRManagedObject>> selection{publication(year2013, QStringLiteral("A"))};
    const std::optional<QString> plain
        = ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications(selection, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contains(QLatin1Char('\n'))) << "the export is indented";
    // With empty auxiliary data the key is left out altogether, not written with an empty value.
    EXPECT_EQ(parsedJSON(*plain).keys(), QStringList{QStringLiteral("publications")});

    const QVariantMap auxiliary{{QStringLiteral("style"), QStringLiteral("apa")}};
    const std::optional<QString> withData
        = ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications(selection, auxiliary);
    ASSERT_TRUE(withData);
    EXPECT_EQ(parsedJSON(*withData).value(QStringLiteral("auxiliary-data")), QVariant(auxiliary));
}

// An empty selection and a failure both give no text; a caller has to look at the error to tell
// them apart.
TEST_F(AnonymisedExport, NothingToExportIsNoneWithoutError)
{
    ZRError error;
    EXPECT_FALSE(ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications({}, {}, &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(AnonymisedExport, RecordJSONCannotCarryFailsWithLoggedWarning)
{
    // One record that cannot be written makes the whole export fail, although the other
    // publication in the selection is fine.
    const auto broken = publication(year2013, QStringLiteral("A"));
    broken->setValue(std::numeric_limits<double>::infinity(), QStringLiteral("factor"));
    // Has to exist before the export runs, or the warning would be written before anything listens
    // for it.
    const LogCapture log;
    ZRError error;
    EXPECT_FALSE(ZRInkwrightRepresentation::anonymisedInkwrightJSONRepresentationForPublications(
        {publication(year2020, QStringLiteral("B")), broken}, {}, &error));
    EXPECT_FALSE(error.isNull());
    // The lines are joined first, so the check does not depend on which logged line holds the
    // warning.
    EXPECT_TRUE(
        log.lines()
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("WARNING: Couldn't create JSON data from Inkwright representation. Error:")));
}

} // namespace
