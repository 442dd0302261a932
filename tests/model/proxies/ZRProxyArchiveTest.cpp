/*
 * Writes collection trees and single proxies as keyed archives and reads them back with
 * ZRProxyArchive. Sound archives are compared by shape, flags, identifiers, parent links and
 * registration counts. Damaged ones are made by changing the object table of a sound archive, with
 * find locating an entry and uid building a reference to another, and must be refused with the
 * expected error code. The last test feeds mutated archives to the reader and walks whatever tree
 * comes out.
 */
#include "ZRFoundation/model/proxies/ZRProxyArchive.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/model/proxies/ProxyTestSupport.h"
#include "tests/support/Mutator.h"

#include <QMap>

#include <gtest/gtest.h>

#include <random>

using zr::test::proxies::namesOf;
using zr::test::proxies::shapeOf;

namespace {

using Collection = std::shared_ptr<ZRCollectionProxy>;

// A tree the size of a real library: 20 roots with three levels below them
// (300 collections), 3,000 publications each filed in one to three
// collections, identifiers on both sides for some, flags and types mixed.
// Every tenth collection below a root has no local identifier; so has every
// fifth root.
std::shared_ptr<ZRCollectionProxyTree> libraryTree()
{
    // The fixed seed files the publications the same way on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    ZRCollectionProxy::List roots;
    QList<Collection> all;
    int number = 0;
    // The running number goes into the name, so names are unique and a collection can be found
    // again by name after reading. One root brings 1 + 2 + 6 + 6 = 15 collections, and 20 roots
    // make 300.
    const auto make = [&](bool root) {
        const int n = number++;
        const bool withLocal = root ? n % 5 != 0 : n % 10 != 0;
        auto proxy = ZRCollectionProxy::create(QStringLiteral("Collection %1").arg(n),
            withLocal ? QStringLiteral("L-%1").arg(n) : QString(), n % 3 == 0 ? QStringLiteral("R-%1").arg(n) : QString());
        // The test for 7 comes first, so number 77 is smart and not other; numbers divisible by
        // neither 7 nor 11 keep type 0.
        proxy->setType(n % 7 == 0 ? ZRCollectionProxyTypeSmart : n % 11 == 0 ? ZRCollectionProxyTypeOther : 0);
        proxy->setShouldSend(n % 2 == 0);
        proxy->setIsMerged(n % 4 == 0);
        proxy->setIsChanged(n % 6 == 0);
        all.append(proxy);
        return proxy;
    };
    for (int r = 0; r < 20; ++r) {
        auto root = make(true);
        ZRCollectionProxy::List level1;
        for (int a = 0; a < 2; ++a) {
            auto child = make(false);
            ZRCollectionProxy::List level2;
            for (int b = 0; b < 3; ++b) {
                auto grandchild = make(false);
                grandchild->setChildren({make(false)});
                level2.append(grandchild);
            }
            child->setChildren(level2);
            level1.append(child);
        }
        root->setChildren(level1);
        roots.append(root);
    }
    for (int p = 0; p < 3000; ++p) {
        auto publication = ZRPublicationProxy::create(QStringLiteral("Author %1 (2020)").arg(p),
            QStringLiteral("P-%1").arg(p), p % 4 == 0 ? QStringLiteral("Q-%1").arg(p) : QString());
        publication->setShouldSend(p % 2 == 0);
        publication->setShouldSendPDF(p % 3 == 0);
        publication->setShouldReceivePDF(p % 5 == 0);
        // One to three draws, which may hit the same collection twice; the set then keeps one
        // entry, so a publication can end up in fewer collections than it had draws.
        const int holders = int(random() % 3) + 1;
        for (int h = 0; h < holders; ++h) {
            const Collection& holder = all[qsizetype(random() % all.size())];
            // The set is taken out as a copy, so the insertion counts only once the whole set is
            // assigned back.
            ZRPublicationProxySet members = holder->publications();
            members.insert(publication);
            holder->setPublications(members);
        }
    }
    // The tree's name and identifier are given here so that the round trip can show that the
    // archive leaves them out.
    return ZRCollectionProxyTree::create(roots, QStringLiteral("Library"), QStringLiteral("device"));
}

// Everything an archive keeps of a collection, with its parent's and its
// publications' identifiers.
QString picture(const Collection& collection, bool withLocal)
{
    // One string for each publication, the three flags as digits at its end. Publication 3 of
    // libraryTree gives "Author 3 (2020)/P-3//010": no remote identifier, and only the PDF sending
    // flag set.
    QStringList members;
    for (const auto& p : collection->publications())
        members.append(QStringLiteral("%1/%2/%3/%4%5%6")
                           .arg(p->name(), p->localUID(), p->remoteUID())
                           .arg(int(p->shouldSend()))
                           .arg(int(p->shouldSendPDF()))
                           .arg(int(p->shouldReceivePDF())));
    // A set has no fixed order, so without sorting two equal collections could give different
    // pictures.
    members.sort();
    const auto parent = collection->parent();
    return QStringList{collection->name(), withLocal ? collection->localUID() : QString(), collection->remoteUID(),
        QString::number(collection->type()), QString::number(collection->shouldSend()),
        QString::number(collection->isMerged()), QString::number(collection->isChanged()),
        parent ? parent->name() : QStringLiteral("-"), members.join(u',')}
        .join(u'|');
}

QStringList pictures(const ZRCollectionProxyTree& tree, bool withLocal)
{
    QStringList all;
    // Without withLocal, an identifier enters the picture only if it starts with L, as those from
    // libraryTree do. One made up while reading is left blank, so its collection still matches the
    // written one that had none.
    for (const auto& collection : tree.allCollections())
        all.append(picture(collection, withLocal || collection->localUID().startsWith(u'L')));
    all.sort();
    return all;
}

std::optional<ZRProxyArchive::Contents> readBack(const QByteArray& data, ZRError* error = nullptr)
{
    return ZRProxyArchive::unarchive(data, error);
}

// The archive's property list changed by `edit` and written again.
QByteArray edited(const QByteArray& data, const std::function<void(QVariantList& objects)>& edit)
{
    // References in the archive are positions in the object table. An edit may therefore replace
    // an entry or append one, but removing or inserting in the middle would redirect the
    // references to everything after it.
    QVariantMap archive = ZRPropertyList::read(data).toMap();
    QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    edit(objects);
    // The table was taken out as a copy and has to be put back before writing.
    archive.insert(QStringLiteral("$objects"), objects);
    return ZRPropertyList::write(archive, ZRPropertyList::Format::Binary);
}

QString classOf(const QVariantList& objects, const QVariant& object)
{
    // Follows the object's class reference to the class entry. An object without one yields index
    // 0, which holds the null placeholder in a keyed archive, so 0 and positions past the end give
    // an empty name.
    const qint64 index = object.toMap().value(QStringLiteral("$class")).toMap().value(QStringLiteral("CF$UID")).toLongLong();
    return index > 0 && index < objects.size() ? objects[index].toMap().value(QStringLiteral("$classname")).toString()
                                                : QString();
}

// The object number of the first object of the class that `accept` takes.
qsizetype find(const QVariantList& objects, const QString& className,
    const std::function<bool(const QVariantMap&)>& accept = [](const QVariantMap&) { return true; })
{
    // Scans in table order and gives -1 when nothing matches. Callers index the table with the
    // result directly, so the class they ask for must be present.
    for (qsizetype i = 0; i < objects.size(); ++i)
        if (classOf(objects, objects[i]) == className && accept(objects[i].toMap()))
            return i;
    return -1;
}

// Builds a reference in the one-key form that classOf takes apart, so an edited entry can point at
// any position, even one that does not exist.
QVariantMap uid(qint64 index)
{
    return QVariantMap{{QStringLiteral("CF$UID"), index}};
}

} // namespace

