/*
 * Runs RIS, NBIB and ENW text through the tagged importers and checks the publications, errors and
 * stored settings that come out. Text enters in three ways: as a string through the controller, as
 * a file written into the test home, or, for a linked PDF, through a single import operation
 * started by hand. Results are read from the returned list, while errors are read afterwards from
 * the importer that ran. Imports here answer temporary publications, so a test that cares about
 * the library counts its rows with SQL.
 */
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/model/files/FileRecordTestSupport.h"

namespace {

using namespace zr::test::importing;

class TaggedImporterTest : public ImportFixture {
protected:
    // The importer is looked up again on every call, and tests rely on getting the same object
    // back: one ris() is handed to an import and the next ris() is asked for its lastErrors().
    std::shared_ptr<ZRImporterRIS> ris() const { return importer<ZRImporterRIS>(ZRImporterRIS::importerIdentifier); }
    std::shared_ptr<ZRImporterNBIB> nbib() const
    {
        return importer<ZRImporterNBIB>(ZRImporterNBIB::importerIdentifier);
    }
    std::shared_ptr<ZRImporterENW> enw() const { return importer<ZRImporterENW>(ZRImporterENW::importerIdentifier); }

    // Answers -1 when the query fails or gives no row, so a broken query cannot pass for an empty
    // library where a test expects 0.
    qint64 storedPublications() const
    {
        const auto rows = library()->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Publication"));
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    }
};

// One text and the number of records it must be cut into.
struct CutCase {
    const char* text;
    int records;
};

TEST_F(TaggedImporterTest, RISTextIsCutIntoRecordsAtEveryEndLine)
{
    // In the fourth case "ER - " with one space is no end line: were it one, "TI  - B" after it
    // would make a third record, but the count stays 2. In the fifth the indented "TY  - BOOK"
    // still starts a record, giving JOUR, BOOK and GEN. In the third the preamble adds no record
    // of its own.
    const CutCase cases[] = {
        {"TY  - JOUR\nTI  - A\nER  - \nTY  - BOOK\nTI  - B\nER  - \n", 2},
        // White space between two end lines is a record, and so is text after
        // the last one; white space at the very end is trimmed first.
        {"TY  - JOUR\nER  - \n  \nER  - \nTI  - Tail\n", 3},
        {"preamble\nTY  - JOUR\nER  - \n\n\n", 1},
        // A start line begins the next record though the end line before it
        // is missing (or has one space); one that opens a piece cuts nothing.
        {"TY  - JOUR\nTI  - A\nTY  - BOOK\nER - \nTI  - B\n", 2},
        {"TY  - JOUR\nTI  - A\n  TY  - BOOK\nER  - \n\nTY  - GEN\n", 3},
        // Only a start line counts: the tag inside a field's text does not.
        {"TY  - JOUR\nTI  - On TY  - tags\nN1  - TY - GEN\n", 1},
    };
    for (const CutCase& entry : cases)
        EXPECT_EQ(ris()->recordsOfText(QString::fromUtf8(entry.text))->size(), entry.records) << entry.text;
    // Text without any record gives no list at all, not an empty one, so the result has to be
    // tested before it is dereferenced.
    EXPECT_FALSE(ris()->recordsOfText(QStringLiteral("no record here")));
}

TEST_F(TaggedImporterTest, ARecordWithoutItsEndLineEndsWhereTheNextOneStarts)
{
    // Builds three records with no ER line between them, so the TY line of the next record is the
    // only thing that can end the one before. Round 2 adds "Title 2", "Author2, Jan" and the year
    // 2002.
    QByteArray text;
    for (int i = 1; i <= 3; ++i)
        text += "TY  - JOUR\nTI  - Title " + QByteArray::number(i) + "\nAU  - Author" + QByteArray::number(i)
            + ", Jan\nPY  - 200" + QByteArray::number(i) + "\n";
    const auto publications = importFile(ris(), writeHomeFile(QStringLiteral("no-end-lines.ris"), text));
    // This has to be fatal, because the loop below indexes the list up to 2.
    ASSERT_EQ(publications.size(), 3);
    for (int i = 1; i <= 3; ++i) {
        const auto& publication = *publications.at(i - 1);
        EXPECT_EQ(publication.type(), 400);
        EXPECT_EQ(publication.title(), QStringLiteral("Title %1").arg(i));
        EXPECT_EQ(peopleTexts(publication), QStringList{QStringLiteral("Author%1, Jan").arg(i)});
    }
    // No importer is named in this call, so the format has to be recognised from the text. The
    // second record is the single space between the two end lines, and it still becomes a
    // publication.
    const auto blank
        = controller->importedPublicationsFromString(QStringLiteral("TY  - JOUR\nER  - \n \nER  - \n"), nullptr);
    ASSERT_EQ(blank.size(), 2);
    // A record naming no type is consolidated into the default one.
    EXPECT_EQ(blank.last()->type(), ZRPublication::defaultPublicationType());
    EXPECT_EQ(blank.last()->subtype(), ZRPublication::defaultSubtypeForPublicationType(blank.last()->type()));
}

TEST_F(TaggedImporterTest, AnImportedRecordCarriesItsPeopleSortedIntoTheirRoles)
{
    // The reader writes one entry per person in record order; the import
    // answers them in the lists of their roles.
    const auto publications = controller->importedPublicationsFromString(
        QStringLiteral("%0 Book Section\n%A Berg, Jan\n%E Miller, Ann\n%Y Lens, Paul\n%A Smith, John\n"
                       "%T A chapter\n"),
        enw(), nullptr);
    ASSERT_EQ(publications.size(), 1);
    // The record names Berg, Miller, Lens and Smith in that order. Both authors come first, in
    // record order, so Smith moves ahead of Miller; the editor and the photographer follow with
    // their role added to the name.
    EXPECT_EQ(peopleTexts(*publications.first()),
        (QStringList{QStringLiteral("Berg, Jan"), QStringLiteral("Smith, John"), QStringLiteral("Miller, Ann, editor"),
            QStringLiteral("Lens, Paul, photographer")}));
}

TEST_F(TaggedImporterTest, SynchronousImportsAnswerTemporariesWithTheFormatsQualityAndStoreNothing)
{
    int announced = 0;
    // Counts the finish notifications posted while the token is registered. The closure writes to
    // a local of this test, so the registration must not outlast the test body.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRImportFinishedNotification, {}, [&](const ZRNotification&) { ++announced; });
    struct Case {
        QString text;
        qint64 quality;
    };
    // The expected quality depends on the format alone: 50 for RIS, 75 for ENW and 90 for NBIB. No
    // importer is passed with these texts either, so each case also checks that its format is
    // recognised.
    const Case cases[] = {
        {QStringLiteral("TY  - JOUR\nTI  - R\nER  - \n"), 50},
        {QStringLiteral("%0 Journal Article\n%T E\n"), 75},
        {QStringLiteral("PMID- 1\nTI  - N\n"), 90},
    };
    for (const Case& entry : cases) {
        const auto publications = controller->importedPublicationsFromString(entry.text, nullptr);
        ASSERT_EQ(publications.size(), 1) << entry.text.toStdString();
        EXPECT_TRUE(publications.first()->temporary());
        EXPECT_EQ(publications.first()->quality(), entry.quality);
    }
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(storedPublications(), 0);
    // An import from a string hands its result straight to the caller: it posts no finish
    // notification and leaves the importer's lastResults() empty.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(ris()->lastResults().isEmpty());
}

TEST_F(TaggedImporterTest, TextsWithoutARecordStartAreRefusedWithTheFormatsError)
{
    struct Case {
        // The importer is kept with its case because the errors are read from the very object that
        // was passed to the import.
        std::shared_ptr<ZRTaggedImporter> importer;
        QString text;
        QString description;
    };
    // Each text holds a line that looks like a field but lacks what starts a record in its format:
    // a TY line for RIS, an upper case tag for ENW, a PMID line for NBIB.
    const Case cases[] = {
        {ris(), QStringLiteral("AU  - Nobody\n"), QStringLiteral("Error parsing RIS records.")},
        {enw(), QStringLiteral("%a lower case only\n"), QStringLiteral("Error parsing Endnote ENW records.")},
        {nbib(), QStringLiteral("TI  - No identifier\n"), QStringLiteral("Error parsing NBIB records.")},
    };
    for (const Case& entry : cases) {
        EXPECT_TRUE(controller->importedPublicationsFromString(entry.text, entry.importer, nullptr).isEmpty());
        ASSERT_EQ(entry.importer->lastErrors().size(), 1);
        const ZRError error = entry.importer->lastErrors().first();
        EXPECT_EQ(error.code(), -500);
        // The domain is the importer's own class name, so errors with the same code can still be
        // told apart by format.
        EXPECT_EQ(error.domain(), entry.importer->className());
        EXPECT_EQ(error.localizedDescription(), entry.description);
    }
}

TEST_F(TaggedImporterTest, UnreadableFilesAreErrorsAndEmptyFilesAreNothing)
{
    const auto observer = std::make_shared<RecordingObserver>();
    // The file gone.ris is never written, so reading fails before any record is looked for. That
    // is why the code expected below is 1001 and not the -500 of a text without records.
    EXPECT_TRUE(controller
                    ->importedPublicationsFromFileURLs(
                        {QUrl::fromLocalFile(QDir(zr::test::testHomePath()).filePath(QStringLiteral("gone.ris")))},
                        ris(), observer)
                    .isEmpty());
    ASSERT_EQ(ris()->lastErrors().size(), 1);
    EXPECT_EQ(ris()->lastErrors().first().code(), 1001);
    EXPECT_EQ(ris()->lastErrors().first().localizedDescription(),
        QStringLiteral("Tomely could not parse the retrieved RIS file."));
    // The observer still hears that the import ended, and this is the only event it gets.
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});

    // A file of zero bytes can be read and simply holds nothing: no publications, but no error
    // either.
    EXPECT_TRUE(importFile(nbib(), writeHomeFile(QStringLiteral("empty.nbib"), QByteArray())).isEmpty());
    EXPECT_TRUE(nbib()->lastErrors().isEmpty());
}

