// Our patches between online records, applied by Debian's python-jsonpatch
// the way the online service applies them: dot paths turned into JSON
// pointers, the leading version test checked against the record's version
// plus one. The records are the record forms of real PubMed records (the
// recorded efetch answers) stored in a new library and edited there.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/online/records/OnlineRecordsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

namespace zr::test::online {
namespace {

using S = ZRTomelyOnlineSerialization;

// Collects patch cases in memory and hands them to a Python script in one JSON file. A test fills
// the table with addCase or addRecordCase and then calls runChecker, which sends whatever the
// table holds at that moment.
class OnlineRecordPatchPeer : public OnlineRecordLibrary {
protected:
    void SetUp() override
    {
        OnlineRecordLibrary::SetUp();
        authors = zr::test::controllers::controllerOf<ZRAuthorsController>(store, ZRAuthorsController::controllerClassName);
        ASSERT_TRUE(authors);
    }

    // The records of the recorded answers, each stored in the library.
    QList<std::shared_ptr<ZRPublication>> importedPubmedRecords()
    {
        // The checks in here are EXPECT and not ASSERT, because ASSERT returns without a value and
        // this method returns a list. A record that fails to import is therefore reported and left
        // out.
        QList<std::shared_ptr<ZRPublication>> stored;
        const ZRPubmedLinkOut noLinkOut;
        for (const char* name : {"efetch-pubmed1.xml", "efetch-pubmed2.xml", "efetch-pubmed4.xml", "efetch-pubmed5.xml",
                 "efetch-pubmed6.xml", "efetch-pubmed7.xml"}) {
            QFile file(zr::test::fixturesPath() + QStringLiteral("/search/pubmed/") + QString::fromLatin1(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            const auto records = ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
                ZRXMLDocument::fromData(file.readAll()), 90, ZRRepositoryIDSourcePUBMED, noLinkOut);
            EXPECT_FALSE(records.isEmpty()) << name;
            for (const auto& record : records) {
                const auto publication = publications->addPublicationToLibrary(record);
                EXPECT_TRUE(publication) << name;
                if (publication)
                    stored.append(publication);
            }
        }
        return stored;
    }

    // Passes the publications controller along, as a serialization may need one to work through.
    QJsonObject recordOf(const std::shared_ptr<ZRPublication>& publication)
    {
        return S::serializePublication(publication, publications);
    }

    // One row of the table: the record before and after the edit, the patch
    // between them for the record's next version, and the same patch moved
    // on to a record the service changed meanwhile (another version and its
    // own identifier).
    void addCase(const QString& name, const std::shared_ptr<ZRPublication>& publication,
        const std::function<void(const std::shared_ptr<ZRPublication>&)>& edit)
    {
        // The record must be taken before the edit, which changes the publication itself. Edits
        // also stay in place, so the next case for the same publication starts from the state this
        // one leaves.
        const QJsonObject before = recordOf(publication);
        edit(publication);
        addRecordCase(name, before, recordOf(publication), QStringLiteral("pub-") + publication->uuid());
    }
    void addRecordCase(const QString& name, const QJsonObject& before, const QJsonObject& after, const QString& publicUUID)
    {
        // For a record at version 4 the patch tests for 5. The newer record is then at 7 and the
        // rewritten patch tests for 8, so both pairs keep the rule of version plus one.
        const qint64 version = before.value(QStringLiteral("_version")).toInteger();
        const QJsonArray patch = S::createPatchBetween(before, after, version + 1);

        QJsonObject newer = before;
        newer.insert(QStringLiteral("_version"), version + 3);
        newer.insert(QStringLiteral("public_uuid"), publicUUID);
        // A copy is rewritten, because the table needs the patch with its first version number as
        // well.
        QJsonArray rewritten = patch;
        S::rewritePatch(rewritten, version + 4);
        // The service's own identifier is in neither before nor after, so the patch does not touch
        // it and it must still be there once the patch is applied. The _version in this expected
        // record stays that of the edited record, not that of the newer one.
        QJsonObject expectedNewer = after;
        expectedNewer.insert(QStringLiteral("public_uuid"), publicUUID);

        cases.append(QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("old"), before},
            {QStringLiteral("new"), after}, {QStringLiteral("patch"), patch}, {QStringLiteral("newer"), newer},
            {QStringLiteral("rewritten"), rewritten}, {QStringLiteral("expected_newer"), expectedNewer}});
        // Kept by name so that a test can look at the operations without Python. A second case
        // with the same name would replace the first here but not in the table, hence the record
        // number in the names.
        operations.insert(name, patch);
    }