TEST(ZRProxyArchiveTest, ALibraryTreeComesBackWithItsStructureIdentifiersAndFlags)
{
    const auto tree = libraryTree();
    ASSERT_EQ(tree->allCollections().size(), 300);
    const QByteArray data = ZRProxyArchive::archivedData(tree);
    ASSERT_FALSE(data.isEmpty());
    ZRError error;
    const auto contents = readBack(data, &error);
    ASSERT_TRUE(contents) << error.debugDescription().toStdString();
    const auto& read = contents->tree;
    ASSERT_TRUE(read);
    // The tree was created with a name and an identifier, but neither is part of what is read
    // back.
    EXPECT_TRUE(read->name().isEmpty());
    EXPECT_TRUE(read->uuid().isEmpty());
    EXPECT_EQ(shapeOf(*read), shapeOf(*tree));
    // Local identifiers are compared where they were written; the others are
    // fresh below the roots and absent on roots.
    const QStringList written = pictures(*tree, false);
    const QStringList readBackPictures = pictures(*read, false);
    // The set difference names each lost or altered collection instead of printing two lists of
    // 300. It ignores surplus and repeated pictures, which is why the sizes are compared as well.
    for (const QString& missing : QSet<QString>(written.cbegin(), written.cend()) - QSet<QString>(readBackPictures.cbegin(), readBackPictures.cend()))
        ADD_FAILURE() << "not read back: " << missing.toStdString();
    EXPECT_EQ(readBackPictures.size(), written.size());
    for (const auto& collection : read->allCollections()) {
        const bool root = read->rootNodes().contains(collection);
        if (root) {
            // Names are unique in this tree, so the first match is the collection that was
            // written.
            EXPECT_EQ(collection->localUID(), tree->collectionsWithName(collection->name()).first()->localUID());
        } else {
            // Below a root a missing local identifier is filled in while reading, so none may be
            // empty here, even where none was written.
            EXPECT_FALSE(collection->localUID().isEmpty()) << collection->name().toStdString();
        }
        // Neither the tree nor the parent may be left unset by the reader; both must be the very
        // objects it returned.
        EXPECT_EQ(collection->tree(), read);
        for (const auto& child : collection->children())
            EXPECT_EQ(child->parent(), collection);
        // A root may have no local identifier, and then there is nothing to look it up by.
        if (!collection->localUID().isEmpty()) {
            EXPECT_EQ(read->collectionWithLocalUID(collection->localUID()), collection);
        }
    }
    // A publication is one object wherever it is filed, counted once per
    // collection holding it and once more per such collection below a root.
    EXPECT_EQ(read->allPublications().size(), tree->allPublications().size());
    for (const auto& publication : read->allPublications()) {
        ASSERT_EQ(read->publicationWithLocalUID(publication->localUID()), publication);
        // Held by one root and by one collection below a root, a publication is expected to count
        // 1 + 2 = 3.
        qint64 expected = 0;
        for (const auto& holder : read->collectionsWithPublication(*publication))
            expected += read->rootNodes().contains(holder) ? 1 : 2;
        EXPECT_EQ(publication->registrationCount(), expected);
    }
}

