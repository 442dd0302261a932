// The model's side of the Drive link on a real library: collections and
// publications found or made for Drive entries, what a description may
// change, the three queries, and the question before private publications
// go into a synced collection.

#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

// Calls the zr::drive functions with hand-built Drive entries and checks the result through the
// library's own publications and collections controllers. SetUp must run the base fixture first,
// since both controllers come from its library. It also replaces the question about private
// publications with a recorder that stores the texts in asked and replies at once with nextAnswer,
// so a test sets nextAnswer before the call and reads the outcome right after it. The setting that
// remembers a refusal lives in the user defaults, outside the library, so it is reset before and
// after a test.
class GoogleDriveBindingsTest : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before library() is used.
        if (HasFatalFailure())
            return;
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            library()->controllerOfClass(ZRCollectionsController::controllerClassName));
        // Each cast gives null if the library hands back a controller of another class, and this
        // stops the test before its body uses one.
        ASSERT_TRUE(publications && collections);
        defaults = ZRUserDefaults::standardUserDefaults();
        defaults->setBool(false, ZRGoogleDriveSuppressSharingPrivateDocumentsKey);
        // The lambda captures this, so it reads nextAnswer when the question is asked, not when it
        // is installed. It calls answer before returning, which lets a test check the collection's
        // members without an event loop.
        zr::drive::setPrivatePublicationsQuestion([this](const QString& message, const QString& informative,
                                                      const QString& key, std::function<void(int)> answer) {
            asked.append({message, informative, key});
            answer(nextAnswer);
        });
    }
    void TearDown() override
    {
        // The installed lambda points at this fixture, so it is taken out while the fixture still
        // exists.
        zr::drive::setPrivatePublicationsQuestion({});
        // Removing the key keeps a remembered "No" from deciding for a later test.
        defaults->removeObjectForKey(ZRGoogleDriveSuppressSharingPrivateDocumentsKey);
        LibraryFixture::TearDown();
    }

    // Only the identifier, title and MIME type vary between tests; the other values are fixed and
    // the assertions rely on them. The version "12" is what the entity tag is compared with, the
    // modified time comes back as the changestamp, and the view link ends in the identifier, so
    // each document has its own URL.
    static ZRGoogleDriveEntry entry(const QString& id, const QString& title, const QString& mimeType)
    {
        ZRGoogleDriveEntry made;
        made.identifier = id;
        made.title = title;
        made.mimeType = mimeType;
        made.version = u"12"_s;
        made.modifiedTime = u"2026-03-04T05:06:07.000Z"_s;
        made.webViewLink = QUrl(u"https://docs.example.org/view/"_s + id);
        made.apiBase = QUrl(u"https://api.example.org/drive/v3/"_s);
        return made;
    }

    // Returns a publication that is already saved, with the given privacy level; the tests use 0
    // for a public one and 99 for a private one. The save is checked with EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<ZRPublication> storedPublication(const QString& title, qint64 privacy)
    {
        auto publication = publications->newPublicationOfType(0, 0, false);
        publication->setTitle(title);
        publication->setPrivacy_level(privacy);
        EXPECT_TRUE(publication->save());
        return publication;
    }

    // The collection carries a folder identifier in either case. With syncDisabled set it still
    // has that identifier but no longer counts as synced.
    std::shared_ptr<ZRCollection> syncedCollection(bool syncDisabled = false)
    {
        auto collection = collections->newCollectionWithName(u"Shared"_s, 0, nullptr);
        collection->setGoogleDriveIdentifier(u"folder-shared"_s);
        collection->setGoogleDriveSyncDisabled(syncDisabled);
        EXPECT_TRUE(collection->save());
        return collection;
    }

    // Gives the uuids of the publications in the collection, sorted so that a comparison does not
    // depend on the order of the items. An empty collection gives an empty list.
    QStringList membersOf(const std::shared_ptr<ZRCollection>& collection)
    {
        QStringList uuids;
        for (const auto& item : collections->collectionItemsForCollection(collection))
            uuids.append(item->object_uuid());
        uuids.sort();
        return uuids;
    }

    // The recorder fills this by position, and all three fields are strings, so a change in their
    // order would compile and mix up the texts.
    struct Question {
        QString message;
        QString informative;
        QString key;
    };
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRUserDefaults> defaults;
    QList<Question> asked;
    // 0 stands for "No" and 1 for "Yes".
    int nextAnswer = 1;
};

