/*
 * Damages a test library in known ways, runs the verification service over it and checks what was
 * put right. The fixture offers small builders for publications, files on disk and file records,
 * all tied together by the library folder, since records name their files relative to it. Damage
 * is mostly done with direct SQL, or by naming files that do not exist, so that the controllers
 * take no part in it. Results are then read both from live objects and from the tables, because a
 * repair has to reach both. The statuses the service reports are collected to check the order of
 * its steps.
 */
#include "ZRFoundation/storage/library/ZRLibraryVerificationService.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TextPDF.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The verification's record steps on the default library, as the host runs
// them once the library file is rebuilt and open again.
class VerificationRecords : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so a failed base set-up has to
        // be asked for here; otherwise the controllers would be fetched from a library that never
        // opened.
        LibraryFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetUpControllers();
        folder = ZRLibraryLocations::sharedLibraryDBDirectory();
        ASSERT_FALSE(folder.isEmpty());
    }

    // Makes and saves a publication whose type is derived from its subtype. The check on save() is
    // not fatal because Google Test allows fatal assertions only in functions that return nothing;
    // the same holds for the two helpers below.
    std::shared_ptr<ZRPublication> work(const QString& title, qint64 subtype = 400)
    {
        auto made = publications->newPublicationOfType(
            ZRPublication::publicationTypeForPublicationSubtype(subtype), subtype, false);
        made->setTitle(title);
        EXPECT_TRUE(made->save());
        return made;
    }

    // A file in the library folder with the given bytes.
    QString libraryFile(const QString& name, const QByteArray& content)
    {
        const QString path = QDir(folder).filePath(name);
        // The name may contain folders, as in "New Place/moved.pdf", and opening a file for
        // writing does not create them.
        QDir().mkpath(QFileInfo(path).path());
        // The file object closes at the end of the function, which writes out the bytes before the
        // caller uses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A stored file record of the publication naming the path (relative to
    // the library folder).
    std::shared_ptr<ZRPDF> record(
        const std::shared_ptr<ZRPublication>& owner, const QString& relativePath, const QString& md5 = {})
    {
        // The file itself need not exist: tests pass paths such as "gone.pdf" to get a record that
        // has lost its file. The original path is absolute, while the path set next is relative to
        // the library folder.
        const auto pdf = pdfs->newPDFWithOriginalPath(QDir(folder).filePath(relativePath), false);
        pdf->setPath(relativePath);
        pdf->setObject_id(owner->uuid());
        pdf->setIs_primary(true);
        // Without a digest the record is saved as it was made; one test relies on this to see the
        // verification fill in the digest.
        if (!md5.isEmpty())
            pdf->setMd5(md5);
        EXPECT_TRUE(pdf->save());
        // Makes the publication look its files up again, so it does not go on answering from a
        // list made before this record.
        owner->clearPDFCache();
        return pdf;
    }

    // Closes the library (its pending writes go to the file) and opens it
    // again with controllers that know nothing of the objects before, as the
    // verification finds the library it rebuilt.
    void reopen()
    {
        // The order matters: the library closes first, then the shared coordinator is dropped, and
        // only then is the library opened and the controllers fetched anew. The fixture's pointers
        // still lead to the old controllers until SetUpControllers() has run.
        library()->closeDatabase();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRError error;
        ASSERT_TRUE(library()->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        SetUpControllers();
    }

    void SetUpControllers()
    {
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        authors = ZRAuthorsController::sharedAuthorsController();
        pdfs = ZRPDFsController::sharedPDFsController();
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            library()->controllerOfClass(ZRCollectionsController::controllerClassName));
        // The casts above give null when a controller is of another class or absent, so one check
        // here covers all four.
        ASSERT_TRUE(publications && authors && pdfs && collections);
    }

    // Reads the first column of the first row, so the query should select a single value. A failed
    // query or an empty result gives -1, which no expected count or order number equals.
    qint64 number(const QString& sql, const QVariantList& values = {})
    {
        const auto rows = library()->executeQuery(sql, values);
        if (!rows || rows->isEmpty() || rows->first().isEmpty())
            return -1;
        return rows->first().cbegin().value().toLongLong();
    }

    // Gives the digest as lower case hex text, the form in which it is compared with the md5
    // column.
    static QString md5Of(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    }

    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRAuthorsController> authors;
    std::shared_ptr<ZRPDFsController> pdfs;
    std::shared_ptr<ZRCollectionsController> collections;
    QString folder;
    // Filled by the status handlers the tests pass in. Google Test makes a new fixture object for
    // each test, so the list starts empty every time.
    QStringList statuses;
};

