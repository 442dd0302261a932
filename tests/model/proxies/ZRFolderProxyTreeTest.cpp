/*
 * Checks trees built from a folder on disk and matched with a library store. A test lays out files
 * under the fixture's folder, inserts collections and file records into the store with SQL, and
 * then calls scan(), which hands the folder and the store to ZRCollectionProxyTree::create. Files
 * are expected to be matched by content and folders by name and parent, so the records carry
 * digests taken from the files just copied. The last test instead fills a tree by hand and lets
 * the store decide which PDFs can be sent.
 */
#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"
#include "tests/model/proxies/ProxyTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using zr::test::LogCapture;
using zr::test::proxies::namesOf;

namespace {

// The extensions that count as documents. An rtfd is a folder on disk, so the scan must be able to
// take a folder for a document too.
const QSet<QString> documents{QStringLiteral("xml"), QStringLiteral("json"), QStringLiteral("txt"), QStringLiteral("rtfd")};

// The digest as the md5sum tool gives it.
QString md5sum(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("md5sum"), {path});
    // The output is complete only once the process has ended, so it is read after this wait.
    process.waitForFinished();
    // The tool prints the digest, spaces and the path, so the part before the first space is the
    // digest. If the tool cannot run, the result is empty.
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

void copyFixture(const QString& fixture, const QString& destination)
{
    // QFile::copy does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    ASSERT_TRUE(QFile::copy(QDir(zr::test::fixturesPath()).filePath(fixture), destination)) << fixture.toStdString();
}

class FolderProxyTreeTest : public ::testing::Test {
protected:
    // The folder name "Imported" becomes the name of the root collection; the tree itself gets the
    // different name "Imported docs" from scan().
    void SetUp() override
    {
        folder = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Imported"));
        QDir().mkpath(folder);
    }

    QString at(const QString& relative) const { return QDir(folder).filePath(relative); }

    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
    void insert(const QString& sql, const QVariantList& values)
    {
        ZRError error;
        ASSERT_TRUE(store->executeSQL(sql, values, &error)) << error.debugDescription().toStdString();
    }
    void addCollection(const QString& uuid, const QString& name, const QString& parent = {})
    {
        // An empty parent is stored as NULL, which makes a top-level collection.
        insert(QStringLiteral("INSERT INTO Collection (uuid, name, type, parent) VALUES (?, ?, 0, ?)"),
            {uuid, name, parent.isEmpty() ? QVariant() : QVariant(parent)});
    }
    // Adds a publication with one primary file, whose own uuid is derived from it: "PUB-PAPER"
    // gets "PUB-PAPER-file". Without a path the column stays NULL, and the file can be matched by
    // digest or fingerprint only.
    void addFile(const QString& publication, const QString& md5, const QString& fingerprint, const QString& path = {})
    {
        insert(QStringLiteral("INSERT INTO Publication (uuid, type, title) VALUES (?, 0, ?)"), {publication, publication});
        insert(QStringLiteral("INSERT INTO PDF (uuid, object_id, md5, fingerprint, is_primary, path) VALUES (?, ?, ?, ?, 1, ?)"),
            {publication + QStringLiteral("-file"), publication, md5, fingerprint, path.isEmpty() ? QVariant() : QVariant(path)});
    }

    std::shared_ptr<ZRCollectionProxyTree> scan(bool recursive = true)
    {
        return ZRCollectionProxyTree::create(QStringLiteral("Imported docs"), QUrl::fromLocalFile(folder), documents,
            recursive, ZRProxyLibrary::forCoordinator(store));
    }

    QString folder;
    // The store is opened while the fixture object is built, before SetUp makes the folder, so a
    // test can insert rows at once.
    std::shared_ptr<zr::test::storage::TestLibraryStore> store = zr::test::storage::openedLibrary();
};

} // namespace

