/*
 * Runs media imports on small files in the test home and checks the publication and file record
 * they give. The table sets file name against content, so a case shows whether the extension or
 * the bytes decided. The other tests put extended attributes on a file and follow them into
 * keywords, people, download address, summary and notes, and they skip where the file system
 * refuses such attributes. The fixture clears the setting that allows this before each test.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/pdf/ZRImporterPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zr::test::importing;
using namespace zr::test::pdfs;

class ImportOperationMediaTest : public ImportFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, since the library used on the next line belongs to it.
        ImportFixture::SetUp();
        // Removed, not set to false, so a test starts from the unset state whatever an earlier one
        // stored.
        library()->removeMetadataForKey(ZRImporterMediaImportSpotlightCommentsKey);
    }
    std::shared_ptr<ZRImporterMedia> media() const
    {
        return importer<ZRImporterMedia>(ZRImportController::mediaImporterIdentifier);
    }
    // Runs the import without an observer; the callers read its results as soon as this returns.
    std::shared_ptr<ZRImportOperationMedia> imported(const QString& path)
    {
        const auto operation = std::make_shared<ZRImportOperationMedia>(
            QUrl::fromLocalFile(path), media(), std::weak_ptr<ZROperationObserver>());
        operation->start();
        return operation;
    }
};

struct MediaCase {
    const char* name;
    // Chooses the content: a real one-page PDF, or a few bytes that are none.
    bool validPDF;
    // Expected: no publication when kind is null.
    const char* kind;
    // The type and subtype are not compared when the kind is null.
    qint64 type;
    qint64 subtype;
    bool needsOCR;
};

class MediaFiles : public ImportOperationMediaTest, public testing::WithParamInterface<MediaCase> { };

TEST_P(MediaFiles, MappingOrPDFReadingDescribesTheFile)
{
    const MediaCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    // pdfWith() takes a base name and adds the extension itself, so a PDF under another extension
    // has to be renamed afterwards.
    const QString path = c.validPDF
        ? pdfWith(QFileInfo(name).completeBaseName(), {{TextLine{QStringLiteral("Some page text")}}})
        : writeHomeFile(name, "some bytes");
    QString target = path;
    // For "renamed.xyz" the file is first written as renamed.pdf and then moved to the name the
    // case asks for.
    if (c.validPDF && !name.endsWith(QStringLiteral(".pdf"))) {
        target = QFileInfo(path).dir().filePath(name);
        // QFile::rename does not overwrite, so a file left under the target name would make it
        // fail.
        QFile::remove(target);
        ASSERT_TRUE(QFile::rename(path, target));
    }
    const auto operation = imported(target);
    const auto publication = operation->publication();
    // Tests the pointer, not the text: null means no publication at all, while the empty kind of
    // "renamed.xyz" means a publication without a kind.
    if (!c.kind) {
        EXPECT_FALSE(publication);
        EXPECT_FALSE(operation->pdf());
        return;
    }
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->kind(), QString::fromUtf8(c.kind));
    EXPECT_EQ(publication->type(), c.type);
    EXPECT_EQ(publication->subtype(), c.subtype);
    // The title drops the extension and the caption below keeps it: "song.MP3" gives "song" and
    // "song.MP3".
    EXPECT_EQ(publication->title(), QFileInfo(target).completeBaseName());
    EXPECT_TRUE(publication->composedPublicationDate());
    const auto file = operation->pdf();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->needs_ocr(), c.needsOCR);
    EXPECT_EQ(file->caption(), QFileInfo(target).fileName());
    EXPECT_TRUE(file->is_primary());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, MediaFiles, testing::Values(
    MediaCase {"photo.jpg", false, "JPEG Image", 300, 300, true},
    MediaCase {"song.MP3", false, "MP3 Audio", 300, 320, false},
    // Not a PDF, so the mapping entry of "pdf" describes it.
    MediaCase {"broken.pdf", false, "PDF Document", 400, 400, false},
    MediaCase {"unknown.xyz", false, nullptr, 0, 0, false},
    // Opens as a PDF: read as one, whatever the extension (the PDF reading
    // writes no kind, and the consolidation gives the record of no known kind
    // the default type and subtype).
    MediaCase {"renamed.xyz", true, "", 400, 400, false},
    // An office-suite document is never tried as a PDF.
    MediaCase {"slides.key", true, "Keynote Presentation", 300, 314, false}));
// clang-format on

TEST_F(ImportOperationMediaTest, SpotlightStandInGivesKeywordsAuthorAndDownloadOnlyWhenAllowed)
{
    const QString path = writeHomeFile(QStringLiteral("media/talk.mp3"), "audio");
    // The first attribute doubles as the probe for support. Once it is accepted, a failure of the
    // next ones is a real error, hence the assertions.
    if (!setAttribute(path, "user.xdg.comment", "lecture, memory"))
        GTEST_SKIP() << "the file system refuses user attributes";
    ASSERT_TRUE(setAttribute(path, "user.dublincore.creator", "Olsen, Kari"));
    ASSERT_TRUE(setAttribute(path, "user.xdg.origin.url", "https://example.org/audio/talk.mp3"));

    const auto without = imported(path)->publication();
    ASSERT_TRUE(without);
    EXPECT_TRUE(keywordNames(*without).isEmpty());
    EXPECT_TRUE(peopleTexts(*without).isEmpty());

    // The file stays as it is and just the setting changes, so the difference between the two
    // imports comes from the setting alone.
    library()->setMetadataBoolValue(true, ZRImporterMediaImportSpotlightCommentsKey);
    const auto with = imported(path)->publication();
    ASSERT_TRUE(with);
    // The comma splits the comment into two keywords, but in "Olsen, Kari" below it belongs to one
    // person's name.
    EXPECT_EQ(keywordNames(*with), (QStringList{QStringLiteral("lecture"), QStringLiteral("memory")}));
    EXPECT_EQ(peopleTexts(*with), QStringList{QStringLiteral("Olsen, Kari")});
    EXPECT_EQ(with->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        QStringLiteral("https://example.org/audio/talk.mp3"));
}

TEST_F(ImportOperationMediaTest, SourcesThatAreNoAddressBecomeTheSummaryThenTheNotes)
{
    const QString path = writeHomeFile(QStringLiteral("media/renamed.mp3"), "audio");
    if (!setAttribute(path, "user.xdg.origin.url", "Recorded at the lab"))
        GTEST_SKIP() << "the file system refuses user attributes";
    const auto publication = ZRPublication::temporaryPublication();
    // The summary is still empty, so the text goes there. The second call on the same publication
    // finds it taken and writes to the notes.
    EXPECT_TRUE(ZRImportOperationMedia::importSpotlightSourcesForFileAtPath(path, *publication));
    EXPECT_EQ(publication->summary(), QStringLiteral("Recorded at the lab"));
    EXPECT_TRUE(ZRImportOperationMedia::importSpotlightSourcesForFileAtPath(path, *publication));
    EXPECT_EQ(publication->notes(), QStringLiteral("Recorded at the lab"));

    ASSERT_TRUE(setAttribute(path, "user.xdg.origin.url", "https://example.org/audio/talk.mp3"));
    // A fresh publication, so the summary and notes filled above cannot affect the result.
    const auto elsewhere = ZRPublication::temporaryPublication();
    // Returns true for an address too, yet sets no download address; the test above gets that one
    // from a whole import.
    EXPECT_TRUE(ZRImportOperationMedia::importSpotlightSourcesForFileAtPath(path, *elsewhere));
    EXPECT_TRUE(elsewhere->tempURLDict().value(ZRExternalURLSourceDownload).toString().isEmpty());

    const QString plain = writeHomeFile(QStringLiteral("media/plain.mp3"), "audio");
    // Without attributes both functions return false, which tells a caller that there was nothing
    // to take.
    EXPECT_FALSE(ZRImportOperationMedia::importSpotlightSourcesForFileAtPath(plain, *elsewhere));
    EXPECT_FALSE(ZRImportOperationMedia::importSpotlightAuthorsForFileAtPath(plain, *elsewhere));
}

} // namespace
