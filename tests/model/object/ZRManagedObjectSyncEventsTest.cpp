/*
 * Tests how a managed object keeps identifiers given by outside services, and how a list of
 * objects travels through a pasteboard archive. The identifier tests call the same accessors on a
 * temporary object, whose values live in the object itself, and on a stored one, which goes
 * through a fake sync controller whose records and read counter are then inspected. The pasteboard
 * tests write objects to a binary keyed archive, read them back against a queue store, and then
 * feed hand-built archives to the same reader. Both fixtures register the test entities once per
 * suite and set up their coordinator again for each test.
 */
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/model/object/ObjectTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::storage;
using namespace zr::test::object;

namespace {

const QString publisher = QStringLiteral("com.halvorsek.tomely2.publisher");
const QString crossref = QStringLiteral("com.halvorsek.tomely2.importer.crossref");
const QString pubmed = QStringLiteral("gov.nih.nlm.ncbi.pubmed");

// Builds the map in which the list getters report one identifier, so that whole lists can be
// compared, order included.
QVariantMap entry(const QString& source, const QString& value)
{
    return {{QStringLiteral("source_id"), source}, {QStringLiteral("remote_id"), value}};
}

// The null database pointer is what makes the record temporary: there is no store behind it to
// save to or to reach a sync controller through.
std::shared_ptr<ZRManagedObject> temporaryRecord()
{
    return ZRManagedObject::newObject(ZRRecord::staticClass(), std::shared_ptr<ZRSQLiteDatabase>());
}

class OutsideIdentifiers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestEntities(); }
    void SetUp() override
    {
        coordinator = coordinatorWithTestTables();
        // Installed in the coordinator that the tests save their objects to, so identifier calls
        // of those objects show up in the fake's records and read counter.
        sync = FakeSyncController::installedIn(coordinator);
    }

    std::shared_ptr<TestStoreCoordinator> coordinator;
    std::shared_ptr<FakeSyncController> sync;
};

TEST_F(OutsideIdentifiers, TemporaryObjectKeepsThemInItsExtensibleProperties)
{
    auto object = temporaryRecord();
    // A null string means removal. With no dictionary there yet, the call must not create an empty
    // one.
    object->setExternalURL(QString(), publisher);
    EXPECT_FALSE(object->hasExtensibleProperties()) << "removing from no dictionary changes nothing";

    object->setExternalURL(QStringLiteral("https://example.org/1"), publisher);
    object->setRepositoryID(QStringLiteral("123"), pubmed);
    EXPECT_EQ(object->externalURLForSource(publisher), QStringLiteral("https://example.org/1"));
    EXPECT_EQ(object->externalURLs(), QList<QVariantMap>{entry(publisher, QStringLiteral("https://example.org/1"))});
    EXPECT_EQ(object->tempURLDict(), (QVariantMap{{publisher, QStringLiteral("https://example.org/1")}}));
    EXPECT_EQ(object->repositoryIDForSource(pubmed), QStringLiteral("123"));
    // The kinds of identifier are kept apart: a URL and a repository ID have been set, and the
    // list of external IDs is still empty.
    EXPECT_TRUE(object->externalIDs().isEmpty());

    object->setExternalURL(QString(), publisher);
    EXPECT_TRUE(object->externalURLForSource(publisher).isEmpty());
    EXPECT_TRUE(object->externalURLs().isEmpty());
    EXPECT_EQ(sync->records().size(), 0) << "a temporary object has no sync controller";
}