TEST_F(FolderProxyTreeTest, FilesAreMatchedToLibraryFilesByContentAndFoldersByName)
{
    // Some fixtures are used twice on purpose. The feed lies under a new name and again inside
    // Doc.rtfd, and the content of unknown.txt, the same as in UPPER.XML, is never entered into
    // the library.
    copyFixture(QStringLiteral("xml/mods-record.xml"), at(QStringLiteral("paper.xml")));
    copyFixture(QStringLiteral("xml/atom-feed.xml"), at(QStringLiteral("a/b/feed renamed.xml")));
    copyFixture(QStringLiteral("records/archive-record.json"), at(QStringLiteral("a/notes.json")));
    copyFixture(QStringLiteral("xml/sru-dc-response.xml"), at(QStringLiteral("UPPER.XML")));
    copyFixture(QStringLiteral("xml/sru-dc-response.xml"), at(QStringLiteral("unknown.txt")));
    copyFixture(QStringLiteral("xml/atom-feed.xml"), at(QStringLiteral("Doc.rtfd/inner.xml")));
    // A link back up the tree ends its branch instead of the walk.
    ASSERT_EQ(::symlink("..", QFile::encodeName(at(QStringLiteral("a/loop"))).constData()), 0);

    addCollection(QStringLiteral("C-ROOT"), QStringLiteral("Imported"));
    addCollection(QStringLiteral("C-A"), QStringLiteral("a"), QStringLiteral("C-ROOT"));
    // The name fits the folder a/b, but this collection is not a child of C-A, so it must not be
    // taken for it.
    addCollection(QStringLiteral("C-ELSEWHERE"), QStringLiteral("b"));
    const QString paperMD5 = md5sum(at(QStringLiteral("paper.xml")));
    // An md5 digest has 32 hexadecimal digits. Stopping here keeps a failed md5sum call from
    // filling the records below with empty digests.
    ASSERT_EQ(paperMD5.size(), 32);
    // The same content named by the fingerprint of another publication: the
    // digest wins.
    addFile(QStringLiteral("PUB-BY-FINGERPRINT-ONLY"), QStringLiteral("0"), paperMD5);
    addFile(QStringLiteral("PUB-PAPER"), paperMD5, QStringLiteral("x"));
    addFile(QStringLiteral("PUB-FEED"), md5sum(at(QStringLiteral("a/b/feed renamed.xml"))), QStringLiteral("y"));
    // The stored digest "1" can match no file, so this publication can be found only by its
    // fingerprint.
    addFile(QStringLiteral("PUB-NOTES"), QStringLiteral("1"), zr::fingerprintAtPath(at(QStringLiteral("a/notes.json"))));

    LogCapture log;
    const auto tree = scan();
    EXPECT_EQ(tree->name(), QStringLiteral("Imported docs"));
    EXPECT_TRUE(tree->uuid().isEmpty());
    // Collections are named by their path from the scanned folder. Doc.rtfd appears here as well
    // as among the documents, while the link a/loop gets no collection.
    EXPECT_EQ(namesOf(tree->allCollections()),
        (QStringList{QStringLiteral("Imported"), QStringLiteral("Imported/Doc.rtfd"), QStringLiteral("Imported/a"),
            QStringLiteral("Imported/a/b")}));

    const auto collection = [&](const QString& name) { return tree->collectionsWithName(name).value(0); };
    EXPECT_EQ(collection(QStringLiteral("Imported"))->localUID(), QStringLiteral("C-ROOT"));
    EXPECT_EQ(collection(QStringLiteral("Imported/a"))->localUID(), QStringLiteral("C-A"));
    // A folder without a counterpart in the library still gets a local identifier, a new one and
    // not that of the collection with the same name elsewhere.
    const QString fresh = collection(QStringLiteral("Imported/a/b"))->localUID();
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, QStringLiteral("C-ELSEWHERE"));

    // Publications are named by the full path of their file. value(0) gives a null pointer when
    // there is no such name, so the same lambda can show that a file was left out.
    const auto document = [&](const QString& relative) { return tree->publicationsWithName(at(relative)).value(0); };
    struct Expected {
        const char* relative;
        const char* holder;
        const char* local;
    };
    // An empty last column means that no library file matched; the document is still in the tree
    // and in its collection.
    const Expected expected[] = {
        {"paper.xml", "Imported", "PUB-PAPER"},
        {"a/b/feed renamed.xml", "Imported/a/b", "PUB-FEED"},
        {"a/notes.json", "Imported/a", "PUB-NOTES"},
        {"unknown.txt", "Imported", ""},
        {"Doc.rtfd", "Imported", ""},
    };
    for (const Expected& e : expected) {
        const auto proxy = document(QString::fromUtf8(e.relative));
        ASSERT_TRUE(proxy) << e.relative;
        EXPECT_EQ(proxy->localUID(), QString::fromUtf8(e.local)) << e.relative;
        EXPECT_TRUE(collection(QString::fromUtf8(e.holder))->publications().contains(proxy.get())) << e.relative;
    }
    // These are exactly the five rows of the table: UPPER.XML is left out because of its
    // upper-case extension, and the file inside Doc.rtfd because the rtfd counts as one document.
    EXPECT_EQ(tree->allPublications().size(), 5);
    EXPECT_FALSE(document(QStringLiteral("UPPER.XML")));
    EXPECT_FALSE(document(QStringLiteral("Doc.rtfd/inner.xml")));
    EXPECT_TRUE(collection(QStringLiteral("Imported/Doc.rtfd"))->publications().isEmpty());
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(),
        [](const QString& line) { return line.contains(QStringLiteral("Not following the link to a folder")); }));

    // Without recursion only the top folder is read.
    const auto flat = scan(false);
    EXPECT_EQ(namesOf(flat->allCollections()), QStringList{QStringLiteral("Imported")});
    // The three are paper.xml, unknown.txt and Doc.rtfd, the documents lying directly in the top
    // folder.
    EXPECT_EQ(flat->allPublications().size(), 3);
}