// The smallest case of the counting rule: the root adds 1 and the child below it adds 2. It also
// shows that a missing local identifier is filled in for the child but stays empty for the root.
TEST(ZRProxyArchiveTest, APublicationInARootAndItsChildIsOneObjectCountedThreeTimes)
{
    const auto shared = ZRPublicationProxy::create(QStringLiteral("P"), QStringLiteral("PL"));
    auto child = ZRCollectionProxy::create(QStringLiteral("Child"));
    child->setPublications({shared});
    auto root = ZRCollectionProxy::create(QStringLiteral("Root"));
    root->setChildren({child});
    root->setPublications({shared});
    const auto tree = ZRCollectionProxyTree::create({root});

    const auto contents = readBack(ZRProxyArchive::archivedData(tree));
    ASSERT_TRUE(contents);
    const auto readRoot = contents->tree->rootNodes().first();
    const auto readChild = readRoot->children().first();
    ASSERT_EQ(readRoot->publications().size(), 1);
    const auto p = readRoot->publications().values().first();
    EXPECT_TRUE(readChild->publications().contains(p.get()));
    EXPECT_EQ(p->registrationCount(), 3);
    EXPECT_TRUE(readRoot->localUID().isEmpty());
    EXPECT_FALSE(readChild->localUID().isEmpty());
}