TEST_F(OutsideIdentifiers, StoredObjectAsksTheSyncControllerOnceUntilAWrite)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator);
    // Two records share one source. The getter for a single source answers with the first, while
    // the list keeps both.
    sync->add(object->uuid(), FakeSyncController::ExternalID, crossref, QStringLiteral("first"));
    sync->add(object->uuid(), FakeSyncController::ExternalID, crossref, QStringLiteral("second"));
    EXPECT_EQ(object->externalIDForSource(crossref), QStringLiteral("first"));
    // Taken after the first query has filled the cache, so the list request below must get by
    // without another read.
    const int reads = sync->reads();
    EXPECT_EQ(object->externalIDs().size(), 2);
    EXPECT_EQ(sync->reads(), reads) << "cached";

    object->setExternalID(QStringLiteral("third"), pubmed);
    EXPECT_EQ(sync->records().last().value, QStringLiteral("third"));
    EXPECT_EQ(object->externalIDForSource(pubmed), QStringLiteral("third")) << "the write clears the cache";
    // A stored object hands the write to the sync controller and leaves its own extensible
    // properties untouched.
    EXPECT_FALSE(object->hasExtensibleProperties());

    object->clearCaches();
    object->externalIDs();
    // One read came from the pubmed query after the write had cleared the cache, the other from
    // the list request after clearCaches(), which makes two.
    EXPECT_EQ(sync->reads(), reads + 2);
}

TEST_F(OutsideIdentifiers, ExportListsTheTemporaryEntriesFirst)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator);
    sync->add(object->uuid(), FakeSyncController::ExternalID, crossref, QStringLiteral("stored"));
    // From here on both places hold an entry. The plain getter stops at the dictionary, while the
    // export getter joins the two, dictionary first.
    object->setTempPropertyDict({{pubmed, QStringLiteral("temporary")}});
    EXPECT_EQ(object->externalIDs(), QList<QVariantMap>{entry(pubmed, QStringLiteral("temporary"))})
        << "a stored object that still has its dictionary answers from it";
    EXPECT_EQ(object->exportGetExternalIDs(),
        (QList<QVariantMap>{entry(pubmed, QStringLiteral("temporary")), entry(crossref, QStringLiteral("stored"))}));
    EXPECT_TRUE(object->exportGetRepositoryIDs().isEmpty());
}

TEST_F(OutsideIdentifiers, OnlineServiceIdentifierOfStoredAndTemporaryObjects)
{
    auto stored = savedObject(ZRRecord::staticClass(), coordinator);
    // The entity name is put in front for the sync record, so 5521 is kept as Record.5521, and the
    // getter takes it off again. The caches are cleared below so that the second read has to start
    // from the record.
    stored->setQorvaID(QStringLiteral("5521"));
    EXPECT_EQ(sync->records().last().value, QStringLiteral("Record.5521"));
    EXPECT_EQ(stored->qorvaID(), QStringLiteral("5521"));
    stored->clearCaches();
    EXPECT_EQ(stored->qorvaID(), QStringLiteral("5521")) << "read back without the entity prefix";

    auto temporary = temporaryRecord();
    EXPECT_TRUE(temporary->qorvaID().isEmpty());
    temporary->setQorvaID(QStringLiteral("5521"));
    // A temporary object gives back the text as it lies in its dictionary, so a caller gets
    // Record.5521 here but 5521 from a stored object.
    EXPECT_EQ(temporary->qorvaID(), QStringLiteral("Record.5521"));
    EXPECT_EQ(
        temporary->tempPropertyDict().value(QStringLiteral("qorva_id")).toString(), QStringLiteral("Record.5521"));
    temporary->setQorvaID(QString());
    EXPECT_TRUE(temporary->qorvaID().isEmpty());
    EXPECT_FALSE(temporary->tempPropertyDict().contains(QStringLiteral("qorva_id")));

    temporary->setTomelyOnlineUUID(QStringLiteral("PUBLIC-1"));
    EXPECT_EQ(temporary->tomelyOnlineUUID(), QStringLiteral("PUBLIC-1"));
    EXPECT_EQ(
        temporary->extensiblePropertyForKey(QStringLiteral("public_uuid")).toString(), QStringLiteral("PUBLIC-1"));
}