TEST_F(TaggedImporterTest, FilesWithCarriageReturnLineEndsAreCutIntoTheirRecords)
{
    // The titles are compared exactly, so a carriage return left at the end of a line would show
    // up as a mismatch.
    const QByteArray nbibText = "PMID- 1\r\nTI  - One\r\n\r\nPMID- 2\r\nTI  - Two\r\n";
    const auto medline = importFile(nbib(), writeHomeFile(QStringLiteral("two.nbib"), nbibText));
    ASSERT_EQ(medline.size(), 2);
    EXPECT_EQ(medline.at(0)->title(), QStringLiteral("One"));
    EXPECT_EQ(medline.at(1)->title(), QStringLiteral("Two"));

    const QByteArray risText = "TY  - JOUR\r\nTI  - One\r\nER  - \r\nTY  - BOOK\r\nTI  - Two\r\nER  - \r\n";
    const auto records = importFile(ris(), writeHomeFile(QStringLiteral("two.ris"), risText));
    ASSERT_EQ(records.size(), 2);
    // BOOK becomes type 0, while JOUR gives 400 in an earlier test. A carriage return still
    // attached to the value would spoil this match.
    EXPECT_EQ(records.at(1)->type(), 0);

    // No blank line parts the two ENW records; the second %0 line alone begins the next one.
    const QByteArray enwText = "%0 Book\r\n%T One\r\n%0 Journal Article\r\n%T Two\r\n";
    const auto tagged = importFile(enw(), writeHomeFile(QStringLiteral("two.enw"), enwText));
    ASSERT_EQ(tagged.size(), 2);
    EXPECT_EQ(tagged.at(0)->type(), 0);
    EXPECT_EQ(tagged.at(1)->title(), QStringLiteral("Two"));
}