TEST_F(GoogleDriveBindingsTest, aKnownFolderRenamesItsCollectionInsteadOfMakingAnother)
{
    const auto first = zr::drive::collectionWithGoogleDriveFolder(
        *collections, entry(u"f-1"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType));
    ASSERT_TRUE(first);
    // The collection is saved here by the test, so that the second call has a stored one to find
    // by its folder identifier.
    ASSERT_TRUE(first->save());
    EXPECT_EQ(first->name(), u"Reading"_s);
    EXPECT_EQ(first->googleDriveIdentifier(), u"f-1"_s);
    EXPECT_EQ(first->googleDriveURL(), QUrl(u"https://api.example.org/drive/v3/files/f-1"_s));
    // The query is percent-encoded in the URL; full decoding lets the quotes, spaces and equals
    // sign be compared as plain text.
    EXPECT_EQ(QUrlQuery(first->googleDriveFeedURL()).queryItemValue(u"q"_s, QUrl::FullyDecoded),
        u"'f-1' in parents and trashed = false"_s);

    // Same identifier, different title: the equal uuid below shows that the match goes by
    // identifier and that the name follows the Drive folder.
    const auto again = zr::drive::collectionWithGoogleDriveFolder(
        *collections, entry(u"f-1"_s, u"Renamed"_s, ZRGoogleDriveFolderMIMEType));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->uuid(), first->uuid());
    EXPECT_EQ(again->name(), u"Renamed"_s);
    EXPECT_TRUE(zr::drive::isSyncedWithGoogleDrive(*again));
    // The folder identifier stays in place, so the flag alone turns syncing off.
    again->setGoogleDriveSyncDisabled(true);
    EXPECT_FALSE(zr::drive::isSyncedWithGoogleDrive(*again));
}

TEST_F(GoogleDriveBindingsTest, aNewDriveDocumentBecomesAStoredPublicationOfItsKind)
{
    // A file mapping without default subtypes: the MIME map's own rules decide.
    QTemporaryDir directory;
    const QString mapping = directory.filePath(u"FileMapping.plist"_s);
    QFile file(mapping);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)");
    // Closing flushes the buffered text to disk before the import controller is pointed at the
    // file.
    file.close();
    ZRImportController::sharedImportController()->setFileMappingPath(mapping);
    // The import controller is shared, so its path must be reset even when an ASSERT leaves the
    // test early. Declared after the directory, this runs before the directory is deleted.
    zr::test::AtDestruction restore{[] { ZRImportController::sharedImportController()->setFileMappingPath({}); }};
    struct Case {
        QString mimeType;
        qint64 type;
        qint64 subtype;
    };
    const Case cases[] = {{u"application/vnd.ms-excel"_s, 300, 316}, {u"application/msword"_s, 700, 700},
        {ZRGoogleDriveSpreadsheetMIMEType, 900, 999}};
    int n = 0;
    for (const Case& c : cases) {
        // Numbering starts at 1, so the first case becomes "doc-1" with the title "Sheet 1". That
        // identifier is used again after the loop.
        const QString id = u"doc-%1"_s.arg(++n);
        const auto publication
            = zr::drive::publicationWithGoogleDoc(*publications, entry(id, u"Sheet %1"_s.arg(n), c.mimeType));
        ASSERT_TRUE(publication) << c.mimeType.toStdString();
        EXPECT_EQ(publication->type(), c.type) << c.mimeType.toStdString();
        EXPECT_EQ(publication->subtype(), c.subtype) << c.mimeType.toStdString();
        EXPECT_EQ(publication->title(), u"Sheet %1"_s.arg(n));
        EXPECT_EQ(publication->url(), u"https://docs.example.org/view/"_s + id);
        EXPECT_EQ(publication->googleDriveHTMLURL(), QUrl(u"https://docs.example.org/view/"_s + id));
        // The changestamp is the entry's modified time, not its version.
        EXPECT_EQ(zr::drive::googleDriveChangestamp(*publication), u"2026-03-04T05:06:07.000Z"_s);
        // Found again by its Drive identifier, in the library.
        const auto found = zr::drive::objectWithGoogleDriveIdentifier(*publications, id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->uuid(), publication->uuid());
    }
    // The same document again updates that publication.
    const auto renamed = zr::drive::publicationWithGoogleDoc(
        *publications, entry(u"doc-1"_s, u"Renamed"_s, u"application/vnd.ms-excel"_s));
    EXPECT_EQ(renamed->title(), u"Renamed"_s);
    // Four calls were made with three identifiers, so a count of 4 would mean that "doc-1" had
    // been stored twice.
    EXPECT_EQ(zr::drive::objectsWithGoogleDriveIdentifier(*publications).size(), 3);
}