TEST_F(OutsideIdentifiers, RecordURIRoundTrip)
{
    auto stored = savedObject(ZRRecord::staticClass(), coordinator);
    // The entity name becomes the host of the URI. Hosts are lower case, so Record turns into
    // record, and the comparison of the parsed host has to use toLower().
    const QUrl uri = stored->managedObjectURI();
    EXPECT_EQ(uri.toString(), QStringLiteral("tomely3://record/uuid/") + stored->uuid());
    EXPECT_EQ(stored->managedObjectURL(), uri);

    const QUrl parsed(uri.toString());
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed, uri);
    EXPECT_EQ(parsed.scheme(), QStringLiteral("tomely3"));
    EXPECT_EQ(parsed.host(), stored->entityName().toLower());
    EXPECT_EQ(parsed.path(), QStringLiteral("/uuid/") + stored->uuid());

    auto temporary = temporaryRecord();
    // The path begins with /uuid/, which is 6 characters long, so mid(6) leaves the bare uuid.
    EXPECT_EQ(QUrl(temporary->managedObjectURI().toString()).path().mid(6), temporary->uuid());
}

// --- Pasteboard form

// A stored object of the "FetchEvent" table, one of the entities the
// pasteboard form names.
class ZRFetchEvent : public TestEntity<ZRFetchEvent> {
public:
    // The description is built at the first call and the same object is returned afterwards, so
    // the class unregistered at the end of the suite is the very one registered at its start.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass fetchEventClass([] {
            ZRManagedObjectClass::Description d;
            d.className = QStringLiteral("ZRFetchEvent");
            d.entityName = QStringLiteral("FetchEvent");
            d.superclass = &ZRManagedObject::staticClass();
            d.factory = [] { return std::make_shared<ZRFetchEvent>(); };
            return d;
        }());
        return fetchEventClass;
    }
};

// A keyed archive of an array whose elements are the given objects.
QByteArray keyedArchive(const QVariantList& elements, const QString& arrayClass = QStringLiteral("NSArray"))
{
    // Entries of a keyed archive refer to each other by their position in $objects, wrapped in a
    // dictionary with this one key.
    const auto uid = [](qint64 index) { return QVariantMap{{QStringLiteral("CF$UID"), index}}; };
    // Position 0 is taken by $null, and position 1 is reserved for the array, which can be filled
    // in only when its references and class index are known. Two elements thus get positions 2 and
    // 3, and the class entry gets 4.
    QVariantList objects{QStringLiteral("$null"), QVariant()};
    QVariantList references;
    for (const QVariant& element : elements) {
        // The reference is made before the element is appended, because size() is then the
        // position the element is about to take.
        references.append(uid(objects.size()));
        objects.append(element);
    }
    const qint64 classIndex = objects.size();
    objects.append(QVariantMap{{QStringLiteral("$classname"), arrayClass},
        {QStringLiteral("$classes"), QVariantList{arrayClass, QStringLiteral("NSObject")}}});
    objects[1] = QVariantMap{{QStringLiteral("NS.objects"), references}, {QStringLiteral("$class"), uid(classIndex)}};
    return ZRPropertyList::write(QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                                     {QStringLiteral("$version"), qint64(100000)},
                                     {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(1)}}},
                                     {QStringLiteral("$objects"), objects}},
        ZRPropertyList::Format::Binary);
}

class PasteboardForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerTestEntities();
        // Another fetch-event class may be registered; it comes back afterwards.
        previous = ZRManagedObjectClass::classNamed(QStringLiteral("ZRFetchEvent"));
        // Comes after the lookup: registering first would make previous point to the test class,
        // and the tear-down would restore the wrong one.
        ZRManagedObjectClass::registerClass(ZRFetchEvent::staticClass());
    }
    static void TearDownTestSuite()
    {
        ZRManagedObjectClass::unregisterClass(ZRFetchEvent::staticClass());
        if (previous)
            ZRManagedObjectClass::registerClass(*previous);
    }
    void SetUp() override
    {
        queue = coordinatorWithModel(QStringLiteral("Tomely-QueueEvent"), QStringLiteral("queue.db"));
        event = savedObject(ZRQueueEvent::staticClass(), queue);
        fetch = savedObject(ZRFetchEvent::staticClass(), queue);
    }

    QList<std::shared_ptr<ZRManagedObject>> read(const QByteArray& data)
    {
        return ZRManagedObject::managedObjectsForPasteboardRepresentation(data, queue);
    }

    // Static because the suite-level functions run without a fixture object. It is null if no
    // class of that name was registered before.
    static inline const ZRManagedObjectClass* previous = nullptr;
    std::shared_ptr<TestStoreCoordinator> queue;
    std::shared_ptr<ZRManagedObject> event;
    std::shared_ptr<ZRManagedObject> fetch;
};