TEST_F(TaggedImporterTest, FilesInOtherEncodingsAreDecoded)
{
    // toLatin1() writes each umlaut as a single byte. "Ü" becomes 0xDC followed by a plain "b",
    // which is not valid UTF-8, so the title comes out right only if the reader falls back to
    // another encoding.
    const QString text = QStringLiteral("TY  - JOUR\nTI  - Über die Größe\nAU  - Müller, Jürgen\nER  - \n");
    const auto publications = importFile(ris(), writeHomeFile(QStringLiteral("latin.ris"), text.toLatin1()));
    ASSERT_EQ(publications.size(), 1);
    EXPECT_EQ(publications.first()->title(), QStringLiteral("Über die Größe"));
}

TEST_F(TaggedImporterTest, TheKeywordOptionAsksOnceAndMarksKeywordsAsTags)
{
    QStringList asked;
    bool answer = false;
    // Stands in for the alert: it notes the message and both button titles, then gives the answer
    // the test has set. True means the import of keywords is confirmed.
    ZRImporter::setKeywordAlertPresenter(
        [&](const QString& message, const QString&, const QString& defaultButton, const QString& alternateButton) {
            asked.append(message + u'|' + defaultButton + u'|' + alternateButton);
            return answer;
        });
    const QString key = QStringLiteral("importer_ris_importkeywords");
    // The check box is set first because the toggle acts on its state. Here the question is
    // refused, so the box goes back to unchecked and nothing is stored: the value stays null
    // rather than false.
    ris()->setImportKeywordsCheckBoxState(true);
    ris()->toggleImportKeywords();
    EXPECT_FALSE(ris()->importKeywordsCheckBoxState());
    EXPECT_TRUE(library()->metadataValueForKey(key).isNull());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Are you sure you wish to import keywords?|Import|Don't Import")});

    const QString record = QStringLiteral("TY  - JOUR\nKW  - alpha\nER  - \n");
    // With the option off the key is absent from the dictionary, not present with a false value.
    EXPECT_FALSE(controller->importedPublicationsFromString(record, nullptr)
                     .first()
                     ->tempPropertyDict()
                     .contains(ZRTreatKeywordsAsTagsKey));

    answer = true;
    ris()->setImportKeywordsCheckBoxState(true);
    ris()->toggleImportKeywords();
    EXPECT_TRUE(library()->metadataBoolValueForKey(key));
    const auto tagged = controller->importedPublicationsFromString(record, nullptr).first();
    EXPECT_TRUE(tagged->tempPropertyDict().value(ZRTreatKeywordsAsTagsKey).toBool());

    // Switching the option off asks nothing, so the count stays at the two earlier questions. It
    // stores an explicit false, which differs from the null left after the refusal.
    answer = false;
    ris()->setImportKeywordsCheckBoxState(false);
    ris()->toggleImportKeywords();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(library()->metadataBoolValueForKey(key));
    EXPECT_FALSE(library()->metadataValueForKey(key).isNull());
}

