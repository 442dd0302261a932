/*
 * Checks how a handler finds, creates and replaces the library record of the open document, and
 * how it settles that record's citekey format and style. The document's URL is the key: a lookup
 * compares it with the files of stored manuscripts, while the setters make a temporary,
 * placeholder or permanent record for it. Placeholders live in the non-resident database and
 * permanent records in the library, so several tests count rows in both. Setting a format or a
 * style can turn a temporary record into a permanent one, and tests therefore fetch the record
 * again after such a call.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace zr::test::manuscripts {
namespace {

using namespace std::chrono_literals;

class ManuscriptRecord : public ManuscriptLibrary {
protected:
    QString documentPath() const { return document->url.toLocalFile(); }
    std::shared_ptr<ZRPDFsController> files()
    {
        return std::dynamic_pointer_cast<ZRPDFsController>(library->controllerOfClass(ZRPDFsController::controllerClassName));
    }
};

TEST_F(ManuscriptRecord, ADocumentAttachedToALibraryManuscriptIsFoundAgain)
{
    // The record is stored under the document's own path, the plainest way for the lookup to
    // succeed.
    const auto stored = storedManuscript(documentPath());
    handler->setExistingManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscript()->uuid(), stored->uuid());
    EXPECT_FALSE(handler->isFormattedVersion());
    EXPECT_EQ(handler->manuscriptPath(), documentPath());
}

TEST_F(ManuscriptRecord, TheFormattedCopyOfAManuscriptIsFoundAsSuch)
{
    const QUrl copy = writeFile(QStringLiteral("Paper-formatted.txt"), "formatted");
    const auto stored = storedManuscript(documentPath());
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    auto formatted = files()->newPDFWithOriginalPath(copy.toLocalFile(), true, false);
    formatted->setPath(copy.toLocalFile());
    ASSERT_TRUE(publications->addPDF(formatted, stored));
    // The document is now the copy, while the record was stored under the first path. The lookup
    // has to reach the record through the attached file and raise the formatted flag on the way.
    document->url = copy;
    handler->setExistingManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscript()->uuid(), stored->uuid());
    EXPECT_TRUE(handler->isFormattedVersion());
}

TEST_F(ManuscriptRecord, AMovedDocumentIsFoundThroughItsAlias)
{
    const QString old = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Old place.txt"));
    const auto stored = storedManuscript(old, true);
    const auto primary = std::dynamic_pointer_cast<ZRPDF>(stored->pdf());
    ASSERT_TRUE(primary);
    // The file's current path now leads to the document, but its original path still names the old
    // place, so a comparison with the original path alone would miss it.
    primary->setPath(documentPath());
    ASSERT_TRUE(primary->save());
    handler->setExistingManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscript()->uuid(), stored->uuid());
    // The lookup also brings the original path up to date, and the clean state below shows that it
    // saved the change.
    EXPECT_EQ(primary->original_path(), documentPath());
    EXPECT_FALSE(primary->dirty());
}

TEST_F(ManuscriptRecord, DeletedAndNonResidentRecordsAreNotFound)
{
    auto stored = storedManuscript(documentPath());
    stored->setMarked_deleted(true);
    // Saved, so that the mark is in the database and not just on this object.
    ASSERT_TRUE(stored->save());
    handler->setExistingManuscriptFromURL();
    EXPECT_FALSE(handler->manuscript());

    handler->setPlaceholderManuscriptFromURL();
    const auto placeholder = handler->manuscript();
    ASSERT_TRUE(placeholder);
    // A placeholder the handler holds stays; a fresh look finds nothing.
    handler->setExistingManuscriptFromURL();
    EXPECT_EQ(handler->manuscript(), placeholder);
    // With the held record dropped, the lookup has to search again. The placeholder's row is in
    // the non-resident database and does not count as an existing manuscript.
    handler->setManuscript(nullptr);
    handler->setExistingManuscriptFromURL();
    EXPECT_FALSE(handler->manuscript());
}

TEST_F(ManuscriptRecord, NoDocumentLeavesTheHandlerWithoutARecord)
{
    // Three ways to have no usable file: an empty URL, one that is not local, and a local path
    // where nothing exists.
    for (const QUrl& url : {QUrl(), QUrl(QStringLiteral("https://example.org/paper.txt")),
             QUrl::fromLocalFile(QDir(zr::test::testHomePath()).filePath(QStringLiteral("missing.txt")))}) {
        document->url = url;
        // A record is put in place before the call, so that a null afterwards shows that the
        // setter cleared it.
        handler->setManuscript(ZRPublication::temporaryPublication());
        handler->setTemporaryManuscriptFromURL();
        EXPECT_FALSE(handler->manuscript());
        handler->setManuscript(ZRPublication::temporaryPublication());
        handler->setPermanentManuscriptFromURL();
        EXPECT_FALSE(handler->manuscript());
        handler->setPlaceholderManuscriptFromURL();
        EXPECT_FALSE(handler->manuscript());
        // Without a record the getters still answer, with the standard style and format 1.
        EXPECT_EQ(handler->manuscriptStyle(), styles->standard);
        EXPECT_EQ(handler->manuscriptCitekeyFormat(), 1u);
    }
}

TEST_F(ManuscriptRecord, TheThreeKinds)
{
    // One document goes through the three kinds in turn, and each setter replaces the record the
    // handler held before.
    handler->setTemporaryManuscriptFromURL();
    const auto temporary = handler->manuscript();
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->temporary());
    EXPECT_TRUE(temporary->manuscript());
    EXPECT_TRUE(temporary->newly_added());
    EXPECT_EQ(temporary->privacy_level(), 99);
    EXPECT_EQ(temporary->type(), 400);
    EXPECT_EQ(temporary->value(QStringLiteral("subtype")).toLongLong(), 410);
    EXPECT_EQ(temporary->value(QStringLiteral("title")).toString(), QStringLiteral("Paper"));
    EXPECT_EQ(handler->manuscriptPath(), documentPath());
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 1u);

    handler->setPlaceholderManuscriptFromURL();
    const auto placeholder = handler->manuscript();
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->temporary());
    EXPECT_TRUE(placeholder->searchresult());
    // A placeholder carries subtype 400, the number the temporary record had as its type; that
    // one's subtype was 410.
    EXPECT_EQ(placeholder->value(QStringLiteral("subtype")).toLongLong(), 400);
    EXPECT_TRUE(placeholder->manuscript());
    EXPECT_EQ(placeholder->manuscriptPath(), documentPath());
    EXPECT_EQ(handler->manuscriptPath(), documentPath());
    EXPECT_EQ(count(nonResident, QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid = ?"), {placeholder->uuid()}), 1);

    handler->setPermanentManuscriptFromURL();
    const auto permanent = handler->manuscript();
    ASSERT_TRUE(permanent);
    EXPECT_FALSE(permanent->searchresult());
    // The placeholder is not converted. A new record takes its place, so a uuid remembered from
    // before no longer fits.
    EXPECT_NE(permanent->uuid(), placeholder->uuid());
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid = ? AND manuscript = 1"),
                  {permanent->uuid()}),
        1);
    // The placeholder of this document is gone from the non-resident database.
    EXPECT_EQ(count(nonResident, QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid = ?"), {placeholder->uuid()}), 0);
    // The document is its primary file, and the user its author.
    const auto primary = std::dynamic_pointer_cast<ZRPDF>(permanent->pdf());
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->original_path(), documentPath());
    EXPECT_TRUE(primary->is_primary());
    EXPECT_EQ(handler->manuscriptPath(), documentPath());
    const auto authors
        = std::dynamic_pointer_cast<ZRAuthorsController>(library->controllerOfClass(ZRAuthorsController::controllerClassName));
    const auto me = authors->me();
    ASSERT_TRUE(me);
    QStringList people;
    for (const auto& link : authors->orderedAuthorsOfType(0, permanent))
        people.append(link->author()->uuid());
    // Comparing the whole list also rules out a second or a doubled author.
    EXPECT_EQ(people, QStringList{me->uuid()});
    // Found again as the library's manuscript of the document.
    handler->setManuscript(nullptr);
    // The handler holds nothing at this point, so the record can only come from the stored data.
    handler->setExistingManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscript()->uuid(), permanent->uuid());
}

TEST_F(ManuscriptRecord, APlaceholderOfAnotherPathStaysWhereItIs)
{
    handler->setPlaceholderManuscriptFromURL();
    const auto other = handler->manuscript();
    // The document changes while the handler still holds the placeholder of the first path.
    document->url = writeFile(QStringLiteral("Second.txt"), "another");
    handler->setPermanentManuscriptFromURL();
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscriptPath(), document->url.toLocalFile());
    // Making a permanent record clears away the placeholder of its own path and no other; this one
    // belongs to the first document.
    EXPECT_EQ(count(nonResident, QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid = ?"), {other->uuid()}), 1);
}

// One row of the table below. A null `stored` means that the key is absent, and `storedAfter`
// tells what the library holds once the format was asked for, as asking can write.
struct DefaultFormatCase {
    const char* name;
    QString stored;
    bool useBibtex;
    quint32 expected;
    QString storedAfter;
};

TEST_F(ManuscriptRecord, DefaultCitekeyFormatOfAHandlerWithoutMetadata)
{
    // Switches to the branch that takes the default from the library's metadata. With the flag on,
    // the answer is 1.
    handler->keepsMetadata = false;
    // A missing value with BibTeX on gives 200 and is stored as "200"; with BibTeX off it gives 0
    // and nothing is written. A stored "100" also gives 0 but stays as it is.
    const DefaultFormatCase cases[] = {
        {"EndNote code is no cite-tag format", QStringLiteral("100"), false, 0, QStringLiteral("100")},
        {"missing, BibTeX on", QString(), true, 200, QStringLiteral("200")},
        {"missing, BibTeX off", QString(), false, 0, QString()},
        {"Pandoc", QStringLiteral("400"), true, 400, QStringLiteral("400")},
        {"MultiMarkdown", QStringLiteral("301"), false, 301, QStringLiteral("301")},
    };
    for (const DefaultFormatCase& c : cases) {
        // The removal is needed because rows share one library: the second row leaves "200"
        // behind, and the third would otherwise not start with the key missing.
        if (c.stored.isNull())
            library->removeMetadataForKey(ZRQuotivaAppCitekeyFormatKey);
        else
            library->setMetadataValue(c.stored, ZRQuotivaAppCitekeyFormatKey);
        library->setMetadataBoolValue(c.useBibtex, ZRQuotivaAppUseBibtexKey);
        EXPECT_EQ(handler->defaultCitekeyFormat(), c.expected) << c.name;
        EXPECT_EQ(library->metadataValueForKey(ZRQuotivaAppCitekeyFormatKey), c.storedAfter) << c.name;
    }
    handler->keepsMetadata = true;
    // The last row left "301" in the library, and it has no influence here.
    EXPECT_EQ(handler->defaultCitekeyFormat(), 1u);
}

TEST_F(ManuscriptRecord, LegacyCitationOptionsAreTranslatedOnce)
{
    // No option at all gives 1, like the field option, whereas an option with an unknown name
    // gives 9999.
    const std::pair<QVariant, quint32> cases[] = {{QStringLiteral("ZRTomely2TagOption"), 0},
        {QStringLiteral("ZRBibtexTagOption"), 200}, {QStringLiteral("ZRTomely2FieldOption"), 1}, {QVariant(), 1},
        {QStringLiteral("Other"), 9999}};
    for (const auto& [option, expected] : cases) {
        const auto record = ZRPublication::temporaryPublication();
        record->setExtensiblePropertyValue(option, QStringLiteral("citationOption"));
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), expected) << option.toString().toStdString();
        // The translated number is stored under the new key and the old key is removed, so the
        // next call has nothing left to translate.
        EXPECT_EQ(record->extensiblePropertyForKey(QStringLiteral("citekeyFormat")).toUInt(), expected);
        EXPECT_FALSE(record->extensiblePropertyForKey(QStringLiteral("citationOption")).isValid());
    }
}

TEST_F(ManuscriptRecord, AMetadataHandlerAcceptsOnlyItsFormats)
{
    handler->setTemporaryManuscriptFromURL();
    // 200 is not among this handler's formats. The call changes nothing: the format stays 1, the
    // record stays temporary and no announcement goes out.
    handler->setManuscriptCitekeyFormat(200);
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 1u);
    EXPECT_TRUE(handler->manuscript()->temporary());
    EXPECT_TRUE(announcements->lines().isEmpty());
}

TEST_F(ManuscriptRecord, ANoteFormatBringsANoteStyle)
{
    handler->setTemporaryManuscriptFromURL();
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("apa"));
    handler->setManuscriptCitekeyFormat(22);
    // Fetched after the change, because accepting the format made the temporary manuscript
    // permanent.
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->searchresult());
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 22u);
    // Neither the default style nor the short list holds a note style.
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("chicago-note"));
    ASSERT_TRUE(announcements->waitFor(1));
    // The setter announces the new record just as a modification would.
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidAddPublication %1").arg(record->uuid())});
    // Back to an in-text format: the default style fits again.
    handler->setManuscriptCitekeyFormat(21);
    // The style follows the format in both directions: 22 brought the note style, 21 brings "apa"
    // back.
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("apa"));
    // Saved with the record.
    EXPECT_FALSE(record->dirty());
}

TEST_F(ManuscriptRecord, SettingAStyleStoresATemporaryManuscriptAndAnnouncesIt)
{
    handler->setTemporaryManuscriptFromURL();
    {
        // The inner block ends the capture early, so it covers the refused call alone.
        const zr::test::LogCapture log;
        handler->setManuscriptStyle(nullptr);
        EXPECT_EQ(log.count(QStringLiteral("The manuscript style cannot be set to nil")), 1);
    }
    // The refused style did not store the record either.
    EXPECT_TRUE(handler->manuscript()->temporary());
    handler->setManuscriptStyle(styles->all.at(2));
    // Has to be read again after the style was set, since the record from before was the temporary
    // one.
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->temporary());
    EXPECT_FALSE(record->searchresult());
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("ieee"));
    ASSERT_TRUE(announcements->waitFor(1));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidAddPublication %1").arg(record->uuid())});
}

TEST_F(ManuscriptRecord, ARecordWithoutAStyleTakesTheDefault)
{
    handler->setPermanentManuscriptFromURL();
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    // Has to be checked before the style is asked for, because that getter writes the default's id
    // into the record.
    EXPECT_FALSE(record->extensiblePropertyForKey(QStringLiteral("publicationStyle")).isValid());
    EXPECT_EQ(handler->manuscriptStyle(), styles->standard);
    EXPECT_EQ(record->extensiblePropertyForKey(QStringLiteral("publicationStyle")).toString(), QStringLiteral("apa"));
}

TEST_F(ManuscriptRecord, ABurstOfThumbnailRequestsGivesOneRefreshThreeSecondsAfterTheLast)
{
    const auto clock = std::make_shared<ZRManualClock>();
    handler->setClock(clock);
    int refreshes = 0;
    // Replaces the real refresh by a counter, so the test sees how often one would have been
    // scheduled.
    handler->setThumbnailScheduler([&](const std::shared_ptr<ZRManagedObject>&) { ++refreshes; });
    handler->setTemporaryManuscriptFromURL();
    // The requests come at 0, 1, 2, 3 and 4 seconds, and the clock stands at 5 when the loop ends.
    // The first request is then 5 seconds old, so a delay counted from it would already have run
    // out.
    for (int i = 0; i < 5; ++i) {
        handler->updateManuscriptThumbnailSoon();
        clock->advance(1s);
    }
    // Advancing the clock is not enough: the main loop has to turn before a missing refresh means
    // anything.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(refreshes, 0);
    // 6.9 seconds, which is 2.9 after the last request and still too early.
    clock->advance(1900ms);
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(refreshes, 0);
    // 7.1 seconds, so 3.1 after the last request, and the refresh is due.
    clock->advance(200ms);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return refreshes > 0; }));
    // Far past anything the four earlier requests could have left pending; the count has to stay
    // at 1.
    clock->advance(10s);
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(refreshes, 1);
}

} // namespace
} // namespace zr::test::manuscripts