TEST_F(VerificationRecords, CountsOrderNumbersAndMissingMarksAreSetRight)
{
    // People at 0, 2, 5 and 6.
    auto paper = work(QStringLiteral("Tides"));
    QList<std::shared_ptr<ZROrderedAuthor>> links;
    for (const char* name : {"Alpha, A.", "Beta, B.", "Gamma, C.", "Delta, D."}) {
        const auto person = authors->newAuthorWithNameComponents(zr::parsedName(QString::fromLatin1(name)), 0, false);
        links.append(publications->addAuthor(person, 0, paper));
        ASSERT_TRUE(links.last());
    }
    // Written straight to the table, so the link objects in memory do not learn of it. The first
    // link is left alone and keeps 0.
    library()->executeSQL(
        QStringLiteral("UPDATE OrderedAuthor SET priority = ? WHERE uuid = ?"), {2, links.at(1)->uuid()});
    library()->executeSQL(
        QStringLiteral("UPDATE OrderedAuthor SET priority = ? WHERE uuid = ?"), {5, links.at(2)->uuid()});
    library()->executeSQL(
        QStringLiteral("UPDATE OrderedAuthor SET priority = ? WHERE uuid = ?"), {6, links.at(3)->uuid()});

    // A container whose stored count says 3 while two works name it.
    auto journal = publications->newPublicationOfType(-100, -100, false);
    journal->setTitle(QStringLiteral("Journal of Tides"));
    ASSERT_TRUE(journal->save());
    for (const char* title : {"One", "Two"}) {
        const auto member = work(QString::fromLatin1(title));
        // A work belongs to a container by naming its uuid here; the container only holds a count,
        // which the statement below sets wrong.
        member->setBundle(journal->uuid());
        ASSERT_TRUE(member->save());
    }
    library()->executeSQL(
        QStringLiteral("UPDATE Publication SET publication_count = 3 WHERE uuid = ?"), {journal->uuid()});

    // A file marked missing that is back at its place.
    const QByteArray content = "%PDF-1.4 tide tables";
    libraryFile(QStringLiteral("tides.pdf"), content);
    // No digest is passed, so the verification has to compute one from the bytes on disk.
    auto stale = record(paper, QStringLiteral("tides.pdf"));
    stale->setIs_missing(true);
    const QString staleUUID = stale->uuid();
    // Nothing of the library before is held: the verification reads what the
    // file holds.
    QStringList linkUUIDs;
    // The uuids are copied out before the objects are let go, because after the reopening they are
    // the only way to find the rows again.
    for (const auto& link : std::as_const(links))
        linkUUIDs.append(link->uuid());
    links.clear();
    const QString journalUUID = journal->uuid();
    stale.reset();
    paper.reset();
    journal.reset();
    reopen();

    ZRLibraryVerificationService::verifyRecords(
        [](float) {}, [this](const QString& status) { statuses.append(status); });

    // The statuses must come in exactly this order, one for each step of the verification.
    EXPECT_EQ(statuses,
        (QStringList{QStringLiteral("Verifying publications..."), QStringLiteral("Verifying bundles..."),
            QStringLiteral("Verifying authors..."), QStringLiteral("Verifying PDFs..."),
            QStringLiteral("Verifying PDF missing status...")}));
    QList<qint64> priorities;
    for (const QString& link : std::as_const(linkUUIDs))
        priorities.append(number(QStringLiteral("SELECT priority FROM OrderedAuthor WHERE uuid = ?"), {link}));
    // The order of the people is kept and only the gaps are closed: 0, 2, 5, 6 becomes 0, 1, 2, 3.
    EXPECT_EQ(priorities, (QList<qint64>{0, 1, 2, 3}));
    // The works are counted afresh: "One" and "Two" name the journal, so the stored 3 becomes 2.
    EXPECT_EQ(number(QStringLiteral("SELECT publication_count FROM Publication WHERE uuid = ?"), {journalUUID}), 2);
    // The file's digest was never stored: the verification writes the real one.
    EXPECT_EQ(library()
                  ->executeQuery(QStringLiteral("SELECT md5 FROM PDF WHERE uuid = ?"), {staleUUID})
                  ->first()
                  .value(QStringLiteral("md5"))
                  .toString(),
        md5Of(content));
    // The missing mark is looked for in the user defaults, where a list holds the uuids of missing
    // files; the file that is back must no longer be in it.
    EXPECT_FALSE(
        ZRUserDefaults::standardUserDefaults()->arrayForKey(ZRMissingPDFsDefaultsKey).contains(QVariant(staleUUID)));
}

