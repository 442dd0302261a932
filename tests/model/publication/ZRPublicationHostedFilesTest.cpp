// The records of files hosted by the online service: hosted addresses of a
// publication's files, a file's hosted copy, and deletions still pending.

#include "tests/model/publication/IdentityTestSupport.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"

using namespace zr::test::publication;

namespace {

// Key of the main file's hosted address. SetUp records the first address under it and the
// replacement test records the second, and hostedPDFURL() finds both there.
const QString hostedDownload = QStringLiteral("com.halvorsek.hosted.download");

// Every test starts from one saved publication with four external addresses: a hosted main file,
// two hosted supplements and an ordinary download address. The last is there as a contrast: its
// key also ends in "download", yet it must not turn up among the hosted addresses.
class HostedFiles : public RemovalLibrary {
protected:
    void SetUp() override
    {
        publication = savedPublication(coordinator, {{QStringLiteral("title"), QStringLiteral("Hosted")}});
        // The records go straight into the fake sync controller, not through the publication's
        // setters. Any test that adds more after a read must therefore clear the publication's
        // address cache.
        syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL, hostedDownload, QStringLiteral("https://h/main"));
        syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL,
            QStringLiteral("com.halvorsek.hosted.supplement.1"), QStringLiteral("https://h/s1"));
        syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL,
            QStringLiteral("com.halvorsek.hosted.supplement.2"), QStringLiteral("https://h/s2"));
        syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL,
            QStringLiteral("com.halvorsek.tomely2.download"), QStringLiteral("https://publisher/p.pdf"));
    }

    // Saves a PDF row tied to the publication through object_id. An empty address skips
    // setHostedURL, which gives a file without a hosted copy.
    std::shared_ptr<ZRManagedObject> file(const QString& hostedURL, bool primary)
    {
        auto made = zr::test::object::savedObject(*ZRManagedObject::classForEntity(QStringLiteral("PDF")), coordinator,
            {{QStringLiteral("object_id"), publication->uuid()}, {QStringLiteral("is_primary"), primary ? 1 : 0}});
        if (!hostedURL.isEmpty())
            zr::hostedfiles::setHostedURL(*made, hostedURL);
        return made;
    }

    std::shared_ptr<ZRPublication> publication;
};

TEST_F(HostedFiles, AFileRecordsItsHostedCopyAndSavesIt)
{
    const auto plain = file({}, false);
    EXPECT_FALSE(zr::hostedfiles::isHostedFile(*plain));
    EXPECT_TRUE(zr::hostedfiles::hostedURL(*plain).isNull());
    zr::hostedfiles::setHostedURL(*plain, QStringLiteral("https://h/x"));
    EXPECT_TRUE(zr::hostedfiles::isHostedFile(*plain));
    // setHostedURL saves the file itself, so no separate save is needed and the object is clean
    // afterwards.
    EXPECT_FALSE(plain->dirty());
    zr::hostedfiles::setHostedURL(*plain, QString());
    EXPECT_FALSE(zr::hostedfiles::isHostedFile(*plain));
}

TEST_F(HostedFiles, HostedAddressesOfThePublication)
{
    EXPECT_EQ(publication->hostedPDFURL(), QStringLiteral("https://h/main"));
    EXPECT_EQ(publication->hostedSupplementalFileURLs(), (QSet<QString>{QStringLiteral("https://h/s1"), QStringLiteral("https://h/s2")}));
    // A second publication without records gets an empty set, so the addresses of the first do not
    // leak into it.
    EXPECT_TRUE(savedPublication(coordinator)->hostedSupplementalFileURLs().isEmpty());
}

TEST_F(HostedFiles, RemovingASupplementRemembersItsAddressForDeletion)
{
    // The recorder has to exist before the removal, or the announcement would be missed.
    UpdateRecorder updates;
    // The file is not primary and its address matches the first supplement's record. The address
    // therefore moves from the hosted set to the supplementary deletion list, while the pending
    // main address stays null.
    publication->removeHostedPDF(*file(QStringLiteral("https://h/s1"), false));
    EXPECT_EQ(publication->hostedSupplementalFileURLs(), QSet<QString>{QStringLiteral("https://h/s2")});
    EXPECT_EQ(publication->hostedSupplementaryFileURLsToDelete(), QStringList{QStringLiteral("https://h/s1")});
    EXPECT_TRUE(publication->hostedPDFFileURLToDelete().isNull());
    EXPECT_FALSE(publication->dirty());
    const auto announced = updates.updatesOf(publication->uuid());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().userInfo.value(ZRTomelyPropertyKey), QStringList{QStringLiteral("externalURLs")});
}

TEST_F(HostedFiles, AFileWithoutAMatchingRecordChangesNothingButIsAnnounced)
{
    UpdateRecorder updates;
    const auto before = syncEvents->records().size();
    // Both files are primary, so a wrong match would show up as a pending main address. The first
    // has an address that no record holds, the second has none at all; each removal is still
    // announced, which makes two updates.
    publication->removeHostedPDF(*file(QStringLiteral("https://h/elsewhere"), true));
    publication->removeHostedPDF(*file({}, true));
    EXPECT_EQ(syncEvents->records().size(), before);
    EXPECT_TRUE(publication->hostedPDFFileURLToDelete().isNull());
    EXPECT_EQ(updates.updatesOf(publication->uuid(), 2).size(), 2);
}

TEST_F(HostedFiles, ASecondPrimaryReplacesThePendingOneAndConfirmationsClearThem)
{
    publication->removeHostedPDF(*file(QStringLiteral("https://h/main"), true));
    EXPECT_EQ(publication->hostedPDFFileURLToDelete(), QStringLiteral("https://h/main"));
    EXPECT_TRUE(publication->hostedPDFURL().isNull());
    syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL, hostedDownload, QStringLiteral("https://h/main2"));
    // hostedPDFURL() has just answered null, and the new record was added without the publication
    // knowing. Clearing the cache lets the next removal find main2.
    publication->clearExternalURLCache();
    publication->removeHostedPDF(*file(QStringLiteral("https://h/main2"), true));
    // There is a single slot for a pending primary address: main2 overwrites main, and main is not
    // moved to the supplementary list, which later holds s2 alone.
    EXPECT_EQ(publication->hostedPDFFileURLToDelete(), QStringLiteral("https://h/main2"));
    publication->removeHostedPDF(*file(QStringLiteral("https://h/s2"), false));

    // Confirmations are matched by address. An unknown one leaves both the slot and the list as
    // they were, and each known one clears just its own entry.
    publication->didDeleteHostedFileAtURL(QStringLiteral("https://h/unknown"));
    EXPECT_EQ(publication->hostedPDFFileURLToDelete(), QStringLiteral("https://h/main2"));
    EXPECT_EQ(publication->hostedSupplementaryFileURLsToDelete(), QStringList{QStringLiteral("https://h/s2")});
    publication->didDeleteHostedFileAtURL(QStringLiteral("https://h/main2"));
    EXPECT_TRUE(publication->hostedPDFFileURLToDelete().isNull());
    publication->didDeleteHostedFileAtURL(QStringLiteral("https://h/s2"));
    EXPECT_TRUE(publication->hostedSupplementaryFileURLsToDelete().isEmpty());
    EXPECT_FALSE(publication->dirty());

    // The pending deletions survive with the row.
    publication->removeHostedPDF(*file(QStringLiteral("https://h/s1"), false));
    const auto reloaded = zr::model::objectWithUUID<ZRPublication>(coordinator, publication->uuid());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->hostedSupplementaryFileURLsToDelete(), QStringList{QStringLiteral("https://h/s1")});
}

} // namespace