    // The checker's output and exit code; 77 when jsonpatch is missing.
    int runChecker(QString* output)
    {
        // The folder is deleted when this method returns, so the script has to be finished with
        // the file by then.
        QTemporaryDir folder;
        EXPECT_TRUE(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("cases.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject {{QStringLiteral("cases"), cases}}).toJson(QJsonDocument::Compact));
        // Closing writes out buffered data; without it the script could read a file that is cut
        // short.
        file.close();
        QProcess python;
        python.start(QStringLiteral("python3"),
            {zr::test::fixturesPath() + QStringLiteral("/online/patch_check.py"), file.fileName()});
        // Failing to start, running longer than two minutes and crashing give -1, which cannot be
        // mistaken for the 77 that skips a test. In the first two cases the output is left as it
        // was.
        if (!python.waitForStarted(10000))
            return -1;
        if (!python.waitForFinished(120000)) {
            python.kill();
            // Waits for the killed process to end, since a QProcess should not be destroyed while
            // its process still runs.
            python.waitForFinished();
            return -1;
        }
        *output = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
        // An exit code means something only after a normal exit, so a crash is turned into -1.
        return python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    }

    std::shared_ptr<ZRAuthorsController> authors;
    QJsonArray cases;
    // Patches by case name, as addRecordCase made them.
    QMap<QString, QJsonArray> operations;
};

// Turns each entry into its operation and path, such as "replace title". Values are left out, so
// the checks on it say which keys are touched and not what is written. An unknown case name gives
// an empty list and fails those checks.
QStringList opsOf(const QJsonArray& patch)
{
    QStringList ops;
    for (const QJsonValue& entry : patch)
        ops.append(entry.toObject().value(QStringLiteral("op")).toString() + QLatin1Char(' ')
            + entry.toObject().value(QStringLiteral("path")).toString());
    return ops;
}

TEST_F(OnlineRecordPatchPeer, JsonpatchTurnsEachOldRecordIntoTheNewOne)
{
    const auto stored = importedPubmedRecords();
    // Six files give eight records. The fixed number catches a parser that drops a record, which
    // would otherwise just make the table shorter.
    ASSERT_EQ(stored.size(), 8);
    // The container cases are added only for records that have one, and the check of
    // "bundle.title" further down looks at record 1.
    ASSERT_FALSE(stored.first()->bundle().isEmpty()) << "the first record is filed under its journal";

    // The records get versions 4 to 11, so a patch that carried a fixed number, or the number of
    // another record, would not fit.
    qint64 version = 4;
    for (const auto& publication : stored) {
        // The service's version of each record.
        publication->setExtensiblePropertyValue(version++, ZRTomelyOnlineVersionKey);
        ASSERT_TRUE(publication->save());
    }

    // The cases of one record build on each other and their order matters: marks are set before
    // they are removed, and the container is taken away before it is put back.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const auto& publication = stored.at(i);
        const QString which = QStringLiteral(" (record %1)").arg(i + 1);
        addCase(QStringLiteral("equal records") + which, publication, [](const auto&) {});
        // ASSERT_TRUE inside these lambdas leaves only the lambda, so after a failed edit the case
        // is still added and the loop goes on.
        addCase(QStringLiteral("changed title") + which, publication, [](const auto& p) {
            p->setTitle(p->title() + QStringLiteral(" (revised)"));
            ASSERT_TRUE(p->save());
        });
        addCase(QStringLiteral("one more author") + which, publication, [this](const auto& p) {
            const auto author = authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Ada Quist")), 0, false);
            ASSERT_TRUE(author);
            ASSERT_TRUE(publications->addAuthor(author, 0, p));
        });
        addCase(QStringLiteral("added keys") + which, publication, [](const auto& p) {
            p->setRating(4);
            p->setFlagged(true);
            p->setNotes(QStringLiteral("Read for the review."));
            ASSERT_TRUE(p->save());
        });
        // Undoes marks from the case before: a rating of 0 and a cleared flag are not written to
        // the record, so both keys disappear and give remove operations, while the label appears
        // for the first time and gives an add.
        addCase(QStringLiteral("added and removed keys") + which, publication, [](const auto& p) {
            p->setRating(0);
            p->setFlagged(false);
            p->setLabel(2);
            ASSERT_TRUE(p->save());
        });
        // Read before the container is taken away, because the last case needs the identifier to
        // put it back. Records without a container end here with five cases; the others get eight.
        const QString container = publication->bundle();
        if (container.isEmpty())
            continue;
        // The journal is a publication of its own and is saved as such. Its values are nested in
        // the record under "bundle", so the change must show up as a path below that key and not
        // as a new container.
        addCase(QStringLiteral("change inside the container") + which, publication, [](const auto& p) {
            const auto journal = std::dynamic_pointer_cast<ZRPublication>(p->bundlePublication());
            ASSERT_TRUE(journal);
            journal->setTitle(journal->title() + QStringLiteral(" (new series)"));
            ASSERT_TRUE(journal->save());
        });
        addCase(QStringLiteral("container taken away") + which, publication, [](const auto& p) {
            p->setBundle(QString());
            ASSERT_TRUE(p->save());
        });
        addCase(QStringLiteral("new container") + which, publication, [container](const auto& p) {
            p->setBundle(container);
            ASSERT_TRUE(p->save());
        });
    }

    // What each kind of edit gives, on the first record, so that the check
    // below is known to apply real operations.
    const QString first = QStringLiteral(" (record 1)");
    // Equal records still give the version test, and nothing besides.
    EXPECT_EQ(opsOf(operations.value(QStringLiteral("equal records") + first)), QStringList({"test _version"}));
    EXPECT_TRUE(opsOf(operations.value(QStringLiteral("changed title") + first)).contains("replace title"))
        << opsOf(operations.value(QStringLiteral("changed title") + first)).join(", ").toStdString();
    // A change in the author list replaces the whole list, since the paths do not go into arrays.
    EXPECT_TRUE(opsOf(operations.value(QStringLiteral("one more author") + first)).contains("replace authors"))
        << opsOf(operations.value(QStringLiteral("one more author") + first)).join(", ").toStdString();
    for (const char* op : {"add rating", "add flagged", "add notes"})
        EXPECT_TRUE(opsOf(operations.value(QStringLiteral("added keys") + first)).contains(QLatin1String(op))) << op;
    for (const char* op : {"add label", "remove rating", "remove flagged"})
        EXPECT_TRUE(opsOf(operations.value(QStringLiteral("added and removed keys") + first)).contains(QLatin1String(op)))
            << op;
    EXPECT_TRUE(opsOf(operations.value(QStringLiteral("change inside the container") + first)).contains("replace bundle.title"))
        << opsOf(operations.value(QStringLiteral("change inside the container") + first)).join(", ").toStdString();

    QString output;
    // Status 77 alone skips the test. A python3 that does not start gives -1 and fails the check
    // below.
    const int status = runChecker(&output);
    if (status == 77)
        GTEST_SKIP() << "python3-jsonpatch or python3-json-pointer is not installed";
    EXPECT_EQ(status, 0) << output.toStdString();
    // Counting the lines guards against a script that ends with 0 without having gone through the
    // whole table.
    EXPECT_EQ(output.count(QStringLiteral("ok ")), cases.size()) << output.toStdString();
}

// The checker itself refuses what the service would refuse, so that its
// passing above means something.
TEST_F(OnlineRecordPatchPeer, TheCheckerRefusesWrongPatches)
{
    // The two records differ in title and in one author's name. The flag is the number 1 in both,
    // which one of the cases below relies on.
    const QJsonObject old {{"_version", 3}, {"title", "A"}, {"flagged", 1}, {"authors", QJsonArray {QJsonObject {{"lastname", "X"}}}}};
    const QJsonObject changed {{"_version", 3}, {"title", "B"}, {"flagged", 1}, {"authors", QJsonArray {QJsonObject {{"lastname", "Y"}}}}};
    struct Wrong {
        const char* name;
        QJsonArray patch;
        const char* complaint;
    };
    // The right test for a record at version 3, and the two operations that complete the change.
    // The wrong patches are put together from these, so that each departs from the right one in a
    // single respect.
    const QJsonObject test {{"op", "test"}, {"path", "_version"}, {"value", 4}};
    const QJsonObject replaceTitle {{"op", "replace"}, {"path", "title"}, {"value", "B"}};
    const QJsonObject replaceAuthors {{"op", "replace"}, {"path", "authors"}, {"value", changed.value("authors")}};
    // Several of these would pass a plain JSON Patch run. The standard lets "add" overwrite a
    // present key and lets a path index into an array, and Python holds True equal to 1, so the
    // script needs checks of its own for them. The complaint is part of the message expected for
    // that case.
    const Wrong wrongs[] = {
        {"stale version", {QJsonObject {{"op", "test"}, {"path", "_version"}, {"value", 3}}, replaceTitle, replaceAuthors},
            "the test names version"},
        {"no test", {replaceTitle, replaceAuthors}, "the first entry is not the version test"},
        {"a second test", {test, test, replaceTitle, replaceAuthors}, "a second test"},
        {"an author by index", {test, replaceTitle, QJsonObject {{"op", "replace"}, {"path", "authors.0.lastname"}, {"value", "Y"}}},
            "goes through a value that is no object"},
        {"add of a present key", {test, QJsonObject {{"op", "add"}, {"path", "title"}, {"value", "B"}}, replaceAuthors},
            "of a key the record already has"},
        {"remove with a value", {test, replaceTitle, replaceAuthors, QJsonObject {{"op", "remove"}, {"path", "missing"}, {"value", 1}}},
            "an entry with the wrong keys"},
        {"remove of a missing key", {test, replaceTitle, replaceAuthors, QJsonObject {{"op", "remove"}, {"path", "missing"}}},
            "does not apply"},
        {"a flag as true", {test, replaceTitle, replaceAuthors, QJsonObject {{"op", "replace"}, {"path", "flagged"}, {"value", true}}},
            "the patched record is not the new one"},
        {"a missing change", {test, replaceTitle}, "the patched record is not the new one"},
    };
    for (const Wrong& wrong : wrongs) {
        // One case for each run, so that the exit code and the complaint belong to this patch and
        // no other.
        cases = {};
        // The newer record is at 5, so the rewritten test must name 6. Rewriting mends the stale
        // version in this copy, while the patch itself still names 3. With two tests only the
        // first becomes 6 and the other stays at 4.
        QJsonArray rewritten = wrong.patch;
        S::rewritePatch(rewritten, 6);
        QJsonObject newer = old;
        newer.insert("_version", 5);
        cases.append(QJsonObject {{"name", wrong.name}, {"old", old}, {"new", changed}, {"patch", wrong.patch},
            {"newer", newer}, {"rewritten", rewritten}, {"expected_newer", changed}});
        QString output;
        const int status = runChecker(&output);
        if (status == 77)
            GTEST_SKIP() << "python3-jsonpatch or python3-json-pointer is not installed";
        // Python also ends with 1 on an uncaught exception, so the code alone does not prove a
        // refusal. The text checked next shows that the script stopped for the expected reason.
        EXPECT_EQ(status, 1) << wrong.name << ": " << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(wrong.complaint))) << wrong.name << ": " << output.toStdString();
    }
    // And the right patch passes.
    cases = {};
    // Shows that the script does not simply refuse everything: the patch made by
    // createPatchBetween for the same two records, testing for version 4, has to pass.
    addRecordCase(QStringLiteral("the right patch"), old, changed, QStringLiteral("pub-1"));
    QString output;
    EXPECT_EQ(runChecker(&output), 0) << output.toStdString();
}

} // namespace
} // namespace zr::test::online