TEST_F(VerificationRecords, TheRecheckOfMissingFilesClearsOnlyFilesThatAreBack)
{
    const auto paper = work(QStringLiteral("Missing"));
    libraryFile(QStringLiteral("back.pdf"), "%PDF-1.4 back");
    const auto back = record(paper, QStringLiteral("back.pdf"));
    const auto gone = record(paper, QStringLiteral("gone.pdf"));
    // Both records get the mark although one file exists, so the recheck has to look at the disk
    // to tell them apart.
    back->setIs_missing(true);
    gone->setIs_missing(true);
    QList<float> progress;
    ZRLibraryVerificationService::verifyMissingStatusWithProgressUpdateHandler(
        [&](float fraction) { progress.append(fraction); });
    EXPECT_FALSE(back->is_missing());
    EXPECT_TRUE(gone->is_missing());
    // With two marked files the fractions are 0/2 and 1/2, and no closing 1.0 is reported. Both
    // values are exact as floats, so they can be compared directly.
    EXPECT_EQ(progress, (QList<float>{0.0F, 0.5F}));
    // An empty handler is refused with an exception here, while the file repair in the tests below
    // accepts empty handlers.
    EXPECT_THROW(
        ZRLibraryVerificationService::verifyMissingStatusWithProgressUpdateHandler({}), ZRInvalidArgumentException);
}