TEST_F(GoogleDriveBindingsTest, aDescriptionChangesOnlyTheBibliographicTextsThePublicationHas)
{
    // Both publications bear the entry's title, so the notes are the difference that matters
    // between them.
    const auto withNotes = storedPublication(u"Same"_s, 0);
    withNotes->setNotes(u"old notes"_s);
    const auto withoutNotes = storedPublication(u"Same"_s, 0);
    const QString uuid = withNotes->uuid();

    struct Case {
        const char* name;
        QString description;
        QString notesAfter;
        bool logsParseError;
    };
    // A well-formed record that mixes one text the publication has with columns that must not come
    // from a description. The loop checks that notes changes while uuid and marked_deleted keep
    // their values.
    const QString hostile
        = uR"({"notes":"new notes","uuid":"forged","marked_deleted":1,"privacy_level":0,"extensible_properties":"x"})"_s;
    // The long and the nested texts are valid JSON, so it is their size (a string of 11,534,336
    // letters) and their depth (50 arrays inside an object) that get them refused, with the same
    // log line as plain words. The array parses, so nothing is logged, but it has no keys to take
    // notes from.
    const Case cases[] = {
        {"not JSON", u"just words"_s, u"old notes"_s, true},
        {"too long", u"{\"notes\":\""_s + QString(11 * 1024 * 1024, u'a') + u"\"}"_s, u"old notes"_s, true},
        {"an array", uR"(["notes"])"_s, u"old notes"_s, false},
        {"nested too deep", u"{\"notes\":"_s + QString(50, u'[') + QString(50, u']') + u"}"_s, u"old notes"_s, true},
        {"a record with other columns", hostile, u"new notes"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, so that a change made by one case cannot carry over, and so that
        // the publication has notes to replace.
        withNotes->setNotes(u"old notes"_s);
        ZRGoogleDriveEntry document = entry(u"d"_s, u"Same"_s, ZRGoogleDrivePDFMIMEType);
        document.description = c.description;
        // A new capture for each case keeps an error logged by an earlier one out of this check.
        zr::test::LogCapture log;
        zr::drive::updateMetadataWithGoogleDoc(*withNotes, document);
        EXPECT_EQ(withNotes->notes(), c.notesAfter);
        EXPECT_EQ(withNotes->uuid(), uuid);
        EXPECT_FALSE(withNotes->marked_deleted());
        // Compares both ways: the error must appear where it is expected and be absent elsewhere.
        EXPECT_EQ(log.lines().join(u'\n').contains(u"Error with parsing JSON from document rep"_s), c.logsParseError);
    }
    // Policy 2: a publication without notes gets none.
    ZRGoogleDriveEntry document = entry(u"d"_s, u"Same"_s, ZRGoogleDrivePDFMIMEType);
    document.description = hostile;
    zr::drive::updateMetadataWithGoogleDoc(*withoutNotes, document);
    EXPECT_TRUE(withoutNotes->notes().isEmpty());
}

TEST_F(GoogleDriveBindingsTest, theQueriesFormatOnlyTheTableName)
{
    // The texts are compared whole, so even the run of spaces after WHERE counts. Subtype and
    // source stay as placeholders to be bound, and SyncEvent.device_id is matched with the
    // object's uuid.
    EXPECT_EQ(zr::drive::objectsMarkedDeletedWithGoogleDriveIdentifierSQL(u"Publication"_s),
        u"SELECT Publication.* FROM Publication INNER JOIN SyncEvent ON Publication.uuid = SyncEvent.device_id WHERE                      (SyncEvent.subtype = ? AND SyncEvent.source_id = ?) AND marked_deleted = 1;"_s);
    EXPECT_EQ(zr::drive::objectsWithGoogleDriveIdentifierSQL(u"Collection"_s),
        u"SELECT Collection.* FROM Collection INNER JOIN SyncEvent ON Collection.uuid = SyncEvent.device_id WHERE (SyncEvent.subtype = ? AND SyncEvent.source_id = ?);"_s);
    // An inner join would drop objects that have no SyncEvent row, and those are the ones wanted
    // here, hence the NOT IN subquery.
    EXPECT_EQ(zr::drive::objectsWithoutGoogleDriveIdentifierSQL(u"Collection"_s),
        u"SELECT Collection.* FROM Collection WHERE Collection.uuid NOT IN (SELECT device_id FROM SyncEvent WHERE (SyncEvent.subtype = ? AND SyncEvent.source_id = ?));"_s);

    const auto linked
        = zr::drive::publicationWithGoogleDoc(*publications, entry(u"linked"_s, u"Linked"_s, ZRGoogleDrivePDFMIMEType));
    const auto plain = storedPublication(u"Plain"_s, 0);
    QStringList with, without;
    for (const auto& object : zr::drive::objectsWithGoogleDriveIdentifier(*publications))
        with.append(object->uuid());
    for (const auto& object : zr::drive::objectsWithoutGoogleDriveIdentifier(*publications))
        without.append(object->uuid());
    // Exact equality also catches an object listed twice, as the join would do with two matching
    // SyncEvent rows. The lists without an identifier are only searched, so other publications in
    // the library do not matter.
    EXPECT_EQ(with, QStringList{linked->uuid()});
    EXPECT_TRUE(without.contains(plain->uuid()));
    EXPECT_FALSE(without.contains(linked->uuid()));
    EXPECT_TRUE(zr::drive::objectsMarkedDeletedWithGoogleDriveIdentifier(*publications).isEmpty());
}

TEST_F(GoogleDriveBindingsTest, theEntityTagDecidesWhetherAnObjectIsUpToDate)
{
    const auto publication = storedPublication(u"Tagged"_s, 0);
    const ZRGoogleDriveEntry document = entry(u"t"_s, u"Tagged"_s, ZRGoogleDrivePDFMIMEType);
    // No tag has been stored yet, which counts as out of date.
    EXPECT_FALSE(zr::drive::isUpToDateWithGoogleDriveDocument(*publication, document));
    // The entry's version is "12", so "11" is stale and only the equal tag set next makes the
    // object up to date.
    zr::drive::setGoogleDriveETag(*publication, u"11"_s);
    EXPECT_FALSE(zr::drive::isUpToDateWithGoogleDriveDocument(*publication, document));
    zr::drive::setGoogleDriveETag(*publication, u"12"_s);
    EXPECT_TRUE(zr::drive::isUpToDateWithGoogleDriveDocument(*publication, document));
    // The tag is kept among the publication's extensible properties.
    EXPECT_EQ(publication->extensiblePropertyForKey(ZRGoogleDriveExternalPropertyKeyETag).toString(), u"12"_s);
}

TEST_F(GoogleDriveBindingsTest, aNewPublicationGetsAnUnsentEntryOfItsFilesKind)
{
    const auto publication = storedPublication(u"No file"_s, 0);
    const auto document = zr::drive::documentWithPublication(*publication);
    ASSERT_TRUE(document);
    // The identifier is empty because the publication has not been linked to any Drive file.
    EXPECT_TRUE(document->identifier.isEmpty());
    EXPECT_EQ(document->title, u"No file"_s);
    // With no file to take a kind from, the entry gets the generic type.
    EXPECT_EQ(document->mimeType, ZRGoogleDriveGenericFileMIMEType);
}

TEST_F(GoogleDriveBindingsTest, privatePublicationsWaitForTheUsersAnswer)
{
    const auto collection = syncedCollection();
    const auto open1 = storedPublication(u"Open one"_s, 0);
    const auto open2 = storedPublication(u"Open two"_s, 0);
    const auto secret = storedPublication(u"Secret"_s, 99);

    // "No": nothing of the batch is added, and the answer is remembered.
    nextAnswer = 0;
    // The private publication sits between two public ones, so a refusal has to hold back the one
    // before it as well as the one after it.
    zr::drive::addPublicationsToGoogleDriveCollection(*publications, {open1, secret, open2}, collection);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().message, u"Publication marked as private"_s);
    EXPECT_EQ(asked.first().key, ZRGoogleDriveSharePrivateDocumentsQuestionKey);
    EXPECT_EQ(asked.first().informative,
        u"1 of the publications you are trying to add to a Google Drive synced collection 'Shared' have been marked as private. Are you sure you wish to add these publications to the Google Drive synced collection \"Shared\"? Other Google Drive users invited to the collection will be able to see the documents."_s);
    EXPECT_TRUE(membersOf(collection).isEmpty());
    EXPECT_TRUE(defaults->boolForKey(ZRGoogleDriveSuppressSharingPrivateDocumentsKey));

    // A later batch: the public ones go in, the private one stays out, unasked.
    zr::test::LogCapture log;
    // The remembered refusal now answers in place of the question: asked stays at 1, open1 goes
    // in, and secret is left out with a log line.
    zr::drive::addPublicationsToGoogleDriveCollection(*publications, {open1, secret}, collection);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(membersOf(collection), QStringList{open1->uuid()});
    EXPECT_TRUE(log.lines().join(u'\n').contains(u"private publications"_s));
}