TEST_F(PasteboardForm, ObjectsComeBackInOrder)
{
    // The fetch event is passed twice, so the reader must neither merge duplicates nor group
    // objects by entity.
    const QByteArray data = ZRManagedObject::pasteboardRepresentationForManagedObjects({fetch, event, fetch});
    // Starts as XML so that the check for Binary can pass only if read() has reported the format.
    ZRPropertyList::Format format = ZRPropertyList::Format::XML;
    const QVariantMap archive = ZRPropertyList::read(data, nullptr, &format).toMap();
    EXPECT_EQ(format, ZRPropertyList::Format::Binary);
    EXPECT_EQ(archive.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));

    const auto objects = read(data);
    ASSERT_EQ(objects.size(), 3);
    EXPECT_TRUE(objects.at(0)->isEqual(*fetch));
    EXPECT_TRUE(objects.at(1)->isEqual(*event));
    EXPECT_TRUE(objects.at(2)->isEqual(*fetch));
    EXPECT_EQ(objects.at(1)->identifier(), event->identifier());
    EXPECT_EQ(&objects.at(1)->objectClass(), &ZRQueueEvent::staticClass());
}

TEST_F(PasteboardForm, UnfindableEntriesAreSkipped)
{
    // Neither of the first two has a row when the data is read: unsaved never got one, and gone
    // loses its row after the archive was written. The reader drops them and still returns event.
    auto unsaved = ZRManagedObject::newObject(ZRQueueEvent::staticClass(), queue);
    auto gone = savedObject(ZRQueueEvent::staticClass(), queue);
    const QByteArray data = ZRManagedObject::pasteboardRepresentationForManagedObjects({unsaved, gone, event});
    ASSERT_TRUE(gone->deleteObject());
    const auto objects = read(data);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_TRUE(objects.first()->isEqual(*event));

    const QString uuid = event->uuid();
    // The four strings are another entity with a valid uuid, a third component, a missing uuid,
    // and the proper form of entity name, dot and uuid. Only the last finds the object.
    const auto named = read(
        keyedArchive({QStringLiteral("Record.") + uuid, QStringLiteral("QueueEvent.") + uuid + QStringLiteral(".x"),
            QStringLiteral("QueueEvent"), QStringLiteral("QueueEvent.") + uuid}));
    ASSERT_EQ(named.size(), 1) << "other entities and other shapes name nothing";
    EXPECT_TRUE(named.first()->isEqual(*event));
}

TEST_F(PasteboardForm, DataThatIsNoKeyedArchiveOfIdentifiersGivesNothing)
{
    const QString identifier = event->identifier();
    ASSERT_EQ(read(keyedArchive({identifier})).size(), 1) << "the well-formed twin of the cases below";
    // The number case holds a valid identifier beside the 5 and still gives nothing. An element of
    // the wrong type thus rejects the whole archive, whereas an identifier that finds no object,
    // as in the test above, is merely skipped.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("not a property list")},
        {"plainArray", ZRPropertyList::write(QVariantList{identifier}, ZRPropertyList::Format::Binary)},
        {"numberInTheArray", keyedArchive({identifier, qint64(5)})},
        {"notAnArray", keyedArchive({identifier}, QStringLiteral("NSDictionary"))},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(read(c.data).isEmpty()) << c.name;
}

} // namespace