TEST(ZRProxyArchiveTest, AProxyOfATreeBringsTheTreeAndALooseProxyNone)
{
    const auto inner = ZRCollectionProxy::create(QStringLiteral("Inner"));
    auto root = ZRCollectionProxy::create(QStringLiteral("Root"), QStringLiteral("UR"));
    root->setChildren({inner});
    const auto tree = ZRCollectionProxyTree::create({root});
    // The publication is added to the tree first and then filed in the root, so the archive
    // written from it has a tree to bring along.
    const auto p = tree->addPublication(QStringLiteral("P"), QStringLiteral("PL"), {});
    root->addPublication(p);

    const auto fromPublication = readBack(ZRProxyArchive::archivedData(p));
    ASSERT_TRUE(fromPublication);
    ASSERT_TRUE(fromPublication->publication);
    ASSERT_TRUE(fromPublication->tree);
    // The publication and the tree come back as separate results but have to belong together, not
    // be two unrelated copies.
    EXPECT_EQ(fromPublication->publication->tree(), fromPublication->tree);
    EXPECT_EQ(shapeOf(*fromPublication->tree), QStringLiteral("Root[Inner]"));

    // Written without a tree: children get their parent, nothing else.
    auto loose = ZRCollectionProxy::create(QStringLiteral("Loose"));
    loose->setChildren({ZRCollectionProxy::create(QStringLiteral("Below"))});
    const auto fromLoose = readBack(ZRProxyArchive::archivedData(loose));
    ASSERT_TRUE(fromLoose);
    EXPECT_FALSE(fromLoose->tree);
    const auto below = fromLoose->collection->children().first();
    EXPECT_EQ(below->parent(), fromLoose->collection);
    EXPECT_EQ(below->tree(), nullptr);
    // With no tree the child gets no generated identifier, unlike a child read as part of one.
    EXPECT_TRUE(below->localUID().isEmpty());
}

TEST(ZRProxyArchiveTest, MissingValuesReadAsDefaults)
{
    // Each value removed below is first set to something other than its default, so a reader that
    // kept it would be noticed.
    auto root = ZRCollectionProxy::create(QStringLiteral("Root"), QStringLiteral("UR"));
    root->setType(ZRCollectionProxyTypeSmart);
    root->setShouldSend(true);
    root->setChildren({ZRCollectionProxy::create(QStringLiteral("Child"))});
    root->setPublications({ZRPublicationProxy::create(QStringLiteral("P"))});
    const QByteArray data = edited(ZRProxyArchive::archivedData(ZRCollectionProxyTree::create({root})), [](QVariantList& objects) {
        // Only the root has both a local identifier and the smart type, which the archive stores
        // as 5; the child has neither, so the edit cannot land on it.
        const qsizetype at = find(objects, QStringLiteral("ZRCollectionProxy"),
            [](const QVariantMap& object) { return object.contains(QStringLiteral("localUID")) && object.value(QStringLiteral("type")).toLongLong() == 5; });
        QVariantMap object = objects[at].toMap();
        for (const char* key : {"children", "publications", "type", "shouldSend"})
            object.remove(QString::fromLatin1(key));
        objects[at] = object;
    });
    const auto contents = readBack(data);
    ASSERT_TRUE(contents);
    const auto readRoot = contents->tree->rootNodes().first();
    EXPECT_EQ(readRoot->childCount(), 0);
    EXPECT_TRUE(readRoot->publications().isEmpty());
    EXPECT_EQ(readRoot->type(), 0);
    EXPECT_FALSE(readRoot->shouldSend());
    // The identifier was left in place, which shows that the object with the missing keys is the
    // one being checked and that the rest of it was still read.
    EXPECT_EQ(readRoot->localUID(), QStringLiteral("UR"));
}