TEST_F(GoogleDriveBindingsTest, aYesOrAnUnsyncedCollectionAddsTheWholeBatch)
{
    const auto secret = storedPublication(u"Secret"_s, 99);
    const auto open = storedPublication(u"Open"_s, 0);

    // It has a folder identifier but syncing is off, so even a publication with privacy level 99
    // goes in without a question.
    const auto unsynced = syncedCollection(true);
    zr::drive::addPublicationsToGoogleDriveCollection(*publications, {secret, open}, unsynced);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(membersOf(unsynced).size(), 2);

    const auto synced = syncedCollection();
    nextAnswer = 1;
    zr::drive::addPublicationsToGoogleDriveCollection(*publications, {secret}, synced);
    ASSERT_EQ(asked.size(), 1);
    // One publication is private here, as in the batch of three in the previous test, yet this
    // text gives its title instead of a count. The number of private ones is therefore not what
    // picks the wording.
    EXPECT_EQ(asked.first().informative,
        u"The publication 'Secret' you are trying to add to a Google Drive synced collection 'Shared' has been marked as private. Are you sure you wish to add it to the collection? Other Google Drive users invited to the collection will be able to see the document."_s);
    EXPECT_EQ(membersOf(synced), QStringList{secret->uuid()});
    // Unlike a "No", a "Yes" is not remembered: the key keeps the false that SetUp gave it.
    EXPECT_FALSE(defaults->boolForKey(ZRGoogleDriveSuppressSharingPrivateDocumentsKey));
}

} // namespace
