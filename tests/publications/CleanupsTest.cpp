/*
 * Runs the publications controller's two clean-ups and its copying of file records against a real
 * store, then reads the rows back to see what stayed. The fixture's helpers put a publication into
 * the state a clean-up looks for, either straight in its row or by a save. The clean-ups report
 * through one shared progress handler that appends to a list, so a test that cleans twice has to
 * empty the list in between. The copying test works on files it writes to the test home folder.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zr::test::publications {
namespace {

// --- Clean-ups

class Cleanup : public PublicationsLibrary {
protected:
    std::shared_ptr<ZRPublication> titled(const QString& title) { return publication({{QStringLiteral("title"), title}}); }
    // Sets the flag in the stored row by SQL, so the object in memory is not told. A failed ASSERT
    // leaves just this helper, and the calling test carries on.
    void markSearchResult(const std::shared_ptr<ZRPublication>& work)
    {
        ASSERT_TRUE(
            store->executeSQL(QStringLiteral("UPDATE Publication SET searchresult = 1 WHERE uuid = ?"), {work->uuid()}));
    }
    // The subsection is what makes a record an online copy here: the search clean-up spares such a
    // record, and the online clean-up removes it unless a collection holds it.
    static void online(const std::shared_ptr<ZRPublication>& work)
    {
        work->setSubsection(QStringLiteral("online--shared"));
        ASSERT_TRUE(work->save());
    }
    QList<quint64> reports;
    ZRPublicationsController::CleanupProgressHandler progress = [this](quint64 left) { reports.append(left); };
};

TEST_F(Cleanup, SearchResultsGoWithTheirLinksAndOnlineCopiesStay)
{
    const auto kept = titled(QStringLiteral("Library"));
    const auto result = titled(QStringLiteral("Found"));
    const auto onlineResult = titled(QStringLiteral("Shared"));
    // Gives the result a link row and an author with no other publication, so the clean-up has
    // dependent rows to take away.
    controller->addAuthor(author(QStringLiteral("Ames, Ann")), 0, result);
    markSearchResult(result);
    markSearchResult(onlineResult);
    online(onlineResult);
    EXPECT_TRUE(controller->hasSearchPublicationsToCleanup());

    controller->cleanupSearchPublicationsWithProgressHandler(progress);
    // Two records are marked but the online one is spared, so one deletion is due: the handler
    // gets 1, then 0.
    EXPECT_EQ(reports, QList<quint64>({1, 0}));
    EXPECT_FALSE(exists(result));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(onlineResult));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE object_id = ?"), {result->uuid()}), 0)
        << "deleted with everything that hangs on it";
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Author")), 0) << "the author left without publications goes";
    EXPECT_FALSE(controller->hasSearchPublicationsToCleanup()) << "only an online copy is left among the results";

    reports.clear();
    controller->cleanupSearchPublicationsWithProgressHandler(progress);
    EXPECT_EQ(reports, QList<quint64>{0}) << "nothing to delete is reported once";
}

TEST_F(Cleanup, OnlineCopiesInACollectionStay)
{
    // Filed and loose differ in collection membership alone, while local is in no collection
    // either but is no online copy. Together they show that both conditions must hold before a
    // record goes.
    const auto filed = titled(QStringLiteral("Filed"));
    const auto loose = titled(QStringLiteral("Loose"));
    const auto local = titled(QStringLiteral("Local"));
    online(filed);
    online(loose);
    const auto collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        store, ZRCollectionsController::controllerClassName);
    ASSERT_TRUE(
        controller->addPublication(filed, collections->newCollectionWithName(QStringLiteral("Kept"), 0, nullptr)));

    controller->cleanupTomelyOnlinePublicationsWithCallback(progress);
    EXPECT_EQ(reports, QList<quint64>({1, 0}));
    EXPECT_TRUE(exists(filed));
    EXPECT_FALSE(exists(loose));
    EXPECT_TRUE(exists(local));

    reports.clear();
    controller->cleanupTomelyOnlinePublicationsWithCallback(progress);
    EXPECT_EQ(reports, QList<quint64>{0});
}

// --- Copying file records

TEST_F(Cleanup, FileRecordsCopyOnlyWhatTheTargetLacks)
{
    const auto files
        = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    // Fingerprint and md5 come from the name, so attaching "data" to two publications gives two
    // records that count as the same file.
    const auto attach = [&](const std::shared_ptr<ZRPublication>& owner, const QString& name, bool primary) {
        // The copy takes the full path, which only an existing file has.
        const QString path = QDir(zr::test::testHomePath()).filePath(name + QStringLiteral(".pdf"));
        QFile written(path);
        EXPECT_TRUE(written.open(QIODevice::WriteOnly) && written.write("%PDF-1.4\n") > 0);
        auto file = files->newPDFWithOriginalPath(path, false);
        file->setObject_id(owner->uuid());
        file->setFingerprint(QStringLiteral("fp-") + name);
        file->setMd5(QStringLiteral("md5-") + name);
        file->setMime_type(QStringLiteral("application/pdf"));
        file->setIs_primary(primary);
        file->setDirty(true);
        EXPECT_TRUE(file->save());
    };
    // "path fingerprint primary" of the owner's file records, sorted.
    const auto records = [&](const std::shared_ptr<ZRPublication>& owner) {
        QStringList out;
        const auto rows = store->executeQuery(
            QStringLiteral("SELECT original_path, fingerprint, is_primary FROM PDF WHERE object_id = ?"), {owner->uuid()});
        // A failed query is read as no rows, which gives an empty text and fails the comparison.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            out.append(QStringLiteral("%1 %2 %3")
                           .arg(QFileInfo(row.value(QStringLiteral("original_path")).toString()).fileName(),
                               row.value(QStringLiteral("fingerprint")).toString(),
                               row.value(QStringLiteral("is_primary")).toString()));
        // The query sets no order, so sorting keeps the comparison independent of how the store
        // returns rows.
        out.sort();
        return out.join(QLatin1Char('\n')).toStdString();
    };
    const auto source = titled(QStringLiteral("Source"));
    const auto target = titled(QStringLiteral("Target"));
    const auto equipped = titled(QStringLiteral("Equipped"));
    attach(source, QStringLiteral("main"), true);
    attach(source, QStringLiteral("data"), false);
    attach(source, QStringLiteral("figures"), false);
    attach(target, QStringLiteral("data"), false);
    attach(equipped, QStringLiteral("own"), true);

    // The target's only file is a supplemental one: it still lacks a primary.
    controller->copyPDFsFromPublication(source, target);
    // Of the source's three files, data is already there by fingerprint; figures and main are
    // added, and main stays primary.
    EXPECT_EQ(records(target), "data.pdf fp-data 0\nfigures.pdf fp-figures 0\nmain.pdf fp-main 1");

    controller->copyPDFsFromPublication(source, equipped);
    // Here main is left out and not copied as a supplemental file, so one own file plus two copies
    // make three.
    EXPECT_EQ(records(equipped), "data.pdf fp-data 0\nfigures.pdf fp-figures 0\nown.pdf fp-own 1")
        << "a primary file of its own stays the only one";

    controller->copyPDFsFromPublication(source, nullptr);
    // Three records for each of the three publications make 9, so the call with a null target
    // added none.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF")), 9) << "nothing copied without a target";
}

} // namespace
} // namespace zr::test::publications