TEST(ZRProxyArchiveTest, HostileArchivesAreRefusedWithAnError)
{
    auto child = ZRCollectionProxy::create(QStringLiteral("Child"), QStringLiteral("UC"));
    auto root = ZRCollectionProxy::create(QStringLiteral("Root"), QStringLiteral("UR"));
    root->setChildren({child});
    root->setPublications({ZRPublicationProxy::create(QStringLiteral("P"))});
    // The cases below each edit their own copy of this archive, so no change carries over from one
    // to the next.
    const QByteArray good = ZRProxyArchive::archivedData(ZRCollectionProxyTree::create({root}));
    // A name is stored as a string object of its own and the collection only refers to it. The
    // position of the string is looked up first, then the collection whose name reference equals
    // it; this works because no two collections here share a name.
    const auto collectionNamed = [](const QVariantList& objects, const QString& name) {
        const qsizetype nameIndex = objects.indexOf(QVariant(name));
        return find(objects, QStringLiteral("ZRCollectionProxy"), [&](const QVariantMap& object) {
            return object.value(QStringLiteral("name")).toMap().value(QStringLiteral("CF$UID")).toLongLong() == nameIndex;
        });
    };
    // Points the children set of one collection at `members`.
    const auto setChildren = [&](QVariantList& objects, const QString& name, const QVariantList& members) {
        // This position stays valid after the append below, because new entries go to the end of
        // the table.
        const qsizetype at = collectionNamed(objects, name);
        // The new set borrows the class reference of a set already in the archive, so the reader
        // knows its class and any refusal comes from the members.
        objects.append(QVariantMap{{QStringLiteral("$class"), objects[find(objects, QStringLiteral("NSMutableSet"))].toMap().value(QStringLiteral("$class"))},
            {QStringLiteral("NS.objects"), members}});
        QVariantMap object = objects[at].toMap();
        // The set was just appended, so its number is the table size minus one.
        object.insert(QStringLiteral("children"), uid(objects.size() - 1));
        objects[at] = object;
    };
    struct Case {
        const char* what;
        QByteArray data;
        qint64 code;
    };
    const Case cases[] = {
        {"not a property list", QByteArray("hello"), ZRProxyArchive::ErrorUnreadable},
        {"not a keyed archive", ZRPropertyList::write(QVariantMap{{QStringLiteral("a"), 1}}, ZRPropertyList::Format::Binary),
            ZRProxyArchive::ErrorUnreadable},
        {"unknown class", edited(good, [](QVariantList& objects) {
             // Replaces the class entry and not the objects using it, so each publication in the
             // archive turns into an instance of a class the reader does not accept.
             for (QVariant& object : objects)
                 if (object.toMap().value(QStringLiteral("$classname")) == QStringLiteral("ZRPublicationProxy"))
                     object = QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSURL")}};
         }), ZRProxyArchive::ErrorMalformed},
        {"unknown key", edited(good, [&](QVariantList& objects) {
             const qsizetype at = collectionNamed(objects, QStringLiteral("Child"));
             QVariantMap object = objects[at].toMap();
             // The value is a plain boolean; it is the key itself that a collection does not have.
             object.insert(QStringLiteral("command"), true);
             objects[at] = object;
         }), ZRProxyArchive::ErrorMalformed},
        {"boolean of the wrong kind", edited(good, [&](QVariantList& objects) {
             const qsizetype at = collectionNamed(objects, QStringLiteral("Child"));
             QVariantMap object = objects[at].toMap();
             // A string is refused even though it could be taken to mean true.
             object.insert(QStringLiteral("shouldSend"), QStringLiteral("yes"));
             objects[at] = object;
         }), ZRProxyArchive::ErrorMalformed},
        {"type beyond 32 bits", edited(good, [&](QVariantList& objects) {
             const qsizetype at = collectionNamed(objects, QStringLiteral("Child"));
             QVariantMap object = objects[at].toMap();
             // 2 to the power of 40 is 1,099,511,627,776, which fits the 64-bit number in the
             // property list but not a 32-bit type.
             object.insert(QStringLiteral("type"), qint64(1) << 40);
             objects[at] = object;
         }), ZRProxyArchive::ErrorMalformed},
        {"dangling reference", edited(good, [&](QVariantList& objects) {
             const qsizetype at = collectionNamed(objects, QStringLiteral("Child"));
             QVariantMap object = objects[at].toMap();
             // Far beyond the end of this small table, so the reference leads to no object.
             object.insert(QStringLiteral("name"), uid(99999));
             objects[at] = object;
         }), ZRProxyArchive::ErrorMalformed},
        {"a collection below itself", edited(good, [&](QVariantList& objects) {
             // The references are all valid here and the classes known; only the shape is wrong,
             // hence the different error code.
             setChildren(objects, QStringLiteral("Child"), {uid(collectionNamed(objects, QStringLiteral("Child")))});
         }), ZRProxyArchive::ErrorShape},
        {"a cycle through two collections", edited(good, [&](QVariantList& objects) {
             // Root already holds Child, so this closes the loop Root, Child, Root, which a check
             // for direct self-reference would miss.
             setChildren(objects, QStringLiteral("Child"), {uid(collectionNamed(objects, QStringLiteral("Root")))});
         }), ZRProxyArchive::ErrorShape},
        {"deeper than the limit", edited(good, [&](QVariantList& objects) {
             // A chain of 300 collections below Child, each the copy of Child.
             const QVariantMap childObject = objects[collectionNamed(objects, QStringLiteral("Child"))].toMap();
             const QVariant setClassRef = objects[find(objects, QStringLiteral("NSMutableSet"))].toMap().value(QStringLiteral("$class"));
             // Number of the link made last, with 0 for none yet; position 0 is the null
             // placeholder and so can't be a collection.
             qint64 below = 0;
             // Builds the chain from its deepest link upwards, since a link can only refer to an
             // entry that already has a number. The first pass adds one entry and the other 299
             // add a set and a link, 599 in all.
             for (int level = 0; level < 300; ++level) {
                 QVariantMap link = childObject;
                 // Without this the 300 links would all carry Child's local identifier, and the
                 // archive would have a second oddity besides its depth.
                 link.remove(QStringLiteral("localUID"));
                 if (below != 0) {
                     objects.append(QVariantMap{{QStringLiteral("$class"), setClassRef}, {QStringLiteral("NS.objects"), QVariantList{uid(below)}}});
                     link.insert(QStringLiteral("children"), uid(objects.size() - 1));
                 }
                 objects.append(link);
                 below = objects.size() - 1;
             }
             // Hangs the topmost link below Child, which puts the deepest one 302 levels down,
             // counting Root and Child.
             setChildren(objects, QStringLiteral("Child"), {uid(below)});
         }), ZRProxyArchive::ErrorShape},
        {"too large", QByteArray(ZRProxyArchive::maximumBytes + 1, 'x'), ZRProxyArchive::ErrorShape},
    };
    for (const Case& c : cases) {
        // A new error for each case, so a code left by the case before cannot make this one pass.
        ZRError error;
        EXPECT_FALSE(readBack(c.data, &error)) << c.what;
        EXPECT_EQ(error.domain(), ZRProxyArchiveErrorDomain) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.debugDescription().toStdString();
    }
    // The unedited archive has to be accepted, or the refusals above would prove nothing about the
    // edits.
    EXPECT_TRUE(readBack(good));
}