TEST_F(FolderProxyTreeTest, AnEmptyFolderOrAnAmbiguousNameLeavesTheRootAloneAndUnmatched)
{
    // Two top-level collections share the name of the folder. Neither can be preferred, so the
    // root must stay without an identifier.
    addCollection(QStringLiteral("C-1"), QStringLiteral("Imported"));
    addCollection(QStringLiteral("C-2"), QStringLiteral("Imported"));
    const auto tree = scan();
    ASSERT_EQ(tree->rootNodes().size(), 1);
    EXPECT_EQ(tree->rootNodes().first()->name(), QStringLiteral("Imported"));
    EXPECT_TRUE(tree->rootNodes().first()->localUID().isEmpty());
    EXPECT_EQ(tree->allCollections().size(), 1);
    EXPECT_TRUE(tree->allPublications().isEmpty());
}

TEST_F(FolderProxyTreeTest, AnUnreadableFolderEndsItsBranchWithANote)
{
    // The superuser can read a folder whatever its permissions say, so the scan would not fail
    // there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for the superuser";
    copyFixture(QStringLiteral("xml/mods-record.xml"), at(QStringLiteral("locked/inside.xml")));
    // The permissions go only after the file has been copied in, because nothing could be written
    // there afterwards.
    QFile::setPermissions(at(QStringLiteral("locked")), QFileDevice::Permissions());
    LogCapture log;
    const auto tree = scan();
    // The permissions come back before the checks, so the folder is usable again even if one of
    // them fails.
    QFile::setPermissions(at(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder itself keeps its collection; only its content is absent.
    EXPECT_EQ(tree->collectionsWithName(QStringLiteral("Imported/locked")).size(), 1);
    EXPECT_TRUE(tree->allPublications().isEmpty());
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("Cannot read the folder")));
}

TEST_F(FolderProxyTreeTest, TheLibrarySaysWhichPDFsCanBeSentAndWhichPublicationsExist)
{
    copyFixture(QStringLiteral("xml/mods-record.xml"), at(QStringLiteral("kept.xml")));
    copyFixture(QStringLiteral("xml/atom-feed.xml"), at(QStringLiteral("edited.xml")));
    addFile(QStringLiteral("PUB-KEPT"), md5sum(at(QStringLiteral("kept.xml"))), QString(), at(QStringLiteral("kept.xml")));
    // The record has the digest of kept.xml but the path of edited.xml, so it looks like a file
    // that changed after it was recorded.
    addFile(QStringLiteral("PUB-EDITED"), md5sum(at(QStringLiteral("kept.xml"))), QString(), at(QStringLiteral("edited.xml")));
    // No file lies at this path, so there is nothing to send although the record exists.
    addFile(QStringLiteral("PUB-GONE"), QStringLiteral("0"), QString(), at(QStringLiteral("gone.xml")));

    const auto tree = ZRCollectionProxyTree::create();
    tree->setLibrary(ZRProxyLibrary::forCoordinator(store));
    // Giving the tree the identifier of the store marks it as a tree of this library, on which the
    // note about unknown local identifiers below depends.
    tree->setUuid(store->localID());
    for (const QString& uuid : {QStringLiteral("PUB-KEPT"), QStringLiteral("PUB-EDITED"), QStringLiteral("PUB-GONE")}) {
        const auto proxy = tree->addPublication(uuid, uuid, {});
        proxy->setShouldSend(true);
        proxy->setShouldSendPDF(true);
    }
    EXPECT_EQ(namesOf(tree->publicationsToSendPDFsFor()), QStringList{QStringLiteral("PUB-KEPT")});

    // A tree of this library notes a local identifier no publication has.
    const auto proxy = tree->addPublication(QStringLiteral("new"), {}, QStringLiteral("REMOTE"));
    {
        LogCapture log;
        proxy->setLocalUID(QStringLiteral("PUB-KEPT-2"));
        EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("non-existent local UID 'PUB-KEPT-2'")));
    }
    LogCapture log;
    // PUB-GONE has lost its file, but its publication is in the store, and the note asks only
    // about the publication.
    proxy->setLocalUID(QStringLiteral("PUB-GONE"));
    EXPECT_FALSE(log.lines().join(u'\n').contains(QStringLiteral("non-existent local UID")));
}