TEST_F(VerificationRecords, AFileClaimedByThreeRecordsIsKeptByTheFirstAndOrphansAreAttachedAgain)
{
    const auto paper = work(QStringLiteral("Claimed"));
    const QByteArray claimedBytes = "%PDF-1.4 claimed";
    libraryFile(QStringLiteral("claimed.pdf"), claimedBytes);
    QList<std::shared_ptr<ZRPDF>> claimers;
    for (int index = 0; index < 3; ++index)
        claimers.append(record(paper, QStringLiteral("claimed.pdf"), md5Of(claimedBytes)));
    // Puts the record with the lowest identifier first, as that is the one expected to keep the
    // file. The order of creation is not relied on.
    std::sort(claimers.begin(), claimers.end(),
        [](const auto& a, const auto& b) { return a->identifier() < b->identifier(); });

    // A file no record names whose digest a record with a gone file has.
    const auto moved = work(QStringLiteral("Moved"));
    const QByteArray movedBytes = "%PDF-1.4 moved";
    const QString movedPath = libraryFile(QStringLiteral("New Place/moved.pdf"), movedBytes);
    // The record points to a folder that was never made, but its digest equals that of the moved
    // file. The digest is what links the two.
    const auto lost = record(moved, QStringLiteral("Old Place/moved.pdf"), md5Of(movedBytes));
    // A file nothing knows.
    const QString strayPath = libraryFile(QStringLiteral("stray.pdf"), "%PDF-1.4 stray");

    const ZRFileMetadataConsistencyReport report
        = ZRLibraryVerificationService::repairFileMetadataWithProgressUpdateHandler(
            {}, [this](const QString& status) { statuses.append(status); });

    EXPECT_EQ(statuses,
        (QStringList{QStringLiteral("Checking missing status..."), QStringLiteral("Checking orphaned files..."),
            QStringLiteral("Checking unreferenced PDFs..."), QStringLiteral("Done.")}));
    const QString claimedPath = QDir(folder).filePath(QStringLiteral("claimed.pdf"));
    // The report is keyed by absolute paths, unlike the records, which hold paths relative to the
    // library folder.
    EXPECT_EQ(report.recoveredFilesMatchingMultiplePDFs().keys(), QStringList{claimedPath});
    EXPECT_EQ(report.recoveredOrphanedFiles().keys(), QStringList{movedPath});
    EXPECT_EQ(report.unrecoverableOrphanedFiles().keys(), QStringList{strayPath});
    // One file claimed by several records and one orphan attached again make 2. The stray file is
    // reported as unrecoverable and is not counted.
    EXPECT_EQ(report.recoveredFileCount(), 2);
    // Just one row may still name the file. The check looks at the path column, so it does not say
    // what became of the other two records.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF WHERE path = 'claimed.pdf'")), 1);
    EXPECT_EQ(library()
                  ->executeQuery(QStringLiteral("SELECT path FROM PDF WHERE uuid = ?"), {claimers.first()->uuid()})
                  ->first()
                  .value(QStringLiteral("path"))
                  .toString(),
        QStringLiteral("claimed.pdf"));
    // The record object held since before the repair shows the new path, and the query below finds
    // it in one row, so no second record was made for the moved file.
    EXPECT_EQ(lost->path(), QStringLiteral("New Place/moved.pdf"));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF WHERE path = 'New Place/moved.pdf'")), 1);
}