TEST(ZRProxyArchiveTest, MutatedArchivesNeverCrashOrHang)
{
    auto child = ZRCollectionProxy::create(QStringLiteral("Child"));
    child->setChildren({ZRCollectionProxy::create(QStringLiteral("Grandchild"), {}, QStringLiteral("R"))});
    auto root = ZRCollectionProxy::create(QStringLiteral("Root"), QStringLiteral("UR"));
    root->setChildren({child});
    // Filed in both the root and the child, so the seeds contain an object that is referred to
    // from several places.
    const auto shared = ZRPublicationProxy::create(QStringLiteral("P"), QStringLiteral("PL"));
    root->setPublications({shared, ZRPublicationProxy::create(QStringLiteral("Q"))});
    child->setPublications({shared});
    const auto tree = ZRCollectionProxyTree::create({root});
    // One seed for each kind of thing that can be archived: a tree, a publication and a
    // collection.
    const QList<QByteArray> seeds{ZRProxyArchive::archivedData(tree), ZRProxyArchive::archivedData(shared),
        ZRProxyArchive::archivedData(child)};
    qint64 readable = 0;
    zr::test::fuzzFor("proxy archive", seeds, {}, 60000, [&](const QByteArray& input, qint64) {
        // Refusing a mutated archive is a correct result, so only those that are read go on to the
        // checks.
        const auto contents = ZRProxyArchive::unarchive(input);
        if (!contents)
            return;
        ++readable;
        // Whatever was read is a finite forest the tree operations can walk.
        if (contents->tree) {
            // These calls go through the collections and publications, so a cycle or a broken link
            // that got past the reader would show here as a hang or a crash.
            contents->tree->description();
            contents->tree->unfiledPublications();
            contents->tree->copy();
        }
    });
    // Guards against a run in which nearly everything is refused and the walk is hardly tried: at
    // least three inputs, as many as there are seeds, must be readable.
    EXPECT_GE(readable, seeds.size());
}