TEST_F(TaggedImporterTest, ALocalPDFNamedByARecordBecomesAFileRecordMarkedAsSuch)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("My Paper.pdf"));
    ASSERT_TRUE(zr::test::files::writePDF(path, 3));
    // The space in the file name becomes %20 while the slashes are kept. Only one arg() is
    // applied, so the %20 inside the inserted path is not taken for another placeholder.
    const QString record
        = QStringLiteral("TY  - JOUR\nL1  - file://localhost%1\n").arg(QString(QUrl::toPercentEncoding(path, "/")));
    // The operation is started directly and its pdf() is read on the next line, so start() must
    // have finished the work when it returns. The empty weak pointer means that no observer
    // listens.
    const auto operation = std::make_shared<ZRImportOperationRIS>(record, ris(), std::weak_ptr<ZROperationObserver>());
    operation->start();
    const std::shared_ptr<ZRPDF> file = operation->pdf();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->temporary());
    EXPECT_EQ(file->original_path(), path);
    EXPECT_EQ(file->caption(), QStringLiteral("My Paper.pdf"));
    EXPECT_EQ(file->pages(), 3);
    EXPECT_TRUE(file->is_primary());
    EXPECT_TRUE(file->needs_ocr());
    EXPECT_EQ(file->mime_type(), QStringLiteral("application/pdf"));
    EXPECT_FALSE(file->md5().isEmpty());
    EXPECT_TRUE(file->extensiblePropertyForKey(ZRPDFLinkedFromRecordKey).toBool());

    const QString missing = QStringLiteral("TY  - JOUR\nL1  - file://localhost/nowhere/none.pdf\n");
    const auto without = std::make_shared<ZRImportOperationRIS>(missing, ris(), std::weak_ptr<ZROperationObserver>());
    without->start();
    EXPECT_FALSE(without->pdf());
    EXPECT_EQ(without->publication()->tempPropertyDict().value(QStringLiteral("path")).toString(),
        QStringLiteral("/nowhere/none.pdf"));
}

} // namespace