TEST_F(VerificationRecords, AnOrphanedFileFindsItsPublicationByTheDOIItsFirstPageNames)
{
    // Writes a real PDF with text on its page, since the DOI has to be read out of the document;
    // the bare byte strings used in other tests would not do.
    const auto writePaper = [this](const QString& name, const QString& doi) {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{QStringLiteral("Journal of Tides 12 (2026) 1-9")},
                                                     zr::test::TextLine{QStringLiteral("doi:") + doi, 72, 680}}}));
        return path;
    };
    // A publication without any file: the orphan becomes its new file.
    const auto bare = work(QStringLiteral("Known by DOI only"));
    bare->setDoi(QStringLiteral("10.5555/tides.2026.001"));
    ASSERT_TRUE(bare->save());
    const QString barePath = writePaper(QStringLiteral("Inbox/first.pdf"), QStringLiteral("10.5555/tides.2026.001"));
    // A publication whose file record lost its file: the record takes the orphan.
    const auto lostOwner = work(QStringLiteral("Lost its file"));
    lostOwner->setDoi(QStringLiteral("10.5555/tides.2026.002"));
    ASSERT_TRUE(lostOwner->save());
    // This digest is 16 characters long and an MD5 in hex has 32, so it cannot match any file.
    // Only the DOI can lead the orphan to this record.
    const auto lost = record(lostOwner, QStringLiteral("Gone/second.pdf"), QStringLiteral("0123456789abcdef"));
    const QString lostPath = writePaper(QStringLiteral("Inbox/second.pdf"), QStringLiteral("10.5555/tides.2026.002"));
    // A publication whose file is in place keeps it; the orphan naming its DOI stays one.
    const auto kept = work(QStringLiteral("Has its file"));
    kept->setDoi(QStringLiteral("10.5555/tides.2026.003"));
    ASSERT_TRUE(kept->save());
    libraryFile(QStringLiteral("kept.pdf"), "%PDF-1.4 kept");
    const auto keptFile = record(kept, QStringLiteral("kept.pdf"), md5Of("%PDF-1.4 kept"));
    // The DOI matches a publication here too, but its own record still has its file, so a match
    // alone is not enough to attach an orphan.
    const QString strayPath = writePaper(QStringLiteral("Inbox/third.pdf"), QStringLiteral("10.5555/tides.2026.003"));

    const ZRFileMetadataConsistencyReport report
        = ZRLibraryVerificationService::repairFileMetadataWithProgressUpdateHandler({}, {});

    // The lists are compared in order, with "Inbox/first.pdf" before "Inbox/second.pdf".
    EXPECT_EQ(report.recoveredOrphanedFiles().keys(), (QStringList{barePath, lostPath}));
    EXPECT_EQ(report.unrecoverableOrphanedFiles().keys(), QStringList{strayPath});
    // The repair may have added the record after this object last looked, so its cache is cleared
    // before it is asked for its file.
    bare->clearPDFCache();
    const auto made = std::dynamic_pointer_cast<ZRPDF>(bare->pdf());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->path(), QStringLiteral("Inbox/first.pdf"));
    EXPECT_TRUE(made->is_primary());
    EXPECT_EQ(made->mime_type(), QStringLiteral("application/pdf"));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF WHERE object_id = ?"), {bare->uuid()}), 1);
    EXPECT_EQ(lost->path(), QStringLiteral("Inbox/second.pdf"));
    EXPECT_FALSE(lost->is_missing());
    // The count stays at 1 because the existing record took over the orphan's path instead of
    // gaining a second record beside it.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF WHERE object_id = ?"), {lostOwner->uuid()}), 1);
    EXPECT_EQ(keptFile->path(), QStringLiteral("kept.pdf"));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM PDF WHERE object_id = ?"), {kept->uuid()}), 1);
}

TEST_F(VerificationRecords, CollectionsThatLostTheirParentGoUnderTheCollectionsDivider)
{
    const auto divider = collections->collectionsDivider();
    ASSERT_TRUE(divider);
    // Builds the chain divider, Parent, Child, so that removing the middle one leaves the child
    // with nothing above it.
    const auto parent = collections->newCollectionWithName(QStringLiteral("Parent"), 0, divider);
    const auto child = collections->newCollectionWithName(QStringLiteral("Child"), 0, parent);
    ASSERT_TRUE(parent && child);
    // The parent went behind the controllers' back, leaving no parent named.
    ASSERT_TRUE(
        library()->executeSQL(QStringLiteral("UPDATE Collection SET parent = NULL WHERE uuid = ?"), {child->uuid()}));
    ASSERT_TRUE(library()->executeSQL(QStringLiteral("DELETE FROM Collection WHERE uuid = ?"), {parent->uuid()}));
    // Makes sure the damage is seen as such before the repair runs, and that the child is the only
    // orphan; without this the final check could pass with nothing repaired.
    ASSERT_EQ(collections->orphanedCollections().size(), 1);

    ZRLibraryVerificationService::repairMissingCollectionsWithStatusUpdateHandler(
        [this](const QString& status) { statuses.append(status); });
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Checking missing collections..."), QStringLiteral("Done.")}));
    // The parent is read from the table, which shows that the repair was stored and not just made
    // in memory.
    EXPECT_EQ(library()
                  ->executeQuery(QStringLiteral("SELECT parent FROM Collection WHERE uuid = ?"), {child->uuid()})
                  ->first()
                  .value(QStringLiteral("parent"))
                  .toString(),
        divider->uuid());
    EXPECT_TRUE(collections->orphanedCollections().isEmpty());
}

} // namespace
